// Buffers this host hands to plugins (MemoryBlock data, string text).  With
// guard pages on, each ends against an inaccessible page, so a plugin that
// reads or writes one byte past the end faults at once, under any build.
#pragma once

#include <cstddef>

namespace th {

struct HostBuffer {
    unsigned char* data = nullptr;  // zero-filled
    size_t bytes = 0;
    bool guarded = false;
};

// Null data when memory runs out.
HostBuffer AllocateHostBuffer(size_t bytes, bool guarded);
void FreeHostBuffer(HostBuffer& buffer);

}  // namespace th
