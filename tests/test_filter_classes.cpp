// The five filter classes through the emulated host: record layout, the shared
// Run frame and its release rules, Close, accessors, failures, no leaks.
#include <gtest/gtest.h>

#include <stddef.h>
#include <stdint.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "picture/filters/convolution.h"
#include "picture/filters/lut3d.h"
#include "picture/filters/matrix.h"
#include "picture/filters/matrix3d.h"
#include "picture/filters/sepia.h"
#include "testhost/testhost.h"
#include "tests/support/plugin_fixture.h"
#include "tests/support/vocabulary.h"

// ---- failing one allocation ------------------------------------------------
// The intermediate buffer of the convolution comes from the system allocator;
// this executable's calloc fails the next request of one armed size.  Under
// AddressSanitizer the sanitizer owns calloc, so that test is skipped there.
#if defined(__SANITIZE_ADDRESS__)
#define KRV_CAN_FAIL_CALLOC 0
#else
#define KRV_CAN_FAIL_CALLOC 1
// The glibc allocator under its internal name. The replacement below forwards here, because
// calling calloc from inside itself would recurse without end.
extern "C" void* __libc_calloc(size_t, size_t);
namespace {
// Total size in bytes of the one request to deny; 0 means nothing is armed. It is cleared when the
// request arrives, so a value still set after a run shows that no allocation of that size was
// made.
size_t gFailCallocBytes = 0;
}
// Has C linkage and stands outside the unnamed namespace so that the linker takes it in place of
// the library's calloc. It therefore serves the whole executable, and the armed size has to be one
// that no unrelated allocation uses.
extern "C" void* calloc(size_t count, size_t size) {
    if (gFailCallocBytes && count * size == gFailCallocBytes) {
        // Disarms before answering, so exactly one request fails and the test can see afterwards
        // that it was hit.
        gFailCallocBytes = 0;
        return nullptr;
    }
    return __libc_calloc(count, size);
}
#endif

namespace {

using th::Value;

// Packs a colour as 0x00RRGGBB; Rgb(200, 100, 50) is 0xC86432. Nothing is masked, so each
// component must lie in 0..255 or it spills into the channel above.
uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) { return (r << 16) | (g << 8) | b; }

// Every test ends with no ledger error and nothing alive (PictureTest).
class FilterClasses : public PictureTest {
protected:
    // The caller owns the new object and gives it back through host.release or finish; an object
    // left over would fail the leak check.
    REALobject make(const std::string& cls) { return host.newInstance(cls); }
    // The picture is borrowed from the object: the tests find a count of 1 on a fresh destination
    // after reading it here, so callers do not release it.
    REALpicture destination(REALobject o) { return host.getProperty(o, "DestinationPicture").asPicture(); }
    // The object takes a reference of its own, which raises the count of a newly made picture from
    // 1 to 2. Passing nullptr clears the property.
    void setSource(REALobject o, REALpicture p) { host.setProperty(o, "SourcePicture", Value::picture(p)); }
    void setInt(REALobject o, const char* name, int32_t v) { host.setProperty(o, name, Value::integer(v)); }
    // For methods that answer a Boolean, such as Run and RunRGB. Close is called on the host
    // directly, since its answer is not used.
    bool call(REALobject o, const std::string& name, const std::vector<Value>& args = {}) {
        return host.callMethod(o, name, args).asBoolean();
    }
    // A picture whose every pixel is a different colour.
    REALpicture numbered(int w, int h, th::Storage s = th::Storage::Drawable) {
        // Red carries the row and green the column: pixel (2,1) is 10+20, 10+50, 6+7, that is (30,
        // 60, 13). Red is at least 10, so no source pixel equals the 0 of an unwritten one. The
        // channels stay within a byte up to 10 columns and 13 rows.
        std::vector<uint32_t> px;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) px.push_back(Rgb(10 + 20 * y, 10 + 25 * x, 3 * x + 7 * y));
        return host.makePicture(w, h, px, s);
    }
    // Destroys the object (destructor) and lets go of the test's pictures; the
    // host then holds nothing.
    void finish(REALobject o, std::initializer_list<REALpicture> own) {
        // The object goes first so that its destructor drops its references on the source and the
        // destination. The list must name just the pictures the test itself holds; a destination
        // belongs to the object and would be released twice.
        host.release(o);
        for (REALpicture p : own) host.release(p);
        EXPECT_EQ(host.ledger().liveCount(), 0u);
    }
};

