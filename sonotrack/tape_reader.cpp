#include "sonotrack/tape_reader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <tuple>
#include <vector>

#include "sonotrack/channel_mix.h"
#include "sonotrack/pulse_classifier.h"
#include "sonotrack/read_timing.h"
#include "sonotrack/signal_edges.h"
#include "sonotrack/tape_walker.h"

namespace sonotrack {

namespace {

// Samples worked in one go, so the buffers in between stay small.
constexpr size_t kChunk = 1 << 16;
// Long over short pulse assumed until long pulses are measured; all machines are near it.
constexpr double kNominalRatio = 2.0;
constexpr double kHistogramBinUs = 10;
constexpr size_t kHistogramBins = 1000;

// One way of reading the edges: pulses beginning at the rising edges (the writer's polarity) or
// at the falling ones (inverted). Both are read side by side; the better one wins.
struct Reading {
  Reading(double rate) : classifier(rate, kNominalRatio), walker(rate), histogram(kHistogramBins, 0) {}

  PulseClassifier classifier;
  TapeWalker walker;
  std::vector<uint64_t> histogram;  // pulses by the length of their first (high) part
  PulseMeans highs;                 // first parts of short and of long pulses, in samples
  double start = -1;                // edge where the current pulse began
  double middle = -1;               // edge where its first part ended
  uint64_t unclear = 0;             // pulses doubtful or malformed

  // A pulse that silence follows (its second part runs into the silence) or that the
  // recording's end cuts off: judged by its first part, then the silence, if any.
  void cutOff(double begin, double firstPartEnd, double length) {
    const PulseSymbol s = classifier.ClassifyFirstPart(firstPartEnd - begin);
    double own = 0;
    if (!(s & PULSE_BAD)) {
      own = (s & PULSE_LONG) ? classifier.LongLength() : classifier.ShortLength();
      walker.OnPulse(s, begin, own);
    }
    if (length > own) walker.OnPulse(PULSE_BREAK, begin + own, length - own);
  }

  // Blocks recovered count most, then bytes read, then how clear the pulses were. (With the
  // wrong polarity a pulse is measured from the middle of one to the middle of the next; where
  // the two parts of a pulse differ a little, that can still read, but never clearly.)
  std::tuple<size_t, size_t, int64_t> Score() const {
    size_t blocks = 0, bytes = 0;
    for (const TapeFileReport& f : walker.Files()) {
      for (const BlockReport* b : {&f.Header, &f.Body}) {
        blocks += b->Recovered();
        for (const BlockCopyReport& c : b->Copies) bytes += c.BytesRead;
      }
    }
    return {blocks, bytes, -int64_t(unclear)};
  }
};

}  // namespace

struct TapeReader::Impl {
  Impl(int sampleRate, int channelCount, TapeReaderOptions opts)
      : rate(sampleRate > 0 ? sampleRate : 1),
        channels(channelCount > 0 ? channelCount : 1),
        options(opts),
        mixer(channels),
        edges(rate),
        readings{Reading(rate), Reading(rate)},
        usPerSample(1e6 / rate) {}

  void work(std::span<const float> mono) {
    found.clear();
    edges.Process(mono, found);
    onEdges();
  }

  void onEdges() {
    for (const SignalEdge& e : found) {
      Reading& own = readings[e.Rising ? 0 : 1];
      Reading& other = readings[e.Rising ? 1 : 0];
      if (own.start >= 0) {
        const double length = e.Time - own.start;
        const PulseSymbol s = own.classifier.Classify(length);
        own.unclear += (s & (PULSE_DOUBTFUL | PULSE_BAD)) != 0;
        if (!(s & PULSE_BREAK) && own.middle > own.start) {
          const double first = own.middle - own.start;
          const size_t bin = static_cast<size_t>(first * usPerSample / kHistogramBinUs);
          if (bin < kHistogramBins) ++own.histogram[bin];
          own.highs.Add(s, first);
        }
        if ((s & PULSE_BREAK) && own.middle > own.start) {
          own.cutOff(own.start, own.middle, length);
        } else {
          own.walker.OnPulse(s, own.start, length);
        }
      }
      own.start = e.Time;
      other.middle = e.Time;
    }
  }

