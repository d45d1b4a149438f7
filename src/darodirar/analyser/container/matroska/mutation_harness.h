// Seeded random damage of Matroska files and the checks every damaged copy must pass: the walk
// and the whole parse keep what they find, never crash and read a bounded number of bytes.
// The tests run a share of the rounds; the mutations program under bench/ runs the full count.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace pomex::darodirar::analyser {

std::vector<uint8_t> mutateMatroskaBytes(std::vector<uint8_t> bytes, std::mt19937_64& rng);

struct matroskaMutationReport {
  int rounds = 0;
  int walksOK = 0;
  int fileParses = 0;
  std::vector<std::string> failures;  // broken invariants, with the round number
};

// rounds damaged copies of original; every file_parse_every-th one is also written to
// scratch_path and parsed whole through the file reader.
matroskaMutationReport runMatroskaMutations(const std::vector<uint8_t>& original, uint64_t seed, int rounds,
                                            int file_parse_every, const std::string& scratch_path);

}  // namespace pomex::darodirar::analyser
