// The settings store. Writing a key to any file text: the value reads back,
// every other key reads as before, and every line the write did not change
// stays byte for byte; the file on disk holds what the same edit in memory
// gives.
//
// Input: five lines (section, key, value, another section, another key),
// then the file text.
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "fuzz_check.h"
#include "ini_store.h"

namespace {

std::string trimmed(std::string s)
{
    std::size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos)
        return {};
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

std::string without(std::string s, const char* chars)
{
    std::string out;
    for (char c : s)
        if (!std::strchr(chars, c) || c == '\0')
            out += c;
    return out;
}

// Names the store can hold: a section without ']', a key without '=' that
// does not read as a comment or a section; neither empty, nor with blanks
// around it, nor with a line end.
std::string sectionName(const std::string& raw)
{
    std::string s = trimmed(without(raw, "]\r"));
    return s.empty() ? "S" : s;
}

std::string keyName(const std::string& raw)
{
    std::string k = trimmed(without(raw, "=\r"));
    if (k.empty() || k[0] == ';' || k[0] == '#' || k[0] == '[')
        k = "K" + k;
    return k;
}

bool sameName(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i] >= 'A' && a[i] <= 'Z' ? char(a[i] - 'A' + 'a') : a[i];
        char y = b[i] >= 'A' && b[i] <= 'Z' ? char(b[i] - 'A' + 'a') : b[i];
        if (x != y)
            return false;
    }
    return true;
}

std::string show(const std::optional<std::string>& v) { return v ? "'" + *v + "'" : "(none)"; }

// In memory where there is a tmpfs: the store syncs every write to the disk.
const std::string& scratchFile()
{
    static const std::string path = [] {
        std::string dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm/zq_store_fuzz_XXXXXX" : "/tmp/zq_store_fuzz_XXXXXX";
        if (!mkdtemp(dir.data()))
            std::abort();
        return dir + "/zqjoy.ini";
    }();
    static const int cleanup = std::atexit([] {
        std::remove(path.c_str());
        rmdir(path.substr(0, path.rfind('/')).c_str());
    });
    (void)cleanup;
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzBytes in(data, size);
    std::string section = sectionName(in.line());
    std::string key = keyName(in.line());
    std::string value = trimmed(without(in.line(), "\r"));
    std::string otherSection = sectionName(in.line());
    std::string otherKey = keyName(in.line());
    std::string text = in.rest();

    std::string edited = stickjog::IniEdit(text, section, key, value);
    auto back = stickjog::IniLookup(edited, section, key);
    FUZZ_CHECK(back == value, "[%s] %s=%s reads back %s", section.c_str(), key.c_str(), value.c_str(),
               show(back).c_str());

    if (!(sameName(section, otherSection) && sameName(key, otherKey))) {
        auto before = stickjog::IniLookup(text, otherSection, otherKey);
        auto after = stickjog::IniLookup(edited, otherSection, otherKey);
        FUZZ_CHECK(before == after, "writing [%s] %s changed [%s] %s from %s to %s", section.c_str(), key.c_str(),
                   otherSection.c_str(), otherKey.c_str(), show(before).c_str(), show(after).c_str());
    }

    // One region changed, within a single line: every other line is kept.
    std::size_t prefix = 0;
    while (prefix < text.size() && prefix < edited.size() && text[prefix] == edited[prefix])
        ++prefix;
    std::size_t suffix = 0;
    while (suffix < text.size() - prefix && suffix < edited.size() - prefix &&
           text[text.size() - 1 - suffix] == edited[edited.size() - 1 - suffix])
        ++suffix;
    std::string removed = text.substr(prefix, text.size() - prefix - suffix);
    FUZZ_CHECK(removed.find('\n') == std::string::npos, "writing [%s] %s removed a line end", section.c_str(),
               key.c_str());

    // The same through the file.
    const std::string& path = scratchFile();
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    FUZZ_CHECK(stickjog::IniWrite(path, section, key, value), "write to %s failed", path.c_str());
    std::stringstream disk;
    disk << std::ifstream(path, std::ios::binary).rdbuf();
    FUZZ_CHECK(disk.str() == edited, "the file differs from the edit in memory");
    FUZZ_CHECK(stickjog::IniRead(path, section, key) == value, "the file does not read back");
    return 0;
}
