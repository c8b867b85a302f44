/*
 * Draws the verified recordings as one SVG picture, a panel for each, stacked from top to bottom.
 * A panel shows a title line, a histogram of pulse lengths and a strip of the tape's regions over
 * time; a recording that could not be read gets a short panel with its error. The total height is
 * added up first because the SVG element states it, and the panels are then drawn with the same
 * heights. Drawing goes through Panel, which shifts positions to the panel's top and appends
 * elements to the shared string, so what is drawn later lies over what came before.
 */
#include "verify/verify_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "verify/verify_text.h"

namespace verify {

namespace {

using common::Format;

constexpr double kWidth = 960;
constexpr double kLeft = 60;   // room for the axis labels
constexpr double kRight = 20;
// 960 - 60 - 20 = 880 units, shared by the histogram and the strip.
constexpr double kPlotWidth = kWidth - kLeft - kRight;
constexpr double kHistogramHeight = 160;
constexpr double kStripHeight = 36;

// One colour per region kind and copy state, shared by the strip and its legend.
struct Swatch {
  const char* label;
  const char* colour;
};
constexpr Swatch kGap{"gap", "#c8c8c8"};
constexpr Swatch kTapeMark{"tape mark", "#9467bd"};
constexpr Swatch kCopyOk{"copy ok", "#2ca02c"};
constexpr Swatch kCopyChecksum{"checksum mismatch", "#ff7f0e"};
constexpr Swatch kCopyCut{"cut short", "#d62728"};
constexpr Swatch kCopyMissing{"missing", "#000000"};
constexpr Swatch kNoise{"noise", "#e7ba52"};
constexpr Swatch kSilence{"silence", "#ffffff"};
// The legend is drawn in this order. A new swatch must be added here as well, or its colour goes
// unexplained.
constexpr Swatch kLegend[] = {kGap, kTapeMark, kCopyOk, kCopyChecksum, kCopyCut, kCopyMissing, kNoise, kSilence};

constexpr const char* kShortColour = "#1f77b4";
constexpr const char* kLongColour = "#ff7f0e";
constexpr const char* kReadPointColour = "#d62728";

// Both kinds of checksum trouble share one colour; the tooltip in the strip still tells them apart
// by the state's own text.
const Swatch& CopySwatch(sonotrack::CopyState state) {
  switch (state) {
    case sonotrack::CopyState::Ok: return kCopyOk;
    case sonotrack::CopyState::ChecksumMismatch:
    case sonotrack::CopyState::ChecksumRecordedWrong: return kCopyChecksum;
    case sonotrack::CopyState::CutShort: return kCopyCut;
    case sonotrack::CopyState::Missing: break;
  }
  return kCopyMissing;
}

// How one region of the tape is drawn. `name` is kept apart from the swatch's label because a copy
// is coloured by its state but named as header or body. The pointer refers to one of the constants
// above, so a Region can be copied freely.
struct Region {
  const Swatch* swatch;
  const char* name;
  double height;  // share of the strip's height: copies full, the rest lower
};

Region RegionOf(const sonotrack::TapeEvent& e) {
  using K = sonotrack::TapeEventKind;
  switch (e.Kind) {
    case K::Gap: return {&kGap, "gap", 0.5};
    case K::TapeMark: return {&kTapeMark, "tape mark", 0.75};
    case K::HeaderCopy: return {&CopySwatch(e.State), "header copy", 1.0};
    case K::BodyCopy: return {&CopySwatch(e.State), "body copy", 1.0};
    case K::Silence: return {&kSilence, "silence", 0.25};
    case K::Noise: break;
  }
  return {&kNoise, "noise", 0.25};
}

// The sign of microseconds, as the pictures write it.
constexpr const char* kMicroseconds = "&#181;s";

// "1 pulse", "2 pulses".
std::string Counted(uint64_t n, const char* one, const char* many) {
  return Format("%llu %s", static_cast<unsigned long long>(n), n == 1 ? one : many);
}

// A count as the scale writes it: 1, 10, 100, 1k, 10k, 100k, 1M, ...
std::string CountLabel(uint64_t n) {
  // The division drops the remainder, which suits the powers of ten the scale passes in; 2500
  // would come out as 2k.
  if (n >= 1000000) return Format("%lluM", static_cast<unsigned long long>(n / 1000000));
  if (n >= 1000) return Format("%lluk", static_cast<unsigned long long>(n / 1000));
  return Format("%llu", static_cast<unsigned long long>(n));
}

// A step of 1, 2 or 5 times a power of ten that cuts `range` into at most `ticks` parts.
double NiceStep(double range, int ticks) {
  // The range must be above zero, since its logarithm is taken. For 940 in 10 parts, the raw step
  // is 94 and the power 10; 10, 20 and 50 are too small, so the step is 100.
  const double raw = range / ticks;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0, 10.0}) {
    if (m * power >= raw) return m * power;
  }
  // Reached only if rounding leaves ten times the power just below the raw step.
  return 10 * power;
}

