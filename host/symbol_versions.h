// Included ahead of every plugin source file (see krv_plugin_code in
// CMakeLists.txt).  The plugins load into programs on systems as old as
// glibc 2.3, so each reference to a C library function must bind to a symbol
// version those systems have.  Where a math function gained a new version
// since (exp, log, pow and exp2, log2 in 2.29; their float forms in 2.27;
// exp10f in 2.32; hypot in 2.35; lgamma in 2.23) the linker would pick the
// new one: these directives keep the first.  The old entry points compute
// the same values; they differ only in how they report domain errors
// (errno), which the plugins never read.  A directive for a function a file
// does not call has no effect.
#pragma once

#if defined(__i386__)
#define KRV_FIRST_MATH_VERSION "GLIBC_2.0"
#define KRV_C99_MATH_VERSION "GLIBC_2.1"
#elif defined(__x86_64__)
#define KRV_FIRST_MATH_VERSION "GLIBC_2.2.5"
#define KRV_C99_MATH_VERSION "GLIBC_2.2.5"
#endif

#ifdef KRV_FIRST_MATH_VERSION
#define KRV_BIND_VERSION(name, version) __asm__(".symver " #name "," #name "@" version)
KRV_BIND_VERSION(exp, KRV_FIRST_MATH_VERSION);
KRV_BIND_VERSION(log, KRV_FIRST_MATH_VERSION);
KRV_BIND_VERSION(pow, KRV_FIRST_MATH_VERSION);
KRV_BIND_VERSION(expf, KRV_FIRST_MATH_VERSION);
KRV_BIND_VERSION(logf, KRV_FIRST_MATH_VERSION);
KRV_BIND_VERSION(powf, KRV_FIRST_MATH_VERSION);
KRV_BIND_VERSION(hypot, KRV_FIRST_MATH_VERSION);
KRV_BIND_VERSION(hypotf, KRV_FIRST_MATH_VERSION);
KRV_BIND_VERSION(lgamma, KRV_FIRST_MATH_VERSION);
KRV_BIND_VERSION(lgammaf, KRV_FIRST_MATH_VERSION);
KRV_BIND_VERSION(lgammal, KRV_FIRST_MATH_VERSION);
KRV_BIND_VERSION(fmod, KRV_FIRST_MATH_VERSION);
KRV_BIND_VERSION(fmodf, KRV_FIRST_MATH_VERSION);
KRV_BIND_VERSION(exp2, KRV_C99_MATH_VERSION);
KRV_BIND_VERSION(log2, KRV_C99_MATH_VERSION);
KRV_BIND_VERSION(exp2f, KRV_C99_MATH_VERSION);
KRV_BIND_VERSION(log2f, KRV_C99_MATH_VERSION);
KRV_BIND_VERSION(exp10f, KRV_C99_MATH_VERSION);
#undef KRV_BIND_VERSION
#endif
