// The fuzz target's seeded run, and the damaged files it found, each pinned by its own test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>

#include "base/strings.h"
#include "darodirar/analyser/container/matroska/ebml_buffer.h"
#include "darodirar/analyser/container/matroska/fuzz_entry.h"
#include "darodirar/analyser/container/matroska/matroska_scan.h"
#include "darodirar/analyser/container/matroska/segment_info.h"
#include "darodirar/analyser/entry.h"
#include "darodirar/analyser/media_file.h"
#include "testing/ebml_writer.h"
#include "testing/flac_writer.h"
#include "testing/matroska_file.h"
#include "testing/temp_dir.h"
#include "testing/tools.h"

namespace pomex::darodirar::analyser {
namespace {

using testing::Bytes;
using testing::EbmlWriter;

int envRounds(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && std::atoi(v) > 0 ? std::atoi(v) : fallback;
}

TEST(MatroskaFuzz, SegmentUIDIsBoundedAndConvertedWhole) {
  // A UID is 16 bytes: those convert exactly, a longer one (64 KiB took minutes) is not shown.
  EXPECT_EQ(formatSegmentUID(Bytes(16, 0xFF)),
            "340282366920938463463374607431768211455 (0xFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF)");
  EXPECT_EQ(formatSegmentUID(Bytes{0x00, 0x00, 0x01, 0x00}), "256 (0x00000100)");
  EXPECT_EQ(formatSegmentUID(Bytes(17, 0x01)), "");
  EbmlWriter info;
  info.Uint(0x2AD7B1, 1000000).Float(0x4489, 1000.0).Binary(0x73A4, Bytes(64 << 10, 0xC3));
  const matroskaInfo parsed = parseMatroskaInfo(info.bytes());
  ASSERT_TRUE(parsed.ok);
  for (const Field& f : parsed.fields) EXPECT_NE(f.Name, "Unique ID");
}

TEST(MatroskaFuzz, ReaderAllocatesWhatArrivesNotWhatIsClaimed) {
  testing::TempDir dir;
  const std::string path = dir.WriteFile("sparse.bin", std::string(1024, 'x')).string();
  // A hole of 2 TiB behind a kilobyte of data; the reader's range claims all of it.
  std::filesystem::resize_file(path, uint64_t{2} << 40);
  auto file = mediaFile::Open(path, Context::Background(), 1 << 20);
  ASSERT_TRUE(file.has_value());
  ebmlReader reader(&*file, 0, int64_t{2} << 40, kMatroskaScanBufferBytes);
  // A 1 TiB read stops where the read budget does, without taking the memory first.
  EXPECT_FALSE(reader.ReadN(int64_t{1} << 40).has_value());
  EXPECT_LE(file->BytesRead(), uint64_t{1} << 20);
  // A claim past the range fails before any read.
  ebmlReader small(&*file, 0, 100, kMatroskaScanBufferBytes);
  const uint64_t before = file->BytesRead();
  EXPECT_FALSE(small.ReadN(101).has_value());
  EXPECT_EQ(file->BytesRead(), before);
}

TEST(MatroskaFuzz, BlockTimesPastTheSignedRangeEndTheScan) {
  testing::TempDir dir;
  const Bytes frame(8, 0x11);
  for (uint64_t ts : {uint64_t{0x7FFFFFFFFFFFFFFF}, uint64_t{1} << 62, ~uint64_t{0}}) {
    SCOPED_TRACE(ts);
    EbmlWriter segment;
    segment.Master(kMkvIDCluster, [&](EbmlWriter& c) {
      c.Uint(0xE7, 0).Element(0xA3, testing::MatroskaBlockPayload(1, 0, 0x80, frame));
    });
    segment.Master(kMkvIDCluster, [&](EbmlWriter& c) {
      c.Uint(0xE7, ts).Element(0xA3, testing::MatroskaBlockPayload(1, 1, 0x80, frame));
    });
    const std::string path =
        dir.WriteFile("t.bin", std::string(segment.bytes().begin(), segment.bytes().end())).string();
    auto file = mediaFile::Open(path, Context::Background());
    ASSERT_TRUE(file.has_value());
    matroskaAudioProbeMap audio;
    matroskaVideoProbeMap video;
    const matroskaScanResult r = scanMatroskaClusters(*file, 0, static_cast<int64_t>(segment.bytes().size()), 1000000,
                                                      audio, video, {.full = true, .countBytes = true});
    // The first Cluster's block stays; the damaged one is not recorded.
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.stats.at(1).blockCount, 1);
    EXPECT_EQ(r.stats.at(1).maxTimeNs, 0);
  }
}

// H.264 at 25 fps and a 48 kHz sine in audio_codec, for seconds.
void makeFFmpegMatroska(const std::string& path, const std::string& seconds, const std::string& audio_codec) {
  testing::RunToolOk({"ffmpeg",  "-v",        "error", "-y",
                      "-f",      "lavfi",     "-i",    "testsrc=size=96x64:rate=25",
                      "-f",      "lavfi",     "-i",    "sine=sample_rate=48000",
                      "-t",      seconds,     "-c:v",  "libx264",
                      "-preset", "ultrafast", "-c:a",  audio_codec,
                      path});
}

// The analysed file as both reports show it: per section (General first) its text lines and
// its JSON members, paired by position.
struct bothReports {
  std::vector<std::map<std::string, std::string>> text;
  std::vector<std::map<std::string, std::string>> json;
};

bothReports renderBoth(const std::string& path) {
  bothReports out;
  auto report = AnalyzeFile(Context::Background(), path);
  EXPECT_TRUE(report.has_value()) << path;
  if (!report) return out;
  const std::string text = RenderWithOptions({*report}, "TEXT", "").value_or("");
  for (const std::string& block : strings::Split(text, "\n\n")) {
    const std::vector<std::string> lines = strings::Split(block, "\n");
    if (lines.size() < 2) continue;
    std::map<std::string, std::string>& section = out.text.emplace_back();
    for (size_t i = 1; i < lines.size(); ++i) {
      const size_t colon = lines[i].find(" : ");
      if (colon == std::string::npos) continue;
      section[std::string(strings::TrimSpace(lines[i].substr(0, colon)))] = lines[i].substr(colon + 3);
    }
  }
  const nlohmann::json doc = nlohmann::json::parse(RenderWithOptions({*report}, "JSON", "").value_or("{}"));
  for (const nlohmann::json& t : doc["media"]["track"]) {
    std::map<std::string, std::string>& m = out.json.emplace_back();
    for (auto it = t.begin(); it != t.end(); ++it) {
      if (it->is_string()) m[it.key()] = it->get<std::string>();
    }
  }
  return out;
}

std::optional<double> number(const std::map<std::string, std::string>& m, const std::string& key) {
  auto it = m.find(key);
  if (it == m.end()) return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(it->second.c_str(), &end);
  if (end == it->second.c_str() || *end != '\0') return std::nullopt;
  return v;
}

// "1 h 2 min", "5 s 120 ms", "200 ms" in seconds; none when the text is not such a duration.
std::optional<double> textSeconds(const std::string& text) {
  const std::vector<std::string> words = strings::Fields(text);
  if (words.empty() || words.size() % 2 != 0) return std::nullopt;
  double seconds = 0;
  for (size_t i = 0; i < words.size(); i += 2) {
    const double v = std::strtod(words[i].c_str(), nullptr);
    const std::string& unit = words[i + 1];
    const double scale = unit == "h" ? 3600 : unit == "min" ? 60 : unit == "s" ? 1 : unit == "ms" ? 0.001 : 0;
    if (scale == 0 || !std::isfinite(v)) return std::nullopt;
    seconds += v * scale;
  }
  return seconds;
}

// "74 kb/s", "1 234 kb/s", "12.5 Mb/s" in bits per second; none when the text is not a rate.
std::optional<double> textBitRate(const std::string& text) {
  std::vector<std::string> words = strings::Fields(text);
  if (words.size() < 2) return std::nullopt;
  const std::string unit = words.back();
  words.pop_back();
  std::string digits;
  for (const std::string& w : words) digits += w;
  const double scale = unit == "Mb/s" ? 1e6 : unit == "kb/s" ? 1e3 : unit == "b/s" ? 1 : 0;
  char* end = nullptr;
  const double v = std::strtod(digits.c_str(), &end);
  if (scale == 0 || *end != '\0' || !std::isfinite(v)) return std::nullopt;
  return v * scale;
}

// The finest unit a text duration ("1 h 2 min", "5 s 120 ms") is printed in, in seconds.
double textSecondsUnit(const std::string& text) {
  const std::vector<std::string> words = strings::Fields(text);
  const std::string unit = words.empty() ? "" : words.back();
  return unit == "ms" ? 0.001 : unit == "s" ? 1 : unit == "min" ? 60 : 3600;
}

// Every number of either report that cannot be true, and every Duration one report gives and
// the other does not or gives otherwise. Audio, video and their General section run no longer
// than the file's size at 100 b/s, and count no more than that time at their rate; no stream
// holds more bytes than the file; a bit rate
// passes no maximum its stream states; a General bit rate is the file's bits over the duration
// given beside it.
std::vector<std::string> impossibleNumbers(const bothReports& r) {
  std::vector<std::string> out;
  const double longest = 1e9;   // seconds
  const double highest = 1e12;  // b/s
  const double file_bytes = r.json.empty() ? 0 : number(r.json[0], "FileSize").value_or(0);
  const std::string in_file = " in " + std::to_string(static_cast<int64_t>(file_bytes)) + " bytes";
  for (size_t i = 0; i < r.json.size(); ++i) {
    const auto& j = r.json[i];
    const std::string where = j.contains("@type") ? j.at("@type") : "?";
    const bool media = where == "General" || where == "Audio" || where == "Video";
    const double held = media && file_bytes > 0 ? std::min(longest, file_bytes * 8 / 100) : longest;
    for (const auto& [key, value] : j) {
      const std::optional<double> v = number(j, key);
      if (!v) continue;
      if (key.find("Duration") != std::string::npos && !(*v >= 0 && *v <= (key == "Duration" ? held : longest))) {
        out.push_back(where + " JSON " + key + " " + value);
      }
      if (key.find("BitRate") != std::string::npos && !(*v >= 1 && *v <= highest)) {
        out.push_back(where + " JSON " + key + " " + value);
      }
    }
    const double seconds = std::min(number(j, "Duration").value_or(held), held);
    for (const auto& [count, rate] : {std::pair{"SamplingCount", "SamplingRate"}, {"FrameCount", "FrameRate"}}) {
      const std::optional<double> n = number(j, count);
      const std::optional<double> per_second = number(j, rate);
      // Beyond the duration times the rate, with a second more for a short stream's last frame.
      if (n && per_second && *n > (seconds + 1) * *per_second)
        out.push_back(where + " JSON " + count + " " + j.at(count));
    }
    if (const std::optional<double> n = number(j, "StreamSize"); n && file_bytes > 0 && *n > file_bytes)
      out.push_back(where + " JSON StreamSize " + j.at("StreamSize") + in_file);
    // Every frame takes a byte of the file at least.
    if (const std::optional<double> n = number(j, "FrameCount"); n && file_bytes > 0 && *n > file_bytes)
      out.push_back(where + " JSON FrameCount " + j.at("FrameCount") + in_file);
    const std::optional<double> maximum = number(j, "BitRate_Maximum");
    if (const std::optional<double> rate = number(j, "BitRate"); rate && maximum && *rate > *maximum)
      out.push_back(where + " JSON BitRate " + j.at("BitRate") + " above its maximum");
    if (const std::optional<double> rate = number(j, "OverallBitRate"); rate && where == "General") {
      const std::optional<double> d = number(j, "Duration");
      if (!d || *d <= 0 || std::abs(*rate - file_bytes * 8 / *d) > *rate / 100)
        out.push_back("General JSON OverallBitRate " + j.at("OverallBitRate") + " not the file over its Duration");
    }
    if (i >= r.text.size()) continue;
    const auto& t = r.text[i];
    if (t.contains("Duration") != j.contains("Duration")) out.push_back(where + ": Duration in one report only");
    if (t.contains("Duration") && j.contains("Duration")) {
      const std::optional<double> text_seconds = textSeconds(t.at("Duration"));
      const std::optional<double> json_seconds = number(j, "Duration");
      if (!text_seconds || !json_seconds ||
          std::abs(*text_seconds - *json_seconds) > textSecondsUnit(t.at("Duration")) / 2 + 1e-9)
        out.push_back(where + ": Duration " + t.at("Duration") + " in text, " + j.at("Duration") + " in JSON");
    }
    for (const auto& [label, value] : t) {
      if (label.find("uration") != std::string::npos) {
        const std::optional<double> s = textSeconds(value);
        if (!s || *s > (label == "Duration" ? held : longest)) out.push_back(where + " text " + label + " " + value);
      }
      if (label.find("it rate") != std::string::npos && !label.ends_with("mode")) {
        const std::optional<double> b = textBitRate(value);
        if (!b || *b < 1 || *b > highest) out.push_back(where + " text " + label + " " + value);
        // The text's rate may be rounded to its unit: a hundredth is more than that.
        if (b && label == "Bit rate" && maximum && *b > *maximum * 1.01)
          out.push_back(where + " text Bit rate " + value + " above its maximum");
      }
    }
  }
  return out;
}

// Five 40 ms frames of each track: 200 ms of blocks in one Cluster (audio only when asked).
void addFiveFramesEach(testing::MatroskaTestFile& f, bool audio = true) {
  testing::MatroskaTestCluster& cluster = f.clusters.emplace_back();
  for (int16_t ms = 0; ms < 200; ms += 40) {
    cluster.blocks.push_back({1, ms, Bytes(200, 0x11)});
    if (audio) cluster.blocks.push_back({2, ms, Bytes(100, 0x21)});
  }
}

// No section of either report runs or counts past the held seconds of blocks (a count without
// its rate at 25 a second), and none prints any of the damaged values.
void expectHeldByTheBlocks(const bothReports& r, double held, const std::vector<std::string>& damaged) {
  for (const auto& section : r.json) {
    const std::string kind = section.at("@type");
    EXPECT_LE(number(section, "Duration").value_or(held), held) << kind;
    for (const auto& [count, rate] : {std::pair{"SamplingCount", "SamplingRate"}, {"FrameCount", "FrameRate"}}) {
      const std::optional<double> n = number(section, count);
      if (!n) continue;
      const std::optional<double> per_second = number(section, rate);
      EXPECT_LE(*n, held * per_second.value_or(25) + 1) << kind << " " << count;
    }
    for (const auto& [key, value] : section) {
      for (const std::string& d : damaged) EXPECT_EQ(value.find(d), std::string::npos) << kind << " " << key;
    }
  }
}

// The damaged files the fuzz runs found: a video and an AAC track whose Segment Info carries a
// Duration float read from damage, and what each made the reports say.
TEST(MatroskaFuzz, ImpossibleNumbersLeaveBothReports) {
  struct Case {
    const char* name;
    Bytes duration;
    const char* was;
  } cases[] = {
      {"a Duration of 1.16e77 s", {0x50, 0x8F, 0x40, 0, 0, 0, 0, 0}, "1157920892373161954235709850"},
      {"a Duration of next to nothing", {0x00, 0x8F, 0x4E, 0x5D, 0x4A, 0x92, 0x6B, 0x45}, "9223372036854775807"},
      {"a Duration of 4.5e9 s over 44.1 kHz AAC", testing::EbmlFloatPayload(1045.0 * 4294967296.0), "197931420352512"},
  };
  testing::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::MatroskaTestFile f;
    f.duration = c.duration;
    f.tracks = {testing::MatroskaVideoTrack(1, "V_MPEG2", 320, 240, 40000000),
                testing::MatroskaAudioTrack(2, "A_AAC", {0x12, 0x10}, 44100, 2)};
    addFiveFramesEach(f);
    const std::string path =
        dir.WriteFile("damaged.mkv", testing::AsStringView(testing::MatroskaTestFileBytes(f))).string();
    const bothReports r = renderBoth(path);
    ASSERT_EQ(r.json.size(), 3u);
    for (const std::string& problem : impossibleNumbers(r)) ADD_FAILURE() << problem;
    for (const auto& track : r.json) {
      for (const auto& [key, value] : track) EXPECT_EQ(value.find(c.was), std::string::npos) << key;
    }
    // What the file truly says stays: the blocks' times and sizes.
    EXPECT_EQ(r.json[1].at("Duration"), "0.200000000");
    EXPECT_EQ(r.json[1].at("BitRate"), "40000");
  }
}

