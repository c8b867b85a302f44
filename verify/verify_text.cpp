/*
 * Builds the text report as strings: a head with the recording's path, audio format and machine, a
 * group of lines for each tape file, and a tail with the totals. The three parts are public
 * functions, and FormatRecordingText joins them in that order for a recording already read to its
 * end. Each part creates a Fields writer over its own output string, so the alignment is settled
 * per group and nothing is shared between calls. Text taken from the tape, from paths or from
 * errors goes through PrintableText before it reaches a line.
 */
#include "verify/verify_text.h"

#include <algorithm>
#include <cmath>

#include "sonotrack/format/file_attr.h"

namespace verify {

namespace {

using common::Format;

// Lines of one group: each label padded so that the values start in one column, two blanks
// behind the longest label.
class Fields {
 public:
  // Holds a reference to the caller's string, which must outlive this object; lines land there at
  // once, so the caller may append to the same string before and after.
  Fields(std::string& out, std::string indent, size_t longestLabel)
      : out_(out), indent_(std::move(indent)), width_(longestLabel + 2) {}
  void Add(std::string_view label, std::string_view value) {
    out_ += indent_;
    out_ += label;
    // The indent does not count towards the width. With the tape file labels the width is 18, so
    // "Name:" (5 characters) gets 13 blanks. A label as long as the width or longer gets one
    // blank, since the unsigned subtraction would otherwise give zero or wrap round to a huge
    // count.
    out_.append(label.size() < width_ ? width_ - label.size() : 1, ' ');
    out_ += value;
    out_ += '\n';
  }

