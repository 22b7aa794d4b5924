/*
 * Builds the preset browser's controls and governs their size, place and opening. updateWidths
 * sets the column width, fitHeight the heights, layout the overall width from the column bar, and
 * position the place by the anchor rectangle or the origin. The slide, the column bar's resizing
 * and changes of origin, anchor or insets all lead back to layout, which ends in position. show
 * raises the browser and fades it in; close fades it out and starts a timer whose tick collapses
 * the columns and ends the search.
 */
#include "plugin-ui/preset-browser/preset_browser.h"

#include <algorithm>
#include <cmath>

#include "framework/generic_plugin.h"
#include "framework/preset_folder.h"
#include "gui/bitmap.h"
#include "gui/menu_model.h"
#include "gui/root_control.h"
#include "gui/text.h"
#include "gui/timer.h"
#include "gui/user_interface.h"
#include "gui/widgets/control_bar.h"
#include "gui/widgets/fade_overlay.h"
#include "gui/widgets/labels.h"
#include "gui/widgets/scroll_area.h"
#include "gui/widgets/shapes.h"
#include "gui/widgets/toggle_button.h"
#include "plugin-ui/marrowick_plugin_interface.h"
#include "plugin-ui/preset-browser/browser_colours.h"
#include "plugin-ui/preset-browser/preset_details.h"
#include "plugin-ui/preset-browser/preset_list.h"
#include "plugin-ui/preset-browser/search_box.h"
#include "plugin-ui/preset-browser/tag_editor.h"

namespace {

constexpr int32_t kAllSides =
    gui::Control::AnchorLeft | gui::Control::AnchorTop | gui::Control::AnchorRight | gui::Control::AnchorBottom;
constexpr int32_t kLeftTopBottom = gui::Control::AnchorLeft | gui::Control::AnchorTop | gui::Control::AnchorBottom;
constexpr float kTextSize = 9.0f;
constexpr float kSearchBoxHeight = 20.0f;
// The middle of the first column, where the indexing and message labels sit.
constexpr float kFirstColumnMiddle = 78.0f;
// Parts Copy from Paste and lifts the extra buttons off the row below them.
constexpr float kButtonGap = 4.0f;
// The grey of the selection bar that the current-preset bar turns transparent.
constexpr gui::Color kSelectionGrey{127, 127, 127, 255};

// The timer comes back stopped, with only its interval set. The caller owns it; the browser's
// destructor deletes all six.
gui::Timer* makeTimer(gui::UserInterface* ui, int32_t ms) {
    gui::Timer* t = ui->createTimer();
    t->interval.assign(ms);
    return t;
}

void startTimer(gui::Timer* t) { t->running.assign(true); }
void stopTimer(gui::Timer* t) { t->running.assign(false); }

float bitmapWidth(const gui::Bitmap* b) { return b ? b->logicalRect().width() : 0.0f; }

gui::Button* makeBottomButton(gui::UserInterface* ui, gui::Animator* a, gui::Button::Style* style, const char* caption,
                              gui::Control* parent) {
    auto* b = new gui::Button(ui, a, style);
    if (gui::Text* text = b->segment(0)) {
        text->text.assign(caption);
        text->size.assign(kTextSize);
    }
    b->textAlignment.assign(gui::AlignLeft);
    b->textColour.assign(presetbrowser::kTextColour);
    b->anchors.assign(gui::Control::AnchorLeft | gui::Control::AnchorBottom);
    b->parent.set(parent);
    return b;
}

// Left edge of a control of width w centred on x, kept inside the root's insets.
float boundedLeft(float x, float w, float rootWidth, const gui::BasicRect<float>& insets) {
    // x is already a left edge. With a root 1000 wide, a control 300 wide and insets of 8, x = 800
    // gives 692 and x = 3 gives 8.
    if (x < insets.left) return insets.left;
    return std::min(x, rootWidth - w - insets.right);
}

} // namespace

// ------------------------------------------------------------ background plane

PresetBrowser::BackgroundPlane::BackgroundPlane(gui::UserInterface* ui, PresetBrowser* owner)
    : gui::Control(ui), browser(owner) {}

PresetBrowser::BackgroundPlane::~BackgroundPlane() = default;

// Opaque to the pointer over its whole area, so presses beside the browser land on the plane and
// not on the frame below.
int32_t PresetBrowser::BackgroundPlane::alphaAt(gui::Point) { return 255; }

void PresetBrowser::BackgroundPlane::mouseDown(int32_t button, gui::Point p, int32_t flags) {
    gui::Control::mouseDown(button, p, flags);
    // A press that reaches the plane while the pointer is over the browser
    // belongs to the browser.
    if (browser && !browser->hovered()) browser->close();
}

// ---------------------------------------------------------------- construction

