/*
 * Checks the YAML batch reader from text to job list. Four tests call ParseBatchJobs on literal
 * text and compare fields, counts or error messages; the last one goes through LoadBatchJobs with
 * real files. Error texts are pinned down too, in places with line and column, so rewording a
 * message or shifting a position breaks these tests.
 */
#include "halyn/torrent/batch.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "base/files.h"

namespace pomex::halyn::torrent {
namespace {

// The first job gives a value to each key that ReadJob reads; the second sets only path and so
// shows the defaults. Unknown keys must pass without an error.
TEST(BatchFileTest, ReadsEveryKey) {
  constexpr std::string_view kYAML = R"(
jobs:
  - output: /out/a.torrent
    path: /data/A
    name: ignored
    comment: first
    source: SRC
    trackers: [https://t/a/announce, https://t/b/announce]
    webseeds:
      - https://w/a/
    exclude_patterns: ["*.nfo"]
    include_patterns: ["*.mkv", "*.srt"]
    piece_length: 22
    target_piece_count: 1500
    private: true
    no_date: true
    skip_prefix: yes
    entropy: true
    fail_on_season_warning: true
    unknown_key: kept out
  - path: /data/B
)";
  Result<std::vector<BatchJob>> jobs = ParseBatchJobs(kYAML);
  ASSERT_TRUE(jobs) << jobs.error().Message();
  ASSERT_EQ(jobs->size(), 2u);
  const BatchJob& a = (*jobs)[0];
  EXPECT_EQ(a.Output, "/out/a.torrent");
  EXPECT_EQ(a.Path, "/data/A");
  // The text has "name: ignored", yet Name stays empty.
  EXPECT_EQ(a.Name, "");
  EXPECT_EQ(a.Comment, "first");
  EXPECT_EQ(a.Source, "SRC");
  EXPECT_EQ(a.Trackers, (std::vector<std::string>{"https://t/a/announce", "https://t/b/announce"}));
  EXPECT_EQ(a.WebSeeds, std::vector<std::string>{"https://w/a/"});
  EXPECT_EQ(a.ExcludePatterns, std::vector<std::string>{"*.nfo"});
  EXPECT_EQ(a.IncludePatterns, (std::vector<std::string>{"*.mkv", "*.srt"}));
  EXPECT_EQ(a.PieceLength, 22u);
  EXPECT_EQ(a.TargetPieceCount, 1500u);
  EXPECT_TRUE(a.Private && a.NoDate && a.SkipPrefix && a.Entropy && a.FailOnSeasonWarning);

  const BatchJob& b = (*jobs)[1];
  EXPECT_EQ(b.Path, "/data/B");
  EXPECT_TRUE(b.Trackers.empty());
  EXPECT_EQ(b.PieceLength, 0u);
  EXPECT_FALSE(b.Private || b.NoDate || b.SkipPrefix || b.Entropy || b.FailOnSeasonWarning);
  // The job's output path is not carried into the creation options.
  EXPECT_TRUE(a.ToCreateOptions(false, false, false, "v").OutputPath.empty());
}

// Empty text and a null "jobs" count as no jobs, not as errors. The last case has another
// top-level key beside "jobs", which is skipped.
TEST(BatchFileTest, Layouts) {
  const std::pair<const char*, size_t> cases[] = {
      {"", 0},
      {"jobs:\n", 0},
      {"- path: /a\n- path: /b\n", 2},
      {"version: 1\njobs:\n  - path: /a\n", 1},
  };
  for (auto [yaml, count] : cases) {
    Result<std::vector<BatchJob>> jobs = ParseBatchJobs(yaml);
    ASSERT_TRUE(jobs) << yaml << ": " << jobs.error().Message();
    EXPECT_EQ(jobs->size(), count) << yaml;
  }
}

TEST(BatchFileTest, Rejects) {
  const std::pair<const char*, const char*> cases[] = {
      {"jobs: /a\n", "jobs must be a list"},
      {"- just a text\n", "batch job must be a map"},
      {"- piece_length: -1\n", "invalid \"piece_length\" value \"-1\""},
      {"- piece_length: big\n", "invalid \"piece_length\" value"},
      {"- target_piece_count: 1.5\n", "invalid \"target_piece_count\""},
      {"- private: maybe\n", "invalid \"private\" value \"maybe\""},
      {"- trackers: https://t/a\n", "\"trackers\" must be a list"},
      {"- trackers: [[a]]\n", "\"trackers\" must hold texts"},
      {"- path: [a]\n", "\"path\" must be a single value"},
      {"- path: /a\n  path: [unclosed\n", "yaml"},
      {"- path: \"/open\n  private: true\n",
       "batch file: yaml: line 3, column 1: found unexpected end of stream while scanning a quoted scalar begun at line 1, "
       "column 9"},
  };
  for (auto [yaml, want] : cases) {
    Result<std::vector<BatchJob>> jobs = ParseBatchJobs(yaml);
    ASSERT_FALSE(jobs) << yaml;
    EXPECT_NE(jobs.error().Message().find(want), std::string::npos) << yaml << ": " << jobs.error().Message();
  }
}

// The tree reader recurses per level and reads only a stream's first document: deep nesting and
// a second document are refused by place before it sees them. A lone CR ends a line.
TEST(BatchFileTest, HostileLayoutsAreRefusedByPlace) {
  // The text "- trackers: " fills columns 1 to 12, and the outer list and the map already take two
  // levels. The 62 brackets in columns 13 to 74 reach level 64, so the one in column 75 is the
  // first too deep.
  const std::string deep = "- trackers: " + std::string(100'000, '[') + std::string(100'000, ']') + "\n";
  const std::pair<std::string, std::string> cases[] = {
      {deep, "batch file: yaml: line 1, column 75: nesting deeper than 64 levels"},
      {"- path: /a\n---\n- path: /b\n", "batch file: yaml: line 2, column 1: found a second document; a file holds one"},
  };
  for (const auto& [yaml, want] : cases) {
    Result<std::vector<BatchJob>> jobs = ParseBatchJobs(yaml);
    ASSERT_FALSE(jobs);
    EXPECT_EQ(jobs.error().Message(), want);
  }
  // Only CR characters end the lines here; two jobs with their own keys come out only if each CR
  // counts as a line break.
  Result<std::vector<BatchJob>> jobs = ParseBatchJobs("- path: /a\r  private: true\r- path: /b\r");
  ASSERT_TRUE(jobs) << jobs.error().Message();
  ASSERT_EQ(jobs->size(), 2u);
  EXPECT_EQ((*jobs)[0].Path, "/a");
  EXPECT_TRUE((*jobs)[0].Private);
  EXPECT_EQ((*jobs)[1].Path, "/b");
}

TEST(BatchFileTest, LoadsFromFile) {
  // The process id keeps test processes that run at the same time in separate folders.
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("batch_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::filesystem::path file = dir / "batch.yaml";
  ASSERT_TRUE(files::WriteFile(file, "jobs:\n  - path: /x\n    private: true\n", 0600));
  Result<std::vector<BatchJob>> jobs = LoadBatchJobs(file);
  ASSERT_TRUE(jobs) << jobs.error().Message();
  ASSERT_EQ(jobs->size(), 1u);
  EXPECT_TRUE((*jobs)[0].Private);

  std::filesystem::path broken = dir / "broken.yaml";
  ASSERT_TRUE(files::WriteFile(broken, "jobs:\n  - path: '/x\n", 0600));
  Result<std::vector<BatchJob>> refused = LoadBatchJobs(broken);
  ASSERT_FALSE(refused);
  // The whole message is compared: the path first, then the text from ParseBatchJobs. The quote is
  // at column 11, after two blanks and "- path: ".
  EXPECT_EQ(refused.error().Message(), broken.string() +
                                           ": batch file: yaml: line 3, column 1: found unexpected end of stream while "
                                           "scanning a quoted scalar begun at line 2, column 11");

  // A file that cannot be read fails before any parsing, with its own prefix.
  Result<std::vector<BatchJob>> missing = LoadBatchJobs(dir / "none.yaml");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().Message().find("read batch file"), std::string::npos);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace pomex::halyn::torrent
