/*
 * Checks the E-AC-3 frame, EMDF and dec3 parsers on hand-built bits and on streams made with
 * ffmpeg. eac3BuildFrame turns a specification into bytes and has to write the fields in the order
 * the parser reads them, so a change to one calls for the same change in the other. The EMDF and
 * payload builders supply what is appended behind the header. The later tests merge frames into
 * one ac3Info, carry them through a transport stream to the rendered report, or compare them with
 * ffprobe.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "darodirar/analyser/codec/ac3_frame.h"
#include "darodirar/analyser/codec/codec_support_test.h"
#include "darodirar/analyser/codec/eac3_frame.h"
#include "darodirar/analyser/codec/eac3_joc.h"
#include "darodirar/analyser/entry.h"
#include "testing/mpegts_writer.h"

namespace pomex::darodirar::analyser {
namespace {

using codectest::ProbeBitWriter;
using codectest::ProbeBytes;

// The defaults make an independent 5.1 frame of six blocks at 48 kHz. Where a field defaults to
// -1, that value writes a clear presence flag and no data, so a test sets only what it is about.
struct eac3FrameSpec {
  int strmtyp = 0;
  int frmsiz = 767;  // 1536 bytes
  int fscod = 0;
  int fscod2 = 0;
  int numblkscod = 3;
  int acmod = 7;
  int lfeon = 1;
  int bsid = 16;
  int dialnorm = 20;
  int compr = -1;
  int dialnorm2 = 5;
  int compr2 = -1;
  int chanmap = -1;  // dependent only
  bool mixing = false;
  int dmixmod = 1;
  std::array<int, 4> levels = {1, 2, 3, 7};  // ltrt c, loro c, ltrt s, loro s
  int bsmod = -1;  // informational metadata when set
  int dsurmod = 0;
  int mixlevel = -1;
  int roomtyp = 0;
  int adconvtyp = 0;
  int complexity = -1;  // additional bsi with the object-audio flag
  ProbeBytes tail;           // appended after the bit stream information (an EMDF container, say)
};

// The result always has the size that frmsiz declares: zeros fill it up, and a tail that is too
// long is cut off. There is no audio data and no check word, so a test that needs a valid CRC has
// to add it.
ProbeBytes eac3BuildFrame(const eac3FrameSpec& f) {
  ProbeBitWriter w;
  w.Bits(16, 0x0B77).Bits(2, f.strmtyp).Bits(3, 0).Bits(11, f.frmsiz).Bits(2, f.fscod);
  // Both meanings share the same two bits: the reduced rate for fscod 3, the block code otherwise.
  w.Bits(2, f.fscod == 3 ? f.fscod2 : f.numblkscod);
  w.Bits(3, f.acmod).Bits(1, f.lfeon).Bits(5, f.bsid);
  for (int pass = 0; pass < (f.acmod == 0 ? 2 : 1); ++pass) {
    const int compr = pass == 0 ? f.compr : f.compr2;
    w.Bits(5, pass == 0 ? f.dialnorm : f.dialnorm2).Bit(compr >= 0);
    if (compr >= 0) w.Bits(8, compr);
  }
  if (f.strmtyp == 1) {
    w.Bit(f.chanmap >= 0);
    if (f.chanmap >= 0) w.Bits(16, f.chanmap);
  }
  const int numblkscod = f.fscod == 3 ? 3 : f.numblkscod;
  w.Bit(f.mixing);
  // Only the downmix fields get values here. The other optional fields are a single 0 flag each,
  // and the two zero bits in the middle are mixdef 0, which has no data.
  if (f.mixing) {
    if (f.acmod > 2) {
      w.Bits(2, f.dmixmod);
      if (f.acmod & 1) w.Bits(3, f.levels[0]).Bits(3, f.levels[1]);
      if (f.acmod & 4) w.Bits(3, f.levels[2]).Bits(3, f.levels[3]);
    }
    if (f.lfeon) w.Bits(1, 0);
    if (f.strmtyp == 0) {
      for (int p = 0; p < (f.acmod == 0 ? 2 : 1); ++p) w.Bits(1, 0);
      w.Bits(1, 0).Bits(2, 0);
      if (f.acmod < 2) {
        for (int p = 0; p < (f.acmod == 0 ? 2 : 1); ++p) w.Bits(1, 0);
      }
      w.Bits(1, 0);
    }
  }
  w.Bit(f.bsmod >= 0);
  if (f.bsmod >= 0) {
    w.Bits(3, f.bsmod).Bits(2, 0);
    if (f.acmod == 2) w.Bits(2, f.dsurmod).Bits(2, 0);
    if (f.acmod >= 6) w.Bits(2, 0);
    for (int p = 0; p < (f.acmod == 0 ? 2 : 1); ++p) {
      w.Bit(f.mixlevel >= 0);
      // The second programme of 1+1 is written one step lower, so a test can tell whose level the
      // parser kept.
      if (f.mixlevel >= 0) w.Bits(5, f.mixlevel - p).Bits(2, f.roomtyp).Bits(1, f.adconvtyp);
    }
    if (f.fscod != 3) w.Bits(1, 0);
  }
  if (f.strmtyp == 0 && numblkscod != 3) w.Bits(1, 0);
  if (f.strmtyp == 2) w.Bits(numblkscod == 3 ? 6 : 1, 0);
  w.Bit(f.complexity >= 0);
  // The length code 1 stands for two bytes: seven zero bits with the object-audio flag, then the
  // index.
  if (f.complexity >= 0) w.Bits(6, 1).Bits(7, 0).Bits(1, 1).Bits(8, f.complexity);
  // The tail has to start on a whole byte; a container that should sit at an odd bit brings its
  // own lead bits.
  w.AlignZero();
  ProbeBytes out = w.Data();
  out.insert(out.end(), f.tail.begin(), f.tail.end());
  out.resize(static_cast<size_t>((f.frmsiz + 1) * 2), 0);
  return out;
}

// An EMDF container of (id, payload) pairs, with the sync word at a bit offset of the result.
ProbeBytes emdfContainer(const std::vector<std::pair<int, ProbeBytes>>& payloads, int version = 0, int leadBits = 0) {
  // The body is written first because the header in front of it needs its length in bytes.
  ProbeBitWriter body;
  body.Bits(2, version).Bits(3, 0);
  for (const auto& [id, payload] : payloads) {
    body.Bits(5, id);
    body.Bits(6, 0);  // no sample offset, duration, group id, codec data, discard, frame alignment
    // The size goes out as one 8-bit group and a 0 that ends it, so a payload may have at most 255
    // bytes.
    body.Bits(8, payload.size()).Bits(1, 0);
    body.Octets(payload);
  }
  // Payload id 0 ends the list; the zeros from the alignment then go unread.
  body.Bits(5, 0);
  body.AlignZero();
  ProbeBitWriter w;
  w.Bits(leadBits, 0).Bits(16, 0x5838).Bits(16, body.Data().size()).Octets(body.Data());
  w.AlignZero();
  return w.Data();
}

// objects and dynamic must lie between 1 and 31 where they are written, because a field value of
// 31 is the escape for larger counts. Without beds and with dynamic 0 the content bits are all
// clear.
ProbeBytes oamdPayload(int objects, bool beds, int standardMask, int dynamic) {
  ProbeBitWriter w;
  w.Bits(2, 0).Bits(5, objects - 1).Bits(1, 0);
  w.Bits(4, (beds ? 1 : 0) | (dynamic > 0 ? 4 : 0));
  // The four single bits are one the parser skips, then one bed rather than several, not LFE only,
  // and a standard 10-bit mask.
  if (beds) w.Bits(1, 0).Bits(1, 0).Bits(1, 0).Bits(1, 1).Bits(10, standardMask);
  if (dynamic > 0) w.Bits(5, dynamic - 1);
  w.AlignZero();
  return w.Data();
}

// The 12 bits match what the parser consumes: 3 skipped, 6 for the count minus one, 3 skipped.
ProbeBytes jocPayload(int objects) {
  ProbeBitWriter w;
  w.Bits(3, 0).Bits(6, objects - 1).Bits(3, 0).AlignZero();
  return w.Data();
}

// Compression, mixing and informational metadata are switched on together, so a wrong width in an
// early field would spoil the values checked from the later ones.
TEST(EAC3FrameTest, HeaderFields) {
  eac3FrameSpec f;
  f.compr = 0x30;
  f.mixing = true;
  f.bsmod = 2;
  f.mixlevel = 20;
  f.roomtyp = 2;
  f.adconvtyp = 1;
  const auto r = parseEAC3FrameWithOptions(eac3BuildFrame(f), false);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.frameSize, 1536);
  EXPECT_EQ(r.info.bitRateKbps, 384);
  // 48000 samples per second divided by 1536 per frame.
  EXPECT_DOUBLE_EQ(r.info.frameRate, 31.25);
  EXPECT_EQ(r.info.spf, 1536);
  EXPECT_EQ(r.info.layout, "L R C LFE Ls Rs");
  EXPECT_EQ(r.info.dialnorm, -20);
  EXPECT_EQ(r.info.dialnormCount, 1);
  EXPECT_EQ(r.info.comprCode, 0x30);
  EXPECT_EQ(r.info.dmixmod, "Lt/Rt");
  EXPECT_DOUBLE_EQ(r.info.ltrtcmixlevDB, 1.5);
  EXPECT_DOUBLE_EQ(r.info.lorocmixlevDB, 0.0);
  EXPECT_DOUBLE_EQ(r.info.ltrtsurmixlevDB, -1.5);
  // The fourth level is written as 7, the code that sets no level.
  EXPECT_FALSE(r.info.hasLorosurmixlev);
  EXPECT_EQ(r.info.serviceKind, "Visually Impaired");
  // The code 20 counts from 80.
  EXPECT_EQ(r.info.mixlevel, 100);
  EXPECT_EQ(r.info.roomtyp, "Small");
  EXPECT_TRUE(r.info.hasAdconvtyp);
  EXPECT_FALSE(r.info.hasCmixlev);
  EXPECT_FALSE(r.info.hasComprField);
  EXPECT_EQ(r.info.eac3FrameType, 0);
}

// Covers the reduced rates, the bsid limit, a one-block frame and data that is too short.
TEST(EAC3FrameTest, RatesAndRejections) {
  eac3FrameSpec low;
  low.fscod = 3;
  // This code has no sample rate; the frame must pass all the same, with zero rates and no
  // division by zero.
  low.fscod2 = 3;
  const auto r = parseEAC3FrameWithOptions(eac3BuildFrame(low), false);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.info.sampleRate, 0);
  EXPECT_EQ(r.info.frameRate, 0);
  EXPECT_EQ(r.info.bitRateKbps, 0);

  eac3FrameSpec half;
  half.fscod = 3;
  half.fscod2 = 1;
  half.frmsiz = 255;
  const auto h = parseEAC3FrameWithOptions(eac3BuildFrame(half), false);
  ASSERT_TRUE(h.ok);
  EXPECT_EQ(h.info.sampleRate, 22050);
  // The reduced rates have no block code of their own and imply six blocks.
  EXPECT_EQ(h.info.spf, 1536);

  eac3FrameSpec old;
  // 9 and 10 lie on either side of the lowest accepted bsid.
  old.bsid = 9;
  EXPECT_FALSE(parseEAC3FrameWithOptions(eac3BuildFrame(old), false).ok);
  old.bsid = 10;
  EXPECT_TRUE(parseEAC3FrameWithOptions(eac3BuildFrame(old), false).ok);

  eac3FrameSpec blocks;
  blocks.numblkscod = 0;
  blocks.frmsiz = 127;
  const auto b = parseEAC3FrameWithOptions(eac3BuildFrame(blocks), false);
  ASSERT_TRUE(b.ok);
  EXPECT_EQ(b.info.spf, 256);
  EXPECT_EQ(b.info.bitRateKbps, 384);  // 256 bytes per 256 samples at 48 kHz
  // The sync word is right but there are only 6 bytes, one below the minimum.
  EXPECT_FALSE(parseEAC3FrameWithOptions(ProbeBytes{0x0B, 0x77, 0, 0, 0, 0}, false).ok);
}

// A dependent substream brings a channel map and no dialnorm level of its own, and 1+1 mode brings
// two sets of programme fields of which the first counts.
TEST(EAC3FrameTest, DependentSubstreamAndDualMono) {
  eac3FrameSpec dep;
  dep.strmtyp = 1;
  dep.acmod = 2;
  dep.lfeon = 0;
  dep.compr = 0x11;
  dep.chanmap = 0x0600 | 0x0001;  // Lc Rc, Lb Rb... and LFE
  const auto d = parseEAC3FrameWithOptions(eac3BuildFrame(dep), false);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.info.eac3FrameType, 1);
  EXPECT_FALSE(d.info.hasDialnorm);
  EXPECT_TRUE(d.info.hasCompr);
  EXPECT_TRUE(d.info.hasEAC3ChannelMap);
  // The names follow the canonical order, not that of the bits: LFE is the lowest bit of the map
  // and comes first.
  EXPECT_EQ(d.info.eac3ChannelMapLayout, "LFE Lb Rb Lc Rc");
  EXPECT_EQ(d.info.eac3ChannelMapChannel, 5u);
  EXPECT_EQ(d.info.layout, "L R");  // the map does not change the layout
  // The raw codes of the frame stay for callers with texts of their own.
  EXPECT_TRUE(d.info.eac3ChannelMapPresent);
  EXPECT_EQ(d.info.eac3ChannelMap, 0x0601);
  EXPECT_EQ(d.info.dialnormCode, 20);

  // An empty map is still present in the stream, which sets it apart from the -1 case below, where
  // the flag itself is clear.
  dep.chanmap = 0;
  const auto none = parseEAC3FrameWithOptions(eac3BuildFrame(dep), false);
  ASSERT_TRUE(none.ok);
  EXPECT_FALSE(none.info.hasEAC3ChannelMap);
  EXPECT_TRUE(none.info.eac3ChannelMapPresent);
  EXPECT_EQ(none.info.eac3ChannelMap, 0);
  dep.chanmap = -1;
  EXPECT_FALSE(parseEAC3FrameWithOptions(eac3BuildFrame(dep), false).info.eac3ChannelMapPresent);

  eac3FrameSpec dual;
  dual.acmod = 0;
  dual.lfeon = 0;
  // Only the second programme has a compression word. Its 8 bits must be consumed, yet must not
  // show up as the frame's compression.
  dual.compr2 = 0x44;
  dual.bsmod = -1;
  const auto m = parseEAC3FrameWithOptions(eac3BuildFrame(dual), false);
  ASSERT_TRUE(m.ok);
  EXPECT_EQ(m.info.dialnorm, -20);
  EXPECT_FALSE(m.info.hasCompr);
  EXPECT_EQ(m.info.serviceKind, "Complete Main");
  EXPECT_EQ(m.info.bsmod, 0);

  // In 1+1 the first programme's production information wins.
  dual.bsmod = 0;
  dual.mixlevel = 10;
  const auto p = parseEAC3FrameWithOptions(eac3BuildFrame(dual), false);
  ASSERT_TRUE(p.ok);
  // The first programme's code 10 gives 90; the second was written as 9 and would give 89.
  EXPECT_EQ(p.info.mixlevel, 90);

  // Bits 15 to 11 and bit 0 are single-channel entries, so six bits give six names, moved from map
  // order to layout order.
  const auto full = eac3ChannelMapLayout(0xF801);
  EXPECT_EQ(full.layout, "L R C LFE Ls Rs");
  EXPECT_EQ(full.count, 6);
}

// The object count, dynamic objects and bed come from the EMDF container, the complexity index
// from the additional information. The two sources are tested apart and then merged.
TEST(EAC3JOCTest, ObjectAudioFromEMDFAndAdditionalInformation) {
  eac3FrameSpec f;
  // Three lead bits put the sync word off the byte grid, so only a search by single bits finds it.
  // The counts 16, 15 and 12 all differ, which shows which payload each result came from.
  f.tail = emdfContainer({{11, oamdPayload(16, true, 0x007, 15)}, {14, jocPayload(12)}}, 0, 3);
  const ProbeBytes frame = eac3BuildFrame(f);
  const auto r = parseEAC3FrameWithOptions(frame, true);
  ASSERT_TRUE(r.ok);
  EXPECT_TRUE(r.info.hasJOC);
  EXPECT_EQ(r.info.jocObjects, 12);
  EXPECT_TRUE(r.info.hasJOCDyn);
  EXPECT_EQ(r.info.jocDynObjects, 15);
  EXPECT_TRUE(r.info.hasJOCBed);
  EXPECT_EQ(r.info.jocBedLayout, "L R C LFE");
  // The three bits of 0x007 have widths 2, 1 and 1.
  EXPECT_EQ(r.info.jocBedCount, 4u);
  EXPECT_FALSE(r.info.hasJOCComplex);
  EXPECT_TRUE(ac3HasJOCInfo(r.info));
  // Without a stated index the larger count decides: 15 dynamic objects against 12 JOC objects,
  // plus one.
  EXPECT_EQ(ac3JOCComplexity(r.info).complexity, 16);
  // Without the scan the frame carries no object facts.
  EXPECT_FALSE(parseEAC3FrameWithOptions(frame, false).info.hasJOC);

  eac3FrameSpec complex;
  complex.complexity = 16;
  // The index sits in the bit stream information, so it is read even with the scan switched off.
  const auto c = parseEAC3FrameWithOptions(eac3BuildFrame(complex), false);
  ASSERT_TRUE(c.ok);
  EXPECT_TRUE(c.info.hasJOCComplex);
  EXPECT_FALSE(c.info.hasJOC);
  EXPECT_EQ(c.info.jocComplexity, 16);
  // An index by itself is no evidence of object audio, though it does answer the complexity
  // question.
  EXPECT_FALSE(ac3HasJOCInfo(c.info));
  EXPECT_EQ(ac3JOCComplexity(c.info).complexity, 16);

  // Each frame lacks what the other has. The merged record must hold both, so the second merge may
  // not wipe out the bed or the JOC flag of the first.
  ac3Info acc;
  mergeFrame(acc, r.info);
  mergeFrame(acc, c.info);
  EXPECT_TRUE(acc.hasJOC);
  EXPECT_TRUE(acc.hasJOCComplex);
  EXPECT_EQ(acc.jocComplexity, 16);
  EXPECT_EQ(acc.jocBedLayout, "L R C LFE");
}

// Each case is a small byte string given straight to the scan, without a frame around it.
TEST(EAC3JOCTest, EMDFScanCases) {
  // A rejected version is passed over; the next container is taken.
  ProbeBytes two = emdfContainer({{14, jocPayload(3)}}, 1, 5);
  const ProbeBytes good = emdfContainer({{14, jocPayload(7)}});
  two.insert(two.end(), good.begin(), good.end());
  const auto r = parseEAC3EMDF(two);
  EXPECT_TRUE(r.found);
  // A 3 here would mean that the container with version 1 had been used.
  EXPECT_EQ(r.info.jocObjects, 7);

  // Codec data in a payload configuration rejects the container.
  ProbeBitWriter w;
  // The three zeros after id 14 are sample offset, duration and group id; the 1 is the codec data
  // flag. The declared length of 4 fits into the 5 bytes behind it, so it is the flag and not the
  // length that causes the refusal.
  w.Bits(16, 0x5838).Bits(16, 4).Bits(2, 0).Bits(3, 0).Bits(5, 14).Bits(3, 0).Bits(1, 1).Bits(8, 0).AlignZero();
  w.Bits(16, 0);
  EXPECT_FALSE(parseEAC3EMDF(w.Data()).found);

  // Dynamic objects only, with LFE: one object fewer, the bed is LFE.
  ProbeBitWriter dyn;
  // The count field 9 means 10 objects. The next bit says dynamic objects only, and the last one
  // adds the LFE, which takes one object away.
  dyn.Bits(2, 0).Bits(5, 9).Bits(1, 1).Bits(1, 1).AlignZero();
  const auto d = parseEAC3EMDF(emdfContainer({{11, dyn.Data()}}));
  ASSERT_TRUE(d.found);
  EXPECT_EQ(d.info.jocDynObjects, 9);
  EXPECT_EQ(d.info.jocBedLayout, "LFE");
  EXPECT_EQ(d.info.jocBedCount, 1u);

  // A container that runs past the frame fails, and so does a too short frame.
  ProbeBytes cut = emdfContainer({{14, jocPayload(7)}});
  // The length field still names the full body, which now reaches two bytes past the end.
  cut.resize(cut.size() - 2);
  EXPECT_FALSE(parseEAC3EMDF(cut).found);
  EXPECT_FALSE(parseEAC3EMDF(ProbeBytes{0x58}).found);
}

TEST(EAC3JOCTest, BedMasksAndComplexity) {
  EXPECT_EQ(ac3NonstdBedChannelAssignmentMaskLayout(ac3BedChannelAssignmentMaskToNonstd(0x001)).layout, "L R");
  EXPECT_EQ(ac3NonstdBedChannelAssignmentMaskLayout(ac3BedChannelAssignmentMaskToNonstd(0x007)).layout, "L R C LFE");
  // The expected text starts with bits 14 and 15, because the name table places them ahead of 8
  // and 9.
  const auto wide = ac3NonstdBedChannelAssignmentMaskLayout((1u << 14) | (1u << 15) | (1u << 8) | (1u << 9));
  EXPECT_EQ(wide.layout, "Lw Rw Lvh Rvh");
  EXPECT_EQ(wide.count, 4);
  EXPECT_EQ(ac3NonstdBedChannelAssignmentMaskLayout(0x3F).layout, "L R C LFE Ls Rs");
  // Bit 20 lies outside the 17 named bits and gives neither a name nor a count.
  EXPECT_EQ(ac3NonstdBedChannelAssignmentMaskLayout(1u << 20).count, 0);

  ac3Info objects;
  objects.jocObjects = 15;
  EXPECT_EQ(ac3JOCComplexity(objects).complexity, 16);
  ac3Info empty;
  // The dynamic flag without a number of objects yields no complexity.
  empty.hasJOCDyn = true;
  EXPECT_FALSE(ac3JOCComplexity(empty).ok);
}

TEST(EAC3Dec3Test, Boxes) {
  // One independent substream without dependents, then the extension.
  auto body = [](bool ext, int index, bool cutIndex) {
    ProbeBitWriter w;
    // The parser skips the first 13 bits, and the 3-bit count of 0 stands for one substream.
    w.Bits(13, 768).Bits(3, 0);
    // These fields add up to the 19 bits that the parser skips in one go.
    w.Bits(2, 0).Bits(5, 16).Bits(1, 0).Bits(1, 0).Bits(3, 0).Bits(3, 7).Bits(1, 1).Bits(3, 0);
    w.Bits(4, 0).Bits(1, 0);
    if (ext) {
      w.Bits(7, 0).Bits(1, 1);
      // Leaving the index out gives a flag that promises a byte the body does not have.
      if (!cutIndex) w.Bits(8, index);
    }
    w.AlignZero();
    return w.Data();
  };
  const ProbeBytes withJOC = body(true, 16, false);
  const auto bare = parseEAC3Dec3(withJOC);
  ASSERT_TRUE(bare.ok);
  EXPECT_TRUE(bare.info.parsed);
  EXPECT_TRUE(bare.info.hasJOCComplex);
  EXPECT_EQ(bare.info.jocComplexity, 16);

  // The size byte counts the 8 header bytes as well as the body.
  ProbeBytes box = {0, 0, 0, static_cast<uint8_t>(8 + withJOC.size()), 'd', 'e', 'c', '3'};
  box.insert(box.end(), withJOC.begin(), withJOC.end());
  const auto boxed = parseEAC3Dec3(box);
  EXPECT_TRUE(boxed.ok);
  EXPECT_EQ(boxed.info.jocComplexity, 16);
  // A size beyond the data: the whole data is the body, and it does not carry the extension.
  ProbeBytes oversized = box;
  oversized[3] = 0xF0;
  EXPECT_NE(parseEAC3Dec3(oversized).info.jocComplexity, 16);

  // The substream list was read, so parsed is true, while ok asks for the extension.
  const auto plain = parseEAC3Dec3(body(false, 0, false));
  EXPECT_TRUE(plain.info.parsed);
  EXPECT_FALSE(plain.ok);
  EXPECT_FALSE(plain.info.hasJOC);

  const ProbeBytes cut = body(true, 0, true);
  // 16 bits of header and 24 for the substream make 5 bytes, so the cut falls right behind the
  // list and the extension byte is gone.
  const auto c = parseEAC3Dec3(ProbeBytes(cut.begin(), cut.begin() + 5));
  EXPECT_FALSE(c.ok);
  EXPECT_FALSE(parseEAC3Dec3(ProbeBytes{1}).info.parsed);
}

// An ffmpeg AC-3 5.1 core with a hand-built dependent substream that adds the back pair: the
// stream keeps the core's description and the layouts join to 7.1.
TEST(EAC3FrameTest, CoreWithDependentSubstream) {
  const ProbeBytes core = codectest::Encode("core51.ac3", {"-f", "lavfi", "-i", "sine=duration=0.1:sample_rate=48000",
                                                           "-af", "aformat=channel_layouts=5.1(side)", "-c:a", "ac3"});
  eac3FrameSpec dep;
  dep.strmtyp = 1;
  dep.acmod = 2;
  dep.lfeon = 0;
  dep.chanmap = 0x0200;  // Lb Rb
  const ProbeBytes depFrame = eac3BuildFrame(dep);
  ac3Info acc;
  std::vector<std::string> layouts;
  // The same dependent frame follows each core frame in the merge. It is not part of the encoded
  // file, so only the core's frame size moves the position.
  for (size_t at = 0; at < core.size();) {
    const auto frame = parseAC3Frame(std::span<const uint8_t>(core).subspan(at));
    ASSERT_TRUE(frame.ok);
    mergeFrame(acc, frame.info);
    const auto d = parseEAC3FrameWithOptions(depFrame, true);
    ASSERT_TRUE(d.ok);
    mergeFrame(acc, d.info);
    at += static_cast<size_t>(frame.frameSize);
  }
  EXPECT_EQ(acc.layout, "L R C LFE Ls Rs");
  EXPECT_EQ(acc.channels, 6u);
  EXPECT_TRUE(acc.hasEAC3Independent);
  EXPECT_TRUE(acc.hasEAC3Dependent);
  EXPECT_EQ(acc.dependentACMod, 2);
  EXPECT_EQ(acc.eac3ChannelMapLayout, "Lb Rb");
  // The two layouts are kept apart in the merged record; joining them is a separate step, with 6 +
  // 2 channels.
  const auto merged = mergeAudioChannelLayouts({acc.layout, acc.eac3ChannelMapLayout});
  EXPECT_EQ(merged.layout, "L R C LFE Ls Rs Lb Rb");
  EXPECT_EQ(merged.count, 8);
  // This is the core's level alone. The dependent frame carries code 20, which would pull the
  // average up if it were counted.
  EXPECT_EQ(dialnormStats(acc).average, -31);
}

// A Blu-ray transport stream's E-AC-3: an AC-3 core (bsid 6, with its Dolby Surround EX mode)
// and a dependent substream for the back pair. Only that pair names the extended modes; the same
// core alone in a transport stream does not.
TEST(EAC3FrameTest, BluRayDependentStreamNamesTheExtendedModes) {
  struct Case {
    const char* dsurex;  // ffmpeg's dsurex_mode
    bool m2ts;
    const char* mode;    // Format_Settings_Mode; empty for none
  } cases[] = {
      {"on", true, "Dolby Surround EX"},
      {"dpliiz", true, "Dolby Pro Logic IIz"},
      {"off", true, ""},
      {"on", false, ""},
      {"dpliiz", false, ""},
  };
  eac3FrameSpec dep;
  dep.strmtyp = 1;
  dep.acmod = 2;
  dep.lfeon = 0;
  dep.chanmap = 0x0200;  // Lb Rb
  ProbeBytes depFrame = eac3BuildFrame(dep);
  // The check word closes the frame: A/52's CRC (x^16 + x^15 + x^2 + 1, from 0) over the rest.
  uint16_t crc = 0;
  // The sum leaves out the two sync bytes in front and the two bytes at the end that take the
  // check word.
  for (size_t i = 2; i + 2 < depFrame.size(); ++i) {
    crc ^= static_cast<uint16_t>(depFrame[i] << 8);
    for (int bit = 0; bit < 8; ++bit) crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x8005 : crc << 1);
  }
  depFrame[depFrame.size() - 2] = static_cast<uint8_t>(crc >> 8);
  depFrame[depFrame.size() - 1] = static_cast<uint8_t>(crc);
  // Makes sure that the hand-made frame passes the CRC check before any report depends on it.
  ASSERT_TRUE(ac3CRCValid(depFrame, 16));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.dsurex) + (c.m2ts ? " in BDAV" : " in a transport stream"));
    const std::string name = std::string("core_") + c.dsurex + ".ac3";
    const ProbeBytes core = codectest::Encode(name, {"-f", "lavfi", "-i", "sine=duration=0.2:sample_rate=48000", "-af",
                                                     "aformat=channel_layouts=5.1(side)", "-c:a", "ac3", "-dsurex_mode",
                                                     c.dsurex});
    ASSERT_GT(core.size(), 5u);
    // The sixth byte of an AC-3 frame holds bsid in its upper five bits; the assert before it
    // keeps the index in range.
    ASSERT_EQ(core[5] >> 3, 6) << "bsid";
    testing::TsWriter w({.m2ts = c.m2ts});
    const uint16_t pid = 0x1100;
    w.Section(testing::kPatPid, testing::PatSection(1, {{1, 0x100}}));
    // A registration descriptor: tag 5, length 4 and a four-letter identifier.
    const testing::Bytes hdmv = {0x05, 0x04, 'H', 'D', 'M', 'V'};
    const testing::Bytes ac3Registration = {0x05, 0x04, 'A', 'C', '-', '3'};
    // Declared AC-3 (outside BDAV under its registration); the dependent frames make it E-AC-3.
    w.Section(0x100, testing::PmtSection(1, pid, {{0x81, pid, c.m2ts ? testing::Bytes{} : ac3Registration}},
                                         c.m2ts ? hdmv : testing::Bytes{}));
    uint64_t pts = 90000;
    // 1536 samples at 48 kHz last 32 ms, which is 2880 ticks of the 90 kHz clock.
    for (size_t at = 0; at < core.size(); pts += 2880) {
      const auto frame = parseAC3Frame(std::span<const uint8_t>(core).subspan(at));
      ASSERT_TRUE(frame.ok);
      testing::Bytes payload(core.begin() + static_cast<std::ptrdiff_t>(at),
                             core.begin() + static_cast<std::ptrdiff_t>(at + static_cast<size_t>(frame.frameSize)));
      // The dependent frame shares the PES packet and the time stamp of its core frame. The plain
      // transport stream gets the core only, and there no mode is expected.
      if (c.m2ts) payload.insert(payload.end(), depFrame.begin(), depFrame.end());
      w.Pes(pid, {.stream_id = static_cast<uint8_t>(c.m2ts ? 0xFD : 0xBD), .pts = pts, .payload = payload},
            (pts - 9000) * testing::kPcrTicksPerPtsTick);
      at += static_cast<size_t>(frame.frameSize);
    }
    const std::string path = codectest::FixtureDir().Join(std::string(c.dsurex) + (c.m2ts ? ".m2ts" : ".ts")).string();
    codectest::FixtureDir().WriteFile(path.substr(path.rfind('/') + 1), testing::AsStringView(w.bytes()));
    auto report = AnalyzeFile(Context::Background(), path);
    ASSERT_TRUE(report.has_value());
    // A failed rendering turns into an empty object, in which the loop finds no audio track, so
    // the assert after it reports the failure.
    const nlohmann::json doc = nlohmann::json::parse(RenderWithOptions({*report}, "JSON", "").value_or("{}"));
    nlohmann::json audio;
    for (const nlohmann::json& t : doc["media"]["track"]) {
      if (t.value("@type", "") == "Audio") audio = t;
    }
    ASSERT_FALSE(audio.is_null());
    EXPECT_EQ(audio.value("Format", ""), "AC-3");
    EXPECT_EQ(audio.value("Format_AdditionalFeatures", ""), c.m2ts ? "Dep" : "");
    EXPECT_EQ(audio.value("Format_Settings_Mode", ""), c.mode);
    // The mode is a structured fact alone: no text row names it.
    const std::string text = RenderWithOptions({*report}, "TEXT", "").value_or("");
    for (const char* named : {"Dolby Surround EX", "Dolby Pro Logic IIz"}) EXPECT_EQ(text.find(named), std::string::npos);
  }
}

// Walks a real encoder's stream frame by frame and holds the merged record against ffprobe and the
// encoder options.
TEST(EAC3EncoderTest, IndependentSubstreamAgreesWithFFprobe) {
  const std::string name = "indep.eac3";
  const ProbeBytes data = codectest::Encode(name, {"-f", "lavfi", "-i", "sine=duration=0.3:sample_rate=48000", "-af",
                                              "aformat=channel_layouts=5.1(side)", "-c:a", "eac3", "-b:a", "384k",
                                              "-dialnorm", "-20", "-mixing_level", "95", "-room_type", "1"});
  const auto probe = codectest::Probe(name);
  ac3Info acc;
  size_t at = 0;
  int frames = 0;
  while (at < data.size()) {
    const auto r = parseEAC3FrameWithOptions(std::span<const uint8_t>(data).subspan(at), true);
    ASSERT_TRUE(r.ok) << at;
    // The CRC check gets exactly one frame, cut with the size the parser returned, so a wrong size
    // would fail here too.
    EXPECT_TRUE(ac3CRCValid(std::span<const uint8_t>(data).subspan(at, static_cast<size_t>(r.frameSize)), r.info.bsid));
    mergeFrame(acc, r.info);
    at += static_cast<size_t>(r.frameSize);
    ++frames;
  }
  // The frame sizes must add up to the file without a remainder.
  EXPECT_EQ(at, data.size());
  EXPECT_GT(frames, 1);
  EXPECT_EQ(acc.bsid, 16);
  EXPECT_EQ(acc.layout, "L R C LFE Ls Rs");
  EXPECT_EQ(static_cast<int64_t>(acc.channels), codectest::ProbeInt(probe, "channels"));
  EXPECT_EQ(static_cast<int64_t>(acc.sampleRate), codectest::ProbeInt(probe, "sample_rate"));
  EXPECT_EQ(acc.bitRateKbps * 1000, codectest::ProbeInt(probe, "bit_rate"));
  EXPECT_EQ(dialnormStats(acc).average, -20);
  // The encoder option 95 travels as code 15 and comes back through the offset of 80.
  EXPECT_EQ(acc.mixlevel, 95);
  EXPECT_EQ(acc.roomtyp, "Large");
  // The scan ran over the audio data of each frame, so this also shows that no chance sync pattern
  // was taken for object audio.
  EXPECT_FALSE(ac3HasJOCInfo(acc));
}

}  // namespace
}  // namespace pomex::darodirar::analyser
