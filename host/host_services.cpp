/*
 * Turns calls from plugin code into calls through function pointers that the host's resolver hands
 * out by name. Each wrapper keeps its own cached pointer through SERVICE, then checks that
 * pointer, and any host handle it was given, before calling. gResolver must be set before the
 * first wrapper runs, because a null answer is cached like any other. Class registration takes one
 * step more: it may swap the method table for an older layout, after asking the host's version
 * through another wrapper.
 */
#include "host/host_services.h"

#include <stdlib.h>
#include <string.h>

REALResolver gResolver = nullptr;

void* ResolveService(const char* name) { return gResolver ? gResolver(name) : nullptr; }

namespace {

// One cache slot per service: resolved once, on first use.
template <class Fn>
Fn Service(Fn& slot, bool& resolved, const char* name) {
    if (!resolved) {
        slot = reinterpret_cast<Fn>(ResolveService(name));
        // Set even when the lookup gave null, so a missing service costs one lookup and stays
        // missing from then on.
        resolved = true;
    }
    return slot;
}

// The cast is unchecked, so type must match the signature the host has under that name. Each
// function gets its own pair of statics; their constant initialisers need no runtime guard.
#define SERVICE(type, name)        \
    static type fn_ = nullptr;     \
    static bool resolved_ = false; \
    type fn = Service(fn_, resolved_, name)

// Hosts below 5.9 (or that give no version) read method records without the
// flags word; hand them a copy in that layout, kept for the plugin's life.
bool HostWantsOldMethodRecords() { return REALGetRBVersion() < 5.9; }

// On i386 a record takes 16 bytes with the flags word and 12 without, so an old host stepping
// through the plugin's own table would look for record 1 at offset 12, the flags of record 0.
// Afterwards def->methods points at 12-byte records and must not be indexed as
// REALmethodDefinition, so a definition may pass here only once.
void UseOldMethodRecordsIfNeeded(REALclassDefinition* def) {
    if (!def->methods || def->methodCount == 0 || !HostWantsOldMethodRecords()) return;
    REALmethodDefinitionOld* copy =
        static_cast<REALmethodDefinitionOld*>(calloc(def->methodCount, sizeof(REALmethodDefinitionOld)));
    if (!copy) return;
    for (uint32_t i = 0; i < def->methodCount; ++i) {
        copy[i].function = def->methods[i].function;
        copy[i].setterFunction = def->methods[i].setterFunction;
        copy[i].declaration = def->methods[i].declaration;
    }
    def->methods = reinterpret_cast<REALmethodDefinition*>(copy);
}

}  // namespace

void REALRegisterClass(REALclassDefinition* def) {
    SERVICE(RB_PluginRegisterClass, "PluginRegisterClass");
    if (!fn) return;
    UseOldMethodRecordsIfNeeded(def);
    fn(def);
}

void REALRegisterClassExtension(REALclassDefinition* def) {
    SERVICE(RB_PluginRegisterClassExtension, "PluginRegisterClassExtension");
    if (!fn) return;
    UseOldMethodRecordsIfNeeded(def);
    fn(def);
}

// A single record needs no converted copy: both layouts agree up to the trailing flags word, and
// without an array there is no stride to differ.
void REALRegisterMethod(REALmethodDefinition* def) {
    SERVICE(RB_PluginRegisterMethod, "PluginRegisterMethod");
    if (fn) fn(def);
}

double REALGetRBVersion() {
    SERVICE(RB_REALGetRBVersion, "REALGetRBVersion");
    return fn ? fn() : 0.0;
}

void REALLockObject(REALobject obj) {
    SERVICE(RB_REALLockObject, "REALLockObject");
    if (fn && obj) fn(obj);
}

void REALUnlockObject(REALobject obj) {
    SERVICE(RB_REALUnlockObject, "REALUnlockObject");
    if (fn && obj) fn(obj);
}

bool REALLockPictureDescription(REALpicture pic, REALpictureDescription* desc) {
    SERVICE(RB_lockPictureDescription, "lockPictureDescription");
    // Cleared ahead of the checks, so even after false the caller reads zero sizes and no
    // drawable.
    memset(desc, 0, sizeof *desc);
    if (!fn || !pic) return false;
    fn(pic, desc);
    return true;
}

