/*
 * Checks the MPEG-4 Visual parser and the DVB subtitle reader, first on data built bit by bit here
 * and then on files made with ffmpeg, where ffprobe gives values to compare with. mpeg4VOL,
 * mpeg4VOP and mpeg4UserData each return one unit with its start code, and mpeg4Join strings them
 * into a stream. dvbPayload gathers segments behind two leading bytes, and consumeDVBSubtitle is
 * called payload by payload on one state, so a test can see what a later payload changes.
 */
#include <gtest/gtest.h>

#include "darodirar/analyser/codec/codec_support_test.h"
#include "darodirar/analyser/codec/dvb_subtitle.h"
#include "darodirar/analyser/codec/mpeg4_visual.h"

namespace pomex::darodirar::analyser {
namespace {

using codectest::ProbeBitWriter;
using codectest::ProbeBytes;

// The defaults give a progressive layer of 176x144 with 25 ticks per second and the optional parts
// left out.
struct mpeg4VOLSpec {
  int verid = 1;  // 1: no object layer identifier
  int chroma = -1;  // vol_control_parameters with this chroma_format when set
  // Rate and buffer are written just when both chroma and firstRate are set; a firstRate of 0
  // counts as set.
  int firstRate = -1, latterRate = 0, firstBuffer = 0, latterBuffer = 0;
  int resolution = 25;
  int interlaced = 0;
  int sprite = 0;
  int quantType = 0;
  std::vector<int> intra;     // loaded when not empty (0 ends it)
  std::vector<int> nonIntra;  // loaded when not empty
  int quarter = 0;
};

ProbeBytes mpeg4VOL(const mpeg4VOLSpec& s) {
  ProbeBitWriter w;
  w.Bits(1, 0).Bits(8, 1);
  if (s.verid != 1) {
    // Two later fields depend on this version: when it is not 1, the sprite code is 2 bits wide
    // and the quarter-sample bit exists.
    w.Bits(1, 1).Bits(4, s.verid).Bits(3, 1);
  } else {
    w.Bits(1, 0);
  }
  w.Bits(4, 1);
  w.Bit(s.chroma >= 0);
  if (s.chroma >= 0) {
    w.Bits(2, s.chroma).Bits(1, 0).Bit(s.firstRate >= 0);
    if (s.firstRate >= 0) {
      // Each number is split into two parts with marker bits between them, so that a run of zeros
      // cannot look like a start code.
      w.Bits(15, s.firstRate).Bits(1, 1).Bits(15, s.latterRate).Bits(1, 1).Bits(15, s.firstBuffer).Bits(1, 1);
      w.Bits(3, s.latterBuffer).Bits(11, 0).Bits(1, 1).Bits(15, 0).Bits(1, 1);
    }
  }
  w.Bits(2, 0).Bits(1, 1).Bits(16, s.resolution).Bits(1, 1).Bits(1, 0);
  w.Bits(1, 1).Bits(13, 176).Bits(1, 1).Bits(13, 144).Bits(1, 1);
  w.Bits(1, s.interlaced).Bits(1, 1);
  // Sprite 2 needs two bits, so a spec with sprite 2 must also set verid to something other than
  // 1.
  w.Bits(s.verid == 1 ? 1 : 2, s.sprite);
  if (s.sprite == 1) {
    for (int i = 0; i < 4; ++i) w.Bits(13, 0).Bits(1, 1);
  }
  if (s.sprite == 1 || s.sprite == 2) w.Bits(6, 1).Bits(2, 0).Bits(1, 0);
  if (s.sprite == 1) w.Bits(1, 0);
  w.Bits(1, 0).Bits(1, s.quantType);
  if (s.quantType) {
    // The load bit is followed by the raw values; a list shorter than 64 must end with its own 0.
    w.Bit(!s.intra.empty());
    for (int v : s.intra) w.Bits(8, v);
    w.Bit(!s.nonIntra.empty());
    for (int v : s.nonIntra) w.Bits(8, v);
  }
  if (s.verid != 1) w.Bits(1, s.quarter);
  w.Bits(1, 1).AlignZero();
  ProbeBytes out = {0, 0, 1, 0x20};
  out.insert(out.end(), w.Data().begin(), w.Data().end());
  return out;
}

// A VOP of a coding type with the field order bit, for a layer of the given resolution.
ProbeBytes mpeg4VOP(int type, int tff, int resolution = 25, bool coded = true) {
  ProbeBitWriter w;
  // The time increment is as wide as resolution - 1 needs: 24 takes 5 bits. A resolution of
  // another width than the layer's moves the field order bit for the reader.
  w.Bits(2, type).Bits(1, 0).Bits(1, 1).Bits(bitLength(resolution - 1), 3).Bits(1, 1).Bit(coded);
  if (type == 1) w.Bits(1, 0);
  // The field order bit is written even for an uncoded VOP, so a test can show that it is not used
  // there.
  w.Bits(3, 0).Bits(1, tff).Bits(8, 0xAA).AlignZero();
  ProbeBytes out = {0, 0, 1, 0xB6};
  out.insert(out.end(), w.Data().begin(), w.Data().end());
  return out;
}

ProbeBytes mpeg4Join(std::initializer_list<ProbeBytes> parts) {
  ProbeBytes out;
  for (const ProbeBytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

ProbeBytes mpeg4UserData(const std::string& text) {
  ProbeBytes out = {0, 0, 1, 0xB2};
  out.insert(out.end(), text.begin(), text.end());
  return out;
}

TEST(MPEG4VisualTest, LayerFields) {
  {
    mpeg4VOLSpec s;
    s.verid = 2;
    s.sprite = 2;
    s.quantType = 1;
    s.quarter = 1;
    const auto v = parseMPEG4Visual(mpeg4Join({{0, 0, 1, 0xB0, 0xF5}, mpeg4VOL(s)}));
    EXPECT_EQ(v.Profile, "Advanced Simple@L5");
    EXPECT_EQ(v.GMC, "1 warppoint");
    EXPECT_EQ(v.Matrix, "Default (MPEG)");
    EXPECT_EQ(v.QPel, true);
  }
  {
    mpeg4VOLSpec s;
    s.quantType = 1;
    s.nonIntra = {20, 0};
    const auto v = parseMPEG4Visual(mpeg4VOL(s));
    EXPECT_EQ(v.Matrix, "Custom");
    // Just the second matrix was loaded, so Matrix turns to Custom while no data is given.
    EXPECT_EQ(v.MatrixData, "");
    EXPECT_EQ(v.QPel, false);
  }
  {
    mpeg4VOLSpec s;
    s.quantType = 1;
    // The 0 ends a list, and the last value before it fills the matrix up to 64 entries: 8 once
    // and then 16 for the other 63, shown in hex as 08 and 10.
    s.intra = {8, 16, 0};
    s.nonIntra = {17, 0};
    const auto v = parseMPEG4Visual(mpeg4VOL(s));
    std::string intra = "08";
    std::string nonIntra;
    for (int i = 0; i < 63; ++i) intra += "10";
    for (int i = 0; i < 64; ++i) nonIntra += "11";
    EXPECT_EQ(v.MatrixData, intra + " / " + nonIntra);
  }
  {
    mpeg4VOLSpec s;
    s.chroma = 1;
    s.firstRate = 0;
    s.latterRate = 2500;
    s.firstBuffer = 1;
    s.latterBuffer = 2;
    const auto v = parseMPEG4Visual(mpeg4VOL(s));
    // The low part of the rate counts units of 400 bit/s: 2500 * 400 = 1000000.
    EXPECT_EQ(v.BitRateNominal, 1000000);
    // The low part of the buffer size has 3 bits, so the first part weighs 8: 1 * 8 + 2 = 10 units
    // of 2048, or 20480.
    EXPECT_EQ(v.BufferSize, (8 + 2) * 2048);
    EXPECT_EQ(v.ChromaSubsampling, "4:2:0");
  }
  EXPECT_EQ(mapMPEG4Profile(0xF4), "");
  EXPECT_EQ(mapMPEG4Profile(0x09), "Simple@L0b");
  EXPECT_EQ(bitLength(0), 0);
  EXPECT_EQ(bitLength(24), 5);
  EXPECT_EQ(mapMPEG4Chroma(2), "4:2:2");
}

TEST(MPEG4VisualTest, VOPsUserDataAndDefaults) {
  mpeg4VOLSpec s;
  s.interlaced = 1;
  // A VOP before the layer only counts for B runs; an uncoded VOP gives no field order.
  const ProbeBytes data = mpeg4Join({mpeg4VOP(2, 1), mpeg4VOL(s), mpeg4VOP(0, 0, 25, false), mpeg4VOP(0, 0), mpeg4VOP(2, 1),
                                mpeg4VOP(2, 1), mpeg4VOP(1, 1), mpeg4UserData("DivX503b1393p"),
                                mpeg4UserData("DivX503b1393\r\n")});
  const auto v = parseMPEG4Visual(data);
  EXPECT_EQ(v.ScanType, "Interlaced");
  // The VOP before the layer and the uncoded one are passed over; the first coded one carries 0,
  // and the later ones with 1 do not change the order.
  EXPECT_EQ(v.ScanOrder, "BFF");
  // The data holds three B-VOPs, but I-VOPs part the first from the other two, and the run of two
  // is the result.
  EXPECT_EQ(v.BVOPCount, 2);
  EXPECT_EQ(v.BVOP, true);
  // The p shows up as PackedBitstream, and neither it nor the line end stays in the name.
  EXPECT_EQ(v.WritingLibrary, "DivX503b1393");
  EXPECT_TRUE(v.PackedBitstream);

  mpeg4VOLSpec p;
  const auto prog = parseMPEG4Visual(mpeg4Join({mpeg4VOL(p), mpeg4VOP(0, 1), mpeg4VOP(1, 1)}));
  // A progressive layer gives no order although both VOPs carry a 1 at that place.
  EXPECT_EQ(prog.ScanOrder, "");
  EXPECT_EQ(prog.ScanType, "Progressive");

  const auto none = parseMPEG4Visual(ProbeBytes{1, 2, 3});
  EXPECT_EQ(none.Profile, "");
  EXPECT_EQ(none.BVOP, false);
  EXPECT_EQ(none.GMC, "No warppoints");
  EXPECT_EQ(none.Matrix, "Default (H.263)");
  EXPECT_EQ(none.ChromaSubsampling, "4:2:0");
  EXPECT_EQ(none.ColorSpace, "YUV");
  EXPECT_EQ(none.BitDepth, "8 bits");
  EXPECT_EQ(none.ScanType, "Progressive");
  EXPECT_EQ(findMPEG4StartCodes(ProbeBytes{0, 0, 1}).size(), 0u);
}

TEST(MPEG4VisualTest, VOPCutBeforeItsFieldOrderGivesNone) {
  // An I-VOP of a layer with time resolution 2 (a 1-bit increment): vop_coding_type 00,
  // modulo_time_base 0, marker, increment, marker, vop_coded 1 (7 bits), intra_dc_vlc_thr
  // (3 bits), then top_field_first at bit 10.
  const ProbeBytes whole = {0x1E, 0x20};
  const auto order = parseMPEG4VOPTopFieldFirst(whole, 2, 0);
  EXPECT_TRUE(order.ok);
  EXPECT_TRUE(order.topFieldFirst);
  // The same VOP cut after its first byte: the field order bit is not in the data, so there is
  // no order (not a bottom-field-first read from the zeros past the end).
  const ProbeBytes cut = {0x1E};
  EXPECT_FALSE(parseMPEG4VOPTopFieldFirst(cut, 2, 0).ok);
}

TEST(MPEG4VisualTest, XviDEncoderAgreesWithFFprobe) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
    const char* profile;
    bool bvop;
    bool qpel;
    const char* matrix;
    const char* scanType;
  };
  const Case cases[] = {
      {"sp.m4v", {}, "Simple Profile", false, false, "Default (H.263)", "Progressive"},
      {"asp_b.m4v", {"-bf", "2"}, "Advanced Simple Profile", true, false, "Default (H.263)", "Progressive"},
      {"asp_qpel.m4v", {"-bf", "1", "-flags", "+qpel"}, "Advanced Simple Profile", true, true, "Default (H.263)",
       "Progressive"},
      {"mpegquant.m4v", {"-mpeg_quant", "1"}, "Simple Profile", false, false, "Default (MPEG)", "Progressive"},
      {"interlaced.m4v", {"-flags", "+ildct+ilme", "-top", "1"}, "Simple Profile", false, false, "Default (H.263)",
       "Interlaced"},
  };
  for (const Case& c : cases) {
    // ffmpeg's own mpeg4 encoder writes the files, tagged XVID, which is why the writing library
    // starts with Lavc. 0.4 s at 25 frames per second make 10 frames.
    std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc=s=176x144:r=25:d=0.4", "-c:v", "mpeg4", "-vtag",
                                     "XVID"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {"-f", "m4v"});
    const ProbeBytes data = codectest::Encode(c.name, args);
    const auto probe = codectest::Probe(c.name);
    const auto v = parseMPEG4Visual(data);
    EXPECT_EQ(probe.at("profile"), c.profile) << c.name;
    // Cuts the 8 characters of the word Profile and its space, so Simple Profile becomes Simple
    // before the level is added.
    const std::string family = std::string(c.profile).substr(0, std::string(c.profile).size() - 8);
    EXPECT_EQ(v.Profile, family + "@L" + probe.at("level")) << c.name;
    EXPECT_EQ(v.BVOP, codectest::ProbeFrameTypes(c.name).find('B') != std::string::npos) << c.name;
    EXPECT_EQ(v.BVOP, c.bvop) << c.name;
    EXPECT_EQ(v.QPel, c.qpel) << c.name;
    EXPECT_EQ(v.Matrix, c.matrix) << c.name;
    EXPECT_EQ(v.ScanType, c.scanType) << c.name;
    EXPECT_TRUE(v.WritingLibrary.starts_with("Lavc")) << c.name;
    EXPECT_EQ(v.ChromaSubsampling, "4:2:0");
  }
  const auto tff = parseMPEG4Visual(codectest::Encode("interlaced.m4v", {}));
  EXPECT_EQ(tff.ScanOrder, "TFF");
}

// A DVB subtitle PES payload: data identifier, stream id, segments.
struct dvbPayload {
  ProbeBytes bytes = {0x20, 0x00};
  dvbPayload& Segment(uint8_t type, uint16_t page, const ProbeBytes& data) {
    // A segment is the sync byte 0x0F, its type, then page id and length in two bytes each, high
    // byte first, then the data.
    bytes.insert(bytes.end(), {0x0F, type, static_cast<uint8_t>(page >> 8), static_cast<uint8_t>(page),
                               static_cast<uint8_t>(data.size() >> 8), static_cast<uint8_t>(data.size())});
    bytes.insert(bytes.end(), data.begin(), data.end());
    return *this;
  }
  dvbPayload& Page(uint16_t page, std::vector<std::pair<uint16_t, uint16_t>> regions) {
    // A timeout of 10 and a version and state byte come before the regions, which take 6 bytes
    // each; their ids count up from 0 in list order.
    ProbeBytes d = {10, 0x04};
    uint8_t id = 0;
    for (auto [x, y] : regions) {
      d.insert(d.end(), {id++, 0xFF, static_cast<uint8_t>(x >> 8), static_cast<uint8_t>(x), static_cast<uint8_t>(y >> 8),
                         static_cast<uint8_t>(y)});
    }
    return Segment(0x10, page, d);
  }
  dvbPayload& Region(uint8_t id, uint16_t w, uint16_t h, int depthCode) {
    // The page is fixed at 1. The depth code starts at bit 2 of its byte, and three zero bytes
    // fill the region header up to 10.
    return Segment(0x11, 1, {id, 0x00, static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w), static_cast<uint8_t>(h >> 8),
                             static_cast<uint8_t>(h), static_cast<uint8_t>(depthCode << 2), 0, 0, 0});
  }
};