// A damaged header read as a century of 48 kHz audio (197,931,420,352,512 samples, 130 years,
// was one such report), whichever number the damage struck, under each audio format whose
// counts follow from a duration: the video and audio blocks of 200 ms (or the video's alone) are
// all the file's kilobyte or two hold, and both reports give what those say or nothing.
TEST(MatroskaFuzz, ACorruptAudioTrackOfACentury) {
  constexpr double kCenturyMs = 4123571257344.0;  // 197,931,420,352,512 samples at 48 kHz
  struct Damage {
    const char* name;
    std::optional<double> duration_ms;  // Info's Duration
    uint64_t scale = 1000000;
    uint64_t audio_default_ns = 0;
    std::optional<uint64_t> last_block_ms = std::nullopt;  // the last audio block's BlockDuration
    uint64_t late_cluster_ms = 0;                          // a last Cluster of one audio block
  } damages[] = {
      {"Info's Duration of 130 years", kCenturyMs},
      // Past what the file's size holds, though short of the years no file runs.
      {"Info's Duration of 3 hours", 1.08e7},
      {"a TimestampScale of 11.6 days", 200, 1000000000000000},
      {"a DefaultDuration of 146 years", 200, 1000000, uint64_t{1} << 62},
      {"a BlockDuration of 130 years", std::nullopt, 1000000, 0, static_cast<uint64_t>(kCenturyMs)},
      {"a Cluster 130 years on", std::nullopt, 1000000, 0, std::nullopt, static_cast<uint64_t>(kCenturyMs)},
  };
  struct Codec {
    const char* id;
    Bytes codec_private;
  } codecs[] = {
      {"A_AAC", {0x11, 0x90}},  // LC, 48 kHz, stereo
      {"A_PCM/INT/LIT", {}},
      {"A_FLAC", testing::FlacStreamHeader({})},
      // Its header's nominal 500 kb/s passes the 320 kb/s maximum beside it.
      {"A_VORBIS", testing::MatroskaVorbisPrivate("Xiph.Org libVorbis I 20200704", {}, 500000)},
  };
  constexpr double kHeld = 0.2 + 0.1;  // the blocks' time and a frame more
  testing::TempDir dir;
  for (const Codec& codec : codecs) {
    for (const Damage& d : damages) {
      for (const bool audio_blocks : {true, false}) {
        SCOPED_TRACE(std::string(codec.id) + ", " + d.name + (audio_blocks ? "" : ", no audio blocks"));
        testing::MatroskaTestFile f;
        f.timestamp_scale = d.scale;
        if (d.duration_ms) f.duration = testing::EbmlFloatPayload(*d.duration_ms);
        f.tracks = {testing::MatroskaVideoTrack(1, "V_MPEG2", 320, 240, 40000000),
                    testing::MatroskaAudioTrack(2, codec.id, codec.codec_private, 48000, 2)};
        f.tracks[1].default_duration_ns = d.audio_default_ns;
        addFiveFramesEach(f, audio_blocks);
        if (audio_blocks) f.clusters.back().blocks.back().duration = d.last_block_ms;
        if (audio_blocks && d.late_cluster_ms != 0)
          f.clusters.push_back({d.late_cluster_ms, {{2, 0, Bytes(100, 0x21)}}});
        const std::string path =
            dir.WriteFile("century.mkv", testing::AsStringView(testing::MatroskaTestFileBytes(f))).string();
        const bothReports r = renderBoth(path);
        ASSERT_EQ(r.json.size(), 3u);
        ASSERT_EQ(r.text.size(), 3u);
        for (const std::string& problem : impossibleNumbers(r)) ADD_FAILURE() << problem;
        expectHeldByTheBlocks(r, kHeld, {"197931420352512"});
        EXPECT_EQ(r.json[2].at("SamplingRate"), "48000");
      }
    }
  }
}

