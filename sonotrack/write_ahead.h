// Writing a stream of bytes that is produced as it is written, in whole buffers: while the
// calling thread writes one buffer, a second thread fills the next.
//
// Why a thread: writing a buffer (the system copying it into the file's pages) and producing
// the next one (expanding a recording into samples) cost time of the same order, and one thread
// pays their sum. With two buffers and two threads the whole takes about as long as the slower
// of the two. The stream is filled in parts of at most 64 KiB, one after the other, by
// whichever thread claims the next part first, so the writing thread fills what the other has
// not got to (before it has started, or while it has no processor) instead of waiting for it.
// A thread with nothing to do gives its processor away until there is work again, and sleeps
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
// (only the last may be shorter; no piece at all when `total` is 0), each from a page-aligned
// buffer. `write` is called on the calling thread only; `fill` for consecutive parts of the
// stream, one call at a time, on either thread. A stream of one piece, or one for which the
// system gives no thread, is filled and written in turns on the calling thread (as is every
// stream in a build without threads, SONOTRACK_NO_THREADS). The first
// failing write ends it: no piece after it is written, `fill` is not called again (a call
// already under way is finished and its bytes dropped), and its error is returned. A failure
// to get memory inside `fill` ends it the same way, with "out of memory". Every call of either
// has finished when this returns.
common::Error WriteAhead(uint64_t total, size_t pieceSize, const FillFunction& fill,
                         const WriteFunction& write);

}  // namespace sonotrack
