// Records one tape file with a 65535-byte body (or the size given) to a WAV file, at 44100 Hz
// 16-bit or at the rate and width given, in the standard tape layout or the one named (turbo
// at the speed given), once or the number of times given, each followed by 3 s of silence: the
// program that bench/run.sh times and measures.
//   record_tape_file OUT.wav [BODY_BYTES [RATE BITS [LAYOUT [TURBO_SPEED [TAPE_FILES]]]]]
#include <cstdio>
#include <cstdlib>

#include "bench/bench_body.h"
#include "common/file_io.h"
#include "job/output_file.h"
#include "sonotrack/write/standard_gen.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUT.wav [BODY_BYTES]\n", argv[0]);
    return 2;
  }
  const size_t bodySize = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 65535;
  auto out = job::OpenOutputFile(argv[1]);
  if (out.err) {
    std::fprintf(stderr, "%s: %s\n", argv[1], out.err.c_str());
    return 1;
  }
  sonotrack::SignalFormat format;
  if (argc > 4) {
    format.SampleRate = std::atoi(argv[3]);
    format.SampleBits = std::atoi(argv[4]);
  }
  const sonotrack::TapeLayout* layout =
      argc > 5 ? sonotrack::FindTapeLayout(argv[5]) : &sonotrack::STANDARD_LAYOUT;
  if (!layout) {
    std::fprintf(stderr, "%s: no such tape layout\n", argv[5]);
    return 2;
  }
  const int speed = argc > 6 ? std::atoi(argv[6]) : sonotrack::DEFAULT_TURBO_SPEED;
  auto gen = sonotrack::NewStandardTapeWaveGenerator(
      std::move(out.value), sonotrack::MACHINE_MZ_700, false, format, *layout, speed);
  if (gen.err) {
    std::fprintf(stderr, "%s\n", gen.err.c_str());
    return 1;
  }
  const sonotrack::StandardTapeFile f = BenchTapeFile(bodySize);
  const int files = argc > 7 ? std::atoi(argv[7]) : 1;
  common::Error err;
  for (int n = 0; n < files && !err; ++n) {
    err = gen.value->WriteStandardFile(f);
    for (int s = 0; s < 3 && !err; ++s) gen.value->WriteSilent1Second();
  }
  if (common::Error closeErr = gen.value->Close(); !err) err = closeErr;
  if (err) {
    std::fprintf(stderr, "%s\n", err.c_str());
    return 1;
  }
  return 0;
}