// Counts and durations a track's header, its default duration, its statistics tags or the
// segment give, each past what a kilobyte or two of blocks can carry, over each audio format:
// neither report gives more than the size carries, and both give the same duration.
TEST(MatroskaFuzz, HeaderCountsAndDurationsTheSizeCannotCarry) {
  constexpr uint64_t k32 = 0xFFFFFFFF;
  const std::string k64 = "18446744073709551615";
  struct Damage {
    const char* name;
    uint64_t video_default_ns = 40000000;
    uint64_t audio_default_ns = 0;
    std::vector<std::pair<std::string, std::string>> video_tags{};
    std::vector<std::pair<std::string, std::string>> audio_tags{};
    std::optional<double> duration_ms = std::nullopt;  // Info's Duration
  };
  auto stats = [](std::string frames, std::string duration = "") {
    std::vector<std::pair<std::string, std::string>> tags = {{"_STATISTICS_TAGS", "NUMBER_OF_FRAMES DURATION"},
                                                             {"NUMBER_OF_FRAMES", std::move(frames)}};
    if (!duration.empty()) tags.emplace_back("DURATION", std::move(duration));
    return tags;
  };
  const Damage damages[] = {
      {"a video DefaultDuration of 1 ns", 1},
      {"a video DefaultDuration of 2^32-1 ns", k32},
      {"an audio DefaultDuration of 1 ns", 40000000, 1},
      {"an audio DefaultDuration of 2^32-1 ns", 40000000, k32},
      {"video frames counted 2^32-1", 40000000, 0, stats(std::to_string(k32))},
      {"video frames counted 2^64-1", 40000000, 0, stats(k64)},
      {"audio frames counted 2^32-1", 40000000, 0, {}, stats(std::to_string(k32))},
      {"audio frames counted 2^64-1", 40000000, 0, {}, stats(k64)},
      {"a statistics duration of 49 days", 40000000, 0, stats("5", "1193:02:47.295000000")},
      {"a segment Duration of 3 hours", 40000000, 0, {}, {}, 1.08e7},
      {"a segment Duration of 30 years", 40000000, 0, {}, {}, 9.4e11},
  };
  struct Codec {
    const char* id;
    Bytes codec_private;
  };
  testing::FlacStreamInfo flac;
  flac.total_samples = k32;
  const Codec codecs[] = {
      {"A_AAC", {0x11, 0x90}},
      {"A_PCM/INT/LIT", {}},
      // Its header counts 2^32-1 samples.
      {"A_FLAC", testing::FlacStreamHeader(flac)},
      {"A_VORBIS", testing::MatroskaVorbisPrivate("Xiph.Org libVorbis I 20200704", {}, 500000)},
  };
  constexpr double kHeld = 0.2 + 0.1;  // the blocks' time and a frame more
  testing::TempDir dir;
  for (const Codec& codec : codecs) {
    for (const Damage& d : damages) {
      SCOPED_TRACE(std::string(codec.id) + ", " + d.name);
      testing::MatroskaTestFile f;
      if (d.duration_ms) f.duration = testing::EbmlFloatPayload(*d.duration_ms);
      f.tracks = {testing::MatroskaVideoTrack(1, "V_MPEG2", 320, 240, d.video_default_ns),
                  testing::MatroskaAudioTrack(2, codec.id, codec.codec_private, 48000, 2)};
      f.tracks[1].default_duration_ns = d.audio_default_ns;
      f.tracks[0].tags = d.video_tags;
      f.tracks[1].tags = d.audio_tags;
      addFiveFramesEach(f);
      const std::string path =
          dir.WriteFile("header.mkv", testing::AsStringView(testing::MatroskaTestFileBytes(f))).string();
      const bothReports r = renderBoth(path);
      ASSERT_EQ(r.json.size(), 3u);
      ASSERT_EQ(r.text.size(), 3u);
      for (const std::string& problem : impossibleNumbers(r)) ADD_FAILURE() << problem;
      expectHeldByTheBlocks(r, kHeld, {std::to_string(k32), k64});
      EXPECT_EQ(r.json[2].at("SamplingRate"), "48000");
    }
  }
}

