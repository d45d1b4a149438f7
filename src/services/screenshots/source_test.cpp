/*
 * Pins how a release's source is resolved for screenshots: report values, the stream file or DVD
 * parts to read, the mapping of a time onto them, the automatic positions and the labels. Discs
 * are built in temporary folders from files that have a name and a size but no video, so the
 * choices under test rest on names, sizes and metadata. Nothing starts FFmpeg; where a runner is
 * needed, a failing one counts the attempts. Many checks compare error text exactly or by prefix,
 * so rewording a message in the resolver breaks them.
 */
#include "services/screenshots/source.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/strings.h"
#include "paths/release.h"
#include "testing/bluray_writers.h"
#include "testing/temp_dir.h"

namespace pomex::services::screenshots {
namespace {

namespace fs = std::filesystem;

// Fails every run, counting them.
class failingRunner final : public Runner {
 public:
  RunOutcome Run(const Context&, const std::string&, const std::vector<std::string>&, const std::string&) override {
    ++runs;
    // Text, exit code and error all report failure, so a caller that looks at just one of them
    // still sees the run fail.
    return {{"", "no ffmpeg here", 1}, errors::New("exit status 1")};
  }
  // Read after a call to tell whether FFmpeg would have been started; a count of 0 means the code
  // refused earlier.
  int runs = 0;
};

// Makes a file of the given size without writing its bytes.
void sizedFile(const fs::path& p, uintmax_t size) {
  // Lets a test name a deep path such as BDMV/STREAM/x in an empty temporary folder.
  fs::create_directories(p.parent_path());
  { std::ofstream(p, std::ios::binary).put('\0'); }
  // The file must exist before it can be resized, hence the byte written above. The inner braces
  // close that stream first: flushed later, the byte would turn a file cut to size 0 into one of 1
  // byte, and the empty-clip cases depend on size 0.
  fs::resize_file(p, size);
}

TEST(DarodIrarTest, TimingAndGeometryFromTheReport) {
  // Expected values are what the loader itself returns: 0 for a duration, rate or dimension the
  // report lacks, and 1 for a scale. The default frame rate is not applied at this level.
  struct Case {
    const char* name;
    std::string json;
    double duration, rate;
    int64_t w, h;
    double ws, hs;
  };
  // A pixel aspect below 1 stretches the height instead of shrinking the width: 720x480 shown at
  // 4:3 gives (720/480) / (4/3) = 1.125, so 480 becomes 540. One above 1 widens, as with 1.422. A
  // pixel aspect of 1.000 keeps both scales at 1 even where the display aspect (2.40) disagrees
  // with 1920/1080. Durations may be seconds, a clock (01:00:00.5 is 3600.5) or tokens that add up
  // (120 + 5 + 0.5 = 125.5).
  const std::vector<Case> cases = {
      {"duration as text", R"({"media":{"track":[{"@type":"General","Duration":"5422.123"}]}})", 5422.123, 0, 0, 0, 1,
       1},
      {"duration tokens", R"({"media":{"track":[{"@type":"General","Duration/String":"1 h 30 min"}]}})", 5400, 0, 0, 0,
       1, 1},
      {"number values and clock",
       R"({"media":{"track":[{"@type":"Video","Duration":"01:00:00.5","FrameRate":23.976,"Width":"1 920 pixels","Height":1080,"PixelAspectRatio":"1.000","DisplayAspectRatio":"2.40"}]}})",
       3600.5, 23.976, 1920, 1080, 1, 1},
      {"NTSC anamorphic",
       R"({"media":{"track":[{"@type":"Video","Width":"720","Height":"480","PixelAspectRatio":"0.889","DisplayAspectRatio":"4:3"}]}})",
       0, 0, 720, 480, 1, 1.125},
      {"PAL wide",
       R"({"media":{"track":[{"@type":"Video","Width":"720","Height":"576","PixelAspectRatio":"1.422","FrameRate_Original":"25.000"}]}})",
       0, 25, 720, 576, 1.422, 1},
      {"audio tracks do not count", R"({"media":{"track":[{"@type":"Audio","Duration":"99","FrameRate":"31.25"}]}})", 0,
       0, 0, 0, 1, 1},
      {"tokens add up", R"({"media":{"track":[{"@type":"General","Duration":"2 min 5 s 500 ms"}]}})", 125.5, 0, 0, 0, 1,
       1},
      {"the video track's duration over the container's",
       R"({"media":{"track":[{"@type":"General","Duration":"26.0"},{"@type":"Video","Duration":"8.0","FrameRate":"25"},{"@type":"Text","Duration":"26.0"}]}})",
       8, 25, 0, 0, 1, 1},
      {"the container's when the video track has none",
       R"({"media":{"track":[{"@type":"General","Duration":"26.0"},{"@type":"Video","FrameRate":"25"}]}})", 26, 25, 0,
       0, 1, 1},
  };
  pomex::testing::TempDir dir;
  for (const Case& c : cases) {
    // The same file name serves each case in turn, so the loader has to read the document afresh
    // on each call.
    fs::path p = dir.WriteFile("r.json", c.json);
    Result<videoInfo> t = loadDarodIrarTiming(p.string());
    ASSERT_TRUE(t) << c.name;
    EXPECT_NEAR(t->DurationSeconds, c.duration, 1e-9) << c.name;
    EXPECT_NEAR(t->FrameRate, c.rate, 1e-9) << c.name;
    EXPECT_EQ(t->Width, c.w) << c.name;
    EXPECT_EQ(t->Height, c.h) << c.name;
    EXPECT_NEAR(t->WidthScale, c.ws, 1e-9) << c.name;
    // Looser than the other checks because the scale can be derived in two ways: 1.5 / (4/3) is
    // 1.125, while 1 / 0.889 is about 1.12486. Both pass.
    EXPECT_NEAR(t->HeightScale, c.hs, 1e-3) << c.name;
  }
  // A blank path means that there is no report and is a success, unlike a path that names a file
  // which cannot be read.
  EXPECT_TRUE(loadDarodIrarTiming(""));
  EXPECT_TRUE(strings::HasPrefix(loadDarodIrarTiming(dir.Join("missing.json").string()).error().Message(),
                                 "screenshots: read darodirar document: "));
  // The file opens but its JSON stops after the brace, which must be reported as a parse failure
  // and not as a read failure.
  fs::path bad = dir.WriteFile("bad.json", "{");
  EXPECT_TRUE(strings::HasPrefix(loadDarodIrarTiming(bad.string()).error().Message(),
                                 "screenshots: unmarshal darodirar document: "));
}

TEST(DarodIrarTest, ValueReaders) {
  EXPECT_DOUBLE_EQ(parseAspectFloat("16:9"), 16.0 / 9);
  // A zero divisor gives 0, not infinity, so the result can be tested as "no aspect".
  EXPECT_DOUBLE_EQ(parseAspectFloat("1:0"), 0);
  EXPECT_DOUBLE_EQ(parseAspectFloat(" 1.778 "), 1.778);
  // The space groups digits, so reading goes on past it: stopping there would give 1.
  EXPECT_EQ(parseDimensionInt("1 920 pixels"), 1920);
  EXPECT_DOUBLE_EQ(parseDurationValue("5 s"), 5);
  EXPECT_DOUBLE_EQ(parseDurationValue("0"), 0);
  // Long unit names count like the short ones: 3600 + 120 + 3.
  EXPECT_DOUBLE_EQ(parseDurationTokens("1 hour 2 minutes 3 seconds"), 3723);
}

TEST(VideoInfoTest, PlainFileWithoutReport) {
  api::PreparedMetadata m;
  m.SourcePath = "/media/Movie.mkv";
  videoInfo info;
  // An empty temporary root and a null logger are enough for a plain file with no report.
  ASSERT_TRUE(resolveVideoInfo(Context::Background(), "", nullptr, m, &info));
  EXPECT_EQ(info.SourcePath, "/media/Movie.mkv");
  EXPECT_EQ(info.DurationSeconds, 0);
  // An unknown duration stays 0, but an unknown rate becomes kDefaultFrameRate.
  EXPECT_EQ(info.FrameRate, 24);
  EXPECT_EQ(info.WidthScale, 1);
  EXPECT_EQ(info.HeightScale, 1);
  // A video path, once trimmed, wins over the source path. The same info is passed again, so the
  // call must replace what the earlier one left in it.
  m.VideoPath = " /media/pack/e01.mkv ";
  ASSERT_TRUE(resolveVideoInfo(Context::Background(), "", nullptr, m, &info));
  EXPECT_EQ(info.SourcePath, "/media/pack/e01.mkv");
  EXPECT_EQ(resolveVideoInfo(Context::Background(), "", nullptr, api::PreparedMetadata{}, &info).error().Message(),
            "screenshots: source path required");
}

// Builds a selected playlist as metadata only; a test that needs the playlist file on the disc
// writes it separately.
api::PlaylistInfo playlist(std::string file, std::vector<api::PlaylistItem> items) {
  api::PlaylistInfo p;
  p.File = std::move(file);
  p.Items = std::move(items);
  return p;
}

TEST(BlurayTest, StreamFileChoice) {
  pomex::testing::TempDir disc;
  // The extension is upper case on disk and lower case in the playlist, so an exact comparison of
  // names would miss it. Both files hold 10 bytes, so only the numbers in the metadata can decide
  // between them.
  sizedFile(disc.Join("BDMV/STREAM/00800.M2TS"), 10);
  sizedFile(disc.Join("BDMV/STREAM/00801.m2ts"), 10);
  api::PreparedMetadata m;
  m.SourcePath = disc.Path().string();
  m.DiscType = "BDMV";
  // The blank name carries the largest number, 5000, and must be passed over; 900 then beats 5.
  m.SelectedBDMVPlaylists = {playlist("00800.mpls", {{"00801.m2ts", 5}, {"00800.m2ts", 900}, {" ", 5000}})};
  EXPECT_EQ(largestSelectedBDMVPlaylistItem(m), "00800.m2ts");

  // The video path already names the file: no scan.
  m.VideoPath = "/elsewhere/BDMV/STREAM/00800.M2TS";
  auto r = selectBDMVFileFromMetadata(Context::Background(), m);
  // Two levels are checked: the outer result says whether the search worked, the inner optional
  // whether the metadata named a clip.
  ASSERT_TRUE(r && *r);
  EXPECT_EQ(**r, "/elsewhere/BDMV/STREAM/00800.M2TS");
  // Otherwise the disc is searched, ignoring case.
  m.VideoPath = "";
  r = selectBDMVFileFromMetadata(Context::Background(), m);
  ASSERT_TRUE(r && *r) << (r ? "" : r.error().Message());
  EXPECT_EQ(**r, disc.Join("BDMV/STREAM/00800.M2TS").string());

  // A clip that is named but not on the disc is an error, whereas having no selected playlist, as
  // below, is a success with no value. Callers must keep the two apart.
  m.SelectedBDMVPlaylists = {playlist("00800.mpls", {{"00999.m2ts", 900}})};
  r = selectBDMVFileFromMetadata(Context::Background(), m);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "screenshots: BDMV file not found");
  m.SelectedBDMVPlaylists.clear();
  r = selectBDMVFileFromMetadata(Context::Background(), m);
  ASSERT_TRUE(r);
  EXPECT_FALSE(*r);

