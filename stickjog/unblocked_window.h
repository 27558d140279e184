// Windows that stand for something outside the program (the help viewer, a
// joystick) must stay usable while the program's modal dialogs and prompts
// are open.
#pragma once

class QWidget;

namespace stickjog {

enum OverModalWindows {
    MayTakeFocus,
    // While a modal window other than its own parent's is open, topLevel
    // takes no focus from it and moves out of its way.
    StandAside,
};

// Whenever a modal window would block topLevel, topLevel becomes that
// window's transient child instead, which the modality rules leave alone.
void KeepUsableOverModalWindows(QWidget* topLevel, OverModalWindows manner = MayTakeFocus);

}  // namespace stickjog
