// The page's entry points into the tape library and the program's own code, called from
// JavaScript. Recording builds the same job the command line builds (the settings and fields
// read from their texts by the same functions, into a file in the module's memory file system)
// and runs it through the same runner, so the page's WAV is byte for byte the command line's. Reading back
// pushes a recording through the tape reader, without threads, and makes verify's text and
// JSON reports, its picture and the tape images of what was recovered.
//
// Texts cross to JavaScript as C strings that stay valid until the next call.
#include <emscripten/emscripten.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/clock_text.h"
#include "common/format.h"
#include "job/command_errors.h"
#include "job/config.h"
#include "verify/audio_format.h"
#include "verify/extract_images.h"
#include "common/file_io.h"
#include "job/output_format.h"
#include "job/processing.h"
#include "job/job_from_texts.h"
#include "job/image_contents.h"
#include "verify/verified_recording.h"
#include "verify/verify_run.h"
#include "verify/verify_text.h"
#include "sonotrack/format/machine.h"
#include "sonotrack/format/tape_image.h"
#include "sonotrack/read/tape_reader.h"
#include "web/wav_stream.h"

namespace {

// The settings the page gives, by the names of the command line's options, and the polarity.
struct Settings {
  std::map<std::string, std::string, std::less<>> texts;
  bool invert = false;

  std::optional<std::string> Given(std::string_view name) const {
    const auto it = texts.find(name);
    if (it == texts.end()) return std::nullopt;
    return it->second;
  }
};

Settings g_settings;
job::ConfigDef g_job;
std::string g_text;  // the last text handed out
std::string g_log;   // what the runner printed
job::RecordingSize g_plan;  // the recording of the job planned last

const char* Hand(std::string text) {
  g_text = std::move(text);
  return g_text.c_str();
}

// The tape reading under way.
struct Reading {
  std::string name;
  verify::AudioFormat format;
  std::unique_ptr<sonotrack::TapeReader> reader;
  std::unique_ptr<web::WavStream> wav;
  common::Error error;
};
std::unique_ptr<Reading> g_reading;

struct ReadResult {
  std::string text, json, svg, verdict;
  std::vector<std::string> imageNames;
  std::vector<std::vector<uint8_t>> images;
} g_result;

void StartReader(Reading& r, const verify::AudioFormat& format, const std::string& machine) {
  r.format = format;
  sonotrack::TapeReaderOptions options;
  options.Threads = false;  // the page has one thread
  options.TurboPulses = true;  // turbo tapes: the tape file behind each loader as well
  if (const sonotrack::Machine* m = sonotrack::FindMachine(machine)) options.Machine = m->Type;
  r.reader = std::make_unique<sonotrack::TapeReader>(format.SampleRate, format.Channels, options);
}

std::string g_verifyMachine;

// A line for every tape file of the job begun last, a binary's too, as the runner shows an
// image's; "" when the job does not read.
std::string TapeFileLines() {
  std::ostringstream ignored;
  auto files = job::CollectTapeFiles(g_job, false, ignored);
  if (files.err) return "";
  std::ostringstream listed;
  for (size_t i = 0; i < files.value.Files.size(); ++i) {
    job::PrintTapeFileLine(static_cast<int>(i + 1), files.value.Files[i].Header, listed);
  }
  return listed.str();
}

// The runner's lines with a line for every tape file of the job (the runner names only an
// image's tape files when it is not verbose): the lines of the tape files recorded, in place of
// the runner's own, behind the line that counts them.
std::string WithEveryTapeFile(const std::string& log) {
  const std::string listed = TapeFileLines();
  if (listed.empty()) return log;
  std::istringstream in(log);
  std::string out, line;
  while (std::getline(in, line)) {
    if (line.starts_with("Tape File ")) continue;
    out += line + "\n";
    if (line.ends_with("will be put into tape WAV.")) out += listed;
  }
  return out;
}

}  // namespace

