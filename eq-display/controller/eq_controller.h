// The interactive EQ display: every band's response over the frequency and
// gain axes, the summed result curves, the analyzer curves behind them, and
// the place where bands are created, selected, dragged and deleted. It knows
// bands only through EQController::Curve and the summed curves only through
// EQController::ResultCurve; the product's subclass binds the curves to the
// plug-in's band parameters, fills the colour tables and the image slots and
// creates the analyzer curves.
//
// Every band change goes through Curve::setParameter and reaches the plug-in
// as begin, set and end gestures through the interface's manager. A
// multi-band operation holds the controller's update lock (UpdatedObject), so
// selection-changed, selection-centre-changed and edit-finished fire at most
// once per operation; edit-finished ends in one undo step.
//
// Threading: everything runs on the editor's window thread, under the root
// control's lock. The paint caches (band and result-curve graphs, tinted
// handle images, the EQ Match difference curve) are written by paint too,
// which with OpenGL runs on the render thread under that same root lock:
// every other reader or writer of those caches must hold the root lock as
// well (timers, input and animator ticks do). No other thread may touch them.
// The analyzer sources are locked around their per-frame tick.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/aligned_buffer.h"
#include "base/notify_event.h"
#include "base/property.h"
#include "base/updated_object.h"
#include "eq-display/display/gain_display.h"
#include "gui/bitmap_resources.h"
#include "gui/color.h"
#include "gui/curve.h"
#include "gui/geometry.h"
#include "plugin-ui/generic_plugin_interface.h"
#include "plugin-ui/parameter_value_display.h"

class IntervalTimer;
class PeakLabels;
class PresetParameterCollection;
class SpectrumPlotter;

namespace gui {
class Canvas;
class MenuItem;
class PopupMenu;
class Timer;
} // namespace gui

// A band's Stereo Placement values.
struct StereoPlacement {
    static constexpr int32_t kLeft = 0;
    static constexpr int32_t kRight = 1;
    static constexpr int32_t kStereo = 2;
    static constexpr int32_t kMid = 3;
    static constexpr int32_t kSide = 4;
    static constexpr int32_t kCount = 5;

    // The other half of a Left/Right or Mid/Side pair; -1 for Stereo.
    static constexpr int32_t partner(int32_t p) {
        return p == kLeft ? kRight : p == kRight ? kLeft : p == kMid ? kSide : p == kSide ? kMid : -1;
    }
};

// The settings of a band about to be created at a point.
struct BandSettings {
    int32_t shape = 7;         // AnalogFilterPrototype::Shape code
    float frequency = 0.0f;    // log2 Hz
    float q = 0.0f;            // Q itself, not the parameter's normalised value
    float slope = 0.0f;        // the Slope parameter's value
    float gain = 0.0f;         // dB
    float dynamicRange = 0.0f; // dB
};

