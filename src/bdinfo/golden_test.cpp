// Whole reports of discs the tests make, byte for byte against the reports in testdata/. The
// discs repeat byte for byte on one ffmpeg (see WriteTestBlurayDisc), so a difference is a change
// of the analyser or of the report. After a deliberate change, or on another ffmpeg, rewrite the
// stored reports with
//   POMEX_UPDATE_GOLDEN=1 build/test/tests/bdinfo_test --gtest_filter='GoldenReport*'
// and read the diff before committing it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "bdinfo/bdinfo.h"
#include "testing/bluray_disc.h"
#include "testing/temp_dir.h"
#include "testing/tools.h"

namespace pomex::bdinfo {
namespace {

namespace tk = pomex::testing;

constexpr double kGoldenStart = tk::kFFmpegStartSeconds;

struct goldenDisc {
  std::string name;  // the folder (the disc label) and testdata/<name>.txt
  tk::TestDiscSpec spec;
};

std::vector<goldenDisc> goldenDiscs() {
  tk::TestClipSpec feature;
  tk::TestClipSpec second;
  second.Name = "00002";
  second.Seconds = 22;
  tk::TestClipSpec rich;
  rich.Audio = {{"ac3-5.1", "eng"}, {"pcm-2.0", "eng"}, {"ac3-2.0", "fra"}};
  rich.Subtitles = {"eng", "fra"};
  auto whole = [](const std::string& name, const std::string& clip, double seconds) {
    tk::TestPlaylistSpec p;
    p.Name = name;
    p.Items = {{clip, kGoldenStart, kGoldenStart + seconds}};
    return p;
  };
  tk::TestPlaylistSpec both;
  both.Name = "00000";
  both.Items = {{"00001", kGoldenStart, kGoldenStart + 24}, {"00002", kGoldenStart, kGoldenStart + 22}};
  return {
      {"ONE_PLAYLIST", {"One Playlist", {feature}, {whole("00000", "00001", 24)}}},
      // The feature over both clips, one clip alone, and a short one the report leaves out.
      {"SEVERAL_PLAYLISTS", {"", {feature, second}, {both, whole("00001", "00002", 22), whole("00002", "00001", 5)}}},
      {"SUBTITLES_AND_AUDIO", {"Subtitles And Audio", {rich}, {whole("00000", "00001", 24)}}},
  };
}

std::filesystem::path goldenPath(const std::string& name) {
  const char* src = std::getenv("POMEX_SOURCE_DIR");
  return std::filesystem::path(src ? src : ".") / "src/bdinfo/testdata" / (name + ".txt");
}

std::string readText(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class GoldenReport : public ::testing::TestWithParam<goldenDisc> {};

TEST_P(GoldenReport, MatchesStoredReport) {
  ASSERT_NE(std::getenv("POMEX_SOURCE_DIR"), nullptr) << "POMEX_SOURCE_DIR must name the source tree";
  const goldenDisc& disc = GetParam();
  tk::TempDir dir;
  const auto root = dir.Path() / disc.name;
  ASSERT_NO_FATAL_FAILURE(tk::WriteTestBlurayDisc(root, disc.spec));
  Options o;
  o.Path = root.string();
  o.Settings = DefaultSettings(dir.Path().string());
  auto r = bdinfo::Run(Context::Background(), o);
  ASSERT_TRUE(r) << r.error().Message();
  const auto golden = goldenPath(disc.name);
  if (std::getenv("POMEX_UPDATE_GOLDEN")) {
    std::ofstream(golden, std::ios::binary | std::ios::trunc) << r->ReportText;
    GTEST_SKIP() << "rewrote " << golden;
  }
  ASSERT_TRUE(std::filesystem::exists(golden)) << golden << " is missing: run with POMEX_UPDATE_GOLDEN=1";
  const std::string want = readText(golden);
  if (r->ReportText == want) return;
  const auto got = dir.Path() / (disc.name + ".txt");
  std::ofstream(got, std::ios::binary) << r->ReportText;
  auto diff = tk::RunTool({"diff", "-u", golden.string(), got.string()});
  ADD_FAILURE() << "the report of " << disc.name << " differs from " << golden << ":\n"
                << (diff ? diff->stdout_text : diff.error().Message());
}

INSTANTIATE_TEST_SUITE_P(Discs, GoldenReport, ::testing::ValuesIn(goldenDiscs()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace pomex::bdinfo
