/*
 * Checks the OpenGL renderer without a graphics context by giving it a table of fake entry points
 * that log the arguments they receive. Tests draw through the renderer and compare the log with
 * the exact calls expected. The lambdas capture nothing and reach the log through one global
 * pointer, which the fixture sets before the first frame and clears at the end. Frame starts and
 * earlier draws write to the log too, so tests empty it before the step they measure. Covered are
 * texture upload and deletion, the choice of usable contexts, and the caching of colour and array
 * state.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gui/bitmap.h"
#include "gui/gl_renderer.h"
#include "gui/gl_textures.h"

namespace {

using namespace gui::gl;
using gui::Color;
using gui::DeviceBacking;
using gui::PixelRect;
using gui::Rect;

// One recorded OpenGL call: its name and its integer arguments.
struct TextureCall {
    std::string name;
    std::vector<int64_t> args;
    // Compared as an address and not followed, so a test can tell which memory was passed but not
    // what it held at the time.
    const void* pointer = nullptr;
};

// The strings and the multitexture switch are read when the renderer asks for them, so a test can
// change them and run the capability check again on the same fixture.
struct FakeGl {
    std::vector<TextureCall> calls;
    // Starts at 1 because OpenGL reserves texture name 0 for the default texture. Deleted names
    // are not handed out again, so the first texture of a test is 1 and the second is 2.
    uint32_t nextName = 1;
    std::string version = "4.5 (Compatibility Profile) Mesa 22.3.6";
    std::string extensions = "GL_ARB_multitexture GL_ARB_texture_non_power_of_two GL_EXT_bgra";
    std::string vendor = "Mesa";
    bool multitexture = true;

    int count(const std::string& name) const {
        int n = 0;
        for (const TextureCall& c : calls) n += c.name == name;
        return n;
    }
    // Returns copies in call order, so a result stays valid after the log is cleared. The order
    // relative to calls of other names is lost.
    std::vector<TextureCall> named(const std::string& name) const {
        std::vector<TextureCall> out;
        for (const TextureCall& c : calls)
            if (c.name == name) out.push_back(c);
        return out;
    }
};

// Null except between the fixture's constructor body and its destructor body; a recorded call
// outside that span would dereference null.
FakeGl* gl = nullptr;

void record(const char* name, std::vector<int64_t> args, const void* p = nullptr) {
    gl->calls.push_back({name, std::move(args), p});
}

// Entries log under the function's name without its gl prefix. Besides logging, genTextures also
// hands out names, while getString and getProcAddress answer without logging.
gui::GlApi fakeApi() {
    gui::GlApi a;
    a.clear = [](GLbitfield m) { record("clear", {m}); };
    a.viewport = [](GLint x, GLint y, GLsizei w, GLsizei h) { record("viewport", {x, y, w, h}); };
    a.matrixMode = [](GLenum m) { record("matrixMode", {m}); };
    a.loadIdentity = [] { record("loadIdentity", {}); };
    a.ortho = [](double l, double r, double b, double t, double n, double f) {
        record("ortho", {int64_t(l), int64_t(r), int64_t(b), int64_t(t), int64_t(n), int64_t(f)});
    };
    a.vertexPointer = [](GLint s, GLenum t, GLsizei st, const void* p) { record("vertexPointer", {s, t, st}, p); };
    a.colorPointer = [](GLint s, GLenum t, GLsizei st, const void* p) { record("colorPointer", {s, t, st}, p); };
    a.texCoordPointer = [](GLint s, GLenum t, GLsizei st, const void* p) { record("texCoordPointer", {s, t, st}, p); };
    a.enable = [](GLenum c) { record("enable", {c}); };
    a.disable = [](GLenum c) { record("disable", {c}); };
    a.enableClientState = [](GLenum c) { record("enableClientState", {c}); };
    a.disableClientState = [](GLenum c) { record("disableClientState", {c}); };
    a.color4f = [](float r, float g, float b, float al) {
        // Colours run from 0 to 1, so a plain integer cast would log everything below 1 as 0. They
        // are kept in thousandths, cut toward zero.
        record("color4f", {int64_t(r * 1000), int64_t(g * 1000), int64_t(b * 1000), int64_t(al * 1000)});
    };
    a.drawArrays = [](GLenum m, GLint f, GLsizei c) { record("drawArrays", {m, f, c}); };
    a.drawElements = [](GLenum m, GLsizei c, GLenum t, const void* p) { record("drawElements", {m, c, t}, p); };
    a.scissor = [](GLint x, GLint y, GLsizei w, GLsizei h) { record("scissor", {x, y, w, h}); };
    a.genTextures = [](GLsizei n, GLuint* names) {
        for (GLsizei i = 0; i < n; ++i) names[i] = gl->nextName++;
        record("genTextures", {n});
    };
    a.deleteTextures = [](GLsizei n, const GLuint* names) {
        std::vector<int64_t> args;
        // Logs the names instead of the count, and copies them because the caller may empty its
        // own list after the call.
        for (GLsizei i = 0; i < n; ++i) args.push_back(names[i]);
        record("deleteTextures", args);
    };
    a.bindTexture = [](GLenum t, GLuint n) { record("bindTexture", {t, n}); };
    a.texParameteri = [](GLenum t, GLenum n, GLint v) { record("texParameteri", {t, n, v}); };
    a.texImage2D = [](GLenum t, GLint l, GLint f, GLsizei w, GLsizei h, GLint b, GLenum fo, GLenum ty, const void* p) {
        record("texImage2D", {t, l, f, w, h, b, fo, ty}, p);
    };
    a.texSubImage2D = [](GLenum t, GLint l, GLint x, GLint y, GLsizei w, GLsizei h, GLenum fo, GLenum ty,
                         const void* p) {
        record("texSubImage2D", {t, l, x, y, w, h, fo, ty}, p);
    };
    a.pixelStorei = [](GLenum n, GLint v) { record("pixelStorei", {n, v}); };
    a.texEnvi = [](GLenum t, GLenum n, GLint v) { record("texEnvi", {t, n, v}); };
    a.blendFunc = [](GLenum s, GLenum d) { record("blendFunc", {s, d}); };
    a.shadeModel = [](GLenum m) { record("shadeModel", {m}); };
    a.getString = [](GLenum n) -> const uint8_t* {
        // A query other than VERSION or EXTENSIONS gets the vendor. The pointer leads into the
        // fake's own string, so it holds only until a test assigns that string again.
        const std::string& s = n == VERSION ? gl->version : n == EXTENSIONS ? gl->extensions : gl->vendor;
        return reinterpret_cast<const uint8_t*>(s.c_str());
    };
    a.getProcAddress = [](const char* name) -> void* {
        if (!gl->multitexture) return nullptr;
        const std::string n(name);
        // The unary plus turns the lambda into a plain function pointer, which can be cast to
        // void* where a lambda object cannot. The cast hides a wrong signature from the compiler,
        // so the parameters have to match the real function by hand.
        if (n == "glActiveTexture") return reinterpret_cast<void*>(+[](GLenum u) { record("activeTexture", {u}); });
        if (n == "glClientActiveTexture")
            return reinterpret_cast<void*>(+[](GLenum u) { record("clientActiveTexture", {u}); });
        if (n == "glMultiTexCoord2f")
            return reinterpret_cast<void*>(+[](GLenum u, float, float) { record("multiTexCoord2f", {u}); });
        return nullptr;
    };
    return a;
}

// Members are built in declaration order, so the table and the backing exist before the renderer
// that uses them. The renderer is built before gl is set and destroyed after gl is cleared, so
// neither its constructor nor its destructor may make a recorded call.
struct GlFixture : ::testing::Test {
    GlFixture() {
        gl = &fake;
        renderer.beginFrame({0, 0, 64, 32});
    }
    ~GlFixture() override { gl = nullptr; }

    FakeGl fake;
    gui::GlApi api = fakeApi();
    DeviceBacking backing;
    gui::OpenGLRenderer renderer{&backing, api};
};

using GlTextures = GlFixture;

TEST_F(GlTextures, UploadsOncePerChangeAndOnlyTheDirtyRectangles) {
    gui::Bitmap image(&backing);
    image.setPixelSize(20, 10);
    image.clear();
    fake.calls.clear();

    renderer.drawBitmap(&image, Rect(0, 0, 20, 10), {0, 0}, 255);
    renderer.drawBitmap(&image, Rect(0, 0, 20, 10), {0, 0}, 255);
    // Two draws of an unchanged image bind the texture twice but create and fill it only once.
    EXPECT_EQ(fake.count("genTextures"), 1);
    ASSERT_EQ(fake.count("texImage2D"), 1);
    const TextureCall whole = fake.named("texImage2D")[0];
    EXPECT_EQ(whole.args, (std::vector<int64_t>{TEXTURE_2D, 0, RGBA, 20, 10, 0, BGRA, UNSIGNED_BYTE}));
    // The address is the bitmap's own buffer, so the pixels go up without a converted copy in
    // between.
    EXPECT_EQ(whole.pointer, image.pixels());
    const auto params = fake.named("texParameteri");
    ASSERT_EQ(params.size(), 4u);
    EXPECT_EQ(params[0].args, (std::vector<int64_t>{TEXTURE_2D, TEXTURE_WRAP_S, CLAMP_TO_EDGE}));
    EXPECT_EQ(params[3].args, (std::vector<int64_t>{TEXTURE_2D, TEXTURE_MIN_FILTER, NEAREST}));
    EXPECT_EQ(fake.count("bindTexture"), 2);
    auto* texture = static_cast<gui::OpenGLTexture*>(image.texture());
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->name, 1u);
    EXPECT_EQ(renderer.textureLists->liveNames, std::vector<uint32_t>{1});
    // One reference belongs to the renderer and one to the bitmap's texture, so either side can be
    // destroyed first.
    EXPECT_EQ(renderer.textureLists->refCount, 2);

    // Two separate changes: two sub-images straight from the pixels, no whole image.
    image.fillRect(Rect(1, 1, 3, 2), Color(255, 0, 0, 255));
    image.fillRect(Rect(15, 6, 19, 9), Color(0, 255, 0, 255));
    fake.calls.clear();
    renderer.drawBitmap(&image, Rect(0, 0, 20, 10), {0, 0}, 255);
    EXPECT_EQ(fake.count("texImage2D"), 0);
    const auto subs = fake.named("texSubImage2D");
    ASSERT_EQ(subs.size(), 2u);
    // A Rect holds edges while OpenGL takes a position and a size: (1, 1, 3, 2) becomes 1, 1 with
    // size 2 x 1, and (15, 6, 19, 9) becomes 15, 6 with size 4 x 3.
    EXPECT_EQ(subs[0].args, (std::vector<int64_t>{TEXTURE_2D, 0, 1, 1, 2, 1, BGRA, UNSIGNED_BYTE}));
    // The start is row * width + column: 1 * 20 + 1 = 21 pixels into the buffer here, and 6 * 20 +
    // 15 = 135 for the second rectangle.
    EXPECT_EQ(subs[0].pointer, image.pixels() + 1 * 20 + 1);
    EXPECT_EQ(subs[1].args, (std::vector<int64_t>{TEXTURE_2D, 0, 15, 6, 4, 3, BGRA, UNSIGNED_BYTE}));
    EXPECT_EQ(subs[1].pointer, image.pixels() + 6 * 20 + 15);
    const auto stores = fake.named("pixelStorei");
    ASSERT_EQ(stores.size(), 2u);
    // The rectangles are narrower than the image, so OpenGL must be told that rows lie 20 pixels
    // apart. The value is set once for both uploads and put back to 0, since later whole uploads
    // of other widths would otherwise read with the wrong stride.
    EXPECT_EQ(stores[0].args, (std::vector<int64_t>{UNPACK_ROW_LENGTH, 20}));
    EXPECT_EQ(stores[1].args, (std::vector<int64_t>{UNPACK_ROW_LENGTH, 0}));
    EXPECT_EQ(image.uploadState(), gui::IBitmap::UpToDate);

    // A new size uploads the whole image again.
    image.setPixelSize(8, 8);
    fake.calls.clear();
    renderer.drawBitmap(&image, Rect(0, 0, 8, 8), {0, 0}, 255);
    // The bitmap keeps its texture name and only gets new storage, hence a whole upload without
    // genTextures.
    EXPECT_EQ(fake.count("texImage2D"), 1);
    EXPECT_EQ(fake.count("genTextures"), 0);
}

// Deletion takes two steps: destroying the bitmap moves its name from the live list to the dead
// list, and the next beginFrame passes the dead names to OpenGL.
TEST_F(GlTextures, DestroyedBitmapsNameIsDeletedAtTheNextFrameStart) {
    // On the heap so that the test can destroy it midway. It is drawn first and gets name 1; kept
    // gets 2.
    auto* image = new gui::Bitmap(&backing);
    image->setPixelSize(4, 4);
    image->clear();
    gui::Bitmap kept(&backing);
    kept.setPixelSize(2, 2);
    kept.clear();
    renderer.drawBitmap(image, Rect(0, 0, 4, 4), {0, 0}, 255);
    renderer.drawBitmap(&kept, Rect(0, 0, 2, 2), {0, 0}, 255);
    // One reference for the renderer and one for each of the two textures.
    EXPECT_EQ(renderer.textureLists->refCount, 3);

    fake.calls.clear();
    delete image;
    EXPECT_EQ(fake.calls.size(), 0u); // no OpenGL call on the destroying thread
    EXPECT_EQ(renderer.textureLists->liveNames, std::vector<uint32_t>{2});
    EXPECT_EQ(renderer.textureLists->deadNames, std::vector<uint32_t>{1});
    EXPECT_EQ(renderer.textureLists->refCount, 2);

    renderer.beginFrame({0, 0, 64, 32});
    ASSERT_EQ(fake.count("deleteTextures"), 1);
    EXPECT_EQ(fake.named("deleteTextures")[0].args, std::vector<int64_t>{1});
    EXPECT_TRUE(renderer.textureLists->deadNames.empty());
    // at(0) throws if no such call was logged, so a missing call fails the test instead of reading
    // past the end of the vector.
    EXPECT_EQ(fake.named("clear").at(0).args, std::vector<int64_t>{COLOR_BUFFER_BIT});

    // The end of the render thread deletes the live names too.
    fake.calls.clear();
    // With true as the last argument, name 2 is deleted although the bitmap that uses it still
    // exists.
    gui::deleteTextureNames(api, renderer.textureLists, true);
    EXPECT_EQ(fake.named("deleteTextures").at(0).args, std::vector<int64_t>{2});
    EXPECT_TRUE(renderer.textureLists->liveNames.empty());
}

TEST_F(GlTextures, TextureRecordOutlivesTheRenderer) {
    gui::Bitmap image(&backing);
    image.setPixelSize(4, 4);
    image.clear();
    {
        // This renderer has its own record, shared only with the image's texture. Its reference
        // goes at the end of the block, taking the count from 2 to 1.
        gui::OpenGLRenderer other(&backing, api);
        other.beginFrame({0, 0, 8, 8});
        other.drawBitmap(&image, Rect(0, 0, 4, 4), {0, 0}, 255);
    }
    // The bitmap's texture still holds the record; freed with it (ASan checks).
    auto* texture = static_cast<gui::OpenGLTexture*>(image.texture());
    ASSERT_NE(texture->textureLists, nullptr);
    EXPECT_EQ(texture->textureLists->refCount, 1);
}

// The version text must begin with major.minor and be at least 1.3, so "2" and "OpenGL 4.5" fail.
// The non-power-of-two extension must be listed even for version 4.5, and a null version or
// extension string is refused.
TEST(GlCapabilities, ContextStrings) {
    const char* npot = "GL_ARB_texture_non_power_of_two";
    struct Case {
        const char* version;
        const char* extensions;
        const char* vendor;
        // Bit 0x10 lifts the refusal of Matrox vendors: 0x11 passes where 1 and 2 do not. The
        // vendor is matched without regard to case.
        int32_t mode;
        bool accepted;
    } cases[] = {
        {"1.3.0", npot, "Mesa", 1, true},
        {"4.5 (Compatibility Profile) Mesa 22.3.6", npot, "Mesa", 1, true},
        {"1.2", npot, "Mesa", 1, false},
        {"1.4", "GL_ARB_multitexture", "Mesa", 1, false},
        {"2", npot, "Mesa", 1, false},
        {"OpenGL 4.5", npot, "Mesa", 1, false},
        {nullptr, npot, "Mesa", 1, false},
        {"4.5", nullptr, "Mesa", 1, false},
        {"2.1", npot, "Matrox Graphics Inc.", 1, false},
        {"2.1", npot, "mAtRoX", 2, false},
        {"2.1", npot, "Matrox Graphics Inc.", 0x11, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(gui::acceptsContext(c.version, c.extensions, c.vendor, c.mode), c.accepted)
            << (c.version ? c.version : "null") << " / " << (c.vendor ? c.vendor : "null") << " / " << c.mode;
}

using GlCapabilityCheck = GlFixture;

TEST_F(GlCapabilityCheck, SetsTheFixedFunctionStateOrRefuses) {
    fake.calls.clear();
    ASSERT_TRUE(gui::checkCapabilities(renderer, 1));
    // These factors suit premultiplied colour: the source is added in full and the target is
    // scaled by 1 - alpha.
    EXPECT_EQ(fake.named("blendFunc").at(0).args, (std::vector<int64_t>{ONE, ONE_MINUS_SRC_ALPHA}));
    EXPECT_EQ(fake.named("shadeModel").at(0).args, std::vector<int64_t>{SMOOTH});
    // Unit 0 alpha turns the inverted texture alpha back; unit 1 uses the mask's.
    const auto envs = fake.named("texEnvi");
    // Two runs of eleven calls, one for each texture unit. Index 14 is 11 + 3, so it sets for unit
    // 1 the same parameter that index 3 sets for unit 0.
    ASSERT_EQ(envs.size(), 22u);
    EXPECT_EQ(envs[0].args, (std::vector<int64_t>{TEXTURE_ENV, TEXTURE_ENV_MODE, COMBINE}));
    EXPECT_EQ(envs[3].args, (std::vector<int64_t>{TEXTURE_ENV, OPERAND0_RGB, SRC_ALPHA}));
    EXPECT_EQ(envs[10].args, (std::vector<int64_t>{TEXTURE_ENV, OPERAND1_ALPHA, ONE_MINUS_SRC_ALPHA}));
    EXPECT_EQ(envs[14].args, (std::vector<int64_t>{TEXTURE_ENV, OPERAND0_RGB, SRC_COLOR}));
    EXPECT_EQ(envs[16].args, (std::vector<int64_t>{TEXTURE_ENV, OPERAND1_RGB, ONE_MINUS_SRC_ALPHA}));
    const auto pointers = fake.named("texCoordPointer");
    ASSERT_EQ(pointers.size(), 2u);
    // OpenGL keeps these addresses and reads the arrays when drawing, so the arrays must not move
    // while they are in use.
    EXPECT_EQ(pointers[0].pointer, renderer.texCoords);
    EXPECT_EQ(pointers[1].pointer, renderer.maskTexCoords);

    fake.multitexture = false;
    EXPECT_FALSE(gui::checkCapabilities(renderer, 1));
    // Switched back on first, so that the next refusal can come only from the vendor.
    fake.multitexture = true;
    fake.vendor = "MATROX";
    EXPECT_FALSE(gui::checkCapabilities(renderer, 1));
    EXPECT_TRUE(gui::checkCapabilities(renderer, 0x10));
}

using GlColourState = GlFixture;

TEST_F(GlColourState, ConstantColoursAndArraysChangeOnlyWhenNeeded) {
    // The functions for the second texture unit are found through getProcAddress during this
    // check, so it has to run before the masked draw at the end of the test.
    ASSERT_TRUE(gui::checkCapabilities(renderer, 1));
    fake.calls.clear();
    renderer.fillRect(Rect(0, 0, 10, 10), Color(255, 0, 0, 255));
    renderer.fillRect(Rect(10, 0, 20, 10), Color(255, 0, 0, 255));
    // The second fill has the same colour as the first and finds the colour array already off, so
    // it needs neither call.
    EXPECT_EQ(fake.count("color4f"), 1);
    EXPECT_EQ(fake.count("disableClientState"), 1); // the colour array, once
    renderer.fillRect(Rect(10, 0, 20, 10), Color(0, 0, 255, 255));
    EXPECT_EQ(fake.count("color4f"), 2);
    // Out of the frame: no call at all.
    const std::size_t before = fake.calls.size();
    renderer.fillRect(Rect(100, 100, 120, 120), Color(0, 255, 0, 255));
    EXPECT_EQ(fake.calls.size(), before);

    // A line goes back to per-vertex colours and 32-bit indices, scissored to its clip.
    fake.calls.clear();
    renderer.drawLine(Rect(0, 0, 30, 20), {2, 2}, {20, 2}, Color(0, 0, 0, 255), 1);
    EXPECT_EQ(fake.named("enableClientState").at(0).args, std::vector<int64_t>{COLOR_ARRAY});
    const auto elements = fake.named("drawElements");
    ASSERT_EQ(elements.size(), 3u);
    // A strip of 8 indices gives 8 - 2 = 6 triangles, so the three strips of a line draw 18.
    EXPECT_EQ(elements[0].args, (std::vector<int64_t>{TRIANGLE_STRIP, 8, UNSIGNED_INT}));
    EXPECT_EQ(elements[2].pointer, renderer.indices.data() + gui::AcceleratedRenderer::lineGrid(64, 2));
    // Frame 64 x 32: y = 32 - 20.
    EXPECT_EQ(fake.named("scissor").at(0).args, (std::vector<int64_t>{0, 12, 30, 20}));
    // The scissor test is the last thing turned off, so the line's clip does not cut later draws.
    EXPECT_EQ(fake.named("disable").back().args, std::vector<int64_t>{SCISSOR_TEST});

    // A masked bitmap switches unit 1 on and off around its quad.
    gui::Bitmap image(&backing), mask(&backing);
    image.setPixelSize(4, 4);
    mask.setPixelSize(4, 4);
    fake.calls.clear();
    renderer.drawBitmapMasked(&image, Rect(0, 0, 4, 4), {0, 0}, &mask, {0, 0}, 128);
    // One switch to unit 1 and one back. Texture calls act on the active unit, so a draw that left
    // unit 1 active would misdirect the texture calls after it.
    EXPECT_EQ(fake.named("activeTexture").size(), 2u);
    EXPECT_EQ(fake.named("activeTexture").back().args, std::vector<int64_t>{TEXTURE0});
    // Opacity 128 becomes 128 / 255 = 0.50196, which the fake logs as 501.
    EXPECT_EQ(fake.named("color4f").back().args, (std::vector<int64_t>{0, 0, 0, 501}));
    // Neither bitmap has been drawn before, so the image and the mask are each uploaded whole.
    EXPECT_EQ(fake.count("texImage2D"), 2);
    EXPECT_TRUE(renderer.texturing);
}

} // namespace
