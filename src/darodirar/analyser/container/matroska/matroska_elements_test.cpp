/*
 * Checks the readers of Matroska elements one at a time, from variable-length integers up to
 * attachments and the pictures inside them. Most tests build an element's bytes in memory with
 * EbmlWriter, hand them to a single parser and compare the returned struct. Valid input is mixed
 * with short, oversized, nested and unknown-size input, because parsers must skip bad elements and
 * still return the rest. Later tests build PNG and JPEG covers byte by byte, and the last one
 * sends such covers through mkvmerge and the full analysis to compare the reported facts.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <limits>
#include <nlohmann/json.hpp>

#include "darodirar/analyser/codec/aac_config.h"
#include "darodirar/analyser/container/matroska/attachment_images.h"
#include "darodirar/analyser/container/matroska/attachments.h"
#include "darodirar/analyser/container/matroska/chapters.h"
#include "darodirar/analyser/container/matroska/codec_mapping.h"
#include "darodirar/analyser/container/matroska/ebml_buffer.h"
#include "darodirar/analyser/container/matroska/segment_info.h"
#include "darodirar/analyser/container/matroska/tags.h"
#include "darodirar/analyser/container/matroska/track_subelements.h"
#include "darodirar/analyser/container/matroska/video_colour.h"
#include "darodirar/analyser/container/matroska/vorbis_private.h"
#include "darodirar/analyser/entry.h"
#include "darodirar/analyser/parser_seams.h"
#include "darodirar/analyser/report/seed_editing.h"
#include "darodirar/analyser/report/structured_node.h"
#include "testing/ebml_writer.h"
#include "testing/matroska_file.h"
#include "testing/temp_dir.h"
#include "testing/tools.h"

namespace pomex::darodirar::analyser {
namespace {

using testing::Bytes;
using testing::EbmlWriter;

// The zero bits before the first set bit of the first byte give the length, and that marker bit is
// not part of a size. So 0x40 0x02 is two bytes long with the value 2. A size whose value bits are
// all ones means unknown and reads as -1 at any width. A zero first byte is refused, and so is a
// 0x40 whose second byte is missing.
TEST(MatroskaEBML, VariableLengthIntegers) {
  struct Case {
    Bytes bytes;
    bool ok;
    int64_t size;
    size_t length;
  };
  const std::vector<Case> sizes = {
      {{0xFF}, true, -1, 1},
      {{0x7F, 0xFF}, true, -1, 2},
      {{0x81}, true, 1, 1},
      {{0x40, 0x02}, true, 2, 2},
      {{0x00}, false, 0, 0},
      {{0x40}, false, 0, 0},
      {{0x01, 0, 0, 0, 0, 0, 0, 5}, true, 5, 8},
  };
  for (const Case& c : sizes) {
    const ebmlVint v = readVintSize(c.bytes, 0);
    EXPECT_EQ(v.ok, c.ok);
    // Size and length are compared only for readable input; for a failure they carry no promise.
    if (c.ok) {
      EXPECT_EQ(v.size, c.size);
      EXPECT_EQ(v.length, c.length);
    }
  }
  // IDs keep their marker bit, so the four bytes read as 0x1A45DFA3 exactly as the constants are
  // written. The last check starts at offset 1 of a one-byte buffer, which is already its end.
  const ebmlVint id = readVintID(Bytes{0x1A, 0x45, 0xDF, 0xA3}, 0);
  EXPECT_TRUE(id.ok);
  EXPECT_EQ(id.value, kMkvIDEBML);
  EXPECT_EQ(id.length, 4u);
  EXPECT_FALSE(readVintID(Bytes{0x00}, 0).ok);
  EXPECT_FALSE(readVintID(Bytes{0x1A, 0x45}, 0).ok);
  EXPECT_FALSE(readVintID(Bytes{0x81}, 1).ok);
}

TEST(MatroskaEBML, Numbers) {
  // The top bit of the first byte decides the sign: 0xFF is -1, while 0x00 0x80 stays 128 thanks
  // to its leading zero byte.
  EXPECT_EQ(readSigned(Bytes{0xFF}).value, -1);
  EXPECT_EQ(readSigned(Bytes{0x00, 0x80}).value, 128);
  // Nine bytes do not fit a 64-bit number, and an empty payload is refused instead of being read
  // as 0.
  EXPECT_FALSE(readUnsigned(Bytes(9, 1)).ok);
  EXPECT_FALSE(readUnsigned(Bytes{}).ok);
  EXPECT_FALSE(readFloat(Bytes{0, 0, 0}).ok);
  EXPECT_EQ(readFloat(Bytes{0x44, 0x7A, 0x00, 0x00}).value, 1000.0);
  // Three bytes cannot be a float, so they are taken as the integer 0x00BB80 = 48000. Four bytes
  // are read as a float, here 44100.
  EXPECT_EQ(readFloatOrInteger(Bytes{0x00, 0xBB, 0x80}).value, 48000.0);
  EXPECT_EQ(readFloatOrInteger(Bytes{0x47, 0x2C, 0x44, 0x00}).value, 44100.0);
}

TEST(MatroskaEBML, WalkCutsPayloadsAtTheEnd) {
  EbmlWriter w;
  // The second element has an unknown size. The walker still returns it, with its data ending at
  // the end of the buffer and cut set, and then stops.
  w.Uint(0xD7, 1).Element(0x86, Bytes{'A', 'B'}, {.unknown = true});
  ebmlWalker walk(w.bytes());
  ebmlElement e;
  ASSERT_TRUE(walk.Next(&e));
  EXPECT_EQ(e.id, 0xD7u);
  ASSERT_TRUE(walk.Next(&e));
  EXPECT_TRUE(e.cut);
  EXPECT_EQ(e.dataEnd, w.size());
  EXPECT_FALSE(walk.Next(&e));
}

TEST(MatroskaInfo, DatesUIDsAndDurations) {
  // Dates count nanoseconds from the start of 2001 and may be negative: minus one thousand million
  // is one second earlier.
  EXPECT_EQ(formatMatroskaDateUTC(0), "2001-01-01 00:00:00 UTC");
  EXPECT_EQ(formatMatroskaDateUTC(1), "2001-01-01 00:00:01 UTC");
  EXPECT_EQ(formatMatroskaDateUTC(-1000000000), "2000-12-31 23:59:59 UTC");
  EXPECT_EQ(formatSegmentUID(Bytes{0x00, 0x01}), "1 (0x0001)");
  // Sixteen bytes of 0xFF make 2^128 - 1, so the decimal form needs more than 64-bit arithmetic.
  // The hex form keeps leading zeros, as in 0x0001 for the value 1.
  EXPECT_EQ(formatSegmentUID(Bytes(16, 0xFF)),
            "340282366920938463463374607431768211455 (0xFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF)");
  EXPECT_EQ(formatMatroskaTagEncodedDate("  2020-01-02 "), "2020-01-02 UTC");
  EXPECT_EQ(formatMatroskaTagEncodedDate("   "), "");

  EbmlWriter four;
  // No timestamp scale is written, so the ticks count as milliseconds and 1000 of them make 1 s.
  // The width of the Duration float picks the precision: 3 decimals for four bytes, 9 for eight.
  four.Float(0x4489, 1000.0, 4).String(0x7BA9, "Movie", 7).Element(0x4461, Bytes(9, 1));
  matroskaInfo info = parseMatroskaInfo(four.bytes());
  ASSERT_TRUE(info.ok);
  EXPECT_DOUBLE_EQ(info.durationSeconds, 1.0);
  EXPECT_EQ(info.durationPrecision, 3);
  ASSERT_EQ(info.fields.size(), 1u);  // the 9-byte DateUTC is ignored
  EXPECT_EQ(info.fields[0].Value, "Movie");

  EbmlWriter eight;
  eight.Uint(0x2AD7B1, 1000000).Float(0x4489, 5000.0, 8).String(0x7BA9, "   ");
  info = parseMatroskaInfo(eight.bytes());
  EXPECT_EQ(info.durationPrecision, 9);
  ASSERT_EQ(info.fields.size(), 1u);
  // A title of spaces trims to nothing but keeps its field.
  EXPECT_EQ(info.fields[0].Value, "");

  EbmlWriter none;
  none.String(0x7BA9, "T").String(0x5741, "app");
  info = parseMatroskaInfo(none.bytes());
  EXPECT_FALSE(info.ok);
  EXPECT_EQ(info.timestampScale, 0u);
  // The fields stay available to the driver, which keeps them when the Tracks lie beyond.
  EXPECT_EQ(info.fields.size(), 2u);

  // A Duration that cannot be true counts as none, and the fields still stand.
  struct DurationCase {
    double ticks;
    uint64_t scale;
    bool ok;
  } durations[] = {
      {1e12, 1000000, true},                    // 1e9 s, the longest
      {1e12 + 1000, 1000000, false},            // a second longer
      {1e9, 1000000000, true},                  // 1e9 s in ticks of a second
      {1.16e80, 1000000, false},                // a float read from damage
      {1045.0 * 4294967296.0, 1000000, false},  // 4.5e9 s
      {9.3e18, 1, false},                       // past signed 64-bit ticks
      {std::numeric_limits<double>::infinity(), 1000000, false},
      {std::numeric_limits<double>::quiet_NaN(), 1000000, false},
      {-5000, 1000000, false},
      {1e-300, 1000000, true},  // next to nothing, yet not past anything
  };
  // The app field is written after the Duration, so finding it shows that a refused Duration does
  // not end the parse. Seconds are ticks * scale / 1e9: 1e12 ticks of 1000000 ns give the 1e9 s
  // limit. A refused value must leave 0, so that no later sum picks up infinity or NaN.
  for (const DurationCase& c : durations) {
    SCOPED_TRACE(c.ticks);
    EbmlWriter w;
    w.Uint(0x2AD7B1, c.scale).Float(0x4489, c.ticks, 8).String(0x5741, "app");
    info = parseMatroskaInfo(w.bytes());
    EXPECT_EQ(info.ok, c.ok);
    if (!c.ok) {
      EXPECT_EQ(info.durationSeconds, 0);
    }
    EXPECT_EQ(info.fields.size(), 1u);
  }
}

TEST(MatroskaChapters, EditionsBecomeMenus) {
  // The display element is left out only when name and language are both empty, so an atom can
  // have a language but an empty name.
  auto atom = [](uint64_t ns, std::string_view name, std::string_view lang) {
    EbmlWriter a;
    a.Uint(0x91, ns);
    if (!name.empty() || !lang.empty()) {
      a.Master(0x80, [&](EbmlWriter& d) {
        d.String(0x85, name);
        if (!lang.empty()) d.String(0x437C, lang);
      });
    }
    return a;
  };
  EbmlWriter chapters;
  chapters.Master(0x45B9, [&](EbmlWriter& ed) {
    ed.Master(0xB6, atom(0, "Intro", "eng"));
    ed.Master(0xB6, atom(83456000000, "Part 2", "eng"));
    ed.Master(0xB6, atom(90000000000, "", "und"));
    // An atom with a title but no start time is dropped, which leaves three of the four.
    ed.Master(0xB6, [](EbmlWriter& a) { a.Master(0x80, [](EbmlWriter& d) { d.String(0x85, "no time"); }); });
  });
  // The only atom in this edition has no start time either, so the edition ends up empty and
  // disappears; two of the three editions remain.
  chapters.Master(0x45B9, [&](EbmlWriter& ed) { ed.Master(0xB6, [](EbmlWriter& a) { a.String(0x85, "x"); }); });
  chapters.Master(0x45B9, [&](EbmlWriter& ed) {
    ed.Master(0xB6, [&](EbmlWriter& a) {
      // 360000000000000 ns is 360000 s, or 100 hours, which shows that the hours field may grow
      // past two digits. The atom nested inside it is not listed as a chapter.
      a.Uint(0x91, 360000000000000);
      a.Master(0xB6, atom(1, "nested", ""));
    });
  });
  const auto editions = parseMatroskaChapterEditions(chapters.bytes());
  ASSERT_EQ(editions.size(), 2u);
  ASSERT_EQ(editions[0].size(), 3u);
  // 83456000000 ns is 83456 ms, shown below as 00:01:23.456. The code "eng" is shortened to "en"
  // and "und" becomes no language.
  EXPECT_EQ(editions[0][1].startMs, 83456);
  EXPECT_EQ(editions[0][0].lang, "en");
  EXPECT_EQ(editions[0][2].lang, "");
  ASSERT_EQ(editions[1].size(), 1u);
  EXPECT_EQ(formatMatroskaChapterTimeMs(editions[1][0].startMs), "100:00:00.000");

  std::vector<Stream> streams;
  appendMatroskaChapterMenus(&streams, editions);
  ASSERT_EQ(streams.size(), 2u);
  EXPECT_EQ(streams[0].Kind, "Menu");
  // An empty name is replaced by the chapter's place in its edition, hence "Chapter 3", and a
  // missing language leaves out the prefix. The JSON form turns the colons and the point of each
  // time into underscores and puts one in front.
  std::vector<Field> expected = {
      {"00:00:00.000", "en:Intro"}, {"00:01:23.456", "en:Part 2"}, {"00:01:30.000", "Chapter 3"}};
  EXPECT_EQ(streams[0].Fields, expected);
  EXPECT_EQ(renderStructuredNode(matroskaMenuExtraNode(editions[0])),
            R"({"_00_00_00_000":"en:Intro","_00_01_23_456":"en:Part 2","_00_01_30_000":"Chapter 3"})");
}

TEST(MatroskaCodecs, IdentificationAndFormatInfo) {
  struct Case {
    std::string id;
    uint64_t type;
    std::string kind;
    std::string format;
  };
  // A known codec ID wins over the track type: the AVC ID stays Video with type 2, and the PGS ID
  // is Text with type 0. Matching is case-sensitive, so "a_aac" is unknown and the type decides,
  // giving the kind name as the format. An unknown ID with type 3 maps to nothing.
  const std::vector<Case> cases = {
      {"V_MPEG4/ISO/AVC", 2, "Video", "AVC"}, {"xyz", 17, "Text", "Text"}, {"xyz", 3, "", ""},
      {"a_aac", 2, "Audio", "Audio"},         {"", 1, "Video", "Video"},   {"S_HDMV/PGS", 0, "Text", "PGS"},
  };
  for (const Case& c : cases) {
    const matroskaCodecKind k = mapMatroskaCodecID(c.id, c.type);
    EXPECT_EQ(k.kind, c.kind) << c.id;
    EXPECT_EQ(k.format, c.format) << c.id;
  }
  EXPECT_EQ(mapMatroskaFormatInfo("AAC LC"), "");
  EXPECT_EQ(mapMatroskaFormatInfo("E-AC-3 JOC"), "Enhanced AC-3 with Joint Object Coding");
}

TEST(MatroskaSubElements, VideoColourAndMastering) {
  EbmlWriter video;
  // The nine-byte height is too long for an integer and is skipped, so the height stays 0 while
  // the width is kept.
  video.Uint(0xB0, 1920, 2).Element(0xBA, Bytes(9, 1));
  video.Master(0x55B0, [](EbmlWriter& c) {
    c.Uint(0x55B1, 9).Uint(0x55BA, 16).Uint(0x55BB, 9).Uint(0x55B9, 1).Uint(0x55BC, 1000).Uint(0x55BD, 400);
    // The mastering element holds luminance only. Its primaries are still reported as BT.2020, the
    // same name as the container's own primaries.
    c.Master(0x55D0, [](EbmlWriter& m) { m.Float(0x55DA, 0.005, 4).Float(0x55D9, 1000, 4); });
  });
  const matroskaVideoSettings v = parseMatroskaVideo(video.bytes());
  EXPECT_EQ(v.PixelWidth, 1920u);
  EXPECT_EQ(v.PixelHeight, 0u);
  EXPECT_EQ(v.matrixCoefficients, "BT.2020 non-constant");
  EXPECT_EQ(v.transferCharacteristics, "PQ");
  EXPECT_EQ(v.colourPrimaries, "BT.2020");
  EXPECT_EQ(v.colourRange, "Limited");
  EXPECT_EQ(v.colourRangeSource, "Container");
  EXPECT_TRUE(v.hasMastering);
  EXPECT_EQ(v.masteringPrimaries, "BT.2020");
  EXPECT_EQ(formatMasteringLuminance(v.masteringLuminanceMin, v.masteringLuminanceMax),
            "min: 0.0050 cd/m2, max: 1000 cd/m2");
  EXPECT_EQ(v.MaxCLL, 1000u);
  EXPECT_TRUE(matroskaHasContainerColor(v));
  // The colour was read from the container, so the stream test has to say no; the source decides
  // between the two.
  EXPECT_FALSE(matroskaHasStreamColor(v));

  EbmlWriter unknown;
  // None of these three codes maps to a name, and the result is an empty text, not a number.
  unknown.Uint(0x55BB, 12).Uint(0x55BA, 2).Uint(0x55B1, 0);
  const matroskaColour c = parseMatroskaColour(unknown.bytes());
  EXPECT_EQ(c.primaries + c.transfer + c.matrix, "");

  EbmlWriter full;
  // The first coordinate is a two-byte integer, the other seven are floats. An integer is taken at
  // face value without scaling, hence 34000.000000 in the text below.
  full.Uint(0x55D1, 34000, 2);
  for (uint64_t id = 0x55D2; id <= 0x55D8; ++id) full.Float(id, 0.25, 8);
  const matroskaMasteringMetadata m = parseMatroskaMasteringMetadata(full.bytes());
  // Complete means that all eight coordinates, x and y for red, green, blue and white, are
  // present.
  EXPECT_TRUE(m.primariesComplete);
  EbmlWriter colour;
  colour.Master(0x55D0, full);
  EXPECT_EQ(parseMatroskaColour(colour.bytes()).masteringPrimaries,
            "R: x=34000.000000 y=0.250000, G: x=0.250000 y=0.250000, B: x=0.250000 y=0.250000, "
            "White point: x=0.250000 y=0.250000");

  // Larger values get fewer decimals: none at 1000, one at 50, two at 4, while 0.0001 keeps four.
  // The minimum in the mastering text has four decimals even when it is 0.
  EXPECT_EQ(formatHDRLuminance(1000), "1000");
  EXPECT_EQ(formatHDRLuminance(50), "50.0");
  EXPECT_EQ(formatHDRLuminance(4), "4.00");
  EXPECT_EQ(formatHDRLuminance(0.0001), "0.0001");
  EXPECT_EQ(formatMasteringLuminance(0, 0), "min: 0.0000 cd/m2, max: 0 cd/m2");
}

TEST(MatroskaSubElements, CompressionAndErrorDetection) {
  // The encoding type of 1 means encryption, so the compression element beside it does not count.
  EbmlWriter encrypted;
  encrypted.Master(0x6240,
                   [](EbmlWriter& e) { e.Uint(0x5033, 1).Master(0x5034, [](EbmlWriter& c) { c.Uint(0x4254, 3); }); });
  EXPECT_FALSE(parseMatroskaTrackCompression(encrypted.bytes()).ok);
  EbmlWriter stripping;
  stripping.Master(0x6240, [](EbmlWriter& e) {
    // The type is left out here and defaults to compression. Algorithm 3 is header stripping, and
    // the settings are the bytes taken off the front of each frame, so they must come back
    // unchanged and in order.
    e.Master(0x5034, [](EbmlWriter& c) { c.Uint(0x4254, 3).Binary(0x4255, Bytes{1, 2, 3, 4}); });
  });
  const matroskaCompression c = parseMatroskaTrackCompression(stripping.bytes());
  EXPECT_TRUE(c.ok);
  EXPECT_EQ(c.algo, 3u);
  EXPECT_EQ(c.settings, (Bytes{1, 2, 3, 4}));
  EbmlWriter bare;
  // An encoding of the right type but without a compression element is not accepted.
  bare.Master(0x6240, [](EbmlWriter& e) { e.Uint(0x5033, 0); });
  EXPECT_FALSE(parseMatroskaTrackCompression(bare.bytes()).ok);

  EXPECT_EQ(matroskaErrorDetectionLabel(Bytes{2}), "Per level 2");
  // Values without a label come back as the raw byte in a one-character string, not as a digit.
  EXPECT_EQ(matroskaErrorDetectionLabel(Bytes{4}), std::string(1, '\x04'));
  EXPECT_EQ(matroskaErrorDetectionLabel(Bytes{}), "");
}

TEST(MatroskaSubElements, CRCScanFindsNestedCRCsAndStaysBounded) {
  EbmlWriter cluster;
  // A CRC-32 element is the ID 0xBF, a size byte of 0x84 for four bytes, and the checksum. This
  // one lies in a group inside a Cluster, so the scan has to descend two levels.
  cluster.Master(0x1F43B675, [](EbmlWriter& c) { c.Master(0xA0, [](EbmlWriter& g) { g.U8(0xBF).U8(0x84).U32(0); }); });
  EXPECT_TRUE(matroskaScanForCRC(cluster.bytes(), 0, cluster.size()));
  EbmlWriter encodings;
  // The same six bytes inside this element are not found, because the scan does not descend into
  // it.
  encodings.Master(0x6D80, [](EbmlWriter& c) { c.U8(0xBF).U8(0x84).U32(0); });
  EXPECT_FALSE(matroskaScanForCRC(encodings.bytes(), 0, encodings.size()));

  // A million nested unknown-size Segments: the scan neither overflows the stack nor revisits (a
  // quadratic or unbounded walk would not finish).
  Bytes nested;
  for (int i = 0; i < 1000000; ++i) nested.insert(nested.end(), {0x18, 0x53, 0x80, 0x67, 0xFF});
  // A CRC does stand at the bottom, but far below the depth limit, so the answer is false.
  nested.insert(nested.end(), {0xBF, 0x84, 0, 0, 0, 0});
  EXPECT_FALSE(matroskaScanForCRC(nested, 0, nested.size()));
  // Within the depth bound the CRC is found.
  Bytes shallow;
  for (int i = 0; i < kMatroskaCRCScanMaxDepth; ++i) shallow.insert(shallow.end(), {0x18, 0x53, 0x80, 0x67, 0xFF});
  shallow.insert(shallow.end(), {0xBF, 0x84, 0, 0, 0, 0});
  EXPECT_TRUE(matroskaScanForCRC(shallow, 0, shallow.size()));
}

TEST(MatroskaAAC, ProfilesAndSignalling) {
  // The fields are packed as bits: 0x12 0x10 is 00010 0100 0010 000, which gives object type 2,
  // rate index 4 for 44100 Hz, and two channels.
  matroskaAACProfile lc = parseMatroskaAACProfile(Bytes{0x12, 0x10});
  EXPECT_EQ(lc.profile, "LC");
  EXPECT_EQ(lc.objectType, 2);
  EXPECT_EQ(lc.coreSamplingRate, 44100);
  EXPECT_EQ(lc.sbr + lc.ps, "");
  // Object type 5 (explicit SBR), index 6 (24 kHz), stereo, extension index 3, core LC.
  matroskaAACProfile he = parseMatroskaAACProfile(Bytes{0x2B, 0x11, 0x88, 0x00});
  EXPECT_EQ(he.profile, "LC");
  // The object type stays at the signalled 5 although the profile names the core, LC.
  EXPECT_EQ(he.objectType, 5);
  EXPECT_EQ(he.sbr, "Yes (NBC)");
  EXPECT_EQ(he.ps, "");
  // LC 48 kHz stereo, GASpecificConfig 000, sync 0x2B7, type 5, sbrPresent 1.
  matroskaAACProfile sync = parseMatroskaAACProfile(Bytes{0x11, 0x90, 0x56, 0xE5, 0x80});
  EXPECT_EQ(sync.sbr, "Yes (Explicit)");
  matroskaAACProfile absent = parseMatroskaAACProfile(Bytes{0x11, 0x90, 0x56, 0xE5, 0x00});
  // Three answers must stay distinct: present, signalled as absent, and not signalled, which
  // leaves the text empty as in the first case above. Only the last bit differs from the previous
  // input.
  EXPECT_EQ(absent.sbr, "No (Explicit)");
  EXPECT_TRUE(parseAACProfileFromASC(Bytes{0x11, 0x90, 0x56, 0xE5, 0x00}).sbrSignalledAbsent);
  // Escape object type 31 + 4 = 36.
  const aacAudioSpecificConfig esc = parseAACAudioSpecificConfig(Bytes{0xF8, 0x90, 0x00});
  EXPECT_EQ(esc.audioObjectType, 36);
  // Object type 36 is parsed but has no profile text.
  EXPECT_EQ(aacProfileText(esc.audioObjectType), "");
  // Index 15 with an explicit 48000 Hz.
  EXPECT_EQ(parseMatroskaAACProfile(Bytes{0x17, 0x80, 0x5D, 0xC0, 0x10}).coreSamplingRate, 48000);
  EXPECT_FALSE(parseAACAudioSpecificConfig(Bytes{}).ok);
}

TEST(MatroskaVorbis, HeadersAndVendors) {
  // The empty ENCODER comment is passed over, encoded_by supplies the name whatever the case of
  // its key, and the spaces around it are trimmed. The maximum bit rate is not passed in here, so
  // 320000 comes from the helper.
  const matroskaVorbisInfo v = parseMatroskaVorbisPrivate(
      testing::MatroskaVorbisPrivate("Xiph.Org libVorbis I 20020717", {"ENCODER=", "encoded_by= Tool "}, 192000));
  ASSERT_TRUE(v.ok);
  EXPECT_EQ(v.bitrateNominal, 192000);
  EXPECT_EQ(v.bitrateMaximum, 320000);
  EXPECT_EQ(v.encoder, "Tool");
  Bytes bad = testing::MatroskaVorbisPrivate("x", {}, 1);
  // The first byte holds the number of packed headers less one, so it must be 2 for the three
  // Vorbis headers; with 1 the whole block is refused.
  bad[0] = 1;
  EXPECT_FALSE(parseMatroskaVorbisPrivate(bad).ok);

  struct Case {
    std::string vendor, name, version, date;
  };
  // A known release date gives the version number and a dashed date. With text after the date,
  // that text becomes the version and the date stays as written. The aoTuV version keeps its
  // trailing space, and a vendor without a known library still yields its date.
  const std::vector<Case> cases = {
      {"Xiph.Org libVorbis I 20020717", "libVorbis", "1.0", "2002-07-17"},
      {"Xiph.Org libVorbis I 20101101 (Example)", "libVorbis", "(Example)", "20101101 (Example)"},
      {"AO; aoTuV b5 [20061024] (based on Xiph.Org's libVorbis)", "aoTuV", "b5 ", "2006-10-24"},
      {"Something 20200102", "", "", "2020-01-02"},
  };
  for (const Case& c : cases) {
    const vorbisLibraryParts p = splitMatroskaVorbisLibrary(c.vendor);
    EXPECT_EQ(p.name, c.name) << c.vendor;
    EXPECT_EQ(p.version, c.version) << c.vendor;
    EXPECT_EQ(p.date, c.date) << c.vendor;
  }
}

TEST(MatroskaTags, ScopesAndTheLinearSearch) {
  // The target decides where values go. A uid of 0 writes no track UID, so the tag belongs to the
  // whole file, unless a chapter UID narrows it. Each value is written with the language "ger".
  auto tag = [](uint64_t uid, std::vector<std::pair<std::string, std::string>> values, bool chapter = false) {
    EbmlWriter t;
    t.Master(0x63C0, [&](EbmlWriter& g) {
      if (uid) g.Uint(0x63C5, uid);
      if (chapter) g.Uint(0x63C4, 9);
    });
    for (const auto& [n, v] : values) {
      t.Master(0x67C8, [&](EbmlWriter& s) { s.String(0x45A3, n).String(0x4487, v).String(0x447A, "ger"); });
    }
    return t;
  };
  EbmlWriter tags;
  tags.Master(0x7373, tag(0, {{"ENCODER", "Lavf60.3.100"}, {"CREATION_TIME", " 2020-01-01 "}}));
  tags.Master(0x7373, tag(7, {{"ENCODER", "x264"}, {"LANGUAGE", "x"}, {"ENCODER_OPTIONS", "crf=20"}}));
  tags.Master(0x7373, tag(0, {{"TITLE", "chapter only"}}, true));
  const matroskaTagResult r = parseMatroskaTags(tags.bytes(), "");
  EXPECT_EQ(r.generalTags.at("ENCODER"), "Lavf60.3.100");
  EXPECT_EQ(r.generalTags.at("CREATION_TIME"), "2020-01-01");
  // A tag aimed at a chapter must not leak into the general tags, although it names no track.
  EXPECT_EQ(r.generalTags.count("TITLE"), 0u);
  EXPECT_EQ(r.encoders.at(7), "x264");
  EXPECT_EQ(r.settings.at(7), "crf=20");
  // The result is the language stored beside the values, not the text "x" of the LANGUAGE tag.
  EXPECT_EQ(r.languages.at(7), "ger");

  // Tags elements nested in Tags elements, each of known size: the search resumes behind the
  // outer element instead of inside it, so it parses one element, not one per level (a
  // quadratic walk over these 3.6 MB would not finish).
  constexpr size_t kLevels = 300000;
  // Four ID bytes and an eight-byte size.
  constexpr size_t kHeader = 12;
  Bytes planted;
  planted.reserve(kLevels * kHeader);
  for (size_t level = 0; level < kLevels; ++level) {
    planted.insert(planted.end(), {0x12, 0x54, 0xC3, 0x67});
    // Each size covers every header still to come, so the levels nest exactly. The outermost
    // declares 299999 * 12 = 3599988 bytes and the innermost 0.
    const Bytes size = testing::EbmlSizeBytes((kLevels - 1 - level) * kHeader, 8);
    planted.insert(planted.end(), size.begin(), size.end());
  }
  EXPECT_EQ(parseMatroskaTagsFromBuffer(planted, "").tagsElements, 1u);
  // Unknown sizes are skipped one byte on.
  Bytes unknown;
  for (int i = 0; i < 1000; ++i) unknown.insert(unknown.end(), {0x12, 0x54, 0xC3, 0x67, 0xFF});
  EXPECT_EQ(parseMatroskaTagsFromBuffer(unknown, "").tagsElements, 0u);
  EbmlWriter two;
  // The three zero bytes between the elements are not part of any element, so the search has to
  // step over them to reach the second one.
  two.Master(0x1254C367, tags).Zeros(3).Master(0x1254C367, [&](EbmlWriter& t) {
    t.Master(0x7373, tag(8, {{"ENCODER", "y"}}));
  });
  const matroskaTagResult both = parseMatroskaTagsFromBuffer(two.bytes(), "");
  EXPECT_EQ(both.tagsElements, 2u);
  EXPECT_EQ(both.encoders.at(8), "y");
}

// A baseline JPEG frame header of 64x48, three components, the first sampled 0x22.
Bytes minimalJPEG(size_t size) {
  Bytes j = {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x11, 8, 0, 48, 0, 64, 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1};
  // Everything after the frame header is filler, which lets a test pick the attachment's size
  // while the picture facts stay the same.
  j.resize(size, 7);
  return j;
}

TEST(MatroskaAttachments, BudgetRepeatsAndNames) {
  // 3 MiB, small enough to be kept whole; the 6 MiB picture further down is not.
  const Bytes jpeg = minimalJPEG(3 << 20);
  auto file = [](std::string_view name, const Bytes& data, uint64_t uid) {
    EbmlWriter f;
    f.String(0x466E, name).String(0x4660, "").Binary(0x465C, data);
    if (uid) f.Uint(0x46AE, uid);
    return f;
  };
  EbmlWriter atts;
  // The MIME type is written empty, yet the picture must come back as image/jpeg.
  atts.Master(0x61A7, file("cover.jpg", jpeg, 1));
  atts.Master(0x61A7, file("font.ttf", Bytes(100, 0), 2));
  atts.Master(0x61A7, file("", Bytes{1}, 3));
  embeddedAssetBudget budget;
  const auto list = parseMatroskaAttachmentsWithBudget(atts.bytes(), &budget);
  ASSERT_EQ(list.size(), 2u);
  // The attachment without a name is left out of the list but still uses up one item of the
  // budget, so three are counted and two returned.
  EXPECT_EQ(budget.itemCount, 3u);
  EXPECT_TRUE(list[0].complete);
  EXPECT_EQ(list[0].mime, "image/jpeg");
  EXPECT_EQ(list[0].data.size(), jpeg.size());
  // The font is listed by name without its bytes, as only pictures are worth holding in memory.
  EXPECT_TRUE(list[1].data.empty());

  const Bytes big = minimalJPEG(6 << 20);
  EbmlWriter large;
  large.Master(0x61A7, file("big.jpg", big, 0));
  const auto cut = parseMatroskaAttachmentsWithBudget(large.bytes(), nullptr);
  ASSERT_EQ(cut.size(), 1u);
  // Only the front of a large picture is kept, and complete is false so that later steps know the
  // data is partial. The budget may be null.
  EXPECT_EQ(cut[0].data.size(), kAttachmentProbeBytes);
  EXPECT_FALSE(cut[0].complete);

  EbmlWriter many;
  for (int i = 0; i < 300; ++i) many.Master(0x61A7, file("f" + std::to_string(i), Bytes{0}, 0));
  embeddedAssetBudget shared;
  EXPECT_EQ(parseMatroskaAttachmentsWithBudget(many.bytes(), &shared).size(), 256u);
  // The limit of 256 items belongs to the budget object, not to a single call: once the first call
  // has used it up, a second call with the same budget returns nothing.
  EXPECT_TRUE(parseMatroskaAttachmentsWithBudget(many.bytes(), &shared).empty());

  std::vector<matroskaAttachment> unique;
  matroskaAttachment partial{"Cover.JPG", "", "image/jpeg", 1, Bytes{1, 2}, 4, false};
  matroskaAttachment whole{"cover.jpg", "", "image/jpeg", 1, Bytes{1, 2, 3, 4}, 4, true};
  // Both entries have UID 1 and names that differ only in case, so they are one attachment, and
  // the complete copy replaces the partial one.
  appendMatroskaAttachmentUnique(&unique, partial);
  appendMatroskaAttachmentUnique(&unique, whole);
  ASSERT_EQ(unique.size(), 1u);
  EXPECT_TRUE(unique[0].complete);
  matroskaAttachment a{"x", "", "", 0, Bytes{1}, 1, false};
  appendMatroskaAttachmentUnique(&unique, a);
  // With a UID of 0 two equal entries cannot be told to be the same file, so both are added: 1 + 2
  // = 3.
  appendMatroskaAttachmentUnique(&unique, a);
  EXPECT_EQ(unique.size(), 3u);

  // The first list is kept as it is, even where its names differ only in case. Names from the
  // second list are compared without regard to case, so only the font is new.
  EXPECT_EQ(mergeMatroskaAttachmentNames({"cover.jpg", "Cover.jpg"}, {"COVER.JPG", "COVER.JPG", "font.ttf"}),
            (std::vector<std::string>{"cover.jpg", "Cover.jpg", "font.ttf"}));
}

}  // namespace
}  // namespace pomex::darodirar::analyser

namespace pomex::darodirar::analyser {
namespace {

TEST(MatroskaAttachmentImages, CoverLabelsAndImageStreams) {
  struct Case {
    std::string text, label;
  };
  // The word has to stand on its own or after a known prefix: "backcover" counts as a back cover,
  // while "discover" contains the same letters and gets no label.
  for (const Case& c : std::vector<Case>{{"small_cover.jpg", "Cover"},
                                         {"cover_land.png", "Cover"},
                                         {"backcover.png", "Cover_Back"},
                                         {"back cover", "Cover_Back"},
                                         {"cd.png", "Cover_Media"},
                                         {"thumbnail.jpg", "Thumbnail"},
                                         {"discover.jpg", ""}}) {
    EXPECT_EQ(matroskaCoverLabel(c.text), c.label) << c.text;
  }
  matroskaAttachment c2pa{"c2pa.thumbnail", "", "image/jpeg", 0, {}, 10, false};
  // The name ends in "thumbnail", but this attachment is not labelled as one.
  EXPECT_EQ(matroskaAttachmentCoverType(c2pa), "");
  matroskaAttachment album{"cover.jpg", "Album art", "image/jpeg", 0, minimalJPEG(100), 100, true};
  // The description "Album art" matches no cover label, and the result is empty even though the
  // file name is cover.jpg.
  EXPECT_EQ(matroskaAttachmentCoverType(album), "");
  std::optional<Stream> image = matroskaAttachmentImageStream(album);
  ASSERT_TRUE(image);
  EXPECT_EQ(canonicalSeedValue(*image, "Format").value_or(""), "JPEG");
  // The first component is sampled 2x2 and the other two 1x1, so colour has half the resolution
  // both ways: 4:2:0.
  EXPECT_EQ(canonicalSeedValue(*image, "ChromaSubsampling").value_or(""), "4:2:0");
  EXPECT_EQ(canonicalSeedValue(*image, "Width").value_or(""), "64");
  // No cover type was found, so the stream gets no Type at all, not an empty one.
  EXPECT_FALSE(canonicalSeedValue(*image, "Type"));
  // Attachments that are not pictures produce no stream.
  matroskaAttachment font{"font.ttf", "", "application/x-truetype-font", 0, {}, 200, false};
  EXPECT_FALSE(matroskaAttachmentImageStream(font));
  // A frame header with a single component. It has nothing to subsample, and the answer is 4:4:4.
  Bytes one = {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x0B, 8, 0, 10, 0, 10, 1, 1, 0x11, 0};
  EXPECT_EQ(parseJPEGAttachment(one).chromaSubsampling, "4:4:4");
}

}  // namespace
}  // namespace pomex::darodirar::analyser

namespace pomex::darodirar::analyser {
namespace {

using testing::Bytes;

constexpr std::string_view kSRGBDescription = "sRGB IEC61966-2.1";

Bytes zlibBytes(std::string_view text) {
  // compressBound gives the largest size the output could need. compress2 then overwrites size
  // with the real length, and the buffer is cut to it, so no stray bytes follow the zlib stream.
  uLongf size = compressBound(static_cast<uLong>(text.size()));
  Bytes out(size);
  EXPECT_EQ(compress2(out.data(), &size, reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size()), 9),
            Z_OK);
  out.resize(size);
  return out;
}

// A stand-in ICC profile: a header, then the description tag's text.
std::string iccProfile(std::string_view description) {
  return std::string(128, '\0') + "desc" + std::string(description) + std::string(300, 'p');
}

void appendBE32(Bytes& out, uint32_t v) {
  // PNG stores its numbers with the highest byte first.
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

void appendChunk(Bytes& png, std::string_view type, const Bytes& body) {
  appendBE32(png, static_cast<uint32_t>(body.size()));
  // The length field counts the body alone, but the CRC covers type and body. The start is kept as
  // an index because the inserts may move the buffer.
  const size_t typeAt = png.size();
  png.insert(png.end(), type.begin(), type.end());
  png.insert(png.end(), body.begin(), body.end());
  appendBE32(png, static_cast<uint32_t>(crc32(0, png.data() + typeAt, static_cast<uInt>(png.size() - typeAt))));
}

// The layout of an iCCP chunk: the profile name, a NUL, one byte for the compression method (0 is
// zlib), then the compressed profile.
Bytes iccpBody(std::string_view name, uint8_t method, const Bytes& profile) {
  Bytes body(name.begin(), name.end());
  body.push_back(0);
  body.push_back(method);
  body.insert(body.end(), profile.begin(), profile.end());
  return body;
}

// A whole 2 x 2 RGB picture with the given chunks between IHDR and its pixels (or after IEND).
Bytes pngWith(const std::vector<std::pair<std::string, Bytes>>& chunks,
              const std::vector<std::pair<std::string, Bytes>>& after_end = {}) {
  Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  Bytes ihdr;
  appendBE32(ihdr, 2);
  appendBE32(ihdr, 2);
  // Eight bits a sample and colour type 2, plain RGB; the remaining three bytes are the default
  // compression, filter and interlace methods.
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
  appendChunk(png, "IHDR", ihdr);
  for (const auto& [type, body] : chunks) appendChunk(png, type, body);
  appendChunk(png, "IDAT", zlibBytes(std::string(2 * (1 + 2 * 3), '\x40')));
  appendChunk(png, "IEND", {});
  for (const auto& [type, body] : after_end) appendChunk(png, type, body);
  return png;
}

// The embedded profile and the text chunks of a PNG cover, whichever way the profile is stored.
TEST(MatroskaAttachmentImages, PNGProfileAndMetadataBytes) {
  const Bytes srgb = zlibBytes(iccProfile(kSRGBDescription));
  const Bytes p3 = zlibBytes(iccProfile("Display P3"));
  const Bytes text = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'h', 'i'};  // a 22-byte chunk
  const Bytes cut(srgb.begin(), srgb.end() - 6);                        // the checksum and more gone
  Bytes damaged = srgb;
  damaged.back() ^= 0xFF;  // the checksum no longer matches
  struct Case {
    const char* name;
    Bytes png;
    std::string description;
    int64_t metadataBytes;
  } cases[] = {
      {"an sRGB profile", pngWith({{"iCCP", iccpBody("ICC Profile", 0, srgb)}}), std::string(kSRGBDescription), 0},
      {"another profile", pngWith({{"iCCP", iccpBody("ICC Profile", 0, p3)}}), "", 0},
      {"a profile cut short", pngWith({{"iCCP", iccpBody("ICC Profile", 0, cut)}}), "", 0},
      {"a profile whose checksum fails", pngWith({{"iCCP", iccpBody("ICC Profile", 0, damaged)}}), "", 0},
      {"a compression method other than zlib", pngWith({{"iCCP", iccpBody("ICC Profile", 1, srgb)}}), "", 0},
      {"no profile after the name", pngWith({{"iCCP", iccpBody("ICC Profile", 0, {})}}), "", 0},
      {"a name without its NUL", pngWith({{"iCCP", Bytes{'I', 'C', 'C'}}}), "", 0},
      {"the first of two profiles counts",
       pngWith({{"iCCP", iccpBody("a", 0, p3)}, {"iCCP", iccpBody("b", 0, srgb)}}), "", 0},
      {"text chunks counted whole", pngWith({{"tEXt", text}, {"zTXt", text}, {"iTXt", text}}), "", 66},
      {"nothing after IEND", pngWith({{"tEXt", text}}, {{"iCCP", iccpBody("x", 0, srgb)}, {"tEXt", text}}), "", 22},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each picture must still read as a PNG, so a bad profile costs only the profile facts.
    ASSERT_TRUE(parsePNGAttachment(c.png).ok);
    const pngAttachmentMetadata m = parsePNGAttachmentMetadata(c.png);
    // The description is filled only for the sRGB profile; an intact Display P3 one reads as
    // empty, just like a damaged one. The colour space is set only together with it. Text chunks
    // count with their 12 bytes of length, type and CRC, so 10 bytes of body make 22 and three
    // such chunks 66.
    EXPECT_EQ(m.iccDescription, c.description);
    EXPECT_EQ(m.iccColourSpace, c.description.empty() ? "" : "RGB");
    EXPECT_EQ(m.metadataBytes, c.metadataBytes);
  }
  // A profile that inflates past 4 MiB is not read, one of 4 MiB is.
  for (const auto& [pad, read] : {std::pair<size_t, bool>{(size_t{4} << 20) - 500, true}, {(size_t{4} << 20) + 1, false}}) {
    std::string big = iccProfile(kSRGBDescription);
    // The sizes are 4193804 bytes, which is read, and 4194305, one byte past 4 MiB, which is not.
    // The repeated filler compresses to very little, so the limit has to apply to the inflated
    // size, not to the chunk.
    big.resize(pad, 'p');
    const Bytes png = pngWith({{"iCCP", iccpBody("big", 0, zlibBytes(big))}});
    EXPECT_EQ(parsePNGAttachmentMetadata(png).iccDescription.empty(), !read) << pad;
  }
  // A buffer that ends within the signature gives an empty result.
  EXPECT_EQ(parsePNGAttachmentMetadata(Bytes{0x89, 'P', 'N', 'G'}).metadataBytes, 0);
}

// A PNG cover with an sRGB profile reads the colour facts a JPEG cover with one does, in both
// reports of the file mkvmerge makes of them.
TEST(MatroskaAttachmentImages, PNGAndJPEGCoversWithAnSRGBProfileReadAlike) {
  testing::TempDir dir;
  const auto path = [&dir](const char* name) { return dir.Join(name).string(); };
  testing::RunToolOk({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=25", "-t", "0.2",
                      "-c:v", "libx264", "-preset", "ultrafast", path("src.mkv")});
  testing::RunToolOk({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=1", "-frames:v",
                      "1", path("plain.jpg")});
  // The profile in an APP2 segment right after the start of image.
  const std::string plain = dir.ReadFile("plain.jpg");
  // The marker text and its NUL are followed by "part 1 of 1", since a JPEG may split a profile
  // over several segments.
  const std::string profile = "ICC_PROFILE" + std::string(1, '\0') + "\x01\x01" + iccProfile(kSRGBDescription);
  // The segment length includes its own two bytes but not the marker. Here 463 bytes of content
  // give 465, written high byte first as 0x01 0xD1.
  const size_t app2 = profile.size() + 2;
  std::string jpeg = plain.substr(0, 2) + "\xFF\xE2" + std::string(1, static_cast<char>(app2 >> 8)) +
                     std::string(1, static_cast<char>(app2 & 0xFF)) + profile + plain.substr(2);
  dir.WriteFile("front.jpg", jpeg);
  const Bytes srgb = pngWith({{"iCCP", iccpBody("ICC Profile", 0, zlibBytes(iccProfile(kSRGBDescription)))}});
  const Bytes p3 = pngWith({{"iCCP", iccpBody("ICC Profile", 0, zlibBytes(iccProfile("Display P3")))}});
  dir.WriteFile("cover.png", testing::AsStringView(srgb));
  dir.WriteFile("back.png", testing::AsStringView(p3));
  // An attachment MIME type applies to the next --attach-file, so the pairs must stay in this
  // order.
  testing::RunToolOk({"mkvmerge", "-q", "-o", path("covers.mkv"), "--attachment-mime-type", "image/jpeg",
                      "--attach-file", path("front.jpg"), "--attachment-mime-type", "image/png", "--attach-file",
                      path("cover.png"), "--attachment-mime-type", "image/png", "--attach-file", path("back.png"),
                      path("src.mkv")});
  auto report = AnalyzeFile(Context::Background(), path("covers.mkv"));
  ASSERT_TRUE(report.has_value());
  const nlohmann::json doc = nlohmann::json::parse(RenderWithOptions({*report}, "JSON", "").value_or("{}"));
  std::map<std::string, nlohmann::json> images;  // by Title
  for (const nlohmann::json& t : doc["media"]["track"]) {
    if (t.value("@type", "") == "Image") images[t.value("Title", "")] = t;
  }
  // Checked before the lookups below, because operator[] on the map would quietly create an entry
  // for a missing title.
  ASSERT_EQ(images.size(), 3u);
  const std::string text = RenderWithOptions({*report}, "TEXT", "").value_or("");
  const nlohmann::json colour = {{"colour_description_present", "Yes"},
                                 {"colour_range", "Full"},
                                 {"colour_primaries", "BT.709"},
                                 {"transfer_characteristics", "sRGB/sYCC"},
                                 {"matrix_coefficients", "Identity"}};
  const nlohmann::json extra = {{"ColorSpace_ICC", "RGB"}, {"colour_primaries_ICC_Description", kSRGBDescription}};
  for (const char* title : {"front.jpg", "cover.png"}) {
    SCOPED_TRACE(title);
    const nlohmann::json& image = images[title];
    for (const auto& [key, value] : colour.items()) EXPECT_EQ(image.value(key, ""), value) << key;
    // The whole extra object is compared, so an additional member in it would fail as well.
    EXPECT_EQ(image.value("extra", nlohmann::json()), extra);
  }
  EXPECT_EQ(images["cover.png"].value("Format", ""), "PNG");
  EXPECT_EQ(images["front.jpg"].value("Format", ""), "JPEG");
  // The cover with the other profile shows that the colour facts come from the sRGB profile and
  // are not given to every PNG. The keys must be absent, not merely empty.
  const nlohmann::json& other = images["back.png"];
  for (const auto& [key, value] : colour.items()) EXPECT_FALSE(other.contains(key)) << key;
  EXPECT_FALSE(other.contains("extra"));
}

}  // namespace
}  // namespace pomex::darodirar::analyser
