/*
 * Binds the renderer's call table to the OpenGL 1.1 functions that opengl32 exports, and adds two
 * helpers that work on a window's device context or the current OpenGL context. The exports are
 * resolved at link time, while newer entry points go through the table's lookup at run time and
 * need a current context. A window gets its pixel format first, then a context is created and made
 * current, and only then can table calls or the pixel read-back do anything.
 */
#include "gui/windows/gl_windows.h"

#include <cstddef>
#include <vector>

using namespace gui::gl;

// The OpenGL 1.1 exports of opengl32, declared here rather than through the
// system header so that exactly what the renderer uses is linked.
extern "C" {
__declspec(dllimport) void WINAPI glClear(GLbitfield);
__declspec(dllimport) void WINAPI glViewport(GLint, GLint, GLsizei, GLsizei);
__declspec(dllimport) void WINAPI glMatrixMode(GLenum);
__declspec(dllimport) void WINAPI glLoadIdentity();
__declspec(dllimport) void WINAPI glOrtho(GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble);
__declspec(dllimport) void WINAPI glVertexPointer(GLint, GLenum, GLsizei, const void*);
__declspec(dllimport) void WINAPI glColorPointer(GLint, GLenum, GLsizei, const void*);
__declspec(dllimport) void WINAPI glTexCoordPointer(GLint, GLenum, GLsizei, const void*);
__declspec(dllimport) void WINAPI glEnable(GLenum);
__declspec(dllimport) void WINAPI glDisable(GLenum);
__declspec(dllimport) void WINAPI glEnableClientState(GLenum);
__declspec(dllimport) void WINAPI glDisableClientState(GLenum);
__declspec(dllimport) void WINAPI glColor4f(GLfloat, GLfloat, GLfloat, GLfloat);
__declspec(dllimport) void WINAPI glDrawArrays(GLenum, GLint, GLsizei);
__declspec(dllimport) void WINAPI glDrawElements(GLenum, GLsizei, GLenum, const void*);
__declspec(dllimport) void WINAPI glScissor(GLint, GLint, GLsizei, GLsizei);
__declspec(dllimport) void WINAPI glGenTextures(GLsizei, GLuint*);
__declspec(dllimport) void WINAPI glDeleteTextures(GLsizei, const GLuint*);
__declspec(dllimport) void WINAPI glBindTexture(GLenum, GLuint);
__declspec(dllimport) void WINAPI glTexParameteri(GLenum, GLenum, GLint);
__declspec(dllimport) void WINAPI
    glTexImage2D(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*);
__declspec(dllimport) void WINAPI
    glTexSubImage2D(GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, const void*);
__declspec(dllimport) void WINAPI glPixelStorei(GLenum, GLint);
__declspec(dllimport) void WINAPI glTexEnvi(GLenum, GLenum, GLint);
__declspec(dllimport) void WINAPI glBlendFunc(GLenum, GLenum);
__declspec(dllimport) void WINAPI glShadeModel(GLenum);
__declspec(dllimport) const uint8_t* WINAPI glGetString(GLenum);
// This and glFinish stay out of the call table; readFramePixels calls them directly.
__declspec(dllimport) void WINAPI glReadPixels(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*);
__declspec(dllimport) void WINAPI glFinish();
}

namespace gui {

namespace {

// x86-64 has one calling convention, so the exports fit the table's pointers.
static_assert(sizeof(void*) == 8, "the call table relies on the x86-64 calling convention");

// wglGetProcAddress finds nothing without a current context, so a null result can mean that as
// well as an unsupported name.
void* lookUp(const char* name) {
    PROC p = wglGetProcAddress(name);
    // Some drivers answer small integers instead of null for unknown names.
    const auto v = reinterpret_cast<std::intptr_t>(p);
    if (v == 0 || v == 1 || v == 2 || v == 3 || v == -1) return nullptr;
    return reinterpret_cast<void*>(p);
}

GlApi makeApi() {
    GlApi a;
    a.clear = glClear;
    a.viewport = glViewport;
    a.matrixMode = glMatrixMode;
    a.loadIdentity = glLoadIdentity;
    a.ortho = glOrtho;
    a.vertexPointer = glVertexPointer;
    a.colorPointer = glColorPointer;
    a.texCoordPointer = glTexCoordPointer;
    a.enable = glEnable;
    a.disable = glDisable;
    a.enableClientState = glEnableClientState;
    a.disableClientState = glDisableClientState;
    a.color4f = glColor4f;
    a.drawArrays = glDrawArrays;
    a.drawElements = glDrawElements;
    a.scissor = glScissor;
    a.genTextures = glGenTextures;
    a.deleteTextures = glDeleteTextures;
    a.bindTexture = glBindTexture;
    a.texParameteri = glTexParameteri;
    a.texImage2D = glTexImage2D;
    a.texSubImage2D = glTexSubImage2D;
    a.pixelStorei = glPixelStorei;
    a.texEnvi = glTexEnvi;
    a.blendFunc = glBlendFunc;
    a.shadeModel = glShadeModel;
    a.getString = glGetString;
    a.getProcAddress = lookUp;
    return a;
}

} // namespace

// The table is built on the first call, and C++ makes that initialisation thread-safe, so the
// reference stays valid and can be shared between threads. No context is needed yet, because only
// exports and the lookup function are stored.
const GlApi& openGlApi() {
    static const GlApi api = makeApi();
    return api;
}

// Needs a current context and room for w * h words in `out`; an empty size leaves `out` untouched.
// With double buffering the default read source is the back buffer, whose contents are undefined
// after a swap, so read before presenting.
void readFramePixels(int32_t w, int32_t h, uint32_t* out) {
    if (w <= 0 || h <= 0) return;
    glFinish();
    glPixelStorei(PACK_ALIGNMENT, 4);
    // Both factors are widened before multiplying, so a large frame cannot overflow 32 bits.
    std::vector<uint32_t> rows(std::size_t(w) * std::size_t(h));
    glReadPixels(0, 0, w, h, BGRA, UNSIGNED_BYTE, rows.data());
    // OpenGL's rows run bottom-up; the words carry the real alpha.
    for (int32_t y = 0; y < h; ++y) {
        // With h = 3, output row 0 comes from OpenGL row 2 and output row 2 from row 0.
        const uint32_t* src = rows.data() + std::size_t(h - 1 - y) * std::size_t(w);
        uint32_t* dst = out + std::size_t(y) * std::size_t(w);
        // The XOR flips only the top byte, turning alpha into 255 - alpha: opaque 0xFF102030
        // becomes 0x00102030.
        for (int32_t x = 0; x < w; ++x) dst[x] = src[x] ^ 0xFF000000u;
    }
}

// Must succeed before wglCreateContext is called for this DC. Windows lets a window's pixel format
// be set only once, so a different format needs a new window.
bool setWindowPixelFormat(HDC dc) {
    static_assert(sizeof(PIXELFORMATDESCRIPTOR) == 40);
    // Zeroing leaves the depth and stencil sizes at 0, so neither is requested.
    PIXELFORMATDESCRIPTOR pfd = {};
    pfd.nSize = sizeof(pfd);
    pfd.nVersion = 1;
    pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    pfd.iPixelType = PFD_TYPE_RGBA;
    pfd.cColorBits = 24;
    pfd.cAlphaBits = 8;
    const int format = ChoosePixelFormat(dc, &pfd);
    // ChoosePixelFormat returns the nearest match, or 0 on failure, in which case SetPixelFormat
    // is skipped.
    return format != 0 && SetPixelFormat(dc, format, &pfd);
}

} // namespace gui