PresetBrowser::PresetBrowser(GenericPluginInterfaceBase* o, const std::string& root)
    : gui::Control(o->ui),
      origin(this, gui::BasicPoint<float>(0.0f, 0.0f)),
      anchorRect(this, gui::BasicRect<float>()),
      rootInsets(this, gui::BasicRect<float>(8.0f, 8.0f, 8.0f, 8.0f)),
      defaultListHeight(this, 300.0f),
      margins(this, gui::BasicRect<float>(16.0f, 16.0f, 16.0f, 16.0f)),
      headerHeight(this, 0.0f),
      filterFlags(this, 0),
      selectedPreset(this, nullptr),
      owner(o),
      frame(dynamic_cast<GenericPluginInterface*>(o)),
      rootFolder(root),
      slide(o->animator, this) {
    // Starts transparent, as openFade later runs this opacity between 0 and 255.
    opacity.assign(0);
    // Must come before the fades are set up, because indexingFade takes the address of the label's
    // opacity.
    buildChildren();

    openFade.animator = owner->animator;
    openFade.control = this;
    openFade.offValue = 0;
    openFade.onValue = 255;
    openFade.target = &opacity;
    indexingFade.animator = owner->animator;
    indexingFade.control = indexingLabel;
    indexingFade.offValue = 0;
    indexingFade.onValue = 255;
    indexingFade.target = &indexingLabel->opacity;
    slide.changed.addHandler(new NotifyEvent::HandlerImpl0<PresetBrowser>(this, &PresetBrowser::slideChanged));

    refreshTimer = makeTimer(userInterface, kRefreshMs);
    closeFinishTimer = makeTimer(userInterface, kCloseFinishMs);
    closeFinishTimer->tick.addHandler(
        new NotifyEvent::HandlerImpl0<PresetBrowser>(this, &PresetBrowser::closeFinishTick));
    columnLayoutTimer = makeTimer(userInterface, kColumnLayoutMs);
    quickCloseTimer = makeTimer(userInterface, kQuickCloseMs);
    quickCloseTimer->tick.addHandler(
        new NotifyEvent::HandlerImpl0<PresetBrowser>(this, &PresetBrowser::quickCloseTick));
    navigationTimer = makeTimer(userInterface, kNavigationMs);
    navigationTimer->tick.addHandler(
        new NotifyEvent::HandlerImpl0<PresetBrowser>(this, &PresetBrowser::navigationTick));
    idleTimer = makeTimer(userInterface, kIdleMs);

    // The plane is a child of the root, not of the browser, so that it can cover the whole editor.
    // Without a root there is none, hence the null checks wherever it is used.
    if (gui::Control* r = userInterface->rootControl()) {
        backgroundPlane = new BackgroundPlane(userInterface, this);
        backgroundPlane->setBounds(0, 0, r->width.get(), r->height.get());
        backgroundPlane->anchors.assign(kAllSides);
        backgroundPlane->visible.assign(false);
        backgroundPlane->parent.set(r);
    }
    attachNavigation();
}

