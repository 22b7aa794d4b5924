// POSIX-only behaviour of the platform layer.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "base/files.h"
#include "base/module.h"

TEST(PosixPlatform, FoldersComeFromTheEnvironment) {
    const std::string home = std::getenv("HOME");
    EXPECT_EQ(documentsFolder(), home + "/Documents");
    EXPECT_EQ(roamingAppDataFolder(), std::string(std::getenv("XDG_CONFIG_HOME")));

    // The system's '\' paths work on the file system here.
    const std::string presets = userPresetFolderFor("Tarn 4");
    EXPECT_EQ(presets, home + "/Documents\\Marrowick\\Presets\\Tarn 4\\");
    EXPECT_TRUE(createFolderRecursive(presets));
    EXPECT_TRUE(folderExists(home + "/Documents/Marrowick/Presets/Tarn 4"));
    EXPECT_FALSE(currentThreadHasVisibleWindow());
}

TEST(PosixPlatform, SharedBlockLeftByAnEndedProcessIsCleared) {
    // A block with this process's id but set up by another process (an
    // earlier one with the same id) must not hand its old contents over.
    const std::string name = "MarrowickBaseStale";
    const std::string object = "/" + name + "." + std::to_string(getpid());
    const int fd = shm_open(object.c_str(), O_CREAT | O_RDWR | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    const std::string stale(64 + 32, '\xAB');
    ASSERT_EQ(write(fd, stale.data(), stale.size()), ssize_t(stale.size()));
    close(fd);

    auto* block = static_cast<unsigned char*>(createProcessSharedMemory(name, 32));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(block[i], 0) << i;
    block[0] = 7;
    // Later calls of this process keep what it wrote.
    EXPECT_EQ(static_cast<unsigned char*>(createProcessSharedMemory(name, 32))[0], 7);
    shm_unlink(object.c_str());
}
