// The hosted interface's parts: the shared bitmap list, the user interface,
// the root, the timers and the base of the content controls.
#include <map>

#include "plugin-ui/instance-hosting/generic_plugin_instance_interface.h"
#include "plugin-ui/instance-hosting/hosted_text.h"

namespace {

// One list per host that shows interfaces of this library; guarded by the
// library's hosting lock.
std::map<IGenericPluginInstanceInterfaceHost*, InstanceBitmapResourceList*>& hostBitmapLists() {
    // Holds plain pointers and no references: an entry lasts as long as its list, whose destructor
    // removes it.
    static std::map<IGenericPluginInstanceInterfaceHost*, InstanceBitmapResourceList*> lists;
    return lists;
}

} // namespace

// ---------------------------------------------------------------- bitmaps

InstanceBitmapResourceList::InstanceBitmapResourceList(IGenericPluginInstanceInterfaceHost* host)
    : gui::BitmapResourceList(nullptr), key(host) {}

InstanceBitmapResourceList* InstanceBitmapResourceList::acquire(IGenericPluginInstanceInterfaceHost* host) {
    // Search and insertion share one hold of the lock, so two interfaces opening for the same host
    // cannot both miss and create two lists.
    ScopedLock guard(interfaceHostingLock());
    auto& lists = hostBitmapLists();
    auto found = lists.find(host);
    if (found != lists.end()) {
        // A second interface on the same host adds a reference to the existing list, while a new
        // list is returned without one, its creator keeping the reference it was born with. Either
        // way the caller has one reference to give back.
        found->second->addReference();
        return found->second;
    }
    auto* list = new InstanceBitmapResourceList(host);
    lists.emplace(host, list);
    return list;
}

// Adds no reference, unlike `acquire`: the result may be used only while somebody else keeps the
// list alive. Null means that no interface has a list for this host.
InstanceBitmapResourceList* InstanceBitmapResourceList::find(IGenericPluginInstanceInterfaceHost* host) {
    ScopedLock guard(interfaceHostingLock());
    auto& lists = hostBitmapLists();
    auto found = lists.find(host);
    return found == lists.end() ? nullptr : found->second;
}

InstanceBitmapResourceList::~InstanceBitmapResourceList() {
    ScopedLock guard(interfaceHostingLock());
    auto& lists = hostBitmapLists();
    auto found = lists.find(key);
    // The comparison keeps a different list registered under the same host from being removed by
    // this one's end.
    if (found != lists.end() && found->second == this) lists.erase(found);
}

// ---------------------------------------------------------- user interface

InstanceUserInterface::InstanceUserInterface(InstanceBitmapResourceList* bitmaps, uint32_t uiThread,
                                             IGenericPluginInstanceInterfaceHost* h)
    : gui::UserInterface(bitmaps, uiThread, new InstancePlatformDelegate(this)), host(h) {}

InstanceUserInterface::~InstanceUserInterface() = default;

gui::Text* InstancePlatformDelegate::createText() { return createHostedText(&userInterface->deviceBacking); }

// Hosted controls get timers driven by the host's pool, so their ticks come from the showing
// window and not from a timer of the hosted side.
gui::Timer* InstanceUserInterface::createTimer() { return new InstanceTimer(this, host); }

void* InstanceUserInterface::nativeWindow() { return host->nativeWindow(); }

gui::RootControl* InstanceUserInterface::rootControl() { return root; }

bool InstanceUserInterface::isActiveWindow() { return host->isActive(); }

// -------------------------------------------------------------------- root

InstanceRootControl::InstanceRootControl(InstanceUserInterface* ui, IGenericPluginInstanceInterface* o, ILock* l)
    : gui::RootControl(ui), owner(o), interfaceLock(l), marker(ui) {
    marker.parent.set(this);
    marker.visible.assign(false);
}

InstanceRootControl::~InstanceRootControl() {
    // A depth still held goes back through the host while this override runs.
    shutDown();
    // The marker is a member: it leaves the tree before the root goes.
    marker.parent.set(nullptr);
}

// The hosted tree has no lock of its own here: it enters the showing root's lock through the host,
// so both trees are guarded together.
void InstanceRootControl::lock() { static_cast<InstanceUserInterface*>(userInterface)->host->lock(); }

void InstanceRootControl::unlock() { static_cast<InstanceUserInterface*>(userInterface)->host->unlock(); }

