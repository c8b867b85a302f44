#include "sonotrack/write_ahead.h"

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

// `fill`, with a failure to get memory while filling turned into an error.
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

// The pieces of a stream: `total` bytes in pieces of `size` bytes, each filled in parts of
// at most kPartSize bytes. Parts are numbered through the stream.
constexpr size_t kPartSize = 64 * 1024;

struct Layout {
  uint64_t total;
  size_t size;
  uint64_t partsPerPiece = (size - 1) / kPartSize + 1;

  uint64_t Pieces() const { return (total - 1) / size + 1; }
  size_t PieceBytes(uint64_t i) const {
    return static_cast<size_t>(std::min<uint64_t>(size, total - i * size));
  }
  uint64_t Parts() const {
    return (Pieces() - 1) * partsPerPiece + (PieceBytes(Pieces() - 1) - 1) / kPartSize + 1;
  }
  uint64_t PieceOf(uint64_t part) const { return part / partsPerPiece; }
  // The parts of pieces before `i`.
  uint64_t PartsBefore(uint64_t i) const { return std::min(i * partsPerPiece, Parts()); }
  // Where part `j` lies in its piece, and its length.
  size_t Offset(uint64_t j) const { return static_cast<size_t>(j % partsPerPiece) * kPartSize; }
  size_t PartBytes(uint64_t j) const {
    return std::min(kPartSize, PieceBytes(PieceOf(j)) - Offset(j));
  }
};

common::Error writeInTurns(const Layout& layout, uint8_t* buffer, const FillFunction& fill,
                           const WriteFunction& write) {
  for (uint64_t i = 0; i < layout.Pieces(); ++i) {
    if (common::Error err = fillSafely(fill, buffer, layout.PieceBytes(i))) return err;
    if (common::Error err = write(buffer, layout.PieceBytes(i))) return err;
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

// A side with nothing to do gives its processor away this many times before it sleeps: for as
// long as the other side takes for a piece, as a rule. Waking a sleeping thread costs the
// waking side more time than the whole wait.
constexpr unsigned kYieldsBeforeSleep = 1u << 14;

// What the two threads share. Parts are filled one after the other, by whichever side claims
// the next one first: the filler thread ahead of the writing, or the writing thread itself for
// the parts of the piece it is to write next that the filler has not claimed (it has not
// started yet, or has no processor just then). So the writing never waits for the filler
// longer than the filling of one part. Each side changes these and then calls Signal; a side
// waits in WaitFor.
struct Handover {
  std::atomic<uint64_t> claimed = 0;  // parts whose filling has begun
  std::atomic<uint64_t> filled = 0;   // parts filled: `claimed` or one less
  std::atomic<uint64_t> written = 0;  // pieces written
  std::atomic<bool> stop = false;        // no more pieces are wanted
  std::atomic<bool> fillFailed = false;  // the filler failed; fillError says why
  common::Error fillError;

  std::mutex mutex;
  std::condition_variable wake;
  std::atomic<int> sleepers = 0;
  std::atomic<bool> woken = false;  // a sleeper was woken since it last went to sleep

  // Claims part `j` for filling: it is the next, and no filling is under way.
  bool Claim(uint64_t j) {
    uint64_t expected = j;
    return filled.load() == j && claimed.compare_exchange_strong(expected, j + 1);
  }

  template <class Ready>
  void WaitFor(Ready ready) {
    for (unsigned n = 0; n < kYieldsBeforeSleep; ++n) {
      if (ready()) return;
      std::this_thread::yield();
    }
    std::unique_lock lock(mutex);
    sleepers.fetch_add(1);
    while (!ready()) {
      woken = false;
      wake.wait(lock);
    }
    sleepers.fetch_sub(1);
  }

  // Wakes the other side if it sleeps and has not been woken since it fell asleep.
  void Signal() {
    if (sleepers.load() == 0 || woken.exchange(true)) return;
    { std::lock_guard lock(mutex); }
    wake.notify_all();
  }
};

}  // namespace

common::Error WriteAhead(uint64_t total, size_t pieceSize, const FillFunction& fill,
                         const WriteFunction& write) {
  if (total == 0) return {};
  if (pieceSize == 0) return common::Error("writing in pieces of 0 bytes");
  const Layout layout{total, static_cast<size_t>(std::min<uint64_t>(pieceSize, total))};
  const uint64_t pieces = layout.Pieces(), parts = layout.Parts();
  const bool inTurns = pieces == 1 || !kThreads;
  Buffers buffers(inTurns ? 1 : 2, layout.size);
  if (!buffers) return common::Error("out of memory for the write buffers");
  if (inTurns) return writeInTurns(layout, buffers[0], fill, write);

  Handover h;
  // Piece i goes through buffer i % 2, free again once piece i - 2 is written.
  auto fillPart = [&](uint64_t j) {
    return fillSafely(fill, buffers[layout.PieceOf(j) % 2] + layout.Offset(j), layout.PartBytes(j));
  };
  auto fillAhead = [&h, &layout, &fillPart, parts](int writerCpu) {
    moveOffProcessor(writerCpu);
    for (;;) {
      h.WaitFor([&] {
        const uint64_t f = h.filled.load();
        return h.stop || (h.claimed.load() == f &&
                          (f == parts || layout.PieceOf(f) <= h.written.load() + 1));
      });
      const uint64_t j = h.filled.load();
      if (h.stop || j == parts) return;
      if (!h.Claim(j)) continue;
      if (common::Error err = fillPart(j)) {
        h.fillError = err;
        h.fillFailed = true;
        h.Signal();
        return;
      }
      h.filled = j + 1;
      h.Signal();
    }
  };
  std::thread filler;
  try {
    filler = std::thread(fillAhead, currentProcessor());
  } catch (const std::system_error&) {
    return writeInTurns(layout, buffers[0], fill, write);
  }
  // However the writing ends, the filler is told to stop and joined before the buffers go.
  struct Join {
    Handover& h;
    std::thread& t;
    ~Join() {
      h.stop = true;
      h.Signal();
      t.join();
    }
  } join{h, filler};

  for (uint64_t i = 0; i < pieces; ++i) {
    const uint64_t end = layout.PartsBefore(i + 1);
    for (uint64_t j = h.filled.load(); j < end; j = h.filled.load()) {
      if (h.Claim(j)) {
        if (common::Error err = fillPart(j)) return err;
        h.filled = j + 1;
        h.Signal();
      } else {
        h.WaitFor([&] { return h.filled.load() > j || h.fillFailed; });
        if (h.filled.load() <= j) return h.fillError;
      }
    }
    if (common::Error err = write(buffers[i % 2], layout.PieceBytes(i))) return err;
    h.written = i + 1;
    h.Signal();
  }
  return {};
}

}  // namespace sonotrack
