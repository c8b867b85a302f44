// Fuzz target for the tape image reader: any bytes are read as an image. A refused image
// gives a message and no tape files. An accepted one must account for every byte (tape files
// from byte 0, one behind the other, each header's size field giving its body, then fewer than
// 128 ignored bytes with one warning, or none), the writer must give those bytes back, and
// reading them again must give the same tape files without a warning.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "sonotrack/format/tape_image.h"

namespace {

[[noreturn]] void fail(const char* what, const std::string& detail = "") {
  std::fprintf(stderr, "%s\n%s\n", what, detail.c_str());
  std::abort();
}

void check(bool ok, const char* what) {
  if (!ok) fail(what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> image(data, size);
  const auto read = sonotrack::ReadTapeImage(image);
  if (read.err) {
    check(!read.err.Message().empty(), "a refusal without a message");
    check(read.value.Files.empty() && read.value.Warnings.empty(), "a refusal with tape files");
    return 0;
  }

  const auto& files = read.value.Files;
  check(!files.empty(), "an accepted image without tape files");
  check(read.value.Offsets.size() == files.size(), "an offset for each tape file");
  size_t pos = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    const auto& f = files[i];
    check(read.value.Offsets[i] == pos, "tape files not one behind the other");
    check(pos + 128 + f.Body.size() <= size, "a tape file past the end of the image");
    check(std::equal(f.Header.begin(), f.Header.end(), image.begin() + pos), "header bytes changed");
    check(std::equal(f.Body.begin(), f.Body.end(), image.begin() + pos + 128), "body bytes changed");
    check(!sonotrack::CheckSizeField(f.Header, f.Body.size()), "size field does not give the body");
    pos += 128 + f.Body.size();
  }
  const size_t ignored = size - pos;
  check(ignored < 128, "128 or more bytes ignored");
  check(read.value.Warnings.size() == (ignored > 0 ? 1u : 0u), "ignored bytes without one warning");
  if (ignored > 0) {
    check(read.value.Warnings[0].find(std::to_string(ignored) + " byte(s)") == 0,
          "the warning does not say how many bytes were ignored");
  }

  const auto written = sonotrack::WriteTapeImage(files);
  if (written.err) fail("writing the tape files read failed:", written.err.Message());
  check(written.value.size() == pos && std::equal(written.value.begin(), written.value.end(), image.begin()),
        "the written image differs from the bytes read");
  const auto again = sonotrack::ReadTapeImage(written.value);
  if (again.err) fail("reading a written image failed:", again.err.Message());
  check(again.value.Files == files, "a written image read back differently");
  check(again.value.Warnings.empty(), "a written image read back with a warning");
  return 0;
}
