/*
 * Reads the calling thread's MXCSR here, which keeps xmmintrin.h out of the header.
 */
#include "framework/test_processor.h"

#include <xmmintrin.h>

namespace frameworktest {
unsigned TestProcessor::currentMxcsr() { return _mm_getcsr(); }
} // namespace frameworktest
