// A Sharp MZ machine for tests of Z80 code that reads the tape: a Z80 (libz80ex) with 64 KiB of
// memory, the 8255 that carries the tape's read bit and the motor control, and a tape deck that
// plays a recording at a speed factor, free-running or driven by the motor.
//
// The machine facts are the model's own:
//   MZ-700, MZ-80K, MZ-80A: the 8255 at memory E000h-E003h; read data port C (E002h) bit 5;
//     port C bit 4 reads 1 while the motor runs; a 0-to-1 step of port C bit 3 (set and reset
//     through the control register E003h) toggles the motor. 0000h-0FFFh is the monitor's ROM.
//   MZ-80B: the 8255 on I/O ports E0h-E3h; read data port B (E1h) bit 6; a 0-to-1 step of port
//     A (E0h) bit 2 is PLAY, of bit 3 STOP; reading port A gives its output latch.
// The tape is high while a sample is above 0 (negated for an inverted playback), so silence and
// the end of the recording read low.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace testing_support {

enum class MzBoard {
  Mz700,  // also the MZ-80K and MZ-80A: the 8255 in memory
  Mz80B,  // the 8255 on I/O ports
};

// How the deck moves the tape.
struct DeckOptions {
  // Speed of the tape against its nominal speed: 0.85 plays every pulse 1 / 0.85 times longer.
  double speedFactor = 1.0;
  // A player without motor control (a phone): the tape always plays. Else the tape moves only
  // while the motor runs (MZ-80B: from PLAY to STOP) and needs `runUpSeconds` to reach its speed,
  // rising evenly.
  bool freeRunning = true;
  double runUpSeconds = 0.3;
  // MZ-80B with motor control: the deck is rewinding when the model starts (the IPL left it so);
  // after PLAY it goes on rewinding for `rewindStopSeconds` before it plays. Rewinding moves the
  // tape back `rewindFactor` times the nominal speed.
  double rewindStopSeconds = 0.1;
  double rewindFactor = 5.0;
  // The machine hears the recording negated.
  bool invertPlayback = false;
};

class Z80Machine {
 public:
  // A machine of `board` at `clockHz`, with the tape positioned at sample `startSample` of the
  // recording (`samples` at `sampleRate` per second), the motor stopped.
  Z80Machine(MzBoard board, double clockHz, std::span<const int16_t> samples,
             uint32_t sampleRate, uint64_t startSample, const DeckOptions& deck);
  ~Z80Machine();
  Z80Machine(const Z80Machine&) = delete;
  Z80Machine& operator=(const Z80Machine&) = delete;

  std::array<uint8_t, 65536>& Memory() { return memory_; }

  // Sets the CPU as a loader leaves it when it jumps to a program: PC, SP, interrupts.
  void Start(uint16_t pc, uint16_t sp, bool interruptsEnabled);

  // Runs until the program counter reaches one of `stops` (returned) or `seconds` of machine
  // time have passed, or the CPU halts with interrupts disabled (none returned).
  std::optional<uint16_t> RunUntil(std::span<const uint16_t> stops, double seconds);

  uint16_t Sp() const;
  bool InterruptsEnabled() const;
  double Seconds() const;
  // Whether the tape is being driven (the motor runs, or PLAY was the last command).
  bool MotorRunning() const { return motor_; }
  // Motor commands seen: toggles (MZ-700 family) or PLAY and STOP steps (MZ-80B).
  int MotorCommands() const { return motorCommands_; }
  // Where the tape stands, as a sample index of the recording.
  double TapeSample() const;

 private:
  friend struct Z80MachineBus;

  double now() const;       // machine time of the access under way, in seconds
  double speedAt(double t) const;  // the tape's speed, in seconds of recording per second
  bool tapeLevel();                // moves the tape up to now() and reads it
  void motorStep();                // MZ-700 family: the motor toggles
  void writePortA(uint8_t value);  // MZ-80B
  void writePortC(uint8_t value);  // MZ-700 family

  struct Cpu;
  std::unique_ptr<Cpu> cpu_;
  MzBoard board_;
  double clockHz_;
  std::span<const int16_t> samples_;
  uint32_t rate_;
  DeckOptions deck_;
  std::array<uint8_t, 65536> memory_{};

  uint64_t tstates_ = 0;   // T-states of the instructions finished
  double tapeTime_ = 0;    // machine time the tape position is for
  double position_ = 0;    // seconds of recording from its start
  bool motor_ = false;
  double motorSince_ = 0;  // machine time of the last motor start
  bool playSeen_ = false;  // MZ-80B: PLAY has ended the rewinding
  int motorCommands_ = 0;
  uint8_t portA_ = 0;
  uint8_t portC_ = 0;
};

}  // namespace testing_support
