/*
 * Checks, on files in a temporary folder, that a DVD takes the first report with text and that a
 * Blu-ray folder takes only its playlist's summary.
 */
#include "trackers/release_texts.h"

#include <gtest/gtest.h>

#include "paths/release.h"
#include "testing/temp_dir.h"

namespace pomex::trackers {
namespace {

TEST(ReleaseTextsTest, SummaryForDiscsReportOtherwise) {
  testing::TempDir dir;
  std::string db = dir.Join("db.sqlite").string();
  api::PreparedMetadata dvd;
  dvd.SourcePath = dir.Join("media/DVD").string();
  dvd.DiscType = "DVD";
  // Blanks only, so the read moves on to the VOB report.
  dvd.DarodIrarTextPath = dir.WriteFile("r/empty.txt", "  \n").string();
  dvd.DVDVOBDarodIrarText = dir.WriteFile("r/vob.txt", "\nVOB report\n").string();
  EXPECT_EQ(ReadBDinfoOrDarodIrar(db, dvd), "VOB report");
  dvd.DarodIrarTextPath = dir.WriteFile("r/main.txt", "main report").string();
  EXPECT_EQ(ReadBDinfoOrDarodIrar(db, dvd), "main report");

  api::PreparedMetadata bd;
  bd.SourcePath = dir.Join("media/Disc").string();
  bd.DiscType = "bdmv";
  // This report has text, yet the result below stays empty: the disc branch does not reach it.
  bd.DarodIrarTextPath = dvd.DarodIrarTextPath;
  EXPECT_EQ(ReadBDinfoOrDarodIrar(db, bd), "");  // no playlist selected
  bd.SelectedBDMVPlaylists.push_back({});
  bd.SelectedBDMVPlaylists[0].File = "00800.mpls";
  auto summary = ReadBDInfo(db, bd);
  ASSERT_TRUE(summary);
  EXPECT_EQ(*summary, "");
  auto folder = paths::ReleaseTempDir(dir.Join("tmp").string(), bd.SourcePath, bd);
  ASSERT_TRUE(folder);
  // The playlist stands upper-cased in the file name; the blanks around the text get trimmed.
  dir.WriteFile("tmp/" + folder->Base + "/BD_SUMMARY_00800.MPLS.txt", " Disc Title: X \n");
  EXPECT_EQ(ReadBDinfoOrDarodIrar(db, bd), "Disc Title: X");
}

}  // namespace
}  // namespace pomex::trackers
