// The filter classes' frame: Run's source, destination and release rule,
// and Close; no pixels of its own.
#include "picture/filters/filter_frame.h"

#include <algorithm>

#include "host/host_services.h"
#include "picture/access/picture_bands.h"

PixelSpan RegionSpan(const FilterRegion& region, int32_t width, int32_t height) {
    const int32_t x0 = std::max(region.minX, 0), y0 = std::max(region.minY, 0);
    const int32_t x1 = (x0 < region.maxX && region.maxX < width) ? region.maxX : width;
    const int32_t y1 = (y0 < region.maxY && region.maxY < height) ? region.maxY : height;
    return {x0, y0, x1, y1};
}

namespace {

void ReleasePicture(REALpicture& picture) {
    if (picture) REALUnlockObject(picture);
    picture = nullptr;
}

}  // namespace

namespace {

// What reading the source and computing came to: the source could not be
// read (nothing is stored), the pass failed, or it succeeded.
enum class Pass { Unread, Failed, Done };

// The steps both readings share: release rule, the source's size, the
// writer, then read(result) reads and computes, then render and store.
template <class Read>
bool RunFilterSteps(FilterPictures& pictures, ReleaseRule rule, Read read) {
    if (rule == ReleaseRule::AtStart) ReleasePicture(pictures.destination);
    // The writer, the largest buffer, before the source is read: a run that
    // cannot fit refuses before any pixel is read.
    int32_t width = 0, height = 0;
    if (!DescribedPictureSize(pictures.source, &width, &height)) return false;
    PictureWriter result;
    if (!NewPictureWriter(&result, width, height)) return false;
    // The source's rows are closed inside read, before the host makes the
    // destination.
    const Pass pass = read(result);
    if (pass == Pass::Unread) {
        FreePictureWriter(&result);
        return false;
    }
    REALpicture rendered = RenderPictureWriter(&result);
    ReleasePicture(pictures.destination);
    pictures.destination = rendered;
    return pass == Pass::Done && rendered;
}

}  // namespace

bool RunFilterFrame(FilterPictures& pictures, ReleaseRule rule, FilterPass pass) {
    return RunFilterSteps(pictures, rule, [&](const PictureWriter& result) {
        PictureReader source;
        if (!GetPictureReader(&source, pictures.source)) return Pass::Unread;
        Pass done = Pass::Unread;
        if (source.width == result.width && source.height == result.height)
            done = pass.compute(pass.context, source, result) ? Pass::Done : Pass::Failed;
        ClosePictureReader(&source);
        return done;
    });
}

bool RunFilterBandFrame(FilterPictures& pictures, ReleaseRule rule, const FilterRegion& region,
                        FilterBandPass pass) {
    return RunFilterSteps(pictures, rule, [&](const PictureWriter& result) {
        PictureBands bands[1];
        if (!OpenPictureBands(&bands[0], pictures.source)) return Pass::Unread;
        Pass done = Pass::Unread;
        if (bands[0].width == result.width && bands[0].height == result.height) {
            const PixelSpan span = RegionSpan(region, result.width, result.height);
            bool computed = true;
            const bool read = span.empty() || ForEachBandOver(bands, result.width, span.y0, span.y1,
                                                              [&](const PictureReader* views, int32_t y, int32_t rows) {
                                                                  computed = pass.compute(pass.context, views[0],
                                                                                          WriterBand(result, y, rows),
                                                                                          {span.x0, 0, span.x1, rows});
                                                                  return computed;
                                                              });
            done = !computed ? Pass::Failed : read ? Pass::Done : Pass::Unread;
        }
        ClosePictureBands(&bands[0]);
        return done;
    });
}

void ReleaseFilterPictures(FilterPictures& pictures) {
    ReleasePicture(pictures.source);
    ReleasePicture(pictures.destination);
}