void PresetBrowser::buildChildren() {
    gui::UserInterface* u = userInterface;
    gui::Animator* a = owner->animator;
    const float w = width.get(), h = height.get();

    // The bitmaps are made empty and filled later by loadBitmap, so controls may hold pointers to
    // them from the start.
    for (gui::Bitmap*& b : listBitmaps) b = new gui::Bitmap(&u->deviceBacking);
    bottomButtonStyle = new gui::Button::Style(u);
    extraButtonStyle = new gui::Button::Style(u);
    extraButtonStyle->overlayAlignment.assign(gui::AlignCentre);
    extraButtonStyle->overlayMargin.assign(1.0f);
    horizontalScrollBarStyle = new gui::Button::Style(u);
    verticalScrollBarStyle = new gui::Button::Style(u);

    // Holds all but the options button and the pointer image, so that layout can shift the panel
    // to the right in one move to make room for the pointer.
    contentPanel = new gui::Control(u);
    contentPanel->anchors.assign(kAllSides);
    contentPanel->setBounds(0, 0, w, h);
    contentPanel->parent.set(this);

    // A child of the browser itself, so position places it without subtracting the panel's offset,
    // unlike the search box and the favourites button.
    optionsButton = new gui::Button(u, a);
    optionsButton->setSize(kHeaderControlSide, kHeaderControlSide);
    optionsButton->overlayAlignment.assign(gui::AlignCentre);
    optionsButton->overlayAlpha.assign(150);
    optionsButton->parent.set(this);

    backgroundImage = new gui::Image(u);
    backgroundImage->stretchMode.assign(gui::Image::Sliced);
    backgroundImage->anchors.assign(kAllSides);
    backgroundImage->setBounds(0, 0, w, h);
    backgroundImage->opacity.assign(248);
    backgroundImage->parent.set(contentPanel);

    const gui::Rect& m = margins.value;
    // Held at 0 because the browser may still be smaller than its margins, which take 32 units
    // each way by default.
    const float innerWidth = std::max(0.0f, w - m.left - m.right);
    const float innerHeight = std::max(0.0f, h - m.top - m.bottom);
    scrollArea = new gui::ScrollArea(u, a);
    scrollArea->anchors.assign(kAllSides);
    scrollArea->setBounds(m.left, m.top, innerWidth, innerHeight);
    auto* bar = new gui::ScrollArea::ScrollBar(u, a, horizontalScrollBarStyle);
    bar->normalAlpha.assign(180);
    scrollArea->setScrollBar(gui::ScrollArea::Horizontal, bar);
    horizontalScrollBar = bar;
    scrollArea->parent.set(contentPanel);

    // Added after the scroll area, so it lies above it and can fade the columns at the edges.
    edgeFade = new gui::FadeOverlay(u, a);
    edgeFade->anchors.assign(kAllSides);
    edgeFade->setBounds(m.left, m.top, innerWidth, innerHeight);
    edgeFade->parent.set(contentPanel);

    searchBox = new SearchBox(u, a);
    searchBox->setSize(kBaseColumnWidth, kSearchBoxHeight);
    searchBox->parent.set(contentPanel);

    favouritesButton = new gui::ToggleButton(u, a);
    favouritesButton->setSize(kHeaderControlSide, kHeaderControlSide);
    favouritesButton->overlayAlignment.assign(gui::AlignCentre);
    favouritesButton->overlayAlpha.assign(160);
    favouritesButton->onOverlayAlpha.assign(255);
    favouritesButton->parent.set(contentPanel);

    indexingLabel = new gui::Label(u, a);
    indexingLabel->text(0)->text.assign("Indexing Presets...");
    indexingLabel->autoSize.assign(true);
    indexingLabel->anchors.assign(AnchorLeft);
    indexingLabel->setTextColour(presetbrowser::kTextColour);
    indexingLabel->alignment.assign(gui::AlignCentre);
    indexingLabel->layout.assign(gui::Layout::Centre);
    indexingLabel->opacity.assign(0);
    indexingLabel->parent.set(contentPanel);

    messageLabel = new gui::Label(u, a);
    messageLabel->visible.assign(false);
    messageLabel->autoSize.assign(true);
    messageLabel->anchors.assign(AnchorLeft);
    messageLabel->layout.assign(gui::Layout::Top);
    messageLabel->alignment.assign(gui::AlignLeft);
    messageLabel->text(0)->size.assign(kTextSize);
    messageLabel->setTextColour(presetbrowser::kTextColour);
    messageLabel->text(0)->lineStyle.assign(gui::Text::Wrap);
    messageLabel->text(0)->maxWidth.assign(kBaseColumnWidth);
    messageLabel->opacity.assign(60);
    messageLabel->parent.set(contentPanel);

    columnContainer = new gui::Control(u);
    columnContainer->anchors.assign(kLeftTopBottom);
    columnContainer->setBounds(0, 0, 0, innerHeight);
    columnContainer->parent.set(scrollArea);

    // Draws the shared separator bitmap and does not load its own, so loadBitmap must tell it when
    // that bitmap changes.
    separatorImage = new gui::Image(u, listBitmaps[0]);
    separatorImage->stretchMode.assign(gui::Image::Sliced);
    separatorImage->anchors.assign(kLeftTopBottom);
    separatorImage->setBounds(0, 0, 0, innerHeight);
    separatorImage->opacity.assign(0);
    separatorImage->parent.set(columnContainer);

    // The holder clips nothing by itself; it groups the line with a fade laid over it in the
    // background's colour, which makes the line seem to dissolve at its top and bottom.
    activeLineHolder = new gui::Control(u);
    activeLineHolder->anchors.assign(kLeftTopBottom);
    activeLineHolder->setBounds(0, 0, 2, innerHeight);
    activeLineHolder->parent.set(columnContainer);
    activeLineImage = new gui::Image(u);
    activeLineImage->opacity.assign(0);
    activeLineImage->parent.set(activeLineHolder);
    activeLineFade = new gui::FadeOverlay(u, a);
    activeLineFade->anchors.assign(kAllSides);
    activeLineFade->setBounds(0, 0, 2, innerHeight);
    activeLineFade->setEdgeVisible(gui::FadeOverlay::TopEdge, true, false);
    activeLineFade->setEdgeVisible(gui::FadeOverlay::BottomEdge, true, false);
    activeLineFade->parent.set(activeLineHolder);

    columnBar = new gui::ControlBar(u, a);
    // The bar's width follows the columns in it, and its resized event runs layout, so opening or
    // collapsing a column resizes the browser.
    columnBar->fitToContent.assign(true);
    columnBar->orientation.assign(gui::Orientation::Horizontal);
    columnBar->anchors.assign(kLeftTopBottom);
    columnBar->setBounds(0, 0, 0, innerHeight);
    columnBar->parent.set(columnContainer);
    columnBar->resizedEvent.addHandler(
        new NotifyEvent::HandlerImpl0<PresetBrowser>(this, &PresetBrowser::columnBarResized));

    GenericPlugin::ProcessWide& shared = GenericPlugin::processWide();
    details = new PresetDetails(owner, shared.presetCache.get());
    details->setSize(kBaseColumnWidth, innerHeight);
    details->anchors.assign(kLeftTopBottom);
    details->parent.set(columnBar);

    // These belong to the column container, so they scroll sideways with the columns. Their bounds
    // come from layoutButtons, not from here.
    copyButton = makeBottomButton(u, a, bottomButtonStyle, "Copy", columnContainer);
    pasteButton = makeBottomButton(u, a, bottomButtonStyle, "Paste", columnContainer);
    saveAsButton = makeBottomButton(u, a, bottomButtonStyle, "Save As...", columnContainer);
}

