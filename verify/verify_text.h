// The text form of verify's report: the recording's audio format, machine and polarity, one
// block per tape file (its header fields and the state of every block copy), and the totals,
// with the values of each group of lines aligned behind their labels.
#pragma once

#include "common/clock_text.h"

#include <string>
#include <string_view>

#include "verify/verified_recording.h"

namespace verify {

using common::FormatClock;

// `text` with every byte outside printable ASCII written as \xNN (lower-case hex), so that a
// name read off a tape cannot drive the terminal.
std::string PrintableText(std::string_view text);

// The words for a copy's state: "ok", "checksum mismatch", "cut short", "missing".
const char* CopyStateText(sonotrack::CopyState state);

// The report of one recording that could be read; `verbose` adds the high parts of its short
// and long pulses beside the machine's read point and, for every block copy, its position,
// bytes, checksums, pulse lengths and what went wrong.
std::string FormatRecordingText(const VerifiedRecording& recording, bool verbose);

// The same report in parts, for a recording printed as it is read (a live capture): the lines
// above the tape files, each tape file's lines (with the empty line behind them), and the lines
// below them. With `live`, the lines that need the whole recording (the pulse highs and the
// speed warning) come below the tape files, above the playing time, instead of above them.
std::string FormatRecordingHead(const VerifiedRecording& recording, bool verbose, bool live);
std::string FormatTapeFileText(const VerifiedRecording& recording, size_t index, bool verbose);
std::string FormatRecordingTail(const VerifiedRecording& recording, bool verbose, bool live);

}  // namespace verify
