/*
 * Writes the tape files found in a recording into a folder as image files and notes the outcome of
 * each. ExtractImages clears the old outcomes and calls ExtractImage for each index, which picks
 * the recovered or the damaged form, builds a name from the index and the header, and has
 * WriteImage produce and store the bytes. Failures reported as errors become text in that file's
 * entry, so the remaining files still get their turn. An entry left empty means that no image was
 * attempted.
 */
#include "verify/extract_images.h"

#include <filesystem>
#include <system_error>

#include "common/file_io.h"
#include "sonotrack/format/tape_header.h"
#include "sonotrack/format/tape_image.h"

namespace verify {

namespace {

namespace fs = std::filesystem;

bool KeptInName(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '-';
}

// Asks the file system whether both paths lead to the same file, so another spelling or a link
// still matches. A comparison that fails, as when a file doesn't exist, counts as no match.
bool IsOneOf(const fs::path& path, const std::vector<std::string>& paths) {
  std::error_code ec;
  for (const std::string& p : paths) {
    if (fs::equivalent(path, p, ec)) return true;
  }
  return false;
}

std::string WriteImage(const fs::path& path, const sonotrack::TapeFileReport& file, bool damaged, bool& overwritten,
                       const std::vector<std::string>& protectedPaths) {
  std::error_code ec;
  // symlink_status looks at the link itself, so even a link whose target is gone counts as
  // something already there.
  overwritten = fs::exists(fs::symlink_status(path, ec));
  if (overwritten && IsOneOf(path, protectedPaths)) {
    overwritten = false;
    return common::Format("%s is one of the recordings being verified", path.c_str());
  }
  auto image = damaged ? DamagedImageBytes(file) : TapeImageBytes(file);
  if (image.err) return image.err.Message();
  // A link found in the folder is replaced itself: an image never lands outside it.
  if (auto err = common::WriteWholeFile(path.string(), image.value, common::OutputFile::Link::Replace)) {
    return err.Message();
  }
  return "";
}

}  // namespace

common::Result<std::vector<uint8_t>> TapeImageBytes(const sonotrack::TapeFileReport& file) {
  const std::optional<sonotrack::TapeFile> f = file.RecoveredFile();
  if (!f) return {{}, common::Error("tape file not recovered")};
  return sonotrack::WriteTapeImage(std::span(&*f, 1));
}

// Joins the header and body bytes as they were read, without asking that they be correct. The body
// is refused only when both of its copies are Missing.
common::Result<std::vector<uint8_t>> DamagedImageBytes(const sonotrack::TapeFileReport& file) {
  const auto missing = [](const sonotrack::BlockReport& b) {
    return b.Copies[0].State == sonotrack::CopyState::Missing && b.Copies[1].State == sonotrack::CopyState::Missing;
  };
  if (file.Header.Data.size() != sonotrack::TAPE_HEADER_SIZE) return {{}, common::Error("no copy of the header found")};
  if (missing(file.Body)) return {{}, common::Error("no copy of the body found")};
  std::vector<uint8_t> image = file.Header.Data;
  image.insert(image.end(), file.Body.Data.begin(), file.Body.Data.end());
  return {std::move(image), {}};
}

// The number keeps tape files of the same name apart, and replacing separators keeps the result a
// single path component: 1 and "MY/GAME" give "01-MY_GAME.mzf".
std::string TapeImageFileName(size_t number, std::string_view asciiName) {
  std::string name;
  for (char c : asciiName) name += KeptInName(c) ? c : '_';
  if (name.empty()) name = "NONAME";
  return common::Format("%02zu-%s.mzf", number, name.c_str());
}

std::string RecoveredImageName(const sonotrack::TapeReport& report, size_t index) {
  const auto header = RecoveredHeader(report.Files[index], report.Machine);
  return TapeImageFileName(index + 1, header ? header->Name : "");
}

std::string DamagedImageName(const sonotrack::TapeReport& report, size_t index) {
  // The name as read, whether or not the header was recovered.
  const std::vector<uint8_t>& h = report.Files[index].Header.Data;
  std::string name;
  // The decoder takes a span of fixed size, so the length must be checked first; with any other
  // length the name stays empty and becomes NONAME.
  if (h.size() == sonotrack::TAPE_HEADER_SIZE) {
    name = sonotrack::TapeHeaderNameToASCII(
        sonotrack::DecodeTapeHeader(std::span<const uint8_t, sonotrack::TAPE_HEADER_SIZE>(h.data(), h.size())));
  }
  std::string file = TapeImageFileName(index + 1, name);
  // Drops the four characters of ".mzf": "03-GAME.mzf" becomes "03-GAME.damaged.mzf".
  return file.substr(0, file.size() - 4) + ".damaged.mzf";
}

std::string RecordingFolderName(std::string_view recordingPath) {
  std::string stem = fs::path(recordingPath).stem().string();
  // These stems would name no folder of the recording's own, but none at all, the current one or
  // its parent.
  if (stem.empty() || stem == "." || stem == "..") return "recording";
  return stem;
}

void ExtractImage(VerifiedRecording& recording, const std::string& folder, size_t index,
                  const std::vector<std::string>& protectedPaths) {
  const auto& files = recording.Report.Files;
  // Only grows the list, so this can be called for single files while earlier outcomes stay.
  if (recording.Images.size() < files.size()) recording.Images.resize(files.size());
  // A turbo loader is the recording's means of loading the tape file behind it, whose image is
  // the one wanted.
  if (files[index].Kind == sonotrack::TapeFileKind::TurboLoader) return;
  const bool damaged = !Recovered(files[index]);
  if (damaged && !recording.Salvage) return;
  const std::string name =
      damaged ? DamagedImageName(recording.Report, index) : RecoveredImageName(recording.Report, index);
  const fs::path path = fs::path(folder) / name;
  ExtractedImage image{path.string(), false, "", damaged};
  // The folder is made only once there is something to put in it.
  std::error_code ec;
  fs::create_directories(folder, ec);
  // An error counts only if the folder isn't there afterwards.
  if (ec && !fs::is_directory(folder)) {
    image.Error = common::Format("create folder %s: %s", folder.c_str(), ec.message().c_str());
  } else {
    image.Error = WriteImage(path, files[index], damaged, image.Overwritten, protectedPaths);
  }
  recording.Images[index] = std::move(image);
}

void ExtractImages(VerifiedRecording& recording, const std::string& folder,
                   const std::vector<std::string>& protectedPaths) {
  recording.Images.assign(recording.Report.Files.size(), std::nullopt);
  for (size_t i = 0; i < recording.Report.Files.size(); ++i) ExtractImage(recording, folder, i, protectedPaths);
}

}  // namespace verify
