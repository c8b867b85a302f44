#include "sonotrack/read/tape_reader.h"

#include <algorithm>
#include <cmath>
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
  std::vector<size_t> chooseStretches(size_t primary, const std::vector<double>& bounds) const;
  void takeStretches(const std::vector<size_t>& chosen, const std::vector<double>& bounds, const ReadTiming& timing,
                     TapeReport& report, std::vector<PulseMeans>& leaders) const;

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

TapeReport TapeReader::Interim() const {
  const Impl& m = *impl_;
  if (m.options.Threads) return {};
  if (m.report) return *m.report;
  TapeReport r = m.assemble(nullptr);
  if (!r.Files.empty()) {
    const BlockReport& body = r.Files.back().Body;
    if (body.Copies[0].State == CopyState::Missing && body.Copies[1].State == CopyState::Missing) r.Files.pop_back();
  }
  return r;
}

size_t TapeReader::BlocksRead() const {
  if (impl_->options.Threads) return 0;
  const SpanPipeline& p = impl_->pipeline;
  return p.Reading(0).Walker().Blocks().size() + p.Reading(1).Walker().Blocks().size();
}

namespace {

// Recovered blocks of the tape files that begin in [from, to) seconds.
size_t RecoveredIn(const std::vector<TapeFileReport>& files, double from, double to) {
  size_t n = 0;
  for (const TapeFileReport& f : files) {
    if (f.StartSeconds >= from && f.StartSeconds < to) n += f.Header.Recovered() + f.Body.Recovered();
  }
  return n;
}

// Where the stretches begin, in seconds (the first at minus infinity), with one behind the last.
std::vector<double> StretchBounds(const std::vector<double>& walls, double rate) {
  std::vector<double> bounds;
  for (size_t s = 0; s < walls.size(); ++s) bounds.push_back(s == 0 ? -HUGE_VAL : walls[s] / rate);
  bounds.push_back(HUGE_VAL);
  return bounds;
}

}  // namespace

// The reading each stretch is taken from: the one that did not do clearly worse on its first
// block there; where neither did, `primary`, unless the other recovered more blocks.
std::vector<size_t> TapeReader::Impl::chooseStretches(size_t primary, const std::vector<double>& bounds) const {
  const PolarityReading* r[] = {&pipeline.Reading(0), &pipeline.Reading(1)};
  std::vector<size_t> chosen(bounds.size() - 1, primary);
  for (size_t s = 0; s + 1 < bounds.size(); ++s) {
    const int worse = r[0]->WorseIn(s, *r[1]);
    if (worse >= 0) {
      chosen[s] = 1 - size_t(worse);
    } else if (RecoveredIn(r[1 - primary]->Walker().Files(), bounds[s], bounds[s + 1]) >
               RecoveredIn(r[primary]->Walker().Files(), bounds[s], bounds[s + 1])) {
      chosen[s] = 1 - primary;
    }
  }
  return chosen;
}

// The tape files and regions of each stretch from the reading chosen for it, with each copy's
// pulse lengths and speed; a tape file that overlaps one taken already (a body behind a wall,
// read by both) is left out.
void TapeReader::Impl::takeStretches(const std::vector<size_t>& chosen, const std::vector<double>& bounds,
                                     const ReadTiming& timing, TapeReport& report,
                                     std::vector<PulseMeans>& leaders) const {
  for (size_t s = 0; s < chosen.size(); ++s) {
    const PolarityReading& r = pipeline.Reading(chosen[s]);
    const TapeWalker& walker = r.Walker();
    const auto& files = walker.Files();
    for (size_t f = 0; f < files.size(); ++f) {
      if (files[f].StartSeconds < bounds[s] || files[f].StartSeconds >= bounds[s + 1]) continue;
      const bool otherReading = !report.Files.empty() && report.Files.back().InvertedPolarity != (chosen[s] == 1);
      if (otherReading && files[f].StartSeconds < report.Files.back().LastCopyEnd()) continue;
      report.Files.push_back(files[f]);
      TapeFileReport& file = report.Files.back();
      file.InvertedPolarity = chosen[s] == 1;
      leaders.push_back(walker.LeaderMeans()[f]);
      file.Leader = StatsOf(leaders.back(), usPerSample, timing);
      BlockReport* blocks[] = {&file.Header, &file.Body};
      for (size_t b = 0; b < 2; ++b) {
        for (size_t c = 0; c < 2; ++c) {
          blocks[b]->Copies[c].Pulses = StatsOf(walker.CopyMeans()[f][b][c], usPerSample, timing);
        }
      }
    }
    for (const TapeEvent& e : walker.Events()) {
      if (e.StartSeconds >= bounds[s] && e.StartSeconds < bounds[s + 1]) report.Events.push_back(e);
    }
  }
}