PresetBrowser::~PresetBrowser() {
    detachNavigation();
    // The plane belongs to the root and may outlive the browser. With its back pointer cleared, a
    // later press on it does nothing.
    if (backgroundPlane) backgroundPlane->browser = nullptr;
    parent.set(nullptr);
    // The fades and the slide must not reach their targets once the
    // children are gone.
    if (owner->animator) {
        // The animator belongs to the owner and lives on, so it must drop its pointers to these
        // two opacities first.
        owner->animator->stopTarget(&opacity);
        owner->animator->stopTarget(&indexingLabel->opacity);
    }
    openFade.target = nullptr;
    indexingFade.target = nullptr;
    // Stopped without laying out a browser on its way out.
    slide.changed.removeHandler(this, &PresetBrowser::slideChanged);
    slide.set(false, 0);
    // Taken off before the children go: a column leaving the bar could resize it, and layout would
    // then run on controls already deleted.
    columnBar->resizedEvent.removeHandler(this, &PresetBrowser::columnBarResized);
    // The children go before the styles and bitmaps deleted below, since they still point to them.
    deleteChildren();
    for (gui::Timer* t :
         {refreshTimer, closeFinishTimer, columnLayoutTimer, quickCloseTimer, navigationTimer, idleTimer})
        delete t;
    delete bottomButtonStyle;
    delete extraButtonStyle;
    delete horizontalScrollBarStyle;
    delete verticalScrollBarStyle;
    for (gui::Bitmap* b : listBitmaps) delete b;
}

// ---------------------------------------------------------------- bitmaps

gui::Bitmap* PresetBrowser::listBitmap(int32_t slot) const {
    // A slot outside the array gives null instead of an invalid access.
    return slot >= 0 && slot < int32_t(listBitmaps.size()) ? listBitmaps[std::size_t(slot)] : nullptr;
}

// The current-preset bar is derived from the selection bar, so it must be remade after that bitmap
// is loaded and after a change of scale.
void PresetBrowser::remakeCurrentBar() {
    listBitmaps[CurrentBarBitmap]->recolorFrom(*listBitmaps[SelectionBarBitmap], kSelectionGrey, 0,
                                               gui::Color(0, 0, 0, 0));
}

// The overlays share one colour, so that the edges blend into the background. A column without an
// overlay is skipped.
void PresetBrowser::applyFadeColour() {
    edgeFade->color.assign(fadeColour);
    activeLineFade->color.assign(fadeColour);
    for (PresetList* column : columns)
        if (gui::FadeOverlay* f = column->fadeOverlay()) f->color.assign(fadeColour);
}

