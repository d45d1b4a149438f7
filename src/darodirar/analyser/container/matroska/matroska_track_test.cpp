/*
 * Builds small Matroska track entries in memory with EbmlWriter and checks what the entry reader
 * and the entry parser make of them. readMatroskaTrackEntry gives the raw values of an entry;
 * parseCanonicalMatroskaTrackEntry turns the same bytes into a Stream, given a duration precision
 * and a duration in seconds. A Stream carries two sets of results, the display fields and the
 * deferred facts, and the helpers trackText and fact read one set each. The last test covers the
 * FLAC private data by itself and then inside a track.
 */
#include <gtest/gtest.h>

#include <functional>

#include "darodirar/analyser/codec/flac_metadata.h"
#include "darodirar/analyser/container/matroska/deferred_facts.h"
#include "darodirar/analyser/container/matroska/track_entry.h"
#include "darodirar/analyser/report/seed_editing.h"
#include "testing/ebml_writer.h"
#include "testing/flac_writer.h"

namespace pomex::darodirar::analyser {
namespace {

using testing::Bytes;
using testing::EbmlWriter;

std::string trackText(const Stream& s, std::string_view label) {
  for (const Field& f : s.Fields) {
    if (f.Name == label) return f.Value;
  }
  return "<none>";
}
// Deferred facts are kept apart from the display fields and may differ under the same name: one
// track below shows Portuguese as its Language field and has pt-BR as its Language fact.
std::string fact(const Stream& s, std::string_view name) { return s.matroskaDeferredFacts->Value(name); }
// Keeps the order of the fields, so a comparison with a list pins their order as well as their
// presence.
std::vector<std::string> labels(const Stream& s) {
  std::vector<std::string> out;
  for (const Field& f : s.Fields) out.push_back(f.Name);
  return out;
}

TEST(MatroskaTrackEntry, WalkDefaultsAndRepeats) {
  EXPECT_FALSE(parseCanonicalMatroskaTrackEntry({}, 0, 0).accepted);

  EbmlWriter w;
  // The second TrackUID is nine bytes long, one more than an EBML unsigned integer may have. It is
  // not taken, and the 5 read before it stays.
  w.Uint(0x83, 1).Uint(0x73C5, 5).Element(0x73C5, Bytes(9, 1)).String(0x536E, "  Name \0", 0);
  // An empty FlagDefault leaves the optional unset, which differs from a written 0: the ietf entry
  // below expects false.
  w.Element(0x88, Bytes{});
  // Repeated Audio elements add up: the rate comes from the first and the channel count from the
  // second, and the 0 in the third does not overwrite the 2. Repeated Video elements behave
  // differently, as the PixelHeight check shows.
  w.Master(0xE1, [](EbmlWriter& a) { a.Float(0xB5, 48000, 4); });
  w.Master(0xE1, [](EbmlWriter& a) { a.Uint(0x9F, 2); });
  w.Master(0xE1, [](EbmlWriter& a) { a.Uint(0x9F, 0); });
  w.Master(0xE0, [](EbmlWriter& v) { v.Uint(0xB0, 100).Uint(0xBA, 50); });
  w.Master(0xE0, [](EbmlWriter& v) { v.Uint(0xB0, 64); });
  const matroskaTrackEntry t = readMatroskaTrackEntry(w.bytes());
  EXPECT_EQ(t.TrackUID, 5u);
  EXPECT_EQ(t.Name, "Name");
  EXPECT_FALSE(t.FlagDefault.has_value());
  EXPECT_EQ(t.samplingRate, 48000);
  EXPECT_EQ(t.Channels, 2u);
  EXPECT_TRUE(t.audioSeen);
  EXPECT_EQ(t.Video.PixelWidth, 64u);
  EXPECT_EQ(t.Video.PixelHeight, 0u);  // the second Video replaces the first whole
  EXPECT_EQ(t.Language, "eng");
  EXPECT_EQ(t.language, "eng");

  EbmlWriter ietf;
  // With a BCP 47 language tag present, the older Language value gets no "eng" default and stays
  // empty, while the resolved language takes the tag. The output frequency of 48000 wins for
  // samplingRate, and SamplingFrequency keeps the coded 24000.
  ietf.String(0x22B59D, "pt-BR").Uint(0x88, 0).Master(0xE1, [](EbmlWriter& a) {
    a.Float(0xB5, 24000, 4).Float(0x78B5, 48000, 4);
  });
  const matroskaTrackEntry i = readMatroskaTrackEntry(ietf.bytes());
  EXPECT_EQ(i.Language, "");
  EXPECT_EQ(i.language, "pt-BR");
  EXPECT_EQ(i.FlagDefault, false);
  EXPECT_EQ(i.samplingRate, 48000);
  EXPECT_EQ(i.SamplingFrequency, 24000);

  // A child of unknown size runs to the end of the entry.
  EbmlWriter cut;
  cut.Uint(0x83, 2).Element(0x86, Bytes{'A', '_', 'A', 'C', '3'}, {.unknown = true});
  EXPECT_EQ(readMatroskaTrackEntry(cut.bytes()).CodecID, "A_AC3");
}

// Writers leave out what equals the format's default (mkvmerge writes no Channels for one
// channel); an Audio element without a value stands for the default: one channel at 8000 Hz.
TEST(MatroskaTrackEntry, AbsentAudioValuesAreTheFormatDefaults) {
  struct Case {
    const char* name;
    std::function<void(EbmlWriter&)> audio;  // null: no Audio element
    uint64_t channels;
    bool audioSeen;
    // The first is the coded frequency and the second the resolved rate, which prefers an output
    // frequency: with only an output frequency of 48000 they are 8000 and 48000.
    double samplingFrequency, samplingRate;
  };
  const std::vector<Case> cases = {
      {"sampling frequency only", [](EbmlWriter& a) { a.Float(0xB5, 48000, 4); }, 1, true, 48000, 48000},
      {"channels only", [](EbmlWriter& a) { a.Uint(0x9F, 2); }, 2, true, 8000, 8000},
      {"empty", [](EbmlWriter&) {}, 1, true, 8000, 8000},
      {"empty payloads", [](EbmlWriter& a) { a.Element(0x9F, Bytes{}).Element(0xB5, Bytes{}); }, 1, true, 8000, 8000},
      {"output frequency only", [](EbmlWriter& a) { a.Float(0x78B5, 48000, 4); }, 1, true, 8000, 48000},
      {"both given", [](EbmlWriter& a) { a.Uint(0x9F, 6).Float(0xB5, 44100, 8); }, 6, true, 44100, 44100},
      // Zero is no channel count; it is not taken, and it is not an absent element either.
      {"zero channels", [](EbmlWriter& a) { a.Uint(0x9F, 0).Float(0xB5, 48000, 4); }, 0, false, 48000, 48000},
      {"no Audio element", nullptr, 0, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EbmlWriter w;
    w.Uint(0x83, 2).String(0x86, "A_AAC");
    // A null std::function tests false, so the last case writes no Audio element at all. The
    // "empty" case does write one, without children, and that alone is enough to bring in the
    // defaults.
    if (c.audio) w.Master(0xE1, c.audio);
    const matroskaTrackEntry t = readMatroskaTrackEntry(w.bytes());
    EXPECT_EQ(t.Channels, c.channels);
    EXPECT_EQ(t.audioSeen, c.audioSeen);
    EXPECT_EQ(t.SamplingFrequency, c.samplingFrequency);
    EXPECT_EQ(t.samplingRate, c.samplingRate);
  }
  // The flags and the language the format gives defaults for read as them when absent.
  EbmlWriter bare;
  bare.Uint(0x83, 2).String(0x86, "A_AAC").Master(0xE1, [](EbmlWriter& a) { a.Float(0xB5, 48000, 4); });
  const matroskaParsedTrack p = parseCanonicalMatroskaTrackEntry(bare.bytes(), 3, 10);
  ASSERT_TRUE(p.accepted);
  // The entry holds no flags and no language, so these values can only be defaults. The default
  // language "eng" reaches the fact in its two-letter form.
  EXPECT_EQ(trackText(p.stream, "Default"), "Yes");
  EXPECT_EQ(trackText(p.stream, "Forced"), "No");
  EXPECT_EQ(fact(p.stream, "Language"), "en");
}

TEST(MatroskaTrackEntry, CommonFieldsAndFacts) {
  EbmlWriter w;
  // StreamOrder counts from zero, so TrackNumber 3 becomes "2" below. The video entry further down
  // has no TrackNumber, and its StreamOrder stays empty instead of going below zero.
  w.Uint(0xD7, 3).Uint(0x73C5, 77).Uint(0x83, 17).String(0x86, "S_TEXT/ASS").String(0x536E, "Commentary");
  // Both language elements are present and disagree in detail; the fact follows the BCP 47 one.
  // The two flags, hearing impaired and commentary, are joined into the single ServiceKind value
  // "HI / C".
  w.String(0x22B59C, "por").String(0x22B59D, "pt-BR").Uint(0x55AB, 1).Uint(0x55AF, 1);
  const matroskaParsedTrack t = parseCanonicalMatroskaTrackEntry(w.bytes(), 3, 10);
  ASSERT_TRUE(t.accepted);
  const Stream& s = t.stream;
  EXPECT_EQ(labels(s), (std::vector<std::string>{"Format", "ID", "Codec ID", "Title", "Language", "Compression mode",
                                                 "Default", "Forced"}));
  EXPECT_EQ(trackText(s, "Language"), "Portuguese");
  EXPECT_EQ(fact(s, "Language"), "pt-BR");
  EXPECT_EQ(fact(s, "StreamOrder"), "2");
  EXPECT_EQ(fact(s, "UniqueID"), "77");
  EXPECT_EQ(fact(s, "ServiceKind"), "HI / C");
  EXPECT_EQ(fact(s, "Compression_Mode"), "Lossless");
  EXPECT_EQ(fact(s, "Duration"), "");  // not for text tracks

  EbmlWriter v;
  // Directly in the entry, 0x6264 supplies the bit rate, 8000000 shown as 8 000 kb/s; inside an
  // Audio element the same ID is the bit depth. The BitRate fact stays empty although the field is
  // shown. Profile, bit depth and chroma subsampling have no source here but the private data.
  v.Uint(0x83, 1).Uint(0x6264, 8000000).String(0x86, "V_AV1").Binary(0x63A2, Bytes{0x81, 0x08, 0x2C});
  v.Master(0xE0, [](EbmlWriter& e) { e.Uint(0xB0, 720).Uint(0xBA, 576); });
  // DefaultDuration is in nanoseconds: 1000000000 / 40000000 gives 25 frames per second. Together
  // with 720x576 this makes the standard PAL.
  v.Uint(0x23E383, 40000000);
  const Stream video = parseCanonicalMatroskaTrackEntry(v.bytes(), 9, 5400.123456).stream;
  EXPECT_EQ(trackText(video, "Format profile"), "Main@L4.0");
  EXPECT_EQ(trackText(video, "Bit depth"), "12 bits");
  EXPECT_EQ(trackText(video, "Chroma subsampling"), "4:2:0");
  EXPECT_EQ(trackText(video, "Standard"), "PAL");
  EXPECT_EQ(trackText(video, "Frame rate"), "25.000 FPS");
  EXPECT_EQ(trackText(video, "Bit rate"), "8 000 kb/s");
  EXPECT_EQ(fact(video, "BitRate"), "");
  EXPECT_EQ(fact(video, "Duration"), "5400.123456000");
  EXPECT_EQ(fact(video, "Delay_Source"), "Container");
  EXPECT_EQ(fact(video, "StreamOrder"), "");       // TrackNumber 0
  EXPECT_EQ(fact(video, "FrameCount"), "135003");  // 25.000 x 5400.123456
  EbmlWriter estimate;
  estimate.Uint(0x83, 1).String(0x86, "V_VP8").Uint(0x23E383, 40000000);
  // 25 x 10.02 is 250.5, so the expected 251 shows that the estimated frame count is rounded and
  // not cut off.
  EXPECT_EQ(fact(parseCanonicalMatroskaTrackEntry(estimate.bytes(), 3, 10.02).stream, "FrameCount"), "251");
  EbmlWriter avc;
  // 1000000000 / 41708333 is about 23.976, which is recognised as the ratio 24000/1001. The height
  // of 1080 is 67.5 macroblocks of 16 lines; rounded up to 68 that gives the stored height of
  // 1088.
  avc.Uint(0x83, 1).String(0x86, "V_MPEG4/ISO/AVC").Uint(0x23E383, 41708333);
  avc.Master(0xE0, [](EbmlWriter& e) { e.Uint(0xB0, 1920).Uint(0xBA, 1080); });
  const Stream a = parseCanonicalMatroskaTrackEntry(avc.bytes(), 0, 0).stream;
  EXPECT_EQ(trackText(a, "Display aspect ratio"), "16:9");
  EXPECT_EQ(trackText(a, "Frame rate"), "23.976 (24000/1001) FPS");
  EXPECT_EQ(trackText(a, "Color space"), "YUV");
  EXPECT_EQ(fact(a, "Stored_Height"), "1088");
  // Only the height is rounded up to whole macroblocks when no coded size is known.
  EbmlWriter odd;
  odd.Uint(0x83, 1).String(0x86, "V_MPEG4/ISO/AVC");
  odd.Master(0xE0, [](EbmlWriter& e) { e.Uint(0xB0, 1366).Uint(0xBA, 1080); });
  const Stream o = parseCanonicalMatroskaTrackEntry(odd.bytes(), 0, 0).stream;
  EXPECT_EQ(fact(o, "Stored_Width"), "");
  EXPECT_EQ(fact(o, "Stored_Height"), "1088");
}

TEST(MatroskaTrackEntry, AudioCodecPrivateRules) {
  // Holds one entry with the display fields and the facts expected from it. Only the listed names
  // are checked, so a row may leave out what it does not care about.
  struct Case {
    std::string name;
    EbmlWriter entry;
    std::vector<std::pair<std::string, std::string>> texts;
    std::vector<std::pair<std::string, std::string>> facts;
  };
  // An empty private block and zero numbers write no element, so a case can leave values to be
  // found elsewhere. The Audio element itself is written in any case, and for the acm case it is
  // empty.
  auto audio = [](std::string_view codec, Bytes priv, double rate, uint64_t channels, uint64_t depth = 0) {
    EbmlWriter w;
    w.Uint(0xD7, 1).Uint(0x83, 2).String(0x86, codec);
    if (!priv.empty()) w.Binary(0x63A2, priv);
    w.Master(0xE1, [&](EbmlWriter& a) {
      if (rate > 0) a.Float(0xB5, rate, 4);
      if (channels > 0) a.Uint(0x9F, channels);
      if (depth > 0) a.Uint(0x6264, depth);
    });
    return w;
  };
  // LC at 24 kHz core in a 48 kHz track: implicit SBR.
  EbmlWriter he = audio("A_AAC", Bytes{0x13, 0x10}, 48000, 2);
  EbmlWriter pcm = audio("A_PCM/INT/LIT", {}, 48000, 2, 24);
  // One millisecond per frame: 48000 Hz gives 48 samples per frame and 1000 frames per second, and
  // the 10 seconds passed to the parser give 10000 frames and 480000 samples.
  pcm.Uint(0x23E383, 1000000);
  // The acm case passes zero for rate and channels, so its bit rate of 768 kb/s can only come from
  // this format header.
  Bytes acm = {1, 0, 2, 0, 0x80, 0xBB, 0, 0, 0x00, 0x77, 0x01, 0, 4, 0, 16, 0};
  // For he-aac, SBR doubles the 1024 samples of a core frame to 2048, and 48000 / 2048 is 23.4375
  // frames per second. The speaker layout depends on the codec and not just on the count: six
  // channels read differently for Opus and AC-3, and nine channels give no layout. A declared
  // depth of 16 bits is dropped for AC-3 but kept for E-AC-3.
  const std::vector<Case> cases = {
      {"he-aac",
       he,
       {{"Format", "AAC LC"},
        {"Codec ID", "A_AAC-2"},
        {"Commercial name", "HE-AAC"},
        {"Frame rate", "23.4375 FPS (2048 SPF)"}},
       {{"Format_Settings_SBR", "Yes (Implicit)"}, {"Format_AdditionalFeatures", "LC SBR"}}},
      {"pcm",
       pcm,
       {{"Bit depth", "24 bits"}, {"Channel layout", "<none>"}},
       {{"Format_Settings_Endianness", "Little"},
        {"Format_Settings_Sign", "Signed"},
        {"SamplesPerFrame", "48"},
        {"FrameRate", "1000.000"},
        {"FrameRate_Num", "1000"},
        {"FrameCount", "10000"},
        {"SamplingCount", "480000"}}},
      {"acm",
       audio("A_MS/ACM", acm, 0, 0),
       {{"Format", "PCM"}, {"Codec ID", "A_MS/ACM / 00000001-0000-0010-8000-00AA00389B71"}, {"Bit rate", "768 kb/s"}},
       {{"BitRate", "768000"}, {"Format_Settings_Endianness", "Little"}}},
      {"opus",
       audio("A_OPUS", {}, 48000, 6),
       {{"Channel layout", "L R C Lb Rb LFE"}, {"Compression mode", "Lossy"}},
       {{"ChannelPositions", "Front: L C R, Back: L R, LFE"}}},
      {"ac3",
       audio("A_AC3", {}, 48000, 6, 16),
       {{"Channel layout", "C L R Ls Rs LFE"}, {"Bit depth", "<none>"}, {"Commercial name", "Dolby Digital"}},
       {{"BitDepth", ""}}},
      {"eac3", audio("A_EAC3", {}, 48000, 2, 16), {{"Bit depth", "16 bits"}}, {{"BitDepth", "16"}}},
      {"nine",
       audio("A_FLAC", {}, 48000, 9),
       {{"Channel(s)", "9 channels"}, {"Channel layout", "<none>"}, {"Bit rate mode", "Variable"}},
       {}},
  };
  for (const Case& c : cases) {
    const matroskaParsedTrack t = parseCanonicalMatroskaTrackEntry(c.entry.bytes(), 3, 10);
    // A rejected entry ends the whole test here, since the lookups below would have no meaningful
    // stream to read.
    ASSERT_TRUE(t.accepted) << c.name;
    for (const auto& [label, want] : c.texts) EXPECT_EQ(trackText(t.stream, label), want) << c.name << " " << label;
    for (const auto& [name, want] : c.facts) EXPECT_EQ(fact(t.stream, name), want) << c.name << " " << name;
  }
}

TEST(MatroskaTrackEntry, VideoWrappersAndColour) {
  Bytes bih(40, 0);
  // The FourCC sits at offset 16 of the 40-byte bitmap header. It is written in lower case here
  // and expected in upper case in the Codec ID.
  std::copy_n("xvid", 4, bih.begin() + 16);
  EbmlWriter w;
  w.Uint(0x83, 1).String(0x86, "V_MS/VFW/FOURCC").Binary(0x63A2, bih);
  Stream s = parseCanonicalMatroskaTrackEntry(w.bytes(), 0, 0).stream;
  EXPECT_EQ(trackText(s, "Format"), "MPEG-4 Visual");
  EXPECT_EQ(trackText(s, "Codec ID"), "V_MS/VFW/FOURCC / XVID");

  std::copy_n("WVC1", 4, bih.begin() + 16);
  EbmlWriter vc1;
  vc1.Uint(0x83, 1).String(0x86, "V_MS/VFW/FOURCC").Binary(0x63A2, bih);
  s = parseCanonicalMatroskaTrackEntry(vc1.bytes(), 0, 0).stream;
  EXPECT_EQ(trackText(s, "Format"), "VC-1");
  EXPECT_EQ(trackText(s, "Format profile"), "Advanced");
  EXPECT_EQ(trackText(s, "Scan type"), "Progressive");

  EbmlWriter short_private;
  // The FourCC takes bytes 16 to 19, so a header needs 20 bytes to hold it. With 19 no codec can
  // be told, and the format falls back to the plain "Video".
  short_private.Uint(0x83, 1).String(0x86, "V_MS/VFW/FOURCC").Binary(0x63A2, Bytes(19, 0));
  EXPECT_EQ(trackText(parseCanonicalMatroskaTrackEntry(short_private.bytes(), 0, 0).stream, "Format"), "Video");

  EbmlWriter hdr;
  hdr.Uint(0x83, 1).String(0x86, "V_VP9");
  hdr.Master(0xE0, [](EbmlWriter& v) {
    // StereoMode 13 is what leads to the MultiView_Count of 2 below.
    v.Uint(0xB0, 1920).Uint(0xBA, 1080).Uint(0x53B8, 13);
    v.Master(0x55B0, [](EbmlWriter& c) {
      // Primaries and matrix both have the number 6 but are named from separate tables, "BT.601
      // NTSC" and "BT.601". The two light levels follow in cd/m2.
      c.Uint(0x55BB, 6).Uint(0x55B1, 6).Uint(0x55BC, 1000).Uint(0x55BD, 400);
      // The mastering data holds luminance only, with a minimum of 0, and is expected to give no
      // mastering luminance field.
      c.Master(0x55D0, [](EbmlWriter& m) { m.Float(0x55DA, 0, 4).Float(0x55D9, 1000, 4); });
    });
  });
  s = parseCanonicalMatroskaTrackEntry(hdr.bytes(), 0, 0).stream;
  EXPECT_EQ(trackText(s, "Width"), "1 920 pixels");
  EXPECT_EQ(trackText(s, "Color primaries"), "BT.601 NTSC");
  EXPECT_EQ(trackText(s, "Matrix coefficients"), "BT.601");
  EXPECT_EQ(trackText(s, "Mastering display luminance"), "<none>");
  EXPECT_EQ(trackText(s, "Maximum Content Light Level"), "1000 cd/m2");
  EXPECT_EQ(trackText(s, "Maximum Frame-Average Light Level"), "400 cd/m2");
  EXPECT_EQ(fact(s, "MultiView_Count"), "2");
  EXPECT_EQ(fact(s, "colour_primaries_Source"), "Container");
  EXPECT_EQ(fact(s, "colour_description_present"), "Yes");
}

}  // namespace
}  // namespace pomex::darodirar::analyser

namespace pomex::darodirar::analyser {
namespace {

TEST(MatroskaFLACPrivate, StreamInfoVendorAndLibrarySplit) {
  // 44100 Hz, 6 channels, 24 bits, 2646000 samples, block sizes 4096.
  const uint64_t samples = 2646000;
  const testing::FlacStreamInfo stream{
      .sample_rate = 44100, .channels = 6, .bits_per_sample = 24, .total_samples = samples};
  // The bare 34-byte STREAMINFO block is accepted as private data on its own, as is the full
  // stream header used below.
  const Bytes info = testing::FlacStreamInfoBlock(stream);
  EXPECT_TRUE(parseMatroskaFLACPrivate(info).ok);

  const std::string vendor = "reference libFLAC 1.3.2 20170101";
  const Bytes header = testing::FlacStreamHeader(stream, vendor);
  const matroskaFLACFacts f = parseMatroskaFLACPrivate(header);
  ASSERT_TRUE(f.ok);
  EXPECT_EQ(f.sampleRate, 44100u);
  EXPECT_EQ(f.channels, 6u);
  EXPECT_EQ(f.bitsPerSample, 24u);
  EXPECT_EQ(f.totalSamples, samples);
  EXPECT_EQ(f.maxBlockSize, 4096u);
  EXPECT_EQ(f.vendor, vendor);
  EXPECT_EQ(f.md5, "");
  // The block list must end with a block flagged last.
  EbmlWriter open;
  open.Text("fLaC").U8(0).U24(34).Append(info);
  EXPECT_FALSE(parseMatroskaFLACPrivate(open.bytes()).ok);

  // The word before the library name is dropped and the eight digits become a dashed date. A
  // vendor string of another library gives an empty name.
  const flacLibraryParts parts = splitFLACEncodedLibrary(vendor);
  EXPECT_EQ(parts.name, "libFLAC");
  EXPECT_EQ(parts.version, "1.3.2");
  EXPECT_EQ(parts.date, "2017-01-01");
  EXPECT_EQ(splitFLACEncodedLibrary("Lavf58.29.100").name, "");

  // A 6-channel FLAC track at 44.1 kHz over 60 s.
  EbmlWriter track;
  // The track has no Audio element, so channels, bit depth and rate come from the private data.
  // 44100 / 4096 is 10.767 frames per second, and 2646000 / 4096 is 645.996, which rounds to 646
  // frames.
  track.Uint(0x83, 2).String(0x86, "A_FLAC").Binary(0x63A2, header);
  const Stream s = parseCanonicalMatroskaTrackEntry(track.bytes(), 3, 60).stream;
  EXPECT_EQ(trackText(s, "Channel(s)"), "6 channels");
  EXPECT_EQ(trackText(s, "Bit depth"), "24 bits");
  EXPECT_EQ(trackText(s, "Writing library"), vendor);
  EXPECT_EQ(fact(s, "SamplesPerFrame"), "4096");
  EXPECT_EQ(fact(s, "FrameRate"), "10.767");
  EXPECT_EQ(fact(s, "FrameCount"), "646");
  EXPECT_EQ(fact(s, "SamplingCount"), "2646000");
  EXPECT_EQ(fact(s, "Encoded_Library_Date"), "2017-01-01");
}

}  // namespace
}  // namespace pomex::darodirar::analyser
