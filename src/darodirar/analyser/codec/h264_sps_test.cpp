/*
 * Checks the H.264 parsers by building NAL units from parameter structs, parsing them, and
 * comparing the resulting record or the report fields made from it. Cases start from the builders'
 * defaults and change the few values under test, so expected numbers such as 1920 coded columns or
 * 4 reference frames rest on those defaults. Short hand-written byte strings cover cut input, and
 * the last test checks the colour and level texts.
 */
#include "darodirar/analyser/codec/h264_sps.h"

#include <gtest/gtest.h>

#include "darodirar/analyser/codec/video_names.h"
#include "testing/h264_builders.h"

namespace pomex::darodirar::analyser {
namespace {

using namespace testing::videotest;

std::string h264FieldText(const std::vector<Field>& fields, std::string_view label) {
  for (const Field& f : fields) {
    if (f.Name == label) return f.Value;
  }
  return "<none>";
}

TEST(H264SPS, SizesAndCropping) {
  struct Case {
    const char* name;
    SPSParams p;
    uint64_t coded_height, height, width;
  };
  SPSParams progressive;
  progressive.crop = true;
  // The default 1088 lines lose 4 units of 2 lines, which leaves 1080.
  progressive.crop_bottom = 4;
  SPSParams interlaced = progressive;
  interlaced.frame_mbs_only = false;
  // 34 units of 32 lines make 1088 again; the crop unit is now 4 lines, so an offset of 2 takes
  // the same 8.
  interlaced.height_map_units_minus1 = 33;
  interlaced.crop_bottom = 2;
  SPSParams mono;
  mono.chroma_format_idc = 0;
  mono.frame_mbs_only = false;
  mono.height_map_units_minus1 = 33;
  mono.crop = true;
  // Without chroma the unit is 1 line, doubled for field coding, so one unit of top crop leaves
  // 1086.
  mono.crop_top = 1;
  SPSParams side = progressive;
  side.crop_bottom = 0;
  side.crop_left = 8;  // 4:2:0 crops two columns per unit
  SPSParams whole = progressive;
  whole.crop_bottom = 0;
  whole.crop_right = 960;  // as wide as the picture: not applied
  const Case cases[] = {
      {"progressive 1080", progressive, 1088, 1080, 1920},
      {"field-coded 1080", interlaced, 1088, 1080, 1920},
      {"monochrome interlaced", mono, 1088, 1086, 1920},
      {"left crop", side, 1088, 1088, 1904},
      {"crop as wide as the picture", whole, 1088, 1088, 1920},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const h264SPSInfo sps = parseH264SPS(SPSNAL(c.p));
    EXPECT_EQ(sps.CodedWidth, 1920u);
    EXPECT_EQ(sps.CodedHeight, c.coded_height);
    EXPECT_EQ(sps.Height, c.height);
    EXPECT_EQ(sps.Width, c.width);
    EXPECT_TRUE(sps.HasScanType);
  }
  EXPECT_EQ(parseH264SPS(SPSNAL(mono)).ChromaFormat, "4:0:0");
}

TEST(H264SPS, ScanTypeFields) {
  SPSParams p;
  p.frame_mbs_only = false;
  p.mbaff = true;
  const h264SPSInfo sps = parseH264SPS(SPSNAL(p));
  EXPECT_TRUE(sps.MBAFF);
  EXPECT_FALSE(sps.Progressive);
  const std::vector<Field> f = buildH264Fields("High", "L4.1", std::nullopt, false, true, sps);
  EXPECT_EQ(h264FieldText(f, "Scan type"), "MBAFF");
  EXPECT_EQ(h264FieldText(f, "Scan order"), "TFF");
  p.mbaff = false;
  EXPECT_EQ(h264FieldText(buildH264Fields("High", "", std::nullopt, false, true, parseH264SPS(SPSNAL(p))), "Scan type"),
            "Interlaced");
}

TEST(H264SPS, DataEndingAfterTheLevel) {
  struct Case {
    uint8_t profile;
    const char* chroma;
  };
  // Profile 77 reads no chroma code and keeps the inferred 4:2:0, while profile 100 reads one from
  // the ended reader, gets 0 and so 4:0:0.
  for (const Case c : {Case{77, "4:2:0"}, Case{100, "4:0:0"}}) {
    const Bytes nal = {0x67, c.profile, 0x00, 40};
    const h264SPSInfo sps = parseH264SPS(nal);
    EXPECT_TRUE(sps.HasScanType);
    EXPECT_EQ(sps.ChromaFormat, c.chroma);
    // The ended reader gives 0 for both size codes, so each side becomes (0 + 1) * 16.
    EXPECT_EQ(sps.CodedWidth, 16u);
    EXPECT_EQ(sps.CodedHeight, 16u);
    EXPECT_FALSE(sps.Progressive);
    EXPECT_EQ(sps.BitDepth, 8);
    EXPECT_EQ(h264FieldText(buildH264Fields("Main", "", std::nullopt, false, true, sps), "Scan type"), "Interlaced");
  }
}

TEST(H264SPS, VUIFields) {
  SPSParams p;
  p.vui = true;
  p.aspect_ratio_idc = 255;
  p.sar_width = 4;
  // An extended ratio with a zero side is refused, which leaves the 1:1 default and HasSAR false.
  p.sar_height = 0;
  p.timing = true;
  p.pic_struct = true;
  p.video_signal = true;
  p.video_format = 2;
  p.full_range = true;
  p.colour_description = true;
  p.primaries = 9;
  p.transfer = 16;
  p.matrix = 9;
  p.chroma_loc = 2;
  h264SPSInfo sps = parseH264SPS(SPSNAL(p));
  EXPECT_FALSE(sps.HasSAR);
  EXPECT_EQ(sps.SARWidth, 1u);
  EXPECT_EQ(sps.SARHeight, 1u);
  EXPECT_DOUBLE_EQ(sps.FrameRate, 48000.0 / 2002.0);
  EXPECT_TRUE(sps.PicStructPresent);
  EXPECT_EQ(sps.ColorRange, "Full");
  EXPECT_EQ(sps.ColorPrimaries, "BT.2020");
  EXPECT_EQ(sps.TransferCharacteristics, "PQ");
  EXPECT_EQ(sps.MatrixCoefficients, "BT.2020 non-constant");
  EXPECT_EQ(sps.ChromaSampleLoc, 2);
  // scan_first is false here, so "Scan type" is expected behind the colour fields; the comparison
  // below covers order as well as content.
  const std::vector<Field> f = buildH264Fields("High", "L4.1", true, true, false, sps);
  const std::vector<Field> want = {
      {"Format profile", "High@L4.1"},
      {"Color space", "YUV"},
      {"Chroma subsampling", "4:2:0"},
      {"Chroma subsampling position", "Type 2"},
      {"Bit depth", "8 bits"},
      {"Standard", "NTSC"},
      {"Color range", "Full"},
      {"Color primaries", "BT.2020"},
      {"Transfer characteristics", "PQ"},
      {"Matrix coefficients", "BT.2020 non-constant"},
      {"Scan type", "Progressive"},
      {"Format settings, Reference frames", "4 frames"},
      {"Format settings, CABAC", "Yes"},
      {"Format settings", "CABAC / 4 Ref Frames"},
  };
  EXPECT_EQ(f, want);

  // Code 14 comes from the table as 4:3. Zero units must not be used as a divisor: the rate stays
  // 0 while the fixed-rate flag is still noted.
  p.aspect_ratio_idc = 14;
  p.num_units_in_tick = 0;
  sps = parseH264SPS(SPSNAL(p));
  EXPECT_TRUE(sps.HasSAR);
  EXPECT_EQ(sps.SARWidth, 4u);
  EXPECT_EQ(sps.SARHeight, 3u);
  EXPECT_EQ(sps.FrameRate, 0);
  EXPECT_TRUE(sps.HasFixedFrameRate);
}

TEST(H264SPS, HRDMerge) {
  HRDParams nal;
  nal.cpb_size_scale = 0;
  // Values are stored as size / 16 - 1 and rate / 64 - 1, the reverse of the shifts by 4 and 6
  // that a scale of 0 gives.
  nal.cpb_size_value_minus1 = 30000000 / 16 - 1;
  nal.bit_rate_value_minus1 = 40000000 / 64 - 1;
  nal.cbr = true;
  HRDParams vcl;
  vcl.cpb_size_value_minus1 = 25000000 / 16 - 1;
  vcl.bit_rate_value_minus1 = 20000000 / 64 - 1;
  SPSParams p;
  p.vui = true;
  p.nal_hrd = nal;
  p.vcl_hrd = vcl;
  h264SPSInfo sps = parseH264SPS(SPSNAL(p));
  EXPECT_EQ(sps.BufferSize, 30000000);
  EXPECT_EQ(sps.BufferSizeNAL, 30000000);
  EXPECT_EQ(sps.BufferSizeVCL, 25000000);
  EXPECT_EQ(sps.BitRate, 40000000);
  EXPECT_TRUE(sps.BitRateCBR);
  EXPECT_TRUE(sps.CpbDpbDelaysPresent);
  // The removal delay length is coded minus one and the time offset length is not, so equal
  // results come from 23 and 24 in the stream.
  EXPECT_EQ(sps.CpbRemovalDelayLength, 24);
  EXPECT_EQ(sps.TimeOffsetLength, 24);
  // Without the NAL block, VCL fills both general values and BufferSizeNAL stays unset.
  p.nal_hrd.reset();
  sps = parseH264SPS(SPSNAL(p));
  EXPECT_EQ(sps.BufferSize, 25000000);
  EXPECT_TRUE(sps.HasBufferSize);
  EXPECT_FALSE(sps.HasBufferSizeNAL);
  EXPECT_EQ(sps.BitRate, 20000000);
  EXPECT_FALSE(sps.BitRateCBR);
}

TEST(H264SPS, SampleAspectRatioTable) {
  EXPECT_FALSE(h264SARFromIDC(0).ok);
  EXPECT_FALSE(h264SARFromIDC(17).ok);
  const h264SAR anamorphic = h264SARFromIDC(13);
  EXPECT_EQ(anamorphic.width, 160u);
  EXPECT_EQ(anamorphic.height, 99u);
  EXPECT_EQ(h264SARFromIDC(16).width, 2u);
}

TEST(H264SPS, ConfigurationRecord) {
  SPSParams p;
  p.crop = true;
  p.crop_bottom = 4;
  const Bytes sps = SPSNAL(p);
  const Bytes pps = PPSNAL(true);
  const avcConfigDetails d = parseAVCConfigDetails(AVCConfigRecord(sps, pps, 100, 41));
  EXPECT_EQ(d.profile, "High");
  EXPECT_EQ(h264FieldText(d.fields, "Format profile"), "High@L4.1");
  EXPECT_EQ(d.sps.Height, 1080u);
  EXPECT_EQ(d.sps.CodedHeight, 1088u);
  EXPECT_EQ(d.config.nalLengthSize, 4);
  ASSERT_TRUE(d.config.cabac.has_value());
  EXPECT_TRUE(*d.config.cabac);
  // Both sets are expected as they went in, NAL header included, each behind a four-byte start
  // code.
  EXPECT_EQ(d.config.parameterSets, Concat({{0, 0, 0, 1}, sps, {0, 0, 0, 1}, pps}));

  // Constrained Baseline from the SPS's constraint_set1_flag; Progressive High only in the field.
  SPSParams base;
  base.profile_idc = 66;
  base.constraints = 0x40;
  // Level 30 loses its zero and reads "L3"; CABAC off leaves the reference frames alone in "Format
  // settings".
  const avcConfigDetails b = parseAVCConfigDetails(AVCConfigRecord(SPSNAL(base), PPSNAL(false), 66, 30));
  EXPECT_EQ(b.profile, "Constrained Baseline");
  EXPECT_EQ(h264FieldText(b.fields, "Format profile"), "Constrained Baseline@L3");
  EXPECT_EQ(h264FieldText(b.fields, "Format settings"), "4 Ref Frames");
  SPSParams high;
  high.constraints = 0x08;
  // Level 0 has no text, so the field has no "@" part.
  const avcConfigDetails h = parseAVCConfigDetails(AVCConfigRecord(SPSNAL(high), pps, 100, 0));
  EXPECT_EQ(h.config.profile, "High");
  EXPECT_EQ(h264FieldText(h.fields, "Format profile"), "Progressive High");

  // Profile 118 has no name but its SPS is decoded with the chroma syntax.
  SPSParams mvc;
  mvc.profile_idc = 118;
  mvc.chroma_format_idc = 2;
  const avcConfigDetails m = parseAVCConfigDetails(AVCConfigRecord(SPSNAL(mvc), pps, 118, 40));
  EXPECT_EQ(h264FieldText(m.fields, "Format profile"), "<none>");
  EXPECT_EQ(m.sps.ChromaFormat, "4:2:2");

  // Two SPS entries: the PPS count follows the second.
  Bytes two = {1, 100, 0, 41, 0xFF, 0xE2};
  // 0xE2 carries a count of 2 in its low five bits, so both entries must be stepped over to find
  // the PPS.
  for (int i = 0; i < 2; ++i) {
    two.push_back(0);
    two.push_back(static_cast<uint8_t>(sps.size()));
    two.insert(two.end(), sps.begin(), sps.end());
  }
  two.insert(two.end(), {1, 0, static_cast<uint8_t>(pps.size())});
  two.insert(two.end(), pps.begin(), pps.end());
  EXPECT_TRUE(parseAVCConfigDetails(two).config.cabac.value_or(false));

  // Six bytes are one short of the smallest record accepted, so nothing is built.
  EXPECT_TRUE(parseAVCConfigDetails(Bytes{1, 100, 0, 41, 0xFF, 0xE1}).fields.empty());
  // An SPS entry that runs past the record is skipped.
  const avcConfigDetails cut = parseAVCConfigDetails(Bytes{1, 100, 0, 41, 0xFF, 0xE1, 0x00, 0x40, 0x67});
  // The length 0x40 asks for 64 bytes where one is left; out.sps stays zero and the walk ends past
  // the record, so no PPS is found either.
  EXPECT_EQ(cut.sps.CodedWidth, 0u);
  EXPECT_FALSE(cut.config.cabac.has_value());
}

TEST(H264SPS, CABACFlag) {
  EXPECT_FALSE(parseH264PPSCabac(Bytes{0x68}).cabac);
  EXPECT_TRUE(parseH264PPSCabac(Bytes{0x68}).ok);
  EXPECT_TRUE(parseH264PPSCabac(PPSNAL(true)).cabac);
  EXPECT_FALSE(parseH264PPSCabac(PPSNAL(false)).cabac);
  // The zero record has no reference frames, so with CABAC off the combined field is left out.
  h264SPSInfo none;
  const std::vector<Field> f = buildH264Fields("Main", "L3", false, false, true, none);
  EXPECT_EQ(h264FieldText(f, "Format settings, CABAC"), "No");
  EXPECT_EQ(h264FieldText(f, "Format settings"), "<none>");
}

TEST(VideoNames, ColourAndLevelTexts) {
  EXPECT_EQ(matroskaColorPrimariesName(12), "");
  EXPECT_EQ(matroskaColorPrimariesName(10), "SMPTE ST 428-1");
  EXPECT_EQ(matroskaTransferName(18), "HLG");
  EXPECT_EQ(matroskaTransferName(19), "");
  EXPECT_EQ(matroskaMatrixName(4), "FCC");
  EXPECT_EQ(matroskaMatrixName(UINT64_MAX), "");
  // Levels are tenths: 41 is 4.1, 40 drops the zero, and 0 gives no text.
  EXPECT_EQ(formatAVCLevel(0), "");
  EXPECT_EQ(formatAVCLevel(40), "L4");
  EXPECT_EQ(formatAVCLevel(41), "L4.1");
  EXPECT_EQ(formatAVCLevel(9), "L0.9");
}

}  // namespace
}  // namespace pomex::darodirar::analyser
