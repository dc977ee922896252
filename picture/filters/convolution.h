// Separable convolution: a horizontal then a vertical kernel of up to 20
// coefficients over the selected colour channels.
#pragma once

#include "picture/filters/filter_frame.h"

enum { kConvolutionTaps = 20 };

struct ConvolutionRecord {
    FilterPictures pictures;
    int32_t valueCount;  // n, coefficients used in each direction
    double ver[kConvolutionTaps];
    double hor[kConvolutionTaps];
};

// Channel bits of Run: 1 red, 2 green, 4 blue; other bits are ignored.
enum { kRedBit = 1, kGreenBit = 2, kBlueBit = 4 };

// Kernel: both passes from source into result (same size).  False when the
// intermediate buffer cannot be had; result is then left untouched.  The
// count must lie in 0..kConvolutionTaps.
bool Convolve(const PictureReader& source, const PictureWriter& result, const ConvolutionRecord& kernel,
              int32_t channels);

// Both passes in floating point, one channel of one pixel at a time.
bool ConvolvePlain(const PictureReader& source, const PictureWriter& result, const ConvolutionRecord& kernel,
                   int32_t channels);

void PictureConvolutionConstructor(ConvolutionRecord& record);
double GetPictureConvolutionVer(ConvolutionRecord& record, int32_t index);
void SetPictureConvolutionVer(ConvolutionRecord& record, int32_t index, double value);
double GetPictureConvolutionHor(ConvolutionRecord& record, int32_t index);
void SetPictureConvolutionHor(ConvolutionRecord& record, int32_t index, double value);
bool PictureConvolutionRun(ConvolutionRecord& record, int32_t channels);
