// The product's main editor content: the maker's frame around the EQ
// display, the floating band strip with the band panel, the side-chain
// filter display, the piano roll, the bottom bar with its popup panels, the
// output meter and the (hidden) instance list. The host adapter's editor
// creates one per opened editor inside a window interface and deletes it when
// the editor closes.
//
// The constructor builds everything once, in a fixed order (frame, styles,
// EQ display, meter, side-chain display, piano roll, band panel, bottom bar,
// top bar, output panel, analyzer panel, instance list), then hands over to
// the frame's finishing step. A throw from any step unwinds what was built
// and reaches the caller. Controls are children of the root and go with the
// control tree; the editor keeps plain pointers to them.
//
// Threading: everything runs on the editor's window thread; the frame turns
// the plug-in's notifications into calls on that thread.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "base/property.h"
#include "eq-display/controls/surround_speaker_panel.h"
#include "framework/generic_plugin.h"
#include "gui/animation.h"
#include "gui/widgets/switch.h"
#include "instance-list/tarn_interface_base.h"
#include "plugin-ui/marrowick_plugin_interface.h"

class EQPianoDisplay;
class MidiControlManager;
class RealTimeFrequencyAnalyzer;
class TarnController;
class TarnInstanceList;
class TarnPlugin;

namespace gui {
class Animation;
class ControlBar;
class FadeOverlay;
class Image;
class Label;
class LevelMeterDisplay;
class LevelPeakLabel;
class PopupButton;
class PopupMenu;
class SelectButton;
class Shape;
class Timer;
class ToggleButton;
} // namespace gui

class TarnInterface : public MarrowickPluginInterface, public TarnInterfaceBase, public SurroundSpeakerPanel::Listener {
public:
    class BandControlsContainer;
    class SideChainFilterController;

    // Band panel objects by slot (the band panel's table).
    enum BandSlot : int32_t {
        FrequencyKnobSlot = 0,
        GainKnobSlot = 1,
        DynamicRangeKnobSlot = 2,
        ThresholdSliderSlot = 3,
        AttackKnobSlot = 4,
        ReleaseKnobSlot = 5,
        QKnobSlot = 6,
        ShapeButtonSlot = 7,
        SlopeButtonSlot = 8,
        PlacementButtonSlot = 9,
        EnableButtonSlot = 10,
        DynamicsEnableButtonSlot = 11,
        ExternalSideChainButtonSlot = 12,
        SideChainFilteringButtonSlot = 13,
        AuditionButtonSlot = 14,
        SpectralButtonSlot = 15,
        SpectralDensitySwitchSlot = 16,
        SpectralTiltButtonSlot = 17,
        PreviousBandButtonSlot = 18,
        NextBandButtonSlot = 19,
        DeleteButtonSlot = 20,
        DeleteDynamicsButtonSlot = 21,
        SplitButtonSlot = 22,
        GainQButtonSlot = 23,
        AutoThresholdButtonSlot = 24,
        ManualThresholdButtonSlot = 25,
        // The strip's running move animation: `bandPanelMove`.
        MoveAnimationSlot = 26,
        StripSlot = 27,
        FirstCaptionSlot = 28,
        BandNumberLabelSlot = 31,
        CharacterButtonSlot = 32,
        DisplayRangeButtonSlot = 33,
        // Slots 34..39 stand for `dynamicsSection`; 35 is its container.
        DynamicsControlsSlot = 35,
        ThresholdSectionSlot = 40,
        DynamicsBackgroundSlot = 41,
        BandSlotCount = 42
    };

    // Editor option flags: the frame's "Enable MIDI" item, one refresh call
    // for all parameters, and "Show Component Displays".
    static constexpr int32_t kOptionFlags = EnableMidiItem | RefreshAllAtOnce | ComponentDisplayItem;
    static constexpr int32_t kHintDelayMs = 25;
    // The shared bitmaps appended by createStyles, at these list indices.
    static constexpr int32_t kFirstEditorBitmap = 91;
    static constexpr int32_t kEditorBitmapCount = 9;
    static const char* const kEditorBitmaps[kEditorBitmapCount];
    // Button styles 3 to 16 and knob styles 6 to 11.
    static constexpr int32_t kButtonStyleCount = 17;
    static constexpr int32_t kKnobStyleCount = 12;
    // The analyzer's FFT sizes.
    static constexpr int32_t kSmallestFft = 1024;
    static constexpr int32_t kLargestFft = 8192;

