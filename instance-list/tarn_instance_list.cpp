#include "instance-list/tarn_instance_list.h"

#include "instance-list/tarn_instance_list_item.h"
#include "plugin-ui/generic_plugin_interface.h"

TarnInstanceList::TarnInstanceList(GenericPluginInterface* o, TarnController* c)
    : gui::AnimatedControl(o->ui, nullptr), owner(o), controller(c) {}

TarnInstanceList::~TarnInstanceList() = default;

void TarnInstanceList::propertyChanged(AbstractProperty* property) { gui::AnimatedControl::propertyChanged(property); }
bool TarnInstanceList::keyPressed(int32_t, int32_t, int32_t) { return false; }
void TarnInstanceList::paint(gui::Canvas*) {}
void TarnInstanceList::resized() {}
void TarnInstanceList::tick() {}
void TarnInstanceList::presetSelected(PresetInfo*) {}
void TarnInstanceList::rebuildItems() {}
void TarnInstanceList::clearItems() {}
bool TarnInstanceList::itemsMatchInstances() { return true; }
void TarnInstanceList::visibilityChanged() {}
void TarnInstanceList::updateBarControls() {}
void TarnInstanceList::showIncompatibleWarning() {}
void TarnInstanceList::updateCollisionReference() {}
void TarnInstanceList::updateMaxHeaderValue() {}
IGenericPluginInstance* TarnInstanceList::showingInstance() { return nullptr; }
float TarnInstanceList::itemHeight() { return 60.0f; }
float TarnInstanceList::zoomScale() { return 1.0f; }
float TarnInstanceList::maximumItemHeight() { return 200.0f; }
void TarnInstanceList::applyItemHeights() {}
void TarnInstanceList::setMaximizedItem(int32_t) {}
void TarnInstanceList::autoZoomTo(float) {}
void TarnInstanceList::cancelInstanceActions(int32_t) {}
void TarnInstanceList::setFilterText(const std::string&) {}
void TarnInstanceList::applyFilter() {}
void TarnInstanceList::dropFile(gui::Point, const std::string&) {}
void TarnInstanceList::scrollPositionChanged(void*) {}
void TarnInstanceList::updateVisibleItems() {}
void TarnInstanceList::updateFadeEdges() {}
void TarnInstanceList::placeSizeButton() {}
void TarnInstanceList::storeSettings() {}
void TarnInstanceList::interfaceExpandRequested(void*) {}
void TarnInstanceList::interfaceExpandEnded(void*) {}
void TarnInstanceList::pinItem(Item*, int32_t) {}
void TarnInstanceList::unpinItem(Item*) {}
void TarnInstanceList::pinMatchingItems(uint32_t) {}
void TarnInstanceList::pinnedSetChanged() {}
