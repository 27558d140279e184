// Everything the program keeps about one joystick axis.
#pragma once

#include <cstdint>

struct AxisSettings {
    std::int16_t Axis = 0;       // controller axis driven, from 1
    std::int16_t Display = 0;    // readout: 0 position, 1 programmed velocity, 2 following error
    double FastSpeed = 0;        // speed at full deflection, button 2 released
    double SlowSpeed = 0;        // speed at full deflection, button 2 held
    double MaxTravel = 0;        // position at the plot's right (X) or top (Y) edge
    double MinTravel = 0;        // position at the plot's left (X) or bottom (Y) edge
    double LastPosition = 0;     // actual position at the latest readout refresh
    std::int32_t Zero = 0;       // joystick reading at the centre
    std::int16_t DeadBand = 0;   // half-width of the no-deflection band
    std::int32_t Range = 0;      // joystick travel from the centre to either end
    std::int32_t Flip = 0;       // nonzero: this joystick axis is reversed
    double SavedSpeed = 0;       // the axis's programmed velocity at start, restored at close
};
