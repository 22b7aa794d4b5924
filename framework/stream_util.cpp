/*
 * Measures the rest of a stream by seeking its buffer to the end and back.
 */
#include "framework/stream_util.h"

int64_t remainingBytes(std::istream& stream) {
    std::streambuf* buffer = stream.rdbuf();
    if (!buffer || stream.fail()) return -1;
    const std::streampos here = buffer->pubseekoff(0, std::ios::cur, std::ios::in);
    if (here == std::streampos(-1)) return -1;
    const std::streampos end = buffer->pubseekoff(0, std::ios::end, std::ios::in);
    // Restored before end is checked, so a failed end seek still keeps the position.
    buffer->pubseekpos(here, std::ios::in);
    if (end == std::streampos(-1) || end < here) return -1;
    return static_cast<int64_t>(end - here);
}
