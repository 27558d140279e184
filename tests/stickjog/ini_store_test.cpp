/*
 * Checks the INI store on two levels: IniEdit and IniLookup on text in memory, then IniRead and
 * IniWrite on files in a temporary directory of each test's own. Expected texts are compared
 * whole, so a changed comment, blank or line end fails a test just as a wrong value does. The file
 * tests share one pattern: put a file in place, write to it, then check both the returned result
 * and what is on disk. A refused write must return false and leave the old file as it was.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "full_disk.h"
#include "ini_store.h"
#include "settings_bytes.h"
#include "unprivileged.h"

using namespace stickjog;

namespace {

// One IniEdit call: the text before, the section, key and value to set, and the complete text
// expected after. The name only labels a failure.
struct EditCase {
    const char* name;
    std::string before;
    const char* section;
    const char* key;
    const char* value;
    std::string after;
};

// Sections and keys match without regard to case, and the line keeps its own spelling. Blanks
// before a value stay but those after it go, so "Key = old  " becomes "Key = new". A key added to
// a file whose last line has no line end leaves the new last line without one too, while an added
// section ends its line.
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
    // A lone CR that ends the file ends its last line; text added after it
    // makes it CR LF, so the line stays ended.
    {"lone CR at the end, key appended", "[Y Axis]\r\nAxis=2\r\nFlip=1\r", "Y Axis", "Range", "32768",
     "[Y Axis]\r\nAxis=2\r\nFlip=1\r\nRange=32768\r\n"},
    {"lone CR at the end, value replaced", "[A]\r\nk=1\r", "A", "k", "22", "[A]\r\nk=22\r"},
    {"lone CR at the end, section appended", "[A]\nk=1\r", "B", "k", "2", "[A]\nk=1\r\n[B]\nk=2\n"},
    {"lone CR after a header", "[A]\r", "A", "k", "2", "[A]\r\nk=2\r\n"},
    {"LF at the end", "[A]\nk=1\n", "A", "j", "2", "[A]\nk=1\nj=2\n"},
};

}  // namespace

TEST(IniStore, EditsChangeOneLineOnly)
{
    for (const EditCase& c : editCases) {
        const std::string after = IniEdit(c.before, c.section, c.key, c.value);
        EXPECT_EQ(after, c.after) << c.name;
        // Reading back must find the line just written. With duplicate keys or sections this holds
        // only if edit and lookup both take the first one.
        EXPECT_EQ(IniLookup(after, c.section, c.key), c.value) << c.name;
    }
    // Writing after a lone CR never glues lines: both keys read back, and a
    // second write of the first keeps the second.
    std::string text = IniEdit("[Y Axis]\r\nFlip=1\r", "Y Axis", "Range", "32768");
    // Were the lines glued, "Flip=1\rRange=32768" would be a single line and this write would wipe
    // out Range with the old value.
    text = IniEdit(text, "Y Axis", "Flip", "0");
    EXPECT_EQ(IniLookup(text, "Y Axis", "Flip"), "0");
    EXPECT_EQ(IniLookup(text, "Y Axis", "Range"), "32768");
}

TEST(IniStore, BatchEditsApplyInOrder)
{
    // The first two entries create [A] with k=1 and [B] with j=2. The third replaces k by 3 in
    // place, and the fourth finds [A] under the name "a" and adds m there, ahead of [B].
    const std::vector<IniEntry> entries = {{"A", "k", "1"}, {"B", "j", "2"}, {"A", "k", "3"}, {"a", "m", "4"}};
    EXPECT_EQ(IniEdit("; top\n", entries), "; top\n[A]\nk=3\nm=4\n[B]\nj=2\n");
}

TEST(IniStore, Lookup)
{
    // Covers a key above the first header, blanks around key and value, an empty value, and a
    // second section whose name differs only in case.
    const std::string text = "k=top\n[X Axis]\r\n  FastSpeed =  12abc  \r\nEmpty=\r\n[Other]\nFastSpeed=9\n[x axis]\nLate=1\n";
    EXPECT_EQ(IniLookup(text, "x AXIS", "fastspeed"), "12abc");
    // A key with an empty value gives an empty string, which callers can tell from the nullopt of
    // a missing key.
    EXPECT_EQ(IniLookup(text, "X Axis", "Empty"), "");
    EXPECT_EQ(IniLookup(text, "X Axis", "Missing"), std::nullopt);
    EXPECT_EQ(IniLookup(text, "Nowhere", "k"), std::nullopt);
    EXPECT_EQ(IniLookup(text, "Other", "FastSpeed"), "9");
    EXPECT_EQ(IniLookup("[A]\nk=1\nk=2\n", "A", "k"), "1");
}

// GoogleTest builds a new fixture for each test, so each starts with an empty directory. An
// unopenable file reads as "<missing>" in contents(), which makes a comparison fail with a
// readable text.
class IniFileTest : public testing::Test {
protected:
    QTemporaryDir dir;
    std::string path() const { return dir.filePath("zqjoy.ini").toStdString(); }
    std::string contents() const
    {
        QFile f(QString::fromStdString(path()));
        return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string("<missing>");
    }
    // Replaces whatever the file held. A failed ASSERT in here returns from this helper only, not
    // from the test that called it.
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
    // Flip is new to the section, so it goes after Custom, the last key, and before the blank line
    // that parts the sections.
    EXPECT_TRUE(IniWrite(path(), "X Axis", "Flip", "1"));
    EXPECT_EQ(contents(), "; my notes\r\n[X Axis]\r\nAxis=2\r\nCustom=keep me\r\nFlip=1\r\n\r\n[Mine]\r\nx=y\r\n");
}

TEST_F(IniFileTest, ValueWithLineBreakIsRefused)
{
    put("[A]\nk=1\n");
    // Written as it is, this value would put a "[B]" header on a line of its own and change the
    // structure of the file.
    EXPECT_FALSE(IniWrite(path(), "A", "k", "2\n[B]"));
    EXPECT_EQ(contents(), "[A]\nk=1\n");
}

TEST_F(IniFileTest, BatchIsOneReplacement)
{
    put("[A]\nk=1\n");
    // Inode numbers tell the cases apart: a new one means that another file took the place of the
    // old, the same one that no replacement took place.
    struct stat before {};
    ASSERT_EQ(stat(path().c_str(), &before), 0);
    EXPECT_TRUE(IniWrite(path(), {{"A", "k", "2"}, {"B", "j", "3"}}));
    EXPECT_EQ(contents(), "[A]\nk=2\n[B]\nj=3\n");
    // Nothing to change: the file is not touched at all.
    struct stat after {};
    ASSERT_EQ(stat(path().c_str(), &after), 0);
    EXPECT_TRUE(IniWrite(path(), {{"A", "k", "2"}, {"B", "j", "3"}}));
    struct stat again {};
    ASSERT_EQ(stat(path().c_str(), &again), 0);
    EXPECT_EQ(after.st_ino, again.st_ino);
    EXPECT_NE(before.st_ino, after.st_ino);
    // A value with a line break refuses the whole batch.
    EXPECT_FALSE(IniWrite(path(), {{"A", "k", "5"}, {"B", "j", "x\ny"}}));
    // k is still 2: the valid first entry was not written either.
    EXPECT_EQ(contents(), "[A]\nk=2\n[B]\nj=3\n");
}

TEST_F(IniFileTest, ReplacementKeepsModeAndFollowsLinks)
{
    put("[A]\nk=1\n");
    ASSERT_EQ(chmod(path().c_str(), 0640), 0);
    const std::string link = dir.filePath("link.ini").toStdString();
    ASSERT_EQ(symlink(path().c_str(), link.c_str()), 0);
    // Written through the link, the new text must land in the target. Replacing the link's own
    // path would leave a regular file there and the target unchanged, which the lstat below would
    // show.
    EXPECT_TRUE(IniWrite(link, "A", "k", "2"));
    struct stat st {};
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(stat(path().c_str(), &st), 0);
    // The mask drops the file type bits. The replacement is a new file, so 0640 is there only if
    // the store carries the mode over.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(contents(), "[A]\nk=2\n");
}

// The old file survives a disk that fills during the save, byte for byte,
// and the store says the save failed.
TEST_F(IniFileTest, FullDiskKeepsTheOldFile)
{
    // These lines come to 51 bytes, so the limit below is 151. With 3000 digits in place of the 13
    // of FastSpeed the new text needs 3038 bytes and cannot fit.
    const std::string old = "; mine\r\n[X Axis]\r\nAxis=1\r\nFastSpeed=500000.000000\r\n";
    const std::string big(3000, '7');
    auto check = [&](const std::string& where, const std::string& file) {
        SCOPED_TRACE(where);
        EXPECT_FALSE(IniWrite(file, "X Axis", "FastSpeed", big));
        // The small Axis entry alone would fit, but it must not reach the file when its batch
        // fails.
        EXPECT_FALSE(IniWrite(file, {{"X Axis", "Axis", "2"}, {"Y Axis", "Range", big}}));
        QFile f(QString::fromStdString(file));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll().toStdString(), old);
        // No temporary file left behind.
        EXPECT_EQ(QDir(QFileInfo(f).path()).entryList(QDir::Files | QDir::Hidden).filter("zqjoy").size(), 1);
    };

    put(old);
    {
        // The block ends the limit object's life before the tmpfs part begins.
        zq_test::FileSizeLimit limit(old.size() + 100);
        check("file-size limit", path());
    }

    zq_test::SmallDisk disk(64 * 1024);
    if (!disk.ok()) {
        std::printf("tmpfs not mounted (needs root): only the file-size limit was tried\n");
        return;
    }
    const std::string onDisk = disk.folder() + "/zqjoy.ini";
    {
        QFile f(QString::fromStdString(onDisk));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(old.data(), static_cast<qint64>(old.size()));
    }
    // The disk is filled only after the old file is on it, so the save finds a complete file but
    // no room for a second.
    ASSERT_TRUE(disk.fill());
    check("full tmpfs", onDisk);
}

// Only regular files of bounded size are read; anything else reads as
// missing and is never replaced. An alarm turns a blocked open into a failure.
TEST_F(IniFileTest, OnlyBoundedRegularFilesAreRead)
{
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
    };
    const Case cases[] = {
        {"link to /dev/zero", [](const std::string& p) { ASSERT_EQ(symlink("/dev/zero", p.c_str()), 0); }},
        {"FIFO", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); }},
        {"directory", [](const std::string& p) { ASSERT_EQ(mkdir(p.c_str(), 0755), 0); }},
        {"oversize file",
         [](const std::string& p) {
             std::string text = "[A]\nk=1\n";
             // One byte over the bound. The key is still at the top and the padding is a comment
             // line, so a reader without the size check would find k=1.
             text.resize(MaxSettingsFileBytes + 1, ';');
             QFile f(QString::fromStdString(p));
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write(text.data(), static_cast<qint64>(text.size()));
         }},
    };
    // Opening a FIFO for reading blocks while it has no writer. SIGALRM then ends the whole test
    // process instead of letting it hang.
    alarm(60);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string p = dir.filePath(QString("case%1.ini").arg(++n)).toStdString();
        c.make(p);
        struct stat before {};
        // lstat describes the link itself and not /dev/zero, so a replaced link would show up in
        // the comparison below.
        ASSERT_EQ(lstat(p.c_str(), &before), 0);
        EXPECT_EQ(IniRead(p, "A", "k"), std::nullopt);
        EXPECT_FALSE(IniWrite(p, "A", "k", "2"));
        struct stat after {};
        ASSERT_EQ(lstat(p.c_str(), &after), 0);
        EXPECT_EQ(before.st_ino, after.st_ino);
        EXPECT_EQ(before.st_mode, after.st_mode);
        EXPECT_EQ(before.st_size, after.st_size);
    }
    // Cancels the alarm, which would otherwise go off in a later test of the same process.
    alarm(0);
    // A file exactly at the bound is still read.
    std::string text = "[A]\nk=1\n";
    // Padded to exactly the bound, so even "22" in place of "1", a single byte more, goes past it.
    text.resize(MaxSettingsFileBytes, ';');
    put(text);
    EXPECT_EQ(IniRead(path(), "A", "k"), "1");
    // A write that would take it past the bound is refused: it could not be
    // read back.
    EXPECT_FALSE(IniWrite(path(), "A", "k", "22"));
    EXPECT_EQ(contents(), text);
}

TEST_F(IniFileTest, ReadOnlyDirectoryLosesNothing)
{
    // Permission bits do not hold root back, so the checks below mean something only for an
    // ordinary user.
    if (zq_test::RanAsNobody())
        return;
    put("[A]\nk=1\n");
    // Without write permission on the directory no file can be created or renamed in it, although
    // the settings file itself stays writable. The write must fail rather than fall back to
    // changing the file in place.
    ASSERT_EQ(chmod(dir.path().toLocal8Bit().constData(), 0555), 0);
    EXPECT_FALSE(IniWrite(path(), "A", "k", "2"));
    // Restored so that the temporary directory can be emptied and removed at the end.
    chmod(dir.path().toLocal8Bit().constData(), 0755);
    EXPECT_EQ(contents(), "[A]\nk=1\n");
    EXPECT_EQ(IniRead(path(), "A", "k"), "1");
}

TEST_F(IniFileTest, UnwritablePlaceIsReported)
{
    // A regular file stands where the path needs a directory, so opening anything below it fails
    // for root as well.
    put("not a directory");
    const std::string inside = path() + "/zqjoy.ini";
    EXPECT_FALSE(IniWrite(inside, "A", "k", "1"));
    EXPECT_EQ(IniRead(inside, "A", "k"), std::nullopt);
    EXPECT_EQ(contents(), "not a directory");
}

TEST_F(IniFileTest, UnreadableFileIsNotReplaced)
{
    if (zq_test::RanAsNobody())
        return;
    put("[A]\nk=1\n");
    // Mode 0200 allows writing but not reading. Taking the unreadable file for an empty one would
    // replace it with the new key alone and lose the rest.
    ASSERT_EQ(chmod(path().c_str(), 0200), 0);
    EXPECT_EQ(IniRead(path(), "A", "k"), std::nullopt);
    EXPECT_FALSE(IniWrite(path(), "A", "k", "2"));
    // Made readable again, or contents() could not open it and would report "<missing>".
    chmod(path().c_str(), 0644);
    EXPECT_EQ(contents(), "[A]\nk=1\n");
}
