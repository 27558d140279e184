// The boundary of every event handler: a failed conversion abandons the
// handler and is reported here, as the toolkit's default report.
#pragma once

#include "number_text.h"
#include "prompt.h"

namespace panel {

template <typename Handler>
void runHandler(Handler&& handler)
{
    try {
        handler();
    } catch (const ConversionError& error) {
        showConversionReport(error);
    }
}

}  // namespace panel
