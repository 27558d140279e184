#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ini_store.h"

using namespace stickjog;

namespace {

struct EditCase {
    const char* name;
    std::string before;
    const char* section;
    const char* key;
    const char* value;
    std::string after;
};

const EditCase editCases[] = {
    {"empty file gets the section", "", "X Axis", "Axis", "1", "[X Axis]\nAxis=1\n"},
    {"replaces in place, keeps case of the line", "[x axis]\nAXIS=3\nDisplay=0\n", "X Axis", "Axis", "1",
     "[x axis]\nAXIS=1\nDisplay=0\n"},
    {"keeps blanks before the value", "[S]\nKey = old  \n", "S", "key", "new", "[S]\nKey = new\n"},
    {"appends after the last key, before blank and comment",
     "[A]\nOne=1\n\n; note\n[B]\nTwo=2\n", "A", "Three", "3", "[A]\nOne=1\nThree=3\n\n; note\n[B]\nTwo=2\n"},
    {"section without keys", "[A]\n[B]\nx=1\n", "A", "k", "v", "[A]\nk=v\n[B]\nx=1\n"},
    {"missing section at the end, CRLF kept", "; top\r\n[A]\r\nx=1\r\n", "B", "k", "v",
     "; top\r\n[A]\r\nx=1\r\n[B]\r\nk=v\r\n"},
    {"CRLF value replaced, line end kept", "[A]\r\nx=1\r\ny=2\r\n", "A", "X", "9", "[A]\r\nx=9\r\ny=2\r\n"},
    {"CRLF append", "[A]\r\nx=1\r\n", "A", "y", "2", "[A]\r\nx=1\r\ny=2\r\n"},
    {"last line without line end", "[A]\nx=1", "A", "y", "2", "[A]\nx=1\ny=2"},
    {"file without line end gets a new section", "[A]\nx=1", "B", "y", "2", "[A]\nx=1\n[B]\ny=2\n"},
    {"first of duplicate keys written", "[A]\nk=1\nk=2\n", "A", "k", "3", "[A]\nk=3\nk=2\n"},
    {"first of duplicate sections written", "[A]\nk=1\n[A]\nk=2\n", "A", "k", "3", "[A]\nk=3\n[A]\nk=2\n"},
    {"unknown lines stay", "junk line\n[A]\n???\nk=1\n", "A", "k", "2", "junk line\n[A]\n???\nk=2\n"},
    {"commented key is not a key", "[A]\n;k=1\n", "A", "k", "2", "[A]\nk=2\n;k=1\n"},
    {"empty value replaced", "[A]\nk=\n", "A", "k", "5", "[A]\nk=5\n"},
};

}  // namespace

TEST(IniStore, EditsChangeOneLineOnly)
{
    for (const EditCase& c : editCases)
        EXPECT_EQ(IniEdit(c.before, c.section, c.key, c.value), c.after) << c.name;
}

TEST(IniStore, Lookup)
{
    const std::string text = "k=top\n[X Axis]\r\n  FastSpeed =  12abc  \r\nEmpty=\r\n[Other]\nFastSpeed=9\n[x axis]\nLate=1\n";
    EXPECT_EQ(IniLookup(text, "x AXIS", "fastspeed"), "12abc");
    EXPECT_EQ(IniLookup(text, "X Axis", "Empty"), "");
    EXPECT_EQ(IniLookup(text, "X Axis", "Missing"), std::nullopt);
    EXPECT_EQ(IniLookup(text, "Nowhere", "k"), std::nullopt);
    EXPECT_EQ(IniLookup(text, "Other", "FastSpeed"), "9");
    EXPECT_EQ(IniLookup("[A]\nk=1\nk=2\n", "A", "k"), "1");
}

class IniFileTest : public testing::Test {
protected:
    QTemporaryDir dir;
    std::string path() const { return dir.filePath("zqjoy.ini").toStdString(); }
    std::string contents() const
    {
        QFile f(QString::fromStdString(path()));
        return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string("<missing>");
    }
    void put(const std::string& text) const
    {
        QFile f(QString::fromStdString(path()));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.data(), static_cast<qint64>(text.size()));
    }
};

TEST_F(IniFileTest, MissingFileReadsNothingAndIsCreatedOnWrite)
{
    EXPECT_EQ(IniRead(path(), "A", "k"), std::nullopt);
    EXPECT_TRUE(IniWrite(path(), "A", "k", "1"));
    EXPECT_EQ(contents(), "[A]\nk=1\n");
    EXPECT_EQ(IniRead(path(), "a", "K"), "1");
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);
}

TEST_F(IniFileTest, WriteKeepsTheRestOfTheFile)
{
    put("; my notes\r\n[X Axis]\r\nAxis=1\r\nCustom=keep me\r\n\r\n[Mine]\r\nx=y\r\n");
    EXPECT_TRUE(IniWrite(path(), "X Axis", "Axis", "2"));
    EXPECT_TRUE(IniWrite(path(), "X Axis", "Flip", "1"));
    EXPECT_EQ(contents(), "; my notes\r\n[X Axis]\r\nAxis=2\r\nCustom=keep me\r\nFlip=1\r\n\r\n[Mine]\r\nx=y\r\n");
}

TEST_F(IniFileTest, ValueWithLineBreakIsRefused)
{
    put("[A]\nk=1\n");
    EXPECT_FALSE(IniWrite(path(), "A", "k", "2\n[B]"));
    EXPECT_EQ(contents(), "[A]\nk=1\n");
}

TEST_F(IniFileTest, ReadOnlyDirectoryLosesNothing)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes anywhere";
    put("[A]\nk=1\n");
    ASSERT_EQ(chmod(dir.path().toLocal8Bit().constData(), 0555), 0);
    EXPECT_FALSE(IniWrite(path(), "A", "k", "2"));
    chmod(dir.path().toLocal8Bit().constData(), 0755);
    EXPECT_EQ(contents(), "[A]\nk=1\n");
    EXPECT_EQ(IniRead(path(), "A", "k"), "1");
}

TEST_F(IniFileTest, UnwritablePlaceIsReported)
{
    put("not a directory");
    const std::string inside = path() + "/zqjoy.ini";
    EXPECT_FALSE(IniWrite(inside, "A", "k", "1"));
    EXPECT_EQ(IniRead(inside, "A", "k"), std::nullopt);
    EXPECT_EQ(contents(), "not a directory");
}

TEST_F(IniFileTest, UnreadableFileIsNotReplaced)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads anything";
    put("[A]\nk=1\n");
    ASSERT_EQ(chmod(path().c_str(), 0200), 0);
    EXPECT_EQ(IniRead(path(), "A", "k"), std::nullopt);
    EXPECT_FALSE(IniWrite(path(), "A", "k", "2"));
    chmod(path().c_str(), 0644);
    EXPECT_EQ(contents(), "[A]\nk=1\n");
}