// Steps for a time axis, in seconds, labelled as m:ss.
double TimeStep(double seconds) {
  // Takes the first step that gives at most 12 parts. For 1800 s, 120 would give 15 parts, so the
  // step is 300 with 6. Above 7200 s the step stays at 1200, and the number of labels grows with
  // the length.
  for (double s : {1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 60.0, 120.0, 300.0, 600.0}) {
    if (seconds / s <= 12) return s;
  }
  return 1200;
}

// Appends SVG elements to a string it does not own, which must outlive it. Callers give y from the
// panel's top. `extra` is put in as written, so it must be valid attributes starting with a blank.
class Panel {
 public:
  Panel(std::string& out, double top) : out_(out), top_(top) {}

  void Text(double x, double y, std::string_view text, const char* extra = "") {
    // Text is escaped here, so a character reference such as the micro sign must go through
    // Markup, or its ampersand would be escaped and shown literally.
    Markup(x, y, XmlText(text), extra);
  }
  // A text already written as XML (escaped, with character references).
  void Markup(double x, double y, const std::string& xml, const char* extra = "") {
    out_ += Format("<text x=\"%.1f\" y=\"%.1f\"%s>%s</text>\n", x, top_ + y, extra, xml.c_str());
  }
  // `title`, the tooltip, is XML already (escaped, with character references).
  void Rect(double x, double y, double w, double h, const char* fill, const std::string& title = "",
            const char* extra = "") {
    // A width below 0.5 is raised to 0.5, so that a very short region of a long tape can still be
    // seen.
    out_ += Format("<rect x=\"%.2f\" y=\"%.1f\" width=\"%.2f\" height=\"%.1f\" fill=\"%s\"%s>", x, top_ + y,
                   std::max(w, 0.5), h, fill, extra);
    if (!title.empty()) out_ += "<title>" + title + "</title>";
    out_ += "</rect>\n";
  }
  void Line(double x1, double y1, double x2, double y2, const char* stroke, const char* extra = "") {
    out_ += Format("<line x1=\"%.2f\" y1=\"%.1f\" x2=\"%.2f\" y2=\"%.1f\" stroke=\"%s\"%s/>\n", x1, top_ + y1, x2,
                   top_ + y2, stroke, extra);
  }

 private:
  std::string& out_;
  double top_;
};

