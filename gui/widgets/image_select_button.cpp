/*
 * Shows one cell of an image strip on a button and opens a panel to choose another. A press on the
 * button lays out and shows the panel, which takes the mouse capture; a release over a cell turns
 * the cell index into a value change, hides the panel and passes the release on to the button.
 * Button and panel draw through the same drawCell, which adds names next to the pictures in list
 * mode. Cell sizes, list mode and the widest entry are derived from the images, so setItemCount
 * must run once the images are in place. The two objects point at each other, and whichever dies
 * first clears the other's pointer.
 */
#include "gui/widgets/image_select_button.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "gui/bitmap.h"
#include "gui/canvas.h"
#include "gui/root_control.h"
#include "gui/text.h"
#include "gui/user_interface.h"

namespace gui {

namespace {

// Truncation towards zero that stays defined for any float.
int32_t imageTruncated(double v) {
    // NaN is the one value unequal to itself; std::clamp would pass it on to the cast, which is
    // undefined for it.
    if (!(v == v)) return 0;
    return int32_t(
        std::clamp(v, double(std::numeric_limits<int32_t>::min()), double(std::numeric_limits<int32_t>::max())));
}

int32_t imageSaturate(int64_t v) {
    return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

float imageLogicalWidth(const Bitmap* b) { return hasPixels(b) ? b->logicalRect().width() : 0.0f; }
float logicalHeight(const Bitmap* b) { return hasPixels(b) ? b->logicalRect().height() : 0.0f; }

} // namespace

// ---------------------------------------------------------------- Menu

ImageSelectButton::ImageMenu::ImageMenu(ImageSelectButton* button) : Control(button->userInterface), owner(button) {
    // Starts fully transparent; show() and hide() then move the opacity between 0 and 255 through
    // the fade.
    opacity.assign(0);
    gestureFlags.assign(1);
    fade.animator = button->animator;
    fade.control = this;
    fade.target = &opacity;
    fade.offValue = 0;
    fade.onValue = 255;
    fade.invalidate = 1;
    if (RootControl* r = root()) parent.set(r);
}

ImageSelectButton::ImageMenu::~ImageMenu() {
    // The root may delete the panel before its button.
    if (owner) owner->panel = nullptr;
}

bool ImageSelectButton::ImageMenu::hasCapture() {
    const RootControl* r = root();
    return r && r->captureControl() == this;
}

void ImageSelectButton::ImageMenu::show() {
    fade.set(true, kFadeMs);
    // Moves the panel behind the last of its parent's children in the list. The capture taken next
    // lets presses outside the panel reach mouseDown, which closes it.
    if (Control* p = parent.get()) p->setChildIndex(this, int32_t(p->childList().size()));
    if (!hasCapture()) takeRootCapture(1);
}

void ImageSelectButton::ImageMenu::hide() { fade.set(false, kFadeMs); }

void ImageSelectButton::ImageMenu::layout() {
    ImageSelectButton* b = owner;
    const RootControl* r = root();
    if (!b || !r) return;
    // The panel is a child of the root, so the button's rectangle is taken in root coordinates.
    const Rect c = b->contentRect().translated(b->rootOffset());
    const Rect& m = b->menuMargins.value;
    float contentWidth, contentHeight;
    if (b->listMode) {
        // A list is at least as wide as the button's content and widens for its longest entry.
        contentWidth = std::max(c.width(), b->widestEntry);
        contentHeight = float(b->visibleCount()) * b->rowHeight();
    } else {
        contentWidth = imageLogicalWidth(b->strip);
        contentHeight = logicalHeight(b->strip);
    }
    // The content is cut to whole units before the margins are added: margins of 4 and 4, 10 extra
    // and 120.7 of content give 138.
    const int32_t w = imageTruncated(double(m.left) + m.right + b->menuExtraWidth.value + imageTruncated(contentWidth));
    const int32_t h = imageTruncated(double(m.top) + m.bottom + contentHeight);
    const Rect& edges = r->local();
    const Point offset = b->menuOffset.value;
    int32_t x = imageTruncated(double(c.left) + offset.x);
    int32_t y = imageTruncated(double(c.bottom) + offset.y);
    // In a window 600 high, a 100 high panel under a button spanning 560 to 580 would end at 680,
    // so it goes above: with a bottom margin of 4, y is 560 - 100 + 4 = 464. If that lies above
    // the window's top, it goes right of the button, or left of it when the right side is too
    // narrow. The sum is made in 64 bits because y may already be clamped to the int32_t limit.
    if (float(y + int64_t(h)) > edges.bottom) {
        // Above, overlapping the button by the bottom margin.
        y = imageTruncated(double(c.top) - h + m.bottom);
        if (float(y) < edges.top) {
            // Beside the button, from the window's top.
            y = imageTruncated(edges.top);
            x = imageTruncated(c.right);
            if (float(x + int64_t(w)) > edges.right)
                x = std::max(imageTruncated(double(c.left) - w + m.right), imageTruncated(edges.left));
        }
    }
    setBounds(float(x), float(y), float(w), float(h));
    if (isShown()) invalidate();
}

int32_t ImageSelectButton::ImageMenu::cellAt(Point point) const {
    const ImageSelectButton* b = owner;
    if (!b || !local().contains(point)) return -1;
    const Rect& m = b->menuMargins.value;
    const Point p(point.x - m.left, point.y - m.top);
    const bool vertical = b->orientation.value != Orientation::Horizontal;
    const float size = vertical ? b->rowHeight() : float(b->cellW);
    // No rows or cells of no size: nothing to hit.
    if (!(size > 0.0f)) return -1;
    // std::floor keeps a point just before the first cell negative, where a plain cast would round
    // it to cell 0. The range is checked on the double, so the cast below stays defined.
    const double n = std::floor(double(vertical ? p.y : p.x) / size);
    if (n < 0 || n >= double(b->count)) return -1;
    // n counts visible cells and has to be mapped to a real index: with cell 1 of four hidden,
    // position 1 is cell 2.
    int32_t seen = 0;
    for (int32_t j = 0; j < b->count; ++j) {
        if (!b->cellVisible[std::size_t(j)]) continue;
        if (seen == int32_t(n)) return j;
        ++seen;
    }
    return -1;
}

void ImageSelectButton::ImageMenu::mouseMoved(Point p, int32_t flags) {
    Control::mouseMoved(p, flags);
    const int32_t now = cellAt(p);
    if (now == hover) return;
    hover = now;
    userInterface->setHintText(std::string());
    invalidate();
}

void ImageSelectButton::ImageMenu::mouseDown(int32_t button, Point p, int32_t flags) {
    if (button == 0 && !local().contains(p) && owner) {
        // Hidden first, because the button's mouseUp clears pressedOpen only when the panel is no
        // longer shown. The point goes from panel to root to button coordinates.
        if (isShown()) hide();
        owner->mouseUp(0, p + rootOffset() - owner->rootOffset(), flags);
    }
    Control::mouseDown(button, p, flags);
}

void ImageSelectButton::ImageMenu::mouseUp(int32_t button, Point p, int32_t flags) {
    ImageSelectButton* b = owner;
    if (button == 0 && b) {
        const Point onButton = p + rootOffset() - b->rootOffset();
        // The release of the press that opened the panel chooses nothing.
        if (!(b->local().contains(onButton) && !local().contains(p))) {
            const int32_t c = cellAt(p);
            // A release outside the cells, such as in a margin, changes no value but still closes
            // the panel.
            if (c >= 0) {
                b->jumping = true;
                // The cell index counts from the minimum and change() takes a difference: with
                // minimum 1 and target 1, cell 2 passes +2 and leads to 3.
                b->change(1, imageSaturate(int64_t(b->minimum.value) + c - b->target));
                b->jumping = false;
            }
            if (isShown()) {
                hide();
                b->mouseUp(0, onButton, flags);
            }
            userInterface->pointerMotionState = 2;
            if (userInterface->clock) userInterface->clock->restart();
        }
        // Reached with the panel still open when the opening press is released over the button;
        // taking the capture again keeps the panel following the mouse.
        if (isShown() && !hasCapture()) takeRootCapture(1);
    }
    Control::mouseUp(button, p, flags);
}

void ImageSelectButton::ImageMenu::captureReleased() {
    Control::captureReleased();
    // Hidden later unless the capture comes back first (the panel's own
    // release takes it again).
    userInterface->postDeferredCall(this, 0, 0, 1);
}

void ImageSelectButton::ImageMenu::deferredCall(int32_t a, int32_t) {
    // Things may have changed since the call was posted: a panel already hidden or holding the
    // capture again is left alone.
    if (a != 0 || !isShown() || hasCapture()) return;
    hide();
    // The point lies outside the button, so this release does not count as one on it.
    if (owner) owner->mouseUp(0, Point(-1, -1), 0);
}

void ImageSelectButton::ImageMenu::paint(Canvas* canvas) {
    ImageSelectButton* b = owner;
    if (!b) return;
    const Rect& l = local();
    if (hasPixels(b->labelImage)) canvas->drawStretched(b->labelImage, b->labelImage->logicalRect(), l, 255, 0.0f);
    const Rect& m = b->menuMargins.value;
    const bool vertical = b->orientation.value != Orientation::Horizontal;
    const float row = b->rowHeight();
    Rect cell(m.left, m.top, m.left + float(b->cellW), m.top + row);
    // Widening the cell to the right margin gives drawCell the room by which it recognises an
    // entry with a name.
    if (b->listMode) cell.right = l.width() - m.right;
    // One device pixel: at a backing scale of 2 the line is 0.5 units thick.
    const float line = 1.0f / userInterface->deviceBacking.scale();
    const int32_t current = imageSaturate(int64_t(b->value.value) - b->minimum.value);
    int32_t drawn = 0;
    for (int32_t j = 0; j < b->count; ++j) {
        if (b->listMode && !b->cellVisible[std::size_t(j)]) continue;
        // `drawn` counts the cells painted rather than their indices, so a hidden first row leaves
        // no separator at the top.
        if (drawn > 0) {
            const Rect separator = vertical ? Rect(cell.left, cell.top, cell.right, cell.top + line)
                                            : Rect(cell.left, cell.top, cell.left + line, cell.bottom);
            canvas->fillRect(separator, b->separatorColor.value);
        }
        const bool lit = j == hover || j == current;
        b->drawCell(canvas, j, cell, lit ? DrawHover : DrawNormal, lit ? 255 : b->inactiveAlpha.value, AlignLeft);
        ++drawn;
        if (vertical)
            cell = cell.translated(Point(0, row));
        else
            cell = cell.translated(Point(float(b->cellW), 0));
    }
}

// ---------------------------------------------------------------- Button

ImageSelectButton::ImageSelectButton(UserInterface* ui, Animator* animator, Style* style)
    : SelectButtonBase(ui, animator, style),
      menuMargins(Rect(0, 0, 0, 0)),
      separatorColor(Color(0, 0, 0, 0)),
      hoverDrawState(DrawHover),
      inactiveAlpha(255),
      normalDrawState(DrawNormal),
      menuCellHeight(0.0f),
      menuOffset(Point(0, 0)),
      orientation(Orientation::Horizontal),
      menuExtraWidth(0),
      entryText(ui->platformDelegate ? ui->platformDelegate->createText() : nullptr),
      panel(nullptr) {
    // One panel is made here and reused for each opening.
    panel = new ImageMenu(this);
}

ImageSelectButton::~ImageSelectButton() {
    releaseImages();
    if (labelImageOwned) delete labelImage;
    delete entryText;
    if (panel) {
        // The panel may outlive the button, and its methods test `owner` before using it.
        panel->owner = nullptr;
        // A parent deleting all its children deletes the panel in its own
        // pass; deleting it here would leave that pass a dangling entry.
        const Control* p = panel->parent.get();
        if (!p || !p->isDeleting()) delete panel;
    }
}

void ImageSelectButton::releaseImages() {
    if (imagesOwned) {
        delete strip;
        delete stripHover;
        delete background;
        delete backgroundHover;
    }
    // Borrowed images are merely forgotten; those loaded by loadImages were deleted above.
    strip = stripHover = background = backgroundHover = nullptr;
    imagesOwned = false;
}

void ImageSelectButton::setItemCount(int32_t n) {
    count = std::max(n, 0);
    // A new count makes all cells visible again, dropping earlier setCellVisible choices.
    cellVisible.assign(std::size_t(count), true);
    const float w = imageLogicalWidth(strip), h = logicalHeight(strip);
    // No items: no cells (a strip divided by nothing).
    if (orientation.value != Orientation::Horizontal) {
        cellW = imageTruncated(w);
        cellH = count > 0 ? imageTruncated(double(h) / count) : 0;
    } else {
        // A horizontal strip 122 wide with 5 items gives cells of 24. Orientation is read here, so
        // it has to be set before the count.
        cellW = count > 0 ? imageTruncated(double(w) / count) : 0;
        cellH = imageTruncated(h);
    }
    // Resetting the mode means updateListMode measures the names only if list mode turns on; the
    // line after it covers the other case, so they are measured once either way.
    listMode = false;
    updateListMode();
    if (!listMode) updateListWidth();
    invalidate();
}

void ImageSelectButton::setCellVisible(int32_t index, bool visible) {
    if (index < 0 || index >= count || cellVisible[std::size_t(index)] == visible) return;
    cellVisible[std::size_t(index)] = visible;
    invalidate();
    if (panel && panel->isShown()) panel->invalidate();
}

void ImageSelectButton::loadImages(const std::string& stripName, const std::string& stripHoverName, int32_t n,
                                   const std::string& backgroundName, const std::string& backgroundHoverName) {
    // Images from setImages belong to the caller, so their pointers are dropped before bitmaps are
    // made here. Bitmaps already owned are kept and loaded again in place.
    if (!imagesOwned) {
        strip = stripHover = background = backgroundHover = nullptr;
        imagesOwned = true;
    }
    DeviceBacking* backing = &userInterface->deviceBacking;
    auto load = [backing](Bitmap*& slot, const std::string& name, bool create) {
        if (!slot && create) slot = new Bitmap(backing);
        if (slot) slot->loadResource(name);
    };
    load(strip, stripName, true);
    load(stripHover, stripHoverName, true);
    load(background, backgroundName, !backgroundName.empty());
    if (background) load(backgroundHover, backgroundHoverName, !backgroundHoverName.empty());
    // Comes last because the cell size is computed from the loaded strip.
    setItemCount(n);
}

void ImageSelectButton::setImages(Bitmap* s, Bitmap* sh, int32_t n, Bitmap* bg, Bitmap* bgh) {
    // Deletes the images owned so far, so none of the arguments may be one of them. It also clears
    // imagesOwned, leaving the new images with the caller.
    releaseImages();
    strip = s;
    stripHover = sh;
    background = bg;
    backgroundHover = bgh;
    setItemCount(n);
}

void ImageSelectButton::loadLabelImage(const std::string& name) {
    if (!labelImageOwned) {
        labelImage = new Bitmap(&userInterface->deviceBacking);
        labelImageOwned = true;
    }
    labelImage->loadResource(name);
    updateListMode();
}

void ImageSelectButton::setLabelImage(Bitmap* image) {
    // An owned label image is deleted before the new pointer is stored, so it must not be passed
    // back in.
    if (labelImageOwned) delete labelImage;
    labelImage = image;
    labelImageOwned = false;
    updateListMode();
}

void ImageSelectButton::updateListMode() {
    const bool was = listMode;
    // With a label image 100 wide, cells 24 wide make a list, as they leave over half of it for
    // names; cells 60 wide do not.
    listMode = orientation.value == Orientation::Vertical && hasPixels(labelImage) && hasPixels(strip) &&
               float(cellW) < imageLogicalWidth(labelImage) * 0.5f;
    // Entries measured outside list mode lack the picture and the margins.
    if (listMode != was) updateListWidth();
}

float ImageSelectButton::listExtra() const {
    if (!listMode) return 0.0f;
    const Rect& m = menuMargins.value;
    const float spacing = textPadding.value;
    // Margins of 4 and 4, a text padding of 6 and a cell 24 wide add 8 + 12 + 30 = 50 to the
    // name's width.
    float extra = m.right + m.left + 2.0f * spacing;
    if (hasPixels(strip)) extra += float(cellW) + spacing;
    return extra;
}

void ImageSelectButton::widenList(const std::string& name) {
    if (!entryText) return;
    if (const Text* first = segment(0))
        entryText->assign(*first, name);
    else
        entryText->text.assign(name);
    // This can only grow, which suits adding an item; updateListWidth starts again from 0 when
    // widths may shrink.
    widestEntry = std::max(widestEntry, entryText->width() + listExtra());
}

void ImageSelectButton::updateListWidth() {
    widestEntry = 0.0f;
    for (const std::string& name : names) widenList(name);
}

void ImageSelectButton::addItem(const std::string& name, const std::string& menuText, const std::string& submenuTitle) {
    SelectButtonBase::addItem(name, menuText, submenuTitle);
    widenList(name);
}

void ImageSelectButton::styleChanged(void* sender) {
    SelectButtonBase::styleChanged(sender);
    // Names are measured with the settings of segment(0), which a new style may change.
    updateListWidth();
    invalidate();
}

void ImageSelectButton::valuePropertyChanged(AbstractProperty* property) {
    SelectButtonBase::valuePropertyChanged(property);
    if (property == &value || property == &minimum) {
        invalidate();
        return;
    }
    if (property == &textPadding) updateListWidth();
}

float ImageSelectButton::rowHeight() const {
    // A menuCellHeight of 0 means the height of a strip cell.
    return menuCellHeight.value != 0.0f ? menuCellHeight.value : float(cellH);
}

int32_t ImageSelectButton::visibleCount() const {
    return int32_t(std::count(cellVisible.begin(), cellVisible.end(), true));
}

void ImageSelectButton::drawCell(Canvas* canvas, int32_t a, const Rect& r, int32_t drawState, int32_t alpha,
                                 Alignment alignment) {
    if (alpha <= 0 || count <= 0) return;
    const bool entry = listMode && r.width() > 2.0f * float(cellW);
    // A negative index stands for several values at once and carries the real one as -(index + 1).
    // With neither a background image nor a text entry to show that state, it is decoded and the
    // plain cell drawn: -3 becomes 2.
    if (a < 0 && !hasPixels(background) && !entry) a = -(a + 1);
    Bitmap* image;
    Point source;
    if (a < 0) {
        image = drawState == DrawHover && hasPixels(backgroundHover) ? backgroundHover : background;
    } else {
        image = drawState == DrawHover ? stripHover : strip;
        // An index past the end wraps round, so the source stays within the strip's cells.
        const int32_t k = a % count;
        source = orientation.value != Orientation::Horizontal ? Point(0, float(k * cellH)) : Point(float(k * cellW), 0);
    }
    const float w = float(cellW), h = float(cellH);
    if (!entry) {
        if (!hasPixels(image)) return;
        const float x = r.left + (r.width() - w) * 0.5f, y = r.top + (r.height() - h) * 0.5f;
        canvas->drawBitmap(image, Rect(x, y, x + w, y + h), source, alpha);
        return;
    }
    labelBuffer.assign(labelPrefix.value);
    if (a < 0)
        labelBuffer.append(multipleText.value);
    else if (std::size_t(a) < names.size())
        labelBuffer.append(names[std::size_t(a)]);
    const float e = a < 0 ? 0.0f : w;
    float m = 0.0f, textHeight = 0.0f;
    if (entryText) {
        entryText->text.set(labelBuffer);
        m = entryText->width();
        textHeight = entryText->height();
    }
    const float s = textPadding.value;
    float offset = 0.0f;
    if (alignment == AlignLeft)
        offset = s;
    else if (alignment == AlignCentre)
        offset = (r.right - (s + e + m)) * 0.5f;
    else if (alignment == AlignRight)
        offset = r.right - (s + e + m) - s;
    // At least one padding is kept on the left, so a text too long for its alignment starts there
    // instead of being pushed out.
    const float x = r.left + std::max(offset, s);
    if (hasPixels(image)) {
        const float y = r.top + (r.height() - h) * 0.5f;
        canvas->drawBitmap(image, Rect(x, y, x + w, y + h), source, alpha);
    }
    if (entryText) canvas->drawText(entryText, Point(x + e + s, r.top + (r.height() - textHeight) * 0.5f), alpha);
}

void ImageSelectButton::paintInState(Canvas* canvas, int32_t state) {
    paintLooks(canvas, state);
    const int32_t g = on.value ? 255 : std::clamp(inactiveAlpha.value, 0, 255);
    const int32_t h = std::clamp(rollover.alpha, 0, 255);
    // The content moves one unit right and down while the panel opened by a press is showing.
    const float shift = pressedOpen ? 1.0f : 0.0f;
    const Rect r = local().translated(Point(textOffsetX.value + shift, textOffsetY.value + shift));
    const int64_t fromMinimum = int64_t(value.value) - minimum.value;
    // Several values are encoded as -index - 1, so index 2 becomes -3, the form drawCell decodes.
    // The subtraction is done in 64 bits and clamped.
    const int32_t index = imageSaturate(multiple.value ? -fromMinimum - 1 : fromMinimum);
    const Alignment alignment = textAlignment.value;
    // Equal states at full strength need no blending, so one draw is enough.
    if (normalDrawState.value == hoverDrawState.value && g == 255) {
        drawCell(canvas, index, r, normalDrawState.value, 255, alignment);
        return;
    }
    // The hover layer fades in over the normal one as the rollover rises.
    const int32_t base = g + (255 - g) * h / 255;
    // With g 155 and h 128, base is 155 + 100 * 128 / 255 = 205 and the normal layer gets 102
    // under a hover layer of 128. At h 0 only the normal layer shows, at g; at h 255 only the
    // hover layer, as drawCell skips an alpha of 0.
    drawCell(canvas, index, r, normalDrawState.value, imageTruncated(double(base) * (1.0 - double(h) / 255.0)),
             alignment);
    drawCell(canvas, index, r, hoverDrawState.value, h, alignment);
}

void ImageSelectButton::mouseDown(int32_t button, Point p, int32_t flags) {
    SelectButtonBase::mouseDown(button, p, flags);
    if (button != 0 || !panel || panel->isShown()) return;
    pressedOpen = true;
    // Laid out at each opening, before it shows, so the panel follows a button or window that has
    // moved or been resized.
    panel->layout();
    panel->show();
}

void ImageSelectButton::mouseUp(int32_t button, Point p, int32_t flags) {
    // While the panel is still open the button stays pressed; the panel calls here again once it
    // has closed.
    if (!panel || !panel->isShown()) pressedOpen = false;
    SelectButtonBase::mouseUp(button, p, flags);
}

bool ImageSelectButton::scroll(int32_t phase, Point, int32_t flags, Point wheelDelta, Point scrollDelta) {
    stepByWheel(phase, flags, wheelDelta, scrollDelta);
    return true;
}

} // namespace gui
