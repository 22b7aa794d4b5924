/*
 * Answers the host's window calls for one plug-in instance and turns sizes between physical pixels
 * and logical units. The table functions that need the editor reach it through the adapter behind
 * the plug-in pointer, check the calling thread on the way, and answer false or do nothing when
 * there is none. Host sizes are divided by `displayScale()`, limited to what the plug-in allows
 * and multiplied back. The window comes into being in `setParent`; until then sizes go to the
 * plug-in and a scale waits in `hostScale`. A separate small record passes a DPI context from one
 * thread to another through two atomics.
 */
#include "adapters/clap/clap_gui.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "adapters/clap/clap_plugin_adapter.h"

namespace {

// A physical length of the host in logical units, or back; truncated toward
// zero and kept within what 32 bits (and the host's unsigned sizes) hold.
int64_t guiTruncate(double v) {
    // Written as a negation so that NaN, which fails the comparison, also ends up as 0.
    if (!(v > 0.0)) return 0;
    // The limit is tested before the cast, because converting a double that does not fit the
    // integer type is undefined. 1000.7 becomes 1000, and 5e9 becomes 4294967295.
    return v >= 4294967295.0 ? int64_t(4294967295) : int64_t(v);
}

bool guiIsWin32(const char* api) { return api && std::strcmp(api, CLAP_WINDOW_API_WIN32) == 0; }

// Null stands for a missing adapter as well as a missing editor, so callers need a single test.
// The thread check comes before the editor is looked at, so a call on the wrong thread is reported
// even when no editor exists.
ClapPluginEditor* guiEditorOf(const clap_plugin_t* p, const char* entryPoint) {
    ClapPluginAdapter* a = ClapPluginAdapter::from(p);
    if (!a) return nullptr;
    a->checkMainThread(entryPoint);
    return a->editor.get();
}

bool CLAP_ABI guiIsApiSupported(const clap_plugin_t* p, const char* api, bool isFloating) {
    return guiIsWin32(api) && !isFloating;
}

bool CLAP_ABI guiGetPreferredApi(const clap_plugin_t* p, const char** api, bool* isFloating) {
    if (!api || !isFloating) return false;
    *api = CLAP_WINDOW_API_WIN32;
    *isFloating = false;
    return true;
}

bool CLAP_ABI guiCreate(const clap_plugin_t* p, const char* api, bool isFloating) {
    ClapPluginAdapter* a = ClapPluginAdapter::from(p);
    if (!a) return false;
    a->checkMainThread("gui.create");
    // One editor per instance; a second create leaves the first alone.
    if (!a->plugin || a->editor || !clapEditorFactory || !guiIsApiSupported(p, api, isFloating)) return false;
    // The factory may return null; the editor then stays empty and the host is told that create
    // failed.
    a->editor.reset(clapEditorFactory(a));
    return a->editor != nullptr;
}

void CLAP_ABI guiDestroy(const clap_plugin_t* p) {
    ClapPluginAdapter* a = ClapPluginAdapter::from(p);
    if (!a) return;
    a->checkMainThread("gui.destroy");
    // With no editor this does nothing, so a destroy without a create, or a second one, has no
    // effect.
    a->editor.reset();
}

bool CLAP_ABI guiSetScale(const clap_plugin_t* p, double scale) {
    ClapPluginEditor* e = guiEditorOf(p, "gui.set_scale");
    return e && e->setScale(scale);
}

bool CLAP_ABI guiGetSize(const clap_plugin_t* p, uint32_t* width, uint32_t* height) {
    ClapPluginEditor* e = guiEditorOf(p, "gui.get_size");
    return e && e->getSize(width, height);
}

bool CLAP_ABI guiCanResize(const clap_plugin_t* p) {
    ClapPluginAdapter* a = ClapPluginAdapter::from(p);
    ClapPluginEditor* e = guiEditorOf(p, "gui.can_resize");
    // `e` is tested first: it can be non-null only when `a` is, which is what allows `a` to be
    // dereferenced here.
    return e && a->plugin && a->plugin->isResizable();
}

// Leaves `hints` untouched; the host learns the limits from what `guiAdjustSize` writes back.
bool CLAP_ABI guiGetResizeHints(const clap_plugin_t* p, clap_gui_resize_hints_t* hints) { return false; }

bool CLAP_ABI guiAdjustSize(const clap_plugin_t* p, uint32_t* width, uint32_t* height) {
    ClapPluginEditor* e = guiEditorOf(p, "gui.adjust_size");
    return e && e->adjustSize(width, height);
}

bool CLAP_ABI guiSetSize(const clap_plugin_t* p, uint32_t width, uint32_t height) {
    ClapPluginEditor* e = guiEditorOf(p, "gui.set_size");
    return e && e->setSize(width, height);
}

bool CLAP_ABI guiSetParent(const clap_plugin_t* p, const clap_window_t* window) {
    ClapPluginEditor* e = guiEditorOf(p, "gui.set_parent");
    return e && e->setParent(window);
}

bool CLAP_ABI guiSetTransient(const clap_plugin_t* p, const clap_window_t* window) {
    ClapPluginEditor* e = guiEditorOf(p, "gui.set_transient");
    return e && e->setTransient(window);
}

void CLAP_ABI guiSuggestTitle(const clap_plugin_t* p, const char* title) {
    if (ClapPluginEditor* e = guiEditorOf(p, "gui.suggest_title")) e->suggestTitle(title);
}

bool CLAP_ABI guiShow(const clap_plugin_t* p) {
    ClapPluginEditor* e = guiEditorOf(p, "gui.show");
    return e && e->show();
}

bool CLAP_ABI guiHide(const clap_plugin_t* p) {
    ClapPluginEditor* e = guiEditorOf(p, "gui.hide");
    return e && e->hide();
}

// The entries are matched by position to the members of `clap_plugin_gui_t`. Some neighbours share
// a signature, show and hide for example, so a swapped pair would still compile.
const clap_plugin_gui_t kGuiTable = {
    guiIsApiSupported, guiGetPreferredApi, guiCreate,         guiDestroy,    guiSetScale,
    guiGetSize,        guiCanResize,       guiGetResizeHints, guiAdjustSize, guiSetSize,
    guiSetParent,      guiSetTransient,    guiSuggestTitle,   guiShow,       guiHide};

} // namespace

