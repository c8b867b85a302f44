/*
 * Records tape files straight into a tape reader, or pushes ready samples into one, and compares
 * the resulting report with what was recorded. RecordAndRead joins the wave generator to the
 * reader through ReadingStream, so no recording is held in memory. The comparisons return text for
 * the first difference, built from the reader's own account of each block copy, so that a failing
 * test shows why a block was lost. The turbo check verifies the loaders itself and leaves the
 * carried files to the plain check.
 */
#include "tests/support/tape_check.h"

#include <algorithm>
#include <span>

#include "common/error.h"
#include "sonotrack/write/standard_gen.h"
#include "sonotrack/write/wavegen.h"
#include "tests/support/tape_recordings.h"

namespace testing_support {

namespace {

const char* sourceName(sonotrack::BlockSource s) {
  switch (s) {
    case sonotrack::BlockSource::None: return "none";
    case sonotrack::BlockSource::FirstCopy: return "first copy";
    case sonotrack::BlockSource::SecondCopy: return "second copy";
    case sonotrack::BlockSource::Repaired: return "repaired";
  }
  return "?";
}

// Gives the source and then each copy's reason, an empty reason as "ok": a block whose first copy
// failed reads "second copy [reason] [ok]".
std::string describe(const sonotrack::BlockReport& b) {
  std::string out = sourceName(b.Source);
  for (const auto& c : b.Copies) out += " [" + (c.Reason.empty() ? std::string("ok") : c.Reason) + "]";
  return out;
}

// The search stops at the end of the shorter vector, so when one is a prefix of the other the
// result is the shorter length: 2 for {1, 2, 3} and {1, 2}.
size_t firstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  return static_cast<size_t>(std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin());
}

// Turns the bytes of a WAV file into float samples for the reader. `skip_`, `odd_` and `held_`
// carry over between writes, so the header and the samples may be split anywhere.
class ReadingStream final : public sonotrack::OutputStream {
 public:
  explicit ReadingStream(sonotrack::TapeReader& r) : reader_(r) {}
  common::Error Write(const uint8_t* data, size_t n) override {
    for (; n > 0 && skip_ > 0; --n, ++data) --skip_;
    // A sample may straddle two writes.
    if (n > 0 && odd_) {
      // The low byte comes first: 00h held and C0h now make C000h, which is -16384 as a signed
      // sample and -0.5 for the reader.
      push(static_cast<int16_t>(held_ | data[0] << 8));
      odd_ = false;
      ++data;
      --n;
    }
    for (; n >= 2; n -= 2, data += 2) push(static_cast<int16_t>(data[0] | data[1] << 8));
    if (n == 1) {
      held_ = data[0];
      odd_ = true;
    }
    flush();
    return {};
  }
  common::Error Close() override {
    flush();
    return {};
  }

 private:
  void push(int16_t v) { buf_.push_back(float(v) / 32768.0f); }
  void flush() {
    reader_.Push(buf_);
    buf_.clear();
  }
  sonotrack::TapeReader& reader_;
  size_t skip_ = 44;
  bool odd_ = false;
  uint8_t held_ = 0;
  std::vector<float> buf_;
};

}  // namespace

sonotrack::TapeReport RecordAndRead(const std::vector<sonotrack::StandardTapeFile>& files,
                                    sonotrack::MachineType machine, bool inverted,
                                    sonotrack::TapeReaderOptions options) {
  // Declared before the generator, whose stream refers to it, so that the reader is destroyed
  // last.
  sonotrack::TapeReader reader(sonotrack::SAMPLE_RATE, 1, options);
  auto gen = sonotrack::NewStandardTapeWaveGenerator(std::make_unique<ReadingStream>(reader), machine, inverted);
  if (gen.err) return reader.Finish();
  for (const auto& f : files) {
    // A failure is not returned as such: the report covers what was read until then, and the
    // caller finds files missing.
    if (gen.value->WriteStandardFile(f)) break;
    gen.value->WriteSilent1Second();
  }
  (void)gen.value->Close();
  return reader.Finish();
}

