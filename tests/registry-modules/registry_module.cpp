// A loadable module holding its own copy of the framework, as each plug-in
// library does: the cross-library registry tests load two of them.
#include <cstring>
#include <memory>
#include <string>

#include "base/module.h"
#include "framework/instance_list.h"
#include "framework/instance_proxy.h"
#include "framework/test_instance.h"
#include "framework/test_processor.h"

#if defined(_WIN32)
#define MT_REGISTRY_EXPORT extern "C" __declspec(dllexport)
// The entry point stores the module handle as a plug-in library's does.
extern "C" int __stdcall DllMain(void* instance, unsigned long reason, void*) {
    if (reason == 1) libraryModuleHandle = instance;
    return 1;
}
#else
#define MT_REGISTRY_EXPORT extern "C" __attribute__((visibility("default")))
#endif

using frameworktest::TestInstance;

namespace {
int32_t copyOut(const std::string& text, char* out, int32_t size) {
    if (out && size > 0) {
        const size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
        std::memcpy(out, text.data(), n);
        out[n] = 0;
    }
    return static_cast<int32_t>(text.size());
}
} // namespace

// A plug-in object's start-up: join the shared list, take a number, make the
// name unique.
MT_REGISTRY_EXPORT void* mtRegistryCreate(const char* name, int32_t version, const char* product) {
    auto* instance = new TestInstance(name, version, product);
    instance->join(GenericPluginInfo::SharedInstanceList);
    instance->makeNameUnique();
    return instance;
}

MT_REGISTRY_EXPORT void mtRegistryDestroy(void* handle) {
    auto* instance = static_cast<TestInstance*>(handle);
    instance->leave();
    delete instance;
}

MT_REGISTRY_EXPORT int32_t mtRegistryListCount() {
    IGenericPluginInstanceList* list = libraryInstanceList();
    if (!list) return 0;
    ScopedLock guard(list);
    return list->count();
}

// "name#number;..." for the instances this library can show, then "|" and
// the products it can only name.
MT_REGISTRY_EXPORT int32_t mtRegistryDescribe(char* out, int32_t size) {
    InstanceProxyList all = collectInstanceProxies(nullptr, 0);
    std::string text;
    for (const auto& p : all.proxies)
        text += std::string(p->instanceName()) + "#" + std::to_string(p->instanceNumber()) + ";";
    text += "|";
    for (const std::string& product : all.otherVersionProducts) text += product + ";";
    return copyOut(text, out, size);
}

// One host block of this library's processor: it counts the block in the
// process-wide counter. Returns the counter as this library sees it.
MT_REGISTRY_EXPORT int32_t mtRegistryBlock() {
    static std::unique_ptr<frameworktest::TestProcessor> processor;
    if (!processor) {
        processor = std::make_unique<frameworktest::TestProcessor>(0);
        processor->setUp();
    }
    processor->setTransport(120.0f, 0.0, 0, 1);
    return GenericPluginProcessor::blockSequenceCounter().load();
}
