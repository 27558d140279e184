// A tuner's outcome as text: the JSON object zqtrace --autotune --json
// prints, and the lines it prints for a person.
#pragma once

#include <string>

#include "tuner.h"

namespace tune {

// One line, no newline. NaN figures are null; measured is null until a
// verification move ran.
std::string tuneJson(const AutoTuner& tuner);

// The model, the gains before and proposed, and the predicted and measured
// figures side by side, for a terminal.
std::string tuneSummary(const AutoTuner& tuner);

}  // namespace tune
