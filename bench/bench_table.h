// One row of the comparison table: our kernel, the closest peer operations,
// and the bytes the kernel must at least read and write.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "picture/access/access.h"

namespace bench {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

// The shared test image: gradients plus noise, in reader layout, and the
// same pixels as packed RGB for the peers.
const PictureReader& SourceReader();
const std::vector<uint8_t>& SourceRGB();

using Body = std::function<void()>;

struct Peer {
    std::string name;      // "OpenCV", "libvips"
    std::function<Body()> setup;
};

struct Row {
    std::string op;
    std::function<Body()> ours;    // set-up outside the timing, returns the timed body
    std::vector<Peer> peers;
    double floorBytes;             // read + written
};

// Families add their rows here at static-initialisation time.
std::vector<Row>& Rows();
struct AddRow {
    explicit AddRow(Row row) { Rows().push_back(std::move(row)); }
};

// A writer of the given size with its pages already touched, reused by every
// iteration of a kernel.
PictureWriter& TouchedWriter(int width, int height);

}  // namespace bench
