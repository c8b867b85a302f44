// An in-memory OutputStream for tests: records every write and the close, and can be told to
// fail a chosen write or the close. The test keeps the sink while the stream is handed on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sonotrack/write/output_stream.h"

namespace testing_support {

struct MemorySink {
  // What the stream received.
  std::vector<uint8_t> bytes;        // every accepted byte, unless keepBytes is false
  uint64_t byteCount = 0;            // accepted bytes, also when they are not kept
  std::vector<size_t> writeSizes;    // size of each accepted write, in order
  int writeCalls = 0;                // all calls of Write, the failing one included
  int closeCalls = 0;
  int writesAfterClose = 0;

  // How it behaves.
  bool keepBytes = true;
  int failWriteNumber = 0;  // 1-based number of the call of Write that fails; 0: none fails
  bool failClose = false;
  std::string failMessage = "injected failure";

  bool Closed() const { return closeCalls > 0; }
};

struct MemoryStream {
  std::unique_ptr<sonotrack::OutputStream> stream;
  std::shared_ptr<MemorySink> sink;
};

MemoryStream NewMemoryStream();

}  // namespace testing_support
