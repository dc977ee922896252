// Free rotation by any angle: whole quarter turns exactly, the rest as three
// shears (horizontal, vertical, horizontal) that split each pixel between two
// neighbours of its line.
#pragma once

#include <stdint.h>

#include "picture/access/access.h"

// Shear one line of the writer from the same line of the reader: source pixel i
// gives p - trunc(p * w) to destination i + k and trunc(p * w) to i + k + 1,
// per channel; the rest of the line is the background, exactly as passed in.
void HorizSkew(const PictureReader& source, const PictureWriter& result, int32_t row, int32_t k, double w,
               uint32_t background);
void VertSkew(const PictureReader& source, const PictureWriter& result, int32_t column, int32_t k, double w,
              uint32_t background);

// The sizes and factors of the three shears of a W x H picture by theta degrees
// (0 < theta < 90).  valid is false when a stage size is not a picture size.
struct ShearPlan {
    int32_t width, height;  // the picture handed to the shears
    double radians, s, t;  // sin(radians), tan(radians / 2)
    int32_t width1;  // stage 1: width1 x height
    int32_t height2;  // stage 2: width1 x height2
    int32_t width3;  // stage 3, the result: width3 x height2
    bool valid;
};
ShearPlan PlanShears(int32_t width, int32_t height, double theta);

// Stage kernels: fill a writer of the stage's size from the previous stage.
void Rotate45part1(const ShearPlan& plan, const PictureReader& source, const PictureWriter& result,
                   uint32_t background);
void Rotate45part2(const ShearPlan& plan, const PictureReader& stage1, const PictureWriter& result,
                   uint32_t background);
void Rotate45part3(const ShearPlan& plan, const PictureReader& stage2, const PictureWriter& result,
                   uint32_t background);

// The three stages, held in plugin memory as the 24-bit pictures the next
// stage would read: the first whole, the second a band of rows at a time,
// each band sheared at once into result, a writer of plan.width3 by
// plan.height2.  False, with result untouched and nothing left allocated,
// when a stage buffer cannot be had or the plan has a side no writer has.
bool ShearThreeInto(const ShearPlan& plan, const PictureReader& source, const PictureWriter& result,
                    uint32_t background);

// Picture level: shear the picture by theta (0 < theta < 90) into a new
// picture, or nil.  The result's writer and the stages are taken before its
// rows are read, a band at a time into stage 1.
REALpicture Rotate45(REALpicture picture, double theta, uint32_t background);

// Registered as RotateKRV: angle in degrees, counter-clockwise on screen; a new
// picture (one reference for the caller) or nil, also for a NaN or infinite angle.
REALpicture RotateKRV(REALpicture picture, double angle, uint32_t background);
