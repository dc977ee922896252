// The records both sides of the host boundary declare, each on its own: the
// plugins in host/rb_plugin.h, the emulated host in testhost/records.h.  One
// table, written from the host's layout of version 9 on i386, holds both to it:
// a field that moves on either side fails here by name.
#include <gtest/gtest.h>

#include <cstddef>

#include "host/rb_plugin.h"
#include "testhost/records.h"

namespace {

// One field of one record, with its place stated three times: by hand for i386, and as the
// compiler laid it out in the plugin's type and in the emulated host's. The two strings serve only
// to name the field when a check fails, so a wrong name here misleads but breaks nothing.
struct FieldFact {
    const char* record;
    const char* field;
    size_t i386Offset;  // the host's layout
    size_t pluginOffset;
    size_t hostOffset;
};

// This has to be a macro, since offsetof takes a type and a member as written and not as values.
// The host type is looked up in th::abi and the plugin type is used as it stands, so Rect16 given
// twice still means two different types. Both offsets are compile-time constants of the target
// being built.
#define FIELD(record, field, at, PluginType, pluginField, HostType, hostField) \
    FieldFact { record, field, at, offsetof(PluginType, pluginField), offsetof(th::abi::HostType, hostField) }

// A field that is not listed is held only through the ones after it. The class definition has
// nothing listed at 8, yet a change of size there would move "data size" away from 12. Likewise
// whatever lies between "method count" at 40 and "flags" at 80 is checked only by its total
// length. A new row needs the i386 offset worked out from the host's layout and not copied from
// either header.
const FieldFact kFields[] = {
    FIELD("picture description", "storage kind", 0, REALpictureDescription, pictureType, PictureDescription,
          storageKind),
    FIELD("picture description", "data handle", 4, REALpictureDescription, pictureData, PictureDescription, dataHandle),
    FIELD("picture description", "width", 8, REALpictureDescription, width, PictureDescription, width),
    FIELD("picture description", "height", 12, REALpictureDescription, height, PictureDescription, height),
    FIELD("picture description", "depth", 16, REALpictureDescription, depth, PictureDescription, depth),
    FIELD("picture description", "transparent", 20, REALpictureDescription, transparent, PictureDescription,
          transparent),

    FIELD("string", "usage count", 0, REALstringStruct, references, StringRecord, usageCount),
    FIELD("string", "data", 4, REALstringStruct, data, StringRecord, data),
    FIELD("string", "allocated length", 8, REALstringStruct, allocatedLength, StringRecord, allocatedLength),
    FIELD("string", "text length", 12, REALstringStruct, length, StringRecord, textLength),
    FIELD("string", "encoding", 16, REALstringStruct, encoding, StringRecord, encoding),

    FIELD("method", "function", 0, REALmethodDefinition, function, MethodRecord, function),
    FIELD("method", "setter", 4, REALmethodDefinition, setterFunction, MethodRecord, setter),
    FIELD("method", "declaration", 8, REALmethodDefinition, declaration, MethodRecord, declaration),
    FIELD("method", "flags", 12, REALmethodDefinition, mFlags, MethodRecord, flags),
    FIELD("old method", "declaration", 8, REALmethodDefinitionOld, declaration, OldMethodRecord, declaration),

    FIELD("property", "group", 0, REALproperty, group, PropertyRecord, group),
    FIELD("property", "name", 4, REALproperty, name, PropertyRecord, name),
    FIELD("property", "type", 8, REALproperty, type, PropertyRecord, type),
    FIELD("property", "flags", 12, REALproperty, flags, PropertyRecord, flags),
    FIELD("property", "getter", 16, REALproperty, getter, PropertyRecord, getter),
    FIELD("property", "setter", 20, REALproperty, setter, PropertyRecord, setter),
    FIELD("property", "param", 24, REALproperty, param, PropertyRecord, param),
    FIELD("property", "editor", 28, REALproperty, editor, PropertyRecord, editor),
    FIELD("property", "enum count", 32, REALproperty, enumCount, PropertyRecord, enumCount),
    FIELD("property", "enum entries", 36, REALproperty, enumEntries, PropertyRecord, enumEntries),

    FIELD("class definition", "version", 0, REALclassDefinition, version, ClassDefinition, version),
    FIELD("class definition", "name", 4, REALclassDefinition, name, ClassDefinition, name),
    FIELD("class definition", "data size", 12, REALclassDefinition, dataSize, ClassDefinition, dataSize),
    FIELD("class definition", "system use", 16, REALclassDefinition, forSystemUse, ClassDefinition, forSystemUse),
    FIELD("class definition", "constructor", 20, REALclassDefinition, constructor, ClassDefinition, constructor),
    FIELD("class definition", "destructor", 24, REALclassDefinition, destructor, ClassDefinition, destructor),
    FIELD("class definition", "properties", 28, REALclassDefinition, properties, ClassDefinition, properties),
    FIELD("class definition", "property count", 32, REALclassDefinition, propertyCount, ClassDefinition, propertyCount),
    FIELD("class definition", "methods", 36, REALclassDefinition, methods, ClassDefinition, methods),
    FIELD("class definition", "method count", 40, REALclassDefinition, methodCount, ClassDefinition, methodCount),
    FIELD("class definition", "flags", 80, REALclassDefinition, flags, ClassDefinition, flags),

    FIELD("rectangle", "top", 0, Rect16, top, Rect16, top),
    FIELD("rectangle", "left", 2, Rect16, left, Rect16, left),
    FIELD("rectangle", "bottom", 4, Rect16, bottom, Rect16, bottom),
    FIELD("rectangle", "right", 6, Rect16, right, Rect16, right),
};
#undef FIELD

// Sizes catch what offsets cannot: a field added or dropped after the last one listed. In the
// class definition "flags" starts at 80 while the record runs to 100, so the tail is covered by
// this check alone.
struct SizeFact {
    const char* record;
    size_t i386Size;
    size_t pluginSize;
    size_t hostSize;
};

// The old method record ends where the newer one has its flags: its declaration sits at 8 and
// takes 4 bytes, which gives 12 against 16.
const SizeFact kSizes[] = {
    {"picture description", 24, sizeof(REALpictureDescription), sizeof(th::abi::PictureDescription)},
    {"string", 20, sizeof(REALstringStruct), sizeof(th::abi::StringRecord)},
    {"method", 16, sizeof(REALmethodDefinition), sizeof(th::abi::MethodRecord)},
    {"old method", 12, sizeof(REALmethodDefinitionOld), sizeof(th::abi::OldMethodRecord)},
    {"property", 40, sizeof(REALproperty), sizeof(th::abi::PropertyRecord)},
    {"class definition", 100, sizeof(REALclassDefinition), sizeof(th::abi::ClassDefinition)},
    {"rectangle", 8, sizeof(Rect16), sizeof(th::abi::Rect16)},
};

// Only the pointer size is tested. With 8-byte pointers a field behind a leading pointer moves
// from 4 to 8, so the hand-written numbers hold for 32-bit builds alone.
constexpr bool kI386 = sizeof(void*) == 4;

// On every target the two sides agree; on i386 both are the host's layout.
TEST(HostRecords, BothSidesLayFieldsOutAsTheHostDoes) {
    for (const FieldFact& f : kFields) {
        // EXPECT lets the loop run on after a failure, so one run reports each field that moved,
        // and this trace tells them apart. The std::string is needed because two plain C strings
        // cannot be joined with +.
        SCOPED_TRACE(std::string(f.record) + ", " + f.field);
        EXPECT_EQ(f.pluginOffset, f.hostOffset) << "the plugin and the emulated host disagree";
        // An ordinary if and not a preprocessor one, so the checks inside are compiled on 64-bit
        // targets too, though they do not run there.
        if (kI386) {
            EXPECT_EQ(f.i386Offset, f.pluginOffset) << "the plugin's record";
            EXPECT_EQ(f.i386Offset, f.hostOffset) << "the emulated host's record";
        }
    }
}

TEST(HostRecords, BothSidesHaveTheHostsSizes) {
    for (const SizeFact& s : kSizes) {
        SCOPED_TRACE(s.record);
        // This comparison needs no i386 numbers, so it still finds a difference between the two
        // declarations on a 64-bit build.
        EXPECT_EQ(s.pluginSize, s.hostSize) << "the plugin and the emulated host disagree";
        if (kI386) {
            EXPECT_EQ(s.i386Size, s.pluginSize) << "the plugin's record";
            EXPECT_EQ(s.i386Size, s.hostSize) << "the emulated host's record";
        }
    }
}

// Equal layouts do not make the two sides agree on the values they exchange, so the shared
// constants are compared as well. The casts bring each plugin constant to the host's type: a
// procedure pointer for the storage marker, int32_t for the numbers.
TEST(HostRecords, BothSidesUseTheHostsCodes) {
    EXPECT_EQ(th::abi::DirectStorage(), reinterpret_cast<th::abi::Proc>(REALDirectStorage));
    EXPECT_EQ(th::abi::kStorageDrawable, static_cast<int32_t>(kPictureStorageDrawable));
    EXPECT_EQ(th::abi::kLayoutBGRX, static_cast<int32_t>(kBufferLayoutBGRX));
    EXPECT_EQ(th::abi::kInterfaceVersion, static_cast<int32_t>(kPluginInterfaceVersion));
}

}  // namespace
