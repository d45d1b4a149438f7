// Counted and derived figures of files made by ffmpeg and mkvmerge, against ffprobe's count of
// the frames and the tools' own statistics: remuxes with a start delay, variable frame rate,
// damaged Segment sizes, cut files, and how many bytes one analysis reads.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "darodirar/analyser/analyze.h"
#include "darodirar/analyser/entry.h"
#include "testing/temp_dir.h"
#include "testing/tools.h"

namespace pomex::darodirar::analyser {
namespace {

using nlohmann::json;

// The media files are made once for the whole suite, since running the tools is slow, and every
// test reads them from the shared directory. Tests that need damaged input write it under a new
// name, such as zeroed.mkv or cut-lavf.mkv, so the shared files stay intact and test order does
// not matter.
class MatroskaCounts : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Must come first: P() joins names to this directory, and each command below uses P().
    dir_ = new testing::TempDir();
    // 8 s of H.264 and AAC; mkvmerge's remux starts the video 21 ms late (the AAC priming).
    FF({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25", "-f", "lavfi", "-i", "sine=sample_rate=48000", "-t", "8",
        "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", P("lavf.mkv")});
    testing::RunToolOk({"mkvmerge", "-q", "-o", P("remux.mkv"), P("lavf.mkv")});
    // 120 frames at 24 fps, then 120 at 60 fps.
    FF({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=24", "-frames:v", "240", "-c:v", "libx264", "-preset",
        "ultrafast", "-bsf:v", "h264_mp4toannexb", P("v.h264")});
    // One timestamp in milliseconds per line, in frame order. The first run ends at 119 * 1000 /
    // 24 = 4958.3 and the second starts at 5000, so there is no gap. The last frame starts at
    // 6983.3 and lasts 16.7 ms, which makes 7 s in total.
    std::string stamps = "# timestamp format v2\n";
    for (int i = 0; i < 120; ++i) stamps += std::to_string(i * 1000.0 / 24) + "\n";
    for (int i = 0; i < 120; ++i) stamps += std::to_string(5000 + i * 1000.0 / 60) + "\n";
    dir_->WriteFile("stamps.txt", stamps);
    testing::RunToolOk({"mkvmerge", "-q", "-o", P("vfr.mkv"), "--timestamps", "0:" + P("stamps.txt"), P("v.h264")});
    // A stream copy keeps the uneven timestamps but has ffmpeg write the container, so the
    // variable rate is tested with both muxers.
    FF({"-i", P("vfr.mkv"), "-c", "copy", P("vfr-ffmpeg.mkv")});
  }
  static void TearDownTestSuite() { delete dir_; }

  static std::string P(std::string_view name) { return dir_->Join(name).string(); }

  // The -y flag overwrites without asking, as a prompt would stall the run.
  static void FF(std::vector<std::string> args) {
    std::vector<std::string> argv = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y"};
    argv.insert(argv.end(), args.begin(), args.end());
    testing::RunToolOk(argv);
  }

