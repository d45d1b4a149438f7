#include "darodirar/analyser/container/matroska/seed_audio.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>

#include "darodirar/analyser/container/matroska/seed_test_support.h"
#include "darodirar/analyser/report/display_format.h"

namespace pomex::darodirar::analyser {
namespace {

using seedtest::decimalsOf;
using seedtest::inXML;
using seedtest::streamOf;
using seedtest::text;
using seedtest::value;

// Starts from a stereo 48 kHz default track. Everything else keeps its zero or empty default,
// including codecID, bitRate and duration, so a test must set whatever else its builder depends
// on.
matroskaAudioTrackFacts baseFacts() {
  matroskaAudioTrackFacts f;
  f.trackNumber = 2;
  f.trackUID = 77;
  f.channels = 2;
  f.samplingRate = 48000;
  f.isDefault = true;
  return f;
}

// Precision counts decimals of a second while the value is in milliseconds. 0.1234567 s is
// 123.4567 ms: precision 3 leaves whole milliseconds, "123", and precision 9 would allow six more
// digits but adds no trailing zeros. The text line ignores precision and formats the unrounded
// seconds.
TEST(MatroskaAudioSeed, DurationPrecisionDecidesDecimals) {
  for (const auto& [precision, ms, decimals] :
       std::vector<std::tuple<int, std::string, int>>{{3, "123", 3}, {9, "123.4567", 9}}) {
    matroskaAudioTrackFacts f = baseFacts();
    f.duration = 0.1234567;
    f.durationPrecision = precision;
    const Stream s = streamOf(matroskaOpusCanonicalSeed(f));
    EXPECT_EQ(value(s, "Duration"), ms) << precision;
    EXPECT_EQ(decimalsOf(s, "Duration"), decimals) << precision;
    EXPECT_EQ(text(s, "Duration"), formatDuration(0.1234567)) << precision;
  }
}

TEST(MatroskaAudioSeed, AACProfilesAndFrameRates) {
  matroskaAudioTrackFacts he = baseFacts();
  he.aacProfile = "LC";
  he.aacSBR = "Yes (Implicit)";
  // The core runs at half the 48000 Hz output rate, so a 1024-sample core frame yields 2048 output
  // samples. 48000 / 2048 = 23.4375 frames per second, which the value rounds to 23.438 while the
  // text keeps all four decimals.
  he.aacCoreSamplingRate = 24000;
  Stream s = streamOf(matroskaAACCanonicalSeed(he));
  EXPECT_EQ(text(s, "Format"), "AAC LC");
  EXPECT_EQ(value(s, "Format"), "AAC");
  EXPECT_EQ(value(s, "Format_Commercial_IfAny"), "HE-AAC");
  EXPECT_EQ(value(s, "Format_AdditionalFeatures"), "LC SBR");
  EXPECT_EQ(value(s, "SamplesPerFrame"), "2048");
  EXPECT_EQ(value(s, "FrameRate"), "23.438");
  EXPECT_EQ(text(s, "Frame rate"), "23.4375 FPS (2048 SPF)");
  EXPECT_EQ(text(s, "Format/Info"), "Advanced Audio Codec Low Complexity");

  // Without SBR the frame stays at 1024 samples: 48000 / 1024 = 46.875, and 2 s give 96000
  // samples. The HE-AAC commercial name must disappear too.
  matroskaAudioTrackFacts lc = baseFacts();
  lc.aacProfile = "LC";
  lc.aacCoreSamplingRate = 48000;
  lc.aacSBR = "Yes (Explicit)";
  lc.aacSBR = "";
  lc.duration = 2;
  s = streamOf(matroskaAACCanonicalSeed(lc));
  EXPECT_EQ(value(s, "SamplesPerFrame"), "1024");
  EXPECT_EQ(value(s, "FrameRate"), "46.875");
  EXPECT_EQ(value(s, "SamplingCount"), "96000");
  EXPECT_EQ(value(s, "Format_Commercial_IfAny"), "<none>");

  // aacPS is still empty here, so the explicit "No" for PS follows from the explicit SBR
  // signalling.
  matroskaAudioTrackFacts explicit_sbr = lc;
  explicit_sbr.aacSBR = "Yes (Explicit)";
  s = streamOf(matroskaAACCanonicalSeed(explicit_sbr));
  EXPECT_EQ(value(s, "Format_Settings_PS"), "No (Explicit)");
}

TEST(MatroskaAudioSeed, PCMFrameFactsAndCodecIDs) {
  matroskaAudioTrackFacts f = baseFacts();
  // PCM has no frame size of its own, so it is derived from the block duration: 20 ms at 48000 Hz
  // is 960 samples, or 50 blocks a second. Over 10 s that makes 500 frames and 480000 samples.
  f.defaultDurationNs = 20000000;
  f.duration = 10;
  f.bitDepth = 24;
  f.codecID = "A_PCM/INT/LIT";
  Stream s = streamOf(matroskaPCMCanonicalSeed(f));
  EXPECT_EQ(value(s, "SamplesPerFrame"), "960");
  EXPECT_EQ(value(s, "FrameRate"), "50.000");
  EXPECT_EQ(value(s, "FrameRate_Num"), "50");
  EXPECT_EQ(value(s, "FrameRate_Den"), "1");
  EXPECT_EQ(value(s, "FrameCount"), "500");
  EXPECT_EQ(value(s, "SamplingCount"), "480000");
  EXPECT_EQ(value(s, "BitRate_Mode"), "CBR");
  EXPECT_EQ(text(s, "Bit rate mode"), "<none>");
  EXPECT_EQ(text(s, "Bit depth"), "24 bits");

  // A known bit rate changes the mode's value from "CBR" to "Constant"; the text line stays absent
  // either way.
  f.bitRate = 2304000;
  s = streamOf(matroskaPCMCanonicalSeed(f));
  EXPECT_EQ(value(s, "BitRate_Mode"), "Constant");
  EXPECT_EQ(text(s, "Bit rate mode"), "<none>");

  // Endianness and sign come from the codec ID alone, as these facts carry no bit depth. Float
  // reports neither.
  const std::map<std::string, std::pair<std::string, std::string>> cases = {
      {"A_PCM/INT/LIT", {"Little", "Signed"}},
      {"A_PCM/INT/BIG", {"Big", "Signed"}},
      {"A_PCM/FLOAT/IEEE", {"<none>", "<none>"}},
      {"A_MS/ACM / 00000001-0000-0010-8000-00AA00389B71", {"Little", "Signed"}},
  };
  for (const auto& [codec, want] : cases) {
    matroskaAudioTrackFacts c = baseFacts();
    c.codecID = codec;
    const Stream cs = streamOf(matroskaPCMCanonicalSeed(c));
    EXPECT_EQ(value(cs, "Format_Settings_Endianness"), want.first) << codec;
    EXPECT_EQ(value(cs, "Format_Settings_Sign"), want.second) << codec;
  }
}

TEST(MatroskaAudioSeed, FLACLayoutStreamInfoAndLibrary) {
  matroskaAudioTrackFacts f = baseFacts();
  f.channels = 6;
  Stream s = streamOf(matroskaFLACCanonicalSeed(f));
  EXPECT_EQ(value(s, "ChannelLayout"), "L R C LFE Ls Rs");
  EXPECT_EQ(text(s, "Channel layout"), "L R C LFE Ls Rs");
  EXPECT_EQ(inXML(s, "ChannelLayout"), true);

  // With the layout omitted, the value falls back to the common channel order and is hidden from
  // both XML and text.
  f.flacLayoutOmitted = true;
  f.channelsDeclared = true;
  s = streamOf(matroskaFLACCanonicalSeed(f));
  EXPECT_EQ(value(s, "ChannelLayout"), "C L R Ls Rs LFE");
  EXPECT_EQ(inXML(s, "ChannelLayout"), false);
  EXPECT_EQ(text(s, "Channel layout"), "<none>");

  matroskaAudioTrackFacts g = baseFacts();
  // The STREAMINFO rate wins over the track's 48000 Hz: 60 s * 44100 = 2646000 samples. Divided by
  // 4096 that is 645.996, counted as 646 frames.
  g.flacSampleRate = 44100;
  g.flacMaxBlockSize = 4096;
  g.flacBitsPerSample = 16;
  g.duration = 60;
  g.codecName = "Lavc59.37.100 flac";
  s = streamOf(matroskaFLACCanonicalSeed(g));
  EXPECT_EQ(value(s, "SamplingCount"), "2646000");
  EXPECT_EQ(value(s, "FrameRate"), "10.767");
  EXPECT_EQ(value(s, "FrameCount"), "646");
  EXPECT_EQ(value(s, "BitDepth_Detected"), "16");
  EXPECT_EQ(value(s, "Encoded_Library"), "Lavc59.37.100 flac");
  EXPECT_EQ(value(s, "BitRate_Mode"), "Variable");

  g.flacVendor = "reference libFLAC 1.3.2 20170101";
  g.flacMD5 = "00112233445566778899AABBCCDDEEFF";
  s = streamOf(matroskaFLACCanonicalSeed(g));
  EXPECT_EQ(value(s, "Encoded_Library"), "reference libFLAC 1.3.2 20170101");
  EXPECT_EQ(value(s, "Encoded_Library_Name"), "libFLAC");
  EXPECT_EQ(value(s, "Encoded_Library_Version"), "1.3.2");
  EXPECT_EQ(value(s, "Encoded_Library_Date"), "2017-01-01");
  // The vendor field takes over the codec name's text line (the builder keeps one line per label).
  EXPECT_EQ(text(s, "Writing library"), "reference libFLAC 1.3.2 20170101");
  // The signature is set, but no correction row matches it, so the STREAMINFO depth stands.
  EXPECT_EQ(value(s, "BitDepth_Detected"), "16");

  // The known-stream correction applies only to its own signature.
  scopedMatroskaFLACBitDepthCorrections rows({{"00112233445566778899AABBCCDDEEFF", 24}});
  EXPECT_EQ(value(streamOf(matroskaFLACCanonicalSeed(g)), "BitDepth_Detected"), "24");
  g.flacMD5 = "FF112233445566778899AABBCCDDEEFF";
  EXPECT_EQ(value(streamOf(matroskaFLACCanonicalSeed(g)), "BitDepth_Detected"), "16");

  // A damaged duration too long for a count leaves the counts out; what it does not touch stays.
  for (double duration : {1.16e77, 3e14, std::numeric_limits<double>::infinity()}) {
    // 3e14 s * 44100 is about 1.32e19, which is above the signed 64-bit maximum but below the
    // unsigned one, so this case pins the signed limit. SamplesPerFrame depends on the block size
    // alone and survives.
    SCOPED_TRACE(duration);
    g.duration = duration;
    s = streamOf(matroskaFLACCanonicalSeed(g));
    EXPECT_EQ(value(s, "SamplingCount"), "<none>");
    EXPECT_EQ(value(s, "FrameCount"), "<none>");
    EXPECT_EQ(value(s, "SamplesPerFrame"), "4096");
  }
  // A long duration whose samples still fit is counted whole.
  g.duration = 1099511627776;  // 2^40 s
  s = streamOf(matroskaFLACCanonicalSeed(g));
  EXPECT_EQ(value(s, "SamplingCount"), "48488462784921600");
  EXPECT_EQ(value(s, "FrameCount"), "11838003609600");
}

TEST(MatroskaAudioSeed, MPEGAudioVersionsAndOpusLayouts) {
  matroskaAudioTrackFacts f = baseFacts();
  f.codecID = "A_MPEG/L3";
  // 22050 Hz selects version 2, whose Layer 3 frames hold 576 samples: 22050 / 576 = 38.281.
  f.samplingRate = 22050;
  Stream s = streamOf(matroskaMPEGAudioCanonicalSeed(f));
  EXPECT_EQ(value(s, "Format_Version"), "2");
  EXPECT_EQ(text(s, "Format version"), "Version 2");
  EXPECT_EQ(value(s, "Format_Profile"), "Layer 3");
  EXPECT_EQ(value(s, "SamplesPerFrame"), "576");
  EXPECT_EQ(value(s, "FrameRate"), "38.281");
  f.codecID = "A_MPEG/L1";
  s = streamOf(matroskaMPEGAudioCanonicalSeed(f));
  EXPECT_EQ(value(s, "Format_Version"), "<none>");
  EXPECT_EQ(value(s, "Format_Profile"), "<none>");
  EXPECT_EQ(value(s, "FrameRate"), "<none>");

  // Opus uses its own six-channel order with back speakers. Four channels get a layout but no
  // positions.
  for (const auto& [channels, layout, positions] : std::vector<std::tuple<uint64_t, std::string, std::string>>{
           {4, "L R Ls Rs", "<none>"}, {6, "L R C Lb Rb LFE", "Front: L C R, Back: L R, LFE"}}) {
    matroskaAudioTrackFacts o = baseFacts();
    o.channels = channels;
    const Stream os = streamOf(matroskaOpusCanonicalSeed(o));
    EXPECT_EQ(value(os, "ChannelLayout"), layout);
    EXPECT_EQ(value(os, "ChannelPositions"), positions);
  }
}

TEST(MatroskaAudioSeed, EncodedLibraryOnlyFromLavc) {
  matroskaAudioTrackFacts f = baseFacts();
  f.codecName = "some encoder";
  for (const std::string format : {"PCM", "Opus", "FLAC", "MPEG Audio", "AAC LC", "DTS", "AC-3", "E-AC-3", "WMA"}) {
    EXPECT_EQ(value(streamOf(matroskaAudioCanonicalSeed(format, f)), "Encoded_Library"), "<none>") << format;
  }
}

TEST(MatroskaAudioSeed, AC3AndDTSSeeds) {
  matroskaAudioTrackFacts f = baseFacts();
  f.channels = 6;
  // The facts leave format empty, so the reported format comes from the routing argument.
  Stream s = streamOf(matroskaAudioCanonicalSeed("E-AC-3", f));
  EXPECT_EQ(value(s, "Format"), "E-AC-3");
  EXPECT_EQ(text(s, "Commercial name"), "Dolby Digital Plus");
  EXPECT_EQ(text(s, "Format/Info"), "Enhanced AC-3");
  EXPECT_EQ(value(s, "ChannelLayout"), "C L R Ls Rs LFE");
  EXPECT_EQ(value(s, "ChannelPositions"), "Front: L C R, Side: L R, LFE");
  EXPECT_EQ(inXML(s, "ChannelPositions"), false);
  EXPECT_EQ(value(s, "SamplingRate"), "48000");
  EXPECT_EQ(text(s, "Sampling rate"), "48.0 kHz");
  EXPECT_EQ(value(s, "Video_Delay"), "0.000");
  EXPECT_EQ(value(s, "Default"), "Yes");
  EXPECT_EQ(value(s, "Forced"), "No");

  // Five channels have a common layout but no common positions.
  f.channels = 5;
  s = streamOf(matroskaAudioCanonicalSeed("AC-3", f));
  EXPECT_EQ(text(s, "Commercial name"), "Dolby Digital");
  EXPECT_EQ(value(s, "ChannelLayout"), "C L R Ls Rs");
  EXPECT_EQ(value(s, "ChannelPositions"), "<none>");

  f.channels = 6;
  // A fractional rate must keep its fraction in the value.
  f.samplingRate = 22050.5;
  s = streamOf(matroskaAudioCanonicalSeed("DTS", f));
  EXPECT_EQ(text(s, "Format/Info"), "Digital Theater Systems");
  EXPECT_EQ(value(s, "Format_Commercial_IfAny"), "<none>");
  EXPECT_EQ(inXML(s, "ChannelPositions"), true);
  EXPECT_EQ(value(s, "SamplingRate"), "22050.5");
}

}  // namespace
}  // namespace pomex::darodirar::analyser
