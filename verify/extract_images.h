// Writing the tape files recovered from a recording as tape images (.mzf: the 128 header bytes
// as recorded, then the body), under names made from their number and tape name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "verify/verified_recording.h"

namespace verify {

// "NN-NAME.mzf": NN the tape file's number on the recording (two digits at least), NAME its
// name in ASCII with every character outside A-Z a-z 0-9 . _ - replaced by _, or NONAME.
std::string TapeImageFileName(size_t number, std::string_view asciiName);

// The image file name of the tape file at `index` of a report, from its number and its
// recovered name.
std::string RecoveredImageName(const sonotrack::TapeReport& report, size_t index);

// "NN-NAME.damaged.mzf": the image name of a tape file's best reading, when it was not recovered.
std::string DamagedImageName(const sonotrack::TapeReport& report, size_t index);

// The best reading of a tape file not recovered, as a tape image: the header as read (128
// bytes), then the body as read. Fails when no copy of the header or of the body was found.
common::Result<std::vector<uint8_t>> DamagedImageBytes(const sonotrack::TapeFileReport& file);

// The tape image of a recovered tape file: the header block as recorded, then the body. Fails
// for a tape file not recovered whole, and for one the image cannot hold as read.
common::Result<std::vector<uint8_t>> TapeImageBytes(const sonotrack::TapeFileReport& file);

// The folder of one recording's images when several are verified: the file name of the
// recording without its extension ("side-a" for "tapes/side-a.wav").
std::string RecordingFolderName(std::string_view recordingPath);

// Writes every recovered tape file of `recording` but a turbo loader (the tape file it loads is
// written) into `folder` (created when missing) and
// records in `recording.Images` what became of each. A file already there is replaced, and
// that is recorded; a file that is one of `protectedPaths` (the recordings being verified) is
// never written over. With `recording.Salvage`, every tape file not recovered is written too,
// as its best reading (DamagedImageBytes, under DamagedImageName).
void ExtractImages(VerifiedRecording& recording, const std::string& folder,
                   const std::vector<std::string>& protectedPaths);
// The same for the tape file at `index` alone (as each is read, in a live capture); the images
// of the others stay as they are.
void ExtractImage(VerifiedRecording& recording, const std::string& folder, size_t index,
                  const std::vector<std::string>& protectedPaths);

}  // namespace verify
