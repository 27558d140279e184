/*
 * Saves and restores the records and scaling of all axes of one controller as an INI-like text
 * file. Storing reads each axis through the motion API, formats the text and replaces the old file
 * in one step. Loading runs the other way: the file is found by the controller's key, parsed and
 * checked in full, and only then written to the controller axis by axis, with a rollback if an
 * axis is refused. One ControllerView supplies the path, the header and the servo or stepper
 * choice, so writer and parser must agree on it.
 */
#include "axis_settings_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringList>
#include <cctype>
#include <cstring>

#include "dlg_results.h"
#include "motion_link.h"

namespace zqdlg {
namespace {

// Dumps the record's memory as it lies, two lower-case digits per byte, so the text depends on the
// record's exact size and layout.
template <typename Record>
QByteArray toHex(const Record& r)
{
    return QByteArray(reinterpret_cast<const char*>(&r), sizeof r).toHex();
}

// Undoes toHex, and leaves r untouched when it returns false. QByteArray::fromHex skips characters
// that are not hex digits, so bad text must be caught beforehand or the decoded bytes could be
// fewer than memcpy reads.
template <typename Record>
bool fromHex(const QString& text, Record& r)
{
    const QByteArray hex = text.toLatin1();
    // An absent key arrives here as an empty string and fails this length test, so callers need no
    // separate check for it.
    if (hex.size() != int(2 * sizeof r))
        return false;
    // The cast matters: isxdigit is undefined for negative values, which a plain char above 0x7F
    // can be.
    for (char c : hex)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    const QByteArray bytes = QByteArray::fromHex(hex);
    std::memcpy(&r, bytes.constData(), sizeof r);
    return true;
}

// Lists the module types in axis order, for example "0,1,2,7" for four axes. formatSettings writes
// this list and parseSettings compares against it, so both must keep using it.
QString moduleTypeList(const ControllerView& c)
{
    QStringList types;
    for (int axis = 1; axis <= c.axisCount(); ++axis)
        types << QString::number(c.moduleType(axis));
    return types.join(QLatin1Char(','));
}

// Sections of key=value lines, names lower-cased.
using Section = QHash<QString, QString>;

// Splits the text into sections in a single pass and stops at the first bad line, putting its
// number, counted from 1, into why. Repeated sections and keys are errors, so a later entry cannot
// silently replace an earlier one.
std::optional<QHash<QString, Section>> parseSections(const QByteArray& text, QString& why)
{
    QHash<QString, Section> sections;
    QString current;
    const QList<QByteArray> lines = text.split('\n');
    for (int n = 0; n < lines.size(); ++n) {
        // Trimming also drops the carriage return that splitting at '\n' leaves behind in a file
        // with CRLF line ends.
        const QString line = QString::fromUtf8(lines[n]).trimmed();
        const QString where = QStringLiteral("line %1: ").arg(n + 1);
        // Comments count only at the start of a line; a ';' or '#' further on stays part of the
        // value.
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            if (!line.endsWith(QLatin1Char(']'))) {
                why = where + QStringLiteral("unclosed section name");
                return std::nullopt;
            }
            // "[ Axis 1 ]" becomes "axis 1", the form that parseSettings looks up.
            current = line.mid(1, line.size() - 2).trimmed().toLower();
            if (sections.contains(current)) {
                why = where + QStringLiteral("section [%1] appears twice").arg(current);
                return std::nullopt;
            }
            sections.insert(current, {});
            continue;
        }
        const int eq = line.indexOf(QLatin1Char('='));
        // Catches three cases: no '=' at all (-1), an empty key as in "=5" (0), and a key that
        // comes before the first section.
        if (eq <= 0 || current.isEmpty()) {
            why = where + QStringLiteral("expected key=value inside a section");
            return std::nullopt;
        }
        const QString key = line.left(eq).trimmed().toLower();
        Section& section = sections[current];
        if (section.contains(key)) {
            why = where + QStringLiteral("key %1 appears twice").arg(key);
            return std::nullopt;
        }
        // The line is cut at its first '=' only, so "Unit=a=b" yields the key "unit" with the
        // value "a=b".
        section.insert(key, line.mid(eq + 1).trimmed());
    }
    return sections;
}

// Looks only for surplus keys; absent ones are caught when their values are read. With several
// unknown keys the one reported is arbitrary, since a hash has no fixed order.
bool onlyKeys(const Section& s, const QStringList& allowed, QString& unknown)
{
    for (auto it = s.begin(); it != s.end(); ++it)
        if (!allowed.contains(it.key())) {
            unknown = it.key();
            return false;
        }
    return true;
}

}  // namespace

