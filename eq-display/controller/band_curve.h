// One band of the EQ display: the editor-side mirror of one equalizer band.
// The controller owns one curve per band, draws it and routes input to it;
// every change a curve makes to its band goes through setParameter, which
// turns it into begin, set and end edit gestures.
//
// The curve knows the band only through 20 numbered parameter slots that the
// controller's builder binds (a slot may stay unbound); it keeps a float copy
// of each bound parameter's value in the parameter's own units (a position
// for stepped parameters), so that drags and drawing never wait for the
// plug-in's round trip.
//
// Interface thread only, under the root control's lock.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "base/aligned_buffer.h"
#include "base/notify_event.h"
#include "base/property.h"
#include "eq-display/controller/eq_controller.h"
#include "gui/color.h"
#include "gui/geometry.h"
#include "gui/widgets/value_drag_helper.h"

class AbstractPluginParameter;

namespace gui {
class Bitmap;
class Canvas;
class Text;
} // namespace gui

class EQController::Curve : public PropertyOwner {
public:
    static constexpr int32_t kSlotCount = 20;
    enum Slot : int32_t {
        FrequencySlot = 0,
        GainSlot = 1,
        DynamicsAutoSlot = 2,
        DynamicsEnabledSlot = 3,
        DynamicRangeSlot = 4,
        ThresholdSlot = 5,
        QSlot = 6,
        ShapeSlot = 7,
        SlopeSlot = 8,
        PlacementSlot = 9,
        SpeakersSlot = 10,
        EnabledSlot = 11,
        UsedSlot = 12,
        SoloSlot = 13,
        SecondFrequencySlot = 14,
        SideChainSlot = 15,
        SpectralSlot = 16,
    };
    // How setParameter reports a change to the plug-in.
    enum Gesture : int32_t { NoGesture = 0, OpenGesture = 1, FullGesture = 2 };
    enum DragMode : int32_t {
        NotDragging = 0,
        DragFrequencyAndValue = 1,
        DragQ = 2,
        DragRange = 3,
        DragWheel = 4,
        DragFrequencyOnly = 5,
    };
    enum EnableState : int32_t { Disabled = 0, Enabled = 1, Unused = 2 };
    // Pointer flags of drag and wheel.
    enum Modifier : int32_t { ShiftKey = 1, AltKey = 2, CtrlKey = 4 };
    enum DragPhase : int32_t { Press = 0, Move = 1, Release = 2 };
    // Flag bits of initBand that ask for a spectral band.
    static constexpr int32_t kDynamicBandFlag = 0x04;
    static constexpr int32_t kShiftHeldFlag = 0x10;
    // Copies closer than this to a new value count as unchanged.
    static constexpr float kUnchanged = 1.1920929e-7f;

    explicit Curve(EQController* controller);
    Curve(const Curve&) = delete;
    Curve& operator=(const Curve&) = delete;

    // ---- virtual operations, in slot order
    void propertyChanged(AbstractProperty* property) override;
    virtual ~Curve();
    virtual bool appliesTo(int32_t resultCurveIndex);
    virtual void clearDynamics();
    virtual float q();
    virtual int32_t shape();
    virtual float slope();
    virtual int32_t placement();
    virtual bool verticalDragAdjustsQ();
    virtual bool onChannel(int32_t resultCurveIndex);
    virtual bool isActive();
    virtual void setEnableState(int32_t state);
    virtual bool hasShape(int32_t shapeCode);
    virtual bool slopeAllowed(float slopeValue);
    virtual void cycleParameter(int32_t slot);
    virtual bool hasGain();
    virtual bool showsQAsHeight();
    virtual bool isAllPass();
    virtual float handleY();
    virtual float valueToIndex(int32_t slot, float position);
    virtual float indexToValue(int32_t slot, float enumValue);
    virtual void copyFrom(Curve* other);
    virtual void drawHandle(gui::Canvas* canvas);
    virtual float gainToY(float dB);
    virtual float gainToQ(float dB);
    virtual gui::Color bandColour();
    virtual float qDragScale();
    virtual float gain();
    virtual float responseScale();
    virtual const AlignedBuffer<float>* graphFor(int32_t resultCurveIndex);
    virtual float popupGap();
    virtual void initBand(gui::Point point, int32_t flags, int32_t placementValue, int32_t speakerSet);
    virtual void invalidate();
    virtual bool visible();
    virtual void wheel(int32_t phase, int32_t flags, float amount, float steps);
    virtual bool dragQ(float dy, int32_t flags);
    virtual void stepSlope(int32_t steps);
    virtual float yToGain(float y);
    virtual float qAsGain(float qValue);
    virtual void beginDragMode(int32_t mode, gui::Point point, int32_t flags);
    virtual void setDragScale(float scale);
    virtual void setParameter(int32_t slot, float value, int32_t gesture);
    virtual bool acceptsEdits();
    virtual bool isCut();
    virtual void toY(float* values, int32_t count);
    virtual void response(float gainDb);
    virtual bool customGraph(float* buffer);

