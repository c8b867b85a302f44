/*
 * Judges a block's recorded copies by their framed bytes and checksum, then picks the block's data
 * from them. ChooseBlock goes by the states in `block.Copies`, so CheckCopy's verdicts must be
 * there first, the first copy's at index 0 and the second's at 1. The framing of a present copy
 * must cover at least `size` + 2 bytes: the data, then the two checksum bytes.
 */
#include "sonotrack/block_merge.h"

#include <algorithm>
#include <span>

#include "common/error.h"
#include "sonotrack/utils.h"

namespace sonotrack {

namespace {

bool readAll(const FramedCopy& f, size_t from, size_t to) {
  return std::all_of(f.Quality.begin() + static_cast<std::ptrdiff_t>(from),
                     f.Quality.begin() + static_cast<std::ptrdiff_t>(to),
                     [](ByteQuality q) { return q != ByteQuality::Unread; });
}

// High byte first: 0x12 followed by 0x34 gives 0x1234.
uint16_t recordedChecksum(const std::vector<uint8_t>& bytes, size_t size) {
  return static_cast<uint16_t>(bytes[size] << 8 | bytes[size + 1]);
}

}  // namespace

void CheckCopy(const CopyReading& copy, size_t size, BlockCopyReport& report) {
  if (!copy.Present) {
    report.State = CopyState::Missing;
    report.Reason = "not found on the recording";
    return;
  }
  const FramedCopy& f = copy.Framing;
  report.BytesRead = static_cast<size_t>(
      std::count_if(f.Quality.begin(), f.Quality.begin() + static_cast<std::ptrdiff_t>(size),
                    [](ByteQuality q) { return q != ByteQuality::Unread; }));
  // Framing leaves 0 in bytes it could not read, so these two sums can be formed for any copy but
  // are compared only once everything is known to be read.
  report.ChecksumComputed = GetByteSliceChecksum(std::span(f.Bytes).first(size));
  report.ChecksumRead = recordedChecksum(f.Bytes, size);
  const bool checksumRead = readAll(f, size, size + 2);

  // A copy that ran out may still have its last byte, read backward from the end; it then counts
  // as damaged in the middle, not as cut short.
  if (copy.RanOut && f.Quality.back() == ByteQuality::Unread) {
    report.State = CopyState::CutShort;
    report.BadBytes = 0;
    // Bytes unread among those the copy got to before it ended.
    for (size_t i = 0; i < std::min(size, f.ReadFromStart); ++i) report.BadBytes += f.Quality[i] == ByteQuality::Unread;
    // ReadFromStart counts checksum bytes too: with 128 data bytes and 129 read, the limit makes
    // this 128 of 128.
    report.Reason = common::Format("cut short after %zu of %zu bytes", std::min(f.ReadFromStart, size), size);
    return;
  }
  report.BadBytes = size - report.BytesRead;
  if (report.BadBytes > 0) {
    report.State = CopyState::ChecksumMismatch;
    report.Reason = common::Format("%zu of %zu bytes unreadable%s", report.BadBytes, size,
                                   f.LostAtBreak ? " (dropout)" : "");
    return;
  }
  if (!checksumRead) {
    report.State = CopyState::ChecksumMismatch;
    report.Reason = "checksum unreadable";
    return;
  }
  if (report.ChecksumRead != report.ChecksumComputed) {
    report.State = CopyState::ChecksumMismatch;
    report.Reason = common::Format("checksum recorded 0x%04X, bytes give 0x%04X", report.ChecksumRead,
                                   report.ChecksumComputed);
    return;
  }
  // Doubtful bytes do not stand in the way here, since the matching checksum bears them out.
  report.State = CopyState::Ok;
  report.Reason.clear();
}

void ChooseBlock(const CopyReading& first, const CopyReading& second, size_t size,
                 BlockReport& block) {
  auto dataOf = [size](const CopyReading& c) {
    return std::vector<uint8_t>(c.Framing.Bytes.begin(),
                                c.Framing.Bytes.begin() + static_cast<std::ptrdiff_t>(size));
  };
  if (block.Copies[0].State == CopyState::Ok) {
    block.Source = BlockSource::FirstCopy;
    block.Data = dataOf(first);
    return;
  }
  if (block.Copies[1].State == CopyState::Ok) {
    block.Source = BlockSource::SecondCopy;
    block.Data = dataOf(second);
    return;
  }
  // From here on Data is filled as far as possible even if Source stays None, so callers must look
  // at Source before relying on it.
  block.Source = BlockSource::None;
  if (!first.Present && !second.Present) {
    block.Data.clear();
    return;
  }
  if (!second.Present || !first.Present) {
    block.Data = dataOf(first.Present ? first : second);
    return;
  }
  // Byte by byte the better reading, the first copy's where both are alike; the checksum
  // bytes too.
  const FramedCopy& a = first.Framing;
  const FramedCopy& b = second.Framing;
  std::vector<uint8_t> merged(size + 2);
  bool complete = true;
  for (size_t i = 0; i < size + 2; ++i) {
    // Relies on ByteQuality rising from Unread through Doubtful to Good.
    const bool takeSecond = b.Quality[i] > a.Quality[i];
    merged[i] = takeSecond ? b.Bytes[i] : a.Bytes[i];
    complete = complete && std::max(a.Quality[i], b.Quality[i]) != ByteQuality::Unread;
  }
  // The checksum must match as well, because a merge without gaps can still contain a wrongly read
  // doubtful byte.
  if (complete && GetByteSliceChecksum(std::span(merged).first(size)) == recordedChecksum(merged, size)) {
    block.Source = BlockSource::Repaired;
  }
  merged.resize(size);
  block.Data = std::move(merged);
}

}  // namespace sonotrack
