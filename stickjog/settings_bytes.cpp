/*
 * Reads and replaces the settings file as one block of bytes, and finds or makes the folders it
 * may live in, with separate Windows and POSIX versions of the same functions. A read tells a
 * missing file from one that is refused, and leaves the output empty unless it succeeds. A
 * replacement is written to a temporary file beside the target and then moved over it, so a failed
 * write leaves the old file in place. The folder must already exist for that, so MakeParentFolders
 * comes before a save into a new one.
 */
#include "settings_bytes.h"

#include "library_loader.h"

#include <algorithm>

#if defined(_WIN32)
#include <cstdlib>
#include <windows.h>
#else
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace stickjog {

#if defined(_WIN32)
namespace {

// The first call only measures and the second converts. The length is passed explicitly, so no
// terminating null is counted; an empty string measures 0 and stays empty.
std::wstring wide(const std::string& utf8)
{
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

std::string utf8(const std::wstring& w)
{
    int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr, nullptr);
    return out;
}

}  // namespace

FileRead ReadSettingsBytes(const std::string& path, std::string& bytes)
{
    bytes.clear();
    // Full sharing lets other programs write, rename or delete the file while it is open here.
    HANDLE h = CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD e = GetLastError();
        return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND ? FileRead::Missing : FileRead::Refused;
    }
    FileRead result = FileRead::Refused;
    LARGE_INTEGER size{};
    // Pipes and devices are refused, and the size is checked against the bound before it is used
    // to allocate memory or narrowed to a DWORD.
    if (GetFileType(h) == FILE_TYPE_DISK && GetFileSizeEx(h, &size) && size.QuadPart >= 0 &&
        static_cast<unsigned long long>(size.QuadPart) <= MaxSettingsFileBytes) {
        bytes.resize(static_cast<std::size_t>(size.QuadPart));
        DWORD got = 0;
        // A short read counts as refused, so the caller does not get part of a file. An empty file
        // is a successful read of no bytes.
        if (ReadFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr) && got == bytes.size())
            result = FileRead::Read;
    }
    CloseHandle(h);
    if (result != FileRead::Read)
        bytes.clear();
    return result;
}

bool ReplaceSettingsBytes(const std::string& path, const std::string& bytes)
{
    const std::wstring target = wide(path);
    // The same folder keeps the final move on one volume, and the process ID keeps two running
    // copies of the program from sharing a temporary file.
    const std::wstring temporary = target + L"." + std::to_wstring(GetCurrentProcessId()) + L".tmp";
    HANDLE h = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    bool ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
              written == bytes.size() && FlushFileBuffers(h);
    // The close is the left operand so that it happens even after a failed write. It must also
    // precede the move, because the handle was opened without sharing.
    ok = CloseHandle(h) && ok;
    ok = ok && MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!ok)
        DeleteFileW(temporary.c_str());
    return ok;
}

std::string ProgramFolder()
{
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0)
            return ".";
        // A result that fills the buffer means the path was cut off, so the buffer doubles, from
        // 260 to 520 characters and on, until the path fits.
        if (n < buffer.size()) {
            buffer.resize(n);
            break;
        }
        buffer.resize(buffer.size() * 2);
    }
    std::size_t slash = buffer.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::string(".") : utf8(buffer.substr(0, slash));
}

bool FolderWritable(const std::string& folder)
{
    // Rights are ACLs here: try what a save does, create a file there.
    const std::wstring probe = wide(folder) + L"\\zqjoy.ini." + std::to_wstring(GetCurrentProcessId()) + L".probe";
    // CREATE_NEW fails rather than touch an existing file, and the delete-on-close flag removes
    // the probe with its handle.
    HANDLE h = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(h);
    return true;
}

// An empty result means APPDATA is unset or empty, and the caller has to handle it.
std::string UserConfigFolder()
{
    const wchar_t* appData = _wgetenv(L"APPDATA");
    return appData && *appData ? utf8(appData) : std::string();
}

