/*
 * Checks the console display by comparing its exact bytes, mostly through a Capture that hands a
 * temporary file to a Display. Because the colour switch is shared by the process, tests that
 * depend on it pin it with ScopedColors, which puts the old state back at the end. Expected texts
 * cover plain and coloured output, the limits at which lists are cut, and quiet and batch mode.
 * Two tests use the real standard streams through gtest's capture, since the summary prints to
 * stdout and progress failures go to stderr.
 */
#include "halyn/torrent/display.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>

namespace pomex::halyn::torrent {
namespace {

// Captures what a display writes.
class Capture {
 public:
  // The temporary file has no name to clean up and vanishes when the destructor closes it. A
  // Display does not close its stream, so this class stays the sole owner.
  Capture() : file_(std::tmpfile()) {}
  ~Capture() { std::fclose(file_); }
  std::FILE* file() { return file_; }
  // Returns all text since the start, not just the new part, so tests that follow a redraw look
  // for the last carriage return. Reading until end of file leaves the position at the end, and C
  // then allows writing again, so a display can go on after a call.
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

// The values sit on both sides of each switch in format: 9 and 10 bytes, 1023 and 1024, and just
// under or exactly at one second, one minute and one hour.
TEST(FormatterTest, BytesAndDurations) {
  const std::pair<int64_t, const char*> bytes[] = {
      {0, "0 B"},         {9, "9 B"},           {10, "10 B"},           {1023, "1023 B"},
      {1024, "1.0 KiB"},  {1536, "1.5 KiB"},    {10240, "10 KiB"},      {1048576, "1.0 MiB"},
      {int64_t{1} << 40, "1.0 TiB"},
  };
  for (auto [n, want] : bytes) EXPECT_EQ(Formatter::FormatBytes(n), want) << n;
  // 999.9 milliseconds are cut to 999; rounding would give "1000ms".
  EXPECT_EQ(Formatter::FormatDuration(0.9999), "999ms");
  EXPECT_EQ(Formatter::FormatDuration(59.9), "59.9s");
  EXPECT_EQ(Formatter::FormatDuration(60), "1m 0s");
  EXPECT_EQ(Formatter::FormatDuration(3600), "1h 0m 0s");
}

// Numbering from 100 keeps the names at three digits, so sorted order equals creation order for up
// to 900 files. Many(20) ends with f119.
std::vector<fileEntry> Many(int n) {
  std::vector<fileEntry> out;
  for (int i = 0; i < n; ++i) out.push_back({"/r/Rel/f" + std::to_string(100 + i), 2048, 0});
  return out;
}

TEST(DisplayTest, FileListAndSuppression) {
  ScopedColors plain(false);
  Capture c;
  Display d(Formatter(false), c.file());
  // One file more than the limit of 20, so the note replaces the list and no file name may appear.
  d.ShowFiles(Many(21), 4);
  std::string text = c.Text();
  EXPECT_NE(text.find("Using 4 worker(s)"), std::string::npos);
  EXPECT_NE(text.find("Note: suppressed file output (limit 20, found 21), use --verbose to show all\n"), std::string::npos);
  EXPECT_EQ(text.find("f100"), std::string::npos);

  Capture c2;
  Display d2(Formatter(false), c2.file());
  // "Sub" is expected before "a.mkv" although it comes later in the input, because the tree sorts
  // by byte value and "S" is smaller than "a". Its line also needs the vertical bar, since a
  // sibling follows.
  std::vector<fileEntry> files = {{"/r/Rel/a.mkv", 1536, 0}, {"/r/Rel/Sub/b.srt", 10, 0}, {"/r/Rel/Sub/c.srt", 5, 0}};
  d2.ShowFiles(files, 0);
  EXPECT_EQ(c2.Text(),
            "\nConcurrency: Using automatic worker count\n\nFiles being hashed:\n"
            "\u2514\u2500 Rel\n"
            "  \u251c\u2500 Sub\n"
            "  \u2502 \u251c\u2500 b.srt (10 B)\n"
            "  \u2502 \u2514\u2500 c.srt (5 B)\n"
            "  \u2514\u2500 a.mkv (1.5 KiB)\n");
  // Folders sharing a text prefix are siblings, not parent and child.
  Capture c4;
  Display d4(Formatter(false), c4.file());
  // The common root has to climb from "/r/Rel" to "/r". A plain prefix comparison would keep
  // "/r/Rel", because "/r/Release" starts with the same text.
  d4.ShowFiles({{"/r/Rel/a", 1, 0}, {"/r/Release/b", 2, 0}}, 0);
  EXPECT_EQ(c4.Text(),
            "\nConcurrency: Using automatic worker count\n\nFiles being hashed:\n"
            "\u2514\u2500 r\n"
            "  \u251c\u2500 Rel\n"
            "  \u2502 \u2514\u2500 a (1 B)\n"
            "  \u2514\u2500 Release\n"
            "    \u2514\u2500 b (2 B)\n");
  // A single file at the top of the file system.
  Capture c5;
  Display d5(Formatter(false), c5.file());
  // The root is "/" itself here, which has a branch of its own in the root test, the heading and
  // the cutting of the path.
  d5.ShowFiles({{"/a.mkv", 10, 0}}, 0);
  EXPECT_NE(c5.Text().find("Files being hashed:\n\u2514\u2500 /\n  \u2514\u2500 a.mkv (10 B)\n"), std::string::npos)
      << c5.Text();

  Capture c3;
  Display d3(Formatter(false), c3.file());
  // Exactly at the limit the list is still printed; f119 is the last of the 20 files, and 2048
  // bytes show as "2.0 KiB".
  d3.ShowFiles(Many(20), 1);
  EXPECT_NE(c3.Text().find("f119 (2.0 KiB)"), std::string::npos);
}

// ShowMessage does not test for quiet mode itself, so it also checks that the cleared stream
// silences such methods.
TEST(DisplayTest, QuietAndBatch) {
  ScopedColors plain(false);
  Capture c;
  Display d(Formatter(true), c.file());
  d.SetQuiet(true);
  d.ShowProgress(10);
  d.ShowFiles(Many(3), 1);
  d.ShowMessage("hidden");
  d.FinishProgress();
  EXPECT_EQ(c.Text(), "");
  // Leaving quiet mode must bring the original stream back.
  d.SetQuiet(false);
  d.SetBatch(true);
  d.ShowProgress(10);
  d.UpdateProgress(5, 100);
  // The batch bar is drawn once at 0/10, but the update to 5 must not be drawn.
  EXPECT_EQ(c.Text().find("5/10"), std::string::npos);
}

// Both lists are longer than their limits: 25 indices against 20, and 12 names against 10. The
// formatter is verbose, as the lists are left out otherwise.
TEST(DisplayTest, VerificationSummary) {
  ScopedColors plain(false);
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
  // The tenth name, m9, is the last one shown and takes the closing branch; m10 and m11 appear
  // only in the "2 more" count.
  EXPECT_NE(text.find("\u2514\u2500 m9\n"), std::string::npos);
  EXPECT_NE(text.find("...and 2 more"), std::string::npos);
  EXPECT_EQ(text.find("m10"), std::string::npos);
}

// Checks that zero values leave the options unset and that set values arrive unchanged.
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
  // The job has an Output, yet the options must not receive it.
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

// A coloured cell is several bytes long, so the std::string constructor that repeats one char
// cannot build the expected bar.
std::string Repeat(std::string_view cell, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += cell;
  return out;
}

TEST(DisplayTest, ProgressBarPlain) {
  ScopedColors plain(false);
  Capture c;
  Display d(Formatter(false), c.file());
  d.ShowProgress(4);
  // At 0 of 4 the arrow takes the first of the 40 cells and 39 blanks remain. The newline comes
  // from ShowProgress, the carriage return from the bar.
  EXPECT_EQ(c.Text(), "\n\rHashing pieces... [>" + std::string(39, ' ') + "]   0% (0/4)");
  d.UpdateProgress(2, 2048);
  // Each redraw starts with a carriage return, so the last one marks the current state of the
  // line. 2 of 4 fills 20 cells, the arrow takes one and 19 stay blank. The rate's brackets must
  // survive the expansion of the colour tags.
  EXPECT_EQ(c.Text().substr(c.Text().rfind('\r')),
            "\rHashing pieces... [2.0 KiB/s] [" + std::string(20, '=') + ">" + std::string(19, ' ') + "]  50% (2/4)");
  // A rate of 0 keeps the last description; counts past the total stay at the total.
  d.UpdateProgress(9, 0);
  EXPECT_EQ(c.Text().substr(c.Text().rfind('\r')),
            "\rHashing pieces... [2.0 KiB/s] [" + std::string(40, '=') + "] 100% (4/4)");
  // Finishing draws the full bar once more and adds the newline that ends the line.
  d.FinishProgress();
  std::string text = c.Text();
  EXPECT_EQ(text.substr(text.rfind('\r')), "\rHashing pieces... [2.0 KiB/s] [" + std::string(40, '=') + "] 100% (4/4)\n");
}

// Follows the tags into their codes: the description opens with cyan and bold and closes with one
// reset, while each filled cell carries its own pair. 1 of 2 again gives 20 filled cells.
TEST(DisplayTest, ProgressBarColoured) {
  ScopedColors on(true);
  Capture c;
  Display d(Formatter(false), c.file());
  d.ShowProgress(2);
  d.UpdateProgress(1, 10);
  std::string text = c.Text();
  EXPECT_EQ(text.substr(text.rfind('\r')), "\r\x1b[36m\x1b[1mHashing pieces...\x1b[0m [10 B/s] [" +
                                               Repeat("\x1b[32m=\x1b[0m", 20) + "\x1b[32m>\x1b[0m" +
                                               std::string(19, ' ') + "]  50% (1/2)");
}

TEST(DisplayTest, ProgressWithoutBarOrInBatch) {
  ScopedColors plain(false);
  Capture c;
  Display d(Formatter(false), c.file());
  d.UpdateProgress(1, 100);  // no bar yet
  d.FinishProgress();
  EXPECT_EQ(c.Text(), "");
  d.SetBatch(true);
  d.ShowProgress(4);
  // Starting a bar in batch mode does draw it at 0%, so the update is compared with this text and
  // not with an empty one.
  std::string before = c.Text();
  d.UpdateProgress(3, 100);
  EXPECT_EQ(c.Text(), before);
  d.FinishProgress();  // batch runs still complete their bar
  EXPECT_NE(c.Text().find("100% (4/4)\n"), std::string::npos);
}

// Writing to a stream opened for reading fails, which stands for a broken console. The failures
// must be reported on stderr, and the calls must still return.
TEST(DisplayTest, ProgressWriteFailureIsLogged) {
  std::FILE* readonly = std::fopen("/dev/null", "r");
  ASSERT_NE(readonly, nullptr);
  {
    Display d(Formatter(false), readonly);
    // This creates the bar that the next two calls need. Its own write fails too, but Write
    // discards the error, so nothing is reported for it.
    d.ShowProgress(2);
    ::testing::internal::CaptureStderr();
    d.UpdateProgress(1, 0);
    d.FinishProgress();
    std::string err = ::testing::internal::GetCapturedStderr();
    // Position 0 shows that the update failure is the first thing written to stderr after the
    // capture began.
    EXPECT_EQ(err.find("failed to update progress bar: write console: "), 0u) << err;
    EXPECT_NE(err.find("\nfailed to finish progress bar: write console: "), std::string::npos) << err;
  }
  // Closed after the inner scope, so the display is gone before its stream is.
  std::fclose(readonly);
}

TEST(DisplayTest, MessagesPlainAndColoured) {
  // One row holds a call and its expected bytes with colours off and on, so both forms are checked
  // from the same call.
  struct Case {
    const char* name;
    std::function<void(Display&)> show;
    bool verbose;
    const char* plain;
    const char* coloured;
  };
  // For ShowMessage the newline lies inside the coloured part, after the colour code. The two
  // "wrote" rows differ in verbose, which drops the blank line in front, and also cover seconds
  // and milliseconds.
  const Case cases[] = {
      {"message", [](Display& d) { d.ShowMessage("hi"); }, false, "\nInfo: hi\n", "\x1b[32m\nInfo:\x1b[0m hi\n"},
      {"warning", [](Display& d) { d.ShowWarning("w"); }, false, "Warning: w\n", "\x1b[33mWarning:\x1b[0m w\n"},
      {"error", [](Display& d) { d.ShowError("e"); }, false, "e\n", "\x1b[31me\x1b[0m\n"},
      {"wrote", [](Display& d) { d.ShowOutputPathWithTime("/o.torrent", 2.5); }, false,
       "\nWrote /o.torrent (elapsed 2.5s)\n", "\n\x1b[32mWrote\x1b[0m /o.torrent (\x1b[35melapsed 2.5s\x1b[0m)\n"},
      {"wrote verbose", [](Display& d) { d.ShowOutputPathWithTime("/o.torrent", 0.25); }, true,
       "Wrote /o.torrent (elapsed 250ms)\n", "\x1b[32mWrote\x1b[0m /o.torrent (\x1b[35melapsed 250ms\x1b[0m)\n"},
  };
  for (const Case& tc : cases) {
    for (bool colours : {false, true}) {
      // Set anew for each pass and undone at its end, so the rows do not influence each other.
      ScopedColors set(colours);
      Capture c;
      Display d(Formatter(tc.verbose), c.file());
      tc.show(d);
      EXPECT_EQ(c.Text(), colours ? tc.coloured : tc.plain) << tc.name << " colours=" << colours;
    }
  }
}

// The escape codes count towards the column width: "Total jobs:" has 11 characters plus 9 bytes of
// codes, which exceeds 15, so just one space follows. An empty result list must still print a
// summary of zeros.
TEST(DisplayTest, ColouredLabelsAreColouredBeforePadding) {
  ScopedColors on(true);
  Capture c;
  Display d(Formatter(false), c.file());
  d.ShowBatchResults({}, 1);
  EXPECT_EQ(c.Text(),
            "\n\x1b[35mBatch processing results:\x1b[0m\n"
            "  \x1b[36mTotal jobs:\x1b[0m 0\n"
            "  \x1b[36mSuccessful:\x1b[0m \x1b[32m0\x1b[0m\n"
            "  \x1b[36mFailed:\x1b[0m \x1b[31m0\x1b[0m\n"
            "  \x1b[36mTotal size:\x1b[0m 0 B\n"
            "  \x1b[36mProcessing time:\x1b[0m 1.0s\n");
}

// Names and sizes are painted separately, while the branches, the parentheses and the vertical
// lines stay uncoloured. Folders carry no size.
TEST(DisplayTest, ColouredFileTree) {
  ScopedColors on(true);
  Capture c;
  Display d(Formatter(false), c.file());
  d.ShowFiles({{"/r/Rel/a.mkv", 1536, 0}, {"/r/Rel/Sub/b.srt", 10, 0}}, 2);
  EXPECT_EQ(c.Text(),
            "\n\x1b[36mConcurrency:\x1b[0m Using 2 worker(s)\n\n\x1b[35mFiles being hashed:\x1b[0m\n"
            "\u2514\u2500 \x1b[32mRel\x1b[0m\n"
            "  \u251c\u2500 \x1b[32mSub\x1b[0m\n"
            "  \u2502 \u2514\u2500 \x1b[32mb.srt\x1b[0m (\x1b[36m10 B\x1b[0m)\n"
            "  \u2514\u2500 \x1b[32ma.mkv\x1b[0m (\x1b[36m1.5 KiB\x1b[0m)\n");
  Capture c2;
  Display d2(Formatter(false), c2.file());
  d2.ShowFiles(Many(21), 0);
  EXPECT_NE(c2.Text().find("\x1b[33mNote:\x1b[0m suppressed file output (limit 20, found 21), use --verbose to show all\n"
                           "\x1b[35mFiles being processed:\x1b[0m\n"),
            std::string::npos);
}

// "Missing:" is padded to 13 characters, while the longer labels overrun the column and are
// followed by a single space. The episodes row shows how many were found, 3, not their numbers.
TEST(DisplayTest, SeasonPackWarning) {
  ScopedColors plain(false);
  SeasonPackInfo info;
  info.IsSeasonPack = true;
  info.Season = 1;
  info.MaxEpisode = 5;
  info.Episodes = {1, 2, 5};
  info.MissingEpisodes = {3, 4};
  Capture c;
  Display d(Formatter(false), c.file());
  d.ShowSeasonPackWarnings(info);
  EXPECT_EQ(c.Text(),
            "\nWarning: Possible incomplete season pack detected\n"
            "  Season number: 1\n"
            "  Highest episode number found: 5\n"
            "  Episodes found: 3\n"
            "  Missing:      episode 3, episode 4\n"
            "\nThis may be an incomplete season pack. Check files before uploading.\n");

  // Complete packs and non-packs print nothing.
  SeasonPackInfo complete = info;
  // Each copy breaks just one of the two conditions for the warning, so either one alone must
  // suppress it.
  complete.MissingEpisodes.clear();
  SeasonPackInfo not_pack = info;
  not_pack.IsSeasonPack = false;
  Capture c2;
  Display d2(Formatter(false), c2.file());
  d2.ShowSeasonPackWarnings(complete);
  d2.ShowSeasonPackWarnings(not_pack);
  EXPECT_EQ(c2.Text(), "");
}

// One success and one failure cover both detail layouts. The failed job has no Info, so the total
// size is that of the first, 1536 bytes or "1.5 KiB".
TEST(DisplayTest, BatchResultsVerbose) {
  ScopedColors plain(false);
  BatchResult ok;
  ok.Success = true;
  ok.Info = TorrentInfo{};
  ok.Info->Path = "/o/a.torrent";
  ok.Info->InfoHash = "abc";
  ok.Info->Size = 1536;
  ok.Info->Files = 2;
  ok.Trackers = {"https://t/a", "https://t/b"};
  // Success is false by default, so setting the error and the input path is enough for a failed
  // result.
  BatchResult bad;
  bad.Failure = errors::New("boom");
  bad.Job.Path = "/in/b";
  Capture c;
  Display d(Formatter(true), c.file());
  d.ShowBatchResults({ok, bad}, 3);
  EXPECT_EQ(c.Text(),
            "\nBatch processing results:\n"
            "  Total jobs:     2\n"
            "  Successful:     1\n"
            "  Failed:         1\n"
            "  Total size:     1.5 KiB\n"
            "  Processing time: 3.0s\n"
            "\nDetailed results:\n"
            "\nJob 1:\n"
            "  Status:     Success\n"
            "  Output:     /o/a.torrent\n"
            "  Size:       1.5 KiB\n"
            "  Info hash:  abc\n"
            "  Trackers:   https://t/a, https://t/b\n"
            "  Files:      2\n"
            "\nJob 2:\n"
            "  Status:     Failed\n"
            "  Error:      boom\n"
            "  Input:      /in/b\n");
}

// The raw metadata and the decoded Info are filled separately, because ShowTorrentInfo takes them
// as two arguments and does not derive one from the other.
struct SampleTorrent {
  Torrent torrent{MetaInfo{}};
  Info info;
};

SampleTorrent MakeSample() {
  SampleTorrent s;
  MetaInfo& mi = s.torrent.Meta();
  // A small bencoded dictionary that gives the torrent some info bytes. The names and sizes shown
  // come from the Info filled in below.
  mi.InfoBytes = "d4:name3:Rele";
  mi.AnnounceList = {{"https://t/a"}, {"https://t/b"}};
  mi.UrlList = {"https://w/"};
  mi.Comment = "c";
  mi.CreatedBy = "pomex";
  s.info.Name = "Rel";
  s.info.PieceLength = 65536;
  // Piece hashes are SHA-1 values of 20 bytes each, so 40 bytes make the two pieces expected in
  // the output.
  s.info.Pieces = std::string(40, 'x');
  s.info.Private = 1;
  s.info.Source = "SRC";
  // The lengths add up to 1536 bytes, shown as "1.5 KiB". The path in two parts lets the file tree
  // test see them joined.
  s.info.Files = {{1024, {"a.mkv"}, {}}, {512, {"Sub", "b.srt"}, {}}};
  return s;
}

TEST(DisplayTest, TorrentInfoAndFileTree) {
  ScopedColors plain(false);
  SampleTorrent s = MakeSample();
  // Taken from the same method the display calls, so the test checks where the hash is placed, not
  // how it is computed.
  std::string hash = s.torrent.Meta().InfoHashHex();
  Capture c;
  Display d(Formatter(false), c.file());
  d.ShowTorrentInfo(s.torrent, s.info);
  EXPECT_EQ(c.Text(),
            "\nTorrent info:\n"
            "  Name:         Rel\n"
            "  Hash:         " + hash + "\n"
            "  Size:         1.5 KiB\n"
            "  Piece length: 64 KiB\n"
            "  Pieces:       2\n"
            "  Magnet:       magnet:?xt=urn:btih:" + hash + "&dn=Rel\n"
            "  Trackers:    \n"
            "    https://t/a\n"
            "    https://t/b\n"
            "  Web seeds:   \n"
            "    https://w/\n"
            "  Private:      yes\n"
            "  Source:       SRC\n"
            "  Comment:      c\n"
            "  Created by:   pomex\n"
            "  Files:        2\n"
            "\n");

  // A single announce URL, a creation date, and one file.
  s.torrent.Meta().AnnounceList.clear();
  s.torrent.Meta().Announce = "https://t/one";
  s.torrent.Meta().CreationDate = 86400;
  s.info.Files.clear();
  s.info.Length = 10;
  const char* old_tz = std::getenv("TZ");
  // Copied into a string, because setenv may invalidate the pointer that getenv returned.
  std::string saved = old_tz ? old_tz : "";
  // The date is printed in local time, so the zone is fixed to get a known text: 86400 seconds are
  // one day after the epoch, 1970-01-02. tzset makes the change take effect, since localtime_r
  // need not read TZ itself.
  setenv("TZ", "UTC", 1);
  tzset();
  Capture c2;
  Display d2(Formatter(false), c2.file());
  d2.ShowTorrentInfo(s.torrent, s.info);
  // Restored before the checks, and removed again if it was not set before, so later tests see the
  // original zone.
  if (old_tz) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
  std::string text = c2.Text();
  // The tier list was cleared, so the single URL must appear under "Tracker:". With no file
  // entries, the "Files:" row has to be missing.
  EXPECT_NE(text.find("  Tracker:      https://t/one\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  Created on:   1970-01-02 00:00:00 UTC\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("Files:"), std::string::npos) << text;

  SampleTorrent tree = MakeSample();
  Capture c3;
  Display d3(Formatter(false), c3.file());
  d3.ShowFileTree(tree.info);
  // The nested file stays on one line as "Sub/b.srt" with no line for its folder.
  EXPECT_EQ(c3.Text(), "File tree:\n\u2514\u2500 Rel\n  \u251c\u2500 a.mkv (1.0 KiB)\n  \u2514\u2500 Sub/b.srt (512 B)\n\n");
}

// Runs the four combinations of the two flags. Info-only removes the colours even when verbose is
// set as well, and with neither flag nothing is printed.
TEST(DisplayTest, TorrentSummaryTurnsColoursOffOnlyForInfoOnly) {
  SampleTorrent s = MakeSample();
  struct Case {
    bool verbose, info_only;
    bool printed, coloured;
  };
  const Case cases[] = {{false, false, false, false}, {true, false, true, true}, {false, true, true, false},
                        {true, true, true, false}};
  for (const Case& tc : cases) {
    // Turned on explicitly, because the default depends on the terminal and environment of the
    // test run. It also makes the last check meaningful: the summary must leave the switch on.
    ScopedColors on(true);
    CreateOptions o;
    o.Verbose = tc.verbose;
    o.InfoOnly = tc.info_only;
    ::testing::internal::CaptureStdout();
    ShowTorrentSummary(o, s.torrent, s.info);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("Torrent info:") != std::string::npos, tc.printed) << tc.verbose << tc.info_only;
    // Looking for the escape byte finds any colour code, so the test does not depend on which
    // colours are used.
    EXPECT_EQ(out.find('\x1b') != std::string::npos, tc.coloured) << tc.verbose << tc.info_only;
    EXPECT_TRUE(ColorsEnabled()) << "colours restored";
  }
}

// The inner scope must restore the state set by the outer one, not the default. Going through all
// six colours also pins their exact codes.
TEST(ColorsTest, ScopedSwitchRestores) {
  ScopedColors outer(false);
  EXPECT_EQ(Paint(Colour::BrightWhite, "x"), "x");
  {
    ScopedColors inner(true);
    const std::pair<Colour, const char*> codes[] = {
        {Colour::Magenta, "\x1b[35mx\x1b[0m"}, {Colour::Yellow, "\x1b[33mx\x1b[0m"},
        {Colour::Green, "\x1b[32mx\x1b[0m"},   {Colour::Cyan, "\x1b[36mx\x1b[0m"},
        {Colour::BrightWhite, "\x1b[97mx\x1b[0m"}, {Colour::Red, "\x1b[31mx\x1b[0m"},
    };
    for (auto [colour, want] : codes) EXPECT_EQ(Paint(colour, "x"), want);
  }
  EXPECT_FALSE(ColorsEnabled());
}

}  // namespace
}  // namespace pomex::halyn::torrent
