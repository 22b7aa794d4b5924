/*
 * Stands in for platform text, text editing and popup menus so that widgets run without a real
 * window, and builds the bitmaps and PNG resources that tests draw with. Text is decoded to code
 * points, laid out on a fixed cell grid and then painted; layout and pixels are cached separately
 * until update drops both. The editor models the native box as a string and passes keys into its
 * base class, while the menu follows a scripted path of indices. The delegate hands these objects
 * out, and needs its interface pointer set before it can make editors or menus.
 */
#include "widgets/kit_fakes.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "base/files.h"
#include "gui/bitmap_resources.h"
#include "gui/canvas.h"
#include "gui/png_writer.h"
#include "gui/root_control.h"

namespace widgettest {

namespace {

void decodeUtf8(const std::string& s, std::u32string& out) {
    out.clear();
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The lead byte alone decides the length. A byte that cannot lead a sequence counts as one
        // code point of its own value, so the loop moves on even through malformed input.
        const int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
        // The mask strips the length bits: for C3 BC, n is 2, C3 & 1F leaves 3, and (3 << 6) | 3C
        // gives U+00FC.
        char32_t cp = n == 1 ? c : char32_t(c & (0x7F >> n));
        for (int k = 1; k < n && i + std::size_t(k) < s.size(); ++k)
            cp = (cp << 6) | char32_t(static_cast<unsigned char>(s[i + std::size_t(k)]) & 0x3F);
        out.push_back(cp);
        i += std::size_t(n);
    }
}

// Greedy word wrap into lines of at most `cells` code points; a word longer
// than a line is broken into pieces.
std::vector<std::u32string> wrap(const std::u32string& text, std::size_t cells) {
    std::vector<std::u32string> lines;
    std::u32string line;
    std::size_t start = 0;
    // The <= gives empty text one pass. After the last word, start becomes size + 1 and ends the
    // loop.
    while (start <= text.size()) {
        std::size_t end = text.find(U' ', start);
        if (end == std::u32string::npos) end = text.size();
        std::u32string word = text.substr(start, end - start);
        // Needs cells of at least 1, or the word would never get shorter; layout clamps for this.
        // With 5 cells, "ab abcdefg" becomes "ab", "abcde" and "fg", the last piece staying open
        // for following words.
        while (word.size() > cells) {
            if (!line.empty()) lines.push_back(std::move(line));
            line.clear();
            lines.push_back(word.substr(0, cells));
            word.erase(0, cells);
        }
        if (line.empty())
            line = word;
        else if (line.size() + 1 + word.size() <= cells)
            line += U' ' + word;
        else {
            lines.push_back(std::move(line));
            line = word;
        }
        start = end + 1;
    }
    // Empty text still yields one empty line, so its height is one line and not zero.
    if (!line.empty() || lines.empty()) lines.push_back(std::move(line));
    return lines;
}

} // namespace

// ---------------------------------------------------------------- FakeText

FakeText::FakeText(gui::DeviceBacking* b) : backing(b) {}

// The bitmap returned by render belongs to this object and dies with it.
FakeText::~FakeText() { delete raster; }

void FakeText::update() {
    // Measuring and painting trust these flags, so both fall before the base class runs and
    // anything it triggers sees the new state.
    laidOutValid = false;
    rendered = false;
    gui::Text::update();
}

float FakeText::lineHeight() const { return std::ceil(1.5f * size.value); }

const std::vector<std::u32string>& FakeText::lines() {
    layout();
    return laidOut;
}

void FakeText::layout() {
    if (laidOutValid) return;
    laidOutValid = true;
    decodeUtf8(text.value, decoded);
    const std::u32string& all = decoded;
    const float cell = cellWidth();
    const bool fitted = maxWidth.value > 0.0f && cell > 0.0f;
    // The small slack keeps a limit meant as a whole number of cells from losing one to float
    // rounding. At size 8 a limit of 31 gives 31 / 6 = 5.17, so 5 cells; a limit under one cell
    // gives 0.
    const auto fit = fitted ? std::size_t(std::max(0.0f, std::floor(maxWidth.value / cell + 1e-4f))) : all.size();
    if (fitted && lineStyle.value == Wrap) {
        laidOut = wrap(all, std::max<std::size_t>(fit, 1));
        return;
    }
    // One line, written into the line kept from the last layout.
    laidOut.resize(1);
    std::u32string& line = laidOut[0];
    if (!fitted || all.size() <= fit)
        line.assign(all);
    else if (lineStyle.value == Ellipsis && fit > 0) {
        // The ellipsis takes one of the cells: with 5 available, 4 characters stay.
        line.assign(all, 0, fit - 1);
        line.push_back(U'\u2026');
    } else
        line.assign(all, 0, lineStyle.value == Ellipsis ? 0 : fit);
}

