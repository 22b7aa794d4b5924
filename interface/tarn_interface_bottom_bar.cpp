// The editor's edges: the output meter at the right with its peak read-out,
// the product's controls in the frame's bottom bar (processing group,
// instance-list button, analyzer group, character, bypass and output
// buttons with their status bars), the fade under the top bar, the display
// range selector, the band panel's surround speaker popup and the output
// options panel above the output button.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/updated_object.h"
#include "dsp/chl/layout.h"
#include "engine/tarn_plugin.h"
#include "engine/tarn_settings.h"
#include "eq-display/controls/eq_piano_display.h"
#include "eq-display/product/tarn_controller.h"
#include "framework/display_proxies.h"
#include "gui/bitmap.h"
#include "gui/bitmap_resources.h"
#include "gui/root_control.h"
#include "gui/text.h"
#include "gui/user_interface.h"
#include "gui/widgets/control_bar.h"
#include "gui/widgets/fade_overlay.h"
#include "gui/widgets/float_value_button.h"
#include "gui/widgets/labels.h"
#include "gui/widgets/level_label.h"
#include "gui/widgets/level_meter.h"
#include "gui/widgets/popup_button.h"
#include "gui/widgets/select_button.h"
#include "gui/widgets/shapes.h"
#include "gui/widgets/toggle_button.h"
#include "interface/tarn_interface.h"
#include "plugin-ui/control_builder.h"
#include "plugin-ui/level_meter_delegate.h"

// The index is the value of the processing resolution parameter. createProcessingGroup pairs each
// short name with the parameter's own text for the same value, so reordering this table would put
// the wrong caption on a setting.
const char* const TarnInterface::resolutionShortNames[5] = {"Low", "Medium", "High", "Very High", "Max"};
// The fourth entry separates the two values of the output button's caption.
const char* const TarnInterface::outputOptionNames[4] = {"Phase", "AutoGain", "Metering", "  "};

