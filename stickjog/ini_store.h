// A line-preserving INI store with the private-profile rules: sections and
// keys match without regard to case, the first of duplicate keys (and
// sections) is the one read and written, and a write changes one line or adds
// one, leaving every other byte of the file as it was.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace stickjog {

// The value of section/key (blanks around it removed), or nothing when the
// file, the section or the key is missing, or the file is not a regular file
// of at most MaxSettingsFileBytes.
std::optional<std::string> IniRead(const std::string& path, std::string_view section, std::string_view key);

// Replaces the value of the key's line in place, or appends "key=value" after
// the last key of its section, or appends the section at the end of the file,
// or creates the file. The file is replaced atomically (a temporary file
// beside it, every byte checked on disk, then a rename). False when the value
// holds a line break, the file is not one we may read (not a regular file, or
// too large: it is left alone), the result would be too large to read back,
// or it could not be written; the old file is then unchanged byte for byte.
bool IniWrite(const std::string& path, std::string_view section, std::string_view key, std::string_view value);

// Several keys, written in order, as one replacement of the file: it holds
// all of them or none.
struct IniEntry {
    std::string section, key, value;
};
bool IniWrite(const std::string& path, const std::vector<IniEntry>& entries);
// The same, but while no file exists at path the new one starts from the
// bytes of the file at startFrom (when that is one we may read), so its
// comments and other keys carry over; that file is left as it is.
bool IniWrite(const std::string& path, const std::vector<IniEntry>& entries, const std::string& startFrom);

// The same edits on text in memory (what IniWrite does between reading and
// saving).
std::string IniEdit(const std::string& text, std::string_view section, std::string_view key, std::string_view value);
std::string IniEdit(const std::string& text, const std::vector<IniEntry>& entries);
std::optional<std::string> IniLookup(const std::string& text, std::string_view section, std::string_view key);

}  // namespace stickjog
