// The report service on a test-made Blu-ray folder: reports written and read back, progress
// lines, cancellation, and the report read by the preparation's own report parser.
#include "services/bdinfo/service.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>

#include "api/progress.h"
#include "base/format.h"
#include "base/json.h"
#include "bdinfo/bdinfo.h"
#include "discparse/bdinfo.h"
#include "testing/bluray_disc.h"
#include "testing/temp_dir.h"
#include "testing/udf_folder.h"

namespace pomex::services::bdinfo {
namespace {

namespace tk = pomex::testing;
namespace fs = std::filesystem;

// The test kit's Blu-ray folder, made once.
class ReportServiceTest : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, which is why the folder is held by a static
  // pointer and not by a member.
  static void SetUpTestSuite() {
    dir_ = new tk::TempDir();
    tk::WriteTestBlurayFolder(dir_->Path() / "DISC");
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static std::string disc() { return (dir_->Path() / "DISC").string(); }

  // A fixture object is built anew for each test, so reports of one test can't be found by
  // another.
  tk::TempDir out_;
  std::shared_ptr<Service> svc_ = New(std::make_shared<api::NopLogger>());
  static tk::TempDir* dir_;
};
tk::TempDir* ReportServiceTest::dir_ = nullptr;

// Opened in binary mode so that the comparisons see the bytes as written. A file that can't be
// opened reads as an empty string.
std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(ReportServiceTest, PlaylistReportWrittenAndReadBack) {
  // The folder "sub" doesn't exist yet, so the call has to create it.
  const fs::path report = out_.Path() / "sub" / "BD_SUMMARY_FULL_00000.MPLS.txt";
  auto path =
      svc_->ExecuteForPlaylist(Context::Background(), disc(), "BDMV\\PLAYLIST\\00000.mpls", report.string(), false);
  ASSERT_TRUE(path) << path.error().Message();
  EXPECT_EQ(*path, report.string());
  struct stat st {};
  ASSERT_EQ(::stat(report.c_str(), &st), 0);
  // The report is expected to be readable and writable by its owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(report.parent_path().c_str(), &st), 0);
  EXPECT_EQ(
      st.st_mode & 0777, 0755u & ~[] {
        // The umask can be read only by setting it, so it is set to 0 and put back at once. The
        // folder's expected mode is 0755 less the bits the umask takes away.
        mode_t m = ::umask(0);
        ::umask(m);
        return m;
      }());

  const std::string text = readAll(report);
  EXPECT_EQ(text.find("PLAYLIST: 00001.MPLS"), std::string::npos);
  // DefaultRunner turns the stream diagnostics off.
  EXPECT_EQ(text.find("STREAM DIAGNOSTICS"), std::string::npos);
  // The label is followed by padding in the report, which ParseOutput trims away below.
  EXPECT_NE(text.find("\nDisc Label:     DISC\n"), std::string::npos);

  auto values = svc_->ParseOutput(report.string());
  ASSERT_TRUE(values) << values.error().Message();
  EXPECT_EQ(values->at("label"), "DISC");
  EXPECT_EQ(values->at("length"), "0:00:24.000 (h:m:s.ms)");
  EXPECT_TRUE(values->at("size").ends_with(" bytes"));
  // A value that isn't found has no key at all, where an empty string might be expected.
  EXPECT_FALSE(values->contains("title"));
  EXPECT_FALSE(values->contains("summary"));

  // The preparation's report parser reads the same text.
  auto pieces = discparse::SplitBDInfoReport(text);
  // The same text goes through the other parser, which has its own forms: the playlist loses its
  // extension and the length its milliseconds.
  auto info = discparse::ParseBDInfoSummary(pieces.Summary, pieces.Files, disc());
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->Playlist, "00000");
  EXPECT_EQ(info->Label, "DISC");
  EXPECT_EQ(info->Length, "0:00:24");
  ASSERT_EQ(info->Audio.size(), 2u);
  EXPECT_EQ(info->Audio[0].Language, "English");
  EXPECT_EQ(info->Audio[1].Language, "French");
  ASSERT_EQ(info->Files.size(), 1u);
  EXPECT_EQ(info->Files[0].File, "00001.M2TS");
  auto blocks = discparse::SplitBDInfoPlaylistReports(text);
  ASSERT_TRUE(blocks) << blocks.error().Message();
  EXPECT_EQ(blocks->size(), 1u);
}

// The disc image of the same folder gives the same report but for the label and size lines.
TEST_F(ReportServiceTest, DiscImageReport) {
  tk::UdfImageSpec spec = tk::UdfSpecFromFolder(dir_->Path() / "DISC");
  // Gives the image a label that differs from the folder's name, so the test can tell which of the
  // two the report took.
  spec.volume_id = "IMAGE";
  const fs::path iso = out_.Path() / "disc.iso";
  const tk::Bytes image = tk::BuildUDFImage(spec);
  std::ofstream(iso, std::ios::binary)
      .write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
  auto fromImage =
      svc_->ExecuteForPlaylist(Context::Background(), iso.string(), "00000", (out_.Path() / "i.txt").string(), false);
  ASSERT_TRUE(fromImage) << fromImage.error().Message();
  auto fromFolder =
      svc_->ExecuteForPlaylist(Context::Background(), disc(), "00000", (out_.Path() / "f.txt").string(), false);
  ASSERT_TRUE(fromFolder) << fromFolder.error().Message();
  auto values = svc_->ParseOutput(*fromImage);
  ASSERT_TRUE(values);
  EXPECT_EQ(values->at("label"), "IMAGE");
  // Cuts out the part between the two headings, leaving out the header lines before it and the
  // summary after it. A missing first heading makes substr throw, so the comparison can't pass on
  // two reports that both lack it.
  auto body = [](std::string text) {
    text = text.substr(text.find("PLAYLIST REPORT:"));
    return text.substr(0, text.find("QUICK SUMMARY:"));
  };
  EXPECT_EQ(body(readAll(*fromImage)), body(readAll(*fromFolder)));
}

TEST_F(ReportServiceTest, SummaryOnlyAndShortPlaylist) {
  const fs::path report = out_.Path() / "BD_SUMMARY_00000.MPLS.txt";
  ASSERT_TRUE(svc_->ExecuteForPlaylist(Context::Background(), disc(), "00000", report.string(), true));
  const std::string text = readAll(report);
  // The summary-only text starts straight with the heading, without the header lines of a full
  // report.
  EXPECT_TRUE(text.starts_with("QUICK SUMMARY:\n\nDisc Label: DISC\n")) << text;
  EXPECT_NE(text.find("\nPlaylist: 00000.MPLS\n"), std::string::npos);
  EXPECT_NE(text.find("\nAudio: French / Dolby Digital Audio / "), std::string::npos);

  // Under 20 seconds: the full report keeps its header, the summary-only one is empty.
  const fs::path shortFull = out_.Path() / "short.txt";
  ASSERT_TRUE(svc_->ExecuteForPlaylist(Context::Background(), disc(), "00001.MPLS", shortFull.string(), false));
  EXPECT_TRUE(readAll(shortFull).starts_with("Disc Label:     DISC\n"));
  const fs::path shortSummary = out_.Path() / "short_summary.txt";
  // The analysis itself succeeds here; it is the blank text that execute turns into an error,
  // before anything is written.
  auto empty = svc_->ExecuteForPlaylist(Context::Background(), disc(), "00001.MPLS", shortSummary.string(), true);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().Message(), "bdinfo: empty report content");
  EXPECT_FALSE(fs::exists(shortSummary));
}

