// Tone and colour: brightness, contrast, custom map, invert, auto level,
// channel lookup, combine, blends, tint, colour counting, histograms.
#include <string.h>
#if KRV_BENCH_PEERS
#include <vips/vips.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

#include <memory>
#include <vector>

#include "bench/bench_table.h"
#include "picture/access/arithmetic.h"
#include "picture/tone/blend.h"
#include "picture/tone/brightness.h"
#include "picture/tone/colour_counting.h"
#include "picture/tone/combine.h"
#include "picture/tone/invert_autolevel.h"
#include "picture/tone/tint.h"

namespace bench {
namespace {

// Times this library's tone and colour kernels beside OpenCV and libvips doing comparable work on
// the same picture. The AddRow objects are built during static initialisation, and each hands over
// a label, a setup for our kernel, its peers and a byte count. A setup fetches the shared source,
// has the two further pictures built and returns a body, so the body is left with little but the
// work itself. The byte constants stand above the rows because objects in one file are initialised
// in the order they are written.
const double kPixels = double(kWidth) * kHeight;
volatile int64_t gSink;  // keeps counts from being optimised away
const double kPointBytes = 7 * kPixels;  // 3 read, 4 written
const double kWordPointBytes = 8 * kPixels;  // 4 read, 4 written
const double kTwoWordBytes = 12 * kPixels;  // two pictures' words read
const double kThreeWordBytes = 16 * kPixels;  // three pictures' words read

// Further pictures of the same size for the operations on several: the
// source with its channels turned round, and its negative.
struct Extra {
    PictureReader reader;
    std::vector<uint8_t> rgb;
    std::vector<uint32_t> words;  // as a band of the picture is read
    // Points into words and owns nothing, so words must not be resized once this is set, nor the
    // object copied.
    PictureWords wordView;
    // Kind 1 turns the channels one way; the other kind turns them the other way and negates them.
    // A source pixel of 10, 20, 30 becomes 20, 30, 10 for kind 1 and 225, 245, 235 for kind 2. rgb
    // is copied from the reader's rows and words is packed from rgb, so all three forms hold the
    // same pixels.
    explicit Extra(int kind) {
        NewPlainReader(&reader, kWidth, kHeight);
        rgb.resize(size_t(3) * kWidth * kHeight);
        const PictureReader& s = SourceReader();
        for (int y = 0; y < kHeight; ++y) {
            const uint8_t* in = ReaderRow(s, y);
            uint8_t* row = reader.base + size_t(y) * reader.rowBytes;
            for (int x = 0; x < kWidth; ++x)
                for (int c = 0; c < 3; ++c)
                    row[3 * x + c] = kind == 1 ? in[3 * x + (c + 1) % 3] : uint8_t(255 - in[3 * x + (c + 2) % 3]);
            memcpy(&rgb[size_t(3) * kWidth * y], row, size_t(3) * kWidth);
        }
        words.resize(size_t(kWidth) * kHeight);
        for (size_t i = 0; i < words.size(); ++i) words[i] = PackColor(&rgb[3 * i]);
        wordView = {reinterpret_cast<const uint8_t*>(words.data()), 4 * kWidth, kWidth, kHeight};
    }
};
// Built on the first call and kept until the program ends, so bodies may hold on to its rgb and
// words.
const Extra& Second() {
    static Extra e(1);
    return e;
}
const Extra& Third() {
    static Extra e(2);
    return e;
}

#if KRV_BENCH_PEERS
// Wraps the bytes without copying, so rgb must outlive the Mat. Mat takes a plain pointer, hence
// the const_cast; these Mats are inputs and must not be written to.
cv::Mat MatOf(const std::vector<uint8_t>& rgb) {
    return cv::Mat(kHeight, kWidth, CV_8UC3, const_cast<uint8_t*>(rgb.data()));
}
cv::Mat SourceMat() { return MatOf(SourceRGB()); }
#endif

// Ours: a body over the shared source (and extra pictures) into the touched writer.
template <class F>
std::function<Body()> Ours(F f) {
    // Runs once as setup. Second and Third are called for their effect alone: the pictures get
    // built now and not inside the body's first run. The body keeps in and out by reference, so
    // both must outlive it.
    return [f]() -> Body {
        const PictureReader& in = SourceReader();
        Second();
        Third();
        PictureWriter& out = TouchedWriter(in.width, in.height);
        return [f, &in, &out]() { f(in, out); };
    };
}

#if KRV_BENCH_PEERS
template <class F>
Peer OpenCV(F f) {
    return OpenCVPeer(f, [] {
        Second();
        Third();
    });
}

// libvips: the pipeline over memory images of the given pictures, written
// out to memory.
template <class Op>
Peer Vips(int inputs, Op op) {
    return {"libvips", [inputs, op]() -> Body {
                Second();
                Third();
                return [inputs, op]() {
                    const std::vector<uint8_t>* rgb[3] = {&SourceRGB(), &Second().rgb, &Third().rgb};
                    // Entries past inputs stay null, so op must not index beyond the count it was
                    // given with.
                    VipsImage* in[3] = {};
                    for (int i = 0; i < inputs; ++i)
                        in[i] = vips_image_new_from_memory(rgb[i]->data(), rgb[i]->size(), kWidth, kHeight, 3,
                                                           VIPS_FORMAT_UCHAR);
                    // The images wrap the vectors' memory without copying it. libvips evaluates
                    // lazily, so the pixels are computed while the result is written out, not when
                    // op builds the pipeline.
                    RunVips(op, in);
                    for (int i = 0; i < inputs; ++i) g_object_unref(in[i]);
                };
            }};
}

// a * in + b per band, back to bytes.
int VipsLinearUchar(VipsImage* in, VipsImage** out, double a, double b) {
    // The uchar option turns the floating-point result into bytes, clipped to 0..255; the nullptr
    // ends the option list.
    return vips_linear1(in, out, a, b, "uchar", TRUE, nullptr);
}

Peer OpenCVConvert(double a, double b) {
    return OpenCV([a, b](cv::Mat& dst) { SourceMat().convertTo(dst, CV_8U, a, b); });
}
#endif

// Brightness, contrast and custom map: one table per channel, then the lookup,
// over the words a call's bands are read as.
AddRow absBrightness(
    {"brightness abs", Ours([](const PictureReader&, const PictureWriter& out) {
         // Our side gets a different shift for each channel; the peers apply the first one to all
         // three.
         MapLevels(SourceWords(), out, ToneTables(ToneAdjustment::Absolute, {20.5, 0}, {-15, 0}, {35, 0}));
     }),
     KRV_PEERS({OpenCVConvert(1, 20.5),
                Vips(1, [](VipsImage** in, VipsImage** out) { return VipsLinearUchar(in[0], out, 1, 20.5); })}),
     kWordPointBytes});
// The peers' line raises black and keeps white: 0 becomes 40, 51 becomes 43 + 40 = 83 and 255
// becomes 215 + 40 = 255.
AddRow linBrightness(
    {"brightness linear", Ours([](const PictureReader&, const PictureWriter& out) {
         MapLevels(SourceWords(), out,
                   ToneTables(ToneAdjustment::Linear, LinearTone(40), LinearTone(-30), LinearTone(60)));
     }),
     KRV_PEERS({OpenCVConvert(215.0 / 255, 40),
                Vips(1, [](VipsImage** in, VipsImage** out) { return VipsLinearUchar(in[0], out, 215.0 / 255, 40); })}),
     kWordPointBytes});
// The peers' line pivots on level 127. Its offset is 127 - 165.1 = -38.1, so 127 stays put, 0
// falls to -38.1 and is clipped to 0, and 255 rises to 293.4 and is clipped to 255.
AddRow contrast({"contrast", Ours([](const PictureReader&, const PictureWriter& out) {
                     MapLevels(SourceWords(), out, ToneTables(ToneAdjustment::Contrast, {0.3, 0}, {-0.2, 0}, {0.5, 0}));
                 }),
                 KRV_PEERS({OpenCVConvert(1.3, 127 - 127 * 1.3), Vips(1,
                                                                      [](VipsImage** in, VipsImage** out) {
                                                                          return VipsLinearUchar(in[0], out, 1.3,
                                                                                                 127 - 127 * 1.3);
                                                                      })}),
                 kWordPointBytes});
AddRow custom(
    {"custom map", Ours([](const PictureReader&, const PictureWriter& out) {
         MapLevels(SourceWords(), out, ToneTables(ToneAdjustment::Custom, {1.2, -10}, {1.2, -10}, {1.2, -10}));
     }),
     KRV_PEERS({OpenCVConvert(1.2, -10),
                Vips(1, [](VipsImage** in, VipsImage** out) { return VipsLinearUchar(in[0], out, 1.2, -10); })}),
     kWordPointBytes});

AddRow invert({"invert", Ours([](const PictureReader&, const PictureWriter& out) {
                   InvertRect(SourceWords(), out, 0, 0, kWidth, kHeight);
               }),
               KRV_PEERS({OpenCV([](cv::Mat& dst) { cv::bitwise_not(SourceMat(), dst); }),
                          Vips(1, [](VipsImage** in, VipsImage** out) { return vips_invert(in[0], out, nullptr); })}),
               kWordPointBytes});

// Auto level: luminance histogram, then a stretch of every channel, over
// the words a call's bands are read as.  The peer does the same steps: grey
// conversion, histogram, table lookup.
AddRow autoLevel({"auto level",
                  Ours([](const PictureReader&, const PictureWriter& out) { AutoLevel(SourceWords(), out); }),
                  KRV_PEERS({OpenCV([](cv::Mat& dst) {
                      cv::Mat grey, hist;
                      cv::cvtColor(SourceMat(), grey, cv::COLOR_RGB2GRAY);
                      const int channels[] = {0}, sizes[] = {256};
                      const float range[] = {0, 256};
                      const float* ranges[] = {range};
                      // The range's upper end is exclusive, so each of the 256 bins covers exactly
                      // one level.
                      cv::calcHist(&grey, 1, channels, cv::Mat(), hist, 1, sizes, ranges);
                      cv::Mat lut(1, 256, CV_8U);
                      // An identity table leaves the pixels unchanged, but the lookup still reads
                      // and writes each byte, and its work does not depend on the values in the
                      // table.
                      for (int i = 0; i < 256; ++i) lut.at<uint8_t>(i) = uint8_t(i);
                      cv::LUT(SourceMat(), lut, dst);
                  })}),
                  kWordPointBytes});

// Three unlike curves, so one table cannot serve all channels. Red is squared, 128 giving 16384 /
// 255 = 64 and 255 giving 255; green is the negative; blue is tripled and wrapped by the mask, 100
// giving 300 & 255 = 44.
LevelTables GammaTables() {
    LevelTables t;
    for (int i = 0; i < 256; ++i) {
        t.red[i] = uint8_t(i * i / 255);
        t.green[i] = uint8_t(255 - i);
        t.blue[i] = uint8_t((i * 3) & 255);
    }
    return t;
}

AddRow lookup({"per-channel LUT", Ours([](const PictureReader&, const PictureWriter& out) {
                   // Static, so the tables are worked out in the first run and later runs do the
                   // lookup alone.
                   static const LevelTables t = GammaTables();
                   MapLevels(SourceWords(), out, t);
               }),
               KRV_PEERS({OpenCV([](cv::Mat& dst) {
                              static const LevelTables t = GammaTables();
                              cv::Mat lut(1, 256, CV_8UC3);
                              for (int i = 0; i < 256; ++i) lut.at<cv::Vec3b>(i) = {t.red[i], t.green[i], t.blue[i]};
                              cv::LUT(SourceMat(), lut, dst);
                          }),
                          Vips(1,
                               [](VipsImage** in, VipsImage** out) {
                                   static const LevelTables t = GammaTables();
                                   // The lut image wraps this memory without copying, and the
                                   // pipeline behind out may keep that image after this function
                                   // returns, so the table cannot live on the stack.
                                   static uint8_t table[3 * 256];
                                   for (int i = 0; i < 256; ++i) {
                                       table[3 * i] = t.red[i];
                                       table[3 * i + 1] = t.green[i];
                                       table[3 * i + 2] = t.blue[i];
                                   }
                                   VipsImage* lut =
                                       vips_image_new_from_memory(table, sizeof table, 256, 1, 3, VIPS_FORMAT_UCHAR);
                                   const int r = vips_maplut(in[0], out, lut, nullptr);
                                   g_object_unref(lut);
                                   return r;
                               })}),
               kWordPointBytes});

// The call's kernel: the three pictures' words, as their bands are read.
AddRow combine({"combine", Ours([](const PictureReader&, const PictureWriter& out) {
                    CombineChannels(SourceWords(), Second().wordView, Third().wordView, out);
                }),
                KRV_PEERS({OpenCV([](cv::Mat& dst) {
                               const cv::Mat src[] = {SourceMat(), MatOf(Second().rgb), MatOf(Third().rgb)};
                               // mixChannels does not allocate its output, so size and type must
                               // be set first.
                               dst.create(kHeight, kWidth, CV_8UC3);
                               // Pairs of source and target channel, the source channels being
                               // numbered on through the three Mats: 0 is the first picture's red,
                               // 3 + 1 = 4 the second's green and 6 + 2 = 8 the third's blue.
                               const int pairs[] = {0, 0, 4, 1, 8, 2};
                               cv::mixChannels(src, 3, &dst, 1, pairs, 3);
                           }),
                           Vips(3,
                                [](VipsImage** in, VipsImage** out) {
                                    VipsImage *r, *g, *b;
                                    vips_extract_band(in[0], &r, 0, nullptr);
                                    vips_extract_band(in[1], &g, 1, nullptr);
                                    vips_extract_band(in[2], &b, 2, nullptr);
                                    VipsImage* bands[] = {r, g, b};
                                    const int result = vips_bandjoin(bands, out, 3, nullptr);
                                    // The join holds its own references to the bands, so ours can
                                    // be dropped before any pixel is computed.
                                    for (VipsImage* i : bands) g_object_unref(i);
                                    return result;
                                })}),
                kThreeWordBytes});

AddRow blend(
    {"weighted blend", Ours([](const PictureReader&, const PictureWriter& out) {
         // The weights add up to 1, so a mix cannot leave the byte range: levels 100 and 50 give
         // 60 + 20 = 80.
         BlendWeighted(SourceWords(), FixedWeight(0.6), Second().wordView, FixedWeight(0.4), out);
     }),
     KRV_PEERS({OpenCV([](cv::Mat& dst) { cv::addWeighted(SourceMat(), 0.6, MatOf(Second().rgb), 0.4, 0, dst); }),
                Vips(2,
                     [](VipsImage** in, VipsImage** out) {
                         VipsImage *a, *b, *sum;
                         // Without the uchar option both products stay floating point, so
                         // fractions survive until the one cast after the sum.
                         vips_linear1(in[0], &a, 0.6, 0, nullptr);
                         vips_linear1(in[1], &b, 0.4, 0, nullptr);
                         int r = vips_add(a, b, &sum, nullptr);
                         // sum is set only when the addition succeeded, so both the cast and its
                         // release depend on r.
                         if (r == 0) {
                             r = vips_cast_uchar(sum, out, nullptr);
                             g_object_unref(sum);
                         }
                         g_object_unref(a);
                         g_object_unref(b);
                         return r;
                     })}),
     kTwoWordBytes});

// The mask's average weighs the pair; the peers take it from a grey mask.
AddRow maskBlend({"mask blend", Ours([](const PictureReader&, const PictureWriter& out) {
                      BlendMasked(SourceWords(), Second().wordView, Third().wordView, out);
                  }),
                  KRV_PEERS({OpenCV([](cv::Mat& dst) {
                                 cv::Mat grey, w, v;
                                 cv::cvtColor(MatOf(Third().rgb), grey, cv::COLOR_RGB2GRAY);
                                 // Scales the mask to 0..1, where w weighs the second picture and
                                 // v = 1 - w the source. A mask level of 51 makes w 0.2, so source
                                 // 100 and second 200 give 80 + 40 = 120.
                                 grey.convertTo(w, CV_32F, 1.0 / 255);
                                 cv::subtract(cv::Scalar(1.0), w, v);
                                 cv::blendLinear(SourceMat(), MatOf(Second().rgb), v, w, dst);
                             }),
                             Vips(3,
                                  [](VipsImage** in, VipsImage** out) {
                                      VipsImage *mean, *cond;
                                      // A plain mean of the bands, while the grey conversion above
                                      // weighs them by luminance, so the two peers' masks can
                                      // differ on coloured pixels.
                                      vips_bandmean(in[2], &mean, nullptr);
                                      vips_cast_uchar(mean, &cond, nullptr);
                                      // With blend set the condition is a weight and not a switch:
                                      // 255 takes the second picture, 0 the source, and levels
                                      // between mix them.
                                      const int r = vips_ifthenelse(cond, in[1], in[0], out, "blend", TRUE, nullptr);
                                      g_object_unref(mean);
                                      g_object_unref(cond);
                                      return r;
                                  })}),
                  kThreeWordBytes});

// This kernel reads the source through in, as 3-byte pixels, and not as words; hence kPointBytes.
AddRow tint(
    {"tint", Ours([](const PictureReader& in, const PictureWriter& out) { Tint(in, 0x4C961D, 0xF0C8A0, out); }),
     KRV_PEERS(
         {OpenCV([](cv::Mat& dst) {
              const float g[3] = {76 / 255.f, 150 / 255.f, 29 / 255.f}, s[3] = {240 / 255.f, 200 / 255.f, 160 / 255.f};
              cv::Matx33f m;
              // Row i is the grey weights times the tint's channel i, which folds greying and
              // tinting into one multiply. The weights 76, 150 and 29 add up to 255, so white
              // comes out as exactly 240, 200, 160.
              for (int i = 0; i < 3; ++i)
                  for (int j = 0; j < 3; ++j) m(i, j) = s[i] * g[j];
              cv::transform(SourceMat(), dst, m);
          }),
          Vips(1,
               [](VipsImage** in, VipsImage** out) {
                   const double g[3] = {76 / 255., 150 / 255., 29 / 255.}, s[3] = {240 / 255., 200 / 255., 160 / 255.};
                   VipsImage* m = vips_image_new_matrix(3, 3);
                   // VIPS_MATRIX takes the column before the row, hence j, i.
                   for (int i = 0; i < 3; ++i)
                       for (int j = 0; j < 3; ++j) *VIPS_MATRIX(m, j, i) = s[i] * g[j];
                   return RecombToBytes(in[0], out, m);
               })}),
     kPointBytes});

// Counting reads the picture and writes nothing worth counting.
AddRow countColour({"count colour", Ours([](const PictureReader&, const PictureWriter&) {
                        gSink = CountColor(SourceWords(), 0x808080);
                    }),
                    KRV_PEERS({OpenCV([](cv::Mat&) {
                        cv::Mat hit;
                        // Both bounds are inclusive, so equal bounds of 128, which is 0x80, pass
                        // just the one colour.
                        cv::inRange(SourceMat(), cv::Scalar(128, 128, 128), cv::Scalar(128, 128, 128), hit);
                        gSink = cv::countNonZero(hit);
                    })}),
                    4 * kPixels});

AddRow histograms(
    {"R, G, B histograms", Ours([](const PictureReader&, const PictureWriter&) {
         uint32_t counters[3][256] = {};
         CountLevels(SourceWords(), counters[0], counters[1], counters[2]);
         // Storing a single bin is enough to make the counts used; which bin does not matter.
         gSink = counters[0][7];
     }),
     KRV_PEERS({OpenCV([](cv::Mat&) {
                    const cv::Mat src = SourceMat();
                    const int sizes[] = {256};
                    const float range[] = {0, 256};
                    const float* ranges[] = {range};
                    for (int c = 0; c < 3; ++c) {
                        cv::Mat hist;
                        // calcHist takes one channel index here, so each channel needs its own
                        // pass; it stores counts as float, hence the cast below.
                        cv::calcHist(&src, 1, &c, cv::Mat(), hist, 1, sizes, ranges);
                        gSink = int64_t(hist.at<float>(7));
                    }
                }),
                Vips(1, [](VipsImage** in, VipsImage** out) { return vips_hist_find(in[0], out, nullptr); })}),
     4 * kPixels});

}  // namespace
}  // namespace bench
