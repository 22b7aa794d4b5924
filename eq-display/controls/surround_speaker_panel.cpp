/*
 * Shows the speaker sets of the current channel layout as rows of buttons and turns clicks into a
 * speaker set and a stereo placement. A new layout rebuilds the rows, then sizes, positions and
 * states follow. Presses on the buttons, the placement selector and the bare panel are reported as
 * begin (0), change (1) and end (2), and a press that changed something becomes one undo step. The
 * properties speakerSet and stereoPlacement hold the selection; propertyChanged() refreshes the
 * button states from them and, for the placement, the icon colours too.
 */
#include "eq-display/controls/surround_speaker_panel.h"

#include <algorithm>
#include <cmath>

#include "dsp/chl/layout.h"
#include "framework/generic_plugin.h"
#include "gui/canvas.h"
#include "gui/text.h"
#include "gui/user_interface.h"
#include "plugin-ui/generic_plugin_interface.h"

namespace {

constexpr float kPanelPi = 3.14159265358979f;

// The sets in row order; a set gets a row when the layout has one of its speakers.
constexpr int32_t kRowOrder[] = {5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 4};

// Indexed by speaker set, so the order must follow the set numbers: entry 5 labels the row of set
// 5. Sets 0 to 3 are groups and get no row of their own.
const char* const kRowLabels[chl::kSpeakerSetCount] = {"All", "All (-LFE)", "All Tops", "L/C/R",   "LFE",   "Center",
                                                       "L/R", "Lc/Rc",      "Lw/Rw",    "Lss/Rss", "Ls/Rs", "Lsr/Rsr",
                                                       "Cs",  "Ltf/Rtf",    "Lts/Rts",  "Ltr/Rtr"};

// Sets of one speaker: they get one button instead of a left and a right one, and are active only
// with placement 2.
bool isSingleSet(int32_t set) { return set == 4 || set == 5 || set == 12; }

// The speaker style of a set's left (side 0) or right (side 1) button.
int32_t styleOf(int32_t set, int32_t side) {
    // The result indexes both kStyleSources and the panel's styles. Set 9 gives style 4 on the
    // left and 5 on the right, the speaker icon turned by -90 and 90 degrees; sets 13 to 15 use
    // one unturned icon for both sides.
    switch (set) {
        case 6:
        case 7:
            return side == 0 ? 1 : 2;
        case 8:
        case 9:
        case 10:
            return side == 0 ? 4 : 5;
        case 11:
            return side == 0 ? 6 : 7;
        case 13:
        case 14:
        case 15:
            return 9;
        case 5:
            return 3;
        case 12:
            return 8;
        case 4:
            return 10;
        default:
            return 0;
    }
}

// Source image and turn of each speaker style (style 0 stays empty).
struct StyleSource {
    int32_t image;
    float degrees;
};
// The position in this table is the style number. The image -1 of style 0 must not be used as an
// index, so buildSpeakerStyles() starts at 1.
constexpr StyleSource kStyleSources[SurroundSpeakerPanel::kStyleCount] = {
    {-1, 0.0f},
    {SurroundSpeakerPanel::SpeakerImage, -45.0f},
    {SurroundSpeakerPanel::SpeakerImage, 45.0f},
    {SurroundSpeakerPanel::SpeakerImage, 0.0f},
    {SurroundSpeakerPanel::SpeakerImage, -90.0f},
    {SurroundSpeakerPanel::SpeakerImage, 90.0f},
    {SurroundSpeakerPanel::SpeakerImage, -135.0f},
    {SurroundSpeakerPanel::SpeakerImage, 135.0f},
    {SurroundSpeakerPanel::SpeakerImage, 180.0f},
    {SurroundSpeakerPanel::TopSpeakerImage, 0.0f},
    {SurroundSpeakerPanel::LfeImage, 0.0f},
};

constexpr gui::Color kSpeakerGrey = gui::Color::fromWord(0xFFA0A0A0);
constexpr gui::Color kLabelColour = gui::Color::fromWord(0xFFFFFFFF);

bool hasImage(const gui::Bitmap* b) { return gui::hasPixels(b); }

// `source` drawn into `target` at its own size, at an alpha and an offset.
void drawShifted(gui::Bitmap& target, gui::Bitmap& source, int32_t alpha, float offset) {
    // The target takes the source's size, so an icon drawn with an offset loses what passes the
    // edge. If the source has no pixels the target is left cleared.
    target.copySizeFrom(source);
    target.clear();
    if (!hasImage(&source) || target.pixelRect().isEmpty()) return;
    gui::Canvas* canvas = target.canvas;
    canvas->origin.assign(gui::Point());
    canvas->opacity.assign(255);
    canvas->clip.assign(target.logicalRect());
    const gui::Rect r = source.logicalRect();
    canvas->drawBitmap(&source, r.translated(gui::Point(offset, offset)), gui::Point(0, 0), alpha);
}

// Owned by the manager's delegate list; reaches the panel only while it lives.
class PanelLayoutDelegate : public ControlChangeManager::ChannelLayoutDelegate {
public:
    // The link lets the watch hear of the panel's destruction, since this object can outlive the
    // panel in the manager's list.
    explicit PanelLayoutDelegate(SurroundSpeakerPanel* panel) : watch(panel) { watch.link(panel); }
    ~PanelLayoutDelegate() override {
        // By hand: the panel's own unlink handler expects a control partner.
        if (SurroundSpeakerPanel* p = watch.panel) {
            // A link is held on both sides, so both lists must drop their entry; one left in the
            // panel's list would point at a destroyed watch.
            std::erase(watch.links, p);
            std::erase(p->links, &watch);
        }
    }
    void layoutChanged(int32_t layout) override {
        if (watch.panel) watch.panel->channelLayoutChanged(layout);
    }

private:
    class Watch : public gui::Component {
    public:
        explicit Watch(SurroundSpeakerPanel* p) : Component(nullptr), panel(p) {}
        void componentUnlinked(gui::Component* other) override {
            // The panel is half destroyed: compare its address only.
            if (other == static_cast<gui::Component*>(panel)) panel = nullptr;
        }
        SurroundSpeakerPanel* panel;
    };
    Watch watch;
};

} // namespace

