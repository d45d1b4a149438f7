/*
 * Checks how the AC-3, DTS and TrueHD probe writers change a seeded Matroska audio stream. A probe
 * test makes a seed from a few track facts, fills a frame description by hand, lets one writer
 * edit the stream in place and reads the fields back. Structured values, text rows and XML
 * visibility are checked apart, because a writer can change one and leave the others. The last
 * test applies no probe and reads Vorbis and subtitle seeds as built.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "darodirar/analyser/codec/ac3_report.h"
#include "darodirar/analyser/codec/probe_seed_writers.h"
#include "darodirar/analyser/container/matroska/seed_audio.h"
#include "darodirar/analyser/container/matroska/seed_test_support.h"
#include "darodirar/analyser/report/seed_editing.h"

namespace pomex::darodirar::analyser {
namespace {

using seedtest::inXML;
using seedtest::streamOf;
using seedtest::text;
using seedtest::value;

// The sampling rate is fixed at 48 kHz, and expected sample counts build on it: a duration of 5
// gives 240000 samples. A bit rate or duration left at 0 means the container gave none.
Stream seededStream(const std::string& format, uint64_t channels, uint64_t bit_rate = 0, double duration = 0) {
  matroskaAudioTrackFacts f;
  f.trackNumber = 1;
  f.channels = channels;
  f.samplingRate = 48000;
  f.bitRate = bit_rate;
  f.duration = duration;
  return streamOf(matroskaAudioCanonicalSeed(format, f));
}

// Collects the members of the "extra" objects by key. A repeated key keeps its last text, and the
// map sorts the keys, so use extraKeys when order matters.
std::map<std::string, std::string> extraOf(const Stream& s) {
  std::map<std::string, std::string> out;
  for (const fieldEntry& e : s.canonicalSeed) {
    if (!e.Node || entryKey(e) != "extra") continue;
    for (const structuredMember& m : e.Node->Object) out[m.Key] = m.Value.Text;
  }
  return out;
}

// Keeps the members in the order they are stored, repeats included, which extraOf cannot show.
std::vector<std::string> extraKeys(const Stream& s) {
  std::vector<std::string> out;
  for (const fieldEntry& e : s.canonicalSeed) {
    if (!e.Node || entryKey(e) != "extra") continue;
    for (const structuredMember& m : e.Node->Object) out.push_back(m.Key);
  }
  return out;
}

audioFrameProbe probeOf(const std::string& format) {
  audioFrameProbe p;
  p.format = format;
  p.ok = true;
  return p;
}

// A consistent 48 kHz frame: 48000 / 1536 gives the 31.25 frame rate. The acmod and lfeon values
// do not follow the channels argument, so a test that reads them back must set them itself or
// expect 7 and 1.
ac3Info ac3Frame(uint64_t channels, std::string layout) {
  ac3Info i;
  i.channels = channels;
  i.layout = std::move(layout);
  i.sampleRate = 48000;
  i.bitRateKbps = 640;
  i.frameRate = 31.25;
  i.spf = 1536;
  i.bsid = 8;
  i.acmod = 7;
  i.lfeon = 1;
  i.bsmod = 0;
  return i;
}

TEST(MatroskaAC3Probe, PositionsBitRateAndServiceKind) {
  // The container rate is 10 b/s off the frame's 640 kb/s, so the probe is expected to replace it
  // with the exact 640000.
  Stream s = seededStream("AC-3", 5, 640010);
  EXPECT_EQ(value(s, "ChannelPositions"), "<none>");
  ac3Info i = ac3Frame(5, "C L R Ls Rs");
  applyAC3CanonicalProbe(&s, probeOf("AC-3"), false, i);
  EXPECT_EQ(value(s, "ChannelPositions"), "Front: L C R, Side: L R");
  EXPECT_EQ(inXML(s, "ChannelPositions"), true);
  EXPECT_EQ(value(s, "BitRate"), "640000");
  EXPECT_EQ(text(s, "Bit rate"), "640 kb/s");
  EXPECT_EQ(text(s, "Frame rate"), "31.250 FPS (1536 SPF)");
  EXPECT_EQ(value(s, "Format_Settings_Endianness"), "Big");

  // Here the container says 448000 while the frame says 640 kb/s. With a gap this wide the
  // container value and its text row must both stay as they were.
  Stream far = seededStream("AC-3", 6, 448000);
  // Has to be read before the probe runs, as the writer edits the stream in place.
  const std::string far_text = text(far, "Bit rate");
  applyAC3CanonicalProbe(&far, probeOf("AC-3"), false, ac3Frame(6, "C L R Ls Rs LFE"));
  EXPECT_EQ(value(far, "BitRate"), "448000");
  EXPECT_EQ(text(far, "Bit rate"), far_text);
  EXPECT_EQ(value(far, "BitRate_Mode"), "Constant");
  // Positions that were JSON-only in the seed reach XML once the probe sets them.
  EXPECT_EQ(inXML(far, "ChannelPositions"), true);

  // A bsmod of 2 stands for the VI service. A kind already present is not repeated, a different
  // one is kept after the probed one ("VI / HI"), and an empty one is simply filled.
  for (const auto& [old, want] :
       std::vector<std::pair<std::string, std::string>>{{"VI", "VI"}, {"HI", "VI / HI"}, {"", "VI"}}) {
    Stream k = seededStream("AC-3", 2);
    replaceCanonicalSeedFill(&k, "ServiceKind", old, "", "");
    ac3Info vi = ac3Frame(2, "L R");
    vi.bsmod = 2;
    applyAC3CanonicalProbe(&k, probeOf("AC-3"), false, vi);
    EXPECT_EQ(value(k, "ServiceKind"), want) << old;
  }
}

TEST(MatroskaAC3Probe, DialnormStatisticsAndEAC3Text) {
  Stream s = seededStream("E-AC-3", 6);
  ac3Info i = ac3Frame(6, "C L R Ls Rs LFE");
  i.bsid = 16;
  i.hasDialnorm = true;
  i.dialnorm = -27;
  i.dialnormCount = 4;
  // The sum is kept in linear power, not in decibels: four frames of -27 dB add up to 4 *
  // 10^(-27/10). Dividing by the count of 4 and taking 10 * log10 gives -27 again.
  i.dialnormSum = 4 * std::pow(10.0, -2.7);
  i.dialnormMin = -27;
  i.dialnormMax = -27;
  i.hasCmixlev = true;
  i.cmixlevDB = -3;
  applyAC3CanonicalProbe(&s, probeOf("E-AC-3"), false, i);
  const auto extra = extraOf(s);
  EXPECT_EQ(extra.at("dialnorm_Average"), "-27");
  EXPECT_EQ(extra.at("dialnorm_Minimum"), "-27");
  // With minimum and maximum equal, the structured maximum is left out, yet the text row for it is
  // still expected below.
  EXPECT_FALSE(extra.contains("dialnorm_Maximum"));
  EXPECT_EQ(extra.at("cmixlev"), "-3.0");
  EXPECT_EQ(text(s, "Dialog Normalization"), "-27 dB");
  EXPECT_EQ(text(s, "dialnorm_Average"), "-27 dB");
  EXPECT_EQ(text(s, "dialnorm_Minimum"), "-27 dB");
  EXPECT_EQ(text(s, "dialnorm_Maximum"), "-27 dB");
  EXPECT_EQ(text(s, "cmixlev"), "-3.0 dB");
}

TEST(MatroskaAC3Probe, DependentSubstreamWithJOC) {
  Stream s = seededStream("E-AC-3", 8);
  ac3Info i = ac3Frame(8, "L R C LFE Ls Rs Lb Rb");
  i.bsid = 16;
  i.hasJOC = true;
  i.jocObjects = 15;
  // Describes a second, dependent substream; its acmod and lfeon are expected after the main ones,
  // as in "7 / 2" and "1 / 0".
  i.hasDependentACMod = true;
  i.dependentACMod = 2;
  i.dependentLFE = 0;
  applyAC3CanonicalProbe(&s, probeOf("E-AC-3"), true, i);
  // Reported as AC-3 with a Blu-ray Disc profile although the probe's format is E-AC-3; the second
  // stream in this test, with the flag false and no dependent part, keeps E-AC-3.
  EXPECT_EQ(value(s, "Format"), "AC-3");
  EXPECT_EQ(value(s, "Format_Profile"), "Blu-ray Disc");
  EXPECT_EQ(value(s, "Format_AdditionalFeatures"), "Dep JOC");
  EXPECT_EQ(text(s, "Commercial name"), "Dolby Digital Plus with Dolby Atmos");
  EXPECT_EQ(value(s, "ChannelPositions"), "Front: L C R, Side: L R, Back: L R, LFE");
  // Fifteen JOC objects are expected as a complexity index of 16.
  EXPECT_EQ(text(s, "Complexity index"), "16");
  const auto keys = extraKeys(s);
  // Guards the two index reads below, which pin ComplexityIndex ahead of bsid in the stored order.
  ASSERT_GE(keys.size(), 2U);
  EXPECT_EQ(keys[0], "ComplexityIndex");
  EXPECT_EQ(keys[1], "bsid");
  const auto extra = extraOf(s);
  EXPECT_EQ(extra.at("bsid"), "16");
  EXPECT_EQ(extra.at("acmod"), "7 / 2");
  EXPECT_EQ(extra.at("lfeon"), "1 / 0");

  Stream plain = seededStream("E-AC-3", 6);
  ac3Info j = ac3Frame(6, "C L R Ls Rs LFE");
  j.hasJOC = true;
  applyAC3CanonicalProbe(&plain, probeOf("E-AC-3"), false, j);
  // JOC alters the text row only; the structured Format stays E-AC-3 and the feature goes into
  // Format_AdditionalFeatures.
  EXPECT_EQ(text(plain, "Format"), "E-AC-3 JOC");
  EXPECT_EQ(value(plain, "Format"), "E-AC-3");
  EXPECT_EQ(text(plain, "Format/Info"), "Enhanced AC-3 with Joint Object Coding");
  EXPECT_EQ(value(plain, "Format_AdditionalFeatures"), "JOC");
}

TEST(MatroskaAC3Probe, SurroundModesDynrngAndSamplingCounts) {
  Stream s = seededStream("AC-3", 2, 0, 5);
  ac3Info i = ac3Frame(2, "L R");
  i.acmod = 2;
  i.hasDsurmod = true;
  i.dsurmod = 2;
  i.hasDsurexmod = true;
  i.dsurexmod = 2;
  i.hasDynrng = true;
  i.dynrngDB = -1.5;
  applyAC3CanonicalProbe(&s, probeOf("AC-3"), false, i);
  EXPECT_EQ(value(s, "Format_Settings_Mode"), "Dolby Surround");
  // 5 seconds * 48000 samples per second.
  EXPECT_EQ(value(s, "SamplingCount"), "240000");
  // The same frame data carries a dynrng value in both halves of this test, but only the stream
  // whose source medium is DVD-Video is expected to show it.
  EXPECT_FALSE(extraOf(s).contains("dynrng"));
  EXPECT_EQ(extraOf(s).at("dsurmod"), "2");

  Stream dvd = seededStream("AC-3", 2);
  replaceCanonicalSeedFill(&dvd, "OriginalSourceMedium", "DVD-Video", "", "");
  replaceCanonicalSeedFill(&dvd, "FrameCount", "100", "", "");
  applyAC3CanonicalProbe(&dvd, probeOf("AC-3"), false, i);
  EXPECT_EQ(extraOf(dvd).at("dynrng"), "-1.50");
  // This stream has no duration, so the count comes from the frames instead: 100 frames * 1536
  // samples.
  EXPECT_EQ(value(dvd, "SamplingCount"), "153600");
}

// A plain 1509 kb/s core without extensions; tests switch on the hd and core flags they need.
// 48000 / 512 gives the 93.750 frame rate expected further down.
dtsInfo seedDTSCore(int64_t channels) {
  dtsInfo d;
  d.bitRateBps = 1509000;
  d.bitDepth = 24;
  d.sampleRate = 48000;
  d.samplesPerFrame = 512;
  d.channels = channels;
  return d;
}

TEST(MatroskaDTSProbe, MasterAudioVariants) {
  Stream ma = seededStream("DTS", 6, 1509000);
  dtsInfo d = seedDTSCore(6);
  d.hd = d.hdXLL = true;
  d.hdChannels = 8;
  applyDTSCanonicalProbe(&ma, false, d);
  EXPECT_EQ(value(ma, "Format"), "DTS");
  EXPECT_EQ(text(ma, "Format"), "DTS XLL");
  EXPECT_EQ(value(ma, "Format_AdditionalFeatures"), "XLL");
  EXPECT_EQ(text(ma, "Commercial name"), "DTS-HD Master Audio");
  EXPECT_EQ(value(ma, "Compression_Mode"), "Lossless");
  EXPECT_EQ(value(ma, "BitRate_Mode"), "Variable");
  // The container's rate is dropped for a lossless XLL stream, from the structured fields and the
  // text alike.
  EXPECT_EQ(value(ma, "BitRate"), "<none>");
  EXPECT_EQ(text(ma, "Bit rate"), "<none>");
  // The extension's count of 8 takes the place of the 6 core channels.
  EXPECT_EQ(value(ma, "Channels"), "8");

  // The description d is reused, so this stream also has the XLL flags and the 8 extension
  // channels set above.
  Stream x = seededStream("DTS", 6, 1509000);
  d.hdDTSX = true;
  d.hasSpeakerMask = true;
  d.hdSpeakerMask = 0x84B;  // C, L R, LFE, Lsr Rsr, Lss Rss
  applyDTSCanonicalProbe(&x, false, d);
  // Unlike the XLL stream before it, the DTS:X stream keeps its container bit rate.
  EXPECT_EQ(value(x, "BitRate"), "1509000");
  // The mask names 1 + 2 + 1 + 2 + 2 = 8 speakers, matching hdChannels; the rear pair is written
  // Lb Rb, and Objects is added at the end for DTS:X.
  EXPECT_EQ(value(x, "ChannelLayout"), "C L R LFE Lb Rb Lss Rss Objects");
  EXPECT_TRUE(value(x, "ChannelPositions").ends_with(", Objects")) << value(x, "ChannelPositions");
  EXPECT_EQ(text(x, "Commercial name"), "DTS-HD MA + DTS:X");

  Stream es = seededStream("DTS", 6);
  dtsInfo e = seedDTSCore(6);
  e.hd = e.hdXLL = e.coreES = e.coreXCh = true;
  e.hasSpeakerMask = true;
  e.hdSpeakerMask = 0x1F;  // C, L R, Ls Rs, LFE, Cs
  applyDTSCanonicalProbe(&es, false, e);
  EXPECT_EQ(value(es, "Format_AdditionalFeatures"), "ES XCh XLL");
  // The mask has five bits set but names seven speakers, because some bits stand for a pair. The
  // rear centre is written Cb in both the structured and the text layout here.
  EXPECT_EQ(value(es, "ChannelLayout"), "C L R Ls Rs LFE Cb");
  EXPECT_EQ(text(es, "Channel layout"), "C L R Ls Rs LFE Cb");

  Stream four = seededStream("DTS", 4);
  dtsInfo q = seedDTSCore(4);
  q.hd = true;
  q.hdXBR = true;
  q.hasSpeakerMask = true;
  q.hdSpeakerMask = 0x13;  // C, L R, Cs
  applyDTSCanonicalProbe(&four, false, q);
  // With only four speakers the two forms part: the structured layout says Cb, the text row Cs.
  EXPECT_EQ(value(four, "ChannelLayout"), "C L R Cb");
  EXPECT_EQ(text(four, "Channel layout"), "C L R Cs");
  EXPECT_EQ(text(four, "Format"), "DTS XBR");
}

TEST(MatroskaDTSProbe, CoreModesESAndBitRates) {
  // One row per core audio mode. Structured and text layouts are separate columns because they can
  // differ: mode 4 is "Lt Rt" in the structured field and "L R" in the text.
  struct modeCase {
    int64_t channels;
    int64_t mode;
    std::string structured, text, positions;
  };
  for (const modeCase& c :
       std::vector<modeCase>{{2, 4, "Lt Rt", "L R", "Front: L R"},
                             {4, 7, "C L R Cb", "L R Ls Rs", "Front: L C R, Back: C"},
                             {6, 0, "C L R Ls Rs LFE", "C L R Ls Rs LFE", "Front: L C R, Side: L R, LFE"}}) {
    Stream s = seededStream("DTS", static_cast<uint64_t>(c.channels));
    dtsInfo d = seedDTSCore(c.channels);
    d.coreAudioMode = c.mode;
    applyDTSCanonicalProbe(&s, false, d);
    EXPECT_EQ(value(s, "ChannelLayout"), c.structured) << c.mode;
    EXPECT_EQ(text(s, "Channel layout"), c.text) << c.mode;
    EXPECT_EQ(value(s, "ChannelPositions"), c.positions) << c.mode;
    EXPECT_EQ(value(s, "FrameRate"), "93.750");
    EXPECT_EQ(text(s, "Frame rate"), "93.750 FPS (512 SPF)");
    EXPECT_EQ(value(s, "BitRate_Mode"), "Constant");
    EXPECT_EQ(value(s, "BitRate"), "1509000");
  }

  Stream es = seededStream("DTS", 6);
  dtsInfo e = seedDTSCore(6);
  e.coreES = true;
  applyDTSCanonicalProbe(&es, false, e);
  // An ES core with 6 channels reports 7 as the original count, while Channels stays at 6.
  EXPECT_EQ(value(es, "Channels_Original"), "7");
  EXPECT_EQ(text(es, "Commercial name"), "DTS-ES");
  EXPECT_EQ(value(es, "Channels"), "6");
  EXPECT_EQ(value(es, "ChannelLayout"), "C L R Ls Rs LFE");
  // For ES the six-channel layout and positions are held back from XML, and the text row is
  // removed, although the structured layout is still stored.
  EXPECT_EQ(inXML(es, "ChannelLayout"), false);
  EXPECT_EQ(inXML(es, "ChannelPositions"), false);
  EXPECT_EQ(text(es, "Channel layout"), "<none>");

  Stream differs = seededStream("DTS", 6, 1536000);
  // The mode is cleared first, so the check below proves that the probe fills it in.
  clearCanonicalSeedField(&differs, "BitRate_Mode", "Bit rate mode");
  applyDTSCanonicalProbe(&differs, true, seedDTSCore(6));
  // The container's 1536000 and the core's 1509000 disagree, and the container value is the one
  // kept.
  EXPECT_EQ(value(differs, "BitRate"), "1536000");
  EXPECT_EQ(value(differs, "BitRate_Mode"), "Constant");

  Stream lbr = seededStream("DTS", 2);
  dtsInfo l = seedDTSCore(2);
  l.lbr = true;
  // A rate of 0 gives the writer nothing to call constant, and no bit rate mode row is expected.
  l.bitRateBps = 0;
  l.lbrLayout = "L R";
  l.lbrPositions = "Front: L R";
  applyDTSCanonicalProbe(&lbr, false, l);
  EXPECT_EQ(text(lbr, "Format"), "DTS LBR");
  EXPECT_EQ(text(lbr, "Commercial name"), "DTS Express");
  EXPECT_EQ(text(lbr, "Bit rate mode"), "<none>");
}

TEST(MatroskaTrueHDProbe, LayoutAtmosAndFrameRates) {
  Stream s = seededStream("TrueHD", 6, 0, 2);
  // Read before the probe, to show that the seed's centre-first order is really replaced.
  EXPECT_EQ(value(s, "ChannelLayout"), "C L R Ls Rs LFE");
  applyTrueHDCanonicalProbe(&s, false, 0, 48000, 40, 0, 0);
  EXPECT_EQ(value(s, "ChannelLayout"), "L R C LFE Ls Rs");
  EXPECT_EQ(value(s, "ChannelPositions"), "Front: L C R, Side: L R, LFE");
  EXPECT_EQ(value(s, "Format"), "MLP FBA");
  // 48000 / 40 samples per frame = 1200 frames per second, so two seconds hold 2400 frames and
  // 96000 samples.
  EXPECT_EQ(value(s, "FrameRate"), "1200.000");
  EXPECT_EQ(text(s, "Frame rate"), "1200.000 FPS (40 SPF)");
  EXPECT_EQ(value(s, "FrameRate_Num"), "1200");
  EXPECT_EQ(value(s, "FrameRate_Den"), "1");
  EXPECT_EQ(value(s, "SamplingCount"), "96000");
  EXPECT_EQ(value(s, "FrameCount"), "2400");

  Stream odd = seededStream("TrueHD", 2);
  applyTrueHDCanonicalProbe(&odd, false, 0, 44100, 40, 0, 0);
  EXPECT_EQ(value(odd, "FrameRate"), "1102.500");
  // 44100 / 40 = 1102.5 is not whole, so the ratio is stored as it stands; the whole 1200 above is
  // stored as 1200 over 1.
  EXPECT_EQ(value(odd, "FrameRate_Num"), "44100");
  EXPECT_EQ(value(odd, "FrameRate_Den"), "40");

  // The object count is not always passed through unchanged: 7 is expected as 11, whereas 15 stays
  // 15.
  for (const auto& [objects, want] : std::vector<std::pair<int, std::string>>{{7, "11"}, {15, "15"}}) {
    Stream a = seededStream("TrueHD", 8);
    applyTrueHDCanonicalProbe(&a, true, objects, 48000, 40, 0, 0);
    EXPECT_EQ(text(a, "Number of dynamic objects"), want);
    EXPECT_EQ(extraOf(a).at("NumberOfDynamicObjects"), want);
    EXPECT_EQ(text(a, "Format"), "MLP FBA 16-ch");
  }
}

TEST(MatroskaOtherSeeds, VorbisAndSubtitles) {
  matroskaAudioTrackFacts v;
  v.samplingRate = 44100;
  v.duration = 0.5;
  v.channels = 2;
  v.vorbisNominalBitRate = 128000;
  Stream s = streamOf(matroskaVorbisCanonicalSeed(v));
  EXPECT_EQ(value(s, "SamplingCount"), "22050");
  // 0.5 seconds * 128000 bits per second / 8 = 8000 bytes.
  EXPECT_EQ(value(s, "StreamSize"), "8000");
  EXPECT_EQ(value(s, "BitRate_Mode"), "Variable");
  v.duration = 0.5 / 44100 * 5;  // a product of 2.5 rounds to the even 2
  EXPECT_EQ(value(streamOf(matroskaVorbisCanonicalSeed(v)), "SamplingCount"), "2");

  matroskaTextTrackFacts t;
  t.format = "UTF-8";
  t.codecID = "S_TEXT/UTF8";
  t.trackNumber = 3;
  t.isForced = true;
  Stream sub = streamOf(matroskaTextCanonicalSeed(t), "Text");
  EXPECT_EQ(value(sub, "ID"), "3");
  EXPECT_EQ(text(sub, "Codec ID/Info"), "UTF-8 Plain Text");
  EXPECT_EQ(value(sub, "Default"), "No");
  EXPECT_EQ(value(sub, "Forced"), "Yes");
  // No compression flag is set yet, so no muxing mode appears; the loop below sets the flag and
  // tries both algorithms. UniqueID is absent because the track UID is 0.
  EXPECT_EQ(value(sub, "MuxingMode"), "<none>");
  EXPECT_EQ(value(sub, "UniqueID"), "<none>");
  for (const auto& [algo, want] : std::vector<std::pair<uint64_t, std::string>>{{0, "zlib"}, {3, "Header stripping"}}) {
    t.compressed = true;
    t.compressionAlgorithm = algo;
    EXPECT_EQ(value(streamOf(matroskaTextCanonicalSeed(t), "Text"), "MuxingMode"), want);
  }
}

}  // namespace
}  // namespace pomex::darodirar::analyser