// The name depends on the key alone, so two controllers with the same axis count and module types
// share one file.
QString settingsFilePath(const ControllerView& controller)
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/zqdlg32/controller-%1.ini").arg(controller.key());
}

// The axis number comes from the position in the list: axes[0] becomes [Axis 1]. The list must
// therefore hold the axes in order and without gaps.
QByteArray formatSettings(const ControllerView& controller, const QList<AxisSettings>& axes)
{
    QByteArray out;
    out += "; Axis settings saved by the ZQDLG32 dialog library. Records are the\n"
           "; controller's own bytes in hex; a damaged file is refused as a whole.\n";
    out += "[Controller]\n";
    out += "AxisCount=" + QByteArray::number(controller.axisCount()) + "\n";
    out += "ModuleTypes=" + moduleTypeList(controller).toLatin1() + "\n";
    for (int i = 0; i < axes.size(); ++i) {
        const AxisSettings& a = axes[i];
        out += "\n[Axis " + QByteArray::number(i + 1) + "]\n";
        out += "MotionConfig=" + toHex(a.motion) + "\n";
        // parseSettings demands this key for a servo axis and refuses it for a stepper, so it is
        // written only when the filter is there.
        if (a.filter)
            out += "FilterConfig=" + toHex(*a.filter) + "\n";
        // Seventeen significant digits are enough for a double to come back as exactly the same
        // value.
        out += "CountsPerUnit=" + QByteArray::number(a.scaling.countsPerUnit, 'g', 17) + "\n";
        out += "Unit=" + a.scaling.unit.toUtf8() + "\n";
    }
    return out;
}

