// What the suites of the WAV, FLAC, MPEG audio, Ogg and AVI readers share: a folder of
// fixtures, ffmpeg and ffprobe runs, and the JSON report of a file as member maps.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "darodirar/analyser/analyze.h"
#include "darodirar/analyser/entry.h"
#include "darodirar/analyser/media_file.h"
#include "testing/temp_dir.h"
#include "testing/tools.h"

namespace pomex::darodirar::analyser::fileformattest {

using nlohmann::json;
using trackMap = std::map<std::string, std::string>;

// The first of the tools that is not on PATH, or "".
inline std::string missingTool(std::initializer_list<std::string_view> names) {
  for (std::string_view n : names) {
    if (!LookPath(n)) return std::string(n);
  }
  return {};
}

// The encoders' own tools (flac, lame, oggenc, ...) came later into the set-up than ffmpeg: a
// developer machine set up before them skips the test, while CI, whose set-up installs them,
// fails it.
#define POMEX_REQUIRE_ENCODER_TOOLS(...)                                                                       \
  do {                                                                                                         \
    if (const std::string missing_ = ::pomex::darodirar::analyser::fileformattest::missingTool({__VA_ARGS__}); \
        !missing_.empty()) {                                                                                   \
      if (std::getenv("CI") != nullptr) FAIL() << missing_ << " is not installed";                             \
      GTEST_SKIP() << missing_ << " is not installed; scripts/setup.sh installs it";                           \
    }                                                                                                          \
  } while (0)

// argv run in a UTF-8 locale: the encoders convert tag text given on their command line from
// the locale's character set, and drop what a plain C locale cannot hold.
inline std::vector<std::string> inUTF8Locale(std::vector<std::string> argv) {
  argv.insert(argv.begin(), {"env", "LC_ALL=C.UTF-8"});
  return argv;
}

// The standard output of a tool that must succeed.
inline std::string toolOutput(const std::vector<std::string>& argv) {
  ProcessResult r;
  testing::RunToolOk(argv, &r);
  return r.stdout_text;
}

inline void runFfmpeg(std::vector<std::string> args) {
  std::vector<std::string> argv = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y"};
  argv.insert(argv.end(), args.begin(), args.end());
  testing::RunToolOk(argv);
}

// A sine tone written by sox in the format given. sox dithers when it narrows samples, seeded
// from the clock unless told to repeat itself (-R): each run's fixture, and what an encoder made
// of it (down to whether lame's first frames had room for its whole version text), would differ.
inline void soxSine(const std::vector<std::string>& format, const std::string& path, std::string_view seconds,
                    std::string_view hertz) {
  std::vector<std::string> argv = {"sox", "-R", "-n"};
  argv.insert(argv.end(), format.begin(), format.end());
  argv.insert(argv.end(), {path, "synth", std::string(seconds), "sine", std::string(hertz)});
  testing::RunToolOk(argv);
}

// ffprobe's streams and format of a file.
inline json probeFile(const std::string& path) {
  ProcessResult r;
  testing::RunToolOk({"ffprobe", "-v", "error", "-show_streams", "-show_format", "-of", "json", path}, &r);
  return json::parse(r.stdout_text);
}

inline std::vector<uint8_t> fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void putFile(const std::string& path, std::span<const uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Per track (General first) its JSON string members; the extra object as its JSON text.
inline std::vector<trackMap> jsonTracks(const std::string& path) {
  auto report = AnalyzeFileWithOptions(Context::Background(), path, {});
  EXPECT_TRUE(report.has_value()) << path;
  if (!report) return {};
  auto doc = RenderWithOptions({*report}, "JSON", "");
  EXPECT_TRUE(doc.has_value());
  std::vector<trackMap> out;
  const json parsed = json::parse(doc.value_or("{}"));
  for (const json& t : parsed["media"]["track"]) {
    trackMap m;
    for (auto it = t.begin(); it != t.end(); ++it) {
      if (it->is_string()) m[it.key()] = it->get<std::string>();
      if (it.key() == "extra") m["extra"] = it->dump();
    }
    out.push_back(std::move(m));
  }
  return out;
}

// Seeded damage of a fixture: flipped or overwritten bytes, most of them in its first `head`
// bytes where the readers look, and cut tails. Each copy goes through the whole analysis and the
// JSON writer, whose output must stay valid; the sanitizers watch for reads past bounds. Returns
// how many copies still gave a stream.
inline int analyseDamagedCopies(const std::string& path, const std::string& scratch, uint64_t seed, int rounds,
                                size_t head) {
  std::mt19937_64 rng(seed);
  const std::vector<uint8_t> original = fileBytes(path);
  EXPECT_GT(original.size(), 64u) << path;
  if (original.size() <= 64) return 0;
  int kept = 0;
  for (int round = 0; round < rounds; ++round) {
    std::vector<uint8_t> bytes = original;
    const size_t near = std::min(head, bytes.size());
    for (int i = 1 + static_cast<int>(rng() % 6); i > 0; --i) {
      const size_t at = rng() % 4 == 0 ? rng() % bytes.size() : rng() % near;
      if (rng() % 2 == 0) {
        bytes[at] ^= static_cast<uint8_t>(1u << (rng() % 8));
      } else {
        bytes[at] = static_cast<uint8_t>(rng());
      }
    }
    if (rng() % 4 == 0) bytes.resize(bytes.size() - rng() % (bytes.size() / 2));
    putFile(scratch, bytes);
    auto report = AnalyzeFileWithOptions(Context::Background(), scratch, {});
    if (!report) continue;
    auto doc = RenderWithOptions({*report}, "JSON", "");
    EXPECT_TRUE(doc.has_value()) << path << " round " << round;
    if (!doc) continue;
    const json parsed = json::parse(*doc, nullptr, false);
    EXPECT_FALSE(parsed.is_discarded()) << path << " round " << round;
    if (!parsed.is_discarded() && parsed["media"]["track"].size() > 1) ++kept;
  }
  return kept;
}

// The text report of a file.
inline std::string textReport(const std::string& path) {
  auto report = AnalyzeFileWithOptions(Context::Background(), path, {});
  EXPECT_TRUE(report.has_value()) << path;
  if (!report) return {};
  return RenderWithOptions({*report}, "TEXT", "").value_or("");
}

// The values of a text report's lines of that label, section by section.
inline std::vector<std::string> textValues(const std::string& report, std::string_view label) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < report.size()) {
    size_t end = report.find('\n', at);
    if (end == std::string::npos) end = report.size();
    const std::string_view line(report.data() + at, end - at);
    const size_t colon = line.find(" : ");
    if (line.starts_with(label) && colon != std::string_view::npos &&
        line.substr(label.size(), colon - label.size()).find_first_not_of(' ') == std::string_view::npos) {
      out.emplace_back(line.substr(colon + 3));
    }
    at = end + 1;
  }
  return out;
}

inline std::string member(const trackMap& m, const std::string& key) {
  auto it = m.find(key);
  return it == m.end() ? "<none>" : it->second;
}

// The stream's first structured value of key, "<none>" when it has none.
inline std::string seedValue(const Stream& s, std::string_view key) {
  for (const auto& row : s.canonicalSeed) {
    if ((row.StructuredKey.empty() ? row.Name : row.StructuredKey) == key && row.Options.ShowStructured && !row.Node) {
      return row.Value.Text;
    }
  }
  return "<none>";
}

// A fixture folder for one suite.
class fixtureDir {
 public:
  std::string operator()(std::string_view name) const { return dir.Join(name).string(); }
  testing::TempDir dir;
};

}  // namespace pomex::darodirar::analyser::fileformattest
