/*
 * Tests the description as a whole and its header and notes helpers, using real files in a
 * temporary folder for the report sources. Full output is compared where the order of sections
 * matters; error messages are compared by prefix, since their endings come from lower layers. The
 * Blu-ray test works out the summary path with the same calls the builder makes, and writes the
 * file there before building.
 */
#include <gtest/gtest.h>

#include <fstream>
#include "services/description/mtv/mtv.h"

#include "paths/dataroot.h"
#include "paths/release.h"
#include "testing/temp_dir.h"

namespace pomex::services::description::mtv {
namespace {

// The first address is the one displayed, the second the link target; leaving one empty exercises
// the fallback between them.
api::ScreenshotImage shot(std::string img, std::string raw) {
  api::ScreenshotImage s;
  s.ImgURL = std::move(img);
  s.RawURL = std::move(raw);
  return s;
}

TEST(MTVDescription, SectionsInOrder) {
  testing::TempDir dir;
  api::PreparedMetadata m;
  m.DiscType = "DVD";
  // The spaces around the report must be gone from the result, while the line feed inside it
  // stays.
  m.DarodIrarTextPath = dir.WriteFile("report.txt", "  General\nFormat : MPEG-PS \n").string();
  m.DVDVOBDarodIrarText = " VOB report ";
  m.HDR = "DV HDR";
  config::Config cfg;
  cfg.ScreenshotHandling.ToneMap = true;
  cfg.Description.TonemappedHeader = " [b]Tone-mapped[/b] ";
  // The second screenshot has no display address, so its raw address appears both as link and as
  // image. The five line feeds in the notes must shrink to two.
  auto got = BuildDescription(Context(), "Notes\n\n\n\n\nmore",
                              {shot("https://i/1t.png", "https://i/1.png"), shot("", "https://i/2.png")}, m, cfg);
  ASSERT_TRUE(got) << got.error().Message();
  // A DVD shows the ordinary report and the VOB text as two separate blocks.
  EXPECT_EQ(*got,
            "[darodirar]General\nFormat : MPEG-PS[/darodirar]\n\n[darodirar]VOB report[/darodirar]\n\n"
            "[b]Tone-mapped[/b]\n\n"
            "[url=https://i/1.png][img=250]https://i/1t.png[/img][/url][url=https://i/2.png][img=250]https://i/2.png[/"
            "img][/url]"
            "\n\n[spoiler=Notes]Notes\n\nmore[/spoiler]");
}

TEST(MTVDescription, ToneMappedHeaderNeedsScreenshotsAndHDR) {
  config::Config cfg;
  cfg.ScreenshotHandling.ToneMap = true;
  api::PreparedMetadata m;
  const std::vector<api::ScreenshotImage> one = {shot("a", "")};
  struct Case {
    std::string hdr;
    bool shots, want;
  };
  // HDR10 fails only for want of screenshots, and HLG fails with them, since it contains neither
  // HDR nor DV.
  for (const auto& c : std::vector<Case>{{"HDR10", false, false},
                                         {"HLG", true, false},
                                         {"HDR10+", true, true},
                                         {"dv hdr", true, true},
                                         {"", true, false}}) {
    m.HDR = c.hdr;
    EXPECT_EQ(shouldIncludeTonemappedHeader(c.shots ? one : std::vector<api::ScreenshotImage>{}, m, cfg), c.want)
        << c.hdr;
  }
  // With the setting off, the pair that would otherwise pass must fail.
  cfg.ScreenshotHandling.ToneMap = false;
  m.HDR = "HDR10";
  EXPECT_FALSE(shouldIncludeTonemappedHeader(one, m, cfg));
}

TEST(MTVDescription, NotesAreCleaned) {
  // Each line leaves something for a different pattern. The centre pair around the NFO spoiler
  // goes with it, and the last line holds pairs that were empty from the start.
  const std::string notes =
      "[quote]kept text[/quote]\n"
      "[center][spoiler=Scene NFO:][code]nfo art[/code][/spoiler][/center]\n"
      "[url=https://x/y][img]https://x/y.png[/img][/url] [img=300]https://x/z.png[/img]\n"
      "[right][url=https://github.com/pomex-app/pomex]Uploaded by pomex[/url][/right]\n"
      "[center]  [/center][align=left]\n[/align]";
  EXPECT_EQ(sanitizeNotes(notes), "kept text");
  // Once everything is removed the result is empty, not a remnant of tags.
  EXPECT_EQ(sanitizeNotes("[quote][/quote][img]https://a/b.png[/img][hide=FraMeSToR NFO:]x[/hide]"), "");
  config::Config cfg;
  auto got = BuildDescription(Context(), "[img]https://a/b.png[/img]", {}, api::PreparedMetadata(), cfg);
  ASSERT_TRUE(got);
  // Notes that clean down to nothing must not leave an empty spoiler.
  EXPECT_EQ(*got, "");
  got = BuildDescription(Context(), " \n\t ", {}, api::PreparedMetadata(), cfg);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, "");
}

TEST(MTVDescription, ReportSources) {
  testing::TempDir dir;
  config::Config cfg;
  api::PreparedMetadata m;
  m.DiscType = "BDMV";
  m.DarodIrarTextPath = dir.WriteFile("report.txt", "darodirar text").string();
  // No database path: no Blu-ray summary is looked for, the report file is taken.
  auto got = BuildDescription(Context(), "", {}, m, cfg);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(*got, "[darodirar]darodirar text[/darodirar]");
  // A report path that points nowhere drops the section and is not an error.
  m.DarodIrarTextPath = (dir.Path() / "missing.txt").string();
  got = BuildDescription(Context(), "", {}, m, cfg);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, "");
  m.DarodIrarTextPath = dir.Path().string();  // a folder cannot be read
  got = BuildDescription(Context(), "", {}, m, cfg);
  ASSERT_FALSE(got);
  // rfind from position 0 makes this a prefix check; the rest of the message depends on the
  // system.
  EXPECT_EQ(got.error().Message().rfind("description: MTV read DarodIrar file: ", 0), 0u) << got.error().Message();
}

