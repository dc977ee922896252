/*
 * Copies a caller's bytes into a newly allocated host memory block, and releases the block again
 * if the host gives no data pointer.
 */
#include "support/memory_blocks.h"

#include <string.h>

#include "host/host_services.h"

REALmemoryBlock REALBuildMemoryblock(const void* bytes, int32_t length) {
    if (!bytes || length < 1) return nullptr;
    REALmemoryBlock block = REALNewMemoryBlock(length);
    if (!block) return nullptr;
    void* data = REALMemoryBlockGetPtr(block);
    if (!data) {
        REALUnlockObject(block);
        return nullptr;
    }
    memcpy(data, bytes, static_cast<size_t>(length));
    return block;
}
