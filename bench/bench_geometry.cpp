// Quarter turns and mirrors.
#if KRV_BENCH_PEERS
#include <vips/vips.h>
#include <opencv2/core.hpp>
#endif

#include <memory>

#include "bench/bench_table.h"
#include "picture/geometry/quarter_turns.h"

namespace bench {
namespace {

using Kernel = void (*)(const PictureReader&, const PictureWriter&);

// The set-up fetches the shared source and sizes the shared writer, so the returned body times the
// turn alone. swap is for quarter turns: a 4000x3000 source needs a 3000x4000 writer. Both
// references outlive the body, but a later set-up with another size changes the same writer, so
// run the body before that.
std::function<Body()> Ours(Turn turn, bool swap) {
    return [turn, swap]() -> Body {
        const PictureReader& in = SourceReader();
        PictureWriter& out = TouchedWriter(swap ? in.height : in.width, swap ? in.width : in.height);
        return [turn, &in, &out]() { TurnPixels(turn, in, out); };
    };
}

#if KRV_BENCH_PEERS
// A header over the shared bytes, neither copying nor owning them. The constructor takes a
// non-const pointer, hence the cast; peers must only read through it.
cv::Mat SourceMat() { return cv::Mat(kHeight, kWidth, CV_8UC3, const_cast<uint8_t*>(SourceRGB().data())); }

Peer OpenCVRotate(int code) {
    return OpenCVPeer([code](cv::Mat& dst) { cv::rotate(SourceMat(), dst, code); });
}

Peer OpenCVFlip(int code) {
    return OpenCVPeer([code](cv::Mat& dst) { cv::flip(SourceMat(), dst, code); });
}

template <class Op>
Peer Vips(Op op) {
    return VipsPeer(op);
}
#endif

// Three bytes read and four written a pixel: 84,000,000 for a 4000x3000 picture.
const double kTurnBytes = 3.0 * kWidth * kHeight + 4.0 * kWidth * kHeight;

AddRow rotate90({"rotate 90", Ours(Turn::Rotate90, true),
                 KRV_PEERS({OpenCVRotate(cv::ROTATE_90_COUNTERCLOCKWISE), Vips([](VipsImage* in, VipsImage** out) {
                                // vips_rot counts clockwise, so 270 degrees matches OpenCV's 90
                                // counterclockwise; the nullptr ends the option list.
                                return vips_rot(in, out, VIPS_ANGLE_D270, nullptr);
                            })}),
                 kTurnBytes});
AddRow rotate180({"rotate 180", Ours(Turn::Rotate180, false),
                  KRV_PEERS({OpenCVRotate(cv::ROTATE_180), Vips([](VipsImage* in, VipsImage** out) {
                                 return vips_rot(in, out, VIPS_ANGLE_D180, nullptr);
                             })}),
                  kTurnBytes});
AddRow rotate270({"rotate 270", Ours(Turn::Rotate270, true),
                  KRV_PEERS({OpenCVRotate(cv::ROTATE_90_CLOCKWISE), Vips([](VipsImage* in, VipsImage** out) {
                                 return vips_rot(in, out, VIPS_ANGLE_D90, nullptr);
                             })}),
                  kTurnBytes});
// OpenCV's flip code 1 reverses the columns; the 0 in the next entry reverses the rows.
AddRow hmirror({"mirror left-right", Ours(Turn::HMirror, false),
                KRV_PEERS({OpenCVFlip(1), Vips([](VipsImage* in, VipsImage** out) {
                               return vips_flip(in, out, VIPS_DIRECTION_HORIZONTAL, nullptr);
                           })}),
                kTurnBytes});
AddRow vmirror({"mirror top-bottom", Ours(Turn::VMirror, false),
                KRV_PEERS({OpenCVFlip(0), Vips([](VipsImage* in, VipsImage** out) {
                               return vips_flip(in, out, VIPS_DIRECTION_VERTICAL, nullptr);
                           })}),
                kTurnBytes});

}  // namespace
}  // namespace bench
