// The product's EQ display: the 24 band curves bound to the plug-in's band
// parameter sets, the product's palette and images, the analyzer curves over
// the interface's analyzer, the product read-out, and two appearances: the
// full display of the main editor (controller mode 0) and the compact display
// of the instance list (any other mode).
//
// Changing the appearance runs in two stages so that nothing jumps: entering
// the compact appearance fades the colours (labels, sketch button) first and
// then shrinks the geometry (insets, scale, edge fades); leaving it brings the
// geometry back first and then the colours. A change during a transition
// continues from the values reached so far.
//
// Threading: everything runs on the editor's window thread, under the root
// lock. The bands' spectral data are read under their own locks by the
// curves.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/notify_event.h"
#include "base/property.h"
#include "gui/animation.h"
#include "gui/color.h"
#include "gui/widgets/button.h"
#include "interface/eq-sketch/eq_sketch_controller.h"

class CollisionSpectrumPlotter;
class RealTimeFrequencyAnalyzer;
class SpectrumPlotter;
class TarnPlugin;

class TarnController : public EQSketchController {
public:
    class TarnCurve;
    class TarnResultCurve;
    class TarnParameterValueDisplay;

    // An int level 0..255 that animates between its two targets; `shown` is
    // its flag.
    struct AnimatedLevel {
        AnimatedLevel(TarnController* owner, bool on);
        AnimatedLevel(const AnimatedLevel&) = delete;
        AnimatedLevel& operator=(const AnimatedLevel&) = delete;
        // Duration 0 assigns at once.
        void set(bool on, int32_t durationMs);
        bool shown() const { return fade.state; }

        int32_t value;
        gui::AnimatedBool<int32_t, int32_t> fade;
    };

    static constexpr int32_t kBandCount = 24;
    static constexpr int32_t kAnalyzerCurveCount = 3;
    // The band curve slots bound to the plug-in, in binding order.
    static constexpr int32_t kBoundSlots[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16};
    static constexpr float kExtraGridLineHz = 15.0f;
    // Display Range parameter values 0..3 as dB.
    static constexpr float kDisplayRanges[4] = {3.0f, 6.0f, 12.0f, 30.0f};

    // Full appearance geometry and the compact one.
    static constexpr float kFullMargin = 16.0f;
    static constexpr float kFullTopInset = 38.0f;
    static constexpr float kFullScaleHeight = 30.0f;
    static constexpr float kFullEdgeFadeWidth = 160.0f;
    static constexpr float kCompactEdgeFadeWidth = 4.0f;
    static constexpr float kFullBackdropOverlap = 150.0f;
    static constexpr int32_t kFullEdgeFadeOpacity = 200;
    static constexpr int32_t kCompactEdgeFadeOpacity = 255;
    static constexpr float kCompactOverlayFadeSize = 40.0f;
    static constexpr float kOverlayFadeExtra = 24.0f;

    // The product's palette.
    static const gui::Color kBandColours[8];
    static const gui::Color kMatchFillColour;
    static const gui::Color kMatchLineColour;
    static const gui::Color kAnalyzerLineColours[kAnalyzerCurveCount];
    static const gui::Color kAnalyzerFillColours[kAnalyzerCurveCount];
    static const gui::Color kGridColour;
    static const gui::Color kGainLabelColour;
    static const gui::Color kScaleLabelColour;
    // Colour words: five first colours, then five last colours, by stereo
    // placement (Left, Right, Stereo, Mid, Side).
    static const uint32_t kResultCurveColours[10];

    // Image slot -> shared bitmap name; null leaves the slot empty.
    static const char* const kSlotImages[ImageSlotCount];
    // The product's bitmaps in the order they are appended to the shared
    // bitmap list, after the frame's instance bitmaps.
    static constexpr int32_t kFirstProductBitmap = 33;
    static constexpr int32_t kProductBitmapCount = 58;
    static const char* const kProductBitmaps[kProductBitmapCount];
    // The shared list's bitmap of that name; null when the list lacks it.
    gui::Bitmap* sharedBitmap(const char* name) const;

    // `context` is the plug-in interface the display edits through; not owned.
    // Its plug-in is bound when it is a TarnPlugin.
    TarnController(GenericPluginInterfaceBase* context, ControllerMode mode);

    // ---- gui::Control, in slot order
    void propertyChanged(AbstractProperty* property) override;
    ~TarnController() override;
    void paint(gui::Canvas* canvas) override;

    // ---- FrequencySpectrumDisplay
    int32_t edgeFadeAlpha(int32_t hz, float x) override;
    bool spectraRunning() override;