TEST(DVBSubtitleTest, Segments) {
  dvbSubtitleState s;
  dvbPayload p;
  p.bytes.insert(p.bytes.end(), {0x12, 0x34});  // garbage before the first sync byte
  p.Page(1, {{100, 400}, {100, 460}}).Region(0, 640, 80, 2).Region(1, 320, 60, 0).Region(2, 1, 1, 4);
  consumeDVBSubtitle(&s, p.bytes);
  EXPECT_EQ(s.dvbSubPageIDs, std::vector<uint16_t>({1}));
  EXPECT_EQ(s.dvbSubRegionX, std::vector<uint16_t>({100, 100}));
  EXPECT_EQ(s.dvbSubRegionY, std::vector<uint16_t>({400, 460}));
  EXPECT_EQ(s.dvbSubRegionIDs, std::vector<uint8_t>({0, 1, 2}));
  EXPECT_EQ(s.dvbSubRegionW, std::vector<uint16_t>({640, 320, 1}));
  // Code 2 means 4 bits; 0 and 4 are no known depth and give 0.
  EXPECT_EQ(s.dvbSubRegionDepth, std::vector<uint8_t>({4, 0, 0}));

  dvbPayload second;
  second.bytes[1] = 7;
  second.Page(2, {{0xF123, 5}});
  consumeDVBSubtitle(&s, second.bytes);
  EXPECT_EQ(s.dvbSubPageIDs, std::vector<uint16_t>({1}));
  // A coordinate has 12 bits, so the upper 4 of 0xF123 are dropped.
  EXPECT_EQ(s.dvbSubRegionX.back(), 0x123);
  EXPECT_EQ(s.dvbSubStreamID, 0);  // fixed once ids are recorded

  // A segment running past the payload ends the walk; earlier ones stay.
  dvbSubtitleState t;
  dvbPayload cut;
  cut.Region(5, 10, 10, 3);
  cut.Segment(0x11, 1, ProbeBytes(10, 0));
  // The second segment claims 10 data bytes and keeps 6.
  cut.bytes.resize(cut.bytes.size() - 4);
  consumeDVBSubtitle(&t, cut.bytes);
  EXPECT_EQ(t.dvbSubRegionIDs, std::vector<uint8_t>({5}));
  EXPECT_EQ(t.dvbSubRegionDepth, std::vector<uint8_t>({8}));
  // Another data identifier and a null state must both be without effect.
  consumeDVBSubtitle(&t, ProbeBytes{0x21, 0, 0x0F});
  consumeDVBSubtitle(nullptr, cut.bytes);
  EXPECT_EQ(t.dvbSubRegionIDs.size(), 1u);

  EXPECT_EQ(formatByteList(ProbeBytes{0, 1, 255}), "0 / 1 / 255");
  EXPECT_EQ(formatRepeatUint16(1, 3), "1 / 1 / 1");
  EXPECT_EQ(formatRepeatUint16(1, 0), "");
  EXPECT_EQ(formatRepeatByte(7, 1), "7");
  EXPECT_EQ(formatUint16List(std::vector<uint16_t>{}), "");
}

