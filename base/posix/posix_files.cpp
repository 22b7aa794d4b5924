/*
 * Provides the program's folders, file streams and process-wide shared memory on POSIX. A file
 * opened for writing in text mode passes its output through a buffer that adds a carriage return
 * before each line feed; other streams use the file buffer directly. A shared block is named after
 * the process id as well, and the first caller to claim it clears it before later callers get the
 * same contents.
 */
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <streambuf>
#include <thread>

#include "base/files.h"
#include "base/posix/posix_paths.h"

namespace files_detail {
bool moduleResourceBytes(const std::string& name, const void*& data, std::size_t& size);
}

namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? std::string(value) : std::string();
}

std::string homeFolder() {
    const std::string home = environment("HOME");
    return home.empty() ? std::string("/tmp") : home;
}

// Writes every '\n' as CR LF so that text files match the Windows build.
class CrLfOutputBuffer : public std::streambuf {
public:
    explicit CrLfOutputBuffer(std::streambuf* inner) : inner(inner) {}

protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        if (c == '\n' && traits_type::eq_int_type(inner->sputc('\r'), traits_type::eof())) return traits_type::eof();
        return inner->sputc(traits_type::to_char_type(c));
    }
    // Writes the stretches between line feeds in bulk and counts source characters only, without
    // the added CRs: 'a', line feed, 'b' puts out four characters and returns 3.
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        std::streamsize done = 0;
        while (done < n) {
            const char* lineEnd = static_cast<const char*>(std::memchr(s + done, '\n', std::size_t(n - done)));
            const std::streamsize run = lineEnd ? lineEnd - (s + done) : n - done;
            if (inner->sputn(s + done, run) != run) return done;
            done += run;
            if (lineEnd) {
                if (inner->sputn("\r\n", 2) != 2) return done;
                ++done;
            }
        }
        return done;
    }
    // Reading is passed on unchanged, so a CR LF in the file reaches the caller as two characters.
    int_type underflow() override { return inner->sgetc(); }
    int_type uflow() override { return inner->sbumpc(); }
    std::streamsize xsgetn(char* s, std::streamsize n) override { return inner->sgetn(s, n); }
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override {
        return inner->pubseekoff(off, dir, which);
    }
    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override { return inner->pubseekpos(pos, which); }
    int sync() override { return inner->pubsync(); }

private:
    std::streambuf* inner;
};

class PosixFileStream : public std::iostream {
public:
    // The base is constructed before the members, so it starts without a buffer. rdbuf attaches
    // one and clears the error state the null buffer caused, so the failbit for a failed open has
    // to be set after it.
    PosixFileStream(const std::string& path, std::ios::openmode mode) : std::iostream(nullptr), translator(&file) {
        const bool textWrite = !(mode & std::ios::binary) && (mode & (std::ios::out | std::ios::app));
        rdbuf(textWrite ? static_cast<std::streambuf*>(&translator) : &file);
        if (!file.open(path, mode)) setstate(std::ios::failbit);
    }
    // Detaches the buffer, since the members are destroyed before the stream base.
    ~PosixFileStream() override { rdbuf(nullptr); }

private:
    std::filebuf file;
    CrLfOutputBuffer translator;
};

// Shared blocks carry a header naming the process that set them up, so that
// a block left behind by an ended process whose id was reused is cleared.
struct SharedHeader {
    // 0 in a new block, the process token once the block is ready, and the token with bit 0 set
    // while the block is being cleared.
    std::atomic<uint64_t> owner;
    uint64_t reserved[7];
};
static_assert(sizeof(SharedHeader) == 64);

