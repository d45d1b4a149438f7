// The Blu-ray scan on one disc, for run.sh to time against cat and ffmpeg:
//   bdinfo-scan PATH   scans a BDMV folder or image; prints files, bytes, then the scan's wall and
//                      processor seconds (its own clocks, so start-up is not counted in them)
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>

#include "bdinfo/bdrom/disc.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bdinfo-scan PATH\n");
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  const std::clock_t cpuStart = std::clock();
  auto disc = pomex::bdinfo::BDROM::New(argv[1], pomex::bdinfo::DefaultSettings(""));
  if (!disc) {
    std::fprintf(stderr, "bdinfo-scan: %s\n", disc.error().Message().c_str());
    return 1;
  }
  uint64_t bytes = 0;
  int files = 0;
  auto result = (*disc)->ScanWithProgress(pomex::Context::Background(), [&](const pomex::bdinfo::ScanProgress& p) {
    if (p.Stage == "stream") {
      bytes = p.ProcessedBytes;
      files = p.Completed;
    }
  });
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cpu = double(std::clock() - cpuStart) / CLOCKS_PER_SEC;
  for (const auto& [name, err] : result.FileErrors) {
    std::fprintf(stderr, "bdinfo-scan: %s: %s\n", name.c_str(), err.Message().c_str());
  }
  std::printf("%d\t%llu\t%.3f\t%.3f\n", files, static_cast<unsigned long long>(bytes), secs, cpu);
  return result.FileErrors.empty() ? 0 : 1;
}