// A DVD sub-picture made by spumux from a PNG, re-encoded by ffmpeg's DVB subtitle encoder.
ProbeBytes dvbEncoderFixture() {
  // The static makes the tools run once per process; later calls return a copy of the same bytes.
  static const ProbeBytes ts = [] {
    const auto& dir = codectest::FixtureDir();
    codectest::Encode("sub.png", {"-f", "lavfi", "-i",
                                  "color=c=blue:s=200x60,drawbox=x=10:y=10:w=50:h=20:color=white:t=fill",
                                  "-frames:v", "1", "-pix_fmt", "rgb24"});
    codectest::Encode("menu.mpg", {"-f", "lavfi", "-i", "testsrc=s=720x576:r=25:d=2", "-target", "pal-dvd", "-an"});
    dir.WriteFile("spu.xml",
                  "<subpictures><stream><spu start=\"00:00:00.50\" end=\"00:00:01.50\" image=\"" +
                      dir.Join("sub.png").string() + "\" xoffset=\"100\" yoffset=\"400\"/></stream></subpictures>");
    ProcessResult result;
    // The paths go in as positional parameters, with sh as $0, so the shell does not split or
    // interpret them.
    testing::RunToolOk({"sh", "-c", "spumux -m dvd \"$1\" < \"$2\" > \"$3\"", "sh", dir.Join("spu.xml").string(),
                        dir.Join("menu.mpg").string(), dir.Join("withsub.mpg").string()},
                       &result);
    // A subtitle stream has few packets, so ffmpeg is told to probe far enough to find it.
    return codectest::Encode("sub.ts", {"-analyzeduration", "20M", "-probesize", "20M", "-i", "@withsub.mpg", "-map",
                                        "0:s:0", "-c:s", "dvbsub", "-f", "mpegts"});
  }();
  return ts;
}

