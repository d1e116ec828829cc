// quorvel-lab's runs: 1,000 ticks recorded every 10 against the same ticks
// bare, in ticks per second for one worker.
#include "bench_support.h"
#include "lab/lab_run.h"
#include "main.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

const int RUN_TICKS = 1000;

// Seed, generation and the ticks, as a lab run does them, without recording.
void BM_LabRunBare(benchmark::State &state)
{
    QuietStdout quiet;
    unsigned seed = 1;
    for (auto _ : state) {
        srand(seed++);
        initPeopleAndBubbles();
        bool firstTick = true;
        bool stepRequested = true;
        int tickCount = 0;
        for (int t = 0; t < RUN_TICKS; t++) {
            runSocialTick(&firstTick, &stepRequested, &tickCount);
        }
        benchmark::DoNotOptimize(tickCount);
    }
    state.counters["ticks_per_second"] =
        benchmark::Counter((double)state.iterations() * RUN_TICKS, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LabRunBare)->Unit(benchmark::kMillisecond);

void BM_LabRunRecorded(benchmark::State &state)
{
    QuietStdout quiet;
    Experiment experiment;
    setExperimentDefaults(&experiment);
    experiment.ticks = RUN_TICKS;
    experiment.every = 10;
    experiment.recordPeople = state.range(0) != 0;
    RunOutput output;
    unsigned seed = 1;
    for (auto _ : state) {
        simulateRun(experiment, seed++, &output, NULL, NULL, NULL);
        benchmark::DoNotOptimize(output.bubbles.data());
    }
    state.counters["ticks_per_second"] =
        benchmark::Counter((double)state.iterations() * RUN_TICKS, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LabRunRecorded)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