namespace {

constexpr gui::Color kDimTextColour{200, 200, 200, 160};
constexpr gui::Color kLightLit{255, 100, 0, 255};
constexpr gui::Color kLightUnlit{79, 75, 82, 255};

// The five status bars: parent (0 output button, 1 character button),
// rectangle in the parent (x, y, width, height) and colour.
struct IndicatorBar {
    int32_t parent;
    // The table gives the four edges: left, top, right, bottom. The second bar, (27, 1, 52, 3), is
    // therefore 25 wide and 2 high, one unit clear of its neighbours, which end at 26 and start at
    // 53.
    gui::Rect rect;
    gui::Color colour;
};
// The order is fixed: updateOutputIndicators treats entries 0 to 2 as phase invert, auto gain and
// meter, and entries 3 and 4 as the character lights. createBottomBar indexes this table by the
// size of outputIndicators, so that array must not grow longer than the table.
constexpr IndicatorBar kIndicatorBars[5] = {
    {0, gui::Rect(1, 1, 26, 3), gui::Color{48, 157, 251, 255}},
    {0, gui::Rect(27, 1, 52, 3), gui::Color{240, 189, 68, 255}},
    {0, gui::Rect(53, 1, 78, 3), gui::Color{151, 145, 153, 255}},
    {1, gui::Rect(1, 1, 13, 3), kLightLit},
    {1, gui::Rect(14, 1, 26, 3), kLightLit},
};

// Zone 0 of the output button works the gain scale, zone 1 the level knob.
constexpr float kGainScaleZoneWidth = 42.0f;
// With the zone boundary at 42, zone 0 covers 0 to 42 and zone 1 covers 42 to 79. The status bars
// are laid out for this width too, the last one ending at 78, so a change here means changing the
// table above.
constexpr float kOutputButtonWidth = 79.0f;

// Rounds to the nearest whole unit, halves away from zero, so 599.5 becomes 600. It is applied to
// the root control's size so that edges derived from it start from whole numbers.
int32_t rounded(float v) { return int32_t(std::lround(v)); }

// One of the editor's own shared bitmaps by name; null when the window's
// list does not hold it.
gui::Bitmap* editorBitmap(gui::UserInterface* ui, const char* name) {
    gui::BitmapResourceList* list = ui->bitmapList;
    if (!list) return nullptr;
    for (int32_t k = 0; k < TarnInterface::kEditorBitmapCount; ++k) {
        if (std::strcmp(TarnInterface::kEditorBitmaps[k], name) != 0) continue;
        // The name's position in kEditorBitmaps is also its offset in the window's list, counted
        // from kFirstEditorBitmap, so the two must keep the same order. The bounds test covers a
        // list that holds fewer bitmaps than the name table expects.
        const std::size_t index = std::size_t(TarnInterface::kFirstEditorBitmap + k);
        return index < list->bitmaps.size() ? list->bitmaps[index] : nullptr;
    }
    return nullptr;
}

// The plug-in's output level read as one source: made by the first editor
// that finds none, kept by the plug-in and shared by every later editor.
// Channel 0 comes first; it always exists.
ILevelSource* combinedOutputLevel(GenericPlugin* plugin) {
    // Taken by reference because the source made below is stored back into the plug-in's own list.
    // With no slot to store it in, the function returns null and the peak label is left without a
    // source.
    auto& combined = plugin->combinedLevelSources;
    if (combined.empty()) return nullptr;
    if (!combined[0]) {
        auto made = std::make_unique<CombinedLevelSource>();
        for (int32_t c = 0; c < CombinedLevelSource::kMaxSources; ++c)
            made->sources[c] = plugin->channelLevelSource(c, 0);
        // Ownership moves to the plug-in here and callers get a plain pointer. An editor must not
        // delete it, since another editor may be reading the same object.
        combined[0] = std::move(made);
    }
    return combined[0].get();
}

const char* const kInstanceListHelp =
    "Click the instance list button (showing the track name for the current instance) to open the instance list: "
    "an overview of all supported Marrowick plug-in instances in the session.\n\nThrough the instance list, any "
    "other Marrowick Tarn 4 instance running in the same host project can be controlled from a single plug-in "
    "interface, with its own EQ display, band controls and output level. This is a huge time-saver, making it much "
    "easier to set up an initial mix when starting a session.";
const char* const kOutputHelp =
    "Hovering above the Output button opens the output options panel, offering output level/pan, gain scale, and "
    "various other output options. Click the button once to make the output options panel 'sticky' so it doesn't "
    "disappear until you click the button again.\n\nYou can also double-click or drag the Output button directly to "
    "change the output level or gain scale. See 'Output options' in the help file for more information.";
const char* const kAnalyzerHelp =
    "Hovering above the Analyzer button opens the analyzer panel, via which you can enable pre, post and external "
    "signal spectrum visualization and adjust the analyzer settings. Click the Analyzer button to make the panel "
    "'sticky' so it doesn't disappear until you click the button again.\n\nSee 'Spectrum analyzer' in the help file "
    "for more information.";
// The warning icon's initial hint, and the text shown on a click while the spectral icon is
// hidden; with that icon visible, bottomBarClicked shows the spectral text instead.
const char* const kLinearPhaseWarning =
    "You cannot combine Linear Phase processing at Very High or Maximum resolution with dynamic EQing. Dynamic "
    "EQing is disabled in this case.\n\nTo remove the warning icon, use High resolution instead to enable dynamic "
    "EQing. Alternatively, don't use dynamic EQing if you want to use the Very High or Maximum resolution settings.";
const char* const kSpectralWarning =
    "You cannot use spectral EQ bands with Very High or Maximum processing resolution. Spectral dynamics will be "
    "disabled in this case.\n\nTo remove the warning icon, use High resolution instead to enable spectral dynamics. "
    "Alternatively, don't use spectral bands if you want to use the Very High or Maximum resolution settings.";
const char* const kSpectralIconHelp =
    "The Resolution button appears because you have one or more Spectral bands, which use linear phase processing. "
    "The resolution setting has no impact on the non-spectral bands.";
const char* const kMeterHelp =
    "Using the Output Level Meter button, you can choose to show or hide the level meter at the right of the "
    "interface, which shows the current output level of the plug-in.\n\nNote that Tarn features unlimited internal "
    "headroom and will never clip itself. The red clipping indicator merely warns against the possibility of "
    "clipping during further signal processing.";

} // namespace

// ---------------------------------------------------------------- the meter

