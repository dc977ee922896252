/*
 * Supplies the pictures the benchmarks read and write, and wraps the peers' operations as a set-up
 * that returns a timed body. One source is generated on first use and kept as reader rows, packed
 * RGB bytes and 4-byte words, so all three layouts hold the same pixels. Callers share it by const
 * reference, while a single reusable writer takes results and changes with the size asked for. The
 * libvips helpers pass image references along, and some of them release what they are given.
 */
#include <string.h>
#if KRV_BENCH_PEERS
#include <vips/vips.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

#include <memory>

#include "bench/bench_table.h"

namespace bench {

namespace {

// Gradients across and down with a little noise, pixel after pixel, row by
// row: the same picture at every size.
class Gradients {
public:
    Gradients(int width, int height) : width_(width), height_(height) {}
    // Each call advances the noise, so pixels must be asked for row by row from the first. The
    // seed 12345 steps to 0xC6E5747A, whose low five bits are 26: noise 10, and pixel (0, 0) is
    // 0x0A0A00.
    uint32_t next(int x, int y) {
        s_ ^= s_ << 13;
        s_ ^= s_ >> 17;
        s_ ^= s_ << 5;
        const int noise = int(s_ & 31) - 16;
        const int r = x * 255 / width_ + noise, g = y * 255 / height_ + noise, b = (x + y) % 256;
        return uint32_t(Clamp(r)) << 16 | uint32_t(Clamp(g)) << 8 | uint32_t(b);
    }

private:
    static int Clamp(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }
    int width_, height_;
    // Must not be zero: the shifts and xors would then give zero for ever.
    uint32_t s_ = 12345;
};

struct Source {
    PictureReader reader;
    std::vector<uint8_t> rgb;
    std::vector<uint32_t> words;
    PictureWords wordView;
    Source() {
        NewPlainReader(&reader, kWidth, kHeight);
        rgb.resize(size_t(3) * kWidth * kHeight);
        Gradients gradients(kWidth, kHeight);
        for (int y = 0; y < kHeight; ++y) {
            uint8_t* row = reader.base + size_t(y) * reader.rowBytes;
            for (int x = 0; x < kWidth; ++x) {
                const uint32_t p = gradients.next(x, y);
                row[3 * x] = uint8_t(p >> 16);
                row[3 * x + 1] = uint8_t(p >> 8);
                row[3 * x + 2] = uint8_t(p);
            }
            // Reader rows lie rowBytes apart; the copy is packed, as the OpenCV and libvips
            // wrappers expect.
            memcpy(&rgb[size_t(3) * kWidth * y], row, size_t(3) * kWidth);
        }
        words.resize(size_t(kWidth) * kHeight);
        for (size_t i = 0; i < words.size(); ++i) words[i] = PackColor(&rgb[3 * i]);
        // Points into words, so words must not be resized after this, nor the Source copied.
        wordView = {reinterpret_cast<const uint8_t*>(words.data()), 4 * kWidth, kWidth, kHeight};
    }
};

const Source& TheSource() {
    static Source source;
    return source;
}

}  // namespace

const PictureReader& SourceReader() { return TheSource().reader; }
const std::vector<uint8_t>& SourceRGB() { return TheSource().rgb; }
const PictureWords& SourceWords() { return TheSource().wordView; }

std::vector<uint32_t> SourceWords(int width, int height) {
    std::vector<uint32_t> words(size_t(width) * height);
    Gradients gradients(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) words[size_t(y) * width + x] = gradients.next(x, y);
    return words;
}

PictureWriter& TouchedWriter(int width, int height) {
    static PictureWriter writer{};
    // The buffer is made anew below only if this leaves it null. Earlier pointers into it are then
    // dead.
    if (writer.buffer && (writer.width != width || writer.height != height)) FreePictureWriter(&writer);
    if (!writer.buffer) {
        NewPictureWriter(&writer, width, height);
        // Writing to the pages here keeps their first-touch cost out of the timed body. The buffer
        // must hold one row more than the height.
        memset(writer.buffer, 1, size_t(writer.rowBytes) * (height + 1));
    }
    return writer;
}

void ReaderOfWriter(const PictureWriter& writer, PictureReader* reader) {
    NewPlainReader(reader, writer.width, writer.height);
    for (int y = 0; y < writer.height; ++y) {
        const uint32_t* in = WriterRow(writer, y);
        uint8_t* out = reader->base + size_t(y) * reader->rowBytes;
        for (int x = 0; x < writer.width; ++x) {
            out[3 * x] = uint8_t(in[x] >> 16);
            out[3 * x + 1] = uint8_t(in[x] >> 8);
            out[3 * x + 2] = uint8_t(in[x]);
        }
    }
}

#if KRV_BENCH_PEERS
VipsImage* SourceVips() {
    return vips_image_new_from_memory(SourceRGB().data(), SourceRGB().size(), kWidth, kHeight, 3, VIPS_FORMAT_UCHAR);
}

// Takes over the caller's reference to m, released on failure too, but not in. The recombination
// gives floats, hence the cast back to bytes.
int RecombToBytes(VipsImage* in, VipsImage** out, VipsImage* m) {
    VipsImage* f;
    int r = vips_recomb(in, &f, m, nullptr);
    if (r == 0) {
        r = vips_cast_uchar(f, out, nullptr);
        g_object_unref(f);
    }
    g_object_unref(m);
    return r;
}

// libvips computes lazily, so writing to memory is what makes the pixels. Releases out.
void DrainVips(VipsImage* out) {
    size_t size;
    g_free(vips_image_write_to_memory(out, &size));
    g_object_unref(out);
}

// kept reuses one matrix, so only its first run allocates; job makes fresh ones each run and so
// times allocation too. prepare may be empty and runs in the set-up.
Peer OpenCVPeer(CvWork f, std::function<void()> prepare) {
    auto kept = [f, prepare]() -> Body {
        if (prepare) prepare();
        auto dst = std::make_shared<cv::Mat>();
        return [f, dst]() { f(*dst); };
    };
    auto job = [f, prepare]() -> Body {
        if (prepare) prepare();
        return [f]() {
            cv::Mat result, words;
            f(result);
            if (result.channels() == 3) cv::cvtColor(result, words, cv::COLOR_RGB2BGRA);
        };
    };
    return {"OpenCV", kept, job};
}

Peer VipsPeer(VipsOp op) {
    return {"libvips", [op]() -> Body {
                return [op]() {
                    VipsImage* in = SourceVips();
                    RunVips(op, in);
                    g_object_unref(in);
                };
            }};
}
#endif

}  // namespace bench