// The five classes are registered letter for letter, at their places.
TEST_F(FilterClasses, RegisteredAsTheVocabularySays) {
    // Kept in the expected order of registration, because the loop below checks that the positions
    // do not go backwards.
    const char* mine[] = {"PictureSepiaKRV", "PictureConvolutionKRV", "PictureLut3DKRV", "PictureMatrixKRV",
                          "PictureMatrix3DKRV"};
    std::vector<std::string> registered;
    for (const th::ClassInfo& c : host.classes()) registered.push_back(c.name);
    size_t last = 0;
    for (const char* name : mine) {
        SCOPED_TRACE(name);
        const auto at = std::find(registered.begin(), registered.end(), name);
        ASSERT_NE(at, registered.end());
        EXPECT_GE(size_t(at - registered.begin()), last);  // in order
        last = at - registered.begin();
        const th::ClassInfo* c = host.findClass(name);
        const VocabularyClass* expected = nullptr;
        for (const VocabularyClass& v : PictureVocabulary().classes)
            if (v.name == std::string(name)) expected = &v;
        ASSERT_NE(expected, nullptr);
        // Asserted rather than expected, since the loop indexes both lists with the same i and a
        // shorter vocabulary would be read past its end. The method lists are guarded in the same
        // way.
        ASSERT_EQ(c->properties.size(), expected->properties.size());
        for (size_t i = 0; i < c->properties.size(); ++i) {
            EXPECT_EQ(c->properties[i].name, expected->properties[i].name);
            EXPECT_EQ(c->properties[i].typeName, expected->properties[i].type);
            EXPECT_EQ(c->properties[i].flags, 0u);
        }
        ASSERT_EQ(c->methods.size(), expected->methods.size());
        for (size_t i = 0; i < c->methods.size(); ++i) {
            EXPECT_EQ(c->methods[i].declarationText, expected->methods[i].declaration);
            EXPECT_EQ(c->methods[i].assignable(), expected->methods[i].assignable);
            EXPECT_EQ(c->methods[i].flags, 0u);
        }
        EXPECT_NE(c->destructor, nullptr);
        EXPECT_EQ(c->def->forSystemUse, th::kInstanceOffset);
    }
}

// ---- record layout -----------------------------------------------------------

// The host reads and writes direct properties at their registered offsets;
// each must land in the field the plugin's functions use.
TEST_F(FilterClasses, DirectPropertiesLandInTheirRecordFields) {
    // One row ties the name the host is given to the byte offset of the member that must receive
    // the value.
    struct Field {
        const char* cls;
        const char* property;
        size_t offset;
    };
// A macro is needed because offsetof takes the type and the member as tokens, not as values;
// nested members such as region.minX work too.
#define FIELD(cls, Record, property, member) \
    { cls, property, offsetof(Record, member) }
    // Lists 32-bit integer properties alone, because the loop compares exactly four bytes. The
    // floating-point factors are checked against their records in
    // PropertiesServedByFunctionsReadBackWhatWasSet.
    const Field fields[] = {
        FIELD("PictureSepiaKRV", SepiaRecord, "MinX", region.minX),
        FIELD("PictureSepiaKRV", SepiaRecord, "MinY", region.minY),
        FIELD("PictureSepiaKRV", SepiaRecord, "MaxX", region.maxX),
        FIELD("PictureSepiaKRV", SepiaRecord, "MaxY", region.maxY),
        FIELD("PictureSepiaKRV", SepiaRecord, "SepiaRed", sepiaRed),
        FIELD("PictureSepiaKRV", SepiaRecord, "SepiaGreen", sepiaGreen),
        FIELD("PictureSepiaKRV", SepiaRecord, "SepiaBlue", sepiaBlue),
        FIELD("PictureConvolutionKRV", ConvolutionRecord, "ValueCount", valueCount),
        FIELD("PictureLut3DKRV", Lut3DRecord, "MinX", region.minX),
        FIELD("PictureLut3DKRV", Lut3DRecord, "MinY", region.minY),
        FIELD("PictureLut3DKRV", Lut3DRecord, "MaxX", region.maxX),
        FIELD("PictureLut3DKRV", Lut3DRecord, "MaxY", region.maxY),
        FIELD("PictureMatrixKRV", MatrixRecord, "MinX", region.minX),
        FIELD("PictureMatrixKRV", MatrixRecord, "MinY", region.minY),
        FIELD("PictureMatrixKRV", MatrixRecord, "MaxX", region.maxX),
        FIELD("PictureMatrixKRV", MatrixRecord, "MaxY", region.maxY),
        FIELD("PictureMatrixKRV", MatrixRecord, "Displacement", displacement),
        FIELD("PictureMatrix3DKRV", Matrix3DRecord, "MinX", region.minX),
        FIELD("PictureMatrix3DKRV", Matrix3DRecord, "MinY", region.minY),
        FIELD("PictureMatrix3DKRV", Matrix3DRecord, "MaxX", region.maxX),
        FIELD("PictureMatrix3DKRV", Matrix3DRecord, "MaxY", region.maxY),
    };
#undef FIELD
    for (const Field& f : fields) {
        SCOPED_TRACE(testing::Message() << f.cls << "." << f.property);
        // A fresh object for each row, so a value stored by an earlier row cannot make a wrong
        // offset look right.
        REALobject o = make(f.cls);
        char* record = static_cast<char*>(host.instanceRecord(o));
        // No byte of the pattern is 0 and its two halves differ, so a shortened or shifted store
        // does not compare equal.
        setInt(o, f.property, 0x5A5A1234);
        int32_t stored;
        // Copying the bytes reads the field from a plain byte offset without breaking the aliasing
        // rules.
        memcpy(&stored, record + f.offset, 4);
        EXPECT_EQ(stored, 0x5A5A1234);
        host.release(o);
    }
    // The two pictures begin every record, source first.
    for (const char* cls :
         {"PictureSepiaKRV", "PictureConvolutionKRV", "PictureLut3DKRV", "PictureMatrixKRV", "PictureMatrix3DKRV"}) {
        SCOPED_TRACE(cls);
        REALobject o = make(cls);
        REALpicture p = host.makePicture(2, 2, 0u);
        setSource(o, p);
        // The cast holds only while the pair of pictures is the first thing in each record; a
        // member placed before it would break this view for that class.
        const FilterPictures* pictures = static_cast<const FilterPictures*>(host.instanceRecord(o));
        EXPECT_EQ(pictures->source, p);
        EXPECT_EQ(pictures->destination, nullptr);
        // One reference is the test's from makePicture, the other the object's from setSource.
        EXPECT_EQ(host.refCount(p), 2);
        finish(o, {p});
    }
}

