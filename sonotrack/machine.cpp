#include "sonotrack/machine.h"

namespace sonotrack {

namespace {

// Rows of the timing table: high part and total of a short and a long pulse (in samples at
// 44100 per second), then long gap, short gap, short and long tape mark, closing long pulses.
constexpr machineRelatedConfig kMZ700Profile{false, 10, 21, 20, 42, 22000, 11000, 20, 40, 1};
constexpr machineRelatedConfig kMZ80BProfile{false, 7, 14, 15, 30, 10000, 5000, 20, 40, 1};
constexpr machineRelatedConfig kMZ800Profile{false, 11, 23, 21, 43, 22000, 11000, 20, 40, 1};
constexpr machineRelatedConfig kUnsupportedProfile{true, 0, 0, 0, 0, 0, 0, 0, 0, 0};

}  // namespace

machineRelatedConfig getMachineRelatedConfigByType(MachineType mt) {
  switch (mt) {
    case MACHINE_MZ_700:
    case MACHINE_MZ_80K:
    case MACHINE_MZ_80A:
      return kMZ700Profile;
    case MACHINE_MZ_80B:
      return kMZ80BProfile;
    case MACHINE_MZ_800:
      return kMZ800Profile;
    default:
      return kUnsupportedProfile;
  }
}

}  // namespace sonotrack
