/*
 * Builds stream headers in memory and checks the facts the codec probes draw from them. bitWriter
 * lays out bit fields, small builders turn them into frames and parameter sets, and appendNAL puts
 * HEVC bodies behind start codes with escaping, so a test states its input field by field. The
 * probes then fill an AudioStream or VideoStream, or return a picture tag, which is compared with
 * the values written. Several tests also cut a header short or reorder units, since a scan sees
 * payload in pieces and may be called again for the same stream.
 */
#include "bdinfo/codec/codec.h"

#include <gtest/gtest.h>

#include "darodirar/bytes/bit_reader.h"

namespace pomex::bdinfo {
namespace {

using Bytes = std::vector<uint8_t>;

// Writes bit fields most significant first.
class bitWriter {
 public:
  // Appends the low n bits of v and returns the writer, so that fields chain in bitstream order.
  // An n of 0 writes nothing, which hevcSlice relies on for a picture set without extra header
  // bits.
  bitWriter& put(uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i) {
      // A zero byte is started at every eighth bit, so the next line only has to OR ones into it.
      // The third bit of a byte, for example, goes to shift 5.
      if (bits_ % 8 == 0) out_.push_back(0);
      out_.back() |= uint8_t(((v >> i) & 1) << (7 - bits_ % 8));
      ++bits_;
    }
    return *this;
  }
  // Writes an unsigned Exp-Golomb code: v + 1 in binary, behind as many zeros as it has bits after
  // its first. For v = 6, x is 7 (111), bits becomes 2 and the code is 00111.
  bitWriter& ue(uint64_t v) {
    const uint64_t x = v + 1;
    int bits = 0;
    while ((x >> (bits + 1)) != 0) ++bits;
    put(0, bits);
    return put(x, bits + 1);
  }
  // A last byte that is only partly written keeps zeros in its low bits; pad adds whole zero bytes
  // behind it. The writer itself is unchanged.
  Bytes bytes(size_t pad = 0) const {
    Bytes b = out_;
    b.resize(b.size() + pad, 0);
    return b;
  }