// Gives up both locks around a modal loop. The interface lock is released once, whatever the
// depth: if the host reports 3, one unlock follows here, and `resumeLock(3)` later takes it once
// again. With depth 0 the interface lock is left alone. The returned depth must be handed to
// `resumeLock` unchanged, or the two locks no longer balance.
int32_t InstanceRootControl::suspendLock() {
    const int32_t depth = static_cast<InstanceUserInterface*>(userInterface)->host->suspendLock();
    if (depth > 0 && interfaceLock) interfaceLock->unlock();
    return depth;
}

void InstanceRootControl::resumeLock(int32_t depth) {
    // The showing root's lock is restored first, and only then the interface lock.
    static_cast<InstanceUserInterface*>(userInterface)->host->resumeLock(depth);
    if (depth > 0 && interfaceLock) interfaceLock->lock();
}

// Capture is kept at two levels: this root remembers which control has it, while the host learns
// only which interface does. A null control passes null on, which ends the capture there too.
void InstanceRootControl::setMouseCapture(gui::Control* control) {
    gui::RootControl::setMouseCapture(control);
    static_cast<InstanceUserInterface*>(userInterface)->host->setMouseCapture(control ? owner : nullptr);
}

// ------------------------------------------------------------------ timers

InstanceTimer::InstanceTimer(gui::UserInterface* ui, IGenericPluginInstanceInterfaceHost* h)
    : gui::Timer(ui), host(h) {}

InstanceTimer::~InstanceTimer() {
    if (hostTimer) {
        host->releaseTimer(hostTimer);
        hostTimer = nullptr;
    }
}

void InstanceTimer::start() {
    // A restart hands the old host timer back before asking for another, so at most one is held
    // and the new one takes the current interval.
    if (hostTimer) host->releaseTimer(hostTimer);
    hostTimer = host->acquireTimer(interval.value, this, 0);
}

void InstanceTimer::stop() {
    if (!hostTimer) return;
    host->releaseTimer(hostTimer);
    // Forgetting the pointer keeps the destructor or a second `stop` from releasing the same host
    // timer twice.
    hostTimer = nullptr;
}

void InstanceTimer::callback(intptr_t) {
    // Once the shown plug-in object is gone the hosted tree's timers do
    // nothing, since their work (the Animator's idle among it) may reach the
    // plug-in; under the interface lock, so the end cannot come mid-tick.
    InstanceRootControl* root = static_cast<InstanceUserInterface*>(userInterface)->root;
    // Without a root, an owner or an interface lock there is nothing to test attachment against,
    // so the tick goes straight through.
    if (!root || !root->owner || !root->interfaceLock) {
        tick.notify(this);
        return;
    }
    ScopedLock guard(root->interfaceLock);
    // Tested only once the lock is held; an answer obtained earlier could be out of date by the
    // time the tick runs.
    if (root->owner->isAttached()) tick.notify(this);
}

// -------------------------------------------------------- content control

GenericPluginInstanceInterfaceControl::GenericPluginInstanceInterfaceControl(GenericPluginInterfaceBase* owner)
    : gui::Control(owner->ui),
      headerOpacity(this, 0.0f),
      instanceColour(this, gui::Color()),
      contentInsets(this, gui::BasicRect<float>()),
      instanceLayout(this, IGenericPluginInstanceInterface::LayoutUnset),
      auxiliaryValue(this, -1.0f),
      referenceInstance(this, -1),
      instanceInterface(owner) {}

GenericPluginInstanceInterfaceControl::~GenericPluginInstanceInterfaceControl() = default;

// These defaults suit a control that shows nothing: requests are ignored and queries give null, -1
// or false. The proxy overrides them except for this method and `parameterChanged`, which
// therefore stay without effect there.
void GenericPluginInstanceInterfaceControl::loadDroppedFile(gui::Point, const char*) {}

SpectrumSource* GenericPluginInstanceInterfaceControl::spectrumMeasurement() { return nullptr; }

float GenericPluginInstanceInterfaceControl::headerParameterValue() { return -1.0f; }

bool GenericPluginInstanceInterfaceControl::cancelAction(int32_t) { return false; }

void GenericPluginInstanceInterfaceControl::setAnalyzerResolution(int32_t, double, double) {}

void GenericPluginInstanceInterfaceControl::setCollisionReference(SpectrumSource*, gui::Color) {}

void GenericPluginInstanceInterfaceControl::parameterChanged(int32_t) {}