// An ffmpeg-made second of H.264 and AAC whose video DefaultDuration is damaged to 1 ns or to
// 2^32-1 ns: the reports agree with each other, and with ffprobe on how long the file runs.
TEST(MatroskaFuzz, ADamagedDefaultDurationOverRealFrames) {
  testing::TempDir dir;
  const std::string made = dir.Join("made.mkv").string();
  makeFFmpegMatroska(made, "1", "aac");
  std::ifstream in(made, std::ios::binary);
  const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // DefaultDuration, 4 bytes: 40 ms a frame at 25 fps.
  const Bytes element = {0x23, 0xE3, 0x83, 0x84, 0x02, 0x62, 0x5A, 0x00};
  const auto at = std::search(bytes.begin(), bytes.end(), element.begin(), element.end());
  ASSERT_NE(at, bytes.end());
  for (const uint32_t ns : {uint32_t{1}, uint32_t{0xFFFFFFFF}}) {
    SCOPED_TRACE(ns);
    Bytes damaged = bytes;
    const size_t value = static_cast<size_t>(at - bytes.begin()) + 4;
    for (int i = 0; i < 4; ++i) damaged[value + i] = static_cast<uint8_t>(ns >> (24 - 8 * i));
    const std::string path = dir.WriteFile("damaged.mkv", testing::AsStringView(damaged)).string();
    const bothReports r = renderBoth(path);
    ASSERT_EQ(r.json.size(), 3u);
    ASSERT_EQ(r.text.size(), 3u);
    for (const std::string& problem : impossibleNumbers(r)) ADD_FAILURE() << problem;
    ProcessResult probe;
    testing::RunToolOk({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "default=nw=1:nk=1", path},
                       &probe);
    const double seconds = std::stod(probe.stdout_text);
    EXPECT_NEAR(number(r.json[0], "Duration").value_or(0), seconds, seconds / 100);
    // The blocks' span, with the last frame's 40 ms or without it where its length is damaged.
    EXPECT_NEAR(number(r.json[1], "Duration").value_or(0), 0.98, 0.021);
    EXPECT_EQ(number(r.json[1], "FrameCount").value_or(25), 25);
  }
}

