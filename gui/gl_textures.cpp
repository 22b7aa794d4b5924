/*
 * Moves bitmap pixels into OpenGL textures and prepares a new context for drawing them.
 * checkCapabilities judges the context, loads the multitexture entry points, then sets two texture
 * units that scale a bitmap by the vertex alpha and by a mask. textureFor gives a bitmap its
 * texture object and has uploadTexture bring the pixels up to date. Names made there are recorded
 * in a reference-counted TextureNameLists: destroying a texture only moves its name to the dead
 * list, and deleteTextureNames later frees it with a context current.
 */
#include "gui/gl_textures.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "gui/gl_renderer.h"

namespace gui {

// The pointers are cleared first so that a failed reload leaves none from an earlier context. True
// needs all three, since callers use them without checking.
bool GlMultitexture::load(const GlApi& api) {
    activeTexture = nullptr;
    clientActiveTexture = nullptr;
    multiTexCoord2f = nullptr;
    if (!api.getProcAddress) return false;
    activeTexture = reinterpret_cast<void (*)(gl::GLenum)>(api.getProcAddress("glActiveTexture"));
    clientActiveTexture = reinterpret_cast<void (*)(gl::GLenum)>(api.getProcAddress("glClientActiveTexture"));
    multiTexCoord2f =
        reinterpret_cast<void (*)(gl::GLenum, gl::GLfloat, gl::GLfloat)>(api.getProcAddress("glMultiTexCoord2f"));
    return activeTexture && clientActiveTexture && multiTexCoord2f;
}

void TextureNameLists::release(TextureNameLists* lists) {
    if (lists && --lists->refCount == 0) delete lists;
}

OpenGLTexture::~OpenGLTexture() {
    // uploadTexture sets textureLists together with the name, so a texture that was never uploaded
    // has nothing to give back.
    if (!textureLists) return;
    auto& live = textureLists->liveNames;
    live.erase(std::remove(live.begin(), live.end(), name), live.end());
    // The name goes in before the release, which may free the record.
    textureLists->deadNames.push_back(name);
    TextureNameLists::release(textureLists);
}

void uploadTexture(const GlApi& api, TextureNameLists* lists, OpenGLTexture* texture, IBitmap* bitmap) {
    using namespace gl;
    if (texture->name == 0) {
        GLuint name = 0;
        api.genTextures(1, &name);
        texture->textureLists = lists;
        texture->name = name;
        // Keeps the record alive until this texture's destructor releases it, even if the renderer
        // has dropped its own reference by then.
        ++lists->refCount;
        lists->liveNames.push_back(name);
        api.bindTexture(TEXTURE_2D, name);
        api.texParameteri(TEXTURE_2D, TEXTURE_WRAP_S, GLint(CLAMP_TO_EDGE));
        api.texParameteri(TEXTURE_2D, TEXTURE_WRAP_T, GLint(CLAMP_TO_EDGE));
        // Bitmaps are drawn at their own pixel size: no filtering.
        api.texParameteri(TEXTURE_2D, TEXTURE_MAG_FILTER, GLint(NEAREST));
        api.texParameteri(TEXTURE_2D, TEXTURE_MIN_FILTER, GLint(NEAREST));
    } else {
        api.bindTexture(TEXTURE_2D, texture->name);
    }
    const PixelRect size = bitmap->pixelRect();
    const int32_t w = size.width(), h = size.height();
    const uint32_t* pixels = static_cast<const IBitmap*>(bitmap)->pixels();
    switch (bitmap->uploadState()) {
        case IBitmap::UploadWhole:
            api.texImage2D(TEXTURE_2D, 0, GLint(RGBA), w, h, 0, BGRA, UNSIGNED_BYTE, pixels);
            break;
        case IBitmap::UploadDirtyRects: {
            const PixelRect* rects = nullptr;
            const int32_t n = bitmap->dirtyRects(&rects);
            // The row length lets each rectangle be sent straight from the image.
            api.pixelStorei(UNPACK_ROW_LENGTH, w);
            for (int32_t i = 0; i < n; ++i) {
                const PixelRect& r = rects[i];
                if (r.isEmpty()) continue;
                // The source starts at the rectangle's corner, counted in rows of w pixels: left
                // 10, top 2 in an image 100 wide is pixel 210.
                api.texSubImage2D(TEXTURE_2D, 0, r.left, r.top, r.width(), r.height(), BGRA, UNSIGNED_BYTE,
                                  pixels + std::ptrdiff_t(r.top) * w + r.left);
            }
            // Back to 0, meaning rows as wide as the upload itself. Left at w, it would skew later
            // uploads of bitmaps with another width.
            api.pixelStorei(UNPACK_ROW_LENGTH, 0);
            break;
        }
        // In any other state no pixels are sent, but the texture has been bound above all the
        // same.
        default:
            break;
    }
    bitmap->markUploaded();
}

// The stored texture is cast unchecked, so bitmaps drawn here may carry only OpenGLTexture
// objects. The upload step runs on each call and leaves the texture bound to TEXTURE_2D for the
// caller.
OpenGLTexture* textureFor(const GlApi& api, TextureNameLists* lists, IBitmap* bitmap) {
    auto* texture = static_cast<OpenGLTexture*>(bitmap->texture());
    if (!texture) {
        texture = new OpenGLTexture;
        bitmap->setTexture(texture);
    }
    uploadTexture(api, lists, texture, bitmap);
    return texture;
}

// Clearing each list after its delete keeps a second call from deleting the same names again, when
// OpenGL may already have handed them out anew.
void deleteTextureNames(const GlApi& api, TextureNameLists* lists, bool all) {
    if (!lists) return;
    if (!lists->deadNames.empty()) {
        api.deleteTextures(gl::GLsizei(lists->deadNames.size()), lists->deadNames.data());
        lists->deadNames.clear();
    }
    if (all && !lists->liveNames.empty()) {
        api.deleteTextures(gl::GLsizei(lists->liveNames.size()), lists->liveNames.data());
        lists->liveNames.clear();
    }
}

bool acceptsContext(const char* version, const char* extensions, const char* vendor, int32_t graphicsMode) {
    int major = 0, minor = 0;
    // Both numbers have to parse from the start of the string: "2.1 Mesa" gives 2 and 1, while a
    // string that opens with letters is refused.
    if (!version || std::sscanf(version, "%d.%d", &major, &minor) != 2) return false;
    if (major < 1 || (major == 1 && minor < 3)) return false;
    if (!extensions || !std::strstr(extensions, "GL_ARB_texture_non_power_of_two")) return false;
    if (!(graphicsMode & 0x10) && vendor) {
        std::string upper(vendor);
        // The cast matters: toupper is undefined for negative values, which a plain char can hold.
        for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
        if (upper.find("MATROX") != std::string::npos) return false;
    }
    return true;
}

bool checkCapabilities(OpenGLRenderer& renderer, int32_t graphicsMode) {
    using namespace gl;
    const GlApi& api = renderer.api;
    auto text = [&](GLenum name) { return reinterpret_cast<const char*>(api.getString(name)); };
    if (!acceptsContext(text(VERSION), text(EXTENSIONS), text(VENDOR), graphicsMode)) return false;
    // Loaded before any state is set, because the setup of unit 1 goes through these pointers.
    if (!renderer.multitexture.load(api)) return false;
    const GlMultitexture& mt = renderer.multitexture;

    api.matrixMode(MODELVIEW);
    api.loadIdentity();
    api.shadeModel(SMOOTH);
    api.disable(DEPTH_TEST);

    // Unit 0: the texture's colour scaled by the vertex alpha, its inverted
    // alpha turned back and scaled the same way.
    auto env = [&](GLenum name, GLenum value) { api.texEnvi(TEXTURE_ENV, name, GLint(value)); };
    // texEnvi acts on the active unit, which is unit 0 in a new context. An opaque pixel has 0 in
    // its inverted alpha, so with vertex alpha 0.5 it leaves this unit as colour * 0.5 and alpha
    // (1 - 0) * 0.5 = 0.5.
    env(TEXTURE_ENV_MODE, COMBINE);
    env(COMBINE_RGB, MODULATE);
    env(SOURCE0_RGB, PREVIOUS);
    env(OPERAND0_RGB, SRC_ALPHA);
    env(SOURCE1_RGB, TEXTURE);
    env(OPERAND1_RGB, SRC_COLOR);
    env(COMBINE_ALPHA, MODULATE);
    env(SOURCE0_ALPHA, PREVIOUS);
    env(OPERAND0_ALPHA, SRC_ALPHA);
    env(SOURCE1_ALPHA, TEXTURE);
    env(OPERAND1_ALPHA, ONE_MINUS_SRC_ALPHA);

    // Premultiplied blending.
    api.enable(BLEND);
    // Colours arrive already scaled by alpha, so they are added with factor ONE; SRC_ALPHA would
    // scale them twice.
    api.blendFunc(ONE, ONE_MINUS_SRC_ALPHA);

    // Unit 1: the mask's alpha scales everything unit 0 gave.
    mt.activeTexture(TEXTURE1);
    // A mask alpha byte of 0 lets everything through, 255 nothing.
    env(TEXTURE_ENV_MODE, COMBINE);
    env(COMBINE_RGB, MODULATE);
    env(SOURCE0_RGB, PREVIOUS);
    env(OPERAND0_RGB, SRC_COLOR);
    env(SOURCE1_RGB, TEXTURE);
    env(OPERAND1_RGB, ONE_MINUS_SRC_ALPHA);
    env(COMBINE_ALPHA, MODULATE);
    env(SOURCE0_ALPHA, PREVIOUS);
    env(OPERAND0_ALPHA, SRC_ALPHA);
    env(SOURCE1_ALPHA, TEXTURE);
    env(OPERAND1_ALPHA, ONE_MINUS_SRC_ALPHA);
    // Later binds, such as those in uploadTexture, act on the active unit and so need unit 0 back.
    mt.activeTexture(TEXTURE0);

    api.enableClientState(VERTEX_ARRAY);
    // OpenGL keeps the address, not a copy, so both coordinate arrays must stay in place while
    // drawing uses them. Each unit has its own pointer, picked by clientActiveTexture.
    api.texCoordPointer(2, FLOAT, 0, renderer.texCoords);
    mt.clientActiveTexture(TEXTURE1);
    api.texCoordPointer(2, FLOAT, 0, renderer.maskTexCoords);
    mt.clientActiveTexture(TEXTURE0);
    api.enableClientState(COLOR_ARRAY);

    renderer.texturing = false;
    renderer.constantColorMode = false;
    return true;
}

} // namespace gui