  static std::vector<uint8_t> Bytes(const std::string& path) {
    // Stream buffer iterators copy raw bytes without skipping whitespace, which formatted
    // extraction would do. A file that cannot be opened gives an empty vector.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static void Put(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  // Per track (General first) its JSON members, the extra object as its text.
  static std::vector<std::map<std::string, std::string>> Tracks(const std::string& path,
                                                                analysisStats* stats = nullptr) {
    // Passing stats is optional; only the read-count test does so. Failures use EXPECT because
    // ASSERT cannot be used in a function that returns a value, so an analysis that fails gives an
    // empty list.
    auto report = AnalyzeFileWithOptions(Context::Background(), path, {}, stats);
    EXPECT_TRUE(report.has_value()) << path;
    if (!report) return {};
    auto doc = RenderWithOptions({*report}, "JSON", "");
    EXPECT_TRUE(doc.has_value());
    std::vector<std::map<std::string, std::string>> out;
    const json parsed = json::parse(doc.value_or("{}"));
    for (const json& t : parsed["media"]["track"]) {
      std::map<std::string, std::string> m;
      for (auto it = t.begin(); it != t.end(); ++it) {
        // Members that are not strings are dropped, except extra. Its dump() has no spaces, and
        // the cut-file test relies on that when it searches for "IsTruncated":"Yes".
        if (it->is_string()) m[it.key()] = it->get<std::string>();
        if (it.key() == "extra") m["extra"] = it->dump();
      }
      out.push_back(std::move(m));
    }
    return out;
  }

  // ffprobe's frame count and statistics tags of the first video stream.
  static json ProbeVideo(const std::string& path) {
    // With -count_frames ffprobe reads through the stream and reports nb_read_frames, a count that
    // does not depend on what the container declares.
    ProcessResult r;
    testing::RunToolOk({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_streams",
                        "-show_format", "-of", "json", path},
                       &r);
    return json::parse(r.stdout_text);
  }

  static testing::TempDir* dir_;
};

testing::TempDir* MatroskaCounts::dir_ = nullptr;

// Lookup by find(), because operator[] would insert missing keys and does not work on a const map.
std::string at(const std::map<std::string, std::string>& m, const std::string& key) {
  auto it = m.find(key);
  return it == m.end() ? "<none>" : it->second;
}

const std::map<std::string, std::string>& video(const std::vector<std::map<std::string, std::string>>& tracks) {
  static const std::map<std::string, std::string> none;
  for (const auto& t : tracks) {
    if (at(t, "@type") == "Video") return t;
  }
  return none;
}

TEST_F(MatroskaCounts, RemuxKeepsTheFramesBeforeItsStartDelay) {
  // Both files hold every frame; the remux's statistics tags say so too.
  for (const char* name : {"lavf.mkv", "remux.mkv"}) {
    SCOPED_TRACE(name);
    const json probe = ProbeVideo(P(name));
    const json& s = probe["streams"][0];
    const auto tracks = Tracks(P(name));
    const auto& v = video(tracks);
    EXPECT_EQ(at(v, "FrameCount"), s["nb_read_frames"].get<std::string>());
    // 8 s at 25 fps. A start delay subtracted from the remux's duration by mistake would show up
    // as fewer frames here.
    EXPECT_EQ(at(v, "FrameCount"), "200");
    EXPECT_EQ(at(v, "Duration"), "8.000");
    // The tag is compared only where the file has it.
    if (s["tags"].contains("NUMBER_OF_FRAMES")) {
      EXPECT_EQ(at(v, "FrameCount"), s["tags"]["NUMBER_OF_FRAMES"].get<std::string>());
    }
  }
}

TEST_F(MatroskaCounts, VariableFrameRateIsSeenWhereTheTimestampsSayIt) {
  for (const char* name : {"vfr.mkv", "vfr-ffmpeg.mkv"}) {
    SCOPED_TRACE(name);
    const json probe = ProbeVideo(P(name));
    // About 7 s by the timestamps written above, so the average expected below is 240 / 7 = 34.29
    // fps.
    const double span = std::stod(probe["format"]["duration"].get<std::string>());
    const auto tracks = Tracks(P(name));
    const auto& v = video(tracks);
    EXPECT_EQ(at(v, "FrameCount"), probe["streams"][0]["nb_read_frames"].get<std::string>());
    EXPECT_EQ(at(v, "FrameRate_Mode"), "VFR");
    ASSERT_NE(at(v, "Duration"), "<none>");
    EXPECT_NEAR(std::stod(at(v, "Duration")), span, 0.05);
    EXPECT_NEAR(std::stod(at(v, "FrameRate")), 240 / span, 0.3);
    // The bit rate and the duration describe the same span.
    if (at(v, "BitRate") != "<none>" && at(v, "StreamSize") != "<none>") {
      EXPECT_NEAR(std::stod(at(v, "BitRate")), std::stod(at(v, "StreamSize")) * 8 / std::stod(at(v, "Duration")),
                  std::stod(at(v, "BitRate")) * 0.02);
    }
  }
}

TEST_F(MatroskaCounts, ZeroedSegmentSizeReadsAsUnknown) {
  std::vector<uint8_t> bytes = Bytes(P("remux.mkv"));
  const std::vector<uint8_t> id = {0x18, 0x53, 0x80, 0x67};
  // Finds the first Segment ID in the file; its size field starts right after the four ID bytes.
  auto it = std::search(bytes.begin(), bytes.end(), id.begin(), id.end());
  ASSERT_NE(it, bytes.end());
  const size_t size_at = static_cast<size_t>(it - bytes.begin()) + 4;
  // mkvmerge writes the size in eight bytes; a zero of the same width.
  ASSERT_EQ(bytes[size_at], 0x01);
  // The leading 0x01 marks an eight-byte size and stays; only the seven value bytes are cleared.
  // Nothing moves, so positions stored elsewhere in the file still hold.
  std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(size_at) + 1, 7, 0);
  Put(P("zeroed.mkv"), bytes);
  const auto intact = Tracks(P("remux.mkv"));
  const auto zeroed = Tracks(P("zeroed.mkv"));
  ASSERT_EQ(zeroed.size(), intact.size());
  EXPECT_EQ(at(zeroed[0], "Duration"), at(intact[0], "Duration"));
  // Entry 0 is General, so the comparison of tracks starts at 1.
  for (size_t i = 1; i < intact.size(); ++i) {
    EXPECT_EQ(at(zeroed[i], "Format"), at(intact[i], "Format"));
    EXPECT_EQ(at(zeroed[i], "FrameCount"), at(intact[i], "FrameCount"));
  }
}

TEST_F(MatroskaCounts, CutFileKeepsItsDeclaredDurationAndSaysItIsCut) {
  for (const char* name : {"lavf.mkv", "remux.mkv"}) {
    SCOPED_TRACE(name);
    std::vector<uint8_t> bytes = Bytes(P(name));
    // Keeps the first tenth of the file, where the declared duration stands, and drops most of the
    // media. The report must still give the duration of the whole file and not one measured from
    // what is left.
    bytes.resize(bytes.size() / 10);
    const std::string cut = P(std::string("cut-") + name);
    Put(cut, bytes);
    const auto whole = Tracks(P(name));
    const auto tracks = Tracks(cut);
    ASSERT_FALSE(tracks.empty());
    EXPECT_EQ(at(tracks[0], "Duration"), at(whole[0], "Duration"));
    EXPECT_NE(at(tracks[0], "extra").find("\"IsTruncated\":\"Yes\""), std::string::npos) << at(tracks[0], "extra");
    EXPECT_EQ(at(whole[0], "extra").find("IsTruncated"), std::string::npos);
  }
}

TEST_F(MatroskaCounts, SmallFileIsReadOnce) {
  for (const char* name : {"lavf.mkv", "remux.mkv", "vfr.mkv"}) {
    SCOPED_TRACE(name);
    analysisStats stats;
    Tracks(P(name), &stats);
    // Equality catches both a second pass over the same bytes and a part that is never read.
    EXPECT_EQ(stats.bytesRead, std::filesystem::file_size(P(name)));
  }
}

}  // namespace
}  // namespace pomex::darodirar::analyser
