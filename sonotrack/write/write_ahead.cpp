#include "sonotrack/write/write_ahead.h"

#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

namespace sonotrack {

namespace {

// A build without threads (SONOTRACK_NO_THREADS: the WebAssembly build of the page) fills and
// writes every stream in turns.
#ifdef SONOTRACK_NO_THREADS
constexpr bool kThreads = false;
#else
constexpr bool kThreads = true;
#endif

constexpr size_t kPageSize = 4096;
constexpr size_t kHugePageSize = 2u << 20;

// Page-aligned buffers of one size in one mapping, on a huge page where the system gives one:
// a fault for every 4 KiB page costs more than filling the page.
class Buffers {
 public:
  Buffers(size_t count, size_t size) : stride_((size + kPageSize - 1) / kPageSize * kPageSize) {
    const size_t bytes = count * stride_;
    const size_t slack = bytes >= kHugePageSize ? kHugePageSize : 0;
    void* m = ::mmap(nullptr, bytes + slack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                     -1, 0);
    if (m == MAP_FAILED) return;
    auto* start = static_cast<uint8_t*>(m);
    if (slack > 0) {
      // Only the part from a huge page boundary on is kept.
      const size_t head = (kHugePageSize - reinterpret_cast<uintptr_t>(start) % kHugePageSize) %
                          kHugePageSize;
      if (head > 0) ::munmap(start, head);
      if (head < slack) ::munmap(start + head + bytes, slack - head);
      start += head;
#ifdef MADV_HUGEPAGE
      ::madvise(start, bytes, MADV_HUGEPAGE);
#endif
    }
    data_ = start;
    bytes_ = bytes;
  }
  ~Buffers() {
    if (data_) ::munmap(data_, bytes_);
  }
  Buffers(const Buffers&) = delete;
  Buffers& operator=(const Buffers&) = delete;

  explicit operator bool() const { return data_ != nullptr; }
  uint8_t* operator[](size_t k) const { return data_ + k * stride_; }

 private:
  size_t stride_;
  uint8_t* data_ = nullptr;
  size_t bytes_ = 0;
};

// `fill` and `write`, with a failure to get memory turned into an error: neither throws out
// of the thread that calls it.
common::Error fillSafely(const FillFunction& fill, uint8_t* buffer, size_t n) {
  try {
    fill(buffer, n);
    return {};
  } catch (const std::bad_alloc&) {
    return common::Error("out of memory");
  } catch (...) {
    return common::Error("producing the data failed");
  }
}

common::Error writeSafely(const WriteFunction& write, const uint8_t* data, size_t n) {
  try {
    return write(data, n);
  } catch (const std::bad_alloc&) {
    return common::Error("out of memory");
  } catch (...) {
    return common::Error("writing the data failed");
  }
}

// The pieces of a stream: `total` bytes in pieces of `size` bytes.
struct Layout {
  uint64_t total;
  size_t size;

  uint64_t Pieces() const { return (total - 1) / size + 1; }
  size_t PieceBytes(uint64_t i) const {
    return static_cast<size_t>(std::min<uint64_t>(size, total - i * size));
  }
};

common::Error writeInTurns(const Layout& layout, uint8_t* buffer, const FillFunction& fill,
                           const WriteFunction& write) {
  for (uint64_t i = 0; i < layout.Pieces(); ++i) {
    if (common::Error err = fillSafely(fill, buffer, layout.PieceBytes(i))) return err;
    if (common::Error err = writeSafely(write, buffer, layout.PieceBytes(i))) return err;
  }
  return {};
}

// The processor the calling thread runs on; -1 when unknown.
int currentProcessor() {
#ifdef __linux__
  return sched_getcpu();
#else
  return -1;
#endif
}

// A new thread starts on the processor of the thread that made it, and the scheduler can take
// milliseconds to move one of the two away: the filler moves itself to another processor it
// may run on (and may then run anywhere again).
void moveOffProcessor([[maybe_unused]] int cpu) {
#ifdef __linux__
  cpu_set_t allowed;
  if (cpu < 0 || cpu >= CPU_SETSIZE ||
      pthread_getaffinity_np(pthread_self(), sizeof allowed, &allowed) != 0) return;
  cpu_set_t others = allowed;
  CPU_CLR(cpu, &others);
  if (CPU_COUNT(&others) == 0) return;
  if (pthread_setaffinity_np(pthread_self(), sizeof others, &others) == 0) {
    pthread_setaffinity_np(pthread_self(), sizeof allowed, &allowed);
  }
#endif
}

// A thread that finds nothing to do, while nothing changes, gives its processor away this many
// times before it takes on a piece that is the other's to do: the other is late (it has not
// started yet, or has no processor just then).
constexpr unsigned kYieldsBeforeTakingOver = 256;
// And this many times before it sleeps. Waking a sleeping thread costs the waking one more
// time than the other's usual wait.
constexpr unsigned kYieldsBeforeSleep = 1u << 14;

// The two threads (0 the calling one, 1 the helper) take turns: thread i % 2 fills piece i
// and then writes it, while the other writes the piece before and fills the one after. So the
// bytes of a piece are written from the processor whose cache they are in, and the filling of
// one piece overlaps the writing of the one before. Pieces are filled one after the other,
// and written one after the other, each step claimed by one thread; a thread takes the other's
// turn when the other is late.
class Workers {
 public:
  Workers(const Layout& layout, const Buffers& buffers, const FillFunction& fill,
          const WriteFunction& write)
      : layout_(layout), buffers_(buffers), fill_(fill), write_(write), end_(layout.Pieces()) {}