TEST_F(FilterClasses, ConstructorsSetTheirDefaults) {
    REALobject conv = make("PictureConvolutionKRV");
    EXPECT_EQ(host.getProperty(conv, "ValueCount").asInteger(), 3);
    REALobject matrix = make("PictureMatrixKRV");
    // Doubles are compared exactly here and below: a default is stored and read back without
    // arithmetic, so it must be the very same value as the literal.
    EXPECT_EQ(host.getProperty(matrix, "ScaleFactor").asDouble(), 1.0);
    EXPECT_EQ(host.getProperty(matrix, "Displacement").asInteger(), 0);
    REALobject sepia = make("PictureSepiaKRV");
    EXPECT_EQ(host.getProperty(sepia, "FactorRed").asDouble(), 0.299);
    EXPECT_EQ(host.getProperty(sepia, "FactorGreen").asDouble(), 0.587);
    EXPECT_EQ(host.getProperty(sepia, "FactorBlue").asDouble(), 0.114);
    EXPECT_EQ(host.getProperty(sepia, "SepiaRed").asInteger(), 0);
    host.release(conv);
    host.release(matrix);
    host.release(sepia);
}

TEST_F(FilterClasses, PropertiesServedByFunctionsReadBackWhatWasSet) {
    REALobject sepia = make("PictureSepiaKRV");
    const SepiaRecord* tone = static_cast<const SepiaRecord*>(host.instanceRecord(sepia));
    // The three values differ, so a setter that writes a neighbour's field is noticed, and each is
    // an exact binary fraction that survives storing unchanged.
    host.setProperty(sepia, "FactorRed", Value::dbl(-0.5));
    host.setProperty(sepia, "FactorGreen", Value::dbl(0.25));
    host.setProperty(sepia, "FactorBlue", Value::dbl(2.0));
    // Looks into the record as well as through the getter, because a setter and getter that agree
    // on the wrong field would still read back correctly.
    EXPECT_EQ(tone->factorRed, -0.5);
    EXPECT_EQ(tone->factorGreen, 0.25);
    EXPECT_EQ(tone->factorBlue, 2.0);
    EXPECT_EQ(host.getProperty(sepia, "FactorGreen").asDouble(), 0.25);
    EXPECT_EQ(host.getProperty(sepia, "FactorBlue").asDouble(), 2.0);
    REALobject matrix = make("PictureMatrixKRV");
    host.setProperty(matrix, "ScaleFactor", Value::dbl(0.5));
    EXPECT_EQ(static_cast<const MatrixRecord*>(host.instanceRecord(matrix))->scaleFactor, 0.5);
    EXPECT_EQ(host.getProperty(matrix, "ScaleFactor").asDouble(), 0.5);
    host.release(sepia);
    host.release(matrix);
}

// ---- the shared frame, for every class -----------------------------------------

struct FilterClass {
    const char* name;
    // Arguments for Run. The convolution takes one integer, and with 7 the three colour channels
    // come through, as ConvolutionThroughTheHost checks.
    std::vector<Value> runArgs;
    // True where Run lets the previous destination go before it can fail. Where it is false, an
    // early failure keeps the old picture, but a run that reaches the storing step replaces it
    // even with nil.
    bool releasesAtStart;  // a failing run leaves nil
};

// Built at the first call and shared by the tests that loop over the classes. A new filter class
// needs a row here to be held to the common rules.
const std::vector<FilterClass>& AllClasses() {
    static const std::vector<FilterClass> classes = {
        {"PictureSepiaKRV", {}, false},   {"PictureConvolutionKRV", {Value::integer(7)}, false},
        {"PictureLut3DKRV", {}, true},    {"PictureMatrixKRV", {}, true},
        {"PictureMatrix3DKRV", {}, true},
    };
    return classes;
}

