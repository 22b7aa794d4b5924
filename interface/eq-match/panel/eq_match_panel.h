// EQ Match over an EQ display: a veil over the whole display with a small
// box of two pages. On the analyze page the user records the input and a
// reference (the display draws both averages and their difference); "Match >"
// fits bands to the difference and writes the strongest into free band slots;
// the match page's slider chooses how many; Finish keeps them as one undo
// step, Cancel or a click beside the box removes them.
//
// UI thread only. Created on first use by whoever owns the EQ display and
// kept for that owner's life; opening and closing only fade it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/notify_event.h"
#include "base/property.h"
#include "dsp/fourier/analyzer.h"
#include "framework/generic_plugin.h"
#include "gui/canvas.h"
#include "gui/control.h"
#include "gui/animation.h"
#include "gui/geometry.h"
#include "interface/eq-match/eq_match_engine.h"
#include "plugin-ui/preset_menu.h"

class AudioFileSpectrumSource;
class EQController;
class GenericPluginInterfaceBase;
class PresetInfo;
class SpectrumPlotter;
namespace gui {
class Bitmap;
class Button;
class Image;
class Label;
class OpenSaveDialog;
class PopupMenu;
class Switch;
class Timer;
class ToggleButton;
} // namespace gui

class EQMatchPanel : public gui::Control, public PresetListener {
public:
    enum ReferenceSource : int32_t {
        ReferenceNone = 0,
        ReferenceInput = 1,
        ReferenceSideChain = 2,
        ReferenceOtherInstance = 3,
        ReferenceSavedSpectrum = 4,
        ReferenceAudioFile = 5,
    };
    enum Page : int32_t { AnalyzePage = 0, MatchPage = 1 };
    enum RecordSide : int32_t { InputSide = 0, ReferenceSide = 1 };
    // Reference menu ids.
    enum MenuId : int32_t {
        MenuInput = 0,
        MenuSideChain = 1,
        MenuOtherInstance = 2,
        MenuLoadFile = 3,
        MenuSaveInput = 4
    };

    static constexpr float kBoxWidth = 335.0f;
    static constexpr float kBoxHeight = 160.0f;
    static constexpr float kPageX = 6.0f;
    static constexpr float kPageY = 12.0f;
    static constexpr int32_t kReadyFrames = 9;
    static constexpr int32_t kWaitingIntervalMs = 4000;
    static constexpr int32_t kMissingDataIntervalMs = 500;
    static constexpr int32_t kDisabledOpacity = 127;
    static constexpr uint32_t kVeilColour = 0x28000000;
    static constexpr uint32_t kStatusColour = 0x80FFFFFF;
    static constexpr uint32_t kCountColour = 0xFF44AFF3;
    static constexpr uint32_t kFewerResultsColour = 0xFFADA6AB;
    static constexpr uint32_t kNoFreeSlotColour = 0xFF4D4DE9;

    // Builds the box and both pages hidden (opacity 0); `owner` gives the
    // animator, dialogs, message boxes and the undo step, `plugin` the bands
    // and preset managers. Neither is owned.
    EQMatchPanel(GenericPluginInterfaceBase* owner, GenericPlugin* plugin);
    ~EQMatchPanel() override;

    // ---- gui::Control
    void propertyChanged(AbstractProperty* property) override;
    void mouseDown(int32_t button, gui::Point p, int32_t flags) override;
    void paint(gui::Canvas* canvas) override;
    void resized() override;
    // The controller going away clears `controller`.
    void componentUnlinked(gui::Component* other) override;

    // ---- PresetListener: a saved spectrum chosen in the reference menu.
    void presetSelected(PresetInfo* preset) override;

    // Opening, as the opener does it: parent, bounds, anchor, direction and
    // the closed handler first, then show(), controller, setPage(0, false),
    // layout(), updatePlotterVisibility().
    void show();
    void setPage(int32_t index, bool animated);
    void layout();
    void updatePlotterVisibility();
    void selectReference(int32_t source, PresetInfo* savedSpectrum = nullptr);
    // An audio file or, failing that, a ".spectrum" file as the reference.
    void loadReferenceFile(const std::string& path);
    void savedSpectrumChosen(PresetInfo* preset);
    void close();
    bool isShown() const;