// An ordinary file keeps its real duration, bit rate and sample count in both reports.
TEST(MatroskaFuzz, AnOrdinaryFileKeepsItsNumbers) {
  testing::TempDir dir;
  const std::string path = dir.Join("ordinary.mkv").string();
  makeFFmpegMatroska(path, "2", "aac");
  const bothReports r = renderBoth(path);
  ASSERT_EQ(r.json.size(), 3u);
  ASSERT_EQ(r.text.size(), 3u);
  EXPECT_EQ(impossibleNumbers(r), std::vector<std::string>{});
  const double seconds = number(r.json[0], "Duration").value_or(0);
  EXPECT_NEAR(seconds, 2.0, 0.1);
  EXPECT_NEAR(textSeconds(r.text[0].at("Duration")).value_or(0), seconds, 0.001);
  const double size = number(r.json[0], "FileSize").value_or(0);
  EXPECT_NEAR(number(r.json[0], "OverallBitRate").value_or(0), size * 8 / seconds, size * 8 / seconds / 100);
  EXPECT_NEAR(textBitRate(r.text[0].at("Overall bit rate")).value_or(0), size * 8 / seconds, size * 8 / seconds / 100);
  const double audio_seconds = number(r.json[2], "Duration").value_or(0);
  EXPECT_NEAR(number(r.json[2], "SamplingCount").value_or(0), audio_seconds * 48000, 1);
  EXPECT_NEAR(number(r.json[1], "FrameCount").value_or(0), 50, 1);
}

