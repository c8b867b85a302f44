// An output file that is never left half written: the bytes go to a temporary file in the
// target's folder, which is renamed over the target only once everything is written and closed.
// A run that fails, or is ended by SIGINT, SIGTERM, SIGHUP or SIGPIPE, leaves the file that was
// there as it was and no temporary file behind.
//
// The file that appears has the permission bits a plain create gives (0666 less the file-creation
// mask) or, when it replaces a file, that file's bits. A symbolic link is followed: the file it
// points to is replaced, and the link stays. A target that is no regular file (a FIFO, a
// character device, /dev/stdout on a pipe or a terminal) cannot be replaced and is written
// directly, as by a plain open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "common/error.h"

namespace common {

class StagedFile {
 public:
  // What becomes of a symbolic link named as the output.
  enum class Link {
    Follow,   // the file it points to is replaced (or created), the link stays
    Replace,  // the link itself is replaced by the new file; what it points to is not touched
  };

  // Opens the output for `path`. An existing target that may not be written, or a folder where
  // no file can be created, fails with the system's reason alone ("Permission denied", "No such
  // file or directory"), as opening the target itself would.
  static Result<std::unique_ptr<StagedFile>> Create(const std::string& path, Link link = Link::Follow);

  // Without a Commit: the temporary file is removed, the target stays as it was.
  ~StagedFile();
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  // Appends `n` bytes; the system's reason when not all of them could be written.
  Error Write(const uint8_t* data, size_t n);

  // Closes the file and puts it in place of the target. On failure the temporary file is
  // removed and the target kept. Called at most once.
  Error Commit();

  // Whether the target is written directly (no regular file to replace).
  bool Direct() const { return temporary_.empty(); }
  // Where the bytes go until Commit: the temporary file, or the target itself.
  const std::string& WritingPath() const { return Direct() ? target_ : temporary_; }

 private:
  StagedFile(int fd, std::string target, std::string temporary, int slot);
  void discard();

  int fd_;
  std::string target_;     // the file that is replaced, links followed
  std::string temporary_;  // empty when the target is written directly
  int slot_;               // the temporary file's entry in the list removed on a signal
};

}  // namespace common
