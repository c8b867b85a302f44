// The robustness ladder of the tape reader: the reference recording (two MZ-700 tape files of
// 4096 and 300 random bytes, made by the project's writer) degraded step by step, one kind of
// degradation at a time, each step read back and judged: recovered only when both tape files
// come back exactly. The "turbo" rows do the same with the same tape files as a turbo tape (each
// behind its loader, at three times the speed), read as `verify` reads it: recovered only when
// both loaders and both tape files behind them come back. Prints every step and a Markdown table
// of the range recovered per kind.
//   robustness_ladder [KIND...]     (no KIND: all; -l lists the kinds)
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/degradations.h"
#include "tests/support/tape_check.h"
#include "tests/support/tape_recordings.h"

namespace {

using namespace testing_support;

constexpr int kRate = 44100;

struct Ladder {
  const char* kind;
  const char* parameter;
  const char* machineLoads;  // what the machine's own loader reads, for comparison
  std::vector<double> steps;  // from the easiest step outwards
  std::function<Degraded(double)> make;
  const char* format = "%g";
  bool turbo = false;  // a degradation of the turbo reference recording
};

constexpr int kTurboSpeed = 3;

// The reference tape files as a turbo tape on the MZ-700, 3 seconds of silence behind each.
const Samples& TurboReference() {
  static const Samples samples = RecordTapeFiles(ReferenceTapeFiles(), sonotrack::MACHINE_MZ_700, false, 3,
                                                 *sonotrack::FindTapeLayout("turbo"), kTurboSpeed);
  return samples;
}

std::vector<double> range(double from, double to, double step) {
  std::vector<double> v;
  const int n = int(std::lround((to - from) / step));
  for (int i = 0; i <= n; ++i) v.push_back(from + step * i);
  return v;
}

std::vector<Ladder> ladders() {
  const Samples& ref = ReferenceRecording();
  auto mono = [](Samples s, int rate = kRate) { return Degraded{std::move(s), rate, 1}; };
  return {
      {"speed (slower)", "speed", "0.68", range(1.0, 0.3, -0.05),
       [=](double v) { return mono(ChangeSpeed(ref, v)); }},
      {"speed (faster)", "speed", "1.16", range(1.0, 2.2, 0.05),
       [=](double v) { return mono(ChangeSpeed(ref, v)); }},
      {"white noise", "SNR dB", "14", range(20, -2, -1),
       [=](double v) { return mono(AddNoise(ref, v, 7)); }},
      {"low-pass, 1st order", "cutoff Hz", "300",
       {4000, 2000, 1000, 700, 500, 400, 300, 250, 200, 170, 150, 130, 110, 100, 90, 80},
       [=](double v) { return mono(LowPass1(ref, kRate, v)); }},
      {"low-pass, 2nd order", "cutoff Hz", "1000",
       {4000, 3000, 2000, 1500, 1200, 1000, 900, 800, 700, 600, 550, 500, 450, 400},
       [=](double v) { return mono(LowPass2(ref, kRate, v)); }},
      {"DC offset (negative)", "offset", "-0.45", range(0, -1.0, -0.1),
       [=](double v) { return mono(AddOffset(ref, v)); }},
      {"DC offset (positive)", "offset", "+0.5", range(0, 1.0, 0.1),
       [=](double v) { return mono(AddOffset(ref, v)); }},
      {"drift 1 Hz", "amplitude", "", range(0, 1.0, 0.1),
       [=](double v) { return mono(AddDrift(ref, kRate, 1, v)); }},
      {"wow 1 Hz", "depth %", "16", range(0, 40, 2),
       [=](double v) { return mono(Wobble(ref, kRate, 1, v / 100)); }},
      {"flutter 10 Hz", "depth %", "16", range(0, 40, 2),
       [=](double v) { return mono(Wobble(ref, kRate, 10, v / 100)); }},
      {"silence in body copy 1", "ms", "100",
       {0, 1, 10, 50, 100, 200, 400, 700},
       [=](double v) { return mono(Dropout(ref, PointInCopy(0, 1, 0, 0.4), size_t(v * kRate / 1000))); }},
      {"dropout in both body copies", "ms", "0.5",
       {0, 0.5, 1, 5, 10, 50, 100, 200, 300, 400},
       [=](double v) {
         const size_t n = size_t(v * kRate / 1000);
         return mono(Dropout(Dropout(ref, PointInCopy(0, 1, 0, 0.3), n), PointInCopy(0, 1, 1, 0.7), n));
       }},
      {"sample rate (lower)", "Hz", "11025", {44100, 32000, 22050, 16000, 11025, 8000, 6000},
       [=](double v) { return mono(ChangeRate(ref, kRate, int(v)), int(v)); }},
      {"sample rate (higher)", "Hz", "96000", {44100, 48000, 88200, 96000, 192000},
       [=](double v) { return mono(ChangeRate(ref, kRate, int(v)), int(v)); }},
      {"quantisation", "bits", "8", {16, 8, 6, 4, 3, 2},
       [=](double v) { return mono(Quantise(ref, int(v))); }},
      {"level", "gain", "", {1, 0.1, 0.01, 0.003, 0.001},
       [=](double v) { return mono(Scale(ref, v)); }},
      // The turbo loader times itself on the leader; the machine-model tests run it from 0.85
      // to 1.15 of the speed.
      {"turbo 3x: speed (slower)", "speed", "0.85 (tested)", range(1.0, 0.5, -0.05),
       [=](double v) { return mono(ChangeSpeed(TurboReference(), v)); }, "%g", true},
      {"turbo 3x: speed (faster)", "speed", "1.15 (tested)", range(1.0, 1.6, 0.05),
       [=](double v) { return mono(ChangeSpeed(TurboReference(), v)); }, "%g", true},
      {"turbo 3x: white noise", "SNR dB", "", range(30, 0, -1),
       [=](double v) { return mono(AddNoise(TurboReference(), v, 7)); }, "%g", true},
      {"turbo 3x: low-pass, 1st order", "cutoff Hz", "",
       {12000, 8000, 6000, 5000, 4000, 3000, 2500, 2000, 1700, 1500, 1200, 1000},
       [=](double v) { return mono(LowPass1(TurboReference(), kRate, v)); }, "%g", true},
      {"turbo 3x: low-pass, 2nd order", "cutoff Hz", "",
       {12000, 10000, 8000, 7000, 6000, 5000, 4500, 4000, 3500, 3000},
       [=](double v) { return mono(LowPass2(TurboReference(), kRate, v)); }, "%g", true},
      {"turbo 3x: DC offset (negative)", "offset", "", range(0, -1.0, -0.1),
       [=](double v) { return mono(AddOffset(TurboReference(), v)); }, "%g", true},
      {"turbo 3x: wow 1 Hz", "depth %", "", range(0, 40, 2),
       [=](double v) { return mono(Wobble(TurboReference(), kRate, 1, v / 100)); }, "%g", true},
      {"turbo 3x: flutter 10 Hz", "depth %", "", range(0, 40, 2),
       [=](double v) { return mono(Wobble(TurboReference(), kRate, 10, v / 100)); }, "%g", true},
      {"turbo 3x: sample rate (higher)", "Hz", "", {44100, 48000, 88200, 96000, 192000},
       [=](double v) { return mono(ChangeRate(TurboReference(), kRate, int(v)), int(v)); }, "%g", true},
      {"turbo 3x: quantisation", "bits", "", {16, 8, 6, 4, 3, 2},
       [=](double v) { return mono(Quantise(TurboReference(), int(v))); }, "%g", true},
  };
}

bool recovered(const Degraded& s, bool turbo, std::string& why) {
  sonotrack::TapeReaderOptions options;
  options.TurboPulses = turbo;
  const auto report = ReadRecording(s.samples, s.rate, s.channels, options, 1 << 16);
  why = turbo ? TurboDifferenceFrom(report, ReferenceTapeFiles(), kTurboSpeed)
              : DifferenceFrom(report, ReferenceTapeFiles());
  return why.empty();
}

}  // namespace

