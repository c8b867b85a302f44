#include "sonotrack/format/machine.h"

namespace sonotrack {

const Machine* FindMachine(std::string_view name) {
  for (const Machine& m : MACHINES) {
    if (m.Name == name) return &m;
  }
  return nullptr;
}

machineRelatedConfig getMachineRelatedConfigByType(MachineType mt) {
  for (const Machine& m : MACHINES) {
    if (m.Type == mt) return m.Profile;
  }
  machineRelatedConfig none{};
  none.Unsupported = true;
  return none;
}

}  // namespace sonotrack