float FakeText::width() {
    layout();
    std::size_t widest = 0;
    for (const std::u32string& l : laidOut) widest = std::max(widest, l.size());
    return float(widest) * cellWidth();
}

float FakeText::height() {
    layout();
    return float(laidOut.size()) * lineHeight();
}

gui::Bitmap* FakeText::render() {
    if (!raster) raster = new gui::Bitmap(backing);
    const float scale = backing ? backing->scale() : 1.0f;
    // The raster resizes itself (to blank pixels) on a scale change, so its
    // size alone cannot tell that it still holds the text.
    if (rendered && renderedScale == scale && raster->pixelWidth() == gui::DeviceBacking::toDevice(width(), scale) &&
        raster->pixelHeight() == gui::DeviceBacking::toDevice(height(), scale))
        return raster;
    rendered = true;
    renderedScale = scale;
    raster->setLogicalSize(width(), height());
    raster->clear();
    const float cell = cellWidth(), lh = lineHeight();
    for (std::size_t row = 0; row < laidOut.size(); ++row) {
        const std::u32string& l = laidOut[row];
        for (std::size_t i = 0; i < l.size(); ++i) {
            if (l[i] == U' ') continue;
            const float x = float(i) * cell, y = float(row) * lh;
            // Boxes leave a one unit gap, 0 to 5 in a 6 unit cell, but stay at least one unit wide
            // so that tiny sizes still draw something.
            raster->fillRect(gui::Rect(x, y, x + std::max(cell - 1.0f, 1.0f), y + lh), color.value);
        }
    }
    return raster;
}

// ---------------------------------------------------------------- FakeTextEditor

FakeTextEditor::FakeTextEditor(gui::UserInterface* ui) : gui::TextEditor(ui) {}

// Editing ends here because virtual calls made from the base destructor would no longer reach this
// class's overrides.
FakeTextEditor::~FakeTextEditor() { endEditing(); }

void FakeTextEditor::showEditor() {
    shown = true;
    native = text ? text->text.value : std::string();
}

void FakeTextEditor::hideEditor() { shown = false; }
void FakeTextEditor::setEditorText(const std::string& s) { native = s; }
void FakeTextEditor::selectAll() { ++selectAllCount; }
void FakeTextEditor::updateRect() { ++rectUpdates; }

void FakeTextEditor::readText() {
    if (text) text->text.assign(native);
}

// Replaces the whole content instead of appending. The text is read back before the event, so
// listeners already see the new value.
void FakeTextEditor::type(const std::string& s) {
    native = s;
    readText();
    editedEvent.notify(this);
}

void FakeTextEditor::pressEnter() {
    if (!editing) return;
    // In wrapped text Enter is input: it adds a newline and editing goes on.
    if (text && text->lineStyle.value == gui::Text::Wrap) {
        type(native + "\n");
        return;
    }
    commitText();
    // A non-modal editor only commits and stays open. A modal one ends later if the commit was
    // accepted, otherwise it stays open with its content selected.
    if (!modal.value) return;
    if (committed.value) {
        if (tabAction.value != TabNext) tabAction.assign(TabNext);
        endEditingLater();
    } else {
        selectAll();
    }
}

void FakeTextEditor::pressEscape() {
    if (editing) handleKey(KindEscape);
}
void FakeTextEditor::pressTab() {
    if (editing) handleKey(KindTab);
}
void FakeTextEditor::pressShiftTab() {
    if (editing) handleKey(KindShiftTab);
}

void FakeTextEditor::loseFocus() {
    // Once an end is pending, losing focus must not commit a second time.
    if (!editing || endPending) return;
    commitText();
    endEditingLater();
}

// ---------------------------------------------------------------- ScriptedPopupMenu