 private:
  std::string& out_;
  std::string indent_;
  size_t width_;
};

// sizeof counts the terminating zero of the literal, hence the 1 taken off: 13 here and 16 below.
// A longer label added to either group needs its constant changed, or its value falls out of the
// column.
constexpr size_t kRecordingLabels = sizeof "Machine Type:" - 1;
constexpr size_t kFileLabels = sizeof "Execute Address:" - 1;

const char* SourceText(sonotrack::BlockSource source) {
  switch (source) {
    case sonotrack::BlockSource::FirstCopy: return "from copy 1";
    case sonotrack::BlockSource::SecondCopy: return "from copy 2";
    case sonotrack::BlockSource::Repaired: return "repaired from both copies";
    case sonotrack::BlockSource::None: break;
  }
  return "not recovered";
}

// A machine without a name in the table is shown by its number. Recognition takes precedence;
// "(assumed)" appears only when nothing was recognised and no tape file was found, while a machine
// not recognised but with tape files found is shown bare.
std::string MachineText(const sonotrack::TapeReport& report) {
  std::string name(MachineName(report.Machine));
  if (name.empty()) name = Format("machine %u", report.Machine);
  if (report.MachineDetected) return name + " (recognised)";
  return report.Files.empty() ? name + " (assumed)" : name;
}

// `layout`: what the block was recorded in, where it has one copy by design.
std::string BlockText(const sonotrack::BlockReport& block, bool oneCopy, const std::string& layout) {
  if (oneCopy) {
    return Format("copy 1 %s (one copy: %s); %s", CopyStateText(block.Copies[0].State), layout.c_str(),
                  SourceText(block.Source));
  }
  return Format("copy 1 %s, copy 2 %s; %s", CopyStateText(block.Copies[0].State),
                CopyStateText(block.Copies[1].State), SourceText(block.Source));
}

// Starts with the state and adds only what is there: the position, counts, checksums and pulse
// lengths if the copy was seen at all, then the reason if one was noted.
std::string CopyDetails(const sonotrack::BlockCopyReport& copy) {
  std::string text = CopyStateText(copy.State);
  // Either sign is enough: a copy may span some time on the tape without yielding a byte. With
  // neither, the figures would be zeros that tell nothing.
  const bool seen = copy.BytesRead > 0 || copy.EndSeconds > copy.StartSeconds;
  if (seen) {
    text += Format("; %s-%s; %zu bytes read, %zu bad; checksum read 0x%04X, computed 0x%04X",
                   FormatClock(copy.StartSeconds, 3).c_str(), FormatClock(copy.EndSeconds, 3).c_str(),
                   copy.BytesRead, copy.BadBytes, copy.ChecksumRead, copy.ChecksumComputed);
    text += Format("; short %.1f us, long %.1f us, speed %.3f", copy.Pulses.ShortUs, copy.Pulses.LongUs,
                   copy.Pulses.Speed);
  }
  if (!copy.Reason.empty()) text += "; " + PrintableText(copy.Reason);
  return text;
}

void AddBlock(Fields& fields, std::string_view label, const sonotrack::BlockReport& block, bool oneCopy,
              const std::string& layout, bool verbose) {
  fields.Add(label, BlockText(block, oneCopy, layout));
  if (!verbose) return;
  // The second copy of a block recorded once is left out here, as it is from the summary line
  // above.
  for (size_t i = 0; i < (oneCopy ? 1 : block.Copies.size()); ++i) {
    fields.Add(Format("  Copy %zu:", i + 1), CopyDetails(block.Copies[i]));
  }
}

// Runs of uncertain bytes the text lists; the JSON lists every one.
constexpr size_t kListedRuns = 16;

// One block's uncertain bytes: "body 0x0064-0x0067, 0x02BC (5 of 20000 bytes)".
std::string UncertainBlockText(std::string_view name, const sonotrack::BlockReport& block) {
  if (block.Data.empty()) return Format("%s not found", std::string(name).c_str());
  size_t count = 0;
  // Both ends of a range belong to it, hence the 1 added: 0x0064-0x0067 gives 4 bytes and
  // 0x02BC-0x02BC gives 1, together the 5 of the example. The sum covers all runs, also those
  // beyond the ones listed.
  for (const sonotrack::ByteRange& r : block.Uncertain) count += r.Last - r.First + 1;
  if (count == 0) return Format("%s none", std::string(name).c_str());
  std::string text(name);
  for (size_t i = 0; i < std::min(block.Uncertain.size(), kListedRuns); ++i) {
    const sonotrack::ByteRange& r = block.Uncertain[i];
    text += i == 0 ? " " : ", ";
    text += r.First == r.Last ? Format("0x%04zX", r.First) : Format("0x%04zX-0x%04zX", r.First, r.Last);
  }
  if (block.Uncertain.size() > kListedRuns) {
    return text + Format(", ... (%zu of %zu bytes, in %zu runs)", count, block.Data.size(), block.Uncertain.size());
  }
  return text + Format(" (%zu of %zu bytes)", count, block.Data.size());
}

// Recovered is asked before the data is looked at, because VerifyRun::Add empties the data of a
// recovered body; going by the data alone would report such a body as "not found". A recovered
// header is not mentioned.
std::string UncertainText(const sonotrack::TapeFileReport& file) {
  std::string text;
  if (!file.Header.Recovered()) text = UncertainBlockText("header", file.Header) + "; ";
  return text + (file.Body.Recovered() ? "body none" : UncertainBlockText("body", file.Body));
}

std::string SizeText(uint16_t size) { return size == 1 ? Format("%u byte", size) : Format("%u bytes", size); }

// What a turbo loader or the tape file behind it is: the loader and the tape file it loads, or
// the turbo speed and the loader; "" for a plain tape file.
std::string KindText(const sonotrack::TapeReport& report, size_t index) {
  const sonotrack::TapeFileReport& file = report.Files[index];
  // The partner is printed as it comes, as a tape file number; 0 stands for no partner, and the
  // text then leaves out the reference to the other tape file.
  const size_t partner = TurboPartner(report, index);
  switch (file.Kind) {
    case sonotrack::TapeFileKind::TurboLoader:
      return partner ? Format("turbo loader (loads tape file %zu, %dx)", partner, file.TurboSpeed)
                     : Format("turbo loader (%dx)", file.TurboSpeed);
    case sonotrack::TapeFileKind::Turbo:
      return partner ? Format("%s (loaded by tape file %zu)", TurboText(file).c_str(), partner) : TurboText(file);
    case sonotrack::TapeFileKind::Plain: break;
  }
  return "";
}

// `number` counts from 1 as the reader sees it, so the index into the report's files is one less.
// The lines of the header's fields appear only if a header was recovered, while the block states
// below are given in any case.
void AddTapeFile(std::string& out, const sonotrack::TapeReport& report, size_t number, const sonotrack::TapeFileReport& file,
                 const std::optional<ExtractedImage>& image, bool salvage, bool verbose) {
  out += Format("Tape File %zu at %s\n", number, FormatClock(file.StartSeconds, 1).c_str());
  Fields fields(out, "\t", kFileLabels);
  const bool turbo = file.Kind == sonotrack::TapeFileKind::Turbo;
  if (const std::string kind = KindText(report, number - 1); !kind.empty()) fields.Add("Kind:", kind);
  if (auto h = RecoveredHeader(file, report.Machine)) {
    fields.Add("Attribute:", Format("0x%02X (%s)", h->Attribute, sonotrack::FileAttributeName(h->Attribute)));
    fields.Add("Name:", PrintableText(h->Name));
    fields.Add("Size:", SizeText(h->Size));
    fields.Add("Load Address:", Format("0x%04X", h->LoadAddress));
    fields.Add("Execute Address:", Format("0x%04X", h->ExecuteAddress));
    fields.Add("Comment:", PrintableText(h->Comment.Text));
    if (!h->Comment.IsText) fields.Add("Comment Bytes:", h->Comment.Hex);
    for (const std::string& note : h->Notes) fields.Add("Note:", note);
  }
  // Only where the tape file was read in the other polarity than the recording's first.
  if (file.InvertedPolarity != report.InvertedPolarity) {
    fields.Add("Polarity:", file.InvertedPolarity ? "Inverted" : "Normal");
  }
  // The tape file behind a loader is recorded with each block once, in turbo pulses.
  const std::string layout = turbo ? TurboText(file) : "fast format";
  // The pairs hold pointers so that the blocks, with their data, are not copied. The first pair
  // spells out its type so that the list's element type can be deduced.
  for (const auto& [label, block] : {std::pair<const char*, const sonotrack::BlockReport*>{"Header:", &file.Header},
                                     {"Body:", &file.Body}}) {
    // For a turbo tape file a missing second copy is taken as the design, not as a loss; if a
    // second copy was seen in whatever state, both are shown. For the others OneCopyBlock decides,
    // and `layout` is used only when the result is true.
    const bool oneCopy = turbo ? block->Copies[1].State == sonotrack::CopyState::Missing : OneCopyBlock(report, *block);
    AddBlock(fields, label, *block, oneCopy, layout, verbose);
  }
  if (turbo) {
    fields.Add("Turbo Pulses:", Format("short %.1f us, long %.1f us on the leader; speed %.3f", file.Leader.ShortUs,
                                       file.Leader.LongUs, file.Leader.Speed));
  }
  if (salvage && !Recovered(file)) fields.Add("Uncertain Bytes:", UncertainText(file));
  // An empty optional means there is no image outcome to report, so no line is written. Otherwise
  // a non-empty error marks failure, and Damaged chooses between the salvage and the extraction
  // wording.
  if (image) {
    if (!image->Error.empty()) {
      fields.Add(image->Damaged ? "Not Salvaged:" : "Not Extracted:", PrintableText(image->Error));
    } else {
      std::string path = PrintableText(image->Path);
      fields.Add(image->Damaged ? "Salvaged:" : "Extracted:",
                 image->Overwritten ? path + " (replaced the file there)" : path);
    }
  }
}

}  // namespace

std::string PrintableText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    // Where char is signed, bytes from 0x80 up are negative; the cast makes 0xE9 compare as 233
    // and print as \xe9 rather than as a sign-extended number.
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c < 0x7F) {
      out += ch;
    } else {
      out += Format("\\x%02x", c);
    }
  }
  return out;
}

