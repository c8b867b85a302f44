#include "verify/extract_images.h"

#include <filesystem>
#include <system_error>

#include "common/file_io.h"
#include "sonotrack/format/tape_image.h"

namespace verify {

namespace {

namespace fs = std::filesystem;

bool KeptInName(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '-';
}

bool IsOneOf(const fs::path& path, const std::vector<std::string>& paths) {
  std::error_code ec;
  for (const std::string& p : paths) {
    if (fs::equivalent(path, p, ec)) return true;
  }
  return false;
}

std::string WriteImage(const fs::path& path, const sonotrack::TapeFileReport& file, bool& overwritten,
                       const std::vector<std::string>& protectedPaths) {
  std::error_code ec;
  overwritten = fs::exists(fs::symlink_status(path, ec));
  if (overwritten && IsOneOf(path, protectedPaths)) {
    overwritten = false;
    return common::Format("%s is one of the recordings being verified", path.c_str());
  }
  auto image = TapeImageBytes(file);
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

std::string RecordingFolderName(std::string_view recordingPath) {
  std::string stem = fs::path(recordingPath).stem().string();
  if (stem.empty() || stem == "." || stem == "..") return "recording";
  return stem;
}

void ExtractImages(VerifiedRecording& recording, const std::string& folder,
                   const std::vector<std::string>& protectedPaths) {
  const auto& files = recording.Report.Files;
  recording.Images.assign(files.size(), std::nullopt);
  std::string folderError;
  bool folderReady = false;
  for (size_t i = 0; i < files.size(); ++i) {
    if (!Extractable(files[i])) continue;
    const fs::path path = fs::path(folder) / RecoveredImageName(recording.Report, i);
    ExtractedImage image{path.string(), false, ""};
    if (!folderReady) {
      // Made only once there is something to put in it.
      std::error_code ec;
      fs::create_directories(folder, ec);
      if (ec && !fs::is_directory(folder)) folderError = common::Format("create folder %s: %s", folder.c_str(), ec.message().c_str());
      folderReady = true;
    }
    image.Error = folderError.empty() ? WriteImage(path, files[i], image.Overwritten, protectedPaths) : folderError;
    recording.Images[i] = std::move(image);
  }
}

}  // namespace verify
