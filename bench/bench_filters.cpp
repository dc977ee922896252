// Filter classes: separable convolution, 5 x 5 integer kernel, colour
// matrix, 3-D table and sepia.
#if KRV_BENCH_PEERS
#include <vips/vips.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

#include <memory>

#include "bench/bench_table.h"
#include "picture/filters/convolution.h"
#include "picture/filters/lut3d.h"
#include "picture/filters/matrix.h"
#include "picture/filters/matrix3d.h"
#include "picture/filters/sepia.h"

namespace bench {
namespace {

const double kPixels = double(kWidth) * kHeight;
// Used by the convolutions too: a source byte counts once, however many neighbouring outputs it
// goes into.
const double kPointBytes = 7 * kPixels;  // 3 read, 4 written

#if KRV_BENCH_PEERS
// Wraps the shared bytes without copying them, so making one inside a timed body costs a header
// and no pixel work. Treat it as read-only despite the const_cast.
cv::Mat SourceMat() { return cv::Mat(kHeight, kWidth, CV_8UC3, const_cast<uint8_t*>(SourceRGB().data())); }
#endif

// Turns a filter called as f(in, out) into a row's set-up. The writer is fetched there, at the
// reader's size, and every run overwrites it; `f` is copied into the body, so whatever it captures
// must stay valid after the row is built.
template <class F>
std::function<Body()> Ours(F f) {
    return [f]() -> Body {
        const PictureReader& in = SourceReader();
        PictureWriter& out = TouchedWriter(in.width, in.height);
        return [f, &in, &out]() { f(in, out); };
    };
}

#if KRV_BENCH_PEERS
// Passes no set-up of its own: the kernels below read the shared image directly through SourceMat.
template <class F>
Peer OpenCV(F f) {
    return OpenCVPeer(f);
}

// `op` takes the input and the address of the output and returns libvips's status, 0 for success.
// The input image is made anew in each run, but it only points at SourceRGB's bytes, which must
// outlive it.
template <class Op>
Peer Vips(Op op) {
    return {"libvips", [op]() -> Body {
                return [op]() {
                    VipsImage* in = vips_image_new_from_memory(SourceRGB().data(), SourceRGB().size(), kWidth, kHeight,
                                                               3, VIPS_FORMAT_UCHAR);
                    RunVips(op, in);
                    g_object_unref(in);
                };
            }};
}
#endif

// A smoothing kernel of n taps (n 3 or 5), summing to 1.
const double kTaps3[] = {0.25, 0.5, 0.25};
// These are 1, 4, 6, 4, 1 over 16, as the three taps are 1, 2, 1 over 4. All are exact in binary,
// so the sums are exactly 1.
const double kTaps5[] = {0.0625, 0.25, 0.375, 0.25, 0.0625};

ConvolutionRecord Separable(int n) {
    ConvolutionRecord r{};
    r.valueCount = n;
    for (int i = 0; i < n; ++i) r.hor[i] = r.ver[i] = n == 3 ? kTaps3[i] : kTaps5[i];
    return r;
}

Row SeparableRow(const char* op, int n) {
    // Used by the peers alone, hence maybe_unused for builds without them. It points at a
    // namespace-scope array, so the lambdas may keep it after this function returns.
    [[maybe_unused]] const double* taps = n == 3 ? kTaps3 : kTaps5;
    return {op, Ours([n](const PictureReader& in, const PictureWriter& out) {
                // Built in the first run and kept, so later runs time the filter alone. The two
                // rows share this lambda's code and with it both records; `n` picks between them.
                static const ConvolutionRecord r3 = Separable(3), r5 = Separable(5);
                Convolve(in, out, n == 3 ? r3 : r5, 7);
            }),
            KRV_PEERS({OpenCV([n, taps](cv::Mat& dst) {
                           // One row of n taps, borrowed and not copied, passed for both
                           // directions below.
                           const cv::Mat k(1, n, CV_64F, const_cast<double*>(taps));
                           // Depth -1 keeps 8-bit output and anchor (-1, -1) is the kernel's
                           // centre. BORDER_CONSTANT counts pixels outside as 0, so edges darken:
                           // with 3 taps a flat 200 gives 0.5 * 200 + 0.25 * 200 = 150 along the
                           // left edge.
                           cv::sepFilter2D(SourceMat(), dst, -1, k, k, cv::Point(-1, -1), 0, cv::BORDER_CONSTANT);
                       }),
                       Vips([n, taps](VipsImage* in, VipsImage** out) {
                           VipsImage* m = vips_image_new_matrix(n, 1);
                           for (int i = 0; i < n; ++i) *VIPS_MATRIX(m, i, 0) = taps[i];
                           // Float precision because the taps are fractions, which integer
                           // precision would round to whole numbers. The status is held back so
                           // that `m` is released on success and on failure alike.
                           const int r = vips_convsep(in, out, m, "precision", VIPS_PRECISION_FLOAT, nullptr);
                           g_object_unref(m);
                           return r;
                       })}),
            kPointBytes};
}

AddRow sep3(SeparableRow("separable 3-tap", 3));
AddRow sep5(SeparableRow("separable 5-tap", 5));

// A 5 x 5 sharpening kernel of small integers.
const int kKernel5[25] = {0, -1, -1, -1, 0, -1, 1, 2, 1, -1, -1, 2, 8, 2, -1, -1, 1, 2, 1, -1, 0, -1, -1, -1, 0};

AddRow kernel5({"5x5 integer kernel", Ours([](const PictureReader& in, const PictureWriter& out) {
                    // Filled once, on the first run. Starting from r{} leaves no field
                    // indeterminate.
                    static const MatrixRecord m = [] {
                        MatrixRecord r{};
                        r.scaleFactor = 1.0;
                        for (int i = 0; i < 25; ++i) r.weights[i] = kKernel5[i];
                        return r;
                    }();
                    FilterMatrix(in, out, m, 7);
                }),
                KRV_PEERS({OpenCV([](cv::Mat& dst) {
                               cv::Mat k(5, 5, CV_32F);
                               for (int i = 0; i < 25; ++i) k.at<float>(i / 5, i % 5) = float(kKernel5[i]);
                               // The weights sum to 8 (rows -3, 2, 10, 2, -3) and nothing divides
                               // them here: a flat 20 becomes 160, a flat 40 saturates at 255.
                               cv::filter2D(SourceMat(), dst, -1, k, cv::Point(-1, -1), 0, cv::BORDER_CONSTANT);
                           }),
                           Vips([](VipsImage* in, VipsImage** out) {
                               VipsImage* m = vips_image_new_matrix(5, 5);
                               // VIPS_MATRIX takes x before y, the reverse of the row and column
                               // order of k.at above.
                               for (int i = 0; i < 25; ++i) *VIPS_MATRIX(m, i % 5, i / 5) = kKernel5[i];
                               const int r = vips_conv(in, out, m, "precision", VIPS_PRECISION_INTEGER, nullptr);
                               g_object_unref(m);
                               return r;
                           })}),
                kPointBytes});

// A colour matrix: weight of input x in output y.
const double kColourMatrix[3][3] = {{0.9, 0.2, -0.1}, {0.1, 0.8, 0.15}, {-0.05, 0.25, 0.85}};

AddRow colourMatrix({"3x3 colour matrix", Ours([](const PictureReader& in, const PictureWriter& out) {
                         static const Matrix3DRecord m = [] {
                             Matrix3DRecord r{};
                             // Rows of the record's matrix lie kMatrixSide apart, so the index
                             // must use that and not the 3 of kColourMatrix.
                             for (int y = 0; y < 3; ++y)
                                 for (int x = 0; x < 3; ++x) r.matrix[y * kMatrixSide + x] = kColourMatrix[y][x];
                             return r;
                         }();
                         TransformColors3D(in, out, m);
                     }),
                     KRV_PEERS({OpenCV([](cv::Mat& dst) {
                                    cv::Matx33f m;
                                    for (int y = 0; y < 3; ++y)
                                        for (int x = 0; x < 3; ++x) m(y, x) = float(kColourMatrix[y][x]);
                                    // Output y is the sum of m(y, x) times input x, saturated to a
                                    // byte. The rows sum to 1, 1.05 and 1.05, so grey 100 becomes
                                    // 100, 105, 105.
                                    cv::transform(SourceMat(), dst, m);
                                }),
                                Vips([](VipsImage* in, VipsImage** out) {
                                    VipsImage* m = vips_image_new_matrix(3, 3);
                                    // x, the column, is the input band and y, the row, the output
                                    // band, as in kColourMatrix.
                                    for (int y = 0; y < 3; ++y)
                                        for (int x = 0; x < 3; ++x) *VIPS_MATRIX(m, x, y) = kColourMatrix[y][x];
                                    return RecombToBytes(in, out, m);
                                })}),
                     kPointBytes});

// A table that bends every channel: node values 17 i pushed towards the middle.
AddRow lut3d({"3-D LUT tetrahedral", Ours([](const PictureReader& in, const PictureWriter& out) {
                  // Built on the heap in the first run and kept, so filling the table is no part
                  // of later runs.
                  static const std::unique_ptr<Lut3DRecord> lut = [] {
                      auto r = std::make_unique<Lut3DRecord>();
                      *r = {};
                      for (int a = 0; a < kLutNodes; ++a)
                          for (int b = 0; b < kLutNodes; ++b)
                              for (int c = 0; c < kLutNodes; ++c) {
                                  const int node[3] = {a, b, c};
                                  for (int k = 0; k < 3; ++k) {
                                      const double v = 17.0 * node[k];
                                      // The first input's node varies slowest, and each node holds
                                      // three outputs side by side. A tenth of the way to 127.5 is
                                      // added, then twice the next channel's node, so no output
                                      // depends on its own channel alone. Node (2, 1, 0) gives 34
                                      // + 9.35 + 2 = 45.35, then 17 + 11.05 + 0 = 28.05, then 0 +
                                      // 12.75 + 4 = 16.75.
                                      r->table[((a * kLutNodes + b) * kLutNodes + c) * 3 + k] =
                                          v + 0.1 * (127.5 - v) + 2.0 * node[(k + 1) % 3];
                                  }
                              }
                      return r;
                  }();
                  MapLut3D(in, out, *lut);
              }),
              KRV_PEERS({}), kPointBytes});

AddRow sepia({"sepia", Ours([](const PictureReader& in, const PictureWriter& out) {
                  static const SepiaRecord s = [] {
                      SepiaRecord r{};
                      // Runs before the three tones are set, so that nothing it writes can replace
                      // them.
                      PictureSepiaConstructor(r);
                      r.sepiaRed = 40;
                      r.sepiaGreen = 20;
                      r.sepiaBlue = -20;
                      return r;
                  }();
                  ToneSepia(in, out, s);
              }),
              KRV_PEERS({OpenCV([](cv::Mat& dst) {
                  // Each output is the same weighted grey plus its own offset. The weights sum to
                  // 1, so a grey pixel of 100 becomes 140, 120, 80, and white gives 255, 255, 235
                  // after saturation.
                  const float w[3] = {0.299f, 0.587f, 0.114f}, o[3] = {40, 20, -20};
                  cv::Matx34f m;
                  for (int y = 0; y < 3; ++y) {
                      for (int x = 0; x < 3; ++x) m(y, x) = w[x];
                      // With one column more than the image has channels, cv::transform adds the
                      // last one as a constant.
                      m(y, 3) = o[y];
                  }
                  cv::transform(SourceMat(), dst, m);
              })}),
              kPointBytes});

}  // namespace
}  // namespace bench
