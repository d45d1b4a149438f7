// torrent-create PATH OUT.torrent [--piece-exp N]
//
// Creates a private torrent of PATH through the library with the torrent service's defaults and
// prints the info hash and the time spent hashing (from the first progress report to the last).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "halyn/torrent/create.h"
#include "halyn/torrent/metainfo.h"

namespace {

// The torrent service's ceiling when no tracker policy lowers it.
constexpr unsigned kServiceMaxPieceExp = 27;

int Usage() {
  std::fprintf(stderr, "usage: torrent-create PATH OUT.torrent [--piece-exp N]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 5) return Usage();
  std::optional<unsigned> exp;
  if (argc == 5) {
    if (std::string_view(argv[3]) != "--piece-exp") return Usage();
    exp = static_cast<unsigned>(std::strtoul(argv[4], nullptr, 10));
  }
  using Clock = std::chrono::steady_clock;
  Clock::time_point start{};
  Clock::time_point end{};
  int64_t pieces = 0;

  pomex::halyn::torrent::CreateOptions o;
  o.Path = argv[1];
  o.OutputPath = argv[2];
  o.IsPrivate = true;
  o.MaxPieceLength = kServiceMaxPieceExp;
  o.PieceLengthExp = exp;
  o.Progress = [&](int64_t completed, int64_t total, double) {
    if (completed == 0 && start == Clock::time_point{}) start = Clock::now();
    if (total > 0 && completed == total) end = Clock::now();
    pieces = total;
  };
  auto all_start = Clock::now();
  auto result = pomex::halyn::torrent::Create(o);
  auto all_end = Clock::now();
  if (!result) {
    std::fprintf(stderr, "torrent-create: %s\n", result.error().Message().c_str());
    return 1;
  }
  auto info = result->Meta.UnmarshalInfo();
  std::printf("info_hash %s\n", result->InfoHash.c_str());
  std::printf("piece_length %lld\n", static_cast<long long>(info ? info->PieceLength : 0));
  std::printf("pieces %lld\n", static_cast<long long>(pieces));
  std::printf("hash_seconds %.3f\n", std::chrono::duration<double>(end - start).count());
  std::printf("total_seconds %.3f\n", std::chrono::duration<double>(all_end - all_start).count());
  return 0;
}