// Checks the header first, then each expected axis, then looks for sections left over. The list is
// returned only when all of that passes, so a caller never sees part of a file.
std::optional<QList<AxisSettings>> parseSettings(const QByteArray& text, const ControllerView& controller,
                                                 QString& why)
{
    auto sections = parseSections(text, why);
    if (!sections)
        return std::nullopt;

    QString unknown;
    // value() gives an empty section when [Controller] is absent, which then fails the comparison
    // below like a file for another controller.
    const Section head = sections->value(QStringLiteral("controller"));
    // The count is compared as text, so "04" does not match 4. Spaces in the type list are dropped
    // first, so "0, 1" still matches "0,1".
    if (head.value(QStringLiteral("axiscount")) != QString::number(controller.axisCount()) ||
        head.value(QStringLiteral("moduletypes")).remove(QLatin1Char(' ')) != moduleTypeList(controller)) {
        why = QStringLiteral("the file is not for this controller (axes %1: %2)")
                  .arg(controller.axisCount())
                  .arg(moduleTypeList(controller));
        return std::nullopt;
    }
    if (!onlyKeys(head, {QStringLiteral("axiscount"), QStringLiteral("moduletypes")}, unknown)) {
        why = QStringLiteral("unknown key %1 in [Controller]").arg(unknown);
        return std::nullopt;
    }

    QList<AxisSettings> axes;
    for (int axis = 1; axis <= controller.axisCount(); ++axis) {
        const QString name = QStringLiteral("axis %1").arg(axis);
        const QString where = QStringLiteral("[Axis %1]: ").arg(axis);
        if (!sections->contains(name)) {
            why = where + QStringLiteral("missing");
            return std::nullopt;
        }
        const Section s = sections->value(name);
        if (!onlyKeys(s, {"motionconfig", "filterconfig", "countsperunit", "unit"}, unknown)) {
            why = where + QStringLiteral("unknown key %1").arg(unknown);
            return std::nullopt;
        }
        AxisSettings a;
        if (!fromHex(s.value(QStringLiteral("motionconfig")), a.motion)) {
            why = where + QStringLiteral("MotionConfig must be %1 hex digits").arg(2 * sizeof(MotionConfig));
            return std::nullopt;
        }
        // The connected controller decides whether a filter record is expected, not the presence
        // of the key in the file.
        if (controller.isServo(axis)) {
            FilterConfig f;
            if (!fromHex(s.value(QStringLiteral("filterconfig")), f)) {
                why = where + QStringLiteral("FilterConfig must be %1 hex digits").arg(2 * sizeof(FilterConfig));
                return std::nullopt;
            }
            a.filter = f;
        } else if (s.contains(QStringLiteral("filterconfig"))) {
            why = where + QStringLiteral("a stepper axis has no FilterConfig");
            return std::nullopt;
        }
        bool ok = false;
        // The C locale keeps '.' as the decimal point whatever the user's language. An absent key
        // is an empty string, which clears ok.
        a.scaling.countsPerUnit = QLocale::c().toDouble(s.value(QStringLiteral("countsperunit")), &ok);
        a.scaling.unit = s.value(QStringLiteral("unit"));
        if (!ok || !isValidScaling(a.scaling)) {
            why = where + QStringLiteral("CountsPerUnit must be a number above 0 and Unit a short name");
            return std::nullopt;
        }
        axes.append(a);
    }
    // The needed sections were found above; this pass refuses strays. On a controller with 4 axes,
    // [Axis 5] fails the range test and [Motor] never sets numbered.
    for (auto it = sections->begin(); it != sections->end(); ++it) {
        if (it.key() == QStringLiteral("controller"))
            continue;
        bool numbered = false;
        const int axis = it.key().startsWith(QStringLiteral("axis ")) ? it.key().mid(5).toInt(&numbered) : 0;
        if (!numbered || axis < 1 || axis > controller.axisCount()) {
            why = QStringLiteral("unknown section [%1]").arg(it.key());
            return std::nullopt;
        }
    }
    return axes;
}

namespace {

// Reads every axis's records as the controller holds them now.
std::optional<QList<AxisSettings>> readAxes(const ZqApi& api, std::int16_t handle, const ControllerView& c)
{
    QList<AxisSettings> axes;
    const QString key = c.key();
    for (int axis = 1; axis <= c.axisCount(); ++axis) {
        AxisSettings a;
        // One failed read drops the whole list, so a result that is returned covers each axis from
        // 1 to the count.
        if (api.ZQGetMotionConfig(handle, std::int16_t(axis), &a.motion) < 0)
            return std::nullopt;
        if (c.isServo(axis)) {
            FilterConfig f;
            if (api.ZQGetFilterConfig(handle, std::int16_t(axis), &f) < 0)
                return std::nullopt;
            a.filter = f;
        }
        // Scaling is looked up by controller key and axis number, not read through the handle.
        a.scaling = scalingOf(key, axis);
        axes.append(a);
    }
    return axes;
}

// Takes the settings by value, so the pointers handed to the API refer to a copy and the caller's
// list stays as it was. False can mean that the motion record was already set and only the filter
// failed, which the rollback in loadAllAxes has to allow for.
bool writeAxis(const ZqApi& api, std::int16_t handle, int axis, AxisSettings a)
{
    if (api.ZQSetMotionConfig(handle, std::int16_t(axis), &a.motion) < 0)
        return false;
    return !a.filter || api.ZQSetFilterConfig(handle, std::int16_t(axis), &*a.filter) >= 0;
}

}  // namespace

