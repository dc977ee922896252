// The records and service signatures of the REALbasic plugin interface, laid
// out as the host lays them out (version 9, i386).  Only the plugins include
// this header; the emulated host declares its side of every record itself.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Opaque host handles: plugins only pass them back to host services.
typedef struct REALobjectStruct* REALobject;
typedef struct REALpictureStruct* REALpicture;
typedef struct REALgraphicsStruct* REALgraphics;
typedef struct REALmemoryBlockStruct* REALmemoryBlock;
typedef struct REALfolderItemStruct* REALfolderItem;

// Strings are the one record plugins may read directly, and only through
// StringBytes and StringLength (support/text.h).  The host owns the record:
// 20 bytes on i386.
typedef struct REALstringStruct {
    int32_t references;  // host bookkeeping
    char* data;  // data[0] is the host's length byte; the text follows
    int32_t allocatedLength;  // bytes the host reserved, at least the text's
    int32_t length;  // bytes of text, no terminator counted
    uint32_t encoding;  // text encoding code
} REALstringStruct;
typedef REALstringStruct* REALstring;

typedef void (*REALproc)(void);

// A locked picture's description; the host writes every field of it, 24 bytes
// on i386.  The data handle is pointer-sized so that a drawable fits on every
// target.
typedef struct REALpictureDescription {
    int32_t pictureType;  // storage kind; 6 = held in an X drawable
    uintptr_t pictureData;  // for kind 6 the GdkDrawable*
    int32_t width;
    int32_t height;
    int32_t depth;  // bits per pixel of the storage
    uint8_t transparent;  // the picture has a mask
} REALpictureDescription;

enum { kPictureStorageDrawable = 6 };
enum { kBufferLayoutBGRX = 4 };  // "REALBuildPictureFromBuffer" layout code

// Rectangle with 16-bit fields, as "REALDrawPicturePrimitive" takes it.
typedef struct Rect16 {
    int16_t top;
    int16_t left;
    int16_t bottom;
    int16_t right;
} Rect16;

typedef struct REALmethodDefinition {
    REALproc function;
    REALproc setterFunction;  // non-null makes the declaration assignable
    const char* declaration;
    uint32_t mFlags;
} REALmethodDefinition;

// The method record of hosts below 5.9: the same without the flags word.
typedef struct REALmethodDefinitionOld {
    REALproc function;
    REALproc setterFunction;
    const char* declaration;
} REALmethodDefinitionOld;

// Getter and setter of a property stored directly in the instance record.
#define REALDirectStorage ((REALproc)(intptr_t)-1)

typedef struct REALproperty {
    const char* group;
    const char* name;
    const char* type;
    uint32_t flags;
    REALproc getter;
    REALproc setter;
    intptr_t param;  // byte offset in the instance record when direct
    REALproc editor;
    uint32_t enumCount;
    const char** enumEntries;
} REALproperty;

typedef struct REALclassDefinition {
    uint32_t version;
    const char* name;
    const char* superName;
    uint32_t dataSize;
    intptr_t forSystemUse;  // the host writes the instance record's offset here
    void (*constructor)(REALobject);
    void (*destructor)(REALobject);
    REALproperty* properties;
    uint32_t propertyCount;
    REALmethodDefinition* methods;
    uint32_t methodCount;
    void* events;
    uint32_t eventCount;
    void* eventInstances;
    uint32_t eventInstanceCount;
    const char* interfaces;  // the interfaces the class implements, comma-separated; null for none
    void* bindDescriptions;
    uint32_t bindDescriptionCount;
    void* constants;
    uint32_t constantCount;
    uint32_t flags;
    REALproperty* sharedProperties;
    uint32_t sharedPropertyCount;
    REALmethodDefinition* sharedMethods;
    uint32_t sharedMethodCount;
} REALclassDefinition;

enum { kPluginInterfaceVersion = 9 };

// The resolver the host passes to REALPluginMain.
typedef void* (*REALResolver)(const char* serviceName);

// Service signatures, by the exact name the resolver knows them under.
// REALbasic booleans cross the boundary as one byte (C++ bool).
typedef void (*RB_PluginRegisterClass)(REALclassDefinition*);
typedef void (*RB_PluginRegisterClassExtension)(REALclassDefinition*);
typedef void (*RB_PluginRegisterMethod)(REALmethodDefinition*);
typedef void (*RB_RegisterPluginVersion)(int32_t);
typedef double (*RB_REALGetRBVersion)(void);
typedef void (*RB_REALLockObject)(REALobject);
typedef void (*RB_REALUnlockObject)(REALobject);
typedef void (*RB_lockPictureDescription)(REALpicture, REALpictureDescription*);
typedef void (*RB_unlockPictureDescription)(REALpicture);
typedef REALpicture (*RB_newPicture)(int32_t width, int32_t height, int32_t depth);
typedef REALgraphics (*RB_pluginPictureGraphicsGetter)(REALpicture);
typedef void (*RB_REALDrawPicturePrimitive)(REALgraphics, REALpicture, const Rect16*, int32_t flags);
typedef REALpicture (*RB_REALBuildPictureFromBuffer)(int32_t width, int32_t height, int32_t layout, void* buffer,
                                                     int32_t rowBytes);
typedef REALpicture (*RB_REALGetPictureMask)(REALpicture, bool create);
typedef REALmemoryBlock (*RB_newMemoryBlock)(int32_t size);
typedef void* (*RB_memoryBlockGetPtr)(REALmemoryBlock);
// The block's size in bytes, or -1 when the host does not know it (a view).
typedef int32_t (*RB_memoryBlockGetSize)(REALmemoryBlock);
typedef REALmemoryBlock (*RB_PtrToMemoryBlock)(void*);
typedef REALobject (*RB_PluginNewInstance)(const char* className);
typedef REALstring (*RB_REALBuildString)(const char* bytes, int32_t length);
typedef void (*RB_REALSetStringEncoding)(REALstring, uint32_t encoding);
typedef REALstring (*RB_REALConvertString)(REALstring, uint32_t encoding);
typedef void (*RB_REALUnlockString)(REALstring);
typedef uint32_t (*RB_REALGetFontEncoding)(const char* fontName);
typedef REALstring (*RB_REALpathFromFolderItem)(REALfolderItem);

#ifdef __cplusplus
}
#endif
