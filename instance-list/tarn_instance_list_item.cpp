#include "instance-list/tarn_instance_list_item.h"

#include "gui/user_interface.h"

TarnInstanceList::Item::Item(TarnInstanceList* l, int32_t i, const std::string&)
    : gui::Control(l->userInterface), list(l), index(i), highlight(l->animator, this) {}
TarnInstanceList::Item::~Item() = default;

void TarnInstanceList::Item::propertyChanged(AbstractProperty* property) { gui::Control::propertyChanged(property); }
void TarnInstanceList::Item::cancelMouse() { gui::Control::cancelMouse(); }
void TarnInstanceList::Item::mouseDown(int32_t button, gui::Point p, int32_t flags) {
    gui::Control::mouseDown(button, p, flags);
}
void TarnInstanceList::Item::mouseExited() { gui::Control::mouseExited(); }
void TarnInstanceList::Item::mouseMoved(gui::Point p, int32_t flags) { gui::Control::mouseMoved(p, flags); }
void TarnInstanceList::Item::resized() {}
void TarnInstanceList::Item::addInstance(IGenericPluginInstance*) {}
void TarnInstanceList::Item::clear() {}
void TarnInstanceList::Item::showEmptyListHint() {}
bool TarnInstanceList::Item::matchesInstances(const InstanceProxyList&, size_t&) { return true; }
void TarnInstanceList::Item::attachInstances() {}
void TarnInstanceList::Item::detachInstances() {}
void TarnInstanceList::Item::refreshAttachment() {}
void TarnInstanceList::Item::setVisibleInList(bool) {}
bool TarnInstanceList::Item::isHintRow() const { return false; }
void TarnInstanceList::Item::scrollToInstance(int32_t) {}
void TarnInstanceList::Item::scrollStripTo(int32_t, bool) {}
int32_t TarnInstanceList::Item::instanceIndexAt(float) { return -1; }
void TarnInstanceList::Item::highlightInstance(int32_t, bool) {}
int32_t TarnInstanceList::Item::detailLevel(float) { return 0; }
int32_t TarnInstanceList::Item::detailLevel() const { return 0; }
gui::BasicRect<float> TarnInstanceList::Item::contentRect(float) { return {}; }
gui::BasicRect<float> TarnInstanceList::Item::ownInstanceRect() { return {}; }
void TarnInstanceList::Item::layoutControls() {}
void TarnInstanceList::Item::layoutStrip() {}
float TarnInstanceList::Item::layoutContainers(float, bool) { return 0.0f; }
void TarnInstanceList::Item::setCollisionReferenceItem(Item*) {}
void TarnInstanceList::Item::updateCollisionSources() {}
void TarnInstanceList::Item::collisionButtonClicked(void*) {}
void TarnInstanceList::Item::updateButtonOpacity() {}
void TarnInstanceList::Item::setControlsVisible(bool) {}
void TarnInstanceList::Item::applySharedHeaderValue() {}
float TarnInstanceList::Item::maximumHeaderValue() { return -1.0f; }
void TarnInstanceList::Item::updateAnalyzerResolution() {}
void TarnInstanceList::Item::cancelHiddenInstances() {}
void TarnInstanceList::Item::copyNameToLabel(void*) {}
void TarnInstanceList::Item::pinSimilarColors() {}
bool TarnInstanceList::Item::hitsContent(gui::Point) { return false; }
void TarnInstanceList::Item::pointerLeft() {}
void TarnInstanceList::Item::relayMouseMove(gui::Control*, gui::Point) {}

TarnInstanceList::InstanceContainer::InstanceContainer(Item* r, int32_t i)
    : gui::Control(r->userInterface), row(r), index(i), hover(r->list->animator, this) {}
TarnInstanceList::InstanceContainer::~InstanceContainer() = default;
void TarnInstanceList::InstanceContainer::propertyChanged(AbstractProperty* property) {
    gui::Control::propertyChanged(property);
}
void TarnInstanceList::InstanceContainer::paint(gui::Canvas*) {}
void TarnInstanceList::InstanceContainer::updateMaximizeButton() {}

TarnInstanceList::ColorIndicator::ColorIndicator(gui::UserInterface* u, gui::Bitmap* d) : gui::Control(u), dot(d) {}
TarnInstanceList::ColorIndicator::~ColorIndicator() = default;
void TarnInstanceList::ColorIndicator::propertyChanged(AbstractProperty* property) {
    gui::Control::propertyChanged(property);
}
void TarnInstanceList::ColorIndicator::backingScaleChanged() { gui::Control::backingScaleChanged(); }
void TarnInstanceList::ColorIndicator::recolor() {}

float TarnInstanceList::labelColumnWidth() { return 0.0f; }
