// The filter classes' frame: Run's source, destination and release rule,
// and Close; no pixels of its own.
#include "picture/filters/filter_frame.h"

#include <algorithm>

#include "host/host_services.h"
#include "picture/access/picture_bands.h"

PixelSpan RegionSpan(const FilterRegion& region, int32_t width, int32_t height) {
    const int32_t x0 = std::max(region.minX, 0), y0 = std::max(region.minY, 0);
    // A maximum counts only when strictly between the start and the edge; otherwise the span runs
    // to the edge. At width 100, min 10 with max 5 gives 10 to 100, while min 120 gives 120 to
    // 100, which is empty.
    const int32_t x1 = (x0 < region.maxX && region.maxX < width) ? region.maxX : width;
    const int32_t y1 = (y0 < region.maxY && region.maxY < height) ? region.maxY : height;
    return {x0, y0, x1, y1};
}

namespace {

// Takes the field by reference and clears it, so releasing it again does nothing.
void ReleasePicture(REALpicture& picture) {
    if (picture) REALUnlockObject(picture);
    picture = nullptr;
}

// What reading the source and computing came to: the source could not be
// read (nothing is stored), the pass failed, or it succeeded.
enum class Pass { Unread, Failed, Done };

// The source's rows a band at a time, each band's result rows computed from
// it, the bands closed at the end.
Pass ComputeInBands(REALpicture source, const PictureWriter& result, FilterBandPass pass) {
    PictureBands bands[1];
    if (!OpenPictureBands(&bands[0], source)) return Pass::Unread;
    const int32_t width = result.width, height = result.height;
    Pass done = Pass::Unread;
    if (bands[0].width == width && bands[0].height == height) {
        const FilterBands plan = pass.plan(pass.context, width, height);
        const PixelSpan& span = plan.span;
        // Each band's result rows, and its halo read again with it; a band
        // too small to hold more than its halo comes from a whole reader
        // (PictureBandAt).
        const int32_t halo = plan.above + plan.below, room = SharedBandRows(width);
        const int32_t step = room - halo > 0 ? room - halo : 1;
        done = Pass::Done;
        // A plan of no pixels still gets one call, with no rows, so that a
        // kernel that has its buffers all the same fails as it would.
        if (span.empty()) {
            PictureReader none = {};
            none.width = width;
            if (!pass.compute(pass.context, none, WriterBand(result, 0, 0), span)) done = Pass::Failed;
        }
        for (int32_t y = span.y0; !span.empty() && y < span.y1 && done == Pass::Done; y += step) {
            const int32_t last = span.y1 - y < step ? span.y1 : y + step;
            const int32_t first = y - plan.above > 0 ? y - plan.above : 0;
            const int32_t end = last + plan.below < height ? last + plan.below : height;
            PictureReader rows;
            if (!PictureBandAt(&bands[0], first, end - first, &rows)) done = Pass::Unread;
            else if (!pass.compute(pass.context, rows, WriterBand(result, first, end - first),
                                   {span.x0, y - first, span.x1, last - first}))
                done = Pass::Failed;
        }
    }
    ClosePictureBands(&bands[0]);
    return done;
}

}  // namespace

bool RunFilterBandFrame(FilterPictures& pictures, ReleaseRule rule, FilterBandPass pass) {
    if (rule == ReleaseRule::AtStart) ReleasePicture(pictures.destination);
    // The writer, the largest buffer, before the source is read: a run that
    // cannot fit refuses before any pixel is read.
    int32_t width = 0, height = 0;
    if (!DescribedPictureSize(pictures.source, &width, &height)) return false;
    PictureWriter result;
    if (!NewPictureWriter(&result, width, height)) return false;
    // The bands are closed before the host makes the destination.
    const Pass done = ComputeInBands(pictures.source, result, pass);
    if (done == Pass::Unread) {
        FreePictureWriter(&result);
        return false;
    }
    REALpicture rendered = RenderPictureWriter(&result);
    ReleasePicture(pictures.destination);
    pictures.destination = rendered;
    return done == Pass::Done && rendered;
}

void ReleaseFilterPictures(FilterPictures& pictures) {
    ReleasePicture(pictures.source);
    ReleasePicture(pictures.destination);
}