void REALUnlockPictureDescription(REALpicture pic) {
    SERVICE(RB_unlockPictureDescription, "unlockPictureDescription");
    if (fn && pic) fn(pic);
}

REALpicture REALNewPicture(int32_t width, int32_t height, int32_t depth) {
    SERVICE(RB_newPicture, "newPicture");
    return fn ? fn(width, height, depth) : nullptr;
}

REALgraphics REALGetPictureGraphics(REALpicture pic) {
    SERVICE(RB_pluginPictureGraphicsGetter, "pluginPictureGraphicsGetter");
    return fn && pic ? fn(pic) : nullptr;
}

bool REALDrawPicturePrimitive(REALgraphics g, REALpicture pic, const Rect16* rect, int32_t flags) {
    SERVICE(RB_REALDrawPicturePrimitive, "REALDrawPicturePrimitive");
    if (!fn || !g || !pic) return false;
    fn(g, pic, rect, flags);
    // The service itself returns nothing, so true says that it was called, not that it succeeded.
    return true;
}

REALpicture REALBuildPictureFromBuffer(int32_t width, int32_t height, int32_t layout, void* buffer, int32_t rowBytes) {
    SERVICE(RB_REALBuildPictureFromBuffer, "REALBuildPictureFromBuffer");
    return fn ? fn(width, height, layout, buffer, rowBytes) : nullptr;
}

REALpicture REALGetPictureMask(REALpicture pic, bool create) {
    SERVICE(RB_REALGetPictureMask, "REALGetPictureMask");
    return fn && pic ? fn(pic, create) : nullptr;
}

REALmemoryBlock REALNewMemoryBlock(int32_t size) {
    SERVICE(RB_newMemoryBlock, "newMemoryBlock");
    return fn ? fn(size) : nullptr;
}

void* REALMemoryBlockGetPtr(REALmemoryBlock block) {
    SERVICE(RB_memoryBlockGetPtr, "memoryBlockGetPtr");
    return fn && block ? fn(block) : nullptr;
}

int32_t REALMemoryBlockGetSize(REALmemoryBlock block) {
    SERVICE(RB_memoryBlockGetSize, "memoryBlockGetSize");
    // A null block also gives -1, which keeps an unknown size apart from an empty block's 0.
    return fn && block ? fn(block) : -1;
}

REALmemoryBlock REALPtrToMemoryBlock(void* data) {
    SERVICE(RB_PtrToMemoryBlock, "PtrToMemoryBlock");
    return fn ? fn(data) : nullptr;
}

REALobject REALnewInstance(const char* className) {
    SERVICE(RB_PluginNewInstance, "PluginNewInstance");
    return fn ? fn(className) : nullptr;
}

REALstring originalREALBuildString(const char* bytes, int32_t length) {
    SERVICE(RB_REALBuildString, "REALBuildString");
    return fn ? fn(bytes, length) : nullptr;
}

void REALSetStringEncoding(REALstring str, uint32_t encoding) {
    SERVICE(RB_REALSetStringEncoding, "REALSetStringEncoding");
    if (fn && str) fn(str, encoding);
}

REALstring REALConvertString(REALstring str, uint32_t encoding) {
    SERVICE(RB_REALConvertString, "REALConvertString");
    // A null result can mean a null string as well as a missing service.
    return fn && str ? fn(str, encoding) : nullptr;
}

void REALUnlockString(REALstring str) {
    SERVICE(RB_REALUnlockString, "REALUnlockString");
    if (fn && str) fn(str);
}

uint32_t REALGetFontEncoding(const char* fontName) {
    SERVICE(RB_REALGetFontEncoding, "REALGetFontEncoding");
    return fn ? fn(fontName) : 0;
}

REALstring REALpathFromFolderItem(REALfolderItem item) {
    SERVICE(RB_REALpathFromFolderItem, "REALpathFromFolderItem");
    return fn && item ? fn(item) : nullptr;
}
