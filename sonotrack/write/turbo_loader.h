// The loader tape file a turbo recording starts with: the Z80 loader of the machine placed in
// memory the program leaves free, with the timing it accepts on the leader filled in, under a
// header the machine's own tape routine loads and starts.
//
// MZ-700, MZ-80K, MZ-80A: the monitor loads the loader where its header says and starts it
// there; it must run from 1200h on and below the video RAM at D000h. MZ-80B: the IPL loads any
// first tape file at 0000h and starts it there, so a stub at 0000h copies the loader to its
// place (in the 32 KiB the IPL loads into) and jumps to it.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "common/error.h"
#include "sonotrack/format/machine.h"
#include "sonotrack/format/tape_header.h"
#include "sonotrack/write/turbo_loader_code.h"

namespace sonotrack {

// A machine a turbo loader exists for.
struct TurboMachine {
  MachineType Type;
  const LoaderCode* Code;
  bool StartsAtZero;       // the boot loads any tape file at 0000h and starts it there (stub)
  double ClockHz;          // the CPU clock the leader's timing is reckoned with
  int LoopTStates;         // T-states of one turn of the loader's polling loop
  uint16_t RamStart;       // the loader runs within [RamStart, RamEnd)
  uint32_t RamEnd;
};

inline const std::array<TurboMachine, 4> TURBO_MACHINES{{
    {MACHINE_MZ_700, &TURBO_LOADER_MZ700, false, 3546875.0, 36, 0x1200, 0xD000},
    {MACHINE_MZ_80K, &TURBO_LOADER_MZ700, false, 2000000.0, 36, 0x1200, 0xD000},
    {MACHINE_MZ_80A, &TURBO_LOADER_MZ700, false, 2000000.0, 36, 0x1200, 0xD000},
    {MACHINE_MZ_80B, &TURBO_LOADER_MZ80B, true, 4000000.0, 40, 0x0000, 0x8000},
}};

// The row for `mt`, or nullptr (the MZ-800 has none).
const TurboMachine* FindTurboMachine(MachineType mt);

struct LoaderTapeFile {
  TapeHeaderBytes Header;
  std::vector<uint8_t> Body;
  uint16_t RunsAt = 0;     // where the loader's code runs
  uint16_t MemorySize = 0; // bytes it uses from there: code, header buffer, stack
};

// The loader tape file for the program whose header is `program`, at turbo `speed`: attribute
// 01 and the program's name field, so the machine shows the program's name while it loads the
// loader. Fails when the program leaves no room: "no room for the turbo loader (%u bytes free
// of %04Xh-%04Xh are needed beside the program at %04Xh-%04Xh)".
common::Result<LoaderTapeFile> MakeLoaderTapeFile(const TurboMachine& machine,
                                                  const TapeHeaderBytes& program, int speed);

}  // namespace sonotrack
