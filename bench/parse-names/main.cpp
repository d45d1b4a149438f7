// Reads release names, one per line, and writes each parsed Release as one JSON line; with
// --bench reports the names parsed per second on one core and the time to build the parser.
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json.h"
#include "duvo/parser.h"

namespace {

constexpr int kMinRounds = 3;
constexpr double kMinSeconds = 2.0;

int Bench(const std::vector<std::string>& names) {
  using Clock = std::chrono::steady_clock;
  const auto t0 = Clock::now();
  auto parser = pomex::duvo::NewDefaultParser();
  const double build = std::chrono::duration<double>(Clock::now() - t0).count();
  size_t parsed = 0;
  size_t checksum = 0;
  int rounds = 0;
  const auto p0 = Clock::now();
  double elapsed = 0;
  while (rounds < kMinRounds || elapsed < kMinSeconds) {
    for (const auto& n : names) checksum += parser->ParseRelease(n).Title.size();
    parsed += names.size();
    ++rounds;
    elapsed = std::chrono::duration<double>(Clock::now() - p0).count();
    if (names.empty()) break;
  }
  std::printf("names: %zu distinct, %zu parsed in %d rounds (checksum %zu)\n", names.size(), parsed, rounds, checksum);
  std::printf("parse: %.0f names/s on one core (%.2f us per name)\n", elapsed > 0 ? parsed / elapsed : 0.0,
              parsed ? elapsed * 1e6 / static_cast<double>(parsed) : 0.0);
  std::printf("build: default parser in %.1f ms\n", build * 1e3);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool bench = argc > 1 && std::string(argv[1]) == "--bench";
  std::vector<std::string> names;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    names.push_back(line);
  }
  if (bench) return Bench(names);
  const auto& parser = pomex::duvo::DefaultParser();
  for (const auto& n : names) {
    std::string out = pomex::json::Marshal(parser.ParseRelease(n).ToJSON());
    out += '\n';
    std::fwrite(out.data(), 1, out.size(), stdout);
  }
  return 0;
}
