// stickjog's settings file as the real program meets it: a full disk at
// close, a kill during the close, a program folder whose name is not UTF-8,
// a zqjoy.ini that is not a file, and the program installed where its user
// may not write. The program is started from a path of bytes (QProcess would
// decode it), so most of these tests fork and exec themselves.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "full_disk.h"
#include "x_session.h"

namespace fs = std::filesystem;

namespace {

const QString MainTitle = QStringLiteral("Motion Joystick (32-bit)");

std::string binDirectory() { return qgetenv("ZQ_TEST_BIN").toStdString(); }

std::string readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return "<missing>";
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// A program folder: a copy of stickjog (its folder is where /proc/self/exe
// points) and links to the two libraries beside it.
void makeProgramFolder(const std::string& folder)
{
    fs::create_directories(folder);
    fs::copy_file(binDirectory() + "/stickjog", folder + "/stickjog", fs::copy_options::overwrite_existing);
    for (const char* lib : {"libZQAPI32.so", "libZQDLG32.so"})
        if (!fs::exists(folder + "/" + lib))
            fs::create_symlink(binDirectory() + "/" + lib, folder + "/" + lib);
}

// The program as a child process started from a path of bytes.
class Child {
public:
    ~Child()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    // fileLimit: RLIMIT_FSIZE for the child, with SIGXFSZ ignored.
    void start(const std::string& program, const e2e::XSession& x, rlim_t fileLimit = RLIM_INFINITY)
    {
        QProcessEnvironment env = x.environment();
        env.remove(QStringLiteral("ZQSIM_CONFIG"));
        env.remove(QStringLiteral("ZQAPI32_LIBRARY"));
        env.remove(QStringLiteral("ZQDLG32_LIBRARY"));
        env.insert(QStringLiteral("ZQJOY_VIRTUAL"), QStringLiteral("1"));
        std::vector<std::string> strings;
        for (const QString& s : env.toStringList())
            strings.push_back(s.toLocal8Bit().toStdString());
        std::vector<char*> envp;
        for (std::string& s : strings)
            envp.push_back(s.data());
        envp.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            if (fileLimit != RLIM_INFINITY) {
                signal(SIGXFSZ, SIG_IGN);
                rlimit limit{};
                getrlimit(RLIMIT_FSIZE, &limit);
                limit.rlim_cur = fileLimit;
                setrlimit(RLIMIT_FSIZE, &limit);
            }
            char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
            execve(program.c_str(), argv, envp.data());
            _exit(127);
        }
    }

    // Exit status, 128 + signal when killed, -1 when still running.
    int wait(int timeoutMs)
    {
        QElapsedTimer timer;
        timer.start();
        do {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            QThread::msleep(5);
        } while (timer.elapsed() < timeoutMs);
        return -1;
    }

    void kill9() const { ::kill(pid_, SIGKILL); }

private:
    pid_t pid_ = -1;
};

// Starts the program, waits for its dialog and chooses Setup > Exit; the
// exit status (-1: no dialog or no exit).
int runAndExit(const e2e::XSession& x, const std::string& program, rlim_t fileLimit = RLIM_INFINITY)
{
    Child child;
    child.start(program, x, fileLimit);
    auto dialog = x.waitForWindow(MainTitle);
    if (!dialog)
        return -1;
    x.focus(*dialog);
    x.keys(QStringLiteral("alt+s x"));
    return child.wait(15000);
}

// Every value differs from what the close writes, so a mix of old and new
// keys would show.
const std::string OldSettings = "; kept as it is\r\n[X Axis]\r\nAxis=1\r\nFastSpeed=1234\r\nZero=5\r\n"
                                "[Y Axis]\r\nAxis=2\r\nFlip=1\r\nRange=4000\r\n[Settings]\r\nXPos=150\r\nYPos=120\r\n"
                                "ControllerID=0\r\nAutoInit=0\r\n[Mine]\r\nx=y\r\n";

}  // namespace

TEST(StickJogSettingsFile, ProgramFolderNamedInLatin1)
{
    e2e::XSession x;
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    QTemporaryDir base;
    const std::string folder = base.path().toStdString() + "/caf\xE9";
    makeProgramFolder(folder);
    writeBytes(folder + "/zqjoy.ini", "[X Axis]\nFastSpeed=1234\n");
    ASSERT_EQ(runAndExit(x, folder + "/stickjog"), 0);
    const std::string text = readBytes(folder + "/zqjoy.ini");
    EXPECT_NE(text.find("FastSpeed=1234.000000"), std::string::npos) << "the file was not read:\n" << text;
    EXPECT_NE(text.find("[Settings]"), std::string::npos) << "the close did not write:\n" << text;
}

