#include "darodirar/analyser/container/matroska/seed_video.h"

#include <gtest/gtest.h>

#include "darodirar/analyser/container/matroska/seed_test_support.h"
#include "darodirar/analyser/report/display_format.h"

namespace pomex::darodirar::analyser {
namespace {

using seedtest::decimalsOf;
using seedtest::inXML;
using seedtest::streamOf;
using seedtest::text;
using seedtest::value;

// The codec ID follows the format because the code under test looks at both: macroblock rounding
// goes by codec ID, the aspect ratio rules by format. Everything else stays unknown until a test
// sets it.
matroskaVideoSeedInput videoInput(const std::string& format, uint64_t w, uint64_t h) {
  matroskaVideoSeedInput in;
  in.format = format;
  in.codecID = format == "AVC" ? "V_MPEG4/ISO/AVC" : format == "HEVC" ? "V_MPEGH/ISO/HEVC" : "V_OTHER";
  in.trackNumber = 1;
  in.video.PixelWidth = w;
  in.video.PixelHeight = h;
  return in;
}

Stream videoSeeded(const matroskaVideoSeedInput& in) { return streamOf(matroskaVideoCanonicalSeed(in), "Video"); }

TEST(MatroskaVideoSeed, StoredSizesAndStandards) {
  // 1080 lines are 67.5 macroblocks of 16, so AVC stores 68 of them, 1088 lines; VP9 gets no such
  // rounding and therefore no stored line.
  EXPECT_EQ(value(videoSeeded(videoInput("AVC", 1920, 1080)), "Stored_Height"), "1088");
  EXPECT_EQ(value(videoSeeded(videoInput("VP9", 1920, 1080)), "Stored_Height"), "<none>");
  matroskaVideoSeedInput coded = videoInput("AVC", 1920, 1080);
  coded.sps.Width = 1920;
  coded.sps.CodedWidth = 1920;
  // A coded width equal to the shown width is no news, so no entry appears.
  EXPECT_EQ(value(videoSeeded(coded), "Stored_Width"), "<none>");
  // Only the height is rounded up to whole macroblocks when no coded size is known.
  const Stream odd = videoSeeded(videoInput("AVC", 1366, 1080));
  EXPECT_EQ(value(odd, "Stored_Width"), "<none>");
  EXPECT_EQ(value(odd, "Stored_Height"), "1088");
  // The standard needs the exact size: 704x576 has PAL's height but not the width of 720.
  for (const auto& [w, h, want] : std::vector<std::tuple<uint64_t, uint64_t, std::string>>{
           {720, 576, "PAL"}, {720, 480, "NTSC"}, {704, 576, "<none>"}}) {
    EXPECT_EQ(value(videoSeeded(videoInput("VP9", w, h)), "Standard"), want) << w << "x" << h;
  }
  const Stream s = videoSeeded(videoInput("VP9", 1920, 1080));
  EXPECT_EQ(text(s, "Width"), "1 920 pixels");
  EXPECT_EQ(value(s, "Sampled_Height"), "1080");
}

TEST(MatroskaVideoSeed, AspectRatiosByFormat) {
  struct ratioCase {
    std::string format;
    std::string display, pixel;
  };
  // One shape, 1440x1080 shown as 1920x1080, gives three results: VP9 changes only the display
  // ratio, AVC keeps the picture's 1.333, and HEVC also derives the pixel ratio 1.778 / 1.333 =
  // 1.333. The text is the same for all three.
  for (const ratioCase& c :
       std::vector<ratioCase>{{"VP9", "1.778", "1.000"}, {"AVC", "1.333", "1.000"}, {"HEVC", "1.778", "1.333"}}) {
    matroskaVideoSeedInput in = videoInput(c.format, 1440, 1080);
    in.video.DisplayWidth = 1920;
    in.video.DisplayHeight = 1080;
    const Stream s = videoSeeded(in);
    EXPECT_EQ(value(s, "DisplayAspectRatio"), c.display) << c.format;
    EXPECT_EQ(value(s, "PixelAspectRatio"), c.pixel) << c.format;
    EXPECT_EQ(text(s, "Display aspect ratio"), formatAspectRatio(1920, 1080)) << c.format;
  }
  // Here the SPS and the container agree: 1440/1080 * 4/3 = 1.778 = 1920/1080, so the SPS ratio
  // stands even though AVC has a stored line.
  matroskaVideoSeedInput sar = videoInput("AVC", 1440, 1080);
  sar.sps.Width = 1440;
  sar.sps.Height = 1080;
  sar.sps.HasSAR = true;
  sar.sps.SARWidth = 4;
  sar.sps.SARHeight = 3;
  sar.video.DisplayWidth = 1920;
  sar.video.DisplayHeight = 1080;
  sar.video.codedWidth = 1440;
  sar.video.codedHeight = 1080;
  const Stream s = videoSeeded(sar);
  EXPECT_EQ(value(s, "PixelAspectRatio"), "1.333");
  EXPECT_EQ(value(s, "DisplayAspectRatio"), "1.778");
  // A picture stored in whole macroblocks counts as resized: the container's shape then wins.
  for (const auto& [format, pixel, original] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"AVC", "1.111", "1.333"}, {"VP9", "1.333", "<none>"}}) {
    // The container's shape is now 1600/1080 = 1.481. AVC has a stored height of 1088 and so
    // reports 1.481 / 1.333 = 1.111; VP9 has no stored line and keeps the SPS ratio with no
    // original beside it.
    matroskaVideoSeedInput shaped = sar;
    shaped.format = format;
    // The codec ID has to change along with the format, or VP9 would still be rounded to
    // macroblocks.
    shaped.codecID = videoInput(format, 0, 0).codecID;
    shaped.video.DisplayWidth = 1600;
    const Stream t = videoSeeded(shaped);
    EXPECT_EQ(value(t, "PixelAspectRatio"), pixel) << format;
    EXPECT_EQ(value(t, "PixelAspectRatio_Original"), original) << format;
  }
}

