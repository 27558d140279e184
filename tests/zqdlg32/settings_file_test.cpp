#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <cstring>

#include "dlg_fixture.h"
#include "modal_script.h"

namespace {

template <typename R>
bool sameBytes(const R& a, const R& b)
{
    return std::memcmp(&a, &b, sizeof(R)) == 0;
}

size_t writeCount()
{
    auto calls = motion().calls();
    return rec::callsStartingWith(calls, "ZQSetMotionConfig").size() +
           rec::callsStartingWith(calls, "ZQSetFilterConfig").size();
}

void setScaling(std::int16_t axis, const char* counts, const char* unit)
{
    ModalScript script({[=](QWidget* d) {
        typeInto(d, "countsPerUnit", counts);
        typeInto(d, "unit", unit);
        press(d, "okButton");
    }});
    EXPECT_EQ(dlg().ZQDLG_Scaling(nullptr, 1, axis, 0, nullptr), 1);
}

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
    const int at = good.indexOf("MotionConfig=");
    const QString motionLine = good.mid(at, good.indexOf('\n', at) - at);
    ASSERT_TRUE(motionLine.startsWith("MotionConfig=")) << good.toStdString();

    struct Case {
        const char* what;
        QString text;
    };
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
        EXPECT_EQ(dlg().ZQDLG_LoadAllAxes(1, 0, 0, 0), -7);
        EXPECT_EQ(writeCount(), 0u);
    }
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
    QFile blocker(configHome() + "/not-a-folder");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", (configHome() + "/not-a-folder").toLocal8Bit());
    EXPECT_EQ(dlg().ZQDLG_StoreAllAxes(1, 0, 0, 0), -8);
    qputenv("XDG_CONFIG_HOME", saved);
}
