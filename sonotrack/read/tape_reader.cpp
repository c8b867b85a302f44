#include "sonotrack/read/tape_reader.h"

#include <algorithm>
#include <vector>

#include "sonotrack/format/machine.h"
#include "sonotrack/read/channel_mix.h"
#include "sonotrack/read/span_pipeline.h"
#include "sonotrack/read/turbo_files.h"

namespace sonotrack {

namespace {

// Interleaved floats mixed at a time, so the buffers in between stay small.
constexpr size_t kChunk = 1 << 16;
// 16-bit samples of several channels scaled at a time: small enough that the floats stay in the
// first-level cache until the mixer has taken them.
constexpr size_t kPiece = 4096;

// The mean pulse lengths of a copy in microseconds, and the speed they give against the
// machine's nominal ones.
PulseStats StatsOf(const PulseMeans& pm, double usPerSample, const ReadTiming& timing) {
  PulseStats st;
  st.ShortUs = pm.Short() * usPerSample;
  st.LongUs = pm.Long() * usPerSample;
  double speeds = 0;
  int n = 0;
  if (st.ShortUs > 0) speeds += timing.ShortUs / st.ShortUs, ++n;
  if (st.LongUs > 0) speeds += timing.LongUs / st.LongUs, ++n;
  st.Speed = n ? speeds / n : 1.0;
  return st;
}

}  // namespace

// The samples come in on the caller's thread: mono ones straight into the pipeline's spans,
// those of several channels mixed down first. The pipeline finds and reads the edges; at the end
// the better polarity's findings become the report.
struct TapeReader::Impl {
  Impl(int sampleRate, int channelCount, TapeReaderOptions opts)
      : rate(sampleRate > 0 ? sampleRate : 1),
        channels(channelCount > 0 ? channelCount : 1),
        options(opts),
        mixer(channels),
        usPerSample(1e6 / rate),
        pipeline(rate, usPerSample / FirstPartCounts::kBinUs, options.Threads, options.EdgeThreads, options.FineEdges) {
    if (options.TurboPulses) {
      TapeReaderOptions fine = options;
      fine.TurboPulses = false;
      fine.FineEdges = true;
      turbo = std::make_unique<TapeReader>(sampleRate, channelCount, fine);
    }
  }

  template <class Sample>
  void push(std::span<const Sample> interleaved) {
    if (report || pulled) return;  // the recording has ended
    if (channels == 1) return pipeline.Add(interleaved.data(), interleaved.size());
    if constexpr (std::is_same_v<Sample, float>) {
      while (!interleaved.empty()) {
        const size_t n = std::min(interleaved.size(), kChunk);
        mono.clear();
        mixer.Mix(interleaved.first(n), mono);
        pipeline.Add(mono.data(), mono.size());
        interleaved = interleaved.subspan(n);
      }
    } else {
      float scaled[kPiece];
      while (!interleaved.empty()) {
        const size_t n = std::min(interleaved.size(), kPiece);
        ScalePcm(interleaved.data(), n, scaled);
        push(std::span<const float>(scaled, n));
        interleaved = interleaved.subspan(n);
      }
    }
  }

  // `fine`: the fine reading's report, with TurboPulses.
  TapeReport assemble(const TapeReport* fine) const;

