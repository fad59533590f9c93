// One Google Benchmark iteration = one pass of the code measured and one of its reference, in
// alternating order, each timed: a machine whose load changes during a repetition slows both
// alike. Counters per repetition: measured_MBps, reference_MBps and ratio (measured throughput
// over the reference's).
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

template <typename Measured, typename Reference>
void paired(benchmark::State& state, uint64_t bytes, Measured measured, Reference reference) {
  using clock = std::chrono::steady_clock;
  double measured_s = 0, reference_s = 0;
  bool measured_first = true;
  for (auto _ : state) {
    auto t0 = clock::now();
    if (measured_first) measured(); else reference();
    auto t1 = clock::now();
    if (measured_first) reference(); else measured();
    auto t2 = clock::now();
    double first = std::chrono::duration<double>(t1 - t0).count();
    double second = std::chrono::duration<double>(t2 - t1).count();
    measured_s += measured_first ? first : second;
    reference_s += measured_first ? second : first;
    measured_first = !measured_first;
  }
  double total = static_cast<double>(bytes) * static_cast<double>(state.iterations()) / 1e6;
  state.counters["measured_MBps"] = total / measured_s;
  state.counters["reference_MBps"] = total / reference_s;
  state.counters["ratio"] = reference_s / measured_s;
}