TEST(MatroskaVideoSeed, TimingAndDuration) {
  matroskaVideoSeedInput in = videoInput("AVC", 1920, 1080);
  // 1e9 / 41708333 is about 23.976024, film rate, while the SPS says 24: the container's rate is
  // shown and the SPS's becomes the original. The frame count is 23.976 * 10 = 239.76, rounded to
  // 240.
  in.defaultDurationNs = 41708333;
  in.sps.FrameRate = 24;
  in.segmentDuration = 10;
  Stream s = videoSeeded(in);
  EXPECT_EQ(value(s, "FrameRate"), "23.976");
  EXPECT_EQ(text(s, "Frame rate"), "23.976 FPS");
  EXPECT_EQ(value(s, "FrameRate_Num"), "23976");
  EXPECT_EQ(value(s, "FrameRate_Den"), "1000");
  EXPECT_EQ(value(s, "FrameRate_Original"), "24.000");
  EXPECT_EQ(value(s, "FrameCount"), "240");
  EXPECT_EQ(value(s, "FrameRate_Mode_Original"), "<none>");

  // A variable rate in the SPS is noted only as the original mode; the default duration still
  // makes the track constant.
  in.sps.HasFixedFrameRate = true;
  in.sps.FixedFrameRate = false;
  s = videoSeeded(in);
  EXPECT_EQ(value(s, "FrameRate_Mode_Original"), "VFR");
  EXPECT_EQ(value(s, "FrameRate_Mode"), "Constant");

  // The value is in milliseconds: three decimals of a second round 12345.6789 to 12346, nine keep
  // the fraction.
  for (const auto& [precision, decimals] : std::vector<std::pair<int, int>>{{3, 3}, {9, 9}}) {
    matroskaVideoSeedInput d = videoInput("VP8", 640, 360);
    d.segmentDuration = 12.3456789;
    d.durationPrecision = precision;
    const Stream ds = videoSeeded(d);
    EXPECT_EQ(value(ds, "Duration"), precision == 3 ? "12346" : "12345.6789") << precision;
    EXPECT_EQ(decimalsOf(ds, "Duration"), decimals);
  }
}

