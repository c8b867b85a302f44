// Turbo tapes: a tape file recorded behind a small loader program, in pulses two to four times
// shorter than the machine's own.
//
// The loader is an ordinary tape file in the machine's pulses and the fast layout, which the
// machine loads and starts by itself. Behind it stands the program's tape file in the block
// structure of the fast layout (a leader of short pulses, the long tape mark, the 128 header
// bytes and their checksum, a shorter leader, the short tape mark, the body and its checksum),
// with every part of every pulse `speed` times shorter. The leaders last seconds: long enough
// for a deck that restarts its motor and for the loader to time the pulses on them.
#pragma once

#include <array>
#include <cstdint>

#include "sonotrack/format/machine.h"

namespace sonotrack {

inline constexpr std::array<int, 3> TURBO_SPEEDS{2, 3, 4};
inline constexpr int DEFAULT_TURBO_SPEED = 3;

// The leader in front of the turbo header and the one in front of the turbo body.
inline constexpr double TURBO_HEADER_LEADER_SECONDS = 2.0;
inline constexpr double TURBO_BODY_LEADER_SECONDS = 1.0;

// Fewest samples a part (high or low) of a turbo pulse may last at the output rate.
inline constexpr int TURBO_MIN_PART_SAMPLES = 2;

bool IsTurboSpeed(int speed);

// The pulse timing of the turbo part: each part (high, low) of the short and the long pulse
// divided by `speed`, to the nearest tick, a half to the even one; gap and tape mark lengths as
// in `mc`. MZ-700 family, 1/2: short 5 + 6, long 10 + 11 ticks; 1/3: 3 + 4, 7 + 7; 1/4: 2 + 3,
// 5 + 6. MZ-80B, 1/2: 4 + 4, 8 + 8; 1/3: 2 + 2, 5 + 5; 1/4: 2 + 2, 4 + 4. The first half of a
// short pulse never lasts longer than its second half, which the loader's polarity test needs.
machineRelatedConfig TurboProfile(const machineRelatedConfig& mc, int speed);

// Whole short pulses of `turbo` lasting at least `seconds`.
uint64_t TurboLeaderPulses(const machineRelatedConfig& turbo, double seconds);

// The lowest sample rate at which every part of a pulse of `turbo` lasts at least
// TURBO_MIN_PART_SAMPLES samples.
int TurboMinSampleRate(const machineRelatedConfig& turbo);

}  // namespace sonotrack
