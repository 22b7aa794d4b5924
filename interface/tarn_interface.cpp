#include "interface/tarn_interface.h"

#include <cmath>
#include <cstdlib>

#include "dsp/fourier/analyzer.h"
#include "engine/tarn_plugin.h"
#include "engine/tarn_settings.h"
#include "eq-display/product/tarn_controller.h"
#include "framework/instance_proxy.h"
#include "gui/root_control.h"
#include "gui/timer.h"
#include "gui/user_interface.h"
#include "instance-list/tarn_instance_list.h"
#include "plugin-ui/midi_control_manager.h"
#include "plugin-ui/parameter_value_display.h"

namespace {

// Stored view values below this are "nothing stored".
constexpr float kNoStoredRange = 1.1920929e-7f;

float wholePixels(float v) { return std::round(v); }

} // namespace

TarnInterface::TarnInterface(gui::UserInterface* ui, TarnPlugin* plugin, InterfaceListener* listener)
    : MarrowickPluginInterface(ui, plugin, listener),
      tarnPlugin(plugin),
      analyzer(std::make_unique<RealTimeFrequencyAnalyzer>(3, 0, kSmallestFft, kLargestFft)),
      instanceAnalyzer(std::make_unique<RealTimeFrequencyAnalyzer>(1, 0, kSmallestFft, kLargestFft)),
      sourceInstance(std::make_unique<GenericPlugin::InstanceProxy>()),
      midiControls(std::make_unique<MidiControlManager>(this)) {
    dynamicsSection.motion = 1;
    frameOptions = kOptionFlags;
    for (int32_t i = 0; i < 3; ++i) analyzer->measurements[std::size_t(i)]->source = plugin->audioSource(i);

    loadResources();
    createStyles();
    createController();
    createLevelMeter();
    createSideChainFilterPanel();
    createPianoRoll();
    createBandPanel();
    createBottomBar();
    buildTopBar();
    createOutputPanel();
    createAnalyzerPanel();
    createInstanceList();
    createPresetBrowser();
    updatePianoRoll(false);
    layoutBars();
    adaptDisplayToSize();

    instancesTimer = ui->createTimer();
    finishInterface();
}

TarnInterface::~TarnInterface() { delete instancesTimer; }

void TarnInterface::buttonClicked(void* sender) {
    if (bandPanelClicked(sender)) return;
    if (bottomBarClicked(sender)) return;
    analyzerPanelClicked(sender);
}

void TarnInterface::createController() {
    builder.setParent(nullptr);
    gui::RootControl* root = ui->rootControl();
    controller = new TarnController(this, EQSketchController::MainEditor);
    controller->setSize(wholePixels(root->width.get()), wholePixels(root->height.get()));

    if (TarnPlugin::TarnSettings* settings = tarnPlugin->tarnSettings())
        controller->gainQInteraction.assign(settings->gainQInteraction.get());

    const float storedMinimum = tarnPlugin->displayMinFrequency.get();
    if (std::fabs(storedMinimum) > kNoStoredRange) {
        controller->minFrequency.assign(storedMinimum);
        controller->maxFrequency.assign(tarnPlugin->displayMaxFrequency.get());
    }
    controller->createAnalyzerPlotters(analyzer.get());
    builder.add(controller, 0.0f, 0.0f);
}

void TarnInterface::createInstanceList() {
    builder.setParent(nullptr);
    instanceList = new TarnInstanceList(this, controller);
    builder.add(instanceList, 0.0f, 0.0f);
}

void TarnInterface::toggleAutoEQSketch(void*) {}

void TarnInterface::toggleAutoAdjustDisplayRange(void*) {}

void TarnInterface::speakerSelectionChanged(int32_t, AbstractProperty*) {}

void TarnInterface::frequencyRangeChanged(void*) {}