void TarnInterface::createLevelMeter() {
    // The builder remembers its parent between calls, so it is cleared here to keep the meter out
    // of whatever group was built last.
    builder.setParent(nullptr);
    auto* style = new gui::LevelMeterDisplay::Style(ui);
    style->alpha = 128;
    style->channelGrouping = gui::LevelMeterDisplay::EachChannel;
    style->background.load("LevelMeterBackground.png");
    style->meter.load("LevelMeter.png");
    style->labels.load("MeterLabelsVer.png");
    // Red above the 0 dB line, then yellow through green to dark green.
    style->litGradient.setFourStops(gui::Color{255, 0, 0, 255}, gui::Color{255, 206, 62, 255}, 0.0f,
                                    gui::Color{133, 172, 40, 255}, 0.4f, gui::Color{26, 82, 17, 255});

    levelMeter = new gui::LevelMeterDisplay(ui, style, animator);
    builder.add(levelMeter, 0.0f, 0.0f);
    // Puts the level origin 6 units below the control's top edge. layoutOutputMeter subtracts the
    // same 6 when it lines the meter up with the analyzer, so the two figures must change
    // together.
    levelMeter->origin.assign(6.0f);
    // A provisional height, from the meter's top to the bottom of the window. layoutOutputMeter
    // later replaces the whole rectangle and stops the meter at the bottom bar.
    levelMeter->setSize(levelMeter->width.get(),
                        float(rounded(ui->rootControl()->height.get())) - levelMeter->top.get());
    levelMeter->anchors.assign(gui::Control::AnchorTop | gui::Control::AnchorRight | gui::Control::AnchorBottom);
    levelMeter->clipAtOrigin = true;
    levelMeter->labelOffset.assign(3.0f);
    // The editor owns the delegate through this list, while the delegate is handed a plain pointer
    // to the meter, so the meter has to stay alive as long as the delegate uses it.
    channelLayoutDelegates.push_back(std::make_unique<ChannelLayoutLevelMeterDelegate>(this, levelMeter));
}

// ---------------------------------------------------------------- bottom bar

void TarnInterface::createBottomBar() {
    // Has to come first: the update lock on the next line and the two group builders read
    // bottomBar.
    buildBottomBar();
    // One layout of the bar once everything is in.
    UpdatedObject::UpdateLock barLock(bottomBar);

    // The group builders switch the builder's parent to their own bar and set it back to bottomBar
    // before returning, which is why the following items land in the main bar again.
    createProcessingGroup();
    builder.addFlexibleSpace(0.0f, 0.0f, 0.0f, 1.0f);

    instanceListButton = new gui::Button(ui, animator, buttonStyleAt(9));
    builder.placeButton(instanceListButton, 0.0f, 0.0f, 200.0f);
    instanceListButton->spacing.assign(8.0f);
    instanceListButton->textPadding.assign(22.0f);
    instanceListButton->textOffsetY.assign(1.0f);
    instanceListButton->hintText.assign(kInstanceListHelp);
    // bottomBarClicked recognises its controls by comparing the sender with the member pointers,
    // so instanceListButton has to keep pointing at this very object.
    instanceListButton->clickedEvent.setHandler(
        new NotifyEvent::HandlerImpl0<TarnInterface>(this, &TarnInterface::buttonClicked));

    instanceListSpacer = new gui::Control(ui);
    builder.addToBar(instanceListSpacer, 200.0f);
    instanceListSpacer->visible.assign(false);

    builder.addFlexibleSpace(0.0f, 0.0f, 0.0f, 1.0f);
    createAnalyzerButton();
    builder.addFlexibleSpace(0.0f, 0.0f, 0.0f, 1.0f);

    // The three items added below stand for the character values 0, 1 and 2, in that order, and
    // the button later carries the two small lights that repeat the value.
    characterButton = new gui::SelectButton(ui, animator, buttonStyleAt(7));
    builder.placeButton(characterButton, 0.0f, 0.0f, 27.0f);
    characterButton->overlayStyle.assign(gui::ButtonLookProperties::OverlayNatural);
    characterButton->overlayAlignment.assign(gui::AlignCentre);
    characterButton->loadOverlayBitmaps("IconCharacter.png", "IconCharacter.png");
    // A blank name per item: the button shows its image alone.
    for (int32_t i = 0; i < 3; ++i) characterButton->addItem(" ", tarnPlugin->character.text(float(i)));
    bindControl(&tarnPlugin->character, characterButton);
    bandSlots[CharacterButtonSlot] = characterButton;

    builder.addFlexibleSpace(0.0f, 0.0f, 0.0f, 1.0f);

    auto* bypass = builder.addToggleButtonOfWidth(0.0f, 0.0f, 27.0f, buttonStyleAt(7));
    bypass->loadOverlayBitmaps("ButtonToggleOff.png", "ButtonToggleRed.png");
    bypass->loadIconBitmaps("IconBypass.png", std::string());
    bindControl(&tarnPlugin->bypass, bypass);

    builder.addToBar(new gui::Control(ui), -1.0f);

    outputButton = builder.addPopupButton(0.0f, 0.0f, buttonStyleAt(7), 2);
    // The fixed width comes before the zones and status bars are placed, because both are measured
    // against it. createOutputPanel reads the width back for the right edge of the level zone.
    outputButton->setSize(kOutputButtonWidth, outputButton->height.get());
    outputButton->hitInsetTop.assign(8);
    outputButton->popupBehavior.assign(gui::PopupButton::Hover);
    outputButton->overlayStyle.assign(gui::ButtonLookProperties::OverlayStretched);
    outputButton->hintText.assign(kOutputHelp);
    outputButton->anchors.assign(gui::Control::AnchorRight);
    outputButton->textPadding.assign(2.0f);
    attachValueControl(outputButton);

    // Runs after both parent buttons exist, since the bars become their children and take their
    // positions relative to them.
    for (std::size_t i = 0; i < outputIndicators.size(); ++i) {
        const IndicatorBar& bar = kIndicatorBars[i];
        auto* shape = new gui::Shape(ui, bar.colour);
        // The two buttons have different types, so one side is cast to the common base to give the
        // conditional expression a single pointer type.
        shape->parent.set(bar.parent == 0 ? static_cast<gui::Control*>(outputButton) : characterButton);
        shape->setBounds(bar.rect.left, bar.rect.top, bar.rect.width(), bar.rect.height());
        outputIndicators[i] = shape;
    }

    builder.addToBar(new gui::Control(ui), 4.0f);
    gui::SelectButton* size = createSizeButton();
    if (size) size->overlayAlpha.assign(255);

    gui::Control* root = ui->rootControl();
    // The window height is rounded before the bar's height is taken off: a root of 600.4 and a bar
    // of 27 give a top of 573. createOutputPanel hangs its panel from this top, so it has to run
    // later.
    bottomBar->setTop(float(rounded(root->height.get())) - bottomBar->height.get());
    bottomBar->anchors.assign(gui::Control::AnchorLeft | gui::Control::AnchorRight | gui::Control::AnchorBottom);
}