  // Works as thread `me` until every piece is written, or up to a failure.
  void Run(int me) {
    uint64_t lastSeen = events_.load();
    unsigned idle = 0;
    for (;;) {
      const uint64_t seen = events_.load();
      if (seen != lastSeen) {
        lastSeen = seen;
        idle = 0;
      }
      const uint64_t w = written_.load(), f = filled_.load(), end = end_.load();
      if (stop_ || w >= end) return;
      const bool late = idle >= kYieldsBeforeTakingOver;
      if (w < f && (owner_[w % 2].load() == me || late) && claim(writeClaimed_, w)) {
        const uint8_t* piece = buffers_[w % 2];
        if (common::Error err = writeSafely(write_, piece, layout_.PieceBytes(w))) {
          // Nothing after a failing write is written.
          record(err);
          stop_ = true;
        } else {
          written_ = w + 1;
        }
        changed();
        continue;
      }
      // Piece f goes into buffer f % 2, free once piece f - 2 is written.
      if (f < end && f <= w + 1 && (static_cast<int>(f % 2) == me || late) &&
          claim(fillClaimed_, f)) {
        if (common::Error err = fillSafely(fill_, buffers_[f % 2], layout_.PieceBytes(f))) {
          // The pieces before it are still written.
          record(err);
          end_ = f;
        } else {
          owner_[f % 2] = me;
          filled_ = f + 1;
        }
        changed();
        continue;
      }
      if (++idle < kYieldsBeforeSleep) {
        std::this_thread::yield();
      } else {
        sleepUntilChanged(seen);
      }
    }
  }

  // Tells the other thread to stop as soon as it is between two steps.
  void Stop() {
    stop_ = true;
    changed();
  }

  // The first failure, if any.
  common::Error Error() {
    std::lock_guard lock(mutex_);
    return error_;
  }

 private:
  // Claims step `i` of a sequence (the filling or the writing of piece `i`): the step before
  // has been claimed, and no other thread has claimed this one.
  static bool claim(std::atomic<uint64_t>& claimed, uint64_t i) {
    uint64_t expected = i;
    return claimed.compare_exchange_strong(expected, i + 1);
  }

  void record(const common::Error& err) {
    std::lock_guard lock(mutex_);
    if (!error_) error_ = err;
  }

  // Counts a change and wakes a sleeping thread.
  void changed() {
    events_.fetch_add(1);
    if (sleepers_.load() == 0) return;
    { std::lock_guard lock(mutex_); }
    wake_.notify_all();
  }

  void sleepUntilChanged(uint64_t seen) {
    std::unique_lock lock(mutex_);
    sleepers_.fetch_add(1);
    wake_.wait(lock, [&] { return events_.load() != seen; });
    sleepers_.fetch_sub(1);
  }

  const Layout& layout_;
  const Buffers& buffers_;
  const FillFunction& fill_;
  const WriteFunction& write_;

  std::atomic<uint64_t> fillClaimed_ = 0;   // pieces whose filling has begun
  std::atomic<uint64_t> filled_ = 0;        // pieces filled: `fillClaimed_` or one less
  std::atomic<uint64_t> writeClaimed_ = 0;  // pieces whose writing has begun
  std::atomic<uint64_t> written_ = 0;       // pieces written: `writeClaimed_` or one less
  std::atomic<int> owner_[2] = {0, 0};      // the thread that filled each buffer
  std::atomic<uint64_t> end_;               // pieces to write: all, or those before a failed fill
  std::atomic<bool> stop_ = false;          // a write failed, or the calling thread is done
  std::atomic<uint64_t> events_ = 0;        // changes of the above
  std::atomic<int> sleepers_ = 0;
  std::mutex mutex_;
  std::condition_variable wake_;
  common::Error error_;
};

}  // namespace

common::Error WriteAhead(uint64_t total, size_t pieceSize, const FillFunction& fill,
                         const WriteFunction& write) {
  if (total == 0) return {};
  if (pieceSize == 0) return common::Error("writing in pieces of 0 bytes");
  const Layout layout{total, static_cast<size_t>(std::min<uint64_t>(pieceSize, total))};
  const bool inTurns = layout.Pieces() == 1 || !kThreads;
  Buffers buffers(inTurns ? 1 : 2, layout.size);
  if (!buffers) return common::Error("out of memory for the write buffers");
  if (inTurns) return writeInTurns(layout, buffers[0], fill, write);

  Workers workers(layout, buffers, fill, write);
  std::thread helper;
  try {
    helper = std::thread(
        [&workers](int cpu) {
          moveOffProcessor(cpu);
          workers.Run(1);
        },
        currentProcessor());
  } catch (const std::system_error&) {
    return writeInTurns(layout, buffers[0], fill, write);
  }
  // The calling thread is done when every piece is written, or at a failure: the helper is
  // then between two pieces or finishing one that is no longer written. It is stopped and
  // joined however the work ends.
  struct Join {
    Workers& workers;
    std::thread& helper;
    ~Join() {
      workers.Stop();
      helper.join();
    }
  };
  {
    Join join{workers, helper};
    workers.Run(0);
  }
  return workers.Error();
}

}  // namespace sonotrack
