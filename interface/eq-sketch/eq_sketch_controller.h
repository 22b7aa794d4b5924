// EQ Sketch on top of the EQ display: one left-to-right stroke drawn over the
// display becomes a handful of bands. This layer owns the sketch engine and
// the EQ Sketch button, routes the pointer to the engine while sketching and
// to the EQ display otherwise, arms the engine (the button, or Auto-EQ Sketch
// over free space), paints the engine over the display and hides the band
// curves and result fills while a stroke runs.
//
// A stroke is one change group of the interface (every parameter it touches
// gets one begin and one end) and one undo step. The group opens when the
// stroke starts and closes at the release, or when the stroke is cut short by
// a capture change to another control or by the editor closing.
//
// Modes of the engine: 0 off, 1 armed, 2 a stroke is running.
//
// Threading: everything runs on the editor's window thread under the root
// lock, the start-hint timer and the capture handler included.
#pragma once

#include <cstdint>

#include "base/notify_event.h"
#include "base/property.h"
#include "eq-display/controller/band_curve.h"
#include "eq-display/controller/eq_controller.h"
#include "eq-display/controller/result_curve.h"
#include "gui/geometry.h"
#include "gui/widgets/toggle_button.h"
#include "interface/eq-sketch/eq_sketch_engine.h"

namespace gui {
class Canvas;
class Timer;
} // namespace gui

class EQSketchController : public EQController {
public:
    enum ControllerMode : int32_t { MainEditor = 0, CompactDisplay = 1 };
    enum EngineMode : int32_t { SketchOff = 0, SketchArmed = 1, SketchRunning = 2 };

    // A press that moves this far (x or y) from its point starts a stroke.
    static constexpr float kStrokeStartDistance = 4.0f;
    // A press this close to a band handle is the display's, not a stroke.
    static constexpr float kHandleRadius = 15.0f;
    // Moves longer than this hide the start hint until the timer fires.
    static constexpr float kFastMoveDistance = 10.0f;
    static constexpr int32_t kStartHintDelayMs = 100;
    // The button's offset from the display's bottom left in the main editor.
    static constexpr float kButtonLeft = 8.0f;
    static constexpr float kButtonBottomOffset = 73.0f;

    class EQSketchButton;
    class EQSketchCurve;
    class EQSketchResultCurve;

    // `context` is the plug-in interface the display edits through; not owned.
    EQSketchController(GenericPluginInterfaceBase* context, ControllerMode mode);

    // ---- gui::Control, in slot order
    void propertyChanged(AbstractProperty* property) override;
    ~EQSketchController() override;
    void mouseDown(int32_t button, gui::Point p, int32_t flags) override;
    void mouseExited() override;
    void mouseMoved(gui::Point p, int32_t flags) override;
    void mouseUp(int32_t button, gui::Point p, int32_t flags) override;
    bool scroll(int32_t phase, gui::Point p, int32_t flags, gui::Point wheelDelta, gui::Point scrollDelta) override;
    void paint(gui::Canvas* canvas) override;
    void resized() override;

    // ---- FrequencySpectrumDisplay
    bool spectraRunning() override;

    // ---- FrequencyGainDisplay
    void parameterChanged(int32_t parameterIndex) override;

    // ---- EQController, in slot order
    bool canEnterGrabMode(int32_t mode) override;
    int32_t resultCurveAlpha(ResultCurve* curve) override;
    void setGrabMode(int32_t mode) override;
    void editFinished() override;

    // ---- new virtual operation, after those of EQController
    // Whether a press at the pointer may start a stroke now.
    virtual bool isAutoSketchActive();

    // ---- gui::AnimatedObject
    void tick() override;

    // Arms or disarms the engine by the button and Auto-EQ Sketch.
    void updateAutoSketchMode();
    void onMouseCaptureChanged(void* sender);
    void onStartHintTimer(void* sender);

    // The engine's mode.
    int32_t sketchMode() const;
    bool buttonOn() const;

    // ---- fields
    Property<ControllerMode> controllerMode;
    Property<bool> autoEQSketch;
    // Fired when the engine mode changes and when the button is clicked.
    NotifyEvent sketchModeChanged;
    // The last point passed to mouseMoved.
    gui::Point pointer;
    EQSketchButton* button = nullptr; // a child control of the display
    EQSketchEngine engine;
    bool bandCreatedByClick = false;
    // Set by a host of the compact display: its double click is not ours.
    bool swallowDoubleClick = false;
    // Auto-EQ Sketch arms only in the active window.
    bool pointerAllowed = false;
    bool leftButtonDown = false;
    bool showStartHint = true;
    gui::Point lastPressPoint;
    gui::Timer* startHintTimer = nullptr; // owned

protected:
    // Back to mode 0, closing a stroke that is still open.
    void leaveSketching();
    // Closes the change group of a running stroke; true when one was open.
    bool closeStroke();
    // Starts the stroke at the press point once the press has moved.
    void beginStroke(gui::Point p);
    // Makes the band a click just created current and drags it from the point.
    void dragCreatedBand(gui::Point p);
    // Whether a stroke opened a change group that is still open.
    bool strokeGroupOpen = false;
    // The context as the base class that is still alive while a closing
    // editor deletes its controls.
    GenericPluginInterfaceBase* editorBase = nullptr;

public:
    // ---- band rules
    // The sketch's settings for a band created at a point.
    BandSettings newBandSettingsAt(gui::Point p, int32_t flags, Curve* band, int32_t placement,
                                   int32_t speakerSet) override;
    // Widths of the frequency-based edge zones.
    float edgeZone(int32_t kind) override;
    // The band slope value of a pixel slope; 9 for an infinite or NaN slope.
    float pixelSlopeToSlopeValue(float slope);
    // The bottom of the usable display area, above the read-out and the bottom bar.
    float usableBottom();
    // The cut frequency (log2 Hz) whose response passes through the point.
    float cutFrequencyThrough(int32_t shape, float slope, gui::Point p);
    // Below this row there are no shelves.
    float shelfLimitRow();
    // The highest used band slot's curve; null when every band is unused.
    Curve* lastUsedBand();
    float curveHitTolerance();
    bool isNearCurve(gui::Point p);
};

class EQSketchController::EQSketchButton : public gui::ToggleButton {
public:
    explicit EQSketchButton(EQSketchController* owner);
    ~EQSketchButton() override;
    void clicked() override;
    void mouseDown(int32_t button, gui::Point p, int32_t flags) override;
    void mouseEntered() override;
    void mouseMoved(gui::Point p, int32_t flags) override;
    void paint(gui::Canvas* canvas) override;

    EQSketchController* controller; // not owned
    gui::Point pressPoint;
};

// The band curve of a sketching display: hidden while a stroke runs or the
// button arms one, and active exactly when enabled during a stroke.
class EQSketchController::EQSketchCurve : public EQController::Curve {
public:
    explicit EQSketchCurve(EQSketchController* owner);
    bool isActive() override;
    bool visible() override;

    EQSketchController* sketch; // not owned
};

// A result curve whose fill gives way to the sketch.
class EQSketchController::EQSketchResultCurve : public EQController::ResultCurve {
public:
    EQSketchResultCurve(EQSketchController* owner, int32_t placement, int32_t speakerSet, int32_t channel);
    int32_t fillAlpha() override;

    EQSketchController* sketch; // not owned
};