// `chunk` counts single values, not frames, so an odd chunk splits a stereo frame across two
// pushes. It must be above 0, or `rest` would never shrink.
sonotrack::TapeReport ReadRecording(const std::vector<float>& interleaved, int rate, int channels,
                                    sonotrack::TapeReaderOptions options, size_t chunk) {
  sonotrack::TapeReader reader(rate, channels, options);
  std::span<const float> rest(interleaved);
  while (!rest.empty()) {
    const size_t n = std::min(chunk, rest.size());
    reader.Push(rest.first(n));
    rest = rest.subspan(n);
  }
  return reader.Finish();
}

std::string DifferenceFrom(const sonotrack::TapeReport& report,
                           const std::vector<sonotrack::StandardTapeFile>& files) {
  // Equal counts are settled first, because the loop below indexes the report by position in
  // `files`.
  if (report.Files.size() != files.size()) {
    std::string out = common::Format("%zu tape files found, %zu recorded", report.Files.size(), files.size());
    for (const auto& f : report.Files) out += "; header " + describe(f.Header) + ", body " + describe(f.Body);
    return out;
  }
  for (size_t i = 0; i < files.size(); ++i) {
    const auto& got = report.Files[i];
    const std::vector<uint8_t> header = HeaderBlock(files[i]);
    // Recovery is checked before the bytes, so that a lost block is reported with its copies'
    // reasons and not as a byte difference.
    if (!got.Header.Recovered()) return common::Format("file %zu: header %s", i + 1, describe(got.Header).c_str());
    if (got.Header.Data != header) {
      return common::Format("file %zu: header differs at byte %zu", i + 1, firstDifference(got.Header.Data, header));
    }
    if (!got.Body.Recovered()) return common::Format("file %zu: body %s", i + 1, describe(got.Body).c_str());
    if (got.Body.Data != files[i].File) {
      return common::Format("file %zu: body differs at byte %zu (%zu bytes read, %zu recorded)", i + 1,
                            firstDifference(got.Body.Data, files[i].File), got.Body.Data.size(),
                            files[i].File.size());
    }
  }
  return "";
}

// Expects loaders at even positions and their tape files at odd ones, hence twice as many entries
// as `files`.
std::string TurboDifferenceFrom(const sonotrack::TapeReport& report,
                                const std::vector<sonotrack::StandardTapeFile>& files, int speed) {
  if (report.Files.size() != 2 * files.size()) {
    return common::Format("%zu tape files found, %zu loaders and tape files recorded", report.Files.size(),
                          2 * files.size());
  }
  // A copy of the report reduced to the turbo files. Messages from the final comparison number
  // these alone: its file 2 is the fourth entry of `report`.
  sonotrack::TapeReport carried = report;
  carried.Files.clear();
  for (size_t i = 0; i < report.Files.size(); ++i) {
    const auto& f = report.Files[i];
    const auto want = i % 2 == 0 ? sonotrack::TapeFileKind::TurboLoader : sonotrack::TapeFileKind::Turbo;
    if (f.Kind != want) return common::Format("file %zu: not a %s", i + 1, i % 2 == 0 ? "turbo loader" : "turbo tape file");
    if (f.TurboSpeed != speed) return common::Format("file %zu: at turbo speed %d", i + 1, f.TurboSpeed);
    // The loader has only to be recovered; its bytes are not compared with anything.
    if (want == sonotrack::TapeFileKind::TurboLoader && !(f.Header.Recovered() && f.Body.Recovered())) {
      return common::Format("file %zu: loader header %s, body %s", i + 1, describe(f.Header).c_str(),
                            describe(f.Body).c_str());
    }
    if (want == sonotrack::TapeFileKind::Turbo) carried.Files.push_back(f);
  }
  return DifferenceFrom(carried, files);
}

}  // namespace testing_support
