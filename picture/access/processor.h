// What the processor offers beyond SSE2, asked once.  Kernels with a wider
// path take it only when it is offered and in use; tests switch it off to
// check the SSE2 path gives the same words.
#pragma once

// 256-bit double and float lanes (AVX), with the system saving their registers.
bool ProcessorHasAvx();
// 256-bit integer lanes as well (AVX2).
bool ProcessorHasAvx2();

// Whether kernels take their AVX and AVX2 paths: where offered, unless
// switched off.
bool AvxInUse();
bool Avx2InUse();
void UseAvx(bool avx);