// Draws the pulse histogram with its scales, marks and legend. `y0` is the top of the plot area,
// while the title sits above it and the axis labels and legend below, so the caller must leave
// room on both sides.
void DrawHistogram(Panel& p, double y0, const sonotrack::PulseHistogram& h) {
  const double bottom = y0 + kHistogramHeight;
  p.Text(kLeft, y0 - 6, "High part of each pulse: its rising edge to its falling edge (count on a log scale)", " font-weight=\"bold\"");
  p.Rect(kLeft, y0, kPlotWidth, kHistogramHeight, "#fafafa", "", " stroke=\"#888888\"");
  // The width is a divisor further down, so a histogram without one is drawn as if its bins were
  // 10 wide.
  const double bin = h.BinUs > 0 ? h.BinUs : 10;
  // Up to twice the longest mark, so both peaks and the read point sit well inside.
  double maxUs = 2 * std::max({h.ShortPeakUs, h.LongPeakUs, h.ReadPointUs});
  // With no peaks or read point to go by, the axis covers all the bins, and at least one.
  if (maxUs <= 0) maxUs = bin * static_cast<double>(std::max<size_t>(h.Counts.size(), 1));
  // At least ten bins are spanned, so small marks cannot stretch a few bars over the whole plot.
  maxUs = std::max(maxUs, 10 * bin);
  // With the longest mark at 470 and bins of 10, the axis ends at 940 and 94 bins are shown.
  // Pulses in later bins are only counted, and do not affect the height of the bars.
  const auto shown = std::min(h.Counts.size(), static_cast<size_t>(std::ceil(maxUs / bin)));
  uint64_t peak = 0;
  uint64_t beyond = 0;
  for (size_t i = 0; i < h.Counts.size(); ++i) {
    if (i < shown) {
      peak = std::max(peak, h.Counts[i]);
    } else {
      beyond += h.Counts[i];
    }
  }
  auto x = [&](double us) { return kLeft + us / maxUs * kPlotWidth; };
  // The peak is taken as at least 1, since log10(1) is 0 and the heights are divided by this.
  // Adding 1 to each count puts an empty bin at height 0 and still shows a single pulse. With a
  // peak of 999 the divisor is 3, so a count of 9 reaches a third of 156, which is 52.
  const double logPeak = std::log10(1 + static_cast<double>(std::max<uint64_t>(peak, 1)));
  auto height = [&](uint64_t count) {
    return std::log10(1 + static_cast<double>(count)) / logPeak * (kHistogramHeight - 4);
  };
  for (size_t i = 0; i < shown; ++i) {
    if (h.Counts[i] == 0) continue;
    const double from = static_cast<double>(i) * bin;
    const double bar = height(h.Counts[i]);
    // y grows downwards in SVG, so a bar starts at its top edge, its own height above the bottom
    // line.
    p.Rect(x(from), bottom - bar, x(from + bin) - x(from), bar, "#7f7f7f",
           Format("%.0f-%.0f %s: ", from, from + bin, kMicroseconds) + Counted(h.Counts[i], "pulse", "pulses"));
  }
  // The count scale: powers of ten up to the highest bar, on the log scale the bars use.
  for (uint64_t count = 1; count <= std::max<uint64_t>(peak, 1); count *= 10) {
    const double y = bottom - height(count);
    p.Line(kLeft - 4, y, kLeft, y, "#444444");
    p.Text(kLeft - 6, y + 4, CountLabel(count), " text-anchor=\"end\" font-size=\"11\"");
    // Stops before the next multiplication by ten would wrap around.
    if (count > UINT64_MAX / 10) break;
  }
  p.Text(14, y0 + kHistogramHeight / 2, "pulses",
         Format(" text-anchor=\"middle\" font-size=\"11\" transform=\"rotate(-90 14 %.1f)\"",
                y0 + kHistogramHeight / 2 + 0.0)
             .c_str());
  const double step = NiceStep(maxUs, 10);
  // The small allowance keeps the last tick when adding up the steps has rounded slightly past the
  // end.
  for (double us = 0; us <= maxUs + 1e-9; us += step) {
    p.Line(x(us), bottom, x(us), bottom + 4, "#444444");
    p.Text(x(us), bottom + 16, Format("%.0f", us), " text-anchor=\"middle\" font-size=\"11\"");
  }
  p.Markup(kLeft + kPlotWidth, bottom + 30, std::string(kMicroseconds) + " after the rising edge",
           " text-anchor=\"end\" font-size=\"11\"");
  if (beyond > 0) {
    // Above the plot, beside its title: nothing is drawn over the bars.
    p.Text(kLeft + kPlotWidth, y0 - 6, Counted(beyond, "longer pulse", "longer pulses") + " not shown",
           " text-anchor=\"end\" font-size=\"11\"");
  }
  struct Marker {
    double us;
    const char* colour;
    const char* dash;
    const char* label;
  } markers[] = {{h.ShortPeakUs, kShortColour, "", "short peak"},
                 {h.LongPeakUs, kLongColour, "", "long peak"},
                 {h.ReadPointUs, kReadPointColour, " stroke-dasharray=\"5,3\"", "read point"}};
  // The lines are labelled in a legend below the axis, never over the bars.
  double legendX = kLeft;
  for (const Marker& m : markers) {
    // A mark of 0 was not found; it gets no line and takes no room in the legend.
    if (m.us <= 0 || m.us > maxUs) continue;
    p.Line(x(m.us), y0, x(m.us), bottom, m.colour, Format(" stroke-width=\"2\"%s", m.dash).c_str());
    p.Line(legendX, bottom + 26, legendX + 16, bottom + 26, m.colour, Format(" stroke-width=\"3\"%s", m.dash).c_str());
    const std::string label = XmlText(Format("%s %.1f", m.label, m.us)) + " " + kMicroseconds;
    p.Markup(legendX + 20, bottom + 30, label, Format(" font-size=\"11\" fill=\"%s\"", m.colour).c_str());
    // The text's width is estimated at 6.2 per character, with 9 characters allowed for the number
    // and unit. "short peak" moves the next entry on by 20 + 6.2 * 19 + 16 = 153.8.
    legendX += 20 + 6.2 * static_cast<double>(std::string_view(m.label).size() + 9) + 16;
  }
}

