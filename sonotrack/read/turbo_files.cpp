#include "sonotrack/read/turbo_files.h"

#include <algorithm>
#include <cmath>

#include "sonotrack/format/turbo_format.h"
#include "sonotrack/read/block_merge.h"

namespace sonotrack {

namespace {

// The carried file's leader begins directly behind the loader's body: within this much of its
// end (a silence between them would be a tape file of its own).
constexpr double kFollowsWithin = 0.5;
// How far the leader's pulses may stand from a speed's, as a logarithm of their ratio (about
// 18 %): the MZ-80B's speeds 3 and 4 differ by 25 % in their long pulses alone.
constexpr double kFitLog = 0.17;

double Micros(int64_t ticks) { return double(ticks) * 1e6 / TICKS_PER_SECOND; }

bool IsLoaderCandidate(const TapeFileReport& f) {
  return f.Kind == TapeFileKind::Plain && f.Header.Recovered() && f.Header.Data.size() == TAPE_HEADER_SIZE &&
         f.Header.Data[0] == 0x01 && f.Body.Copies[0].State != CopyState::Missing && f.Leader.ShortUs > 0 &&
         f.Leader.LongUs > f.Leader.ShortUs;
}

// The turbo speed whose pulses, against `own`'s, fit the carried leader's against the loader's;
// 0 when none fits.
int SpeedOf(const machineRelatedConfig& own, const PulseStats& loader, const PulseStats& carried) {
  if (!(carried.ShortUs > 0) || !(carried.LongUs > carried.ShortUs)) return 0;
  const double shortRatio = carried.ShortUs / loader.ShortUs, longRatio = carried.LongUs / loader.LongUs;
  int best = 0;
  double bestScore = INFINITY;
  for (int speed : TURBO_SPEEDS) {
    const machineRelatedConfig t = TurboProfile(own, speed);
    const double s = std::fabs(std::log(shortRatio * double(own.ShortPulseSampleTotal) / double(t.ShortPulseSampleTotal)));
    const double l = std::fabs(std::log(longRatio * double(own.LongPulseSampleTotal) / double(t.LongPulseSampleTotal)));
    if (s > kFitLog || l > kFitLog || s + l >= bestScore) continue;
    bestScore = s + l;
    best = speed;
  }
  return best;
}

// What the first reading took for second copies of the loader's blocks behind its body are the
// turbo pulses: the loader is recorded with each block once.
void DropCopiesFrom(TapeFileReport& loader, double from) {
  for (BlockReport* b : {&loader.Header, &loader.Body}) {
    BlockCopyReport& second = b->Copies[1];
    if (second.State == CopyState::Missing || second.StartSeconds < from - kFollowsWithin) continue;
    second = BlockCopyReport{};
    CheckCopy(CopyReading{}, 0, second);
    const CopyState first = b->Copies[0].State;
    b->OneCopy = first != CopyState::CutShort && first != CopyState::Missing;
    if (b->Source != BlockSource::FirstCopy) b->Source = first == CopyState::Ok ? BlockSource::FirstCopy : BlockSource::None;
  }
}

// A copy's speed against the turbo timing: the nominal lengths over the measured ones.
void TurboSpeedOf(PulseStats& st, const machineRelatedConfig& turbo) {
  double speeds = 0;
  int n = 0;
  if (st.ShortUs > 0) speeds += Micros(turbo.ShortPulseSampleTotal) / st.ShortUs, ++n;
  if (st.LongUs > 0) speeds += Micros(turbo.LongPulseSampleTotal) / st.LongUs, ++n;
  st.Speed = n ? speeds / n : 1.0;
}

}  // namespace

bool MayHoldTurboFiles(const TapeReport& first) {
  for (const TapeFileReport& f : first.Files) {
    if (!IsLoaderCandidate(f) || f.Header.Copies[1].State != CopyState::Missing) continue;
    // No silence behind the body (the turbo pulses may read as nothing at all); a copy that
    // silence ended runs on over it.
    const double start = f.Body.Copies[0].StartSeconds, end = f.Body.Copies[0].EndSeconds;
    bool silent = false;
    for (const TapeEvent& e : first.Events) {
      silent = silent || (e.Kind == TapeEventKind::Silence && e.StartSeconds > start &&
                          e.StartSeconds < end + kFollowsWithin);
    }
    if (!silent) return true;
  }
  return false;
}

std::vector<TurboFile> FindTurboFiles(const TapeReport& first, const TapeReport& fine,
                                      std::optional<MachineType> machine) {
  std::vector<TurboFile> found;
  for (size_t i = 0; i < first.Files.size(); ++i) {
    const TapeFileReport& loader = first.Files[i];
    if (!IsLoaderCandidate(loader)) continue;
    const double end = loader.Body.Copies[0].EndSeconds;
    const MachineType type = machine.value_or(RecogniseMachine(loader.Leader.ShortUs, loader.Leader.LongUs));
    const machineRelatedConfig own = getMachineRelatedConfigByType(type);
    if (own.Unsupported) continue;
    for (size_t j = 0; j < fine.Files.size(); ++j) {
      const TapeFileReport& carried = fine.Files[j];
      if (carried.StartSeconds < end - kFollowsWithin || carried.StartSeconds > end + kFollowsWithin) continue;
      if (const int speed = SpeedOf(own, loader.Leader, carried.Leader)) {
        // A copy that silence ended runs on to the silence's end: the stretch ends where it began.
        double to = carried.LastCopyEnd();
        for (const TapeEvent& e : fine.Events) {
          if (e.Kind == TapeEventKind::Silence && e.StartSeconds > carried.StartSeconds) to = std::min(to, e.StartSeconds);
        }
        // A tape file of the first reading in the machine's own pulses begins the next stretch
        // (noise behind the carried file can hide the silence).
        for (size_t k = i + 1; k < first.Files.size(); ++k) {
          const double start = first.Files[k].StartSeconds, shortUs = first.Files[k].Leader.ShortUs;
          if (start > end && start < to && std::fabs(std::log(shortUs / loader.Leader.ShortUs)) < kFitLog) to = start;
        }
        found.push_back({i, j, speed, end, std::max(to, end)});
        break;
      }
    }
  }
  return found;
}

bool InTurboStretch(const std::vector<TurboFile>& found, double start) {
  for (const TurboFile& t : found) {
    if (start >= t.From - kFollowsWithin && start < t.To) return true;
  }
  return false;
}

void PlaceTurboFiles(TapeReport& report, const TapeReport& fine, const std::vector<TurboFile>& found,
                     MachineType machine) {
  if (found.empty()) return;
  const machineRelatedConfig own = getMachineRelatedConfigByType(machine);
  std::vector<TapeFileReport> files;
  for (size_t i = 0; i < report.Files.size(); ++i) {
    if (InTurboStretch(found, report.Files[i].StartSeconds)) continue;
    files.push_back(std::move(report.Files[i]));
    for (const TurboFile& t : found) {
      if (t.Loader != i) continue;
      files.back().Kind = TapeFileKind::TurboLoader;
      DropCopiesFrom(files.back(), t.From);
      files.back().TurboSpeed = t.Speed;
      TapeFileReport carried = fine.Files[t.Carried];
      carried.Kind = TapeFileKind::Turbo;
      carried.TurboSpeed = t.Speed;
      const machineRelatedConfig turbo = TurboProfile(own, t.Speed);
      TurboSpeedOf(carried.Leader, turbo);
      for (BlockReport* b : {&carried.Header, &carried.Body}) {
        for (BlockCopyReport& c : b->Copies) {
          TurboSpeedOf(c.Pulses, turbo);
          c.EndSeconds = std::min(c.EndSeconds, t.To);  // not on into the silence or noise behind it
        }
      }
      files.push_back(std::move(carried));
    }
  }
  report.Files = std::move(files);

  // The regions: the first reading's in each stretch give way to the fine reading's there.
  std::vector<TapeEvent> events;
  for (TapeEvent e : report.Events) {
    for (const TurboFile& t : found) {
      if (e.EndSeconds <= t.From || e.StartSeconds >= t.To) continue;
      if (e.StartSeconds >= t.From && e.EndSeconds > t.To) {
        e.StartSeconds = t.To;  // what runs on behind the stretch stays
      } else if (e.StartSeconds < t.From) {
        e.EndSeconds = t.From;  // and what stood in front of it
      } else {
        e.EndSeconds = e.StartSeconds;  // inside it: dropped
      }
    }
    if (e.EndSeconds > e.StartSeconds) events.push_back(e);
  }
  for (const TapeEvent& e : fine.Events) {
    for (const TurboFile& t : found) {
      if (e.StartSeconds >= t.From - kFollowsWithin && e.EndSeconds <= t.To + 1e-3 && e.EndSeconds > t.From) {
        TapeEvent in = e;
        in.StartSeconds = std::max(in.StartSeconds, t.From);
        events.push_back(in);
        break;
      }
    }
  }
  std::stable_sort(events.begin(), events.end(),
                   [](const TapeEvent& a, const TapeEvent& b) { return a.StartSeconds < b.StartSeconds; });
  report.Events = std::move(events);
}

}  // namespace sonotrack
