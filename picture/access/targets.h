// The instruction sets of the wider paths, as function attributes: every
// function of a `_ssse3`, `_avx`, `_avx2` or `_avx2fma` file carries its
// file's one, and runs only where LanesInUse() reaches that level.
#pragma once

#define TARGET_SSSE3 __attribute__((target("ssse3")))
#define TARGET_AVX __attribute__((target("avx")))
#define TARGET_AVX2 __attribute__((target("avx2")))
#define TARGET_AVX2_FMA __attribute__((target("avx2,fma")))