// Entry i is loaded into images[i], so the order must match the image indices passed to image().
const char* const SurroundSpeakerPanel::kImageNames[kImageCount] = {
    "SurroundPanelSpeaker",       "SurroundPanelSpeakerLFE",      "SurroundPanelSpeakerTop",
    "SurroundPanelBackground",    "StereoPlacementMenu",          "StereoPlacementItems",
    "StereoPlacementItemsActive", "StereoPlacementAmbiguousItem", "StereoPlacementAmbiguousItemActive"};

const gui::Color SurroundSpeakerPanel::kPlacementColours[kPlacementCount] = {
    gui::Color::fromWord(0xFFFFFFFF), gui::Color::fromWord(0xFF4141FF), gui::Color::fromWord(0xFF00BAFF),
    gui::Color::fromWord(0xFF7DFF7D), gui::Color::fromWord(0xFFFBD35A)};

// ---------------------------------------------------------------- buttons

SurroundSpeakerPanel::SpeakerButton::SpeakerButton(SurroundSpeakerPanel* p, gui::Button::Style* style, int32_t r,
                                                   int32_t q)
    : gui::Button(p->userInterface, p->owner->animator, style), placement(this, q), row(r), panel(p) {}

SurroundSpeakerPanel::SpeakerButton::~SpeakerButton() = default;

void SurroundSpeakerPanel::SpeakerButton::mouseDown(int32_t button, gui::Point p, int32_t flags) {
    gui::Button::mouseDown(button, p, flags);
    if (button == 0) panel->buttonPressed();
}

