#include "dsp/cpu_features.h"

bool cpuHasAvx() {
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
    // Also checks that the operating system saves the AVX registers.
    static const bool available = __builtin_cpu_supports("avx");
    return available;
#else
    return false;
#endif
}

bool cpuHasAvx512vl() {
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
    // The AVX-512 features are reported only when the operating system saves
    // their registers.
    static const bool available =
        cpuHasAvx() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
    return available;
#else
    return false;
#endif
}