    // `ui` is taken over (deleted with the editor, also when the constructor
    // throws); `plugin` and `listener` are not owned.
    TarnInterface(gui::UserInterface* ui, TarnPlugin* plugin, InterfaceListener* listener);
    ~TarnInterface() override;

    // The one click handler of the panels' buttons; each owner's branch
    // answers whether the sender was its control.
    void buttonClicked(void* sender);

    // ---- band panel
    void createBandPanel();
    // The strip's move animation finished.
    void clearBandPanelMove(void* sender = nullptr);
    // "Active Band ..." names of the controls of slots 0..21 for MIDI learn.
    std::string activeBandControlName(int32_t slot);
    // Display-range handlers of the gain and dynamic range knobs.
    void rangeKnobEditBegan(void* sender);
    void rangeKnobValueChanged(void* sender);
    void rangeKnobEditEnded(void* sender);
    // The value control of an active-band slot (0..25); null for the others.
    gui::ValueControl* bandValueControl(int32_t slot) const;
    // The ">>" (24) and "<<" (25) buttons: every selected band leaves or
    // takes the automatic threshold, as one undo step.
    void setAutoThresholdForSelected(int32_t button);

    gui::PopupButton* surroundButton = nullptr;       // not owned
    gui::Label* placementLabel = nullptr;             // not owned
    gui::Image* label0dB = nullptr;                   // not owned
    gui::Image* spectralDensityLabels = nullptr;      // not owned
    gui::LevelMeterDisplay* bandLevelMeter = nullptr; // not owned
    gui::Control* dynamicsControls = nullptr;         // not owned
    gui::Control* thresholdSection = nullptr;         // not owned
    gui::Image* dynamicsSectionBackground = nullptr;  // not owned
    BandControlsContainer* bandControls = nullptr;    // not owned; the strip
    gui::Animation* bandPanelMove = nullptr;          // the animator's

private:
    bool bandPanelClicked(void* sender);
    // Styles and shared bitmaps by index; null when the list lacks them.
    gui::Button::Style* buttonStyleAt(int32_t index) const;
    gui::Knob::Style* knobStyleAt(int32_t index) const;
    gui::Bitmap* sharedBitmapAt(int32_t index) const;

public:
    // ---- bottom bar
    void createLevelMeter();
    void createBottomBar();
    void createProcessingGroup();
    void createAnalyzerButton();
    void createOutputPanel();
    // The five status bars from the plug-in's state.
    void updateOutputIndicators();
    // Places the output meter and its peak label at the right edge.
    void layoutOutputMeter();

    static const char* const resolutionShortNames[5];
    static const char* const outputOptionNames[4];

