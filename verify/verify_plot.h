// The picture of verify's report, for a person looking for what went wrong on a recording: a
// plain SVG document with, for each recording, the histogram of pulse lengths (the short and
// long peaks and the machine's read point marked) and a strip of the tape over time showing
// each gap, tape mark and block copy coloured by its state, with a legend.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "verify/verified_recording.h"

namespace verify {

std::string PlotRecordings(const std::vector<VerifiedRecording>& recordings);

// `text` made safe as XML character data or attribute value: & < > " escaped, and every byte
// outside printable ASCII written as \xNN.
std::string XmlText(std::string_view text);

}  // namespace verify