void PresetBrowser::loadBitmap(int32_t index, const std::string& file) {
    // Puts one file into several slots of a style, then has the style take its size from the
    // bitmaps. The size must come last, as it depends on what was loaded.
    const auto loadStyle = [&file](gui::Button::Style* style, std::initializer_list<int32_t> slots) {
        for (int32_t slot : slots) style->loadSlot(slot, file);
        style->updateSizeFromBitmaps();
    };
    using Slot = gui::Button::Style::Slot;
    switch (index) {
        case SeparatorBitmap:
            listBitmaps[0]->loadResource(file);
            separatorImage->bitmapChanged();
            // Only the width comes from the bitmap; the height is the list area's and is set by
            // fitHeight.
            separatorImage->setSize(bitmapWidth(listBitmaps[0]), separatorImage->height.get());
            break;
        case SelectionBarBitmap:
            // Remaking the bar overwrites any image loaded for CurrentBarBitmap, so a separate one
            // has to be loaded after the selection bar to last.
            listBitmaps[1]->loadResource(file);
            remakeCurrentBar();
            break;
        case CurrentBarBitmap:
        case FolderArrowBitmap:
        case FavoriteIconBitmap:
            listBitmaps[std::size_t(index)]->loadResource(file);
            break;
        case BackgroundBitmap: {
            gui::Bitmap* b = backgroundImage->bitmap();
            b->loadResource(file);
            backgroundImage->bitmapChanged();
            // The pixel in the middle of the background stands for the whole panel: a bitmap of 40
            // by 20 is read at (20, 10). The fades then run into that colour.
            const gui::Rect r = b->logicalRect();
            fadeColour = b->readPixel(gui::Point(r.width() / 2, r.height() / 2));
            applyFadeColour();
            break;
        }
        case PointerBitmap:
            // Made on the first load only; a later load reuses it. Until then the pointer is null,
            // and layout and position leave out all room for it.
            if (!pointerImage) {
                pointerImage = new gui::Image(userInterface);
                pointerImage->stretchMode.assign(gui::Image::NaturalSize);
                pointerImage->parent.set(this);
            }
            pointerImage->bitmap()->loadResource(file);
            pointerImage->bitmapChanged();
            break;
        case VerticalScrollBarBitmap:
            loadStyle(verticalScrollBarStyle, {Slot::SlotNormal, Slot::SlotHover, Slot::SlotPressed});
            // Columns that already exist take the style again, and their bars the new width; the
            // bar's height is left as it is. Columns without a scroll area or bar are passed over.
            for (PresetList* column : columns) {
                gui::ScrollArea::ScrollBar* bar =
                    column->scrollArea() ? column->scrollArea()->scrollBar(gui::ScrollArea::Vertical) : nullptr;
                if (!bar) continue;
                bar->setStyle(verticalScrollBarStyle);
                bar->setSize(verticalScrollBarStyle->width.get(), bar->height.get());
            }
            break;
        case HorizontalScrollBarBitmap:
            loadStyle(horizontalScrollBarStyle, {Slot::SlotNormal, Slot::SlotHover, Slot::SlotPressed});
            horizontalScrollBar->setSize(horizontalScrollBar->width.get(), horizontalScrollBarStyle->height.get());
            break;
        case ActiveLineBitmap:
            activeLineImage->bitmap()->loadResource(file);
            activeLineImage->bitmapChanged();
            break;
        case OptionsIconBitmap:
            optionsButton->loadIconBitmaps(file, std::string());
            break;
        case ButtonHighlightBitmap:
            // Only the hover and pressed slots get the highlight, so a button at rest shows none.
            for (gui::Button::Style* style : {bottomButtonStyle, extraButtonStyle})
                for (int32_t slot : {Slot::SlotHover, Slot::SlotPressed}) style->loadSlot(slot, file);
            layoutButtons();
            break;
        default:
            break;
    }
}

void PresetBrowser::backingScaleChanged() {
    // Remade before the base class passes the change on, so that whatever redraws then finds the
    // derived bitmap up to date.
    remakeCurrentBar();
    gui::Control::backingScaleChanged();
}

// ---------------------------------------------------------------- geometry

float PresetBrowser::rootWidth() const {
    // Rounded to whole units; without a root the size counts as 0.
    gui::Control* r = userInterface->rootControl();
    return r ? std::round(r->width.get()) : 0.0f;
}

float PresetBrowser::rootHeight() const {
    gui::Control* r = userInterface->rootControl();
    return r ? std::round(r->height.get()) : 0.0f;
}

void PresetBrowser::updateWidths() {
    const float w = rootWidth();
    // Grows with the root between 800 and 1200: at 1000 the column gains 200 * 0.035 = 7 units, at
    // 1200 and above 14, and at 800 or below nothing.
    columnWidth = (std::min(std::max(w, 800.0f), 1200.0f) - 800.0f) * 0.035f + kBaseColumnWidth;
    GenericPlugin::SharedSettings* shared = GenericPlugin::processWide().sharedSettings.get();
    // Makes room for the program numbers, on top of the width worked out above.
    if (shared && shared->enableMidiProgramChanges.get()) columnWidth += kProgramNumberWidth;
    // Collapsed columns stay collapsed: only the ones showing take the width now.
    for (PresetList* column : columns) {
        column->columnWidth.assign(columnWidth);
        if (column->width.get() != 0.0f) column->setSize(columnWidth, column->height.get());
    }
    // The details panel follows the same rule as the columns: width 0 means collapsed, and it
    // stays so. panelWidth is still updated, ready for when it opens.
    if (details->width.get() != 0.0f) details->setSize(columnWidth, details->height.get());
    details->panelWidth.assign(columnWidth);
    layoutButtons();
}

void PresetBrowser::layoutButtons() {
    const float w = columnWidth, h = scrollArea->height.get();
    const auto place = [h](gui::Control* b, float left, float width, float centre) {
        // centre is the distance from the bottom of the list area to the button's middle: with a
        // height of 300 and a centre of 16, the middle lies at 284.
        b->setBounds(left, h - centre - kButtonHeight / 2, width, kButtonHeight);
    };
    place(saveAsButton, 0, w - 4, 16);
    // For a width of 208 each half is 100: Copy spans 0 to 100 and Paste 104 to 204, which ends
    // level with the 204 units of Save As.
    const float half = (w - 8) / 2;
    copyButton->visible.assign(true);
    pasteButton->visible.assign(true);
    place(copyButton, 0, half, 38);
    place(pasteButton, half + kButtonGap, half, 38);
    // The extra buttons stack upwards from the Copy and Paste row, the first one button height
    // plus the gap above it and each further one a button height higher.
    for (std::size_t i = 0; i < extraButtons.size(); ++i)
        place(extraButtons[i], 0, w - 4, 38 + kButtonGap + kButtonHeight * float(i + 1));
}