  EXPECT_EQ(findBDMVFile(Context::Background(), " ", "x").error().Message(), "screenshots: BDMV root required");
  EXPECT_EQ(findBDMVFile(Context::Background(), "/x", "").error().Message(), "screenshots: BDMV file required");
  EXPECT_TRUE(strings::HasPrefix(findBDMVFile(Context::Background(), disc.Join("nope").string(), "a").error().Message(),
                                 "screenshots: scan BDMV files: "));
}

TEST(BlurayTest, SummaryFrameRateAndLongestFile) {
  // The stored quick summary, and the files table of the whole report beside it.
  auto s = discparse::ParseStoredBDInfoSummary(
      "Disc Title: X\nLength: 1:58:11.402 (h:m:s.ms)\nVideo: MPEG-4 AVC Video / 35000 kbps / 1080p / 23.976 fps / "
      "16:9 / High Profile 4.1\n* Video: MPEG-4 MVC Video / 9000 kbps / Left Eye / 1080p / 23.976 fps\n",
      "FILES:\n\nName            Time In         Length          Size            Total Bitrate\n"
      "----            -------         ------          ----            -------------\n"
      "00001.M2TS      0:00:00.000     0:10:00.000     1,000          1\n"
      "00002.M2TS (1)  0:10:00.000     1:30:00.000     9,000          1\n"
      "short row\n\nCHAPTERS:\n\nQUICK SUMMARY:\n\nLength: 1:40:00.000\n",
      "/disc");
  ASSERT_TRUE(s);
  // The length comes from the quick summary, not from the 1:40:00 in the report text, and loses
  // its milliseconds.
  EXPECT_EQ(s->Length, "1:58:11");
  EXPECT_DOUBLE_EQ(parseFPS(s.get()), 23.976);
  // Without a summary the rate is 0, the "unknown" value, and not the default of 24.
  EXPECT_EQ(parseFPS(nullptr), 0);
  // The row with too few columns is dropped; the two full rows stay.
  ASSERT_EQ(s->Files.size(), 2u);

  pomex::testing::TempDir disc;
  sizedFile(disc.Join("BDMV/STREAM/00002.M2TS"), 1);
  // 1:30:00 beats 0:10:00, so 00002.M2TS is wanted. Its row reads "00002.M2TS (1)", which matches
  // no file until the marker is taken off.
  auto picked = selectBDMVFile(Context::Background(), disc.Path().string(), s.get());
  ASSERT_TRUE(picked) << picked.error().Message();
  EXPECT_EQ(*picked, disc.Join("BDMV/STREAM/00002.M2TS").string())
      << "the longest clip; the angle marker is not a name";
  // A summary without file rows offers nothing to choose from and gives an error instead of a
  // guess from the folder.
  discparse::BDInfo none;
  EXPECT_EQ(selectBDMVFile(Context::Background(), "/", &none).error().Message(), "screenshots: bdinfo files missing");
}

TEST(BlurayTest, ResolutionReadsTheStoredSummary) {
  pomex::testing::TempDir root;
  pomex::testing::TempDir disc;
  sizedFile(disc.Join("BDMV/STREAM/00000.m2ts"), 100);
  api::PreparedMetadata m;
  m.SourcePath = disc.Path().string();
  m.DiscType = "BDMV";
  m.SelectedBDMVPlaylists = {playlist("00000.mpls", {{"00000.m2ts", 100}})};
  const std::string tmp = root.Path().string();
  videoInfo info;
  // A selected playlist without its summary file stops resolution.
  Status st = resolveVideoInfo(Context::Background(), tmp, nullptr, m, &info);
  ASSERT_FALSE(st);
  EXPECT_TRUE(strings::HasPrefix(st.error().Message(), "screenshots: read BDMV summary: ")) << st.error().Message();

  // The summary has to lie in the folder the resolver derives from the same root, source path and
  // metadata. The output stream below creates no directories, so that folder must exist by then.
  auto folder = paths::ReleaseTempDir(tmp, m.SourcePath, m);
  ASSERT_TRUE(folder);
  std::ofstream(paths::BDMVSummaryPath(folder->Path, "00000.mpls"))
      << "Length: 0:00:04.000 (h:m:s.ms)\nVideo: MPEG-4 AVC Video / 1 kbps / 180p / 23.976 fps / 16:9\n";
  ASSERT_TRUE(resolveVideoInfo(Context::Background(), tmp, nullptr, m, &info));
  EXPECT_EQ(info.SourcePath, disc.Join("BDMV/STREAM/00000.m2ts").string());
  // Both values come from the stored summary. The disc has no playlist file, which does not stop
  // the resolution.
  EXPECT_DOUBLE_EQ(info.DurationSeconds, 4);
  EXPECT_DOUBLE_EQ(info.FrameRate, 23.976);
}

// The capture's rule over a playlist: a clip it plays that is an empty file or not in the stream
// folder refuses the playlist, wherever in the playlist it stands; the same clips as items of the
// capture make it refuse before any frame is asked of FFmpeg.
TEST(BlurayTest, PlaylistWithAClipNoFrameCanBeReadFrom) {
  namespace tk = pomex::testing;
  struct Case {
    std::string name;
    std::vector<std::string> clips;  // played in order
    std::string refusal;             // "" for none
  };
  const std::string tail = ", so no screenshot can be captured from it; choose another playlist";
  // In 00004 two clips are unreadable and the first in playing order is the one named. Its file
  // has an upper-case extension, yet the message prints it in lower case. A playlist with no items
  // is not refused.
  const std::vector<Case> cases = {
      {"00001.mpls", {"00001", "00002"}, ""},
      {"00002.mpls", {"00000", "00001"}, "00002.mpls plays 00000.m2ts, which is an empty file" + tail},
      {"00003.mpls", {"00001", "00009"}, "00003.mpls plays 00009.m2ts, which is not in BDMV/STREAM" + tail},
      {"00004.MPLS", {"00002", "00000", "00009"}, "00004.mpls plays 00000.m2ts, which is an empty file" + tail},
      {"00005.mpls", {}, ""},
  };
  tk::TempDir disc;
  sizedFile(disc.Join("BDMV/STREAM/00000.m2ts"), 0);
  sizedFile(disc.Join("BDMV/STREAM/00001.m2ts"), 100);
  sizedFile(disc.Join("BDMV/STREAM/00002.m2ts"), 200);
  fs::create_directories(disc.Join("BDMV/PLAYLIST"));
  for (const Case& c : cases) {
    tk::MPLSSpec spec;
    for (const std::string& clip : c.clips) {
      tk::MPLSItemSpec item;
      item.Clip = clip;
      // Playlist times count in ticks of a 45 kHz clock, so this item ends at 30 seconds.
      item.OutTime = 45000 * 30;
      spec.Items.push_back(item);
    }
    const tk::Bytes bytes = tk::BuildMPLS(spec);
    std::ofstream(disc.Join("BDMV/PLAYLIST/" + c.name), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The source may be the disc's root or the BDMV folder itself; both must give the same answer.
    for (const fs::path& source : {disc.Path(), disc.Join("BDMV")}) {
      EXPECT_EQ(PlaylistCaptureRefusal(Context::Background(), source.string(), c.name).value_or(""), c.refusal);
    }
    api::PreparedMetadata m;
    m.SourcePath = disc.Path().string();
    // The metadata lists no items, so the segments can only come from the playlist file on the
    // disc.
    m.SelectedBDMVPlaylists = {playlist(c.name, {})};
    auto segments = bdmvPlaylistSegments(Context::Background(), m);
    ASSERT_TRUE(segments) << segments.error().Message();
    // The refusal message and the segment rule must agree, or a playlist could be offered and then
    // fail at capture.
    EXPECT_EQ(firstUnreadableClip(*segments).has_value(), !c.refusal.empty());
    // With no segments there is nothing to probe, so the expectation of at least one run below
    // would not hold.
    if (c.clips.empty()) continue;
    // A refused playlist never reaches FFmpeg; a readable one is probed.
    failingRunner runner;
    Status st = resolveBDMVSegmentOffsets(Context::Background(), runner, "ffmpeg", *segments, nullptr);
    // For a readable playlist only the attempt is checked; the runner fails it, so the returned
    // status is left out of account.
    EXPECT_EQ(runner.runs > 0, c.refusal.empty());
    if (!c.refusal.empty()) {
      ASSERT_FALSE(st);
      EXPECT_TRUE(strings::Contains(st.error().Message(), "no frame can be read from it")) << st.error().Message();
    }
  }
  // A playlist that is not on the disc gives no refusal, because none of its clips is known to be
  // unreadable.
  EXPECT_EQ(PlaylistCaptureRefusal(Context::Background(), disc.Path().string(), "00009.mpls"), std::nullopt);
}

// FFmpeg reads a cell or a clip in an image through its range readers: one range alone, several
// joined, and a name the join would split refused.
TEST(DVDTest, RangeInputs) {
  // The reader takes an end position, not a length: 2048 + 4096 = 6144.
  EXPECT_EQ(*rangeInputURL({{"/d/VTS_01_1.VOB", 2048, 4096}}), "subfile,,start,2048,end,6144,,:/d/VTS_01_1.VOB");
  EXPECT_EQ(*rangeInputURL({{"/d/VTS_01_1.VOB", 8192, 2048}, {"/d/VTS_01_2.VOB", 0, 4096}}),
            "concat:subfile,,start,8192,end,10240,,:/d/VTS_01_1.VOB|subfile,,start,0,end,4096,,:/d/VTS_01_2.VOB");
  EXPECT_TRUE(rangeInputURL({{"/d|x/VTS_01_1.VOB", 0, 2048}})) << "one range is no list";
  // The join separates its entries with "|", so a path holding that character would be cut in two.
  // The same path passes above because a single range is not joined.
  EXPECT_FALSE(rangeInputURL({{"/d|x/VTS_01_1.VOB", 0, 2048}, {"/d|x/VTS_01_2.VOB", 0, 2048}}));
  EXPECT_FALSE(rangeInputURL({}));
}

TEST(DVDTest, TitleSetParts) {
  pomex::testing::TempDir disc;
  fs::path ts = disc.Join("MOVIE/VIDEO_TS");
  // Part 0 holds the menu and must not appear among the parts, although it is the largest file of
  // its set.
  sizedFile(ts / "VTS_01_0.VOB", 5000);
  sizedFile(ts / "VTS_01_1.VOB", 3000);
  sizedFile(ts / "VTS_01_3.VOB", 1000);
  sizedFile(ts / "VTS_01_2.VOB", 3000);
  // The largest title part on the disc, yet set 01 wins because sizes are added up per set: 3000 +
  // 3000 + 1000 = 7000 against 4000.
  sizedFile(ts / "VTS_02_1.VOB", 4000);
  // Larger than either set's total, but its name has no set and part number, so it does not
  // compete.
  sizedFile(ts / "VIDEO_TS.VOB", 9000);
  // The root holds VIDEO_TS one level down: found by the walk.
  auto parts = selectDVDVOBs(Context::Background(), disc.Path().string());
  ASSERT_TRUE(parts) << parts.error().Message();
  ASSERT_EQ(parts->size(), 3u);
  // Parts come back ordered by number, since the timeline is laid out in this order.
  EXPECT_EQ((*parts)[0].index, 1);
  EXPECT_EQ((*parts)[1].index, 2);
  EXPECT_EQ((*parts)[2].index, 3);
  EXPECT_EQ((*parts)[0].path, (ts / "VTS_01_1.VOB").string());

  api::PreparedMetadata m;
  m.SourcePath = disc.Join("MOVIE").string();
  m.DiscType = "DVD";
  videoInfo info;
  ASSERT_TRUE(resolveVideoInfo(Context::Background(), "", nullptr, m, &info));
  EXPECT_EQ(info.SourcePath, (ts / "VTS_01_1.VOB").string());
  // The folder has no IFO files, so no cells can be read and the segments are the whole VOB parts.
  ASSERT_EQ(info.Segments.size(), 3u);
  EXPECT_EQ(info.Segments[2].SourcePath, (ts / "VTS_01_3.VOB").string());

  // A lower-case video_ts root is accepted as it is; a single part gives no segments.
  pomex::testing::TempDir one;
  sizedFile(one.Join("video_ts/VTS_03_1.VOB"), 10);
  m.SourcePath = one.Join("video_ts").string();
  ASSERT_TRUE(resolveVideoInfo(Context::Background(), "", nullptr, m, &info));
  // The info still held three segments from the call before, so this also shows that old segments
  // are cleared.
  EXPECT_TRUE(info.Segments.empty());
  EXPECT_EQ(info.SourcePath, one.Join("video_ts/VTS_03_1.VOB").string());

  pomex::testing::TempDir none;
  sizedFile(none.Join("VIDEO_TS/VIDEO_TS.VOB"), 10);
  EXPECT_EQ(selectDVDVOBs(Context::Background(), none.Path().string()).error().Message(),
            "screenshots: no dvd vob found");
  pomex::testing::TempDir empty;
  EXPECT_EQ(findVideoTS(Context::Background(), empty.Path().string()).error().Message(),
            "screenshots: VIDEO_TS not found");
}

// A linked VOB is never followed: its target's size does not count and it is not a part, so a
// link cannot steer the choice of title set or lead the capture outside the folder.
TEST(DVDTest, LinkedVOBsAreSkipped) {
  pomex::testing::TempDir disc;
  fs::path ts = disc.Join("VIDEO_TS");
  sizedFile(ts / "VTS_01_1.VOB", 1000);
  sizedFile(disc.Join("elsewhere/big.vob"), 50000);
  // Followed, this link would give set 02 a size of 50000 and take the choice from set 01.
  fs::create_symlink(disc.Join("elsewhere/big.vob"), ts / "VTS_02_1.VOB");
  // Followed, this one would add a second part to the set that is chosen.
  fs::create_symlink(disc.Join("elsewhere/big.vob"), ts / "VTS_01_2.VOB");
  auto parts = selectDVDVOBs(Context::Background(), disc.Path().string());
  ASSERT_TRUE(parts) << parts.error().Message();
  ASSERT_EQ(parts->size(), 1u);
  EXPECT_EQ((*parts)[0].path, (ts / "VTS_01_1.VOB").string());
  EXPECT_EQ((*parts)[0].size, 1000);

  pomex::testing::TempDir onlyLinks;
  fs::create_directories(onlyLinks.Join("VIDEO_TS"));
  // A folder with nothing but links counts as one without VOBs and gives the same error.
  fs::create_symlink(disc.Join("elsewhere/big.vob"), onlyLinks.Join("VIDEO_TS/VTS_01_1.VOB"));
  EXPECT_EQ(selectDVDVOBs(Context::Background(), onlyLinks.Path().string()).error().Message(),
            "screenshots: no dvd vob found");
}

TEST(DVDTest, VOBNames) {
  struct Case {
    std::string name;
    bool ok;
    std::string set;
    int64_t part;
  };
  // Surrounding spaces and letter case do not matter, and a part number may carry a plus sign. The
  // set stays text, so "01" keeps its zero. A blank set, a part that is not a number or a name
  // with too few fields gives no value.
  const std::vector<Case> cases = {{"VTS_01_1.VOB", true, "01", 1},  {" vts_12_9.vob ", true, "12", 9},
                                   {"VTS_01_+3.VOB", true, "01", 3}, {"VTS_01.VOB", false, "", 0},
                                   {"VTS__1.VOB", false, "", 0},     {"VTS_01_x.VOB", false, "", 0}};
  for (const Case& c : cases) {
    auto r = parseDVDVOBName(c.name);
    ASSERT_EQ(bool(r), c.ok) << c.name;
    if (r) {
      EXPECT_EQ(r->titleSet, c.set) << c.name;
      EXPECT_EQ(r->part, c.part) << c.name;
    }
  }
}

// Three parts that meet without gaps: 0 to 600, 600 to 1200 and 1200 to 1500 seconds.
videoInfo threeParts() {
  videoInfo info;
  info.SourcePath = "/p1";
  info.Segments = {{"/p1", 0, 600}, {"/p2", 600, 600}, {"/p3", 1200, 300}};
  return info;
}

TEST(TimelineTest, CandidatesAcrossParts) {
  struct Want {
    std::string path;
    double at;
    int64_t segment, fallback;
  };
  struct Case {
    double t;
    std::vector<Want> want;
  };
  // The part that holds the time comes first, then the later parts as fallbacks at 0.5 s; earlier
  // parts are not tried. 700 falls in the second part at 700 - 600 = 100. 1600 lies past the end
  // and is pulled back to 300 - 0.5 = 299.5 in the last part. 1200, on a border, belongs to the
  // part that starts there.
  const std::vector<Case> cases = {
      {700, {{"/p2", 100, 1, 0}, {"/p3", 0.5, 2, 1}}},
      {1600, {{"/p3", 299.5, 2, 0}}},
      {0, {{"/p1", 0, 0, 0}, {"/p2", 0.5, 1, 1}, {"/p3", 0.5, 2, 2}}},
      {1200, {{"/p3", 0, 2, 0}}},
  };
  for (const Case& c : cases) {
    auto got = resolveSegmentCandidates(threeParts(), c.t);
    ASSERT_EQ(got.size(), c.want.size()) << c.t;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].SourcePath, c.want[i].path) << c.t;
      EXPECT_DOUBLE_EQ(got[i].Timestamp, c.want[i].at) << c.t;
      EXPECT_EQ(got[i].SegmentIndex, c.want[i].segment) << c.t;
      EXPECT_EQ(got[i].FallbackIndex, c.want[i].fallback) << c.t;
    }
  }
  // Untimed parts: the time is used in the first part, the others follow at 0.5 s.
  videoInfo untimed = threeParts();
  // Without lengths no part can be said to hold a time, which is the state before the timings are
  // resolved.
  for (auto& s : untimed.Segments) s.DurationSeconds = s.StartSeconds = 0;
  auto got = resolveSegmentCandidates(untimed, 42);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_DOUBLE_EQ(got[0].Timestamp, 42);
  EXPECT_DOUBLE_EQ(got[1].Timestamp, 0.5);
  // No parts: the whole source.
  videoInfo single;
  single.SourcePath = "/movie.mkv";
  auto whole = resolveSegmentCandidates(single, 12);
  ASSERT_EQ(whole.size(), 1u);
  // An index of -1 marks a candidate that is the whole source and not an entry in Segments.
  EXPECT_EQ(whole[0].SegmentIndex, -1);
  EXPECT_EQ(resolveSegmentTimestamp(single, 12), std::make_pair(std::string("/movie.mkv"), 12.0));
  // A part too short for the usual half second is read at its middle, 0.6 / 2 = 0.3.
  EXPECT_DOUBLE_EQ(segmentFallbackTimestamp(0.6), 0.3);
  EXPECT_DOUBLE_EQ(segmentFallbackTimestamp(5), 0.5);
}

