// VOBs authored by dvdauthor whose titles each start their clock again. Whether the restart
// falls between the windows a partial read takes or inside one, and whether the file is read
// whole, the durations follow every restart and agree with the pictures and audio frames
// ffprobe counts.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "darodirar/analyser/analyze.h"
#include "darodirar/analyser/container/mpegps/ps_files.h"
#include "darodirar/analyser/report/seed_editing.h"
#include "testing/dvd_title_disc.h"
#include "testing/temp_dir.h"
#include "testing/tools.h"

namespace pomex::darodirar::analyser {
namespace {

constexpr double kRestartPALRate = 25;
constexpr double kRestartAC3Frame = 1536.0 / 48000;
// Every title's audio may end a few frames from where its packets' count says.
constexpr double kRestartAudioTolerance = 5 * kRestartAC3Frame;
// Above the 8 MiB windows of a VOB twice over, so that the default speed reads only its edges.
constexpr int kRestartVideoKbps = 3500;

int64_t restartCountedFrames(const std::filesystem::path& vob, const char* stream) {
  ProcessResult out;
  testing::RunToolOk({"ffprobe", "-v", "error", "-select_streams", stream, "-count_frames", "-show_entries",
                      "stream=nb_read_frames", "-of", "default=nw=1:nk=1", vob.string()},
                     &out);
  return std::stoll(out.stdout_text);
}

double restartSeedSeconds(const Stream& s, std::string_view key) {
  return std::stod(canonicalSeedValue(s, key).value_or("0")) / 1000;
}

const Stream* restartFirstOf(const Report& r, std::string_view kind) {
  for (const Stream& s : r.Streams)
    if (s.Kind == kind) return &s;
  return nullptr;
}

struct restartDisc {
  const char* name;
  std::vector<int> titleSeconds;
  bool windowed;  // large enough to be read in windows at the default speed
};
// 40 s then 24 s: the second title's clock starts again between the head and tail windows.
// 4 s then 40 s: it starts again inside the head window. 6 s then 4 s: a file read whole.
const restartDisc kRestartDiscs[] = {
    {"between the windows", {40, 24}, true}, {"inside the head window", {4, 40}, true}, {"read whole", {6, 4}, false}};

class DVDClockRestart : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = std::make_unique<testing::TempDir>();
    for (size_t i = 0; i < std::size(kRestartDiscs); ++i) {
      testing::DVDTitleDiscLayout layout;
      for (int secs : kRestartDiscs[i].titleSeconds) layout.titles.push_back({secs, {0}});
      if (kRestartDiscs[i].windowed) {
        layout.videoKbps = kRestartVideoKbps;
        layout.grain = true;
      }
      const std::filesystem::path at = dir_->Path() / std::to_string(i);
      std::filesystem::create_directories(at);
      const std::filesystem::path videoTS = testing::BuildDVDTitleDisc(at, layout);
      vobs_.push_back(videoTS.empty() ? videoTS : videoTS / "VTS_01_1.VOB");
    }
  }
  static void TearDownTestSuite() {
    vobs_.clear();
    dir_.reset();
  }

  static std::unique_ptr<testing::TempDir> dir_;
  static std::vector<std::filesystem::path> vobs_;
};

std::unique_ptr<testing::TempDir> DVDClockRestart::dir_;
std::vector<std::filesystem::path> DVDClockRestart::vobs_;

