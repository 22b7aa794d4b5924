// Exports of the platform tests' second module.
#include <cstddef>

#include "base/files.h"
#include "base/module.h"

#if defined(_WIN32)
#define MT_TEST_EXPORT extern "C" __declspec(dllexport)
// The entry point stores the module handle as a plug-in library's does.
extern "C" int __stdcall DllMain(void* instance, unsigned long reason, void*) {
    if (reason == 1) libraryModuleHandle = instance;
    return 1;
}
#else
#define MT_TEST_EXPORT extern "C" __attribute__((visibility("default")))
#endif

MT_TEST_EXPORT int mtTestKeepLoaded() { return keepModuleLoaded() ? 1 : 0; }

MT_TEST_EXPORT void* mtTestSharedMemory(const char* name, std::size_t size) {
    return createProcessSharedMemory(name, size);
}