TEST_F(FilterClasses, TwoRunsReleaseTheFirstDestinationOnce) {
    for (const FilterClass& c : AllClasses()) {
        SCOPED_TRACE(c.name);
        REALobject o = make(c.name);
        REALpicture src = numbered(6, 5);
        setSource(o, src);
        ASSERT_TRUE(call(o, "Run", c.runArgs));
        REALpicture first = destination(o);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(host.width(first), 6);
        EXPECT_EQ(host.height(first), 5);
        // The object's reference is the sole one, so the release in the next run must destroy the
        // picture.
        EXPECT_EQ(host.refCount(first), 1);
        ASSERT_TRUE(call(o, "Run", c.runArgs));
        // From here the pointer serves as a key into the ledger and is not dereferenced. A missing
        // release leaves it alive, while a second one is a ledger error that the fixture reports.
        EXPECT_FALSE(host.ledger().alive(first));
        EXPECT_EQ(host.refCount(destination(o)), 1);
        // The test and the object each hold one reference; whatever the two runs took for reading
        // has been given back.
        EXPECT_EQ(host.refCount(src), 2);
        EXPECT_EQ(host.descriptionLocks(src), 0);
        finish(o, {src});
    }
}

TEST_F(FilterClasses, CloseReleasesBothPicturesOnceAndLeavesTheObjectUsable) {
    for (const FilterClass& c : AllClasses()) {
        SCOPED_TRACE(c.name);
        REALobject o = make(c.name);
        REALpicture src = numbered(6, 5);
        setSource(o, src);
        ASSERT_TRUE(call(o, "Run", c.runArgs));
        REALpicture dst = destination(o);
        host.callMethod(o, "Close");
        EXPECT_FALSE(host.ledger().alive(dst));
        // Down from 2: Close drops the object's reference and leaves the test's.
        EXPECT_EQ(host.refCount(src), 1);
        EXPECT_EQ(destination(o), nullptr);
        EXPECT_EQ(host.getProperty(o, "SourcePicture").asPicture(), nullptr);
        host.callMethod(o, "Close");  // nothing left to release
        // Close emptied the property, so the source has to be set again before another run can
        // succeed.
        setSource(o, src);
        EXPECT_TRUE(call(o, "Run", c.runArgs));
        host.callMethod(o, "Close");
        finish(o, {src});  // destruction after Close releases nothing more
    }
}

TEST_F(FilterClasses, DestructionReleasesWhatTheObjectHolds) {
    for (const FilterClass& c : AllClasses()) {
        SCOPED_TRACE(c.name);
        REALobject o = make(c.name);
        REALpicture src = numbered(3, 3, th::Storage::Memory);  // read through a clone
        setSource(o, src);
        ASSERT_TRUE(call(o, "Run", c.runArgs));
        // The reverse of the order in finish: the object becomes the last holder of the source, so
        // its destructor has to free both pictures. Calling finish here would release the source a
        // second time.
        host.release(src);
        host.release(o);
        EXPECT_EQ(host.ledger().liveCount(), 0u);
    }
}

// The failures every class shares: no source, an unreadable source, and a
// host that builds no destination.  The release rule says what the previous
// destination becomes.
TEST_F(FilterClasses, FailingRunsFollowTheirReleaseRule) {
    struct Failure {
        const char* name;
        const char* service;  // made to fail, or null
        // When false, the source is taken away after the first good run, so that a previous
        // destination still exists to be judged.
        bool withSource;
        bool destinationStored;  // the run got as far as storing (nil)
    };
    // The first three cases fail before anything is stored. The last fails while the destination
    // is being built, and the nil result is stored over the previous picture.
    const Failure failures[] = {
        {"no source", nullptr, false, false},
        {"unreadable source", "newPicture", true, false},  // its clone cannot be made
        {"no description", "lockPictureDescription", true, false},
        {"no destination built", "REALBuildPictureFromBuffer", true, true},
    };
    for (const FilterClass& c : AllClasses())
        for (const Failure& f : failures) {
            SCOPED_TRACE(testing::Message() << c.name << ": " << f.name);
            REALobject o = make(c.name);
            // Memory storage makes the run read through a clone, which the newPicture fault relies
            // on to make the run fail.
            REALpicture src = numbered(6, 5, th::Storage::Memory);
            setSource(o, src);
            ASSERT_TRUE(call(o, "Run", c.runArgs));
            REALpicture previous = destination(o);
            if (!f.withSource) setSource(o, nullptr);
            if (f.service) host.setFault(f.service, th::Fault::Fail);
            EXPECT_FALSE(call(o, "Run", c.runArgs));
            // Faults are lifted before the checks and finish, so they act on the failing run
            // alone.
            host.clearFaults();
            // For the sepia class without a source both flags are false and the previous picture
            // is kept. With no destination built the second flag is true, so nil is expected. The
            // classes that release at the start never keep it.
            const bool kept = !c.releasesAtStart && !f.destinationStored;
            EXPECT_EQ(destination(o), kept ? previous : nullptr);
            EXPECT_EQ(host.ledger().alive(previous), kept);
            EXPECT_EQ(host.descriptionLocks(src), 0);
            finish(o, {src});
        }
}

