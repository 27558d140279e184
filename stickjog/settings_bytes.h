// The settings file's bytes on disk. Paths are bytes in the platform's own
// file-name encoding (UTF-8 on Windows, turned into wide names there): never
// decoded, so any folder the platform can name works.
#pragma once

#include <cstddef>
#include <string>

namespace stickjog {

// Far above any real settings file (a few hundred bytes); a larger file is
// not one of ours and is not read.
inline constexpr std::size_t MaxSettingsFileBytes = 1024 * 1024;

enum class FileRead {
    Read,     // a regular file of at most MaxSettingsFileBytes; bytes holds it
    Missing,  // no file of that name: a write may create it
    Refused,  // a directory, device, FIFO, oversize or unreadable file: never replaced
};

// Never blocks on a FIFO or device and never reads more than the bound.
FileRead ReadSettingsBytes(const std::string& path, std::string& bytes);

// Writes bytes to a temporary file beside path, checks that every byte
// reached the disk, and renames it over path (a link is followed: its target
// is replaced). False, with path untouched and no temporary file left, when
// any step fails.
bool ReplaceSettingsBytes(const std::string& path, const std::string& bytes);

// The folder that holds the running program, in the same encoding.
std::string ProgramFolder();

// True when this user may create files in folder (so a save beside the
// program can make its temporary file there). Root may write anywhere but a
// read-only file system.
bool FolderWritable(const std::string& folder);

// The user's configuration folder: $XDG_CONFIG_HOME when it is an absolute
// path, else ~/.config (on Windows %APPDATA%); empty when there is none.
std::string UserConfigFolder();

// Creates the folder that holds path, and any missing folder above it, for
// this user alone; true when it exists afterwards.
bool MakeParentFolders(const std::string& path);

}  // namespace stickjog
