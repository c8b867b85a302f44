/*
 * Puts a recording's rate, channel count and sample storage into the words a report shows, and
 * judges from the rate and channels alone whether it can be read. The functions share no mutable
 * state; one constant table ties each sample kind and bit width to its name.
 */
#include "verify/audio_format.h"

#include "common/format.h"

namespace verify {

namespace {

struct Encoding {
  SampleKind Kind;
  int Bits;
  std::string_view Name;
};

constexpr Encoding kEncodings[] = {
    {SampleKind::Unsigned, 8, "8-bit unsigned"}, {SampleKind::Signed, 8, "8-bit"},
    {SampleKind::Signed, 16, "16-bit"},          {SampleKind::Signed, 24, "24-bit"},
    {SampleKind::Signed, 32, "32-bit"},          {SampleKind::Float, 32, "32-bit float"},
    {SampleKind::Float, 64, "64-bit float"},
};

}  // namespace

std::string DescribeAudioFormat(const AudioFormat& format) {
  std::string channels = format.Channels == 1   ? "mono"
                         : format.Channels == 2 ? "stereo"
                                                : common::Format("%d channels", format.Channels);
  return common::Format("%s, %s, %d Hz, %s", format.Container.c_str(), format.Encoding.c_str(),
                        format.SampleRate, channels.c_str());
}

// Needs an exact match of both values: Signed with 24 gives "24-bit", while Unsigned with 16
// matches no row and gives none. The view points into a string literal, so it never dangles.
std::optional<std::string_view> EncodingName(SampleKind kind, int bits) {
  for (const Encoding& e : kEncodings) {
    if (e.Kind == kind && e.Bits == bits) return e.Name;
  }
  return std::nullopt;
}

// Channels are judged first, so a header wrong in both is refused for its channels. The limits
// themselves pass, and 64-bit parameters keep a claimed rate of 2147483653 positive.
common::Error CheckRecordingFormat(int64_t sampleRate, int64_t channels) {
  if (channels < 1) return common::Error("no audio channel");
  if (channels > MAX_CHANNELS) {
    return common::Errorf("%lld channels, more than %d", static_cast<long long>(channels), MAX_CHANNELS);
  }
  if (sampleRate < MIN_SAMPLE_RATE) {
    return common::Errorf("sample rate of %lld Hz too low (%d Hz at least)", static_cast<long long>(sampleRate),
                          MIN_SAMPLE_RATE);
  }
  if (sampleRate > MAX_SAMPLE_RATE) {
    return common::Errorf("sample rate of %lld Hz too high (%d Hz at most)", static_cast<long long>(sampleRate),
                          MAX_SAMPLE_RATE);
  }
  return {};
}

}  // namespace verify