void SurroundSpeakerPanel::SpeakerButton::mouseEntered() {
    gui::Button::mouseEntered();
    panel->buttonEntered(row);
}

void SurroundSpeakerPanel::SpeakerButton::mouseUp(int32_t button, gui::Point p, int32_t flags) {
    // Tested before the base class handles the release. A release outside the button still ends
    // the press but selects nothing.
    const bool inside = hitsAt(p);
    SurroundSpeakerPanel* const target = panel;
    const int32_t r = row, q = placement.value;
    gui::Button::mouseUp(button, p, flags);
    // Selecting may not rebuild the rows, but the release must not read this
    // button after its handlers ran.
    if (button == 0) target->buttonReleased(r, q, inside);
}

// ---------------------------------------------------------------- panel

SurroundSpeakerPanel::SurroundSpeakerPanel(GenericPluginInterface* interface)
    : gui::Control(interface->ui),
      margins(this, gui::Rect(18, 28, 18, 8)),
      lineColour(this, gui::Color::fromWord(0x66000000)),
      grid(this, gui::Point(75, 56)),
      rowHeight(this, 23),
      hoverColour(this, gui::Color::fromWord(0x7F534D51)),
      speakerSet(this, 1),
      stereoPlacement(this, 2),
      placementInset(this, 4.0f),
      owner(interface) {
    gui::UserInterface* ui = interface->ui;
    // The bitmaps exist from the start but stay empty until loadImages(), so that the styles below
    // can already hold plain pointers to theirs.
    for (int32_t i = 0; i < kImageCount; ++i) images.push_back(std::make_unique<gui::Bitmap>(&ui->deviceBacking));
    styleImages.resize(kStyleCount);
    for (int32_t i = 0; i < kStyleCount; ++i) {
        auto style = std::make_unique<gui::Button::Style>(ui);
        style->textColour.assign(kLabelColour);
        StyleImages& s = styleImages[std::size_t(i)];
        // Style 0 gets no bitmaps: it serves the text buttons, that is the row labels and All.
        if (i > 0) {
            for (auto* b : {&s.rotated, &s.hover, &s.pressed, &s.off, &s.on})
                *b = std::make_unique<gui::Bitmap>(&ui->deviceBacking);
            style->setSlotBitmap(gui::Button::Style::SlotHover, s.hover.get());
            style->setSlotBitmap(gui::Button::Style::SlotPressed, s.pressed.get());
            style->setSlotBitmap(gui::Button::Style::SlotOverlayOff, s.off.get());
            style->setSlotBitmap(gui::Button::Style::SlotOverlayOn, s.on.get());
            style->overlayAlignment.assign(gui::AlignCentre);
            style->overlayAlpha.assign(kSpeakerOffAlpha);
            style->onOverlayAlpha.assign(kSpeakerOnAlpha);
        }
        styles.push_back(std::move(style));
    }

    placementSelector = new gui::ImageSelectButton(ui, interface->animator);
    placementSelector->orientation.assign(gui::Orientation::Vertical);
    placementSelector->maximum.assign(kPlacementCount - 1);
    placementSelector->value.assign(stereoPlacement.value);
    placementSelector->hintText.assign(
        "The Stereo Placement button selects which channels of the selected speaker set are affected by the "
        "selected EQ bands. By default, this is set to Stereo (affecting all channels of the selected speaker set). "
        "You can choose to adjust only the Left, Right, Mid or Side channels.\n\nSee 'Stereo options' in the help "
        "file for more information.");
    using Handler = NotifyEvent::HandlerImpl0<SurroundSpeakerPanel>;
    placementSelector->valueChanged.addHandler(new Handler(this, &SurroundSpeakerPanel::placementChosen));
    placementSelector->editBegan.addHandler(new Handler(this, &SurroundSpeakerPanel::placementEditBegan));
    placementSelector->editEnded.addHandler(new Handler(this, &SurroundSpeakerPanel::placementEditEnded));
    placementSelector->mouseEnteredEvent.addHandler(new Handler(this, &SurroundSpeakerPanel::placementEntered));
    placementSelector->parent.set(this);

    all = new SpeakerButton(this, styles[0].get(), -1, 2);
    if (gui::Text* t = all->segment(0)) t->text.assign("All");
    all->hintText.assign(
        "The All button selects all available speakers of the current channel layout. Click it again to include "
        "or exclude the LFE channel (if available).");
    all->parent.set(this);

    hintText.assign(
        "Click a speaker row to select a speaker or speaker pair that will be affected by the selected "
        "EQ bands.");
    interface->channelLayoutDelegates.push_back(std::make_unique<PanelLayoutDelegate>(this));
    layoutPlacementButton();
    // Without a plugin the index is -1. A layout that has no speaker codes gives a panel without
    // rows.
    rebuild(interface->plugin ? interface->plugin->channelLayoutIndex() : -1);
}

