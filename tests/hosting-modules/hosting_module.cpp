// A loadable module holding its own copy of the framework and the editor
// libraries, as each plug-in library does: its plug-ins can be shown by
// another module's window, and its windows can show another module's
// plug-ins. The test program loads two of them.
#include <cstdint>
#include <memory>
#include <vector>

#include "base/module.h"
#include "framework/instance_proxy.h"
#include "gui/animation.h"
#include "gui/bitmap.h"
#include "gui/canvas.h"
#include "gui/root_control.h"
#include "gui/ui_fixture.h"
#include "plugin-ui/generic_plugin_interface_base.h"
#include "plugin-ui/hosting_fixture.h"
#include "plugin-ui/instance-hosting/instance_interface_host.h"
#include "plugin-ui/instance-hosting/instance_interface_proxy.h"

#if defined(_WIN32)
#define MT_HOSTING_EXPORT extern "C" __declspec(dllexport)
// The entry point stores the module handle as a plug-in library's does.
extern "C" int __stdcall DllMain(void* instance, unsigned long reason, void*) {
    if (reason == 1) libraryModuleHandle = instance;
    return 1;
}
#else
#define MT_HOSTING_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

// A plug-in object of this module in the instance list that every module of
// the process shares, as the product's plug-ins are.
std::unique_ptr<pluginuitest::HostingTestPlugin> makeHostingPlugin() {
    auto plugin = std::make_unique<pluginuitest::HostingTestPlugin>();
    plugin->flags |= GenericPluginInfo::SharedInstanceList;
    plugin->initialize();
    return plugin;
}

// A showing window without a platform window: its interface over a plug-in
// of this module, a host, and the proxies of the instances it shows.
struct ShowingWindow {
    explicit ShowingWindow(float width, float height) {
        plugin = makeHostingPlugin();
        auto* ui = new guitest::TestInterface(clock);
        ui->root->setBounds(0, 0, width, height);
        editor = std::make_unique<GenericPluginInterfaceBase>(ui, plugin.get());
        editor->setAnimator(new gui::Animator(ui, [this] { return clock.now; }));
        host = std::make_unique<GenericPluginInstanceInterfaceHost>(editor.get());
        frame = std::make_unique<gui::Bitmap>(&ui->deviceBacking);
        frame->setLogicalSize(width, height);
    }
    ~ShowingWindow() {
        proxies.clear();
        host.reset();
        frame.reset();
        editor.reset();
        plugin->shutdown();
        plugin.reset();
    }
    guitest::TestInterface* ui() const { return static_cast<guitest::TestInterface*>(editor->ui); }

    guitest::FakeClock clock;
    std::unique_ptr<pluginuitest::HostingTestPlugin> plugin;
    std::unique_ptr<GenericPluginInterfaceBase> editor;
    std::unique_ptr<GenericPluginInstanceInterfaceHost> host;
    std::unique_ptr<gui::Bitmap> frame;
    std::vector<std::unique_ptr<GenericPluginInstanceInterfaceProxy>> proxies;
};

} // namespace

// A plug-in object of this module, joined to the process-wide instance list.
MT_HOSTING_EXPORT void* mtHostingCreatePlugin() { return makeHostingPlugin().release(); }

// Ends the plug-in object as a host does: shutdown, then deletion.
MT_HOSTING_EXPORT void mtHostingDestroyPlugin(void* plugin) {
    auto* p = static_cast<pluginuitest::HostingTestPlugin*>(plugin);
    p->shutdown();
    delete p;
}

MT_HOSTING_EXPORT int32_t mtHostingInstanceNumber(void* plugin) {
    return static_cast<pluginuitest::HostingTestPlugin*>(plugin)->instanceNumber();
}

MT_HOSTING_EXPORT void* mtHostingOpenWindow(float width, float height) { return new ShowingWindow(width, height); }

MT_HOSTING_EXPORT void mtHostingCloseWindow(void* window) { delete static_cast<ShowingWindow*>(window); }

// A proxy for the instance with that number at the rectangle, or null when
// the instance is not in the list; a proxy is made either way.
MT_HOSTING_EXPORT void* mtHostingShow(void* window, int32_t number, float x, float y, float w, float h) {
    auto* win = static_cast<ShowingWindow*>(window);
    GenericPluginInstanceProxy instance;
    instance.attachToInstance(number);
    auto proxy = std::make_unique<GenericPluginInstanceInterfaceProxy>(win->host.get(), &instance);
    proxy->setBounds(x, y, w, h);
    proxy->parent.set(win->ui()->root);
    win->proxies.push_back(std::move(proxy));
    return win->proxies.back().get();
}

MT_HOSTING_EXPORT void mtHostingDropProxy(void* window, void* proxy) {
    auto* win = static_cast<ShowingWindow*>(window);
    std::erase_if(win->proxies, [&](const auto& p) { return p.get() == proxy; });
}

// 1 attached, 0 detached, -1 nothing shown.
MT_HOSTING_EXPORT int32_t mtHostingAttached(void* proxy) {
    IGenericPluginInstanceInterface* shown = static_cast<GenericPluginInstanceInterfaceProxy*>(proxy)->hosted;
    return shown ? (shown->isAttached() ? 1 : 0) : -1;
}

// One frame as a render thread draws it: under the root lock, the animator's
// tick (every proxy's frame update) and the whole tree into the frame bitmap.
MT_HOSTING_EXPORT void mtHostingDrawFrame(void* window) {
    auto* win = static_cast<ShowingWindow*>(window);
    gui::RootControl* root = win->ui()->root;
    ScopedLock hold(root);
    win->clock.now += 16;
    win->editor->animator->onTick();
    gui::Canvas* canvas = win->frame->canvas;
    canvas->origin.assign(gui::Point());
    canvas->opacity.assign(255);
    canvas->clip.assign(win->frame->logicalRect());
    root->drawTree(canvas);
}

// One window message of pointer input at (x, y): step 0 move, 1 press, 2 release.
MT_HOSTING_EXPORT void mtHostingPointer(void* window, int32_t step, float x, float y) {
    auto* win = static_cast<ShowingWindow*>(window);
    gui::RootControl* root = win->ui()->root;
    gui::RootControl::MessageScope scope(root);
    if (step == 1)
        root->handleMouseDown(0, {x, y}, gui::ModLeftButton);
    else if (step == 2)
        root->handleMouseUp(0, {x, y}, 0);
    else
        root->handleMouseMove({x, y}, 0);
}
