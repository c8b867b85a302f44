// What the benchmarks record: a tape file whose body is a fixed pseudo-random byte pattern, so
// that every byte value and bit count occurs and runs of one byte value are rare.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sonotrack/format/standard_file.h"

inline std::vector<uint8_t> BenchBody(size_t n) {
  std::vector<uint8_t> v(n);
  uint32_t x = 12345;
  for (auto& b : v) {
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>(x >> 16);
  }
  return v;
}

inline sonotrack::StandardTapeFile BenchTapeFile(size_t bodySize) {
  sonotrack::StandardTapeFile f;
  f.FileAttribute = 0x01;
  f.Filename = "BENCH";
  f.LoadAddress = 0x1200;
  f.IsStringComment = true;
  f.StringComment = "benchmark";
  f.File = BenchBody(bodySize);
  return f;
}