bool MakeParentFolders(const std::string& path)
{
    const std::wstring w = wide(path);
    const std::size_t slash = w.find_last_of(L"\\/");
    if (slash == std::wstring::npos)
        return true;
    const std::wstring folder = w.substr(0, slash);
    // Creates each level in turn: for a folder "C:\a\b" it tries "C:", "C:\a" and "C:\a\b".
    // Failures are ignored because existing levels fail too; the attribute check afterwards
    // decides.
    for (std::size_t i = folder.find_first_of(L"\\/");; i = folder.find_first_of(L"\\/", i + 1)) {
        CreateDirectoryW(folder.substr(0, i).c_str(), nullptr);
        if (i == std::wstring::npos)
            break;
    }
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

#else
namespace {

// One write may take only part of the bytes, so it goes on from where the last one stopped. An
// interrupted call is repeated, and a result of 0 counts as failure, which rules out an endless
// loop.
bool writeAll(int fd, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// "a.ini" gives ".", "/a.ini" gives "/" and "/x/a.ini" gives "/x".
std::string folderOf(const std::string& path)
{
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace

FileRead ReadSettingsBytes(const std::string& path, std::string& bytes)
{
    bytes.clear();
    // Non-blocking, so that opening a FIFO without a writer returns at once.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? FileRead::Missing : FileRead::Refused;
    struct stat st {};
    FileRead result = FileRead::Refused;
    // The check uses the open descriptor, so it concerns the same file that is then read, even if
    // the path is replaced meanwhile.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::size_t>(st.st_size) <= MaxSettingsFileBytes) {
        // The file may grow while we read: never take more than the bound.
        std::string buffer(static_cast<std::size_t>(st.st_size) + 1, '\0');
        std::size_t got = 0;
        for (;;) {
            // The spare byte lets an unchanged file reach its end without growing the buffer: 100
            // bytes get 101, and the second read returns 0. A file that grew doubles the buffer up
            // to one byte past the bound; filling even that means it is too long.
            if (got == buffer.size()) {
                if (buffer.size() > MaxSettingsFileBytes)
                    break;
                buffer.resize(std::min(2 * buffer.size(), MaxSettingsFileBytes + 1));
            }
            ssize_t n = ::read(fd, buffer.data() + got, buffer.size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                break;
            // Only reaching the end of the file hands over the bytes; leaving the loop in another
            // way keeps the result at Refused and the output empty.
            if (n == 0) {
                buffer.resize(got);
                bytes = std::move(buffer);
                result = FileRead::Read;
                break;
            }
            got += static_cast<std::size_t>(n);
        }
    }
    ::close(fd);
    return result;
}

bool ReplaceSettingsBytes(const std::string& path, const std::string& bytes)
{
    // A link stays a link: its target is the file replaced.
    std::string target = path;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        // Fails for a link whose target does not exist, and the save then gives up. The returned
        // string is allocated by the C library and must be freed.
        char* resolved = ::realpath(path.c_str(), nullptr);
        if (!resolved)
            return false;
        target = resolved;
        std::free(resolved);
    }
    mode_t mode;
    bool existed = ::stat(target.c_str(), &st) == 0;
    if (existed) {
        if (!S_ISREG(st.st_mode))
            return false;
        mode = st.st_mode & 07777;
    } else {
        // Only "does not exist" means a new file. The errno tested is that of the stat above, so
        // no other call may come between them.
        if (errno != ENOENT)
            return false;
        // The mask can be read only by setting it, so it is put back at once; the whole process
        // shares it. A mask of 022 gives a new file mode 0644.
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }

    std::string temporary = target + ".XXXXXX";
    // Replaces the X characters in the string itself, so temporary then holds the real name. The
    // file starts with mode 0600, hence the mode set below.
    int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    // The new file keeps the old one's owner and mode where we may set them;
    // a file system that cannot is no reason to lose the save.
    if (existed)
        (void)::fchown(fd, st.st_uid, st.st_gid);
    (void)::fchmod(fd, mode);
    // A full disk shows in write, or as late as fsync and close: check all.
    bool ok = writeAll(fd, bytes) && ::fsync(fd) == 0;
    // The close stands first so that the descriptor is released even when writing failed.
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(temporary.c_str());
        return false;
    }
    // The rename itself reaches the disk with the folder; a failure here
    // loses nothing, the file holds the old or the new bytes.
    int folder = ::open(folderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

std::string ProgramFolder() { return zq::programDirectory(); }

// Creating a file in a folder needs search permission as well as write permission. Only the rights
// are asked for here; no file is created.
bool FolderWritable(const std::string& folder)
{
    // The effective user is the one that writes.
    return ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

std::string UserConfigFolder()
{
    // A relative XDG_CONFIG_HOME is invalid and to be ignored.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && config[0] == '/')
        return config;
    // With HOME set to "/h/u" the result is "/h/u/.config"; without either variable it is empty,
    // which the caller must handle.
    const char* home = std::getenv("HOME");
    return home && *home ? std::string(home) + "/.config" : std::string();
}

bool MakeParentFolders(const std::string& path)
{
    const std::string folder = folderOf(path);
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    // The search starts at 1 to skip a leading slash: "/a/b" makes "/a" and then "/a/b". The last
    // round has no further slash and takes the whole path.
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        // 0700, as the user's configuration folders are made.
        if (::mkdir(folder.substr(0, slash).c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            break;
    }
    // An existing entry passed the loop whatever its kind, so this confirms that the last one is a
    // folder.
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

#endif

}  // namespace stickjog
