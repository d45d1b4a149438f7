// Reading settings text that came from outside: a whole default settings file, and hostile
// documents (100,000 levels of nesting, a second document, nested aliases) that the check
// refuses before the tree reader, whose recursion is the cost, sees them.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>

#include "base/format.h"
#include "config/config.h"
#include "config/tree.h"

namespace {

constexpr int kDeep = 100'000;

std::string repeated(std::string_view unit, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += unit;
  return out;
}

// Each level names the one before it ten times, so level i stands for 10^(i+1) values. With 9
// levels, l8 would expand to 10^9 values from a text of about 500 bytes.
std::string nestedAliases(int levels) {
  std::string text = "l0: &l0 [x, x, x, x, x, x, x, x, x, x]\n";
  for (int i = 1; i < levels; ++i) {
    text += pomex::Sprintf("l%d: &l%d [", i, i);
    for (int k = 0; k < 10; ++k) text += pomex::Sprintf("%s*l%d", k == 0 ? "" : ", ", i - 1);
    text += "]\n";
  }
  return text;
}

void read(benchmark::State& state, const std::string& text, bool refused) {
  for (auto _ : state) {
    auto tree = pomex::config::ParseYAMLTree(text);
    // The two are equal just when the outcome is wrong: a tree where a refusal was due, or none
    // where one was due.
    if (tree.has_value() == refused) state.SkipWithError("unexpected outcome");
    benchmark::DoNotOptimize(tree);
  }
  // The whole text is counted on every pass, even if a refusal comes before its end.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_DefaultSettings(benchmark::State& state) { read(state, pomex::config::EmbeddedExampleYAML(), false); }
void BM_DeepFlowSequences(benchmark::State& state) {
  // The brackets balance, so depth is the only thing to refuse here.
  read(state, repeated("[", kDeep) + repeated("]", kDeep), true);
}
void BM_DeepFlowMappings(benchmark::State& state) { read(state, repeated("{a: ", kDeep), true); }
// Each dash opens a sequence inside the previous one on the same line, so no closing marks are
// needed.
void BM_DeepBlockSequences(benchmark::State& state) { read(state, repeated("- ", kDeep) + "x\n", true); }
void BM_SecondDocument(benchmark::State& state) {
  // The marker counts only at the start of a line, so the example text has to end with a line
  // break.
  read(state, pomex::config::EmbeddedExampleYAML() + "---\n" + pomex::config::EmbeddedExampleYAML(), true);
}
void BM_NestedAliases(benchmark::State& state) { read(state, nestedAliases(9), true); }

BENCHMARK(BM_DefaultSettings)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeepFlowSequences)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeepFlowMappings)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeepBlockSequences)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SecondDocument)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NestedAliases)->Unit(benchmark::kMillisecond);

}  // namespace
