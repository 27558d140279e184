#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "../../zqdlg32/axis_settings_file.h"
#include "dlg_fixture.h"
#include "full_disk.h"
#include "modal_script.h"

namespace {

template <typename R>
bool sameBytes(const R& a, const R& b)
{
    // Compares raw memory, so unused bytes count too, which a field-by-field compare would miss.
    return std::memcmp(&a, &b, sizeof(R)) == 0;
}

// Zero means that a load wrote no record to the controller. The count runs from the last time the
// recording was emptied.
size_t writeCount()
{
    auto calls = motion().calls();
    return rec::callsStartingWith(calls, "ZQSetMotionConfig").size() +
           rec::callsStartingWith(calls, "ZQSetFilterConfig").size();
}

void setScaling(std::int16_t axis, const char* counts, const char* unit)
{
    // The script has to exist before the call, which blocks until OK is pressed; 1 is the result
    // of a dialog closed that way.
    ModalScript script({[=](QWidget* d) {
        typeInto(d, "countsPerUnit", counts);
        typeInto(d, "unit", unit);
        press(d, "okButton");
    }});
    EXPECT_EQ(dlg().ZQDLG_Scaling(nullptr, 1, axis, 0, nullptr), 1);
}

// Reads the stored scaling by opening the dialog and cancelling it, so looking does not change it.
// Value and unit are joined by a space, as in "25.4 in".
QString scalingShown(std::int16_t axis)
{
    QString shown;
    ModalScript script({[&](QWidget* d) {
        shown = d->findChild<QLineEdit*>("countsPerUnit")->text() + " " + d->findChild<QLineEdit*>("unit")->text();
        press(d, "cancelButton");
    }});
    dlg().ZQDLG_Scaling(nullptr, 1, axis, 0, nullptr);
    return shown;
}

// The key is the axis count, a dash and the module types joined by dots: types 0, 1, 2 give
// controller-3-0.1.2.ini.
QString fileOf(const char* key) { return configHome() + "/zqdlg32/controller-" + key + ".ini"; }

MotionConfig otherMotion()
{
    MotionConfig m;
    std::memset(&m, 0x33, sizeof m);
    return m;
}

FilterConfig otherFilter()
{
    FilterConfig f;
    std::memset(&f, 0x44, sizeof f);
    return f;
}

}  // namespace

TEST_F(DlgTest, StoreThenLoadRestoresWholeRecordsAndScaling)
{
    motion().setConfiguration(configurationOf({0, 1, 2}));
    setScaling(3, "25.4", "in");
    EXPECT_EQ(dlg().ZQDLG_StoreAllAxes(1, 0, 0, 0), 0);
    EXPECT_TRUE(QFile::exists(fileOf("3-0.1.2")));
    EXPECT_EQ(QDir(configHome() + "/zqdlg32").entryList(QDir::Files), QStringList{"controller-3-0.1.2.ini"});

    // Records and scaling are all changed before the load, so a load that did nothing could not
    // pass. Clearing the recording then makes the counts below cover the load alone.
    motion().setMotionConfig(otherMotion());
    motion().setFilterConfig(otherFilter());
    setScaling(3, "1", "x");
    motion().clear();

    EXPECT_EQ(dlg().ZQDLG_LoadAllAxes(1, 0, 0, 0), 0);
    const auto calls = motion().calls();
    for (const char* write : {"ZQSetMotionConfig(1, 1, &)", "ZQSetMotionConfig(1, 2, &)", "ZQSetMotionConfig(1, 3, &)",
                              "ZQSetFilterConfig(1, 1, &)", "ZQSetFilterConfig(1, 3, &)"})
        EXPECT_EQ(rec::callsStartingWith(calls, write).size(), 1u) << write;
    EXPECT_TRUE(rec::callsStartingWith(calls, "ZQSetFilterConfig(1, 2").empty()) << "a stepper has no filter";
    EXPECT_TRUE(sameBytes(motion().lastMotionConfig(), patternedMotion()));
    EXPECT_TRUE(sameBytes(motion().lastFilterConfig(), patternedFilter()));
    EXPECT_EQ(scalingShown(3), "25.4 in");
}