TEST_F(DVDClockRestart, DurationsFollowEveryRestart) {
  ASSERT_EQ(vobs_.size(), std::size(kRestartDiscs));
  for (size_t i = 0; i < vobs_.size(); ++i) {
    SCOPED_TRACE(kRestartDiscs[i].name);
    const std::filesystem::path& vob = vobs_[i];
    ASSERT_FALSE(vob.empty());
    EXPECT_EQ(std::filesystem::file_size(vob) > uint64_t(2 * (8 << 20)), kRestartDiscs[i].windowed);
    const int64_t pictures = restartCountedFrames(vob, "v");
    const int64_t audioFrames = restartCountedFrames(vob, "a");
    const double seconds = double(pictures) / kRestartPALRate;
    int total = 0;
    for (int t : kRestartDiscs[i].titleSeconds) total += t;
    ASSERT_NEAR(seconds, total, 0.1);
    for (double speed : {0.0, 1.0}) {
      SCOPED_TRACE(speed);
      AnalyzeOptions options;
      if (speed > 0) {
        options.ParseSpeed = speed;
        options.HasParseSpeed = true;
      }
      auto report = AnalyzeFileWithOptions(Context::Background(), vob.string(), options);
      ASSERT_TRUE(report.has_value()) << report.error().Message();
      const Stream* video = restartFirstOf(*report, "Video");
      const Stream* audio = restartFirstOf(*report, "Audio");
      ASSERT_NE(video, nullptr);
      ASSERT_NE(audio, nullptr);
      EXPECT_NEAR(restartSeedSeconds(*video, "Duration"), seconds, 0.0005);
      EXPECT_EQ(canonicalSeedValue(*video, "FrameCount").value_or(""), std::to_string(pictures));
      EXPECT_NEAR(restartSeedSeconds(*audio, "Duration"), double(audioFrames) * kRestartAC3Frame,
                  kRestartAudioTolerance);
      EXPECT_NEAR(restartSeedSeconds(report->General, "Duration"), seconds, kRestartAudioTolerance);
      // The measured rate stays under the one the sequence header allows.
      const double bitRate = std::stod(canonicalSeedValue(*video, "BitRate").value_or("0"));
      const double maximum = std::stod(canonicalSeedValue(*video, "BitRate_Maximum").value_or("0"));
      if (kRestartDiscs[i].windowed) {
        EXPECT_GT(bitRate, kRestartVideoKbps * 1000 * 0.8);
      }
      EXPECT_LE(bitRate, maximum);
    }
  }
}

// The same VOB cut in two, as a title set of two files: the edges of the set hold no restart,
// so the set is read through and every picture counted.
TEST_F(DVDClockRestart, ASetWhoseEdgesHideARestartIsReadThrough) {
  ASSERT_FALSE(vobs_.empty());
  const std::filesystem::path& vob = vobs_[0];
  ASSERT_FALSE(vob.empty());
  std::ifstream in(vob, std::ios::binary);
  const std::string bytes(std::istreambuf_iterator<char>(in), {});
  const size_t cut = bytes.size() / 2 / 2048 * 2048;
  const std::filesystem::path set = dir_->Path() / "set";
  std::filesystem::create_directories(set);
  const std::vector<std::string> paths = {(set / "VTS_01_1.VOB").string(), (set / "VTS_01_2.VOB").string()};
  std::ofstream(paths[0], std::ios::binary) << bytes.substr(0, cut);
  std::ofstream(paths[1], std::ios::binary) << bytes.substr(cut);
  mpegps::mpegPSOptions options;
  options.vob = true;
  options.parseSpeed = kDefaultParseSpeed;
  const int64_t total = int64_t(bytes.size());
  mpegps::psFileSetParse read = mpegps::readMPEGPSFileSet(paths, total, options, Context::Background());
  ASSERT_TRUE(read.found);
  EXPECT_FALSE(read.options.sampled);
  EXPECT_EQ(read.options.scannedBytes, total);
  int64_t pictures = 0;
  for (const auto& [key, s] : read.parser->streams)
    if (s.kind == "Video") pictures = s.videoFrameCount;
  EXPECT_EQ(pictures, restartCountedFrames(vob, "v"));
}

// The information file of the disc whose restart lies between the windows: its own times
// measure the titles, and every stream of the report runs for both.
TEST_F(DVDClockRestart, TheInformationFileMeasuresBothTitles) {
  ASSERT_FALSE(vobs_.empty());
  ASSERT_FALSE(vobs_[0].empty());
  const std::filesystem::path ifo = vobs_[0].parent_path() / "VTS_01_0.IFO";
  auto report = AnalyzeFileWithOptions(Context::Background(), ifo.string(), {});
  ASSERT_TRUE(report.has_value()) << report.error().Message();
  const double seconds = double(restartCountedFrames(vobs_[0], "v")) / kRestartPALRate;
  EXPECT_NEAR(restartSeedSeconds(report->General, "Duration"), seconds, 0.1);
  for (const Stream& s : report->Streams) {
    if (s.Kind != "Video" && s.Kind != "Audio") continue;
    SCOPED_TRACE(s.Kind);
    EXPECT_NEAR(restartSeedSeconds(s, "Duration"), seconds, 0.2);
  }
}

}  // namespace
}  // namespace pomex::darodirar::analyser