TEST(SelectionsTest, AutomaticPositions) {
  api::PreparedMetadata film;
  // For a film the shots start at 5% and divide the stretch up to 90% into equal steps: 7200 s
  // gives a start of 360 and steps of 6120 / 4 = 1530. Each shot stands at the start of its step,
  // so the last is at 4950 and not at the 90% mark. Frames are seconds times 24.
  auto s = buildScreenshotSelections(4, 7200, 24, film);
  ASSERT_EQ(s.size(), 4u);
  const int64_t frames[] = {8640, 45360, 82080, 118800};
  const double secs[] = {360, 1890, 3420, 4950};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(s[i].Index, int64_t(i));
    EXPECT_EQ(s[i].Frame, frames[i]);
    EXPECT_DOUBLE_EQ(s[i].TimestampSeconds, secs[i]);
    EXPECT_EQ(s[i].Source, "auto");
  }
  api::PreparedMetadata tv;
  tv.DarodIrarCategory = "tv";
  // TV starts later than a film: of 10000 frames, 10% is 1000, against 5%, or 500, below.
  EXPECT_EQ(buildScreenshotSelections(1, 1000, 10, tv)[0].Frame, 1000);
  EXPECT_EQ(buildScreenshotSelections(1, 1000, 10, film)[0].Frame, 500);
  // A count, duration or rate of 0 gives no positions at all, and no division by zero.
  EXPECT_TRUE(buildScreenshotSelections(0, 1000, 10, film).empty());
  EXPECT_TRUE(buildScreenshotSelections(3, 0, 10, film).empty());
  EXPECT_TRUE(buildScreenshotSelections(3, 10, 0, film).empty());
}

