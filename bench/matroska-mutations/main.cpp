// Runs the full count of seeded random mutations over Matroska files:
//   matroska-mutations [--rounds N] [--seed S] file.mkv...
// Build it with the sanitizers on to check the parser against damaged files; it prints one
// line per file and exits 1 when any invariant broke.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "darodirar/analyser/container/matroska/mutation_harness.h"

int main(int argc, char** argv) {
  using namespace pomex::darodirar::analyser;
  int rounds = 10000;
  uint64_t seed = 20261215;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--rounds" && i + 1 < argc) {
      rounds = std::atoi(argv[++i]);
    } else if (arg == "--seed" && i + 1 < argc) {
      seed = std::strtoull(argv[++i], nullptr, 10);
    } else {
      files.push_back(arg);
    }
  }
  if (files.empty()) {
    std::fprintf(stderr, "usage: matroska-mutations [--rounds N] [--seed S] file.mkv...\n");
    return 2;
  }
  bool failed = false;
  for (const std::string& path : files) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string scratch = path + ".damaged";
    const matroskaMutationReport r = runMatroskaMutations(bytes, seed, rounds, 50, scratch);
    std::remove(scratch.c_str());
    std::printf("%s: %d rounds, %d walks kept a Segment, %d whole parses, %zu failures\n", path.c_str(), r.rounds,
                r.walksOK, r.fileParses, r.failures.size());
    for (const std::string& f : r.failures) std::printf("  %s\n", f.c_str());
    failed = failed || !r.failures.empty();
  }
  return failed ? 1 : 0;
}
