// Throughput of the tape encoder: recording tape files (appending template references) and
// closing them into WAV bytes, written to a stream that drops them.
#include <benchmark/benchmark.h>

#include "bench/bench_body.h"
#include "sonotrack/write/standard_gen.h"

namespace {

class DiscardStream final : public sonotrack::OutputStream {
 public:
  common::Error Write(const uint8_t* data, size_t n) override {
    benchmark::DoNotOptimize(data);
    bytes += n;
    return {};
  }
  common::Error Close() override { return {}; }
  uint64_t bytes = 0;
};

// Recording only: what the appends cost, without writing anything.
void BM_RecordTapeFile(benchmark::State& state) {
  const auto f = BenchTapeFile(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    auto gen = sonotrack::NewStandardTapeWaveGenerator(std::make_unique<DiscardStream>(), 0, false);
    benchmark::DoNotOptimize(gen.value->WriteStandardFile(f));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_RecordTapeFile)->Arg(1024)->Arg(65535)->Unit(benchmark::kMillisecond);

// Recording and closing: the WAV bytes produced per second.
void BM_RecordAndCloseTapeFile(benchmark::State& state) {
  const auto f = BenchTapeFile(static_cast<size_t>(state.range(0)));
  uint64_t wavBytes = 0;
  for (auto _ : state) {
    auto out = std::make_unique<DiscardStream>();
    DiscardStream* sink = out.get();
    auto gen = sonotrack::NewStandardTapeWaveGenerator(std::move(out), 0, false);
    gen.value->WriteStandardFile(f);
    gen.value->WriteSilent1Second();
    benchmark::DoNotOptimize(gen.value->Close());
    wavBytes += sink->bytes;
  }
  state.SetBytesProcessed(static_cast<int64_t>(wavBytes));
}
BENCHMARK(BM_RecordAndCloseTapeFile)->Arg(1024)->Arg(65535)->Unit(benchmark::kMillisecond);

// Creating a generator: building the templates of one profile.
void BM_NewGenerator(benchmark::State& state) {
  for (auto _ : state) {
    auto gen = sonotrack::NewStandardTapeWaveGenerator(std::make_unique<DiscardStream>(),
                                                       static_cast<uint8_t>(state.range(0)), false);
    benchmark::DoNotOptimize(gen.value);
  }
}
BENCHMARK(BM_NewGenerator)->Arg(0)->Arg(3)->Arg(4)->Unit(benchmark::kMicrosecond);

}  // namespace
