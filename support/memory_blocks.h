// MemoryBlocks made from bytes.
#pragma once

#include <stdint.h>

#include "host/rb_plugin.h"

// A new MemoryBlock holding a copy of the bytes (one reference for the caller), or nil.
REALmemoryBlock REALBuildMemoryblock(const void* bytes, int32_t length);
