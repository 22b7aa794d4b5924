// The two hosting test modules (tests/hosting-modules), each with its own
// copy of the framework and the editor libraries, loaded with local scope
// as a host loads two plug-in libraries.
#pragma once

#include <cstdint>
#include <string>

#include "framework/registry_loader.h"

namespace pluginuitest {

// Loads one module by base name, resolves its exported entry points into typed function pointers
// and gives up its own load reference when it ends. Check ok() before calling through any of the
// pointers, since construction reports no failure by itself.
class HostingModule {
public:
    using CreatePluginFn = void* (*)();
    using PluginFn = void (*)(void*);
    using NumberFn = int32_t (*)(void*);
    using OpenWindowFn = void* (*)(float, float);
    using ShowFn = void* (*)(void*, int32_t, float, float, float, float);
    using DropFn = void (*)(void*, void*);
    using AttachedFn = int32_t (*)(void*);
    using PointerFn = void (*)(void*, int32_t, float, float);

    explicit HostingModule(const char* baseName) : path(registrytest::modulePath(baseName)) {
        handle = registrytest::load(path);
        // After a failed load the pointers keep their null initialisers, so ok() answers false.
        if (!handle) return;
        createPlugin = find<CreatePluginFn>("mtHostingCreatePlugin");
        destroyPlugin = find<PluginFn>("mtHostingDestroyPlugin");
        instanceNumber = find<NumberFn>("mtHostingInstanceNumber");
        openWindow = find<OpenWindowFn>("mtHostingOpenWindow");
        closeWindow = find<PluginFn>("mtHostingCloseWindow");
        show = find<ShowFn>("mtHostingShow");
        drop = find<DropFn>("mtHostingDropProxy");
        attached = find<AttachedFn>("mtHostingAttached");
        drawFrame = find<PluginFn>("mtHostingDrawFrame");
        pointer = find<PointerFn>("mtHostingPointer");
    }
    ~HostingModule() { unload(); }
    // A copy would unload the same handle a second time.
    HostingModule(const HostingModule&) = delete;
    HostingModule& operator=(const HostingModule&) = delete;

    // The test's own reference; the module may stay loaded through others.
    void unload() {
        // The function pointers keep their old values here. Once nothing else holds the module
        // they must not be called; ok() already answers false because the handle is null.
        registrytest::unload(handle);
        handle = nullptr;
    }
    bool ok() const {
        return handle && createPlugin && destroyPlugin && instanceNumber && openWindow && closeWindow && show && drop &&
               attached && drawFrame && pointer;
    }

    std::string path;
    void* handle = nullptr;
    CreatePluginFn createPlugin = nullptr;
    PluginFn destroyPlugin = nullptr;
    NumberFn instanceNumber = nullptr;
    OpenWindowFn openWindow = nullptr;
    PluginFn closeWindow = nullptr;
    ShowFn show = nullptr;
    DropFn drop = nullptr;
    AttachedFn attached = nullptr;
    PluginFn drawFrame = nullptr;
    PointerFn pointer = nullptr;

private:
    template <typename F>
    F find(const char* name) {
        // The cast is unchecked: each alias above must match the signature of the module's
        // exported function, so change both together.
        return reinterpret_cast<F>(registrytest::symbol(handle, name));
    }
};

} // namespace pluginuitest