// The report from the polarities' readings: the machine given or recognised from the gaps' and
// marks' pulse lengths, the histogram's peaks against the machine's read point (both from the
// primary reading: the one that read the first block better, else the one that read more), the
// tape files and regions of each stretch from the reading chosen for it.
//
// Behind each turbo loader, the fine reading's tape file takes the place of what this reading
// made of its pulses, which then count not for the machine.
TapeReport TapeReader::Impl::assemble(const TapeReport* fine) const {
  const PolarityReading& writers = pipeline.Reading(0);
  const PolarityReading& other = pipeline.Reading(1);
  const int worse = writers.WorseIn(0, other);
  const bool inverted = worse == 0 || (worse != 1 && other.Score() > writers.Score());
  const PolarityReading& r = inverted ? other : writers;
  const TapeWalker& walker = r.Walker();

  TapeReport report;
  report.SampleRate = rate;
  report.LengthSeconds = double(pipeline.Samples()) / rate;
  report.InvertedPolarity = inverted;
  const PulseMeans& measured = walker.GapAndMarkMeans();
  if (options.Machine) {
    report.Machine = *options.Machine;
  } else if (measured.Shorts > 0) {
    report.Machine = RecogniseMachine(measured.Short() * usPerSample, measured.Long() * usPerSample);
    report.MachineDetected = true;
  }
  ReadTiming timing = ReadTimingOf(report.Machine).value_or(*ReadTimingOf(MACHINE_MZ_700));
  // Both readings found the same walls (they are found in the edges both take).
  const std::vector<double> bounds =
      StretchBounds(writers.Walls() == other.Walls() ? writers.Walls() : std::vector<double>{0.0}, rate);
  const std::vector<size_t> chosen = writers.Walls() == other.Walls()
                                         ? chooseStretches(inverted ? 1 : 0, bounds)
                                         : std::vector<size_t>(1, inverted ? 1 : 0);
  std::vector<PulseMeans> leaders;
  takeStretches(chosen, bounds, timing, report, leaders);
  const std::vector<TurboFile> turbo = fine ? FindTurboFiles(report, *fine, options.Machine) : std::vector<TurboFile>{};
  if (!turbo.empty() && !options.Machine) {
    // The machine from the gaps and marks of the tape files in its own pulses alone.
    PulseMeans own;
    for (size_t f = 0; f < report.Files.size(); ++f) {
      if (InTurboStretch(turbo, report.Files[f].StartSeconds)) continue;
      own.ShortSum += leaders[f].ShortSum, own.Shorts += leaders[f].Shorts;
      own.LongSum += leaders[f].LongSum, own.Longs += leaders[f].Longs;
    }
    const MachineType machine =
        own.Shorts > 0 ? RecogniseMachine(own.Short() * usPerSample, own.Long() * usPerSample) : report.Machine;
    if (machine != report.Machine) {
      report.Machine = machine;
      timing = ReadTimingOf(machine).value_or(*ReadTimingOf(MACHINE_MZ_700));
      report.Files.clear();
      report.Events.clear();
      leaders.clear();
      takeStretches(chosen, bounds, timing, report, leaders);
    }
  }
  std::sort(report.Events.begin(), report.Events.end(),
            [](const TapeEvent& a, const TapeEvent& b) { return a.StartSeconds < b.StartSeconds; });
  if (fine) PlaceTurboFiles(report, *fine, turbo, report.Machine);
  report.Histogram = r.FirstParts().Histogram(timing.ReadPointUs);
  return report;
}

}  // namespace sonotrack