TEST(StickJogSettingsFile, FullDiskAtCloseKeepsTheOldFile)
{
    e2e::XSession x;
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";

    // The file-size limit: the program can write nothing larger than the
    // old file.
    QTemporaryDir limited;
    const std::string folder = limited.path().toStdString();
    makeProgramFolder(folder);
    writeBytes(folder + "/zqjoy.ini", OldSettings);
    EXPECT_EQ(runAndExit(x, folder + "/stickjog", OldSettings.size()), 0);
    EXPECT_EQ(readBytes(folder + "/zqjoy.ini"), OldSettings) << "file-size limit";

    // A full tmpfs, when we may mount one.
    const auto programSize = fs::file_size(binDirectory() + "/stickjog");
    zq_test::SmallDisk disk(programSize + 256 * 1024);
    if (!disk.ok()) {
        std::printf("tmpfs not mounted (needs root): only the file-size limit was tried\n");
        return;
    }
    makeProgramFolder(disk.folder());
    writeBytes(disk.folder() + "/zqjoy.ini", OldSettings);
    ASSERT_TRUE(disk.fill());
    EXPECT_EQ(runAndExit(x, disk.folder() + "/stickjog"), 0);
    EXPECT_EQ(readBytes(disk.folder() + "/zqjoy.ini"), OldSettings) << "full tmpfs";
}

// kill -9 at many moments of the close: the file holds the old bytes or the
// bytes of a complete close, never a mix.
TEST(StickJogSettingsFile, KillDuringCloseLeavesAllOldOrAllNew)
{
    e2e::XSession x;
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    const std::string ini = folder + "/zqjoy.ini";
    makeProgramFolder(folder);

    // Opens the Setup menu, then presses "x" (Exit) without waiting, so that
    // the kill can fall anywhere in the close; returns the key's process.
    auto startClose = [&](Child& child, QProcess& key) {
        child.start(folder + "/stickjog", x);
        auto dialog = x.waitForWindow(MainTitle);
        if (!dialog)
            return false;
        x.focus(*dialog);
        x.keys(QStringLiteral("alt+s"));
        key.setProcessEnvironment(x.environment());
        key.start(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("x")});
        return true;
    };

    // The bytes of a complete close, and how long it takes from the key on.
    writeBytes(ini, OldSettings);
    qint64 closeMs = 0;
    {
        Child child;
        QProcess key;
        QElapsedTimer timer;
        ASSERT_TRUE(startClose(child, key));
        timer.start();
        ASSERT_EQ(child.wait(15000), 0);
        closeMs = timer.elapsed();
        key.waitForFinished(5000);
    }
    const std::string complete = readBytes(ini);
    ASSERT_NE(complete, OldSettings);

    int sawOld = 0, sawNew = 0;
    constexpr int Steps = 16;
    for (int step = 0; step <= Steps; ++step) {
        writeBytes(ini, OldSettings);
        Child child;
        QProcess key;
        ASSERT_TRUE(startClose(child, key));
        QThread::usleep(static_cast<unsigned long>(closeMs * 1000 * step / Steps));
        child.kill9();
        child.wait(5000);
        key.waitForFinished(5000);
        const std::string now = readBytes(ini);
        EXPECT_TRUE(now == OldSettings || now == complete) << "step " << step << ":\n" << now;
        (now == OldSettings ? sawOld : sawNew) += 1;
    }
    std::printf("kills during the close: %d left the old file, %d the new one\n", sawOld, sawNew);
}

// A zqjoy.ini that is a link to /dev/zero or a FIFO: the program starts
// (neither blocks nor aborts), runs on the defaults, closes normally and
// leaves the link or FIFO as it was.
TEST(StickJogSettingsFile, SettingsThatAreNotAFileAreLeftAlone)
{
    e2e::XSession x;
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    const std::string ini = folder + "/zqjoy.ini";
    makeProgramFolder(folder);

    ASSERT_EQ(symlink("/dev/zero", ini.c_str()), 0);
    EXPECT_EQ(runAndExit(x, folder + "/stickjog"), 0) << "link to /dev/zero";
    EXPECT_EQ(fs::read_symlink(ini), "/dev/zero");

    fs::remove(ini);
    ASSERT_EQ(mkfifo(ini.c_str(), 0644), 0);
    EXPECT_EQ(runAndExit(x, folder + "/stickjog"), 0) << "FIFO";
    EXPECT_TRUE(fs::is_fifo(ini));
}