// Draws the regions of the tape along a time axis, with the tape file numbers above and the colour
// legend below. `y0` is the top of the strip itself.
void DrawStrip(Panel& p, double y0, const VerifiedRecording& rec) {
  const sonotrack::TapeReport& r = rec.Report;
  // A recording without a length gets 1 s, which keeps the division in x valid.
  const double length = r.LengthSeconds > 0 ? r.LengthSeconds : 1;
  // Times outside the recording are held at the strip's edges. In a recording of 600 s, 150 s lies
  // at 60 + 0.25 * 880 = 280.
  auto x = [&](double s) { return kLeft + std::clamp(s / length, 0.0, 1.0) * kPlotWidth; };
  p.Text(kLeft, y0 - 20, "The tape over time", " font-weight=\"bold\"");
  for (size_t i = 0; i < r.Files.size(); ++i) {
    // A turbo loader and the tape file behind it are marked as such.
    const sonotrack::TapeFileReport& f = r.Files[i];
    const std::string label = f.Kind == sonotrack::TapeFileKind::TurboLoader ? Format("%zu loader", i + 1)
                              : f.Kind == sonotrack::TapeFileKind::Turbo
                                  ? Format("%zu %s", i + 1, TurboText(f).c_str())
                                  : Format("%zu", i + 1);
    p.Text(x(f.StartSeconds), y0 - 4, label, " font-size=\"11\"");
  }
  p.Rect(kLeft, y0, kPlotWidth, kStripHeight, "#ffffff", "", " stroke=\"#888888\"");
  for (const sonotrack::TapeEvent& e : r.Events) {
    const Region region = RegionOf(e);
    const double h = kStripHeight * region.height;
    const bool copy = e.Kind == sonotrack::TapeEventKind::HeaderCopy || e.Kind == sonotrack::TapeEventKind::BodyCopy;
    std::string title = Format("%s %s-%s", region.name, FormatClock(e.StartSeconds, 3).c_str(),
                               FormatClock(e.EndSeconds, 3).c_str());
    if (copy) title += std::string(": ") + CopyStateText(e.State);
    // Lower regions are centred in the strip: a gap is 18 high and starts 9 below the top.
    p.Rect(x(e.StartSeconds), y0 + (kStripHeight - h) / 2, x(e.EndSeconds) - x(e.StartSeconds), h,
           region.swatch->colour, XmlText(title));
  }
  const double bottom = y0 + kStripHeight;
  const double step = TimeStep(length);
  for (double s = 0; s <= length + 1e-9; s += step) {
    p.Line(x(s), bottom, x(s), bottom + 4, "#444444");
    p.Text(x(s), bottom + 16, FormatClock(s, 0), " text-anchor=\"middle\" font-size=\"11\"");
  }
  double lx = kLeft;
  const double ly = bottom + 32;
  for (const Swatch& s : kLegend) {
    p.Rect(lx, ly, 12, 12, s.colour, "", " stroke=\"#888888\"");
    p.Text(lx + 16, ly + 10, s.label, " font-size=\"11\"");
    // Again an estimated text width: "gap" moves the next entry on by 22 + 6.5 * 3 = 41.5. A
    // longer label needs no change here, but the row is not wrapped.
    lx += 22 + 6.5 * static_cast<double>(std::string_view(s.label).size());
  }
}

