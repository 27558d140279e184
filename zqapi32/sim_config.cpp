/*
 * Turns a configuration text into a map of controller setups and also supplies a built-in set.
 * readConfigFile fetches the text within a size bound, and parseConfig then walks it line by line.
 * Two pointers tell which section a line belongs to: a controller's own section while axis is
 * null, otherwise that one axis. Axis sections refer to axes created by the controller's "axes"
 * line, so the order within the file matters. Both functions return false at the first fault and
 * leave a message in error.
 */
#include "sim_config.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "axis_model.h"
#include "zq_codes.h"

namespace zqsim {
namespace {

// fillConfiguration fills 16 module type entries per record and a message in parseConfig quotes
// the number, so a change here has to reach those places too.
const int MaxAxes = 16;

// Also strips '\r', so files with Windows line ends parse like any others. Text made of blanks
// alone becomes an empty string.
std::string trim(const std::string& s)
{
    std::size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos)
        return {};
    std::size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

std::string lower(std::string s)
{
    // The cast matters because tolower is undefined for negative values, which bytes above 127
    // have where char is signed.
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Cuts s at each separator and trims the pieces. Empty pieces are kept, so that "1,,2" gives three
// parts and the gap is noticed by whoever reads the numbers.
std::vector<std::string> split(const std::string& s, char by)
{
    std::vector<std::string> parts;
    std::stringstream in(s);
    std::string part;
    while (std::getline(in, part, by))
        parts.push_back(trim(part));
    // getline yields nothing after a final separator. Without this, "0,1," would pass for two
    // clean items; now it has a third, empty one, which fails as a number.
    if (!s.empty() && s.back() == by)
        parts.push_back({});
    return parts;
}

// A '#' or ';' at the start of a line or after a blank begins a comment that
// runs to the end of the line ("Card#1" keeps its '#').
std::string withoutComment(const std::string& line)
{
    for (std::size_t i = 0; i < line.size(); ++i)
        if ((line[i] == '#' || line[i] == ';') && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t'))
            return line.substr(0, i);
    return line;
}

// The whole text must be a finite decimal number, with at most one sign.
bool toNumber(const std::string& text, double& value)
{
    std::string t = trim(text);
    if (t.empty())
        return false;
    const char* first = t.data();
    // from_chars does not take a leading '+', so it is skipped here. "+-5" would then slip through
    // as -5 and is refused; a lone "+" leaves an empty range, which from_chars rejects.
    if (*first == '+' && ++first != t.data() + t.size() && *first == '-')
        return false;
    auto [end, ec] = std::from_chars(first, t.data() + t.size(), value);
    // Comparing end refuses trailing text such as "12x", and isfinite refuses "inf" and "nan",
    // which from_chars accepts. The value may have been overwritten even when the answer is false,
    // so it counts only after true.
    return ec == std::errc() && end == t.data() + t.size() && std::isfinite(value);
}

// A plant's figures stay where the model computes finitely.
constexpr double PlantLimit = 1e12;
// Unlike friction and load, inertia may not be 0, hence a lower bound of its own.
constexpr double MinInertia = 1e-6;

// The messages in parseConfig spell this bound out as 1e15, so they have to follow if
// PositionLimit changes.
bool toPosition(const std::string& text, double& value)
{
    return toNumber(text, value) && std::fabs(value) <= PositionLimit;
}

// Stricter than toNumber: a leading '+' is refused, and so is a fraction, because "1.5" leaves
// text over. A number too large for long fails through ec before the range is compared.
bool toInteger(const std::string& text, long min, long max, long& value)
{
    std::string t = trim(text);
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    return !t.empty() && ec == std::errc() && end == t.data() + t.size() && value >= min && value <= max;
}

}  // namespace

bool isStepperModule(std::int16_t code) { return zq::isStepperSetupModule(code); }

ControllerSetups builtinControllers()
{
    // The servo or stepper kind follows from the module code alone, as it does for a configured
    // axis without a kind prefix.
    auto make = [](std::int16_t id, const char* description, double latency, std::vector<std::int16_t> codes) {
        ControllerSetup c;
        c.id = id;
        c.description = description;
        c.latencyMs = latency;
        for (std::int16_t code : codes) {
            AxisSetup a;
            a.moduleType = code;
            a.stepper = isStepperModule(code);
            c.axes.push_back(a);
        }
        return c;
    };
    ControllerSetups setups;
    // The map key and the id inside the setup must agree: parseConfig keeps the same rule, and
    // fillConfiguration reports the field.
    setups[0] = make(0, "Four-axis demo card", 0, {0, 1, 2, 7});
    setups[1] = make(1, "Single-axis card", 0, {0});
    setups[2] = make(2, "Two-axis card on a slow interface", 15, {0, 1});
    setups[3] = make(3, "Sixteen-axis card", 0, {0, 1, 2, 3, 4, 5, 6, 7, 16, 18, 254, 255, 0, 2, 1, 3});
    return setups;
}

// Collects everything in a local map and moves it to out only after the last check, so a faulty
// text leaves the caller's setups as they were.
bool parseConfig(const std::string& text, const std::string& fileName, ControllerSetups& out, std::string& error)
{
    ControllerSetups setups;
    std::stringstream in(text);
    std::string raw;
    int lineNo = 0;
    // These pointers stay good while the map grows, since std::map does not move its elements. The
    // axes vector could move its own, but it grows only in a controller's own section, and that
    // section cannot be reopened once an axis section has followed.
    ControllerSetup* controller = nullptr;  // section being read
    AxisSetup* axis = nullptr;
    bool axesGiven = false;
    // Returns false so that a caller can report and leave in one statement.
    auto fail = [&](const std::string& what) {
        error = "Simulator configuration " + fileName + ", line " + std::to_string(lineNo) + ": " + what;
        return false;
    };
    // Checks a controller's own section when it ends, which shows only at the next header or at
    // the end of the text. The line number in the message is therefore that later line. Axis
    // sections have nothing to check.
    auto closeSection = [&]() {
        if (controller && !axis && !axesGiven)
            return fail("controller " + std::to_string(controller->id) + " has no \"axes\" line");
        return true;
    };

    while (std::getline(in, raw)) {
        ++lineNo;
        std::string line = trim(withoutComment(raw));
        if (line.empty() || line[0] == '#' || line[0] == ';')
            continue;
        if (line[0] == '[') {
            if (line.back() != ']')
                return fail("section header without a closing ']'");
            if (!closeSection())
                return false;
            std::vector<std::string> words;
            // The closing bracket was checked above, so the line has at least two characters and
            // the length cannot wrap around. Words are lowered, so "[Controller 1 AXIS 2]" gives
            // the four words controller, 1, axis, 2.
            std::stringstream ws(line.substr(1, line.size() - 2));
            for (std::string w; ws >> w;)
                words.push_back(lower(w));
            long id = 0, n = 0;
            if (words.size() == 2 && words[0] == "controller") {
                if (!toInteger(words[1], 0, 32767, id))
                    return fail("controller ID must be a whole number from 0 to 32767");
                if (setups.count(std::int16_t(id)))
                    return fail("controller " + words[1] + " is defined twice");
                // The lookup creates the entry, which is what lets later headers find this ID as a
                // duplicate or as the owner of an axis section.
                controller = &setups[std::int16_t(id)];
                controller->id = std::int16_t(id);
                axis = nullptr;
                axesGiven = false;
            } else if (words.size() == 4 && words[0] == "controller" && words[2] == "axis") {
                if (!toInteger(words[1], 0, 32767, id) || !setups.count(std::int16_t(id)))
                    return fail("axis section for a controller not defined above");
                controller = &setups[std::int16_t(id)];
                // The upper bound is the number of axes already listed, which keeps the index n -
                // 1 inside the vector.
                if (!toInteger(words[3], 1, long(controller->axes.size()), n))
                    return fail("controller " + words[1] + " has no axis " + words[3]);
                axis = &controller->axes[std::size_t(n - 1)];
            } else {
                return fail("unknown section " + line + " (use [controller N] or [controller N axis M])");
            }
            continue;
        }
        // Only the first '=' separates, so a value may contain further ones.
        std::size_t eq = line.find('=');
        if (eq == std::string::npos)
            return fail("expected key = value");
        std::string key = lower(trim(line.substr(0, eq)));
        std::string value = trim(line.substr(eq + 1));
        if (!controller)
            return fail("key \"" + key + "\" outside a section");
        double number = 0;
        if (!axis) {
            if (key == "description") {
                // The comment rule has already cut the line: "Card#1" arrives whole, but "Card #1"
                // arrives as "Card".
                controller->description = value;
            } else if (key == "latency_ms") {
                if (!toNumber(value, number) || number < 0 || number > 10000)
                    return fail("latency_ms must be a number from 0 to 10000");
                controller->latencyMs = number;
            } else if (key == "hal") {
                // A HAL pin name part: letters, digits, '-', '_' and '.'.
                bool good = !value.empty() && value.size() <= 32 && value.find_first_not_of(
                    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_.") == std::string::npos;
                if (!good)
                    return fail("hal must name a zqmotion instance (letters, digits, '-', '_', '.'; up to 32)");
                controller->halName = value;
            } else if (key == "axes") {
                // The items below are appended, so a second line would add axes instead of
                // replacing them.
                if (axesGiven)
                    return fail("\"axes\" given twice");
                std::vector<std::string> items = split(value, ',');
                if (value.empty() || int(items.size()) > MaxAxes)
                    return fail("a controller has 1 to 16 axes");
                // An item is a module code with an optional kind before a colon. "7" takes its
                // kind from the code, while "stepper:0" makes a stepper of type 0 whatever the
                // code implies. In ":5" the kind is empty and is refused, so past that check an
                // empty kind means that there was no colon.
                for (const std::string& item : items) {
                    AxisSetup a;
                    std::string code = item;
                    std::size_t colon = item.find(':');
                    std::string kind;
                    if (colon != std::string::npos) {
                        kind = lower(trim(item.substr(0, colon)));
                        code = item.substr(colon + 1);
                        if (kind != "servo" && kind != "stepper")
                            return fail("axis kind must be servo or stepper, not \"" + kind + "\"");
                    }
                    long c = 0;
                    if (!toInteger(code, -32768, 32767, c))
                        return fail("module type \"" + trim(code) + "\" is not a 16-bit whole number");
                    a.moduleType = std::int16_t(c);
                    a.stepper = kind.empty() ? isStepperModule(a.moduleType) : kind == "stepper";
                    controller->axes.push_back(a);
                }
                axesGiven = true;
            } else {
                return fail("unknown key \"" + key + "\" (description, latency_ms, hal, axes)");
            }
        } else {
            if (key == "home") {
                if (!toPosition(value, number))
                    return fail("home must be a number from -1e15 to 1e15");
                axis->home = number;
            } else if (key == "limits") {
                std::vector<std::string> two = split(value, ',');
                double lo = 0, hi = 0;
                // Equal limits are refused as well as reversed ones: "-5, 5" passes, "5, 5" does
                // not.
                if (two.size() != 2 || !toPosition(two[0], lo) || !toPosition(two[1], hi) || !(lo < hi))
                    return fail("limits must be two numbers, negative limit first, within 1e15");
                axis->limitNegative = lo;
                axis->limitPositive = hi;
            } else if (key == "counts_per_rev") {
                if (!toPosition(value, number) || number < 0)
                    return fail("counts_per_rev must be a number from 0 to 1e15");
                axis->countsPerRev = number;
            } else if (key == "inertia") {
                if (!toNumber(value, number) || !(number >= MinInertia && number <= PlantLimit))
                    return fail("inertia must be a number from 1e-6 to 1e12");
                axis->plant.inertia = number;
            } else if (key == "viscous_friction" || key == "coulomb_friction" || key == "encoder_resolution") {
                // Three keys share one range and one message; the conditional below picks the
                // field itself, so the assignment lands in the right one.
                if (!toNumber(value, number) || !(number >= 0 && number <= PlantLimit))
                    return fail(key + " must be a number from 0 to 1e12");
                (key == "viscous_friction" ? axis->plant.viscous_friction
                 : key == "coulomb_friction" ? axis->plant.coulomb_friction
                                             : axis->plant.encoder_resolution) = number;
            } else if (key == "load") {
                if (!toNumber(value, number) || !(std::fabs(number) <= PlantLimit))
                    return fail("load must be a number from -1e12 to 1e12");
                axis->plant.load = number;
            } else {
                return fail("unknown key \"" + key +
                            "\" (home, limits, counts_per_rev, inertia, viscous_friction, coulomb_friction, load, "
                            "encoder_resolution)");
            }
        }
    }
    // The last section has no header after it to trigger this check.
    if (!closeSection())
        return false;
    // A text that is empty or holds only comments ends up here.
    if (setups.empty())
        return fail("no [controller N] section");
    out = std::move(setups);
    return true;
}

bool readConfigFile(const std::string& path, std::string& text, std::string& error)
{
    auto refuse = [&](const std::string& why) {
        error = "Cannot read the simulator configuration " + path + " (named by ZQSIM_CONFIG): " + why;
        return false;
    };
    // Checked before opening: a FIFO would block the open, a device never end.
    std::error_code ec;
    // Follows symbolic links, so a link to a regular file is accepted. The error_code form reports
    // trouble without throwing.
    std::filesystem::file_status status = std::filesystem::status(path, ec);
    if (ec)
        return refuse(ec.message());
    if (!std::filesystem::is_regular_file(status))
        return refuse("not a regular file");
    std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec)
        return refuse(ec.message());
    if (size > MaxConfigBytes)
        return refuse("larger than " + std::to_string(MaxConfigBytes / 1024) + " KiB");
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return refuse("cannot be opened");
    // Read no more than the bound even if the file grew since.
    text.assign(MaxConfigBytes + 1, '\0');
    // Asks for one byte more than allowed, so a file that is too large shows itself by filling the
    // buffer.
    in.read(text.data(), std::streamsize(text.size()));
    text.resize(std::size_t(in.gcount()));
    // A file shorter than the buffer sets the end and fail bits, which is the normal case, so only
    // the bad bit counts as an error.
    if (in.bad())
        return refuse("read error");
    if (text.size() > MaxConfigBytes)
        return refuse("larger than " + std::to_string(MaxConfigBytes / 1024) + " KiB");
    return true;
}

}  // namespace zqsim