// Ordinary files of three audio formats keep their durations and counts within 1% of what
// ffprobe reads, in both reports alike.
TEST(MatroskaFuzz, OrdinaryFilesAgreeWithFFprobe) {
  testing::TempDir dir;
  for (const char* codec : {"aac", "flac", "ac3"}) {
    SCOPED_TRACE(codec);
    const std::string path = dir.Join(std::string("ordinary-") + codec + ".mkv").string();
    makeFFmpegMatroska(path, "3", codec);
    ProcessResult probe;
    testing::RunToolOk({"ffprobe", "-v", "error", "-count_frames", "-show_entries",
                        "format=duration:stream=codec_type,nb_read_frames", "-of", "json", path},
                       &probe);
    const nlohmann::json p = nlohmann::json::parse(probe.stdout_text);
    const bothReports r = renderBoth(path);
    ASSERT_EQ(r.json.size(), 3u);
    EXPECT_EQ(impossibleNumbers(r), std::vector<std::string>{});
    const double seconds = std::stod(p["format"]["duration"].get<std::string>());
    EXPECT_NEAR(number(r.json[0], "Duration").value_or(0), seconds, seconds / 100);
    for (const nlohmann::json& s : p["streams"]) {
      const double frames = std::stod(s["nb_read_frames"].get<std::string>());
      const auto& section = s["codec_type"] == "video" ? r.json[1] : r.json[2];
      if (const std::optional<double> n = number(section, "FrameCount")) {
        EXPECT_NEAR(*n, frames, frames / 100);
      }
      EXPECT_NEAR(number(section, "Duration").value_or(0), seconds, seconds / 100);
    }
    EXPECT_NEAR(number(r.json[2], "SamplingCount").value_or(0), number(r.json[2], "Duration").value_or(0) * 48000,
                48000.0 / 100);
  }
}