const clap_plugin_gui_t& clapGuiTable() { return kGuiTable; }

ClapPluginEditor::ClapPluginEditor(ClapPluginAdapter* a, const ClapEditorServices& s) : adapter(a), services(s) {}

ClapPluginEditor::~ClapPluginEditor() {
    if (!window) return;
    window->storeInterfaceState();
    // The render thread has to end while the objects it draws from still exist, hence before the
    // reset.
    window->shutDown();
    window.reset();
}

// Tested from the top down, so the first threshold passed decides: 1.5 fails 1.6, passes 1.4 and
// gives 1.5. Anything up to 1.2, and NaN, which fails every comparison, gives 1.
float ClapPluginEditor::hostScaleStep(float scale) {
    if (scale > 2.6f) return 3.0f;
    if (scale > 2.4f) return 2.5f;
    if (scale > 2.2f) return 2.25f;
    if (scale > 1.8f) return 2.0f;
    if (scale > 1.6f) return 1.75f;
    if (scale > 1.4f) return 1.5f;
    if (scale > 1.2f) return 1.25f;
    return 1.0f;
}

// The first source that answers wins: the open window, then the override, then a scale worked out
// from the system scale. An override closer to zero than the tiny threshold counts as none.
float ClapPluginEditor::displayScale() {
    if (window) return window->backingScale();
    const float override = services.displayScaleOverride ? services.displayScaleOverride() : 0.0f;
    if (std::fabs(override) > 1.0f / 8388608.0f) return override;
    float system = scale();
    // `scale()` is 0 until the host has set one; the monitors are asked instead, or 1 is used when
    // that service is absent.
    if (system == 0.0f) system = services.smallestMonitorScale ? services.smallestMonitorScale() : 1.0f;
    GenericPlugin* plugin = adapter ? adapter->plugin.get() : nullptr;
    const std::string adjustments =
        plugin && plugin->settings ? plugin->settings->scalingAdjustments.get() : std::string();
    return services.backingScale ? services.backingScale(system, adjustments) : hostScaleStep(system);
}

void ClapPluginEditor::showParameterContextMenu(int32_t index, gui::Point p) {
    const clap_host_context_menu_t* menu = adapter ? adapter->hostContextMenu : nullptr;
    if (!menu || !menu->can_popup || !menu->popup || !menu->can_popup(adapter->host)) return;
    const double s = displayScale();
    const clap_context_menu_target_t target{CLAP_CONTEXT_MENU_TARGET_KIND_PARAM, clap_id(index)};
    // Clamped as a double before the cast, since an out-of-range conversion is undefined. At scale
    // 1.5 a coordinate of 100.5 gives 150.75 and is passed on as 150.
    const auto coordinate = [s](float v) { return int32_t(std::clamp(double(v) * s, -2147483648.0, 2147483647.0)); };
    menu->popup(adapter->host, &target, 0, coordinate(p.x), coordinate(p.y));
}

bool ClapPluginEditor::requestResize(int32_t width, int32_t height) {
    if (!window) return false;
    const clap_host_gui_t* gui = adapter ? adapter->hostGui : nullptr;
    if (!gui || !gui->request_resize) return false;
    const double s = displayScale();
    // Nothing is resized here; the host's answer is simply returned. 800 by 600 logical units at
    // scale 1.25 are asked for as 1000 by 750.
    return gui->request_resize(adapter->host, uint32_t(guiTruncate(width * s)), uint32_t(guiTruncate(height * s)));
}

