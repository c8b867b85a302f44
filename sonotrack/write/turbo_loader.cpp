#include "sonotrack/write/turbo_loader.h"

#include <cmath>
#include <optional>

#include "sonotrack/format/turbo_format.h"

namespace sonotrack {

namespace {

// Offsets in the loader's code of the words and bytes the writer fills in.
constexpr size_t kWorkSizeAt = 3;    // bytes past the code it uses (set by the assembly)
constexpr size_t kLeaderMinAt = 5;   // loop turns of the shortest leader pulse accepted
constexpr size_t kLeaderMaxAt = 6;   // and of the first one too long
// Offsets in the MZ-80B stub.
constexpr size_t kStubDestAt = 2;
constexpr size_t kStubLengthAt = 4;

// The range of a leader pulse's loop turns the loader accepts: a deck from 0.85 to 1.15 times
// its speed, and room for the time a loop turn's edge can be seen late, but never a standard
// pulse or a long turbo pulse.
constexpr double kLeaderLow = 0.7;
constexpr double kLeaderHigh = 1.45;

uint16_t word(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}
void putWord(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// Whether [a, a + n) and the program's [load, load + size) (which may wrap past FFFFh) overlap.
bool overlaps(uint32_t a, uint32_t n, uint32_t load, uint32_t size) {
  if (size == 0 || n == 0) return false;
  for (uint32_t start : {load, load + 0x10000, load - 0x10000}) {
    if (a < start + size && start < a + n) return true;
  }
  return false;
}

// The first place for `need` bytes within [lo, hi) beside the program: right behind it, right
// in front of it, at the start of the range, at its end.
std::optional<uint32_t> place(uint32_t lo, uint32_t hi, uint32_t need, uint32_t load,
                              uint32_t size) {
  const int64_t candidates[] = {int64_t{load} + size, int64_t{load} - need, lo,
                                int64_t{hi} - need};
  for (int64_t c : candidates) {
    const int64_t at = c >= 0x10000 ? c - 0x10000 : c;
    if (at < lo || at + need > hi) continue;
    if (!overlaps(static_cast<uint32_t>(at), need, load, size)) return static_cast<uint32_t>(at);
  }
  return std::nullopt;
}

}  // namespace

const TurboMachine* FindTurboMachine(MachineType mt) {
  for (const TurboMachine& m : TURBO_MACHINES) {
    if (m.Type == mt) return &m;
  }
  return nullptr;
}

common::Result<LoaderTapeFile> MakeLoaderTapeFile(const TurboMachine& machine,
                                                  const TapeHeaderBytes& program, int speed) {
  const TapeHeader p = DecodeTapeHeader(program);
  std::vector<uint8_t> code(machine.Code->Bytes.begin(), machine.Code->Bytes.end());
  const uint32_t memory = static_cast<uint32_t>(code.size()) + word(code, kWorkSizeAt);
  // On the MZ-80B the stub and the code stand at 0000h until the code is copied: its place
  // must lie behind them.
  const size_t stubSize = machine.StartsAtZero ? TURBO_STUB_MZ80B.size() : 0;
  const uint32_t lo = machine.StartsAtZero ? static_cast<uint32_t>(stubSize + code.size())
                                           : machine.RamStart;
  const std::optional<uint32_t> at = place(lo, machine.RamEnd, memory, p.LoadAddress, p.Size);
  if (!at) {
    const uint32_t end = (uint32_t{p.LoadAddress} + p.Size + 0xFFFF) & 0xFFFF;
    return {{}, common::Errorf("no room for the turbo loader (%u bytes free of %04Xh-%04Xh are "
                               "needed beside the program at %04Xh-%04Xh)",
                               memory, lo, machine.RamEnd - 1, p.LoadAddress, end)};
  }
  for (uint16_t r : machine.Code->Relocations) putWord(code, r, word(code, r) + *at);

  // The leader's short pulse in loop turns at nominal speed.
  const machineRelatedConfig turbo =
      TurboProfile(getMachineRelatedConfigByType(machine.Type), speed);
  const double turns = static_cast<double>(turbo.ShortPulseSampleTotal) / TICKS_PER_SECOND *
                       machine.ClockHz / machine.LoopTStates;
  code[kLeaderMinAt] = static_cast<uint8_t>(std::floor(turns * kLeaderLow));
  code[kLeaderMaxAt] = static_cast<uint8_t>(std::ceil(turns * kLeaderHigh) + 1);

  LoaderTapeFile f;
  f.RunsAt = static_cast<uint16_t>(*at);
  f.MemorySize = static_cast<uint16_t>(memory);
  uint16_t load = f.RunsAt;
  if (machine.StartsAtZero) {
    std::vector<uint8_t> image(TURBO_STUB_MZ80B.begin(), TURBO_STUB_MZ80B.end());
    putWord(image, kStubDestAt, *at);
    putWord(image, kStubLengthAt, static_cast<uint32_t>(code.size()));
    image.insert(image.end(), code.begin(), code.end());
    f.Body = std::move(image);
    load = 0;
  } else {
    f.Body = std::move(code);
  }
  TapeHeader h;
  h.FileAttribute = 0x01;
  h.NameField = p.NameField;
  h.Size = static_cast<uint16_t>(f.Body.size());
  h.LoadAddress = load;
  h.ExecuteAddress = load;
  f.Header = EncodeTapeHeader(h);
  return {std::move(f), {}};
}

}  // namespace sonotrack
