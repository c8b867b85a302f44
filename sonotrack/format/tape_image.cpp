#include "sonotrack/format/tape_image.h"

#include <algorithm>

#include "sonotrack/format/ascii_convert.h"
#include "sonotrack/format/file_attr.h"

namespace sonotrack {

namespace {

using common::Errorf;

uint16_t sizeField(std::span<const uint8_t, TAPE_HEADER_SIZE> header) {
  return DecodeTapeHeader(header).Size;
}

// Whether 128 bytes behind a tape file look like the header of another one: a named attribute,
// or a name field ended by 0x0D, as the machine's own SAVE writes it. Junk, padding and the
// sectors of a disk image glued behind a tape file have neither, nearly always.
bool looksLikeHeader(std::span<const uint8_t, TAPE_HEADER_SIZE> header) {
  const TapeHeader h = DecodeTapeHeader(header);
  if (IsNamedFileAttribute(h.FileAttribute)) return true;
  return std::find(h.NameField.begin(), h.NameField.end(), MZ700_CR) != h.NameField.end();
}

}  // namespace

common::Result<TapeImage> ReadTapeImage(std::span<const uint8_t> image) {
  if (image.empty()) return {{}, common::Error("empty image: no tape header at byte 0")};
  if (image.size() < TAPE_HEADER_SIZE) {
    return {{}, Errorf("tape file 1: header at byte 0 cut short: %zu of %zu bytes", image.size(),
                       TAPE_HEADER_SIZE)};
  }

  TapeImage out;
  common::Error stop;  // why the walk ended before the last byte, if it did
  size_t pos = 0;
  while (pos < image.size()) {
    const size_t rest = image.size() - pos;
    if (rest < TAPE_HEADER_SIZE) break;  // too few bytes for another header
    const auto header = image.subspan(pos).first<TAPE_HEADER_SIZE>();
    const size_t size = sizeField(header);
    const size_t behind = rest - TAPE_HEADER_SIZE;
    const size_t previous = out.Files.size();
    if (previous > 0 && !looksLikeHeader(header)) {
      stop = Errorf("%zu bytes after tape file %zu (from byte %zu) do not form a tape file: "
                    "attribute 0x%02X and no 0x0D in the name field",
                    rest, previous, pos, header[0]);
      break;
    }
    if (size > behind) {
      if (previous == 0) {
        stop = Errorf("tape file 1: body at byte %zu cut short: %zu of %zu bytes", TAPE_HEADER_SIZE,
                      behind, size);
      } else {
        stop = Errorf("%zu bytes after tape file %zu (from byte %zu) do not form a tape file: "
                      "their header gives a body of %zu bytes, but only %zu bytes follow it",
                      rest, previous, pos, size, behind);
      }
      break;
    }
    TapeFile f;
    std::copy(header.begin(), header.end(), f.Header.begin());
    const auto body = image.subspan(pos + TAPE_HEADER_SIZE, size);
    f.Body.assign(body.begin(), body.end());
    out.Files.push_back(std::move(f));
    out.Offsets.push_back(pos);
    pos += TAPE_HEADER_SIZE + size;
  }
  if (pos == image.size()) return {std::move(out), {}};

  // The image does not read as tape files to its end. A size field of 0 with bytes behind it
  // is then more likely a field the image's maker left unset than an empty tape file: the
  // bytes behind are its body, whose length nothing tells.
  for (size_t i = 0; i < out.Files.size(); ++i) {
    const size_t offset = out.Offsets[i];
    if (out.Files[i].Body.empty() && offset + TAPE_HEADER_SIZE < image.size()) {
      return {{}, Errorf("tape file %zu: header at byte %zu gives a body of 0 bytes, but %zu bytes "
                         "follow it",
                         i + 1, offset, image.size() - offset - TAPE_HEADER_SIZE)};
    }
  }
  if (stop) return {{}, stop};
  out.Warnings.push_back(common::Format("%zu byte(s) after the last tape file ignored (from byte %zu)",
                                        image.size() - pos, pos));
  return {std::move(out), {}};
}

common::Result<std::vector<uint8_t>> WriteTapeImage(std::span<const TapeFile> files) {
  std::vector<uint8_t> image;
  for (size_t i = 0; i < files.size(); ++i) {
    const TapeFile& f = files[i];
    if (auto err = CheckTapeFile(f)) return {{}, Errorf("tape file %zu: %s", i + 1, err)};
    image.insert(image.end(), f.Header.begin(), f.Header.end());
    image.insert(image.end(), f.Body.begin(), f.Body.end());
  }
  return {std::move(image), {}};
}

}  // namespace sonotrack
