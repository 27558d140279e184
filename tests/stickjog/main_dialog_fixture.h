// The main dialog against the recording stand-ins, with an SDL virtual
// joystick as joystick 1 and every prompt answered from a script.
#pragma once

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <SDL.h>
#include <deque>
#include <gtest/gtest.h>
#include <memory>

#include "main_dialog.h"
#include "prompt.h"
#include "recording_control.h"

namespace stickjog_test {

// A virtual device with two axes and two buttons.
struct VirtualStick {
    SDL_Joystick* joystick = nullptr;
    VirtualStick()
    {
        // Set before the subsystem starts, so that SDL leaves the test program's signal handling
        // as it is.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        SDL_InitSubSystem(SDL_INIT_JOYSTICK);
        int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 2, 0);
        joystick = SDL_JoystickOpen(index);
    }
    // Detaching goes by instance id because the index can shift, and needs the joystick still open
    // to ask for that id.
    ~VirtualStick()
    {
        for (int i = 0; i < SDL_NumJoysticks(); ++i)
            if (SDL_JoystickGetDeviceInstanceID(i) == SDL_JoystickInstanceID(joystick))
                SDL_JoystickDetachVirtual(i);
        SDL_JoystickClose(joystick);
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    }
    // Readings 0..65535, as the program sees them.
    void set(unsigned x, unsigned y)
    {
        // Shifts the unsigned reading to SDL's signed one: 0 becomes -32768, 32767 becomes -1 and
        // 65535 becomes 32767.
        SDL_JoystickSetVirtualAxis(joystick, 0, static_cast<Sint16>(static_cast<int>(x) - 32768));
        SDL_JoystickSetVirtualAxis(joystick, 1, static_cast<Sint16>(static_cast<int>(y) - 32768));
    }
    void button(int b, bool down) { SDL_JoystickSetVirtualButton(joystick, b, down ? 1 : 0); }
};

inline std::intptr_t moveParam(unsigned x, unsigned y) { return static_cast<std::intptr_t>(x | (y << 16)); }

class RecordingFixture : public testing::Test {
protected:
    static ZqApi api;
    static ZqDlgApi dlg;

    // The tables must be filled before the dialog library's own initialisation can be called
    // through one of them.
    static void SetUpTestSuite()
    {
        std::string error;
        ASSERT_TRUE(zq::loadMotionLibrary(api, zq::Binding::ByOrdinal, rec::motionStandInPath(), error)) << error;
        ASSERT_TRUE(zq::loadDialogLibrary(dlg, zq::Binding::ByOrdinal, rec::dialogStandInPath(), error)) << error;
        dlg.ZQDLG_Initialize();
    }

    void SetUp() override
    {
        motion = std::make_unique<rec::Recording>(rec::motionStandInPath());
        dialogLib = std::make_unique<rec::Recording>(rec::dialogStandInPath());
        // The libraries stay loaded between tests, so results and logs left by the last test are
        // dropped first. ZQOpen then yields handle 1 and the configuration four axes, enough for a
        // dialog to start.
        motion->reset();
        dialogLib->reset();
        motion->setResult("ZQOpen", 1);
        ConfigurationRecord config{};
        config.AxisCount = 4;
        motion->setConfiguration(config);
        stick = std::make_unique<VirtualStick>();
        stickjog::SetPromptHandler([this](const stickjog::PromptRequest& r) -> int {
            prompts.push_back(r);
            // The hook runs after the request is recorded and before the answer is taken, so a
            // test can count prompts in it or change the hardware before Retry takes effect. With
            // no answers left, a prompt gets OK.
            if (onPrompt)
                onPrompt(r);
            if (answers.empty())
                return stickjog::IdOk;
            int a = answers.front();
            answers.pop_front();
            return a;
        });
    }

    void TearDown() override
    {
        dialog.reset();
        stickjog::SetPromptHandler({});
        stickjog::FailTimerStarts(0);
        stickjog::SetUrlOpener({});
    }

    std::string settingsPath() const { return dir.filePath("zqjoy.ini").toStdString(); }
    void putSettings(const std::string& text) const
    {
        QFile f(QString::fromStdString(settingsPath()));
        // Opened without text mode, so line ends reach the file as given and CRLF can be tested
        // byte for byte.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.data(), static_cast<qint64>(text.size()));
    }
    std::string settings() const
    {
        QFile f(QString::fromStdString(settingsPath()));
        // The marker tells a file that was not written from an empty one.
        return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string("<missing>");
    }

    // A dialog through its initialisation; the log then starts empty.
    stickjog::MainDialog& open(bool clearLog = true)
    {
        dialog = std::make_unique<stickjog::MainDialog>(api, dlg);
        // The path has to be set before the initialisation message, which reads the settings. Pass
        // false to keep the calls of the start in the log.
        dialog->settingsPathOverride = settingsPath();
        dialog->proc(stickjog::WmInitDialog, 0, 0);
        if (clearLog)
            motion->clear(), dialogLib->clear();
        return *dialog;
    }

    // A control of 0 makes this a menu command; for a button pass a non-zero value, in practice
    // its id.
    bool command(unsigned id, std::intptr_t control = 0) { return dialog->proc(stickjog::WmCommand, id, control); }
    void tick() { dialog->proc(stickjog::WmTimer, stickjog::Timer1, 0); }
    std::vector<std::string> calls() const { return motion->calls(); }
    std::vector<std::string> dlgCalls() const { return dialogLib->calls(); }
    void clearLogs() const { motion->clear(), dialogLib->clear(); }
    QString text(int id) const { return dialog->itemText(id); }

    QTemporaryDir dir;
    std::unique_ptr<rec::Recording> motion, dialogLib;
    std::unique_ptr<VirtualStick> stick;
    std::unique_ptr<stickjog::MainDialog> dialog;
    std::vector<stickjog::PromptRequest> prompts;
    // Taken from the front, one for each prompt.
    std::deque<int> answers;
    std::function<void(const stickjog::PromptRequest&)> onPrompt;
};

// Inline, because several test sources include this header.
inline ZqApi RecordingFixture::api;
inline ZqDlgApi RecordingFixture::dlg;

}  // namespace stickjog_test
