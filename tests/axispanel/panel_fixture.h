// The panel's forms against the recording stand-ins, with every prompt
// recorded and answered at once.
#pragma once

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QLocale>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

#include "program_start.h"
#include "prompt.h"
#include "recording_control.h"

namespace panel_test {

// Base of the form tests. SetUp binds the panel's two libraries to recording ones and opens a
// Recording on each of the same paths, so a test scripts and reads the very calls the panel makes.
// A test sets what opening needs, calls start(), then drives the ticks itself.
class RecordedPanel : public testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(zq::loadMotionLibrary(state.api, zq::Binding::ByName, rec::motionStandInPath(), error)) << error;
        ASSERT_TRUE(zq::loadDialogLibrary(state.dlg, zq::Binding::ByName, rec::dialogStandInPath(), error)) << error;
        motion = std::make_unique<rec::Recording>(rec::motionStandInPath());
        dialogs = std::make_unique<rec::Recording>(rec::dialogStandInPath());
        motion->reset();
        dialogs->reset();
        setAxes({0, 1, 2, 7});
        // The handler captures this fixture, so TearDown has to remove it. A prompt is stored
        // before onPrompt runs, which can therefore already find it in prompts.
        panel::setPromptHandler([this](const panel::Prompt& p) {
            prompts.push_back(p);
            if (onPrompt)
                onPrompt(p);
        });
    }

    void TearDown() override
    {
        // The forms go first, while the handler, the recordings and the state they were created
        // with still exist.
        forms = panel::PanelForms{};
        panel::setPromptHandler({});
        QLocale::setDefault(QLocale::c());
    }

    void setAxes(std::vector<std::int16_t> types)
    {
        ConfigurationRecord config{};
        config.AxisCount = static_cast<std::int16_t>(types.size());
        // Copies at most 16 types, though AxisCount takes the full size; entries not given stay 0.
        for (std::size_t i = 0; i < types.size() && i < 16; ++i)
            config.ModuleType[i] = types[i];
        motion->setConfiguration(config);
    }

    // Creates the forms; the timer is stopped so that tests run the ticks.
    bool start()
    {
        int status = 0;
        bool started = panel::createForms(state, forms, status);
        exitStatus = status;
        if (started)
            main().Display->stop();
        // Drops the calls made while the forms were created, so a test's log starts empty.
        motion->clear();
        dialogs->clear();
        return started;
    }

    // Valid only after start() has returned true.
    panel::TMain& main() { return *forms.Main; }

    // Closes whatever modal window is open once the event loop runs.
    static void closeModalSoon(std::function<void(QWidget*)> inspect = {})
    {
        // Call it before opening the window: the zero timer fires inside the modal loop. inspect
        // gets null when no modal window is open.
        QTimer::singleShot(0, [inspect] {
            QWidget* modal = QApplication::activeModalWidget();
            if (inspect)
                inspect(modal);
            if (modal)
                modal->close();
        });
    }

    std::vector<std::string> calls() const { return motion->calls(); }

    // Declared before the forms so that it is destroyed after them.
    panel::PanelState state;
    panel::PanelForms forms;
    int exitStatus = 0;
    std::unique_ptr<rec::Recording> motion, dialogs;
    std::vector<panel::Prompt> prompts;
    std::function<void(const panel::Prompt&)> onPrompt;
};

inline int bit(int selector) { return 1 << selector; }

}  // namespace panel_test
