// The OpenGL 1.x calls the accelerated renderer makes, as a table of function
// pointers: the window layer fills it from the system's OpenGL library, tests
// fill it with recorders. The enum values are those of the OpenGL ABI.
//
// On x86-64 Windows the system's calling convention is the only one, so plain
// function pointers match the library's exports.
#pragma once

#include <cstdint>

namespace gui {

namespace gl {
using GLenum = uint32_t;
using GLuint = uint32_t;
using GLint = int32_t;
using GLsizei = int32_t;
using GLfloat = float;
using GLdouble = double;
using GLbitfield = uint32_t;

// The values are fixed by the ABI; a wrong one still compiles and shows only as a GL error or
// wrong drawing.
constexpr GLenum TRIANGLE_STRIP = 0x0005;
// As source factor, ONE suits colours already multiplied by their alpha, SRC_ALPHA those that are
// not.
constexpr GLenum ONE = 1;
constexpr GLenum SRC_COLOR = 0x0300;
constexpr GLenum SRC_ALPHA = 0x0302;
constexpr GLenum ONE_MINUS_SRC_ALPHA = 0x0303;
constexpr GLenum DEPTH_TEST = 0x0B71;
constexpr GLenum BLEND = 0x0BE2;
constexpr GLenum SCISSOR_TEST = 0x0C11;
// Counted in pixels, not bytes; 0 means rows as wide as the upload. To upload a 10 pixel wide part
// of a 256 pixel wide bitmap it must be 256. The setting stays until changed, so it affects later
// uploads too.
constexpr GLenum UNPACK_ROW_LENGTH = 0x0CF2;
constexpr GLenum PACK_ALIGNMENT = 0x0D05;
constexpr GLenum TEXTURE_2D = 0x0DE1;
constexpr GLenum UNSIGNED_BYTE = 0x1401;
// Indices of this type reach vertex 65535; larger batches need UNSIGNED_INT.
constexpr GLenum UNSIGNED_SHORT = 0x1403;
constexpr GLenum UNSIGNED_INT = 0x1405;
constexpr GLenum FLOAT = 0x1406;
constexpr GLenum MODELVIEW = 0x1700;
constexpr GLenum PROJECTION = 0x1701;
constexpr GLenum TEXTURE = 0x1702;
constexpr GLenum RGBA = 0x1908;
constexpr GLenum SMOOTH = 0x1D01;
constexpr GLenum VENDOR = 0x1F00;
constexpr GLenum RENDERER = 0x1F01;
constexpr GLenum VERSION = 0x1F02;
constexpr GLenum EXTENSIONS = 0x1F03;
constexpr GLenum MODULATE = 0x2100;
constexpr GLenum TEXTURE_ENV_MODE = 0x2200;
constexpr GLenum TEXTURE_ENV = 0x2300;
constexpr GLenum NEAREST = 0x2600;
constexpr GLenum TEXTURE_MAG_FILTER = 0x2800;
// The GL default for this filter expects mipmaps, so a texture with only level 0 does not count as
// complete until the filter is set to one such as NEAREST.
constexpr GLenum TEXTURE_MIN_FILTER = 0x2801;
constexpr GLenum TEXTURE_WRAP_S = 0x2802;
constexpr GLenum TEXTURE_WRAP_T = 0x2803;
constexpr GLbitfield COLOR_BUFFER_BIT = 0x4000;
// Names the order of uploaded pixels, not a storage format; RGBA serves for that. With
// UNSIGNED_BYTE the bytes run blue, green, red, alpha, which is a 0xAARRGGBB word on a
// little-endian machine.
constexpr GLenum BGRA = 0x80E1;
// The array names go to enableClientState, not to enable.
constexpr GLenum VERTEX_ARRAY = 0x8074;
constexpr GLenum COLOR_ARRAY = 0x8076;
constexpr GLenum TEXTURE_COORD_ARRAY = 0x8078;
constexpr GLenum CLAMP_TO_EDGE = 0x812F;
constexpr GLenum TEXTURE0 = 0x84C0;
constexpr GLenum TEXTURE1 = 0x84C1;
// The source and operand settings below take effect only while TEXTURE_ENV_MODE is COMBINE.
constexpr GLenum COMBINE = 0x8570;
constexpr GLenum COMBINE_RGB = 0x8571;
constexpr GLenum COMBINE_ALPHA = 0x8572;
// The result of the unit before; on unit 0 it is the incoming vertex colour.
constexpr GLenum PREVIOUS = 0x8578;
constexpr GLenum SOURCE0_RGB = 0x8580;
constexpr GLenum SOURCE1_RGB = 0x8581;
constexpr GLenum SOURCE0_ALPHA = 0x8588;
constexpr GLenum SOURCE1_ALPHA = 0x8589;
constexpr GLenum OPERAND0_RGB = 0x8590;
constexpr GLenum OPERAND1_RGB = 0x8591;
constexpr GLenum OPERAND0_ALPHA = 0x8598;
constexpr GLenum OPERAND1_ALPHA = 0x8599;
} // namespace gl

// Every entry starts null and must be filled before it is called. The GL calls act on the context
// current on the calling thread.
struct GlApi {
    void (*clear)(gl::GLbitfield mask) = nullptr;
    void (*viewport)(gl::GLint x, gl::GLint y, gl::GLsizei w, gl::GLsizei h) = nullptr;
    void (*matrixMode)(gl::GLenum mode) = nullptr;
    void (*loadIdentity)() = nullptr;
    // Multiplies onto the matrix chosen by matrixMode, so loadIdentity must come first or
    // projections pile up.
    void (*ortho)(gl::GLdouble l, gl::GLdouble r, gl::GLdouble b, gl::GLdouble t, gl::GLdouble n,
                  gl::GLdouble f) = nullptr;
    // For arrays in client memory GL keeps only the pointer and reads the data at the draw call,
    // so the buffer must stay alive and in place until then.
    void (*vertexPointer)(gl::GLint size, gl::GLenum type, gl::GLsizei stride, const void* p) = nullptr;
    void (*colorPointer)(gl::GLint size, gl::GLenum type, gl::GLsizei stride, const void* p) = nullptr;
    void (*texCoordPointer)(gl::GLint size, gl::GLenum type, gl::GLsizei stride, const void* p) = nullptr;
    void (*enable)(gl::GLenum cap) = nullptr;
    void (*disable)(gl::GLenum cap) = nullptr;
    void (*enableClientState)(gl::GLenum array) = nullptr;
    void (*disableClientState)(gl::GLenum array) = nullptr;
    void (*color4f)(gl::GLfloat r, gl::GLfloat g, gl::GLfloat b, gl::GLfloat a) = nullptr;
    void (*drawArrays)(gl::GLenum mode, gl::GLint first, gl::GLsizei count) = nullptr;
    void (*drawElements)(gl::GLenum mode, gl::GLsizei count, gl::GLenum type, const void* indices) = nullptr;
    // y counts from the bottom of the window: rows 10 to 30 from the top of a 100 pixel high
    // window need y = 70 and h = 20.
    void (*scissor)(gl::GLint x, gl::GLint y, gl::GLsizei w, gl::GLsizei h) = nullptr;
    void (*genTextures)(gl::GLsizei n, gl::GLuint* names) = nullptr;
    void (*deleteTextures)(gl::GLsizei n, const gl::GLuint* names) = nullptr;
    void (*bindTexture)(gl::GLenum target, gl::GLuint name) = nullptr;
    void (*texParameteri)(gl::GLenum target, gl::GLenum name, gl::GLint value) = nullptr;
    // Null pixels allocate the texture without filling it; texSubImage2D can then replace parts,
    // but cannot enlarge it.
    void (*texImage2D)(gl::GLenum target, gl::GLint level, gl::GLint internalFormat, gl::GLsizei w, gl::GLsizei h,
                       gl::GLint border, gl::GLenum format, gl::GLenum type, const void* pixels) = nullptr;
    void (*texSubImage2D)(gl::GLenum target, gl::GLint level, gl::GLint x, gl::GLint y, gl::GLsizei w, gl::GLsizei h,
                          gl::GLenum format, gl::GLenum type, const void* pixels) = nullptr;
    void (*pixelStorei)(gl::GLenum name, gl::GLint value) = nullptr;
    void (*texEnvi)(gl::GLenum target, gl::GLenum name, gl::GLint value) = nullptr;
    void (*blendFunc)(gl::GLenum src, gl::GLenum dst) = nullptr;
    void (*shadeModel)(gl::GLenum mode) = nullptr;
    const uint8_t* (*getString)(gl::GLenum name) = nullptr;
    // Looks up an extension entry point by name (null when absent).
    void* (*getProcAddress)(const char* name) = nullptr;
};

// The 1.3 multitexture entry points, looked up per thread through getProcAddress.
struct GlMultitexture {
    // Selects the unit for bindTexture, texEnvi and enabling TEXTURE_2D. It does not affect
    // texCoordPointer, which follows clientActiveTexture, so code that sets up a second unit has
    // to switch both.
    void (*activeTexture)(gl::GLenum unit) = nullptr;
    void (*clientActiveTexture)(gl::GLenum unit) = nullptr;
    void (*multiTexCoord2f)(gl::GLenum unit, gl::GLfloat s, gl::GLfloat t) = nullptr;

    // False when any of the three is missing.
    bool load(const GlApi& api);
};

} // namespace gui
