// Toning: a weighted grey level per pixel plus a fixed amount per channel.
#pragma once

#include "picture/filters/filter_frame.h"

struct SepiaRecord {
    FilterPictures pictures;
    FilterRegion region;
    int32_t sepiaRed, sepiaGreen, sepiaBlue;  // added to the grey level
    double factorRed, factorGreen, factorBlue;  // weights of the grey level
};

// False when its table cannot be had.
bool ToneSepia(const PictureReader& source, const PictureWriter& result, const SepiaRecord& tone);
// The per-pixel expression in 64-bit integers, without tables.
void ToneSepiaPlain(const PictureReader& source, const PictureWriter& result, const SepiaRecord& tone);

void PictureSepiaConstructor(SepiaRecord& record);
bool PictureSepiaRun(SepiaRecord& record);