TEST_F(ReportServiceTest, FullScanWithProgressLines) {
  // The lock keeps the list whole should lines arrive from another thread.
  std::mutex mu;
  std::vector<std::string> got;
  const Context ctx = WithProgressReporter(Context::Background(), [&](const std::string& line) {
    std::lock_guard lock(mu);
    got.push_back(line);
  });
  auto r = svc_->ExecuteFullScan(ctx, disc(), out_.Path().string());
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->ReportPath, (out_.Path() / "BD_FULL.txt").string());
  // The returned text and the file must be the same, since a caller may use either.
  EXPECT_EQ(readAll(r->ReportPath), r->ReportText);
  // Only the feature passes the filters.
  EXPECT_NE(r->ReportText.find("PLAYLIST: 00000.MPLS"), std::string::npos);
  EXPECT_EQ(r->ReportText.find("PLAYLIST: 00001.MPLS"), std::string::npos);
  // Stops the test before the indexing from both ends below could run past a short list.
  ASSERT_GE(got.size(), 6u);
  EXPECT_EQ(got[0], "Scanning: " + disc());
  EXPECT_EQ(got[1], "Found 2 playlists, 1 clip infos, 1 streams");
  // The same line as the first, because ProgressLine words the "starting" and "scanning" stages
  // alike.
  EXPECT_EQ(got[2], "Scanning: " + disc());
  // Searched for, not indexed, as the number of stream lines before it isn't fixed.
  EXPECT_NE(std::find(got.begin(), got.end(), "STREAM: 1/1 (100.0%)"), got.end());
  EXPECT_EQ(got[got.size() - 3], "Scan phase complete");
  EXPECT_EQ(got[got.size() - 2], "Rendering report");
  // The time taken varies from run to run, so only the start of the line is compared.
  EXPECT_TRUE(got.back().starts_with("Scan complete in ")) << got.back();
}

