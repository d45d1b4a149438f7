/*
 * Tests how Prepare turns a request into a record: it refuses bad input, analyses the media,
 * stores a row, and on later runs reuses what is stored. Each test writes a release into a
 * temporary media folder, calls Prepare on a service built over a temporary data root, and then
 * checks the returned record, the repository and the files on disk. The fake analyser records its
 * calls and the fake Blu-ray service counts its runs, which is how the tests tell reuse from
 * repeated work. Blu-ray tests must store a playlist choice before Prepare, since without one
 * nothing is listed.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "api/helpers.h"
#include "base/files.h"
#include "base/strings.h"
#include "metadata/internal.h"
#include "metadata/service.h"
#include "metadata/service_for_test.h"
#include "testing/temp_dir.h"
#include "testing/tools.h"

namespace pomex::metadata {
namespace {

namespace fs = std::filesystem;
using testsupport::DataRoot;
using testsupport::FakeAnalyzer;
using testsupport::NewTestService;

// Uses the gui mode, in which a folder is kept whole; a test of the narrowing to one episode has
// to set the mode to cli itself.
api::Request requestFor(std::vector<std::string> paths) {
  api::Request r;
  r.Paths = std::move(paths);
  r.Mode = "gui";
  return r;
}

// Every test gets a new data root, media folder and analyser, so rows, cached reports and call
// counts start out empty.
class PrepareTest : public ::testing::Test {
 protected:
  DataRoot root;
  testing::TempDir media;
  std::shared_ptr<FakeAnalyzer> analyzer = std::make_shared<FakeAnalyzer>();
};

// Failures that end Prepare before anything is read, each with its own text.
TEST_F(PrepareTest, RefusedRequests) {
  auto svc = NewTestService(root, analyzer);
  // An empty list returns the bare sentinel, so plain equality holds here. The cases below add
  // text around it and need errors::Is or a comparison of messages.
  auto none = svc->Prepare(Context::Background(), requestFor({}));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), ErrInvalidInput);  // the sentinel itself, not a wrapper

  // Two spaces count as an empty path, so paths are trimmed before the check.
  auto blank = svc->Prepare(Context::Background(), requestFor({"  "}));
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().Message(), "metadata: empty primary path: invalid input");
  EXPECT_TRUE(errors::Is(blank.error(), ErrInvalidInput));

  // The first path is valid and the second is empty, which gives a different text from an empty
  // primary path: the whole list is checked.
  auto later = svc->Prepare(Context::Background(), requestFor({media.Path().string(), ""}));
  ASSERT_FALSE(later);
  EXPECT_EQ(later.error().Message(), "metadata: empty path: invalid input");

  auto noRepo = NewService(nullptr)->Prepare(Context::Background(), requestFor({"/x"}));
  ASSERT_FALSE(noRepo);
  EXPECT_EQ(noRepo.error().Message(), "metadata: repository not configured");

  // The context is cancelled before the call, so the request has to fail on that and not on the
  // path.
  auto [ctx, cancel] = WithCancel(Context::Background());
  cancel();
  auto canceled = svc->Prepare(ctx, requestFor({"/x"}));
  ASSERT_FALSE(canceled);
  EXPECT_EQ(canceled.error().Message(), "context canceled: context canceled");
  // Covers all the refusals above that went through this service: none of them got as far as an
  // analysis.
  EXPECT_TRUE(analyzer->calls().empty());
}

// A plain file: its reports, the parsed name, the group tag, the cleaned text report and the
// stored row; a second Prepare reuses the snapshot and the reports.
TEST_F(PrepareTest, PlainFileAndSnapshotReuse) {
  std::string file = media.WriteFile("Some.Movie.2019.1080p.BluRay.x264-GRP.mkv", std::string(4096, 'x')).string();
  auto svc = NewTestService(root, analyzer);
  // One file spelled three ways, twice the same and once with a dot component. The record must
  // list it once, so paths are normalised before duplicates are dropped.
  api::Request req =
      requestFor({file, file, (media.Path() / "." / "Some.Movie.2019.1080p.BluRay.x264-GRP.mkv").string()});
  // Names are trimmed and lowercased and values are trimmed, so the first pair becomes blu and 12.
  // A pair with an empty name or a blank value is dropped, which leaves a single entry.
  req.TrackerIDOverrides = {{" BLU ", " 12 "}, {"", "3"}, {"PTP", " "}};
  req.TorrentOverrides.InfoHash = "  ABCDEF  ";
  auto first = svc->Prepare(Context::Background(), req);
  ASSERT_TRUE(first) << first.error().Message();
  EXPECT_EQ(first->SourcePath, file);
  EXPECT_EQ(first->Paths, std::vector<std::string>{file});
  EXPECT_EQ(first->DiscType, "");
  EXPECT_EQ(first->VideoPath, file);
  EXPECT_EQ(first->FileList, std::vector<std::string>{file});
  EXPECT_EQ(first->SourceSize, 4096);
  EXPECT_EQ(first->Release.Title, "Some Movie");
  EXPECT_EQ(first->Release.Year, 2019);
  EXPECT_EQ(first->Release.Type, "ENCODE");
  EXPECT_EQ(first->Release.Group, "GRP");
  EXPECT_EQ(first->Tag, "-GRP");
  EXPECT_EQ(first->InfoHash, "abcdef");
  EXPECT_EQ(first->TrackerIDs, (std::map<std::string, std::string>{{"blu", "12"}}));
  // No row existed before this call, so there was no snapshot to be fresh.
  EXPECT_FALSE(first->StoredDataFresh);
  ASSERT_EQ(analyzer->calls().size(), 1u);

  // The work folder takes the full file name, extension included.
  fs::path folder = root.tmp() / "Some.Movie.2019.1080p.BluRay.x264-GRP.mkv";
  EXPECT_EQ(first->DarodIrarJSONPath, (folder / "DarodIrar.json").string());
  EXPECT_EQ(first->DarodIrarTextPath, (folder / "darodirar.txt").string());
  // The cleaned report names the file without its folder, so the local path does not end up in the
  // text. The read is capped at 1 MiB, and a failed read gives an empty string, which then fails
  // the comparison.
  std::string text = files::ReadFile(first->DarodIrarTextPath, 1 << 20).value_or("");
  EXPECT_EQ(text, "General\nComplete name : Some.Movie.2019.1080p.BluRay.x264-GRP.mkv\n");
  // Masking with all permission bits makes this an exact check: the owner may read and write, and
  // group and others get nothing.
  EXPECT_EQ(fs::status(first->DarodIrarJSONPath).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  auto row = root.repo()->GetByPath(Context::Background(), file);
  ASSERT_TRUE(row) << row.error().Message();
  EXPECT_EQ(row->Title, "Some Movie");
  EXPECT_EQ(row->InfoHash, "");  // the override is not the stored hash
  EXPECT_EQ(row->SourceSize, 4096);

  // Saves ids by hand in place of a resolution step, so the next Prepare has stored data to bring
  // back.
  api::ExternalIDs ids;
  ids.SourcePath = file;
  ids.TMDBID = 603;
  ids.SourceTMDB = "tmdb_search";
  ASSERT_TRUE(root.repo()->SaveExternalIDs(Context::Background(), ids));
  // The file has not changed, so the snapshot counts as fresh: the stored id returns, and the
  // analyser's call count stays at 1.
  auto second = svc->Prepare(Context::Background(), requestFor({file}));
  ASSERT_TRUE(second) << second.error().Message();
  EXPECT_TRUE(second->StoredDataFresh);
  EXPECT_EQ(second->ExternalIDs.TMDBID, 603);
  EXPECT_FALSE(second->StoredUpdatedAt.IsZero());
  EXPECT_EQ(analyzer->calls().size(), 1u) << "the stored reports are reused";

  // A changed size makes the snapshot stale: no stored ids, yet the stale row's time shows.
  std::ofstream(file, std::ios::app) << "more";
  // The file has grown from 4096 to 4100 bytes, which no longer matches the size in the stored
  // row.
  auto third = svc->Prepare(Context::Background(), requestFor({file}));
  ASSERT_TRUE(third) << third.error().Message();
  EXPECT_FALSE(third->StoredDataFresh);
  EXPECT_EQ(third->ExternalIDs.TMDBID, 0);
  EXPECT_FALSE(third->StoredUpdatedAt.IsZero());
}

// The name's cuts reach the stored row and the history beside its edition and other tags.
TEST_F(PrepareTest, ParsedCutsArePersisted) {
  struct Case {
    const char* name;
    std::vector<std::string> cut;
  };
  // The three names differ in the cut alone. A bare Extended is expected as Extended.Cut,
  // Directors.Cut stays as it is, and a name without a cut gives an empty list, not a list with an
  // empty string.
  const std::vector<Case> cases = {
      {"Harbour.Lights.2019.Directors.Cut.720p.BluRay.x264-GRP.mkv", {"Directors.Cut"}},
      {"Harbour.Lights.2019.Extended.720p.BluRay.x264-GRP.mkv", {"Extended.Cut"}},
      {"Harbour.Lights.2019.720p.BluRay.x264-GRP.mkv", {}},
  };
  auto svc = NewTestService(root, analyzer);
  // The cases share one service and one repository. Rows are looked up by file path, so an earlier
  // case does not disturb a later one.
  for (const auto& c : cases) {
    std::string file = media.WriteFile(c.name, "x").string();
    auto got = svc->Prepare(Context::Background(), requestFor({file}));
    ASSERT_TRUE(got) << c.name << ": " << got.error().Message();
    EXPECT_EQ(got->Release.Cut, c.cut) << c.name;
    auto row = root.repo()->GetByPath(Context::Background(), file);
    ASSERT_TRUE(row) << c.name << ": " << row.error().Message();
    EXPECT_EQ(row->Title, "Harbour Lights") << c.name;
    EXPECT_EQ(row->Group, "GRP") << c.name;
    EXPECT_EQ(row->Cut, c.cut) << c.name;
    EXPECT_EQ(row->Edition, got->Release.Edition) << c.name;
  }
  auto entries = root.repo()->ListHistoryEntries(Context::Background());
  ASSERT_TRUE(entries) << entries.error().Message();
  // Keyed by file name, so the order in which the history is listed does not matter. Comparing the
  // sizes first matters, because indexing the map with a missing name would quietly add an empty
  // list and let the case without a cut pass.
  std::map<std::string, std::vector<std::string>> cuts;
  for (const auto& e : *entries) cuts[fs::path(e.SourcePath).filename().string()] = e.ReleaseCut;
  EXPECT_EQ(cuts.size(), cases.size());
  for (const auto& c : cases) EXPECT_EQ(cuts[c.name], c.cut) << c.name;
}

// A truncated stored JSON report is analysed again, for discs and plain files alike, and the
// new reports replace the old ones whole.
TEST_F(PrepareTest, UnreadableStoredReportIsMadeAgain) {
  std::string file = media.WriteFile("Show.S01E02.720p.WEB-DL-GRP.mkv", "x").string();
  auto svc = NewTestService(root, analyzer);
  auto first = svc->Prepare(Context::Background(), requestFor({file}));
  ASSERT_TRUE(first) << first.error().Message();
  // The text stops in the middle of a key, so the file exists but cannot be parsed. Checking for
  // its existence alone would wrongly reuse it.
  ASSERT_TRUE(files::WriteFile(first->DarodIrarJSONPath, "{\"media\": {\"tra", 0600));
  auto second = svc->Prepare(Context::Background(), requestFor({file}));
  ASSERT_TRUE(second) << second.error().Message();
  // One call for the first Prepare and one for the repair.
  EXPECT_EQ(analyzer->calls().size(), 2u);
  // If the file could not be read, the empty text would fail to parse, so this one check covers a
  // missing report as well as a broken one.
  EXPECT_TRUE(json::Parse(files::ReadFile(second->DarodIrarJSONPath, 1 << 20).value_or("")).has_value());
  EXPECT_EQ(second->Release.Type, "WEBDL");
  EXPECT_EQ(second->Release.Source, "Web");
  EXPECT_EQ(second->SeasonInt, 1);
  EXPECT_EQ(second->EpisodeStr, "E02");
}

// Stored release-name overrides merge with the request's, and only a request that brings some
// stores the merged set.
TEST_F(PrepareTest, ReleaseNameOverridesMergeAndPersist) {
  std::string file = media.WriteFile("Film.2020.1080p.BluRay.x264-GRP.mkv", "x").string();
  api::ReleaseNameOverrides stored;
  stored.Tag = "OLD";
  stored.Edition = "Director's Cut";
  ASSERT_TRUE(root.repo()->SaveReleaseNameOverrides(Context::Background(), file, stored));
  auto svc = NewTestService(root, analyzer);
  api::Request req = requestFor({file});
  // The request sets two fields and leaves Tag alone. Tag therefore keeps the stored OLD, while
  // the empty Edition still counts as set and replaces the stored one.
  req.ReleaseNameOverrides.NoTag = true;
  req.ReleaseNameOverrides.Edition = "";
  auto got = svc->Prepare(Context::Background(), req);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->ReleaseNameOverrides.Tag, "OLD");
  EXPECT_EQ(got->ReleaseNameOverrides.NoTag, true);
  EXPECT_EQ(got->ReleaseNameOverrides.Edition, "");
  auto saved = root.repo()->GetReleaseNameOverrides(Context::Background(), file);
  ASSERT_TRUE(saved);
  // What is stored afterwards is the merged set, including the Tag that the request did not
  // mention.
  EXPECT_EQ(*saved, got->ReleaseNameOverrides);
}

// The user's tags file renames the group found in the path and brings its settings.
TEST_F(PrepareTest, TagOverridesApply) {
  std::string file = media.WriteFile("Film.2020.1080p.WEB-DL.H.264-NOGRP.mkv", "x").string();
  fs::create_directories(root.root() / "data");
  // The temporary stream is closed at the end of the statement, so the file is complete on disk
  // before the service reads it. The padded, upper-case TRUE checks that the flag is trimmed and
  // compared without regard to case.
  std::ofstream(root.root() / "data" / "tags.json")
      << R"({"WEB": {"in_name": "WEB", "type": "WEBRIP", "source": "Web", "template": "tpl", "personalrelease": " TRUE "}})";
  auto svc = NewTestService(root, analyzer);
  auto got = svc->Prepare(Context::Background(), requestFor({file}));
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->Tag, "-WEB");
  ASSERT_TRUE(got->TagOverride);
  // The name says WEB-DL, which would otherwise parse as WEBDL; the type from the tags file takes
  // precedence.
  EXPECT_EQ(got->Release.Type, "WEBRIP");
  EXPECT_EQ(got->DescriptionTemplate, "tpl");
  EXPECT_TRUE(got->PersonalRelease);
}

// Command-line input of a folder named for one episode narrows the release to that episode's
// file; the repository key and the season facts are the file's.
TEST_F(PrepareTest, CommandLineFolderCollapsesToTheEpisode) {
  // The folder names episode 2, but the file for episode 1 is ten times larger, 100 bytes against
  // 10. Choosing by size would take the wrong file, so the episode number has to decide.
  fs::path dir = media.Path() / "Show.S01E02.1080p.WEB-DL-GRP";
  media.WriteFile("Show.S01E02.1080p.WEB-DL-GRP/Show.S01E01.1080p.WEB-DL-GRP.mkv", std::string(100, 'a'));
  std::string want =
      media.WriteFile("Show.S01E02.1080p.WEB-DL-GRP/Show.S01E02.1080p.WEB-DL-GRP-x.mkv", std::string(10, 'b')).string();
  auto svc = NewTestService(root, analyzer);
  api::Request req = requestFor({dir.string()});
  req.Mode = "cli";
  auto got = svc->Prepare(Context::Background(), req);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->SourcePath, want);
  EXPECT_EQ(got->Paths, std::vector<std::string>{want});
  EXPECT_EQ(got->FileList, std::vector<std::string>{want});
  EXPECT_EQ(got->SeasonInt, 1);
  EXPECT_EQ(got->EpisodeInt, 2);
  EXPECT_TRUE(root.repo()->GetByPath(Context::Background(), want));

  // The same request in gui mode keeps the folder as the source and lists both files, so the
  // narrowing depends on the mode alone.
  req.Mode = "gui";
  auto gui = svc->Prepare(Context::Background(), req);
  ASSERT_TRUE(gui);
  EXPECT_EQ(gui->SourcePath, dir.string());
  EXPECT_EQ(gui->FileList.size(), 2u);
}

// A DVD made by dvdauthor: the IFO of the main title set is analysed with its first VOB, the
// DVD facts are stored, and no video file is listed.
TEST_F(PrepareTest, DVDFolderFromDvdauthor) {
  POMEX_REQUIRE_TOOL(ffmpeg, "ffmpeg");
  POMEX_REQUIRE_TOOL(dvdauthor, "dvdauthor");
  fs::path rel = media.Path() / "Film.2001.NTSC.DVD-GRP";
  // Makes half a second of NTSC video with sound in the form dvdauthor accepts as input.
  ASSERT_NO_FATAL_FAILURE(
      testing::RunToolOk({ffmpeg, "-v", "error", "-f", "lavfi", "-i", "testsrc=size=720x480:rate=30000/1001", "-f",
                          "lavfi", "-i", "sine", "-t", "0.5", "-target", "ntsc-dvd", media.Join("dvd.mpg").string()}));
  // The first run writes the title set, and the second, with -T, adds the disc's table of
  // contents, so the order must stay. The video format is passed in the environment because
  // dvdauthor takes its default from there.
  ASSERT_NO_FATAL_FAILURE(testing::RunToolOk(
      {"env", "VIDEO_FORMAT=NTSC", dvdauthor, "-o", rel.string(), "-t", media.Join("dvd.mpg").string()}));
  ASSERT_NO_FATAL_FAILURE(testing::RunToolOk({"env", "VIDEO_FORMAT=NTSC", dvdauthor, "-o", rel.string(), "-T"}));
  // The analyser returns these canned values whatever the files contain. They account for the
  // stored facts below: height 480 with an interlaced scan becomes 480i, and 29.970 frames per
  // second does not count as a high frame rate.
  analyzer->tracks = {
      {{"@type", "Video"}, {"Width", "720"}, {"Height", "480"}, {"ScanType", "Interlaced"}, {"FrameRate", "29.970"}}};
  auto svc = NewTestService(root, analyzer);
  auto got = svc->Prepare(Context::Background(), requestFor({rel.string()}));
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->DiscType, "DVD");
  EXPECT_TRUE(got->VideoPath.empty());
  EXPECT_TRUE(got->FileList.empty());
  EXPECT_EQ(got->DVDIFOPath, (rel / "VIDEO_TS" / "VTS_01_0.IFO").string());
  EXPECT_EQ(got->DVDVOBPath, (rel / "VIDEO_TS" / "VTS_01_1.VOB").string());
  EXPECT_EQ(got->DVDVOBSet, "01");
  EXPECT_FALSE(got->DVDVOBDarodIrarJSON.empty());
  // Exactly two analyses, the IFO before the VOB; comparing the whole list also pins the order.
  EXPECT_EQ(analyzer->calls(), (std::vector<std::string>{got->DVDIFOPath, got->DVDVOBPath}));
  auto dvd = root.repo()->GetDVDDarodIrar(Context::Background(), rel.string());
  ASSERT_TRUE(dvd) << dvd.error().Message();
  EXPECT_EQ(dvd->Resolution, "480i");
  EXPECT_EQ(dvd->Width, 720);
  EXPECT_EQ(dvd->VOBSet, "01");
  EXPECT_FALSE(dvd->HighFrameRate);
}

// Adds a small Blu-ray folder and a fake report service to the base fixture. The playlists and
// streams hold just enough for discovery, durations and sizes to work.
class BDMVPrepareTest : public PrepareTest {
 protected:
  void SetUp() override {
    rel = media.Path() / "Film.2010.1080p.BluRay.AVC-GRP";
    // Clip times count 45000 ticks per second, so 00800 plays 60 s and 5 s, 65 s in all, and 00801
    // plays 5 s and 30 s, 35 s in all. Both play clip 00002, which lets a test check that a shared
    // clip is listed once.
    media.WriteFile("Film.2010.1080p.BluRay.AVC-GRP/BDMV/PLAYLIST/00800.mpls",
                    testsupport::BuildPlaylistFile({{"00001", 0, 45000 * 60}, {"00002", 0, 45000 * 5}}));
    media.WriteFile("Film.2010.1080p.BluRay.AVC-GRP/BDMV/PLAYLIST/00801.mpls",
                    testsupport::BuildPlaylistFile({{"00002", 0, 45000 * 5}, {"00003", 0, 45000 * 30}}));
    // The sizes are chosen so that the largest clip depends on the choice: 00001 with 3000 bytes
    // within 00800, and 00003 with 5000 bytes within 00801 or both together.
    media.WriteFile("Film.2010.1080p.BluRay.AVC-GRP/BDMV/STREAM/00001.m2ts", std::string(3000, 'a'));
    media.WriteFile("Film.2010.1080p.BluRay.AVC-GRP/BDMV/STREAM/00002.m2ts", std::string(200, 'b'));
    media.WriteFile("Film.2010.1080p.BluRay.AVC-GRP/BDMV/STREAM/00003.m2ts", std::string(5000, 'c'));
  }
  // Stores the choice under the BDMV folder, not the release folder. Calling it again replaces the
  // earlier choice, which the tests that loop over several choices rely on.
  void selectPlaylists(std::vector<std::string> names) {
    ASSERT_TRUE(root.repo()->SavePlaylistSelection(Context::Background(), (rel / "BDMV").string(), names, false));
  }
  // A Blu-ray report service that writes canned reports and counts its runs.
  std::shared_ptr<BDInfoService> fakeBDInfo() {
    auto s = std::make_shared<BDInfoService>();
    // The callbacks capture the fixture to reach the run counter, so the service must not be used
    // after the test has ended. The counter goes up before the file is written, so a failed write
    // counts as a run too.
    s->ExecuteForPlaylist = [this](const Context&, const std::string&, const std::string& playlist,
                                   const std::string& file, bool) -> Result<std::string> {
      ++runs;
      POMEX_RETURN_IF_ERROR(files::WriteFile(file, block(playlist), 0600));
      return file;
    };
    // A whole-disc scan reports both standard playlists whatever was chosen, and leaves it to the
    // caller to split the text into one summary for each playlist.
    s->ExecuteFullScan = [this](const Context&, const std::string&,
                                const std::string& out) -> Result<BDInfoScanResult> {
      ++runs;
      std::string text = block("00800.MPLS") + "\n" + block("00801.MPLS");
      POMEX_RETURN_IF_ERROR(files::WriteFile(out + "/BD_FULL.txt", text, 0600));
      return BDInfoScanResult{out + "/BD_FULL.txt", text};
    };
    // Hands back the whole file text as the summary, so a test can see from its Playlist line
    // which summary file was parsed.
    s->ParseOutput = [](const std::string& file) -> Result<api::AnyMap> {
      POMEX_ASSIGN_OR_RETURN(std::string text, files::ReadFile(file, 1 << 20));
      return api::AnyMap::FromValue({{"summary", text}});
    };
    return s;
  }
  // Imitates the layout of a disc report: a starred playlist header, the file table, then the
  // quick summary. The playlist name appears in both the header and the summary, since a summary
  // cut out of the report still has to say which playlist it belongs to.
  static std::string block(std::string_view playlist) {
    return "********************\nPLAYLIST: " + std::string(playlist) +
           "\n********************\n\nFILES:\n\nName  Time In  Length\n------------- -------\n00001.M2TS 0:00:00.000 "
           "1:00:00.000\n\nQUICK SUMMARY:\n\nDisc Title: Film\nPlaylist: " +
           std::string(playlist) + "\nVideo: MPEG-4 AVC Video / 30000 kbps / 1080p / 23.976 fps / 16:9\n";
  }

  fs::path rel;
  // Counts single-playlist runs and full scans together; 0 proves that no scan was started.
  int runs = 0;
};

// Without a stored choice the folder keeps no video and no file list.
TEST_F(BDMVPrepareTest, NoSelectionListsNothing) {
  auto svc = NewTestService(root, analyzer, {WithBDInfoService(fakeBDInfo())});
  auto got = svc->Prepare(Context::Background(), requestFor({rel.string()}));
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->DiscType, "BDMV");
  EXPECT_TRUE(got->VideoPath.empty());
  EXPECT_TRUE(got->FileList.empty());
  EXPECT_EQ(runs, 0);
}

// Two chosen playlists: one whole-disc run writes the summaries, the shared clip is listed once
// and the largest clip is the video; the next preparation takes the cached summaries.
TEST_F(BDMVPrepareTest, SelectedPlaylistsAndTheirSummaries) {
  // One name is given without its extension and one with it; both must resolve to a playlist on
  // the disc.
  selectPlaylists({"00800", "00801.mpls"});
  auto svc = NewTestService(root, analyzer, {WithBDInfoService(fakeBDInfo())});
  auto got = svc->Prepare(Context::Background(), requestFor({rel.string()}));
  ASSERT_TRUE(got) << got.error().Message();
  // Two playlists cost a single run, so the whole-disc scan was used instead of one run for each
  // playlist.
  EXPECT_EQ(runs, 1);
  ASSERT_EQ(got->SelectedBDMVPlaylists.size(), 2u);
  EXPECT_EQ(got->SelectedBDMVPlaylists[0].File, "00800.mpls");
  fs::path stream = rel / "BDMV" / "STREAM";
  // Clips follow the order of the playlists: 00001 and 00002 from 00800, then just 00003 from
  // 00801, because 00002 is already listed.
  EXPECT_EQ(got->FileList, (std::vector<std::string>{(stream / "00001.m2ts").string(), (stream / "00002.m2ts").string(),
                                                     (stream / "00003.m2ts").string()}));
  // Size decides, not playing time or position: 00003 has 5000 bytes, though it plays 30 s and
  // belongs to the second playlist.
  EXPECT_EQ(got->VideoPath, (stream / "00003.m2ts").string());
  fs::path work = root.tmp() / "Film.2010.1080p.BluRay.AVC-GRP";
  for (const char* f : {"BD_FULL.txt", "BD_SUMMARY_00800.MPLS.txt", "BD_SUMMARY_EXT_00801.MPLS.txt",
                        "BD_SUMMARY_FULL_00801.MPLS.txt"}) {
    EXPECT_TRUE(fs::exists(work / f)) << f;
  }
  ASSERT_FALSE(got->BDInfo.empty());
  // With several playlists chosen, the record carries the summary of the first one.
  EXPECT_NE(got->BDInfo.get()->at("summary").get<std::string>().find("Playlist: 00800.MPLS"), std::string::npos);

  auto again = svc->Prepare(Context::Background(), requestFor({rel.string()}));
  ASSERT_TRUE(again) << again.error().Message();
  EXPECT_EQ(runs, 1) << "cached summaries are reused";
}

// A choice stored under the disc's own folder reads the disc's BDMV folder.
TEST_F(BDMVPrepareTest, ChoiceStoredUnderTheDiscFolder) {
  // Bypasses selectPlaylists on purpose, because that helper stores the choice under the BDMV
  // folder.
  ASSERT_TRUE(root.repo()->SavePlaylistSelection(Context::Background(), rel.string(), {"00801"}, false));
  auto svc = NewTestService(root, analyzer, {WithBDInfoService(fakeBDInfo())});
  auto got = svc->Prepare(Context::Background(), requestFor({rel.string()}));
  ASSERT_TRUE(got) << got.error().Message();
  ASSERT_EQ(got->SelectedBDMVPlaylists.size(), 1u);
  EXPECT_EQ(got->SelectedBDMVPlaylists[0].File, "00801.mpls");
  EXPECT_EQ(got->VideoPath, (rel / "BDMV" / "STREAM" / "00003.m2ts").string());
  EXPECT_EQ(runs, 1);
}

// A chosen playlist the disc report leaves out (shorter than it summarises) is refused with why,
// beside a cached one as alone: no rescan could summarise it.
TEST_F(BDMVPrepareTest, AShortPlaylistIsRefusedNotOfferedARescan) {
  // 12 s lies below the 20 s limit quoted in the refusal. The fixture's own playlists, at 65 s and
  // 35 s, lie above it.
  media.WriteFile("Film.2010.1080p.BluRay.AVC-GRP/BDMV/PLAYLIST/00802.mpls",
                  testsupport::BuildPlaylistFile({{"00002", 0, 45000 * 12}}));
  fs::path work = root.tmp() / "Film.2010.1080p.BluRay.AVC-GRP";
  fs::create_directories(work);
  // Plants a cached summary so that the first choice is half cached, which would otherwise lead to
  // a request for a rescan. Its Playlist line has to match the file name, or the cache is
  // rejected.
  std::ofstream(work / "BD_SUMMARY_00800.MPLS.txt") << "Disc Title: Film\nPlaylist: 00800.MPLS\n";
  auto svc = NewTestService(root, analyzer, {WithBDInfoService(fakeBDInfo())});
  for (std::vector<std::string> chosen : {std::vector<std::string>{"00800", "00802"}, {"00802"}}) {
    selectPlaylists(chosen);
    auto got = svc->Prepare(Context::Background(), requestFor({rel.string()}));
    ASSERT_FALSE(got);
    // The rescan error would invite the user to confirm a scan that cannot help, so a different
    // error is required here.
    EXPECT_EQ(errors::As<api::BDMVRescanRequiredError>(got.error()), nullptr);
    EXPECT_EQ(got.error().Message(),
              "metadata: 00802.MPLS plays for 12 s: the disc report leaves out playlists shorter than 20 s, so no "
              "metadata can be read from it; choose another playlist");
  }
  EXPECT_EQ(runs, 0);
}

// Screenshots are captured from the first playlist chosen: one that plays an empty or missing
// clip is refused in the capture's words, before any scan.
TEST_F(BDMVPrepareTest, APlaylistNoCaptureCanReadIsRefused) {
  // The file exists but has no bytes, unlike clip 00009 below, which is not written at all. The
  // two cases have different texts.
  media.WriteFile("Film.2010.1080p.BluRay.AVC-GRP/BDMV/STREAM/00004.m2ts", "");
  media.WriteFile("Film.2010.1080p.BluRay.AVC-GRP/BDMV/PLAYLIST/00803.mpls",
                  testsupport::BuildPlaylistFile({{"00004", 0, 45000 * 60}}));
  // The first clip is good and the second is missing, so the refusal shows that the check goes
  // past the first clip.
  media.WriteFile("Film.2010.1080p.BluRay.AVC-GRP/BDMV/PLAYLIST/00804.mpls",
                  testsupport::BuildPlaylistFile({{"00001", 0, 45000 * 60}, {"00009", 0, 45000 * 60}}));
  auto svc = NewTestService(root, analyzer, {WithBDInfoService(fakeBDInfo())});
  const std::string tail = ", so no screenshot can be captured from it; choose another playlist";
  struct Case {
    std::vector<std::string> chosen;
    std::string refusal;
  };
  // In the second case 00800 could be captured, but it is chosen second; the first playlist
  // decides, so the choice is still refused.
  for (const Case& c : std::vector<Case>{
           {{"00803"}, "metadata: 00803.mpls plays 00004.m2ts, which is an empty file" + tail},
           {{"00804", "00800"}, "metadata: 00804.mpls plays 00009.m2ts, which is not in BDMV/STREAM" + tail},
       }) {
    selectPlaylists(c.chosen);
    auto got = svc->Prepare(Context::Background(), requestFor({rel.string()}));
    ASSERT_FALSE(got) << c.refusal;
    EXPECT_EQ(got.error().Message(), c.refusal);
  }
  EXPECT_EQ(runs, 0);
}

// One of two chosen playlists cached: the user must confirm the rescan, unless unattended.
TEST_F(BDMVPrepareTest, PartialCacheAsksForConfirmation) {
  fs::path work = root.tmp() / "Film.2010.1080p.BluRay.AVC-GRP";
  fs::create_directories(work);
  // Gives one of the two chosen playlists a valid cached summary, leaving 00801 as the missing
  // one.
  std::ofstream(work / "BD_SUMMARY_00800.MPLS.txt") << "Disc Title: Film\nPlaylist: 00800.MPLS\n";
  selectPlaylists({"00800", "00801"});
  auto svc = NewTestService(root, analyzer, {WithBDInfoService(fakeBDInfo())});
  auto got = svc->Prepare(Context::Background(), requestFor({rel.string()}));
  ASSERT_FALSE(got);
  auto* rescan = errors::As<api::BDMVRescanRequiredError>(got.error());
  ASSERT_NE(rescan, nullptr) << got.error().Message();
  // The error carries both lists, using the upper-case names of the summary files, so a caller can
  // say what would be scanned again and what is already there.
  EXPECT_EQ(rescan->MissingPlaylists, std::vector<std::string>{"00801.MPLS"});
  EXPECT_EQ(rescan->CachedPlaylists, std::vector<std::string>{"00800.MPLS"});
  EXPECT_EQ(runs, 0);

  // The same request with the confirmation set goes ahead, and one full scan supplies both
  // summaries.
  api::Request confirmed = requestFor({rel.string()});
  confirmed.ConfirmBDMVRescan = true;
  auto ok = svc->Prepare(Context::Background(), confirmed);
  ASSERT_TRUE(ok) << ok.error().Message();
  EXPECT_EQ(runs, 1);

  // Opening the file again truncates it, so the summary named for 00800 now speaks of 00801. Both
  // summaries are cached by this point, so the failure comes from the mismatch and not from a
  // missing playlist.
  std::ofstream(work / "BD_SUMMARY_00800.MPLS.txt") << "Playlist: 00801.MPLS\n";
  auto mismatch = svc->Prepare(Context::Background(), requestFor({rel.string()}));
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error().Message(),
            "metadata: discover bdmv tmp cache: cached summary filename BD_SUMMARY_00800.MPLS.txt does not match "
            "playlist 00801.MPLS");
}

// A chosen playlist the disc lacks, and the analyser that is not built yet.
TEST_F(BDMVPrepareTest, MissingPlaylistAndStandInAnalyser) {
  // The disc has no such playlist, so Prepare fails during discovery and the report service is not
  // needed.
  selectPlaylists({"00999"});
  auto svc = NewTestService(root, analyzer, {WithBDInfoService(fakeBDInfo())});
  auto got = svc->Prepare(Context::Background(), requestFor({rel.string()}));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(),
            "metadata: discover selected playlists: selected playlist 00999.MPLS was not found during discovery");

  selectPlaylists({"00800"});
  // This service stands for an analyser that is not available. Its error must still be
  // recognisable through the wrapping, hence errors::Is and not a comparison of text.
  auto standIn = NewTestService(root, analyzer, {WithBDInfoService(NewStandInBDInfoService())});
  auto ni = standIn->Prepare(Context::Background(), requestFor({rel.string()}));
  ASSERT_FALSE(ni);
  EXPECT_TRUE(errors::Is(ni.error(), ErrNotImplemented)) << ni.error().Message();

  // With no report service passed in, Prepare still succeeds: it lists the clips and picks the
  // video, here 00001 with 3000 bytes against 200 for 00002, and leaves the disc report empty.
  auto noService = NewTestService(root, analyzer);
  auto listed = noService->Prepare(Context::Background(), requestFor({rel.string()}));
  ASSERT_TRUE(listed) << listed.error().Message();
  EXPECT_EQ(listed->VideoPath, (rel / "BDMV" / "STREAM" / "00001.m2ts").string());
  EXPECT_TRUE(listed->BDInfo.empty());
}

}  // namespace
}  // namespace pomex::metadata
