// Wrappers around the host's services.  Each resolves its service by name on
// first use and keeps the entry; a service the host does not offer makes the
// wrapper return 0, nil or false and do nothing.
#pragma once

#include "host/rb_plugin.h"

extern REALResolver gResolver;

// Resolve one service by name through gResolver (null when missing).
void* ResolveService(const char* name);

void REALRegisterClass(REALclassDefinition* def);
void REALRegisterClassExtension(REALclassDefinition* def);
void REALRegisterMethod(REALmethodDefinition* def);
double REALGetRBVersion();

void REALLockObject(REALobject obj);
void REALUnlockObject(REALobject obj);
// Pictures, graphics and MemoryBlocks are objects too.
template <class T>
inline void REALLockObject(T* obj) {
    REALLockObject(reinterpret_cast<REALobject>(obj));
}
template <class T>
inline void REALUnlockObject(T* obj) {
    REALUnlockObject(reinterpret_cast<REALobject>(obj));
}

// Returns false (description cleared) when the service is missing.
bool REALLockPictureDescription(REALpicture pic, REALpictureDescription* desc);
void REALUnlockPictureDescription(REALpicture pic);
REALpicture REALNewPicture(int32_t width, int32_t height, int32_t depth);
REALgraphics REALGetPictureGraphics(REALpicture pic);
// False when the host offers no drawing (nothing drawn).
bool REALDrawPicturePrimitive(REALgraphics g, REALpicture pic, const Rect16* rect, int32_t flags);
REALpicture REALBuildPictureFromBuffer(int32_t width, int32_t height, int32_t layout, void* buffer, int32_t rowBytes);
REALpicture REALGetPictureMask(REALpicture pic, bool create);

REALmemoryBlock REALNewMemoryBlock(int32_t size);
void* REALMemoryBlockGetPtr(REALmemoryBlock block);
// -1 when the host cannot tell the block's size (or has no such service).
int32_t REALMemoryBlockGetSize(REALmemoryBlock block);
REALmemoryBlock REALPtrToMemoryBlock(void* data);

REALobject REALnewInstance(const char* className);

REALstring originalREALBuildString(const char* bytes, int32_t length);
void REALSetStringEncoding(REALstring str, uint32_t encoding);
REALstring REALConvertString(REALstring str, uint32_t encoding);
void REALUnlockString(REALstring str);
uint32_t REALGetFontEncoding(const char* fontName);
REALstring REALpathFromFolderItem(REALfolderItem item);

// The instance record of a registered class's object.
template <class Record>
inline Record* InstanceRecord(const REALclassDefinition& cls, REALobject obj) {
    return reinterpret_cast<Record*>(reinterpret_cast<char*>(obj) + cls.forSystemUse);
}

// Registers everything the plugin offers; each plugin defines it.
void PluginEntry();