    gui::LevelMeterDisplay* levelMeter = nullptr;      // not owned
    gui::ControlBar* processingGroup = nullptr;        // not owned
    gui::SelectButton* processingModeButton = nullptr; // not owned
    gui::Image* spectralIcon = nullptr;                // not owned
    gui::SelectButton* resolutionButton = nullptr;     // not owned
    gui::Label* resolutionDash = nullptr;              // not owned
    gui::Image* warningIcon = nullptr;                 // not owned
    gui::Button* instanceListButton = nullptr;         // not owned
    gui::Control* instanceListSpacer = nullptr;        // not owned
    gui::ControlBar* analyzerGroup = nullptr;          // not owned
    gui::PopupButton* analyzerButton = nullptr;        // not owned
    gui::Shape* analyzerButtonBackdrop = nullptr;      // not owned
    gui::SelectButton* characterButton = nullptr;      // not owned; band slot 32
    gui::PopupButton* outputButton = nullptr;          // not owned
    std::array<gui::Shape*, 5> outputIndicators{};     // not owned
    gui::FadeOverlay* topFade = nullptr;               // not owned
    gui::SelectButton* displayRangeButton = nullptr;   // not owned; band slot 33
    gui::LevelPeakLabel* levelPeakLabel = nullptr;     // not owned
    SurroundSpeakerPanel* surroundPanel = nullptr;     // not owned
    gui::ToggleButton* phaseButton = nullptr;          // not owned
    gui::ToggleButton* autoGainButton = nullptr;       // not owned
    gui::ToggleButton* meterButton = nullptr;          // not owned

private:
    bool bottomBarClicked(void* sender);

public:
    // ---- analyzer panel
    void createAnalyzerPanel();
    void createPianoRoll();
    // The overlay with the product's band selector.
    AbstractMidiLearnController* createMidiLearnController() override;
    // Rebuilds the source drop-down's menu before it opens.
    void showSideChainSourceMenu(void* sender);
    void openSideChainSourceMenu(void* sender);
    // The external-source handlers: each sets the analyzer parameters, then
    // records one undo step.
    void setExternalSpectrumShown(bool shown);
    void toggleExternalSpectrum(void* sender);
    void selectSideChainAsExternal(void* sender);
    void selectInstanceAsExternal(int32_t instanceNumber);
    // The band selector of the MIDI-learn overlay makes its band current.
    void midiLearnBandChosen(void* sender);
    // Automatic EQ Sketch rests while the pointer is over the piano roll.
    void pianoRollPointerEntered(void* sender);
    void pianoRollPointerExited(void* sender);

    gui::ToggleButton* externalSpectrumButton = nullptr; // not owned
    gui::SelectButton* externalSourceButton = nullptr;   // not owned
    EQPianoDisplay* pianoRoll = nullptr;                 // not owned
    gui::ToggleButton* pianoRollButton = nullptr;        // not owned

private:
    bool analyzerPanelClicked(void* sender);

public:
    // ---- side-chain filter
    void createSideChainFilterPanel();

    SideChainFilterController* sideChainFilter = nullptr; // not owned

    // ---- layout
    // Every window resize runs updateBackground, layoutBars and adaptToSize.
    // While the instance list is shown the display keeps its geometry.
    // The background is a gradient whose brightest row is the 0 dB line.
    void updateBackground() override;
    // The frame's bars, then the widths of the processing and analyzer groups
    // from the window width.
    void layoutBars() override;
    void adaptToSize() override;
    // Gain and analyzer ranges, the band strip, the side-chain display, the
    // piano roll and the meter scale for the window height.
    void adaptDisplayToSize();
    void updatePianoRoll(bool animated);
    // The MIDI-learn band selector 30 above the band number label.
    void placeMidiLearnBandSelector();
    void propertyChanged(AbstractProperty* property) override;
    void backingScaleChanged() override;
    // Room kept under the gain range for the band strip: 143..173.
    int32_t bandPanelSpace() const;
    // At least as high as the second interface size.
    bool isTallWindow() const;
    void updateGainBottomInset();
    // The controller shows the instance list.
    bool instanceListShown() const;

    // Window height from which the band strip gets its room under the gain range.
    static constexpr int32_t kTallWindowHeight = 465;
    // Window width below which the analyzer group shrinks and above which
    // both groups grow (at most by 20).
    static constexpr int32_t kBarGroupsWidth = 810;
    static constexpr float kBarGroupWidth = 180.0f;

    // Levels of the analyzer range for one window height band.
    struct AnalyzerRange {
        int32_t fromHeight; // the band's lowest window height
        float low;          // analyzer floor
        float aligned;      // level put on the gain range's bottom row
    };
    // The "Analyzer Range" value's floor, aligned level and label step for a
    // window height.
    static AnalyzerRange analyzerRangeFor(int32_t range, int32_t windowHeight, int32_t& labelStep);

    // ---- settings menu and analyzer sources
    // Collision colours from the "UseAccessibleColors" setting.
    void applyAccessibleColors();
    // Analyzer summary, external-source button, plotters and collisions.
    void updateAnalyzerLabels();
    // The strip over the analyzer summary button: grab, freeze or nothing.
    void updateAnalyzerButtonColor();
    // FFT size and freeze from the analyzer parameters.
    void applyAnalyzerSettings();
    // The frame's help menu with the product's four settings after the
    // component-display entry (renamed for the EQ read-out).
    void buildHelpMenu() override;
    // Menu handlers: flip the shared setting, then pass it to this editor.
    void toggleShowFrequencyOnHover(void* sender = nullptr);
    void toggleAccessibleColors(void* sender = nullptr);

