/*
 * Builds tape image bytes in memory: ImagePair has HandMadeHeader lay out a 128-byte header
 * carrying the body's length, then joins both with Concat.
 */
#include "tests/support/image_fixture.h"

namespace testing_support {

Bytes HandMadeHeader(uint8_t attr, Bytes name, uint16_t size, uint16_t load, uint16_t exec, Bytes comment) {
  Bytes b{attr};
  // resize also cuts, so a longer name loses its tail and the size field stays at offset 18.
  name.resize(17, 0x0D);
  b.insert(b.end(), name.begin(), name.end());
  for (uint16_t w : {size, load, exec}) {
    // Low byte first: 0x1200 becomes 00 12.
    b.push_back(static_cast<uint8_t>(w & 0xFF));
    b.push_back(static_cast<uint8_t>(w >> 8));
  }
  comment.resize(104, 0x00);
  b.insert(b.end(), comment.begin(), comment.end());
  return b;
}

Bytes ImagePair(uint8_t attr, const std::string& name, const Bytes& body, uint16_t load, uint16_t exec) {
  return Concat({HandMadeHeader(attr, NameBytes(name), static_cast<uint16_t>(body.size()), load, exec), body});
}

Bytes NameBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace testing_support
