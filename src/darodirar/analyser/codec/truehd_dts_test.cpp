/*
 * Checks the TrueHD and DTS-HD header readers against headers built bit by bit, whole, cut and
 * damaged, and against real encoder output. trueHDBuildSync and dtsBuildExSS write the fields in
 * the order the readers take them, so changing one width shifts all that follows and the tests
 * fail together. The encoder tests take their expected values from ffprobe, which keeps a mistake
 * shared by builder and reader from going unnoticed. The text tables compare exact strings, with
 * order and separators.
 */
#include <gtest/gtest.h>

#include "darodirar/analyser/codec/codec_support_test.h"
#include "darodirar/analyser/codec/dts_hd.h"
#include "darodirar/analyser/codec/truehd_sync.h"

namespace pomex::darodirar::analyser {
namespace {

using codectest::ProbeBitWriter;
using codectest::ProbeBytes;

// The defaults describe a plain 48 kHz sync without an extra block; a test sets only the fields it
// is about.
struct trueHDSyncSpec {
  int rate = 0;
  int assignment = 0x000F;
  int peak = 0x2000;
  int substreams = 3;
  int substreamInfo = 0;
  int extraLength = -1;  // extra channel meaning block of 2 + 2n bytes when set
  int objects = 0;       // channel count field + 1
  int dynOnly = 0;
  int lfe = 0;
};

// The result is 26 fixed bytes, the optional block from offset 26, and two closing bytes: 28 bytes
// without a block.
ProbeBytes trueHDBuildSync(const trueHDSyncSpec& s) {
  ProbeBitWriter w;
  w.Bits(32, 0xF8726FBA).Bits(4, s.rate).Bits(4, 0).Bits(2, 0).Bits(2, 0).Bits(5, 0).Bits(2, 0);
  // The fields before this line take 51 bits, so the 13-bit assignment ends on the byte boundary
  // at 8.
  w.Bits(13, s.assignment).Bits(48, 0).Bits(1, 0).Bits(15, s.peak);
  w.Bits(4, s.substreams).Bits(2, 0).Bits(2, 0).Bits(8, s.substreamInfo);
  ProbeBytes out = w.Data();
  // The fields fill 18 bytes; the rest of the fixed part stays zero.
  out.resize(26, 0);
  if (s.extraLength >= 0) {
    // The last fixed byte announces the block. Without it the reader would not look for one at
    // offset 26.
    out[25] = 1;
    ProbeBitWriter e;
    e.Bits(4, s.extraLength).Bits(11, 0).Bits(5, s.objects - 1).Bits(1, s.dynOnly).Bits(1, s.lfe).AlignZero();
    ProbeBytes block = e.Data();
    // The fields take three bytes once aligned, and the block is then sized by its length code: 1
    // gives 4 bytes, 2 gives 6.
    block.resize(static_cast<size_t>(2 + 2 * s.extraLength), 0);
    out.insert(out.end(), block.begin(), block.end());
  }
  out.push_back(0);
  out.push_back(0);
  return out;
}

TEST(TrueHDTest, MajorSyncFields) {
  // Two foreign bytes in front show that the sync is searched for and need not start the data.
  ProbeBytes data = {0x12, 0x34};
  const ProbeBytes sync = trueHDBuildSync({});
  data.insert(data.end(), sync.begin(), sync.end());
  const auto r = parseTrueHDFrame(data);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.info.sampleRate, 48000);
  EXPECT_EQ(r.info.samplesPerFrame, 40);
  // The peak code is scaled by the sample rate: 0x2000 is 8192, and 8192 * 48000 / 16 = 24576000.
  EXPECT_EQ(r.info.maxBitRate, 24576000);
  EXPECT_EQ(r.info.peakDataRate, 0x2000);
  EXPECT_EQ(r.info.channelMap, 0x000F);
  EXPECT_FALSE(r.info.atmos);

