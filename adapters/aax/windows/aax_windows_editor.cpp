/*
 * Opens the equalizer's editor inside the host's window and closes it again. attachView closes any
 * old view, checks the parent window, builds a WindowsInterface with its hooks and has
 * createInterface put the TarnInterface into it. The three view fields are set only once all of
 * that has worked, so the other methods can take a null field to mean that no view is open.
 * detachView undoes it in a fixed order.
 */
#include "adapters/aax/windows/aax_windows_editor.h"

#include <memory>
#include <new>
#include <string>

#include "engine/tarn_plugin.h"
#include "framework/generic_plugin.h"
#include "gui/root_control.h"
#include "gui/windows/gl_windows_control.h"
#include "gui/windows/windows_dpi.h"
#include "gui/windows/windows_interface.h"
#include "instance-list/tarn_instance_interface.h"
#include "interface/tarn_interface.h"

namespace {

// From the library's load on, instance lists of other editors in the process
// can show this library's instances.
[[maybe_unused]] const bool aaxWinInstanceInterfaces = (installTarnInstanceInterfaceFactory(), true);

} // namespace

bool AaxWindowsMessageHook::handleMessage(HWND, UINT, WPARAM, LPARAM, LRESULT&) { return false; }

void AaxWindowsMessageHook::adjustModifiers(uint32_t& flags) {
    // Without an editor, a container or a successful answer from the host, the window's own flags
    // stay as they are.
    IAaxViewContainer* container = editor ? editor->viewContainer : nullptr;
    uint32_t host = 0;
    if (container && container->getModifiers(host) == kAaxSuccess) flags = aaxAdjustedModifiers(flags, host);
}

IAaxEffectGui* AaxWindowsEditor::create() {
    // The product's windows draw with OpenGL where it serves.
    gui::useAcceleratedWindows();
    return new (std::nothrow) AaxWindowsEditor;
}

// The view must be closed here: once the base destructor runs, this class's detachView can no
// longer be reached by a virtual call.
AaxWindowsEditor::~AaxWindowsEditor() { detachView(); }

void AaxWindowsEditor::attachView() {
    detachView();
    if (!plugin || !viewContainer || viewContainer->getType() != kAaxViewContainerHwnd) return;
    HWND parent = static_cast<HWND>(viewContainer->getPtr());
    if (!parent || !IsWindow(parent)) return;
    gui::WindowsInterface* ui = nullptr;
    std::unique_ptr<AaxWindowsMessageHook> hook;
    try {
        const std::string adjustments = plugin->settings ? plugin->settings->scalingAdjustments.get() : std::string();
        hook = std::make_unique<AaxWindowsMessageHook>(this);
        ui = new gui::WindowsInterface(
            parent, gui::Rect(0.0f, 0.0f, float(plugin->interfaceWidth()), float(plugin->interfaceHeight())),
            adjustments);
    } catch (...) { return; }
    ui->mouseHook = this;
    // Lent as a raw pointer while the unique_ptr still owns the hook, so each early return below
    // frees it. release() passes it to messageHook once the view stands.
    ui->root->messageHook = hook.get();
    GenericPluginInterface* built = nullptr;
    try {
        built = createInterface(ui);
    } catch (...) {
        // The content took the window interface with it.
        return;
    }
    // createInterface has already deleted `ui` in this case, so nothing is left to free but the
    // hook.
    if (!built) return;
    interface = built;
    windowsInterface = ui;
    messageHook = hook.release();
}

GenericPluginInterface* AaxWindowsEditor::createInterface(gui::WindowsInterface* ui) {
    auto* product = dynamic_cast<TarnPlugin*>(plugin);
    if (!product) {
        delete ui;
        return nullptr;
    }
    // The storage first: only a running constructor takes `ui` over.
    void* storage = nullptr;
    try {
        storage = ::operator new(sizeof(TarnInterface));
    } catch (...) {
        delete ui;
        throw;
    }
    try {
        // The editor passes itself as the content's listener, so it has to outlive the content.
        return new (storage) TarnInterface(ui, product, this);
    } catch (...) {
        ::operator delete(storage);
        throw;
    }
}

void AaxWindowsEditor::detachView() {
    if (interface) {
        // A state that cannot be stored must not keep the view open.
        try {
            interface->storeInterfaceState();
        } catch (...) {}
        // Stops the render thread before the windows go.
        if (gui::RootControl* root = windowsInterface ? windowsInterface->rootControl() : nullptr) root->shutDown();
        // Takes the window interface with it, which is why windowsInterface is only cleared
        // afterwards and not deleted.
        delete interface;
    }
    interface = nullptr;
    windowsInterface = nullptr;
    // Goes after the windows, because their root control holds a plain pointer to it. Deleting
    // null is harmless when no view was open.
    delete messageHook;
    messageHook = nullptr;
}

bool AaxWindowsEditor::openViewScale(float& scale) const {
    if (!windowsInterface) return false;
    scale = windowsInterface->deviceBacking.scale();
    return true;
}

int32_t AaxWindowsEditor::parameterAtPosition(gui::Point p) {
    return interface ? interface->parameterAtPosition(p) : -1;
}

bool aaxMonitorScales(float& smallest) {
    return EnumDisplayMonitors(nullptr, nullptr, gui::smallestMonitorScale, LPARAM(&smallest)) != 0;
}

AaxCreateGui aaxEditorCreateProcedure() { return &AaxWindowsEditor::create; }