void TarnInterface::createProcessingGroup() {
    processingGroup = builder.addControlBar(0.0f, 0.0f, 0.0f, bottomBar->height.get());
    builder.setParent(processingGroup);
    {
        // The inner block releases the lock as soon as the group is complete, so the group is laid
        // out once with its full contents. The flexible spaces at both ends keep those contents in
        // the middle.
        UpdatedObject::UpdateLock groupLock(processingGroup);
        builder.addFlexibleSpace(0.0f, 0.0f, 0.0f, 1.0f);

        processingModeButton = builder.addSelectButton(0.0f, 0.0f, barButtonStyle);
        fillSelectButtonFromParameter(processingModeButton, &tarnPlugin->processingMode);
        processingModeButton->setSize(100.0f, processingModeButton->height.get());
        bindControl(&tarnPlugin->processingMode, processingModeButton);

        builder.addToBar(new gui::Control(ui), 2.0f);

        spectralIcon = builder.addImage(0.0f, 0.0f, "IconSpectral.png");
        spectralIcon->opacity.assign(160);
        spectralIcon->hitThreshold.assign(-1);
        spectralIcon->clickedEvent.setHandler(
            new NotifyEvent::HandlerImpl0<TarnInterface>(this, &TarnInterface::buttonClicked));

        resolutionButton = builder.addSelectButton(0.0f, 0.0f, barButtonStyle);
        resolutionButton->setSize(55.0f, resolutionButton->height.get());
        // Filled by hand rather than through fillSelectButtonFromParameter because the captions
        // must fit a 55 unit button. The item index must equal the parameter value, as the binding
        // below ties the two together.
        for (int32_t i = 0; i < 5; ++i)
            resolutionButton->addItem(resolutionShortNames[i], tarnPlugin->processingResolution.text(float(i)));
        resolutionButton->textAlignment.assign(gui::AlignLeft);
        resolutionButton->textPadding.assign(2.0f);
        resolutionButton->textOffsetX.assign(8.0f);
        bindControl(&tarnPlugin->processingResolution, resolutionButton);

        resolutionDash = builder.addLabelBeside(-5.0f, resolutionButton);
        if (gui::Text* dash = resolutionDash->text(0)) dash->text.assign("-");
        resolutionDash->setTextColour(kDimTextColour);

        warningIcon = builder.addImage(0.0f, 0.0f, "IconWarning.png");
        warningIcon->gestureFlags.assign(1);
        warningIcon->hintText.assign(kLinearPhaseWarning);
        warningIcon->clickedEvent.setHandler(
            new NotifyEvent::HandlerImpl0<TarnInterface>(this, &TarnInterface::buttonClicked));

        builder.addFlexibleSpace(0.0f, 0.0f, 0.0f, 1.0f);
        // Hands the builder back to the main bar. Without this, the items createBottomBar adds
        // next would end up inside the processing group.
        builder.setParent(bottomBar);
    }
}