// 380 in all. The terms repeat the offsets DrawRecording passes for the histogram (54) and the
// strip (284), so change them together. The strip's legend ends at 284 + 36 + 32 + 12 = 364,
// inside the panel.
constexpr double kPanelHeight = 24 + 30 + kHistogramHeight + 40 + 30 + kStripHeight + 60;
constexpr double kErrorPanelHeight = 60;

// Draws one panel starting at `top`. The early return for a read error goes with the smaller panel
// height PlotRecordings reserves for it.
void DrawRecording(std::string& out, double top, const VerifiedRecording& rec) {
  Panel p(out, top);
  if (rec.ReadError) {
    p.Text(10, 24, rec.Path, " font-weight=\"bold\"");
    p.Text(10, 44, rec.ReadError.Message(), " fill=\"#d62728\"");
    return;
  }
  const sonotrack::TapeReport& r = rec.Report;
  std::string machine(MachineName(r.Machine));
  p.Text(10, 24,
         Format("%s: %s, %s, %s, %zu recovered", rec.Path.c_str(), machine.c_str(),
                FormatClock(r.LengthSeconds, 0).c_str(), Counted(r.Files.size(), "tape file", "tape files").c_str(),
                RecoveredCount(r)),
         " font-weight=\"bold\" font-size=\"14\"");
  DrawHistogram(p, 24 + 30, r.Histogram);
  DrawStrip(p, 24 + 30 + kHistogramHeight + 40 + 30, rec);
}

}  // namespace

// Makes a text fit for element content and for attributes in double quotes. The apostrophe is left
// as it is, so the result must not go into an attribute in single quotes.
std::string XmlText(std::string_view text) {
  std::string out;
  for (char c : PrintableText(text)) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string PlotRecordings(const std::vector<VerifiedRecording>& recordings) {
  double height = 0;
  // The same choice of height is made again when `top` moves on below. If the two differed, the
  // last panels would be cut off or leave a blank. Two recordings read and one failed give 2 * 380
  // + 60 = 820.
  for (const VerifiedRecording& rec : recordings) height += rec.ReadError ? kErrorPanelHeight : kPanelHeight;
  std::string out = Format(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" viewBox=\"0 0 %.0f %.0f\" "
      "font-family=\"sans-serif\" font-size=\"12\">\n",
      kWidth, height, kWidth, height);
  // SVG has no background of its own, so a white one is drawn first, beneath everything else.
  out += Format("<rect x=\"0\" y=\"0\" width=\"%.0f\" height=\"%.0f\" fill=\"#ffffff\"/>\n", kWidth, height);
  double top = 0;
  for (const VerifiedRecording& rec : recordings) {
    DrawRecording(out, top, rec);
    top += rec.ReadError ? kErrorPanelHeight : kPanelHeight;
  }
  out += "</svg>\n";
  return out;
}

}  // namespace verify
