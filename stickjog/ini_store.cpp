/*
 * Reads and edits INI text without rebuilding it: an edit splices in only the bytes that change.
 * Lines walks the text and records each line's kind and byte offsets; findSection, IniLookup and
 * IniEdit all rest on that walk, so they agree on what a section or key is. IniRead and IniWrite
 * add the file access: a write reads the file, makes all its edits in memory and replaces the file
 * at most once.
 */
#include "ini_store.h"

#include "settings_bytes.h"

namespace stickjog {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view s)
{
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && (isBlank(s.back()) || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// Only ASCII letters are folded, so the result does not depend on the locale; other bytes must
// match exactly.
bool sameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[i]);
        if (ca >= 'A' && ca <= 'Z')
            ca = static_cast<unsigned char>(ca - 'A' + 'a');
        if (cb >= 'A' && cb <= 'Z')
            cb = static_cast<unsigned char>(cb - 'A' + 'a');
        if (ca != cb)
            return false;
    }
    return true;
}

enum class Kind { Other, Section, Key };

// One line of the file: its bytes are text[begin, end), its content (without
// the line end) text[begin, contentEnd).
struct Line {
    // For "a=1\r\n" at the start of the text, contentEnd is 3, end is 5 and valueBegin is 2.
    std::size_t begin = 0, contentEnd = 0, end = 0;
    Kind kind = Kind::Other;
    // A view into the scanned text, valid only while that text is unchanged.
    std::string_view name;       // section or key name
    std::size_t valueBegin = 0;  // key lines: first byte of the value
};

class Lines {
public:
    explicit Lines(const std::string& text) : text_(text) {}

    // Next line from pos; false at the end of the text.
    bool next(std::size_t& pos, Line& line) const
    {
        if (pos >= text_.size())
            return false;
        line = Line{};
        line.begin = pos;
        std::size_t newline = text_.find('\n', pos);
        // A last line without a newline ends at the text's end, so contentEnd equals end unless a
        // CR closes it; IniEdit relies on this.
        line.end = newline == std::string::npos ? text_.size() : newline + 1;
        line.contentEnd = newline == std::string::npos ? text_.size() : newline;
        // CRLF, LF, or a lone CR that ends the file.
        if (line.contentEnd > line.begin && text_[line.contentEnd - 1] == '\r')
            --line.contentEnd;
        classify(line);
        pos = line.end;
        return true;
    }

private:
    void classify(Line& line) const
    {
        std::string_view content(text_.data() + line.begin, line.contentEnd - line.begin);
        std::string_view t = trim(content);
        if (t.empty() || t.front() == ';' || t.front() == '#')
            return;
        if (t.front() == '[') {
            std::string_view inner = t.substr(1);
            // Text after the bracket is ignored. Without a closing bracket the rest of the line is
            // the name, so "[Axis" still opens section Axis.
            std::size_t close = inner.find(']');
            line.kind = Kind::Section;
            line.name = trim(inner.substr(0, close));
            return;
        }
        // The first equals sign splits the line, so "a=b=c" is key a with value b=c. A line with
        // no equals sign or an empty key stays Other and is passed over.
        std::size_t eq = content.find('=');
        if (eq == std::string_view::npos)
            return;
        std::string_view key = trim(content.substr(0, eq));
        if (key.empty())
            return;
        line.kind = Kind::Key;
        line.name = key;
        std::size_t v = eq + 1;
        // Blanks after the equals sign stay outside the value, so replacing it in "Speed = 5"
        // keeps the spacing.
        while (v < content.size() && isBlank(content[v]))
            ++v;
        line.valueBegin = line.begin + v;
    }

    const std::string& text_;
};

// Where the first section of that name starts (the line after its header),
// with the header line itself; npos when absent.
std::size_t findSection(const std::string& text, std::string_view section, Line& header)
{
    Lines lines(text);
    std::size_t pos = 0;
    Line line;
    while (lines.next(pos, line))
        if (line.kind == Kind::Section && sameName(line.name, section)) {
            header = line;
            return pos;
        }
    return std::string::npos;
}

std::string lineEndOf(const std::string& text)
{
    // The first line end decides for the whole file; text without any gets LF.
    std::size_t newline = text.find('\n');
    if (newline != std::string::npos && newline > 0 && text[newline - 1] == '\r')
        return "\r\n";
    if (newline == std::string::npos && !text.empty() && text.back() == '\r')
        return "\r\n";
    return "\n";
}

