#include "sonotrack/read/block_merge.h"

#include <algorithm>
#include <span>

#include "common/error.h"
#include "sonotrack/format/checksum.h"

namespace sonotrack {

namespace {

bool readAll(const FramedCopy& f, size_t from, size_t to) {
  return std::all_of(f.Quality.begin() + static_cast<std::ptrdiff_t>(from),
                     f.Quality.begin() + static_cast<std::ptrdiff_t>(to),
                     [](ByteQuality q) { return q != ByteQuality::Unread; });
}

uint16_t recordedChecksum(const std::vector<uint8_t>& bytes, size_t size) {
  return static_cast<uint16_t>(bytes[size] << 8 | bytes[size + 1]);
}

std::vector<uint8_t> dataOf(const CopyReading& c, size_t size) {
  return std::vector<uint8_t>(c.Framing.Bytes.begin(), c.Framing.Bytes.begin() + static_cast<std::ptrdiff_t>(size));
}

// The bytes of [0, size) that neither copy read clearly, or that both read clearly but differently.
std::vector<ByteRange> UncertainBytes(const CopyReading& first, const CopyReading& second, size_t size) {
  std::vector<ByteRange> ranges;
  for (size_t i = 0; i < size; ++i) {
    const bool a = first.Present && first.Framing.Quality[i] == ByteQuality::Good;
    const bool b = second.Present && second.Framing.Quality[i] == ByteQuality::Good;
    const bool sound = (a || b) && !(a && b && first.Framing.Bytes[i] != second.Framing.Bytes[i]);
    if (sound) continue;
    if (!ranges.empty() && ranges.back().Last + 1 == i) {
      ranges.back().Last = i;
    } else {
      ranges.push_back({i, i});
    }
  }
  return ranges;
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
  report.ChecksumComputed = GetByteSliceChecksum(std::span(f.Bytes).first(size));
  report.ChecksumRead = recordedChecksum(f.Bytes, size);
  const bool checksumRead = readAll(f, size, size + 2);

  if (f.RanOut && f.Quality.back() == ByteQuality::Unread) {
    report.State = CopyState::CutShort;
    report.BadBytes = 0;
    // Bytes unread among those the copy got to before it ended.
    for (size_t i = 0; i < std::min(size, f.ReadFromStart); ++i) report.BadBytes += f.Quality[i] == ByteQuality::Unread;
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
    // Read clearly throughout, in step from the first byte to the last: the checksum was recorded
    // wrong, not misread. (The last byte's stop pulse, cut off by the silence behind a copy, is
    // judged by its high part and always in doubt; it carries no data.)
    const bool clear = f.End && std::all_of(f.Quality.begin(), f.Quality.begin() + std::ptrdiff_t(size + 1),
                                            [](ByteQuality q) { return q == ByteQuality::Good; }) &&
                       f.Quality[size + 1] != ByteQuality::Unread;
    report.State = clear ? CopyState::ChecksumRecordedWrong : CopyState::ChecksumMismatch;
    report.Reason = common::Format("checksum recorded 0x%04X, bytes give 0x%04X", report.ChecksumRead,
                                   report.ChecksumComputed);
    return;
  }
  report.State = CopyState::Ok;
  report.Reason.clear();
}

void ChooseBlock(const CopyReading& first, const CopyReading& second, size_t size,
                 BlockReport& block) {
  const CopyReading* copies[] = {&first, &second};
  block.Source = BlockSource::None;
  block.Data.clear();
  if (!first.Present && !second.Present) return;

  // Byte by byte the better reading of the two, the first copy's where both read alike well;
  // the checksum bytes too.
  std::vector<uint8_t> best(size + 2);
  bool complete = true;
  for (size_t i = 0; i < size + 2; ++i) {
    const ByteQuality qa = first.Present ? first.Framing.Quality[i] : ByteQuality::Unread;
    const ByteQuality qb = second.Present ? second.Framing.Quality[i] : ByteQuality::Unread;
    best[i] = qb > qa ? second.Framing.Bytes[i] : first.Present ? first.Framing.Bytes[i] : 0;
    complete = complete && std::max(qa, qb) != ByteQuality::Unread;
  }
  const bool bestHolds = complete && GetByteSliceChecksum(std::span(best).first(size)) == recordedChecksum(best, size);
  auto same = [&](const CopyReading& c) { return std::equal(best.begin(), best.end(), c.Framing.Bytes.begin()); };
  auto clear = [](const CopyReading& c) {
    return std::none_of(c.Framing.Quality.begin(), c.Framing.Quality.end(),
                        [](ByteQuality q) { return q != ByteQuality::Good; });
  };
  const BlockSource sources[] = {BlockSource::FirstCopy, BlockSource::SecondCopy};

  // A copy whose checksum holds is taken when it read clearly throughout, or when the other
  // copy reads no better anywhere. (The checksum counts bits: a pulse timed wrong turns a 0 1
  // into a 1 0 and keeps it. Such pulses are in doubt, and the other copy may read them clearly.)
  for (size_t c = 0; c < 2; ++c) {
    if (block.Copies[c].State == CopyState::Ok && (clear(*copies[c]) || same(*copies[c]))) {
      block.Source = sources[c];
      block.Data = dataOf(*copies[c], size);
      return;
    }
  }
  if (bestHolds) {
    block.Source = BlockSource::Repaired;
  } else {
    // The best of both does not hold: a copy whose checksum holds is still the best there is.
    for (size_t c = 0; c < 2; ++c) {
      if (block.Copies[c].State == CopyState::Ok) {
        block.Source = sources[c];
        block.Data = dataOf(*copies[c], size);
        return;
      }
    }
  }
  best.resize(size);
  block.Data = std::move(best);
  if (!block.Recovered()) block.Uncertain = UncertainBytes(first, second, size);
}

}  // namespace sonotrack
