// The program as a process: how its refusals reach the operating system.
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

struct Outcome {
    int exitCode;
    QString errors;
};

Outcome runPanel(const QProcessEnvironment& extra)
{
    const QString bin = qEnvironmentVariable("ZQ_TEST_BIN");
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("AXISPANEL_UNATTENDED", "1");  // notices go to stderr, dismissed at once
    for (const QString& key : extra.keys())
        env.insert(key, extra.value(key));
    process.setProcessEnvironment(env);
    process.start(bin + "/axispanel", {});
    EXPECT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    return {process.exitCode(), QString::fromLocal8Bit(process.readAllStandardError())};
}

}  // namespace

TEST(axispanel_process, RefusedOpenEndsWithTheErrorCodeInEightBits)
{
    QTemporaryDir dir;
    const QString config = dir.filePath("cards.ini");
    QFile file(config);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[controller 4]\naxes = 0, 1\n");  // no controller 0: the open fails with -1
    file.close();

    QProcessEnvironment env;
    env.insert("ZQSIM_CONFIG", config);
    Outcome run = runPanel(env);
    EXPECT_EQ(run.exitCode, 255);  // -1 as the platform keeps it
    EXPECT_TRUE(run.errors.contains("Error: Error opening motion controller at ID #0")) << run.errors.toStdString();
}

TEST(axispanel_process, MissingLibraryOrOperationIsNamedAndEndsNonZero)
{
    const QString bin = qEnvironmentVariable("ZQ_TEST_BIN");
    const struct {
        const char* variable;
        QString path;
        const char* named;
    } cases[] = {
        {"ZQAPI32_LIBRARY", "/nonexistent/libZQAPI32.so", "/nonexistent/libZQAPI32.so"},
        {"ZQDLG32_LIBRARY", bin + "/libZQAPI32.so", "ZQDLG_Initialize"},  // loads, lacks the operations
    };
    for (const auto& c : cases) {
        QProcessEnvironment env;
        env.insert(c.variable, c.path);
        Outcome run = runPanel(env);
        EXPECT_NE(run.exitCode, 0) << c.variable;
        EXPECT_TRUE(run.errors.contains(c.named)) << run.errors.toStdString();
    }
}

TEST(axispanel_process, RefusedOpenNeverEndsWithZero)
{
    // Linux keeps 8 bits of a status: codes whose low 8 bits are all zero
    // would read as success; every other code keeps its low 8 bits.
    const QString bin = qEnvironmentVariable("ZQ_TEST_BIN");
    const struct {
        int code;
        int status;
    } cases[] = {{-256, 255}, {-512, 255}, {-32768, 255}, {-3, 253}, {-255, 1}, {-257, 255}, {-32767, 1}};
    for (const auto& c : cases) {
        QProcessEnvironment env;
        env.insert("ZQAPI32_LIBRARY", bin + "/libZQAPI32_recording.so");
        env.insert("ZQDLG32_LIBRARY", bin + "/libZQDLG32_recording.so");
        env.insert("REC_RESULTS", QString("ZQOpen=%1").arg(c.code));
        Outcome run = runPanel(env);
        EXPECT_EQ(run.exitCode, c.status) << c.code;
        EXPECT_TRUE(run.errors.contains("Error opening motion controller at ID #0")) << c.code << run.errors.toStdString();
    }
}
