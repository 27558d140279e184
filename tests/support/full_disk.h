// Places where a write runs out of room, for tests that a save never loses
// the old file: a small tmpfs filled to the last block (needs root and a
// kernel that lets us mount), or a file-size limit (any user).
#pragma once

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

namespace zq_test {

class SmallDisk {
public:
    // An empty tmpfs of the given size in a fresh folder; ok() is false when
    // it cannot be mounted.
    explicit SmallDisk(std::size_t bytes)
    {
        char pattern[] = "/tmp/zq_small_disk.XXXXXX";
        if (!mkdtemp(pattern))
            return;
        folder_ = pattern;
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
        if (geteuid() != 0 || mount("tmpfs", pattern, "tmpfs", 0, options.c_str()) != 0) {
            rmdir(pattern);
            folder_.clear();
        }
    }
    ~SmallDisk()
    {
        if (!folder_.empty()) {
            umount2(folder_.c_str(), MNT_DETACH);
            rmdir(folder_.c_str());
        }
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool ok() const { return !folder_.empty(); }
    const std::string& folder() const { return folder_; }

    // Takes every block that is left; true when the disk is then full.
    bool fill() const
    {
        int fd = open((folder_ + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0)
            return false;
        char block[4096] = {};
        ssize_t n;
        while ((n = write(fd, block, sizeof block)) > 0) {
        }
        while ((n = write(fd, block, 1)) > 0) {
        }
        int why = errno;
        close(fd);
        return why == ENOSPC;
    }

private:
    std::string folder_;
};

// Files this process writes cannot grow beyond the limit while it lives;
// SIGXFSZ is ignored, so the write fails instead of killing the process.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &old_);
        oldHandler_ = signal(SIGXFSZ, SIG_IGN);
        rlimit limit = old_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &old_);
        signal(SIGXFSZ, oldHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit old_{};
    sighandler_t oldHandler_ = SIG_DFL;
};

}  // namespace zq_test