bool ClapPluginEditor::setScale(double requested) {
    if (services.displayScaleOverride && std::fabs(services.displayScaleOverride()) > 1.0f / 8388608.0f) return false;
    // NaN, infinities, zero and negative scales are no scale at all.
    if (!std::isfinite(requested) || !(requested > 0.0)) return false;
    const float scale = float(requested);
    // The step is stored and applied even when the answer is false: 1.3 is kept as 1.25 and, being
    // 0.05 away from it, returns false.
    hostScale = hostScaleStep(scale);
    if (window) window->setHostScale(hostScale);
    return std::fabs(hostScale - scale) <= 0.01f;
}

bool ClapPluginEditor::setParent(const clap_window_t* parent) {
    if (!parent || !guiIsWin32(parent->api) || !parent->win32) return false;
    if (window) {
        // A later call moves the open window instead of building a second interface.
        window->reparent(parent->win32);
        return true;
    }
    // Nothing thrown while the interface is built may reach the host; what
    // was built is freed on the way out.
    try {
        window = openWindow(parent->win32);
    } catch (...) {
        window.reset();
        return false;
    }
    // Null when `openWindow` had no window to offer, as in the base class.
    return window != nullptr;
}

bool ClapPluginEditor::show() {
    if (!window) return false;
    window->setVisible(true);
    return true;
}

bool ClapPluginEditor::hide() {
    if (!window) return false;
    window->setVisible(false);
    return true;
}

void ClapPluginEditor::limitLogicalSize(int64_t& width, int64_t& height) {
    GenericPlugin* plugin = adapter ? adapter->plugin.get() : nullptr;
    if (!plugin) return;
    int64_t maxWidth = 16000, maxHeight = 12000;
    if (plugin->settings) {
        maxWidth = plugin->settings->interfaceWidth.maximum;
        maxHeight = plugin->settings->interfaceHeight.maximum;
    }
    // Cut to the maximum before the cast, because `guiTruncate` can deliver 4294967295, which an
    // `int32_t` cannot hold.
    int32_t w = int32_t(std::min(width, maxWidth)), h = int32_t(std::min(height, maxHeight));
    plugin->minimumInterfaceSize(w, h);
    // Limited a second time, so that the maximum wins if the plug-in's minimum is larger than it.
    width = std::min<int64_t>(w, maxWidth);
    height = std::min<int64_t>(h, maxHeight);
}

bool ClapPluginEditor::getSize(uint32_t* width, uint32_t* height) {
    GenericPlugin* plugin = adapter ? adapter->plugin.get() : nullptr;
    if (!width || !height || !plugin) return false;
    const double s = displayScale();
    *width = uint32_t(guiTruncate(plugin->interfaceWidth() * s));
    *height = uint32_t(guiTruncate(plugin->interfaceHeight() * s));
    return true;
}

bool ClapPluginEditor::adjustSize(uint32_t* width, uint32_t* height) {
    if (!width || !height || !adapter || !adapter->plugin) return false;
    const double s = displayScale();
    // The round trip through logical units loses fractions: 1001 pixels at scale 1.5 become 667
    // units and come back as 1000. Both results are written in any case, and true means the host's
    // size came through unchanged.
    int64_t w = guiTruncate(*width / s), h = guiTruncate(*height / s);
    limitLogicalSize(w, h);
    const uint32_t adjustedWidth = uint32_t(guiTruncate(w * s));
    const uint32_t adjustedHeight = uint32_t(guiTruncate(h * s));
    const bool fitted = adjustedWidth == *width && adjustedHeight == *height;
    *width = adjustedWidth;
    *height = adjustedHeight;
    return fitted;
}

bool ClapPluginEditor::setSize(uint32_t width, uint32_t height) {
    GenericPlugin* plugin = adapter ? adapter->plugin.get() : nullptr;
    if (!plugin) return false;
    const double s = displayScale();
    int64_t w = guiTruncate(width / s), h = guiTruncate(height / s);
    limitLogicalSize(w, h);
    // Without a window the size is kept in the plug-in, from which `openWindow` takes it later.
    if (window)
        window->setLogicalSize(int32_t(w), int32_t(h));
    else
        plugin->storeInterfaceSize(int32_t(w), int32_t(h));
    return true;
}

// The release store of the context comes last: a thread that reads this context with acquire also
// sees the time written before it.
void DpiContextHandover::record(void* c, uint32_t now) {
    time.store(now, std::memory_order_relaxed);
    context.store(c, std::memory_order_release);
}

void* DpiContextHandover::contextFor(uint32_t now) const {
    void* c = context.load(std::memory_order_acquire);
    if (!c) return nullptr;
    // The unsigned difference survives the wrap of the counter: recorded at 4294967290 and asked
    // at 10, the age is 16. An age of 199 still gets the context, 200 does not.
    return uint32_t(now - time.load(std::memory_order_relaxed)) < kWindowMs ? c : nullptr;
}

DpiContextHandover& dpiContextHandover() {
    static DpiContextHandover record;
    return record;
}