  struct RateCase {
    int code, rate, spf;
  };
  // The low three bits of the code double the 40 samples: code 10 gives 40 * 4 = 160, and code 15
  // gives 40 * 128 = 5120 although it has no rate.
  for (const RateCase c : {RateCase{1, 96000, 80}, RateCase{2, 192000, 160}, RateCase{8, 44100, 40},
                           RateCase{9, 88200, 80}, RateCase{10, 176400, 160}, RateCase{15, 0, 5120}}) {
    trueHDSyncSpec s;
    s.rate = c.code;
    const auto x = parseTrueHDFrame(trueHDBuildSync(s));
    ASSERT_TRUE(x.ok) << c.code;
    EXPECT_EQ(x.info.sampleRate, c.rate) << c.code;
    EXPECT_EQ(x.info.samplesPerFrame, c.spf) << c.code;
    if (c.rate == 0) {
      EXPECT_EQ(x.info.maxBitRate, 0);
      EXPECT_EQ(x.info.peakDataRate, 0x2000);  // the code stays without a rate to scale it
    }
  }
  // A sync in the last 27 bytes is not enough; neither is a cut extra block.
  ProbeBytes shortData(sync.begin(), sync.begin() + 27);
  // 27 bytes are one short of the smallest sync the builder makes.
  EXPECT_FALSE(parseTrueHDFrame(shortData).ok);
  trueHDSyncSpec cut;
  cut.extraLength = 2;
  ProbeBytes extra = trueHDBuildSync(cut);
  // The sync is 26 + 6 + 2 = 34 bytes long here. Dropping one leaves the block whole and cuts the
  // closing bytes, which must be there too.
  extra.pop_back();
  EXPECT_FALSE(parseTrueHDFrame(extra).ok);
  EXPECT_FALSE(parseTrueHDFrame(ProbeBytes(40, 0)).ok);
}

TEST(TrueHDTest, Atmos) {
  trueHDSyncSpec s;
  // Four substreams and the 0x80 bit are both set here; the end of the test goes back to three
  // substreams with the bit still set and expects no Atmos.
  s.substreams = 4;
  s.substreamInfo = 0x80;
  EXPECT_TRUE(parseTrueHDFrame(trueHDBuildSync(s)).info.atmos);
  const auto plain = parseTrueHDFrame(trueHDBuildSync(s));
  EXPECT_EQ(plain.info.dynamicObjects, 0);
  // A parsed count of 0 yields the presentation's 11 objects beside an LFE bed of one channel,
  // while a parsed 15 is kept.
  const auto presentation = trueHDAtmosPresentationInfo(true, plain.info.dynamicObjects, 48000, 40, 0, 0x0F);
  ASSERT_TRUE(presentation.ok);
  EXPECT_EQ(presentation.presentation, "16-ch");
  EXPECT_EQ(presentation.dynamicObjects, 11);
  EXPECT_EQ(presentation.bedLayout, "LFE");
  EXPECT_EQ(presentation.bedChannelCount, 1);
  EXPECT_FALSE(trueHDAtmosPresentationInfo(false, 20, 0, 0, 0, 0).ok);

  s.extraLength = 1;
  // Stored as 15, since the field holds the count less one.
  s.objects = 16;
  s.dynOnly = 1;
  s.lfe = 1;
  const auto objects = parseTrueHDFrame(trueHDBuildSync(s));
  ASSERT_TRUE(objects.ok);
  EXPECT_EQ(objects.info.dynamicObjects, 15);
  EXPECT_EQ(trueHDAtmosPresentationInfo(true, 15, 0, 0, 0, 0).dynamicObjects, 15);

  s.substreams = 3;
  EXPECT_FALSE(parseTrueHDFrame(trueHDBuildSync(s)).info.atmos);
}

TEST(TrueHDTest, ExtraChannelMeaning) {
  struct Case {
    const char* name;
    int extraLength;  // -1: no block
    int objects;
    // A byte of the sync set to 1 after it is built, by its offset from the end (0: none).
    size_t setFromEnd;
    bool low = false;  // set the low nibble of the length byte
    bool want;
  };
  // The block is 2 + 2n bytes from offset 26; the sync's last two bytes follow it.
  const Case cases[] = {
      {"no block", -1, 1, 0, false, false},
      {"a block of zeros", 1, 1, 0, false, false},
      {"an object count", 1, 2, 0, false, true},
      {"the length byte's low nibble", 2, 1, 0, true, true},
      {"the block's last byte", 2, 1, 3, false, true},
      {"the bytes after the block", 2, 1, 2, false, false},
  };
  for (const Case& c : cases) {
    trueHDSyncSpec fields;
    fields.extraLength = c.extraLength;
    // One object is stored as 0 and leaves the block all zeros; two are stored as 1, which is
    // enough to give the block a meaning.
    fields.objects = c.objects;
    ProbeBytes sync = trueHDBuildSync(fields);
    // With length 2 the sync has 34 bytes and the block covers 26 to 31. Three from the end is 31,
    // its last byte; two from the end is 32, already outside, and must not count.
    if (c.setFromEnd > 0) sync[sync.size() - c.setFromEnd] = 1;
    // The high nibble of this byte is the length code, which must stay as built or the block would
    // change its size.
    if (c.low) sync[26] |= 0x01;
    const auto r = parseTrueHDFrame(sync);
    ASSERT_TRUE(r.ok) << c.name;
    EXPECT_EQ(r.info.extraChannelMeaning, c.want) << c.name;
  }
}

TEST(TrueHDTest, ChannelTexts) {
  struct Case {
    uint16_t map;
    int channels;
    const char* positions;
    const char* layout;
  };
  // A map bit can stand for one speaker or for a pair, so the count is not the number of set bits:
  // 0x000F has four bits and six channels, and 0x00C0 has two bits and three channels.
  const Case cases[] = {
      {0x000F, 6, "Front: L C R, Side: L R, LFE", "L R C LFE Ls Rs"},
      {0x004F, 8, "Front: L C R, Side: L R, Back: L R, LFE", "L R C LFE Ls Rs Lb Rb"},
      {0x0001, 2, "Front: L R", "L R"},
      {0x0002, 1, "Front: C", "C"},
      {0x00C0, 3, "Back: C, Back: L R", "Lb Rb Cb"},
      {0x0000, 0, "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(trueHDChannels(c.map), c.channels) << c.map;
    EXPECT_EQ(trueHDChannelPositions(c.map), c.positions) << c.map;
    EXPECT_EQ(trueHDChannelLayout(c.map), c.layout) << c.map;
  }
}

TEST(TrueHDTest, EncoderAgreesWithFFprobe) {
  struct Case {
    const char* name;
    const char* layout;
    const char* rate;
  };
  for (const Case c : {Case{"st48.thd", "stereo", "48000"}, Case{"s51_96.thd", "5.1(side)", "96000"}}) {
    const ProbeBytes data = codectest::Encode(
        c.name, {"-f", "lavfi", "-i", std::string("sine=duration=0.2:sample_rate=") + c.rate, "-af",
                 std::string("aformat=channel_layouts=") + c.layout, "-c:a", "truehd", "-strict", "-2"});
    // Looks at the file by the name given to Encode, so the encoding has to come first.
    const auto probe = codectest::Probe(c.name);
    const auto r = parseTrueHDFrame(data);
    ASSERT_TRUE(r.ok) << c.name;
    EXPECT_EQ(r.info.sampleRate, codectest::ProbeInt(probe, "sample_rate")) << c.name;
    EXPECT_EQ(trueHDChannels(r.info.channelMap), codectest::ProbeInt(probe, "channels")) << c.name;
    // The frame length is checked against the rate, not against ffprobe: 80 samples at 96000 Hz,
    // 40 at 48000.
    EXPECT_EQ(r.info.samplesPerFrame, r.info.sampleRate == 96000 ? 80 : 40);
    EXPECT_GT(r.info.maxBitRate, 0);
    EXPECT_FALSE(r.info.atmos);
  }
}

// An extension substream header (header-size type t) with its check word, around a first
// asset with the given fields.
ProbeBytes dtsBuildExSS(int t, int channels, int resolution, int rateCode, int maskWidthCode, int mask,
                        bool staticFields = true) {
  ProbeBitWriter w;
  w.Bits(32, 0x64582025).Bits(8, 0).Bits(2, 0).Bits(1, t);
  // The size field starts at bit 43, in the middle of byte 5, which is why it is patched bit by
  // bit later.
  const size_t sizeAt = w.BitCount();
  w.Bits(t == 0 ? 8 : 12, 0);  // header size, patched below
  w.Bits(t == 0 ? 16 : 20, 0).Bit(staticFields);
  if (staticFields) {
    w.Bits(2, 0).Bits(3, 0).Bits(1, 0).Bits(3, 0).Bits(3, 0);
    w.Bits(1, 1).Bits(8, 0);  // active substream mask, its asset mask
    w.Bits(1, 0);             // no mix metadata
    w.Bits(t == 0 ? 16 : 20, 100);
    w.Bits(9, 0).Bits(3, 0).Bits(1, 0).Bits(1, 0).Bits(1, 0);
    // Bit depth and channel count are stored less one: 24 bits as 23, six channels as 5.
    w.Bits(5, resolution - 1).Bits(4, rateCode).Bits(8, channels - 1);
    w.Bits(1, 1);
    // These two flags exist only above two and above six channels. Written at other times, they
    // would shift the speaker mask behind them.
    if (channels > 2) w.Bits(1, 0);
    if (channels > 6) w.Bits(1, 0);
    // The mask is 4 * (code + 1) bits wide: code 1 gives 8 bits, code 3 the 16 bits that 0x084F
    // needs.
    w.Bits(1, 1).Bits(2, maskWidthCode).Bits(4 * (maskWidthCode + 1), mask);
  }
  w.AlignZero();
  ProbeBytes out = w.Data();
  out.resize(out.size() + 2, 0);  // check word
  // The size field holds the header's length less one, which is also the index of its last byte.
  const size_t h = out.size() - 1;
  const int sizeBits = t == 0 ? 8 : 12;
  // Highest bit first. Each step clears and sets one bit, so the neighbouring fields in the shared
  // bytes keep their values.
  for (int b = 0; b < sizeBits; ++b) {
    const size_t bit = sizeAt + static_cast<size_t>(b);
    const bool one = (h >> (sizeBits - 1 - b)) & 1;
    out[bit / 8] = static_cast<uint8_t>((out[bit / 8] & ~(0x80 >> (bit % 8))) | (one ? (0x80 >> (bit % 8)) : 0));
  }
  // Covers byte 5 up to the byte before the check word. The size field lies in that range, so it
  // has to be patched before this runs.
  const uint16_t crc = dtsCRCCCITTCompute(std::span<const uint8_t>(out).subspan(5, h - 4 - 2));
  out[h - 1] = static_cast<uint8_t>(crc >> 8);
  out[h] = static_cast<uint8_t>(crc);
  return out;
}

TEST(DTSHDTest, ExtensionSubstream) {
  // Five bytes in front of the header: the reader has to search for the extension sync.
  ProbeBytes data = {0x7F, 0xFE, 0x80, 0x01, 0x00};
  const ProbeBytes exss = dtsBuildExSS(0, 6, 24, 12, 3, 0x000F);
  data.insert(data.end(), exss.begin(), exss.end());
  const auto r = parseDTSHDExSSMeta(data);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.channels, 6);
  EXPECT_EQ(r.speakerMask, 0x000F);
  EXPECT_EQ(r.bitDepth, 24);
  EXPECT_EQ(r.sampleRate, 48000);

  // Header type 1 has the wider size fields, 12 and 20 bits, so this also tests that the reader
  // switches widths.
  const auto wide = parseDTSHDExSSMeta(dtsBuildExSS(1, 8, 16, 13, 3, 0x084F));
  ASSERT_TRUE(wide.ok);
  EXPECT_EQ(wide.sampleRate, 96000);
  EXPECT_EQ(wide.channels, 8);
  EXPECT_EQ(wide.speakerMask, 0x084F);

  // A damaged check word is passed over for the next valid header.
  ProbeBytes bad = dtsBuildExSS(0, 2, 16, 12, 1, 0x02);
  bad[bad.size() - 1] ^= 1;
  // Depth and rate differ from the damaged header's 16 bits and 48000 Hz, so the result shows
  // which of the two was read.
  const ProbeBytes good = dtsBuildExSS(0, 2, 20, 6, 1, 0x02);
  bad.insert(bad.end(), good.begin(), good.end());
  const auto second = parseDTSHDExSSMeta(bad);
  ASSERT_TRUE(second.ok);
  EXPECT_EQ(second.bitDepth, 20);
  EXPECT_EQ(second.sampleRate, 44100);

  ProbeBytes noStatic = dtsBuildExSS(0, 2, 16, 12, 1, 0x02, false);
  // The header without static fields has a valid check word. Unlike a damaged one it ends the
  // search, and the good header behind it is not used.
  noStatic.insert(noStatic.end(), good.begin(), good.end());
  EXPECT_FALSE(parseDTSHDExSSMeta(noStatic).ok);
  EXPECT_FALSE(parseDTSHDExSSMeta(ProbeBytes{0x64, 0x58, 0x20, 0x25, 0, 0}).ok);
}

TEST(DTSHDTest, ExtensionSubstreamReadUnchecked) {
  // The check word is ignored, and the asset mask is read even where the active substream mask
  // says there is none.
  const dtsHDExSSOptions unchecked{.verify = false, .assetMaskPerEvenIndex = true};
  // A damaged check word and a cleared active substream mask: the header is read as it stands.
  ProbeBytes bad = dtsBuildExSS(0, 2, 16, 12, 1, 0x02);
  bad[bad.size() - 1] ^= 1;
  // Bit 80, the active substream mask, is the top bit of byte 10. The fields behind it must still
  // be read from their old positions.
  bad[10] &= 0x7F;
  const dtsHDExSSHeader r = readDTSHDExSSHeader(bad, unchecked);
  ASSERT_TRUE(r.complete);
  EXPECT_TRUE(r.staticFields);
  EXPECT_EQ(r.bitDepth, 16);
  EXPECT_EQ(r.sampleRate, 48000);
  EXPECT_EQ(r.channels, 2);
  EXPECT_EQ(r.speakerMask, 0x02);
  // The default options check the word and refuse the same bytes.
  EXPECT_FALSE(readDTSHDExSSHeader(bad, {}).found);

  // Without static fields the walk still reads the asset size and descriptor fields.
  ProbeBytes plain = dtsBuildExSS(0, 2, 16, 12, 1, 0x02, false);
  EXPECT_FALSE(readDTSHDExSSHeader(plain, unchecked).complete);
  // The builder's 11 bytes end before the walk does; two more zero bytes let it finish.
  plain.resize(plain.size() + 2, 0);
  const dtsHDExSSHeader noStatic = readDTSHDExSSHeader(plain, unchecked);
  EXPECT_TRUE(noStatic.complete);
  EXPECT_FALSE(noStatic.staticFields);
  EXPECT_FALSE(noStatic.hasAsset);
  const ProbeBytes whole = dtsBuildExSS(0, 6, 24, 12, 3, 0x000F);
  // 15 bytes hold 120 bits, and the builder places the bit depth at bit 121, so the cut falls just
  // before it.
  EXPECT_FALSE(readDTSHDExSSHeader(std::span<const uint8_t>(whole).first(15), unchecked).complete);
}

TEST(DTSHDTest, NextSync) {
  // A near miss that differs in its last byte, a whole sync at offset 4, and a cut one at the end
  // that must not count.
  const ProbeBytes data = {0x64, 0x58, 0x20, 0x24, 0x64, 0x58, 0x20, 0x25, 0x00, 0x64, 0x58, 0x20};
  struct Case {
    size_t from;
    size_t want;
  };
  // A search starting on the sync finds it there; with none left the result is the size of the
  // data.
  for (const Case c : {Case{0, 4}, Case{4, 4}, Case{5, data.size()}, Case{data.size(), data.size()}}) {
    EXPECT_EQ(dtsNextSync(data, c.from, kDTSExSSSync), c.want) << c.from;
  }
  EXPECT_EQ(dtsNextSync({}, 0, kDTSExSSSync), 0u);
}

TEST(DTSHDTest, MarkersUnderEachReading) {
  // Highest byte first, the order in which the scanner meets a word in the stream.
  auto word = [](uint32_t w) { return ProbeBytes{uint8_t(w >> 24), uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w)}; };
  auto join = [](std::initializer_list<ProbeBytes> parts) {
    ProbeBytes out;
    for (const ProbeBytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  const ProbeBytes xll = word(0x41A29547), xbr = word(0x655E315E), xch = word(0x5A5A5A5A);
  const ProbeBytes marker = word(0x02000850), imax = word(0xF14000D3);
  // The two fillers lie on either side of the distance within which a marker still belongs to a
  // lossless sync: 100 bytes pass, 600 don't.
  const ProbeBytes near(100, 0x11), far(600, 0x11);
  // By default a marker needs a lossless sync close before it. The disc reading takes it after
  // XLL, XBR or XCh at either distance tried here, and leaves the IMAX marker out.
  const dtsHDMarkerOptions analyser{}, disc{.markerAfterAnyExtension = true};
  struct Case {
    const char* name;
    ProbeBytes data;
    dtsHDMarkerOptions options;
    bool xll, xbr, dtsX, imax;
  };
  const std::vector<Case> cases = {
      {"marker near a lossless sync", join({xll, near, marker}), analyser, true, false, true, false},
      {"marker far after a lossless sync", join({xll, far, marker}), analyser, true, false, false, false},
      {"marker after XBR alone", join({xbr, near, marker}), analyser, false, true, false, false},
      {"IMAX marker near a lossless sync", join({xll, near, imax}), analyser, true, false, true, true},
      {"marker before the lossless sync", join({marker, xll}), analyser, true, false, false, false},
      {"disc: marker far after XBR", join({xbr, far, marker}), disc, false, true, true, false},
      {"disc: marker after XCh", join({xch, marker}), disc, false, false, true, false},
      {"disc: marker before every extension", join({marker, near, xch}), disc, false, false, false, false},
      {"disc: IMAX marker is not read", join({xll, imax}), disc, true, false, false, false},
  };
  for (const Case& c : cases) {
    // Whole, and fed a few bytes at a time: the state carries a word over the cuts.
    for (const size_t chunk : {c.data.size(), size_t{3}}) {
      // Fresh for each chunk size, but kept across the pieces of one run. Pieces of three bytes
      // can't hold a four-byte word, so that run depends wholly on the carried state.
      dtsHDMarkers m;
      for (size_t at = 0; at < c.data.size(); at += chunk) {
        scanDTSHDMarkers(m, std::span(c.data).subspan(at, std::min(chunk, c.data.size() - at)), c.options);
      }
      EXPECT_EQ(m.xll, c.xll) << c.name << " " << chunk;
      EXPECT_EQ(m.xbr, c.xbr) << c.name << " " << chunk;
      EXPECT_EQ(m.dtsX, c.dtsX) << c.name << " " << chunk;
      EXPECT_EQ(m.imax, c.imax) << c.name << " " << chunk;
    }
  }
}

TEST(DTSHDTest, XLLBitDepth) {
  auto channelSet = [](int resolution) {
    ProbeBitWriter w;
    // The size 8 is the set's length less one: seven bytes with the fields, then two of check
    // word.
    w.Bits(10, 8).Bits(4, 1).Bits(2, 0).Bits(5, resolution - 1).AlignZero();
    ProbeBytes set = w.Data();
    set.resize(7, 0);
    // The check word covers the seven bytes, padding included, so it is taken after the resize.
    const uint16_t crc = dtsCRCCCITTCompute(set);
    set.push_back(static_cast<uint8_t>(crc >> 8));
    set.push_back(static_cast<uint8_t>(crc));
    return set;
  };
  ProbeBytes data = {0x41, 0xA2, 0x95, 0x47, 0, 0, 0};
  // The 16-bit set comes first, so a reader that stopped there would not give the expected 24.
  for (int res : {16, 24}) {
    const ProbeBytes set = channelSet(res);
    data.insert(data.end(), set.begin(), set.end());
  }
  const auto r = parseDTSHDXLLBitDepth(data);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.bitDepth, 24);

  // A lossless sync followed by filler alone must not yield a bit depth.
  ProbeBytes none = {0x41, 0xA2, 0x95, 0x47};
  none.resize(5000, 0x5A);
  EXPECT_FALSE(parseDTSHDXLLBitDepth(none).ok);
}

TEST(DTSHDTest, SpeakerMaskTexts) {
  struct Case {
    uint16_t mask;
    const char* positions;
    const char* layout;
  };
  // The centre reads "M" when it stands alone and "C" beside other speakers. A mask without front
  // speakers gives a positions text that begins with the comma, and an empty mask gives two empty
  // texts.
  const Case cases[] = {
      {0x000F, "Front: L C R, Side: L R, LFE", "C L R Ls Rs LFE"},
      {0x0001, "Front: C", "M"},
      {0x0004, ", Side: L R", "Ls Rs"},
      {0x084F, "Front: L C R, Side: L R, Side: L R, Back: L R, LFE", "C L R Ls Rs LFE Lsr Rsr Lss Rss"},
      {0xC000, ", HiRear: L C R", "Chr Lhr"},
      {0x00A2, "Front: L R, High: L C R", "L R Lh Rh Ch"},
      {0x8020, ", High: L R, HiRear: L R", "Lh Rh Lhr"},
      {0x4080, ", High: C, HiRear: C", "Ch Chr"},
      {0x0000, "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dtsHDSpeakerActivityMask(c.mask), c.positions) << c.mask;
    EXPECT_EQ(dtsHDSpeakerActivityMaskChannelLayout(c.mask), c.layout) << c.mask;
  }
}

TEST(DTSHDTest, CoreOnlyEncoderOutputHasNoExtension) {
  const ProbeBytes data =
      codectest::Encode("core.dts", {"-f", "lavfi", "-i", "sine=duration=0.2:sample_rate=48000", "-af",
                                     "aformat=channel_layouts=5.1(side)", "-c:a", "dca", "-strict", "-2"});
  const auto probe = codectest::Probe("core.dts");
  EXPECT_EQ(probe.at("codec_name"), "dts");
  EXPECT_EQ(codectest::ProbeInt(probe, "channels"), 6);
  // Stops the test before the index below could reach into empty output.
  ASSERT_GE(data.size(), 4u);
  // 0x7F is the first byte of the core sync in big-endian order, the order this encoder writes.
  EXPECT_EQ(data[0], 0x7F);
  // Real core data must not be taken for an extension header or a lossless channel set by chance.
  EXPECT_FALSE(parseDTSHDExSSMeta(data).ok);
  EXPECT_FALSE(parseDTSHDXLLBitDepth(data).ok);
  // The same core followed by an extension substream reports the extension's asset.
  ProbeBytes hd = data;
  // Six channels and rate code 12, 48000 Hz, match the encoded core, so ffprobe's values for the
  // core serve as the expected ones below.
  const ProbeBytes exss = dtsBuildExSS(0, 6, 24, 12, 3, 0x000F);
  hd.insert(hd.end(), exss.begin(), exss.end());
  const auto r = parseDTSHDExSSMeta(hd);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.channels, codectest::ProbeInt(probe, "channels"));
  EXPECT_EQ(r.sampleRate, codectest::ProbeInt(probe, "sample_rate"));
}

}  // namespace
}  // namespace pomex::darodirar::analyser