// Negative minima start the region at 0 and nothing outside is touched.
TEST_F(FilterClasses, NegativeMinimaStartAtZero) {
    REALobject o = make("PictureMatrix3DKRV");
    // An identity matrix, so a pixel inside the region must equal its source and any other change
    // shows.
    for (int k = 0; k < 3; ++k) host.assign(o, "Matrix", {Value::integer(k), Value::integer(k)}, Value::dbl(1.0));
    REALpicture src = numbered(5, 4);
    setSource(o, src);
    setInt(o, "MinX", -1000);
    // The lowest integer, where subtracting from the value before clamping it would overflow.
    setInt(o, "MinY", INT32_MIN);
    // Maxima are exclusive, so 3 covers columns 0 to 2. MaxY is left at 0, which stands for the
    // full height: the check expects all four rows to be written.
    setInt(o, "MaxX", 3);
    ASSERT_TRUE(call(o, "Run"));
    const std::vector<uint32_t> in = host.pixels(src), out = host.pixels(destination(o));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(out[y * 5 + x], x < 3 ? in[y * 5 + x] : 0u) << x << "," << y;
    finish(o, {src});
}

// ---- class by class ---------------------------------------------------------------

TEST_F(FilterClasses, ConvolutionThroughTheHost) {
    REALobject o = make("PictureConvolutionKRV");
    REALpicture src = numbered(7, 5);
    setSource(o, src);
    // With the default count of 3, index 1 is the middle coefficient. A single 1 in each direction
    // copies the source, so the result shows which pixels were computed.
    host.assign(o, "Hor", {Value::integer(1)}, Value::dbl(1.0));
    host.assign(o, "Ver", {Value::integer(1)}, Value::dbl(1.0));
    ASSERT_TRUE(call(o, "Run", {Value::integer(7)}));
    const std::vector<uint32_t> in = host.pixels(src), out = host.pixels(destination(o));
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) {
            // Three coefficients reach one pixel to either side, which leaves columns 1 to 5 and
            // rows 1 to 3 of the 7 by 5 picture; the border stays 0.
            const bool inside = x >= 1 && x <= 5 && y >= 1 && y <= 3;
            EXPECT_EQ(out[y * 7 + x], inside ? in[y * 7 + x] : 0u) << x << "," << y;
        }
    const std::vector<uint8_t>* bytes = host.keptBuffer(destination(o));
    ASSERT_NE(bytes, nullptr);
    // Steps through the fourth byte of each pixel, which carries no colour and must remain 0. The
    // pixel comparison above works on colour words, so the raw buffer is examined as well.
    for (size_t i = 3; i < bytes->size(); i += 4) ASSERT_EQ((*bytes)[i], 0) << i;

    // Index 20 is beyond the 20 coefficients: reads 0, assigning changes nothing.
    host.assign(o, "Hor", {Value::integer(20)}, Value::dbl(5.0));
    host.assign(o, "Ver", {Value::integer(-1)}, Value::dbl(5.0));
    EXPECT_EQ(host.callMethod(o, "Hor", {Value::integer(20)}).asDouble(), 0.0);
    EXPECT_EQ(host.callMethod(o, "Hor", {Value::integer(0)}).asDouble(), 0.0);
    EXPECT_EQ(host.callMethod(o, "Hor", {Value::integer(1)}).asDouble(), 1.0);
    EXPECT_EQ(host.callMethod(o, "Ver", {Value::integer(-1)}).asDouble(), 0.0);
    const ConvolutionRecord* k = static_cast<const ConvolutionRecord*>(host.instanceRecord(o));
    // A refused index must not wrap round either: 20 would come back to 0 in one kernel and -1 to
    // 19 in the other, and both entries are still 0.
    EXPECT_EQ(k->hor[0], 0.0);
    EXPECT_EQ(k->ver[19], 0.0);
    finish(o, {src});
}

// A count outside 0..20 fails before any pixel is read: the source is never
// opened and the previous destination stays.
TEST_F(FilterClasses, ConvolutionCountOutsideTheKernelsFails) {
    REALobject o = make("PictureConvolutionKRV");
    REALpicture src = numbered(4, 4);
    setSource(o, src);
    // A good run with the default count provides the destination that the failing runs must leave
    // alone.
    ASSERT_TRUE(call(o, "Run", {Value::integer(7)}));
    REALpicture previous = destination(o);
    // The nearest values on both sides of the range, then the extremes, which a check made after
    // some arithmetic could let through.
    for (int32_t n : {21, -1, INT32_MAX, INT32_MIN}) {
        SCOPED_TRACE(n);
        setInt(o, "ValueCount", n);
        // Clears the count left by earlier runs, so a 0 below speaks for this run alone.
        host.resetServiceCounts();
        EXPECT_FALSE(call(o, "Run", {Value::integer(7)}));
        EXPECT_EQ(host.serviceCount("lockPictureDescription"), 0);
        EXPECT_EQ(destination(o), previous);
    }
    // Both ends of the range are accepted. Twenty coefficients do not fit into a 4 by 4 picture,
    // yet Run still answers True.
    for (int32_t n : {0, 20}) {
        setInt(o, "ValueCount", n);
        EXPECT_TRUE(call(o, "Run", {Value::integer(7)})) << n;
    }
    finish(o, {src});
}

