// An independent reader accepts the recording: Python's own wave module opens the file.
#include <gtest/gtest.h>

#include <string>

#include "sonotrack/write/standard_gen.h"
#include "tests/support/memory_stream.h"
#include "tests/support/run_binary.h"
#include "tests/support/temp_dir.h"

namespace sonotrack {
namespace {

// The script prints its values on one line with single spaces between them. It reads all frames,
// so len(frames) checks the data really present against the count in the header.
constexpr const char* kReadWithPythonWave = R"(import sys, wave
with wave.open(sys.argv[1], 'rb') as w:
    frames = w.readframes(w.getnframes())
    print(w.getnchannels(), w.getframerate(), w.getsampwidth(), w.getnframes(), w.getcomptype(),
          len(frames))
)";

TEST(WavFile, PythonsWaveModuleReadsARecordedTapeFile) {
  testing_support::TempDir dir;
  const std::string path = dir.File("tape.wav");
  auto ms = testing_support::NewMemoryStream();
  auto gen = NewStandardTapeWaveGenerator(std::move(ms.stream), MACHINE_MZ_800, true);
  ASSERT_FALSE(gen.err) << gen.err.Message();
  StandardTapeFile f;
  f.FileAttribute = 0x01;
  f.Filename = "interop";
  f.IsStringComment = true;
  f.StringComment = "read by another program";
  f.File.assign(500, 0x5A);
  ASSERT_FALSE(gen.value->WriteStandardFile(f));
  gen.value->WriteSilent1Second();
  // Taken after the tape file and the silence are both in, so it covers the whole recording. With
  // one channel, a sample is also a frame.
  const uint64_t frames = gen.value->InnerWaveGen->SampleCount();
  ASSERT_FALSE(gen.value->Close());
  testing_support::WriteFile(path, ms.sink->bytes);

  const auto r = testing_support::RunPython(kReadWithPythonWave, {path});
  // An exception in the script ends Python with a nonzero status, and its error text then appears
  // in the failure message.
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string n = std::to_string(frames);
  // Mono, 44100 Hz, 2 bytes per sample, and NONE for uncompressed PCM; the byte length is
  // therefore twice the frame count.
  EXPECT_EQ(r.out, "1 44100 2 " + n + " NONE " + std::to_string(frames * 2) + "\n");
}

}  // namespace
}  // namespace sonotrack
