/*
 * Builds the editor's button, knob and switch styles in one pass. Small tables map a style index
 * to a base name, the code composes image file names from it, and a few indices then get
 * individual adjustments. The finished styles are appended to lists, so creation order decides
 * each style's position. Indices past the end of a table still get a style, but without images.
 */
#include <string>

#include "gui/widgets/arc_knob.h"
#include "gui/widgets/button.h"
#include "gui/widgets/knob.h"
#include "gui/widgets/switch.h"
#include "interface/tarn_interface.h"

// The array length comes from kEditorBitmapCount, so the count and the list must change together:
// a larger count leaves null pointers at the end, a smaller one does not compile.
const char* const TarnInterface::kEditorBitmaps[kEditorBitmapCount] = {
    "ControlsBackground",        "ControlsGlow",         "ControlsLabels",
    "ControlsDynamicBackground", "ControlsDynamicGlow",  "BottomBackgroundLarge",
    "PeakLabelBackground",       "InstanceListTrackDot", "InstanceListTrackName"};

namespace {

using Slot = gui::Button::Style::Slot;

// Which of the five images a style of base name "Button" + N takes; an empty
// suffix leaves the slot empty.
struct ImageButtonLook {
    const char* name;
    // File name suffixes by slot number. Moving an entry sends its image to a different slot.
    const char* slots[gui::Button::Style::kSlotCount];
};

// Button styles 3 to 12, in index order.
constexpr ImageButtonLook kImageButtonLooks[] = {
    {"Dark", {"Normal", "Active", "Down", "Off", "Yellow"}},
    {"OutputOption", {"", "Active", "Down", "", "On"}},
    {"Shape", {"Normal", "Active", "Down", "Glow", ""}},
    {"Stereo", {"Normal", "Active", "Down", "Glow", ""}},
    {"Hover", {"Normal", "Active", "Down", "", "On"}},
    // Pressed shows the hover image.
    {"GainScale", {"Normal", "Active", "Active", "Off", "On"}},
    {"Instance", {"Normal", "Active", "Down", "", ""}},
    {"Spectral", {"", "", "", "Glow", "Glow"}},
    {"SpectralExpanded", {"", "", "", "Glow", "Glow"}},
    {"SidechainFiltering", {"Normal", "Active", "Down", "", ""}},
};
// Subtracted from a style index to get the table row, so style 9 reads row 6, "Instance".
// Inserting a row shifts the style of every later one.
constexpr int32_t kFirstImageButtonStyle = 3;

constexpr gui::Color kWhiteText(255, 255, 255, 255);
constexpr gui::Color kGreyText(200, 200, 200, 255);
constexpr int32_t kRestingIconAlpha = 128;

// Knob styles 6 to 8 take images from "Knob" + N.
constexpr const char* kImageKnobNames[] = {"FreqQ", "Gain", "Time"};
constexpr int32_t kFirstImageKnobStyle = 6;
// Style 8 is both an arc knob and the last image knob, "Time"; style 11 is an arc knob without
// images.
constexpr int32_t kFirstArcKnobStyle = 8;
constexpr int32_t kSecondArcKnobStyle = 11;
constexpr float kArcWidth = 0.004f;
constexpr int32_t kArcAlpha = 128;
constexpr int32_t kArcKnobHitThreshold = 240;

void applyImageLook(gui::Button::Style* style, const ImageButtonLook& look) {
    const std::string base = std::string("Button") + look.name;
    // Composes one file name per used slot: "Dark" with "Normal" gives ButtonDarkNormal.png. The
    // size is taken only after the loop, once the bitmaps it depends on are loaded.
    for (int32_t slot = 0; slot < gui::Button::Style::kSlotCount; ++slot) {
        const std::string suffix = look.slots[slot];
        if (!suffix.empty()) style->loadSlot(slot, base + suffix + ".png");
    }
    style->updateSizeFromBitmaps();
}

} // namespace

