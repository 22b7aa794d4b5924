// One row of the instance list: one host track. From left to right its
// colour dot and name label (right-aligned in a label column common to all
// rows) with the pin and collision-reference toggles above the label, then a
// horizontally scrolling strip with one box per instance on the track, each
// box hosting that instance's live compact interface through a proxy.
//
// Editor window thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/property.h"
#include "gui/animation.h"
#include "gui/color.h"
#include "gui/geometry.h"
#include "instance-list/tarn_instance_list.h"
#include "plugin-ui/instance-hosting/instance_interface.h"

class GenericPluginInstanceInterfaceProxy;
class IGenericPluginInstance;
namespace gui {
class Bitmap;
class ControlBar;
class Image;
class Label;
class ScrollStrip;
} // namespace gui

class TarnInstanceList::Item : public gui::Control, public ICallback {
public:
    // Content-height thresholds behind the detail level (0 to this count).
    static constexpr int32_t kDetailThresholdCount = 4;
    // Width of each strip scroll button, kept clear of the current box.
    static constexpr float kScrollButtonWidth = 40.0f;
    // Pixels of the track bitmap left of a proxy: the box's tab.
    static constexpr float kTabWidth = 16.0f;

    Item(TarnInstanceList* list, int32_t index, const std::string& name);
    ~Item() override;

    // ---- gui::Control
    void propertyChanged(AbstractProperty* property) override;
    void cancelMouse() override;
    void mouseDown(int32_t button, gui::Point p, int32_t flags) override;
    void mouseExited() override;
    void mouseMoved(gui::Point p, int32_t flags) override;
    void resized() override;
    // ---- ICallback: the "Pin Similar Colors" entry of an instance menu.
    void callback(intptr_t context) override;

    // ---- filling (the list's rebuild and clear)
    void addInstance(IGenericPluginInstance* instance);
    void clear();
    void showEmptyListHint();
    // True when the row still shows exactly the next entries of a fresh
    // enumeration, from `cursor` on (advanced past them).
    bool matchesInstances(const InstanceProxyList& fresh, size_t& cursor);

    // ---- attachment
    void attachInstances();
    void detachInstances();
    void refreshAttachment();
    void setVisibleInList(bool visible);
    bool hasProxies() const { return !proxies.empty(); }
    bool isHintRow() const;

    // ---- current instance and highlight
    void scrollToInstance(int32_t index);
    void scrollStripTo(int32_t index, bool animated);
    int32_t instanceIndexAt(float x);
    void highlightInstance(int32_t index, bool animated);
    // The name label's brightness: full for a highlighted row or the one that
    // holds the showing instance, half otherwise.
    void updateNameEmphasis(bool animated);

    // ---- geometry
    // Detail level 0..4 of a row height.
    static int32_t detailLevel(float height);
    int32_t detailLevel() const;
    gui::BasicRect<float> contentRect(float height);
    gui::BasicRect<float> ownInstanceRect();
    void layoutControls();
    void layoutStrip();
    float layoutContainers(float height, bool measureOnly);

    // ---- collisions, header values, analyzer
    void setCollisionReferenceItem(Item* reference);
    void updateCollisionSources();
    void collisionButtonClicked(void* sender);
    void updateButtonOpacity();
    void setControlsVisible(bool on);
    void applySharedHeaderValue();
    // The largest header value of the row's proxies, -1 when none.
    float maximumHeaderValue();
    void updateAnalyzerResolution();
    void cancelHiddenInstances();

    // ---- label and pointer
    void copyNameToLabel(void* sender);
    void pinSimilarColors();
    bool hitsContent(gui::Point p);
    void pointerLeft();
    void relayMouseMove(gui::Control* control, gui::Point p);

    // The label's text.
    std::string labelText() const;
    // The row's height as the layout sees it.
    float rowHeight() const { return local().height(); }
    // Box `i` in row coordinates (empty without boxes).
    gui::BasicRect<float> boxRect(int32_t i);
    // Every row that uses this row as its collision reference is set to
    // none: runs before this row's proxies go.
    void releaseReferrers();

    TarnInstanceList* list; // not owned
    const int32_t index;
    std::vector<IGenericPluginInstance*> instances;            // the list's enumeration owns them
    std::vector<GenericPluginInstanceInterfaceProxy*> proxies; // owned through the control tree
    std::vector<InstanceContainer*> containers;                // children of the instance bar
    int32_t ownInstanceIndex = -1;
    int32_t currentInstanceIndex = -1;
    uint32_t trackColor = 0;
    Item* collisionReferenceItem = nullptr;
    int32_t referenceCount = 0;
    std::vector<Item*> referrers; // rows whose collisionReferenceItem is this row
    Property<float> labelWidth{this, 0.0f};
    Property<float> shift{this, 0.0f};
    Property<bool> hiddenByFilter{this, false};
    // Reads and writes the pin toggle's state.
    DelegatingProperty<bool> pinned;
    bool visibleInList = false;
    bool maximized = false;
    Property<int32_t> maximizedAmount{this, 0};
    gui::AnimatedFloatBool highlight;
    float headerValue = -1.0f;
    gui::BasicRect<float> currentRect;
    float currentLabelWidth = 0.0f;
    bool layingOut = false;
    bool renaming = false;
    // Modifier flags of the pin toggle's last press.
    int32_t pinPressFlags = 0;

    ColorIndicator* colorDot = nullptr;     // child
    gui::Label* label = nullptr;            // child
    gui::ToggleButton* pinToggle = nullptr; // child
    gui::ToggleButton* collisionToggle = nullptr;
    gui::ScrollStrip* strip = nullptr;      // child
    gui::ControlBar* instanceBar = nullptr; // inside the strip
};

// One instance's box in a row: the track artwork and tab around the proxy,
// and the maximize button.
class TarnInstanceList::InstanceContainer : public gui::Control {
public:
    InstanceContainer(Item* row, int32_t index);
    ~InstanceContainer() override;
    void propertyChanged(AbstractProperty* property) override;
    void paint(gui::Canvas* canvas) override;
    void updateMaximizeButton();

    void mouseDown(int32_t button, gui::Point p, int32_t flags) override;
    void mouseUp(int32_t button, gui::Point p, int32_t flags) override;
    void resized() override;

    Item* row; // not owned
    int32_t index;
    Property<bool> showingInstance{this, false};
    gui::AnimatedFloatBool hover;
    gui::Button* maximizeButton = nullptr;                // child
    GenericPluginInstanceInterfaceProxy* proxy = nullptr; // child, below the maximize button
};

// The track colour as a tinted copy of the shared dot bitmap.
class TarnInstanceList::ColorIndicator : public gui::Control {
public:
    ColorIndicator(gui::UserInterface* ui, gui::Bitmap* dot);
    ~ColorIndicator() override;
    void propertyChanged(AbstractProperty* property) override;
    void backingScaleChanged() override;
    void recolor();

    Property<gui::Color> colour{this, gui::Color()};
    gui::Bitmap* dot;              // shared, not owned
    gui::Bitmap* tinted = nullptr; // owned
    gui::Image* image = nullptr;   // child
};