SurroundSpeakerPanel::~SurroundSpeakerPanel() {
    // Ending an open press here still calls the owner and a listener that is set, so both must be
    // alive at this point.
    deleteRows();
    delete all;
    all = nullptr;
    delete placementSelector;
    placementSelector = nullptr;
    // The styles and images go with their members, after every button.
}

// The order matters: icons are turned and coloured from the loaded bitmaps, and the rows are laid
// out with the finished styles. rebuild() is called directly because channelLayoutChanged()
// ignores an unchanged layout.
void SurroundSpeakerPanel::loadImages() {
    for (int32_t i = 0; i < kImageCount; ++i)
        images[std::size_t(i)]->loadResource(std::string(kImageNames[i]) + ".png");
    buildSpeakerStyles();
    layoutPlacementButton();
    rebuild(layout);
}

int32_t SurroundSpeakerPanel::rowSet(int32_t row) const {
    return row >= 0 && row < rowCount() ? rows[std::size_t(row)].set : -1;
}

SurroundSpeakerPanel::SpeakerButton* SurroundSpeakerPanel::rowLabel(int32_t row) const {
    return row >= 0 && row < rowCount() ? rows[std::size_t(row)].label : nullptr;
}

std::vector<SurroundSpeakerPanel::SpeakerButton*> SurroundSpeakerPanel::speakersOf(int32_t row) const {
    if (row < 0 || row >= rowCount()) return {};
    return rows[std::size_t(row)].speakers;
}

// ---------------------------------------------------------------- rows

void SurroundSpeakerPanel::channelLayoutChanged(int32_t newLayout) {
    if (newLayout != layout) rebuild(newLayout);
}

void SurroundSpeakerPanel::deleteRows() {
    // A press on a button that goes now never sees its release.
    if (buttonPressOpen) pressEnded();
    for (Row& r : rows) {
        for (SpeakerButton* b : r.speakers) delete b;
        delete r.label;
    }
    rows.clear();
    hover = -1;
}

// Walks the sets in display order and adds a row for each one that has a speaker in the layout: L,
// R, C and LFE give the rows Center, L/R and LFE. Sizes, positions and states follow once all rows
// exist.
void SurroundSpeakerPanel::rebuild(int32_t newLayout) {
    deleteRows();
    layout = newLayout;
    const int32_t* codes = chl::speakerCodes(newLayout);
    const int32_t count = codes ? chl::channelCount(newLayout) : 0;
    for (int32_t set : kRowOrder) {
        bool present = false;
        for (int32_t c = 0; c < count && !present; ++c) present = chl::isSpeakerInSet(codes[c], set);
        if (!present) continue;
        // The count before the push is the index this row will have. Its label carries placement
        // 2, so a click there means the whole set, while the buttons of a pair carry 0 for left
        // and 1 for right.
        const int32_t index = rowCount();
        Row r{set, new SpeakerButton(this, styles[0].get(), index, 2), {}};
        if (gui::Text* t = r.label->segment(0)) t->text.assign(kRowLabels[set]);
        r.label->textAlignment.assign(gui::AlignLeft);
        r.label->parent.set(this);
        const bool single = isSingleSet(set);
        for (int32_t side = 0; side < (single ? 1 : 2); ++side) {
            auto* b = new SpeakerButton(this, styles[std::size_t(styleOf(set, side))].get(), index, single ? 2 : side);
            b->hintText.assign(
                "The speaker buttons exclusively select one channel of the current layout, which will "
                "be affected by the selected EQ bands.");
            b->parent.set(this);
            r.speakers.push_back(b);
        }
        rows.push_back(std::move(r));
    }
    applySize();
    // Called in any case, as the new buttons need positions even when the panel's size stays the
    // same and resized() may not run.
    layoutControls();
    updateRowStates();
    invalidate();
}

