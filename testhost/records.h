// The records this host shares with the plugins it loads, declared from the
// host's own layout of version 9 of the plugin interface (sizes and offsets in
// the comments are i386's).  Plugins declare their side themselves; this host
// never sees their headers, so a record a plugin gets wrong fails a test here
// instead of agreeing with itself.
#pragma once

#include <cstdint>

// Handles: opaque to plugins, each one an object block of this host.
typedef struct REALobjectStruct* REALobject;
typedef struct REALpictureStruct* REALpicture;
typedef struct REALgraphicsStruct* REALgraphics;
typedef struct REALmemoryBlockStruct* REALmemoryBlock;
typedef struct REALfolderItemStruct* REALfolderItem;
// Points at a th::abi::StringRecord.
typedef struct REALstringStruct* REALstring;

namespace th::abi {

using Proc = void (*)(void);

// Getter and setter of a property kept in the instance record itself: all
// bits set, with the record offset in the property's param.
inline Proc DirectStorage() { return reinterpret_cast<Proc>(static_cast<intptr_t>(-1)); }

// What "lockPictureDescription" writes, every byte of it: 24 bytes.
struct PictureDescription {
    int32_t storageKind;  // 0
    void* dataHandle;  // 4: the GdkDrawable for kind 6
    int32_t width;  // 8
    int32_t height;  // 12
    int32_t depth;  // 16: bits per pixel of the storage
    uint8_t transparent;  // 20: 1 when the picture has a mask
    uint8_t padding[3];
};

// The host's string: 20 bytes.  data[0] is the Pascal length byte (the text
// length, up to 255); the text starts at data + 1 and a zero follows it.
struct StringRecord {
    int32_t usageCount;  // 0
    char* data;  // 4
    int32_t allocatedLength;  // 8: at least textLength, usually more
    int32_t textLength;  // 12
    uint32_t encoding;  // 16
};

// 16 bytes.
struct MethodRecord {
    Proc function;
    Proc setter;  // non-null makes the declaration assignable
    const char* declaration;
    uint32_t flags;
};

// Hosts before 5.9 read methods without the flags word: 12 bytes.
struct OldMethodRecord {
    Proc function;
    Proc setter;
    const char* declaration;
};

// 40 bytes.
struct PropertyRecord {
    const char* group;
    const char* name;
    const char* type;
    uint32_t flags;
    Proc getter;
    Proc setter;
    intptr_t param;
    Proc editor;
    uint32_t enumCount;
    const char** enumEntries;
};

// 100 bytes.
struct ClassDefinition {
    uint32_t version;  // 0
    const char* name;  // 4
    const char* superName;  // 8
    uint32_t dataSize;  // 12
    intptr_t forSystemUse;  // 16: the host writes the record's offset here
    void (*constructor)(REALobject);  // 20
    void (*destructor)(REALobject);  // 24
    PropertyRecord* properties;  // 28
    uint32_t propertyCount;  // 32
    void* methods;  // 36: MethodRecord or OldMethodRecord
    uint32_t methodCount;  // 40
    void* events;
    uint32_t eventCount;
    void* eventInstances;
    uint32_t eventInstanceCount;
    const char* interfaces;  // 60: one string, names separated by commas
    void* bindDescriptions;
    uint32_t bindDescriptionCount;
    void* constants;
    uint32_t constantCount;
    uint32_t flags;  // 80
    PropertyRecord* sharedProperties;
    uint32_t sharedPropertyCount;
    void* sharedMethods;
    uint32_t sharedMethodCount;
};

// The rectangle "REALDrawPicturePrimitive" takes: 16-bit sides.
struct Rect16 {
    int16_t top;
    int16_t left;
    int16_t bottom;
    int16_t right;
};

constexpr int32_t kStorageDrawable = 6;
constexpr int32_t kStorageMemory = 1;
constexpr int32_t kLayoutBGRX = 4;  // "REALBuildPictureFromBuffer": blue, green, red, unused
constexpr int32_t kInterfaceVersion = 9;

using Resolver = void* (*)(const char* serviceName);

inline StringRecord* Record(REALstring s) { return reinterpret_cast<StringRecord*>(s); }

}  // namespace th::abi