TEST_F(DlgTest, LoadWithoutASavedFileChangesNothing)
{
    // No test in this file stores four axes of type 2, so files left by the others cannot match.
    motion().setConfiguration(configurationOf({2, 2, 2, 2}));
    EXPECT_EQ(dlg().ZQDLG_LoadAllAxes(1, 0, 0, 0), -6);
    EXPECT_EQ(writeCount(), 0u);
}

TEST_F(DlgTest, LoadRefusesAMalformedFileAsAWhole)
{
    motion().setConfiguration(configurationOf({0, 1}));
    setScaling(1, "3", "deg");
    ASSERT_EQ(dlg().ZQDLG_StoreAllAxes(1, 0, 0, 0), 0);
    QFile stored(fileOf("2-0.1"));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    const QString good = QString::fromUtf8(stored.readAll());
    stored.close();
    // Cuts out the first MotionConfig line for the cases to damage: chopped(2) makes the record
    // two digits short, while chopped(1) plus "g" keeps its length but ends in a character that is
    // not hex.
    const int at = good.indexOf("MotionConfig=");
    const QString motionLine = good.mid(at, good.indexOf('\n', at) - at);
    ASSERT_TRUE(motionLine.startsWith("MotionConfig=")) << good.toStdString();

    struct Case {
        const char* what;
        QString text;
    };
    // The stored text ends inside the [Axis 2] section, and axis 2 is the stepper. A FilterConfig
    // line added at the end therefore lands on an axis that may not have one, and an added [Axis
    // 3] goes past the two axes there are.
    const Case cases[] = {
        {"empty", ""},
        {"short record", QString(good).replace(motionLine, motionLine.chopped(2))},
        {"not hex", QString(good).replace(motionLine, motionLine.chopped(1) + "g")},
        {"another controller", QString(good).replace("ModuleTypes=0,1", "ModuleTypes=0,3")},
        {"axis missing", good.left(good.indexOf("[Axis 2]"))},
        {"stray line", good + "hello\n"},
        {"nan scale", QString(good).replace("CountsPerUnit=3", "CountsPerUnit=nan")},
        {"negative scale", QString(good).replace("CountsPerUnit=3", "CountsPerUnit=-3")},
        {"scale with junk", QString(good).replace("CountsPerUnit=3", "CountsPerUnit=3abc")},
        {"filter on a stepper", good + "FilterConfig=" + QString(128, '0') + "\n"},
        {"axis beyond the controller", good + "[Axis 3]\n"},
        {"key twice", QString(good).replace("Unit=deg", "Unit=deg\nUnit=mm")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile file(fileOf("2-0.1"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.text.toUtf8());
        file.close();
        motion().clear();
        // With no write recorded, the whole file must have been checked before the first axis was
        // set. The case with [Axis 3] shows this best, as two complete axes come before its bad
        // line.
        EXPECT_EQ(dlg().ZQDLG_LoadAllAxes(1, 0, 0, 0), -7);
        EXPECT_EQ(writeCount(), 0u);
    }
    // Differs from the 3 deg in the file, so the last check proves that the load brought the
    // scaling back.
    setScaling(1, "5", "rev");
    QFile file(fileOf("2-0.1"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QString(good).replace("\n", "\r\n").toUtf8());  // CRLF is fine
    file.close();
    EXPECT_EQ(dlg().ZQDLG_LoadAllAxes(1, 0, 0, 0), 0);
    EXPECT_EQ(scalingShown(1), "3 deg");
}

TEST_F(DlgTest, StoreReportsAFolderItCannotWrite)
{
    // A regular file where the configuration folder should be makes creating anything below it
    // fail, even for root, whom permission bits would not stop.
    QFile blocker(configHome() + "/not-a-folder");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", (configHome() + "/not-a-folder").toLocal8Bit());
    EXPECT_EQ(dlg().ZQDLG_StoreAllAxes(1, 0, 0, 0), -8);
    // dlg() sets this variable only once per process, so it has to be put back here for the tests
    // that follow.
    qputenv("XDG_CONFIG_HOME", saved);
}

TEST_F(DlgTest, StoreOnAFullDiskKeepsTheOldFile)
{
    motion().setConfiguration(configurationOf({0, 1}));
    ASSERT_EQ(dlg().ZQDLG_StoreAllAxes(1, 0, 0, 0), 0);
    QFile stored(fileOf("2-0.1"));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    const QByteArray old = stored.readAll();
    stored.close();
    setScaling(1, "7", "mm");  // the next save differs
    {
        // Half the old size leaves no room for a new file of about the same length. The inner
        // block confines the limit to this one store.
        zq_test::FileSizeLimit limit(static_cast<rlim_t>(old.size() / 2));
        EXPECT_EQ(dlg().ZQDLG_StoreAllAxes(1, 0, 0, 0), -8);
    }
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), old) << "file-size limit";
    stored.close();
    // Hidden files are listed as well, so a leftover temporary file would be counted. The filter
    // is needed because other tests keep their files in the same folder.
    EXPECT_EQ(QDir(configHome() + "/zqdlg32").entryList(QDir::Files | QDir::Hidden).filter("2-0.1").size(), 1);

    zq_test::SmallDisk disk(64 * 1024);
    if (!disk.ok()) {
        std::printf("tmpfs not mounted (needs root): only the file-size limit was tried\n");
        return;
    }
    const QString home = QString::fromStdString(disk.folder());
    ASSERT_TRUE(QDir().mkpath(home + "/zqdlg32"));
    // The old file must be in place before the disk is filled, as there would be no room to copy
    // it afterwards.
    ASSERT_TRUE(QFile::copy(fileOf("2-0.1"), home + "/zqdlg32/controller-2-0.1.ini"));
    ASSERT_TRUE(disk.fill());
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", home.toLocal8Bit());
    EXPECT_EQ(dlg().ZQDLG_StoreAllAxes(1, 0, 0, 0), -8);
    qputenv("XDG_CONFIG_HOME", saved);
    QFile onDisk(home + "/zqdlg32/controller-2-0.1.ini");
    ASSERT_TRUE(onDisk.open(QIODevice::ReadOnly));
    EXPECT_EQ(onDisk.readAll(), old) << "full tmpfs";
    EXPECT_EQ(QDir(home + "/zqdlg32").entryList(QDir::Files | QDir::Hidden).size(), 1);
}

// Neither blocks nor aborts (an alarm turns a hang into a failure); the
// thing in the file's place is left as it was.
TEST_F(DlgTest, OnlyBoundedRegularFilesAreLoadedOrReplaced)
{
    motion().setConfiguration(configurationOf({0, 1}));
    ASSERT_TRUE(QDir().mkpath(configHome() + "/zqdlg32"));
    const std::string path = fileOf("2-0.1").toStdString();
    struct Case {
        const char* what;
        std::function<void()> make;
    };
    // Reading /dev/zero never comes to an end, and a plain open of a FIFO for reading waits for a
    // writer. An ASSERT inside one of these functions leaves only that function, so a failed setup
    // is caught by the lstat below.
    const Case cases[] = {
        {"link to /dev/zero", [&] { ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0); }},
        {"FIFO", [&] { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); }},
        {"directory", [&] { ASSERT_EQ(mkdir(path.c_str(), 0755), 0); }},
        {"oversize file",
         [&] {
             QFile f(QString::fromStdString(path));
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             // One byte past the bound is the smallest size that must be refused.
             f.write(QByteArray(zqdlg::MaxSettingsFileBytes + 1, ';'));
         }},
    };
    alarm(60);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(path);
        c.make();
        struct stat before {};
        // lstat looks at the link itself; stat would follow it and describe /dev/zero.
        ASSERT_EQ(lstat(path.c_str(), &before), 0);
        motion().clear();
        EXPECT_EQ(dlg().ZQDLG_LoadAllAxes(1, 0, 0, 0), -7);
        EXPECT_EQ(writeCount(), 0u);
        if (!S_ISREG(before.st_mode)) {  // an oversize file is simply saved over
            EXPECT_EQ(dlg().ZQDLG_StoreAllAxes(1, 0, 0, 0), -8);
            struct stat after {};
            ASSERT_EQ(lstat(path.c_str(), &after), 0);
            // The same inode and mode show that the entry was neither replaced by a new file nor
            // removed and made again.
            EXPECT_EQ(before.st_ino, after.st_ino);
            EXPECT_EQ(before.st_mode, after.st_mode);
        }
    }
    std::filesystem::remove_all(path);
    // Cancels the pending alarm, which would otherwise end the whole process during a later test.
    alarm(0);
}