uint64_t processToken() {
    // The process's start time (field 22 of /proc/self/stat) tells it apart
    // from an earlier process with the same id.
    unsigned long long start = 0;
    if (FILE* stat = std::fopen("/proc/self/stat", "r")) {
        char buffer[1024] = {};
        const std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, stat);
        std::fclose(stat);
        buffer[n] = 0;
        // The process name in parentheses may itself hold spaces or ')', so counting starts behind
        // the last ')'. Each space begins the next field, and the loop stops at the first digit of
        // field 22.
        if (const char* p = std::strrchr(buffer, ')')) {
            int field = 2;
            for (++p; *p && field < 22; ++p)
                if (*p == ' ') ++field;
            start = std::strtoull(p, nullptr, 10);
        }
    }
    // The shift keeps bit 0 free for the clearing mark, and the added 1 keeps the token from being
    // 0: a start of 0 gives 2, a start of 100 gives 202.
    return (uint64_t(start) + 1) << 1;
}

// Removes blocks of this name left behind by processes that have ended.
void removeStaleBlocks(const std::string& name) {
    DIR* folder = opendir("/dev/shm");
    if (!folder) return;
    const std::string prefix = name + ".";
    while (dirent* entry = readdir(folder)) {
        const std::string file = entry->d_name;
        if (file.compare(0, prefix.size(), prefix) != 0 || file.size() == prefix.size()) continue;
        const std::string digits = file.substr(prefix.size());
        // At most nine digits, so that atoi cannot overflow.
        if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 9) continue;
        const pid_t pid = pid_t(std::atoi(digits.c_str()));
        // Signal 0 only tests for the process. ESRCH alone means it is gone; EPERM would come from
        // a living process of another user.
        if (pid > 0 && pid != getpid() && kill(pid, 0) != 0 && errno == ESRCH) shm_unlink(("/" + file).c_str());
    }
    closedir(folder);
}

} // namespace

bool folderExists(const std::string& path) {
    struct stat info;
    return !path.empty() && stat(toPosixPath(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool files_detail::createFolder(const std::string& path) { return mkdir(toPosixPath(path).c_str(), 0777) == 0; }

std::string documentsFolder() { return homeFolder() + "/Documents"; }

std::string roamingAppDataFolder() {
    const std::string config = environment("XDG_CONFIG_HOME");
    return config.empty() ? homeFolder() + "/.config" : config;
}

std::iostream* openFileStream(const std::string& utf8Path, std::ios::openmode mode) {
    return new PosixFileStream(toPosixPath(utf8Path), mode);
}

// The native build has no resources inside the library; it registers its
// resources in memory instead.
void* findModuleResource(const std::string&) { return nullptr; }

bool files_detail::moduleResourceBytes(const std::string&, const void*&, std::size_t&) { return false; }

void* createProcessSharedMemory(const std::string& name, std::size_t size) {
    if (size == 0 || name.find('/') != std::string::npos) return nullptr;
    removeStaleBlocks(name);
    const std::string fullName = "/" + name + "." + std::to_string(getpid());
    const int fd = shm_open(fullName.c_str(), O_CREAT | O_RDWR, 0600);
    if (fd < 0) return nullptr;
    const std::size_t total = size + sizeof(SharedHeader);
    struct stat info;
    // The block is only ever grown. Added bytes read as zero, so a new block has owner 0, which no
    // token equals.
    if (fstat(fd, &info) != 0 || (std::size_t(info.st_size) < total && ftruncate(fd, off_t(total)) != 0)) {
        close(fd);
        return nullptr;
    }
    void* view = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (view == MAP_FAILED) return nullptr;
    auto* header = static_cast<SharedHeader*>(view);
    char* user = static_cast<char*>(view) + sizeof(SharedHeader);
    const uint64_t token = processToken();
    for (;;) {
        uint64_t seen = header->owner.load();
        if (seen == token) return user;
        // Another caller in this process is clearing the block; wait until it stores the plain
        // token.
        if (seen == (token | 1)) {
            std::this_thread::yield();
            continue;
        }
        // One caller wins this exchange and the others then see the marked token and wait. The
        // plain token is stored after the memset, so nobody gets the block before it is zeroed.
        if (header->owner.compare_exchange_strong(seen, token | 1)) {
            std::memset(user, 0, size);
            header->owner.store(token);
            return user;
        }
    }
}
