// What the processor offers the vector kernels, checked once per process.
#pragma once

// True when the processor and the operating system run AVX.
bool cpuHasAvx();