void ScriptedPopupMenu::show(const gui::Rect& rect) {
    ++showCount;
    lastRect = rect;
    // Handlers run before the entries are described, so items they add or change appear in the
    // record.
    opening.notify(this);
    refreshing.notify(this);
    userInterface->pointerMotionState = 1;
    std::vector<gui::MenuItem*> commands;
    shown.clear();
    for (const gui::NativeMenuEntry& e : gui::describeNativeMenu(*this, commands))
        shown.push_back(
            {e.depth, e.item->text.value, e.separator, e.item->checked.value, e.item->enabled.value, e.hasSubmenu});
    // Runs after the record is filled and before choice is read, so the callback can inspect the
    // menu and still set the choice.
    if (whileOpen) whileOpen(*this);
    gui::Menu* level = this;
    gui::MenuItem* chosen = nullptr;
    for (int32_t index : choice) {
        if (!level || index < 0 || index >= level->count()) {
            // Forgets the item reached so far: a path that runs too deep cancels instead of
            // selecting its last valid parent.
            chosen = nullptr;
            break;
        }
        chosen = level->item(index);
        level = chosen;
    }
    // Only the final item is tested for being visible, enabled and not a separator; its parents
    // are not.
    if (chosen && chosen->visible.value && chosen->enabled.value && !chosen->isSeparator()) chosen->select();
}

// ---------------------------------------------------------------- Delegate

gui::Text* KitDelegate::createText() { return new FakeText(userInterface ? &userInterface->deviceBacking : nullptr); }

// Unlike text, which accepts a null backing, an editor needs the interface, so none is made
// without it.
gui::TextEditor* KitDelegate::createTextEditor() { return userInterface ? new FakeTextEditor(userInterface) : nullptr; }

gui::PopupMenu* KitDelegate::createPopupMenu() {
    return userInterface ? new ScriptedPopupMenu(userInterface) : nullptr;
}

// ---------------------------------------------------------------- Drawing

void drawTree(gui::UserInterface& ui, gui::Bitmap& target) {
    gui::RootControl* root = ui.rootControl();
    // Without a background image the root fills grey; a clear one keeps the
    // widgets' own alpha readable.
    gui::Bitmap* background = ui.backgroundBitmap();
    if (background->pixelRect().isEmpty()) {
        background->setLogicalSize(root->width.get(), root->height.get());
        background->clear();
    }
    target.setLogicalSize(root->width.get(), root->height.get());
    target.clear();
    gui::Canvas* canvas = target.canvas;
    // The canvas stays with the target between calls, so its state is reset before each draw.
    canvas->origin.assign(gui::Point());
    canvas->opacity.assign(255);
    canvas->clip.assign(target.logicalRect());
    root->drawTree(canvas);
}

int32_t addSolidBitmap(gui::UserInterface& ui, float width, float height, gui::Color colour) {
    auto* b = new gui::Bitmap(&ui.deviceBacking);
    b->setLogicalSize(width, height);
    b->clear();
    b->fillRect(gui::Rect(0, 0, width, height), colour);
    ui.bitmapList->bitmaps.push_back(b);
    return int32_t(ui.bitmapList->bitmaps.size()) - 1;
}

void registerPngResource(const std::string& name, int32_t width, int32_t height,
                         const std::function<gui::Color(int32_t, int32_t)>& colourAt) {
    std::vector<uint8_t> px;
    px.reserve(std::size_t(width) * std::size_t(height) * 4);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const gui::Color c = colourAt(x, y);
            px.insert(px.end(), {c.red, c.green, c.blue, c.alpha});
        }
    // Resources keep a pointer to their bytes: the encoded files live on.
    static std::map<std::string, std::string> files;
    // Map elements keep their address when others are inserted, so bytes registered under earlier
    // names stay where they are.
    std::string& png = files[name];
    png = pngwriter::image(px, width, height, true);
    registerResource(name, png.data(), png.size());
}

LookBitmaps addLookBitmaps(gui::UserInterface& ui, float width, float height, float overlaySide) {
    LookBitmaps looks{};
    looks.normal = addSolidBitmap(ui, width, height, kNormalRed);
    looks.hover = addSolidBitmap(ui, width, height, kHoverGreen);
    looks.pressed = addSolidBitmap(ui, width, height, kPressedBlue);
    looks.overlay = overlaySide > 0 ? addSolidBitmap(ui, overlaySide, overlaySide, kOverlayYellow) : -1;
    return looks;
}

} // namespace widgettest