 private:
  Bytes out_;
  // Counts bits, not bytes; its remainder by eight is the place of the next bit in the last byte
  // of out_.
  size_t bits_ = 0;
};

// The reads the audio probes make of the shared bit reader: a field that does not fit reads as
// 0 and leaves the reader at the end.
TEST(BitReader, Reads) {
  using darodirar::bytes::BitReader;
  const Bytes b = {0x0B, 0x77};
  BitReader r(b);
  EXPECT_EQ(r.Read(16), uint64_t{0x0B77});
  EXPECT_FALSE(r.Read(1));
  BitReader one(std::span<const uint8_t>(b).first(1));
  // Twelve bits are asked of an eight-bit span, so the default comes back and the eight bits are
  // used up, not left for a smaller read.
  EXPECT_EQ(one.ReadOr(12, 0), 0u);
  EXPECT_TRUE(one.AtEnd());
  EXPECT_FALSE(one.Read(1));
  BitReader none{std::span<const uint8_t>()};
  // A read of zero bits succeeds even on an empty span and gives 0, not an empty result.
  EXPECT_EQ(none.Read(0), uint64_t{0});
  // The codes stand at the head of each byte, with zeros behind: 0x38 is 00111000, two zeros and
  // then 111, which is 7 and stands for 6.
  const std::pair<uint8_t, uint64_t> ue[] = {{0x80, 0}, {0x40, 1}, {0x60, 2}, {0x38, 6}};
  for (auto [byte, want] : ue) {
    const Bytes d = {byte};
    BitReader u(d);
    EXPECT_EQ(u.ReadUE(), want);
  }
  const Bytes zeros(8, 0);
  // Sixty-four zero bits hold no 1 to end the prefix, so the read has to fail at the end of the
  // data.
  BitReader z(zeros);
  EXPECT_FALSE(z.ReadUE());
  const Bytes ab = {0xAB, 0xCD};
  BitReader x(ab);
  // Moves the reader to the middle of a byte, so the next eight bits join B from the first byte
  // and C from the second.
  x.ReadOr(4, 0);
  EXPECT_EQ(x.ReadOr(8, 0), 0xBCu);
}

// An AC-3 frame: 48 kHz, the given frmsizecod and acmod, LFE on, dialnorm 27.
Bytes ac3Frame(int frmsizecod, int acmod, int bsid = 8) {
  bitWriter w;
  w.put(0x0B77, 16).put(0, 16).put(0, 2).put(frmsizecod, 6).put(bsid, 5).put(0, 3).put(acmod, 3);
  // The fields before the LFE flag depend on acmod: 7 has both two-bit mix levels, 2 has neither
  // but a surround-mode field of its own. One field too many or too few would shift the LFE flag
  // and dialnorm.
  if ((acmod & 1) && acmod != 1) w.put(0, 2);
  if (acmod & 4) w.put(0, 2);
  if (acmod == 2) w.put(0, 2);
  w.put(1, 1).put(27, 5).put(0, 1).put(0, 1).put(0, 1).put(0, 2);
  Bytes b = w.bytes();
  // Rates in kbit/s, one for each pair of frmsizecod values. A frame of 1536 samples at 48 kHz
  // lasts 32 ms, which is 4 bytes per kbit/s: frmsizecod 36 picks rates[18] = 640 and gives 2560
  // bytes.
  static constexpr int rates[19] = {32,  40,  48,  56,  64,  80,  96,  112, 128, 160,
                                    192, 224, 256, 320, 384, 448, 512, 576, 640};
  b.resize(size_t(4 * rates[frmsizecod / 2]), 0);
  return b;
}

TEST(AudioProbes, AC3FiveOne) {
  AudioStream s;
  s.StreamType = 0x81;
  const Bytes frame = ac3Frame(36, 7);
  EXPECT_EQ(frame.size(), 2560u);
  // Half a frame sets nothing; the whole one completes the stream.
  ScanAC3(s, std::span<const uint8_t>(frame).first(1000));
  EXPECT_FALSE(s.IsInitialized);
  ScanAC3(s, frame);
  EXPECT_TRUE(s.IsInitialized);
  // The low-frequency channel is counted in LFE and left out of ChannelCount, so 5.1 reads as 5
  // and 1.
  EXPECT_EQ(s.ChannelCount, 5);
  EXPECT_EQ(s.LFE, 1);
  EXPECT_EQ(s.ChannelLayoutText, "L R C LFE Ls Rs");
  EXPECT_EQ(s.BitRate, 640000);
  // The header codes the dialogue level as a positive 27; the record holds it with its sign.
  EXPECT_EQ(s.DialNorm, -27);
  EXPECT_EQ(s.SampleRate, 48000);
}

TEST(AudioProbes, DTSCoreRates) {
  // Lays out a DTS core header with the given rate code and source depth code. The fields take 111
  // bits and so end in byte 14; the 16 zero bytes behind them stand in for the rest of the frame.
  auto frame = [](int rate, int pcmr) {
    bitWriter w;
    w.put(0x7FFE8001, 32).put(0x3F, 6).put(0, 1).put(15, 7).put(1000, 14).put(9, 6).put(13, 4).put(rate, 5);
    w.put(0, 8).put(0, 1).put(0, 1).put(1, 2).put(0, 1).put(0, 7).put(pcmr, 3).put(0, 2).put(5, 4).put(0, 4).put(4, 3);
    return w.bytes(16);
  };
  AudioStream open;
  // With rate code 29 and a caller's bit rate of 0 the probe has no rate to report, so the stream
  // must stay open for a later call.
  ScanDTS(open, frame(29, 0), 0);
  EXPECT_FALSE(open.IsInitialized);
  EXPECT_EQ(open.BitRate, 0);
  AudioStream s;
  ScanDTS(s, frame(24, 3), 0);
  EXPECT_TRUE(s.IsInitialized);
  EXPECT_EQ(s.BitRate, 1509000);
  EXPECT_EQ(s.BitDepth, 20);
  EXPECT_EQ(s.AudioMode, 4);
  EXPECT_EQ(s.ChannelCount, 5);
  EXPECT_EQ(s.LFE, 1);
  EXPECT_EQ(s.DialNorm, -5);
  EXPECT_EQ(s.SampleRate, 48000);
  // A header the buffer ends inside (its last field, PCHS, ends in byte 14) sets nothing and
  // leaves the stream to the next buffer, which completes it.
  const Bytes whole = frame(24, 3);
  // The cuts begin at 4 so that the sync word is whole and the data ends among the fields. Even
  // the longest, 13 bytes, holds just 104 of the 111 bits.
  for (size_t cut = 4; cut < 14; ++cut) {
    AudioStream part;
    ScanDTS(part, std::span<const uint8_t>(whole).first(cut), 0);
    EXPECT_FALSE(part.IsInitialized) << cut;
    EXPECT_EQ(part.SampleRate, 0) << cut;
    EXPECT_EQ(part.ChannelCount, 0) << cut;
    EXPECT_EQ(part.BitDepth, 0) << cut;
    EXPECT_EQ(part.BitRate, 0) << cut;
    // The same record is scanned again, which shows that the failed attempt left nothing behind
    // that hinders the next one.
    ScanDTS(part, whole, 0);
    EXPECT_TRUE(part.IsInitialized) << cut;
    EXPECT_EQ(part.ChannelCount, 5) << cut;
  }
  AudioStream exact;
  // Fourteen bytes hold 112 bits, just enough for the header, so the probe may not ask for more
  // data than its fields need.
  ScanDTS(exact, std::span<const uint8_t>(whole).first(14), 0);
  EXPECT_TRUE(exact.IsInitialized);
  EXPECT_EQ(exact.ChannelCount, 5);
}

TEST(AudioProbes, DTSHDMasterAudioHeader) {
  // One presentation of one 24-bit 48 kHz asset of six channels (C, L R, Ls Rs, LFE); the check
  // word is not read.
  bitWriter w;
  w.put(0x64582025, 32).put(0, 8).put(0, 2).put(0, 1).put(20, 8).put(100, 16).put(1, 1);
  w.put(0, 2).put(0, 3).put(0, 1).put(0, 3).put(0, 3).put(1, 1).put(0, 8).put(0, 1).put(100, 16);
  // Depth and channel count are coded less one: 23 stands for 24 bits and 5 for six channels. The
  // 12 between them is the rate code for 48 kHz.
  w.put(0, 9).put(0, 3).put(0, 1).put(0, 1).put(0, 1).put(23, 5).put(12, 4).put(5, 8);
  // The mask 0x000F sets four bits that name six channels, because L R and Ls Rs are pairs. The
  // record splits them into five channels and one LFE.
  w.put(1, 1).put(0, 1).put(1, 1).put(3, 2).put(0x000F, 16);
  const Bytes header = w.bytes(4);
  AudioStream s;
  s.StreamType = 0x86;
  ScanDTSHD(s, header, 0);
  ASSERT_TRUE(s.IsInitialized);
  EXPECT_EQ(s.SampleRate, 48000);
  EXPECT_EQ(s.BitDepth, 24);
  EXPECT_EQ(s.ChannelCount, 5);
  EXPECT_EQ(s.LFE, 1);
  EXPECT_EQ(s.ChannelLayoutText, "C L R Ls Rs LFE");
  AudioStream cut;
  cut.StreamType = 0x86;
  // Twelve bytes hold 96 of the 159 bits, and the rate, depth and channel fields lie behind the
  // cut, so the sample rate must still be 0.
  ScanDTSHD(cut, std::span<const uint8_t>(header).first(12), 0);
  EXPECT_FALSE(cut.IsInitialized);
  EXPECT_EQ(cut.SampleRate, 0);
}

TEST(AudioProbes, LPCMAndTrueHD) {
  AudioStream l;
  // The third byte holds the channel layout in its high half and the rate code in its low half;
  // the top two bits of the fourth give the depth. The bit rate includes the LFE channel: 48000 *
  // 24 * 8 = 9216000.
  ScanLPCM(l, Bytes{0, 0, 0xB1, 0xC0});
  EXPECT_EQ(l.ChannelCount, 7);
  EXPECT_EQ(l.LFE, 1);
  EXPECT_EQ(l.SampleRate, 48000);
  EXPECT_EQ(l.BitDepth, 24);
  EXPECT_EQ(l.BitRate, 9216000);
  // The disc report counts the low-frequency channel apart only for 5.1 and 7.1; an unknown rate
  // leaves the rest read.
  struct lpcmCase {
    uint8_t b2, b3;
    int channels, lfe, rate, depth;
    int64_t bitRate;
  };
  // In the second case the LFE again counts towards the rate: 96000 * 20 * 6 = 11520000. The third
  // has an unknown rate code, so the sample rate and the product are 0 while channels and depth
  // are still read.
  for (const lpcmCase& c : {lpcmCase{0x51, 0x40, 3, 0, 48000, 16, 2304000},
                            lpcmCase{0x94, 0x80, 5, 1, 96000, 20, 11520000}, lpcmCase{0x32, 0x40, 2, 0, 0, 16, 0}}) {
    AudioStream a;
    ScanLPCM(a, Bytes{0, 0, c.b2, c.b3});
    EXPECT_EQ(a.ChannelCount, c.channels) << int(c.b2);
    EXPECT_EQ(a.LFE, c.lfe) << int(c.b2);
    EXPECT_EQ(a.SampleRate, c.rate) << int(c.b2);
    EXPECT_EQ(a.BitDepth, c.depth) << int(c.b2);
    EXPECT_EQ(a.BitRate, c.bitRate) << int(c.b2);
  }
  AudioStream shortBuf;
  // Unlike the DTS probes, this one marks the stream as initialized even when the buffer ends
  // before the depth byte; the channel count then stays 0.
  ScanLPCM(shortBuf, Bytes{0, 0, 0xB1});
  EXPECT_TRUE(shortBuf.IsInitialized);
  EXPECT_EQ(shortBuf.ChannelCount, 0);

  bitWriter w;
  // rate 0; 15 bits; assignment: L/R (bit 2), C (bit 5), LFE (bit 1), Ls/Rs (bit 3).
  w.put(0xF8726FBA, 32).put(0, 4).put(0, 15).put(0b1011100000000, 13);
  AudioStream t;
  t.StreamType = 0x83;
  // The fields fill exactly eight bytes (32 + 4 + 15 + 13 bits); the padding gives the probe data
  // behind them.
  ScanTrueHD(t, w.bytes(40));
  EXPECT_EQ(t.SampleRate, 48000);
  EXPECT_EQ(t.LFE, 1);
  EXPECT_EQ(t.ChannelCount, 5);
  EXPECT_FALSE(t.IsInitialized);  // complete only with its AC-3 core
}

TEST(VideoProbes, AVCAndVC1) {
  VideoStream v;
  // The bytes after the header byte are profile, constraint flags and level: 0x64 is profile 100
  // and 0x29 is level 41, shown as 4.1.
  ScanAVC(v, Bytes{0, 0, 1, 0x67, 0x64, 0x00, 0x29}, nullptr);
  EXPECT_EQ(v.EncodingProfile, "High Profile 4.1");
  VideoStream b;
  // Level 11 together with the constraint flag 0x10 means level 1b; without the flag the same byte
  // would read as 1.1.
  ScanAVC(b, Bytes{0, 0, 1, 0x27, 0x42, 0x10, 0x0B}, nullptr);
  EXPECT_EQ(b.EncodingProfile, "Baseline Profile 1b");
  // The picture type is in the top three bits: 0x50 gives 2, 0x30 gives 1 and 0x10 gives 0. The
  // stream v was initialized by the first scan, so the loop also shows that such a stream still
  // yields tags.
  const std::pair<uint8_t, const char*> tags[] = {{0x50, "B"}, {0x30, "P"}, {0x10, "I"}};
  for (auto [byte, want] : tags) {
    std::string tag;
    ScanAVC(v, Bytes{0, 0, 0, 1, 0x09, byte}, &tag);
    EXPECT_EQ(tag, want);
  }
  VideoStream c;
  // 0xC8 is 11 001 000 in binary: profile 3, level 1. The 0x40 in the last byte is the interlace
  // bit.
  ScanVC1(c, Bytes{0, 0, 1, 0x0F, 0xC8, 0, 0, 0, 0, 0x40});
  EXPECT_EQ(c.EncodingProfile, "Advanced Profile 1");
  EXPECT_TRUE(c.IsInterlaced);
  VideoStream m;
  // 0x40 is 01 000 000, profile 1 and level 0.
  ScanVC1(m, Bytes{0, 0, 1, 0x0F, 0x40, 0, 0, 0, 0, 0});
  EXPECT_EQ(m.EncodingProfile, "Main Profile 0");
  // The last header names the profile, even cut short; the scan type is the last one read.
  VideoStream last;
  // The second header has two bytes: 0x50 gives profile 1 and level 2, but the interlace bit is
  // cut off, so the scan type of the first header stays.
  ScanVC1(last, Bytes{0, 0, 1, 0x0F, 0xC8, 0, 0, 0, 0, 0x40, 0, 0, 1, 0x0F, 0x50, 0});
  EXPECT_EQ(last.EncodingProfile, "Main Profile 2");
  EXPECT_TRUE(last.IsInterlaced);
  EXPECT_TRUE(last.IsInitialized);
}

// Only the header bytes 0x09, 0x27 and 0x67 behind a start code are read, wherever the codes
// sit among zeros and however the data ends.
TEST(VideoProbes, AVCStartCodes) {
  struct Case {
    const char* name;
    Bytes data;
    bool initialized;  // the stream was initialized before
    std::string profile;
    std::string tag;
  };
  const Case cases[] = {
      {"a set behind an empty unit", {0, 0, 1, 0, 0, 1, 0x67, 0x64, 0x00, 0x29}, false, "High Profile 4.1", ""},
      {"zeros before a four-byte code", {0x55, 0, 0, 0, 0, 1, 0x27, 0x4D, 0x00, 0x28}, false, "Main Profile 4.0", ""},
      {"a set of another reference level", {0, 0, 1, 0x47, 0x64, 0x00, 0x29}, false, "", ""},
      {"the set cut short", {0, 0, 1, 0x67, 0x64, 0x00}, false, "", ""},
      {"a delimiter at the end", {0, 0, 1, 0x09}, false, "", ""},
      {"a four-byte code at the end", {0x55, 0, 0, 0, 1}, false, "", ""},
      {"a delimiter, then the set",
       {0, 0, 1, 0x09, 0x30, 0, 0, 1, 0x67, 0x64, 0x00, 0x29},
       false,
       "High Profile 4.1",
       "P"},
      {"the delimiter's byte begins a start code",
       {0, 0, 1, 0x09, 0x00, 0, 1, 0x67, 0x64, 0x00, 0x29},
       false,
       "High Profile 4.1",
       "I"},
      {"an initialized stream stops at the delimiter",
       {0, 0, 1, 0x09, 0x50, 0, 0, 1, 0x67, 0x64, 0x00, 0x29},
       true,
       "",
       "B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VideoStream v;
    v.IsInitialized = c.initialized;
    std::string tag;
    ScanAVC(v, c.data, &tag);
    EXPECT_EQ(v.EncodingProfile, c.profile);
    // An open stream becomes initialized exactly when a profile was read, and one that was
    // initialized before stays so.
    EXPECT_EQ(v.IsInitialized, c.initialized || !c.profile.empty());
    EXPECT_EQ(tag, c.tag);
  }
}

// A NAL unit body with emulation-prevention bytes, behind a start code.
void appendNAL(Bytes& out, std::initializer_list<uint8_t> header, const Bytes& rbsp) {
  out.insert(out.end(), {0, 0, 1});
  out.insert(out.end(), header);
  int zeros = 0;
  for (uint8_t b : rbsp) {
    // After two zeros a byte of 0 to 3 gets a 3 in front of it, so the body cannot contain a start
    // code: 00 00 00 01 is written as 00 00 03 00 01.
    if (zeros >= 2 && b <= 3) {
      out.push_back(3);
      zeros = 0;
    }
    out.push_back(b);
    zeros = b == 0 ? zeros + 1 : 0;
  }
}

// subLayer adds a second temporal sub-layer that carries a profile but no level of its own.
Bytes hevcSPS(int level, bool tier, bool subLayer = false) {
  bitWriter w;
  w.put(0, 4).put(subLayer, 3).put(1, 1);
  // The profile is 2, Main 10. The level is coded as thirty times its number, so 153 is 5.1; 0
  // leaves the set without a level.
  w.put(0, 2).put(tier, 1).put(2, 5).put(0x20000000, 32).put(0, 48).put(level, 8);
  // The flags say that the sub-layer has a profile but no level. Fourteen bits fill the places of
  // the absent sub-layers, and the 88 bits of the profile follow.
  if (subLayer) w.put(1, 1).put(0, 1).put(0, 14).put(0, 2).put(0, 1).put(1, 5).put(0, 32).put(0, 48);
  // The coded height is 1088 rows. The last of the four window offsets cuts 4 units of two rows
  // each in 4:2:0, which leaves 1088 - 8 = 1080.
  w.ue(0).ue(1).ue(1920).ue(1088).put(1, 1).ue(0).ue(0).ue(0).ue(4);
  // Bit depths are coded less eight, so 2 and 2 give 10 bits for luma and chroma. The flag set
  // here announces the three values behind it for each sub-layer, which is why the next line
  // writes a second group.
  w.ue(2).ue(2).ue(4).put(1, 1).ue(0).ue(0).ue(0);
  if (subLayer) w.ue(0).ue(0).ue(0);
  for (int i = 0; i < 6; ++i) w.ue(0);
  w.put(0, 1).put(0, 2).put(0, 1).ue(0).put(0, 1).put(0, 2);
  // The signal type says limited range and carries the colour codes 9, 16 and 9: BT.2020, PQ and
  // BT.2020 non-constant.
  w.put(1, 1).put(0, 1).put(0, 1).put(1, 1).put(5, 3).put(0, 1).put(1, 1).put(9, 8).put(16, 8).put(9, 8);
  w.put(1, 1);  // trailing bits
  return w.bytes(1);
}

Bytes masteringSEI() {
  bitWriter w;
  // The payload is 24 bytes long: eight 16-bit coordinates and two 32-bit luminances.
  w.put(137, 8).put(24, 8);
  // The coordinates come as green, blue, red and white in steps of 1/50000, so 8500 is 0.17.
  for (uint16_t v : {8500, 39850, 6550, 2300, 35400, 14600, 15635, 16450}) w.put(v, 16);
  // The luminances are in steps of 1/10000 cd/m2, the maximum first: 1000 and 0.005.
  w.put(10000000, 32).put(50, 32);
  w.put(0x80, 8);
  return w.bytes();
}

TEST(VideoProbes, HEVCProfileSizeAndHDR) {
  const Settings plain;
  Bytes data;
  appendNAL(data, {0x42, 0x01}, hevcSPS(153, true));
  appendNAL(data, {0x4E, 0x01}, masteringSEI());
  // A slice closes the data because the scan holds back the last three bytes of a buffer; without
  // it the SEI message would lose its end.
  appendNAL(data, {0x26, 0x01}, Bytes(16, 0x55));
  VideoStream v;
  v.PID = 0x1011;
  v.StreamType = 0x24;
  ScanHEVC(v, data, plain);
  ASSERT_TRUE(v.IsInitialized);
  EXPECT_EQ(v.EncodingProfile, "Main 10 @ Level 5.1 @ High");
  EXPECT_EQ(v.Width, 1920);
  EXPECT_EQ(v.Height, 1080);
  EXPECT_EQ(v.Description(), "1080p / Main 10 @ Level 5.1 @ High / 10 bits / HDR10 / BT.2020");
  VideoStream dv;
  // The same data is labelled Dolby Vision from PID 0x1015 on, where 0x1011 gives HDR10.
  dv.PID = 0x1015;
  ScanHEVC(dv, data, plain);
  EXPECT_EQ(std::any_cast<HEVCExtendedData>(*dv.ExtendedData).ExtendedFormatInfo,
            (std::vector<std::string>{"10 bits", "Dolby Vision", "BT.2020"}));
  Settings extended;
  extended.ExtendedStreamDiagnostics = true;
  VideoStream x;
  x.PID = 0x1011;
  ScanHEVC(x, data, extended);
  EXPECT_EQ(std::any_cast<HEVCExtendedData>(*x.ExtendedData).ExtendedFormatInfo,
            (std::vector<std::string>{"4:2:0", "10 bits", "HDR10", "Limited Range", "BT.2020", "PQ",
                                      "BT.2020 non-constant", "Mastering display color primaries: BT.2020",
                                      "Mastering display luminance: min: 0.0050 cd/m2, max: 1000.0000 cd/m2"}));
  Bytes noSEI;
  // Level 0 drops both level and tier from the profile text. Without the mastering message HDR10
  // is not reported, though the colour codes are the same.
  appendNAL(noSEI, {0x42, 0x01}, hevcSPS(0, false));
  appendNAL(noSEI, {0x26, 0x01}, Bytes(16, 0x55));
  VideoStream n;
  n.StreamType = 0x24;
  ScanHEVC(n, noSEI, plain);
  EXPECT_EQ(n.EncodingProfile, "Main 10");
  EXPECT_EQ(n.Description(), "1080p / Main 10 / 10 bits / BT.2020");
}

// One SEI message of the type and payload, with the trailing bits.
Bytes seiMessage(int type, const Bytes& payload) {
  // Type and size are written as one byte each, so both must stay below 255, the value that
  // announces a further byte.
  Bytes out = {uint8_t(type), uint8_t(payload.size())};
  out.insert(out.end(), payload.begin(), payload.end());
  out.push_back(0x80);
  return out;
}

Bytes words(std::initializer_list<uint32_t> values, int width) {
  // With the widths of 16 and 32 used here the result ends on a byte boundary and has no fill
  // bits.
  bitWriter w;
  for (uint32_t v : values) w.put(v, width);
  return w.bytes();
}

// The extended lines the SEI messages give: the report's display names, its tolerance and
// order, short payloads read with zeros, and the HDR10+ versions and windows it takes.
TEST(VideoProbes, HEVCSEILines) {
  auto mastering = [](std::initializer_list<uint32_t> primaries) {
    Bytes p = words(primaries, 16);
    const Bytes l = words({10000000, 50}, 32);
    p.insert(p.end(), l.begin(), l.end());
    return p;
  };
  const std::string lum = "Mastering display luminance: min: 0.0050 cd/m2, max: 1000.0000 cd/m2";
  struct Case {
    const char* name;
    int type;
    Bytes payload;
    std::vector<std::string> lines;  // after the SPS's own
  };
  // Names match within 25 steps, so 13270 still counts as Display P3's 13250. BT.709 is not a
  // named display, and values with red first are printed as they stand, with 34000 / 50000 = 0.68
  // under G. The six-byte payload still counts as a mastering message, so it keeps its HDR10 line.
  const Case cases[] = {
      {"DCI P3",
       137,
       mastering({13250, 34500, 7500, 3000, 34000, 16000, 15700, 17550}),
       {"HDR10", "Mastering display color primaries: DCI P3", lum}},
      {"Display P3 twenty away",
       137,
       mastering({13270, 34480, 7500, 3000, 34000, 16000, 15635, 16450}),
       {"HDR10", "Mastering display color primaries: Display P3", lum}},
      {"BT.709 by its values",
       137,
       mastering({15000, 30000, 7500, 3000, 32000, 16500, 15635, 16450}),
       {"HDR10",
        "Mastering display color primaries: G(0.300000,0.600000) B(0.150000,0.060000) R(0.640000,0.330000) "
        "W(0.312700,0.329000)",
        lum}},
      {"red first is not matched",
       137,
       mastering({34000, 16000, 13250, 34500, 7500, 3000, 15635, 16450}),
       {"HDR10",
        "Mastering display color primaries: G(0.680000,0.320000) B(0.265000,0.690000) R(0.150000,0.060000) "
        "W(0.312700,0.329000)",
        lum}},
      {"a short payload",
       137,
       words({8500, 39850, 6550}, 16),
       {"HDR10",
        "Mastering display color primaries: G(0.170000,0.797000) B(0.131000,0.000000) R(0.000000,0.000000) "
        "W(0.000000,0.000000)",
        "Mastering display luminance: min: 0.0000 cd/m2, max: 0.0000 cd/m2"}},
      {"light levels",
       144,
       words({1000, 400}, 16),
       {"Maximum Content Light Level: 1000 cd / m2", "Maximum Frame-Average Light Level: 400 cd/m2"}},
      {"no content light level", 144, words({0, 400}, 16), {}},
  };
  const std::vector<std::string> sps = {"4:2:0", "10 bits"};
  const std::vector<std::string> colour = {"Limited Range", "BT.2020", "PQ", "BT.2020 non-constant"};
  Settings extended;
  extended.ExtendedStreamDiagnostics = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes data;
    appendNAL(data, {0x42, 0x01}, hevcSPS(153, true));
    appendNAL(data, {0x4E, 0x01}, seiMessage(c.type, c.payload));
    appendNAL(data, {0x26, 0x01}, Bytes(16, 0x55));
    VideoStream v;
    v.PID = 0x1011;
    ScanHEVC(v, data, extended);
    ASSERT_TRUE(v.IsInitialized);
    std::vector<std::string> want = sps;
    // HDR10 stands between the bit depth and the colour lines, while a case's other lines follow
    // the colours. It is therefore taken from the front of the list and placed apart.
    const bool hdr = !c.lines.empty() && c.lines[0] == "HDR10";
    if (hdr) want.push_back("HDR10");
    want.insert(want.end(), colour.begin(), colour.end());
    want.insert(want.end(), c.lines.begin() + (hdr ? 1 : 0), c.lines.end());
    EXPECT_EQ(std::any_cast<HEVCExtendedData>(*v.ExtendedData).ExtendedFormatInfo, want);
  }

  struct PlusCase {
    const char* name;
    Bytes payload;
    std::string hdr;
  };
  // The seventh byte is the version, and the top two bits of the eighth count the windows: 0x40 is
  // one, 0x80 is two. A payload that is turned down leaves HDR10, because the mastering message is
  // in the data as well.
  const PlusCase plus[] = {
      {"version 1, one window", {0xB5, 0x00, 0x3C, 0x00, 0x01, 0x04, 0x01, 0x40}, "HDR10+"},
      {"version 0, one window", {0xB5, 0x00, 0x3C, 0x00, 0x01, 0x04, 0x00, 0x40}, "HDR10+"},
      {"version 2", {0xB5, 0x00, 0x3C, 0x00, 0x01, 0x04, 0x02, 0x40}, "HDR10"},
      {"two windows", {0xB5, 0x00, 0x3C, 0x00, 0x01, 0x04, 0x01, 0x80}, "HDR10"},
      {"ends after the version", {0xB5, 0x00, 0x3C, 0x00, 0x01, 0x04, 0x01}, "HDR10"},
      {"another provider", {0xB5, 0x00, 0x31, 0x00, 0x01, 0x04, 0x01, 0x40}, "HDR10"},
  };
  for (const PlusCase& c : plus) {
    SCOPED_TRACE(c.name);
    Bytes data;
    appendNAL(data, {0x42, 0x01}, hevcSPS(153, true));
    appendNAL(data, {0x4E, 0x01}, masteringSEI());
    appendNAL(data, {0x4E, 0x01}, seiMessage(4, c.payload));
    appendNAL(data, {0x26, 0x01}, Bytes(16, 0x55));
    VideoStream v;
    v.PID = 0x1011;
    ScanHEVC(v, data, Settings{});
    EXPECT_EQ(std::any_cast<HEVCExtendedData>(*v.ExtendedData).ExtendedFormatInfo,
              (std::vector<std::string>{"10 bits", c.hdr, "BT.2020"}));
  }
}

TEST(VideoProbes, HEVCSubLayerProfileIsPassedOver) {
  Bytes data;
  // The sub-layer's profile bits stand before the set's id, size and depths. A reader that did not
  // skip exactly those bits would get all of them wrong.
  appendNAL(data, {0x42, 0x01}, hevcSPS(153, true, true));
  appendNAL(data, {0x26, 0x01}, Bytes(16, 0x55));
  VideoStream v;
  v.StreamType = 0x24;
  ScanHEVC(v, data, Settings{});
  ASSERT_TRUE(v.IsInitialized);
  EXPECT_EQ(v.Description(), "1080p / Main 10 @ Level 5.1 @ High / 10 bits / BT.2020");
  // The picture-type walk reads the same parameter set up to its id.
  HEVCTagState state;
  // The data holds no picture parameter set, so no tag can come of it; the call is made for what
  // it records in state.
  HEVCFrameTagFromTransfer(&state, data, false);
  EXPECT_TRUE(state.HasSPS());
}

// A picture parameter set up to num_extra_slice_header_bits, then flags the walk does not read.
Bytes hevcPPS(int id, int extraBits) {
  bitWriter w;
  // The second id refers to sequence set 0, the one hevcSPS writes. The count of extra bits has
  // three bits and so ranges from 0 to 7.
  w.ue(uint64_t(id)).ue(0).put(0, 1).put(0, 1).put(uint64_t(extraBits), 3).put(0, 12).put(1, 1);
  return w.bytes();
}

// A slice segment of the NAL type: its head, then a body of zeros that is escaped throughout.
Bytes hevcSlice(int nalType, bool first, int pps, int extraBits, int sliceType) {
  bitWriter w;
  w.put(first, 1);
  // NAL types 16 to 23 carry one more flag before the picture set's id; without it the id would be
  // read a bit too late.
  if (nalType >= 16 && nalType <= 23) w.put(0, 1);
  w.ue(uint64_t(pps)).put(0, extraBits).ue(uint64_t(sliceType)).put(1, 1);
  // The long body reaches past the part of a slice that the tag reader unescapes, and it keeps the
  // three bytes held back at the end of a buffer clear of the header.
  Bytes body = w.bytes(40);
  body.push_back(0x80);
  Bytes out;
  // The NAL type sits above the lowest bit of the first header byte, hence the shift. The 0x01 is
  // a temporal id field of one, which the walk accepts.
  appendNAL(out, {uint8_t(nalType << 1), 0x01}, body);
  return out;
}

TEST(VideoProbes, HEVCPictureTags) {
  constexpr int kTrailR = 1, kIDR = 19, kCRA = 21;
  Bytes sets;
  appendNAL(sets, {0x42, 0x01}, hevcSPS(153, true));
  appendNAL(sets, {0x44, 0x01}, hevcPPS(0, 0));
  appendNAL(sets, {0x44, 0x01}, hevcPPS(1, 2));
  // Puts the parameter sets in front of the units, since a slice gives no tag until its picture
  // set is known.
  auto with = [&](std::initializer_list<Bytes> units) {
    Bytes out = sets;
    for (const Bytes& u : units) out.insert(out.end(), u.begin(), u.end());
    return out;
  };
  Bytes sei;
  // Header and payload come to six bytes. When this unit ends the data three of them are held
  // back, and the three left are just enough for the walk to count it as a unit.
  appendNAL(sei, {0x4E, 0x01}, Bytes{0x05, 0x01, 0x00, 0x80});
  Bytes zeroTemporalID;
  appendNAL(zeroTemporalID, {0x02, 0x00}, Bytes{0x80, 0x00, 0x80, 0x11, 0x22, 0x33, 0x44});
  struct Case {
    const char* name;
    Bytes data;
    bool initialized;
    std::string tag;
  };
  // In the case with extra header bits, picture set 1 asks for two bits to be skipped before the
  // slice type. Reading the type without the skip would see 0001110, which is 13, and give no tag.
  const Case cases[] = {
      {"IDR", with({hevcSlice(kIDR, true, 0, 0, 2)}), false, "I"},
      {"slice type 1 is named B", with({hevcSlice(kTrailR, true, 0, 0, 1)}), false, "B"},
      {"slice type 0 is named P", with({hevcSlice(kTrailR, true, 0, 0, 0)}), false, "P"},
      {"extra header bits of the second set", with({hevcSlice(kCRA, true, 1, 2, 2)}), false, "I"},
      {"an unknown picture set", with({hevcSlice(kTrailR, true, 5, 0, 2)}), false, ""},
      {"a later segment", with({hevcSlice(kTrailR, false, 0, 0, 2)}), false, ""},
      {"a slice without the sets", hevcSlice(kIDR, true, 0, 0, 2), false, ""},
      {"a unit after the slice clears it", with({hevcSlice(kIDR, true, 0, 0, 2), sei}), false, ""},
      {"once initialized the first tag holds",
       with({hevcSlice(kIDR, true, 0, 0, 2), sei, hevcSlice(kTrailR, true, 0, 0, 1)}), true, "I"},
      {"the last slice's tag before initialization",
       with({hevcSlice(kIDR, true, 0, 0, 2), hevcSlice(kTrailR, true, 0, 0, 1)}), false, "B"},
      {"temporal id zero is passed over", with({hevcSlice(kIDR, true, 0, 0, 2), zeroTemporalID}), false, "I"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty state; sets kept from an earlier case would give the slice
    // without sets a tag.
    HEVCTagState state;
    EXPECT_EQ(HEVCFrameTagFromTransfer(&state, c.data, c.initialized), c.tag);
  }
}

TEST(AudioProbes, DolbyDigitalPlusWithItsCore) {
  // An AC-3 frame of the alternate syntax (bsid 6), then a dependent E-AC-3 frame with
  // chanmap 0x0200 (Lb Rb).
  bitWriter core;
  core.put(0x0B77, 16).put(0, 16).put(0, 2).put(30, 6).put(6, 5).put(0, 3).put(7, 3).put(0, 2).put(0, 2);
  core.put(1, 1).put(27, 5).put(0, 1).put(0, 1).put(0, 1).put(0, 2).put(0, 1).put(0, 1);
  Bytes frame = core.bytes();
  // Size code 30 stands for 448 kbit/s, so the frame is 4 * 448 = 1792 bytes long, and the
  // dependent frame has to begin exactly there.
  frame.resize(4 * 448, 0);
  bitWriter dep;
  const int words = 200;
  // The frame size is coded in 16-bit words less one: 199 for 200 words, or 400 bytes. The 1 after
  // the sync word marks a dependent frame.
  dep.put(0x0B77, 16).put(1, 2).put(0, 3).put(words - 1, 11).put(0, 2).put(3, 2).put(2, 3).put(0, 1).put(16, 5);
  // The 1 before the map says that it is present. Its pair Lb Rb raises the core's five channels
  // to seven.
  dep.put(27, 5).put(0, 1).put(1, 1).put(0x0200, 16);
  Bytes dframe = dep.bytes();
  dframe.resize(2 * words, 0);
  frame.insert(frame.end(), dframe.begin(), dframe.end());
  AudioStream s;
  s.StreamType = 0x84;
  ScanAC3(s, frame);
  ASSERT_TRUE(s.IsInitialized);
  EXPECT_EQ(s.ChannelCount, 7);
  EXPECT_EQ(s.LFE, 1);
  EXPECT_EQ(s.ChannelLayoutText, "L R C LFE Ls Rs Lb Rb");
  ASSERT_TRUE(s.CoreStream);
  EXPECT_EQ(s.CoreStream->StreamType, 0x81);
  EXPECT_EQ(s.CoreStream->BitRate, 448000);
  // The dependent frame carries 3200 bits for 1536 samples: 3200 * 48000 / 1536 = 100000 bit/s.
  // With the core's 448000 the total is 548000.
  EXPECT_EQ(s.BitRate, int64_t(2.0 * words * 8 * 48000 / (256.0 * 6)) + 448000);
}

}  // namespace
}  // namespace pomex::bdinfo