    // ---- other operations
    // 2 unused, else the Enabled position as 0 disabled or 1 enabled.
    int32_t enableState() const;
    bool speakerSetValid();
    // The result curve this band contributes to, -1 when none.
    int32_t findResultCurve();
    void updateSpeakerLabel();
    void refreshValueDisplay();
    void drag(int32_t phase, gui::Point point, int32_t flags);
    // Ends every gesture still open, carrying the slot's copy.
    void closeGestures();
    // Kind 1 after a gain change, otherwise after a Q change; Bell only.
    void applyGainQInteraction(int32_t kind);
    // The controller's solo monitor gain, which a drag moves while a band is soloed.
    float soloMonitorGain() const;
    void setSoloMonitorGain(float dB);
    // Of the response and drawing, used by the edits.
    void updateDynamicsShown();
    void updateHandlePosition();
    float dynamicGainWithRange(int32_t kind);
    // Binds a slot and takes the parameter's current value as the copy.
    void bindSlot(int32_t slot, AbstractPluginParameter* parameter);
    // The copy as a rounded integer position.
    int32_t position(int32_t slot) const;
    // The speaker text shown under the handle for a speaker set.
    static std::string speakerLabelFor(int32_t speakerSet);
    static bool shapeHasGain(int32_t shapeCode);
    static bool shapeIsCut(int32_t shapeCode);

    // ---- observable state
    Property<gui::Color> colour{this, gui::Color::fromWord(0xffc0c0c0u)};
    Property<bool> current{this, false};
    Property<bool> highlighted{this, false};
    Property<bool> invertDrag{this, false};
    Property<bool> selected{this, false};
    NotifyEvent bandInitialised;

    // ---- band parameters
    EQController* controller; // not owned
    std::array<AbstractPluginParameter*, kSlotCount> parameters{};
    std::array<float, kSlotCount> copies{};
    // True between the begin and the end gesture this curve sent for a slot.
    std::array<bool, kSlotCount> gestureOpen{};
    int32_t bandIndex = -1;
    int32_t channelGroup = 0;

    // ---- drag state
    int32_t dragMode = NotDragging;
    gui::Point pressPoint{-1.0f, -1.0f};
    float pressColumn = 0.0f;
    // Gain, range or Q-as-gain at the start of the vertical movement.
    float valueAtStart = 0.0f;
    float gainAtStart = 0.0f;
    float qAtStart = 0.0f;
    float qDirection = 1.0f;
    // The display range when the vertical reference was taken.
    float rangeAtStart = 30.0f;
    bool shiftWasDown = false;
    bool draggingSecondFrequency = false;
    // The wheel's Ctrl+Alt form that moves the dynamic range along.
    bool wheelMovesRange = false;
    int32_t wheelSequence = -1;
    std::unique_ptr<gui::ValueDragHelper> wheelHelper;
    float dragScale = 1.0f;

    // ---- display state set up and changed by the edit operations
    int32_t selectionAlpha = 0;
    int32_t highlightAlpha = 128;
    int32_t stateAlpha = 0;
    int32_t dynamicsAlpha = 0;
    int32_t dynamicsEmphasis = 100;
    bool handlePositionValid = false;
    bool graphValid = false;
    // Cleared when the colour or the backing scale changes.
    bool handleImagesTinted = false;
    std::array<gui::Bitmap*, 5> handleImages{}; // owned
    gui::Text* numberText = nullptr;            // owned
    gui::Text* speakerText = nullptr;           // owned

    // ---- response and drawing
    // Column buffers cover columns -2 ... width + 1 (graph offset 2), sized
    // to a multiple of four; resizing to the same size allocates nothing.
    AlignedBuffer<float> magnitude; // dB, with the live dynamic gain
    AlignedBuffer<float> phase;     // All Pass only, radians
    gui::Graph graph;               // rows of the static curve (All Pass: the phase line)
    gui::Graph dynamicGraph;        // rows at gain + range; empty while the dynamics are hidden
    gui::Point handle;
    gui::Point dynamicsHandle;
    float staticGainY = 0.0f;
    float rangeGainY = 0.0f;
    bool dynamicGraphValid = false;
    bool displayRangeUnchanged = false;
    float liveDynamicGain = 0.0f;
    class ILevelSource* dynamicGainSource = nullptr; // not owned; bound by the builder
    bool dynamicsShown = false;

    float handleFrequency();
    void computeShapeResponse(int32_t shapeCode, float slopeValue, float log2f, float gainDb, float qValue,
                              AlignedBuffer<float>& buffer);
    void computePhaseResponse(float log2f, float gainDb, float qValue, AlignedBuffer<float>& buffer);
    void updateGraph();
    void updateDynamicGain();
    bool hitsDynamicsHandle(gui::Point p);
    static bool byFrequency(const Curve* a, const Curve* b);
    void drawFill(gui::Canvas* canvas);
    void drawStems(gui::Canvas* canvas);
    void drawNumberLabel(gui::Canvas* canvas);
    void placeValueDisplay(EQParameterValueDisplay* display);
    void tintHandleImages();
};
