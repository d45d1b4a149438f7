/*
 * Pins the exact fields that the MPEG video, MPEG-4 Visual, VC-1, AVC and HEVC report writers
 * return for stream facts filled in by hand; no bitstream is parsed here. The main tool is
 * fieldList, which flattens a returned list into one string, so a changed order, an extra field or
 * a lost text line fails as surely as a wrong value. Tables of rows vary the options or the facts
 * and name the failing case. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "darodirar/analyser/codec/avc_report.h"
#include "darodirar/analyser/codec/h264_sps.h"
#include "darodirar/analyser/codec/mpeg4_visual_report.h"
#include "darodirar/analyser/codec/mpeg_video_report.h"
#include "darodirar/analyser/codec/probe_writers.h"
#include "darodirar/analyser/codec/vc1_report.h"
#include "darodirar/analyser/codec/video_colour_report.h"
#include "darodirar/analyser/codec/video_stream_probes.h"

namespace pomex::darodirar::analyser {
namespace {

// "key=value|label=text" per field, so one string states a whole list.
std::string fieldList(const std::vector<videoReportField>& fields) {
  std::string out;
  for (const videoReportField& f : fields) {
    // The separator is written only when something precedes it, so an empty list gives an empty
    // string. A field with no key prints as "=|label=text" and one with no label as "key=value|=",
    // which is how the expected strings show that half of a field was left out.
    if (!out.empty()) out += "; ";
    out += f.key + "=" + f.value + "|" + f.label + "=" + f.text;
  }
  return out;
}

TEST(VideoReportTest, MPEGVideoFormatFieldsPerContainer) {
  // The writer takes these display strings apart: "Version 2" gives the structured value 2, and
  // "Main@High" is cut at the @ into profile Main and level High, while the text lines keep the
  // full strings.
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
  // The first option picks the wording of the Format settings line: CustomMatrix / BVOP, BVOP
  // alone, or no line. The separate BVOP and Matrix fields in tail appear in every row regardless.
  // The GOP string goes into both halves of its field, and the empty one in the probe row yields
  // no GOP field.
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
  // scanOrder is switched off, so the TFF set above must not show up in the list, and
  // standardPlace puts PAL between the scan type and the compression mode.
  mpegVideoPictureOptions late;
  late.standard = "PAL";
  late.standardPlace = mpegVideoPictureOptions::standardAt::beforeCompression;
  late.scanOrder = false;
  EXPECT_EQ(fieldList(mpegVideoPictureFields(info, late)),
            "ColorSpace=YUV|Color space=YUV; BitDepth=8|Bit depth=8 bits; ScanType=Progressive|Scan "
            "type=Progressive; Standard=PAL|Standard=PAL; Compression_Mode=Lossy|Compression mode=Lossy");
  EXPECT_EQ(fieldList(mpegVideoGOPClosureFields(info, false)), "Gop_OpenClosed=Open|GOP, Open/Closed=Open");
  EXPECT_EQ(mpegVideoGOPClosureFields(info, true).size(), 2u);
  // With true the names are swapped: BT.470 BG becomes BT.601 PAL for the primaries and BT.470
  // System B/G for the matrix. With false the primaries keep the stored name. No transfer name was
  // set, so no transfer field appears.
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
  // The empty source makes the writer fall back on the source of the whole colour, so the range is
  // reported as coming from Stream.
  rangeFromContainer.range = {"Limited", ""};
  rangeFromContainer.source = "Stream";

  const videoColourOptions vui;
  videoColourOptions hevcEntry;
  hevcEntry.rangeAloneIsDescription = false;
  // matroska inherits the stricter range rule from hevcEntry, but matroskaSeed starts again from
  // the defaults, where a lone range counts as a description. That is why the same
  // rangeFromContainer gives a bare range with the first, and a presence flag and extra sources
  // with the second.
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
  // absentSourcesFromStream adds source fields for primaries and transfer that have no value, when
  // the overall source includes Stream: "Container / Stream" gives them, "Container" does not. A
  // missing matrix gets no such field, as the seed row shows. They also need a description, so the
  // matroska row with a lone range stays at two fields.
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
  // runLength reports BVOPCount, here 2, while one and yes give 1 and Yes for the same stream. The
  // second option turns the GMC text into a number, 0 for "No warppoints"; without it the value is
  // No.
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
  // With no facts given, true makes the writer assume Advanced, level 3, 4:2:0 and Progressive;
  // false leaves those out. Color space, bit depth and compression mode do not depend on it.
  EXPECT_EQ(fieldList(vc1Fields({}, true)),
            "Format_Profile=Advanced|Format profile=Advanced; Format_Level=3|Format level=3; ColorSpace=YUV|Color "
            "space=YUV; ChromaSubsampling=4:2:0|Chroma subsampling=4:2:0; BitDepth=8|Bit depth=8 bits; "
            "ScanType=Progressive|Scan type=Progressive; Compression_Mode=Lossy|Compression mode=Lossy");
  EXPECT_EQ(fieldList(vc1Fields({}, false)),
            "ColorSpace=YUV|Color space=YUV; BitDepth=8|Bit depth=8 bits; Compression_Mode=Lossy|Compression "
            "mode=Lossy");
  // Level 4 and Interlaced differ from the assumed values, so the two calls agree only if given
  // facts win over the assumption.
  const vc1MetaFacts interlaced{"Advanced", 4, "4:2:0", "Interlaced", 0};
  EXPECT_EQ(fieldList(vc1Fields(interlaced, true)), fieldList(vc1Fields(interlaced, false)));
}

// A fixed GOP the stream did not show whole: the dominant M and N stand in only where the options
// (or HDV) ask, and they decide the closure lines too.
TEST(VideoReportTest, MPEGVideoHeaderFieldsPerOptions) {
  mpeg2VideoInfo sd;
  sd.Version = "Version 2";
  sd.Profile = "Main@Main";
  sd.BVOP = true;
  sd.Matrix = "Custom";
  sd.MatrixData = "ABCD";
  sd.ScanType = "Progressive";
  // GOPLength alone yields N=12 with no M, while the dominant pair yields M=3, N=12, so the
  // expected GOP string tells which source was used.
  sd.GOPLength = 12;
  sd.GOPMDominant = 3;
  sd.GOPNDominant = 12;
  sd.GOPOpenClosed = "Closed";
  sd.GOPFirstClosed = "Open";
  sd.Width = 720;
  sd.Height = 576;
  sd.FrameRate = 25;
  // The copy differs from sd in size and frame rate alone, which is enough for the writer to name
  // it HDV 720p and use the dominant GOP without dominantGOP being set.
  mpeg2VideoInfo hdv = sd;
  hdv.Width = 1280;
  hdv.Height = 720;
  hdv.FrameRate = 59.94;
  hdv.FrameRateNumer = 60000;
  hdv.FrameRateDenom = 1001;
  const std::string lines =
      "=|Format version=Version 2; =|Format profile=Main@Main; =|Format settings=BVOP; =|Format settings, BVOP=Yes; "
      "=|Format settings, Matrix=Custom; Format_Settings_Matrix_Data=ABCD|=; ";
  const std::string closure =
      "; Gop_OpenClosed=Closed|GOP, Open/Closed=Closed; Gop_OpenClosed_FirstFrame=Open|GOP, Open/Closed of first "
      "frame=Open";
  struct row {
    const char* name;
    const mpeg2VideoInfo& info;
    mpegVideoHeaderOptions options;
    std::string want;
  };
  // textOnly empties the keys of the version, profile and settings fields and drops the level,
  // which has no text line. Matrix data and closure keep their keys, and structuredGOP brings back
  // the key of the GOP field.
  const row rows[] = {
      {"transport stream", sd, {.textOnly = true}, lines + "=|Format settings, GOP=N=12"},
      {"Blu-ray",
       sd,
       {.dominantGOP = true, .textOnly = true, .structuredGOP = true},
       lines + "Format_Settings_GOP=M=3, N=12|Format settings, GOP=M=3, N=12" + closure},
      {"HDV",
       hdv,
       {.textOnly = true},
       "=|Commercial name=HDV 720p; " + lines + "=|Format settings, GOP=M=3, N=12" + closure},
      {"structured",
       sd,
       {.dominantGOP = true},
       "Format_Version=2|Format version=Version 2; Format_Profile=Main|Format profile=Main@Main; Format_Level=Main|=; "
       "=|Format settings=BVOP; Format_Settings_BVOP=Yes|Format settings, BVOP=Yes; "
       "Format_Settings_Matrix=Custom|Format settings, Matrix=Custom; Format_Settings_Matrix_Data=ABCD|=; "
       "Format_Settings_GOP=M=3, N=12|Format settings, GOP=M=3, N=12" +
           closure},
  };
  for (const row& r : rows) EXPECT_EQ(fieldList(mpegVideoHeaderFields(r.info, r.options)), r.want) << r.name;
}

TEST(VideoReportTest, MPEGVideoTimeCodeSeconds) {
  struct row {
    const char* text;
    uint32_t numer, denom;
    double rate;
    std::optional<double> want;
  };
  // The last part counts frames, so 00:00:10:05 at 25 is 10 + 5/25 = 10.2 seconds. In the first
  // row 12 * 1001/30000 adds 0.4004, whereas 12/29.97 would be about 0.0000004 more, well outside
  // the 1e-9 tolerance used below. With the ratio at 0 the rate comes from FrameRate.
  const row rows[] = {
      {"01:00:00;12", 30000, 1001, 29.97, 3600 + 12 * 1001.0 / 30000},  // the ratio, not the rounded rate
      {"00:00:10:05", 0, 0, 25, 10.2},
      {"00::00:10:05", 0, 0, 25, 10.2},  // an empty part is passed over
      {"01:00:00", 0, 0, 25, std::nullopt},
      {"00:-1:00:00", 0, 0, 25, std::nullopt},
      {"00:00:0x:00", 0, 0, 25, std::nullopt},
      {"00:00:01:00", 0, 0, 0, std::nullopt},  // no rate
  };
  for (const row& r : rows) {
    mpeg2VideoInfo info;
    info.FrameRateNumer = r.numer;
    info.FrameRateDenom = r.denom;
    info.FrameRate = r.rate;
    const std::optional<double> got = mpegVideoTimeCodeSeconds(r.text, info);
    // Both sides must agree on having a value before either is read, since r.want is dereferenced
    // below. A disagreement ends the whole test, so later rows are then not run.
    ASSERT_EQ(got.has_value(), r.want.has_value()) << r.text;
    if (got) {
      EXPECT_NEAR(*got, *r.want, 1e-9) << r.text;
    }
  }
}

TEST(VideoReportTest, MPEGVideoSequenceValues) {
  mpeg2VideoInfo info;
  info.MaxBitRateKbps = 9800;
  info.BufferSize = 1835008;
  info.GOPDropFrame = true;
  info.TimeCode = "00:00:10:05";
  info.TimeCodeSource = "Group of pictures header";
  info.FrameRate = 25;
  info.AspectRatio = "16:9";
  EXPECT_EQ(fieldList(mpegVideoBufferFields(info)),
            "BitRate_Maximum=9800000|Maximum bit rate=9 800 kb/s; BufferSize=1835008|=");
  // This writer gives a delay of 0.000 even though a time code is set; the 10.200 below, 10 +
  // 5/25, comes from the time code writer.
  EXPECT_EQ(fieldList(mpegVideoDropFrameFields(info)),
            "Delay_Original=0.000|=; Delay_Original_Source=Stream|=; Delay_DropFrame=Yes|=; "
            "Delay_Original_DropFrame=Yes|=");
  EXPECT_EQ(fieldList(mpegVideoTimeCodeFields(info, {.textOnly = true})),
            "=|Time code of first frame=00:00:10:05; Delay_Original=10.200|=; Delay_Original_Source=Stream|=; "
            "=|Time code source=Group of pictures header");
  const std::vector<videoReportField> structured = mpegVideoTimeCodeFields(info, {});
  ASSERT_EQ(structured.size(), 4u);
  EXPECT_EQ(structured.front().key, "TimeCode_FirstFrame");
  EXPECT_EQ(structured.back().key, "TimeCode_Source");
  // The pixel ratio is the display ratio over the frame ratio: (16/9) / (720/576) = 1.778 / 1.25 =
  // 1.422. With a width of 0, as in the next check, it is left out.
  EXPECT_EQ(fieldList(mpegVideoAspectFields(info, 720, 576, {.textOnly = true})),
            "=|Display aspect ratio=16:9; PixelAspectRatio=1.422|=");
  EXPECT_EQ(fieldList(mpegVideoAspectFields(info, 0, 576, {})), "DisplayAspectRatio=1.778|Display aspect ratio=16:9");
  info = {};
  for (const auto& fields : {mpegVideoBufferFields(info), mpegVideoDropFrameFields(info),
                             mpegVideoTimeCodeFields(info, {}), mpegVideoAspectFields(info, 720, 576, {})}) {
    EXPECT_TRUE(fields.empty()) << fieldList(fields);
  }
}

TEST(VideoReportTest, AVCHRDAndStoredSize) {
  struct hrdRow {
    const char* name;
    int64_t nal, vcl, buffer;
    std::string want;
  };
  const hrdRow hrd[] = {
      {"both HRDs", 30000000, 25000000, 30000000, "BitRate_Maximum=40000000|=; BufferSize=30000000 / 25000000|="},
      {"one HRD", 30000000, 0, 30000000, "BitRate_Maximum=40000000|=; BufferSize=30000000|="},
      {"none", 0, 0, 0, "BitRate_Maximum=40000000|="},
  };
  for (const hrdRow& r : hrd) {
    h264SPSInfo sps;
    sps.BitRate = 40000000;
    sps.HasBitRate = true;
    // A 0 in the table means absent, so the Has flags for the buffer sizes are derived from the
    // numbers. With both present they are joined as NAL / VCL.
    sps.BufferSizeNAL = r.nal;
    sps.HasBufferSizeNAL = r.nal > 0;
    sps.BufferSizeVCL = r.vcl;
    sps.HasBufferSizeVCL = r.vcl > 0;
    sps.BufferSize = r.buffer;
    sps.HasBufferSize = r.buffer > 0;
    EXPECT_EQ(fieldList(avcHRDFields(sps)), r.want) << r.name;
  }
  struct sizeRow {
    const char* name;
    uint64_t width, height;
    videoCodedSize coded;
    std::string want;
  };
  // With macroblocks set and no coded size, the picture is rounded up to multiples of 16: 1366 to
  // 86 * 16 = 1376 and 1080 to 68 * 16 = 1088. A side equal to the shown one is left out, like the
  // width 1920. A coded size counts even without macroblocks, as 496 shows.
  const sizeRow sizes[] = {
      {"AVC from the picture alone", 1366, 1080, {.macroblocks = true}, "Stored_Width=1376|=; Stored_Height=1088|="},
      {"AVC coded size", 1920, 1080, {.width = 1920, .height = 1088, .macroblocks = true}, "Stored_Height=1088|="},
      {"AVC coded as shown", 1440, 1088, {.width = 1440, .macroblocks = true}, ""},
      {"not in macroblocks", 1366, 1080, {}, ""},
      {"a coded height", 720, 480, {.height = 496}, "Stored_Height=496|="},
  };
  for (const sizeRow& r : sizes)
    EXPECT_EQ(fieldList(videoStoredSizeFields(r.width, r.height, r.coded)), r.want) << r.name;
}

TEST(VideoReportTest, StreamProbeSequenceFields) {
  videoStreamFacts vc1;
  EXPECT_TRUE(vc1SequenceFields(vc1).empty());
  vc1.vc1Parsed = true;
  vc1.vc1Profile = "Advanced";
  vc1.vc1Level = 3;
  vc1.vc1PixelAspectRatio = 1.0;
  vc1.vc1BufferSize = 1000;
  vc1.vc1FrameRateNum = 24000;
  vc1.vc1FrameRateDen = 1001;
  // The expected start is built by vc1Fields itself, so this checks that the sequence writer puts
  // out the same fields first and then adds its own; a change inside vc1Fields alone need not fail
  // here.
  const std::string read = fieldList(vc1Fields({"Advanced", 3, "", "", 1000}, false));
  EXPECT_EQ(fieldList(vc1SequenceFields(vc1)),
            read + "; PixelAspectRatio=1.000|=; BufferSize=1000|=; FrameRate_Num=24000|=; FrameRate_Den=1001|=");

  hevcHDRInfo hdr;
  hdr.masteringPrimaries = "Display P3";
  hdr.hasMastering = true;
  // Zero is a real value once hasMastering is set: the check further down wants a maximum of 0 in
  // the list, not a missing field.
  hdr.masteringLuminanceMin = 0;
  hdr.masteringLuminanceMax = 0;
  hdr.maxCLL = 1000;
  hdr.timeCode = "01:00:00:00";
  const std::vector<videoReportField> hevc = hevcStreamFields(hdr);
  // The HDR10 values carry their text lines, as in every container; their sources and the time
  // code are structured only.
  for (const videoReportField& f : hevc) {
    const bool line = f.key == "HDR_Format" || f.key == "MasteringDisplay_ColorPrimaries" ||
                      f.key == "MasteringDisplay_Luminance" || f.key == "MaxCLL";
    // The four keys above must have both label and text, and any other key must lack at least one,
    // so a new text line in the writer has to be added to that condition.
    EXPECT_EQ(!f.label.empty() && !f.text.empty(), line) << f.key;
  }
  ASSERT_FALSE(hevc.empty());
  EXPECT_EQ(hevc.front().key, "HDR_Format");  // named by the primaries alone
  EXPECT_EQ(hevc.front().text, "SMPTE ST 2086, HDR10 compatible");
  const std::string list = fieldList(hevc);
  // The closing bar pins the end of the value: 0 may not become 0.0000, nor may 1000 carry a unit.
  EXPECT_NE(list.find("MasteringDisplay_Luminance_Max=0|"), std::string::npos) << list;
  EXPECT_NE(list.find("MaxCLL=1000|"), std::string::npos) << list;
  EXPECT_EQ(hevc.back().key + "=" + hevc.back().value, "TimeCode_FirstFrame=01:00:00:00");
}

}  // namespace
}  // namespace pomex::darodirar::analyser