void PresetBrowser::layout() {
    const gui::Rect& m = margins.value;
    const gui::Rect& insets = rootInsets.value;
    const float barWidth = columnBar->width.get();
    // The content is as wide as the columns and margins, up to what the root leaves: a root of
    // 1000 with insets of 8 allows 984, and a bar of 500 with margins of 16 takes 532. The minimum
    // is applied last, so it wins even in a narrower root.
    const float c =
        std::max(std::min(rootWidth() - insets.left - insets.right, barWidth + m.left + m.right), kMinContentWidth);
    const float h = height.get();
    // The browser grows by the pointer's width and the panel starts half of it in, so half the
    // pointer lies beside the panel's left edge and half over it.
    if (pointerImage) {
        const float pw = pointerImage->width.get();
        setSize(c + pw, h);
        contentPanel->setBounds(pw / 2, 0, c, h);
    } else {
        setSize(c, h);
        contentPanel->setBounds(0, 0, c, h);
    }
    // layout changes widths only; the height set by fitHeight is read back and kept.
    const float inner = scrollArea->height.get();
    scrollArea->setBounds(m.left, m.top + headerHeight.value, c - m.left - m.right, inner);
    edgeFade->setBounds(m.left, m.top + headerHeight.value, scrollArea->width.get(), edgeFade->height.get());

    // The separator and the active line sit at the details panel's left edge and are no wider than
    // it, so they vanish as it collapses to 0.
    const float detailsLeft = columnBar->left.get() + details->left.get();
    const float detailsWidth = details->width.get();
    separatorImage->setBounds(detailsLeft, separatorImage->top.get(),
                              std::min(bitmapWidth(listBitmaps[0]), detailsWidth), separatorImage->height.get());
    activeLineHolder->setBounds(detailsLeft, activeLineHolder->top.get(),
                                std::min(bitmapWidth(activeLineImage->bitmap()), detailsWidth),
                                activeLineHolder->height.get());

    // Both labels are centred on the same point, 78 units in from the left margin, whatever their
    // own widths.
    for (gui::Label* label : {indexingLabel, messageLabel})
        label->setLeft(m.left + kFirstColumnMiddle - label->width.get() / 2);

    columnContainer->setSize(barWidth, columnContainer->height.get());
    // Last, because position reads the browser's and the panel's new widths.
    position();
}

void PresetBrowser::position() {
    const float R = rootWidth();
    const gui::Rect& insets = rootInsets.value;
    const float w = width.get(), h = height.get();
    const gui::BasicPoint<float> o = origin.value;
    // Header controls are children of the content panel; positions below are
    // worked out in the browser's coordinates first.
    const float panelLeft = contentPanel->left.get(), panelTop = contentPanel->top.get();
    // Centres the search box on the given point, with the favourites button to its right and the
    // options button to its left. moveOptions false leaves the height of the options button
    // unchanged.
    const auto placeHeader = [&](float centreX, float centreY, bool moveOptions) {
        const float sw = searchBox->width.get();
        const float sl = centreX - sw / 2;
        searchBox->setPosition(gui::Point(sl - panelLeft, centreY - kSearchBoxHeight / 2 - panelTop));
        favouritesButton->setPosition(
            gui::Point(sl + sw + kHeaderGap - panelLeft, centreY - favouritesButton->height.get() / 2 - panelTop));
        const float optionsTop = moveOptions ? centreY - optionsButton->height.get() / 2 : optionsButton->top.get();
        optionsButton->setPosition(gui::Point(sl - kHeaderGap - optionsButton->width.get(), optionsTop));
    };

    // Without an anchor the browser hangs from the top inset, centred on the origin's x, and its
    // header row stays level with the origin: for an origin y of 20 and a top of 8, the row lies
    // at 12 inside the browser.
    if (anchorRect.value.isEmpty()) {
        const float left = boundedLeft(o.x - w / 2, w, R, insets);
        const float top = insets.top;
        setPosition(gui::Point(left, top));
        placeHeader(w / 2, o.y - top, true);
        return;
    }

    const gui::BasicRect<float>& a = anchorRect.value;
    const gui::Rect& m = margins.value;
    const float pw = pointerImage ? pointerImage->width.get() : 0.0f;
    // The browser starts half a pointer's width before the anchor's right edge, so the panel
    // itself begins right at that edge, unless the insets push it away.
    const float left = boundedLeft(a.right - pw / 2, w, R, insets);
    // Centred on the anchor and then kept between the insets: an anchor from 100 to 300 and a
    // height of 400 give 0, which a top inset of 8 turns into 8.
    const float y = (a.top + a.bottom) / 2 - h / 2;
    const float top = y < insets.top ? insets.top : std::min(y, rootHeight() - h - insets.bottom);
    const float s = slide.value.value;
    // At s = 0 the browser stands the full slide distance to the left, and at s = 1 in its place.
    // The fourth root makes the start fast: at s = 1/16 half the way is already done.
    setPosition(gui::Point(left + kSlideDistance * (std::pow(s, 0.25f) - 1.0f), top));
    placeHeader(panelLeft + contentPanel->width.get() / 2, headerHeight.value / 2 + m.top + panelTop, false);
    if (pointerImage) {
        // The pointer keeps level with the origin even when the browser was moved up or down. It
        // is hidden once the root's edge has pushed the browser more than 6 units left of the
        // origin.
        pointerImage->setPosition(gui::Point(0, o.y - top - pointerImage->height.get() / 2));
        pointerImage->visible.assign(left >= o.x - 6);
    }
}

