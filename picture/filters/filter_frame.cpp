// The filter classes' frame: Run's source, destination and release rule,
// and Close; no pixels of its own.
#include "picture/filters/filter_frame.h"

#include <algorithm>

#include "host/host_services.h"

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

bool RunFilterFrame(FilterPictures& pictures, ReleaseRule rule, FilterPass pass) {
    if (rule == ReleaseRule::AtStart) ReleasePicture(pictures.destination);
    // The writer, the largest buffer, before the source is read: a run that
    // cannot fit refuses before any pixel is read.
    int32_t width = 0, height = 0;
    if (!DescribedPictureSize(pictures.source, &width, &height)) return false;
    PictureWriter result;
    if (!NewPictureWriter(&result, width, height)) return false;
    PictureReader source;
    if (!GetPictureReader(&source, pictures.source)) {
        FreePictureWriter(&result);
        return false;
    }
    if (source.width != width || source.height != height) {
        ClosePictureReader(&source);
        FreePictureWriter(&result);
        return false;
    }
    const bool computed = pass.compute(pass.context, source, result);
    // The source's copy goes before the host makes the destination.
    ClosePictureReader(&source);
    REALpicture rendered = RenderPictureWriter(&result);
    ReleasePicture(pictures.destination);
    pictures.destination = rendered;
    return computed && rendered;
}

void ReleaseFilterPictures(FilterPictures& pictures) {
    ReleasePicture(pictures.source);
    ReleasePicture(pictures.destination);
}