int main(int argc, char** argv) {
  const auto all = ladders();
  if (argc > 1 && std::strcmp(argv[1], "-l") == 0) {
    for (const auto& l : all) std::printf("%s\n", l.kind);
    return 0;
  }
  std::vector<std::string> rows;
  for (const Ladder& l : all) {
    bool wanted = argc < 2;
    for (int i = 1; i < argc; ++i) wanted = wanted || std::strstr(l.kind, argv[i]) != nullptr;
    if (!wanted) continue;
    std::printf("== %s (%s)\n", l.kind, l.parameter);
    // Walk outwards until the second failure in a row; the range is up to the last success
    // before the first failure.
    std::string last = "-", firstFail = "-";
    bool failed = false;
    int failsInRow = 0;
    for (double v : l.steps) {
      std::string why;
      const bool ok = recovered(l.make(v), l.turbo, why);
      char value[32];
      std::snprintf(value, sizeof value, l.format, v);
      std::printf("  %-8s %s%s%s\n", value, ok ? "recovered" : "lost", ok ? "" : ": ", why.c_str());
      std::fflush(stdout);
      if (ok && !failed) last = value;
      if (!ok && !failed) {
        failed = true;
        firstFail = value;
      }
      failsInRow = ok ? 0 : failsInRow + 1;
      if (failsInRow >= 2) break;
    }
    char row[256];
    std::snprintf(row, sizeof row, "| %s | %s | %s | %s | %s |", l.kind, l.parameter, last.c_str(),
                  firstFail.c_str(), l.machineLoads[0] ? l.machineLoads : "-");
    rows.push_back(row);
  }
  std::printf("\n| degradation | parameter | recovered up to | first lost | machine's loader up to |\n");
  std::printf("|---|---|---|---|---|\n");
  for (const auto& r : rows) std::printf("%s\n", r.c_str());
  return 0;
}