void SurroundSpeakerPanel::applySize() {
    const gui::Bitmap* background = image(BackgroundImage);
    const float w = hasImage(background) ? background->logicalRect().width() : 0.0f;
    // Six rows of 23, a grid top of 56 and a bottom margin of 8 make 6 * 23 + 56 + 8 + 1 = 203.
    const float h = float(rowCount() * rowHeight.value) + grid.value.y + margins.value.bottom + 1.0f;
    setSize(w, h);
}

bool SurroundSpeakerPanel::layoutHasLfe() const {
    const int32_t* codes = chl::speakerCodes(layout);
    if (!codes) return false;
    for (int32_t c = 0; c < chl::channelCount(layout); ++c)
        if (codes[c] & chl::kLfeBit) return true;
    return false;
}

// ---------------------------------------------------------------- layout

void SurroundSpeakerPanel::resized() {
    gui::Control::resized();
    layoutControls();
}

// d is the width to the right of the label column. With a panel width of 200, g.x = 75 and a right
// margin of 18, d is 107: centred icons lie at 75 + 53.5 = 128.5, and those of a pair d / 4 = 26
// to either side, at 102.5 and 154.5.
void SurroundSpeakerPanel::layoutControls() {
    const gui::Rect& m = margins.value;
    const gui::Point g = grid.value;
    const float rh = float(rowHeight.value);
    const int32_t d = int32_t(width.get() - g.x - m.right);
    const float labelWidth = float(int32_t(g.x - m.left));
    if (placementSelector) {
        const float bw = placementSelector->width.get(), bh = placementSelector->height.get();
        placementSelector->setPosition(
            gui::Point((float(d) - bw) / 2.0f + g.x, (float(int32_t(g.y - m.top)) - bh) / 2.0f + m.top));
    }
    if (all) all->setBounds(m.left, m.top, labelWidth, g.y - m.top);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const float top = g.y + float(i) * rh;
        rows[i].label->setBounds(m.left, top, labelWidth, rh);
        for (SpeakerButton* b : rows[i].speakers) {
            const int32_t q = b->placement.value;
            const float u = q == 0 ? -float(d / 4) : q == 1 ? float(d / 4) : 0.0f;
            const float bw = b->width.get(), bh = b->height.get();
            b->setPosition(gui::Point(float(d) / 2.0f + g.x + u - bw / 2.0f, top + rh / 2.0f - bh / 2.0f));
        }
    }
}

