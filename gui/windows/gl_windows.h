// The system's OpenGL library (opengl32) behind the renderer's call table,
// and the read-back of a frame for tests and diagnostics.
#pragma once

#include <windows.h>

#include <cstdint>

#include "gui/gl_api.h"

namespace gui {

// The table of opengl32's entry points; extension entry points are looked up
// with wglGetProcAddress for the context current on the calling thread.
const GlApi& openGlApi();

// Reads the w x h pixels of the current draw buffer at (0, 0), top row first,
// as bitmap pixel words (premultiplied, 255 - alpha in the top byte).
void readFramePixels(int32_t w, int32_t h, uint32_t* out);

// Pixel format of the accelerated windows: double-buffered RGBA, 24 colour
// and 8 alpha bits, no depth or stencil. False when the DC cannot take it.
bool setWindowPixelFormat(HDC dc);

} // namespace gui