void PresetBrowser::fitHeight() {
    const gui::Rect& m = margins.value;
    const float hh = headerHeight.value;
    // The anchor's height sets the wanted height of the list; without an anchor the default does.
    const float d = anchorRect.value.isEmpty() ? defaultListHeight.value : anchorRect.value.height();
    const float v = m.top + m.bottom;
    float g = std::max(v + hh, d);
    // Grows to fit the rows of the first column only; the other columns scroll if they hold more.
    if (!columns.empty() && columns[0]->rowBar()) g = std::max(g, v + columns[0]->rowBar()->height.get() + hh);
    if (messageLabel->visible.get()) g = std::max(g, messageLabel->height.get() + m.top + 16 + m.bottom + hh);
    // With a wanted height of 300, margins of 16 and no header, this gives 300 + 32 + 32 = 364, or
    // the room between the root's insets if that is less.
    const float h = std::min(rootHeight() - rootInsets.value.top - rootInsets.value.bottom, g + v + hh + 32);
    setSize(width.get(), h);

    // What is left for the list area: the 364 of the example less 32 of margins gives 332. The
    // controls below are set to it outright.
    const float inner = h - v - hh;
    for (gui::Control* c :
         {static_cast<gui::Control*>(columnContainer), activeLineHolder, static_cast<gui::Control*>(separatorImage),
          static_cast<gui::Control*>(scrollArea), static_cast<gui::Control*>(edgeFade)})
        c->setSize(c->width.get(), inner);
    for (gui::Control* c :
         {static_cast<gui::Control*>(columnBar), static_cast<gui::Control*>(separatorImage), activeLineHolder})
        c->setTop(0);
    // The buttons keep their distances from the new bottom.
    layoutButtons();
    position();
    messageLabel->setTop(hh + m.top);
}

void PresetBrowser::setOrigin(gui::BasicPoint<float> p) {
    const gui::BasicPoint<float> o = origin.value;
    // Moves below 0.001 are dropped, since assigning the origin brings on a full layout through
    // propertyChanged.
    if (std::fabs(o.x - p.x) > 0.001f || std::fabs(o.y - p.y) > 0.001f) origin.assign(p);
}

int32_t PresetBrowser::alphaAt(gui::Point p) {
    // Only the content panel takes the pointer; the strip that the pointer image adds at the sides
    // lets it through. The right and bottom edges are already outside.
    const gui::Rect& r = contentPanel->bounds.value;
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom ? 255 : 0;
}

void PresetBrowser::propertyChanged(AbstractProperty* property) {
    gui::Control::propertyChanged(property);
    if (property == &rootInsets || property == &origin || property == &anchorRect) {
        // Before layout, because the widths of the columns decide how wide the browser becomes.
        updateWidths();
        layout();
    } else if (property == &selectedPreset) {
        PresetInfo* p = selectedPreset.value;
        // The path is kept as a string of its own beside the pointer. Clearing the selection
        // empties it, and every column is told either way.
        selectedPath = p ? p->path : std::string();
        for (PresetList* column : columns) column->currentPreset.assign(p);
    } else if (property == &filterFlags) {
        updateMessage();
    }
}

// Each step of the slide goes through layout, whose closing call of position applies the new
// offset.
void PresetBrowser::slideChanged(void*) { layout(); }

void PresetBrowser::columnBarResized(void*) { layout(); }

// ------------------------------------------------------ opening and closing

gui::Control* PresetBrowser::saveAsAnchor() { return saveAsButton; }

void PresetBrowser::setOptionsMenu(gui::Menu* menu) {
    // A menu that is not a popup menu casts to null, which leaves the options button without one.
    optionsMenu = dynamic_cast<gui::PopupMenu*>(menu);
    optionsButton->popupMenu = optionsMenu;
    hookOptionsMenu();
}