TEST(LabelsTest, TonemapKindAndNames) {
  config::Config cfg;
  cfg.ScreenshotHandling.ToneMap = true;
  api::PreparedMetadata m;
  m.HDR = "HDR10+";
  EXPECT_TRUE(shouldTonemap(m, cfg));
  // The label is matched in any letter case and may stand behind another word.
  m.HDR = "dv hdr10";
  EXPECT_TRUE(shouldTonemap(m, cfg));
  m.HDR = "";
  EXPECT_FALSE(shouldTonemap(m, cfg));
  m.HDR = "HDR";
  // The setting has the last word: an HDR label alone does not turn tonemapping on.
  cfg.ScreenshotHandling.ToneMap = false;
  EXPECT_FALSE(shouldTonemap(m, cfg));

  api::PreparedMetadata k;
  k.DiscType = " BDMV ";
  EXPECT_EQ(screenshotSourceKind(k), "disc_bdmv");
  k = {};
  k.DarodIrarCategory = "TV";
  // Within TV the episode number decides: above 0 it is an episode, 0 means a season pack.
  k.EpisodeInt = 3;
  EXPECT_EQ(screenshotSourceKind(k), "episode");
  k.EpisodeInt = 0;
  EXPECT_EQ(screenshotSourceKind(k), "season_pack");
  k = {};
  k.SourcePath = "/a/b.mkv";
  EXPECT_EQ(screenshotSourceKind(k), "single_file");
  // A video path equal to the source is still a single file; only a video path that differs from
  // it makes the release a pack item.
  k.VideoPath = "/a/b.mkv";
  EXPECT_EQ(screenshotSourceKind(k), "single_file");
  k.SourcePath = "/a";
  EXPECT_EQ(screenshotSourceKind(k), "pack_item");

  EXPECT_EQ(sanitizeFilename("  "), "screens");
  // Each replaced character gives its own underscore, so the colon and the space leave two.
  EXPECT_EQ(sanitizeFilename("Film: Part/2"), "Film__Part_2");
  // The accented letter takes two bytes in UTF-8 but leaves one underscore, so replacement works
  // by character and not by byte.
  EXPECT_EQ(sanitizeFilename("Amélie"), "Am_lie");
  EXPECT_EQ(screenshotLogField(" "), "none");
}

}  // namespace
}  // namespace pomex::services::screenshots
