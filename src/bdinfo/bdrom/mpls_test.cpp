/*
 * Builds playlist files in memory, parses them back and compares the fields. One file rich in
 * streams, angles and marks is read in Disc mode, first whole and then cut at each shorter length.
 * A one-item file is cut at chosen field boundaries to pin down which part and field a
 * Summary-mode parse reports. The last test covers clip name trimming by itself.
 */
#include "bdinfo/bdrom/mpls.h"

#include <gtest/gtest.h>

#include "testing/bluray_writers.h"

namespace pomex::bdinfo {
namespace {

using pomex::testing::Bytes;
using pomex::testing::MPLSSpec;

MPLSParse parseDisc(const Bytes& b) { return ParseMPLS(b, MPLSMode::Disc); }

// Two items (the second with three angles), streams of several kinds, chapters.
MPLSSpec featureSpec() {
  MPLSSpec spec;
  // The high byte, 0x10, is the bit behind MVCBaseViewR, which the Disc-mode test expects to be
  // true.
  spec.PlaylistFlags = 0x1000;
  pomex::testing::MPLSItemSpec first;
  first.Clip = "00055";
  first.InTime = 0x80000000u | 45000;  // bit 31 is not part of the time
  first.OutTime = 45000 * 61;
  first.Streams[pomex::testing::kMPLSPrimaryVideo].push_back(pomex::testing::MPLSVideoStream(0x1011, 0x1B, 6, 1));
  first.Streams[pomex::testing::kMPLSPrimaryAudio].push_back(
      pomex::testing::MPLSAudioStream(0x1100, 0x83, 6, 1, "eng"));
  first.Streams[pomex::testing::kMPLSPrimaryAudio].push_back(
      pomex::testing::MPLSAudioStream(0x1101, 0x81, 3, 1, "fra"));
  // Secondary streams are added before the graphics stream, although graphics come earlier in the
  // stream table.
  first.Streams[pomex::testing::kMPLSSecondaryAudio].push_back(
      pomex::testing::MPLSAudioStream(0x1A00, 0xA1, 3, 1, "eng"));
  first.Streams[pomex::testing::kMPLSSecondaryVideo].push_back(pomex::testing::MPLSVideoStream(0x1B00, 0x1B, 6, 1));
  first.Streams[pomex::testing::kMPLSPresentationGraphics].push_back(pomex::testing::MPLSGraphicsStream(0x1200, "deu"));
  pomex::testing::MPLSItemSpec second;
  second.Clip = "00056";
  second.InTime = 900;
  second.OutTime = 900 + 45000 * 30;
  // Two further angles beside the main clip make a stored angle count of 3.
  second.Angles = {"00057", "00058"};
  // Entry type 3, PID, coding type, then the attribute bytes.
  second.Streams[pomex::testing::kMPLSPrimaryVideo].push_back({3, 0x1012, 0x24, Bytes{0x81, 0x30, 0, 0}});
  spec.Items = {first, second};
  // Type, play item and time come first; the fourth value has no counterpart in MPLSMark.
  spec.Marks = {{1, 0, 45000, 0xFFFF}, {2, 0, 90000, 0xFFFF}, {1, 1, 900, 0xFFFF}};
  return spec;
}

TEST(MPLSTest, DiscModeReadsItemsAnglesStreamsAndMarks) {
  MPLSParse p = parseDisc(pomex::testing::BuildMPLS(featureSpec()));
  ASSERT_FALSE(p.Failure);
  const MPLSFile& f = p.File;
  EXPECT_EQ(f.FileType, "MPLS0200");
  EXPECT_TRUE(f.MVCBaseViewR);
  EXPECT_EQ(f.PlayListStart, pomex::testing::kMPLSPlayListStart);
  // The size checks that guard indexing are ASSERTs, so a short vector ends the test before an
  // element beyond it is touched.
  ASSERT_EQ(f.PlayItems.size(), 2u);

  const MPLSPlayItem& a = f.PlayItems[0];
  EXPECT_EQ(a.ClipName, "00055");
  EXPECT_EQ(a.CodecID, "M2TS");
  EXPECT_FALSE(a.MultiAngle());
  EXPECT_DOUBLE_EQ(MPLSSeconds(a.InTime), 1.0);
  EXPECT_DOUBLE_EQ(MPLSSeconds(a.OutTime), 61.0);
  // One video, two audio, one graphics, one secondary audio and one secondary video entry.
  ASSERT_EQ(a.Streams.size(), 6u);
  // In the order of the counts, whatever order the kinds were given in.
  EXPECT_EQ(a.Streams[0].Kind, MPLSStreamKind::PrimaryVideo);
  EXPECT_EQ(a.Streams[0].PID, 0x1011);
  EXPECT_EQ(a.Streams[0].CodingType, 0x1B);
  // The stream was built with 6 and 1, which share this byte as its high and low halves.
  EXPECT_EQ(uint8_t(a.Streams[0].Attributes[0]), 0x61);
  EXPECT_EQ(a.Streams[2].PID, 0x1101);
  // In an audio entry one byte precedes the language code, hence substr(1); in the graphics entry
  // below the code comes first.
  EXPECT_EQ(a.Streams[2].Attributes.substr(1), "fra");
  EXPECT_EQ(a.Streams[3].Kind, MPLSStreamKind::PresentationGraphics);
  EXPECT_EQ(a.Streams[3].Attributes.substr(0, 3), "deu");
  EXPECT_EQ(a.Streams[4].Kind, MPLSStreamKind::SecondaryAudio);
  EXPECT_EQ(a.Streams[4].PID, 0x1A00);
  // The secondary entries' extra bytes were skipped: the next entry still reads.
  EXPECT_EQ(a.Streams[5].Kind, MPLSStreamKind::SecondaryVideo);
  EXPECT_EQ(a.Streams[5].PID, 0x1B00);

  const MPLSPlayItem& b = f.PlayItems[1];
  EXPECT_TRUE(b.MultiAngle());
  EXPECT_EQ(b.AngleCount, 3);
  ASSERT_EQ(b.Angles.size(), 2u);
  EXPECT_EQ(b.Angles[1].ClipName, "00058");
  ASSERT_EQ(b.Streams.size(), 1u);
  EXPECT_EQ(b.Streams[0].EntryType, 3);
  EXPECT_EQ(b.Streams[0].PID, 0x1012);  // type 3 keeps its PID one byte later

  ASSERT_EQ(f.Marks.size(), 3u);
  EXPECT_EQ(f.Marks[1].Type, 2);
  EXPECT_EQ(f.Marks[2].PlayItem, 1);
  EXPECT_EQ(f.Marks[2].Time, 900);
}

// The disc rule never fails: a file cut anywhere gives what fits and zeros for the rest.
TEST(MPLSTest, DiscModeSurvivesEveryCut) {
  const Bytes whole = pomex::testing::BuildMPLS(featureSpec());
  // Starts at the empty file and stops one byte short of the whole.
  for (size_t n = 0; n < whole.size(); ++n) {
    Bytes cut(whole.begin(), whole.begin() + std::ptrdiff_t(n));
    MPLSParse p = parseDisc(cut);
    EXPECT_FALSE(p.Failure) << n;
    // Disc mode cuts the type instead of padding it, so it has n bytes while n is below 8.
    EXPECT_LE(p.File.FileType.size(), 8u);
  }
  // Too short for any offset or count: those read as 0, so there are no items to visit.
  MPLSParse shortFile = parseDisc(Bytes{'M', 'P', 'L'});
  EXPECT_EQ(shortFile.File.FileType, "MPL");
  EXPECT_TRUE(shortFile.File.PlayItems.empty());
}

TEST(MPLSTest, SummaryModeFailsWhereTheFileEnds) {
  pomex::testing::MPLSSpec spec;
  spec.Items.push_back({"00001", 0, 45000, 1, {}, {}});
  const Bytes whole = pomex::testing::BuildMPLS(spec);
  struct Case {
    size_t size;
    MPLSPart part;
    std::string message;
  };
  // The play list opens with 10 bytes: length 4, reserved 2, item count 2 and sub-path count 2.
  // The first item's length field follows.
  const size_t item = pomex::testing::kMPLSPlayListStart + 10;
  // Each size ends the file exactly where the named field would start, so nothing of it is left to
  // pad. For the out-time that is 2 bytes of item length plus 5 + 4 + 2 + 1 + 4 = 16 bytes of
  // fields.
  for (const Case& c : {
           Case{0, MPLSPart::Header, "failed to read MPLS header: EOF"},
           Case{pomex::testing::kMPLSPlayListStart, MPLSPart::PlayList, "failed to read playlist length: EOF"},
           Case{pomex::testing::kMPLSPlayListStart + 8, MPLSPart::PlayList, "failed to read nb_sub_paths: EOF"},
           Case{item, MPLSPart::PlayItem, "failed to read play item length: EOF"},
           Case{item + 2 + 5, MPLSPart::PlayItem, "failed to read clip_codec_identifier: EOF"},
           Case{item + 2 + 16, MPLSPart::PlayItem, "failed to read outtime: EOF"},
       }) {
    Bytes cut(whole.begin(), whole.begin() + std::ptrdiff_t(c.size));
    MPLSParse p = ParseMPLS(cut, MPLSMode::Summary);
    ASSERT_TRUE(p.Failure) << c.size;
    EXPECT_EQ(p.Failure->Part, c.part) << c.size;
    EXPECT_EQ(p.Failure->Err.Message(), c.message) << c.size;
  }
  // A field cut short reads its missing bytes as zero: the in-time cut after two bytes.
  Bytes cut(whole.begin(), whole.begin() + std::ptrdiff_t(item + 2 + 12 + 2));
  MPLSParse p = ParseMPLS(cut, MPLSMode::Summary);
  ASSERT_TRUE(p.Failure);
  // The 12 bytes after the item length run up to the in-time, and two of its four bytes remain. It
  // is therefore padded and accepted, and the out-time is the first field with nothing left.
  EXPECT_EQ(p.Failure->Err.Message(), "failed to read outtime: EOF");
  // The uncut file is the control: it parses without failure, so the failures above come from the
  // cuts.
  MPLSParse ok = ParseMPLS(whole, MPLSMode::Summary);
  ASSERT_FALSE(ok.Failure);
  ASSERT_EQ(ok.File.PlayItems.size(), 1u);
  EXPECT_TRUE(ok.File.PlayItems[0].Streams.empty());  // the summary reads names and times only
  EXPECT_TRUE(ok.File.Marks.empty());
}

TEST(MPLSTest, ClipNamesTrimAtNulAndBlanks) {
  EXPECT_EQ(TrimClipName("00001"), "00001");
  // The explicit length keeps the two NULs in the string; built from the literal alone it would
  // stop at the first.
  EXPECT_EQ(TrimClipName(std::string("001\0\0", 5)), "001");
  // Blanks go from both ends, with no NUL present.
  EXPECT_EQ(TrimClipName(" 01  "), "01");
}

}  // namespace
}  // namespace pomex::bdinfo