void SurroundSpeakerPanel::layoutPlacementButton() {
    gui::ImageSelectButton* b = placementSelector;
    if (!b) return;
    const float inset = placementInset.value;
    b->menuMargins.assign(gui::Rect(1, 1, inset + 1, inset + 1));
    b->setLabelImage(image(PlacementMenuImage));
    gui::Bitmap* strip = image(PlacementItemsImage);
    gui::Bitmap* stripHover = image(PlacementItemsActiveImage);
    gui::Bitmap* ambiguous = image(AmbiguousItemImage);
    gui::Bitmap* ambiguousHover = image(AmbiguousItemActiveImage);
    auto sameSize = [](const gui::Bitmap* a, const gui::Bitmap* c) {
        return a->logicalRect().width() == c->logicalRect().width() &&
               a->logicalRect().height() == c->logicalRect().height();
    };
    // Each hover image must match its normal image in size; otherwise the selector keeps the
    // images it had.
    if (sameSize(strip, stripHover) && sameSize(ambiguous, ambiguousHover))
        b->setImages(strip, stripHover, kPlacementCount, ambiguous, ambiguousHover);
    const float w = std::max(0.0f, image(PlacementMenuImage)->logicalRect().width() - inset);
    // The strip stacks the five placements, so one item is a fifth of its height: 120 gives 24,
    // and an inset of 4 leaves 20. For empty images the result stops at 0 instead of going
    // negative.
    const float h = std::max(0.0f, strip->logicalRect().height() * 0.2f - inset);
    b->setSize(w, h);
    layoutControls();
}

void SurroundSpeakerPanel::propertyChanged(AbstractProperty* property) {
    gui::Control::propertyChanged(property);
    if (property == &margins || property == &grid) {
        layoutControls();
        invalidate();
    } else if (property == &rowHeight) {
        applySize();
        layoutControls();
        invalidate();
    } else if (property == &placementInset) {
        layoutPlacementButton();
    } else if (property == &stereoPlacement) {
        // Lit icons carry the placement's colour, so they are redrawn before the states are
        // updated. A new speaker set changes only the states.
        buildSpeakerStyles();
        updateRowStates();
    } else if (property == &speakerSet) {
        updateRowStates();
    } else if (property == &lineColour || property == &hoverColour) {
        invalidate();
    }
}

void SurroundSpeakerPanel::updateRowStates() {
    const int32_t s = speakerSet.value, p = stereoPlacement.value;
    const gui::Color active = kPlacementColours[std::size_t(std::clamp(p, 0, kPlacementCount - 1))];
    for (const Row& r : rows) {
        const int32_t c = r.set;
        // Set 0 lights every row, 1 all but LFE, and 3 both Center and L/R; a set with its own row
        // lights that row. A single speaker then drops out unless the placement is 2. With set 3
        // and placement 0, Center and L/R are highlighted but only L/R is active, with just its
        // left button on; from placement 2 upwards both its buttons are on.
        const bool highlighted = c == s || s == 0 || (s == 1 && c != 4) || (s == 3 && (c == 5 || c == 6));
        const bool isActive = highlighted && (!isSingleSet(c) || p == 2);
        r.label->textColour.assign(isActive ? active : kInactiveLabelColour);
        r.label->textAlpha.assign(isActive ? 255 : kInactiveLabelAlpha);
        for (SpeakerButton* b : r.speakers) b->on.assign(isActive && (p >= 2 || p == b->placement.value));
    }
    if (all) all->textAlpha.assign(s == 0 || s == 1 ? 255 : kInactiveLabelAlpha);
    if (placementSelector) placementSelector->value.assign(p);
    invalidate();
}

void SurroundSpeakerPanel::backingScaleChanged() {
    gui::Control::backingScaleChanged();
    // The icons are bitmaps drawn in advance, so a new scale means making them again.
    buildSpeakerStyles();
    invalidate();
}

