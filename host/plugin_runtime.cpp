// The little of the C++ runtime a plugin needs, so that none of the runtime
// library is linked in (its random devices, threads and unwinder bind C
// library symbols far newer than the systems the plugins load on).
//
// Nothing may be thrown into the host, and the plugins are built without
// exceptions: operator new answers null when memory runs out (new-expressions
// are compiled to test for it), and the hooks the library headers call where
// they would throw end the process, which no plugin code path reaches: every
// size is checked before it is asked for.
#include <bits/functexcept.h>
#include <stdlib.h>

#include <cstddef>
#include <new>

void* operator new(std::size_t bytes) { return malloc(bytes ? bytes : 1); }
void* operator new[](std::size_t bytes) { return malloc(bytes ? bytes : 1); }
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept { return malloc(bytes ? bytes : 1); }
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept { return malloc(bytes ? bytes : 1); }

void operator delete(void* block) noexcept { free(block); }
void operator delete[](void* block) noexcept { free(block); }
void operator delete(void* block, std::size_t) noexcept { free(block); }
void operator delete[](void* block, std::size_t) noexcept { free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { free(block); }

// Called through a pure virtual function during construction or destruction.
extern "C" void __cxa_pure_virtual() { abort(); }

namespace std {
void __throw_bad_alloc() { abort(); }
void __throw_bad_array_new_length() { abort(); }
void __throw_length_error(const char*) { abort(); }
void __throw_out_of_range(const char*) { abort(); }
void __throw_out_of_range_fmt(const char*, ...) { abort(); }
void __throw_logic_error(const char*) { abort(); }
void __throw_invalid_argument(const char*) { abort(); }
void __throw_bad_function_call() { abort(); }
}  // namespace std
