// What `verify` found on one recording: the tape reader's report with the audio format, the
// tape images written for it, and the verdict. The text, JSON and picture forms of the report
// are made from this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "verify/audio_format.h"
#include "common/error.h"
#include "sonotrack/format/header_text.h"
#include "sonotrack/read/tape_reader.h"

namespace verify {

// The tape image written for a recovered tape file, or why it could not be written.
struct ExtractedImage {
  std::string Path;
  bool Overwritten = false;  // a file of that name was there and has been replaced
  std::string Error;         // not empty: the image was not written
  // The best reading of a tape file not recovered (NN-NAME.damaged.mzf), written on request.
  bool Damaged = false;
};

struct VerifiedRecording {
  std::string Path;               // as named on the command line
  common::Error ReadError;        // the recording could not be read at all
  AudioFormat Format;
  sonotrack::TapeReport Report;
  std::vector<std::optional<ExtractedImage>> Images;  // by tape file, when extracting
  // The tape files not recovered are salvaged: the report names the bytes of their best reading
  // that are uncertain, and their images are written as damaged ones.
  bool Salvage = false;
};

// The fields of a recovered header that the report shows.
struct HeaderFields {
  uint8_t Attribute = 0;
  std::string Name;  // converted to ASCII
  uint16_t Size = 0;
  uint16_t LoadAddress = 0;
  uint16_t ExecuteAddress = 0;
  sonotrack::CommentText Comment;
  // Where the body would land badly on the machine the recording was judged by: past 0xFFFF,
  // or over the monitor's area.
  std::vector<std::string> Notes;
};

// The name of a machine code as options spell it ("mz-700" for the profile the MZ-80K and MZ-80A
// share), "" for a code without one.
std::string_view MachineName(sonotrack::MachineType code);

// Nothing when the header was not recovered. The notes are those for `machine`.
std::optional<HeaderFields> RecoveredHeader(const sonotrack::TapeFileReport& file, sonotrack::MachineType machine);

// The block was recorded once (the fast layout), not twice with its second copy lost: the reader
// found nothing of a second copy behind it, and no block of the recording has one.
bool OneCopyBlock(const sonotrack::TapeReport& report, const sonotrack::BlockReport& block);

// Header and body both recovered, each with a matching checksum.
bool Recovered(const sonotrack::TapeFileReport& file);
// Recovered, and not a turbo loader: the loader is the recording's means of loading the tape
// file behind it, whose image is the one wanted.
bool Extractable(const sonotrack::TapeFileReport& file);
// How a turbo loader or the tape file behind it is named in the reports: "turbo, 3x"; "" for a
// plain tape file.
std::string TurboText(const sonotrack::TapeFileReport& file);
// The number (from 1) of the tape file a turbo loader loads, or of the loader of a turbo tape
// file; 0 when there is none.
size_t TurboPartner(const sonotrack::TapeReport& report, size_t index);
size_t RecoveredCount(const sonotrack::TapeReport& report);

// What to tell the user when the tape's speed against the machine's timing (1.1: 10 % fast),
// the one farthest from 1 among the block copies read, lies outside what the machine's own loader copes with
// (the data may well be recovered here, from a tape the machine cannot load); "" when it is fine.
std::string SpeedWarning(const sonotrack::TapeReport& report);

// None when the recording was read, at least one tape file was found, every one was recovered
// and every image asked for was written; else what went wrong, naming the recording.
common::Error Verdict(const VerifiedRecording& recording);

}  // namespace verify
