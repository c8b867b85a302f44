#include "common/staged_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace common {

namespace {

// The signals that end a run and must not leave a temporary file behind.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// Symbolic links followed in one name before giving up, as the system does.
constexpr int kMaxLinks = 40;

// Temporary files open at one time (a few at most); one past these is not removed on a signal.
constexpr int kSlots = 64;

// The names of the temporary files not yet renamed or removed, each a copy made with malloc,
// read by the signal handler, which may only unlink them.
std::atomic<char*> pending[kSlots];

void RemovePending(int sig) {
  for (std::atomic<char*>& slot : pending) {
    if (char* name = slot.load()) ::unlink(name);
  }
  // The handler was installed to run once: the signal, raised again, ends the process as it
  // would have without one.
  ::raise(sig);
}

// Handlers for the ending signals, where they still have their default action (a signal the
// caller's parent ignores, as nohup does, stays ignored).
void InstallHandlers() {
  for (int sig : kEndingSignals) {
    struct sigaction old{};
    if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;
    struct sigaction sa{};
    sa.sa_handler = RemovePending;
    sigemptyset(&sa.sa_mask);
    for (int other : kEndingSignals) sigaddset(&sa.sa_mask, other);
    sa.sa_flags = SA_RESETHAND;
    ::sigaction(sig, &sa, nullptr);
  }
}

// The permission bits a plain create gives: 0666 less the file-creation mask (read by setting
// it, and set back at once; the program's other threads create no files).
mode_t CreateMode() {
#ifdef __EMSCRIPTEN__
  return 0666;  // its file system applies no mask (and its umask() answers 0777)
#else
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return static_cast<mode_t>(0666 & ~mask);
#endif
}

// The ending signals held back while a temporary file is made and listed, so that none is
// made without being listed.
class HeldSignals {
 public:
  HeldSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kEndingSignals) sigaddset(&set, sig);
    ::pthread_sigmask(SIG_BLOCK, &set, &old_);
  }
  ~HeldSignals() { ::pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;

 private:
  sigset_t old_;
};

int List(const std::string& name) {
  char* copy = ::strdup(name.c_str());
  if (!copy) return -1;
  for (int i = 0; i < kSlots; ++i) {
    char* expected = nullptr;
    if (pending[i].compare_exchange_strong(expected, copy)) return i;
  }
  std::free(copy);
  return -1;
}

void Unlist(int slot) {
  if (slot >= 0) std::free(pending[slot].exchange(nullptr));
}

std::string Folder(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Whether the folder of `path`, its links resolved, lies in /proc.
bool InProcess(const std::string& path) {
  char* real = ::realpath(Folder(path).c_str(), nullptr);
  const bool in = real && (std::strcmp(real, "/proc") == 0 || std::strncmp(real, "/proc/", 6) == 0);
  std::free(real);
  return in;
}

// Where a name leads: its symbolic links followed, for a name that names nothing yet the last
// one pointing to where the file will be created. `viaProcess` tells whether a step leads
// through /proc (/dev/stdout, /dev/fd/3): a descriptor the process already holds, which
// replacing the file it names would leave behind.
std::string FollowLinks(std::string path, bool& viaProcess) {
  viaProcess = InProcess(path);
  for (int links = 0; links < kMaxLinks; ++links) {
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1, '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<size_t>(n) >= target.size()) break;
    target.resize(static_cast<size_t>(n));
    path = target.front() == '/' ? target : Folder(path) + "/" + target;
    viaProcess = viaProcess || InProcess(path);
  }
  return path;
}

Error SystemError(int err) { return Error(std::strerror(err)); }

// Swaps the files `a` and `b` in one step; false where the file system cannot, or `b` is gone.
// A replaced file is swapped out rather than renamed over: renaming over a file makes some file
// systems (ext4) write the new one out at once, a cost a plain create does not have.
bool Exchange(const std::string& a, const std::string& b) {
#if defined(RENAME_EXCHANGE) && !defined(__EMSCRIPTEN__)
  return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
#else
  (void)a;
  (void)b;
  return false;
#endif
}

}  // namespace

Result<std::unique_ptr<StagedFile>> StagedFile::Create(const std::string& path, Link link) {
  static std::once_flag installed;
  std::call_once(installed, InstallHandlers);
  using R = Result<std::unique_ptr<StagedFile>>;

  if (path.empty()) return R{nullptr, SystemError(ENOENT)};  // as opening "" fails
  struct stat st{};
  std::string target;
  mode_t mode = CreateMode();
  bool viaProcess = false;
  if (link == Link::Replace && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    target = path;  // a new file in the link's place, with the bits of a plain create
  } else if (::stat(path.c_str(), &st) == 0) {
    target = FollowLinks(path, viaProcess);
    if (!S_ISREG(st.st_mode) || viaProcess) {
      // Nothing to replace: written where it is, as a plain open would.
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
      if (fd < 0) return R{nullptr, SystemError(errno)};
      return R{std::unique_ptr<StagedFile>(new StagedFile(fd, path, "", -1)), {}};
    }
    // A file that may not be written is not replaced either.
    const int probe = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (probe < 0) return R{nullptr, SystemError(errno)};
    ::close(probe);
    mode = st.st_mode & 07777;
  } else if (errno == ENOENT) {
    target = FollowLinks(path, viaProcess);
  } else {
    return R{nullptr, SystemError(errno)};
  }

  // Beside the target, so that the rename stays on its file system; a dot in front keeps it
  // out of plain listings, and the name is cut so that it fits wherever the target's fits.
  std::string temporary = Folder(target) + "/." + BaseName(target).substr(0, 200) + ".XXXXXX";
  int fd = -1, slot = -1;
  {
    const HeldSignals held;
    fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return R{nullptr, SystemError(errno)};
    slot = List(temporary);
  }
  ::fchmod(fd, mode);
  return R{std::unique_ptr<StagedFile>(new StagedFile(fd, std::move(target), std::move(temporary), slot)), {}};
}

StagedFile::StagedFile(int fd, std::string target, std::string temporary, int slot)
    : fd_(fd), target_(std::move(target)), temporary_(std::move(temporary)), slot_(slot) {}

StagedFile::~StagedFile() { discard(); }

void StagedFile::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) {
    ::unlink(temporary_.c_str());
    Unlist(slot_);
    slot_ = -1;
    temporary_.clear();
  }
}

Error StagedFile::Write(const uint8_t* data, size_t n) {
  if (fd_ < 0) return Error("write to closed file");
  while (n > 0) {
    const ssize_t w = ::write(fd_, data, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return SystemError(errno);
    }
    data += w;
    n -= static_cast<size_t>(w);
  }
  return {};
}

Error StagedFile::Commit() {
  if (fd_ < 0) return Error("file already closed");
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) {
    const int err = errno;
    discard();
    return SystemError(err);
  }
  if (temporary_.empty()) return {};
  // A file already there is swapped out and then removed under the temporary name; else the
  // file is renamed into place.
  if (Exchange(temporary_, target_)) {
    ::unlink(temporary_.c_str());
  } else if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
    const int err = errno;
    discard();
    return SystemError(err);
  }
  Unlist(slot_);
  slot_ = -1;
  temporary_.clear();
  return {};
}

}  // namespace common
