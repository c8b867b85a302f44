// The byte sink a recording is written to. The library never opens files: the program hands it
// a stream.
//
// The WAV writer owns one of these from the generator's creation until its close. It only
// appends: every write lands directly behind the previous one, and the stream is never sought.
// At the close it writes from two threads in turn (never at the same time, each write finished
// before the next begins), so a stream may not depend on the thread that calls it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/error.h"

namespace sonotrack {

class OutputStream {
 public:
  virtual ~OutputStream() = default;
  // Appends `n` bytes. Returns an error when not all of them could be written.
  virtual common::Error Write(const uint8_t* data, size_t n) = 0;
  // Flushes and releases the stream. Called at most once.
  virtual common::Error Close() = 0;
};

}  // namespace sonotrack
