// What the processor offers beyond SSE2, asked once.  Kernels with a wider
// path take it only when it is offered and in use; tests switch it off to
// check the SSE2 path gives the same words.
#pragma once

// 256-bit double lanes (AVX), with the system saving their registers.
bool ProcessorHasAvx();

// Whether kernels take their AVX paths: where offered, unless switched off.
bool AvxInUse();
void UseAvx(bool avx);