TEST(MatroskaVideoSeed, AVCProfilesScanAndHRD) {
  matroskaVideoSeedInput in = videoInput("AVC", 1920, 1080);
  in.avcConfig.profile = "High";
  in.avcConfig.level = "L4.1";
  in.sps.ConstraintFlags = 8;
  in.avcConfig.cabac = false;
  in.sps.RefFrames = 4;
  Stream s = videoSeeded(in);
  EXPECT_EQ(value(s, "Format_Profile"), "Progressive High");
  // The level joins the profile in the text only; the structured entries hold the two apart.
  EXPECT_EQ(text(s, "Format profile"), "Progressive High@L4.1");
  EXPECT_EQ(value(s, "Format_Level"), "4.1");
  EXPECT_EQ(text(s, "Format settings"), "4 Ref Frames");
  in.sps.RefFrames = 0;
  EXPECT_EQ(text(videoSeeded(in), "Format settings"), "<none>");

  // The constraint flags are still set, yet the stereo form names two profiles without
  // "Progressive", each with its level, and the separate level entry leaves the XML.
  in.video.StereoMode = 13;
  s = videoSeeded(in);
  EXPECT_EQ(value(s, "Format_Profile"), "Stereo High@L4.1 / High@L4.1");
  EXPECT_EQ(inXML(s, "Format_Level"), false);
  EXPECT_EQ(value(s, "MultiView_Count"), "2");

  // The plain SPS stays empty here, so the bit rate entries can only come from spsFull. They must
  // be readable but hidden from the XML.
  matroskaVideoSeedInput hrd = videoInput("AVC", 1920, 1080);
  hrd.avcConfig.profile = "High";
  hrd.hrdDropped = true;
  hrd.spsFull.Width = 1920;
  hrd.spsFull.HasBitRate = true;
  hrd.spsFull.BitRate = 8000;
  hrd.spsFull.HasBitRateCBR = true;
  s = videoSeeded(hrd);
  EXPECT_EQ(value(s, "BitRate_Maximum"), "8000");
  EXPECT_EQ(inXML(s, "BitRate_Maximum"), false);
  EXPECT_EQ(value(s, "BitRate_Mode"), "VBR");
  EXPECT_EQ(inXML(s, "BitRate_Mode"), false);
}

TEST(MatroskaVideoSeed, StaticAndVC1Facts) {
  matroskaVideoSeedInput av1 = videoInput("AV1", 1920, 1080);
  av1.codecPrivate = {0x81, 0x60 | 0x0D, 0x4C};  // seq_profile 3, level idx, 10-bit 4:2:0
  Stream s = videoSeeded(av1);
  // A profile without a name drops the profile entry but must not cost the chroma and depth
  // entries.
  EXPECT_EQ(value(s, "Format_Profile"), "<none>");
  EXPECT_EQ(value(s, "ChromaSubsampling"), "4:2:0");
  EXPECT_EQ(value(s, "BitDepth"), "10");
  av1.codecPrivate = {0x81, 0x08, 0x0C};
  s = videoSeeded(av1);
  EXPECT_EQ(text(s, "Format profile"), "Main@L4.0");
  EXPECT_EQ(value(s, "BitDepth"), "8");

  // No VC-1 facts are given, so these are the values the builder falls back to.
  const Stream vc1 = videoSeeded(videoInput("VC-1", 1920, 1080));
  EXPECT_EQ(value(vc1, "Format_Profile"), "Advanced");
  EXPECT_EQ(value(vc1, "Format_Level"), "3");
  EXPECT_EQ(value(vc1, "ChromaSubsampling"), "4:2:0");
  EXPECT_EQ(text(vc1, "Bit depth"), "8 bits");
  EXPECT_EQ(value(vc1, "ScanType"), "Progressive");
  EXPECT_EQ(value(vc1, "Default"), "No");
  EXPECT_EQ(value(vc1, "Encoded_Library"), "<none>");
}

TEST(MatroskaVideoSeed, ColourDescription) {
  matroskaVideoSeedInput in = videoInput("AVC", 1920, 1080);
  in.video.colourRange = "Limited";
  in.video.colourRangeSource = "Container";
  Stream s = videoSeeded(in);
  EXPECT_EQ(inXML(s, "colour_description_present"), false);
  EXPECT_EQ(value(s, "colour_range_Source"), "Container");
  // Only the format changes, the codec ID stays that of AVC: hiding a lone range from the XML
  // depends on the format.
  in.format = "VP9";
  EXPECT_EQ(inXML(videoSeeded(in), "colour_description_present"), true);

  matroskaVideoSeedInput full = videoInput("HEVC", 3840, 2160);
  full.video.colourPrimaries = "BT.2020";
  full.video.colourPrimariesSource = "Container / Stream";
  full.video.transferCharacteristics = "PQ";
  full.video.transferCharacteristicsSource = "Stream";
  // The SPS wording may replace the display text, never the structured value, which stays PQ.
  full.sps.TransferCharacteristics = "SMPTE ST 2084";
  s = videoSeeded(full);
  EXPECT_EQ(value(s, "colour_description_present_Source"), "Container / Stream");
  EXPECT_EQ(value(s, "transfer_characteristics"), "PQ");
  EXPECT_EQ(text(s, "Transfer characteristics"), "SMPTE ST 2084");
  EXPECT_EQ(value(s, "transfer_characteristics_Source"), "Stream");
  EXPECT_EQ(value(s, "matrix_coefficients_Source"), "<none>");
}

}  // namespace
}  // namespace pomex::darodirar::analyser