TEST(DVBSubtitleTest, EncoderAgreesWithFFprobe) {
  const ProbeBytes ts = dvbEncoderFixture();
  const auto probe = codectest::Probe("sub.ts");
  EXPECT_EQ(probe.at("codec_name"), "dvb_subtitle");
  // 0xBD is private stream 1, which carries DVB subtitles.
  const auto payloads = codectest::TSPayloads(ts, 0xBD);
  ASSERT_FALSE(payloads.empty());
  EXPECT_EQ(static_cast<int64_t>(payloads.size()), codectest::ProbeInt(probe, "nb_read_packets"));
  dvbSubtitleState s;
  for (const ProbeBytes& p : payloads) consumeDVBSubtitle(&s, p);
  ASSERT_EQ(s.dvbSubPageIDs.size(), 1u);
  ASSERT_FALSE(s.dvbSubRegionIDs.empty());
  // The 200x60 image placed at 100,400 must come through both conversions with its size and
  // position unchanged.
  EXPECT_EQ(s.dvbSubRegionW[0], 200);
  EXPECT_EQ(s.dvbSubRegionH[0], 60);
  EXPECT_EQ(s.dvbSubRegionX[0], 100);
  EXPECT_EQ(s.dvbSubRegionY[0], 400);
  EXPECT_GT(s.dvbSubRegionDepth[0], 0);
}

}  // namespace
}  // namespace pomex::darodirar::analyser
