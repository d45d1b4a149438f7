/*
 * The AAC and MPEG audio readers are checked in two ways: against hand-built bit patterns with
 * known answers, and against files encoded on the spot whose facts are compared with what FFprobe
 * reports. The builders at the top write configurations, LOAS frames and ADTS frames field by
 * field, so a case can vary one field and leave the rest valid. Most tests run a table of cases
 * through one reader and name the failing case. Each LATM test, or each table case, starts with a
 * fresh stream state, because the reader keeps the first facts it accepts.
 */
#include <gtest/gtest.h>

#include "darodirar/analyser/codec/aac_config.h"
#include "darodirar/analyser/codec/aac_latm.h"
#include "darodirar/analyser/codec/aac_object_type.h"
#include "darodirar/analyser/codec/adts.h"
#include "darodirar/analyser/codec/codec_support_test.h"
#include "darodirar/analyser/codec/mpeg_audio_header.h"
#include "darodirar/analyser/codec/mpeg_audio_report.h"

namespace pomex::darodirar::analyser {
namespace {

using codectest::ProbeBitWriter;
using codectest::ProbeBytes;

// An AudioSpecificConfig; ext >= 0 adds explicit SBR/PS signalling with that index and core.
void aacWriteConfig(ProbeBitWriter& w, int objectType, int rateIndex, int channels, int ext = -1, int core = 2,
                    int explicitRate = 0) {
  // Object types from 32 up do not fit in five bits: they are written as the escape value 31 and
  // then six bits holding the type less 32, so 42 becomes 31 and 10.
  if (objectType >= 31) {
    w.Bits(5, 31).Bits(6, objectType - 32);
  } else {
    w.Bits(5, objectType);
  }
  w.Bits(4, rateIndex);
  // The explicit rate is written just for index 15; with another index the argument has no effect.
  if (rateIndex == 15) w.Bits(24, explicitRate);
  w.Bits(4, channels);
  // An extension index of 15 would announce a 24-bit rate that is not written here, so callers
  // must pass a table index.
  if (ext >= 0) w.Bits(4, ext).Bits(5, core);
}

// One LOAS frame whose StreamMuxConfig carries the configuration, then a few payload bytes.
ProbeBytes loasFrame(int objectType, int rateIndex, int channels, int ext = -1, int core = 2, int muxVersion = 0,
                     int explicitRate = 0) {
  ProbeBitWriter w;
  // In order: configuration present, mux version, same framing for all streams, one subframe, one
  // program, one layer. The version can be varied so that a test can have it refused.
  w.Bits(1, 0).Bits(1, muxVersion).Bits(1, 1).Bits(6, 0).Bits(4, 0).Bits(3, 0);
  aacWriteConfig(w, objectType, rateIndex, channels, ext, core, explicitRate);
  // Frame length type 0 with its eight-bit field, then no other data and no CRC.
  w.Bits(3, 0).Bits(8, 0xFF).Bits(1, 0).Bits(1, 0);
  w.Bits(8, 0x21).Bits(8, 0x10).AlignZero();
  const ProbeBytes payload = w.Data();
  // The header's length counts the payload alone. For type 2, index 3 and two channels the payload
  // is 58 bits, padded to 8 bytes, so the frame starts 56 E0 08 and is 11 bytes long.
  ProbeBytes out = {0x56, static_cast<uint8_t>(0xE0 | (payload.size() >> 8)), static_cast<uint8_t>(payload.size())};
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

TEST(AACTest, SharedContainerHelpers) {
  EXPECT_EQ(adtsSampleRate(3), 48000);
  EXPECT_EQ(adtsSampleRate(12), 7350);
  EXPECT_EQ(adtsSampleRate(13), 0);
  EXPECT_EQ(adtsSampleRate(15), 0);
  EXPECT_EQ(aacProfileText(2), "LC");
  EXPECT_EQ(aacProfileText(29), "HE-AAC v2");
  EXPECT_EQ(aacProfileText(6), "");
  ProbeBitWriter w;
  w.Bits(5, 31).Bits(6, 10).Bits(5, 2);
  bytes::BitReader r(w.Data());
  // The 16 bits written hold exactly two types, 42 in escaped form and 2 in plain form, so the
  // third read finds no data and must report failure.
  EXPECT_EQ(readAACAudioObjectType(r).objectType, 42);
  EXPECT_EQ(readAACAudioObjectType(r).objectType, 2);
  EXPECT_FALSE(readAACAudioObjectType(r).ok);
}

// An ADTS frame of len bytes: MPEG-2 when mpeg2, the profile, rate index and channels given.
ProbeBytes adtsFrame(size_t len, int profile = 1, int rate_index = 3, int channels = 2, bool mpeg2 = false) {
  // The seven header bytes are written without a bounds check, so len must be at least 7. It must
  // also fit the 13-bit length field, which counts the header too.
  ProbeBytes f(len, 0);
  f[0] = 0xFF;
  // The lowest bit says that no CRC follows, which makes the header 7 bytes long; 0x08 marks
  // MPEG-2.
  f[1] = static_cast<uint8_t>(0xF1 | (mpeg2 ? 0x08 : 0));
  // The profile field is the object type less one, so the default 1 means type 2, LC. The channel
  // count is split over two bytes: 6 puts 1 here and 2 at the top of the next byte.
  f[2] = static_cast<uint8_t>(profile << 6 | rate_index << 2 | channels >> 2);
  // The length is spread over three bytes, with 2, 8 and 3 bits. A length of 40 gives 0 here, 5 in
  // the next byte and 0 in the top bits of the one after.
  f[3] = static_cast<uint8_t>((channels & 3) << 6 | (len >> 11 & 3));
  f[4] = static_cast<uint8_t>(len >> 3);
  f[5] = static_cast<uint8_t>((len & 7) << 5 | 0x1F);
  f[6] = 0xFC;
  return f;
}

ProbeBytes joined(std::initializer_list<ProbeBytes> parts) {
  ProbeBytes out;
  for (const ProbeBytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(AACTest, ADTSFrameWalk) {
  struct Case {
    const char* name;
    ProbeBytes bytes;
    uint64_t frames;
    size_t consumed;
    int rate;  // 0: no stream facts
  };
  const ProbeBytes a = adtsFrame(40);
  // Where no frame is accepted, the scan still consumes all but the last 6 bytes, one fewer than a
  // header needs: 37 of 43, 14 of 20 and 2 of 8. Those bytes may be the start of a frame, so they
  // are kept for later data.
  const Case cases[] = {
      {"two frames", joined({a, adtsFrame(30)}), 2, 70, 48000},
      {"a frame still arriving stays", joined({a, ProbeBytes(a.begin(), a.begin() + 20)}), 1, 40, 48000},
      {"junk before the sync is skipped", joined({ProbeBytes{0x00, 0xFF, 0x12}, a}), 1, 43, 48000},
      {"no sync after the frame", joined({a, ProbeBytes{0x00, 0x00, 0x00}}), 0, 37, 0},
      {"rate index 13 counts without facts", adtsFrame(20, 1, 13), 1, 20, 0},
      {"explicit rate index 15 is no frame", adtsFrame(20, 1, 15), 0, 14, 0},
      {"shorter than its CRC header",
       [] {
         ProbeBytes f = adtsFrame(8);
         // Clearing this bit announces a CRC, which makes the header 9 bytes long, more than the 8
         // that the frame claims to have.
         f[1] &= 0xFE;
         return f;
       }(),
       0, 2, 0},
  };
  for (const Case& c : cases) {
    const adtsScan scan = scanADTSFrames(c.bytes);
    EXPECT_EQ(scan.frames, c.frames) << c.name;
    EXPECT_EQ(scan.consumed, c.consumed) << c.name;
    // A scan without stream facts has no first frame, and the table writes that as rate 0.
    EXPECT_EQ(scan.first ? scan.first->sampleRate : 0, c.rate) << c.name;
  }
  // The two frames differ in every fact, so the checks below also prove that the first frame's
  // values are the ones kept.
  const adtsScan he = scanADTSFrames(joined({adtsFrame(24, 3, 11, 6, true), adtsFrame(24, 1, 3, 2)}));
  ASSERT_TRUE(he.first);
  EXPECT_EQ(he.first->profile, "LTP");
  EXPECT_EQ(he.first->objectType, 4);
  EXPECT_EQ(he.first->mpegVersion, 2);
  EXPECT_EQ(he.first->sampleRate, 8000);
  EXPECT_EQ(he.first->channels, 6u);
}

TEST(AACTest, LOASFramesAndConfigurations) {
  struct Case {
    const char* name;
    ProbeBytes frame;
    bool info;
    const char* profile;
    int object;
    double rate;
    uint64_t channels;
  };
  // With extension signalling the expected object is the core type, and the rate is that of the
  // first index: 6 gives 24000, although extension index 3 stands for 48000. A core of 0 is not
  // accepted as a core, so type 5 and its "SBR" text remain. Object 6 has no profile text yet
  // still counts as information.
  const Case cases[] = {
      {"LC stereo", loasFrame(2, 3, 2), true, "LC", 2, 48000, 2},
      {"explicit SBR", loasFrame(5, 6, 2, 3, 2), true, "LC", 2, 24000, 2},
      {"explicit PS", loasFrame(29, 6, 1, 3, 2), true, "LC", 2, 24000, 1},
      {"SBR cut before the core", loasFrame(5, 6, 2, 3, 0), true, "SBR", 5, 24000, 2},
      {"seven channels", loasFrame(2, 4, 7), true, "LC", 2, 44100, 7},
      {"object 6", loasFrame(6, 3, 2), true, "", 6, 48000, 2},
      {"explicit rate", loasFrame(2, 15, 2, -1, 2, 0, 50000), true, "LC", 2, 50000, 2},
      {"index 13", loasFrame(2, 13, 2), false, "", 0, 0, 0},
      {"mux version 1", loasFrame(2, 3, 2, -1, 2, 1), false, "", 0, 0, 0},
  };
  for (const Case& c : cases) {
    aacLATMState s;
    consumeLATM(&s, c.frame);
    // Frames are counted before their configuration is looked at, so even the two refused
    // configurations give a count of 1.
    EXPECT_EQ(s.audioFrames, 1u) << c.name;
    EXPECT_EQ(s.hasAudioInfo, c.info) << c.name;
    EXPECT_EQ(s.audioProfile, c.profile) << c.name;
    EXPECT_EQ(s.audioObject, c.object) << c.name;
    EXPECT_EQ(s.audioRate, c.rate) << c.name;
    EXPECT_EQ(s.audioChannels, c.channels) << c.name;
    EXPECT_EQ(s.audioSpf, c.info ? 1024 : 0) << c.name;
    // The header length matches the payload exactly, so nothing may be left over.
    EXPECT_TRUE(s.audioBuffer.empty()) << c.name;
  }
}

TEST(AACTest, FramingAcrossPayloads) {
  aacLATMState s;
  // The scan moves one byte past the sync and stops with E0 00 still buffered. The next call has
  // to step over those two bytes to find the real frame.
  consumeLATM(&s, ProbeBytes{0x56, 0xE0, 0x00});  // length 0: not a frame
  EXPECT_EQ(s.audioFrames, 0u);
  const ProbeBytes frame = loasFrame(2, 3, 2);
  // Four bytes cover the header and one payload byte: the length 8 is known, but 11 bytes are
  // needed, so the frame has to wait.
  consumeLATM(&s, ProbeBytes(frame.begin(), frame.begin() + 4));
  EXPECT_EQ(s.audioFrames, 0u);
  consumeLATM(&s, ProbeBytes(frame.begin() + 4, frame.end()));
  EXPECT_EQ(s.audioFrames, 1u);
  EXPECT_TRUE(s.hasAudioInfo);
  // Later frames are only counted.
  consumeLATM(&s, loasFrame(5, 6, 1, 3, 2));
  EXPECT_EQ(s.audioFrames, 2u);
  // The second frame states 24000, so an unchanged 48000 shows that the first facts were kept.
  EXPECT_EQ(s.audioRate, 48000);
  // An empty payload and a null stream are both accepted and change nothing.
  consumeLATM(&s, {});
  consumeLATM(nullptr, frame);
  EXPECT_EQ(s.audioFrames, 2u);
}

TEST(AACTest, LATMEncoderAgreesWithFFprobe) {
  for (const char* rate : {"48000", "22050"}) {
    const std::string name = std::string("aac") + rate + ".latm";
    const ProbeBytes data =
        codectest::Encode(name, {"-f", "lavfi", "-i", std::string("sine=duration=0.3:sample_rate=") + rate, "-ac", "2",
                                 "-c:a", "aac", "-b:a", "96k", "-f", "latm"});
    const auto probe = codectest::Probe(name);
    aacLATMState s;
    // Pieces of 184 bytes, the payload room of a transport stream packet with a plain 4-byte
    // header, split frames at places unrelated to their borders.
    for (size_t at = 0; at < data.size(); at += 184) {
      consumeLATM(&s, std::span<const uint8_t>(data).subspan(at, std::min<size_t>(184, data.size() - at)));
    }
    ASSERT_TRUE(s.hasAudioInfo) << rate;
    EXPECT_EQ(s.audioProfile, probe.at("profile")) << rate;
    EXPECT_EQ(static_cast<int64_t>(s.audioRate), codectest::ProbeInt(probe, "sample_rate"));
    EXPECT_EQ(static_cast<int64_t>(s.audioChannels), codectest::ProbeInt(probe, "channels"));
    EXPECT_EQ(static_cast<int64_t>(s.audioFrames), codectest::ProbeInt(probe, "nb_read_packets"));
    // Fewer than three bytes cannot hold a LOAS header, so up to two may remain, but never a whole
    // frame.
    EXPECT_LT(s.audioBuffer.size(), 3u);
  }
}

TEST(MPEGAudioTest, Headers) {
  struct Case {
    ProbeBytes header;
    bool ok;
    int bitRate, rate, channels, mode, length, spf;
  };
  const Case cases[] = {
      {{0xFF, 0xFB, 0x90, 0x64}, true, 128, 44100, 2, 1, 417, 1152},
      {{0xFF, 0xFB, 0x92, 0x64}, true, 128, 44100, 2, 1, 418, 1152},
      {{0xFF, 0xF5, 0x84, 0x00}, true, 64, 24000, 2, 0, 384, 1152},  // MPEG-2 Layer II
      {{0xFF, 0xFF, 0xC4, 0xC0}, true, 384, 48000, 1, 3, 384, 384},  // MPEG-1 Layer I
      {{0xFF, 0xE3, 0x84, 0x00}, true, 64, 12000, 2, 0, 384, 576},   // MPEG-2.5 Layer III
      {{0xFF, 0xFB, 0x90, 0xC4}, true, 128, 44100, 1, 3, 417, 1152},
      {{0xFF, 0xFB, 0x00, 0x64}, false, 0, 0, 0, 0, 0, 0},  // free format
      {{0xFF, 0xFB, 0xF0, 0x64}, false, 0, 0, 0, 0, 0, 0},
      {{0xFF, 0xFB, 0x9C, 0x64}, false, 0, 0, 0, 0, 0, 0},  // rate index 3
      {{0xFF, 0xEB, 0x90, 0x64}, false, 0, 0, 0, 0, 0, 0},  // version 1
      {{0xFF, 0xF9, 0x90, 0x64}, false, 0, 0, 0, 0, 0, 0},  // layer 0
      {{0xFF, 0xFB, 0x90}, false, 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const auto h = parseMPEGAudioHeader(c.header);
    EXPECT_EQ(h.ok, c.ok);
    EXPECT_EQ(h.bitRate, c.bitRate);
    EXPECT_EQ(h.sampleRate, c.rate);
    EXPECT_EQ(h.channels, c.channels);
    EXPECT_EQ(h.channelMode, c.mode);
    // This also runs for refused headers, whose bit rate and sample rate are 0; the length must
    // then be 0 too.
    EXPECT_EQ(mpegAudioFrameLengthBytes(h.version, h.layer, h.bitRate, h.sampleRate, h.padding), c.length);
    // Samples per frame depend on version and layer alone, so a refused header may still yield a
    // number; the check on ok keeps it out of the comparison.
    EXPECT_EQ(h.ok ? mpegAudioSamplesPerFrame(h.version, h.layer) : 0, c.spf);
  }
  EXPECT_EQ(mpegAudioBitrateKbps(3, 3, 0), 0);
  EXPECT_EQ(mpegAudioBitrateKbps(2, 1, 14), 160);
  EXPECT_EQ(mpegAudioSamplesPerFrame(3, 0), 0);
}

TEST(MPEGAudioTest, EncodersAgreeWithFFprobe) {
  struct Case {
    const char* name;
    std::vector<std::string> codec;
    const char* rate;
    int layer;
  };
  // The last column is the header's layer code, so Layer II is 2 but Layer III is 1.
  const Case cases[] = {
      {"l2.mp2", {"-c:a", "mp2", "-b:a", "192k"}, "48000", 2},
      {"l2half.mp2", {"-c:a", "mp2", "-b:a", "64k"}, "24000", 2},
      {"l3.mp3", {"-c:a", "libmp3lame", "-b:a", "128k", "-write_xing", "0"}, "44100", 1},
      {"l3half.mp3", {"-c:a", "libmp3lame", "-b:a", "32k", "-write_xing", "0", "-ac", "1"}, "22050", 1},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"-f", "lavfi", "-i", std::string("sine=duration=0.5:sample_rate=") + c.rate};
    args.insert(args.end(), c.codec.begin(), c.codec.end());
    // The walk below expects an audio header at byte 0, so no ID3v2 tag may come first. The MP3
    // cases also turn off the Xing frame, an extra frame that holds no sound and would upset the
    // count.
    args.insert(args.end(), {"-id3v2_version", "0", "-f", c.layer == 2 ? "mp2" : "mp3"});
    const ProbeBytes data = codectest::Encode(c.name, args);
    const auto probe = codectest::Probe(c.name);
    size_t at = 0;
    int frames = 0;
    mpegAudioHeader first;
    while (at + 4 <= data.size()) {
      const auto h = parseMPEGAudioHeader(std::span<const uint8_t>(data).subspan(at));
      // This has to end the test at once: a refused header has length 0, so the walk would stay at
      // the same offset for ever.
      ASSERT_TRUE(h.ok) << c.name << " at " << at;
      if (frames == 0) first = h;
      EXPECT_EQ(h.sampleRate, first.sampleRate);
      at += static_cast<size_t>(mpegAudioFrameLengthBytes(h.version, h.layer, h.bitRate, h.sampleRate, h.padding));
      ++frames;
    }
    // Landing exactly on the end shows that every length, padding included, was right; one wrong
    // length would lose the next header or miss the end.
    EXPECT_EQ(at, data.size()) << c.name;
    EXPECT_EQ(first.layer, c.layer) << c.name;
    EXPECT_EQ(first.sampleRate, codectest::ProbeInt(probe, "sample_rate")) << c.name;
    EXPECT_EQ(first.channels, codectest::ProbeInt(probe, "channels")) << c.name;
    EXPECT_EQ(first.bitRate * 1000, codectest::ProbeInt(probe, "bit_rate")) << c.name;
    EXPECT_EQ(frames, codectest::ProbeInt(probe, "nb_read_packets")) << c.name;
  }
}

// One header through each container's option set: which lines and values it states, and in
// which texts. MPEG-2.5 in joint stereo shows every difference at once.
TEST(MPEGAudioTest, ReportFieldsPerContainer) {
  // These bytes give MPEG-2.5 Layer III at 64 kb/s and 12000 Hz in joint stereo. The frame rate
  // expected below follows from them: 12000 / 576 is 20.833.
  const mpegAudioHeader h = parseMPEGAudioHeader(ProbeBytes{0xFF, 0xE3, 0x84, 0x40});
  ASSERT_TRUE(h.ok);
  const mpegAudioStreamInfo info{.versionID = h.version,
                                 .layerID = h.layer,
                                 .channelMode = h.channelMode,
                                 .channels = static_cast<uint64_t>(h.channels),
                                 .sampleRate = double(h.sampleRate),
                                 .constantBitRate = true,
                                 .bitRateKbps = h.bitRate};
  auto show = [](const std::vector<videoReportField>& fields) {
    std::vector<std::string> out;
    // Each field becomes one string holding both its halves. "= | Bit rate: 64 kb/s" is therefore
    // a text line without a key, and "BitRate=64000 | : " a value without a visible line.
    for (const videoReportField& f : fields) out.push_back(f.key + "=" + f.value + " | " + f.label + ": " + f.text);
    return out;
  };
  struct Case {
    const char* container;
    mpegAudioReportOptions options;
    std::vector<std::string> identity, signal;
  };
  const std::vector<std::string> rates = {"Channels=2 | Channel(s): 2 channels",
                                          "SamplingRate=12000 | Sampling rate: 12.0 kHz"};
  // Each case names just the options it sets, and the others keep their defaults. The same header
  // thus has version 2.5 in a transport stream, no version field in a program stream, and version
  // 2 in Matroska; the program stream alone gives the mode value as CBR while its text stays
  // "Constant".
  const Case cases[] = {
      {"transport stream",
       {.modeValue = false},
       {"Format_Version=2.5 | Format version: Version 2.5", "Format_Profile=Layer 3 | Format profile: Layer 3",
        "= | Format settings: Joint stereo"},
       {"BitRate_Mode=Constant | Bit rate mode: Constant", "= | Bit rate: 64 kb/s", "BitRate=64000 | : ", rates[0],
        rates[1], "FrameRate=20.833 | Frame rate: 20.833 FPS (576 SPF)",
        "Compression_Mode=Lossy | Compression mode: Lossy", "SamplesPerFrame=576 | : "}},
      {"program stream",
       {.identityTexts = false, .versionMPEG1Only = true, .modeCodes = true},
       {"Format_Profile=Layer 3 | : ", "Format_Settings_Mode=Joint stereo | : "},
       {"BitRate_Mode=CBR | Bit rate mode: Constant", "= | Bit rate: 64 kb/s", "BitRate=64000 | : ", rates[0], rates[1],
        "FrameRate=20.833 | Frame rate: 20.833 FPS (576 SPF)", "Compression_Mode=Lossy | Compression mode: Lossy",
        "SamplesPerFrame=576 | : "}},
      {"matroska",
       {.mpeg25AsVersion2 = true, .modeText = false, .channelsAndRate = false, .frameRateText = false},
       {"Format_Version=2 | Format version: Version 2", "Format_Profile=Layer 3 | Format profile: Layer 3",
        "Format_Settings_Mode=Joint stereo | : "},
       {"BitRate_Mode=Constant | Bit rate mode: Constant", "= | Bit rate: 64 kb/s", "BitRate=64000 | : ",
        "FrameRate=20.833 | : ", "Compression_Mode=Lossy | Compression mode: Lossy", "SamplesPerFrame=576 | : "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.container);
    // Whole lists are compared, so a field that is added, missing or out of order fails as well as
    // a wrong value.
    EXPECT_EQ(show(mpegAudioIdentityFields(info, c.options)), c.identity);
    EXPECT_EQ(show(mpegAudioSignalFields(info, c.options)), c.signal);
  }
}

}  // namespace
}  // namespace pomex::darodirar::analyser
