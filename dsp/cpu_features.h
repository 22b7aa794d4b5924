// What the processor offers the vector kernels, checked once per process.
#pragma once

// True when the processor and the operating system run AVX.
bool cpuHasAvx();
// True when the processor and the operating system run AVX-512F with the
// 256-bit forms of AVX-512VL (and AVX).
bool cpuHasAvx512vl();