// Each icon is first turned from its source, then recoloured in grey for off and in the
// placement's colour for on. Hover and pressed are copies of the grey icon, so they have to come
// last or they would show the previous picture. The bitmap objects stay the same, so the pointers
// held by the styles remain valid.
void SurroundSpeakerPanel::buildSpeakerStyles() {
    const int32_t p = std::clamp(stereoPlacement.value, 0, kPlacementCount - 1);
    for (int32_t i = 1; i < kStyleCount; ++i) {
        const StyleSource& source = kStyleSources[i];
        gui::Bitmap& from = *images[std::size_t(source.image)];
        StyleImages& s = styleImages[std::size_t(i)];
        s.rotated->copySizeFrom(from);
        s.rotated->clear();
        if (hasImage(&from)) s.rotated->drawRotated(from, source.degrees * kPanelPi / 180.0f);
        s.off->recolorFrom(*s.rotated, kSpeakerGrey, 0, gui::Color(0, 0, 0, 0));
        s.on->recolorFrom(*s.rotated, kPlacementColours[std::size_t(p)], 0, gui::Color(0, 0, 0, 0));
        // The turned icon in its neutral grey: the source's own hue only
        // carries the recolouring and would tint the overlay above it.
        drawShifted(*s.hover, *s.off, 200, 0.0f);
        drawShifted(*s.pressed, *s.off, 200, 1.0f);
        gui::Button::Style& style = *styles[std::size_t(i)];
        style.width.assign(from.logicalRect().width());
        style.height.assign(from.logicalRect().height());
    }
    for (const Row& r : rows)
        for (SpeakerButton* b : r.speakers) b->invalidate();
}

// ---------------------------------------------------------------- selection

void SurroundSpeakerPanel::report(int32_t phase, AbstractProperty* property) {
    // Recorded even without a listener, because pressEnded() decides by it whether an undo step is
    // due.
    if (phase == 1) changed = true;
    if (listener) listener->speakerSelectionChanged(phase, property);
}

void SurroundSpeakerPanel::setSet(int32_t set) {
    // An unchanged set returns early, so it is not reported and causes no undo step. A new one is
    // assigned before report(), so the listener already reads the new value.
    if (set == speakerSet.value) return;
    speakerSet.assign(set);
    report(1, &speakerSet);
}

void SurroundSpeakerPanel::setPlacement(int32_t placement) {
    if (placement == stereoPlacement.value) return;
    stereoPlacement.assign(placement);
    report(1, &stereoPlacement);
}

void SurroundSpeakerPanel::select(int32_t row, int32_t q) {
    const int32_t s = speakerSet.value, p = stereoPlacement.value;
    // The All button. With placement 2 it goes from set 1 or 4 to set 0 if the layout has an LFE,
    // and from 0 or any other set to 1, so repeated clicks take the LFE in and out. With another
    // placement it goes to set 1 and back to placement 2.
    if (row < 0) {
        if (p == 2)
            setSet((s == 4 || s == 1) && layoutHasLfe() ? 0 : 1);
        else
            setSet(1);
        setPlacement(2);
        return;
    }
    const int32_t c = rowSet(row);
    if (c < 0) return;
    if (isSingleSet(c)) {
        // Center while L/R is selected, and L/R while Center is, select both.
        if (p == 2 && q == 2 && c == 5 && s == 6) {
            setSet(3);
            return;
        }
        setSet(c);
        setPlacement(2);
        return;
    }
    if (p == 2 && q == 2 && c == 6 && s == 5) {
        setSet(3);
        return;
    }
    setSet(c);
    // Placements above 2 survive a click on a pair: with placement 3, the left button changes only
    // the set. Otherwise the button's own placement is taken, so a click on the row label leads
    // from 0 or 1 back to 2.
    if (p <= 2 && q != p) setPlacement(q);
}

void SurroundSpeakerPanel::placementChosen(void*) {
    // Read first, because setSet() refreshes the rows and updateRowStates() then writes the old
    // placement back into the selector. setPlacement() puts the new one there again.
    const int32_t v = placementSelector->value.value;
    // A single speaker has no left or right: the choice widens the set first.
    if (v != 2 && isSingleSet(speakerSet.value)) setSet(1);
    setPlacement(v);
}

// The selector's edit is framed like a button press, so its change also ends as one undo step.
void SurroundSpeakerPanel::placementEditBegan(void*) { buttonPressed(); }

void SurroundSpeakerPanel::placementEditEnded(void*) {
    if (buttonPressOpen) pressEnded();
}

void SurroundSpeakerPanel::placementEntered(void*) { setHover(-1); }

void SurroundSpeakerPanel::pressEnded() {
    buttonPressOpen = false;
    report(2, nullptr);
    if (!changed) return;
    changed = false;
    // The selection change becomes one undo step.
    owner->pushUndoSnapshot(-1);
    owner->updatePresetName();
}

