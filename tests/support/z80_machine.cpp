/*
 * Runs Z80 code against a simulated tape deck, one CPU step at a time, until it reaches a stop
 * address, halts for good or runs out of time. The CPU library calls back into the bus for memory
 * and port accesses, and the bus passes tape reads and motor commands on to the deck. The tape is
 * not moved step by step: it catches up with machine time when the code reads the tape bit or
 * commands the motor. Time and tape position carry over from one run to the next.
 */
#include "tests/support/z80_machine.h"

#include <z80ex/z80ex.h>

#include <algorithm>
#include <cmath>

namespace testing_support {

// Defined here so that the header needs no z80ex types.
struct Z80Machine::Cpu {
  Z80EX_CONTEXT* context = nullptr;
};

// The bus: memory, the memory-mapped 8255 of the MZ-700 family, the I/O ports of the MZ-80B.
struct Z80MachineBus {
  static Z80EX_BYTE readMemory(Z80EX_CONTEXT*, Z80EX_WORD addr, int, void* data) {
    auto& m = *static_cast<Z80Machine*>(data);
    if (m.board_ == MzBoard::Mz700 && addr >= 0xE000 && addr <= 0xE003) {
      // Reading port C also moves the tape up to this access. The low four bits return the latch,
      // bits 6 and 7 read 0.
      if (addr != 0xE002) return 0xFF;
      return static_cast<Z80EX_BYTE>((m.portC_ & 0x0F) | (m.motor_ ? 0x10 : 0) |
                                     (m.tapeLevel() ? 0x20 : 0));
    }
    return m.memory_[addr];
  }
  static void writeMemory(Z80EX_CONTEXT*, Z80EX_WORD addr, Z80EX_BYTE value, void* data) {
    auto& m = *static_cast<Z80Machine*>(data);
    if (m.board_ == MzBoard::Mz700) {
      if (addr < 0x1000) return;  // the monitor's ROM
      if (addr >= 0xE000 && addr <= 0xE003) {
        // With bit 7 clear, bits 1 to 3 pick a bit of port C and bit 0 is its new value. So 06h
        // clears bit 3 and 07h sets it, and the two in turn toggle the motor.
        if (addr == 0xE003 && (value & 0x80) == 0) {
          const int bit = (value >> 1) & 7;
          const auto mask = static_cast<uint8_t>(1u << bit);
          m.writePortC((value & 1) ? (m.portC_ | mask) : (m.portC_ & ~mask));
        } else if (addr == 0xE002) {
          m.writePortC(value);
        }
        return;
      }
    }
    m.memory_[addr] = value;
  }
  static Z80EX_BYTE readPort(Z80EX_CONTEXT*, Z80EX_WORD port, void* data) {
    auto& m = *static_cast<Z80Machine*>(data);
    if (m.board_ != MzBoard::Mz80B) return 0xFF;
    // The Z80 puts A or B on the upper half of the port address, so only the low half is compared.
    switch (port & 0xFF) {
      case 0xE0: return m.portA_;
      case 0xE1: return m.tapeLevel() ? 0x40 : 0x00;
      default: return 0xFF;
    }
  }
  static void writePort(Z80EX_CONTEXT*, Z80EX_WORD port, Z80EX_BYTE value, void* data) {
    auto& m = *static_cast<Z80Machine*>(data);
    if (m.board_ == MzBoard::Mz80B && (port & 0xFF) == 0xE0) m.writePortA(value);
  }
  static Z80EX_BYTE readInterruptVector(Z80EX_CONTEXT*, void*) { return 0xFF; }
};

Z80Machine::Z80Machine(MzBoard board, double clockHz, std::span<const int16_t> samples,
                       uint32_t sampleRate, uint64_t startSample, const DeckOptions& deck)
    : cpu_(std::make_unique<Cpu>()),
      board_(board),
      clockHz_(clockHz),
      samples_(samples),
      rate_(sampleRate),
      deck_(deck),
      position_(static_cast<double>(startSample) / sampleRate) {
  // The library keeps `this` for its callbacks, so the machine must stay at its address.
  cpu_->context = z80ex_create(&Z80MachineBus::readMemory, this, &Z80MachineBus::writeMemory,
                               this, &Z80MachineBus::readPort, this, &Z80MachineBus::writePort,
                               this, &Z80MachineBus::readInterruptVector, this);
  // ROM and free memory hold HALT, so a stray jump stops the machine.
  memory_.fill(0x76);
}

Z80Machine::~Z80Machine() { z80ex_destroy(cpu_->context); }

void Z80Machine::Start(uint16_t pc, uint16_t sp, bool interruptsEnabled) {
  z80ex_set_reg(cpu_->context, regPC, pc);
  z80ex_set_reg(cpu_->context, regSP, sp);
  z80ex_set_reg(cpu_->context, regIFF1, interruptsEnabled ? 1 : 0);
  z80ex_set_reg(cpu_->context, regIFF2, interruptsEnabled ? 1 : 0);
  z80ex_set_reg(cpu_->context, regIM, 1);
}

std::optional<uint16_t> Z80Machine::RunUntil(std::span<const uint16_t> stops, double seconds) {
  Z80EX_CONTEXT* c = cpu_->context;
  // Counted from the time already run: 2 seconds at 3.5 MHz allow 7,000,000 further T-states.
  const auto limit = tstates_ + static_cast<uint64_t>(seconds * clockHz_);
  while (tstates_ < limit) {
    tstates_ += static_cast<uint64_t>(z80ex_step(c));
    if (z80ex_last_op_type(c) != 0) continue;  // a prefix: the instruction goes on
    const uint16_t pc = z80ex_get_reg(c, regPC);
    // Checked after a step, so a run that starts on a stop address executes at least one
    // instruction. The instruction at the returned address has not run yet.
    if (std::find(stops.begin(), stops.end(), pc) != stops.end()) return pc;
    if (z80ex_doing_halt(c) && z80ex_get_reg(c, regIFF1) == 0) return std::nullopt;
  }
  return std::nullopt;
}

uint16_t Z80Machine::Sp() const { return z80ex_get_reg(cpu_->context, regSP); }
bool Z80Machine::InterruptsEnabled() const { return z80ex_get_reg(cpu_->context, regIFF1) != 0; }
double Z80Machine::Seconds() const { return static_cast<double>(tstates_) / clockHz_; }
// The position as of the last tape read or motor command, not as of Seconds().
double Z80Machine::TapeSample() const { return position_ * rate_; }

double Z80Machine::now() const {
  // tstates_ grows only once z80ex_step returns, so an access in mid-instruction adds the T-states
  // that instruction has used so far.
  return static_cast<double>(tstates_ + static_cast<uint64_t>(z80ex_op_tstate(cpu_->context))) /
         clockHz_;
}

double Z80Machine::speedAt(double t) const {
  if (deck_.freeRunning) return deck_.speedFactor;
  if (!motor_) return (board_ == MzBoard::Mz80B && !playSeen_) ? -deck_.rewindFactor : 0.0;
  if (t < motorSince_) return -deck_.rewindFactor;  // MZ-80B: the rewinding coming to a stop
  // The speed rises in a line: 0.15 s into a run-up of 0.3 s, a factor of 0.85 gives 0.425.
  const double up = deck_.runUpSeconds > 0 ? std::min(1.0, (t - motorSince_) / deck_.runUpSeconds)
                                           : 1.0;
  return deck_.speedFactor * up;
}

bool Z80Machine::tapeLevel() {
  const double t = now();
  if (t > tapeTime_) {
    // The whole interval since the last update moves at the speed that holds at t, so a motor
    // change must call this before it alters the state. Rewinding stops at the start of the
    // recording.
    position_ = std::max(0.0, position_ + (t - tapeTime_) * speedAt(t));
    tapeTime_ = t;
  }
  const auto index = static_cast<uint64_t>(std::floor(position_ * rate_));
  const bool high = index < samples_.size() && samples_[index] > 0;
  return high != deck_.invertPlayback;
}

void Z80Machine::motorStep() {
  tapeLevel();  // the tape stands where it got to until now
  ++motorCommands_;
  motor_ = !motor_;
  motorSince_ = now();
}

void Z80Machine::writePortC(uint8_t value) {
  // Only a 0-to-1 step counts; writing 1 over 1 leaves the motor alone.
  const bool step = (portC_ & 0x08) == 0 && (value & 0x08) != 0;
  portC_ = value;
  if (step) motorStep();
}

void Z80Machine::writePortA(uint8_t value) {
  const uint8_t rising = static_cast<uint8_t>(~portA_ & value);
  portA_ = value;
  if ((rising & 0x0C) == 0) return;
  tapeLevel();
  ++motorCommands_;
  // If both bits rise in one write, PLAY wins and one command is counted.
  if (rising & 0x04) {  // PLAY
    if (!motor_) {
      motor_ = true;
      // Only the first command finds the deck rewinding. For a PLAY then, the start lies in the
      // future, and until that time speedAt goes on rewinding. A PLAY while the motor runs does
      // not restart the run-up.
      motorSince_ = playSeen_ ? now() : now() + deck_.rewindStopSeconds;
    }
    playSeen_ = true;
  } else {  // STOP
    motor_ = false;
    playSeen_ = true;
  }
}

}  // namespace testing_support
