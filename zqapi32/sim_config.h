// Which controllers the simulator has: read from the file named by
// ZQSIM_CONFIG, else the built-in set. Format: see README.md.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "servo_loop.h"

namespace zqsim {

struct AxisSetup {
    std::int16_t moduleType = 0;
    bool stepper = false;
    // Switch positions in physical counts (the position at power-up is 0).
    double home = -3000.0;
    double limitNegative = -50000.0;
    double limitPositive = 50000.0;
    double countsPerRev = 2000.0;  // index pulse spacing; 0 = no index
    zq_plant plant = zq_plant_default();  // a servo axis's motor
};

struct ControllerSetup {
    std::int16_t id = 0;
    std::string description;
    double latencyMs = 0.0;
    // Name of the zqmotion instance in LinuxCNC's HAL; empty: simulated.
    std::string halName;
    std::vector<AxisSetup> axes;
};

using ControllerSetups = std::map<std::int16_t, ControllerSetup>;

ControllerSetups builtinControllers();

// A configuration file is a few lines; anything larger is not one.
constexpr std::size_t MaxConfigBytes = 1 << 20;

// Reads a regular file of at most MaxConfigBytes; anything else (a device,
// a FIFO, a folder, a larger file) fails at once with error naming the file.
bool readConfigFile(const std::string& path, std::string& text, std::string& error);

// Parses a configuration text. On a fault returns false with error naming
// the file and the line.
bool parseConfig(const std::string& text, const std::string& fileName, ControllerSetups& out, std::string& error);

// Default kind of a module type code: the stepper codes, everything else servo.
bool isStepperModule(std::int16_t code);

}  // namespace zqsim