TEST(MTVDescription, BluRaySummaryBeforeTheReport) {
  testing::TempDir dir;
  config::Config cfg;
  // Only the location matters here: the working folder is derived from this path, and the test
  // writes no database file.
  cfg.MainSettings.DBPath = (dir.Path() / "pomex.db").string();
  api::PreparedMetadata m;
  m.DiscType = "BDMV";
  m.SourcePath = (dir.Path() / "Movie.2020.1080p.BluRay").string();
  m.DarodIrarTextPath = dir.WriteFile("report.txt", "darodirar text").string();
  api::PlaylistInfo playlist;
  playlist.File = "00800.mpls";
  m.SelectedBDMVPlaylists = {playlist};
  // These calls must use the same source path and metadata as the builder, or the summary would
  // land in a folder the builder does not look in.
  auto tmp = paths::Subdir(cfg.MainSettings.DBPath, paths::kTmpFolderName);
  ASSERT_TRUE(tmp);
  auto folder = paths::ReleaseTempDir(*tmp, m.SourcePath, m);
  ASSERT_TRUE(folder);
  const std::string summary = paths::BDMVSummaryPath(folder->Path, "00800.mpls");
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // builder reads it.
  std::ofstream(summary) << "\n Disc Title: Movie \n";
  auto got = BuildDescription(Context(), "", {}, m, cfg);
  ASSERT_TRUE(got) << got.error().Message();
  // The ordinary report exists too, so its absence shows that the summary replaces it.
  EXPECT_EQ(*got, "[darodirar]Disc Title: Movie[/darodirar]");
  std::ofstream(summary, std::ios::trunc) << "  ";  // an empty summary falls back to the report
  got = BuildDescription(Context(), "", {}, m, cfg);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, "[darodirar]darodirar text[/darodirar]");
}

TEST(MTVDescription, CancelledContext) {
  Context ctx;
  auto [child, cancel] = WithCancel(ctx);
  cancel();
  // The same empty input succeeds with a live context, so the failure can come only from the
  // cancellation.
  auto got = BuildDescription(child, "", {}, api::PreparedMetadata(), config::Config());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message().rfind("context canceled: ", 0), 0u);
}

}  // namespace
}  // namespace pomex::services::description::mtv
