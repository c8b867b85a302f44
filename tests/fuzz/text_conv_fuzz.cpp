// Fuzz target for the text conversions between ASCII and MZ-700 codes: whole-text conversions
// in both directions with every flag combination, and the fixed-size header text fields.
// Each property below is a documented promise of the conversions; a broken one aborts the run.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>
#include <vector>

#include "sonotrack/format/ascii_convert.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// Folds arbitrary bytes into a text of displayable ASCII (0x20..0x7E) and line feeds.
std::vector<uint8_t> DisplayableText(std::span<const uint8_t> in) {
  std::vector<uint8_t> text;
  text.reserve(in.size());
  for (uint8_t b : in) text.push_back(b % 96 == 95 ? uint8_t{0x0A} : static_cast<uint8_t>(0x20 + b % 96));
  return text;
}

std::vector<uint8_t> WithCrLf(const std::vector<uint8_t>& text) {
  std::vector<uint8_t> out;
  for (uint8_t b : text) {
    if (b == 0x0A) out.push_back(0x0D);
    out.push_back(b);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> in(data, size);
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const std::vector<uint8_t> displayable = DisplayableText(in);
  const std::vector<uint8_t> displayableCrLf = WithCrLf(displayable);

  for (bool ign : {false, true}) {
    for (bool ir : {false, true}) {
      // ASCII to MZ-700 maps one byte to at most one byte.
      Check(sonotrack::_ASCII2MZ700(in, ign, ir).size() <= size);
      // MZ-700 to ASCII grows only where 0x0D becomes CR LF.
      const size_t back = sonotrack::_MZ7002ASCII(in, ign, ir).size();
      Check(ir ? back <= 2 * size : back <= size);

      // A text of displayable ASCII and line feeds comes back unchanged (with CR LF line ends
      // when asked for), whatever the flags of the way there.
      const std::vector<uint8_t> mz = sonotrack::_ASCII2MZ700(displayable, ign, ir);
      Check(mz.size() == displayable.size());
      for (bool ign2 : {false, true}) {
        Check(sonotrack::_MZ7002ASCII(mz, ign2, false) == displayable);
        Check(sonotrack::_MZ7002ASCII(mz, ign2, true) == displayableCrLf);
      }
    }
  }

  // Header text fields have fixed sizes whatever the text.
  Check(sonotrack::ASCII2MZ700(text).size() <= size);
  const std::vector<uint8_t> name = sonotrack::ConvertFilename(text);
  Check(name.size() == 17 && name.back() == 0x0D);
  const std::vector<uint8_t> comment = sonotrack::ConvertStringCommnet(text);
  Check(comment.size() == 104);
  if (size <= 104) Check(sonotrack::PaddingRawComment(in).size() == 104);
  return 0;
}
