/*
 * Runs the report cutter and the summary parser over small reports built in memory. The block
 * helper writes one playlist's block, and the tests join such blocks or add text around them to
 * reach both the parsed fields and the error messages.
 */
#include "discparse/bdinfo.h"

#include <gtest/gtest.h>

namespace pomex::discparse {
namespace {

// The header lines end in CRLF or LF to cover both endings the header pattern accepts. Leaving the
// summary out also leaves the block without its heading, which the missing-summary case needs.
std::string block(std::string_view name, bool withSummary = true) {
  std::string s = "********************\r\nPLAYLIST: " + std::string(name) + "\r\n********************\n";
  s += "FILES:\n\nName            Time In     Length\n-------------   ---------   --------\n";
  s += "00055.M2TS (1)  0:00:00.000 2:02:46.359 1,000 bytes\n00056.M2TS 0:00:00.000\n\nCHAPTERS:\nx\n";
  if (withSummary) {
    s += "QUICK SUMMARY:\n\nDisc Title: Film  \nDisc Size: 46,965,116,011 bytes\nLength: 2:02:46.359 (h:m:s.ms)\n"
         "Playlist: 00800.MPLS\n"
         "Video: MPEG-H HEVC Video/58000 kbps/ 2160p /23.976 fps/16:9/Main 10 @ Level 5.1 @ High/10 bits/"
         "HDR10/BT.2020\n"
         "* Audio: English / Dolby TrueHD/Atmos Audio / 7.1 / 48 kHz / 4608 kbps / 24-bit (AC3 Embedded: 5.1)\n"
         "Subtitle: \nSubtitle: English / 30 kbps\n";
  }
  return s;
}

TEST(BDInfoTest, SplitAndParseOnePlaylist) {
  // Three marks give four pieces, and the extended summary is the third, cut before its own
  // "FILES:".
  std::string report = block("00800.mpls") + "\n[code]ignored[code]EXT LINE / A\nFILES: x\n[code]";
  ReportPieces p = SplitBDInfoReport(report);
  auto info = ParseBDInfoSummary(p.Summary, p.Files, "/disc");
  EXPECT_EQ(info->Playlist, "00800");
  // 46,965,116,011 divided by 1,073,741,824.
  EXPECT_DOUBLE_EQ(info->SizeGB, 43.73967276047915);
  EXPECT_EQ(info->Length, "2:02:46");
  EXPECT_EQ(info->Title, "Film");
  EXPECT_EQ(info->Path, "/disc");
  ASSERT_EQ(info->Video.size(), 1u);
  EXPECT_EQ(info->Video[0].Resolution, "2160p");
  // The line has nine pieces once split, so index 7 is "HDR10" and index 8 the colour.
  EXPECT_EQ(info->Video[0].HDRDV, "HDR10");
  EXPECT_EQ(info->Video[0].Color, "BT.2020");
  ASSERT_EQ(info->Audio.size(), 1u);
  EXPECT_EQ(info->Audio[0].Codec, "Dolby TrueHD");
  EXPECT_EQ(info->Audio[0].Atmos, "Atmos Audio");
  EXPECT_EQ(info->Audio[0].Channels, "7.1");
  EXPECT_EQ(info->Audio[0].BitDepth, "24-bit");
  EXPECT_EQ(info->Subtitles, (std::vector<std::string>{"", "English"}));
  ASSERT_EQ(info->Files.size(), 1u) << "a row of two words is skipped";
  EXPECT_EQ(info->Files[0].File, "00055.M2TS (1)");
  // The third column after the angle number is joined to the name, not the start time.
  EXPECT_EQ(info->Files[0].Length, "2:02:46.359");
  EXPECT_EQ(p.ExtSummary, "EXT LINE / A");
  EXPECT_NE(p.Summary.find("MPEG-H HEVC Video / 58000 kbps / 2160p"), std::string::npos) << p.Summary;
}

// Covers a 3D line, where every field after the bitrate moves on by one, and a line of two pieces,
// whose remaining fields must come out empty.
TEST(BDInfoTest, VideoLineShapes) {
  auto info =
      ParseBDInfoSummary("Video: MVC / 1000 kbps / Left Eye / 1080p / 23.976 fps\nVideo: AVC / 10 kbps", "", "");
  ASSERT_EQ(info->Video.size(), 2u);
  EXPECT_EQ(info->Video[0].ThreeD, "Left Eye");
  EXPECT_EQ(info->Video[0].Resolution, "1080p");
  EXPECT_EQ(info->Video[0].FPS, "23.976 fps");
  EXPECT_EQ(info->Video[1].Resolution, "");
  EXPECT_EQ(ParseBDInfoSummary("", "", "")->Video.size(), 0u);
}

TEST(BDInfoTest, PlaylistBlocks) {
  std::string two = block("00800.MPLS") + block("00801");
  // Asked for in the reverse of the report's order, and in other spellings, to show that results
  // follow the request.
  auto reports = ExtractPlaylistReports(two, {"00801.mpls", "00800"});
  ASSERT_TRUE(reports) << reports.error().Message();
  ASSERT_EQ(reports->size(), 2u);
  EXPECT_EQ((*reports)[0].Playlist, "00801.MPLS");
  EXPECT_TRUE((*reports)[1].Raw.starts_with("********************"));

  struct Case {
    std::string report;
    std::vector<std::string> asked;
    std::string error;
  };
  // The first case gives one playlist under two spellings, which normalise to the same key. The
  // last puts a twenty-first asterisk before the header, so no block is found at all.
  for (const auto& c : std::vector<Case>{
           {block("00800.mpls") + block("00800"),
            {"00800"},
            "duplicate playlist block 00800.MPLS found in BDInfo report"},
           {"no blocks", {"00800"}, "no playlist blocks found in BDInfo report"},
           {block("00800"), {"00999"}, "playlist block 00999.MPLS not found in BDInfo report"},
           {block("00800", false), {"00800"}, "playlist block 00800.MPLS did not contain a quick summary"},
           {"*" + block("00800"), {"00800"}, "no playlist blocks found in BDInfo report"},
       }) {
    auto r = ExtractPlaylistReports(c.report, c.asked);
    ASSERT_FALSE(r) << c.error;
    EXPECT_EQ(r.error().Message(), c.error);
  }
  auto none = ExtractPlaylistReports("anything", {});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

// Without the heading nothing is cut out, which is why ParseStoredBDInfoSummary handles such text
// by itself.
TEST(BDInfoTest, SummaryWithoutHeading) {
  ReportPieces p = SplitBDInfoReport("Disc Title: Film\nPlaylist: 00800.MPLS\n");
  EXPECT_EQ(p.Summary, "");
  EXPECT_EQ(p.Files, "");
}

}  // namespace
}  // namespace pomex::discparse
