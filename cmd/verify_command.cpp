// The verify command: reads each recording named on the command line through the tolerant tape
// reader, extracts the tape files it recovers, and reports them as text, JSON or a picture.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <new>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include "cmd/app_tree.h"
#include "cmd/audio_file.h"
#include "cmd/capture_interrupt.h"
#include "cmd/cli_entry.h"
#include "verify/extract_images.h"
#include "verify/live_capture.h"
#include "common/file_io.h"
#include "verify/verified_recording.h"
#include "verify/verify_run.h"
#include "verify/verify_text.h"
#include "sonotrack/format/machine.h"
#include "sonotrack/read/turbo_files.h"

namespace cmd {

namespace {

using common::Error;
using common::Errorf;

// Floats handed to the reader at a time, whatever the channel count.
constexpr size_t kChunkSamples = 32768;

verify::VerifiedRecording ReadRecordingOrFail(const std::string& path, const sonotrack::TapeReaderOptions& options) {
  verify::VerifiedRecording rec;
  rec.Path = path;
  auto fail = [&](const Error& why) {
    rec.ReadError = verify::ReadFailure(path, why);
    return std::move(rec);
  };
  auto file = AudioFile::Open(path);
  if (file.err) return fail(file.err);
  rec.Format = file.value->Format();
  sonotrack::TapeReader reader(rec.Format.SampleRate, rec.Format.Channels, options);
  const auto channels = static_cast<size_t>(rec.Format.Channels);
  // Samples of 16 bits or fewer go to the reader as integers, which it scales itself.
  const size_t chunkSize = std::max<size_t>(1, kChunkSamples / channels) * channels;
  auto pump = [&](auto sample) -> Error {
    std::vector<decltype(sample)> chunk(chunkSize);
    while (true) {
      auto got = file.value->Read(std::span(chunk));
      if (got.err) return got.err;
      if (got.value == 0) return {};
      reader.Push(std::span<const decltype(sample)>(chunk.data(), got.value));
    }
  };
  if (const auto count = file.value->RandomAccessSamples()) {
    // Read where the reader works them, span by span on its threads; the first failure is kept.
    std::mutex failing;
    Error readError;
    const bool read = reader.Pull(*count, [&](uint64_t first, std::span<int16_t> out) {
      Error err = file.value->ReadAt(first, out);
      if (!err) return true;
      const std::lock_guard<std::mutex> lock(failing);
      if (!readError) readError = std::move(err);
      return false;
    });
    if (!read) return fail(readError);
  } else if (Error err = file.value->HoldsPcm16() ? pump(int16_t{}) : pump(float{})) {
    return fail(err);
  }
  rec.Report = reader.Finish();
  return rec;
}

// Where and how a recording read live is reported as it is read.
struct LiveOutput {
  std::ostream& Out;
  bool Text;                     // the text report (not JSON)
  bool Verbose;
  bool& First;                   // no recording printed yet
  std::string Folder;            // its images' folder, "" when not extracting
  const std::vector<std::string>& Protected;
};

// Standard input read as it arrives (a capture from a tape deck, piped in): each tape file is
// reported and its image written as soon as its last copy is read, and Ctrl-C ends the
// recording there. The reader runs in this thread alone, so that what it has read can be
// looked at between the chunks.
verify::VerifiedRecording ReadLiveOrFail(const std::string& path, sonotrack::TapeReaderOptions options, bool salvage,
                                         const LiveOutput& output) {
  verify::VerifiedRecording rec;
  rec.Path = path;
  rec.Salvage = salvage;
  auto file = AudioFile::Open(path);
  if (file.err) {
    rec.ReadError = verify::ReadFailure(path, file.err);
    return rec;
  }
  rec.Format = file.value->Format();
  options.Threads = false;
  sonotrack::TapeReader reader(rec.Format.SampleRate, rec.Format.Channels, options);
  verify::LiveCapture live;
  bool headShown = false;
  auto report = [&](const std::vector<size_t>& taken) {
    for (size_t i : taken) {
      rec.Report = live.Report();
      if (!output.Folder.empty()) verify::ExtractImage(rec, output.Folder, i, output.Protected);
      // The bodies are not kept once written, but for the best readings salvaged.
      sonotrack::TapeFileReport& kept = live.Report().Files[i];
      if (!salvage || verify::Recovered(kept)) std::vector<uint8_t>().swap(kept.Body.Data);
      if (!output.Text) continue;
      if (!headShown) {
        output.Out << (output.First ? "" : "\n") << verify::FormatRecordingHead(rec, output.Verbose, true);
      }
      headShown = true;
      output.First = false;
      output.Out << verify::FormatTapeFileText(rec, i, output.Verbose) << std::flush;
    }
  };
  // Ctrl-C ends the capture where it got to: what the pipe holds is still read, then no more.
  const CaptureInterrupt interrupt(file.value->Descriptor());
  file.value->KeepFramesBeforeAFailure();
  struct stat st{};
  const bool pipe = ::fstat(file.value->Descriptor(), &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
  const auto channels = static_cast<size_t>(rec.Format.Channels);
  const size_t chunkSize = std::max<size_t>(1, kChunkSamples / channels) * channels;
  size_t blocks = 0;
  auto pump = [&](auto sample) -> Error {
    std::vector<decltype(sample)> chunk(chunkSize);
    while (!(CaptureInterrupt::Interrupted() && !pipe)) {
      auto got = file.value->Read(std::span(chunk));
      if (got.err) return CaptureInterrupt::Interrupted() ? Error() : got.err;
      if (got.value == 0) return {};
      reader.Push(std::span<const decltype(sample)>(chunk.data(), got.value));
      if (reader.BlocksRead() == blocks) continue;
      blocks = reader.BlocksRead();
      report(live.Take(reader.Interim()));
    }
    return {};
  };
  Error err = file.value->HoldsPcm16() ? pump(int16_t{}) : pump(float{});
  if (err) {
    rec.ReadError = verify::ReadFailure(path, err);
    return rec;
  }
  report(live.Finish(reader.Finish()));
  const std::vector<std::optional<verify::ExtractedImage>> images = std::move(rec.Images);
  rec.Report = live.Report();
  rec.Images = images;
  if (!output.Folder.empty()) rec.Images.resize(rec.Report.Files.size());
  if (output.Text) {
    if (!headShown) {
      output.Out << (output.First ? "" : "\n") << verify::FormatRecordingHead(rec, output.Verbose, true);
    }
    output.First = false;
    output.Out << verify::FormatRecordingTail(rec, output.Verbose, true) << std::flush;
  }
  return rec;
}

// One recording's failure is that recording's, running out of memory included: the others are
// still read, and the report is complete.
verify::VerifiedRecording ReadRecording(const std::string& path, const sonotrack::TapeReaderOptions& options,
                                        bool salvage, const LiveOutput* live) {
  try {
    if (live) return ReadLiveOrFail(path, options, salvage, *live);
    verify::VerifiedRecording rec = ReadRecordingOrFail(path, options);
    rec.Salvage = salvage;
    return rec;
  } catch (const std::bad_alloc&) {
    verify::VerifiedRecording rec;
    rec.Path = path;
    rec.ReadError = verify::ReadFailure(path, Error("out of memory"));
    return rec;
  }
}

// The folder each recording's images go into: `extractDir` itself for one recording, a folder
// of it named after each recording for several.
std::vector<std::string> ExtractFolders(const std::string& extractDir, const std::vector<std::string>& paths) {
  if (paths.size() == 1) return {extractDir};
  std::vector<std::string> folders;
  for (const std::string& p : paths) folders.push_back((std::filesystem::path(extractDir) / verify::RecordingFolderName(p)).string());
  return folders;
}

// None, or the first two recordings whose images would go into one folder (side-a.wav and
// old/side-a.wav), where the second's would replace the first's. One recording named twice is
// read twice into the same images.
Error CheckExtractFolders(const std::vector<std::string>& paths, const std::vector<std::string>& folders) {
  for (size_t j = 1; j < paths.size(); ++j) {
    for (size_t i = 0; i < j; ++i) {
      std::error_code ec;
      if (folders[i] != folders[j] || paths[i] == paths[j] || std::filesystem::equivalent(paths[i], paths[j], ec)) {
        continue;
      }
      return Errorf("recordings '%s' and '%s' would both be extracted into '%s'", paths[i].c_str(),
                    paths[j].c_str(), folders[j].c_str());
    }
  }
  return {};
}

// None, or why `folder` cannot be made (or used) for the images: a file stands in its way or
// where one of its parent folders would be, or its nearest existing parent may not be written.
Error CheckExtractFolder(const std::string& folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path p = folder;
  for (;;) {
    const fs::file_status st = fs::status(p, ec);
    if (fs::exists(st)) {
      if (!fs::is_directory(st)) {
        return Errorf("create folder %s: %s", folder.c_str(), std::strerror(p == fs::path(folder) ? EEXIST : ENOTDIR));
      }
      if (p != fs::path(folder) && ::access(p.c_str(), W_OK | X_OK) != 0) {
        return Errorf("create folder %s: %s", folder.c_str(), std::strerror(errno));
      }
      return {};
    }
    fs::path parent = p.parent_path();
    if (parent.empty()) parent = ".";
    if (parent == p) return {};
    p = parent;
  }
}

// The names extracted images get (NN-NAME.mzf): two digits or more, a dash, the kept
// characters of a name, ".mzf".
bool LooksLikeImageName(const std::string& name) {
  size_t digits = 0;
  while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9') ++digits;
  return digits >= 2 && digits < name.size() && name[digits] == '-' && name.size() > digits + 5 &&
         name.ends_with(".mzf");
}

// None, or the error for a plot file that an image extracted into one of `folders` may replace.
Error CheckPlotIsNoImage(const std::string& plotFile, const std::vector<std::string>& folders) {
  namespace fs = std::filesystem;
  const fs::path plot(plotFile);
  if (!LooksLikeImageName(plot.filename().string())) return {};
  std::error_code ec;
  const fs::path plotFolder = plot.has_parent_path() ? plot.parent_path() : fs::path(".");
  for (const std::string& folder : folders) {
    if ((fs::path(folder) / "").lexically_normal() == (plotFolder / "").lexically_normal() ||
        fs::equivalent(folder, plotFolder, ec)) {
      return Errorf("plot file '%s' may be one of the images extracted into '%s'", plotFile.c_str(), folder.c_str());
    }
  }
  return {};
}

Error PathOption(const cli::Context& context, const char* name, std::string& value) {
  value = context.String(name);
  if (context.IsSet(name) && value.empty()) return Errorf("no file name given for --%s", name);
  return {};
}

}  // namespace

Error CmdVerify(const cli::Context& context) {
  const std::vector<std::string>& paths = context.Args();
  if (paths.empty()) return Error("no recording specified");
  if (auto err = CheckNoOptionAmongArgs(paths, VerifyFlags(), "recordings")) return err;
  sonotrack::TapeReaderOptions options;
  if (context.IsSet("machine")) {
    const std::string name = context.String("machine");
    const sonotrack::Machine* machine = sonotrack::FindMachine(name);
    if (!machine) return Errorf("invalid machine type '%s'", name.c_str());
    options.Machine = machine->Type;
  }
  std::string extractDir, plotFile;
  if (auto err = PathOption(context, "extract", extractDir)) return err;
  if (auto err = PathOption(context, "plot", plotFile)) return err;
  std::vector<std::string> folders;
  if (!extractDir.empty()) {
    folders = ExtractFolders(extractDir, paths);
    if (auto err = CheckExtractFolders(paths, folders)) return err;
    for (const std::string& folder : folders) {
      if (auto err = CheckExtractFolder(folder)) return err;
    }
  }
  if (!plotFile.empty()) {
    if (auto err = CheckPlotIsNoImage(plotFile, folders)) return err;
  }
  const bool json = context.Bool("json");
  const bool salvage = context.Bool("salvage");
  const bool verbose = context.Bool("verbose");
  std::error_code ec;
  for (const std::string& p : paths) {
    // The picture is written after every recording has been read, over whatever file it names.
    if (!plotFile.empty() && std::filesystem::equivalent(plotFile, p, ec)) {
      return Errorf("plot file '%s' is one of the recordings", plotFile.c_str());
    }
  }

  std::ostream& out = context.Out();
  verify::VerifyRun run(json || !plotFile.empty());
  bool first = true;
  for (size_t i = 0; i < paths.size(); ++i) {
    // Standard input is read as it arrives, and reported so.
    const bool live = common::IsStandardStream(paths[i]);
    const LiveOutput output{out, !json, verbose, first, extractDir.empty() ? "" : folders[i], paths};
    verify::VerifiedRecording read = ReadRecording(paths[i], options, salvage, live ? &output : nullptr);
    std::error_code regular;
    if (!live && !read.ReadError && sonotrack::MayHoldTurboFiles(read.Report) &&
        std::filesystem::is_regular_file(paths[i], regular)) {
      // A turbo tape: read once more with the reading of the turbo pulses beside, which only a
      // loader's tape file is worth (it costs as much again).
      sonotrack::TapeReaderOptions turbo = options;
      turbo.TurboPulses = true;
      verify::VerifiedRecording again = ReadRecording(paths[i], turbo, salvage, nullptr);
      if (!again.ReadError) read = std::move(again);
    }
    if (!live && !extractDir.empty() && !read.ReadError) verify::ExtractImages(read, folders[i], paths);
    const verify::VerifiedRecording& rec = run.Add(std::move(read));
    if (!live && !json && !rec.ReadError) {
      out << (first ? "" : "\n") << verify::FormatRecordingText(rec, verbose) << std::flush;
      first = false;
    }
  }

  if (!plotFile.empty()) {
    const std::string svg = run.Plot();
    Error err = common::WriteWholeFile(plotFile, {reinterpret_cast<const uint8_t*>(svg.data()), svg.size()});
    if (err) {
      run.Fail(Errorf("failed write plot: %s", err.c_str()));
    } else if (!json) {
      out << "\nPlot:          " << verify::PrintableText(plotFile) << "\n";
    }
  }
  const Error verdict = run.Verdict();
  if (json) {
    out << run.Json();
    if (verdict) context.MarkFailureReported();
  }
  return verdict;
}

}  // namespace cmd
