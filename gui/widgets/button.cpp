/*
 * Runs a push or toggle button from mouse input to painting. Mouse events drive two things side by
 * side: the press, kept in `pressed` and `momentaryPress`, and the look, which enterLook, exitLook
 * and pressLook move between normal, hover and pressed. Painting reads that look and the rollover
 * fade and draws background, overlay, icon and texts in this order. Bitmaps come from the button's
 * own holders or from a Style, which borrows them, loads them or keeps tinted copies. Handlers may
 * delete the button in the middle of an event, so mouseDown and mouseUp check a copied `liveness`
 * token before they go on.
 */
#include "gui/widgets/button.h"

#include <algorithm>

#include "base/interval_timer.h"
#include "gui/bitmap.h"
#include "gui/canvas.h"
#include "gui/menu_model.h"
#include "gui/text.h"
#include "gui/user_interface.h"

namespace gui {

namespace {

float logicalWidth(const Bitmap* b) { return hasPixels(b) ? b->logicalRect().width() : 0.0f; }

} // namespace

// ---------------------------------------------------------------- Look properties

ButtonLookProperties::ButtonLookProperties(PropertyOwner* owner)
    : backgroundStyle(owner, BackgroundSliced),
      sliceSize(owner, 0.0f),
      overlayAlignment(owner, AlignLeft),
      overlayMargin(owner, 0.0f),
      overlayAlpha(owner, 255),
      onOverlayAlpha(owner, -1),
      overlayStyle(owner, OverlayNatural),
      textAlignment(owner, AlignCentre),
      textColour(owner, Color(0, 0, 0, 255)),
      textAlpha(owner, 255),
      textOffsetX(owner, 0.0f),
      onIconAlpha(owner, -1),
      textOffsetY(owner, 0.0f),
      inset(owner, 0.0f),
      margins(owner, Rect(0, 0, 0, 0)) {}

// Copies values and keeps no link, so a later change to `o` does not arrive here. A look property
// added to the class needs a line here too, or a button built from a style keeps the default.
void ButtonLookProperties::assignLook(const ButtonLookProperties& o) {
    backgroundStyle.assign(o.backgroundStyle.value);
    sliceSize.assign(o.sliceSize.value);
    overlayAlignment.assign(o.overlayAlignment.value);
    overlayMargin.assign(o.overlayMargin.value);
    overlayAlpha.assign(o.overlayAlpha.value);
    onOverlayAlpha.assign(o.onOverlayAlpha.value);
    overlayStyle.assign(o.overlayStyle.value);
    textAlignment.assign(o.textAlignment.value);
    textColour.assign(o.textColour.value);
    textAlpha.assign(o.textAlpha.value);
    textOffsetX.assign(o.textOffsetX.value);
    onIconAlpha.assign(o.onIconAlpha.value);
    textOffsetY.assign(o.textOffsetY.value);
    inset.assign(o.inset.value);
    margins.assign(o.margins.value);
}

// ---------------------------------------------------------------- Style

Button::Style::Style(UserInterface* ui)
    : Component(ui),
      ButtonLookProperties(this),
      height(this, 0.0f),
      width(this, 0.0f),
      normalAlpha(this, 255),
      maximumRolloverAlpha(this, 255),
      slots(BitmapHolder::makeHolders(ui, kSlotCount)) {}

Button::Style::~Style() {
    for (BitmapHolder& h : slots) h.release();
}

// An unknown slot yields the interface's default bitmap. Although const, the call may redraw the
// tinted overlays in place; the scale comparison limits that to once per scale change.
Bitmap* Button::Style::bitmap(int32_t slot) const {
    if (slot < 0 || slot >= kSlotCount) return userInterface->defaultBitmap;
    // Tinted copies have no source image to resample from: they are made
    // again from the source's, which by now has followed the new scale.
    if (tintSource && slot >= SlotOverlayOff && tintScale != userInterface->deviceBacking.scale()) retint();
    return slots[std::size_t(slot)].bitmap;
}

// `slot` must already be in range. The bitmap is borrowed: `owned` is not set here, unlike in
// copyTinted for the ones it makes.
void Button::Style::setSlot(int32_t slot, Bitmap* shared) {
    BitmapHolder& h = slots[std::size_t(slot)];
    h.release();
    if (shared) h.bitmap = shared;
}

void Button::Style::setBitmaps(int32_t normal, int32_t hover, int32_t pressed, int32_t overlay) {
    const std::vector<Bitmap*>& list = userInterface->bitmapList->bitmaps;
    // A negative or too large index gives null, which empties the slot.
    auto entry = [&list](int32_t index) -> Bitmap* {
        if (index < 0 || std::size_t(index) >= list.size()) return nullptr;
        return list[std::size_t(index)];
    };
    setSlot(SlotNormal, entry(normal));
    setSlot(SlotHover, entry(hover));
    setSlot(SlotPressed, entry(pressed));
    setSlot(SlotOverlayOff, entry(overlay));
    setSlot(SlotOverlayOn, nullptr);
    tintSource = nullptr;
    updateSizeFromBitmaps();
}

// An empty name just clears the slot. Unlike setBitmaps, this leaves width and height alone.
void Button::Style::loadSlot(int32_t slot, const std::string& name) {
    if (slot < 0 || slot >= kSlotCount) return;
    setSlot(slot, nullptr);
    // A loaded overlay is no longer a tinted copy of another style's.
    if (slot >= SlotOverlayOff) tintSource = nullptr;
    if (!name.empty()) slots[std::size_t(slot)].load(name);
}

// Backgrounds are borrowed from `source`, while overlays with pixels get bitmaps owned by this
// style. `source` is also kept for later recolouring, so it must stay alive as long as this style
// draws from it.
void Button::Style::copyTinted(const Style& source, Color a, Color b) {
    for (int32_t slot : {SlotNormal, SlotHover, SlotPressed}) setSlot(slot, source.bitmap(slot));
    for (int32_t slot : {SlotOverlayOff, SlotOverlayOn}) {
        setSlot(slot, nullptr);
        if (!hasPixels(source.bitmap(slot))) continue;
        BitmapHolder& h = slots[std::size_t(slot)];
        h.bitmap = new Bitmap(&userInterface->deviceBacking);
        h.owned = true;
    }
    // These members have to be in place before retint, which reads them and fills the bitmaps
    // created above.
    tintSource = &source;
    tintColour = a;
    tintReference = b;
    retint();
    updateSizeFromBitmaps();
}

// Asks the source through its own bitmap(), so a source that is itself a tinted copy is brought to
// the current scale first. Slots that copyTinted left empty are skipped.
void Button::Style::retint() const {
    tintScale = userInterface->deviceBacking.scale();
    for (int32_t slot : {SlotOverlayOff, SlotOverlayOn}) {
        const BitmapHolder& h = slots[std::size_t(slot)];
        const Bitmap* from = tintSource->bitmap(slot);
        if (h.owned && hasPixels(from)) h.bitmap->recolorFrom(*from, tintColour, 0, tintReference);
    }
}

// The normal background decides the size, or the off overlay when there is none. If neither has
// pixels, the earlier size stays.
void Button::Style::updateSizeFromBitmaps() {
    const Bitmap* b = bitmap(SlotNormal);
    if (!hasPixels(b)) b = bitmap(SlotOverlayOff);
    if (!hasPixels(b)) return;
    width.assign(b->logicalRect().width());
    height.assign(b->logicalRect().height());
}

// ---------------------------------------------------------------- Button

Button::Button(UserInterface* ui, Animator* animator, Style* s)
    : RolloverValueControl(ui, animator),
      ButtonLookProperties(this),
      buttonStyle(this, PressShifts),
      on(this, false),
      hitByRectangle(this, true),
      toggleOnClick(this, false),
      momentary(this, false),
      lineCount(this, 1, 1, kMaxLines),
      textPadding(this, 6.0f),
      spacing(this, 0.0f),
      icons(BitmapHolder::makeHolders(ui, 2)),
      overlays(BitmapHolder::makeHolders(ui, 2)),
      pressTimer(ui->createIntervalTimer()),
      liveness(std::make_shared<Liveness>()) {
    // An entry has to exist from here on, null or not: propertyChanged reads segments[0] and
    // ensureTextLines reads segments.back() without testing for an empty vector.
    segments.push_back(makeSegment(textColour.value));
    // With double clicks off, mouseDown takes the second press of a quick pair as an ordinary
    // press, so a toggle flips twice.
    doubleClicksEnabled.assign(false);
    gestureFlags.assign(1);
    // The destructor does not delete this style, as the interface owns its components. Its size is
    // still zero, so no bounds are taken from it.
    if (!s) {
        style = new Style(ui);
        return;
    }
    style = s;
    setBounds(0, 0, s->width.value, s->height.value);
    assignLook(*s);
    normalAlpha.assign(s->normalAlpha.value);
    rolloverAlpha.assign(s->maximumRolloverAlpha.value);
}

Button::~Button() {
    // Cleared first: event code further up the stack holds the same token and must learn that its
    // button is gone. Shared ownership keeps the token readable after the button is freed.
    liveness->alive = false;
    delete pressTimer;
    for (Text* t : segments) delete t;
    segments.clear();
    for (BitmapHolder& h : icons) h.release();
    for (BitmapHolder& h : overlays) h.release();
}

// Returns null where the platform supplies no text, as in a windowless interface, so code that
// walks `segments` has to test the entries.
Text* Button::makeSegment(Color colour) {
    Text* t = userInterface->platformDelegate ? userInterface->platformDelegate->createText() : nullptr;
    if (!t) return nullptr;
    t->lineStyle.assign(Text::Ellipsis);
    t->color.assign(colour);
    t->changed.setHandler(new NotifyEvent::HandlerImpl0<Button>(this, &Button::styleChanged));
    return t;
}

// Grows the vector but never shrinks it: going from 3 lines to 1 hides two texts, and going back
// to 3 shows them again with their contents. A new text takes the colour of the one before it.
void Button::ensureTextLines() {
    while (int32_t(segments.size()) < lineCount.value) {
        const Text* before = segments.back();
        segments.push_back(makeSegment(before ? before->color.value : textColour.value));
    }
}

Text* Button::segment(int32_t index) const {
    if (index < 0 || index >= lineCount.value || std::size_t(index) >= segments.size()) return nullptr;
    return segments[std::size_t(index)];
}

// Swaps the source of the bitmaps alone. The bounds, look properties and alphas copied by the
// constructor stay until the caller assigns them.
void Button::setStyle(Style* s) {
    style = s;
    invalidate();
}

void Button::styleChanged(void*) { invalidate(); }

// Borrows from the interface's list. An index outside it sets no bitmap, and drawOverlay then
// falls back to the style's overlay for that state.
void Button::setOverlayBitmaps(int32_t off, int32_t onIndex) {
    const std::vector<Bitmap*>& list = userInterface->bitmapList->bitmaps;
    const int32_t indices[2] = {off, onIndex};
    for (std::size_t i = 0; i < 2; ++i) {
        overlays[i].release();
        if (indices[i] >= 0 && std::size_t(indices[i]) < list.size() && list[std::size_t(indices[i])])
            overlays[i].bitmap = list[std::size_t(indices[i])];
    }
    invalidate();
}

void Button::loadOverlayBitmaps(const std::string& off, const std::string& onName) {
    overlays[0].load(off);
    overlays[1].load(onName);
    invalidate();
}

void Button::loadIconBitmaps(const std::string& off, const std::string& onName) {
    icons[0].load(off);
    icons[1].load(onName);
    invalidate();
}

void Button::propertyChanged(AbstractProperty* p) {
    RolloverValueControl::propertyChanged(p);
    if (p == &lineCount) {
        ensureTextLines();
        invalidate();
    } else if (p == &on) {
        // overlayIndex mirrors `on` as the index drawOverlay uses.
        const int32_t index = on.value ? 1 : 0;
        if (index != overlayIndex) {
            overlayIndex = index;
            invalidate();
        }
    } else if (p == &textColour) {
        // Recolours the first text alone; existing further ones keep their own colour.
        if (segments[0]) segments[0]->color.assign(textColour.value);
    } else if (p == &overlayAlignment || p == &overlayMargin || p == &overlayStyle || p == &textOffsetX ||
               p == &textPadding || p == &backgroundStyle || p == &sliceSize || p == &overlayAlpha || p == &textAlpha ||
               p == &spacing || p == &textOffsetY || p == &onIconAlpha) {
        invalidate();
    }
}

// Kind 2 goes straight to clicked() without mouseDown and mouseUp, so the toggling done there is
// not part of this path.
void Button::performAction(int32_t kind) {
    if (kind == 2)
        clicked();
    else
        RolloverValueControl::performAction(kind);
}

// A 100 by 40 button with inset 5 and margins of 10 at left and right gives (15, 5, 85, 35). An
// inset that eats up the area collapses it to an empty rectangle before the margins are applied.
Rect Button::insetRect() {
    const Rect& l = local();
    const float i = inset.value;
    Rect r(l.left + i, l.top + i, l.right - i, l.bottom - i);
    if (r.isEmpty()) r = Rect();
    const Rect& m = margins.value;
    return Rect(r.left + m.left, r.top + m.top, r.right - m.right, r.bottom - m.bottom);
}

Rect Button::contentRect() { return insetRect(); }

int32_t Button::alphaAt(Point p) {
    if (hitByRectangle.value) return insetRect().contains(p) ? 255 : 0;
    // Pixel hits read the normal bitmap whatever look is showing, so the hit area stays the same
    // during a fade or a press.
    Bitmap* normal = style ? style->bitmap(Style::SlotNormal) : nullptr;
    if (!hasPixels(normal)) return 0;
    const Rect b = normal->logicalRect();
    Point source;
    if (backgroundStyle.value == BackgroundSliced) {
        source = stretchedSourcePoint(p, normal, local(), sliceSize.value);
    } else {
        // Undoes the centring: in a 100 by 40 button with an 80 by 20 bitmap, (50, 20) reads (40,
        // 10), while (5, 20) maps to x = -5 and misses.
        source = Point(p.x - (local().width() - b.width()) * 0.5f, p.y - (local().height() - b.height()) * 0.5f);
    }
    if (!b.contains(source)) return 0;
    return normal->readPixel(source).alpha;
}

// ---------------------------------------------------------------- Looks

void Button::enterLook() {
    if (look == LookHover) return;
    hover = true;
    rollover.setRollover(true);
    // Leaving the pressed look needs a repaint of its own, because paintLooks draws that bitmap
    // outside the rollover blend.
    if (look == LookPressed) invalidate();
    look = LookHover;
}

void Button::exitLook() {
    if (look == LookNormal) return;
    hover = false;
    // A highlighted button keeps its rollover after the pointer has gone.
    rollover.setRollover(highlight.value);
    if (look == LookPressed) invalidate();
    look = LookNormal;
}

void Button::pressLook() {
    // mouseMoved calls this repeatedly during a held press, so an unchanged look returns without a
    // repaint.
    if (look == LookPressed) return;
    rollover.finishFade();
    invalidate();
    look = LookPressed;
}

// ---------------------------------------------------------------- Input

void Button::mouseDown(int32_t button, Point p, int32_t flags) {
    RolloverValueControl::mouseDown(button, p, flags);
    if (button != 0) return;
    if ((flags & ModDoubleClick) && doubleClicksEnabled.value) return;
    pressed = true;
    pressLook();
    // A press on a button that is off switches it on at once, and mouseUp decides from the timer
    // whether it stays on. A button already on skips this block and is toggled off by mouseUp like
    // a plain toggle. The return keeps the popup menu out of a momentary press.
    if (toggleOnClick.value && momentary.value && !on.value) {
        momentaryPress = true;
        pressTimer->restart();
        on.assign(true);
        return;
    }
    momentaryPress = false;
    if (!popupMenu) return;
    releaseRootCapture();
    // The choice may delete this button (a rebuilt panel, a closing editor).
    const std::shared_ptr<Liveness> token = liveness;
    showPopupMenu(popupMenu);
    if (!token->alive) return;
    // The press is ended here, at the point where it began, rather than by a later release event.
    mouseUp(0, p, flags);
    if (!token->alive) return;
    // mouseUp tested the old press point and may have set the hover look although the pointer has
    // since moved away.
    if (!hovered() && look != LookNormal) exitLook();
}

void Button::mouseEntered() {
    Control::mouseEntered();
    // While a press is held, mouseMoved chooses the look, and entering or leaving must not
    // override it.
    if (!pressed) enterLook();
}

void Button::mouseExited() {
    Control::mouseExited();
    if (!pressed) exitLook();
}

void Button::mouseMoved(Point p, int32_t flags) {
    RolloverValueControl::mouseMoved(p, flags);
    if (!pressed) return;
    // Dragging off shows the button released and dragging back presses it again; with PressHolds
    // it stays down wherever the pointer goes.
    if (hitsAt(p) || buttonStyle.value == PressHolds)
        pressLook();
    else
        exitLook();
}

void Button::mouseUp(int32_t button, Point p, int32_t flags) {
    const bool wasPressed = pressed;
    if (pressed) {
        pressed = false;
        // Runs before the hit test, so a momentary press held longer than kMomentaryHoldMs
        // switches off even when released outside. A shorter one leaves the button on.
        if (momentaryPress && pressTimer->elapsed() > kMomentaryHoldMs && on.value) on.assign(false);
    }
    const std::shared_ptr<Liveness> token = liveness;
    // The toggle comes before Control::mouseUp, so a click handler reads the new state. A
    // momentary press already changed `on` in mouseDown and is left out.
    if (hitsAt(p)) {
        // Only a press that began here toggles; a stray release does not.
        if (wasPressed && toggleOnClick.value && !momentaryPress) on.assign(!on.value);
        if (!token->alive) return;
        enterLook();
    } else {
        exitLook();
    }
    // A click handler may delete the button before the edit ends.
    Control::mouseUp(button, p, flags);
    if (!token->alive) return;
    if (editing) change(2, 0);
}

// ---------------------------------------------------------------- Painting

int32_t Button::faded(int32_t base) const {
    // Moves from `base` to 255 with the rollover: base 155 at rollover 51 gives 155 + 100 * 51 /
    // 255 = 175.
    const int32_t r = std::clamp(rollover.alpha, 0, 255);
    return base + (255 - base) * r / 255;
}

void Button::paint(Canvas* canvas) { paintInState(canvas, int32_t(PaintState::Automatic)); }

void Button::paintInState(Canvas* canvas, int32_t state) {
    paintLooks(canvas, state);
    drawLabel(canvas);
}

// A fixed state takes precedence over the live look, so a pressed button asked for its normal
// state shows the normal bitmap. The overlay ignores `state` and follows `on` and `look`.
void Button::paintLooks(Canvas* canvas, int32_t state) {
    if (style) {
        Bitmap* background;
        int32_t alpha = 255;
        if (state == int32_t(PaintState::Normal)) {
            background = style->bitmap(Style::SlotNormal);
            alpha = normalAlpha.value;
        } else if (state == int32_t(PaintState::Highlighted)) {
            background = style->bitmap(Style::SlotHover);
        } else if (look == LookPressed) {
            background = style->bitmap(Style::SlotPressed);
        } else {
            background =
                rollover.blend(style->bitmap(Style::SlotNormal), style->bitmap(Style::SlotHover), alpha, nullptr);
        }
        drawBitmap(canvas, background, alpha);
    }
    drawOverlay(canvas);
}

void Button::drawBitmap(Canvas* canvas, Bitmap* bitmap, int32_t alpha) {
    if (!hasPixels(bitmap)) return;
    const Rect& l = local();
    if (backgroundStyle.value == BackgroundSliced) {
        canvas->drawStretched(bitmap, bitmap->logicalRect(), l, alpha, sliceSize.value);
    } else if (backgroundStyle.value == BackgroundHalves) {
        canvas->drawStretchedHalves(bitmap, l, alpha, sliceSize.value, 0);
    } else {
        // Centred at natural size: a bitmap 60 wide in a button 40 wide starts at -10 and
        // overhangs both sides.
        const Rect b = bitmap->logicalRect();
        const float x = (l.width() - b.width()) * 0.5f, y = (l.height() - b.height()) * 0.5f;
        canvas->drawBitmap(bitmap, Rect(x, y, x + b.width(), y + b.height()), Point(0, 0), alpha);
    }
}

void Button::drawOverlay(Canvas* canvas) {
    Bitmap* overlay = overlays[std::size_t(overlayIndex)].bitmap;
    // The button's own overlay comes first. The addition needs SlotOverlayOn to follow directly
    // after SlotOverlayOff, as overlayIndex is 0 or 1.
    if (!hasPixels(overlay) && style) overlay = style->bitmap(Style::SlotOverlayOff + overlayIndex);
    if (!hasPixels(overlay)) return;
    // A set onOverlayAlpha applies as it is, without the rollover fade; -1 returns to the faded
    // overlayAlpha.
    const int32_t alpha = on.value && onOverlayAlpha.value != -1 ? onOverlayAlpha.value : faded(overlayAlpha.value);
    if (overlayStyle.value != OverlayNatural) {
        drawBitmap(canvas, overlay, alpha);
        return;
    }
    const Rect b = overlay->logicalRect();
    const float w = local().width(), h = local().height();
    float x = overlayMargin.value;
    if (overlayAlignment.value == AlignCentre)
        x = (w - b.width()) * 0.5f;
    else if (overlayAlignment.value == AlignRight)
        x = w - overlayMargin.value - b.width();
    float y = (h - b.height()) * 0.5f;
    // drawLabel makes the same shift, so overlay and label move together.
    if (look == LookPressed && buttonStyle.value == PressShifts) {
        x += 1;
        y += 1;
    }
    canvas->drawBitmap(overlay, Rect(x, y, x + b.width(), y + b.height()), Point(0, 0), alpha);
}

void Button::drawLabel(Canvas* canvas) {
    Bitmap* offIcon = icons[0].bitmap;
    Bitmap* onIcon = icons[1].bitmap;
    const bool useOnIcon = on.value && hasPixels(onIcon);
    Bitmap* icon = useOnIcon ? onIcon : offIcon;
    const bool hasIcon = hasPixels(icon);
    const int32_t count = std::min<int32_t>(lineCount.value, int32_t(segments.size()));
    bool anyText = false;
    for (int32_t i = 0; i < count; ++i)
        if (segments[std::size_t(i)] && !segments[std::size_t(i)]->text.value.empty()) anyText = true;
    if (!hasIcon && !anyText) return;

    const float width = local().width(), height = local().height();
    const float iconWidth = logicalWidth(hasIcon ? icon : nullptr);
    float sum = iconWidth;
    float h = 0;
    // Each text may use what the icon and earlier texts have left. With width 100, padding 6,
    // spacing 4 and an icon of 16, the first gets 72; if it takes 30, sum becomes 50 and the
    // second gets 38.
    for (int32_t i = 0; i < count; ++i) {
        Text* t = segments[std::size_t(i)];
        if (!t) continue;
        t->maxWidth.assign(width - 2.0f * textPadding.value - sum);
        sum += t->width();
        if (i > 0 || hasIcon) sum += spacing.value;
        h = std::max(h, (t->height() + t->verticalOffset()) * 0.5f);
    }
    float y = height * 0.5f + textOffsetY.value;
    float x;
    if (textAlignment.value == AlignLeft)
        x = textPadding.value + textOffsetX.value;
    else if (textAlignment.value == AlignRight)
        x = width - (textPadding.value + sum) + textOffsetX.value;
    else
        x = width * 0.5f + textOffsetX.value - sum * 0.5f;
    // Content that is too wide runs over at the right instead of the left: width 100 and sum 96,
    // centred, give x = 2, which padding 6 raises to 6.
    x = std::max(x, textPadding.value);
    if (look == LookPressed && buttonStyle.value == PressShifts) {
        x += 1;
        y += 1;
    }
    if (hasIcon) {
        // An on icon with onIconAlpha -1 is fully opaque. The off icon uses onIconAlpha while the
        // button is on, if set, and otherwise textAlpha; these bases fade with the rollover.
        int32_t base;
        if (useOnIcon)
            base = onIconAlpha.value == -1 ? -1 : onIconAlpha.value;
        else
            base = on.value && onIconAlpha.value != -1 ? onIconAlpha.value : textAlpha.value;
        const int32_t alpha = base == -1 ? 255 : faded(base);
        const Rect b = icon->logicalRect();
        const float top = y - b.height() * 0.5f;
        canvas->drawBitmap(icon, Rect(x, top, x + b.width(), top + b.height()), Point(0, 0), alpha);
    }
    const float textX = hasIcon ? x + iconWidth + spacing.value : x;
    drawTextLines(canvas, Point(textX, y - h));
}

// Places the texts side by side from one top edge. Their widths depend on the maxWidth that
// drawLabel assigns, so it has to run first, and the advance must match its sum or centred and
// right-aligned labels shift.
void Button::drawTextLines(Canvas* canvas, Point origin) {
    const int32_t alpha = faded(textAlpha.value);
    const int32_t count = std::min<int32_t>(lineCount.value, int32_t(segments.size()));
    float x = origin.x;
    for (int32_t i = 0; i < count; ++i) {
        Text* t = segments[std::size_t(i)];
        if (!t) continue;
        canvas->drawText(t, Point(x, origin.y), alpha);
        x += t->width() + spacing.value;
    }
}

} // namespace gui
