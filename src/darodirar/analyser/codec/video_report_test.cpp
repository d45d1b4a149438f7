#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "darodirar/analyser/codec/h264_sps.h"
#include "darodirar/analyser/codec/mpeg4_visual_report.h"
#include "darodirar/analyser/codec/mpeg_video_report.h"
#include "darodirar/analyser/codec/vc1_report.h"
#include "darodirar/analyser/codec/video_colour_report.h"

namespace pomex::darodirar::analyser {
namespace {

// "key=value|label=text" per field, so one string states a whole list.
std::string fieldList(const std::vector<videoReportField>& fields) {
  std::string out;
  for (const videoReportField& f : fields) {
    if (!out.empty()) out += "; ";
    out += f.key + "=" + f.value + "|" + f.label + "=" + f.text;
  }
  return out;
}

TEST(VideoReportTest, MPEGVideoFormatFieldsPerContainer) {
  mpeg2VideoInfo info;
  info.Version = "Version 2";
  info.Profile = "Main@High";
  info.BVOP = true;
  info.Matrix = "Custom";
  info.ScanType = "Interlaced";
  info.PictureStructure = "Frame";
  using line = mpegVideoFormatOptions::settingsLine;
  struct row {
    const char* name;
    mpegVideoFormatOptions options;
    std::string want;
  };
  const std::string head = "Format_Version=2|Format version=Version 2; Format_Profile=Main|Format profile=Main@High; ";
  const std::string tail =
      "Format_Settings_BVOP=Yes|Format settings, BVOP=Yes; Format_Settings_Matrix=Custom|Format settings, "
      "Matrix=Custom";
  const row rows[] = {
      {"program stream",
       {line::matrixAndBVOP, true, "M=3, N=12", true},
       head + "Format_Level=High|=; =|Format settings=CustomMatrix / BVOP; " + tail +
           "; Format_Settings_GOP=M=3, N=12|Format settings, GOP=M=3, N=12; "
           "Format_Settings_PictureStructure=Frame|Format settings, Picture structure=Frame"},
      {"probe", {line::bvop, false, "", false}, head + "Format_Level=High|=; =|Format settings=BVOP; " + tail},
      {"raw",
       {line::none, true, "N=12", false},
       head + "Format_Level=High|=; " + tail + "; Format_Settings_GOP=N=12|Format settings, GOP=N=12"},
  };
  for (const row& r : rows) EXPECT_EQ(fieldList(mpegVideoFormatFields(info, r.options)), r.want) << r.name;
}

TEST(VideoReportTest, PictureClosureAndColourFields) {
  mpeg2VideoInfo info;
  info.ColorSpace = "YUV";
  info.BitDepth = "8 bits";
  info.ScanType = "Progressive";
  info.ScanOrder = "TFF";
  info.GOPOpenClosed = "Open";
  info.GOPFirstClosed = "Open";
  info.ColourDescriptionPresent = true;
  info.ColourPrimaries = "BT.470 BG";
  info.MatrixCoefficients = "BT.470 BG";
  mpegVideoPictureOptions late;
  late.standard = "PAL";
  late.standardPlace = mpegVideoPictureOptions::standardAt::beforeCompression;
  late.scanOrder = false;
  EXPECT_EQ(fieldList(mpegVideoPictureFields(info, late)),
            "ColorSpace=YUV|Color space=YUV; BitDepth=8|Bit depth=8 bits; ScanType=Progressive|Scan "
            "type=Progressive; Standard=PAL|Standard=PAL; Compression_Mode=Lossy|Compression mode=Lossy");
  EXPECT_EQ(fieldList(mpegVideoGOPClosureFields(info, false)), "Gop_OpenClosed=Open|GOP, Open/Closed=Open");
  EXPECT_EQ(mpegVideoGOPClosureFields(info, true).size(), 2u);
  EXPECT_EQ(fieldList(mpegVideoColourFields(info, true)),
            "colour_description_present=Yes|=; colour_description_present_Source=Stream|=; "
            "colour_primaries=BT.601 PAL|=; colour_primaries_Source=Stream|=; matrix_coefficients=BT.470 System "
            "B/G|=; matrix_coefficients_Source=Stream|=");
  EXPECT_EQ(mpegVideoColourFields(info, false)[2].value, "BT.470 BG");
  info.ColourDescriptionPresent = false;
  EXPECT_TRUE(mpegVideoColourFields(info, false).empty());
}

TEST(VideoReportTest, ColourFieldsPerContainer) {
  h264SPSInfo rangeOnly;
  rangeOnly.HasColorRange = true;
  rangeOnly.ColorRange = "Limited";
  h264SPSInfo full = rangeOnly;
  full.HasColorDescription = true;
  full.ColorPrimaries = "BT.709";
  full.TransferCharacteristics = "BT.709";
  full.MatrixCoefficients = "BT.709";
  h264SPSInfo reserved;  // codes without names
  reserved.HasColorDescription = true;
  // Matroska: the range from the Colour element, the matrix confirmed by the stream.
  videoColour merged;
  merged.range = {"Full", "Container"};
  merged.matrix = {"BT.2020 non-constant", "Container / Stream"};
  merged.source = "Container / Stream";
  merged.described = true;
  videoColour containerOnly = merged;
  containerOnly.source = "Container";
  containerOnly.matrix.source = "Container";
  videoColour rangeFromContainer;
  rangeFromContainer.range = {"Limited", ""};
  rangeFromContainer.source = "Stream";

  const videoColourOptions vui;
  videoColourOptions hevcEntry;
  hevcEntry.rangeAloneIsDescription = false;
  videoColourOptions matroska = hevcEntry;
  matroska.absentSourcesFromStream = true;
  videoColourOptions matroskaSeed;
  matroskaSeed.absentSourcesFromStream = true;
  matroskaSeed.textLines = true;

  const std::string present = "colour_description_present=Yes|=; colour_description_present_Source=Stream|=; ";
  const std::string range = "colour_range=Limited|=; colour_range_Source=Stream|=";
  struct row {
    const char* name;
    videoColour colour;
    videoColourOptions options;
    std::string want;
  };
  const row rows[] = {
      {"TS or MP4 AVC range alone", videoColourOf(rangeOnly), vui, present + range},
      {"MP4 HEVC range alone", videoColourOf(rangeOnly), hevcEntry, range},
      {"MP4 HEVC description", videoColourOf(full), hevcEntry,
       present + range +
           "; colour_primaries=BT.709|=; colour_primaries_Source=Stream|=; transfer_characteristics=BT.709|=; "
           "transfer_characteristics_Source=Stream|=; matrix_coefficients=BT.709|=; "
           "matrix_coefficients_Source=Stream|="},
      {"reserved codes", videoColourOf(reserved), vui,
       "colour_description_present=Yes|=; colour_description_present_Source=Stream|="},
      {"no VUI colour", videoColourOf({}), vui, ""},
      {"Matroska merged", merged, matroska,
       "colour_description_present=Yes|=; colour_description_present_Source=Container / Stream|=; "
       "colour_range=Full|=; colour_range_Source=Container|=; colour_primaries_Source=Container / Stream|=; "
       "transfer_characteristics_Source=Container / Stream|=; matrix_coefficients=BT.2020 non-constant|=; "
       "matrix_coefficients_Source=Container / Stream|="},
      {"Matroska container only", containerOnly, matroska,
       "colour_description_present=Yes|=; colour_description_present_Source=Container|=; colour_range=Full|=; "
       "colour_range_Source=Container|=; matrix_coefficients=BT.2020 non-constant|=; "
       "matrix_coefficients_Source=Container|="},
      {"Matroska range without description", rangeFromContainer, matroska, range},
      {"Matroska seed range alone", rangeFromContainer, matroskaSeed,
       present +
           "colour_range=Limited|Color range=Limited; colour_range_Source=Stream|=; colour_primaries_Source=Stream|=; "
           "transfer_characteristics_Source=Stream|="},
  };
  for (const row& r : rows) EXPECT_EQ(fieldList(videoColourFields(r.colour, r.options)), r.want) << r.name;
}

TEST(VideoReportTest, MPEG4VisualOptions) {
  mpeg4VisualInfo info;
  info.Profile = "Advanced Simple@L5";
  info.BVOP = true;
  info.BVOPCount = 2;
  info.GMC = "No warppoints";
  using bvop = mpeg4VisualFieldOptions::bvopValue;
  struct row {
    mpeg4VisualFieldOptions options;
    std::string bvopValue;
    std::string gmcValue;
  };
  const row rows[] = {
      {{bvop::runLength, true}, "2", "0"}, {{bvop::one, false}, "1", "No"}, {{bvop::yes, true}, "Yes", "0"}};
  for (const row& r : rows) {
    const std::vector<videoReportField> fields = mpeg4VisualFormatFields(info, r.options);
    ASSERT_EQ(fields.size(), 4u);
    EXPECT_EQ(fields[0].value, "Advanced Simple");
    EXPECT_EQ(fields[1].value, "5");
    EXPECT_EQ(fields[2].value, r.bvopValue);
    EXPECT_EQ(fields[3].value, r.gmcValue);
    EXPECT_EQ(fields[3].text, "No warppoints");
  }
  info.GMC = "1 warppoint";
  EXPECT_EQ(mpeg4VisualFormatFields(info, {bvop::runLength, true})[3].value, "1");
  EXPECT_EQ(mpeg4VisualFormatFields(info, {})[3].value, "1 warppoint");
}

TEST(VideoReportTest, VC1FieldsAndAssumedAdvanced) {
  EXPECT_EQ(fieldList(vc1Fields({}, true)),
            "Format_Profile=Advanced|Format profile=Advanced; Format_Level=3|Format level=3; ColorSpace=YUV|Color "
            "space=YUV; ChromaSubsampling=4:2:0|Chroma subsampling=4:2:0; BitDepth=8|Bit depth=8 bits; "
            "ScanType=Progressive|Scan type=Progressive; Compression_Mode=Lossy|Compression mode=Lossy");
  EXPECT_EQ(fieldList(vc1Fields({}, false)),
            "ColorSpace=YUV|Color space=YUV; BitDepth=8|Bit depth=8 bits; Compression_Mode=Lossy|Compression "
            "mode=Lossy");
  const vc1MetaFacts interlaced{"Advanced", 4, "4:2:0", "Interlaced", 0};
  EXPECT_EQ(fieldList(vc1Fields(interlaced, true)), fieldList(vc1Fields(interlaced, false)));
}

}  // namespace
}  // namespace pomex::darodirar::analyser