TEST_F(FilterClasses, ConvolutionIntermediateBufferFailing) {
#if !KRV_CAN_FAIL_CALLOC
    GTEST_SKIP() << "calloc belongs to the sanitizer in this build";
#else
    REALobject o = make("PictureConvolutionKRV");
    host.assign(o, "Hor", {Value::integer(1)}, Value::dbl(1.0));
    host.assign(o, "Ver", {Value::integer(1)}, Value::dbl(1.0));
    // An odd size no other allocation of the run shares.
    const int w = 97, h = 89;
    REALpicture src = host.makePicture(w, h, Rgb(200, 100, 50));
    setSource(o, src);
    ASSERT_TRUE(call(o, "Run", {Value::integer(7)}));
    REALpicture previous = destination(o);
    // Four bytes for each pixel: 97 * 89 * 4 = 34532. It is armed after the good run, which would
    // otherwise have used it up.
    gFailCallocBytes = size_t(w) * h * 4;
    EXPECT_FALSE(call(o, "Run", {Value::integer(7)}));
    // Read before clearing, since the hook resets the size when it matches. If it is still set,
    // Run failed for some other reason and the checks below would prove nothing.
    const bool armed = gFailCallocBytes != 0;
    // Cleared in any case, before the assertion can leave the test, so that no later allocation of
    // this size is denied.
    gFailCallocBytes = 0;
    ASSERT_FALSE(armed) << "the intermediate buffer was never asked for";
    // The still black writer is stored all the same, replacing the previous one.
    REALpicture black = destination(o);
    ASSERT_NE(black, nullptr);
    EXPECT_FALSE(host.ledger().alive(previous));
    EXPECT_EQ(host.width(black), w);
    // No pixel was written before the failure, so the stored picture is black over its whole area.
    EXPECT_EQ(host.pixels(black), std::vector<uint32_t>(size_t(w) * h, 0u));
    EXPECT_EQ(host.descriptionLocks(src), 0);
    finish(o, {src});
#endif
}

// The kernels' working buffers (sums, clamped rows, the grey-level table) are
// had like pixel buffers: denying any allocation of a run, the writer's or a
// working buffer's, makes Run answer False, and the next run works again.
TEST_F(FilterClasses, EveryAllocationOfARunDeniedAnswersFalse) {
    const struct {
        const char* cls;
        // Gives the object its coefficients; the sepia case runs on the constructor's defaults.
        std::function<void(th::Host&, REALobject)> setup;
        std::vector<Value> runArgs;
        int allocations;  // the source's copy, the writer, then the kernel's buffers
        const char* buffers;
    } kCases[] = {
        {"PictureConvolutionKRV",
         [](th::Host& host, REALobject o) {
             host.assign(o, "Hor", {Value::integer(1)}, Value::dbl(1.0));
             host.assign(o, "Ver", {Value::integer(1)}, Value::dbl(1.0));
         },
         {Value::integer(7)},
         5,
         "source, writer, sums, row, intermediate"},
        {"PictureMatrixKRV",
         [](th::Host& host, REALobject o) {
             host.assign(o, "Matrix", {Value::integer(2), Value::integer(2)}, Value::integer(1));
         },
         {},
         4,
         "source, writer, sums, clamped row"},
        {"PictureSepiaKRV", [](th::Host&, REALobject) {}, {}, 3, "source, writer, grey-level table"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.cls);
        REALobject o = make(c.cls);
        c.setup(host, o);
        REALpicture src = numbered(9, 7);
        // A copy of the source's pixels, compared at the end to show that neither the good nor the
        // denied runs wrote into it.
        const std::vector<uint32_t> before = host.pixels(src);
        setSource(o, src);
        host.resetServiceCounts();
        ASSERT_TRUE(call(o, "Run", c.runArgs));
        // The exact count ensures that the loop below denies each allocation in turn. A kernel
        // that gains or loses a buffer fails here first, and its row has to be changed to match.
        EXPECT_EQ(host.serviceCount("testAllowPixelAllocation"), c.allocations) << c.buffers;
        // Counts from 1, because 0 is the value that switches the denial off.
        for (int nth = 1; nth <= c.allocations; ++nth) {
            SCOPED_TRACE("allocation " + std::to_string(nth));
            host.failPixelAllocation(nth);
            EXPECT_FALSE(call(o, "Run", c.runArgs));
            host.failPixelAllocation(0);
        }
        EXPECT_TRUE(call(o, "Run", c.runArgs));
        EXPECT_EQ(host.pixels(src), before);
        EXPECT_EQ(host.descriptionLocks(src), 0);
        finish(o, {src});
    }
}