// A metadata preview that listens sees the stream read move in files and bytes, with no line
// listener in the call.
TEST_F(ReportServiceTest, FullScanReportsTheDiscReadAsMetadataProgress) {
  std::mutex mu;
  std::vector<api::MetadataProgressUpdate> got;
  const Context ctx = api::WithMetadataProgressReporter(Context::Background(), [&](const api::MetadataProgressUpdate& u) {
    std::lock_guard lock(mu);
    got.push_back(u);
  });
  auto r = svc_->ExecuteFullScan(ctx, disc(), out_.Path().string());
  ASSERT_TRUE(r) << r.error().Message();
  ASSERT_FALSE(got.empty());
  // Below any real count, so a first update of 0 bytes passes the check.
  int64_t last = -1;
  for (const auto& u : got) {
    EXPECT_EQ(u.Phase, "disc-read");
    EXPECT_EQ(u.Status, "running");
    EXPECT_EQ(u.Path, "");
    EXPECT_GT(u.BytesTotal, 0);
    EXPECT_GE(u.BytesRead, last);  // never goes back
    last = u.BytesRead;
  }
  // Updates that change neither the file count nor the whole percent are held back by the runner;
  // this makes sure the closing one, with everything read, is not among them.
  EXPECT_EQ(got.back().BytesRead, got.back().BytesTotal);
  EXPECT_EQ(got.back().Completed, 1);
  EXPECT_EQ(got.back().Total, 1);
  EXPECT_EQ(got.back().Message, "Reading the disc: 1 of 1 files (100%)");
}

TEST(ReportServiceLines, DiscReadProgressWords) {
  pomex::bdinfo::ProgressEvent e;
  e.Stage = "stream";
  e.Completed = 3;
  e.Total = 12;
  // 5 GiB of 20 GiB gives the 25% in the message. Both exceed 32 bits, so a counter cut short on
  // the way would show.
  e.ProcessedBytes = 5ull << 30;
  e.TotalBytes = 20ull << 30;
  api::MetadataProgressUpdate u = DiscReadProgress(e);
  EXPECT_EQ(u.Message, "Reading the disc: 3 of 12 files (25%)");
  EXPECT_EQ(u.BytesRead, int64_t(5) << 30);
  EXPECT_EQ(u.BytesTotal, int64_t(20) << 30);
  // The counters travel only when there are some.
  EXPECT_EQ(json::Marshal(api::MetadataProgressUpdate{"/r", "prepare", "m", "running", "info", "t"}.ToJSON()),
            R"({"path":"/r","phase":"prepare","message":"m","status":"running","level":"info","timestamp":"t"})");
  // The same byte counts must come out as plain whole numbers in the JSON.
  const std::string counted = json::Marshal(u.ToJSON());
  EXPECT_NE(counted.find(R"("completed":3,"total":12,"bytesRead":5368709120,"bytesTotal":21474836480)"), std::string::npos)
      << counted;
}

TEST_F(ReportServiceTest, FailuresAndCancellation) {
  auto missing =
      svc_->ExecuteForPlaylist(Context::Background(), disc(), "00999", (out_.Path() / "x.txt").string(), false);
  ASSERT_FALSE(missing);
  // The message shows the normalised name, as the selector "00999" gains its extension before the
  // runner sees it.
  EXPECT_EQ(missing.error().Message(), "bdinfo: execution failed: playlist not found: 00999.MPLS");

  auto [cancelled, cancel] = WithCancel(Context::Background());
  cancel();
  const fs::path never = out_.Path() / "never" / "r.txt";
  auto early = svc_->ExecuteForPlaylist(cancelled, disc(), "00000", never.string(), false);
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error().Message(), "bdinfo: scan canceled: context canceled");
  // Wrapping the cause keeps it in the chain, so callers can tell a cancellation from a failure
  // without reading the message.
  EXPECT_TRUE(errors::Is(early.error(), ErrCanceled));
  // Not even the folder is made, because the cancellation check comes first.
  EXPECT_FALSE(fs::exists(never.parent_path()));

  // Cancelled while the stream files are read: no report file is left.
  auto [ctx, stop] = WithCancel(Context::Background());
  // Cancels from inside the progress callback, which places the cancellation within the stream
  // read. The prefix is upper case because the stage name is raised when the line is made.
  const Context withReporter = WithProgressReporter(ctx, [&stop](const std::string& line) {
    if (line.starts_with("STREAM")) stop();
  });
  auto mid = svc_->ExecuteFullScan(withReporter, disc(), out_.Path().string());
  ASSERT_FALSE(mid);
  EXPECT_TRUE(errors::Is(mid.error(), ErrCanceled)) << mid.error().Message();
  // The runner's error ends the call before the write is reached.
  EXPECT_FALSE(fs::exists(out_.Path() / "BD_FULL.txt"));
}

