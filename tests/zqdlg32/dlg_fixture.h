// The dialog library under test, bound by name, talking to the recording
// stand-in for ZQAPI32, with a private configuration directory.
#pragma once

#include <QString>
#include <gtest/gtest.h>

#include "library_loader.h"
#include "recording_control.h"

// The library's file in the test bin directory.
std::string dialogLibraryFile();

// Binds the library once per process (by name, the rest by ordinal); points ZQAPI32_LIBRARY at the stand-in
// and XDG_CONFIG_HOME at a temporary directory first.
const ZqDlgApi& dlg();
const rec::Recording& motion();
QString configHome();

// A controller of the given module types; the stand-in answers every handle
// with it.
ConfigurationRecord configurationOf(std::initializer_list<std::int16_t> moduleTypes);

// Records whose every byte differs, the unused ones included.
MotionConfig patternedMotion();
FilterConfig patternedFilter();

class DlgTest : public testing::Test {
protected:
    void SetUp() override;
};