void TarnInterface::createAnalyzerButton() {
    analyzerGroup = builder.addControlBar(0.0f, 0.0f, 0.0f, bottomBar->height.get());
    // Same pattern as the processing group: the builder works inside the nested bar until the
    // parent is restored at the end of the block.
    builder.setParent(analyzerGroup);
    {
        UpdatedObject::UpdateLock groupLock(analyzerGroup);
        builder.addFlexibleSpace(0.0f, 0.0f, 0.0f, 1.0f);

        analyzerButton = builder.addPopupButton(0.0f, 0.0f, buttonStyleAt(7), 1);
        analyzerButton->hitInsetTop.assign(8);
        analyzerButton->popupBehavior.assign(gui::PopupButton::Hover);
        analyzerButton->hintText.assign(kAnalyzerHelp);

        gui::Label* caption = builder.addLabelBeside(-48.0f, analyzerButton);
        if (gui::Text* t = caption->text(0)) t->text.assign("Analyzer:");
        caption->setTextColour(kDimTextColour);

        analyzerButtonBackdrop = new gui::Shape(ui, gui::Color{0, 0, 0, 0});
        analyzerButtonBackdrop->parent.set(analyzerButton);
        // A strip 2 units high, inset 2 units at the left and right: a button 60 wide gets a strip
        // of 56. The lower limit keeps the width from going negative on a button narrower than 4.
        // It starts fully transparent, so nothing shows until its colour is changed.
        analyzerButtonBackdrop->setBounds(2.0f, 1.0f, std::max(analyzerButton->width.get() - 4.0f, 0.0f), 2.0f);

        builder.addFlexibleSpace(0.0f, 0.0f, 0.0f, 1.0f);
        builder.setParent(bottomBar);
    }
}

// ---------------------------------------------------------------- output panel

