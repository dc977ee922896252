// One row of the comparison table: our kernel, the closest peer operations,
// and the bytes the kernel must at least read and write.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "picture/access/access.h"
#include "picture/access/picture_bands.h"

// The peers build only where their libraries are (the x86-64 bench); the
// i386 bench times our side alone, and a row's peer list is left out there.
#if KRV_BENCH_PEERS
#define KRV_PEERS(...) __VA_ARGS__
#else
#define KRV_PEERS(...) \
    {}
#endif

namespace bench {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

// The sizes every whole call is timed at, to show its cost per pixel stays
// flat; at kWidth x kHeight the call's full row (its kernel, host part and
// X read floor beside it) gives the time.
struct CallSize {
    int width, height;
    std::string name() const { return std::to_string(width) + "x" + std::to_string(height); }
    double megapixels() const { return double(width) * height / 1e6; }
};
constexpr CallSize kCallSizes[] = {{1000, 1000}, {2000, 2000}, {kWidth, kHeight}, {8000, 6000}};

// The shared test image: gradients plus noise, in reader layout, and the
// same pixels as packed RGB for the peers.
const PictureReader& SourceReader();
const std::vector<uint8_t>& SourceRGB();
// The shared image's gradients and noise at any size, as 0x00RRGGBB words
// (at kWidth x kHeight, SourceRGB's pixels).
std::vector<uint32_t> SourceWords(int width, int height);
// The shared image's pixels as the words a picture's bands are read as.
const PictureWords& SourceWords();

using Body = std::function<void()>;

struct Peer {
    std::string name;  // "OpenCV", "libvips"
    std::function<Body()> setup;
    // The whole job a user would run instead of the call: the same work into
    // fresh memory, ending in fresh 4-byte pixels (none: no such row).
    std::function<Body()> job = {};
};

struct Row {
    std::string op;
    std::function<Body()> ours;  // set-up outside the timing, returns the timed body
    std::vector<Peer> peers;
    double floorBytes;  // read + written; 0: no floor row
    // Whole calls: reading their pictures from X as fast as X gives them,
    // the kernel row whose time the call spends in the kernel ("" when none
    // matches) and the host's own hand-back of the result (none: no result
    // to hand back).
    // A whole call's row is marked so, as its X read floor may be none
    // (a call that reads no picture).
    std::function<Body()> floor = {};
    std::string kernel = {};
    std::function<Body()> host = {};
    bool call = false;
    // A whole call's run at another size than kWidth x kHeight ("": the
    // call's full row): the call and its host part are timed.
    std::string size = {};
    // Asked once ours has been set up: the failure a call gave at this size
    // ("nil", "False"; null when it gave a result), then not timed.
    std::function<const char*()> refused = {};
};

// The kernel row each whole call runs, where one matches: the same kernel on
// a picture of the same size ("" when none does).
const std::vector<std::pair<std::string, std::string>>& CallKernels();
std::string KernelOf(const std::string& call);

// Families add their rows here at static-initialisation time.
std::vector<Row>& Rows();
struct AddRow {
    explicit AddRow(Row row) { Rows().push_back(std::move(row)); }
};
// Rows that can only be made once the program runs (the emulated host needs
// an X display): each adds its rows when main calls it.
std::vector<std::function<void()>>& LateRows();
struct AddLateRows {
    explicit AddLateRows(std::function<void()> add) { LateRows().push_back(std::move(add)); }
};

// A writer of the given size with its pages already touched, reused by every
// iteration of a kernel.
PictureWriter& TouchedWriter(int width, int height);

// A plain reader holding a writer's pixels, as the host would read them back;
// the caller frees it with FreePlainReader.
void ReaderOfWriter(const PictureWriter& writer, PictureReader* reader);

// The shared image as an OpenCV matrix (3 channels, R, G, B) and as a libvips
// memory image (the caller unrefs it).
}  // namespace bench
typedef struct _VipsImage VipsImage;
namespace bench {
VipsImage* SourceVips();

#if KRV_BENCH_PEERS
}  // namespace bench
namespace cv {
class Mat;
}
namespace bench {
// An OpenCV peer from its work f into a matrix (left empty by work with no
// picture for a result): timed into one matrix kept from run to run, and as
// a whole job into fresh memory with a 3-channel result turned into fresh
// 4-byte pixels, B, G, R, A in memory, as the host takes them.  prepare runs
// before either is timed.
using CvWork = std::function<void(cv::Mat& out)>;
Peer OpenCVPeer(CvWork f, std::function<void()> prepare = {});
#endif

// libvips: run a pipeline on the shared image and write its result to memory.
using VipsOp = std::function<int(VipsImage* in, VipsImage** out)>;
Peer VipsPeer(VipsOp op);

// A 3 x 3 colour recombination by the matrix m (consumed), cast back to bytes.
int RecombToBytes(VipsImage* in, VipsImage** out, VipsImage* m);

// libvips evaluates lazily: writing the result to memory runs the pipeline.
void DrainVips(VipsImage* out);
template <class Op, class In>
void RunVips(const Op& op, In in) {
    VipsImage* out = nullptr;
    if (op(in, &out) == 0) DrainVips(out);
}

}  // namespace bench
