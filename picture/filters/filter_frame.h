// The frame every filter class shares: the two pictures its record begins
// with, the optional region, how Run obtains the source and stores the
// destination, and Close.
#pragma once

#include <stdint.h>

#include "picture/access/access.h"
#include "picture/access/arithmetic.h"

// First fields of every filter record.  Each field owns one reference.
struct FilterPictures {
    REALpicture source;
    REALpicture destination;
};

// Region fields as the records hold them; MaxX and MaxY are exclusive and 0
// means up to the edge.
struct FilterRegion {
    int32_t minX, minY, maxX, maxY;
};

// Pixels x0 <= x < x1, y0 <= y < y1 of a picture; empty when x0 >= x1 or y0 >= y1.
struct PixelSpan {
    int32_t x0, y0, x1, y1;
    bool empty() const { return x0 >= x1 || y0 >= y1; }
};

// The pixels a region covers in a width x height picture.  A negative MinX or
// MinY starts the region at 0, so nothing outside the picture is touched.
PixelSpan RegionSpan(const FilterRegion& region, int32_t width, int32_t height);

// When the previous destination is let go: before anything else (a failing
// run then leaves nil), or only when the new one is stored.
enum class ReleaseRule { AtStart, OnStore };

// What a run read in bands computes: the result pixels in span, each from
// the source rows from `above` rows before its own to `below` rows after
// (all inside the picture).
struct FilterBands {
    PixelSpan span;
    int32_t above, below;
};

// plan(width, height) gives the bands' plan for a source of that size, once
// the size is known; compute(source, result, span) computes the pixels in
// span into the zero-filled writer from a band of source rows, result the
// writer's rows beside them (row 0 of both is the same picture row) and
// span counted in them.  A plan of no pixels gets one call with no rows.
// False means the run failed although the (partly black) writer is still
// rendered and stored.
struct FilterBandPass {
    FilterBands (*plan)(const void* context, int32_t width, int32_t height);
    bool (*compute)(const void* context, const PictureReader& source, const PictureWriter& result,
                    const PixelSpan& span);
    const void* context;
};

// Run's steps: source's size, writer, the source read a band at a time
// (picture_bands.h) over the rows the plan asks for, each band with its
// halo of rows above and below, compute, close, render, store.  No copy of
// the whole source is held, and a band that cannot be had fails the run as
// a source that cannot be read does.  True only when the pass succeeded and
// the host built the destination.
bool RunFilterBandFrame(FilterPictures& pictures, ReleaseRule rule, FilterBandPass pass);

template <class Plan, class Compute>
bool RunBandFilter(FilterPictures& pictures, ReleaseRule rule, const Plan& plan, const Compute& compute) {
    struct Both {
        const Plan& plan;
        const Compute& compute;
    } both{plan, compute};
    auto planOf = [](const void* context, int32_t width, int32_t height) -> FilterBands {
        return static_cast<const Both*>(context)->plan(width, height);
    };
    auto trampoline = [](const void* context, const PictureReader& s, const PictureWriter& r,
                         const PixelSpan& span) -> bool {
        return static_cast<const Both*>(context)->compute(s, r, span);
    };
    return RunFilterBandFrame(pictures, rule, {planOf, trampoline, &both});
}

// A filter whose result rows depend on the same source rows only, over
// the region.
template <class Compute>
bool RunRowFilter(FilterPictures& pictures, ReleaseRule rule, const FilterRegion& region, const Compute& compute) {
    const auto plan = [&](int32_t width, int32_t height) {
        return FilterBands{RegionSpan(region, width, height), 0, 0};
    };
    return RunBandFilter(pictures, rule, plan, compute);
}

// Close and destructor: release both pictures and clear them; the object
// stays usable and a second Close releases nothing.
void ReleaseFilterPictures(FilterPictures& pictures);

// A Double property of a filter class, served by a getter and a setter over
// its record's field.
template <class Record, double Record::*Field>
double GetDouble(Record& record, intptr_t) {
    return record.*Field;
}
template <class Record, double Record::*Field>
void SetDouble(Record& record, intptr_t, double value) {
    record.*Field = value;
}
