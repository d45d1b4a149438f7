/*
 * Checks the AC-3 code from single bits up to report text. A spec struct and a builder turn chosen
 * field values into synthetic frames; these pass through the frame parser, then the merge and
 * statistics calls, and the resulting info feeds the writers of names, text lines and extra
 * fields. Built frames carry zero check words, so CRC acceptance is proven on streams encoded by
 * ffmpeg, which also compare the parser with what ffprobe reports. The last tests hand built
 * frames to the frame sink, where a probe must be opened for a stream id before bytes are
 * consumed. Builder and parser have to agree on field order and widths, so a layout change in one
 * shows up here as wrong values.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "darodirar/analyser/codec/ac3_frame.h"
#include "darodirar/analyser/codec/ac3_report.h"
#include "darodirar/analyser/codec/bit_fields.h"
#include "darodirar/analyser/codec/codec_support_test.h"
#include "darodirar/analyser/codec/frame_sink.h"

namespace pomex::darodirar::analyser {
namespace {

using codectest::ProbeBitWriter;
using codectest::ProbeBytes;

// A read or skip that asks for more bits than remain must fail as a whole and leave the position
// where it was, so that a caller can retry with a smaller width.
TEST(AC3BitReaderTest, LimitsAndFailedReadsKeepThePosition) {
  const ProbeBytes data = {0xA5, 0x5A, 0xFF, 0x00};
  bytes::BitReader r(data);
  uint32_t v = 0;
  EXPECT_EQ(r.End(), 32u);
  // Bits come out most significant first, so the four bytes read in one go give 0xA55AFF00, and
  // the reader is then exactly at its end.
  ASSERT_TRUE(readBits(r, 32, v));
  EXPECT_EQ(v, 0xA55AFF00u);
  EXPECT_FALSE(readBits(r, 1, v));

  // An end limit beyond the data is cut to the data's own length: starting at bit 24 of 32, eight
  // bits remain, so nine are refused.
  bytes::BitReader s(data, 24, UINT64_MAX);
  EXPECT_FALSE(readBits(s, 9, v));
  EXPECT_EQ(s.Position(), 24u);
  // This succeeds only because the failed read above did not move the position; it yields the last
  // byte, 0x00.
  EXPECT_TRUE(readBits(s, 8, v));
  EXPECT_EQ(v, 0u);

  // Here the limit is tighter than the data: 12 of 32 bits may be used, and a skip of 13 is
  // refused without using up the 12.
  bytes::BitReader limited(data, 0, 12);
  EXPECT_EQ(limited.BitsLeft(), 12u);
  EXPECT_FALSE(skipBits(limited, 13));
  EXPECT_TRUE(skipBits(limited, 12));
}

// A variable-length value is a chain of n-bit groups, each followed by a continuation bit. When
// that bit is set, the value so far becomes (value + 1) << n before the next group is added.
TEST(AC3BitReaderTest, VariableBits) {
  struct Case {
    const char* name;
    ProbeBitWriter bits;
    int n;
    bool ok;
    uint32_t value;
  };
  // First row: group 1 with continuation gives (1 + 1) << 2 = 8, and adding group 2 makes 10.
  // Without the plus one the result would be 6, so the row catches a plain shift. The last row
  // ends where the continuation bit should be.
  std::vector<Case> cases = {
      {"two groups", ProbeBitWriter().Bits(2, 1).Bits(1, 1).Bits(2, 2).Bits(1, 0), 2, true, 10},
      {"one group", ProbeBitWriter().Bits(2, 2).Bits(1, 0), 2, true, 2},
      {"cut in the continuation", ProbeBitWriter().Bits(2, 1), 2, false, 0},
  };
  for (auto& c : cases) {
    // The limit is the number of bits written, not the byte length; otherwise the padding of the
    // last byte would be read as a valid continuation bit and the cut row would pass.
    bytes::BitReader r(c.bits.Data(), 0, c.bits.BitCount());
    // 99 is no row's expected value, so the output has to be written in each case, including the
    // failing one, which must leave 0.
    uint32_t v = 99;
    EXPECT_EQ(readVariableBits(r, c.n, v), c.ok) << c.name;
    EXPECT_EQ(v, c.value) << c.name;
  }
  const ProbeBytes one = {0xFF};
  bytes::BitReader r(one);
  uint32_t v = 7;
  // A group width of 0 is refused even though bits are available, and the output is still cleared
  // from 7 to 0.
  EXPECT_FALSE(readVariableBits(r, 0, v));
  EXPECT_EQ(v, 0u);
}

// An AC-3 sync frame built from its fields, zero-padded to the frame size (check words left 0).
struct ac3FrameSpec {
  // Sample rate code: 0 is 48000 Hz, 1 is 44100 Hz, 2 is 32000 Hz, and 3 is rejected by the
  // parser.
  int fscod = 0;
  // Two neighbouring codes share one bit rate: 28 / 2 = 14 picks 384 kbit/s, which at 48 kHz gives
  // 1536-byte frames.
  int frmsizecod = 28;
  // 6 selects the alternate syntax, in which the builder writes two optional extension blocks in
  // place of the two time code flags.
  int bsid = 8;
  int bsmod = 0;
  // Channel mode 0 to 7. It also decides which mix level fields exist in the header, so changing
  // it moves the bits that follow.
  int acmod = 7;
  int cmixlev = 0;
  int surmixlev = 0;
  int dsurmod = 0;
  int lfeon = 1;
  // The raw 5-bit code. The parser reports it negated, 27 as -27, and reports code 0 as -31.
  int dialnorm = 27;
  int compr = -1;   // absent when negative
  int compr2 = -1;  // 1+1 only
  // Raw 5-bit code, absent when negative. The parser adds 80, so 25 is reported as 105.
  int mixlevel = -1;
  // Written only together with mixlevel; setting it alone leaves no trace in the frame.
  int roomtyp = 0;
  int dmixmod = -1;  // bsid 6: xbsi1e with this mode
  // 3-bit codes in the order Lt/Rt centre, Lt/Rt surround, Lo/Ro centre, Lo/Ro surround; they are
  // written only when dmixmod is not negative.
  std::array<int, 4> levels = {0, 0, 0, 0};
  int dsurexmod = -1;  // bsid 6: xbsi2e
  // Belongs to the same block as dsurexmod and is written only when that one is not negative.
  int adconvtyp = 0;
  // Length code of the additional information, one less than its byte count: 2 writes three bytes,
  // 0 writes one, and a negative value writes none.
  int addbsil = -1;
  int dynrng = -1;  // absent when negative; -2 cuts the frame before the audio block
  int truncateBytes = 0;
};

// Computes the frame size independently of the parser, so the two can be compared. The size code
// must lie in 0 to 37, because half of it indexes a table of 19 bit rates without a check.
int ac3TestFrameBytes(int fscod, int frmsizecod) {
  static const int kbps[] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 448, 512, 576, 640};
  const int rate = kbps[frmsizecod / 2];
  // A frame holds 1536 samples, 32 ms at 48 kHz, so each kbit/s costs two 16-bit words; at 32 kHz
  // the 48 ms cost three. At 44.1 kHz the division leaves a fraction, and the odd code of a pair
  // adds a word: 384 * 96000 / 44100 is 835 words, so codes 28 and 29 give 1670 and 1672 bytes.
  const int words = fscod == 0 ? rate * 2 : fscod == 1 ? rate * 96000 / 44100 + (frmsizecod & 1) : rate * 3;
  return words * 2;
}

// Writes the header fields in bit stream order, then the start of the first audio block, then zero
// padding. Nothing marks the fields in the stream, so a width or condition that is off by one bit
// here shifts everything behind it. Optional fields are preceded by a one-bit flag, which is
// written even when the field is absent.
ProbeBytes ac3BuildFrame(const ac3FrameSpec& f) {
  ProbeBitWriter w;
  // The 16 zero bits are the first check word. With it the sync part fills four bytes, so the rate
  // codes land in byte 4 and bsid at the top of byte 5, positions that other tests patch or write
  // by hand.
  w.Bits(16, 0x0B77).Bits(16, 0).Bits(2, f.fscod).Bits(6, f.frmsizecod);
  w.Bits(5, f.bsid).Bits(3, f.bsmod).Bits(3, f.acmod);
  // A centre mix level exists only when there is a centre beside other front channels, that is for
  // modes 3, 5 and 7; mode 1 is centre alone.
  if ((f.acmod & 1) && f.acmod != 1) w.Bits(2, f.cmixlev);
  // Modes 4 to 7 have surround channels and so carry a surround mix level.
  if (f.acmod & 4) w.Bits(2, f.surmixlev);
  // The surround-encoded mark exists in plain 2/0 only.
  if (f.acmod == 2) w.Bits(2, f.dsurmod);
  w.Bits(1, f.lfeon).Bits(5, f.dialnorm);
  w.Bit(f.compr >= 0);
  if (f.compr >= 0) w.Bits(8, f.compr);
  w.Bits(1, 0);  // langcode
  w.Bit(f.mixlevel >= 0);
  if (f.mixlevel >= 0) w.Bits(5, f.mixlevel).Bits(2, f.roomtyp);
  // In 1+1 mode the second channel repeats the dialogue level, compression, language and
  // production fields. Its dialogue level is fixed at 20, different from the default 27, so a
  // mix-up of the two would be visible.
  if (f.acmod == 0) {
    w.Bits(5, 20).Bit(f.compr2 >= 0);
    if (f.compr2 >= 0) w.Bits(8, f.compr2);
    w.Bits(1, 0).Bits(1, 0);
  }
  w.Bits(2, 0);
  if (f.bsid == 6) {
    w.Bit(f.dmixmod >= 0);
    if (f.dmixmod >= 0) {
      w.Bits(2, f.dmixmod);
      for (int l : f.levels) w.Bits(3, l);
    }
    w.Bit(f.dsurexmod >= 0);
    // The block is 14 bits long whatever it says: 2 + 2 + 1 + 9. The zero fields have to be
    // written too, or the additional information flag would be read from the wrong place.
    if (f.dsurexmod >= 0) w.Bits(2, f.dsurexmod).Bits(2, 0).Bits(1, f.adconvtyp).Bits(9, 0);
  } else {
    w.Bits(1, 0).Bits(1, 0);
  }
  w.Bit(f.addbsil >= 0);
  if (f.addbsil >= 0) {
    w.Bits(6, f.addbsil);
    // The loop runs to addbsil inclusive because the code is the count minus one. The filler is
    // not zero, so a parser that failed to skip it would pick up set bits.
    for (int i = 0; i <= f.addbsil; ++i) w.Bits(8, 0x55);
  }
  ProbeBytes out;
  // Ends the data right after the header and before the padding to full size, so the parser runs
  // out of bits where the audio block would start.
  if (f.dynrng == -2) {
    w.AlignZero();
    return w.Data();
  }
  static const int nfchans[] = {2, 1, 2, 3, 3, 4, 4, 5};
  // One block switch bit and one dither bit for each full-bandwidth channel come before the
  // dynamic range flag: 10 bits in mode 7, 2 in mode 1. The LFE channel has neither, hence the
  // table without it.
  w.Bits(2 * nfchans[f.acmod], 0);
  w.Bit(f.dynrng >= 0);
  if (f.dynrng >= 0) w.Bits(8, f.dynrng);
  w.AlignZero();
  out = w.Data();
  // Extends the frame with zeros to the size its own rate codes announce; the parser compares the
  // two.
  out.resize(static_cast<size_t>(ac3TestFrameBytes(f.fscod, f.frmsizecod)), 0);
  if (f.truncateBytes > 0) out.resize(out.size() - static_cast<size_t>(f.truncateBytes));
  return out;
}

// Each block builds one frame for one group of fields and checks the decoded meaning, not the raw
// codes.
TEST(AC3FrameTest, HandBuiltFrames) {
  {
    ac3FrameSpec f;
    f.compr = 0xEF;
    f.dynrng = 0x10;
    f.mixlevel = 25;
    f.roomtyp = 1;
    f.bsmod = 7;
    f.cmixlev = 1;
    f.surmixlev = 2;
    const auto r = parseAC3Frame(ac3BuildFrame(f));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.frameSize, 1536);
    EXPECT_EQ(r.info.bitRateKbps, 384);
    // 48000 samples a second over 1536 samples a frame is 31.25.
    EXPECT_DOUBLE_EQ(r.info.frameRate, 31.25);
    EXPECT_EQ(r.info.layout, "L R C LFE Ls Rs");
    EXPECT_EQ(r.info.channels, 6u);
    EXPECT_EQ(r.info.serviceKind, "Voice Over");
    // dialnorm and the mix level were given as raw codes: 27 comes back negated, and mixlevel 25
    // comes back as 80 + 25 = 105.
    EXPECT_EQ(r.info.dialnorm, -27);
    EXPECT_TRUE(r.info.hasCompr);
    EXPECT_EQ(r.info.comprCode, 0xEF);
    EXPECT_DOUBLE_EQ(r.info.comprDB, ac3ComprDB(0xEF));
    EXPECT_TRUE(r.info.dynrngParsed);
    EXPECT_TRUE(r.info.dynrnge);
    EXPECT_EQ(r.info.dynrngCode, 0x10);
    EXPECT_EQ(r.info.mixlevel, 105);
    EXPECT_EQ(r.info.roomtyp, "Large");
    EXPECT_DOUBLE_EQ(r.info.cmixlevDB, -4.5);
    EXPECT_DOUBLE_EQ(r.info.surmixlevDB, 0.0);
    EXPECT_TRUE(r.info.hasSurmixlev);
  }
  {
    // 1+1: compr2 stands in for a missing first compression word.
    ac3FrameSpec f;
    f.acmod = 0;
    f.lfeon = 0;
    f.compr2 = 0x21;
    const auto r = parseAC3Frame(ac3BuildFrame(f));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.info.layout, "L R");
    EXPECT_EQ(r.info.channels, 2u);
    EXPECT_EQ(r.info.comprCode, 0x21);
    EXPECT_TRUE(r.info.hasComprField);
    // dynrnge is the value of the flag in the stream and dynrngParsed says that the flag was
    // reached. Here it was read and found clear, which differs from the cut frame further down,
    // where it was never reached.
    EXPECT_FALSE(r.info.dynrnge);
    EXPECT_TRUE(r.info.dynrngParsed);
  }
  {
    // Annex D: downmix levels, code 7 leaves its level unset; dmixmod 0 gives none.
    ac3FrameSpec f;
    f.bsid = 6;
    f.dmixmod = 0;
    f.levels = {0, 3, 6, 7};
    f.dsurexmod = 2;
    f.adconvtyp = 1;
    const auto r = parseAC3Frame(ac3BuildFrame(f));
    ASSERT_TRUE(r.ok);
    EXPECT_FALSE(r.info.hasDmixmod);
    // Codes 0, 3 and 6 stand for +3.0, -1.5 and -6.0 dB.
    EXPECT_DOUBLE_EQ(r.info.ltrtcmixlevDB, 3.0);
    EXPECT_DOUBLE_EQ(r.info.ltrtsurmixlevDB, -1.5);
    EXPECT_DOUBLE_EQ(r.info.lorocmixlevDB, -6.0);
    EXPECT_FALSE(r.info.hasLorosurmixlev);
    EXPECT_TRUE(r.info.hasDsurexmod);
    EXPECT_EQ(r.info.dsurexmod, 2);
    EXPECT_TRUE(r.info.hasAdconvtyp);
  }
  {
    ac3FrameSpec f;
    f.bsid = 6;
    f.dmixmod = 2;
    const auto r = parseAC3Frame(ac3BuildFrame(f));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.info.dmixmod, "Lo/Ro");
  }
  {
    // Cut inside the audio block: no dynamic range fields, the frame still parses.
    ac3FrameSpec f;
    f.dynrng = -2;
    // Puts three additional bytes before the cut, so the header parse has to step over them and
    // still succeed.
    f.addbsil = 2;
    const auto r = parseAC3Frame(ac3BuildFrame(f));
    ASSERT_TRUE(r.ok);
    EXPECT_FALSE(r.info.dynrngParsed);
    EXPECT_FALSE(r.info.hasDynrng);
  }
  {
    ac3FrameSpec f;
    f.dialnorm = 0;
    f.lfeon = 0;
    const auto r = parseAC3Frame(ac3BuildFrame(f));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.info.dialnorm, -31);
    // hasLFE says that the field was read, not that the stream has an LFE channel; lfeon carries
    // the answer.
    EXPECT_TRUE(r.info.hasLFE);
    EXPECT_EQ(r.info.lfeon, 0);
  }
}

// Covers the size lookup and the parser together: both must accept and reject the same rate codes
// and bsid values. bsid 9 and 10 still count as AC-3, while 11 does not.
TEST(AC3FrameTest, SizesRatesAndRejections) {
  struct Case {
    int fscod, frmsizecod, bsid;
    int size;
    bool ok;
  };
  const Case cases[] = {
      {0, 28, 8, 1536, true},  {1, 28, 8, 1670, true}, {1, 29, 8, 1672, true}, {2, 0, 8, 192, true},
      {0, 37, 8, 2560, true},  {0, 38, 8, 0, false},   {3, 0, 8, 0, false},    {0, 28, 9, 1536, true},
      {0, 28, 10, 1536, true}, {0, 28, 11, 0, false},
  };
  for (const Case& c : cases) {
    ac3FrameSpec f;
    f.fscod = c.fscod;
    // Size code 38 would index past the builder's rate table, and rate code 3 has no size, so such
    // rows are first built with code 0.
    f.frmsizecod = c.frmsizecod >= 38 || c.fscod == 3 ? 0 : c.frmsizecod;
    f.bsid = c.bsid;
    ProbeBytes frame = ac3BuildFrame(f);
    // Puts the row's real codes into byte 4, two bits of rate and six of size. For valid rows this
    // writes the value already there; for invalid ones it plants the bad code in an otherwise
    // sound frame.
    frame[4] = static_cast<uint8_t>((c.fscod << 6) | c.frmsizecod);
    const auto size = ac3CoreFrameSize(frame);
    EXPECT_EQ(size.ok, c.ok) << c.fscod << "/" << c.frmsizecod << "/" << c.bsid;
    EXPECT_EQ(size.size, c.size) << c.fscod << "/" << c.frmsizecod;
    const auto parsed = parseAC3Frame(frame);
    EXPECT_EQ(parsed.ok, c.ok);
    if (c.ok) {
      EXPECT_DOUBLE_EQ(parsed.info.sampleRate, c.fscod == 0 ? 48000 : c.fscod == 1 ? 44100 : 32000);
    } else {
      // A rejected frame must not leave a size that a caller could use to step forward.
      EXPECT_EQ(parsed.frameSize, 0);
    }
  }
  // Six bytes contain the sync word, usable rate codes and bsid 8 (0x40 >> 3), yet both functions
  // refuse an input this short.
  EXPECT_FALSE(ac3CoreFrameSize(ProbeBytes{0x0B, 0x77, 0, 0, 0, 0x40}).ok);
  EXPECT_FALSE(parseAC3Frame(ProbeBytes{0x0B, 0x77, 0, 0, 0, 0x40}).ok);
  // Cut inside the bit stream information.
  ac3FrameSpec f;
  ProbeBytes cut = ac3BuildFrame(f);
  // With the default spec, eight bytes end exactly after the production information flag, so the
  // next two header bits are missing. Unlike a cut in the audio block, this fails the whole parse.
  cut.resize(8);
  EXPECT_FALSE(parseAC3Frame(cut).ok);
}

// Finds sync words in raw bytes, then frame lengths from headers, where bsid decides which of the
// two size layouts applies.
TEST(AC3FrameTest, SyncsAndHeaderLengths) {
  // Traps for the search: 0x0B followed by something else, a doubled 0x0B whose second byte starts
  // the real sync at index 3, and a final 0x0B with nothing behind it.
  const ProbeBytes data = {0x0B, 0x00, 0x0B, 0x0B, 0x77, 0x00, 0x0B};
  struct SyncCase {
    size_t from, want;
  };
  // When no sync is found the result is the data size, also for a start past the end, so 9 gives 7
  // here.
  for (const SyncCase c : {SyncCase{0, 3}, SyncCase{3, 3}, SyncCase{4, data.size()}, SyncCase{9, data.size()}}) {
    EXPECT_EQ(ac3NextSync(data, c.from), c.want) << c.from;
  }
  // An E-AC-3 header: frmsiz 0x123 over bytes 2 and 3, bsid in byte 5.
  auto eac3 = [](int bsid) { return ProbeBytes{0x0B, 0x77, 0x01, 0x23, 0x00, uint8_t(bsid << 3), 0x00}; };
  ac3FrameSpec core;
  struct LengthCase {
    const char* name;
    ProbeBytes header;
    size_t want;
  };
  // An E-AC-3 header stores the size in 16-bit words minus one: 0x123 + 1 = 0x124 words, or 584
  // bytes. Anything without a usable sync, rate or bsid gives 0.
  const LengthCase cases[] = {
      {"AC-3", ac3BuildFrame(core), 1536},
      {"AC-3 with a reserved rate", {0x0B, 0x77, 0, 0, 0xC0, 8 << 3, 0}, 0},
      {"E-AC-3 bsid 11", eac3(11), 2 * 0x124},
      {"E-AC-3 bsid 16", eac3(16), 2 * 0x124},
      {"any bsid past AC-3's", eac3(20), 2 * 0x124},
      {"no sync", {0x0B, 0x78, 0x01, 0x23, 0x00, 16 << 3, 0}, 0},
      {"cut before bsid", {0x0B, 0x77, 0x01, 0x23, 0x00}, 0},
  };
  for (const LengthCase& c : cases) EXPECT_EQ(ac3HeaderFrameLength(c.header), c.want) << c.name;
}

// Runs the eight channel modes with and without LFE through the builder and parser. As both depend
// on the mode for their header layout, this also proves that they agree for each mode.
TEST(AC3FrameTest, ChannelLayoutsOfEveryMode) {
  const char* without[] = {"L R", "C", "L R", "L R C", "L R S", "L R C S", "L R Ls Rs", "L R C Ls Rs"};
  // LFE follows the centre directly when there is one and otherwise comes last: "L R C LFE S" but
  // "L R S LFE".
  const char* with[] = {"L R LFE",   "C LFE",       "L R LFE",       "L R C LFE",
                        "L R S LFE", "L R C LFE S", "L R Ls Rs LFE", "L R C LFE Ls Rs"};
  const int counts[] = {2, 1, 2, 3, 3, 4, 4, 5};
  for (int acmod = 0; acmod < 8; ++acmod) {
    for (int lfe = 0; lfe < 2; ++lfe) {
      ac3FrameSpec f;
      f.acmod = acmod;
      f.lfeon = lfe;
      const auto r = parseAC3Frame(ac3BuildFrame(f));
      ASSERT_TRUE(r.ok) << acmod;
      EXPECT_EQ(r.info.layout, lfe ? with[acmod] : without[acmod]) << acmod;
      EXPECT_EQ(r.info.channels, static_cast<uint64_t>(counts[acmod] + lfe)) << acmod;
    }
  }
  // Modes outside 0 to 7, on either side, give an empty layout and no channels instead of reading
  // past a table.
  EXPECT_EQ(ac3ChannelLayout(8, true).channels, 0);
  EXPECT_EQ(ac3ChannelLayout(-1, false).layout, "");
}

TEST(AC3FrameTest, TablesAndGains) {
  EXPECT_EQ(ac3ServiceKindCode(0), "CM");
  EXPECT_EQ(ac3ServiceKindCode(7), "VO");
  EXPECT_EQ(ac3ServiceKindCode(8), "");
  // Word 0 means no gain change and must give exactly 0, so these two compare without a tolerance.
  EXPECT_EQ(ac3ComprDB(0), 0.0);
  EXPECT_EQ(ac3DynrngDB(0), 0.0);
  // 0x20: (32 + 0) / 64 at +12.04 dB; 0xF0 for compression: 16/32 at 0 dB.
  EXPECT_NEAR(ac3DynrngDB(0x20), 20 * std::log10(0.5) + 12.04, 1e-12);
  EXPECT_NEAR(ac3ComprDB(0xF0), 20 * std::log10(0.5), 1e-12);
  // The top four bits are a signed exponent and the low four a mantissa. 0x8F has exponent -8,
  // giving (-8 + 1) * 6.02 = -42.14 dB, and mantissa (16 + 15) / 32.
  EXPECT_NEAR(ac3ComprDB(0x8F), 20 * std::log10(31.0 / 32) - 42.14, 1e-12);
  // Labels are sorted into the fixed channel order whatever order they arrive in. One that is not
  // known, X, is kept, placed last and still counted.
  auto ordered = orderedChannelLayout({"LFE2", "Ls", "L", "X", "C"});
  EXPECT_EQ(ordered.layout, "L C Ls LFE2 X");
  EXPECT_EQ(ordered.count, 5);
  EXPECT_EQ(orderedChannelLayout({}).count, 0);
}

// Merging keeps two things side by side: the fields taken from the first frame, and counts of the
// words seen in all frames, from which the statistics are derived. The cases show where the two
// disagree.
TEST(AC3StatsTest, MergesAndStatistics) {
  auto frame = [](int dialnorm, int compr, int dynrng) {
    ac3FrameSpec f;
    f.dialnorm = dialnorm;
    f.compr = compr;
    f.dynrng = dynrng;
    auto r = parseAC3Frame(ac3BuildFrame(f));
    // ASSERT macros return without a value and so cannot be used in a lambda that returns one; a
    // failed parse is recorded and the lambda goes on.
    EXPECT_TRUE(r.ok);
    return r.info;
  };
  ac3Info acc;
  // Three frames of each level give equal weight to -24 and -30.
  for (int i = 0; i < 3; ++i) {
    mergeFrame(acc, frame(24, 0, -1));
    mergeFrame(acc, frame(30, 0, -1));
  }
  auto d = dialnormStats(acc);
  ASSERT_TRUE(d.ok);
  // The average is taken on power, not on the dB values: (10^-2.4 + 10^-3.0) / 2 is about 0.00249,
  // or -26.04 dB, which rounds to -26. An arithmetic mean would give -27.
  EXPECT_EQ(d.average, -26);
  EXPECT_EQ(d.minimum, -30);
  EXPECT_EQ(d.maximum, -24);
  auto c = comprStats(acc);
  ASSERT_TRUE(c.ok);
  // Compression word 0 is a real value and is counted, unlike word 255 below.
  EXPECT_EQ(c.count, 6);
  EXPECT_EQ(c.average, 0.0);
  // The minimum of these zero gains is a negative zero. Equality cannot tell it from 0.0, so the
  // sign bit is tested; it matters once the number is printed.
  EXPECT_TRUE(std::signbit(c.minimum));
  EXPECT_EQ(c.maximum, 0.0);
  EXPECT_FALSE(dynrngStats(acc).ok);  // no frame carried a dynamic range word
  EXPECT_EQ(acc.framesMerged, 6);

  ac3Info only255;
  mergeFrame(only255, frame(27, 255, 255));
  EXPECT_TRUE(only255.hasCompr);
  // Word 255 still supplies the first-frame value, although it leaves the statistics without any
  // entry.
  EXPECT_DOUBLE_EQ(only255.comprDB, ac3ComprDB(255));
  EXPECT_FALSE(comprStats(only255).ok);
  EXPECT_FALSE(dynrngStats(only255).ok);  // word 255 is never counted

  // The first frame without compression leaves hasCompr off, later words still count.
  ac3Info late;
  mergeFrame(late, frame(27, -1, 0x40));
  mergeFrame(late, frame(27, 0x10, 0x40));
  EXPECT_FALSE(late.hasCompr);
  // The later word 0x10 does not fill the first-frame value in; it goes into the counts alone.
  EXPECT_EQ(late.comprDB, 0.0);
  EXPECT_EQ(comprStats(late).count, 1);
  EXPECT_TRUE(late.hasDynrng);
  EXPECT_TRUE(late.dynrngFirst);
  auto dyn = dynrngStats(late);
  ASSERT_TRUE(dyn.ok);
  EXPECT_EQ(dyn.count, 2);
  // Both frames carry word 0x40, so the average must return the gain of that single word.
  EXPECT_NEAR(dyn.average, ac3DynrngDB(0x40), 1e-9);

  ac3Info base;
  // The base merge takes over the first-frame fields but feeds none of the counters, so the
  // statistics stay empty although the frame carried dialogue level, compression and dynamic
  // range.
  mergeFrameBase(base, frame(20, 5, 5));
  EXPECT_TRUE(base.hasDialnorm);
  EXPECT_EQ(base.dialnorm, -20);
  EXPECT_FALSE(dialnormStats(base).ok);
  EXPECT_FALSE(base.dynrngFirst);
  EXPECT_TRUE(base.comprs.empty());

  // Labels already present are dropped: the last layout adds nothing, and the second adds two
  // channels to six.
  auto merged = mergeAudioChannelLayouts({"L R C LFE Ls Rs", "Lb Rb", "L R"});
  EXPECT_EQ(merged.layout, "L R C LFE Ls Rs Lb Rb");
  EXPECT_EQ(merged.count, 8);
}

// Infos are filled in by hand here, since the builder makes no E-AC-3 frames. A dependent frame
// may arrive before the core it belongs to, and the core's layout must win in either order.
TEST(AC3StatsTest, DependentFramesBeforeTheCore) {
  ac3Info dependent;
  dependent.eac3FrameType = 1;
  dependent.acmod = 6;
  dependent.lfeon = 0;
  dependent.channels = 4;
  dependent.layout = "L R Ls Rs";
  ac3Info core;
  core.acmod = 7;
  core.lfeon = 1;
  core.channels = 6;
  core.layout = "L R C LFE Ls Rs";
  core.serviceKind = "Complete Main";
  ac3Info acc;
  // The dependent frame comes first, so whatever it leaves in the accumulator has to be replaced
  // by the core that follows, and the second dependent frame must not put it back.
  mergeFrame(acc, dependent);
  mergeFrame(acc, core);
  mergeFrame(acc, dependent);
  EXPECT_EQ(acc.layout, "L R C LFE Ls Rs");
  EXPECT_EQ(acc.channels, 6u);
  EXPECT_TRUE(acc.hasEAC3Dependent);
  EXPECT_TRUE(acc.hasDependentACMod);
  // The dependent frame's mode is kept in a field of its own, next to the core's mode 7.
  EXPECT_EQ(acc.dependentACMod, 6);
  // Each dependent frame counts a dynamic range word 0, but no frame carried one.
  EXPECT_EQ(acc.dynrngs[0], 2u);
  EXPECT_FALSE(dynrngStats(acc).ok);
}

// The check has to refuse input before it computes anything: data too short for a header, a bsid
// past E-AC-3's 16, or a missing sync word.
TEST(AC3CRCTest, RejectsWhatIsNoFrame) {
  ac3FrameSpec f;
  f.frmsizecod = 0;
  const ProbeBytes frame = ac3BuildFrame(f);
  EXPECT_FALSE(ac3CRCValid(ProbeBytes{0x0B, 0x77, 0, 0, 0}, 8));
  EXPECT_FALSE(ac3CRCValid(frame, 17));
  ProbeBytes wrongSync = frame;
  wrongSync[0] = 0;
  EXPECT_FALSE(ac3CRCValid(wrongSync, 8));
}

// A/52's CRC bit by bit: x^16 + x^15 + x^2 + 1, register starting at 0.
uint16_t ac3TestCRC(std::span<const uint8_t> bytes) {
  uint16_t r = 0;
  for (uint8_t b : bytes) {
    for (int i = 7; i >= 0; --i) {
      // Bits enter from the top of each byte, and the decision uses the register's top bit before
      // the shift. The x^16 term is the bit shifted out, so 0x8005 holds the remaining terms.
      const bool top = ((r >> 15) ^ (b >> i)) & 1;
      r = static_cast<uint16_t>(r << 1);
      if (top) r ^= 0x8005;
    }
  }
  return r;
}

// Frames of an ffmpeg AC-3 fixture, each checked against its size and check words.
std::vector<ProbeBytes> ac3SplitFrames(const ProbeBytes& data) {
  std::vector<ProbeBytes> frames;
  size_t at = 0;
  while (at < data.size()) {
    // Each header tells where the next frame starts. An accepted size is never zero, so the loop
    // always moves on.
    const auto size = ac3CoreFrameSize(std::span<const uint8_t>(data).subspan(at));
    // Stopping early leaves the offset short of the data size, which the check after the loop
    // reports; leftover bytes are therefore not silently ignored.
    if (!size.ok || at + static_cast<size_t>(size.size) > data.size()) break;
    frames.emplace_back(data.begin() + static_cast<std::ptrdiff_t>(at),
                        data.begin() + static_cast<std::ptrdiff_t>(at) + size.size);
    at += static_cast<size_t>(size.size);
  }
  EXPECT_EQ(at, data.size()) << "frames do not tile the file";
  return frames;
}

// Encodes a short tone in each channel mode and compares three views: the table, the parser's
// merged result and ffprobe. This catches mistakes that builder and parser could share.
TEST(AC3EncoderTest, EveryChannelModeAgreesWithFFprobe) {
  struct Case {
    const char* channelLayout;
    int acmod;
    int lfe;
    const char* layout;
    const char* probedLayout;  // ffprobe's name of what the decoder sees
  };
  const Case cases[] = {
      {"mono", 1, 0, "C", "mono"},
      {"FC+LFE", 1, 1, "C LFE", "2 channels (FC+LFE)"},
      {"stereo", 2, 0, "L R", "stereo"},
      {"FL+FR+LFE", 2, 1, "L R LFE", "2.1"},
      {"3.0", 3, 0, "L R C", "3.0"},
      {"3.1", 3, 1, "L R C LFE", "3.1"},
      {"3.0(back)", 4, 0, "L R S", "3.0(back)"},
      {"FL+FR+LFE+BC", 4, 1, "L R S LFE", "4 channels (FL+FR+LFE+BC)"},
      {"4.0", 5, 0, "L R C S", "4.0"},
      {"4.1", 5, 1, "L R C LFE S", "4.1"},
      {"quad(side)", 6, 0, "L R Ls Rs", "quad(side)"},
      {"5.0(side)", 7, 0, "L R C Ls Rs", "5.0(side)"},
      {"5.1(side)", 7, 1, "L R C LFE Ls Rs", "5.1(side)"},
  };
  int n = 0;
  for (const Case& c : cases) {
    // The running number gives each case its own file, which Encode writes and Probe then reads by
    // the same name.
    const std::string name = "mode" + std::to_string(n++) + ".ac3";
    const ProbeBytes data = codectest::Encode(
        name, {"-f", "lavfi", "-i", "sine=frequency=440:duration=0.2:sample_rate=48000", "-af",
               std::string("aformat=channel_layouts=") + c.channelLayout, "-c:a", "ac3", "-dialnorm", "-24"});
    const auto probe = codectest::Probe(name);
    const auto frames = ac3SplitFrames(data);
    // Without frames the loop below would check nothing and the accumulator would hold defaults.
    ASSERT_FALSE(frames.empty()) << c.channelLayout;
    ac3Info acc;
    for (const ProbeBytes& frame : frames) {
      const auto r = parseAC3Frame(frame);
      ASSERT_TRUE(r.ok) << c.channelLayout;
      // Real encoder output has proper check words, so this is where the CRC code is shown to
      // accept frames.
      EXPECT_TRUE(ac3CRCValid(frame, r.info.bsid)) << c.channelLayout;
      mergeFrame(acc, r.info);
    }
    EXPECT_EQ(acc.acmod, c.acmod) << c.channelLayout;
    EXPECT_EQ(acc.lfeon, c.lfe) << c.channelLayout;
    EXPECT_EQ(acc.layout, c.layout) << c.channelLayout;
    EXPECT_EQ(static_cast<int64_t>(acc.channels), codectest::ProbeInt(probe, "channels")) << c.channelLayout;
    EXPECT_EQ(probe.at("channel_layout"), c.probedLayout);
    EXPECT_EQ(probe.at("codec_name"), "ac3");
    EXPECT_EQ(static_cast<int64_t>(acc.sampleRate), codectest::ProbeInt(probe, "sample_rate"));
    // The parser counts in kbit/s and ffprobe in bit/s.
    EXPECT_EQ(acc.bitRateKbps * 1000, codectest::ProbeInt(probe, "bit_rate")) << c.channelLayout;
    EXPECT_EQ(acc.spf, 1536);
    auto d = dialnormStats(acc);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.average, -24);
    EXPECT_EQ(acc.framesMerged, static_cast<int>(frames.size()));
    // ffprobe packs one frame into each packet, so its packet count must equal the number of
    // frames found by splitting.
    EXPECT_EQ(static_cast<int64_t>(frames.size()), codectest::ProbeInt(probe, "nb_read_packets"));
  }
}

// Checks the alternate syntax on a real stream, then uses its valid check words as the start for
// damaged and rewritten copies.
TEST(AC3EncoderTest, AlternateSyntaxAndMetadata) {
  const std::string name = "annexd.ac3";
  const ProbeBytes data = codectest::Encode(name, {"-f",
                                                   "lavfi",
                                                   "-i",
                                                   "sine=duration=0.2:sample_rate=44100",
                                                   "-af",
                                                   "aformat=channel_layouts=5.1(side)",
                                                   "-c:a",
                                                   "ac3",
                                                   "-b:a",
                                                   "448k",
                                                   "-dmix_mode",
                                                   "2",
                                                   "-ltrt_cmixlev",
                                                   "0.707",
                                                   "-loro_surmixlev",
                                                   "0.5",
                                                   "-dsurex_mode",
                                                   "2",
                                                   "-ad_conv_type",
                                                   "1",
                                                   "-mixing_level",
                                                   "100",
                                                   "-room_type",
                                                   "2"});
  const auto probe = codectest::Probe(name);
  const auto frames = ac3SplitFrames(data);
  ASSERT_FALSE(frames.empty());
  const auto r = parseAC3Frame(frames[0]);
  ASSERT_TRUE(r.ok);
  // The extended downmix options make the encoder choose the alternate syntax, which bsid 6
  // announces.
  EXPECT_EQ(r.info.bsid, 6);
  EXPECT_TRUE(ac3CRCValid(frames[0], 6));
  EXPECT_EQ(r.info.dmixmod, "Lo/Ro");
  EXPECT_DOUBLE_EQ(r.info.ltrtcmixlevDB, -3.0);  // 0.707 is the -3 dB step
  EXPECT_DOUBLE_EQ(r.info.lorosurmixlevDB, -6.0);
  EXPECT_EQ(r.info.dsurexmod, 2);
  EXPECT_TRUE(r.info.hasAdconvtyp);
  EXPECT_EQ(r.info.mixlevel, 100);
  EXPECT_EQ(r.info.roomtyp, "Small");
  EXPECT_EQ(static_cast<int64_t>(r.info.sampleRate), codectest::ProbeInt(probe, "sample_rate"));
  EXPECT_EQ(r.info.bitRateKbps * 1000, codectest::ProbeInt(probe, "bit_rate"));
  // A changed byte inside the frame breaks a check word.
  ProbeBytes damaged = frames[0];
  // AC-3 has two check words, one over the first five eighths of the frame and one over the rest.
  // The middle byte falls in the first part.
  damaged[damaged.size() / 2] ^= 0x10;
  EXPECT_FALSE(ac3CRCValid(damaged, 6));
  ProbeBytes tail = frames[0];
  // Five bytes from the end lies in the second part but before the last check word and its reserve
  // bit, so this changes covered data and not the check itself.
  tail[tail.size() - 5] ^= 0x01;
  EXPECT_FALSE(ac3CRCValid(tail, 6));

  // crcrsv set: the last two bytes count complemented. Rewrite them so that only that
  // reading makes the check hold.
  ProbeBytes reserved = frames[0];
  const size_t len = reserved.size();
  // The reserve bit is the lowest bit of the byte just before the last check word. It is covered
  // by the CRC, so it has to be set before the register is computed. The first part's check word
  // is not affected this near the end.
  reserved[len - 3] |= 0x01;
  // Starts behind the sync word and stops before the last two bytes: bytes 2 to len - 3, which is
  // len - 4 bytes.
  const uint16_t reg = ac3TestCRC(std::span<const uint8_t>(reserved).subspan(2, len - 4));
  // Storing the register itself would bring the plain CRC to 0. Storing its complement does so
  // only for a reader that inverts the two bytes again, high byte first.
  reserved[len - 2] = static_cast<uint8_t>(~(reg >> 8));
  reserved[len - 1] = static_cast<uint8_t>(~reg);
  EXPECT_TRUE(ac3CRCValid(reserved, 6));
  // Confirms that the frame really depends on the complement rule: read as it stands, the CRC does
  // not come out as 0.
  EXPECT_NE(ac3TestCRC(std::span<const uint8_t>(reserved).subspan(2)), 0);
  // An E-AC-3 bsid runs only the whole-frame test, without the complement rule.
  EXPECT_FALSE(ac3CRCValid(reserved, 16));
}

}  // namespace
// The "extra" object of each container from one writer: the same facts, the keys each one keeps.
TEST(AC3ReportTest, ExtraObjectPerContainer) {
  // The facts are set directly, without parsing, so that core, dependent and object data are all
  // present at once and each container's choice of keys can be seen.
  ac3Info info;
  info.bsid = 6;
  info.hasDialnorm = true;
  info.dialnorm = -27;
  info.hasCompr = true;
  info.comprDB = 1.5;
  info.hasDynrng = true;
  info.dynrngDB = -0.25;
  info.hasDsurmod = true;
  info.dsurmod = 2;
  info.acmod = 2;
  info.lfeon = 0;
  info.hasDependentACMod = true;
  // With pairs enabled these appear behind the core's values: "acmod=2 / 7" and "lfeon=0 / 1", and
  // bsid is reported as 16 instead of 6.
  info.dependentACMod = 7;
  info.dependentLFE = 1;
  info.hasSurmixlev = true;
  info.surmixlevDB = -6;
  info.hasMixlevel = info.mixlevelFirst = true;
  info.mixlevel = 105;
  info.hasRoomtyp = info.roomtypFirst = true;
  // This text counts as no information: the key is left out unless an option asks for it.
  info.roomtyp = "Not indicated";
  info.hasLtrtcmixlev = true;
  info.ltrtcmixlevDB = -3;
  // The bed is marked present while its count and layout stay empty; it is written, as a count of
  // 0, only under jocEmptyBed.
  info.hasJOCBed = true;
  info.dialnormCount = 4;
  ac3ExtraStats stats;
  // Average, minimum and maximum are equal. By default the maximum is then left out, and
  // maximum::always is what forces it.
  stats.dialnorm = {-27, -27, -27, true};
  stats.compr = {3, true, 1.5, 1.25, 1.75};

  ac3ExtraOptions dvd;
  dvd.dsurmodText = true;
  // Moves mixlevel behind the downmix levels; the default position is in front of them, as the
  // first row shows.
  dvd.mixLevel = ac3ExtraOptions::place::last;
  dvd.roomtypNotIndicated = true;
  dvd.adconvtyp = false;
  // Adds a second key with the suffix _String and the unit after each measured value, while the
  // plain key stays.
  dvd.unitStrings = true;
  dvd.dialnormMaximum = ac3ExtraOptions::maximum::always;
  dvd.dialnormCount = true;
  ac3ExtraOptions bluray;
  bluray.joc = ac3ExtraOptions::place::last;
  bluray.jocEmptyBed = true;
  bluray.dependent = true;
  bluray.mixLevel = ac3ExtraOptions::place::none;
  bluray.dialnormMaximum = ac3ExtraOptions::maximum::never;
  ac3ExtraOptions header;
  // Leaves the facts a header alone can give: compression, dynamic range, mix levels and surround
  // mark all disappear.
  header.headerOnly = true;
  ac3ExtraOptions plain;
  plain.surmixlevUnit = false;
  plain.dynrng = false;
  // Has no visible effect in this data, since the empty bed is not asked for; a position alone
  // does not bring the key out.
  plain.joc = ac3ExtraOptions::place::first;

  // The first five rows fix what each option does. The later ones ask ac3ExtraOptionsFor for a
  // container's options, so a wrong choice there can be told from a wrong writer.
  const struct {
    const char* name;
    ac3ExtraOptions options;
    const char* rows;
  } cases[] = {
      {"frame probe",
       {},
       "bsid=6 dialnorm=-27 compr=1.50 dynrng=-0.25 dsurmod=2 acmod=2 lfeon=0 surmixlev=-6 dB mixlevel=105 "
       "ltrtcmixlev=-3.0 dialnorm_Average=-27 dialnorm_Minimum=-27 compr_Average=1.50 compr_Minimum=1.25 "
       "compr_Maximum=1.75 compr_Count=3"},
      {"DVD under its IFO", dvd,
       "bsid=6 dialnorm=-27 dialnorm_String=-27 dB compr=1.50 compr_String=1.50 dB dynrng=-0.25 "
       "dynrng_String=-0.25 dB dsurmod=2 dsurmod_String=Dolby Surround encoded acmod=2 lfeon=0 surmixlev=-6 dB "
       "surmixlev_String=-6 dB ltrtcmixlev=-3.0 ltrtcmixlev_String=-3.0 dB mixlevel=105 mixlevel_String=105 dB "
       "roomtyp=Not indicated dialnorm_Average=-27 dialnorm_Average_String=-27 dB dialnorm_Minimum=-27 "
       "dialnorm_Minimum_String=-27 dB dialnorm_Maximum=-27 dialnorm_Maximum_String=-27 dB dialnorm_Count=4 "
       "compr_Average=1.50 compr_Average_String=1.50 dB compr_Minimum=1.25 compr_Minimum_String=1.25 dB "
       "compr_Maximum=1.75 compr_Maximum_String=1.75 dB compr_Count=3"},
      {"Blu-ray core of a pair", bluray,
       "bsid=16 dialnorm=-27 compr=1.50 dynrng=-0.25 dsurmod=2 acmod=2 / 7 lfeon=0 / 1 surmixlev=-6 dB "
       "ltrtcmixlev=-3.0 dialnorm_Average=-27 dialnorm_Minimum=-27 compr_Average=1.50 compr_Minimum=1.25 "
       "compr_Maximum=1.75 compr_Count=3 BedChannelCount=0 BedChannelConfiguration="},
      {"sample entry", header, "bsid=6 dialnorm=-27 acmod=2 lfeon=0 dialnorm_Average=-27 dialnorm_Minimum=-27"},
      {"E-AC-3 probe", plain,
       "bsid=6 dialnorm=-27 compr=1.50 dsurmod=2 acmod=2 lfeon=0 surmixlev=-6 mixlevel=105 ltrtcmixlev=-3.0 "
       "dialnorm_Average=-27 dialnorm_Minimum=-27 compr_Average=1.50 compr_Minimum=1.25 compr_Maximum=1.75 "
       "compr_Count=3"},
      // Each container's own options give the object it writes.
      {"transport stream's options: no pairs, no 2/0 dynrng",
       ac3ExtraOptionsFor(ac3Container::mpegts, "AC-3", info, true),
       "bsid=6 dialnorm=-27 compr=1.50 dsurmod=2 acmod=2 lfeon=0 surmixlev=-6 dB ltrtcmixlev=-3.0 "
       "dialnorm_Average=-27 dialnorm_Minimum=-27 compr_Average=1.50 compr_Minimum=1.25 compr_Maximum=1.75 "
       "compr_Count=3"},
      {"Blu-ray's options", ac3ExtraOptionsFor(ac3Container::bluRay, "E-AC-3", info, true),
       "bsid=16 dialnorm=-27 compr=1.50 dynrng=-0.25 dsurmod=2 acmod=2 / 7 lfeon=0 / 1 surmixlev=-6 dB "
       "ltrtcmixlev=-3.0 dialnorm_Average=-27 dialnorm_Minimum=-27 compr_Average=1.50 compr_Minimum=1.25 "
       "compr_Maximum=1.75 compr_Count=3 BedChannelCount=0 BedChannelConfiguration="},
      {"program stream's options", ac3ExtraOptionsFor(ac3Container::mpegps, "AC-3", info, false),
       "bsid=6 dialnorm=-27 compr=1.50 dynrng=-0.25 dsurmod=2 acmod=2 lfeon=0 surmixlev=-6 dB ltrtcmixlev=-3.0 "
       "mixlevel=105 roomtyp=Not indicated dialnorm_Average=-27 dialnorm_Minimum=-27 compr_Average=1.50 "
       "compr_Minimum=1.25 compr_Maximum=1.75 compr_Count=3"},
      {"DVD-Video's options", ac3ExtraOptionsFor(ac3Container::dvdVideo, "AC-3", info, false),
       "bsid=6 dialnorm=-27 dialnorm_String=-27 dB compr=1.50 compr_String=1.50 dB dynrng=-0.25 "
       "dynrng_String=-0.25 dB dsurmod=2 dsurmod_String=Dolby Surround encoded acmod=2 lfeon=0 surmixlev=-6 dB "
       "surmixlev_String=-6 dB ltrtcmixlev=-3.0 ltrtcmixlev_String=-3.0 dB mixlevel=105 mixlevel_String=105 dB "
       "roomtyp=Not indicated dialnorm_Average=-27 dialnorm_Average_String=-27 dB dialnorm_Minimum=-27 "
       "dialnorm_Minimum_String=-27 dB dialnorm_Maximum=-27 dialnorm_Maximum_String=-27 dB dialnorm_Count=4 "
       "compr_Average=1.50 compr_Average_String=1.50 dB compr_Minimum=1.25 compr_Minimum_String=1.25 dB "
       "compr_Maximum=1.75 compr_Maximum_String=1.75 dB compr_Count=3"},
      {"Matroska E-AC-3's options", ac3ExtraOptionsFor(ac3Container::matroska, "E-AC-3", info, false),
       "bsid=6 dialnorm=-27 compr=1.50 dsurmod=2 acmod=2 lfeon=0 surmixlev=-6 mixlevel=105 ltrtcmixlev=-3.0 "
       "dialnorm_Average=-27 dialnorm_Minimum=-27 compr_Average=1.50 compr_Minimum=1.25 compr_Maximum=1.75 "
       "compr_Count=3"},
      {"AVI's options: no pairs", ac3ExtraOptionsFor(ac3Container::avi, "AC-3", info, true),
       "bsid=6 dialnorm=-27 compr=1.50 dsurmod=2 acmod=2 lfeon=0 surmixlev=-6 dB mixlevel=105 ltrtcmixlev=-3.0 "
       "dialnorm_Average=-27 dialnorm_Minimum=-27 compr_Average=1.50 compr_Minimum=1.25 compr_Maximum=1.75 "
       "compr_Count=3"},
  };
  for (const auto& c : cases) {
    std::string rows;
    for (const jsonKV& kv : ac3ExtraFields(info, stats, c.options)) {
      // Joining the pairs in the order returned makes the comparison strict: a missing, additional
      // or moved key fails, as does a different number format.
      rows += (rows.empty() ? "" : " ") + kv.Key + "=" + kv.Val;
    }
    EXPECT_EQ(rows, c.rows) << c.name;
  }
}

// One stream's names in each container: object audio, the core of a Blu-ray pair, and the mode
// when the 2/0 Dolby Surround mark and a dsurexmod mode disagree.
TEST(AC3ReportTest, NamesPerContainer) {
  // Both surround marks are set, 2/0 encoded and the extended mode, so the last column shows which
  // of them a container goes by.
  ac3Info info;
  info.acmod = 2;
  info.hasDsurmod = true;
  info.dsurmod = 2;
  info.hasDsurexmod = true;
  info.dsurexmod = 2;
  info.hasJOCDyn = true;
  info.jocDynObjects = 15;
  using enum ac3Container;
  // The flag marks a core with a dependent stream. Transport stream and MP4 rows show that those
  // containers take no notice of it.
  const struct {
    const char* name;
    ac3Container container;
    const char* format;
    bool dependent;
    const char* names;  // format | format info | commercial name | features | mode
  } cases[] = {
      {"transport stream", mpegts, "E-AC-3", false,
       "E-AC-3 JOC|Enhanced AC-3 with Joint Object Coding|Dolby Digital Plus with Dolby Atmos|JOC|Dolby Surround"},
      {"a transport stream has no pairs", mpegts, "E-AC-3", true,
       "E-AC-3 JOC|Enhanced AC-3 with Joint Object Coding|Dolby Digital Plus with Dolby Atmos|JOC|Dolby Surround"},
      {"transport stream AC-3", mpegts, "AC-3", false, "AC-3||Dolby Digital||Dolby Surround"},
      {"Blu-ray pair", bluRay, "E-AC-3", true,
       "AC-3|Enhanced AC-3 with Joint Object Coding|Dolby Digital Plus with Dolby Atmos|Dep|Dolby Surround EX"},
      {"Blu-ray E-AC-3", bluRay, "E-AC-3", false,
       "E-AC-3 JOC|Enhanced AC-3 with Joint Object Coding|Dolby Digital Plus with Dolby Atmos|JOC|Dolby Surround"},
      {"program stream", mpegps, "AC-3", false, "AC-3||Dolby Digital||Dolby Surround EX"},
      {"DVD-Video", dvdVideo, "AC-3", false, "AC-3||Dolby Digital||Dolby Surround EX"},
      {"program stream reads no objects", mpegps, "E-AC-3", false, "E-AC-3||Dolby Digital Plus||Dolby Surround EX"},
      {"Matroska pair", matroska, "E-AC-3", true,
       "AC-3|Audio Coding 3|Dolby Digital Plus with Dolby Atmos|Dep JOC|Dolby Surround EX"},
      {"Matroska E-AC-3", matroska, "E-AC-3", false,
       "E-AC-3 JOC|Enhanced AC-3 with Joint Object Coding|Dolby Digital Plus with Dolby Atmos|JOC|"},
      {"Matroska AC-3", matroska, "AC-3", false, "AC-3||Dolby Digital||Dolby Surround"},
      {"AVI", avi, "AC-3", false, "AC-3||Dolby Digital||"},
      {"MP4 reads no objects", mp4, "E-AC-3", true, "E-AC-3||Dolby Digital Plus||"},
  };
  for (const auto& c : cases) {
    const ac3Names n = ac3NamesFor(c.container, c.format, info, c.dependent);
    EXPECT_EQ(n.format + "|" + n.formatInfo + "|" + n.commercialName + "|" + n.features + "|" + n.mode, c.names)
        << c.name;
    // The object audio flag must agree with the name shown, so the two cannot drift apart in any
    // container.
    EXPECT_EQ(n.objectAudio, n.commercialName.ends_with("Atmos")) << c.name;
  }
  // Without object audio the mode alone decides: no mark, a bare 2/0 mark, Pro Logic IIz.
  ac3Info plain;
  // No surround field was read at all, so there is nothing to name.
  EXPECT_EQ(ac3FormatSettingsMode(plain, {}), "");
  plain.acmod = 2;
  plain.hasDsurmod = true;
  plain.dsurmod = 1;
  EXPECT_EQ(ac3FormatSettingsMode(plain, {}), "");
  // Mode 3 in the extended field now competes with a 2/0 mark that says "not encoded". Whether it
  // is named depends on the options of the container.
  plain.hasDsurexmod = true;
  plain.dsurexmod = 3;
  EXPECT_EQ(ac3FormatSettingsMode(plain, ac3ModeOptionsFor(dvdVideo, "AC-3", false)), "Dolby Pro Logic IIz");
  EXPECT_EQ(ac3FormatSettingsMode(plain, ac3ModeOptionsFor(mpegts, "AC-3", false)), "");
  // In a Blu-ray transport stream the extended modes are the dependent pair's alone.
  EXPECT_EQ(ac3FormatSettingsMode(plain, ac3ModeOptionsFor(bluRay, "E-AC-3", true)), "Dolby Pro Logic IIz");
  EXPECT_EQ(ac3FormatSettingsMode(plain, ac3ModeOptionsFor(bluRay, "E-AC-3", false)), "");
  EXPECT_EQ(ac3FormatSettingsMode(plain, ac3ModeOptionsFor(bluRay, "AC-3", false)), "");
}

// Two equal frames are merged, so averages, minima and maxima coincide and each count is 2; the
// differences between rows come from the options alone.
TEST(AC3ReportTest, TextLinesPerContainer) {
  ac3FrameSpec spec;
  spec.bsid = 6;
  // Exponent -2 gives (-2 + 1) * 6.02 = -6.02 dB, and the mantissa 31/32 takes off another 0.28,
  // hence the -6.30 in the rows.
  spec.compr = 0xEF;
  // Exponent 0 gives +6.02 dB and the mantissa (32 + 16) / 64 = 0.75 takes off 2.50, hence 3.52.
  spec.dynrng = 0x10;
  spec.mixlevel = 25;
  spec.cmixlev = 1;
  spec.surmixlev = 2;
  spec.dmixmod = 2;
  // Codes 3 and 4 are -1.5 and -3.0 dB, so centre and surround levels differ and a swap would
  // show.
  spec.levels = {3, 4, 3, 4};
  ac3Info info;
  for (int i = 0; i < 2; ++i) mergeFrame(info, parseAC3Frame(ac3BuildFrame(spec)).info);
  ASSERT_EQ(info.framesMerged, 2);
  // An Atmos stream's object facts, which the frames above do not carry.
  info.hasJOCDyn = info.hasJOCBed = true;
  // Fifteen dynamic objects and one bed channel add up to the complexity index of 16 in the rows.
  info.jocDynObjects = 15;
  info.jocBedCount = 1;
  info.jocBedLayout = "LFE";
  const ac3ExtraStats stats = ac3ExtraStatsOf(info);
  using maximum = ac3ExtraOptions::maximum;
  // Switching dynrng off removes the first-frame line but keeps the dynamic range statistics, and
  // gainCounts removes just the two count lines. With bare set, a label occurs twice, first the
  // plain number and then the value with its unit.
  const struct {
    const char* name;
    ac3TextOptions options;
    const char* lines;
  } cases[] = {
      {"whole frames",
       {},
       "Service kind=Complete Main|Dialog Normalization=-27 dB|compr=-6.30 dB|dynrng=3.52 dB|cmixlev=-4.5 dB|"
       "surmixlev=0 dB|dialnorm_Average=-27 dB|dialnorm_Minimum=-27 dB|compr_Average=-6.30 dB|"
       "compr_Minimum=-6.30 dB|compr_Maximum=-6.30 dB|compr_Count=2|dynrng_Average=3.52 dB|dynrng_Minimum=3.52 dB|"
       "dynrng_Maximum=3.52 dB|dynrng_Count=2|"},
      {"DVD under its IFO",
       {.bare = true,
        .bitStream = true,
        .dmixmod = true,
        .downmixLevels = true,
        .mixLevel = true,
        .dialnormMaximum = maximum::always,
        .dialnormCount = true},
       "Service kind=Complete Main|bsid=6|Dialog Normalization=-27|Dialog Normalization=-27 dB|compr=-6.30|"
       "compr=-6.30 dB|dynrng=3.52|dynrng=3.52 dB|acmod=7|lfeon=1|cmixlev=-4.5|cmixlev=-4.5 dB|surmixlev=0 dB|"
       "dmixmod=Lo/Ro|ltrtcmixlev=-1.5 dB|ltrtsurmixlev=-3.0 dB|lorocmixlev=-1.5 dB|lorosurmixlev=-3.0 dB|"
       "mixlevel=105 dB|roomtyp=Not indicated|dialnorm_Average=-27|dialnorm_Minimum=-27|dialnorm_Maximum=-27|"
       "dialnorm_Average=-27 dB|dialnorm_Minimum=-27 dB|dialnorm_Maximum=-27 dB|dialnorm_Count=2|"
       "compr_Average=-6.30|compr_Minimum=-6.30|compr_Maximum=-6.30|compr_Count=2|compr_Average=-6.30 dB|"
       "compr_Minimum=-6.30 dB|compr_Maximum=-6.30 dB|dynrng_Average=3.52|dynrng_Minimum=3.52|"
       "dynrng_Maximum=3.52|dynrng_Count=2|dynrng_Average=3.52 dB|dynrng_Minimum=3.52 dB|"
       "dynrng_Maximum=3.52 dB|"},
      {"transport stream",
       {.joc = true,
        .dynrng = false,
        .dmixmod = true,
        .downmixLevels = true,
        .dialnormMaximum = maximum::always,
        .gainCounts = false},
       "Service kind=Complete Main|Complexity index=16|Number of dynamic objects=15|Bed channel count=1 channel|"
       "Bed channel configuration=LFE|Dialog Normalization=-27 dB|compr=-6.30 dB|cmixlev=-4.5 dB|surmixlev=0 dB|"
       "dmixmod=Lo/Ro|ltrtcmixlev=-1.5 dB|ltrtsurmixlev=-3.0 dB|lorocmixlev=-1.5 dB|lorosurmixlev=-3.0 dB|"
       "dialnorm_Average=-27 dB|dialnorm_Minimum=-27 dB|dialnorm_Maximum=-27 dB|compr_Average=-6.30 dB|"
       "compr_Minimum=-6.30 dB|compr_Maximum=-6.30 dB|dynrng_Average=3.52 dB|dynrng_Minimum=3.52 dB|"
       "dynrng_Maximum=3.52 dB|"},
      {"service kind and Atmos only",
       {.joc = true, .values = false},
       "Service kind=Complete Main|Complexity index=16|Number of dynamic objects=15|Bed channel count=1 channel|"
       "Bed channel configuration=LFE|"},
      // Each container's own options give the lines it writes.
      {"transport stream's options", ac3TextOptionsFor(ac3Container::mpegts, "E-AC-3", info),
       "Service kind=Complete Main|Complexity index=16|Number of dynamic objects=15|Bed channel count=1 channel|"
       "Bed channel configuration=LFE|Dialog Normalization=-27 dB|compr=-6.30 dB|cmixlev=-4.5 dB|surmixlev=0 dB|"
       "dmixmod=Lo/Ro|ltrtcmixlev=-1.5 dB|ltrtsurmixlev=-3.0 dB|lorocmixlev=-1.5 dB|lorosurmixlev=-3.0 dB|"
       "dialnorm_Average=-27 dB|dialnorm_Minimum=-27 dB|dialnorm_Maximum=-27 dB|compr_Average=-6.30 dB|"
       "compr_Minimum=-6.30 dB|compr_Maximum=-6.30 dB|dynrng_Average=3.52 dB|dynrng_Minimum=3.52 dB|"
       "dynrng_Maximum=3.52 dB|"},
      {"Blu-ray AC-3 has no objects", ac3TextOptionsFor(ac3Container::bluRay, "AC-3", info),
       "Service kind=Complete Main|Dialog Normalization=-27 dB|compr=-6.30 dB|cmixlev=-4.5 dB|surmixlev=0 dB|"
       "dmixmod=Lo/Ro|ltrtcmixlev=-1.5 dB|ltrtsurmixlev=-3.0 dB|lorocmixlev=-1.5 dB|lorosurmixlev=-3.0 dB|"
       "dialnorm_Average=-27 dB|dialnorm_Minimum=-27 dB|dialnorm_Maximum=-27 dB|compr_Average=-6.30 dB|"
       "compr_Minimum=-6.30 dB|compr_Maximum=-6.30 dB|dynrng_Average=3.52 dB|dynrng_Minimum=3.52 dB|"
       "dynrng_Maximum=3.52 dB|"},
      {"program stream's options", ac3TextOptionsFor(ac3Container::mpegps, "AC-3", info),
       "Service kind=Complete Main|Dialog Normalization=-27 dB|compr=-6.30 dB|cmixlev=-4.5 dB|surmixlev=0 dB|"
       "dmixmod=Lo/Ro|ltrtcmixlev=-1.5 dB|ltrtsurmixlev=-3.0 dB|lorocmixlev=-1.5 dB|lorosurmixlev=-3.0 dB|"
       "mixlevel=105 dB|roomtyp=Not indicated|dialnorm_Average=-27 dB|dialnorm_Minimum=-27 dB|"
       "dialnorm_Maximum=-27 dB|compr_Average=-6.30 dB|compr_Minimum=-6.30 dB|compr_Maximum=-6.30 dB|"
       "compr_Count=2|dynrng_Average=3.52 dB|dynrng_Minimum=3.52 dB|dynrng_Maximum=3.52 dB|dynrng_Count=2|"},
      {"DVD-Video's options", ac3TextOptionsFor(ac3Container::dvdVideo, "AC-3", info),
       "Service kind=Complete Main|bsid=6|Dialog Normalization=-27|Dialog Normalization=-27 dB|compr=-6.30|"
       "compr=-6.30 dB|dynrng=3.52|dynrng=3.52 dB|acmod=7|lfeon=1|cmixlev=-4.5|cmixlev=-4.5 dB|surmixlev=0 dB|"
       "dmixmod=Lo/Ro|ltrtcmixlev=-1.5 dB|ltrtsurmixlev=-3.0 dB|lorocmixlev=-1.5 dB|lorosurmixlev=-3.0 dB|"
       "mixlevel=105 dB|roomtyp=Not indicated|dialnorm_Average=-27|dialnorm_Minimum=-27|dialnorm_Maximum=-27|"
       "dialnorm_Average=-27 dB|dialnorm_Minimum=-27 dB|dialnorm_Maximum=-27 dB|dialnorm_Count=2|"
       "compr_Average=-6.30|compr_Minimum=-6.30|compr_Maximum=-6.30|compr_Count=2|compr_Average=-6.30 dB|"
       "compr_Minimum=-6.30 dB|compr_Maximum=-6.30 dB|dynrng_Average=3.52|dynrng_Minimum=3.52|"
       "dynrng_Maximum=3.52|dynrng_Count=2|dynrng_Average=3.52 dB|dynrng_Minimum=3.52 dB|"
       "dynrng_Maximum=3.52 dB|"},
      {"Matroska AC-3: the service kind only", ac3TextOptionsFor(ac3Container::matroska, "AC-3", info),
       "Service kind=Complete Main|"},
      {"Matroska E-AC-3", ac3TextOptionsFor(ac3Container::matroska, "E-AC-3", info),
       "Service kind=Complete Main|Complexity index=16|Number of dynamic objects=15|Bed channel count=1 channel|"
       "Bed channel configuration=LFE|Dialog Normalization=-27 dB|compr=-6.30 dB|cmixlev=-4.5 dB|surmixlev=0 dB|"
       "dmixmod=Lo/Ro|ltrtcmixlev=-1.5 dB|ltrtsurmixlev=-3.0 dB|lorocmixlev=-1.5 dB|lorosurmixlev=-3.0 dB|"
       "dialnorm_Average=-27 dB|dialnorm_Minimum=-27 dB|dialnorm_Maximum=-27 dB|compr_Average=-6.30 dB|"
       "compr_Minimum=-6.30 dB|compr_Maximum=-6.30 dB|compr_Count=2|dynrng_Average=3.52 dB|"
       "dynrng_Minimum=3.52 dB|dynrng_Maximum=3.52 dB|dynrng_Count=2|"},
      {"AVI's options", ac3TextOptionsFor(ac3Container::avi, "AC-3", info),
       "Service kind=Complete Main|Dialog Normalization=-27 dB|compr=-6.30 dB|dynrng=3.52 dB|cmixlev=-4.5 dB|"
       "surmixlev=0 dB|dialnorm_Average=-27 dB|dialnorm_Minimum=-27 dB|compr_Average=-6.30 dB|"
       "compr_Minimum=-6.30 dB|compr_Maximum=-6.30 dB|compr_Count=2|dynrng_Average=3.52 dB|dynrng_Minimum=3.52 dB|"
       "dynrng_Maximum=3.52 dB|dynrng_Count=2|"},
      {"MP4's options", ac3TextOptionsFor(ac3Container::mp4, "E-AC-3", info),
       "Service kind=Complete Main|Dialog Normalization=-27 dB|compr=-6.30 dB|dynrng=3.52 dB|cmixlev=-4.5 dB|"
       "surmixlev=0 dB|dialnorm_Average=-27 dB|dialnorm_Minimum=-27 dB|compr_Average=-6.30 dB|"
       "compr_Minimum=-6.30 dB|compr_Maximum=-6.30 dB|compr_Count=2|dynrng_Average=3.52 dB|dynrng_Minimum=3.52 dB|"
       "dynrng_Maximum=3.52 dB|dynrng_Count=2|"},
  };
  for (const auto& c : cases) {
    std::string lines;
    // The lines are compared as an ordered list, not as a map, since a label may legitimately
    // occur twice.
    for (const ac3TextLine& l : ac3TextLines(info, stats, c.options)) lines += l.label + "=" + l.value + "|";
    EXPECT_EQ(lines, c.lines) << c.name;
  }
}

namespace {

// An AC-3 probe of the sink that collects frames until targetPackets packets.
audioFrameProbe* openAC3Probe(frameSink& sink, uint64_t id, int targetPackets) {
  elementaryStream es;
  es.id = id;
  es.codec = "AC-3";
  audioFrameProbe* p = sink.openAudio(es);
  if (p != nullptr) {
    p->collect = true;
    // With target 0 there is no stop in these tests: a run of four frames is merged completely.
    p->targetPackets = targetPackets;
  }
  return p;
}

}  // namespace

// The frame sink's AC-3 probe counts packets: it stops at its target, keeping the first frame
// of the last packet, and reads the first bytes of each frame only.
TEST(AC3FrameSinkTest, PacketTargetsStopCollecting) {
  const ProbeBytes frame = ac3BuildFrame({});
  const auto size = static_cast<int64_t>(frame.size());
  // 256 bytes are what the sink asks for below. The full length of 1536 travels separately as
  // frameSize, since the parser needs it to check the size.
  const std::span<const uint8_t> head = std::span<const uint8_t>(frame).first(256);
  frameSink sink;
  audioFrameProbe* p = openAC3Probe(sink, 3, 2);
  ASSERT_NE(p, nullptr);
  for (int packet = 0; packet < 2; ++packet) {
    ASSERT_TRUE(sink.wants(3)) << packet;
    // Announces two frames in the packet. The begin and end calls are what let the probe count
    // packets instead of frames.
    sink.beginPacket(3, 2);
    for (int64_t j = 0; j < 2; ++j) {
      // Still 256 for the second frame of the last packet: the sink goes on asking until the
      // target is reached at the end of that packet.
      EXPECT_EQ(sink.readLength(3, j, size), 256);
      sink.consume(3, {.data = head, .frameSize = size, .laced = true, .index = j});
    }
    sink.endPacket(3);
  }
  EXPECT_EQ(p->packetCount, 2);
  // Two frames from the first packet and one from the last make 3 out of the 4 delivered.
  EXPECT_EQ(p->info.framesMerged, 3);  // the last packet gives its first frame only
  EXPECT_FALSE(sink.wants(3));
  // Once the probe is done the wanted length is 0, so a caller need not read the frame at all.
  EXPECT_EQ(sink.readLength(3, 0, size), 0);

  // A frame whose stored size is not known (an inflated one) is taken without the size check.
  frameSink other;
  audioFrameProbe* q = openAC3Probe(other, 3, 0);
  ASSERT_NE(q, nullptr);
  other.consume(3, {.data = head, .frameSize = -1});
  EXPECT_EQ(q->info.framesMerged, 1);
  // The header announces 1536 bytes, so a stored size of 100 contradicts it and the merged count
  // stays at 1.
  other.consume(3, {.data = head, .frameSize = 100});  // shorter than the frame: no frame
  EXPECT_EQ(q->info.framesMerged, 1);
}

// Unframed bytes (AVI's audio chunks): the probe finds the frames past leading junk itself.
TEST(AC3FrameSinkTest, UnframedBytesAreWalkedFrameByFrame) {
  const ProbeBytes frame = ac3BuildFrame({});
  // The junk is made of 0x0B, the first sync byte, so the search meets a false start right in
  // front of the real one.
  ProbeBytes data(5, 0x0B);
  for (int i = 0; i < 3; ++i) data.insert(data.end(), frame.begin(), frame.end());
  frameSink sink;
  audioFrameProbe* p = openAC3Probe(sink, 0, 2);
  ASSERT_NE(p, nullptr);
  // The result is the offset of the first frame, here the length of the junk. Of the three frames
  // two are merged, because each counts as a packet towards the target.
  EXPECT_EQ(sink.consumeUnframed(0, data), 5u);
  EXPECT_EQ(p->info.framesMerged, 2);
  EXPECT_FALSE(sink.wants(0));
  frameSink none;
  ASSERT_NE(openAC3Probe(none, 0, 2), nullptr);
  // Without a sync word the whole length is returned, and the probe is left not ok.
  EXPECT_EQ(none.consumeUnframed(0, ProbeBytes(64, 0)), 64u);
  EXPECT_FALSE(none.audio().at(0).ok);
}

// A run of whole frames (an MP4 sample): every frame counts, a truncated last one too, and the
// first bytes that are not a frame end the run; only the AC-3 family reads runs.
TEST(AC3FrameSinkTest, FrameRunsMergeEveryFrameUpToTheFirstNonFrame) {
  const ProbeBytes frame = ac3BuildFrame({});
  // Builds a number of whole frames, then zero bytes, then one more frame. The final frame shows
  // whether reading went on past the junk, and it makes the first case four frames and not three.
  auto run = [&](int frames, size_t cut, size_t junk) {
    ProbeBytes data;
    for (int i = 0; i < frames; ++i) data.insert(data.end(), frame.begin(), frame.end());
    data.resize(data.size() - cut);
    data.insert(data.end(), junk, 0);
    data.insert(data.end(), frame.begin(), frame.end());
    return data;
  };
  // The cut frame lacks its last 8 bytes but still has its full header, so it counts. In the junk
  // rows the closing frame is never reached.
  const struct {
    const char* name;
    ProbeBytes data;
    int64_t merged;
  } kCases[] = {
      {"back to back", run(3, 0, 0), 4},
      {"junk ends the run", run(2, 0, 9), 2},
      {"leading junk", run(0, 0, 9), 0},
      {"truncated last frame", ProbeBytes(frame.begin(), frame.end() - 8), 1},
  };
  for (const auto& c : kCases) {
    // Names the row in each failure inside the loop, including those that carry no message of
    // their own.
    SCOPED_TRACE(c.name);
    frameSink sink;
    audioFrameProbe* p = openAC3Probe(sink, 1, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(sink.consumeFrameRun(1, c.data), c.merged);
    EXPECT_EQ(p->info.framesMerged, c.merged);
    // The probe becomes ok with its first merged frame, so a run that starts with junk must leave
    // it unset.
    EXPECT_EQ(p->ok, c.merged > 0);
  }
  frameSink other;
  elementaryStream dts;
  dts.codec = "DTS";
  ASSERT_NE(other.openAudio(dts), nullptr);
  EXPECT_EQ(other.consumeFrameRun(0, run(2, 0, 0)), 0);
  EXPECT_EQ(other.consumeFrameRun(7, run(2, 0, 0)), 0);  // no probe
}

}  // namespace pomex::darodirar::analyser
