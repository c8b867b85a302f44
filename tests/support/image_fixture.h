// Tape image fixtures for tests, written out by hand from the header's layout: attribute,
// 17 name bytes, size, load and execution address (little-endian), 104 comment bytes; then the
// body. Independent of the header codec, so tests can check the codec against them.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace testing_support {

using Bytes = std::vector<uint8_t>;

// A header; the name is filled with 0x0D up to 17 bytes, the comment with 0x00 up to 104.
Bytes HandMadeHeader(uint8_t attr, Bytes name, uint16_t size, uint16_t load = 0x1200,
                     uint16_t exec = 0x1234, Bytes comment = {});

// A header for `body`, then the body.
Bytes ImagePair(uint8_t attr, const std::string& name, const Bytes& body, uint16_t load = 0x1200,
                uint16_t exec = 0x1234);

Bytes NameBytes(const std::string& s);
Bytes Concat(std::initializer_list<Bytes> parts);

}  // namespace testing_support