    // ---- FrequencyGainDisplay
    int32_t gainGridAlpha(float dB, float y) override;
    float displayRangeIndex() override;
    int32_t spectrumGridAlpha(float y) override;

    // ---- EQController, in slot order
    ResultCurve* newResultCurve(int32_t placement, int32_t speakerSet, int32_t channelGroup) override;
    void clickedEmptySpace() override;
    int32_t resultCurveAlphaForBand(Curve* band) override;
    int32_t resultCurveAlpha(ResultCurve* curve) override;
    void editFinished() override;

    // ---- gui::AnimatedObject
    void tick() override;

    // ---- analyzers
    // Three curves over the analyzer's measurements 0, 1, 2 (its last one when
    // it has fewer) and the collision strip over curves 1 and 2. Once.
    void createAnalyzerPlotters(RealTimeFrequencyAnalyzer* analyzer);
    // Fall time in seconds, tilt in dB per octave, for curves 0 to 2.
    void setAnalyzerSpeedAndTilt(float fallTime, float tilt);

    // ---- appearance
    // Whether the full appearance is in force (fullFade's flag).
    bool isFull() const { return fullFade.shown(); }
    void applyCompactState();
    void applyRightInset();
    void animateInsets(bool animated);
    void animateChrome(bool animated);
    // The frequency display's own right inset, which rightInset feeds.
    Property<float>& displayRightInset() { return FrequencyDisplay::rightInset; }
    // The margin of the current mode and layout.
    float targetMargin() const;

    // ---- palette
    // Band n's colour (0-based): 0-7 the palette, 8-15 at half saturation,
    // 16-23 at a quarter.
    static gui::Color bandColour(int32_t band);
    // (t + t / 256) / 256 with t = a × b + 128.
    static int32_t mulAlpha(int32_t a, int32_t b);

    // ---- properties
    // 1: changes of layout animate.
    Property<int32_t> animateMode;
    // Milliseconds of the colour fades of an appearance change.
    Property<int32_t> chromeFadeTime;
    // Width kept free at the right of the full display. The frequency
    // display's own inset is FrequencyDisplay::rightInset.
    Property<float> rightInset;
    // Colour of the fade overlay's edges in the compact appearance.
    Property<gui::Color> compactTint;
    // 0 or more: the display-range index, in place of the parameter.
    Property<float> displayRangeOverride;
    // Size step 0..4 of the compact display.
    Property<int32_t> layout;
    // Milliseconds of the inset and overall fades of an appearance change.
    Property<int32_t> fadeTime;

    // ---- events (sender: the controller)
    NotifyEvent clickedEmptySpaceEvent;
    NotifyEvent chromeFadeStarted;
    NotifyEvent insetAnimationStarted;
    // After every editFinished; the base's event follows the deferred one.
    NotifyEvent editFinishedEvent;

    // ---- animated levels
    AnimatedLevel fullFade;
    AnimatedLevel bandFade;
    AnimatedLevel resultFade;

    // ---- bindings
    TarnPlugin* tarnPlugin = nullptr; // not owned; null for another plug-in
    // The analyzer curves 0-2 and the collision strip (3), owned.
    std::vector<std::unique_ptr<SpectrumPlotter>> analyzerPlotters;
    CollisionSpectrumPlotter* collisionPlotter = nullptr; // in analyzerPlotters

    // Stages of an appearance change still to run.
    enum PendingStage : int32_t { NoStage = 0, EnterCompactAfterChrome = 1, LeaveCompactAfterInsets = 2 };
    int32_t pendingStage = NoStage;

    // The sketch button's looks, registered with the interface.
    gui::Button::Style* fullSketchStyle = nullptr;
    gui::Button::Style* compactSketchStyle = nullptr;

protected:
    // Set-up of the bands and the display at construction.
    void setUpBandsAndDisplay();
    void bindBand(int32_t n);
    void fillImageSlots();
    void makeSketchStyles();
    // The mode change and its follow-up stages.
    void controllerModeChanged();
    void runPendingStage();
    // Whether any of the appearance targets is still animating.
    bool appearanceAnimating();
    void appearanceStageFinished(void* sender);
    // A finished animation of the stage runs the follow-up.
    void watchStage(gui::Animation* animation);
    void layoutChanged();
    // Each at once for a zero time or without an animator.
    void moveFloat(Property<float>& property, float value, int32_t ms);
    void moveColour(Property<gui::Color>& property, gui::Color value, int32_t ms);
    void moveOpacity(gui::Control* control, int32_t alpha, int32_t ms);
};