extern "C" {

// Output settings, as the options of `simple` and `from-mzf` take them: "machine", "rate",
// "bits", "level", "format", "turbo-speed" (a setting not given keeps the command line's
// default), and the polarity.
EMSCRIPTEN_KEEPALIVE void rc_settings_reset(int invert) {
  g_settings = Settings{};
  g_settings.invert = invert != 0;
  g_job = job::ConfigDef{};
}

EMSCRIPTEN_KEEPALIVE void rc_settings_set(const char* name, const char* value) {
  g_settings.texts[name] = value;
}

// Reads the settings into the job as `from-mzf` does; "" or the command line's error text.
EMSCRIPTEN_KEEPALIVE const char* rc_job_begin(const char* outputPath) {
  job::SettingTexts texts;
  texts.Output = outputPath;
  texts.Machine = g_settings.Given("machine").value_or("");
  texts.InvertPolarity = g_settings.invert;
  texts.OutputFormat = [](std::string_view option) { return g_settings.Given(option); };
  auto settings = job::JobFromSettingTexts(texts);
  g_job = settings.err ? job::ConfigDef{} : std::move(settings.value);
  if (settings.err) return Hand(job::ArgsFailure(settings.err).Message());
  return Hand("");
}

// A tape image in the memory file system, every tape file of it recorded as it stands.
EMSCRIPTEN_KEEPALIVE void rc_job_add_image(const char* path) {
  g_job.TapeFiles.push_back(job::TapeFileFromImage(path));
}

// A binary in the memory file system with the fields of `simple`, read by its own code; "" or
// its error text.
EMSCRIPTEN_KEEPALIVE const char* rc_job_add_binary(const char* path, const char* attrib, const char* name,
                                                   const char* load, const char* exec, const char* comment) {
  auto item = job::TapeFileFromBinaryTexts({attrib, name, load, exec, comment, path});
  if (item.err) return Hand(job::ArgsFailure(item.err).Message());
  g_job.TapeFiles.push_back(std::move(item.value));
  return Hand("");
}

// Records the job into its output file; "" or the command line's error text. The runner's
// lines are kept for rc_job_log.
EMSCRIPTEN_KEEPALIVE const char* rc_job_run() {
  std::ostringstream out;
  common::Error err = job::ProcessingConvert(g_job, false, out, true);
  g_log = WithEveryTapeFile(out.str());
  return Hand(err ? job::ConvertingFailure(err).Message() : "");
}

EMSCRIPTEN_KEEPALIVE const char* rc_job_log() { return g_log.c_str(); }

// The checks the runner makes before it records, without recording: "" or the command line's
// error text. The recording's length is kept for rc_plan_seconds.
EMSCRIPTEN_KEEPALIVE const char* rc_job_plan() {
  auto plan = job::PlanRecording(g_job);
  g_plan = plan.err ? job::RecordingSize{} : plan.value;
  return Hand(plan.err ? job::ConvertingFailure(plan.err).Message() : "");
}

EMSCRIPTEN_KEEPALIVE double rc_plan_seconds() { return g_plan.Seconds(); }

// Every tape file of the job begun last, one line each as the runner shows an image's, a
// binary's too; "" when the job does not read.
EMSCRIPTEN_KEEPALIVE const char* rc_job_tape_files() { return Hand(TapeFileLines()); }

// "" when the job's recording fits the page, else why not. The page keeps the WAV file once, in
// a Blob the browser may keep on disk, and plays it a few seconds at a time; a WAV file of more
// than kPageBytes is left to the command line, since a tab cannot be counted on to hold more.
// The length is planned from the tape files, without recording them (a failing job is left to
// rc_job_run, which words its failure as the command line does).
EMSCRIPTEN_KEEPALIVE const char* rc_job_fits_page() {
  constexpr uint64_t kPageBytes = 1ull << 30;
  auto size = job::PlanRecording(g_job);
  if (size.err || size.value.WavBytes <= kPageBytes) return Hand("");
  const uint64_t perSecond = size.value.WavBytes > sonotrack::WAV_HEADER_SIZE && size.value.Seconds() > 0
                                 ? static_cast<uint64_t>((size.value.WavBytes - sonotrack::WAV_HEADER_SIZE) /
                                                         size.value.Seconds())
                                 : 1;
  return Hand(common::Format(
      "the recording is %s long (a WAV file of %llu bytes): more than the page holds (%llu bytes, %s at "
      "this rate and width); record it with reelcast on the command line",
      common::FormatClock(size.value.Seconds(), 0), static_cast<unsigned long long>(size.value.WavBytes),
      static_cast<unsigned long long>(kPageBytes),
      common::FormatClock(static_cast<double>(kPageBytes - sonotrack::WAV_HEADER_SIZE) / perSecond, 0)));
}

// Reading a recording back: `name` as the report names it, `machine` "" to recognise it.
EMSCRIPTEN_KEEPALIVE void rc_read_begin(const char* name, const char* machine) {
  g_reading = std::make_unique<Reading>();
  g_reading->name = name;
  g_verifyMachine = machine;
  g_result = ReadResult{};
}

// The bytes of a WAV file, piece by piece; "" or why it cannot be read.
EMSCRIPTEN_KEEPALIVE const char* rc_read_wav_bytes(const uint8_t* data, size_t n) {
  Reading& r = *g_reading;
  if (!r.wav) {
    r.wav = std::make_unique<web::WavStream>(
        [&r](const verify::AudioFormat& f, bool) { StartReader(r, f, g_verifyMachine); },
        [&r](std::span<const int16_t> s) { r.reader->Push(s); },
        [&r](std::span<const float> s) { r.reader->Push(s); });
  }
  if (auto err = r.wav->Feed({data, n})) return Hand(err.Message());
  return Hand("");
}

// Samples the browser decoded or recorded: `container` and `encoding` describe them in the
// report. "" or why they are not read, judged as the command line judges a recording.
EMSCRIPTEN_KEEPALIVE const char* rc_read_float_format(int rate, int channels, const char* container,
                                                      const char* encoding) {
  if (auto err = verify::CheckRecordingFormat(rate, channels)) return Hand(err.Message());
  StartReader(*g_reading, verify::AudioFormat{rate, channels, container, encoding}, g_verifyMachine);
  return Hand("");
}

EMSCRIPTEN_KEEPALIVE void rc_read_floats(const float* data, size_t n) { g_reading->reader->Push(std::span(data, n)); }

// Ends the reading and makes the reports; "" or why the recording could not be read.
EMSCRIPTEN_KEEPALIVE const char* rc_read_finish() {
  Reading& r = *g_reading;
  verify::VerifiedRecording read;
  read.Path = r.name;
  if (r.wav) {
    if (auto err = r.wav->Finish()) read.ReadError = verify::ReadFailure(r.name, err);
  }
  if (!read.ReadError && !r.reader) read.ReadError = verify::ReadFailure(r.name, common::Error("no samples"));
  if (!read.ReadError) {
    read.Format = r.format;
    read.Report = r.reader->Finish();
    // The images are made in memory, for the page to offer as downloads.
    const auto& files = read.Report.Files;
    for (size_t i = 0; i < files.size(); ++i) {
      if (!verify::Extractable(files[i])) continue;
      g_result.imageNames.push_back(verify::RecoveredImageName(read.Report, i));
      g_result.images.push_back(std::move(verify::TapeImageBytes(files[i]).value));
    }
  }
  verify::VerifyRun run(true);
  const verify::VerifiedRecording& rec = run.Add(std::move(read));
  g_result.verdict = run.Verdict().Message();
  if (!rec.ReadError) g_result.text = verify::FormatRecordingText(rec, false);
  g_result.json = run.Json();
  g_result.svg = rec.ReadError ? "" : run.Plot();
  g_reading.reset();
  return Hand(rec.ReadError.Message());
}

EMSCRIPTEN_KEEPALIVE const char* rc_result_text() { return g_result.text.c_str(); }
EMSCRIPTEN_KEEPALIVE const char* rc_result_json() { return g_result.json.c_str(); }
EMSCRIPTEN_KEEPALIVE const char* rc_result_svg() { return g_result.svg.c_str(); }
EMSCRIPTEN_KEEPALIVE const char* rc_result_verdict() { return g_result.verdict.c_str(); }
EMSCRIPTEN_KEEPALIVE int rc_result_images() { return static_cast<int>(g_result.images.size()); }
EMSCRIPTEN_KEEPALIVE const char* rc_result_image_name(int i) { return g_result.imageNames[i].c_str(); }
EMSCRIPTEN_KEEPALIVE const uint8_t* rc_result_image_data(int i) { return g_result.images[i].data(); }
EMSCRIPTEN_KEEPALIVE int rc_result_image_size(int i) { return static_cast<int>(g_result.images[i].size()); }

// The tape files of the image at `path` as images of one tape file each, `prefix`1.mzf and on,
// for timing each alone; their number, 0 when the image does not read.
EMSCRIPTEN_KEEPALIVE int rc_image_split(const char* path, const char* prefix) {
  auto bytes = common::ReadWholeFile(path);
  if (bytes.err) return 0;
  auto image = sonotrack::ReadTapeImage(bytes.value);
  if (image.err) return 0;
  const auto& files = image.value.Files;
  for (size_t i = 0; i < files.size(); ++i) {
    auto one = sonotrack::WriteTapeImage(std::span(&files[i], 1));
    if (one.err) return 0;
    // Written straight into the memory file system: there a staged file, once renamed into
    // place, is refused when opened again (EACCES), and nothing else reads these files.
    std::FILE* f = std::fopen((std::string(prefix) + std::to_string(i + 1) + ".mzf").c_str(), "wb");
    if (!f) return 0;
    const bool written = std::fwrite(one.value.data(), 1, one.value.size(), f) == one.value.size();
    if (std::fclose(f) != 0 || !written) return 0;
  }
  return static_cast<int>(files.size());
}

// What the tape image at `path` holds, as `info` shows it, its playing times those of the
// machine, rate and width of the job begun last; or why it cannot be read.
EMSCRIPTEN_KEEPALIVE const char* rc_image_info(const char* path) {
  job::ConfigDef settings = g_job;
  if (settings.MachineType.empty()) settings.MachineType = std::string(sonotrack::MACHINES[0].Name);
  auto contents = job::ReadImageContents(path, settings);
  if (contents.err) return Hand(contents.err.Message());
  return Hand(job::ImageContentsText(contents.value));
}

// The machines of the table, one name a line, the default first.
EMSCRIPTEN_KEEPALIVE const char* rc_machines() {
  std::string names;
  for (const sonotrack::Machine& m : sonotrack::MACHINES) names += std::string(m.Name) + "\n";
  return Hand(names);
}

}  // extern "C"
