// The compact interface that one instance offers to the instance lists of
// other editors in the process: the maker's header strip (bypass, undo,
// redo, instance menu, output button) around a compact EQ display of the
// shown instance with its own analyzer, a display-range selector, an output
// panel and, on demand, EQ Match over the compact display.
//
// Every object here is made, used and deleted by the shown instance's own
// library; the showing window reaches it only through the instance-interface
// facade. Everything runs on the showing window's threads inside the facade's
// operations (input, heartbeat and setters on its UI thread, layout and
// painting on its frame source), under its root lock.
#pragma once

#include <cstdint>
#include <memory>

#include "gui/color.h"
#include "gui/geometry.h"
#include "instance-list/tarn_interface_base.h"
#include "plugin-ui/instance-hosting/marrowick_instance_control.h"

class EQMatchPanel;
class RealTimeFrequencyAnalyzer;
class SpectrumPlotter;
class SpectrumSource;
class TarnController;
class TarnPlugin;

namespace gui {
class Image;
class PopupMenu;
class SelectButton;
class ToggleButton;
} // namespace gui

class TarnInstanceInterface : public GenericPluginInstanceInterface, public TarnInterfaceBase {
public:
    // The interface with its resources, content control and completed
    // construction; null when it cannot be built (nothing is left behind).
    static TarnInstanceInterface* create(TarnPlugin* plugin, IGenericPluginInstanceInterfaceHost* host);

    // The lists, then the base (which leaves the shown plug-in).
    ~TarnInstanceInterface() override;

    // Preset dialogs keep clear of the header's open browser; every undo
    // step refreshes the header's undo and redo.
    gui::Rect presetAnchorRect() override;
    void pushUndoSnapshot(int32_t index) override;

    TarnPlugin* tarnPlugin; // not owned

private:
    TarnInstanceInterface(TarnPlugin* plugin, IGenericPluginInstanceInterfaceHost* host);
    // Resources, content and completion; may throw.
    void build();
};

class TarnInstanceInterfaceControl : public MarrowickPluginInstanceInterfaceControl {
public:
    static constexpr int32_t kSmallestFft = 1024;
    static constexpr int32_t kLargestFft = 4096;
    // The shown plug-in's post-processing signal.
    static constexpr int32_t kPostProcessingSource = 1;
    static constexpr float kAnalyzerBottom = -60.0f;
    // Extra room between the header's margins and the display, left and right.
    static constexpr float kDisplaySideInset = 24.0f;
    static constexpr float kDisplayRangeButtonWidth = 47.0f;
    static constexpr gui::Color kDisplayRangeTextColour{255, 196, 53, 255};
    static constexpr gui::Color kUnsetInstanceColour{40, 36, 43, 255};
    // Output ring colours: level at its minimum, Auto Gain, phase inversion.
    static constexpr gui::Color kSilentRingColour{255, 102, 0, 255};
    static constexpr gui::Color kAutoGainRingColour{231, 175, 43, 255};
    static constexpr gui::Color kPhaseRingColour{56, 163, 255, 255};
    // The output panel's place in builder coordinates and its offset from
    // the output button.
    static constexpr gui::Point kOutputPanelPosition{570.0f, 176.0f};
    static constexpr gui::Point kOutputPanelOffset{-67.0f, -79.0f};
    static constexpr gui::Point kEmphasizePosition{601.0f, 188.0f};
    static constexpr gui::Point kOutputKnobsPosition{612.0f, 230.0f};
    static constexpr gui::Point kAutoGainPosition{592.0f, 256.0f};
    static constexpr gui::Point kPhasePosition{613.0f, 256.0f};
    // How far the EQ Match box reaches beyond the display, and the side asked for.
    static constexpr float kEQMatchExtent = 140.0f;
    static constexpr gui::Direction kEQMatchDirection = gui::Direction::TopToBottom;
    // Controller hit thresholds: none at the two smallest layouts.
    static constexpr int32_t kPassiveHitThreshold = 255;
    static constexpr int32_t kActiveHitThreshold = 240;

    // The output ring colours for the normalised output level and the two
    // switches: (first, second); a transparent colour stands for none.
    static void outputRingColours(float level, bool autoGain, bool invertPhase, gui::Color& first, gui::Color& second);

    explicit TarnInstanceInterfaceControl(TarnInstanceInterface* owner);

    // ---- overrides, in slot order
    void propertyChanged(AbstractProperty* property) override;
    ~TarnInstanceInterfaceControl() override;
    void paint(gui::Canvas* canvas) override;
    void loadDroppedFile(gui::Point point, const char* path) override;
    SpectrumSource* spectrumMeasurement() override;
    float headerParameterValue() override;
    bool cancelAction(int32_t kind) override;
    void setAnalyzerResolution(int32_t fftSize, double fallTime, double tilt) override;
    void setCollisionReference(SpectrumSource* reference, gui::Color colour) override;
    void parameterChanged(int32_t index) override;
    void layout() override;
    void fillInstanceMenu(gui::PopupMenu* menu) override;
    void updateOpacity() override;
    // The display and the EQ Match panel are linked: a tree that deletes
    // them first leaves no pointer behind.
    void componentUnlinked(gui::Component* other) override;

    void openEQMatch();
    void eqMatchClosed(void* sender);
    void updateControllerBounds();
    void placeValueDisplay();

    TarnInstanceInterface* tarnInterface; // not owned
    TarnPlugin* tarnPlugin;               // not owned
    std::unique_ptr<RealTimeFrequencyAnalyzer> analyzer;
    TarnController* controller = nullptr;            // child
    gui::SelectButton* displayRangeButton = nullptr; // child
    gui::Image* outputPanelImage = nullptr;          // child of the hosted root
    gui::ToggleButton* autoGainButton = nullptr;     // child of the output panel
    gui::ToggleButton* phaseButton = nullptr;        // child of the output panel
    EQMatchPanel* eqMatchPanel = nullptr;            // child of the hosted root, made on first use
    // Turns a collision reference into levels for the collision strip; owned
    // by the controller, drawn in no colour.
    SpectrumPlotter* referencePlotter = nullptr;

private:
    void attachController();
    void createDisplayRangeButton();
    void createOutputPanel();
    // The controller's layout, pointer use and spectrum grab for the layout.
    void applyInstanceLayout();
    void placeEQMatchPanel();
    // The display range button's place over the gain range's top line.
    void placeDisplayRangeButton();
    bool spectrumGrabFollowsParameter() const;
};

// Installs the factory that makes this library's instances showable in other
// instances' lists.
void installTarnInstanceInterfaceFactory();