    // Where the external analyzer curve comes from, built on demand.
    struct ExternalSourceInfo {
        bool shown = false;                          // wanted and available
        bool isSideChain = false;                    // the instance's own side-chain input
        bool available = false;                      // the side chain, or another instance present now
        std::string name;                            // "Side Chain" or the instance's name
        class SpectrumSource* measurement = nullptr; // what feeds the curve; not owned
    };
    // Re-targets `sourceInstance` to a chosen instance and points the second
    // analyzer at that instance's post-processing signal while it is shown.
    ExternalSourceInfo describeExternalSource();

    // ---- active band
    // Binds the band panel to the controller's current band; `sender` is the
    // caller (null, the controller or the MIDI-learn overlay).
    void activeBandChanged(void* sender);
    // Current band, band positions and the strip's size reach the panel.
    void connectBandEvents();
    // Enables, dims, shows and hides the panel's controls for the selection.
    void updateBandPanel();
    // Shows the strip while a band is bound and the display is in its plain view.
    void updateBandPanelVisibility();
    // Puts the strip under the current band's handle.
    void repositionBandPanel(bool animated);
    // The band parameter that the panel control of `slot` edits; slot 12 and
    // any slot outside 0..17 give External Side Chain.
    AbstractPluginParameter* bandParameter(int32_t band, int32_t slot);
    // Enabled controls take the captions' opacity, disabled ones 90.
    void setBandControlEnabled(int32_t slot, bool enabled);
    // Drag lengths and wheel factors of the gain, range and Q knobs from the
    // display range.
    void updateKnobSensitivity();
    // Tinted copies of the band styles in the strip's colour.
    void recolorBandStyles(gui::Color colour);
    // The selection record of the interface state: the current band as a
    // little-endian int32, then one byte per band, 1 when selected.
    void storeBandSelection();
    // Only a record of exactly kSelectionRecordSize bytes is applied.
    void restoreBandSelection();
    void storeInterfaceState() override;
    void restoreInterfaceState() override;
    // A bound control's parameter, else the Frequency of the band whose
    // handle is within 10 pixels, else -1.
    int32_t parameterAtPosition(gui::Point p) override;
    // Used bands whose curve is selected.
    int32_t bandSelectionCount();

    static constexpr std::size_t kSelectionRecordSize = 28;
    static constexpr gui::Color kLinkedBandsColour{255, 196, 53, 255};
    static constexpr int32_t kDisabledControlOpacity = 90;
    static constexpr float kStripLeftMinimum = 14.0f;
    static constexpr int32_t kStripMoveMs = 300;
    // The tinted styles: buttons for shape, placement, spectral and its
    // expanded look; knobs for frequency and Q, gain, attack and release.
    static constexpr int32_t kFirstTintedButtonStyle = 13;
    static constexpr int32_t kFirstTintedKnobStyle = 9;

private:
    // The speaker set the surround caption was last written for.
    int32_t captionSpeakerSet = -1;
    bool bandStylesTinted = false;
    // Set while the MIDI-learn band choice changes the current band: the
    // display's selection event must not overwrite the choice.
    bool choosingMidiLearnBand = false;

public:
    // ---- view modes
    // Sketch mode, list mode and the piano-roll hook of the controller.
    void connectViewModeEvents();
    // Shows the side-chain range for the qualifying selected bands and binds
    // its handles; `changedParameter` -1 rebinds.
    void updateSideChainFilterDisplay(int32_t changedParameter);
    // The band strip's visibility, then the help hint.
    void relayout() override;
    // EQ Match or the spectrum grab started or ended.
    void viewModeChanged(void* sender);
    // The list's two appearance stages: the chrome fades first when it
    // opens, the insets go back first when it closes.
    void listAppearanceChanging(void* sender);
    void instanceListModeChanged(void* sender);
    // The instance-list button: EQ Sketch off, then the list opens.
    void openInstanceList(void* sender);
    void sketchModeChanged(void* sender);
    // The selected bands stay highlighted while the pointer is on the band
    // strip or a value is typed; nested, each begin with one end.
    void beginSelectedHighlight(void* sender = nullptr);
    void endSelectedHighlight(void* sender = nullptr);

