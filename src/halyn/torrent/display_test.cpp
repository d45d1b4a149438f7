#include "halyn/torrent/display.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace pomex::halyn::torrent {
namespace {

// Captures what a display writes.
class Capture {
 public:
  Capture() : file_(std::tmpfile()) {}
  ~Capture() { std::fclose(file_); }
  std::FILE* file() { return file_; }
  std::string Text() {
    std::fflush(file_);
    std::rewind(file_);
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0) out.append(buf, n);
    return out;
  }

 private:
  std::FILE* file_;
};

TEST(FormatterTest, BytesAndDurations) {
  const std::pair<int64_t, const char*> bytes[] = {
      {0, "0 B"},         {9, "9 B"},           {10, "10 B"},           {1023, "1023 B"},
      {1024, "1.0 KiB"},  {1536, "1.5 KiB"},    {10240, "10 KiB"},      {1048576, "1.0 MiB"},
      {int64_t{1} << 40, "1.0 TiB"},
  };
  for (auto [n, want] : bytes) EXPECT_EQ(Formatter::FormatBytes(n), want) << n;
  EXPECT_EQ(Formatter::FormatDuration(0.9999), "999ms");
  EXPECT_EQ(Formatter::FormatDuration(59.9), "59.9s");
  EXPECT_EQ(Formatter::FormatDuration(60), "1m 0s");
  EXPECT_EQ(Formatter::FormatDuration(3600), "1h 0m 0s");
}

std::vector<fileEntry> Many(int n) {
  std::vector<fileEntry> out;
  for (int i = 0; i < n; ++i) out.push_back({"/r/Rel/f" + std::to_string(100 + i), 2048, 0});
  return out;
}

TEST(DisplayTest, FileListAndSuppression) {
  Capture c;
  Display d(Formatter(false), c.file());
  d.ShowFiles(Many(21), 4);
  std::string text = c.Text();
  EXPECT_NE(text.find("Using 4 worker(s)"), std::string::npos);
  EXPECT_NE(text.find("Note: suppressed file output (limit 20, found 21), use --verbose to show all\n"), std::string::npos);
  EXPECT_EQ(text.find("f100"), std::string::npos);

  Capture c2;
  Display d2(Formatter(false), c2.file());
  std::vector<fileEntry> files = {{"/r/Rel/a.mkv", 1536, 0}, {"/r/Rel/Sub/b.srt", 10, 0}, {"/r/Rel/Sub/c.srt", 5, 0}};
  d2.ShowFiles(files, 0);
  EXPECT_EQ(c2.Text(),
            "\nConcurrency: Using automatic worker count\n\nFiles being hashed:\n"
            "\u2514\u2500 Rel\n"
            "  \u251c\u2500 Sub\n"
            "  \u2502 \u251c\u2500 b.srt (10 B)\n"
            "  \u2502 \u2514\u2500 c.srt (5 B)\n"
            "  \u2514\u2500 a.mkv (1.5 KiB)\n");
  Capture c3;
  Display d3(Formatter(false), c3.file());
  d3.ShowFiles(Many(20), 1);
  EXPECT_NE(c3.Text().find("f119 (2.0 KiB)"), std::string::npos);
}

TEST(DisplayTest, QuietAndBatch) {
  Capture c;
  Display d(Formatter(true), c.file());
  d.SetQuiet(true);
  d.ShowProgress(10);
  d.ShowFiles(Many(3), 1);
  d.ShowMessage("hidden");
  d.FinishProgress();
  EXPECT_EQ(c.Text(), "");
  d.SetQuiet(false);
  d.SetBatch(true);
  d.ShowProgress(10);
  d.UpdateProgress(5, 100);
  EXPECT_EQ(c.Text().find("5/10"), std::string::npos);
}

TEST(DisplayTest, VerificationSummary) {
  Capture c;
  Display d(Formatter(true), c.file());
  VerificationResult r;
  for (int i = 0; i < 25; ++i) r.BadPieceIndices.push_back(i);
  r.BadPieces = 25;
  r.TotalPieces = 100;
  r.GoodPieces = 75;
  r.Completion = 75;
  for (int i = 0; i < 12; ++i) r.MissingFiles.push_back("m" + std::to_string(i));
  d.ShowVerificationResult(r, 1.5);
  std::string text = c.Text();
  EXPECT_NE(text.find("75.00% (75/100 pieces)"), std::string::npos);
  EXPECT_NE(text.find("Indices: 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19...\n"),
            std::string::npos);
  EXPECT_NE(text.find("\u2514\u2500 m9\n"), std::string::npos);
  EXPECT_NE(text.find("...and 2 more"), std::string::npos);
  EXPECT_EQ(text.find("m10"), std::string::npos);
}

TEST(BatchJobTest, ToCreateOptions) {
  BatchJob job;
  job.Path = "/p";
  job.Output = "/out.torrent";
  job.Trackers = {"https://t/a"};
  job.Private = true;
  CreateOptions o = job.ToCreateOptions(true, false, true, "2.0");
  EXPECT_FALSE(o.PieceLengthExp);
  EXPECT_FALSE(o.TargetPieceCount);
  EXPECT_FALSE(o.MaxPieceLength);
  EXPECT_TRUE(o.OutputPath.empty());
  EXPECT_TRUE(o.IsPrivate);
  EXPECT_TRUE(o.InfoOnly);
  EXPECT_EQ(o.Version, "2.0");
  EXPECT_EQ(o.TrackerURLs, job.Trackers);
  job.PieceLength = 20;
  job.TargetPieceCount = 5;
  o = job.ToCreateOptions(false, false, false, "");
  EXPECT_EQ(o.PieceLengthExp, 20u);
  EXPECT_EQ(o.TargetPieceCount, 5u);
}

}  // namespace
}  // namespace pomex::halyn::torrent
