/*
 * Builds tape recordings in memory and hands them back as float samples for the reading tests. A
 * generator writes a WAV into a memory stream and is closed, and only then is the sink parsed and
 * scaled. The regular layout comes from the standard writer, while the variant layouts share one
 * routine and differ just in the function that records a block. The reference functions build on
 * each other: the tape files feed the recording, which is decoded to find its block copies, and
 * each result is kept for the whole run. A reported failure aborts the process.
 */
#include "tests/support/tape_recordings.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "sonotrack/write/standard_gen.h"
#include "sonotrack/format/tape_header.h"
#include "sonotrack/format/checksum.h"
#include "sonotrack/write/wavegen.h"
#include "tests/support/memory_stream.h"
#include "tests/support/tape_decoder.h"
#include "tests/support/wav_reader.h"

namespace testing_support {

namespace {

// Does not return, so callers can use a result's value straight after their check, and a broken
// fixture cannot pass for a failed reading.
[[noreturn]] void fail(const char* what, const common::Error& err) {
  std::fprintf(stderr, "test recording: %s: %s\n", what, err.c_str());
  std::abort();
}

std::vector<float> samplesOf(const MemorySink& sink) {
  auto wav = ParseWav(sink.bytes);
  if (wav.err) fail("reading the WAV back", wav.err);
  std::vector<float> out(wav.value.samples.size());
  // Maps -32768 to -1 and 32767 to just under 1.
  for (size_t i = 0; i < out.size(); ++i) out[i] = float(wav.value.samples[i]) / 32768.0f;
  return out;
}

using Block = std::vector<uint8_t>;

// The pulse generator on an in-memory stream, each of `files` recorded by `writeBlock` (given the
// header's bytes, then the body's) and followed by a second of silence.
template <class WriteBlock>
std::vector<float> recordBlocks(const std::vector<sonotrack::StandardTapeFile>& files,
                                sonotrack::MachineType machine, bool inverted, WriteBlock writeBlock) {
  auto ms = NewMemoryStream();
  // The generator takes the stream, while ms.sink stays here to give access to the written bytes.
  auto made = sonotrack::NewSonotrack(std::move(ms.stream), machine, inverted);
  if (made.err) fail("creating the pulse generator", made.err);
  sonotrack::Sonotrack& g = *made.value;
  for (const auto& f : files) {
    writeBlock(g, HeaderBlock(f), true);
    writeBlock(g, f.File, false);
    g.WriteSilent1Second();
  }
  // ParseWav rejects a header whose data size does not match the bytes behind it, so the sink is
  // read only after the generator has finished.
  if (auto err = g.Close()) fail("closing the pulse generator", err);
  return samplesOf(*ms.sink);
}

// Both copies of a block, each with `sum` behind its bytes, as the writer lays them: the second
// behind 256 short pulses and a long one.
void writeTwoCopies(sonotrack::Sonotrack& g, const Block& bytes, uint16_t sum) {
  for (int copy = 0; copy < 2; ++copy) {
    if (copy == 1) {
      g.Write256S();
      g.WriteLongPulse();
    }
    g.Write(bytes);
    // The high byte comes first: a sum of 0x1234 is recorded as 12h, then 34h.
    g.WriteUint16BigEndian(sum);
  }
}

}  // namespace

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::vector<uint8_t> out(n);
  // Takes the top byte of each 32-bit output directly. The standard fixes what mt19937 yields but
  // not what its distributions make of it, so a std::uniform_int_distribution could give other
  // bytes with another library.
  for (auto& b : out) b = static_cast<uint8_t>(gen() >> 24);
  return out;
}

sonotrack::StandardTapeFile TapeFileWithBody(const std::string& name, std::vector<uint8_t> body) {
  sonotrack::StandardTapeFile f;
  f.FileAttribute = 0x01;
  f.Filename = name;
  f.LoadAddress = 0x1200;
  f.ExecuteAfterLoad = true;
  f.ExecuteAddress = 0x1200;
  f.IsStringComment = true;
  f.StringComment = "READER TEST";
  f.File = std::move(body);
  return f;
}

std::vector<float> RecordTapeFiles(const std::vector<sonotrack::StandardTapeFile>& files,
                                   sonotrack::MachineType machine, bool inverted, int silenceSeconds,
                                   const sonotrack::TapeLayout& layout, int turboSpeed) {
  auto ms = NewMemoryStream();
  auto gen = sonotrack::NewStandardTapeWaveGenerator(std::move(ms.stream), machine, inverted, {}, layout, turboSpeed);
  if (gen.err) fail("creating the writer", gen.err);
  for (const auto& f : files) {
    if (auto err = gen.value->WriteStandardFile(f)) fail("recording a tape file", err);
    // A count of 0 adds no silence here.
    for (int i = 0; i < silenceSeconds; ++i) gen.value->WriteSilent1Second();
  }
  if (auto err = gen.value->Close()) fail("closing the writer", err);
  return samplesOf(*ms.sink);
}

std::vector<uint8_t> HeaderBlock(const sonotrack::StandardTapeFile& f) {
  const sonotrack::TapeHeaderBytes h = f.HeaderBytes();
  return std::vector<uint8_t>(h.begin(), h.end());
}

