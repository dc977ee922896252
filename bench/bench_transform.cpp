// Free rotation and scaling.
#if KRV_BENCH_PEERS
#include <vips/vips.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

#include <memory>

#include "bench/bench_table.h"
#include "picture/geometry/free_rotation.h"
#include "picture/geometry/scaling.h"

namespace bench {
namespace {

#if KRV_BENCH_PEERS
// Times free rotation by three shears, box shrinking and cubic growing against OpenCV and libvips
// on the same source picture. Each setup fixes the output size and fetches a writer for it, and
// the body it returns does the scaling or shearing. Rotation takes its sizes from a ShearPlan,
// which the byte count, our kernel and the OpenCV peer each compute from the same width, height
// and angle, so they agree on the result's size.
cv::Mat SourceMat() { return cv::Mat(kHeight, kWidth, CV_8UC3, const_cast<uint8_t*>(SourceRGB().data())); }
#endif

constexpr double kAngle = 30;
// The OpenCV peer spells this colour out channel by channel, so the two must be changed together.
constexpr uint32_t kBackground = 0x204060;

// The stages go from the source to width1 x height, then width1 x height2, then width3 x height2.
// Both intermediate pictures are written once and read once, so they count 7 bytes a pixel. The
// leading 3.0 and 4.0 keep the products in double, beyond the reach of int overflow.
double ShearBytes() {
    const ShearPlan plan = PlanShears(kWidth, kHeight, kAngle);
    // Each stage reads its source (3 bytes a pixel) and writes its result (4).
    return 3.0 * kWidth * kHeight + 4.0 * plan.width1 * plan.height + 3.0 * plan.width1 * plan.height +
           4.0 * plan.width1 * plan.height2 + 3.0 * plan.width1 * plan.height2 + 4.0 * plan.width3 * plan.height2;
}

AddRow rotate30({"rotate 30 (three shears)",
                 // As the call runs them: fresh stage buffers, each read by the
                 // next; the result a touched writer, as the peers' is.
                 []() -> Body {
                     const ShearPlan plan = PlanShears(kWidth, kHeight, kAngle);
                     PictureWriter& out = TouchedWriter(plan.width3, plan.height2);
                     // plan is a local of the setup and so is captured by value; the writer is
                     // captured by reference and must outlive the body.
                     return [plan, &out]() { ShearThreeInto(plan, SourceReader(), out, kBackground); };
                 },
                 KRV_PEERS({OpenCVPeer([](cv::Mat& dst) {
                                const ShearPlan plan = PlanShears(kWidth, kHeight, kAngle);
                                cv::Mat m =
                                    cv::getRotationMatrix2D(cv::Point2f(kWidth / 2.f, kHeight / 2.f), kAngle, 1.0);
                                // The matrix turns about the source's centre and leaves it where
                                // it was. Adding half the growth moves it to the middle of the
                                // larger result: a width going from 4000 to 5000 would add 500.
                                m.at<double>(0, 2) += (plan.width3 - kWidth) / 2.0;
                                m.at<double>(1, 2) += (plan.height2 - kHeight) / 2.0;
                                cv::warpAffine(SourceMat(), dst, m, cv::Size(plan.width3, plan.height2),
                                               cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0x20, 0x40, 0x60));
                            }),
                            VipsPeer([](VipsImage* in, VipsImage** out) {
                                // The static interpolator belongs to libvips, so there is no
                                // reference to release here.
                                return vips_rotate(in, out, kAngle, "interpolate", vips_interpolate_bilinear_static(),
                                                   nullptr);
                            })}),
                 ShearBytes()});

AddRow boxShrink({"box shrink to 1333x1000",
                  []() -> Body {
                      PictureWriter& out = TouchedWriter(1333, 1000);
                      return [&out]() { ScaleBox(SourceReader(), out); };
                  },
                  KRV_PEERS({OpenCVPeer([](cv::Mat& dst) {
                                 cv::resize(SourceMat(), dst, cv::Size(1333, 1000), 0, 0, cv::INTER_AREA);
                             }),
                             VipsPeer([](VipsImage* in, VipsImage** out) {
                                 // vips_resize takes result over source, below 1 for a shrink,
                                 // with the vertical scale given apart so that both sides land on
                                 // the asked size. vips_shrink below takes the inverse, source
                                 // over result.
                                 return vips_resize(in, out, 1333.0 / kWidth, "vscale", 1000.0 / kHeight, "kernel",
                                                    VIPS_KERNEL_LINEAR, nullptr);
                             }),
                             {"libvips shrink",
                              []() -> Body {
                                  // Borrows the setup of a VipsPeer, so this peer runs as the
                                  // others do but under its own label.
                                  return VipsPeer([](VipsImage* in, VipsImage** out) {
                                             return vips_shrink(in, out, double(kWidth) / 1333, double(kHeight) / 1000,
                                                                nullptr);
                                         })
                                      .setup();
                              }}}),
                  3.0 * kWidth* kHeight + 4.0 * 1333 * 1000});

AddRow cubicGrow({"cubic grow to 8000x6000",
                  []() -> Body {
                      PictureWriter& out = TouchedWriter(8000, 6000);
                      return [&out]() { ScaleCubic(SourceReader(), out); };
                  },
                  KRV_PEERS({OpenCVPeer([](cv::Mat& dst) {
                                 cv::resize(SourceMat(), dst, cv::Size(8000, 6000), 0, 0, cv::INTER_CUBIC);
                             }),
                             VipsPeer([](VipsImage* in, VipsImage** out) {
                                 // One factor serves both directions, which gives 8000x6000 for a
                                 // source of 4000x3000.
                                 return vips_resize(in, out, 2.0, "kernel", VIPS_KERNEL_CUBIC, nullptr);
                             })}),
                  3.0 * kWidth* kHeight + 4.0 * 8000 * 6000});

}  // namespace
}  // namespace bench
