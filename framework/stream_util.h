// Helpers for reading outside data from seekable byte streams.
#pragma once

#include <cstdint>
#include <istream>

// Bytes between the read position and the end; -1 when the stream cannot
// tell (not seekable). The read position is left unchanged.
int64_t remainingBytes(std::istream& stream);