    // Qualifying bands of the last binding of the side-chain handles, one
    // bit per band.
    uint32_t sideChainBoundBands = 0;

    // ---- refresh, track context, drops
    // The bound controls, then every display property, caption, indicator and
    // warning that follows parameter `index` (-1: all), band panel last.
    void refreshControls(int32_t index) override;
    // Delegates and the layout event first, then no current band and the
    // meter's width for the new channel count.
    void channelLayoutChanged() override;
    void trackContextChanged() override;
    // The instance-list button shows the host's track name.
    void trackNameChanged();
    // Starts the once-a-second check of the process's instances.
    void startInstancesTimer();
    // The instance-list button takes the host's track colour.
    void trackColorChanged();
    // The instances timer's tick; rests while EQ Match runs.
    void instancesChanged(void* sender = nullptr);
    // A product preset dropped on the editor loads; other files are ignored.
    void filesDropped(gui::Point p, const std::string& path) override;
    // Typed values and texts of any part go to the read-out's first parameter.
    void valueEntered(ParameterValueDisplay* display, int32_t part, float value) override;
    bool parseText(ParameterValueDisplay* display, int32_t part, const std::string& text, float& value) override;
    // The shared texts and placement, and a band frequency's note while the
    // piano roll is on.
    void updateTexts(ParameterValueDisplay* display) override;
    // "<gain scale>%  <output level> dB" on the output button.
    void updateOutputCaption();
    // Which processing controls and warnings the mode, resolution and bands ask for.
    void updateProcessingWarnings();

    // Fall time (s) and tilt (dB/oct) by "Analyzer Speed" and "Analyzer Tilt".
    static const float kAnalyzerFallTimes[5];
    static const float kAnalyzerTilts[5];

    gui::Timer* instancesTimer = nullptr; // the window interface's
    // The instance-list button's look while the track has a colour; null
    // without one. The style is the window's, the bitmap this editor's.
    gui::Button::Style* trackColorStyle = nullptr;
    std::unique_ptr<gui::Bitmap> trackColorBitmap;

    // ---- core
    void createStyles();
    void createController();
    void createInstanceList();
    // Settings menu handlers: flip the shared setting and copy it to the
    // display.
    void toggleAutoEQSketch(void* sender = nullptr);
    void toggleAutoAdjustDisplayRange(void* sender = nullptr);
    // The band panel's surround speaker panel: a press, a change or a release.
    void speakerSelectionChanged(int32_t phase, AbstractProperty* property) override;
    // The display's frequency range moved: the piano roll and the stored
    // range follow.
    void frequencyAxisChanged(void* sender);
    // The value display's frame, and the selection highlights of the display
    // while it shows.
    void styleValueDisplayFrame();
    void valueDisplayShown(void* sender);
    void valueDisplayHidden(void* sender);

    TarnPlugin* tarnPlugin;                                      // not owned
    std::unique_ptr<RealTimeFrequencyAnalyzer> analyzer;         // pre, post, external
    std::unique_ptr<RealTimeFrequencyAnalyzer> instanceAnalyzer; // another instance's spectrum
    std::unique_ptr<GenericPlugin::InstanceProxy> sourceInstance;
    // Registers itself with the frame's manager slot, which clears it again.
    std::unique_ptr<MidiControlManager> midiControls;
    gui::Switch::Style* spectralDensityStyle = nullptr;       // the window's
    gui::Switch::Style* spectralDensityTintedStyle = nullptr; // the window's
    TarnController* controller = nullptr;                     // not owned
    TarnInstanceList* instanceList = nullptr;                 // not owned
    std::array<gui::Control*, BandSlotCount> bandSlots{};     // not owned
    // Fades the band panel's dynamics controls.
    gui::AnimatedBool<int32_t, Property<int32_t>> dynamicsSection;
    int32_t boundBand = -1;
    int32_t lastBoundBand = -1;
};