TEST(MatroskaFuzz, SeedsRunClean) {
  testing::TempDir dir;
  const auto seeds = matroskaFuzzSeeds();
  ASSERT_GE(seeds.size(), 4u);
  for (size_t i = 0; i < seeds.size(); ++i) {
    const matroskaFuzzOutcome out = runMatroskaFuzzInput(seeds[i], dir.Join("seed.mkv").string());
    EXPECT_EQ(out.failure, "") << "seed " << i;
  }
}

// A Segment of 71 minutes and no track in a few hundred bytes (a fuzz run's find): its bytes
// over that time are below a bit a second, which neither report gives, though the whole number
// rounds to 1. With a kilobyte more the rate of 1 b/s or more is in both.
TEST(MatroskaFuzz, AnHourOfNothingHasAnOverallRateInBothReportsOrNeither) {
  testing::TempDir dir;
  for (const auto& [padding, rate] : {std::pair<size_t, bool>{0, false}, {1000, true}}) {
    SCOPED_TRACE(padding);
    testing::MatroskaTestFile f;
    f.duration = testing::EbmlFloatPayload(4279190.0);
    f.muxing_app = std::string(padding, 'x');
    const Bytes bytes = testing::MatroskaTestFileBytes(f);
    const std::string path = dir.WriteFile("empty.mkv", testing::AsStringView(bytes)).string();
    auto report = AnalyzeFile(Context::Background(), path);
    ASSERT_TRUE(report.has_value());
    const std::string text = RenderWithOptions({*report}, "TEXT", "").value_or("");
    const std::string json = RenderWithOptions({*report}, "JSON", "").value_or("");
    EXPECT_EQ(reportFieldsDiffer(text, json), "");
    EXPECT_EQ(json.find("\"OverallBitRate\"") != std::string::npos, rate) << json;
    EXPECT_EQ(text.find("Overall bit rate") != std::string::npos, rate) << text;
  }
}