// A lone CR ends the file's last line only while it is last: before text is
// added after it, it becomes CR LF, so the line stays ended.
void endLastLine(std::string& text, const std::string& eol)
{
    if (text.empty() || text.back() == '\n')
        return;
    text += text.back() == '\r' ? "\n" : eol;
}

}  // namespace

std::optional<std::string> IniLookup(const std::string& text, std::string_view section, std::string_view key)
{
    Line header;
    std::size_t pos = findSection(text, section, header);
    if (pos == std::string::npos)
        return std::nullopt;
    Lines lines(text);
    Line line;
    while (lines.next(pos, line)) {
        // The search stops at the next header, so a later section of the same name is never
        // consulted.
        if (line.kind == Kind::Section)
            break;
        if (line.kind == Kind::Key && sameName(line.name, key))
            return std::string(trim(std::string_view(text.data() + line.valueBegin, line.contentEnd - line.valueBegin)));
    }
    return std::nullopt;
}

std::string IniEdit(const std::string& text, std::string_view section, std::string_view key, std::string_view value)
{
    const std::string eol = lineEndOf(text);
    std::string keyLine = std::string(key) + "=" + std::string(value);

    Line header;
    std::size_t pos = findSection(text, section, header);
    if (pos == std::string::npos) {
        std::string out = text;
        // Without this the new header would join an unfinished last line.
        endLastLine(out, eol);
        out += "[" + std::string(section) + "]" + eol + keyLine + eol;
        return out;
    }

    // Starting from the header puts the first key of an empty section right below it. Blank and
    // comment lines do not move this mark: adding y=2 to "[A]\nx=1\n\n[B]\n" gives
    // "[A]\nx=1\ny=2\n\n[B]\n".
    Line last = header;  // the line the new key goes after
    Lines lines(text);
    Line line;
    while (lines.next(pos, line)) {
        if (line.kind == Kind::Section)
            break;
        if (line.kind != Kind::Key)
            continue;
        if (sameName(line.name, key)) {
            std::string out = text;
            // The range stops at contentEnd, so the line keeps its own line end; blanks after the
            // old value go with it.
            out.replace(line.valueBegin, line.contentEnd - line.valueBegin, value);
            return out;
        }
        last = line;
    }
    std::string out = text;
    if (last.contentEnd == last.end) {  // the file's last line, without a line end
        // The line end goes before the new key, so a file that ended without one still does:
        // "[A]\nx=1" becomes "[A]\nx=1\ny=2".
        out.insert(last.end, eol + keyLine);
    } else if (last.end == text.size() && text.back() == '\r') {
        out += "\n" + keyLine + eol;
    } else {
        out.insert(last.end, keyLine + eol);
    }
    return out;
}

std::string IniEdit(const std::string& text, const std::vector<IniEntry>& entries)
{
    std::string out = text;
    // Each edit sees the one before it, so new keys of one section land in the given order and a
    // repeated key takes the last value.
    for (const IniEntry& e : entries)
        out = IniEdit(out, e.section, e.key, e.value);
    return out;
}

std::optional<std::string> IniRead(const std::string& path, std::string_view section, std::string_view key)
{
    std::string text;
    if (ReadSettingsBytes(path, text) != FileRead::Read)
        return std::nullopt;
    return IniLookup(text, section, key);
}

bool IniWrite(const std::string& path, std::string_view section, std::string_view key, std::string_view value)
{
    return IniWrite(path, {IniEntry{std::string(section), std::string(key), std::string(value)}});
}

bool IniWrite(const std::string& path, const std::vector<IniEntry>& entries)
{
    return IniWrite(path, entries, std::string());
}

bool IniWrite(const std::string& path, const std::vector<IniEntry>& entries, const std::string& startFrom)
{
    // A line break would spill the value into lines of its own. One such value refuses the whole
    // batch before the file is read.
    for (const IniEntry& e : entries)
        if (e.value.find_first_of("\r\n") != std::string::npos)
            return false;
    std::string text;
    switch (ReadSettingsBytes(path, text)) {
    case FileRead::Read:
        break;
    case FileRead::Missing:
        // If the starting file cannot be read, the new file begins empty; clearing drops whatever
        // the failed read may have left in text.
        if (!startFrom.empty() && ReadSettingsBytes(startFrom, text) != FileRead::Read)
            text.clear();
        break;
    case FileRead::Refused:
        return false;  // never replace what we could not read and keep
    }
    std::string edited = IniEdit(text, entries);
    // Nothing changed, so the file is not rewritten and the call still succeeds.
    if (edited == text)
        return true;
    if (edited.size() > MaxSettingsFileBytes)
        return false;  // it could not be read back
    return ReplaceSettingsBytes(path, edited);
}

}  // namespace stickjog