const char* CopyStateText(sonotrack::CopyState state) {
  switch (state) {
    case sonotrack::CopyState::Ok: return "ok";
    case sonotrack::CopyState::ChecksumMismatch: return "checksum mismatch";
    case sonotrack::CopyState::ChecksumRecordedWrong: return "checksum recorded wrong: every pulse clear";
    case sonotrack::CopyState::CutShort: return "cut short";
    case sonotrack::CopyState::Missing: break;
  }
  return "missing";
}

namespace {

// The lines that need the whole recording: the pulse highs (verbose) and the speed warning.
void AddWholeRecordingLines(Fields& fields, const sonotrack::TapeReport& report, bool verbose) {
  if (verbose) {
    const sonotrack::PulseHistogram& h = report.Histogram;
    fields.Add("Pulse Highs:", Format("short %.1f us, long %.1f us; read point %.1f us", h.ShortPeakUs,
                                      h.LongPeakUs, h.ReadPointUs));
  }
  // An empty warning means there is nothing to warn of, and no line is added.
  if (const std::string warning = SpeedWarning(report); !warning.empty()) fields.Add("Warning:", warning);
}

}  // namespace

std::string FormatRecordingHead(const VerifiedRecording& recording, bool verbose, bool live) {
  const sonotrack::TapeReport& report = recording.Report;
  std::string out;
  Fields top(out, "", kRecordingLabels);
  top.Add("Recording:", PrintableText(recording.Path));
  top.Add("Audio:", DescribeAudioFormat(recording.Format));
  top.Add("Machine Type:", MachineText(report));
  top.Add("Polarity:", report.InvertedPolarity ? "Inverted" : "Normal");
  if (!live) AddWholeRecordingLines(top, report, verbose);
  out += '\n';
  return out;
}

// `index` counts from 0 and must be within the report's files; it is not checked. Images may hold
// fewer entries than there are files, in which case the tape file is printed without an image
// line.
std::string FormatTapeFileText(const VerifiedRecording& recording, size_t index, bool verbose) {
  std::string out;
  const std::optional<ExtractedImage> none;
  AddTapeFile(out, recording.Report, index + 1, recording.Report.Files[index],
              index < recording.Images.size() ? recording.Images[index] : none, recording.Salvage, verbose);
  out += '\n';
  return out;
}

std::string FormatRecordingTail(const VerifiedRecording& recording, bool verbose, bool live) {
  const sonotrack::TapeReport& report = recording.Report;
  std::string out;
  if (report.Files.empty()) out += "No tape file found.\n\n";
  Fields totals(out, "", kRecordingLabels);
  // `live` must be the same here as in the call for the head: the head writes these lines when it
  // is false, the tail when it is true, so that they appear exactly once.
  if (live) AddWholeRecordingLines(totals, report, verbose);
  totals.Add("Playing Time:", FormatClock(report.LengthSeconds, 0));
  totals.Add("Tape Files:", std::to_string(report.Files.size()));
  totals.Add("Recovered:", std::to_string(RecoveredCount(report)));
  return out;
}

std::string FormatRecordingText(const VerifiedRecording& recording, bool verbose) {
  std::string out = FormatRecordingHead(recording, verbose, false);
  for (size_t i = 0; i < recording.Report.Files.size(); ++i) out += FormatTapeFileText(recording, i, verbose);
  return out + FormatRecordingTail(recording, verbose, false);
}

}  // namespace verify
