/*
 * Lays out, paints and edits a stack of text parts. A part's text change runs through
 * partTextChanged and partsChanged to relayout, which refreshes placeholders, size and wrap
 * widths; part positions are not stored but worked out from the current sizes whenever painting,
 * hit testing or editing asks. The hover fade writes hoverAlpha through a pointer, so its
 * animation has to be stopped before that field is reset or destroyed. One platform editor is made
 * at the first edit and reused; edited holds the index of the part it covers, or -1, and paint
 * leaves that part out.
 */
#include "gui/widgets/labels.h"

#include <algorithm>
#include <cmath>

#include "gui/bitmap.h"
#include "gui/canvas.h"
#include "gui/text.h"
#include "gui/user_interface.h"
#include "gui/widgets/rollover_value_control.h"

namespace gui {

namespace {

// An empty string counts as blank, since all_of over no characters is true, so an empty part shows
// its placeholder.
bool isBlank(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

// A float alpha as a whole alpha; NaN and out-of-range values are clamped
// before the conversion.
int32_t wholeAlpha(float a) {
    // Written as a negated comparison because NaN compares false with everything and so lands here
    // too. In between, the fraction is cut off: 127.9 gives 127.
    if (!(a > 0.0f)) return 0;
    if (a >= 255.0f) return 255;
    return int32_t(a);
}

// Gives null without an interface or a platform delegate, so the rest of the class has to check a
// part's text before using it.
Text* createText(UserInterface* ui) {
    return ui && ui->platformDelegate ? ui->platformDelegate->createText() : nullptr;
}

} // namespace

// The clamped count fixes both the number of parts and the upper limit of partCount, so later
// changes of partCount hide or show existing parts and do not create any. A count of 0 gives one
// part.
MultiLabel::MultiLabel(UserInterface* ui, int32_t count, Animator* a)
    : AnimatedControl(ui, a),
      alignment(this, AlignLeft),
      autoSize(this, true),
      fillColor(this, Color(255, 255, 255, 0)),
      frameColor(this, Color(0, 0, 0, 0)),
      frameWidth(this, 1.0f),
      bottomMargin(this, 0.0f),
      layout(this, Layout::Top),
      leftMargin(this, 0.0f),
      partSpacing(this, 0.0f),
      backgroundGap(this, 3.0f),
      minimumHeight(this, 0.0f),
      minimumWidth(this, 0.0f),
      maximumHeight(this, 0.0f),
      maximumWidth(this, 0.0f),
      partCount(this, std::max(count, 1), 1, std::max(count, 1)),
      placeholderAlpha(this, 128, 0, 255),
      rightMargin(this, 0.0f),
      textAlpha(this, 255.0f),
      topMargin(this, 0.0f),
      background(ui),
      parts(std::size_t(std::max(count, 1))) {
    for (Part& p : parts) {
        p.text = createText(ui);
        if (p.text)
            p.text->changed.setHandler(new NotifyEvent::HandlerImpl0<MultiLabel>(this, &MultiLabel::partTextChanged));
    }
    // The fade keeps a raw pointer to hoverAlpha, which is why the destructor stops the animator
    // on that same address.
    hoverFade.control = this;
    hoverFade.invalidate = 1;
    hoverFade.motion = MotionLinear;
    hoverFade.target = &hoverAlpha;
    resetHoverFade();
}

MultiLabel::~MultiLabel() {
    delete measuring;
    measuring = nullptr;
    if (TextEditor* e = editor) {
        // Its last finished event must not reach a label being torn down.
        editor = nullptr;
        // Both ends of the link made in beginEdit are taken out by hand before the delete, so
        // neither list keeps a pointer to the other object.
        std::erase(links, static_cast<Component*>(e));
        std::erase(e->links, static_cast<Component*>(this));
        e->finishedEvent.setHandler(nullptr);
        e->changedEvent.setHandler(nullptr);
        e->tabEvent.setHandler(nullptr);
        e->editedEvent.setHandler(nullptr);
        delete e;
    }
    for (Part& p : parts) {
        delete p.text;
        delete p.placeholder;
    }
    parts.clear();
    // A fade still running would go on writing to hoverAlpha after the label is gone.
    if (animator) animator->stopTarget(&hoverAlpha);
    hoverFade.animator = nullptr;
    background.release();
}

// ---------------------------------------------------------------- parts

Text* MultiLabel::text(int32_t part) const {
    return part >= 0 && part < int32_t(parts.size()) ? parts[std::size_t(part)].text : nullptr;
}

// Measuring, placing, hit testing and drawing go through this choice, so a shown placeholder takes
// up room just as the text would.
Text* MultiLabel::displayed(int32_t part) const {
    if (part < 0 || part >= int32_t(parts.size())) return nullptr;
    const Part& p = parts[std::size_t(part)];
    return p.placeholderShown && p.placeholder ? p.placeholder : p.text;
}

bool MultiLabel::isPlaceholderShown(int32_t part) const {
    return part >= 0 && part < int32_t(parts.size()) && parts[std::size_t(part)].placeholderShown;
}

void MultiLabel::setPlaceholder(int32_t part, const std::string& string) {
    if (part < 0 || part >= int32_t(parts.size())) return;
    Part& p = parts[std::size_t(part)];
    if (!p.text) return;
    if (!p.placeholder) {
        p.placeholder = createText(userInterface);
        if (!p.placeholder) return;
        // A new placeholder needs its flag worked out once here; later changes of the text reach
        // updatePlaceholder through partsChanged.
        updatePlaceholder(part);
    }
    p.placeholder->assign(*p.text, string);
    relayout();
}

void MultiLabel::setTextColour(Color colour) {
    for (Part& p : parts)
        if (p.text) p.text->color.assign(colour);
}

void MultiLabel::updatePlaceholder(int32_t part) {
    if (part < 0 || part >= int32_t(parts.size())) return;
    Part& p = parts[std::size_t(part)];
    if (!p.placeholder || !p.text) {
        // Paint picks the alpha by this flag alone, so it must not stay set without a placeholder.
        p.placeholderShown = false;
        return;
    }
    // The placeholder keeps its own string and is assigned again from the part's text, so this has
    // to run after that text has changed.
    p.placeholder->assign(*p.text, p.placeholder->text.value);
    p.placeholderShown = isBlank(p.text->text.value);
}

void MultiLabel::partTextChanged(void* sender) {
    auto* changedText = static_cast<Text*>(sender);
    // The counter covers the whole label: if it goes from 4 to 5 during partsChanged, some wrap
    // width changed. Should the extra update notify again, the widths already match, the counter
    // stays put and the recursion ends.
    const int32_t changesBefore = wrapChanges;
    partsChanged();
    // The text is inside its own update, so a wrap width given to it just
    // now was not laid out: run its update once more.
    if (changedText && wrapChanges != changesBefore) changedText->update();
}

void MultiLabel::partsChanged() {
    UpdateLock lock(this);
    // Placeholder flags come before relayout, because the sizes measured there depend on which of
    // the two texts is displayed.
    for (int32_t i = 0; i < visibleParts(); ++i) updatePlaceholder(i);
    relayout();
}

// ---------------------------------------------------------------- measuring

float MultiLabel::pad() const { return drawsBackground() ? backgroundGap.value : 0.0f; }

// Also decides whether pad() is zero: with a gap of 3, a visible background adds 6 to the
// preferred width and height.
bool MultiLabel::drawsBackground() const {
    return hasPixels(background.bitmap) || fillColor.value.alpha != 0 ||
           (frameColor.value.alpha != 0 && frameWidth.value > 0.0f);
}

Point MultiLabel::partSize(int32_t part) {
    Text* shown = displayed(part);
    if (!shown) return {};
    if (growWhileEditing && part == edited && editor && editor->text) {
        // One scratch text serves every part and is overwritten by each measurement, so its
        // contents mean nothing between calls. If it can't be created, the displayed text's size
        // is used.
        if (!measuring) measuring = createText(userInterface);
        if (measuring) {
            std::string typed = editor->text->text.value;
            // An empty last line still takes a line.
            if (typed.empty() || typed.back() == '\n' || typed.back() == '\r') typed += ' ';
            measuring->assign(*shown, typed);
            shown = measuring;
        }
    }
    return {shown->width(), shown->height()};
}

float MultiLabel::totalHeight() {
    const int32_t n = visibleParts();
    float h = 0.0f;
    // Spacing goes between parts only: two parts of height 20 with a spacing of 4 give 44, before
    // the first text's vertical offset is added.
    for (int32_t i = 0; i < n; ++i) {
        h += partSize(i).y;
        if (i > 0) h += partSpacing.value;
    }
    if (n > 0)
        if (Text* first = displayed(0)) h += first->verticalOffset();
    return h;
}

float MultiLabel::preferredHeight() {
    // The limits apply to the text alone, and the maximum wins over the minimum. With text 50,
    // maximum 40, pad 3 and margins of 2 the result is 40 + 6 + 4 = 50. A maximum of 0 means no
    // limit.
    float h = std::max(minimumHeight.value, totalHeight());
    if (maximumHeight.value > 0.0f && h > maximumHeight.value) h = maximumHeight.value;
    return h + 2.0f * pad() + topMargin.value + bottomMargin.value;
}

float MultiLabel::preferredWidth() {
    float w = minimumWidth.value;
    // Parts are stacked, so the widest one sets the width; the limits work as in preferredHeight.
    for (int32_t i = 0; i < visibleParts(); ++i) w = std::max(w, partSize(i).x);
    if (maximumWidth.value > 0.0f && w > maximumWidth.value) w = maximumWidth.value;
    return w + 2.0f * pad() + leftMargin.value + rightMargin.value;
}

Point MultiLabel::partOrigin(int32_t part) {
    Text* t = displayed(part);
    if (!t) return {};
    const float W = width.get(), H = height.get();
    const float w = t->width();
    const float T = totalHeight();
    const float p = pad();
    float y0 = 0.0f;
    // The parts above push this one down by their displayed heights, one spacing each; the switch
    // on layout below then shifts the whole stack.
    for (int32_t i = 0; i < part; ++i)
        if (Text* above = displayed(i)) y0 += above->height() + partSpacing.value;
    float x = 0.0f;
    switch (alignment.value) {
        case AlignLeft:
            x = p + leftMargin.value;
            break;
        case AlignCentre:
            // Centres between the margins, not in the whole label: width 100, margins 10 and 20
            // and text 30 give 20 + 10 = 30. The pad is equal on both sides and cancels out.
            x = (W - leftMargin.value - rightMargin.value - w) * 0.5f + leftMargin.value;
            break;
        case AlignRight:
            x = W - w - p - rightMargin.value;
            break;
    }
    float y = y0;
    switch (layout.value) {
        case Layout::Top:
            y = y0 + p + topMargin.value;
            break;
        case Layout::Centre:
            y = y0 + (H - topMargin.value - bottomMargin.value - T) * 0.5f + topMargin.value;
            break;
        case Layout::Bottom:
            // The stack's bottom edge rests above pad and margin: height 100, total 44, pad 3 and
            // margin 5 put the first part at 48.
            y = y0 + H - T - p - bottomMargin.value;
            break;
    }
    return {x, y};
}

int32_t MultiLabel::partAt(Point pt) {
    for (int32_t i = 0; i < visibleParts(); ++i) {
        Text* t = displayed(i);
        if (!t) continue;
        const Point o = partOrigin(i);
        if (Rect(o.x, o.y, o.x + t->width(), o.y + t->height()).contains(pt)) return i;
    }
    // Points in the spacing between parts or beside a short text hit nothing, so a double click
    // there starts no edit.
    return -1;
}

// ---------------------------------------------------------------- layout

void MultiLabel::resizeToPreferred() {
    // For the other layouts the height can grow but not shrink here: at height 60, a preferred 30
    // leaves 60 and a preferred 80 gives 80.
    float h = preferredHeight();
    // A centred or bottom-aligned label keeps the height it was given.
    if (layout.value != Layout::Top) h = std::max(height.get(), h);
    setSize(preferredWidth(), h);
}

void MultiLabel::relayout() {
    UpdateLock lock(this);
    if (autoSize.value) resizeToPreferred();
    updateWrapWidths();
    invalidate();
}

void MultiLabel::updateWrapWidths() {
    // An auto-sized label takes its width from its texts, so wrapping to that width would be
    // circular; the maximum is used instead. Otherwise it is the free column: 200 wide with
    // margins of 10 and a pad of 3 gives 174.
    const float x =
        autoSize.value ? maximumWidth.value : width.get() - leftMargin.value - rightMargin.value - 2.0f * pad();
    for (int32_t i = 0; i < visibleParts(); ++i) {
        Part& p = parts[std::size_t(i)];
        if (!p.text || p.text->lineStyle.value != Text::Ellipsis) continue;
        // The stored value is read back after the assignment, so the counter moves only on a real
        // change; partTextChanged relies on that.
        const float old = p.text->maxWidth.value;
        p.text->maxWidth.assign(x);
        if (p.text->maxWidth.value != old) ++wrapChanges;
        if (p.placeholder) p.placeholder->maxWidth.assign(x);
    }
}

// ---------------------------------------------------------------- hover

void MultiLabel::resetHoverFade() {
    // Stopped first, or a running fade would overwrite the alpha set below.
    if (animator) animator->stopTarget(&hoverAlpha);
    hoverFade.animator = animator;
    // The state goes to off even with the pointer inside, so the next mouseExited starts no fade
    // and brightening returns with the next mouseEntered.
    hoverFade.state = false;
    hoverFade.offValue = wholeAlpha(textAlpha.value);
    hoverFade.onValue = 255;
    hoverAlpha = hoverFade.offValue;
}

void MultiLabel::setAnimator(Animator* a) {
    if (a == animator) return;
    // The old animator must be stopped while its pointer is still held; resetHoverFade only
    // reaches the new one.
    if (animator) animator->stopTarget(&hoverAlpha);
    animator = a;
    resetHoverFade();
    invalidate();
}

void MultiLabel::mouseEntered() {
    AnimatedControl::mouseEntered();
    if (hoverFade.state) return;
    hoverFade.set(true, kHoverFadeMs);
    // With no animator to step the fade, the label asks for the repaint itself.
    if (!animator) invalidate();
}

void MultiLabel::mouseExited() {
    if (hoverFade.state) {
        hoverFade.set(false, kHoverFadeMs);
        if (!animator) invalidate();
    }
    AnimatedControl::mouseExited();
}

// ---------------------------------------------------------------- control

void MultiLabel::propertyChanged(AbstractProperty* property) {
    AnimatedControl::propertyChanged(property);
    // Properties are grouped by what they affect: these change the geometry and need new sizes and
    // wrap widths, while the purely visual ones further down need a repaint only.
    if (property == &autoSize || property == &minimumWidth || property == &partSpacing || property == &backgroundGap ||
        property == &leftMargin || property == &rightMargin || property == &bottomMargin || property == &topMargin ||
        property == &partCount || property == &maximumWidth || property == &maximumHeight ||
        property == &minimumHeight) {
        UpdateLock lock(this);
        // Parts shown again may have emptied while hidden.
        if (property == &partCount)
            for (int32_t i = 0; i < visibleParts(); ++i) updatePlaceholder(i);
        if (autoSize.value) resizeToPreferred();
        updateWrapWidths();
        invalidate();
    } else if (property == &textAlpha) {
        resetHoverFade();
        invalidate();
    } else if (property == &alignment || property == &fillColor || property == &frameColor || property == &frameWidth ||
               property == &layout || property == &placeholderAlpha) {
        invalidate();
    } else if (property == &parent) {
        // A new parent brings new ancestors, whose moves matter only while there is an editor to
        // keep in place.
        if (editor) trackAncestors();
    } else if (property == &bounds) {
        if (growWhileEditing && edited >= 0 && editor) editor->rect.assign(editRectInRoot());
    }
}

// The editor is no control: only controls go to the base.
void MultiLabel::componentUnlinked(Component* other) {
    // Clearing the index lets paint draw the part again, and the next beginEdit makes a new
    // editor.
    if (other == editor) {
        editor = nullptr;
        edited = -1;
        return;
    }
    AnimatedControl::componentUnlinked(other);
}

Rect MultiLabel::contentRect() {
    const Rect& l = local();
    const float i = contentInset;
    const Rect r(l.left + i, l.top + i, l.right - i, l.bottom - i);
    // Insets that cross collapse to the default rectangle: a width of 10 with an inset of 6 would
    // put left at 6 and right at 4.
    return r.isEmpty() ? Rect() : r;
}

void MultiLabel::doubleClicked() {
    AnimatedControl::doubleClicked();
    if (!editable) return;
    const int32_t part = partAt(lastPress);
    if (part != -1) beginEdit(part);
}

void MultiLabel::mouseDown(int32_t button, Point p, int32_t flags) {
    lastPress = p;
    AnimatedControl::mouseDown(button, p, flags);
    if (button != 0 || handlesPress() || draggable.value) return;
    // The nearest draggable ancestor takes over the press, so a container can be dragged by its
    // caption. Without one, the press stays with the label.
    for (Control* a = currentParentControl(); a; a = a->currentParentControl()) {
        if (a->draggable.value) {
            Control::handOverMouse(this, a, p, p, flags);
            return;
        }
    }
}

void MultiLabel::backingScaleChanged() {
    AnimatedControl::backingScaleChanged();
    if (autoSize.value) resizeToPreferred();
}

void MultiLabel::childChanged(Control* child, int32_t kind) {
    // Ancestors observed through trackAncestors report here as well as children. Only opaque area
    // changes go on to the base; a bounds change just moves the open editor, and other kinds are
    // dropped.
    if (kind == OpaqueAreaChanged) {
        AnimatedControl::childChanged(child, kind);
    } else if (kind == BoundsChanged && edited >= 0 && editor) {
        editor->rect.assign(editRectInRoot());
    }
}

void MultiLabel::resized() {
    AnimatedControl::resized();
    // A label of fixed width wraps to its new width; for an auto-sized one the value comes from
    // maximumWidth and stays the same, so a resize does not set off another.
    updateWrapWidths();
}

void MultiLabel::paint(Canvas* canvas) {
    drawBackground(canvas);
    if (edited >= 0 && drawsBackground()) canvas->drawRectOutline(editRect(), frameColor.value, 1.0f);
    for (int32_t i = 0; i < visibleParts(); ++i) {
        // The editor covers this part, and drawing the text as well would show it twice.
        if (i == edited) continue;
        const bool placeholder = parts[std::size_t(i)].placeholderShown;
        // Placeholders keep their own alpha and do not brighten on hover.
        canvas->drawText(displayed(i), partOrigin(i), placeholder ? placeholderAlpha.value : hoverAlpha);
    }
}

void MultiLabel::drawBackground(Canvas* canvas) {
    const Rect& l = local();
    // A bitmap with pixels replaces fill and frame altogether.
    if (hasPixels(background.bitmap)) {
        canvas->drawStretched(background.bitmap, background.bitmap->logicalRect(), l, 255, 0.0f);
        return;
    }
    if (!drawsBackground()) return;
    // A negative frame width draws no frame and insets nothing.
    const float fw = std::max(frameWidth.value, 0.0f);
    // Frame and fill share the inset rectangle: a frame of 2 on a label 100 wide runs from 2 to
    // 98. A frame too wide for the label leaves an empty rectangle.
    Rect r(l.left + fw, l.top + fw, l.right - fw, l.bottom - fw);
    if (r.isEmpty()) r = Rect();
    if (fw > 0.0f) canvas->drawRectOutline(r, frameColor.value, fw);
    canvas->fillRect(r, fillColor.value);
}

bool MultiLabel::handlesPress() { return false; }
bool MultiLabel::isPartEditable(int32_t) { return true; }
// The edit hooks send the events themselves, so an override that does not call the base silences
// the matching event.
void MultiLabel::editBegan() { editBeganEvent.notify(this); }
void MultiLabel::editTextChanged() { editTextChangedEvent.notify(this); }
void MultiLabel::editEnded() { editEndedEvent.notify(this); }

// ---------------------------------------------------------------- editing

Rect MultiLabel::editRect() {
    Text* t = displayed(edited);
    if (!t) return {};
    const Point o = partOrigin(edited);
    const float W = width.get(), p = pad();
    // The editor spans the whole text column whatever the alignment, 2 units wider on each side
    // but kept inside the label: margin 10 and pad 3 give 11, while no margin and no pad give 0.
    const float left = std::max(0.0f, leftMargin.value + p - 2.0f);
    const float right = std::min(W, W - rightMargin.value - p + 2.0f);
    const float top = o.y + t->verticalOffset();
    // Uses partSize and not the displayed text's height, so the rectangle can grow with what is
    // being typed.
    float h = partSize(edited).y;
    if (maximumHeight.value > 0.0f) h = std::min(h, maximumHeight.value);
    return {left, top, right, top + h};
}

Rect MultiLabel::editRectInRoot() {
    const Rect r = editRect().translated(rootOffset());
    DeviceBacking& backing = userInterface->deviceBacking;
    return {backing.snap(r.left), backing.snap(r.top), backing.snap(r.right), backing.snap(r.bottom)};
}

void MultiLabel::trackAncestors() {
    // Walks only the ancestors present now, hence the repeated call when the parent changes.
    for (Control* a = currentParentControl(); a; a = a->currentParentControl()) a->addObserver(this);
}

void MultiLabel::beginEdit(int32_t part) {
    // Only visible parts have text to edit.
    if (part < 0 || part >= visibleParts() || !text(part)) return;
    // Handlers and observers are set up once, with the editor, and serve later edits too.
    if (!editor) {
        if (!userInterface->platformDelegate) return;
        editor = userInterface->platformDelegate->createTextEditor();
        if (!editor) return;
        link(editor);
        editor->finishedEvent.setHandler(new NotifyEvent::HandlerImpl0<MultiLabel>(this, &MultiLabel::editorClosed));
        editor->changedEvent.setHandler(
            new NotifyEvent::HandlerImpl0<MultiLabel>(this, &MultiLabel::editorTextChanged));
        editor->tabEvent.setHandler(new NotifyEvent::HandlerImpl0<MultiLabel>(this, &MultiLabel::editorTab));
        editor->editedEvent.setHandler(new NotifyEvent::HandlerImpl0<MultiLabel>(this, &MultiLabel::editorResized));
        trackAncestors();
    }
    // Any earlier edit is ended before the new index is stored, because editorClosed resets edited
    // to -1 and would wipe it.
    editor->endEditing();
    edited = part;
    editBegan();
    // A handler may have ended or moved the edit.
    if (edited != part || !editor) return;
    // Takes the part's real text, not the displayed one, so a placeholder never becomes editable
    // content.
    Text* source = text(part);
    if (editor->text) editor->text->assign(*source, source->text.value);
    editor->rect.assign(editRectInRoot());
    editor->alignment.assign(alignment.value);
    editor->systemColors.assign(drawsBackground());
    editor->beginEditing();
    if (drawsBackground()) invalidate();
}

void MultiLabel::editorClosed(void*) {
    // Cleared before editEnded, so handlers already find no part being edited; the editor itself
    // is kept for the next edit.
    edited = -1;
    editEnded();
    // A label grown for typed text that was abandoned takes its text's size again.
    if (growWhileEditing && autoSize.value) resizeToPreferred();
    if (drawsBackground()) invalidate();
}

void MultiLabel::editorTextChanged(void*) {
    editTextChanged();
    // The editor is checked after the notification, as a handler may have caused it to go. Typing
    // is passed on as an event, but the part's text changes only on a commit and only while the
    // label is editable.
    if (!editable || !editor || !editor->committed.value || !editor->text) return;
    if (Text* t = text(edited)) t->text.assign(editor->text->text.value);
}

void MultiLabel::editorTab(void*) {
    if (!editor || edited < 0 || edited >= visibleParts()) return;
    // Any action other than TabNext moves backwards.
    const int32_t d = editor->tabAction.value == TextEditor::TabNext ? 1 : -1;
    const int32_t n = visibleParts();
    int32_t i = edited;
    // Wraps round at both ends: with three parts, next from 2 goes to 0 and previous from 0 goes
    // to 2. The loop ends because the start index was checked to be visible and is reached again
    // after at most n steps.
    for (;;) {
        i += d;
        if (i < 0) i = n - 1;
        if (i >= n) i = 0;
        // Back where it started: the editor closes as after Enter.
        if (i == edited) return;
        if (isPartEditable(i)) break;
    }
    // The same editor moves on to the new part; neither editBegan nor editEnded is called here for
    // the move.
    edited = i;
    editor->rect.assign(editRectInRoot());
    Text* source = text(i);
    if (editor->text && source) editor->text->assign(*source, source->text.value);
    // Marks the Tab as dealt with; the early return above leaves the action as it was.
    editor->tabAction.assign(TextEditor::TabStay);
    if (drawsBackground()) invalidate();
}

void MultiLabel::editorResized(void*) {
    // Resizing first means that handlers of the typed event see the new size. The bounds change it
    // causes also moves the editor, through propertyChanged.
    if (growWhileEditing && autoSize.value) resizeToPreferred();
    editTextTypedEvent.notify(this);
}

} // namespace gui