void TarnInterface::createOutputPanel() {
    // Relies on createLevelMeter and createBottomBar having run and on a controller being present:
    // levelMeter, outputButton, bottomBar and controller are used below without a null test. The
    // top bar and the surround button are optional and are tested.
    builder.setParent(nullptr);
    gui::RootControl* root = ui->rootControl();
    const float rootWidth = float(rounded(root->width.get()));

    topFade = new gui::FadeOverlay(ui, nullptr);
    builder.add(topFade, 0.0f, 0.0f);
    topFade->setSize(rootWidth, 40.0f);
    topFade->anchors.assign(gui::Control::AnchorLeft | gui::Control::AnchorTop | gui::Control::AnchorRight);
    // Equal to the overlay's own height, so the fade stretches over the full 40 units.
    topFade->fadeSize.assign(topFade->height.get());
    topFade->setEdgeVisible(gui::FadeOverlay::TopEdge, true, false);
    topFade->hitThreshold.assign(128);
    // The overlay sits at the window's origin and takes the window's background image from the
    // same origin, so the faded picture lines up with the one behind it.
    topFade->setBackdrop(ui->backgroundBitmap(), gui::Point(0.0f, 0.0f));
    // Over the EQ display, under the top bar's buttons.
    if (topBar && topBar->parent.get() == root) root->setChildIndex(topFade, root->indexOfChild(topBar));

    // The zero for x is a placeholder, because layoutOutputMeter works out the left edge from the
    // meter and analyzer state. The y position is cut to a whole unit: a top inset of 40.5 with a
    // margin of 20 gives 49.5, hence 49.
    displayRangeButton = builder.addSelectButton(
        0.0f, std::trunc(controller->topInset.get() + controller->margin.get() - 11.0f), buttonStyleAt(0));
    fillSelectButtonFromParameter(displayRangeButton, &tarnPlugin->displayRange);
    displayRangeButton->setSize(47.0f, displayRangeButton->height.get());
    displayRangeButton->anchors.assign(gui::Control::AnchorTop | gui::Control::AnchorRight);
    displayRangeButton->textAlpha.assign(255);
    if (gui::Text* caption = displayRangeButton->segment(0)) caption->color.assign(gui::Color{255, 196, 53, 255});
    displayRangeButton->textAlignment.assign(gui::AlignRight);
    displayRangeButton->textPadding.assign(9.0f);
    // The hover image fades in only half way.
    displayRangeButton->rolloverAlpha.assign(128);
    bindControl(&tarnPlugin->displayRange, displayRangeButton);
    bandSlots[DisplayRangeButtonSlot] = displayRangeButton;

    levelPeakLabel = new gui::LevelPeakLabel(ui, animator);
    levelPeakLabel->info.assign(ILevelSource::Maximum);
    builder.add(levelPeakLabel, levelMeter->left.get(), levelMeter->top.get() - 1.0f);
    levelPeakLabel->anchors.assign(gui::Control::AnchorTop | gui::Control::AnchorRight);
    // Automatic sizing goes off before the size is set, so that the label keeps the meter's width
    // instead of following the length of its text.
    levelPeakLabel->autoSize.assign(false);
    levelPeakLabel->setSize(levelMeter->width.get(), 18.0f);
    if (gui::Text* t = levelPeakLabel->text(0)) t->size.assign(7.0f);
    levelPeakLabel->alignment.assign(gui::AlignCentre);
    levelPeakLabel->layout.assign(gui::Layout::Centre);
    levelPeakLabel->normalColor.assign(gui::Color{122, 122, 122, 255});
    levelPeakLabel->overColor.assign(gui::Color{190, 81, 49, 255});
    // The source is assigned before the refresh so that the first text already comes from it. The
    // pointer may be null, and it is borrowed from the plug-in.
    levelPeakLabel->source = combinedOutputLevel(tarnPlugin);
    levelPeakLabel->refresh();

    // The panel is a direct child of the root, so something has to keep it out of sight: normally
    // it becomes the surround button's popup, and where that button was not made its opacity is
    // set to 0.
    surroundPanel = new SurroundSpeakerPanel(this);
    surroundPanel->listener = this;
    surroundPanel->parent.set(root);
    // Hidden until its button opens it.
    if (surroundButton)
        surroundButton->setPopup(surroundPanel);
    else
        surroundPanel->opacity.assign(0);
    surroundPanel->loadImages();

    auto* panel = new gui::Image(ui, editorBitmap(ui, "BottomBackgroundLarge"));
    // The positions of the controls below use the same scale as this one: the option row at 743,
    // 479 starts 9 units right of and 96 below the panel's corner. Moving the panel in this call
    // alone would break that relation.
    builder.add(panel, 734.0f, 383.0f);
    builder.setParent(panel);

    auto* panMode =
        builder.addToggleButtonFromImages(797.0f, 442.0f, "ButtonPanModeNormal.png", "ButtonPanModeActive.png",
                                          "ButtonPanModeDown.png", "ButtonPanModeLR.png", "ButtonPanModeMS.png");
    panMode->hitByRectangle.assign(false);
    panMode->overlayAlpha.assign(128);
    bindControl(&tarnPlugin->outputPanMode, panMode);
    showForStereoOnly(panMode);

    // Passes zone 1 of the output button along with the level and pan parameters. Its rectangle
    // begins where zone 0 ends, so the two zones cover the button without a gap.
    addOutputControls(builder, 782.0f, 426.0f, &tarnPlugin->outputLevel, &tarnPlugin->outputPan, outputButton, 1,
                      gui::Rect(kGainScaleZoneWidth, 0.0f, outputButton->width.get(), outputButton->height.get()));

    gui::LevelButton* gainScale = builder.addLevelButton(buttonStyleAt(8));
    gainScale->setSize(outputButton->width.get() - 10.0f, gainScale->height.get());
    gainScale->levelMargin.assign(10.0f);
    bindControl(&tarnPlugin->gainScale, gainScale);
    // Ties the left part of the output button to the gain scale control inside the panel, so the
    // value can be worked from the bar as well as from the open panel.
    outputButton->zones[0] = {gainScale, gui::Rect(0.0f, 0.0f, kGainScaleZoneWidth, outputButton->height.get())};

    // Holds the addresses of the members so that the loop can store each new button in its own
    // one. The order must match outputOptionNames, as the index also selects the image names.
    gui::ToggleButton** options[3] = {&phaseButton, &autoGainButton, &meterButton};
    gui::Button::Style* optionStyle = buttonStyleAt(4);
    for (int32_t n = 0; n < 3; ++n) {
        // The buttons are 27 wide but placed 26 apart, at 743, 769 and 795, so neighbours share
        // one unit at their edges.
        gui::ToggleButton* b = builder.addToggleButtonOfWidth(743.0f + 26.0f * float(n), 479.0f, 27.0f, optionStyle);
        // The style has neither a normal nor an off image to be sized by:
        // the lit face gives the height.
        if (b->height.get() < 1.0f && optionStyle)
            if (const gui::Bitmap* lit = optionStyle->bitmap(gui::Button::Style::SlotOverlayOn))
                b->setSize(b->width.get(), lit->logicalRect().height());
        // The name is part of two file names: "Phase" leads to ButtonOutputOptionPhase.png and
        // IconPhase.png. Changing an entry of the table means renaming the images too.
        const std::string name = outputOptionNames[n];
        b->loadOverlayBitmaps(std::string(), "ButtonOutputOption" + name + ".png");
        b->loadIconBitmaps("Icon" + name + ".png", std::string());
        b->overlayStyle.assign(gui::ButtonLookProperties::OverlayStretched);
        *options[n] = b;
    }
    bindControl(&tarnPlugin->autoGain, autoGainButton);
    bindControl(&tarnPlugin->outputInvertPhase, phaseButton);
    // The meter button works an editor setting, not a plug-in parameter, so there is no binding to
    // carry its state. It needs a click handler to store a change and, below, an explicit starting
    // value.
    meterButton->clickedEvent.setHandler(
        new NotifyEvent::HandlerImpl0<TarnInterface>(this, &TarnInterface::buttonClicked));
    if (TarnPlugin::TarnSettings* settings = tarnPlugin->tarnSettings())
        meterButton->value.assign(settings->showOutputLevelMeter.get() ? 1 : 0);
    meterButton->hintText.assign(kMeterHelp);

    // Replaces the y given when the panel was added. The lower edge overlaps the bar by 4 units:
    // with the bar at 573 and a panel 140 high, the top is 437 and the bottom 577.
    panel->setTop(bottomBar->top.get() + 4.0f - panel->height.get());
    panel->anchors.assign(gui::Control::AnchorLeft | gui::Control::AnchorBottom);
    panel->hitThreshold.assign(128);
    outputButton->setPopup(panel);
    // Clears the parent so that controls built later do not become children of the output panel.
    builder.setParent(nullptr);

    updateOutputIndicators();
}