// Reads all axes before it touches the disk, so a controller that fails midway leaves an earlier
// file as it is.
std::int16_t storeAllAxes(std::int16_t handle)
{
    QString why;
    const ZqApi* api = motionApi(why);
    if (!api) {
        qWarning("ZQDLG32: %s", qPrintable(why));
        return DlgNoMotionLibrary;
    }
    auto controller = readController(*api, handle);
    if (!controller)
        return DlgControllerError;
    auto axes = readAxes(*api, handle, *controller);
    if (!axes)
        return DlgControllerError;

    const QString path = settingsFilePath(*controller);
    // Creates the directories on first use; if that fails, opening the file below fails and
    // reports it.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Only a regular file is ever replaced (a link is followed to its file).
    const QFileInfo existing(path);
    if (existing.exists() && !existing.isFile()) {
        qWarning("ZQDLG32: %s is not a regular file; left alone", qPrintable(path));
        return DlgWriteFailed;
    }
    // A temporary beside it, renamed over the old file on commit. A full disk
    // shows only when the buffer reaches the file, which commit() does not
    // report on every Qt: flush and check first.
    QSaveFile file(path);
    const QByteArray text = formatSettings(*controller, *axes);
    // The order carries the guarantee: commit() comes last and is reached only when the full text
    // was taken and flushed without error. Until then the old file keeps its name and content.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.flush() ||
        file.error() != QFileDevice::NoError || !file.commit()) {
        qWarning("ZQDLG32: cannot write %s: %s", qPrintable(path), qPrintable(file.errorString()));
        file.cancelWriting();
        return DlgWriteFailed;
    }
    return 0;
}

// Works in three stages: vet and parse the file, take a snapshot of the controller, then write. Up
// to the last stage nothing has changed, so the earlier returns need no undoing.
std::int16_t loadAllAxes(std::int16_t handle)
{
    QString why;
    const ZqApi* api = motionApi(why);
    if (!api) {
        qWarning("ZQDLG32: %s", qPrintable(why));
        return DlgNoMotionLibrary;
    }
    auto controller = readController(*api, handle);
    if (!controller)
        return DlgControllerError;

    const QString path = settingsFilePath(*controller);
    QFile file(path);
    if (!file.exists())
        return DlgNoSettingsFile;
    // Looked at before it is opened: a FIFO would block the open, a device
    // (a link to /dev/zero) would never end.
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > MaxSettingsFileBytes) {
        qWarning("ZQDLG32: %s is not a regular file of at most %lld bytes; refused", qPrintable(path),
                 static_cast<long long>(MaxSettingsFileBytes));
        return DlgMalformedSettings;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning("ZQDLG32: cannot read %s: %s", qPrintable(path), qPrintable(file.errorString()));
        return DlgNoSettingsFile;
    }
    // Asks for one byte more than the limit, so a file that grew after the size check shows up as
    // 1048577 bytes instead of being cut to a length that looks acceptable.
    const QByteArray text = file.read(MaxSettingsFileBytes + 1);
    if (text.size() > MaxSettingsFileBytes) {
        qWarning("ZQDLG32: %s grew beyond %lld bytes; refused", qPrintable(path),
                 static_cast<long long>(MaxSettingsFileBytes));
        return DlgMalformedSettings;
    }
    auto saved = parseSettings(text, *controller, why);
    if (!saved) {
        qWarning("ZQDLG32: %s is refused: %s", qPrintable(path), qPrintable(why));
        return DlgMalformedSettings;
    }

    // Should the controller refuse an axis halfway, put back what it had.
    auto before = readAxes(*api, handle, *controller);
    if (!before)
        return DlgControllerError;
    for (int i = 0; i < saved->size(); ++i) {
        if (!writeAxis(*api, handle, i + 1, (*saved)[i])) {
            // Includes the failed axis i itself, whose motion record may have been set before its
            // filter was refused. If axis 3 fails (i = 2), axes 1 to 3 get their old records back.
            // The results of these writes are not looked at; the caller gets DlgControllerError
            // either way.
            for (int j = 0; j <= i; ++j)
                writeAxis(*api, handle, j + 1, (*before)[j]);
            return DlgControllerError;
        }
    }
    // Scaling changes only once the controller has taken all records, so a refused load leaves it
    // alone and the rollback need not restore it.
    const QString key = controller->key();
    for (int i = 0; i < saved->size(); ++i)
        setScaling(key, i + 1, (*saved)[i].scaling);
    return 0;
}

}  // namespace zqdlg
