// The picture of verify's report: a well-formed SVG document (read back with Python's XML
// parser) with the histogram, its peaks and read point, every region of the tape coloured by its
// kind and state, and the legend.
#include "verify/verify_plot.h"

#include <gtest/gtest.h>

#include "tests/verify/report_fixtures.h"
#include "tests/support/run_binary.h"

namespace {

// Parses the document given as the first argument and prints what a reader of the picture sees:
// the texts, the tooltips of the regions and bars with their colours, the marker lines.
constexpr const char* kDescribe = R"(import sys, xml.dom.minidom
doc = xml.dom.minidom.parseString(sys.argv[1].encode('utf-8'))
svg = doc.documentElement
print(svg.tagName, svg.getAttribute('xmlns'), svg.getAttribute('width'), svg.getAttribute('height'))
def text(node):
    return ''.join(c.data for c in node.childNodes if c.nodeType == c.TEXT_NODE)
for t in svg.getElementsByTagName('text'):
    print('text', text(t))
for r in svg.getElementsByTagName('rect'):
    titles = r.getElementsByTagName('title')
    if titles:
        print('rect', r.getAttribute('fill'), text(titles[0]))
for l in svg.getElementsByTagName('line'):
    if l.getAttribute('stroke-width') == '2':
        print('marker', l.getAttribute('stroke'), l.getAttribute('x1'), l.getAttribute('stroke-dasharray'))
)";

std::string Describe(const std::string& svg) {
  const auto r = testing_support::RunPython(kDescribe, {svg});
  EXPECT_EQ(r.status, 0) << r.err << svg;
  return r.out;
}

bool Has(const std::string& haystack, const std::string& line) {
  return haystack.find("\n" + line + "\n") != std::string::npos;
}

TEST(VerifyPlot, DrawsTheHistogramWithItsPeaksAndTheReadPoint) {
  const std::string d = Describe(verify::PlotRecordings({verify_test::TwoGoodOneLost()}));
  EXPECT_EQ(d.substr(0, d.find('\n')), "svg http://www.w3.org/2000/svg 960 380");
  for (const char* line : {
           "text tapes/side-a.wav: mz-700, 1:35, 3 tape files, 2 recovered",
           "text High part of each pulse: its rising edge to its falling edge (count on a log scale)",
           "rect #7f7f7f 240-250 \u00b5s: 70000 pulses",
           "rect #7f7f7f 250-260 \u00b5s: 90000 pulses",
           "rect #7f7f7f 490-500 \u00b5s: 3000 pulses",
           "rect #7f7f7f 500-510 \u00b5s: 4000 pulses",
           "text short peak 249.4 \u00b5s",
           "text long peak 499.1 \u00b5s",
           "text read point 368.3 \u00b5s",
           "text 7 longer pulses not shown",  // the bin at 1100 us lies beyond twice the long peak
           "text \u00b5s after the rising edge",
           // The count scale, powers of ten up to the highest bar (90000 pulses).
           "text pulses", "text 1", "text 10", "text 100", "text 1k", "text 10k",
           // x = 60 + us / 998.2 * 880
           "marker #1f77b4 279.87 ",
           "marker #ff7f0e 500.00 ",
           "marker #d62728 384.69 5,3",
       }) {
    EXPECT_TRUE(Has(d, line)) << line << "\n" << d;
  }
}

// No text stands on the histogram's bars: every text that begins inside the plot's box is the
// count of pulses not shown, at its top right, clear of the bars' tops.
constexpr const char* kTextsInPlot = R"(import sys, xml.dom.minidom
svg = xml.dom.minidom.parseString(sys.argv[1].encode('utf-8')).documentElement
box = [r for r in svg.getElementsByTagName('rect') if r.getAttribute('fill') == '#fafafa'][0]
top = float(box.getAttribute('y')); bottom = top + float(box.getAttribute('height'))
left = float(box.getAttribute('x')); right = left + float(box.getAttribute('width'))
for t in svg.getElementsByTagName('text'):
    x, y = float(t.getAttribute('x')), float(t.getAttribute('y'))
    if top < y <= bottom and left < x < right:
        print(''.join(c.data for c in t.childNodes))
)";

TEST(VerifyPlot, NoLabelIsDrawnOverTheBars) {
  const auto r = testing_support::RunPython(kTextsInPlot, {verify::PlotRecordings({verify_test::TwoGoodOneLost()})});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
}

TEST(VerifyPlot, ColoursEveryRegionOfTheTapeByItsKindAndStateWithALegend) {
  const std::string d = Describe(verify::PlotRecordings({verify_test::TwoGoodOneLost()}));
  for (const char* line : {
           "text The tape over time",
           "rect #c8c8c8 gap 0:00.000-0:10.000",
           "rect #9467bd tape mark 0:10.000-0:10.700",
           "rect #2ca02c header copy 0:10.705-0:11.050: ok",
           "rect #ff7f0e header copy 0:30.165-0:30.511: checksum mismatch",
           "rect #d62728 body copy 0:35.500-0:35.520: cut short",
           "rect #ffffff silence 1:20.000-1:35.460",
           "text 1", "text 2", "text 3",  // tape file numbers over the strip
           "text 0:00", "text 0:10", "text 1:30",  // the time axis
           "text gap", "text tape mark", "text copy ok", "text checksum mismatch", "text cut short",
           "text missing", "text noise", "text silence",
       }) {
    EXPECT_TRUE(Has(d, line)) << line << "\n" << d;
  }
}

TEST(VerifyPlot, StacksOnePanelPerRecordingAndShowsWhyOneCouldNotBeRead) {
  verify::VerifiedRecording bad;
  bad.Path = "a&b <1>.wav";
  bad.ReadError = common::Error("failed read recording 'a&b <1>.wav': Format not recognised.");
  verify::VerifiedRecording empty;
  empty.Path = "silence.wav";
  empty.Report.LengthSeconds = 0;
  const std::string d = Describe(verify::PlotRecordings({verify_test::TwoGoodOneLost(), bad, empty}));
  EXPECT_EQ(d.substr(0, d.find('\n')), "svg http://www.w3.org/2000/svg 960 820");
  EXPECT_TRUE(Has(d, "text a&b <1>.wav")) << d;
  EXPECT_TRUE(Has(d, "text failed read recording 'a&b <1>.wav': Format not recognised.")) << d;
  EXPECT_TRUE(Has(d, "text silence.wav: mz-700, 0:00, 0 tape files, 0 recovered")) << d;
}

TEST(XmlText, EscapesMarkupAndWritesOtherBytesAsEscapes) {
  EXPECT_EQ(verify::XmlText("a<b>&\"c\""), "a&lt;b&gt;&amp;&quot;c&quot;");
  EXPECT_EQ(verify::XmlText(std::string("\x00\x1b\xc3\xa9", 4)), "\\x00\\x1b\\xc3\\xa9");
}

}  // namespace