void TarnInterface::createStyles() {
    setHintDelay(kHintDelayMs);
    loadSharedBitmaps(kEditorBitmaps, kEditorBitmapCount);

    for (int32_t index = kFirstImageButtonStyle; index < kButtonStyleCount; ++index) {
        auto* style = new gui::Button::Style(ui);
        // Appended before the table check, so that styles without a row still occupy their place.
        // The position matches index only if the list already holds the styles below
        // kFirstImageButtonStyle.
        buttonStyles.push_back(style);
        const int32_t look = index - kFirstImageButtonStyle;
        if (look >= int32_t(std::size(kImageButtonLooks))) continue;
        applyImageLook(style, kImageButtonLooks[look]);
        // Styles 4 and 7, "OutputOption" and "Hover", take grey text and keep the default text
        // alpha; the others are white at half alpha.
        const bool greyText = index == 4 || index == 7;
        style->textColour.assign(greyText ? kGreyText : kWhiteText);
        if (!greyText) style->textAlpha.assign(kRestingIconAlpha);
        if (index == 3 || index == 5 || index == 6 || index == 7)
            style->overlayStyle.assign(gui::ButtonLookProperties::OverlayStretched);
        if (index == 3) style->textOffsetX.assign(2.0f);
        // This block and the next replace the resting alpha set above, so they must stay after it.
        if (index == 9) {
            style->sliceSize.assign(30.0f);
            style->textAlpha.assign(180);
        }
        if (index == 10 || index == 11) {
            style->textAlpha.assign(200);
            style->onIconAlpha.assign(200);
            // The overlay is fully transparent at rest and opaque when on. These two styles load
            // nothing but glow images.
            style->overlayAlpha.assign(0);
            style->onOverlayAlpha.assign(255);
            style->margins.assign(gui::Rect(12.0f, 0.0f, 12.0f, 0.0f));
        }
    }

    for (int32_t index = kFirstImageKnobStyle; index < kKnobStyleCount; ++index) {
        gui::Knob::Style* style = nullptr;
        if (index == kFirstArcKnobStyle || index == kSecondArcKnobStyle) {
            auto* arc = new gui::ArcKnob::ArcStyle(ui);
            arc->capWidth.assign(0.0f);
            arc->gap.assign(0.0f);
            arc->minArc.assign(kArcWidth);
            arc->centreAlpha.assign(kArcAlpha);
            arc->hitThreshold.assign(kArcKnobHitThreshold);
            // Kept through the base pointer so that the image code below serves both kinds; style
            // 8 needs that.
            style = arc;
        } else {
            style = new gui::Knob::Style(ui);
        }
        knobStyles.push_back(style);
        const int32_t look = index - kFirstImageKnobStyle;
        // Styles 9 and up have no image name and keep the ring settings they were created with.
        if (look >= int32_t(std::size(kImageKnobNames))) continue;
        const std::string base = std::string("Knob") + kImageKnobNames[look];
        style->loadBitmaps(base + "BackNormal.png", base + "BackActive.png", base + "OverlayNormal.png",
                           base + "OverlayActive.png");
        // These knobs draw no ring of their own.
        style->outerRadius.assign(0.0f);
    }

    spectralDensityStyle = new gui::Switch::Style(ui);
    spectralDensityStyle->loadBitmaps("SliderSpectralDensityBack.png", "SliderSpectralDensityBackActive.png",
                                      "SliderSpectralDensityHandle.png", "SliderSpectralDensityHandleActive.png");
    spectralDensityStyle->fill = new gui::Bitmap(&ui->deviceBacking);
    spectralDensityStyle->fill->loadResource("SliderSpectralDensityLevel.png");
    spectralDensityStyle->fillHover = new gui::Bitmap(&ui->deviceBacking);
    spectralDensityStyle->fillHover->loadResource("SliderSpectralDensityLevelActive.png");

    spectralDensityTintedStyle = new gui::Switch::Style(ui);
    // Uses the density style as its source, so this has to follow the loading of that style's
    // bitmaps and both fills.
    spectralDensityTintedStyle->copyTinted(*spectralDensityStyle, gui::Color(255, 255, 255, 255),
                                           gui::Color(0, 0, 0, 0));
}
