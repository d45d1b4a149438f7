/*
 * Drives the MPEG video parser, the caption scanners, the header byte counters and the XDS
 * collector with small streams built bit by bit, then with streams that ffmpeg encodes. A chained
 * stream builder appends start codes and payloads in call order, and a parse helper feeds the
 * bytes to a fresh parser in pieces of a chosen size before one of its two finishing calls. Many
 * cases feed the same facts cut at different places, because results must not depend on how the
 * bytes arrive. The encoder tests take their reference values from ffprobe, and they need a file
 * encoded before it is probed or read again.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "darodirar/analyser/codec/codec_support_test.h"
#include "darodirar/analyser/codec/eia608_xds.h"
#include "darodirar/analyser/codec/mpeg_video_captions.h"
#include "darodirar/analyser/codec/mpeg_video_header_bytes.h"
#include "darodirar/analyser/codec/mpeg_video_parser.h"

namespace pomex::darodirar::analyser {
namespace {

using codectest::ProbeBitWriter;
using codectest::ProbeBytes;

// Start codes with their payloads, appended in stream order.
class mpegVideoStream {
 public:
  // The payload is copied as it is, with no escaping, so a payload containing 00 00 01 would
  // itself be read as another start code. An empty payload gives a bare four-byte code, as End
  // uses.
  mpegVideoStream& Code(uint8_t code, const ProbeBytes& payload = {}) {
    bytes_.insert(bytes_.end(), {0, 0, 1, code});
    bytes_.insert(bytes_.end(), payload.begin(), payload.end());
    return *this;
  }
  // bitRate is in units of 400 bit/s and vbv in units of 2048 bytes. An empty matrix clears its
  // load flag and writes no values. The fixed fields and the first flag take 63 bits, so a loaded
  // intra matrix starts one bit before a byte boundary and the reader has to extract its 64 values
  // unaligned.
  mpegVideoStream& Sequence(int w, int h, int aspect, int rate, int bitRate = 12500, int vbv = 112,
                            const ProbeBytes& intra = {}, const ProbeBytes& nonIntra = {}) {
    ProbeBitWriter b;
    b.Bits(12, w).Bits(12, h).Bits(4, aspect).Bits(4, rate).Bits(18, bitRate).Bits(1, 1).Bits(10, vbv).Bits(1, 0);
    b.Bit(!intra.empty()).Octets(intra).Bit(!nonIntra.empty()).Octets(nonIntra).AlignZero();
    return Code(0xB3, b.Data());
  }
  // The leading 4-bit value 1 is what tells this extension from the others sharing code 0xB5. The
  // high-order size, bit-rate and buffer fields are written as zero, so the values in the sequence
  // header stand alone. The default chroma of 1 means 4:2:0.
  mpegVideoStream& SequenceExt(int pli, int progressive, int chroma = 1) {
    ProbeBitWriter b;
    b.Bits(4, 1).Bits(8, pli).Bits(1, progressive).Bits(2, chroma).Bits(2, 0).Bits(2, 0).Bits(12, 0).Bits(1, 1);
    b.Bits(8, 0).Bits(1, 0).Bits(2, 0).Bits(5, 0).AlignZero();
    return Code(0xB5, b.Data());
  }
  mpegVideoStream& DisplayExt(int format, int primaries, int transfer, int matrix) {
    ProbeBitWriter b;
    b.Bits(4, 2).Bits(3, format).Bits(1, 1).Bits(8, primaries).Bits(8, transfer).Bits(8, matrix);
    b.Bits(14, 720).Bits(1, 1).Bits(14, 576).AlignZero();
    return Code(0xB5, b.Data());
  }
  // The drop flag comes first and the closed flag follows the frame number. The single 1 between
  // minutes and seconds is the marker bit, and without it the seconds would be read one bit early.
  mpegVideoStream& GOP(int h, int m, int s, int f, bool closed, bool drop = false) {
    ProbeBitWriter b;
    b.Bits(1, drop).Bits(5, h).Bits(6, m).Bits(1, 1).Bits(6, s).Bits(6, f).Bits(1, closed).Bits(1, 0).AlignZero();
    return Code(0xB8, b.Data());
  }
  // A picture header, its coding extension and one slice.
  mpegVideoStream& Picture(int type, int vbvDelay = 0xFFFF, int intraDC = 0, int structure = 3, int tff = 1,
                           int rff = 0, int progressive = 0, size_t sliceBytes = 16) {
    // The temporal reference is 0 for each picture built here, so display order cannot be
    // recovered from it. P pictures carry one extra 4-bit motion field and B pictures two, which
    // makes the header 29 bits long for I, 33 for P and 37 for B before alignment.
    ProbeBitWriter b;
    b.Bits(10, 0).Bits(3, type).Bits(16, vbvDelay);
    if (type == 2 || type == 3) b.Bits(4, 0);
    if (type == 3) b.Bits(4, 0);
    b.AlignZero();
    Code(0x00, b.Data());
    ProbeBitWriter e;
    // Identifier 8 marks the picture coding extension. intraDC is the precision minus 8, so 0
    // means 8 bits and 2 means 10, and structure 3 is a frame picture. The five zero bits between
    // tff and rff are flags these tests leave clear.
    e.Bits(4, 8).Bits(16, 0xFFFF).Bits(2, intraDC).Bits(2, structure).Bits(1, tff).Bits(5, 0).Bits(1, rff);
    e.Bits(1, 0).Bits(1, progressive).Bits(1, 0).AlignZero();
    Code(0xB5, e.Data());
    // The filler 0x55 has no zero bytes, so a slice of whatever length cannot form a false start
    // code.
    return Code(0x01, ProbeBytes(sliceBytes, 0x55));
  }
  mpegVideoStream& End() { return Code(0xB7); }
  const ProbeBytes& Data() const { return bytes_; }

 private:
  ProbeBytes bytes_;
};

// A piece of 0 means the whole stream in one call. With empty data the step stays 0, but the loop
// condition fails at once, so there is no endless loop. freeze has to be set before the first
// consume to act on the whole stream, and ts selects which finish is returned.
mpeg2VideoInfo mpegVideoParse(const ProbeBytes& data, size_t piece = 0, bool ts = false, int freeze = 0) {
  mpeg2VideoParser p;
  p.intraFreezeAfterI = freeze;
  if (piece == 0) piece = data.size();
  for (size_t at = 0; at < data.size(); at += piece) {
    p.consume(std::span<const uint8_t>(data).subspan(at, std::min(piece, data.size() - at)));
  }
  return ts ? p.finalizeTS() : p.finalize();
}

TEST(MPEGVideoTest, SequenceAndExtensions) {
  mpegVideoStream s;
  s.Sequence(720, 576, 3, 3, 15000, 112).SequenceExt(0x48, 0).DisplayExt(1, 1, 1, 1).GOP(10, 0, 0, 0, true);
  s.Picture(1).Picture(3).Picture(3).Picture(2).End();
  // One-byte pieces split each start code at each possible place, 7 shifts the cuts through the
  // headers, and 188 is the size of a transport stream packet. The expected values are the same
  // for each of them.
  for (size_t piece : {size_t{0}, size_t{1}, size_t{7}, size_t{188}}) {
    const auto v = mpegVideoParse(s.Data(), piece);
    EXPECT_EQ(v.Width, 720u) << piece;
    EXPECT_EQ(v.Height, 576u);
    EXPECT_EQ(v.AspectRatio, "16:9");
    EXPECT_EQ(v.FrameRate, 25);
    // The profile and level byte 0x48 splits into profile 4, Main, and level 8, Main.
    EXPECT_EQ(v.Profile, "Main@Main");
    EXPECT_EQ(v.Version, "Version 2");
    // The header value 15000 times 400 bit/s gives 6000000, and the maximum is the same figure in
    // kbit/s.
    EXPECT_EQ(v.BitRate, 6000000);
    EXPECT_EQ(v.MaxBitRateKbps, 6000);
    EXPECT_EQ(v.BufferSize, 112 * 2048);
    // The pictures carry the default vbv_delay of 0xFFFF, which marks a variable rate whatever the
    // sequence header's rate field says.
    EXPECT_EQ(v.BitRateMode, "Variable");
    EXPECT_EQ(v.BVOP, true);
    EXPECT_EQ(v.Matrix, "Default");
    EXPECT_EQ(v.Standard, "PAL");
    EXPECT_TRUE(v.ColourDescriptionPresent);
    EXPECT_EQ(v.ColourPrimaries, "BT.709");
    EXPECT_EQ(v.TimeCode, "10:00:00:00");
    EXPECT_EQ(v.TimeCodeSource, "Group of pictures header");
    EXPECT_EQ(v.GOPOpenClosed, "Closed");
    EXPECT_EQ(v.GOPFirstClosed, "Closed");
    // One GOP header is followed by I, B, B and P, and the sequence end code closes the group, so
    // its length is 4.
    EXPECT_EQ(v.GOPLength, 4);
    EXPECT_EQ(v.ScanType, "Interlaced");
    EXPECT_EQ(v.ScanOrder, "TFF");
    EXPECT_EQ(v.PictureStructure, "Frame");
    EXPECT_EQ(v.IntraDCPrecision, 8);
    EXPECT_EQ(v.ChromaSubsampling, "4:2:0");
  }
}

TEST(MPEGVideoTest, EdgeCases) {
  {
    // A picture whose coding extension is the stream's last payload is not counted.
    mpegVideoStream s;
    s.Sequence(352, 288, 3, 3).SequenceExt(0x48, 0).Picture(1).Code(0x00, {0, 0x0F, 0xFF, 0xF8});
    mpeg2VideoParser p;
    p.consume(s.Data());
    // The extension arrives in a call of its own and no start code follows it, so its payload is
    // still open. The count is read without finishing the parser and shows the first picture only.
    ProbeBytes ext = {0, 0, 1, 0xB5, 0x8F, 0xFF, 0xF3, 0x80};
    p.consume(ext);
    EXPECT_EQ(p.pictureCount, 1);
  }
  {
    // Two sequence headers of different rates: the first stays, the rate is mixed; an SD
    // picture keeps its maximum, HD drops it.
    for (int w : {720, 1920}) {
      mpegVideoStream s;
      const int h = w == 720 ? 576 : 1080;
      // The rates are 10000 times 400, or 4 Mbit/s, and then 8 Mbit/s. The first one is the rate
      // reported for both picture sizes. Only the maximum differs, staying at 4000 kbit/s for
      // 720x576 and falling to 0 for 1920x1080.
      s.Sequence(w, h, 2, 3, 10000).SequenceExt(0x48, 0).Picture(1).Sequence(w, h, 2, 3, 20000).Picture(1).End();
      mpeg2VideoParser p;
      p.consume(s.Data());
      const auto v = p.finalize();
      EXPECT_EQ(v.BitRate, 4000000);
      EXPECT_TRUE(p.maxBitRateMixed);
      EXPECT_EQ(v.MaxBitRateKbps, w == 720 ? 4000 : 0) << w;
      EXPECT_EQ(v.AspectRatio, "4:3");
    }
  }
  {
    // A coding extension without a picture, or after a slice, is ignored; a quant matrix
    // extension before any sequence header too.
    mpegVideoStream s;
    s.Code(0xB5, {0x31, 0x80}).Sequence(352, 288, 1, 3).SequenceExt(0x48, 0);
    // The same extension bytes are placed before the picture and again after its slices. Picture
    // brings its own extension and one slice, so exactly one picture must be counted.
    s.Code(0xB5, {0x8F, 0xFF, 0xF3, 0x80}).Picture(1).Code(0x01, {1, 2}).Code(0xB5, {0x8F, 0xFF, 0xF3, 0x80}).End();
    mpeg2VideoParser p;
    p.consume(s.Data());
    EXPECT_EQ(p.pictureCount, 1);
    EXPECT_TRUE(p.intraMatrixData.empty());
  }
  {
    mpegVideoStream s;
    // 0x85 has its top bit set, the escape bit, so it does not split into a profile and a level
    // the way 0x48 does. The profile stays empty, but the presence of the extension is still
    // enough for Version 2.
    s.Sequence(352, 288, 1, 3).SequenceExt(0x85, 0).End();
    const auto v = mpegVideoParse(s.Data());
    EXPECT_EQ(v.Profile, "");
    EXPECT_EQ(v.Version, "Version 2");
    // The upper digit selects the profile and the lower one the level: 0x14 is profile 1 with
    // level 4, 0x26 is 2 with 6, and 0x5A is 5 with 10.
    EXPECT_EQ(mapMPEG2Profile(0x14), "High@High");
    EXPECT_EQ(mapMPEG2Profile(0x26), "Spatial@High 1440");
    EXPECT_EQ(mapMPEG2Profile(0x5A), "Simple@Low");
  }
  {
    // The first time code stays; vbv_delay decides the bit-rate mode.
    mpegVideoStream s;
    // Neither vbv_delay is 0xFFFF, hence the constant mode. The first GOP is open with the drop
    // flag set, so the time code gets a semicolon before the frame number, and the closed GOP
    // after it changes neither the time code nor the open state.
    s.Sequence(352, 288, 1, 3).GOP(1, 0, 0, 0, false, true).Picture(1, 1234).GOP(2, 0, 0, 0, true).Picture(1, 1000);
    s.End();
    const auto v = mpegVideoParse(s.Data());
    EXPECT_EQ(v.TimeCode, "01:00:00;00");
    EXPECT_EQ(v.BitRateMode, "Constant");
    EXPECT_EQ(v.GOPOpenClosed, "Open");
    EXPECT_EQ(v.GOPFirstClosed, "");
    EXPECT_EQ(v.GOPDropFrame, true);
  }
  // Rates are matched with some tolerance: 29.97 and 30 both give NTSC, and 25.005 still counts as
  // PAL. 50 has no standard of its own and 0 gives an empty string, so callers must expect an
  // empty result.
  EXPECT_EQ(mapMPEG2Standard(29.97), "NTSC");
  EXPECT_EQ(mapMPEG2Standard(30), "NTSC");
  EXPECT_EQ(mapMPEG2Standard(25.005), "PAL");
  EXPECT_EQ(mapMPEG2Standard(50), "");
  EXPECT_EQ(mapMPEG2Standard(59.94), "Component");
  EXPECT_EQ(mapMPEG2Standard(0), "");
}

TEST(MPEGVideoTest, Matrices) {
  // The default intra matrix written row by row. The parser has to recognise it in this order too,
  // as the second case below expects Default.
  ProbeBytes rows = {8,  16, 19, 22, 26, 27, 29, 34, 16, 16, 22, 24, 27, 29, 34, 37, 19, 22, 26, 27, 29, 34,
                34, 38, 22, 22, 26, 27, 29, 34, 37, 40, 22, 26, 27, 29, 32, 35, 40, 48, 26, 27, 29, 32,
                35, 40, 48, 58, 26, 27, 29, 34, 38, 46, 56, 69, 27, 29, 35, 38, 46, 56, 69, 83};
  ProbeBytes flat(64, 16);
  flat[0] = 8;
  ProbeBytes shuffled = flat;
  // Moving the 8 from the front to the end keeps the same set of values. A comparison that ignored
  // position, such as a sum or a sorted copy, would wrongly call this matrix the default.
  std::swap(shuffled[0], shuffled[63]);
  struct Case {
    const char* name;
    ProbeBytes intra;
    ProbeBytes nonIntra;
    const char* matrix;
    bool data;
  };
  const Case cases[] = {
      {"none", {}, {}, "Default", false},
      {"row-order default", rows, {}, "Default", false},
      {"8 then 63 x 16", flat, ProbeBytes(64, 16), "Default", false},
      {"same values reordered", shuffled, {}, "Custom", true},
      {"custom non-intra", {}, ProbeBytes(64, 17), "Custom", true},
  };
  for (const Case& c : cases) {
    mpegVideoStream s;
    s.Sequence(352, 288, 1, 3, 12500, 112, c.intra, c.nonIntra).End();
    const auto v = mpegVideoParse(s.Data());
    EXPECT_EQ(v.Matrix, c.matrix) << c.name;
    EXPECT_EQ(!v.MatrixData.empty(), c.data) << c.name;
    if (c.data) {
      // One matrix is 64 values at two hex digits each, so 128 characters. When just one of the
      // two matrices is custom, nothing is added for the other.
      EXPECT_EQ(v.MatrixData.size(), 128u) << c.name;
    }
  }
  // A custom matrix in a quant matrix extension, both matrices joined.
  mpegVideoStream s;
  s.Sequence(352, 288, 1, 3, 12500, 112, shuffled).SequenceExt(0x48, 0);
  ProbeBitWriter q;
  // Identifier 3 is the quant matrix extension. The intra flag is 0 and the non-intra flag is 1,
  // so only 64 values of 20 follow, starting at bit 6. The intra matrix from the sequence header
  // must survive this and come first in the joined text.
  q.Bits(4, 3).Bits(1, 0).Bits(1, 1).Octets(ProbeBytes(64, 20)).Bits(1, 0).Bits(1, 0).AlignZero();
  s.Code(0xB5, q.Data()).End();
  const auto v = mpegVideoParse(s.Data());
  EXPECT_EQ(v.Matrix, "Custom");
  std::string intraHex;
  for (int i = 0; i < 63; ++i) intraHex += "10";
  intraHex += "08";
  std::string nonIntraHex;
  for (int i = 0; i < 64; ++i) nonIntraHex += "14";
  EXPECT_EQ(v.MatrixData, intraHex + " / " + nonIntraHex);
}

TEST(MPEGVideoTest, GOPStatisticsAndFinishes) {
  // GOP lengths 12, 12, 12 and an open 13: finalize states 12, the transport stream's finish
  // calls it variable.
  mpegVideoStream s;
  s.Sequence(720, 576, 2, 3).SequenceExt(0x48, 0);
  for (int g = 0; g < 4; ++g) {
    s.GOP(0, 0, g, 0, true);
    const int n = g == 3 ? 13 : 12;
    for (int i = 0; i < n; ++i) s.Picture(i == 0 ? 1 : (i % 3 == 0 ? 2 : 3), 0xFFFF, i % 2);
  }
  s.End();
  mpeg2VideoParser p;
  p.consume(s.Data());
  const auto v = p.finalize();
  // Three of the four lengths are 12, a share large enough for finalize to state it. The group of
  // 13 still counts as a sample, because the end code completed it.
  EXPECT_EQ(v.GOPLength, 12);
  EXPECT_FALSE(v.GOPVariable);
  EXPECT_EQ(v.GOPSamples, 4);
  EXPECT_EQ(v.GOPLengthFirst, 12);
  EXPECT_EQ(v.GOPM, 3);
  EXPECT_EQ(v.GOPN, 12);
  // The second finish runs on a parser that finalize has already read, so finalize must leave the
  // gathered statistics in place.
  const auto ts = p.finalizeTS();
  EXPECT_TRUE(ts.GOPVariable);
  EXPECT_EQ(ts.GOPLength, 0);
  EXPECT_EQ(ts.GOPMDominant, 3);
  EXPECT_EQ(ts.GOPNDominant, 12);
  EXPECT_EQ(ts.GOPM, 3);
  EXPECT_EQ(ts.GOPN, 12);

  // N of 12 and 15 once each: variable, so neither M nor N is stated by finalize, while the
  // transport-stream finish states them for interlaced video.
  mpegVideoStream irregular;
  irregular.Sequence(720, 576, 2, 3).SequenceExt(0x48, 0);
  for (int n : {12, 15, 12}) {
    irregular.GOP(0, 0, 0, 0, true);
    for (int i = 0; i < n; ++i) irregular.Picture(i == 0 ? 1 : 2);
  }
  irregular.End();
  mpeg2VideoParser q;
  q.consume(irregular.Data());
  const auto iv = q.finalize();
  EXPECT_EQ(iv.GOPM, 0);
  EXPECT_EQ(iv.GOPN, 0);
  EXPECT_EQ(iv.GOPLength, 12);  // share 2/3
  const auto its = q.finalizeTS();
  EXPECT_EQ(its.GOPM, 1);
  // 12 and 15 were each seen once as N, and the tie comes out as 12.
  EXPECT_EQ(its.GOPN, 12);
  EXPECT_TRUE(its.GOPVariable);
  EXPECT_EQ(ts.IntraDCPrecision, ts.IntraDCPrecisionLast);

  // MPEG-1 states M and N however irregular, reads the pel aspect table and is progressive.
  mpegVideoStream one;
  one.Sequence(352, 288, 8, 3).GOP(0, 0, 0, 0, true);
  for (int i = 0; i < 9; ++i) one.Code(0x00, ProbeBitWriter().Bits(10, i).Bits(3, i % 4 == 0 ? 1 : 2).Bits(16, 0xFFFF).Bits(3, 0).AlignZero().Data()).Code(0x01, {1});
  one.End();
  const auto m1 = mpegVideoParse(one.Data());
  EXPECT_EQ(m1.Version, "Version 1");
  // In MPEG-1 the aspect code describes the pel, not the display. 352 / 288 is 1.222, and dividing
  // by about 0.9375 for code 8 gives 1.304.
  EXPECT_EQ(m1.AspectRatio, "1.304");
  EXPECT_EQ(m1.ScanType, "Progressive");
  EXPECT_EQ(m1.GOPN, 4);
  EXPECT_EQ(m1.GOPM, 1);
  // 352 / 240 is 1.467, and dividing by about 1.125 for code 12 gives 1.304 again. Code 1 means
  // square pels, so 720 / 576 stays 1.250. Code 15 and a zero width both give an empty string.
  EXPECT_EQ(mapMPEG1DisplayAspectRatio(352, 240, 12), "1.304");
  EXPECT_EQ(mapMPEG1DisplayAspectRatio(720, 576, 1), "1.250");
  EXPECT_EQ(mapMPEG1DisplayAspectRatio(720, 576, 15), "");
  EXPECT_EQ(mapMPEG1DisplayAspectRatio(0, 576, 1), "");

  // Intra freeze after 8 I pictures: the ninth I picture's extension is no longer counted.
  mpegVideoStream f;
  f.Sequence(720, 576, 2, 3).SequenceExt(0x48, 0);
  for (int i = 0; i < 10; ++i) f.Picture(1, 0xFFFF, i < 9 ? 0 : 2);
  f.End();
  mpeg2VideoParser frozen;
  frozen.intraFreezeAfterI = 8;
  frozen.consume(f.Data());
  const auto fr = frozen.finalizeTS();
  EXPECT_TRUE(frozen.intraFrozen);
  EXPECT_EQ(fr.IntraDCPrecisionLast, 8);
  EXPECT_EQ(fr.IntraDCPrecisionFirst, 8);
}

TEST(MPEGVideoTest, SoftPulldownAndInterlacedRepeats) {
  mpegVideoStream s;
  s.Sequence(720, 480, 2, 4).SequenceExt(0x48, 1);
  // Every other progressive frame repeats a field, so two coded frames fill five fields. The coded
  // rate of 30000/1001 times 4/5 gives 24000/1001, which is the rate reported in place of the one
  // in the header.
  for (int i = 0; i < 8; ++i) s.Picture(i == 0 ? 1 : 2, 0xFFFF, 0, 3, i % 2, i % 2 == 0, 1);
  s.End();
  const auto v = mpegVideoParse(s.Data());
  EXPECT_DOUBLE_EQ(v.FrameRate, 23.976023976023978);
  EXPECT_EQ(v.FrameRateNumer, 24000u);
  EXPECT_EQ(v.FrameRateDenom, 1001u);
  EXPECT_EQ(v.ScanOrder, "2:3 Pulldown");
  EXPECT_EQ(v.ScanType, "Progressive");

  mpegVideoStream i;
  i.Sequence(720, 480, 2, 4).SequenceExt(0x48, 0);
  // A single repeated field among eight interlaced pictures is no pulldown pattern, so the rate
  // stays at 30000/1001. It does make finalize leave the picture structure empty, while the
  // transport stream finish still states it.
  for (int k = 0; k < 8; ++k) i.Picture(1, 0xFFFF, 0, 3, 1, k == 3, 0);
  i.End();
  mpeg2VideoParser p;
  p.consume(i.Data());
  const auto iv = p.finalize();
  EXPECT_EQ(iv.ScanType, "Interlaced");
  EXPECT_EQ(iv.PictureStructure, "");
  EXPECT_DOUBLE_EQ(iv.FrameRate, 30000.0 / 1001);
  EXPECT_EQ(p.finalizeTS().PictureStructure, "Frame");
}

TEST(MPEGVideoTest, WritingLibrary) {
  // The control bytes separate parts of the text. The library is expected to start at the words
  // "encoded by" and to stop before the second control byte, and the version comes from the
  // brackets after "ver." and not from the earlier 4.0.
  const std::string tmpg = "\x01TMPGEnc 4.0 XPress encoded by TMPGEnc (ver. 4.7.3.284)\x02 Saar Software";
  mpegVideoStream s;
  s.Sequence(352, 288, 1, 3).Code(0xB2, ProbeBytes(tmpg.begin(), tmpg.end())).End();
  const auto v = mpegVideoParse(s.Data());
  EXPECT_EQ(v.EncodedLibrary, "encoded by TMPGEnc (ver. 4.7.3.284)");
  EXPECT_EQ(v.EncodedLibraryName, "TMPGEnc");
  EXPECT_EQ(v.EncodedLibraryVersion, "4.7.3.284");
  // A known name without a version is kept whole as the name, while a string the classifier does
  // not know gives an empty text.
  const auto saar = classifyMPEGVideoWritingLibrary("Saar Software MPEG");
  EXPECT_EQ(saar.name, "Saar Software MPEG");
  EXPECT_EQ(saar.version, "");
  EXPECT_EQ(classifyMPEGVideoWritingLibrary("Lavc59").text, "");
}

TEST(MPEGVideoTest, SegmentsFreezeSequenceFacts) {
  mpegVideoStream a;
  a.Sequence(720, 576, 3, 3).SequenceExt(0x48, 0).GOP(0, 0, 0, 0, true).Picture(1).Picture(3);
  mpegVideoStream b;
  b.Sequence(352, 288, 2, 4).SequenceExt(0x48, 1).GOP(0, 0, 1, 0, true).Picture(1).Picture(2).End();
  mpeg2VideoParser p;
  p.consume(a.Data());
  // The new segment begins while the first one's group is still open, with no GOP header or end
  // code to close it. From here on the size, aspect and scan type of the first segment must hold
  // against the different sequence header in b.
  p.startSegment();
  p.consume(b.Data());
  const auto v = p.finalize();
  EXPECT_TRUE(p.sequenceFactsFrozen);
  EXPECT_EQ(v.Width, 720u);
  EXPECT_EQ(v.AspectRatio, "16:9");
  EXPECT_EQ(v.FrameRate, 25);  // the first rate wins anyway
  EXPECT_EQ(v.ScanType, "Interlaced");
  // The first segment's open GOP was cut by the new window and never completed.
  EXPECT_EQ(v.GOPSamples, 1);
}

// The carry: a payload that never ends costs no memory, a long one is cut, and the results
// of real streams do not depend on how the bytes arrive.
TEST(MPEGVideoTest, CarryIsBoundedWhilePayloadsStayOpen) {
  mpeg2VideoParser p;
  mpegVideoStream head;
  head.Sequence(720, 576, 3, 3).SequenceExt(0x48, 0).Picture(1);
  p.consume(head.Data());
  // One mebibyte of 0x5A, fed 64 times, continues the slice that ended head. With no zero byte in
  // it, no start code can appear and the payload stays open throughout.
  const ProbeBytes slice(1 << 20, 0x5A);
  for (int i = 0; i < 64; ++i) {
    for (size_t at = 0; at < slice.size(); at += 184 * 64) {
      p.consume(std::span<const uint8_t>(slice).subspan(at, std::min<size_t>(184 * 64, slice.size() - at)));
    }
    // Three bytes are the most that a cut start code can leave waiting, 00 00 01 without its code
    // byte. A slice payload is not stored at all, so memory does not grow with the 64 MiB fed.
    ASSERT_LE(p.carry.size(), 3u);
    ASSERT_TRUE(p.openPayload.empty());
  }
  // A user data payload keeps only its first bytes.
  const std::string lib = "TMPGEnc encoded by TMPGEnc (ver. 1)";
  ProbeBytes user = {0, 0, 1, 0xB2};
  user.insert(user.end(), lib.begin(), lib.end());
  // The padding is zeros three times as long as the storage limit. Zeros alone never complete a
  // start code, so the payload stays open and the limit has to cut it. The library text sits at
  // the front and therefore survives.
  user.resize(user.size() + (mpeg2VideoParser::kMaxOpenPayload * 3), 0x00);
  for (size_t at = 0; at < user.size(); at += 1000) {
    p.consume(std::span<const uint8_t>(user).subspan(at, std::min<size_t>(1000, user.size() - at)));
    ASSERT_LE(p.openPayload.size(), mpeg2VideoParser::kMaxOpenPayload);
  }
  p.consume(mpegVideoStream().End().Data());
  const std::string found = p.finalize().EncodedLibrary;
  // The comparison is made inside EXPECT_TRUE so that a failure prints at most 80 characters, not
  // a text padded with thousands of zeros.
  EXPECT_TRUE(found == "encoded by TMPGEnc (ver. 1)") << found.substr(0, 80);
}

TEST(MPEGVideoTest, ConsumeHonoursTheContext) {
  auto [ctx, cancel] = WithCancel(Context::Background());
  mpeg2VideoParser p;
  // Four times the check interval, so that a single call is long enough to reach a check of the
  // context. The first call shows that the same data passes while the context is live.
  const ProbeBytes data(mpeg2VideoParser::kContextCheckBytes * 4, 0);
  EXPECT_TRUE(p.consume(data, ctx).has_value());
  cancel();
  const auto st = p.consume(data, ctx);
  ASSERT_FALSE(st.has_value());
  EXPECT_TRUE(errors::Is(st.error(), ErrCanceled));
}

// An ffmpeg MPEG-2 stream with every header option the encoder has, read in transport-stream
// sized pieces and as a whole.
TEST(MPEGVideoEncoderTest, MPEG2AgreesWithFFprobe) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* profile;
    const char* aspect;
    const char* scanType;
    const char* scanOrder;
    double rate;
    const char* gopOpenClosed;
  };
  const Case cases[] = {
      {"pal_i.m2v",
       {"-f", "lavfi", "-i", "testsrc=s=720x576:r=25:d=2", "-c:v", "mpeg2video", "-flags", "+ildct+ilme", "-top", "1",
        "-aspect", "16:9", "-g", "12", "-bf", "2", "-b:v", "4M", "-maxrate", "6M", "-bufsize", "1835k",
        "-color_primaries", "bt709", "-color_trc", "bt709", "-colorspace", "bt709", "-gop_timecode", "10:00:00:00",
        "-dc", "9", "-f", "mpeg2video"},
       "Main@Main", "16:9", "Interlaced", "TFF", 25, "Open"},
      {"ntsc_p.m2v",
       {"-f", "lavfi", "-i", "testsrc=s=720x480:r=30000/1001:d=1", "-c:v", "mpeg2video", "-aspect", "4:3", "-g", "15",
        "-bf", "0", "-flags", "+cgop", "-sc_threshold", "1000000000", "-b:v", "3M", "-minrate", "3M", "-maxrate", "3M", "-bufsize", "1835k",
        "-f", "mpeg2video"},
       "Main@Main", "4:3", "Progressive", "", 30000.0 / 1001, "Closed"},
      {"hd422.m2v",
       {"-f", "lavfi", "-i", "testsrc=s=1920x1080:r=24000/1001:d=0.5", "-c:v", "mpeg2video", "-pix_fmt", "yuv422p",
        "-g", "6", "-f", "mpeg2video"},
       "", "16:9", "Progressive", "", 24000.0 / 1001, "Open"},
  };
  for (const Case& c : cases) {
    const ProbeBytes data = codectest::Encode(c.name, c.args);
    const auto probe = codectest::Probe(c.name);
    const auto whole = mpegVideoParse(data);
    // 184 bytes is the largest payload of one transport stream packet. The comparisons of pieces
    // with whole further down catch state lost at the cuts.
    const auto pieces = mpegVideoParse(data, 184);
    EXPECT_EQ(whole.Width, static_cast<uint64_t>(codectest::ProbeInt(probe, "width"))) << c.name;
    EXPECT_EQ(whole.Height, static_cast<uint64_t>(codectest::ProbeInt(probe, "height"))) << c.name;
    EXPECT_EQ(whole.Profile, c.profile) << c.name;
    EXPECT_EQ(whole.AspectRatio, probe.at("display_aspect_ratio")) << c.name;
    EXPECT_EQ(whole.AspectRatio, c.aspect);
    EXPECT_NEAR(whole.FrameRate, c.rate, 1e-9) << c.name;
    EXPECT_EQ(whole.ScanType, c.scanType) << c.name;
    EXPECT_EQ(whole.ScanOrder, c.scanOrder) << c.name;
    EXPECT_EQ(whole.GOPOpenClosed, c.gopOpenClosed) << c.name;
    EXPECT_EQ(whole.Version, "Version 2");
    EXPECT_EQ(whole.ChromaSubsampling, probe.at("pix_fmt") == "yuv422p" ? "4:2:2" : "4:2:0") << c.name;
    EXPECT_EQ(whole.BVOP, codectest::ProbeFrameTypes(c.name).find('B') != std::string::npos) << c.name;
    EXPECT_EQ(pieces.Width, whole.Width);
    EXPECT_EQ(pieces.GOPM, whole.GOPM) << c.name;
    EXPECT_EQ(pieces.GOPLength, whole.GOPLength) << c.name;
    EXPECT_EQ(pieces.TimeCode, whole.TimeCode);
    EXPECT_EQ(pieces.MatrixData, whole.MatrixData);
  }
  // Both names were encoded in the loop above and are asked for here without encoder arguments, so
  // this part relies on the loop having run first.
  const auto pal = mpegVideoParse(codectest::Encode("pal_i.m2v", {}));
  EXPECT_EQ(pal.TimeCode, "10:00:00:00");
  EXPECT_EQ(pal.ColourPrimaries, "BT.709");
  EXPECT_EQ(pal.IntraDCPrecision, 9);
  EXPECT_EQ(pal.GOPLength, 12);
  EXPECT_EQ(pal.BufferSize, 112 * 2048);  // 1835 kbit in 16 kbit units
  EXPECT_EQ(pal.BitRateMode, "Variable");
  const auto ntsc = mpegVideoParse(codectest::Encode("ntsc_p.m2v", {}));
  EXPECT_EQ(ntsc.GOPLength, 15);
  EXPECT_EQ(ntsc.BVOP, false);
  EXPECT_EQ(ntsc.BitRate, 3000000);
  // The average, minimum and maximum rates passed to the encoder are equal, which makes the stream
  // constant rate.
  EXPECT_EQ(ntsc.BitRateMode, "Constant");
  EXPECT_EQ(mapMPEG2Standard(ntsc.FrameRate), "NTSC");
}

TEST(MPEGVideoEncoderTest, FrameRatesAndMPEG1) {
  struct Case {
    const char* rate;
    uint32_t numer, denom;
  };
  const Case cases[] = {{"24000/1001", 24000, 1001}, {"24", 24, 1},       {"30", 30, 1},
                        {"50", 50, 1},               {"60000/1001", 60000, 1001}, {"60", 60, 1}};
  for (const Case& c : cases) {
    // The file name uses the numerator alone. That is enough because the six numerators differ; a
    // new case with a numerator already in the table would overwrite the earlier file.
    const std::string name = std::string("rate") + std::to_string(c.numer) + ".m2v";
    const ProbeBytes data = codectest::Encode(name, {"-f", "lavfi", "-i", std::string("testsrc=s=176x144:d=0.2:r=") + c.rate,
                                                "-c:v", "mpeg2video", "-f", "mpeg2video"});
    const auto v = mpegVideoParse(data);
    EXPECT_EQ(v.FrameRateNumer, c.numer) << c.rate;
    EXPECT_EQ(v.FrameRateDenom, c.denom) << c.rate;
    const auto probe = codectest::Probe(name);
    EXPECT_EQ(std::to_string(v.FrameRateNumer) + "/" + std::to_string(v.FrameRateDenom), probe.at("r_frame_rate"));
  }
  const ProbeBytes data = codectest::Encode(
      "m1.m1v", {"-f", "lavfi", "-i", "testsrc=s=352x288:r=25:d=1", "-c:v", "mpeg1video", "-g", "10", "-bf", "0",
                 "-sc_threshold", "1000000000", "-b:v", "1150k", "-minrate", "1150k", "-maxrate", "1150k",
                 "-bufsize", "320k", "-f", "mpeg1video"});
  const auto probe = codectest::Probe("m1.m1v");
  const auto v = mpegVideoParse(data);
  EXPECT_EQ(v.Version, "Version 1");
  EXPECT_EQ(v.ScanType, "Progressive");
  EXPECT_EQ(v.Profile, "");
  EXPECT_EQ(v.Width, 352u);
  EXPECT_EQ(v.AspectRatio, "1.222");  // square pels
  EXPECT_EQ(probe.at("display_aspect_ratio"), "11:9");
  EXPECT_EQ(v.GOPN, 10);
  EXPECT_EQ(v.GOPM, 1);
  EXPECT_EQ(v.BitRate, codectest::ProbeInt(probe, "bit_rate"));
  EXPECT_EQ(v.BitRateMode, "Constant");
}

// GA94 caption user data put into an ffmpeg stream, decoded by ffmpeg and written back by its
// encoder's own A53 caption support.
ProbeBytes mpegInjectCaptions(const ProbeBytes& stream) {
  // Field 1: "A" then an end-of-caption command; a DTVCC triplet that must be ignored.
  const ProbeBytes cc = {'G', 'A', '9', '4', 0x03, 0x43, 0xFF, 0xFC, 0xC1, 0x80, 0xFC, 0x94, 0x2F, 0xFE, 0x12, 0x34};
  ProbeBytes out;
  for (size_t at = 0; at < stream.size();) {
    const size_t code = nextMPEG2StartCode(stream, at + (at == 0 ? 0 : 1));
    const size_t end = code < stream.size() ? code : stream.size();
    // The bytes up to the next start code are copied before the code is examined, so inserted user
    // data lands directly in front of the slice code. When no code is left, the tail has already
    // been copied and the loop can stop.
    out.insert(out.end(), stream.begin() + static_cast<std::ptrdiff_t>(at), stream.begin() + static_cast<std::ptrdiff_t>(end));
    if (code >= stream.size()) break;
    // Before the first slice of a picture.
    if (stream[code + 3] == 0x01 && !out.empty()) {
      out.insert(out.end(), {0, 0, 1, 0xB2});
      out.insert(out.end(), cc.begin(), cc.end());
    }
    out.insert(out.end(), stream.begin() + static_cast<std::ptrdiff_t>(code),
               stream.begin() + static_cast<std::ptrdiff_t>(std::min(code + 4, stream.size())));
    // The four bytes of the code itself were copied just above, so the next round continues behind
    // them and nothing is written twice.
    at = code + 4;
  }
  return out;
}

TEST(MPEGVideoEncoderTest, A53CaptionsOfTheEncoder) {
  const ProbeBytes plain = codectest::Encode("plain.m2v", {"-f", "lavfi", "-i", "testsrc=s=352x288:r=30000/1001:d=0.5",
                                                      "-c:v", "mpeg2video", "-bf", "0", "-f", "mpeg2video"});
  const ProbeBytes injected = mpegInjectCaptions(plain);
  // The injected stream has to be on disk before the next call, whose input argument refers to it
  // by name.
  codectest::FixtureDir().WriteFile("injected.m2v", testing::AsStringView(injected));
  const ProbeBytes cc = codectest::Encode("cc.m2v", {"-i", "@injected.m2v", "-c:v", "mpeg2video", "-a53cc", "1", "-bf",
                                                "0", "-f", "mpeg2video"});
  const auto probe = codectest::Probe("cc.m2v");
  // No output file is given, so ffmpeg prints what it finds in the input and then ends with an
  // error status. That is why the test reads the error text and not the exit code.
  auto run = testing::RunTool({"ffmpeg", "-hide_banner", "-i", codectest::FixtureDir().Join("cc.m2v").string()});
  ASSERT_TRUE(run.has_value());
  EXPECT_NE(run->stderr_text.find("Closed Captions"), std::string::npos) << "ffmpeg finds no captions";
  mpeg2CaptionState s;
  mpeg2VideoParser p;
  uint64_t pts = 90000;
  for (size_t at = 0; at < cc.size(); at += 2048) {
    const auto piece = std::span<const uint8_t>(cc).subspan(at, std::min<size_t>(2048, cc.size() - at));
    consumeMPEG2Captions(&s, piece, pts, true);
    p.consume(piece);
    // 3003 ticks of the 90 kHz clock is one frame at 30000/1001. The pieces are not frames, so the
    // stamps merely rise; the first caption lies in the first piece and must keep 90000.
    pts += 3003;
  }
  EXPECT_TRUE(s.ccHeaderFound);
  EXPECT_TRUE(s.ccFound);
  EXPECT_TRUE(s.ccOdd.found);
  EXPECT_FALSE(s.ccEven.found);
  EXPECT_EQ(s.ccOdd.firstType, "PopOn");
  EXPECT_EQ(s.ccOdd.firstPTS, 90000u);
  EXPECT_EQ(s.ccOdd.firstCommandPTS, 90000u);
  EXPECT_GE(s.ccOdd.firstFrame, 0);
  EXPECT_GT(s.ccOdd.lastFrame, 5);
  EXPECT_EQ(s.videoFrameCount, codectest::ProbeInt(probe, "nb_read_packets"));
  EXPECT_LE(s.videoCCCarry.size(), 3u);
}

TEST(MPEGCaptionTest, UserDataForms) {
  struct Case {
    const char* name;
    ProbeBytes data;
    bool found, second, command, popOn, header;
  };
  // 0x80 0x80 is a pair of zeros with parity and holds no caption, so the header is recognised
  // while found stays false. A command byte pair ending in 0x20 counts as a command but not as
  // pop-on, while 0x2F sets both. In the two-block case the second GA94 block follows directly and
  // must be read too, since only it holds field 2 data.
  const Case cases[] = {
      {"null pairs", {'G', 'A', '9', '4', 3, 0x42, 0xFF, 0xFC, 0x80, 0x80, 0xFD, 0x80, 0x80}, false, false, false, false, true},
      {"DTVCC ignored", {'G', 'A', '9', '4', 3, 0x41, 0xFF, 0xFE, 0x41, 0x42}, false, false, false, false, true},
      {"field 2 command", {'G', 'A', '9', '4', 3, 0x41, 0xFF, 0xFD, 0x1C, 0x2F}, true, true, true, true, true},
      {"two blocks", {'G', 'A', '9', '4', 3, 0x41, 0xFF, 0xFC, 0xC1, 0xC2, 'G', 'A', '9', '4', 3, 0x41, 0xFF, 0xFD, 0x15, 0x20},
       true, true, true, false, true},
      {"DVD", {'C', 'C', 1, 0xF8, 0x02, 0xFF, 0x94, 0x2F, 0xFE, 0xC1, 0xC2}, true, true, true, true, true},
      {"DVD count 0", {'C', 'C', 1, 0xF8, 0x00, 0xFF, 0x94, 0x2F}, false, false, false, false, true},
      {"DVD null", {'C', 'C', 1, 0xF8, 0x01, 0xFE, 0x80, 0x80}, false, false, false, false, true},
      {"foreign", {'X', 'Y', 'Z', 1, 2, 3, 4}, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    const auto r = parseMPEG2UserData(c.data);
    EXPECT_EQ(r.found, c.found) << c.name;
    EXPECT_EQ(r.secondField, c.second) << c.name;
    EXPECT_EQ(r.command, c.command) << c.name;
    EXPECT_EQ(r.popOn, c.popOn) << c.name;
    EXPECT_EQ(hasMPEG2CaptionHeader(c.data), c.header) << c.name;
  }
}

TEST(MPEGCaptionTest, TracksOverPictures) {
  auto userData = [](bool eoc) {
    ProbeBytes u = {0, 0, 1, 0xB2, 'G', 'A', '9', '4', 3, 0x41, 0xFF, 0xFC};
    if (eoc) {
      u.insert(u.end(), {0x94, 0x2F});
    } else {
      u.insert(u.end(), {0xC1, 0xC2});
    }
    return u;
  };
  mpeg2CaptionState s;
  const ProbeBytes picture = {0, 0, 1, 0, 0, 0x0F};
  for (int i = 0; i < 45; ++i) {
    ProbeBytes pes = picture;
    // Packet 10 carries plain text and packet 40 the end-of-caption command. Both numbers leave a
    // remainder other than 1 when divided by 4, so both packets have a time stamp.
    if (i == 10 || i == 40) {
      const ProbeBytes u = userData(i == 40);
      pes.insert(pes.end(), u.begin(), u.end());
    }
    // Some packets have no time stamp.
    consumeMPEG2Captions(&s, pes, 1000u + static_cast<uint64_t>(i), i % 4 != 1);
  }
  EXPECT_EQ(s.videoFrameCount, 45);
  // The picture start code before the user data is counted first: pictures 11 and 41.
  EXPECT_EQ(s.ccOdd.firstFrame, 41);
  EXPECT_EQ(s.ccOdd.lastFrame, 41);
  EXPECT_EQ(s.ccOdd.firstType, "PopOn");
  EXPECT_EQ(s.ccOdd.firstPTS, 1010u);
  EXPECT_EQ(s.ccOdd.firstCommandPTS, 1040u);
  EXPECT_EQ(s.ccOdd.firstDisplayPTS, 1040u);
  // A packet without a time stamp updates the frame but no time.
  mpeg2CaptionState t;
  ProbeBytes pes = picture;
  const ProbeBytes u = userData(false);
  pes.insert(pes.end(), u.begin(), u.end());
  consumeMPEG2Captions(&t, pes, 5000, false);
  EXPECT_TRUE(t.ccOdd.found);
  // The value 5000 was passed but flagged as absent, so it must not be stored.
  EXPECT_EQ(t.ccOdd.firstPTS, 0u);
  EXPECT_EQ(t.ccOdd.lastFrame, 1);
  // A null state and an empty payload must both be accepted without effect, and the picture count
  // stays at 1.
  consumeMPEG2Captions(nullptr, pes, 0, false);
  consumeMPEG2Captions(&t, {}, 0, false);
  EXPECT_EQ(t.videoFrameCount, 1);
}

TEST(MPEGHeaderBytesTest, WeightsAndPictureLengths) {
  mpeg2HeaderByteState s;
  // The first payload ends in two zeros and the second opens with 1 and 0xB5, so that start code
  // exists only when both calls are joined through the state.
  consumeMPEG2HeaderBytes(&s, ProbeBytes{0, 0, 1, 0xB3, 1, 2, 3, 0, 0}, true);
  consumeMPEG2HeaderBytes(&s, ProbeBytes{1, 0xB5, 9, 9, 0, 0, 1, 0xB2, 0, 0, 1, 0xB7}, true);
  EXPECT_EQ(s.videoHeaderBytes, 16u);
  EXPECT_EQ(s.videoSeqExtBytes, 16u);
  consumeMPEG2HeaderBytes(&s, ProbeBytes{0, 0, 1, 0xB3, 0, 0, 1, 0xB8, 0, 0, 1, 0x00, 0, 0, 1, 0x05}, false);
  // Each code adds a fixed weight: 12 for the sequence header, 8 for the GOP header, and 6 each
  // for the picture and the slice. With the last argument false, the second total stays at 16.
  EXPECT_EQ(s.videoHeaderBytes, 16u + 12 + 8 + 6 + 6);
  EXPECT_EQ(s.videoSeqExtBytes, 16u);
  EXPECT_EQ(s.videoGOPBytes, 8u);

  // Pictures 5,000 and 4,000 bytes apart, in payloads of uneven lengths.
  ProbeBytes stream(12000, 0x11);
  for (size_t at : {size_t{100}, size_t{5100}, size_t{9100}}) {
    stream[at] = 0;
    stream[at + 1] = 0;
    stream[at + 2] = 1;
    stream[at + 3] = 0;
  }
  mpeg2HeaderByteState f;
  // The picture codes begin at 100, 5100 and 9100. The cuts at 101 and 102 leave a payload of a
  // single byte inside the first code, 5102 splits the second in the middle, and 9101 cuts the
  // third after its first zero. The distances must still add up to 5000 + 4000 = 9000.
  const size_t cuts[] = {0, 101, 102, 3000, 5102, 9101, 12000};
  for (size_t i = 0; i + 1 < std::size(cuts); ++i) {
    consumeMPEG2FrameBytes(&f, std::span<const uint8_t>(stream).subspan(cuts[i], cuts[i + 1] - cuts[i]));
  }
  EXPECT_EQ(f.videoFrameBytes, 9000u);
  EXPECT_EQ(f.videoFrameBytesCount, 2);
  const int64_t pos = f.videoFramePos;
  consumeMPEG2FrameBytes(&f, stream);
  EXPECT_EQ(f.videoFramePos, pos);  // nothing more once two pictures are measured
}

// Caption user data whose field 2 pairs carry an XDS programme name: the user data reads as
// field 2 captions, and its pairs fed to a collector give the title.
TEST(XDSTest, FromCaptionUserData) {
  const std::vector<std::pair<uint8_t, uint8_t>> pairs = {{0x01, 0x03}, {0x4E, 0x45}, {0x57, 0x53}, {0x0F, 0x22}};
  // With four pairs the count byte is 0x40 | 4 = 0x44, and the pairs start at index 7. Marker 0xFD
  // puts each of them in field 2, where XDS travels.
  ProbeBytes user = {'G', 'A', '9', '4', 0x03, static_cast<uint8_t>(0x40 | pairs.size()), 0xFF};
  for (auto [c, d] : pairs) user.insert(user.end(), {0xFD, c, d});
  user.push_back(0xFF);
  const auto state = parseGA94UserData(user);
  EXPECT_TRUE(state.found);
  EXPECT_TRUE(state.secondField);
  EXPECT_FALSE(state.command);
  eia608XDS x;
  xdsResult last;
  // The bound leaves out the closing 0xFF: the user data is 20 bytes long, so the triplets start
  // at 7, 10, 13 and 16. The low two bits of the marker give the type, and type 1 is field 2. Only
  // the final pair completes the packet, so the last result is the one to check.
  for (size_t at = 7; at + 3 <= user.size() - 1; at += 3) {
    if ((user[at] & 3) == 1) last = x.feed(user[at + 1], user[at + 2]);
  }
  EXPECT_TRUE(last.ok);
  EXPECT_EQ(last.title, "NEWS");
}

TEST(XDSTest, PacketsAndRatings) {
  eia608XDS x;
  EXPECT_FALSE(x.feed(0x01, 0x03).ok);
  EXPECT_FALSE(x.feed(0x41, 0x42).ok);
  // The zero fills up an odd number of characters and must not become part of the title.
  EXPECT_FALSE(x.feed(0x43, 0x00).ok);
  const auto title = x.feed(0x0F, 0x1D);
  EXPECT_TRUE(title.ok);
  EXPECT_EQ(title.title, "ABC");

  struct Case {
    uint8_t a, b;
    const char* rating;
  };
  const Case cases[] = {
      {0x48, 0x64, "TV-PG (V)"}, {0x68, 0x64, "TV-PG (DV)"}, {0x48, 0x22, "TV-Y7 (FV)"}, {0x48, 0x00, "None"},
      {0x48, 0x1D, "TV-14 (LS)"}, {0x43, 0x00, "PG-13"}, {0x57, 0x00, ""}, {0x40, 0x00, "N/A"},
      {0x58, 0x08, "(Reserved)"}, {0x58, 0x05, "14+"}, {0x78, 0x03, "13+"}, {0x78, 0x06, ""},
  };
  for (const Case& c : cases) {
    // Each case gets a new collector, so a rating cannot be left over from the one before. The
    // closing pair has the same zero checksum byte for differing contents, so the result does not
    // hinge on that byte.
    eia608XDS r;
    r.feed(0x01, 0x05);
    r.feed(c.a, c.b);
    const auto out = r.feed(0x0F, 0x00);
    EXPECT_EQ(out.ok, c.rating[0] != '\0') << int(c.a) << "/" << int(c.b);
    EXPECT_EQ(out.rating, c.rating) << int(c.a) << "/" << int(c.b);
  }
}

TEST(XDSTest, LengthsContinuationAndInterleaving) {
  auto name = [](int chars) {
    eia608XDS x;
    x.feed(0x01, 0x03);
    // Characters go in as pairs, and an odd count is filled up with a zero in the last one. A
    // title of 30 characters is kept whole, while 32 yields no result at all.
    for (int i = 0; i < chars; i += 2) x.feed(0x41, i + 1 < chars ? 0x42 : 0x00);
    return x.feed(0x0F, 0x00);
  };
  EXPECT_EQ(name(30).title.size(), 30u);
  EXPECT_FALSE(name(32).ok);

  // A continue code for a packet never started leaves nothing current.
  eia608XDS lost;
  lost.feed(0x02, 0x03);
  lost.feed(0x41, 0x42);
  EXPECT_FALSE(lost.feed(0x0F, 0x00).ok);

  // Start name, start rating, continue name: the end completes the name.
  eia608XDS x;
  x.feed(0x01, 0x03);
  x.feed(0x48, 0x49);
  x.feed(0x01, 0x05);
  x.feed(0x48, 0x64);
  // 0x02 is the continue code for the packet that 0x01 started with the same type. It has to find
  // the stored "HI" again although a rating packet was begun in between, and "!" is then added to
  // it.
  x.feed(0x02, 0x03);
  x.feed(0x14, 0x2C);  // a caption control code leaves the packet alone
  x.feed(0x21, 0x00);
  const auto r = x.feed(0x0F, 0x00);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.title, "HI!");
  // A new name packet reuses the emptied entries: the list does not grow with packets.
  for (int i = 0; i < 50; ++i) {
    x.feed(0x01, 0x03);
    x.feed(0x41, 0x00);
    x.feed(0x0F, 0x00);
  }
  // The rating packet was never ended, so it may still hold one entry beside the one that the
  // names reuse.
  EXPECT_LE(x.data.size(), 2u);
  // Parity bits are masked off.
  eia608XDS p;
  // Without their top bits these pairs are 01 03, 41 00 and 0F 00, the same as a one-letter name
  // sent without parity.
  p.feed(0x81, 0x83);
  p.feed(0xC1, 0x80);
  EXPECT_EQ(p.feed(0x8F, 0x80).title, "A");
}

}  // namespace
}  // namespace pomex::darodirar::analyser