TEST_F(ReportServiceTest, RunnerIsReplaceableAndWriteReplacesWhole) {
  const fs::path report = out_.Path() / "r.txt";
  // Longer than the new report, so text written over the old file without replacing it would leave
  // a tail of x behind.
  std::ofstream(report) << std::string(5000, 'x');
  // Kept so that the real runner can be put back for the tests that follow.
  Runner saved = CurrentRunner();
  // Returns text alone and no path, so the report must land at the path the call asked for. The
  // disc is never opened, which is why a folder that doesn't exist will do.
  CurrentRunner() = [](const Context&, const RunRequest& req) -> Result<pomex::bdinfo::RunResult> {
    pomex::bdinfo::RunResult r;
    r.ReportText = "Disc Title: T\nDisc Label: L\nQUICK SUMMARY:\n\nPlaylist: " + req.PlaylistName +
                   "\n\n********************\nnext";
    return r;
  };
  auto path = svc_->ExecuteForPlaylist(Context::Background(), "/no/disc", " 00800 ", report.string(), false);
  CurrentRunner() = saved;
  ASSERT_TRUE(path) << path.error().Message();
  // Replaced whole through a temporary file, which is gone afterwards.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(out_.Path())) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"r.txt"});
  auto values = svc_->ParseOutput(report.string());
  ASSERT_TRUE(values);
  // The summary ends before the asterisks and loses its surrounding blank lines, and "next" is not
  // part of it. Size and length don't occur in the text and so have no keys.
  EXPECT_EQ(*values,
            (std::map<std::string, std::string>{{"title", "T"}, {"label", "L"}, {"summary", "Playlist: 00800.MPLS"}}));
  auto unreadable = svc_->ParseOutput((out_.Path() / "none.txt").string());
  ASSERT_FALSE(unreadable);
  EXPECT_TRUE(unreadable.error().Message().starts_with("bdinfo: read output: "));
}

TEST(ReportServiceLines, SelectorsAndProgress) {
  for (const auto& [in, want] :
       std::vector<std::pair<std::string, std::string>>{{"00800", "00800.MPLS"},
                                                        {"00800.mpls", "00800.MPLS"},
                                                        {" BDMV\\PLAYLIST\\00800.mpls ", "00800.MPLS"},
                                                        {"a/b/00801.MPLS", "00801.MPLS"},
                                                        {"", ".MPLS"}}) {
    EXPECT_EQ(NormalizePlaylistSelector(in), want) << in;
  }
  auto ev = [](std::string stage) {
    pomex::bdinfo::ProgressEvent e;
    e.Stage = std::move(stage);
    return e;
  };
  pomex::bdinfo::ProgressEvent s = ev("stream");
  // The event is filled step by step: without a total only the label is shown, then the file count
  // joins it, then the percentage.
  EXPECT_EQ(ProgressLine(s), "STREAM");
  s.Completed = 3;
  s.Total = 12;
  EXPECT_EQ(ProgressLine(s), "STREAM: 3/12");
  s.ProcessedBytes = 417;
  s.TotalBytes = 1000;
  EXPECT_EQ(ProgressLine(s), "STREAM: 3/12 (41.7%)");
  pomex::bdinfo::ProgressEvent done = ev("done");
  EXPECT_EQ(ProgressLine(done), "Scan complete");
  for (const auto& [ms, want] : std::vector<std::pair<int64_t, std::string>>{
           {83456, "1m23.456s"}, {45100, "45.1s"}, {7205000, "2h0m5s"}, {250, "250ms"}}) {
    // The extra 300 microseconds must be rounded away, or the expected texts would carry more
    // digits.
    done.Elapsed = std::chrono::milliseconds(ms) + std::chrono::microseconds(300);
    EXPECT_EQ(ProgressLine(done), "Scan complete in " + want);
  }
  pomex::bdinfo::ProgressEvent start = ev("starting");
  // A scanning line without a path would say nothing, so none is given.
  EXPECT_EQ(ProgressLine(start), "");
  start.Path = "/disc";
  EXPECT_EQ(ProgressLine(start), "Scanning: /disc");
  // A stage ProgressLine doesn't know gives an empty line, not an error.
  EXPECT_EQ(ProgressLine(ev("initialize")), "");
  EXPECT_EQ(ProgressLine(ev("scan_complete")), "Scan phase complete");
}

}  // namespace
}  // namespace pomex::services::bdinfo