void SurroundSpeakerPanel::buttonPressed() {
    buttonPressOpen = true;
    report(0, nullptr);
}

void SurroundSpeakerPanel::buttonEntered(int32_t row) { setHover(row); }

void SurroundSpeakerPanel::buttonReleased(int32_t row, int32_t placement, bool inside) {
    // deleteRows() may have ended this press already, and its end must not be reported twice.
    if (!buttonPressOpen) return;
    if (inside) select(row, placement);
    pressEnded();
}

// ---------------------------------------------------------------- pointer

void SurroundSpeakerPanel::setHover(int32_t row) {
    if (row == hover) return;
    hover = row;
    invalidate();
}

void SurroundSpeakerPanel::mouseDown(int32_t button, gui::Point p, int32_t flags) {
    gui::Control::mouseDown(button, p, flags);
    if (button != 0) return;
    // A press on the bare panel has its own flag, so deleteRows() does not end it. It only resets
    // hover, and the release then selects nothing but still reports the end.
    pressed = true;
    report(0, nullptr);
}

void SurroundSpeakerPanel::mouseMoved(gui::Point p, int32_t flags) {
    gui::Control::mouseMoved(p, flags);
    // The toolkit refreshes the hover just before a release: that is no move.
    if (pressed && (flags & gui::ModHoverUpdate)) return;
    const gui::Rect& m = margins.value;
    const float gy = grid.value.y;
    int32_t row = -1;
    // A real move during a press leaves row at -1, so dragging cancels the click. With a grid top
    // of 56 and rows of 23, y = 110 gives 54 / 23 = row 2. Below the last row the last one still
    // counts, and without rows the result is -1.
    if (!pressed && p.y > gy && p.x > m.left && p.x < width.get() - m.right && rowHeight.value > 0)
        row = std::min(int32_t((p.y - gy) / float(rowHeight.value)), rowCount() - 1);
    setHover(row);
}

void SurroundSpeakerPanel::mouseUp(int32_t button, gui::Point p, int32_t flags) {
    gui::Control::mouseUp(button, p, flags);
    if (button != 0 || !pressed) return;
    // Selects while the press is still open, so that the change is reported before the end.
    // Placement 2 stands for the whole row.
    if (hover >= 0) select(hover, 2);
    pressed = false;
    pressEnded();
}

void SurroundSpeakerPanel::mouseExited() {
    gui::Control::mouseExited();
    setHover(-1);
}

// ---------------------------------------------------------------- paint

void SurroundSpeakerPanel::paint(gui::Canvas* canvas) {
    const gui::Rect& l = local();
    gui::Bitmap* background = image(BackgroundImage);
    if (hasImage(background)) canvas->drawStretched(background, background->logicalRect(), l, 255, 0.0f);
    const gui::Rect& m = margins.value;
    const gui::Point g = grid.value;
    const float rh = float(rowHeight.value);
    const gui::Color line = lineColour.value;
    canvas->fillRect(gui::Rect(g.x, m.top, g.x + 1.0f, g.y - 1.0f), line);
    for (int32_t i = 0; i < rowCount(); ++i) {
        const float top = g.y + float(i) * rh;
        canvas->fillRect(gui::Rect(m.left, top, g.x - 1.0f, top + 1.0f), line);
    }
    if (hover >= 0 && hover < rowCount()) {
        const float top = g.y + float(hover) * rh;
        // One unit stays free above and below, so the row's line remains visible: a row of 23 gets
        // a bar of 21.
        canvas->fillRect(gui::Rect(m.left, top + 1.0f, l.width() - m.right, top + rh - 1.0f), hoverColour.value);
    }
    // This colour goes over everything drawn above; with alpha 0 it is left out.
    if (backgroundColor.value.alpha != 0) canvas->fillRect(l, backgroundColor.value);
}
