// The tone and colour vocabulary called by name through the emulated host.
#include <gtest/gtest.h>

#include <functional>

#include "tests/support/plugin_fixture.h"

namespace {

using th::Value;
using Pixels = std::vector<uint32_t>;

// The helpers below wrap a raw argument in the kind of Value the host passes, so the tables stay
// readable. Colours are written 0xRRGGBB, like the pixels.
Value P(REALpicture p) { return Value::picture(p); }
Value D(double d) { return Value::dbl(d); }
Value I(int32_t i) { return Value::integer(i); }
Value C(uint32_t c) { return Value::color(c); }
Value M(REALmemoryBlock m) { return Value::memoryBlock(m); }

constexpr int W = 3, H = 2;

// Outcome takes over the result: it reads the pixels and then gives up the reference, so a caller
// must not use the result afterwards. The snapshot has to be taken after the sources are made and
// before the call, or the sources would show up as a difference.
struct ToneHost : PictureTest {
    // The result's pixels after checking that the call left exactly the result
    // behind, with one reference and the fourth byte of every pixel 0; empty
    // for nil.  The result is released.
    Pixels Outcome(const th::Ledger::Snapshot& before, Value result) {
        REALpicture r = result.asPicture();
        EXPECT_EQ("", host.ledger().diffSince(before, {r}));
        if (!r) return {};
        // The fourth bytes can be checked only while the host still has the result's buffer; a
        // null skips this check but not the pixel comparison. Byte 3 is the first of them and i /
        // 4 names the pixel: byte 11 belongs to pixel 2.
        if (const std::vector<uint8_t>* kept = host.keptBuffer(r)) {
            for (size_t i = 3; i < kept->size(); i += 4) EXPECT_EQ((*kept)[i], 0) << "pixel " << i / 4;
        }
        Pixels pixels = host.pixels(r);
        host.release(r);
        return pixels;
    }
};

// Three sources of W x H; a call on them; the result's pixels.
struct PictureCase {
    const char* what;
    // An empty list means that the source is not made and the call gets a null picture in its
    // place.
    Pixels a, b, c;
    std::function<Value(th::Host&, REALpicture, REALpicture, REALpicture)> call;
    Pixels expected;
};

// Unequal channels, full and zero ones, black, white, mid grey and the levels 1, 254 and 127 let a
// swapped channel, a missing clamp or a rounding slip show up in a pixel.
const Pixels kSample = {0x123456, 0xFF0064, 0x000000, 0xFFFFFF, 0x808080, 0x01FE7F};
const Pixels kBlack(W*H, 0), kWhite(W*H, 0xFFFFFF);
Pixels Uniform(uint32_t c) { return Pixels(W * H, c); }

Value Method(th::Host& h, REALpicture self, const char* name, std::vector<Value> args = {}) {
    return h.callMethod(self, name, args);
}

// The expected pixels fix the rounding as well as the formulas. Absolute brightness adds and
// truncates: 18 + 0.9 stays 18, while 18 - 0.5 = 17.5 gives 17, one lower. Contrast -2 takes a
// level s to 127 - (s - 127): 0x12 is 18 and gives 236 (0xEC), while 255 gives -1 and is held at
// 0.
const PictureCase kCases[] = {
    {"absolute 300 gives white",
     kSample,
     {},
     {},
     [](auto& h, auto a, auto, auto) { return Method(h, a, "ChangeBrightnessAbsoluteKRV", {D(300)}); },
     kWhite},
    {"absolute -300 gives black",
     kSample,
     {},
     {},
     [](auto& h, auto a, auto, auto) { return Method(h, a, "ChangeBrightnessAbsoluteKRV", {D(-300)}); },
     kBlack},
    {"absolute 0.9 changes nothing",
     kSample,
     {},
     {},
     [](auto& h, auto a, auto, auto) { return Method(h, a, "ChangeBrightnessAbsoluteKRV", {D(0.9)}); },
     kSample},
    {"absolute -0.5 lowers by one",
     kSample,
     {},
     {},
     [](auto& h, auto a, auto, auto) { return Method(h, a, "ChangeBrightnessAbsoluteKRV", {D(-0.5)}); },
     {0x113355, 0xFE0063, 0x000000, 0xFEFEFE, 0x7F7F7F, 0x00FD7E}},
    {"absolute (255, 0, 0) on black gives red",
     kBlack,
     {},
     {},
     [](auto& h, auto a, auto, auto) {
         return Method(h, a, "ChangeBrightnessAbsoluteKRV", {D(255), D(0), D(0)});
     },
     Uniform(0xFF0000)},
    {"linear 255 gives white",
     kSample,
     {},
     {},
     [](auto& h, auto a, auto, auto) { return Method(h, a, "ChangeBrightnessLinearKRV", {D(255)}); },
     kWhite},
    {"linear -255 gives black",
     kSample,
     {},
     {},
     [](auto& h, auto a, auto, auto) { return Method(h, a, "ChangeBrightnessLinearKRV", {D(-255)}); },
     kBlack},
    {"linear 4 takes white to 254",
     kWhite,
     {},
     {},
     [](auto& h, auto a, auto, auto) { return Method(h, a, "ChangeBrightnessLinearKRV", {D(4)}); },
     Uniform(0xFEFEFE)},
    {"linear per channel: r g b",
     kBlack,
     {},
     {},
     [](auto& h, auto a, auto, auto) {
         // On black the linear change comes to the amount itself: 10 is 0x0A and 20 is 0x14. For
         // 300 the row expects the low byte, 300 - 256 = 44 (0x2C), where the absolute change ends
         // at 255.
         return Method(h, a, "ChangeBrightnessLinearKRV", {D(10), D(20), D(300)});
     },
     Uniform(0x0A142C)},
    {"contrast -1 gives 127",
     kSample,
     {},
     {},
     [](auto& h, auto a, auto, auto) { return Method(h, a, "ChangeContrastKRV", {D(-1)}); },
     Uniform(0x7F7F7F)},
    {"contrast -2 mirrors about 127",
     kSample,
     {},
     {},
     [](auto& h, auto a, auto, auto) { return Method(h, a, "ChangeContrastKRV", {D(-2)}); },
     {0xECCAA8, 0x00FE9A, 0xFEFEFE, 0x000000, 0x7E7E7E, 0xFD007F}},
    {"contrast per channel: xr xg xb",
     Uniform(0xC8C8C8),
     {},
     {},
     [](auto& h, auto a, auto, auto) {
         // 0xC8 is 200, which lies 73 above 127, and an amount x scales that distance by 1 + x.
         // Red keeps 200, green falls to 127 (0x7F) and blue lands at 127 - 73 = 54 (0x36).
         return Method(h, a, "ChangeContrastKRV", {D(0), D(-1), D(-2)});
     },
     Uniform(0xC87F36)},
    {"custom -1, 255 inverts",
     kSample,
     {},
     {},
     [](auto& h, auto a, auto, auto) {
         // A level s becomes -1 * s + 255: 0x12 is 18 and gives 237 (0xED). InvertKRV over the
         // whole picture must give the same pixels.
         return Method(h, a, "ChangeCustomKRV", {D(-1), D(255)});
     },
     {0xEDCBA9, 0x00FF9B, 0xFFFFFF, 0x000000, 0x7F7F7F, 0xFE0180}},
    {"custom 0, 300 gives white",
     kSample,
     {},
     {},
     [](auto& h, auto a, auto, auto) {
         // The factor 0 drops the source level, and the offset 300 is clamped to 255 instead of
         // wrapping to 44.
         return Method(h, a, "ChangeCustomKRV", {D(0), D(300)});
     },
     kWhite},
    {"invert the whole picture",
     kSample,
     {},
     {},
     [](auto& h, auto a, auto, auto) {
         return Method(h, a, "InvertKRV", {I(0), I(0), I(W), I(H)});
     },
     {0xEDCBA9, 0x00FF9B, 0xFFFFFF, 0x000000, 0x7F7F7F, 0xFE0180}},
    {"invert clipped at the top left",
     kSample,
     {},
     {},
     [](auto& h, auto a, auto, auto) {
         // The rectangle runs in x from -10 to just before 2 and in y from -10 to just before 1.
         // Inside the picture that leaves the first two pixels of the top row; the others come out
         // black, not copied.
         return Method(h, a, "InvertKRV", {I(-10), I(-10), I(12), I(11)});
     },
     {0xEDCBA9, 0x00FF9B, 0, 0, 0, 0}},
    {"invert outside gives black",
     kSample,
     {},
     {},
     [](auto& h, auto a, auto, auto) {
         // The left edge lies just past the last column, so nothing is inverted, yet the call
         // returns a black picture and not nil.
         return Method(h, a, "InvertKRV", {I(W), I(0), I(5), I(5)});
     },
     kBlack},
    {"auto level: mid grey to white",
     Uniform(0x808080),
     {},
     {},
     [](auto& h, auto a, auto, auto) { return Method(h, a, "AutoLevelKRV"); },
     kWhite},
    {"auto level: black stays",
     kBlack,
     {},
     {},
     [](auto& h, auto a, auto, auto) { return Method(h, a, "AutoLevelKRV"); },
     kBlack},
    {"blend halves",
     kWhite,
     kBlack,
     {},
     [](auto& h, auto a, auto b, auto) {
         // 255 * 0.5 + 0 * 0.5 = 127.5, which is truncated to 127 (0x7F).
         return h.callGlobal("BlendPicturesKRV", {P(a), D(0.5), P(b), D(0.5)});
     },
     Uniform(0x7F7F7F)},
    {"blend 1, 0 copies the source",
     kSample,
     kWhite,
     {},
     [](auto& h, auto a, auto b, auto) {
         return h.callGlobal("BlendPicturesKRV", {P(a), D(1), P(b), D(0)});
     },
     kSample},
    {"blend 1, -1 takes the difference",
     Uniform(0x0A6450),
     Uniform(0x14326E),
     {},
     [](auto& h, auto a, auto b, auto) {
         // Red is 10 - 20 = -10 and is expected as its low byte, 246 (0xF6); green is 100 - 50 =
         // 50 (0x32); blue is 80 - 110 = -30, so 226 (0xE2). A negative sum neither stops at 0 nor
         // gives its absolute value.
         return h.callGlobal("BlendPicturesKRV", {P(a), D(1), P(b), D(-1)});
     },
     Uniform(0xF632E2)},
    {"blend 100, 0 saturates",
     Uniform(0x020300),
     kBlack,
     {},
     [](auto& h, auto a, auto b, auto) {
         // Sums above the range do stop at 255, unlike the negative ones: 2 * 100 = 200 (0xC8),
         // but 3 * 100 = 300 ends at 0xFF.
         return h.callGlobal("BlendPicturesKRV", {P(a), D(100), P(b), D(0)});
     },
     Uniform(0xC8FF00)},
    {"blend with a huge weight",
     kSample,
     kSample,
     {},
     [](auto& h, auto a, auto b, auto) {
         // The products are far beyond 32 bits, where a plain conversion to an integer would not
         // be defined. A channel that is not 0 must end at 255 and a 0 must stay 0: 0xFF0064 gives
         // 0xFF00FF.
         return h.callGlobal("BlendPicturesKRV", {P(a), D(1e12), P(b), D(1e12)});
     },
     {0xFFFFFF, 0xFF00FF, 0x000000, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF}},
    {"mask black shows the source", kSample, kWhite, kBlack,
     [](auto& h, auto a, auto b, auto c) {
         return h.callGlobal("BlendPicturesWithMaskKRV", {P(a), P(b), P(c)});
     },
     kSample},
    {"mask white shows the dest", kWhite, kSample, kWhite,
     [](auto& h, auto a, auto b, auto c) {
         return h.callGlobal("BlendPicturesWithMaskKRV", {P(a), P(b), P(c)});
     },
     kSample},
    {"mask red weighs 85", kWhite, kBlack, Uniform(0xFF0000),
     [](auto& h, auto a, auto b, auto c) {
         // The mask's weight is the mean of its channels, (255 + 0 + 0) / 3 = 85. White over black
         // then keeps 255 - 85 = 170 (0xAA).
         return h.callGlobal("BlendPicturesWithMaskKRV", {P(a), P(b), P(c)});
     },
     Uniform(0xAAAAAA)},
    {"combine red, blue, green gives white", Uniform(0xFF0000), Uniform(0x0000FF), Uniform(0x00FF00),
     [](auto& h, auto r, auto b, auto g) {
         return h.callGlobal("CombinePicturesKRV", {P(r), P(b), P(g)});
     },
     kWhite},
    {"combine takes each channel by name", Uniform(0x123456), Uniform(0xABCDEF), Uniform(0x778899),
     [](auto& h, auto r, auto b, auto g) {
         // The parameters come in the order red, blue, green. Red is 0x12 from the first picture,
         // blue 0xEF from the second and green 0x88 from the third; exchanging the last two would
         // give 0x12CD99.
         return h.callGlobal("CombinePicturesKRV", {P(r), P(b), P(g)});
     },
     Uniform(0x1288EF)},
    {"combine one picture thrice copies it",
     kSample,
     {},
     {},
     [](auto& h, auto a, auto, auto) {
         // One handle fills three parameters, so however often the call locks it, the lock count
         // checked afterwards must be back at 0.
         return h.callGlobal("CombinePicturesKRV", {P(a), P(a), P(a)});
     },
     kSample},
    {"tint without grey weight is black",
     kSample,
     {},
     {},
     [](auto& h, auto a, auto, auto) {
         // The first colour weighs the channels into a grey, and the second is the tint scaled by
         // that grey. With all weights 0 the grey is 0, and so is the result.
         return h.callGlobal("TintPictureKRV", {P(a), C(0), C(0xFFFFFF)});
     },
     kBlack},
    {"tint by red alone",
     kSample,
     {},
     {},
     [](auto& h, auto a, auto, auto) {
         return h.callGlobal("TintPictureKRV", {P(a), C(0xFF0000), C(0xFFFFFF)});
     },
     {0x121212, 0xFFFFFF, 0, 0xFFFFFF, 0x808080, 0x010101}},
    {"tint by full weights clamps",
     kSample,
     {},
     {},
     [](auto& h, auto a, auto, auto) {
         // With full weights the grey is the sum of the channels: 0x12 + 0x34 + 0x56 = 18 + 52 +
         // 86 = 156 (0x9C). For 0x808080 the sum is 384 and is held at 255.
         return h.callGlobal("TintPictureKRV", {P(a), C(0xFFFFFF), C(0xFFFFFF)});
     },
     {0x9C9C9C, 0xFFFFFF, 0, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF}},
    {"embedded mask, swap false, is white",
     kSample,
     {},
     {},
     [](auto& h, auto a, auto, auto) { return Method(h, a, "EmbeddedMaskKRV", {Value::boolean(false)}); },
     kWhite},
    {"embedded mask, swap true, is black",
     kSample,
     {},
     {},
     [](auto& h, auto a, auto, auto) { return Method(h, a, "EmbeddedMaskKRV", {Value::boolean(true)}); },
     kBlack},
};

// Runs the table against both kinds of storage, checking the result and also that the sources end
// up unlocked and unchanged.
TEST_F(ToneHost, EdgeCasesLeaveOnlyTheResult) {
    for (th::Storage storage : {th::Storage::Drawable, th::Storage::Memory})
        for (const PictureCase& c : kCases) {
            SCOPED_TRACE(testing::Message() << c.what << (storage == th::Storage::Memory ? " (cloned)" : ""));
            REALpicture pics[3] = {};
            const Pixels* sources[3] = {&c.a, &c.b, &c.c};
            for (int i = 0; i < 3; ++i)
                if (!sources[i]->empty()) pics[i] = host.makePicture(W, H, *sources[i], storage);
            // Taken once the sources exist, so that the result is the one new object the ledger
            // may show.
            const auto before = host.ledger().snapshot();
            EXPECT_EQ(Outcome(before, c.call(host, pics[0], pics[1], pics[2])), c.expected);
            for (int i = 0; i < 3; ++i)
                if (pics[i]) {
                    EXPECT_EQ(host.descriptionLocks(pics[i]), 0);
                    // A call that worked in place on its source would fail here even if its result
                    // were right.
                    EXPECT_EQ(host.pixels(pics[i]), *sources[i]);
                    host.release(pics[i]);
                }
        }
}

// Every picture-returning call, with the picture arguments given.
const struct {
    const char* name;
    // Three pictures are passed to each call; a lambda leaves those it does not need unnamed.
    std::function<Value(th::Host&, REALpicture, REALpicture, REALpicture)> call;
} kPictureCalls[] = {
    {"ChangeBrightnessAbsoluteKRV",
     [](auto& h, auto a, auto, auto) {
         return Method(h, a, "ChangeBrightnessAbsoluteKRV", {D(1), D(2), D(3)});
     }},
    {"ChangeBrightnessLinearKRV",
     [](auto& h, auto a, auto, auto) { return Method(h, a, "ChangeBrightnessLinearKRV", {D(10)}); }},
    {"ChangeContrastKRV", [](auto& h, auto a, auto, auto) { return Method(h, a, "ChangeContrastKRV", {D(0.5)}); }},
    {"ChangeCustomKRV",
     [](auto& h, auto a, auto, auto) {
         return Method(h, a, "ChangeCustomKRV", {D(2), D(1)});
     }},
    {"InvertKRV",
     [](auto& h, auto a, auto, auto) {
         return Method(h, a, "InvertKRV", {I(0), I(0), I(9), I(9)});
     }},
    {"AutoLevelKRV", [](auto& h, auto a, auto, auto) { return Method(h, a, "AutoLevelKRV"); }},
    {"EmbeddedMaskKRV",
     [](auto& h, auto a, auto, auto) { return Method(h, a, "EmbeddedMaskKRV", {Value::boolean(true)}); }},
    {"TransformColorsKRV",
     [](auto& h, auto a, auto, auto) {
         // One block serves all three channels and maps each level to 9. It is made after the
         // caller's snapshot, so it must be released before the return, or it would be reported as
         // left behind.
         REALmemoryBlock table = h.makeMemoryBlock(std::vector<uint8_t>(256, 9));
         Value result = Method(h, a, "TransformColorsKRV", {M(table), M(table), M(table)});
         h.release(table);
         return result;
     }},
    {"BlendPicturesKRV",
     [](auto& h, auto a, auto b, auto) {
         return h.callGlobal("BlendPicturesKRV", {P(a), D(0.3), P(b), D(0.7)});
     }},
    {"BlendPicturesWithMaskKRV",
     [](auto& h, auto a, auto b, auto c) {
         return h.callGlobal("BlendPicturesWithMaskKRV", {P(a), P(b), P(c)});
     }},
    {"CombinePicturesKRV",
     [](auto& h, auto a, auto b, auto c) {
         return h.callGlobal("CombinePicturesKRV", {P(a), P(b), P(c)});
     }},
    {"TintPictureKRV",
     [](auto& h, auto a, auto, auto) {
         return h.callGlobal("TintPictureKRV", {P(a), C(0x4C961D), C(0xFFD8A8)});
     }},
};

// When the host cannot build the result, a call has to give nil, drop whatever it had made and
// undo its locks.
TEST_F(ToneHost, NoResultPictureMeansNilAndNothingLeft) {
    host.setFault("REALBuildPictureFromBuffer", th::Fault::Fail);
    for (th::Storage storage : {th::Storage::Drawable, th::Storage::Memory})
        for (const auto& c : kPictureCalls) {
            SCOPED_TRACE(c.name);
            // All three have one size, so the calls that compare sizes get past that check and
            // meet the fault instead of refusing their arguments.
            REALpicture a = host.makePicture(W, H, kSample, storage), b = host.makePicture(W, H, 0x404040, storage),
                        m = host.makePicture(W, H, 0x808080, storage);
            const auto before = host.ledger().snapshot();
            EXPECT_TRUE(c.call(host, a, b, m).isNil());
            // No handle is excepted here, in contrast to Outcome, because there is no result that
            // may stay.
            EXPECT_EQ("", host.ledger().diffSince(before));
            for (REALpicture p : {a, b, m}) {
                EXPECT_EQ(host.descriptionLocks(p), 0);
                host.release(p);
            }
        }
}

// A nil result alone would not show how early a call gave up, so the number of build requests is
// checked as well.
TEST_F(ToneHost, MissingOrMismatchedPicturesGiveNilBeforeAnyResultIsBuilt) {
    // The two differ by one row at the same width, so comparing widths alone would let the pair
    // through.
    REALpicture square = host.makePicture(100, 100, 0x102030), taller = host.makePicture(100, 101, 0x102030);
    const struct {
        const char* what;
        std::function<Value(th::Host&, REALpicture, REALpicture)> call;
    } cases[] = {
        {"blend, dest taller",
         [](auto& h, auto s, auto t) {
             return h.callGlobal("BlendPicturesKRV", {P(s), D(0.5), P(t), D(0.5)});
         }},
        {"blend, nil dest",
         [](auto& h, auto s, auto) {
             return h.callGlobal("BlendPicturesKRV", {P(s), D(0.5), Value::picture(nullptr), D(0.5)});
         }},
        {"blend, nil source",
         [](auto& h, auto s, auto) {
             // The valid picture sits in the dest place, so this row needs a nil check on the
             // source itself.
             return h.callGlobal("BlendPicturesKRV", {Value::picture(nullptr), D(0.5), P(s), D(0.5)});
         }},
        {"mask taller",
         [](auto& h, auto s, auto t) {
             return h.callGlobal("BlendPicturesWithMaskKRV", {P(s), P(s), P(t)});
         }},
        {"mask blend, dest taller",
         [](auto& h, auto s, auto t) {
             return h.callGlobal("BlendPicturesWithMaskKRV", {P(s), P(t), P(s)});
         }},
        {"mask nil",
         [](auto& h, auto s, auto) {
             return h.callGlobal("BlendPicturesWithMaskKRV", {P(s), P(s), Value::picture(nullptr)});
         }},
        {"combine, green taller",
         [](auto& h, auto s, auto t) {
             // The third argument is green. With the two rows after it, each of the three
             // positions is the odd one once.
             return h.callGlobal("CombinePicturesKRV", {P(s), P(s), P(t)});
         }},
        {"combine, blue taller",
         [](auto& h, auto s, auto t) {
             return h.callGlobal("CombinePicturesKRV", {P(s), P(t), P(s)});
         }},
        {"combine, red taller",
         [](auto& h, auto s, auto t) {
             return h.callGlobal("CombinePicturesKRV", {P(t), P(s), P(s)});
         }},
        {"combine, nil blue",
         [](auto& h, auto s, auto) {
             return h.callGlobal("CombinePicturesKRV", {P(s), Value::picture(nullptr), P(s)});
         }},
        {"tint nil",
         [](auto& h, auto, auto) {
             return h.callGlobal("TintPictureKRV", {Value::picture(nullptr), C(0xFFFFFF), C(0xFFFFFF)});
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Earlier requests are cleared, so the zero expected below speaks for this row alone.
        host.resetServiceCounts();
        const auto before = host.ledger().snapshot();
        EXPECT_TRUE(c.call(host, square, taller).isNil());
        EXPECT_EQ(host.serviceCount("REALBuildPictureFromBuffer"), 0);
        EXPECT_EQ("", host.ledger().diffSince(before));
        // If a call locks the descriptions to compare sizes, it must unlock them on the way out of
        // a refusal too.
        EXPECT_EQ(host.descriptionLocks(square), 0);
        EXPECT_EQ(host.descriptionLocks(taller), 0);
    }
    host.release(square);
    host.release(taller);
}

TEST_F(ToneHost, MethodsOnNilPicture) {
    const auto before = host.ledger().snapshot();
    for (const char* name : {"ChangeBrightnessAbsoluteKRV", "ChangeBrightnessLinearKRV", "ChangeContrastKRV"}) {
        EXPECT_TRUE(CallNil(name, {D(1)}).isNil()) << name;
        // The same names also take three amounts, one for each channel, and both forms have to
        // cope with a nil picture.
        EXPECT_TRUE(CallNil(name, {D(1), D(2), D(3)}).isNil()) << name;
    }
    EXPECT_TRUE(CallNil("ChangeCustomKRV", {D(1), D(0)}).isNil());
    EXPECT_TRUE(CallNil("InvertKRV", {I(0), I(0), I(1), I(1)}).isNil());
    EXPECT_TRUE(CallNil("AutoLevelKRV", {}).isNil());
    EXPECT_TRUE(CallNil("EmbeddedMaskKRV", {Value::boolean(false)}).isNil());
    // The -1 keeps a missing picture apart from 0, which means that no pixel has the colour.
    EXPECT_EQ(CallNil("CountColorKRV", {C(0)}).asInteger(), -1);
    EXPECT_FALSE(CallNil("HasMaskKRV", {}).asBoolean());
    // The table has the full 256 bytes, so the nil result is due to the missing picture and not to
    // a short block. It is newer than the snapshot and has to go before the comparison.
    REALmemoryBlock table = host.makeMemoryBlock(256);
    EXPECT_TRUE(CallNil("TransformColorsKRV", {M(table), M(table), M(table)}).isNil());
    host.release(table);
    EXPECT_EQ("", host.ledger().diffSince(before));
}

TEST_F(ToneHost, CountColorMatchesColourValues) {
    REALpicture black = host.makePicture(10, 10, 0x000000);
    REALpicture mixed = host.makePicture(W, H, kSample);
    const auto before = host.ledger().snapshot();
    EXPECT_EQ(host.callMethod(black, "CountColorKRV", {C(0)}).asInteger(), 100);
    // 16777216 is 0x1000000, whose low 24 bits are those of black. The expected 0 means that the
    // value is compared whole and not cut to 24 bits first.
    EXPECT_EQ(host.callMethod(black, "CountColorKRV", {C(16777216)}).asInteger(), 0);
    EXPECT_EQ(host.callMethod(mixed, "CountColorKRV", {C(0xFF0064)}).asInteger(), 1);
    // This is 0xFF0064 with red and blue exchanged; mixing up the byte order would count 1.
    EXPECT_EQ(host.callMethod(mixed, "CountColorKRV", {C(0x6400FF)}).asInteger(), 0);
    EXPECT_EQ("", host.ledger().diffSince(before));
    host.release(black);
    host.release(mixed);
}

// The 256 counters of a histogram block.
std::vector<uint32_t> Counters(th::Host& host, REALmemoryBlock block) {
    std::vector<uint8_t> bytes = host.bytes(block);
    EXPECT_EQ(bytes.size(), 1024u);
    std::vector<uint32_t> counters(256);
    // A failed EXPECT does not stop the test, so the copy is limited to 1024 bytes, 256 counters
    // of 4. A short block leaves the remaining counters at 0.
    memcpy(counters.data(), bytes.data(), std::min<size_t>(bytes.size(), 1024));
    return counters;
}

// CountColorsKRV releases the block a variable holds and puts a new one there. The variables are
// reused, so the second pass hands in the blocks that the first one made.
TEST_F(ToneHost, CountColorsReplacesTheBlocksAndCountsEachChannelByName) {
    REALpicture pure = host.makePicture(4, 3, 0xFF0000), mixed = host.makePicture(4, 3, 0x102030);
    // Red and blue start with blocks too small for the counters and green with none, so both a
    // replacement and a first assignment are covered.
    Value red = M(host.makeMemoryBlock(16)), blue = M(host.makeMemoryBlock(16)), green = Value::nil();
    Value count = I(77);
    const REALmemoryBlock oldRed = red.asMemoryBlock(), oldBlue = blue.asMemoryBlock();
    for (auto [picture, r, g, b] : {std::tuple{pure, 0xFF, 0, 0}, std::tuple{mixed, 0x10, 0x20, 0x30}}) {
        // The handles are noted before the call because the variables hold others afterwards.
        // Green is null on the first pass, which the check below allows for.
        const REALmemoryBlock previous[] = {red.asMemoryBlock(), blue.asMemoryBlock(), green.asMemoryBlock()};
        host.callMethod(picture, "CountColorsKRV",
                        {Value::byRef(red), Value::byRef(blue), Value::byRef(green), Value::byRef(count)});
        for (REALmemoryBlock old : previous) EXPECT_TRUE(!old || !host.ledger().alive(old));
        EXPECT_EQ(count.asInteger(), 12);
        for (auto [block, level] : {std::pair{red, r}, {green, g}, {blue, b}}) {
            // That one reference belongs to the caller, which releases it at the end of the test.
            EXPECT_EQ(host.refCount(block.asMemoryBlock()), 1);
            std::vector<uint32_t> expected(256, 0);
            // All 12 pixels share one colour, so a single counter holds 12: for 0x102030 it is
            // counter 16 in red, 32 in green and 48 in blue.
            expected[level] = 12;
            EXPECT_EQ(Counters(host, block.asMemoryBlock()), expected) << "level " << level;
        }
    }
    EXPECT_FALSE(host.ledger().alive(oldRed));
    EXPECT_FALSE(host.ledger().alive(oldBlue));
    for (Value* v : {&red, &blue, &green}) host.release(v->asMemoryBlock());
    host.release(pure);
    host.release(mixed);
}

// One variable for several of the blocks, as a program may pass it: the
// variable ends with the block of the last parameter it was given for (the
// order red, blue, green), that channel's counts all there, and every other
// block (the ones the variables held, the ones not kept) released.
TEST_F(ToneHost, CountColorsWithOneVariableForSeveralBlocks) {
    REALpicture picture = host.makePicture(2, 1, 0x102030);
    struct Case {
        const char* name;
        int red, blue, green;  // which variable each parameter is given
        int level[3];  // the counter each variable then holds at 2
    };
    // Variables 0, 1, 2; a level of -1: the variable is not passed.
    const Case cases[] = {{"red = blue = green", 0, 0, 0, {0x20, -1, -1}},
                          {"red = blue", 0, 0, 2, {0x30, -1, 0x20}},
                          {"red = green", 0, 1, 0, {0x20, 0x30, -1}},
                          {"blue = green", 0, 1, 1, {0x10, 0x20, -1}}};
    // In "red = blue", variable 0 is given for red and for blue and must end with the blue counts
    // at 0x30, the red block being released. Variable 2 gets the green counts at 0x20, and
    // variable 1 is not passed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken before the variables get their blocks, so those count too: the method must have
        // released the passed ones, and the loop below the others, before the comparison.
        auto before = host.ledger().snapshot();
        Value vars[3] = {M(host.makeMemoryBlock(16)), M(host.makeMemoryBlock(16)), M(host.makeMemoryBlock(16))};
        const REALmemoryBlock old[3] = {vars[0].asMemoryBlock(), vars[1].asMemoryBlock(), vars[2].asMemoryBlock()};
        Value count = I(0);
        host.callMethod(
            picture, "CountColorsKRV",
            {Value::byRef(vars[c.red]), Value::byRef(vars[c.blue]), Value::byRef(vars[c.green]), Value::byRef(count)});
        EXPECT_EQ(count.asInteger(), 2);
        std::vector<const void*> kept;
        for (int v = 0; v < 3; ++v) {
            if (c.level[v] < 0) {
                host.release(vars[v].asMemoryBlock());  // not passed: still the caller's
                continue;
            }
            EXPECT_FALSE(host.ledger().alive(old[v]));
            std::vector<uint32_t> expected(256, 0);
            expected[size_t(c.level[v])] = 2;
            EXPECT_EQ(Counters(host, vars[v].asMemoryBlock()), expected) << "variable " << v;
            // A shared variable adds one handle, not one for each parameter, so a new block that
            // was replaced without being released shows up as a difference.
            kept.push_back(vars[v].asMemoryBlock());
        }
        EXPECT_EQ("", host.ledger().diffSince(before, kept));
        for (const void* k : kept) host.release(k);
    }
    host.release(picture);
}

TEST_F(ToneHost, CountColorsFailures) {
    REALpicture picture = host.makePicture(W, H, kSample);
    Value red = M(host.makeMemoryBlock(8)), blue = Value::nil(), green = Value::nil(), count = I(5);
    // The arguments refer to the four variables, so a call sees what the one before left in them,
    // and the checks read its results straight from them.
    auto call = [&](REALpicture self) {
        std::vector<Value> args = {Value::byRef(red), Value::byRef(blue), Value::byRef(green), Value::byRef(count)};
        if (self) {
            host.callMethod(self, "CountColorsKRV", args);
        } else {
            CallNil("CountColorsKRV", args);
        }
    };
    // An unreadable picture: the caller's block is still given up.
    call(nullptr);
    EXPECT_EQ(count.asInteger(), -1);
    EXPECT_TRUE(red.isNil() && blue.isNil() && green.isNil());
    // No blocks from the host.
    host.setFault("newMemoryBlock", th::Fault::Fail);
    // Set back to 5, or the -1 left by the first call would satisfy the check even if this call
    // never wrote the count.
    count = I(5);
    call(picture);
    EXPECT_EQ(count.asInteger(), -1);
    EXPECT_TRUE(red.isNil() && blue.isNil() && green.isNil());
    EXPECT_EQ(host.descriptionLocks(picture), 0);
    host.release(picture);
}

TEST_F(ToneHost, TransformColorsLooksUpEachChannelInItsOwnBlock) {
    // The second table is longer than the 256 bytes needed. That is allowed, and no level can
    // reach its last 44 entries.
    std::vector<uint8_t> identity(256), half(300), negative(256);
    for (int i = 0; i < 256; ++i) identity[i] = i, half[i] = i / 2, negative[i] = 255 - i;
    REALpicture picture = host.makePicture(W, H, kSample);
    REALmemoryBlock same = host.makeMemoryBlock(identity), r = host.makeMemoryBlock(half),
                    b = host.makeMemoryBlock(negative);
    auto before = host.ledger().snapshot();
    EXPECT_EQ(Outcome(before, host.callMethod(picture, "TransformColorsKRV", {M(same), M(same), M(same)})), kSample);
    // In the next call 0x123456 becomes 0x0934A9: red 18 / 2 = 9, green 0x34 as it was, blue 255 -
    // 86 = 169 (0xA9).
    before = host.ledger().snapshot();
    // red halves, blue is negated, green copied
    EXPECT_EQ(Outcome(before, host.callMethod(picture, "TransformColorsKRV", {M(r), M(b), M(same)})),
              (Pixels{0x0934A9, 0x7F009B, 0x0000FF, 0x7FFF00, 0x40807F, 0x00FE80}));
    for (REALmemoryBlock m : {same, r, b}) host.release(m);
    host.release(picture);
}

// Nil alone would not show when the refusal came; the service counts show that neither the picture
// was locked nor a table pointer asked for.
TEST_F(ToneHost, TransformColorsRefusesShortUnknownOrMissingBlocksBeforeReading) {
    REALpicture picture = host.makePicture(W, H, kSample);
    // Has to outlive the view below, which is made from the address of its data and is given no
    // size.
    std::vector<uint8_t> table(256, 7);
    // 255 bytes is one too few: looking up level 255 would read past the end.
    REALmemoryBlock full = host.makeMemoryBlock(table), shorter = host.makeMemoryBlock(255),
                    view = host.makeMemoryView(table.data());
    const struct {
        const char* what;
        REALmemoryBlock red, blue, green;
    } cases[] = {
        {"short red", shorter, full, full},   {"short blue", full, shorter, full},
        {"short green", full, full, shorter}, {"view of unknown size", full, view, full},
        {"nil green", full, full, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        host.resetServiceCounts();
        const auto before = host.ledger().snapshot();
        EXPECT_TRUE(host.callMethod(picture, "TransformColorsKRV", {M(c.red), M(c.blue), M(c.green)}).isNil());
        EXPECT_EQ(host.serviceCount("lockPictureDescription"), 0);
        EXPECT_EQ(host.serviceCount("memoryBlockGetPtr"), 0);
        EXPECT_EQ("", host.ledger().diffSince(before));
    }
    for (REALmemoryBlock m : {full, shorter, view}) host.release(m);
    host.release(picture);
}

TEST_F(ToneHost, HasMaskAsksWithoutCreatingOne) {
    REALpicture plain = host.makePicture(W, H, kSample), masked = host.makePicture(W, H, kSample);
    // Both pictures have the same pixels, so the mask is what sets them apart.
    host.setMask(masked, kWhite);
    const auto before = host.ledger().snapshot();
    EXPECT_FALSE(host.callMethod(plain, "HasMaskKRV").asBoolean());
    // Asking must not bring a mask into being, so there is still none after the call.
    EXPECT_EQ(host.mask(plain), nullptr);
    EXPECT_TRUE(host.callMethod(masked, "HasMaskKRV").asBoolean());
    EXPECT_EQ("", host.ledger().diffSince(before));
    host.release(plain);
    host.release(masked);
}

TEST_F(ToneHost, AssigningTheEmbeddedMaskChangesNothing) {
    REALpicture picture = host.makePicture(W, H, kSample), other = host.makePicture(W, H, kWhite);
    const auto before = host.ledger().snapshot();
    // The Boolean is the argument that the read form takes as well, and the assigned value follows
    // it. Both Booleans are tried, one with a picture and one with nil.
    host.assign(picture, "EmbeddedMaskKRV", {Value::boolean(false)}, P(other));
    host.assign(picture, "EmbeddedMaskKRV", {Value::boolean(true)}, Value::picture(nullptr));
    // Also shows that no reference to the assigned picture was kept.
    EXPECT_EQ("", host.ledger().diffSince(before));
    EXPECT_EQ(host.pixels(picture), kSample);
    EXPECT_EQ(host.mask(picture), nullptr);
    host.release(picture);
    host.release(other);
}

}  // namespace