std::vector<float> RecordClosedCopyLayout(const std::vector<sonotrack::StandardTapeFile>& files,
                                          sonotrack::MachineType machine, bool inverted) {
  return recordBlocks(files, machine, inverted, [](sonotrack::Sonotrack& g, const Block& bytes, bool isHeader) {
    g.WriteGAP(isHeader);
    g.WriteTapeMark(isHeader);
    g.WriteLongPulse();
    const uint16_t sum = sonotrack::GetByteSliceChecksum(bytes);
    // The order is bytes, sum, long pulse, 256 short pulses, bytes, sum, long pulse.
    // writeTwoCopies does not fit, because it puts the long pulse behind the 256 short ones.
    for (int copy = 0; copy < 2; ++copy) {
      g.Write(bytes);
      g.WriteUint16BigEndian(sum);
      g.WriteLongPulse();
      if (copy == 0) g.Write256S();
    }
  });
}

std::vector<float> RecordMarkWithoutStartPulse(const std::vector<sonotrack::StandardTapeFile>& files) {
  return recordBlocks(files, sonotrack::MACHINE_MZ_700, false,
                      [](sonotrack::Sonotrack& g, const Block& bytes, bool isHeader) {
                        const int mark = isHeader ? 40 : 20;
                        g.WriteGAP(isHeader);
                        for (int i = 0; i < mark; ++i) g.WriteLongPulse();
                        // A header's mark is thus 40 long, 41 short and 1 long pulse, a body's 20,
                        // 21 and 1.
                        g.WriteShortPulses(uint64_t(mark) + 1);
                        g.WriteLongPulse();
                        writeTwoCopies(g, bytes, sonotrack::GetByteSliceChecksum(bytes));
                      });
}

std::vector<float> RecordWrongBodyChecksum(const std::vector<sonotrack::StandardTapeFile>& files) {
  return recordBlocks(files, sonotrack::MACHINE_MZ_700, false,
                      [](sonotrack::Sonotrack& g, const Block& bytes, bool isHeader) {
                        g.WriteGAP(isHeader);
                        g.WriteTapeMark(isHeader);
                        g.WriteLongPulse();
                        // The header's sum stays right, so only the body fails its check. The cast
                        // wraps: a body sum of 0xFFFF is recorded as 0, which still differs. Both
                        // copies carry the same wrong sum, so comparing them shows no difference.
                        writeTwoCopies(g, bytes,
                                       uint16_t(sonotrack::GetByteSliceChecksum(bytes) + (isHeader ? 0 : 1)));
                      });
}

const std::vector<sonotrack::StandardTapeFile>& ReferenceTapeFiles() {
  // Built on first use, so it does not depend on the initialisation order of globals elsewhere,
  // and the returned reference stays valid until the program ends.
  static const std::vector<sonotrack::StandardTapeFile> files{
      TapeFileWithBody("FIRST", RandomBytes(4096, 700)),
      TapeFileWithBody("SECOND", RandomBytes(300, 701)),
  };
  return files;
}

const std::vector<float>& ReferenceRecording() {
  static const std::vector<float> samples = RecordTapeFiles(ReferenceTapeFiles());
  return samples;
}

const std::vector<std::array<std::array<SampleRange, 2>, 2>>& ReferenceCopies() {
  static const auto ranges = [] {
    const std::vector<float>& x = ReferenceRecording();
    std::vector<int16_t> s(x.size());
    // The samples were divided by a power of two, so multiplying back restores the 16-bit values
    // without loss.
    for (size_t i = 0; i < x.size(); ++i) s[i] = int16_t(std::lround(x[i] * 32768.0f));
    auto tape = DecodeTapeFiles(s, sonotrack::MACHINE_MZ_700, false);
    if (tape.err) fail("decoding the reference recording", tape.err);
    // Decoded from the same samples with the same settings as the tape files, because firstPulse
    // of a copy is used as an index into this list.
    const std::vector<Pulse> pulses = DecodePulses(s, sonotrack::MACHINE_MZ_700, false);
    std::vector<std::array<std::array<SampleRange, 2>, 2>> out;
    for (const DecodedTapeFile& f : tape.value.files) {
      auto& r = out.emplace_back();
      const TapeBlock* blocks[] = {&f.header, &f.body};
      for (size_t b = 0; b < 2; ++b) {
        for (size_t c = 0; c < 2; ++c) {
          // For a 128-byte header the last pulse is (128 + 2) * 9 - 1 = 1169 places behind
          // firstPulse, so the range ends with the checksum.
          const BlockCopy& copy = blocks[b]->copies[c];
          // Nine pulses per byte of data and checksum.
          const Pulse& last = pulses.at(copy.firstPulse + (copy.bytes.size() + 2) * 9 - 1);
          r[b][c].first = copy.firstSample;
          // The range includes its last sample, hence the minus 1.
          r[b][c].last = last.offset + last.Length() - 1;
        }
      }
    }
    return out;
  }();
  return ranges;
}

size_t PointInCopy(size_t file, size_t block, size_t copy, double at) {
  // Only the file index is range-checked; block and copy must be 0 or 1.
  const SampleRange r = ReferenceCopies().at(file)[block][copy];
  // Fractions round down: 0.25 of a copy from sample 1000 to 2000 gives 1250.
  return r.first + size_t(at * double(r.last - r.first));
}

}  // namespace testing_support