void PresetBrowser::restoreFrameOrder() {
    auto* maker = dynamic_cast<MarrowickPluginInterface*>(owner);
    gui::Control* p = maker && maker->logoBar ? maker->logoBar->currentParentControl() : nullptr;
    // Applies only to a maker frame whose logo bar and top bar share a parent; in other frames
    // nothing is recorded or moved.
    if (!p || !maker->topBar || maker->topBar->currentParentControl() != p) return;
    // The first call only records where the two bars stand, with a negative index meaning not yet
    // recorded. Later calls put them back there.
    if (frameLogoIndex < 0) {
        frameLogoIndex = p->indexOfChild(maker->logoBar);
        frameTopBarIndex = p->indexOfChild(maker->topBar);
        return;
    }
    // Lower index first, so that the second move lands where it was.
    const bool logoFirst = frameLogoIndex < frameTopBarIndex;
    const std::pair<gui::Control*, int32_t> moves[2] = {{maker->logoBar, frameLogoIndex},
                                                        {maker->topBar, frameTopBarIndex}};
    for (int32_t k = 0; k < 2; ++k) {
        const auto& [control, index] = moves[logoFirst ? k : 1 - k];
        // The recorded index may lie past the end if the parent has lost children since, so it is
        // cut to the present count.
        const int32_t n = int32_t(p->childList().size());
        p->setChildIndex(control, std::min(index, n));
    }
}

void PresetBrowser::show() {
    if (isOpen()) return;
    // The browser's header row sits on the preset name, inside the maker
    // frame's top bar, whose logo image is opaque: so the plane and the
    // browser go above everything, the bar included.
    if (gui::Control* p = currentParentControl()) {
        // The plane is raised first and the browser after it, so the browser ends up on top. The
        // plane is moved only if both have the same parent.
        if (backgroundPlane && backgroundPlane->currentParentControl() == p)
            p->setChildIndex(backgroundPlane, int32_t(p->childList().size()));
        p->setChildIndex(this, int32_t(p->childList().size()));
    }
    if (backgroundPlane) backgroundPlane->visible.assign(true);
    // refresh comes before layout, so that the measuring works on current contents.
    refresh();
    layout();
    slide.set(true, kFadeMs);
    openFade.set(true, kFadeMs);
}

void PresetBrowser::close() {
    // The keyboard focus is given up first, so that no child of the closing browser keeps it.
    setFocusChild(nullptr);
    if (backgroundPlane) backgroundPlane->visible.assign(false);
    stopTimer(idleTimer);
    // The columns are collapsed by this timer's tick and not here, so they keep their widths as
    // the fade-out begins.
    startTimer(closeFinishTimer);
    searchBox->clear();
    // A browser that is not open skips the fade but still has its search cleared and its closing
    // finished.
    if (isOpen()) openFade.set(false, kFadeMs);
}

void PresetBrowser::setColumnFade(PresetList* column, bool on) {
    gui::fadeControl(owner->animator, column, on ? 255 : 0, kFadeMs);
}

void PresetBrowser::finishClosing() {
    endSearch();
    edgeFade->setEdgeVisible(gui::FadeOverlay::LeftEdge, false, false);
    edgeFade->setEdgeVisible(gui::FadeOverlay::RightEdge, false, false);
    // A zero duration takes the slide straight back to its start, so the next opening runs it in
    // full.
    slide.set(false, 0);
    // Starts at 1: the first column keeps its width. The others get width 0, which is how
    // updateWidths tells a collapsed column from a showing one.
    for (std::size_t i = 1; i < columns.size(); ++i) {
        columns[i]->setSize(0, columns[i]->height.get());
        setColumnFade(columns[i], false);
    }
    restoreFrameOrder();
}

void PresetBrowser::closeFinishTick(void*) {
    // Stopping the timer in its own tick makes it fire once per close.
    stopTimer(closeFinishTimer);
    finishClosing();
}

void PresetBrowser::quickCloseTick(void*) {
    stopTimer(quickCloseTimer);
    close();
}

void PresetBrowser::navigationTick(void*) {
    stopTimer(navigationTimer);
    // State 2 lasts only until this timer runs out; while it holds, the pointer leaving the
    // browser starts the quick close instead of the idle timer.
    if (loadState == 2) loadState = 1;
}

// ---------------------------------------------------------------- pointer

void PresetBrowser::mouseEntered() {
    gui::Control::mouseEntered();
    // The pointer coming back cancels both ways of timing out that mouseExited may have started.
    stopTimer(idleTimer);
    stopTimer(quickCloseTimer);
}

void PresetBrowser::mouseExited() {
    gui::Control::mouseExited();
    // While the details are being edited no timer is started, so the browser does not close under
    // the text entry.
    if (details->isEditing()) return;
    // During a search the selection is left as it is when the pointer goes.
    if (!(filterFlags.value & FilterBySearch)) syncSelection();
    startTimer(loadState == 2 ? quickCloseTimer : idleTimer);
}
