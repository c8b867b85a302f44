/*
 * Computes from a filled tape file report where its last found copy ends, and assembles the shared
 * tape file once both blocks are recovered.
 */
#include "sonotrack/read/tape_report.h"

#include <algorithm>

namespace sonotrack {

double TapeFileReport::LastCopyEnd() const {
  double end = StartSeconds;
  for (const BlockReport* b : {&Header, &Body}) {
    for (const BlockCopyReport& c : b->Copies) {
      // Copies that failed their checksum or were cut short count too, since they still occupy
      // tape.
      if (c.State != CopyState::Missing) end = std::max(end, c.EndSeconds);
    }
  }
  return end;
}

std::optional<TapeFile> TapeFileReport::RecoveredFile() const {
  // Recovered() looks only at Source, so the header's length is checked separately before its
  // bytes are copied.
  if (!Header.Recovered() || !Body.Recovered() || Header.Data.size() != TAPE_HEADER_SIZE) return std::nullopt;
  TapeFile f;
  std::copy(Header.Data.begin(), Header.Data.end(), f.Header.begin());
  f.Body = Body.Data;
  return f;
}

}  // namespace sonotrack
