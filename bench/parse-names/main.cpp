// Reads release names, one per line, and writes each parsed Release as one JSON line; with
// --bench reports the names parsed per second on one core and the time to build the parser;
// with --dump also writes every tag, the left-over and date tags and the episode list, so that
// two builds of the parser can be compared byte for byte (check.sh).
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/format.h"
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

// Everything a parse exposes, one line per part.
std::string Dump(const pomex::duvo::Release& r) {
  using pomex::duvo::String;
  std::string out = pomex::json::Marshal(r.ToJSON());
  out += "\ntags:";
  for (const auto& t : r.Tags()) {
    out += ' ';
    out += String(t.TagType()) + "/" + String(t.Prev()) + t.Format('q') + "=" + pomex::Quote(t.Normalize());
    out += t.Lookup() ? "+" : "-";
    out += std::to_string(static_cast<int>(t.InfoType())) + (t.InfoExcl() ? "!" : "") + pomex::Quote(t.InfoTitle());
  }
  out += "\nunused:";
  for (const auto& t : r.Unused()) out += ' ' + t.Format('v');
  out += "\ndates:";
  for (const auto& t : r.Dates()) out += ' ' + t.Format('v');
  out += "\nepisodes:";
  for (const auto& [s, e] : r.SeriesEpisodes()) out += ' ' + std::to_string(s) + "x" + std::to_string(e);
  out += "\nformat: " + r.Format('e') + "\n";
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  const bool bench = mode == "--bench";
  const bool dump = mode == "--dump";
  std::vector<std::string> names;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    names.push_back(line);
  }
  if (bench) return Bench(names);
  const auto& parser = pomex::duvo::DefaultParser();
  for (const auto& n : names) {
    const auto r = parser.ParseRelease(n);
    std::string out = dump ? Dump(r) : pomex::json::Marshal(r.ToJSON()) + "\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
  }
  return 0;
}