TEST_F(FilterClasses, Lut3DThroughTheHost) {
    REALobject o = make("PictureLut3DKRV");
    // Sets the red output to 100 on red nodes 1 to 15 and leaves it 0 on node 0, so red climbs
    // from 0 to 100 across the first cell. The other two outputs stay 0.
    for (int r = 1; r < 16; ++r)
        for (int g = 0; g < 16; ++g)
            for (int b = 0; b < 16; ++b)
                host.assign(o, "Table", {Value::integer(r), Value::integer(g), Value::integer(b), Value::integer(0)},
                            Value::dbl(100.0));
    // Nodes lie 17 levels apart (15 * 17 = 255), so red 8 falls within the first cell: 100 * 8 /
    // 17 = 47.06, which truncates to the 47 expected below.
    REALpicture src = host.makePicture(4, 3, Rgb(8, 0, 0));
    setSource(o, src);
    setInt(o, "MinX", 1);
    setInt(o, "MaxX", 3);
    setInt(o, "MinY", 1);
    ASSERT_TRUE(call(o, "Run"));
    const std::vector<uint32_t> out = host.pixels(destination(o));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(out[y * 4 + x], (x >= 1 && x < 3 && y >= 1) ? Rgb(47, 0, 0) : 0u) << x << "," << y;

    // Each set has a single index out of range, so every refusal is down to that one index: red,
    // the output channel, green and blue in turn.
    for (auto idx : {std::vector<int>{18, 0, 0, 0}, {0, 0, 0, 3}, {0, -1, 0, 0}, {0, 0, 18, 0}}) {
        std::vector<Value> args;
        for (int i : idx) args.push_back(Value::integer(i));
        // A value other than 0, so an assignment that was wrongly accepted would read back as 7.
        host.assign(o, "Table", args, Value::dbl(7.0));
        EXPECT_EQ(host.callMethod(o, "Table", args).asDouble(), 0.0);
    }
    // The first entry is still 0, so none of the refused assignments was redirected to it.
    EXPECT_EQ(host.callMethod(o, "Table", {Value::integer(0), Value::integer(0), Value::integer(0), Value::integer(0)})
                  .asDouble(),
              0.0);
    EXPECT_EQ(host.callMethod(o, "Table", {Value::integer(15), Value::integer(2), Value::integer(9), Value::integer(0)})
                  .asDouble(),
              100.0);
    finish(o, {src});
}

TEST_F(FilterClasses, Matrix3DThroughTheHost) {
    REALobject o = make("PictureMatrix3DKRV");
    // red and blue swapped
    host.assign(o, "Matrix", {Value::integer(2), Value::integer(0)}, Value::dbl(1.0));
    host.assign(o, "Matrix", {Value::integer(1), Value::integer(1)}, Value::dbl(1.0));
    host.assign(o, "Matrix", {Value::integer(0), Value::integer(2)}, Value::dbl(1.0));
    // Column 5 is outside the matrix; the assignment must change nothing, and reading it gives 0.
    host.assign(o, "Matrix", {Value::integer(5), Value::integer(0)}, Value::dbl(9.0));
    EXPECT_EQ(host.callMethod(o, "Matrix", {Value::integer(5), Value::integer(0)}).asDouble(), 0.0);
    EXPECT_EQ(host.callMethod(o, "Matrix", {Value::integer(2), Value::integer(0)}).asDouble(), 1.0);
    // Fixes the order of the indices: the first is the column and the second the row, so (2, 0) is
    // element 2. The picture below cannot show this, because the matrix that swaps red and blue
    // equals its own transpose.
    EXPECT_EQ(static_cast<const Matrix3DRecord*>(host.instanceRecord(o))->matrix[2], 1.0);
    REALpicture src = host.makePicture(3, 2, Rgb(200, 100, 50));
    setSource(o, src);
    ASSERT_TRUE(call(o, "Run"));
    EXPECT_EQ(host.pixels(destination(o)), std::vector<uint32_t>(6, Rgb(50, 100, 200)));
    finish(o, {src});
}