// What the fuzz runs check on every analysed file: the sections of both reports, and the fields
// both forms name, match.
TEST(MatroskaFuzz, TextAndJSONFieldsAreCompared) {
  const std::string json =
      R"({"media":{"track":[{"@type":"General","Duration":"1.000"},{"@type":"Audio","Format":"AAC"}]}})";
  struct Case {
    const char* text;
    const char* differ;
  } cases[] = {
      {"General\nDuration : 1 s 0 ms\n\nAudio\nFormat : AAC\n\nReportBy : x\n", ""},
      {"General\nDuration : 1 s 0 ms\n\nAudio #1\nFormat : AAC\nDuration : 400 ms\n",
       "Audio: Duration in text only"},
      {"General\nFormat : Wave\n\nAudio\nFormat : AAC\n", "General: Duration in JSON only"},
      {"General\nDuration : 1 s 0 ms\n\nVideo\nFormat : AAC\n", "section 1 is Video in text, Audio in JSON"},
  };
  for (const Case& c : cases) EXPECT_EQ(reportFieldsDiffer(c.text, json), c.differ) << c.text;
  EXPECT_EQ(reportFieldsDiffer("General\n", "{"), "JSON without tracks");
}

// A short seeded run over the analyser's seeds and real files; tools/fuzz-matroska.sh runs
// the long one (POMEX_MATROSKA_FUZZ_ROUNDS from POMEX_MATROSKA_FUZZ_SEED, further files of any
// format in POMEX_MATROSKA_FUZZ_FILES, failing inputs kept in POMEX_MATROSKA_FUZZ_KEEP).
TEST(MatroskaFuzz, SeededRounds) {
  testing::TempDir dir;
  std::vector<std::vector<uint8_t>> seeds = matroskaFuzzSeeds();
  std::vector<std::string> files;
  if (const char* extra = std::getenv("POMEX_MATROSKA_FUZZ_FILES")) files = strings::Split(extra, ":");
  if (files.empty()) {
    const std::string made = dir.Join("made.mkv").string();
    makeFFmpegMatroska(made, "0.3", "ac3");
    files.push_back(made);
    // The whole analysis reads other formats too: their copies go through the same checks.
    const std::string ts = dir.Join("made.ts").string();
    const std::string wav = dir.Join("made.wav").string();
    testing::RunToolOk({"ffmpeg", "-v", "error", "-y", "-i", made, "-c", "copy", "-f", "mpegts", ts});
    testing::RunToolOk({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=sample_rate=44100", "-t", "0.2",
                        "-c:a", "pcm_s16le", wav});
    files.push_back(ts);
    files.push_back(wav);
  }
  for (const std::string& path : files) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (auto target : {matroskaFuzzTarget::walk, matroskaFuzzTarget::file}) {
      seeds.push_back(matroskaFuzzInput(target, bytes));
    }
  }
  const char* keep = std::getenv("POMEX_MATROSKA_FUZZ_KEEP");
  const matroskaFuzzReport r = runMatroskaFuzzRounds(seeds, envRounds("POMEX_MATROSKA_FUZZ_SEED", 20261216),
                                                     envRounds("POMEX_MATROSKA_FUZZ_ROUNDS", 300),
                                                     dir.Join("f.mkv").string(), keep != nullptr ? keep : "");
  EXPECT_GT(r.parsed, 0);
  for (const std::string& f : r.failures) ADD_FAILURE() << f;
}

}  // namespace
}  // namespace pomex::darodirar::analyser