  int rate;
  int channels;
  TapeReaderOptions options;
  ChannelMixer mixer;
  EdgeFinder edges;
  std::array<Reading, 2> readings;
  double usPerSample;
  std::vector<float> mono;
  std::vector<SignalEdge> found;
};

TapeReader::TapeReader(int sampleRate, int channels, TapeReaderOptions options)
    : impl_(std::make_unique<Impl>(sampleRate, channels, options)) {}

TapeReader::~TapeReader() = default;

void TapeReader::Push(std::span<const float> interleaved) {
  Impl& m = *impl_;
  while (!interleaved.empty()) {
    const size_t n = std::min(interleaved.size(), kChunk);
    if (m.channels == 1) {
      m.work(interleaved.first(n));
    } else {
      m.mono.clear();
      m.mixer.Mix(interleaved.first(n), m.mono);
      m.work(m.mono);
    }
    interleaved = interleaved.subspan(n);
  }
}

TapeReport TapeReader::Finish() {
  Impl& m = *impl_;
  m.found.clear();
  if (m.channels > 1) {
    m.mono.clear();
    m.mixer.Flush(m.mono);
    m.edges.Process(m.mono, m.found);
  }
  m.edges.Flush(m.found);
  m.onEdges();
  const double end = double(m.edges.Samples());
  for (Reading& r : m.readings) {
    if (r.start >= 0 && r.middle > r.start) r.cutOff(r.start, r.middle, end - r.start);
    r.walker.Finish(end);
  }

  const bool inverted = m.readings[1].Score() > m.readings[0].Score();
  const Reading& r = m.readings[inverted ? 1 : 0];

  TapeReport report;
  report.SampleRate = m.rate;
  report.LengthSeconds = end / m.rate;
  report.InvertedPolarity = inverted;
  const PulseMeans& measured = r.walker.GapAndMarkMeans();
  if (m.options.Machine) {
    report.Machine = *m.options.Machine;
  } else if (measured.Shorts > 0) {
    report.Machine = RecogniseMachine(measured.Short() * m.usPerSample, measured.Long() * m.usPerSample);
    report.MachineDetected = true;
  }
  const ReadTiming timing = ReadTimingOf(report.Machine).value_or(*ReadTimingOf(MACHINE_MZ_700));

  report.Files = r.walker.Files();
  const auto& means = r.walker.CopyMeans();
  for (size_t f = 0; f < report.Files.size(); ++f) {
    BlockReport* blocks[] = {&report.Files[f].Header, &report.Files[f].Body};
    for (size_t b = 0; b < 2; ++b) {
      for (size_t c = 0; c < 2; ++c) {
        const PulseMeans& pm = means[f][b][c];
        PulseStats& st = blocks[b]->Copies[c].Pulses;
        st.ShortUs = pm.Short() * m.usPerSample;
        st.LongUs = pm.Long() * m.usPerSample;
        double speeds = 0;
        int n = 0;
        if (st.ShortUs > 0) speeds += timing.ShortUs / st.ShortUs, ++n;
        if (st.LongUs > 0) speeds += timing.LongUs / st.LongUs, ++n;
        st.Speed = n ? speeds / n : 1.0;
      }
    }
  }
  report.Events = r.walker.Events();
  std::sort(report.Events.begin(), report.Events.end(),
            [](const TapeEvent& a, const TapeEvent& b) { return a.StartSeconds < b.StartSeconds; });

  PulseHistogram& h = report.Histogram;
  h.BinUs = kHistogramBinUs;
  h.Counts = r.histogram;
  while (!h.Counts.empty() && h.Counts.back() == 0) h.Counts.pop_back();
  h.ShortPeakUs = r.highs.Short() * m.usPerSample;
  h.LongPeakUs = r.highs.Long() * m.usPerSample;
  h.ReadPointUs = timing.ReadPointUs;
  return report;
}

}  // namespace sonotrack
