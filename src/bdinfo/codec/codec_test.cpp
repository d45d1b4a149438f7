#include "bdinfo/codec/codec.h"

#include <gtest/gtest.h>

#include "bdinfo/buffer/bit_reader.h"

namespace pomex::bdinfo {
namespace {

using Bytes = std::vector<uint8_t>;

// Writes bit fields most significant first.
class bitWriter {
 public:
  bitWriter& put(uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i) {
      if (bits_ % 8 == 0) out_.push_back(0);
      out_.back() |= uint8_t(((v >> i) & 1) << (7 - bits_ % 8));
      ++bits_;
    }
    return *this;
  }
  Bytes bytes(size_t pad = 0) const {
    Bytes b = out_;
    b.resize(b.size() + pad, 0);
    return b;
  }

 private:
  Bytes out_;
  size_t bits_ = 0;
};

TEST(BitReader, Reads) {
  const Bytes b = {0x0B, 0x77};
  BitReader r(b);
  EXPECT_EQ(r.ReadBits(16), std::make_pair(uint64_t{0x0B77}, true));
  EXPECT_FALSE(r.ReadBits(1).second);
  BitReader one(std::span<const uint8_t>(b).first(1));
  EXPECT_FALSE(one.ReadBits(12).second);
  EXPECT_FALSE(one.ReadBits(1).second);
  BitReader none{std::span<const uint8_t>()};
  EXPECT_EQ(none.ReadBits(0), std::make_pair(uint64_t{0}, true));
  const std::pair<uint8_t, uint64_t> ue[] = {{0x80, 0}, {0x40, 1}, {0x60, 2}, {0x38, 6}};
  for (auto [byte, want] : ue) {
    const Bytes d = {byte};
    BitReader u(d);
    EXPECT_EQ(u.ReadUE(), std::make_pair(want, true));
  }
  const Bytes zeros(8, 0);
  BitReader z(zeros);
  EXPECT_FALSE(z.ReadUE().second);
  const Bytes ab = {0xAB, 0xCD};
  BitReader x(ab);
  x.ReadBits(4);
  EXPECT_EQ(x.ReadByteValue().first, 0xBC);
}

// An AC-3 frame: 48 kHz, the given frmsizecod and acmod, LFE on, dialnorm 27.
Bytes ac3Frame(int frmsizecod, int acmod, int bsid = 8) {
  bitWriter w;
  w.put(0x0B77, 16).put(0, 16).put(0, 2).put(frmsizecod, 6).put(bsid, 5).put(0, 3).put(acmod, 3);
  if ((acmod & 1) && acmod != 1) w.put(0, 2);
  if (acmod & 4) w.put(0, 2);
  if (acmod == 2) w.put(0, 2);
  w.put(1, 1).put(27, 5).put(0, 1).put(0, 1).put(0, 1).put(0, 2);
  Bytes b = w.bytes();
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
  EXPECT_EQ(s.ChannelCount, 5);
  EXPECT_EQ(s.LFE, 1);
  EXPECT_EQ(s.ChannelLayoutText, "L R C LFE Ls Rs");
  EXPECT_EQ(s.BitRate, 640000);
  EXPECT_EQ(s.DialNorm, -27);
  EXPECT_EQ(s.SampleRate, 48000);
}

TEST(AudioProbes, DTSCoreRates) {
  auto frame = [](int rate, int pcmr) {
    bitWriter w;
    w.put(0x7FFE8001, 32).put(0x3F, 6).put(0, 1).put(15, 7).put(1000, 14).put(9, 6).put(13, 4).put(rate, 5);
    w.put(0, 8).put(0, 1).put(0, 1).put(1, 2).put(0, 1).put(0, 7).put(pcmr, 3).put(0, 2).put(5, 4).put(0, 4).put(4, 3);
    return w.bytes(16);
  };
  AudioStream open;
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
}

TEST(AudioProbes, LPCMAndTrueHD) {
  AudioStream l;
  ScanLPCM(l, Bytes{0, 0, 0xB1, 0xC0});
  EXPECT_EQ(l.ChannelCount, 7);
  EXPECT_EQ(l.LFE, 1);
  EXPECT_EQ(l.SampleRate, 48000);
  EXPECT_EQ(l.BitDepth, 24);
  EXPECT_EQ(l.BitRate, 9216000);
  AudioStream shortBuf;
  ScanLPCM(shortBuf, Bytes{0, 0, 0xB1});
  EXPECT_TRUE(shortBuf.IsInitialized);
  EXPECT_EQ(shortBuf.ChannelCount, 0);

  bitWriter w;
  // rate 0; 15 bits; assignment: L/R (bit 2), C (bit 5), LFE (bit 1), Ls/Rs (bit 3).
  w.put(0xF8726FBA, 32).put(0, 4).put(0, 15).put(0b1011100000000, 13);
  AudioStream t;
  t.StreamType = 0x83;
  ScanTrueHD(t, w.bytes(40));
  EXPECT_EQ(t.SampleRate, 48000);
  EXPECT_EQ(t.LFE, 1);
  EXPECT_EQ(t.ChannelCount, 5);
  EXPECT_FALSE(t.IsInitialized);  // complete only with its AC-3 core
}

TEST(VideoProbes, AVCAndVC1) {
  VideoStream v;
  ScanAVC(v, Bytes{0, 0, 1, 0x67, 0x64, 0x00, 0x29}, nullptr);
  EXPECT_EQ(v.EncodingProfile, "High Profile 4.1");
  VideoStream b;
  ScanAVC(b, Bytes{0, 0, 1, 0x27, 0x42, 0x10, 0x0B}, nullptr);
  EXPECT_EQ(b.EncodingProfile, "Baseline Profile 1b");
  const std::pair<uint8_t, const char*> tags[] = {{0x50, "B"}, {0x30, "P"}, {0x10, "I"}};
  for (auto [byte, want] : tags) {
    std::string tag;
    ScanAVC(v, Bytes{0, 0, 0, 1, 0x09, byte}, &tag);
    EXPECT_EQ(tag, want);
  }
  VideoStream c;
  ScanVC1(c, Bytes{0, 0, 1, 0x0F, 0xC8, 0, 0, 0, 0, 0x40});
  EXPECT_EQ(c.EncodingProfile, "Advanced Profile 1");
  EXPECT_TRUE(c.IsInterlaced);
  VideoStream m;
  ScanVC1(m, Bytes{0, 0, 1, 0x0F, 0x40, 0, 0, 0, 0, 0});
  EXPECT_EQ(m.EncodingProfile, "Main Profile 0");
}

}  // namespace
}  // namespace pomex::bdinfo
