// What REALbasic sees after loading the picture plugin.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <elf.h>

#include <algorithm>
#include <set>

#include "tests/support/elf_facts.h"
#include "tests/support/plugin_fixture.h"
#include "tests/support/vocabulary.h"

using th::Storage;
using th::Value;

namespace {

// Common form for extension methods, globals and class methods, so that ExpectRows can compare
// them all in one way.
struct Registered {
    std::string declaration;
    bool assignable;
    uint32_t flags;
};

std::vector<Registered> Rows(const std::vector<th::MethodInfo>& methods) {
    std::vector<Registered> rows;
    for (const auto& m : methods) rows.push_back({m.declarationText, m.assignable(), m.flags});
    return rows;
}

// Same reduction for a list of pointers. The declaration text is copied into each row, so the rows
// do not depend on the pointed-to records afterwards.
std::vector<Registered> Rows(const std::vector<const th::MethodInfo*>& methods) {
    std::vector<Registered> rows;
    for (const auto* m : methods) rows.push_back({m->declarationText, m->assignable(), m->flags});
    return rows;
}

// Copies the deque into a temporary vector and hands it to the first overload. The temporary may
// die on return because the rows own their strings.
std::vector<Registered> Rows(const std::deque<th::MethodInfo>& methods) {
    return Rows(std::vector<th::MethodInfo>(methods.begin(), methods.end()));
}

// Registered rows must be the vocabulary, every row, in its order, letter
// for letter; each row missing or extra fails by name.
void ExpectRows(const std::vector<Registered>& registered, const std::vector<VocabularyMethod>& vocabulary,
                const char* where) {
    // The sets serve only to name missing and extra rows. They collapse duplicates: with A, A, B
    // registered against A, B, both loops below pass and only the size check fails.
    std::set<std::string> have, want;
    for (const Registered& r : registered) have.insert(r.declaration);
    for (const VocabularyMethod& m : vocabulary) want.insert(m.declaration);
    for (const VocabularyMethod& m : vocabulary)
        EXPECT_TRUE(have.count(m.declaration)) << where << ": \"" << m.declaration << "\" is not registered";
    for (const Registered& r : registered)
        EXPECT_TRUE(want.count(r.declaration)) << where << ": \"" << r.declaration << "\" is not in the vocabulary";
    // Both lists are indexed together below, so equal sizes are a precondition. A failed ASSERT
    // leaves only this function; the calling test goes on to its next check.
    ASSERT_EQ(vocabulary.size(), registered.size()) << where;
    for (size_t i = 0; i < registered.size(); ++i) {
        // Catches a wrong order, which the sets and the size check cannot see: B, A against A, B
        // fails here at row 0 and row 1.
        EXPECT_EQ(vocabulary[i].declaration, registered[i].declaration) << where << ", row " << i;
        EXPECT_EQ(vocabulary[i].assignable, registered[i].assignable) << registered[i].declaration;
        EXPECT_EQ(0u, registered[i].flags) << registered[i].declaration;
    }
}

// Compares the whole text, parameters and result type included, so a declaration that only begins
// alike does not count.
bool Has(const std::vector<Registered>& rows, const std::string& declaration) {
    for (const auto& r : rows)
        if (r.declaration == declaration) return true;
    return false;
}

// The deliverable: a shared object of this target exporting only the entry
// point, needing GDK and GDK-PixBuf but no C++ runtime library (what else it
// imports is held in test_loading.cpp).
TEST(PictureLibrary, ExportsOnlyTheEntryPointAndNeedsNoCxxRuntime) {
    ElfFacts elf = ReadElfFacts(KRV_PICTURE_PLUGIN);
    // Every later check reads facts taken from the file, so the test stops here if they could not
    // be read.
    ASSERT_TRUE(elf.readable);
    EXPECT_TRUE(elf.sharedObject);
#if defined(__i386__)
    EXPECT_TRUE(elf.is32Bit);
    EXPECT_EQ(elf.machine, unsigned(EM_386));
#endif
    // Compares the whole export list, so one additional symbol fails just as a missing entry point
    // does.
    EXPECT_EQ(elf.exports, std::vector<std::string>{"REALPluginMain"});
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test: "libstdc++" finds "libstdc++.so.6" whatever version suffix follows.
    auto needs = [&](const std::string& prefix) {
        return std::any_of(elf.needed.begin(), elf.needed.end(),
                           [&](const std::string& n) { return n.rfind(prefix, 0) == 0; });
    };
    EXPECT_TRUE(needs("libgdk-x11-2.0.so"));
    EXPECT_TRUE(needs("libgdk_pixbuf-2.0.so"));
    EXPECT_FALSE(needs("libstdc++"));
    EXPECT_FALSE(needs("libgcc_s"));
}

class Registration : public PictureTest {};

TEST_F(Registration, AnnouncesInterfaceVersionNine) { EXPECT_EQ(9, host.interfaceVersion()); }

TEST_F(Registration, EverythingRegisteredIsTheVocabularyInOrder) {
    const Vocabulary& v = PictureVocabulary();
    auto picture = Rows(host.extensionMethods("Picture"));
    auto graphics = Rows(host.extensionMethods("graphics"));
    auto globals = Rows(host.globals());
    ExpectRows(picture, v.pictureMethods, "Picture");
    ExpectRows(graphics, v.graphicsMethods, "graphics");
    ExpectRows(globals, v.globalFunctions, "globals");

    // Classes: the vocabulary's, in its order, each with its properties and methods exactly.
    std::vector<std::string> classes, wantClasses;
    // Names are collected first so that a missing class is reported by name. The full comparison
    // after that also catches extra classes and a changed order.
    for (const th::ClassInfo& cls : host.classes()) classes.push_back(cls.name);
    for (const VocabularyClass& c : v.classes) wantClasses.push_back(c.name);
    for (const std::string& name : wantClasses)
        EXPECT_NE(std::find(classes.begin(), classes.end(), name), classes.end())
            << "class " << name << " is not registered";
    // The loop below uses one index for the vocabulary's classes and the host's, which is valid
    // only once both lists are known to be equal.
    ASSERT_EQ(wantClasses, classes);
    for (size_t c = 0; c < classes.size(); ++c) {
        const th::ClassInfo& cls = host.classes()[c];
        const VocabularyClass& want = v.classes[c];
        ASSERT_EQ(want.properties.size(), cls.properties.size()) << cls.name;
        for (size_t i = 0; i < want.properties.size(); ++i) {
            EXPECT_EQ(want.properties[i].name, cls.properties[i].name) << cls.name;
            EXPECT_EQ(want.properties[i].type, cls.properties[i].typeName) << cls.name;
        }
        ExpectRows(Rows(cls.methods), want.methods, cls.name.c_str());
        EXPECT_EQ(9u, cls.def->version);
        EXPECT_TRUE(cls.interfaces.empty()) << cls.name << " implements no interface";
    }

    // The rows this build must carry.
    for (const char* d :
         {"PaletteKRV as PaletteKRV", "DataTypeKRV as integer", "DataHandleKRV as integer", "MakeHBITMAPKRV as integer",
          "Rotate90KRV as picture", "Rotate180KRV as picture", "Rotate270KRV as picture", "VMirrorKRV as picture",
          "HMirrorKRV as picture", "CloneKRV as picture", "BitmapKRV as picture", "PicHandleKRV as picture",
          "PicHandleDataKRV as string"})
        EXPECT_TRUE(Has(picture, d)) << d;
    // These declarations are spelled out here and do not come from the vocabulary. A row dropped
    // from both the plugin and the vocabulary would pass the comparisons above but fail here.
    EXPECT_TRUE(Has(graphics, "PaintDesktopKRV"));
    EXPECT_TRUE(
        Has(globals, "BuildPictureWithGWorldHandleKRV(handle as integer, ByPassOwernerShip as boolean) as picture"));
    EXPECT_TRUE(Has(globals, "BuildPictureWithPicHandleDataKRV(data as string) as picture"));
}

// Each version gets a fresh host, and the version is set before loading because the method lists
// are handed over during the load.
TEST(RegistrationOnOldHosts, MethodListsComeWithoutTheFlagsWord) {
    for (double version : {5.5, 0.0}) {
        th::Host host;
        host.setHostVersion(version);
        host.load(KRV_PICTURE_PLUGIN);
        for (const th::ExtensionInfo& ext : host.extensions()) {
            EXPECT_TRUE(ext.oldMethodLayout) << ext.className;
            ASSERT_FALSE(ext.methods.empty());
        }
        // The declarations survive the copy intact.
        ExpectRows(Rows(host.extensionMethods("Picture")), PictureVocabulary().pictureMethods, "Picture");
        // Calls a method through the old layout to show that more than its text arrived: a picture
        // 2 wide and 3 high must come back 3 wide after a quarter turn.
        REALpicture p = host.makePicture(2, 3, NumberedPixels(2, 3));
        REALpicture r = host.callMethod(p, "Rotate90KRV").asPicture();
        EXPECT_EQ(3, host.width(r));
        host.release(r);
        host.release(p);
        // Compared with an empty snapshot, so anything this host still holds counts. Both pictures
        // must be released first.
        EXPECT_EQ("", host.ledger().diffSince(th::Ledger::Snapshot{}));
    }
}

TEST(RegistrationOnOldHosts, NoVersionServiceCountsAsOld) {
    th::Host host;
    // The fault has to be in place before the load, when the plugin chooses the layout of its
    // method lists.
    host.setFault("REALGetRBVersion", th::Fault::Missing);
    host.load(KRV_PICTURE_PLUGIN);
    for (const th::ExtensionInfo& ext : host.extensions()) EXPECT_TRUE(ext.oldMethodLayout) << ext.className;
}

class StorageFacts : public PictureTest {};

TEST_F(StorageFacts, DataTypeAndHandleOfHeldAndNilPictures) {
    REALpicture held = host.makePicture(3, 2, 0x123456);
    REALpicture memory = host.makePicture(3, 2, 0x123456, Storage::Memory);
    // Taken after both pictures exist, so they do not show up as differences when the ledger is
    // compared below.
    auto snap = host.ledger().snapshot();
    EXPECT_EQ(6, host.callMethod(held, "DataTypeKRV").asInteger());
    EXPECT_EQ(1, host.callMethod(memory, "DataTypeKRV").asInteger());
    // The handle is the pixmap's address cut to 32 bits. Where pointers are wider only the low
    // half is compared: 0x7F0012345678 would give 0x12345678.
    EXPECT_EQ(static_cast<int32_t>(reinterpret_cast<uintptr_t>(host.pixmap(held))),
              host.callMethod(held, "DataHandleKRV").asInteger());
    EXPECT_EQ(-1, CallNil("DataTypeKRV").asInteger());
    EXPECT_EQ(-1, CallNil("DataHandleKRV").asInteger());
    // The queries must leave no description lock behind on the picture.
    EXPECT_EQ(0, host.descriptionLocks(held));
    EXPECT_EQ("", host.ledger().diffSince(snap));
    host.release(held);
    host.release(memory);
}

TEST_F(StorageFacts, OtherPlatformsMethodsGiveFixedAnswers) {
    REALpicture p = host.makePicture(4, 4, 0xFFFFFF);
    REALstring data = host.makeString("PICT");
    auto snap = host.ledger().snapshot();
    EXPECT_TRUE(host.callMethod(p, "PicHandleKRV").isNil());
    EXPECT_TRUE(host.callMethod(p, "PicHandleDataKRV").isNil());
    EXPECT_EQ(0, host.callMethod(p, "MakeHBITMAPKRV").asInteger());
    EXPECT_TRUE(host.callMethod(p, "PaletteKRV").isNil());
    host.assign(p, "PaletteKRV", {}, Value::nil());
    EXPECT_TRUE(CallNil("PicHandleKRV").isNil());
    EXPECT_TRUE(CallNil("PicHandleDataKRV").isNil());
    EXPECT_EQ(0, CallNil("MakeHBITMAPKRV").asInteger());
    EXPECT_TRUE(CallNil("PaletteKRV").isNil());
    // Runs once with a string that has content and once with a nil string; both must give nil.
    for (REALstring s : {data, REALstring(nullptr)})
        EXPECT_TRUE(host.callGlobal("BuildPictureWithPicHandleDataKRV", {Value::string(s)}).isNil());
    for (int32_t handle : {0, 1, -1})
        for (bool bypass : {false, true})
            EXPECT_TRUE(
                host.callGlobal("BuildPictureWithGWorldHandleKRV", {Value::integer(handle), Value::boolean(bypass)})
                    .isNil());
    // Checked before a graphics object is requested below, so that object cannot appear as a
    // difference.
    EXPECT_EQ("", host.ledger().diffSince(snap));
    REALgraphics g = GraphicsOf(p);
    host.callMethod(g, "PaintDesktopKRV");
    host.release(g);
    // All 4 x 4 = 16 pixels must still be white, so PaintDesktopKRV has drawn nothing.
    EXPECT_EQ(std::vector<uint32_t>(16, 0xFFFFFF), host.pixels(p));
    host.release(data);
    host.release(p);
}

}  // namespace
