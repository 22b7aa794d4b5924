// The platform side of the headless widget kit: text with fixed metrics that
// draws a box per glyph, an editor driven by the test, a popup menu that
// answers from a script, and helpers that draw a tree into a software bitmap
// and make solid look bitmaps (red normal, green hover, blue pressed, yellow
// overlay) so that one pixel names the look and its alpha the fade.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "gui/bitmap.h"
#include "gui/menu_model.h"
#include "gui/text.h"
#include "gui/text_editor.h"
#include "gui/user_interface.h"
#include "gui/ui_fixture.h"

namespace widgettest {

// 6 units per code point at size 8 (scaled with the size), lines of
// ceil(1.5 x size); cut, ellipsis and wrap work on these cells. Rendering
// puts one opaque box of the text colour in every non-blank glyph cell, one
// unit narrower than the cell so that neighbours stay apart.
class FakeText : public gui::Text {
public:
    explicit FakeText(gui::DeviceBacking* backing);
    ~FakeText() override;

    void update() override;
    gui::Bitmap* render() override;
    float height() override;
    float width() override;

    float cellWidth() const { return 6.0f * size.value / 8.0f; }
    float lineHeight() const;
    // The laid-out lines, "…" standing for the ellipsis.
    const std::vector<std::u32string>& lines();

private:
    void layout();

    gui::DeviceBacking* backing;
    gui::Bitmap* raster = nullptr;
    std::vector<std::u32string> laidOut;
    bool laidOutValid = false;
    // Kept between layouts so that a changed text lays out without
    // allocating once the buffers are large enough, as allocation counts
    // in the editor's tests expect of real text.
    std::u32string decoded;
    bool rendered = false;
    float renderedScale = 0.0f;
};

// The native text is a string; keys go through the editor's own paths as a
// platform edit box sends them. Endings that the platform defers (Enter,
// focus loss, Tab) need a heartbeat.
class FakeTextEditor : public gui::TextEditor {
public:
    explicit FakeTextEditor(gui::UserInterface* ui);
    ~FakeTextEditor() override;

    void showEditor() override;
    void hideEditor() override;
    void setEditorText(const std::string& string) override;
    void selectAll() override;
    void updateRect() override;
    void readText() override;

    void type(const std::string& string);
    void pressEnter();
    void pressEscape();
    void pressTab();
    void pressShiftTab();
    void loseFocus();

    std::string native;
    bool shown = false;
    int32_t selectAllCount = 0;
    int32_t rectUpdates = 0;
};

// `show` fires `opening` (and `refreshing`), marks the platform menu open,
// records what a native menu would show, runs the optional callback, then
// selects the item at `choice` (indices into the model, one per level) or
// cancels when it is empty or leads nowhere.
class ScriptedPopupMenu : public gui::PopupMenu {
public:
    struct Shown {
        int32_t depth;
        std::string text;
        bool separator;
        bool checked;
        bool enabled;
        bool hasSubmenu;
    };

    explicit ScriptedPopupMenu(gui::UserInterface* ui) : userInterface(ui) {}
    void show(const gui::Rect& rect) override;

    gui::UserInterface* userInterface;
    std::vector<int32_t> choice;
    std::function<void(ScriptedPopupMenu&)> whileOpen;
    int32_t showCount = 0;
    gui::Rect lastRect;
    std::vector<Shown> shown;
};

// The kit's platform delegate; `userInterface` is set by the interface that
// owns it (editors and menus need one).
class KitDelegate : public guitest::FakeDelegate {
public:
    gui::Text* createText() override;
    gui::TextEditor* createTextEditor() override;
    gui::PopupMenu* createPopupMenu() override;

    gui::UserInterface* userInterface = nullptr;
};

// Draws the root's tree into `target`, sized to the root at the backing's
// current scale and cleared first; an interface without a background image
// gets a clear one, so that pixels show the widgets' own alpha.
void drawTree(gui::UserInterface& ui, gui::Bitmap& target);

// A solid bitmap on the interface's backing, appended to its bitmap list;
// returns its index there.
int32_t addSolidBitmap(gui::UserInterface& ui, float width, float height, gui::Color colour);

// Registers a PNG resource of width x height pixels, each coloured by
// `colourAt` (x, y), for bitmaps that load by name.
void registerPngResource(const std::string& name, int32_t width, int32_t height,
                         const std::function<gui::Color(int32_t, int32_t)>& colourAt);

inline constexpr gui::Color kNormalRed{255, 0, 0, 255};
inline constexpr gui::Color kHoverGreen{0, 255, 0, 255};
inline constexpr gui::Color kPressedBlue{0, 0, 255, 255};
inline constexpr gui::Color kOverlayYellow{255, 255, 0, 255};

// Indices of the four look bitmaps in the interface's bitmap list.
struct LookBitmaps {
    int32_t normal;
    int32_t hover;
    int32_t pressed;
    int32_t overlay;
};
// Looks of width x height; the overlay is a centred-size square of side
// `overlaySide` (0: none).
LookBitmaps addLookBitmaps(gui::UserInterface& ui, float width, float height, float overlaySide);

} // namespace widgettest
