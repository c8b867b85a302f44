/*
 * Turns the verified recordings into one JSON document, going down from the run to each recording,
 * its tape files, their header and body blocks and the copies of each block. All the helpers
 * append to the same writer, so the order of the calls is the order of the document, and each
 * helper must close what it opened before it returns. Some keys are left out where they do not
 * apply, others stay with a null value, and readers of the document may depend on which is which.
 */
#include "verify/verify_json.h"

#include <cmath>

#include "verify/json_writer.h"
#include "sonotrack/format/file_attr.h"
#include "verify/verify_text.h"

namespace verify {

namespace {

// Times to the microsecond, pulse lengths to a hundredth of a microsecond: enough for any
// reader of the document, without the noise of the last binary digits.
double Rounded(double value, double scale) { return std::round(value * scale) / scale; }
double Seconds(double s) { return Rounded(s, 1e6); }
double Micros(double us) { return Rounded(us, 100); }

// These texts are part of the document's format. None leaves the switch, so it shares the final
// return with any value not listed.
const char* SourceName(sonotrack::BlockSource source) {
  switch (source) {
    case sonotrack::BlockSource::FirstCopy: return "copy 1";
    case sonotrack::BlockSource::SecondCopy: return "copy 2";
    case sonotrack::BlockSource::Repaired: return "repaired";
    case sonotrack::BlockSource::None: break;
  }
  return "none";
}

// Noise leaves the switch and shares the final return, so a kind without a case of its own is also
// reported as noise.
const char* EventName(sonotrack::TapeEventKind kind) {
  switch (kind) {
    case sonotrack::TapeEventKind::Gap: return "gap";
    case sonotrack::TapeEventKind::TapeMark: return "tape mark";
    case sonotrack::TapeEventKind::HeaderCopy: return "header copy";
    case sonotrack::TapeEventKind::BodyCopy: return "body copy";
    case sonotrack::TapeEventKind::Silence: return "silence";
    case sonotrack::TapeEventKind::Noise: break;
  }
  return "noise";
}

// The kinds of region that stand for a block copy, the only ones whose state is written.
bool IsCopy(sonotrack::TapeEventKind kind) {
  return kind == sonotrack::TapeEventKind::HeaderCopy || kind == sonotrack::TapeEventKind::BodyCopy;
}

// Writes one header or body block as an object. When both `turbo` and `oneCopy` hold, the layout
// is given as turbo. The salvage keys appear only for a block that was not recovered, and only
// when salvage was asked for.
void WriteBlock(JsonWriter& w, const sonotrack::BlockReport& block, bool oneCopy, bool turbo, bool salvage) {
  w.BeginObject();
  w.Key("recovered").Bool(block.Recovered());
  w.Key("source").String(SourceName(block.Source));
  // "fast": recorded once, so the second copy below is missing by design; "turbo": the same, in
  // turbo pulses behind a loader.
  w.Key("layout").String(turbo ? "turbo" : oneCopy ? "fast" : "standard");
  w.Key("copies").BeginArray();
  for (const sonotrack::BlockCopyReport& c : block.Copies) {
    w.BeginObject();
    w.Key("state").String(CopyStateText(c.State));
    w.Key("start_seconds").Number(Seconds(c.StartSeconds));
    w.Key("end_seconds").Number(Seconds(c.EndSeconds));
    w.Key("bytes_read").Integer(static_cast<int64_t>(c.BytesRead));
    w.Key("bad_bytes").Integer(static_cast<int64_t>(c.BadBytes));
    w.Key("checksum_read").Integer(c.ChecksumRead);
    w.Key("checksum_computed").Integer(c.ChecksumComputed);
    w.Key("short_pulse_us").Number(Micros(c.Pulses.ShortUs));
    w.Key("long_pulse_us").Number(Micros(c.Pulses.LongUs));
    // The speed is a ratio near 1, so it keeps four decimals: 1.03456 is written as 1.0346.
    w.Key("speed").Number(Rounded(c.Pulses.Speed, 1e4));
    w.Key("reason").String(c.Reason);
    w.EndObject();
  }
  w.EndArray();
  if (salvage && !block.Recovered()) {
    // The best reading's bytes no frame read soundly, as [first, last] offsets in the block.
    size_t count = 0;
    // Both ends of a range belong to it, hence the + 1: a range from 10 to 12 counts 3 bytes.
    for (const sonotrack::ByteRange& r : block.Uncertain) count += r.Last - r.First + 1;
    w.Key("bytes_found").Integer(static_cast<int64_t>(block.Data.size()));
    w.Key("uncertain_bytes").Integer(static_cast<int64_t>(count));
    w.Key("uncertain").BeginArray();
    for (const sonotrack::ByteRange& r : block.Uncertain) {
      // Each pair stays on one line, as [10, 12], while the list around it gives every pair a line
      // of its own.
      w.BeginInlineArray();
      w.Integer(static_cast<int64_t>(r.First)).Integer(static_cast<int64_t>(r.Last));
      w.EndArray();
    }
    w.EndArray();
  }
  w.EndObject();
}

// Writes one tape file as an object. `number` counts from 1, as do the partner numbers written for
// turbo tapes. An empty `image` means nothing was extracted for this file, and the "extracted" key
// is then left out.
void WriteTapeFile(JsonWriter& w, const sonotrack::TapeReport& report, size_t number,
                   const sonotrack::TapeFileReport& file,
                   const std::optional<ExtractedImage>& image, bool salvage) {
  w.BeginObject();
  w.Key("number").Integer(static_cast<int64_t>(number));
  w.Key("start_seconds").Number(Seconds(file.StartSeconds));
  w.Key("recovered").Bool(Recovered(file));
  // Only where the tape file was read in the other polarity than the recording's.
  if (file.InvertedPolarity != report.InvertedPolarity) w.Key("inverted_polarity").Bool(file.InvertedPolarity);
  const bool turbo = file.Kind == sonotrack::TapeFileKind::Turbo;
  if (file.Kind != sonotrack::TapeFileKind::Plain) {
    // Only on turbo tapes: a loader, or the tape file behind it, with the speed and the other.
    w.Key("kind").String(turbo ? "turbo" : "turbo loader");
    w.Key("turbo_speed").Integer(file.TurboSpeed);
    // TurboPartner takes an index from 0 but answers with a number from 1, so 0 is free to mean no
    // partner. For a loader with number 3 in front of a turbo file, it is called with 2 and
    // returns 4.
    const size_t partner = TurboPartner(report, number - 1);
    // The key names the direction of the link: a loader "loads" its partner, a turbo file has a
    // "loader". It is written with null when the partner is absent.
    w.Key(turbo ? "loader" : "loads");
    if (partner) {
      w.Integer(static_cast<int64_t>(partner));
    } else {
      w.Null();
    }
    if (turbo) {
      w.Key("leader").BeginObject();
      w.Key("short_pulse_us").Number(Micros(file.Leader.ShortUs));
      w.Key("long_pulse_us").Number(Micros(file.Leader.LongUs));
      w.Key("speed").Number(Rounded(file.Leader.Speed, 1e4));
      w.EndObject();
    }
  }
  // The header fields appear together or not at all: when the header was not recovered, none of
  // these keys is written, not even as null.
  if (auto h = RecoveredHeader(file, report.Machine)) {
    w.Key("attribute").Integer(h->Attribute);
    w.Key("attribute_name").String(sonotrack::FileAttributeName(h->Attribute));
    w.Key("name").String(h->Name);
    w.Key("size").Integer(h->Size);
    w.Key("load_address").Integer(h->LoadAddress);
    w.Key("execute_address").Integer(h->ExecuteAddress);
    w.Key("comment").String(h->Comment.Text);
    w.Key("comment_is_text").Bool(h->Comment.IsText);
    // Null when the comment could be given as text, so the hex form appears only where "comment"
    // alone does not settle the bytes.
    w.Key("comment_hex");
    if (h->Comment.IsText) {
      w.Null();
    } else {
      w.String(h->Comment.Hex);
    }
    w.Key("notes").BeginArray();
    for (const std::string& note : h->Notes) w.String(note);
    w.EndArray();
  }
  w.Key("header");
  WriteBlock(w, file.Header, OneCopyBlock(report, file.Header), turbo, salvage);
  w.Key("body");
  WriteBlock(w, file.Body, OneCopyBlock(report, file.Body), turbo, salvage);
  if (image) {
    // The path is written for a failed image too, so the reader can see which file the error is
    // about. "written" is derived from the error being empty, and the two cannot disagree.
    w.Key("extracted").BeginObject();
    w.Key("path").String(image->Path);
    w.Key("written").Bool(image->Error.empty());
    w.Key("overwritten").Bool(image->Overwritten);
    if (image->Damaged) w.Key("damaged").Bool(true);
    w.Key("error");
    if (image->Error.empty()) {
      w.Null();
    } else {
      w.String(image->Error);
    }
    w.EndObject();
  }
  w.EndObject();
}

// The key is always written, with null for success, so a reader can test it without first checking
// that it exists.
void WriteError(JsonWriter& w, const common::Error& err) {
  w.Key("error");
  if (err) {
    w.String(err.Message());
  } else {
    w.Null();
  }
}

void WriteRecording(JsonWriter& w, const VerifiedRecording& rec) {
  const sonotrack::TapeReport& r = rec.Report;
  // Worked out once and used for both "ok" and "error", which keeps the two in step.
  const common::Error verdict = Verdict(rec);
  w.BeginObject();
  w.Key("path").String(rec.Path);
  w.Key("ok").Bool(!verdict);
  WriteError(w, verdict);
  // Without a reading there is no format or report to show, so the object ends after its path and
  // verdict. It has to be closed here, or the next recording would be nested inside it.
  if (rec.ReadError) {
    w.EndObject();
    return;
  }
  w.Key("audio").BeginObject();
  w.Key("container").String(rec.Format.Container);
  w.Key("encoding").String(rec.Format.Encoding);
  w.Key("sample_rate").Integer(rec.Format.SampleRate);
  w.Key("channels").Integer(rec.Format.Channels);
  w.EndObject();
  w.Key("length_seconds").Number(Seconds(r.LengthSeconds));
  w.Key("machine").String(MachineName(r.Machine));
  w.Key("machine_recognised").Bool(r.MachineDetected);
  w.Key("inverted_polarity").Bool(r.InvertedPolarity);
  w.Key("speed_warning");
  // SpeedWarning answers with an empty text when there is nothing to warn of; the document says
  // null instead.
  if (const std::string warning = SpeedWarning(r); !warning.empty()) {
    w.String(warning);
  } else {
    w.Null();
  }
  w.Key("tape_files").BeginArray();
  for (size_t i = 0; i < r.Files.size(); ++i) {
    // Images can be shorter than Files, as when nothing was extracted, so the index is checked
    // below. `none` is const like the elements of `rec.Images`, which lets the conditional pass a
    // reference instead of copying the image.
    const std::optional<ExtractedImage> none;
    WriteTapeFile(w, r, i + 1, r.Files[i], i < rec.Images.size() ? rec.Images[i] : none, rec.Salvage);
  }
  w.EndArray();
  w.Key("recovered").Integer(static_cast<int64_t>(RecoveredCount(r)));
  w.Key("events").BeginArray();
  for (const sonotrack::TapeEvent& e : r.Events) {
    w.BeginObject();
    w.Key("kind").String(EventName(e.Kind));
    w.Key("start_seconds").Number(Seconds(e.StartSeconds));
    w.Key("end_seconds").Number(Seconds(e.EndSeconds));
    // Other regions have no copy to judge, so the key is left out for them.
    if (IsCopy(e.Kind)) w.Key("state").String(CopyStateText(e.State));
    w.EndObject();
  }
  w.EndArray();
  const sonotrack::PulseHistogram& h = r.Histogram;
  w.Key("pulse_histogram").BeginObject();
  w.Key("bin_us").Number(Micros(h.BinUs));
  w.Key("short_peak_us").Number(Micros(h.ShortPeakUs));
  w.Key("long_peak_us").Number(Micros(h.LongPeakUs));
  w.Key("read_point_us").Number(Micros(h.ReadPointUs));
  // One number per bin, kept on one line because a line for each would swell the document. Bin i
  // starts at i times the bin width.
  w.Key("counts").BeginInlineArray();
  for (uint64_t c : h.Counts) w.Integer(static_cast<int64_t>(c));
  w.EndArray();
  w.EndObject();
  w.EndObject();
}

}  // namespace

// `verdict` speaks for the whole run and comes from the caller, while each recording's own verdict
// is worked out in WriteRecording.
std::string RecordingsToJson(const std::vector<VerifiedRecording>& recordings, const common::Error& verdict) {
  JsonWriter w;
  w.BeginObject();
  w.Key("ok").Bool(!verdict);
  WriteError(w, verdict);
  w.Key("recordings").BeginArray();
  for (const VerifiedRecording& rec : recordings) WriteRecording(w, rec);
  w.EndArray();
  w.EndObject();
  return w.Text();
}

}  // namespace verify
