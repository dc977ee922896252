// The instruction sets of the wider paths, as function attributes: every
// function of a `_ssse3`, `_avx`, `_avx2`, `_avx2fma` or `_avx512` file
// carries its file's one, and runs only where LevelInUse() reaches that level.
#pragma once

#define TARGET_SSSE3 __attribute__((target("ssse3")))
#define TARGET_AVX __attribute__((target("avx")))
#define TARGET_AVX2 __attribute__((target("avx2")))
#define TARGET_AVX2_FMA __attribute__((target("avx2,fma")))
#define TARGET_AVX512 __attribute__((target("avx512f,avx512bw,avx512dq,avx512vl")))
