#include "testhost/buffers.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace th {

namespace {
size_t PageSize() {
    static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return page;
}
size_t PagesFor(size_t bytes) { return (bytes + PageSize() - 1) / PageSize() * PageSize(); }
}  // namespace

HostBuffer AllocateHostBuffer(size_t bytes, bool guarded) {
    HostBuffer b;
    b.bytes = bytes;
    if (!guarded) {
        b.data = static_cast<unsigned char*>(calloc(bytes ? bytes : 1, 1));
        return b;
    }
    // The buffer's pages, then one that no one may touch; the buffer is moved
    // up so that its last byte is the last before the guard.
    const size_t body = PagesFor(bytes);
    if (body > SIZE_MAX - PageSize()) return b;
    void* region = mmap(nullptr, body + PageSize(), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (region == MAP_FAILED) return b;
    unsigned char* base = static_cast<unsigned char*>(region);
    if (mprotect(base + body, PageSize(), PROT_NONE) != 0) {
        munmap(region, body + PageSize());
        return b;
    }
    b.data = base + body - bytes;
    b.guarded = true;
    return b;
}

void FreeHostBuffer(HostBuffer& b) {
    if (!b.data) return;
    if (b.guarded) {
        const size_t body = PagesFor(b.bytes);
        munmap(b.data + b.bytes - body, body + PageSize());
    } else {
        free(b.data);
    }
    b = HostBuffer{};
}

}  // namespace th