// ---------------------------------------------------------------- state

void TarnInterface::updateOutputIndicators() {
    // Reads the parameters and the setting rather than the buttons, so the bars follow the stored
    // state whatever changed it. The null tests on the bars allow a call before createBottomBar
    // has made them.
    const TarnPlugin::TarnSettings* settings = tarnPlugin->tarnSettings();
    const bool shown[3] = {tarnPlugin->outputInvertPhase.value() > 0.5f, tarnPlugin->autoGain.value() > 0.5f,
                           settings && settings->showOutputLevelMeter.get()};
    for (int32_t i = 0; i < 3; ++i)
        if (gui::Shape* bar = outputIndicators[std::size_t(i)]) bar->visible.assign(shown[i]);
    const int32_t character = int32_t(tarnPlugin->character.value());
    // The lights add up: value 0 lights neither, 1 the first, 2 both. Unlike the three bars above,
    // these stay visible and just change colour.
    const bool lit[2] = {character >= 1, character >= 2};
    for (int32_t i = 0; i < 2; ++i)
        if (gui::Shape* light = outputIndicators[std::size_t(3 + i)])
            light->fillColor.assign(lit[i] ? kLightLit : kLightUnlit);
}

void TarnInterface::layoutOutputMeter() {
    // Does nothing until the meter and the controller exist, and leaves the layout alone while the
    // instance list is shown. The other controls are optional and are tested where they are used.
    if (!levelMeter || !controller || instanceListShown()) return;
    const TarnPlugin::TarnSettings* settings = tarnPlugin->tarnSettings();
    // Without a settings object the meter counts as shown.
    const bool visible = !settings || settings->showOutputLevelMeter.get();
    levelMeter->visible.assign(visible);
    if (levelPeakLabel) levelPeakLabel->visible.assign(visible);
    controller->analyzerScaleOnlyWhenRunning.assign(!visible);

    gui::RootControl* root = ui->rootControl();
    const float w = float(rounded(root->width.get())), h = float(rounded(root->height.get()));
    TarnController& c = *controller;
    // The analyzer's range from top to bottom in decibels. It is a divisor below, so a zero span
    // skips the divisions: the 0 dB offset becomes 0 and the meter keeps its previous
    // pixelsPerUnit.
    const float span = c.analyzerTop.get() - c.analyzerBottom.get();
    // Analyzer rows per decibel; the meter's 0 dB line sits on the analyzer's.
    const float rows = c.height.get() - 2.0f * c.margin.get() - c.analyzerBottomInset.get() - c.scaleHeight.get() -
                       c.topInset.get() - 1.0f;
    const bool curves = tarnPlugin->analyzer.showPreProcessing.value() > 0.5f ||
                        tarnPlugin->analyzer.showPostProcessing.value() > 0.5f ||
                        tarnPlugin->analyzer.showExternalSpectrum.value() > 0.5f;
    // inset is the strip kept free for the meter, and right is the extra room from that strip to
    // the left edge of the range button. With a stereo meter, inset ends at 27 and right is 64,
    // putting the button at w - 91. With neither meter nor curves, a button 47 wide lands at w -
    // 50.
    float right = 0.0f, inset = 0.0f;
    if (visible || curves) {
        right = 64.0f;
        if (visible) {
            // At least one channel is assumed, so a layout that reports none still gets a meter 12
            // units wide instead of an empty one.
            const int32_t channels = std::max(chl::channelCount(tarnPlugin->channelLayoutIndex()), 1);
            inset = 12.0f * float(channels);
            // The distance from the top of the analyzer's range down to 0 dB, moved into window
            // coordinates, less the meter's own origin of 6. With 500 rows and a range of 10 to
            // -90 dB, a decibel takes 5 rows and the 0 dB line lies 50 rows below the top of the
            // range.
            const float top =
                (span != 0.0f ? rows / span * c.analyzerTop.get() : 0.0f) + c.topInset.get() + c.margin.get() - 6.0f;
            const float barHeight = bottomBar ? bottomBar->height.get() : 0.0f;
            levelMeter->setBounds(w - inset - 2.0f, top, inset, h - barHeight - top);
            if (levelPeakLabel) {
                // The label may be wider than the meter. For mono the meter is 12 wide and the
                // label 22, both ending 2 units from the window's right edge, so the label reaches
                // 10 units further left.
                const float labelWidth = std::max(inset, 22.0f);
                // Too narrow for the number on one line: it wraps.
                if (gui::Text* t = levelPeakLabel->text(0)) {
                    t->lineStyle.assign(inset >= 22.0f ? gui::Text::Cut : gui::Text::Wrap);
                    t->maxWidth.assign(inset >= 22.0f ? 0.0f : labelWidth);
                }
                levelPeakLabel->setBounds(w - labelWidth - 2.0f, top - 18.0f, labelWidth, 18.0f);
            }
            // The gap between display and meter is added last, because the meter and label bounds
            // above need the bare meter width.
            inset += 3.0f;
        }
    } else if (displayRangeButton) {
        right = displayRangeButton->width.get() + 3.0f;
    }
    // The piano display and the controller get the same inset so that their right edges stay in
    // line. It is 0 when the meter is hidden, which gives the strip back to them.
    if (pianoRoll) pianoRoll->rightInset.assign(inset);
    c.rightInset.assign(inset);
    if (displayRangeButton) displayRangeButton->setLeft(w - right - inset);
    // Gives the meter the analyzer's own scale, so that not just 0 dB but the other levels too sit
    // at the same height in both.
    if (span != 0.0f) levelMeter->pixelsPerUnit.assign(rows / span);
}

bool TarnInterface::bottomBarClicked(void* sender) {
    // A null sender has to be turned away first: a control that was not made may leave its member
    // null, and the comparisons below would then match it.
    if (!sender) return false;
    if (sender == meterButton) {
        // The setting is stored before the two updates below, because both read it back to decide
        // what to show.
        if (TarnPlugin::TarnSettings* settings = tarnPlugin->tarnSettings())
            settings->showOutputLevelMeter.assign(meterButton->on.get());
        updateOutputIndicators();
        layoutOutputMeter();
        return true;
    }
    if (sender == instanceListButton) {
        openInstanceList(sender);
        return true;
    }
    if (sender == spectralIcon) {
        showHelpHint(kSpectralIconHelp, 3);
        return true;
    }
    if (sender == warningIcon) {
        // The spectral icon's visibility decides which of the two texts applies, and a missing
        // icon counts as hidden.
        showHelpHint(spectralIcon && spectralIcon->visible.get() ? kSpectralWarning : kLinearPhaseWarning, 3);
        return true;
    }
    // Tells the caller that the click was not for one of these controls, so it can look for
    // another owner.
    return false;
}
