// The piano strip along the bottom of the EQ display (its child, as wide as
// it): one marker per used band on the key nearest to the band's frequency,
// the key under the pointer highlighted with its note name, band markers
// dragged from note to note (every selected band snaps to exact note
// frequencies, as one undo step), a band created by double-clicking a key,
// and presses on the keys that turn into drags handed on to the EQ display.
//
// The strip listens to the controller's mouse-moved and mouse-exited events
// and is linked to the controller, so either may go first. Interface thread
// only, under the root lock.
#pragma once

#include <cstdint>
#include <vector>

#include "eq-display/controller/eq_controller.h"
#include "eq-display/controls/piano_display.h"
#include "plugin-ui/parameter_value_display.h"

namespace gui {
class Label;
class Timer;
} // namespace gui

class EQPianoDisplay : public PianoDisplay, public ParameterValueDisplay::Listener {
public:
    enum DragMode : int32_t { Idle = 0, BandCreated = 1, NoteDrag = 2, KeysPressed = 3 };
    static constexpr int32_t kIdleMarkerAlpha = 128;
    static constexpr int32_t kActiveMarkerAlpha = 255;
    static constexpr int32_t kMarkerFadeMs = 200;
    static constexpr int32_t kHoverDelayMs = 150;
    // A marker pixel must be more opaque than this to hit.
    static constexpr int32_t kMarkerHitAlpha = 128;

    EQPianoDisplay(gui::UserInterface* ui, EQController* controller);

    // ---- gui::Control
    void propertyChanged(AbstractProperty* property) override;
    ~EQPianoDisplay() override;
    void componentUnlinked(gui::Component* other) override;
    void mouseDown(int32_t button, gui::Point p, int32_t flags) override;
    void mouseExited() override;
    void mouseMoved(gui::Point p, int32_t flags) override;
    void mouseUp(int32_t button, gui::Point p, int32_t flags) override;
    void backingScaleChanged() override;
    void paint(gui::Canvas* canvas) override;
    // A lost capture ends a note drag as a release does.
    void captureReleased() override;

    // ---- PianoDisplay
    void renderMask() override;

    // ---- ParameterValueDisplay::Listener (the interface's own handling,
    // except where the display goes and its note line)
    void valueEntered(ParameterValueDisplay* display, int32_t part, float value) override;
    bool isPartEditable(ParameterValueDisplay* display, int32_t part) override;
    bool parseText(ParameterValueDisplay* display, int32_t part, const std::string& text, float& value) override;
    void updateTexts(ParameterValueDisplay* display) override;

    // Empty for an unused band.
    gui::Rect markerRect(EQController::Curve* band);
    void setHoveredBand(EQController::Curve* band);
    void hoverNote(int32_t note);
    void beginNoteDrag();
    // Mode 1 sets the band to the exact frequency of the note nearest to
    // `hz`; 0 and 2 begin and end the band's frequency gesture.
    void setBandNote(int32_t mode, EQController::Curve* band, double hz);
    void renderMarkers();
    void showFrequencyNoteLine(ParameterValueDisplay* display);

    Property<gui::Gradient> maskGradient;
    bool highlightOnHover = false; // silent
    Property<int32_t> markerOffset;

    EQController* controller; // not owned; null once it has gone
    EQController::Curve* hoveredBand = nullptr;
    std::vector<int32_t> markerAlphas;
    std::vector<gui::Bitmap*> markers; // owned
    std::vector<float> markerColumns;
    gui::Label* noteLabel = nullptr; // a child
    int32_t pendingNote = kNoNote;
    gui::Timer* hoverTimer = nullptr; // owned
    gui::Point pressPoint;
    int32_t dragMode = Idle;
    // A frequency moved during the running note drag.
    bool noteChanged = false;
    // How often the markers were rendered (tests read it).
    int32_t markerRenders = 0;

private:
    void controllerMouseMoved(void* sender);
    void controllerMouseExited(void* sender);
    void hoverTimerFired(void* sender);
    void updateNoteLabel();
    void detachFromController();
    // Ends every selected band's gesture; one undo step when a note moved.
    void finishNoteDrag();
    // One marker, alpha and column per band of the controller.
    void ensureBandSlots();
    // The used bands in frequency order, sorted into `ordered`.
    const std::vector<EQController::Curve*>& bandsByFrequency();
    // Renders one band's marker in its colour when that changed.
    void renderMarker(std::size_t band, gui::Color colour);
    std::vector<gui::Color> markerColours;
    std::vector<EQController::Curve*> ordered;
};
