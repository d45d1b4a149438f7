/*
 * Runs the report service over temporary folders with an analyser that records the paths it is
 * given and returns fixed reports. Each fixture test gets its own folder, analyser and service, so
 * neither stored reports nor recorded calls carry over. A test writes files, exports them, then
 * judges the outcome by the returned paths, the stored text and the recorded calls. Reuse shows
 * only as the absence of a new call, so the record has to be cleared between two exports. The
 * folder search and the title-set choice are also called directly, without the analyser.
 */
#include "metadata/darodirar/bridge.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

#include "base/files.h"
#include "testing/temp_dir.h"

namespace pomex::metadata::darodirar {
namespace {

namespace fs = std::filesystem;

// Stands in for the real analyser: it opens no file, so the tests can use one-byte films and
// made-up VOBs. The order of the recorded paths is the order of the calls.
class countingAnalyzer final : public Analyzer {
 public:
  // Parses and has no conformance field, so a report written from it is reused until a test
  // overwrites it.
  std::string json = R"({"media":{"track":[{"@type":"General"}]}})";
  pomex::Result<Analysis> Analyze(const Context&, const std::string& path) override {
    // Guards the record against calls from several threads. The tests read the record without the
    // lock, after Export has returned.
    std::lock_guard lock(mu);
    calls.push_back(path);
    // The text holds what cleaning has to remove: the full path, a "ReportBy" line and an indented
    // "Report created by" line. The last line shows that the text after them is kept.
    return Analysis{"Complete name : " + path + "\nReportBy : x\n  Report created by y\nend", json};
  }
  std::mutex mu;
  std::vector<std::string> calls;
};

class BridgeTest : public ::testing::Test {
 protected:
  Request request(std::string source, std::string disc = "", std::string video = "") {
    return Request{std::move(source), std::move(disc), std::move(video), dir.Join("tmp").string(), {}};
  }
  testing::TempDir dir;
  // Has to be declared before the service, because members are initialised in declaration order
  // and the service takes its copy of this pointer.
  std::shared_ptr<countingAnalyzer> analyzer = std::make_shared<countingAnalyzer>();
  Service svc{nullptr, analyzer};
};

// Stored reports are reused while the JSON parses and shows no conformance errors. A report that
// does not parse is made again, also for a Blu-ray disc.
TEST_F(BridgeTest, ReuseAndRegenerate) {
  struct Case {
    const char* name;
    const char* disc;
    std::string storedJSON;
    bool reanalysed;
  };
  // The cases fix the rule for a stored report. A numeric 0 passes, while the string "0" counts as
  // an error, and the "general" track type is matched in any letter case. For a Blu-ray disc,
  // given here as "bdmv" and "BDMV", the error field is ignored but the JSON still has to parse.
  const std::vector<Case> cases = {
      {"clean report", "", R"({"media":{"track":[{"@type":"General","extra":{"ConformanceErrors":0}}]}})", false},
      {"string zero is an error", "", R"({"media":{"track":[{"@type":"general","extra":{"ConformanceErrors":"0"}}]}})",
       true},
      {"blu-ray errors are not looked at", "bdmv",
       R"({"media":{"track":[{"@type":"General","extra":{"ConformanceErrors":"x"}}]}})", false},
      {"truncated blu-ray report", "BDMV", R"({"media":{"tr)", true},
      {"truncated report", "", "{", true},
  };
  // All cases share one film. Each case ends with both reports made again, so the next one starts
  // from good reports.
  std::string file = dir.WriteFile("Film.mkv", "x").string();
  for (const auto& c : cases) {
    auto first = svc.Export(Context::Background(), request(file, c.disc, file));
    ASSERT_TRUE(first) << first.error().Message();
    // The first export may or may not have analysed the film, depending on what the previous case
    // left, so its calls are dropped before the one under test.
    analyzer->calls.clear();
    // Only the JSON is replaced. The text report from the first export stays in place, so the JSON
    // alone decides whether the film is analysed again.
    ASSERT_TRUE(files::WriteFile(first->JSONPath, c.storedJSON, 0600));
    auto second = svc.Export(Context::Background(), request(file, c.disc, file));
    ASSERT_TRUE(second) << c.name;
    EXPECT_EQ(analyzer->calls.size(), c.reanalysed ? 1u : 0u) << c.name;
    if (c.reanalysed) {
      // A report that cannot be read turns into an empty string, which differs from the analyser's
      // JSON and fails the check.
      EXPECT_EQ(files::ReadFile(second->JSONPath, 1 << 20).value_or(""), analyzer->json) << c.name;
    }
    // Only the text report left: both are made again.
    fs::remove(first->JSONPath);
    analyzer->calls.clear();
    ASSERT_TRUE(svc.Export(Context::Background(), request(file, c.disc, file)));
    EXPECT_EQ(analyzer->calls.size(), 1u) << c.name;
  }
}

TEST_F(BridgeTest, TextIsCleaned) {
  std::string file = dir.WriteFile("rel/movie.mkv", "x").string();
  auto got = svc.Export(Context::Background(), request(file));
  ASSERT_TRUE(got) << got.error().Message();
  // The folder part of the path is gone and both report-credit lines are dropped, without leaving
  // blank lines behind.
  EXPECT_EQ(files::ReadFile(got->TextPath, 1 << 20).value_or(""), "Complete name : movie.mkv\nend");
  // One Windows path is removed in both spellings, with backslashes and with forward slashes.
  EXPECT_EQ(cleanDarodIrarText("C:\\rel\\movie.mkv and C:/rel/movie.mkv", "C:\\rel\\movie.mkv"),
            "movie.mkv and movie.mkv");
  // A source path of blanks only counts as no input.
  EXPECT_EQ(svc.Export(Context::Background(), request(" ")).error(), ErrInvalidInput);
}

// The main title set is the one with the most VOB bytes; its first part is analysed too.
TEST_F(BridgeTest, DVDTitleSets) {
  // Set 01 has 100 bytes in its VOB. Set 02 has 300 + 300 in its title parts and wins whether or
  // not the 10 bytes of its part 0 are counted. The two title parts are equally large and part 2
  // is written first, so neither size nor creation order can explain the choice of part 1.
  dir.WriteFile("d/DISC1/VIDEO_TS/VTS_01_0.IFO", "i");
  dir.WriteFile("d/DISC1/VIDEO_TS/VTS_01_1.VOB", std::string(100, 'a'));
  dir.WriteFile("d/DISC1/VIDEO_TS/VTS_02_0.IFO", "i");
  dir.WriteFile("d/DISC1/VIDEO_TS/VTS_02_0.VOB", std::string(10, 'm'));
  dir.WriteFile("d/DISC1/VIDEO_TS/VTS_02_2.VOB", std::string(300, 'b'));
  dir.WriteFile("d/DISC1/VIDEO_TS/VTS_02_1.VOB", std::string(300, 'b'));
  // This second disc holds only a manager file. The export from the parent folder must settle on
  // DISC1, and the direct call below covers this one.
  dir.WriteFile("d/DISC2/VIDEO_TS/VIDEO_TS.IFO", "i");
  auto got = svc.Export(Context::Background(), request(dir.Join("d").string(), "DVD"));
  ASSERT_TRUE(got) << got.error().Message();
  fs::path vts = dir.Join("d/DISC1/VIDEO_TS");
  EXPECT_EQ(got->IFOPath, (vts / "VTS_02_0.IFO").string());
  EXPECT_EQ(got->VOBPath, (vts / "VTS_02_1.VOB").string());
  EXPECT_EQ(got->VOBSet, "02");
  // The information file is analysed before the VOB, and nothing else is analysed.
  EXPECT_EQ(analyzer->calls, (std::vector<std::string>{got->IFOPath, got->VOBPath}));
  EXPECT_EQ(got->VOBText, "Complete name : VTS_02_1.VOB\nend");

  // Without any title set, the manager's own file is taken and the set number stays empty.
  auto menuOnly = selectBestIFO(Context::Background(), dir.Join("d/DISC2/VIDEO_TS").string());
  ASSERT_TRUE(menuOnly);
  EXPECT_EQ(menuOnly->VOBSet, "");
  EXPECT_TRUE(menuOnly->IFOPath.ends_with("VIDEO_TS.IFO"));

  // The given folder may itself be the video folder. Its name matches in lower case, and the path
  // comes back with the spelling found on disk.
  auto lower = findVideoTS(Context::Background(), dir.WriteFile("e/video_ts/x", "").parent_path().string());
  ASSERT_TRUE(lower);
  EXPECT_TRUE(lower->ends_with("/e/video_ts"));
  // The walk enters each folder as it comes up: A/B/VIDEO_TS comes before A/VIDEO_TS.
  dir.WriteFile("w/A/B/VIDEO_TS/VIDEO_TS.IFO", "i");
  dir.WriteFile("w/A/VIDEO_TS/VIDEO_TS.IFO", "i");
  // A plain file that sorts before both folders, to show that the walk passes over it.
  dir.WriteFile("w/A/0.txt", "");
  auto deep = findVideoTS(Context::Background(), dir.Join("w").string());
  ASSERT_TRUE(deep) << deep.error().Message();
  EXPECT_EQ(*deep, dir.Join("w/A/B/VIDEO_TS").string());
  // A link to a folder is not entered.
  dir.WriteFile("l/real/VIDEO_TS/VIDEO_TS.IFO", "i");
  // The link sorts before "real", so a walk that entered links would return a path below "a-link".
  fs::create_directory_symlink(dir.Join("l/real"), dir.Join("l/a-link"));
  auto linked = findVideoTS(Context::Background(), dir.Join("l").string());
  ASSERT_TRUE(linked) << linked.error().Message();
  EXPECT_EQ(*linked, dir.Join("l/real/VIDEO_TS").string());
  auto missing = findVideoTS(Context::Background(), dir.Join("nothing").string());
  ASSERT_FALSE(missing);
  EXPECT_TRUE(errors::Is(missing.error(), ErrNotFound));
  // The number after the last underscore is the part, read in either letter case. A name without a
  // part also gives 0, so 0 alone does not tell a part-0 file from such a name.
  EXPECT_EQ(dvdVOBIndex("/x/vts_01_12.vob"), 12);
  EXPECT_EQ(dvdVOBIndex("/x/VTS_01_0.VOB"), 0);
  EXPECT_EQ(dvdVOBIndex("/x/VTS_01.VOB"), 0);
}

// Linked IFO and VOB files are left out: a link's target neither wins the title-set choice nor
// is handed to the analyser.
TEST_F(BridgeTest, DVDLinksAreNotFollowed) {
  // Far larger than the real 100-byte VOB, so set 02 would win with 5000 bytes if the link's
  // target were counted.
  fs::path big = dir.WriteFile("outside/big.vob", std::string(5000, 'x'));
  dir.WriteFile("outside/any.ifo", "i");
  dir.WriteFile("d/VIDEO_TS/VTS_01_0.IFO", "i");
  dir.WriteFile("d/VIDEO_TS/VTS_01_1.VOB", std::string(100, 'a'));
  dir.WriteFile("d/VIDEO_TS/VTS_02_0.IFO", "i");
  fs::path vts = dir.Join("d/VIDEO_TS");
  fs::create_symlink(big, vts / "VTS_02_1.VOB");
  // A linked part inside the winning set, which must not be returned as its VOB.
  fs::create_symlink(big, vts / "VTS_01_0.VOB");
  auto got = selectBestIFO(Context::Background(), vts.string());
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->IFOPath, (vts / "VTS_01_0.IFO").string());
  EXPECT_EQ(got->VOBPath, (vts / "VTS_01_1.VOB").string());
  EXPECT_EQ(got->VOBSet, "01");

  // Only linked IFO files: none is taken, the manager's neither.
  fs::path links = dir.Join("e/VIDEO_TS");
  fs::create_directories(links);
  fs::create_symlink(dir.Join("outside/any.ifo"), links / "VIDEO_TS.IFO");
  fs::create_symlink(dir.Join("outside/any.ifo"), links / "VTS_01_0.IFO");
  // A real VOB alone is not enough: without a regular information file the choice ends in
  // ErrNotFound.
  dir.WriteFile("e/VIDEO_TS/VTS_01_1.VOB", std::string(100, 'a'));
  auto none = selectBestIFO(Context::Background(), links.string());
  ASSERT_FALSE(none);
  EXPECT_TRUE(errors::Is(none.error(), ErrNotFound)) << none.error().Message();
}

}  // namespace
}  // namespace pomex::metadata::darodirar
