// Min/max with positions, MemoryBlock layouts and the binary string format.
#if KRV_BENCH_PEERS
#include <vips/vips.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

#include <memory>
#include <vector>

#include "bench/bench_table.h"
#include "picture/analysis/min_max.h"
#include "picture/interchange/binary_string.h"
#include "picture/interchange/memory_blocks.h"

namespace bench {
namespace {

#if KRV_BENCH_PEERS
// A header over SourceRGB's bytes: nothing is copied, and the Mat neither owns nor frees them. The
// const_cast is needed because cv::Mat takes a plain void*. Use it only as an input, since a write
// through it would change the image the other rows read.
cv::Mat SourceMat() { return cv::Mat(kHeight, kWidth, CV_8UC3, const_cast<uint8_t*>(SourceRGB().data())); }
#endif

// The cast comes first, so the product is taken in double and not in int. A row's last argument is
// this count times the bytes a pixel read and written, e.g. 3 + 3 = 6 for an RGB export.
constexpr double kPixels = double(kWidth) * kHeight;

AddRow minMax({"min/max with positions",
               []() -> Body {
                   // Made in the set-up and held by the body's own capture, so every run fills the
                   // same record and pays for no allocation. The row's 4 bytes a pixel are one
                   // source word read; no picture is written.
                   auto record = std::make_shared<MinMaxRecord>();
                   return [record]() { ScanExtremes(SourceWords(), {kAllGroups, true}, record.get()); };
               },
               KRV_PEERS({OpenCVPeer([](cv::Mat&) {
                              // The Mat parameter stays unused, as this job yields no picture.
                              // `channel` is declared outside the loop so that the second and
                              // third extractions reuse its buffer.
                              cv::Mat channel;
                              for (int c = 0; c < 3; ++c) {
                                  cv::extractChannel(SourceMat(), channel, c);
                                  double lo, hi;
                                  cv::Point at, to;
                                  // minMaxLoc gives positions for single-channel input only, hence
                                  // the extraction before it: three extractions and three scans
                                  // stand against one ScanExtremes.
                                  cv::minMaxLoc(channel, &lo, &hi, &at, &to);
                              }
                          }),
                          {"libvips",
                           []() -> Body {
                               return []() {
                                   VipsImage* in = SourceVips();
                                   for (int c = 0; c < 3; ++c) {
                                       VipsImage* band = nullptr;
                                       // This only sets up the extraction. The pixels are computed
                                       // when vips_min and again when vips_max pull them, so the
                                       // three bands take six passes. On failure `band` has
                                       // nothing to release.
                                       if (vips_extract_band(in, &band, c, nullptr) == 0) {
                                           double lo, hi;
                                           int x, y;
                                           vips_min(band, &lo, "x", &x, "y", &y, nullptr);
                                           vips_max(band, &hi, "x", &x, "y", &y, nullptr);
                                           g_object_unref(band);
                                       }
                                   }
                                   g_object_unref(in);
                               };
                           }}}),
               4.0 * kPixels});

// Export into a block of the layout's size, its pages touched.
std::function<Body()> Export(ByteLayout layout, int32_t alpha) {
    // Captured by value in both lambdas, because they run after Export has returned. The outer one
    // is the set-up, the inner one the body that is run again and again.
    return [layout, alpha]() -> Body {
        auto block = std::make_shared<std::vector<uint8_t>>(size_t(kPixels) * layout.stride + 4, 1);
        return [layout, alpha, block]() { ExportPixels(SourceReader(), block->data(), layout, alpha); };
    };
}

// Import from a block of the layout's size filled from the shared image.
std::function<Body()> Import(ByteLayout layout) {
    return [layout]() -> Body {
        // `stride` bytes a pixel and 4 to spare after the last one. The body shares ownership, so
        // the block lives as long as the body does.
        auto block = std::make_shared<std::vector<uint8_t>>(size_t(kPixels) * layout.stride + 4, 0);
        // The image's bytes are laid end to end and start over when they run out. With a stride of
        // 3 the pixels match the image; with 4, pixel 0 takes R0 G0 B0 R1 and pixel 1 starts at
        // G1, so an ARGB block holds image bytes but not the same picture.
        for (size_t i = 0; i < block->size(); ++i) (*block)[i] = SourceRGB()[i % SourceRGB().size()];
        // TouchedWriter returns a reference, so the body's capture refers to the writer itself and
        // not to a local that is gone when the set-up returns.
        PictureWriter& out = TouchedWriter(kWidth, kHeight);
        return [layout, block, &out]() { ImportPixels(block->data(), layout, out); };
    };
}

#if KRV_BENCH_PEERS
// From a copy of the shared image (or its first channel) in a block of its
// own, as a call's block is; as a whole job only where the result is a
// picture (imports): an export's block is the caller's, not fresh.
Peer CvtColor(int code, int channels, bool toPicture) {
    // Shared by the two lambdas below: the second fills it, the first reads it. It must be filled
    // before a conversion runs, as cvtColor rejects an empty Mat.
    auto src = std::make_shared<cv::Mat>();
    Peer p = OpenCVPeer([code, src](cv::Mat& dst) { cv::cvtColor(*src, dst, code); },
                        [src, channels] {
                            // A repeated set-up keeps the copy already made.
                            if (!src->empty()) return;
                            // `channels` must suit `code`: RGB2BGRA takes 3 channels, GRAY2BGRA
                            // takes 1, here the red one.
                            if (channels == 3) SourceMat().copyTo(*src);
                            else cv::extractChannel(SourceMat(), *src, 0);
                        });
    if (!toPicture) p.job = {};
    return p;
}

// Channel 0 is red, the order of SourceRGB. The first run allocates `dst`; later runs find it of
// the right size and type and only write into it.
Peer ExtractChannel(int channel) {
    return {"OpenCV", [channel]() -> Body {
                auto dst = std::make_shared<cv::Mat>();
                return [channel, dst]() { cv::extractChannel(SourceMat(), *dst, channel); };
            }};
}

// Here `dst` has its size and type from the start, so copyTo never allocates, not even in the
// first run.
Peer CopyMat() {
    return {"OpenCV", []() -> Body {
                auto dst = std::make_shared<cv::Mat>(kHeight, kWidth, CV_8UC3);
                return [dst]() { SourceMat().copyTo(*dst); };
            }};
}
#endif

AddRow exportRGB({"export RGB", Export(RGBLayout(), -1), KRV_PEERS({CopyMat()}), 6.0 * kPixels});
// Little-endian ARGB lies in memory as B, G, R, A, which is what RGB2BGRA writes with its alpha at
// 255, so both sides produce the same layout.
AddRow exportARGBle({"export ARGB little-endian", Export(ARGBLayout(true), 255),
                     KRV_PEERS({CvtColor(cv::COLOR_RGB2BGRA, 3, false)}), 7.0 * kPixels});
AddRow exportARGBbe({"export ARGB big-endian", Export(ARGBLayout(false), 255), KRV_PEERS({}), 7.0 * kPixels});
AddRow exportRed({"export red, 1 byte a pixel", Export(ChannelLayout(Channel::Red, 1), -1),
                  KRV_PEERS({ExtractChannel(0)}), 4.0 * kPixels});
// One byte in every four, the other three left as they are: every line of
// the block is read and written whole, so its floor writes 4 bytes a pixel.
AddRow exportGreen4({"export green, 4 bytes a pixel", Export(ChannelLayout(Channel::Green, 4), -1), KRV_PEERS({}),
                     7.0 * kPixels});
AddRow importRGB({"import RGB", Import(RGBLayout()), KRV_PEERS({CvtColor(cv::COLOR_RGB2BGRA, 3, true)}),
                  7.0 * kPixels});
AddRow importARGBle({"import ARGB little-endian", Import(ARGBLayout(true)), KRV_PEERS({}), 8.0 * kPixels});
AddRow importARGBbe({"import ARGB big-endian", Import(ARGBLayout(false)), KRV_PEERS({}), 8.0 * kPixels});
// 1 byte read and 4 written a pixel, against 3 + 4 for RGB and 4 + 4 for ARGB.
AddRow importGrey({"import grey, 1 byte a pixel", Import(ChannelLayout(Channel::Grey, 1)),
                   KRV_PEERS({CvtColor(cv::COLOR_GRAY2BGRA, 1, true)}), 5.0 * kPixels});

AddRow toBinary({"picture to binary string",
                 []() -> Body {
                     auto bytes = std::make_shared<std::vector<uint8_t>>(BinaryStringSize(kWidth, kHeight), 1);
                     return [bytes]() { WriteBinaryPicture(SourceReader(), bytes->data()); };
                 },
                 KRV_PEERS({CopyMat()}), 6.0 * kPixels});
// Reads the shared image's bare R, G, B bytes, not a string made by the row above, so it needs no
// other row to have run and times the pixels alone.
AddRow fromBinary({"binary string to picture",
                   []() -> Body {
                       PictureWriter& out = TouchedWriter(kWidth, kHeight);
                       return [&out]() { ReadBinaryPixels(SourceRGB().data(), out); };
                   },
                   KRV_PEERS({CvtColor(cv::COLOR_RGB2BGRA, 3, true)}), 7.0 * kPixels});

}  // namespace
}  // namespace bench
