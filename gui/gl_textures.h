// Bitmaps as OpenGL textures: the texture object a bitmap carries, the
// upload of its whole image or its dirty rectangles, the shared record of
// texture names (freed in OpenGL only on the render thread) and the check of
// what a new context offers.
#pragma once

#include <cstdint>
#include <vector>

#include "gui/bitmap.h"
#include "gui/gl_api.h"

namespace gui {

class OpenGLRenderer;

// Names live from a bitmap's first draw to the frame after its destruction.
// One reference for the renderer and one for every texture holding a name;
// the record has no lock: it is changed under the root lock or after the
// render thread stopped.
struct TextureNameLists {
    std::vector<uint32_t> liveNames;
    int32_t refCount = 1;
    std::vector<uint32_t> deadNames;

    // Drops one reference, freeing the record at 0.
    static void release(TextureNameLists* lists);
};

class OpenGLTexture : public ITexture {
public:
    // Moves the name to the dead list; no OpenGL call, any thread.
    ~OpenGLTexture() override;

    TextureNameLists* textureLists = nullptr;
    uint32_t name = 0;
};

// Creates the texture on first use and sends what changed since the last upload.
void uploadTexture(const GlApi& api, TextureNameLists* lists, OpenGLTexture* texture, IBitmap* bitmap);

// The bitmap's texture (made when it has none), uploaded; context current.
OpenGLTexture* textureFor(const GlApi& api, TextureNameLists* lists, IBitmap* bitmap);

// Deletes the dead names (and with `all` the live ones too) and empties the lists.
void deleteTextureNames(const GlApi& api, TextureNameLists* lists, bool all);

// Whether a context with these strings can serve: version at least 1.3, the
// non-power-of-two texture extension, and no "MATROX" vendor unless bit 0x10
// of the graphics setting allows it.
bool acceptsContext(const char* version, const char* extensions, const char* vendor, int32_t graphicsMode);

// The whole check on the current context, then the fixed-function state every
// drawing operation relies on.
bool checkCapabilities(OpenGLRenderer& renderer, int32_t graphicsMode);

} // namespace gui