    void setRecording(int32_t which, bool on);
    void buttonClicked(void* sender);
    void bandCountChanged(void* sender);
    void applyResultBands();
    // The first band slot whose " Used" is off, or -1.
    int32_t firstUnusedBand();
    void statusTimerTick(void* sender);
    void updateHelpText();
    void referenceMenuOpening(void* sender);
    void referenceMenuRefresh(void* sender);
    void showReferenceMenu();
    void referenceMenuItemChosen(int32_t id);
    void otherInstanceChosen(int32_t number);
    void openFileChosen(const std::string& path);
    void saveInputSpectrum(const std::string& path);

    // The controller's input (1) and reference (2) curves; null without them.
    SpectrumPlotter* plotter(int32_t index) const;
    int32_t frameCount(int32_t index) const;
    gui::Control* pageControl(int32_t index) const;

    EQMatchEngine engine;
    RealTimeFrequencyAnalyzer analyzer;
    GenericPlugin::InstanceProxy proxy;
    GenericPluginInterfaceBase* owner;  // not owned
    GenericPlugin* plugin;              // not owned
    EQController* controller = nullptr; // not owned; set by the opener
    int32_t referenceSource = ReferenceNone;
    int32_t page = AnalyzePage;
    std::vector<int32_t> appliedBands;
    // For each applied slot, its written parameters' values before this
    // match took it; a slot given back gets them again.
    std::vector<std::vector<float>> bandsBeforeMatch;
    std::unique_ptr<AudioFileSpectrumSource> fileSource;
    std::string spectrumPath;
    Property<gui::BasicRect<float>> anchor;
    Property<gui::Direction> direction{gui::Direction::TopToBottom};
    NotifyEvent closed;
    // The panel's opacity: on 255, off 0.
    gui::AnimatedBool<int32_t, Property<int32_t>> shown;
    gui::Timer* statusTimer = nullptr;       // owned
    gui::PopupMenu* referenceMenu = nullptr; // owned
    gui::Switch* bandCountSlider = nullptr;  // child
    gui::Label* bandCountLabel = nullptr;    // child
    gui::ToggleButton* inputRecordButton = nullptr;
    gui::ToggleButton* referenceRecordButton = nullptr;
    gui::Button* referenceButton = nullptr;
    gui::Button* matchButton = nullptr;
    gui::Button* analyzeButton = nullptr;
    gui::Button* finishButton = nullptr;
    gui::Button* cancelButton = nullptr;
    gui::Image* box = nullptr;           // child: the background
    gui::Control* analyzePage = nullptr; // child of the box
    gui::Control* matchPage = nullptr;   // child of the box
    gui::Image* analyzeStatusIcon = nullptr;
    gui::Label* analyzeStatusLabel = nullptr;
    gui::Image* matchStatusIcon = nullptr;
    gui::Label* matchStatusLabel = nullptr;
    gui::Bitmap* backgroundTop = nullptr;    // owned
    gui::Bitmap* backgroundBottom = nullptr; // owned
    gui::Bitmap* statusIcon = nullptr;       // owned; used when the display has no shared table
    gui::Bitmap* statusErrorIcon = nullptr;  // owned
    std::unique_ptr<gui::OpenSaveDialog> openDialog;
    std::unique_ptr<gui::OpenSaveDialog> saveDialog;
    gui::Component* linkedController = nullptr;

private:
    void buildControls();
    void trackController();
    gui::Bitmap* statusBitmap(bool error) const;
    void setStatus(const std::string& text, bool error);
    void setReferenceCaption(const std::string& caption, float width);
    void restartAverage(int32_t index);
    void writeResultBand(int32_t slot, int32_t result);
    void releaseBand();
    void rescanSpectrumFolder();
    void openDialogClosed(void* sender);
    void saveDialogClosed(void* sender);
    void showMessage(const std::string& text);
};