  int rate;
  int channels;
  TapeReaderOptions options;
  ChannelMixer mixer;
  std::vector<float> mono;
  double usPerSample;
  SpanPipeline pipeline;
  std::unique_ptr<TapeReader> turbo;  // the fine reading, with TurboPulses
  bool pulled = false;                // the samples were pulled: no more come
  std::optional<TapeReport> report;   // once Finish has made it
};

TapeReader::TapeReader(int sampleRate, int channels, TapeReaderOptions options)
    : impl_(std::make_unique<Impl>(sampleRate, channels, options)) {}

TapeReader::~TapeReader() = default;

void TapeReader::Push(std::span<const float> interleaved) {
  if (impl_->turbo && !impl_->report && !impl_->pulled) impl_->turbo->Push(interleaved);
  impl_->push(interleaved);
}

void TapeReader::Push(std::span<const int16_t> interleaved) {
  if (impl_->turbo && !impl_->report && !impl_->pulled) impl_->turbo->Push(interleaved);
  impl_->push(interleaved);
}

bool TapeReader::Pull(uint64_t count, const PcmSource& source) {
  Impl& m = *impl_;
  if (m.report || m.pulled) return false;
  if (m.channels == 1 && m.pipeline.CanPull()) {
    m.pulled = true;
    const bool read = m.pipeline.Pull(count, source);
    if (m.turbo) return read && m.turbo->Pull(count, source);
    return read;
  }
  // Without threads (or once samples came): a chunk at a time, as pushed.
  std::vector<int16_t> chunk;
  bool read = true;
  // (The fine reading, if any, takes each chunk with the first one.)
  for (uint64_t at = 0; at < count && read;) {
    chunk.resize(static_cast<size_t>(std::min<uint64_t>(kChunk, count - at)));
    read = source(at, chunk);
    if (read) Push(std::span<const int16_t>(chunk));
    at += chunk.size();
  }
  m.pulled = true;
  return read;
}

TapeReport TapeReader::Finish() {
  Impl& m = *impl_;
  if (m.report) return *m.report;
  if (m.channels > 1) {
    m.mono.clear();
    m.mixer.Flush(m.mono);
    m.pipeline.Add(m.mono.data(), m.mono.size());
  }
  m.pipeline.Finish();
  std::optional<TapeReport> fine;
  if (m.turbo) fine = m.turbo->Finish();
  m.report = m.assemble(fine ? &*fine : nullptr);
  return *m.report;
}

// The report from the better polarity's reading: the tape files with the pulse lengths of each
// copy, the machine given or recognised from the gaps' and marks' pulses, the regions in order,
// the histogram. Behind each turbo loader, the fine reading's tape file takes the place of what
// this reading made of its pulses, which then count not for the machine.
TapeReport TapeReader::Impl::assemble(const TapeReport* fine) const {
  const PolarityReading& writers = pipeline.Reading(0);
  const PolarityReading& other = pipeline.Reading(1);
  const bool inverted = writers.RetiredNow() || (!other.RetiredNow() && other.Score() > writers.Score());
  const PolarityReading& r = inverted ? other : writers;
  const TapeWalker& walker = r.Walker();

  TapeReport report;
  report.SampleRate = rate;
  report.LengthSeconds = double(pipeline.Samples()) / rate;
  report.InvertedPolarity = inverted;
  report.Files = walker.Files();
  const auto& leaders = walker.LeaderMeans();
  for (size_t f = 0; f < report.Files.size(); ++f) {
    report.Files[f].Leader.ShortUs = leaders[f].Short() * usPerSample;
    report.Files[f].Leader.LongUs = leaders[f].Long() * usPerSample;
  }
  const std::vector<TurboFile> turbo = fine ? FindTurboFiles(report, *fine, options.Machine) : std::vector<TurboFile>{};
  PulseMeans measured = walker.GapAndMarkMeans();
  if (!turbo.empty()) {
    // The gaps and marks of the tape files in the machine's own pulses alone.
    PulseMeans own;
    for (size_t f = 0; f < report.Files.size(); ++f) {
      if (InTurboStretch(turbo, report.Files[f].StartSeconds)) continue;
      own.ShortSum += leaders[f].ShortSum, own.Shorts += leaders[f].Shorts;
      own.LongSum += leaders[f].LongSum, own.Longs += leaders[f].Longs;
    }
    if (own.Shorts > 0) measured = own;
  }
  if (options.Machine) {
    report.Machine = *options.Machine;
  } else if (measured.Shorts > 0) {
    report.Machine = RecogniseMachine(measured.Short() * usPerSample, measured.Long() * usPerSample);
    report.MachineDetected = true;
  }
  const ReadTiming timing = ReadTimingOf(report.Machine).value_or(*ReadTimingOf(MACHINE_MZ_700));

  const auto& means = walker.CopyMeans();
  for (size_t f = 0; f < report.Files.size(); ++f) {
    report.Files[f].Leader = StatsOf(leaders[f], usPerSample, timing);
    BlockReport* blocks[] = {&report.Files[f].Header, &report.Files[f].Body};
    for (size_t b = 0; b < 2; ++b) {
      for (size_t c = 0; c < 2; ++c) blocks[b]->Copies[c].Pulses = StatsOf(means[f][b][c], usPerSample, timing);
    }
  }
  report.Events = walker.Events();
  std::sort(report.Events.begin(), report.Events.end(),
            [](const TapeEvent& a, const TapeEvent& b) { return a.StartSeconds < b.StartSeconds; });
  if (fine) PlaceTurboFiles(report, *fine, turbo, report.Machine);
  report.Histogram = r.FirstParts().Histogram(timing.ReadPointUs);
  return report;
}

}  // namespace sonotrack
