// The pulse wave generator: turns the elements of the Sharp MZ cassette signal (short and long
// pulses, data bytes, gaps, tape marks, silence, header fields) into a mono WAV recording, with
// the timing of one machine profile placed on the samples of the chosen rate.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "common/error.h"
#include "sonotrack/format/machine.h"
#include "sonotrack/write/output_stream.h"
#include "sonotrack/write/recording.h"
#include "sonotrack/write/wav_writer.h"

namespace sonotrack {

inline constexpr int SAMPLE_RATE = 44100;

// The two signal levels when no other level is asked for; with inverted polarity they swap.
inline constexpr int16_t HIGH_LEVEL = 16383;
inline constexpr int16_t LOW_LEVEL = -16384;

// How the signal is stored: sample rate and width of the WAV file, and the peak level.
struct SignalFormat {
  int SampleRate = SAMPLE_RATE;
  int SampleBits = 16;
  // The peak level in dBFS: the low level is -A and the high level A - 1 (16-bit values, A =
  // 32768 x 10^(dB/20), rounded), so 0 dBFS is full scale; in a narrower width each level is
  // the nearest value it holds (LevelsIn). None: 16383 and -16384.
  std::optional<double> LevelDb;
};

struct SignalLevels {
  int16_t High;
  int16_t Low;
};

// The levels of `levelDb` (see SignalFormat), or an error for a level above 0 dBFS or too low
// to leave a high level above 0: "unsupported signal level (%g dBFS)".
common::Result<SignalLevels> LevelsFor(std::optional<double> levelDb);

// `levels` as a sample of `bits` bits holds them: each the nearest value of that width (steps
// of 2^(16 - bits) in 16-bit terms, full scale at most), so that the peak stays within half a
// step of the level asked for rather than a whole step below it.
SignalLevels LevelsIn(SignalLevels levels, int bits);

// Write operations report no error by their result: a failure is kept in a sticky lastError,
// never cleared, that comes out of Write and Close.
class Sonotrack {
 public:
  void WriteLongPulse();
  void WriteShortPulse();
  // Eight bits, most significant first (1 a long pulse, 0 a short one), then one long pulse.
  void WriteDataByte(uint8_t b);
  void WriteFileAttribute(uint8_t attr);
  // Every byte of `p` as a data byte. Returns the length of `p`, or 0 and the sticky error once
  // one has been recorded.
  common::Result<int64_t> Write(std::span<const uint8_t> p);
  // A run of short pulses: LongGapSize or ShortGapSize of them.
  void WriteGAP(bool isLong);
  // A run of `count` short pulses.
  void WriteShortPulses(uint64_t count);
  // Long pulses, as many short pulses, then the closing long pulses.
  void WriteTapeMark(bool isLong);
  void Write256S();
  void WriteSilent1Second();

  // Records with the pulses of `timing` from now on (short and long pulses, data bytes, tape
  // marks and runs of short pulses); the machine's own timing again with Profile() as it was
  // at creation. A timing's templates are made the first time it is selected.
  void SelectTiming(const machineRelatedConfig& timing);

  // Field writers: each sends its bytes as data bytes and returns their number of 1 bits.
  uint16_t WriteFilenameRaw(std::span<const uint8_t> fnraw);
  uint16_t WriteUint16LittleEndian(uint16_t n);
  uint16_t WriteUint16BigEndian(uint16_t n);
  // The 104-byte comment field: `rb` filled with 0x00. More than 104 bytes sends nothing,
  // returns 0 and records "comment too long".
  uint16_t WriteCommentRaw(std::span<const uint8_t> rb);

  // Writes the WAV file and closes the stream. Returns the WAV writer's error, else lastError.
  common::Error Close();

  // Samples recorded so far, and the rate they play at.
  uint64_t SampleCount() const { return wwr->SampleCount(); }
  int SampleRate() const { return sampleRate; }
  const machineRelatedConfig& Profile() const { return mc; }

 private:
  friend common::Result<std::unique_ptr<Sonotrack>> NewSonotrack(std::unique_ptr<OutputStream>&&,
                                                                 MachineType, bool,
                                                                 const SignalFormat&);
  // A template appended `repeat` times in one step.
  struct Run {
    Recording::TemplateId id = 0;
    uint64_t repeat = 0;
  };

  Sonotrack(std::unique_ptr<WavWriter> w, const machineRelatedConfig& mc, SignalLevels levels,
            bool invertPolarity, int sampleRate);
  void initPulseDataTemplate();
  void append(Run run);

  // The templates of one pulse timing.
  struct Timing {
    machineRelatedConfig profile;
    Run longPulse;
    Run shortPulse;
    std::array<Run, 256> bytes;
  };
  Timing makeTiming(const machineRelatedConfig& profile);
  void use(const Timing& t);  // the timing in use from now on

  std::unique_ptr<WavWriter> wwr;
  Run longPulseData;
  Run shortPulseData;
  Run silent1s;
  std::array<Run, 256> dataByteData;  // one template per byte value: nine pulses each
  common::Error lastError;
  machineRelatedConfig mc;
  std::vector<Timing> timings;  // the timings not selected now, once they have templates
  int16_t hlv;
  int16_t llv;
  int sampleRate;
};

// Creates a generator recording onto `f`; with no `f`, one that only measures the recording's
// length (WavWriter::NewMeasuring), with the same refusals. A machine type without a profile fails with
// "unsupported machine type", a level LevelsFor refuses with its error, a format the WAV file
// cannot hold with the WAV writer's error; only on success is `f` moved from.
common::Result<std::unique_ptr<Sonotrack>> NewSonotrack(std::unique_ptr<OutputStream>&& f,
                                                        MachineType machineType,
                                                        bool invertPolarity,
                                                        const SignalFormat& format = {});

}  // namespace sonotrack
