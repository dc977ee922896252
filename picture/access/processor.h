// What the processor offers beyond SSE2, asked once.  Kernels with a wider
// path take it only when it is offered and in use; tests keep every kernel
// to SSE2 to check that path gives the same words.
#pragma once

// SSSE3 byte shuffles.
bool ProcessorHasSsse3();
// 256-bit double and float lanes (AVX), with the system saving their registers.
bool ProcessorHasAvx();
// 256-bit integer lanes as well (AVX2).
bool ProcessorHasAvx2();
// AVX2 with fused multiply-add, for paths that do not depend on its rounding.
bool ProcessorHasAvx2Fma();

// Whether kernels take each wider path: where offered, unless kept to SSE2.
bool Ssse3InUse();
bool AvxInUse();
bool Avx2InUse();
bool Avx2FmaInUse();

// KeepToSse2(true) sends every kernel down its SSE2 path (for tests of that
// path); KeepToSse2(false) lets each take the widest the processor offers.
void KeepToSse2(bool keep);