class EQController : public FrequencyGainDisplay,
                     public GenericPluginInterface::PositionToParameterInfo,
                     public ParameterValueDisplay::Listener {
public:
    class Curve;
    class ResultCurve;
    class EQParameterValueDisplay;

    enum EQMatchMode : int32_t { MatchOff = 0, MatchAnalyze = 1, MatchApply = 2 };
    enum PeakLabelStyle : int32_t { NoBandLabels = 0, BandLabelsWithHighlight = 1, BandLabelsAlways = 2 };
    enum ResultCurveView : int32_t { MagnitudeView = 0, PhaseView = 1 };

    // Image slots the controller reads or builds itself.
    enum ImageSlot : int32_t {
        HandleImage = 0,
        GreyHandleImage = 4,
        MarkerImage = 10,
        PeakLabelImage = 13,
        CreateImage = 14,
        NewBandMarkerImage = 15,
        MirroredMarkerImage = 16,
        GrabMarkerImage = 17,
        ImageSlotCount = 18
    };

    // Pointer interaction states.
    enum DragState : int32_t {
        Idle = 0,
        BandPressed = 1,
        EmptyPressed = 2,
        RubberBand = 3,
        ShiftPressUnselected = 4,
        CtrlPressAdded = 5,
        CtrlPressSelected = 6,
        ShiftPressSelected = 7,
        GroupDrag = 8,
        AltPress = 9
    };

    // A stored selection: the current band and one flag per band.
    struct SelectionState {
        int32_t currentBand = -1;
        bool selected[24] = {};
    };

    struct NewBandPreview {
        int32_t resultCurve = -1;
        float x = -1.0f;
        int32_t shape = 7;
        int32_t fade = 0; // 0 or 255, over 150 ms
    };

    // The EQ Match difference: what EQ Match applies and what its overlay draws.
    struct MatchCurve {
        explicit MatchCurve(EQController* owner);

        Property<gui::Color> fillColor;
        Property<gui::Color> lineColor;
        EQController* controller; // not owned
        gui::Graph graph;         // over rows, column offset 2
        // Rows drawn: the difference plus the bands' response, as y; width + 4.
        AlignedBuffer<float> rows;
        // Reference minus input spectrum in dB per column; width entries. 0
        // while either spectrum holds fewer than 9 accumulated frames.
        AlignedBuffer<float> difference;
        AlignedBuffer<float> unused;
    };

    static constexpr int32_t kMinimumAccumulatedFrames = 9;
    static constexpr int32_t kOverlayFadeMs = 250;
    static constexpr int32_t kResultOpacityMs = 400;
    static constexpr int32_t kGrabHoldMs = 1000;
    static constexpr float kWidthChangeEpsilon = 1.1920929e-7f;

    // `context` is the plug-in interface the controller edits through; not owned.
    explicit EQController(GenericPluginInterfaceBase* context);

    // ---- gui::Control, in slot order
    void propertyChanged(AbstractProperty* property) override;
    ~EQController() override;
    gui::Rect contentRect() override;
    void mouseDown(int32_t button, gui::Point p, int32_t flags) override;
    void mouseEntered() override;
    void mouseExited() override;
    void mouseMoved(gui::Point p, int32_t flags) override;
    void mouseUp(int32_t button, gui::Point p, int32_t flags) override;
    bool scroll(int32_t phase, gui::Point p, int32_t flags, gui::Point wheelDelta, gui::Point scrollDelta) override;
    void backingScaleChanged() override;
    void paint(gui::Canvas* canvas) override;
    void resized() override;
    void longPress(gui::Point p) override;

    // ---- FrequencySpectrumDisplay
    bool inGraphArea(gui::Point p) override;
    bool spectraRunning() override;
    bool tickPlotters(int32_t elapsedMs) override;

    // ---- FrequencyGainDisplay
    void parameterChanged(int32_t parameterIndex) override;

    // ---- virtual operations of the controller, in slot order
    // Claims a free band and sets it up at the point; the band or -1.
    virtual int32_t createBandAt(gui::Point p, int32_t flags, int32_t resultCurve);
    virtual ResultCurve* newResultCurve(int32_t placement, int32_t speakerSet, int32_t channelGroup);
    virtual bool canEnterGrabMode(int32_t mode);
    // A left press and release on empty space.
    virtual void clickedEmptySpace();
    virtual EQParameterValueDisplay* newValueDisplay();
    virtual void refreshValueDisplay();
    virtual int32_t resultCurveAlphaForBand(Curve* band);
    // 255 for null.
    virtual int32_t resultCurveAlpha(ResultCurve* curve);
    // The band's colour, transparent for an All Pass.
    virtual gui::Color bandColor(Curve* band);
    virtual float qFromNeighbourDistance(float x, int32_t resultCurve);
    virtual BandSettings newBandSettingsAt(gui::Point p, int32_t flags, Curve* band, int32_t placement,
                                           int32_t speakerSet);
    virtual int32_t autoShape(gui::Point p, int32_t flags, Curve* band);
    virtual float edgeZone(int32_t kind);
    virtual void updateContextMenu();
    // One result curve per (placement, speaker set, group, view) that a used
    // band needs, plus one default curve per channel group.
    virtual void rebuildResultCurves();
    virtual void setGrabMode(int32_t mode);
    virtual bool wheelInvertsForBell(int32_t band, gui::Point p);
    // Requests the deferred edit-finished event.
    virtual void editFinished();
    // Alt.
    virtual bool axisLockHeld(int32_t flags);

    // ---- gui::AnimatedObject
    void tick() override;

    // ---- GenericPluginInterface::PositionToParameterInfo
    // Frequency, Gain, Q, Shape and Slope of the band under the point.
    void parametersAt(gui::Point p, std::vector<int32_t>& indices) override;

    // ---- ParameterValueDisplay::Listener (part indices as the display counts them)
    void valueEntered(ParameterValueDisplay* display, int32_t part, float value) override;
    bool isPartEditable(ParameterValueDisplay* display, int32_t part) override;
    bool parseText(ParameterValueDisplay* display, int32_t part, const std::string& text, float& value) override;
    void updateTexts(ParameterValueDisplay* display) override;

    // ---- bands and result curves
    // Takes ownership; sets the band's index.
    void addBand(Curve* band);
    // Used bands sorted by frequency.
    std::vector<Curve*> usedBandsByFrequency();
    int32_t usedBandCount();
    // The current band, else the first dynamic, enabled or used band, else band 0.
    int32_t referenceBand();
    // The main Stereo curve of the group (speaker set 1, else 0); -1 none.
    int32_t resultCurveForChannel(int32_t channelGroup);
    // The first unused band that may go on the result curve (-1: the main one).
    int32_t freeBandFor(int32_t resultCurve);
    float maxSelectedBandGain(int32_t resultCurve, int32_t kind);
    void invalidateBandCurves();
    void invalidateResultCurves();
    void selectOnlyCurrent();
    int32_t channelGroupCount() const;

    // ---- geometry
    void buildColumnFrequencies();
    // Gains in dB from `first` to `last` (exclusive) into rows.
    void gainToYArray(const float* first, const float* last, float* out);
    // -180 dB outside the curve's columns.
    float spectrumYAt(int32_t analyzer, int32_t column);
    // The analyzer curve at `index` when it is a spectrum plotter, else null.
    SpectrumPlotter* analyzerCurve(int32_t index) const;

    // ---- pointer and selection
    // Radius 0 means 10 px; -1 when no band is there.
    int32_t bandAt(gui::Point p, float radius);
    float hoverRadius();
    void selectAdjacentBand(bool next);
    void setSelectionState(const SelectionState& state);
    void extendSelectionTo(int32_t band);
    void selectNearestBand(gui::Point p);
    void makeLoudestSelectedCurrent(int32_t excludedBand);
    void showContextMenu(gui::Point p);
    void setHoveredBand(int32_t band);

    // ---- menu actions on the selected (or every used) band
    void deleteSelectedBands(int32_t mode);
    bool splitSelectedBands();
    void toggleDynamicsOfSelection(int32_t mode);
    void beforeMenuShown(void* sender);
    void onMenuItem(void* sender);

    // ---- highlights and hover
    void beginHover();
    void endHover();
    void showSelectedHighlights();
    void endSelectedHighlights();
    void updateEmphasisLevel();
    // A negative time: 50 ms during a rubber band, else 250 ms.
    void fadeSelectionHighlight(int32_t level, int32_t timeMs);
    void updateSelectionCentre();
    void updateHoveredResultCurve(gui::Point p);
    void setHoveredResultCurve(int32_t index);
    int32_t resultCurveAt(gui::Point p);
    void setNewBandPreview(int32_t resultCurve, float x, bool animate);

    // ---- value display
    void showValueDisplay(int32_t band);
    void hideValueDisplay();

    // ---- analyzers and EQ Match
    void eqMatchModeChanged();
    void updateAnalyzerSmoothing();
    // The difference curve computed from the analyzers now, whether or not
    // the overlay has been painted.
    const AlignedBuffer<float>& matchDifference();
    void updateMatchDifference();
    // The overlay's rows: the difference plus the active bands of the main
    // curve, as y.
    void updateMatchCurve();
    int32_t channelCountOfLayout();

    // ---- spectrum grab and solo
    bool nearSpectrum(gui::Point p, float tolerance);
    void updateGrabColours();
    void startSolo(int32_t band, gui::Point p);
    void endSolo();

    // ---- images
    // -1: all.
    void updateDerivedImages(int32_t slot);
    void measureHandleInset(int32_t slot);

    // ---- drawing
    void drawMatchCurve(gui::Canvas* canvas, gui::Graph& graph, gui::Color fill, gui::Color line, float lineWidth,
                        float zeroRow);

    // ---- properties
    Property<bool> allowEmptySelection;
    Property<bool> forceGainDragModes;
    Property<bool> bandsInactive;
    Property<int32_t> handleColorizeMode;
    Property<gui::Color> handleTint;
    Property<int32_t> mainCurveFillAlpha;
    Property<EQMatchMode> eqMatchMode;
    Property<int32_t> bandFillOpacity;
    Property<int32_t> currentBand;
    Property<bool> emphasizeAnalyzers;
    LimitedProperty<float> gainScale;
    Property<bool> gainQInteraction;
    Property<int32_t> selectionHighlightTime;
    Property<bool> invertDragForNewBands;
    Property<int32_t> midSideLabels;
    Property<bool> allPassInactive;
    Property<PeakLabelStyle> peakLabelStyle;
    Property<gui::Color> rubberBandColor;
    Property<int32_t> highlightClearDelay;
    Property<bool> noteFrequencyLabels;
    Property<bool> spectrumGrabEnabled;
    Property<gui::BasicRect<float>> valueDisplayMargins;
    // Set by the main interface in the third processing mode.
    Property<bool> linearPhase;

    // ---- events (sender: the controller)
    NotifyEvent settingsChanged;
    NotifyEvent viewModeChanged;
    NotifyEvent selectionChanged;
    NotifyEvent selectionCentreChanged;
    NotifyEvent editFinishedEvent;
    DeferredEvent selectionChangedDeferred;
    DeferredEvent selectionCentreChangedDeferred;
    DeferredEvent editFinishedDeferred;

    // ---- owned collections
    // The main editor, or the compact interface shown in another window.
    GenericPluginInterfaceBase* context;    // not owned
    std::vector<Curve*> bands;              // owned; index = band number
    std::vector<ResultCurve*> resultCurves; // owned
    int32_t fixedResultCurveCount = 0;
    // rebuildResultCurves' work lists, kept so that a parameter change that
    // adds or removes no curve allocates nothing.
    std::vector<uint8_t> resultCurveUsed;
    std::vector<int32_t> resultCurveCounts;
    std::vector<uint8_t> groupHasBands;
    // One table of 10 colour words per channel group (not owned): five first
    // colours, then five last colours, by stereo placement.
    std::vector<const uint32_t*> colourTables;
    std::vector<gui::BitmapHolder> images;
    // Hz of every column from -2 to width + 1; width + 4 rounded up to four.
    AlignedBuffer<float> columnFrequencies;
    MatchCurve matchCurve;
    EQParameterValueDisplay* valueDisplay = nullptr; // owned, made on first use
    int32_t valueDisplayBand = -1;
    bool valueDisplayShown = false;
    // Set while the read-out is re-shown and placed: showing parameters
    // updates it, which would call back in.
    bool followingValueDisplay = false;
    gui::PopupMenu* contextMenu = nullptr; // owned
    PeakLabels* peakLabels = nullptr;      // owned

    // ---- timers (owned)
    IntervalTimer* pressTimer = nullptr;
    gui::Timer* highlightHideTimer = nullptr;
    gui::Timer* grabHoldTimer = nullptr;
    gui::Timer* selectionEventTimer = nullptr;
    gui::Timer* highlightClearTimer = nullptr;

    // ---- pointer state
    int32_t dragState = Idle;
    int32_t pressedBand = -1;
    gui::Point pressPoint;
    bool ctrlAtPress = false;
    int32_t altParameterSlot = 11;
    int32_t dynamicDragKind = 0;
    int32_t consumedModifiers = 0;
    float largestDragDx = 0.0f;
    float largestDragDy = 0.0f;
    int32_t selectionAnchor = -1;
    int32_t previousCurrentBand = -1;
    gui::Rect rubberBandRect;
    std::vector<bool> rubberBandBase;
    bool lastDragWasGroupDrag = false;
    int32_t hoveredBand = -1;
    int32_t wheelBand = -1;
    int32_t wheelMode = 0;
    bool menuOpen = false;

    // ---- hover, highlights and previews
    int32_t hoveredResultCurve = -1;
    NewBandPreview newBandPreview;
    int32_t hoverDepth = 0;
    int32_t highlightCount = 0;
    float selectionCentre = 0.0f;
    int32_t bandEmphasisLevel = 255;
    int32_t matchOverlayLevel = 0;
    int32_t grabOverlayLevel = 0;
    bool firstParameterUpdate = true;
    bool repaintPending = false;

    // ---- spectrum grab and solo
    int32_t grabMode = 0;
    bool grabLocked = false;
    int32_t grabbedAnalyzer = 0;
    float grabPreviewX = -1.0f;
    gui::Point armPoint;
    gui::Color savedAnalyzerLine[2];
    gui::Color savedAnalyzerFill[2];
    bool soloActive = false;
    int32_t soloedBand = -1;
    int32_t soloOverlayLevel = 0;
    AbstractPluginParameter* soloOverrideParameter = nullptr; // not owned
    AbstractPluginParameter* soloGainParameter = nullptr;     // not owned

    // ---- handle insets of image slots 0 and 1, in interface units
    float handleInset[2] = {0.0f, 0.0f};

    // One undo step; the editor's preset name then shows the change.
    void recordEditStep();

    // Counts response computations of band and result curves (tests read it).
    int32_t responseComputations = 0;

protected:
    void highlightHideTimerFired(void* sender);
    void highlightClearTimerFired(void* sender);
    void selectionEventTimerFired(void* sender);
    void grabHoldTimerFired(void* sender);
    void editFinishedFired(void* sender);
    void channelLayoutChanged(void* sender);

    // ---- pointer editing
    // Gives every selected band a drag scale that moves it in proportion to
    // the band's gain (kind as dynamicGainWithRange).
    void prepareProportionalWheel(int32_t band, int32_t kind);
    // Turns the press into a drag of every selected band.
    void startGroupDrag(int32_t flags);
    void groupDragTo(gui::Point p, int32_t flags);
    // True when a drag started (the press has moved more than 4 px).
    bool pressDragStarted(gui::Point p, int32_t flags);
    // A press that hit no band (or whose creation failed).
    void pressOnEmptySpace(gui::Point p, int32_t flags, bool onGrabbedCurve);
    // The modifier rules of a press on a band (or on a band just created).
    void pressOnBand(int32_t band, gui::Point p, int32_t flags, bool created);
    // Creates a band where a drag off a result curve or the grabbed curve starts.
    bool createBandByDrag(gui::Point p, int32_t flags, bool onGrabbedCurve);
    void updateRubberBand(gui::Point p);
    void hoverAt(gui::Point p, int32_t flags);
    void clearHoveredBand();
    // Whether the point lies in the band's area between its curve and 0 dB.
    bool inFilledArea(int32_t band, gui::Point p);
    bool onGrabbedCurve(gui::Point p);
    // The flags of a created band: Alt asks for a dynamic band.
    static int32_t creationFlags(int32_t flags);
    // A band just created with those flags becomes a dynamic drag.
    void markDynamicCreation(int32_t band, int32_t creation);
    // The band whose read-out lies under the point, -1 when none.
    int32_t readOutBandAt(gui::Point p);
    // Up-to-date handle of a used band.
    gui::Point handleOf(int32_t band);
    bool pressOnGrabbedCurve = false;
    // The hovered band's dynamics handle is under the pointer.
    bool dynamicsHandleHovered = false;

    // ---- creation, grab and solo
    // Losing the capture that a solo took ends the solo, as a release does.
    void captureReleased() override;
    // Whether the new-band preview is shown (its fade may still be running).
    bool newBandPreviewShown = false;

    // ---- menu and clipboard
public:
    // The band menu's items, in menu order.
    enum BandMenuItem : int32_t {
        SelectAllItem = 0,
        SelectDisabledItem,
        FirstSeparator,
        EnableItem,
        InvertGainItem,
        DynamicsEnabledItem,
        MakeDynamicItem,
        MakeSpectralItem,
        SecondSeparator,
        ShapeItem,
        SlopeItem,
        PlacementItem,
        SpeakersItem,
        ResetPlacementItem,
        GainQItem,
        ThirdSeparator,
        CutItem,
        CopyItem,
        PasteItem,
        FourthSeparator,
        SplitItem,
        DeleteItem,
        DeleteDisabledItem,
        BandMenuItemCount
    };

    // The band menu, made on first use; null without a platform menu.
    gui::PopupMenu* bandMenu();
    // Fills the Shape, Slope, Stereo Placement or Speakers submenu.
    void buildAttributeSubmenu(int32_t item, int32_t slot);
    // Mode 1: the selected used bands, or every used band without a current
    // band; mode 0: only the selected used bands.
    int32_t actionBandCount(int32_t mode);
    void setOnActionBands(int32_t slot, float enumValue);
    void toggleOnActionBands(int32_t slot);
    void invertSelectedGains();
    // Dynamic: the dynamics handle is shown; spectral: Spectral Enabled on.
    static bool isDynamicBand(Curve* band);
    static bool isSpectralBand(Curve* band);
    // The action bands as text presets, one after the other, on the clipboard.
    void copySelectedBands();
    // Whether the clipboard text starts with a band preset header of this version.
    bool clipboardHoldsBand();
    // Replaces the selected bands with the bands on the clipboard.
    void pasteBands();
    // Shifts pasted duplicates of a remaining band in frequency until their
    // handles stand clear of the others.
    void moveApartPastedBands(const std::vector<Curve*>& pasted);

    // Bound by the builder (not owned): each band's preset collection, by
    // band index, and the plug-in's parameter block, which enables Split.
    std::vector<PresetParameterCollection*> bandPresetCollections;
    PresetParameterCollection* splitParameterBlock = nullptr;
    std::vector<gui::MenuItem*> bandMenuItems; // owned by contextMenu
};
