// Feeds arbitrary bytes, as "PresetCache.dat", to the preset cache, which
// reads it on construction, then runs its queries over what was read.
//
// An old-version file makes the cache rewrite it and the favourites files of
// the root folders it names. Set MT_FUZZ_SANDBOX=1 when running the libFuzzer
// program, from inside a scratch folder with relative corpus paths: the
// process then confines itself to that folder (chroot), so that roots named
// by the input cannot reach the machine's folders.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/async_event_queue.h"
#include "framework/preset_cache.h"
#include "fuzz/scratch_folder.h"

namespace {

std::string scratchFolder() {
    static const std::string path = fuzzScratchFolder("mt-cache-fuzz-").string() + "/";
    return path;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* sandbox = std::getenv("MT_FUZZ_SANDBOX");
    if (sandbox && std::string(sandbox) == "1") {
        std::filesystem::create_directories("tmp");
        if (chroot(".") != 0 || chdir("/") != 0) std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string file = scratchFolder() + "PresetCache.dat";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    {
        PresetCache cache(file);
        cache.search("a B", {});
        cache.search("x", {"/"});
        cache.presetsInFolder("");
        cache.subfolders("");
        for (PresetInfo* favourite : cache.favorites()) cache.isFavorite(*favourite);
        if (PresetInfo* any = cache.findPreset("a.mkp")) { cache.removePreset(*any, true); }
    }
    pumpAsyncEvents();
    return 0;
}
