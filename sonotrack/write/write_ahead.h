// Writing a stream of bytes that is produced as it is written, in whole buffers, with a second
// thread: while one thread writes a buffer, the other fills the next.
//
// Why a thread: writing a buffer (the system copying it into the file's pages) and producing
// the next one (expanding a recording into samples) cost time of the same order, and one thread
// pays their sum. With two buffers and two threads the whole takes about as long as the slower
// of the two. The threads take turns, each filling a buffer and then writing it, so the bytes
// are written from the processor whose cache they are in; when one thread is late (it has not
// started yet, or has no processor just then) the other does its turn instead of waiting. A
// thread with nothing to do gives its processor away until there is work again, and sleeps
// only after a long wait: waking a sleeping thread costs more than such a wait.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "common/error.h"

namespace sonotrack {

// Fills the `n` bytes at `buffer` with the next `n` bytes of the stream.
using FillFunction = std::function<void(uint8_t* buffer, size_t n)>;
// Writes `n` bytes; an error when not all of them could be written.
using WriteFunction = std::function<common::Error(const uint8_t* data, size_t n)>;

// Writes the `total` bytes that `fill` produces through `write`, in pieces of `pieceSize` bytes
// (only the last may be shorter; no piece at all when `total` is 0), each filled into and then
// written from a page-aligned buffer. `fill` is called once for each piece, in order, and `write`
// once for each piece, in order; each of them one call at a time, on either thread (the calling
// one or the second), while a call of the other may run at the same time. A stream of one piece,
// or one for which the system gives no thread, is filled and written in turns on the calling
// thread (as is every stream in a build without threads, SONOTRACK_NO_THREADS). The first failing
// write ends it: no piece after it is written, none but the next one is filled (it may be under
// way), and its error is returned. A failure to get memory inside `fill` ("out of memory") ends it
// after the pieces before it are written. Every call of either has finished when this returns.
common::Error WriteAhead(uint64_t total, size_t pieceSize, const FillFunction& fill,
                         const WriteFunction& write);

}  // namespace sonotrack