TEST_F(FilterClasses, MatrixThroughTheHost) {
    REALobject o = make("PictureMatrixKRV");
    host.assign(o, "Matrix", {Value::integer(2), Value::integer(2)}, Value::integer(1));
    // Unchecked, (5, 0) would fall on element 5, the start of the next row, and (0, -1) before the
    // array. The weight 3 would then disturb the sums below.
    host.assign(o, "Matrix", {Value::integer(5), Value::integer(0)}, Value::integer(3));
    host.assign(o, "Matrix", {Value::integer(0), Value::integer(-1)}, Value::integer(3));
    EXPECT_EQ(host.callMethod(o, "Matrix", {Value::integer(2), Value::integer(2)}).asInteger(), 1);
    EXPECT_EQ(host.callMethod(o, "Matrix", {Value::integer(5), Value::integer(0)}).asInteger(), 0);
    EXPECT_EQ(host.callMethod(o, "Matrix", {Value::integer(0), Value::integer(-1)}).asInteger(), 0);
    // Row 2, column 2 of a 5 by 5 kernel is 2 * 5 + 2 = 12, the centre.
    EXPECT_EQ(static_cast<const MatrixRecord*>(host.instanceRecord(o))->weights[12], 1);
    // Added to each computed channel before clamping. The source (5, 250, 100) gives -5, 240 and
    // 90, and the -5 is held at 0.
    setInt(o, "Displacement", -10);
    REALpicture src = host.makePicture(7, 7, Rgb(5, 250, 100));
    setSource(o, src);

    // Which channels each selection computes; unselected ones come out 0.
    struct Selection {
        bool r, g, b;
        uint32_t centre;
    };
    // Red clamps to 0 whether it is selected or not, so these rows tell the selections apart by
    // green and blue.
    const Selection selections[] = {
        {true, true, true, Rgb(0, 240, 90)}, {true, false, false, Rgb(0, 0, 0)}, {false, true, false, Rgb(0, 240, 0)},
        {false, false, true, Rgb(0, 0, 90)}, {true, false, true, Rgb(0, 0, 90)}, {false, true, true, Rgb(0, 240, 90)},
    };
    for (const Selection& s : selections) {
        SCOPED_TRACE(testing::Message() << s.r << s.g << s.b);
        ASSERT_TRUE(call(o, "RunRGB", {Value::boolean(s.r), Value::boolean(s.g), Value::boolean(s.b)}));
        const std::vector<uint32_t> out = host.pixels(destination(o));
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 7; ++x) {
                // The kernel reaches two pixels to each side, so a 7 by 7 picture leaves columns
                // and rows 2 to 4.
                const bool inside = x >= 2 && x <= 4 && y >= 2 && y <= 4;
                ASSERT_EQ(out[y * 7 + x], inside ? s.centre : 0u) << x << "," << y;
            }
    }
    // Run without arguments must match the selection of all three channels; the centre pixel
    // stands for the rest.
    ASSERT_TRUE(call(o, "Run"));
    EXPECT_EQ(host.pixels(destination(o))[3 * 7 + 3], Rgb(0, 240, 90));

    // Nothing selected: no run at all, the destination stays.
    REALpicture previous = destination(o);
    host.resetServiceCounts();
    EXPECT_FALSE(call(o, "RunRGB", {Value::boolean(false), Value::boolean(false), Value::boolean(false)}));
    // The selection is checked before the host is asked for anything, which is why the previous
    // picture and its count are untouched.
    EXPECT_TRUE(host.servicesUsed().empty());
    EXPECT_EQ(destination(o), previous);
    EXPECT_EQ(host.refCount(previous), 1);

    // A failing selected run lets the previous destination go first.
    setSource(o, nullptr);
    // The same release rule as in FailingRunsFollowTheirReleaseRule, reached here through RunRGB
    // instead of Run.
    EXPECT_FALSE(call(o, "RunRGB", {Value::boolean(false), Value::boolean(true), Value::boolean(false)}));
    EXPECT_EQ(destination(o), nullptr);
    EXPECT_FALSE(host.ledger().alive(previous));
    finish(o, {src});
}

TEST_F(FilterClasses, SepiaThroughTheHost) {
    REALobject o = make("PictureSepiaKRV");
    std::vector<uint32_t> px = {0, Rgb(255, 255, 255), Rgb(128, 128, 128), Rgb(200, 100, 50)};
    REALpicture src = host.makePicture(2, 2, px);
    setSource(o, src);
    setInt(o, "SepiaRed", 40);
    setInt(o, "SepiaGreen", 20);
    setInt(o, "SepiaBlue", -20);
    ASSERT_TRUE(call(o, "Run"));
    // The grey level plus each tone, clamped to 0..255. For (200, 100, 50) it is 59.8 + 58.7 + 5.7
    // = 124.2, cut to 124, giving 164, 144, 104. White has level 254, not 255: green 274 is held
    // at 255 and blue is 234. Mid grey has level 127, hence 167, 147, 107.
    const std::vector<uint32_t> expected = {Rgb(40, 20, 0), Rgb(255, 255, 234), Rgb(167, 147, 107), Rgb(164, 144, 104)};
    EXPECT_EQ(host.pixels(destination(o)), expected);

    // With weights 0, 1, 0 the grey level is simply the green channel, which makes the expected
    // values easy to follow.
    host.setProperty(o, "FactorRed", Value::dbl(0));
    host.setProperty(o, "FactorGreen", Value::dbl(1));
    host.setProperty(o, "FactorBlue", Value::dbl(0));
    // Leaves out row 0, whose two pixels must come out 0 in the new destination rather than keep
    // colours from the earlier run.
    setInt(o, "MinY", 1);
    ASSERT_TRUE(call(o, "Run"));
    // The tones set above still apply: green 128 gives 168, 148, 108 and green 100 gives 140, 120,
    // 80.
    const std::vector<uint32_t> green = {0, 0, Rgb(168, 148, 108), Rgb(140, 120, 80)};
    EXPECT_EQ(host.pixels(destination(o)), green);
    finish(o, {src});
}

}  // namespace