// The program as the package installs it (/usr/bin, its libraries in /usr/lib)
// and as a user meets it there: that user may not write /usr/bin (as root the
// program runs as nobody) and has a home of its own. The administrator's
// zqjoy.ini beside the program gives the defaults; a window position changed
// in one run is there in the next, kept in the user's configuration folder.
TEST(StickJogSettingsFile, InstalledProgramKeepsItsSettingsInTheUsersFolder)
{
    e2e::XSession x;
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    QTemporaryDir scratch;
    const std::string root = scratch.path().toStdString() + "/root";
    QProcess install;
    QProcessEnvironment installEnv = QProcessEnvironment::systemEnvironment();
    installEnv.insert(QStringLiteral("DESTDIR"), QString::fromStdString(root));
    install.setProcessEnvironment(installEnv);
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(QStringLiteral(ZQ_CMAKE_COMMAND),
                  {QStringLiteral("--install"), QStringLiteral(ZQ_BUILD_DIR), QStringLiteral("--prefix"), QStringLiteral("/usr")});
    ASSERT_TRUE(install.waitForFinished(120000) && install.exitCode() == 0) << install.readAll().constData();

    const std::string bin = root + "/usr/bin";
    const std::string site = "; the site's defaults\n[Settings]\nXPos=150\nYPos=120\n[Site]\nKeep=1\n";
    writeBytes(bin + "/zqjoy.ini", site);
    ASSERT_EQ(chmod(scratch.path().toLocal8Bit().constData(), 0755), 0);
    ASSERT_EQ(chmod(bin.c_str(), 0555), 0);
    const bool asNobody = geteuid() == 0;
    const std::string home = scratch.path().toStdString() + "/home";
    ASSERT_TRUE(fs::create_directory(home));
    if (asNobody) {
        const passwd* nobody = getpwnam("nobody");
        ASSERT_NE(nobody, nullptr);
        ASSERT_EQ(chown(home.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    }

    QProcessEnvironment env = x.environment();
    for (const char* name : {"ZQSIM_CONFIG", "ZQAPI32_LIBRARY", "ZQDLG32_LIBRARY", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("HOME"), QString::fromStdString(home));
    env.insert(QStringLiteral("ZQJOY_VIRTUAL"), QStringLiteral("1"));
    const QString program = QString::fromStdString(bin + "/stickjog");
    // Starts the installed program, waits for its dialog and gives its place.
    auto start = [&](e2e::Program& joy) -> std::optional<QString> {
        joy.process.setProcessEnvironment(env);
        joy.process.setWorkingDirectory(QString::fromStdString(home));
        joy.process.setProcessChannelMode(QProcess::ForwardedChannels);
        if (asNobody)
            joy.process.start(QStringLiteral("setpriv"), {QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                                                          QStringLiteral("--clear-groups"), program});
        else
            joy.process.start(program, {});
        return x.waitForWindow(MainTitle);
    };
    auto exitThroughTheMenu = [&](e2e::Program& joy, const QString& dialog) {
        x.focus(dialog);
        x.keys(QStringLiteral("alt+s x"));
        return joy.waitForExit();
    };

    {
        e2e::Program joy(x);
        auto dialog = start(joy);
        ASSERT_TRUE(dialog) << "the installed program's dialog did not appear";
        EXPECT_EQ(x.geometry(*dialog).topLeft(), QPoint(150, 120)) << "the site's defaults were not read";
        x.run(QStringLiteral("xdotool"), {QStringLiteral("windowmove"), QStringLiteral("--sync"), *dialog,
                                          QStringLiteral("400"), QStringLiteral("300")});
        ASSERT_EQ(exitThroughTheMenu(joy, *dialog), 0);
    }
    const std::string users = readBytes(home + "/.config/zq-motion-demos/zqjoy.ini");
    for (const char* expected : {"; the site's defaults\n", "XPos=400\nYPos=300\n", "[Site]\nKeep=1\n", "[X Axis]\n"})
        EXPECT_NE(users.find(expected), std::string::npos) << expected << " missing from the user's file:\n" << users;
    EXPECT_EQ(readBytes(bin + "/zqjoy.ini"), site);
    for (const auto& entry : fs::directory_iterator(bin))
        EXPECT_TRUE(entry.path().filename() == "stickjog" || entry.path().filename() == "axispanel" || entry.path().filename() == "zqtrace" ||
                    entry.path().filename() == "zqjoy.ini")
            << entry.path() << " was written beside the installed program";

    {
        e2e::Program joy(x);
        auto dialog = start(joy);
        ASSERT_TRUE(dialog) << "the second start's dialog did not appear";
        EXPECT_EQ(x.geometry(*dialog).topLeft(), QPoint(400, 300)) << "the changed position was not found";
        ASSERT_EQ(exitThroughTheMenu(joy, *dialog), 0);
    }
    chmod(bin.c_str(), 0755);
}
