// libFuzzer entry for the Matroska analyser (built by tools/fuzz-matroska.sh with clang).
//   matroska_fuzzer -write_seeds=DIR [file.mkv...]   writes the analyser's own seeds, and each
//                                                    file once per target, into DIR
//   matroska_fuzzer [libFuzzer options] DIR          fuzzes from DIR
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "darodirar/analyser/container/matroska/fuzz_entry.h"

namespace {

// The process id keeps fuzzers running side by side from using the same file.
std::string scratchPath() { return "/tmp/matroska-fuzz-" + std::to_string(::getpid()) + ".mkv"; }

void writeSeed(const std::string& dir, size_t n, const std::vector<uint8_t>& bytes) {
  std::ofstream out(dir + "/seed-" + std::to_string(n), std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

// libFuzzer supplies main and calls this once before the first input, so the seed-writing mode has
// to branch off here. Returning 0 lets fuzzing start as usual; the flag is recognised only as the
// first argument.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  using namespace pomex::darodirar::analyser;
  const std::string flag = "-write_seeds=";
  if (*argc < 2 || std::strncmp((*argv)[1], flag.c_str(), flag.size()) != 0) return 0;
  const std::string dir = (*argv)[1] + flag.size();
  // Counts on through both loops, so no seed overwrites another from the same run.
  size_t n = 0;
  for (const auto& seed : matroskaFuzzSeeds()) writeSeed(dir, n++, seed);
  for (int i = 2; i < *argc; ++i) {
    std::ifstream in((*argv)[i], std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (auto target : {matroskaFuzzTarget::walk, matroskaFuzzTarget::file}) {
      writeSeed(dir, n++, matroskaFuzzInput(target, bytes));
    }
  }
  // Ends the process here, otherwise libFuzzer would go on to fuzz with these arguments.
  std::exit(0);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pomex::darodirar::analyser;
  // Static, so the path is built once and reused for every input.
  static const std::string scratch = scratchPath();
  const matroskaFuzzOutcome out = runMatroskaFuzzInput({data, size}, scratch);
  if (!out.failure.empty()) {
    std::fprintf(stderr, "invariant broken: %s\n", out.failure.c_str());
    // Aborting is what makes libFuzzer treat the input as a crash and save it.
    std::abort();
  }
  return 0;
}
