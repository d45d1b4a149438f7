// One fuzz input for the Matroska analyser, and the seeds a fuzz run starts from. The first byte
// of an input picks the target: the in-memory walk of a head, the whole analysis of the bytes as
// a file, or the Cluster scan's codec probes on one Block. The fuzzer (libFuzzer, or the seeded
// driver of the tests and of tools/fuzz-matroska.sh) mutates whole inputs.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pomex::darodirar::analyser {

enum class matroskaFuzzTarget : uint8_t {
  walk = 0,    // parseMatroskaWithBudget and the tag parse over the bytes
  file = 1,    // the whole analysis of the bytes written to a file, and its writers
  sparse = 2,  // as file, the file then extended by a hole past 2 GiB
  probes = 3,  // the next byte picks a probed codec, the one after the lacing; the rest is a frame
};
inline constexpr int kMatroskaFuzzTargets = 4;

struct matroskaFuzzOutcome {
  uint64_t bytesRead = 0;  // by the file targets' parse
  bool parsed = false;     // the walk kept a Segment, or the analysis gave a report
  std::string failure;     // a broken invariant; empty when none
};

// Where the text and JSON reports of one file disagree on which fields a section carries (a
// field both forms name, such as Duration, given in one only): "Audio: Duration in text only";
// empty when they agree. Sections pair by position.
std::string reportFieldsDiffer(std::string_view text, std::string_view json);

// Runs one input; scratch_path is the file the file targets write.
matroskaFuzzOutcome runMatroskaFuzzInput(std::span<const uint8_t> input, const std::string& scratch_path);

// An input for target made of a Matroska file's bytes.
std::vector<uint8_t> matroskaFuzzInput(matroskaFuzzTarget target, std::span<const uint8_t> bytes);

// The first seeds: a file with a 64 KiB SegmentUID, one whose Cluster Timestamp claims 2 GiB
// inside a sparse file, one whose Block time overflows, and a probe input per probed codec.
std::vector<std::vector<uint8_t>> matroskaFuzzSeeds();

struct matroskaFuzzReport {
  int rounds = 0;
  int parsed = 0;
  std::vector<std::string> failures;  // with the round number
};
// rounds mutated copies of the seeds (the target byte kept), from a fixed random seed; the input
// of each failing round is written to keep_dir (as round-N) when one is given.
matroskaFuzzReport runMatroskaFuzzRounds(const std::vector<std::vector<uint8_t>>& seeds, uint64_t seed, int rounds,
                                         const std::string& scratch_path, const std::string& keep_dir = {});

}  // namespace pomex::darodirar::analyser
