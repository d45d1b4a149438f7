// Sample entries built byte by byte: the stsd walk, visual entries (sizes, compressor names,
// bit rates, Dolby Vision and HDR boxes), colour sources, VP9, audio entries and esds, and the
// timing arithmetic of the track records.
#include <gtest/gtest.h>

#include "darodirar/analyser/container/mp4/mp4.h"
#include "darodirar/analyser/container/mp4/mp4_canonical.h"
#include "darodirar/analyser/container/mp4/mp4_color.h"
#include "darodirar/analyser/container/mp4/mp4_entry_boxes.h"
#include "darodirar/analyser/container/mp4/mp4_sample_entry.h"
#include "darodirar/analyser/container/mp4/mp4_timing.h"
#include "testing/bmff_writer.h"

namespace pomex::darodirar::analyser {
namespace {

using testing::BmffWriter;
using testing::Bytes;

// A visual sample entry: the 78 bytes of fixed fields, then the children.
BmffWriter entryVisual(std::string_view type, uint16_t width, uint16_t height, const BmffWriter& children = {},
                       std::string_view compressor = "", uint8_t nameLength = 0xFF) {
  // The fixed fields put width at offset 32 of the box, height at 34, the compressor length byte
  // at 50 and the first child at 86 (8 header bytes plus 78). Tests that cut an entry short count
  // on these offsets.
  BmffWriter w;
  w.Box(type, [&](BmffWriter& b) {
    b.Zeros(6).U16(1).Zeros(16).U16(width).U16(height).U32(0x480000).U32(0x480000).U32(0).U16(1);
    // A nameLength of 0xFF means "write the true length"; other values go out as given, so a test
    // can make the length byte disagree with the text. The name field is 32 bytes in all, so
    // compressor must not exceed 31 characters or the padding count wraps around.
    b.U8(nameLength == 0xFF ? compressor.size() : nameLength).Text(compressor).Zeros(31 - compressor.size());
    b.U16(24).U16(0xFFFF).Append(children.bytes());
  });
  return w;
}

// An audio sample entry of version 0: the 28 bytes of fixed fields, then the children.
BmffWriter entryAudio(std::string_view type, uint16_t channels, uint32_t rate16, const BmffWriter& children = {}) {
  BmffWriter w;
  w.Box(type, [&](BmffWriter& b) {
    // The channel count sits at offset 24 of the box and the rate at 32, so children begin at 36.
    // rate16 is 16.16 fixed point: callers pass the rate in Hz shifted left by 16.
    b.Zeros(6).U16(1).U16(0).U16(0).U32(0).U16(channels).U16(16).U16(0).U16(0).U32(rate16);
    b.Append(children.bytes());
  });
  return w;
}

// An esds with a DecoderConfigDescriptor and the AudioSpecificConfig behind it.
BmffWriter entryEsds(uint32_t maxRate, uint32_t avgRate, std::initializer_list<uint8_t> asc) {
  BmffWriter config;
  // Thirteen fixed bytes come before tag 5 and its payload. Sizes here are written as one byte,
  // which is a valid descriptor length only below 128; a two-byte configuration gives 13 + 2 + 2 =
  // 17.
  config.U8(0x40).U8(0x15).U24(0).U32(maxRate).U32(avgRate).U8(5).U8(asc.size());
  for (const uint8_t b : asc) config.U8(b);
  BmffWriter es;
  // The decoder configuration (tag 4) is nested in the ES descriptor after its id and flags, and a
  // one-byte tag 6 descriptor follows it, so a reader has to respect the inner sizes rather than
  // run to the end of the box.
  es.U16(1).U8(0).U8(4).U8(config.bytes().size()).Append(config.bytes()).U8(6).U8(1).U8(2);
  BmffWriter w;
  w.FullBox("esds", 0, 0, [&](BmffWriter& b) { b.U8(3).U8(es.bytes().size()).Append(es.bytes()); });
  return w;
}

BmffWriter entryBtrt(uint32_t maxRate, uint32_t avgRate) {
  BmffWriter w;
  // The maximum rate comes before the average one in the box, after a buffer size that is left at
  // zero.
  w.Box("btrt", [&](BmffWriter& b) { b.U32(0).U32(maxRate).U32(avgRate); });
  return w;
}

BmffWriter entryColr(std::string_view type, uint16_t p, uint16_t t, uint16_t m, std::optional<uint8_t> range) {
  BmffWriter w;
  w.Box("colr", [&](BmffWriter& b) {
    b.FourCC(type).U16(p).U16(t).U16(m);
    // Without a range the payload is exactly 10 bytes, a four-character type and three 16-bit
    // codes; with it, 11.
    if (range) b.U8(*range);
  });
  return w;
}

BmffWriter entryStsd(std::initializer_list<const BmffWriter*> entries, uint32_t count = 0) {
  BmffWriter w;
  // The result is the stsd payload from the version and flags on, without a box header, so the
  // first entry starts at offset 8. A count of 0 means the real number of entries; another value
  // lets a test declare more than it supplies.
  w.U32(0).U32(count != 0 ? count : entries.size());
  for (const BmffWriter* e : entries) w.Append(e->bytes());
  return w;
}

std::string entryField(const std::vector<Field>& fields, std::string_view label) {
  const std::string v = mp4FieldValue(fields, label);
  return findMP4Field(fields, label) ? v : "<none>";
}

std::string entryFact(const std::vector<fieldEntry>& seed, std::string_view key) {
  const std::string v = newMP4StructuredFacts(seed).Get(key);
  return v.empty() ? "<none>" : v;
}

TEST(Mp4Stsd, TheFirstListedTypeDescribesTheTrack) {
  // The type "xyz1" is not a listed one, so the walk has to pass over it by its size and take its
  // result from the second entry.
  const BmffWriter unknown = entryVisual("xyz1", 16, 16);
  const BmffWriter avc = entryVisual("avc1", 1920, 1080);
  auto info = parseStsdForSample(entryStsd({&unknown, &avc}).bytes());
  ASSERT_TRUE(info);
  EXPECT_EQ(info->Format, "AVC");
  EXPECT_EQ(info->sampleEntryType, "avc1");
  EXPECT_EQ(info->Width, 1920u);

  BmffWriter broken = entryStsd({&unknown});
  broken.U32(4).FourCC("avc1").Zeros(8);
  EXPECT_FALSE(parseStsdForSample(broken.bytes()));
  EXPECT_FALSE(parseStsdForSample(entryStsd({}, 0).bytes()));
  // Fifteen bytes leave 7 after the stsd's own 8, one too few for an entry's size and type.
  EXPECT_FALSE(parseStsdForSample(std::span(entryStsd({&avc}).bytes()).first(15)));
  // A count past the entries present: the one present is used when listed.
  EXPECT_TRUE(parseStsdForSample(entryStsd({&avc}, 3).bytes()));
  EXPECT_FALSE(parseStsdForSample(entryStsd({&unknown}, 3).bytes()));

  for (const auto& [type, format] : std::vector<std::pair<std::string, std::string>>{
           {"ac-4", "AC-3"}, {"tx3g", "Timed Text"}, {"wvtt", "WebVTT"}, {"mp4s", "MPEG-4 Systems"}}) {
    BmffWriter e;
    // With 8 bytes of payload these entries are shorter than the fixed fields of a visual or audio
    // entry. The format name comes from the type alone, and no fields are produced.
    e.Box(type, [](BmffWriter& b) { b.Zeros(8); });
    auto other = parseStsdForSample(entryStsd({&e}).bytes());
    ASSERT_TRUE(other) << type;
    EXPECT_EQ(other->Format, format);
    EXPECT_TRUE(other->Fields.empty()) << type;
  }
  BmffWriter tiny;
  // Twelve bytes are far short of the 78 fixed ones, so the size cannot be read and Width stays 0,
  // but the entry is still accepted and named from its type.
  tiny.Box("hvc1", [](BmffWriter& b) { b.Zeros(12); });
  auto hevc = parseStsdForSample(entryStsd({&tiny}).bytes());
  ASSERT_TRUE(hevc);
  EXPECT_EQ(hevc->Format, "HEVC");
  EXPECT_TRUE(hevc->Fields.empty());
  EXPECT_EQ(hevc->Width, 0u);
}

TEST(Mp4VisualEntry, PlainAVCEntry) {
  const BmffWriter e = entryVisual("avc1", 1920, 1080);
  const mp4SampleEntryInfo info = parseVisualSampleEntry(e.bytes(), "avc1");
  // The whole vector is compared, so the order of the fields is fixed here as well as their text.
  EXPECT_EQ(info.Fields, (std::vector<Field>{{"Codec ID", "avc1"},
                                             {"Format/Info", "Advanced Video Codec"},
                                             {"Width", "1 920 pixels"},
                                             {"Height", "1 080 pixels"},
                                             {"Display aspect ratio", "16:9"},
                                             {"Color space", "YUV"},
                                             {"Codec ID/Info", "Advanced Video Coding"}}));
  EXPECT_EQ(entryFact(info.canonicalSeed, "Width"), "1920");
  // The text field shows the ratio as 16:9 while the fact holds a decimal: 1920 / 1080 = 1.778.
  EXPECT_EQ(entryFact(info.canonicalSeed, "DisplayAspectRatio"), "1.778");
  EXPECT_EQ(entryFact(info.canonicalSeed, "CodecID"), "avc1");

  // A zero dimension gives no field of its own, and the aspect ratio needs both, so only the
  // height is left.
  const mp4SampleEntryInfo tall = parseVisualSampleEntry(entryVisual("mp4v", 0, 720).bytes(), "mp4v");
  EXPECT_EQ(entryField(tall.Fields, "Width"), "<none>");
  EXPECT_EQ(entryField(tall.Fields, "Height"), "720 pixels");
  EXPECT_EQ(entryField(tall.Fields, "Display aspect ratio"), "<none>");
}

TEST(Mp4VisualEntry, ShortAvcCStillCountsAsFound) {
  BmffWriter children;
  // Three bytes end before the NAL length size and the parameter sets, so the box can be reported
  // by name but avcNALLengthSize stays 0.
  children.Box("avcC", [](BmffWriter& b) { b.U8(1).U8(100).U8(0); });
  const mp4SampleEntryInfo info = parseVisualSampleEntry(entryVisual("avc1", 1920, 1080, children).bytes(), "avc1");
  EXPECT_EQ(entryField(info.Fields, "Codec configuration box"), "avcC");
  // Macroblocks are 16 lines high: 1080 / 16 = 67.5, rounded up to 68, and 68 * 16 = 1088.
  EXPECT_EQ(entryFact(info.canonicalSeed, "Stored_Height"), "1088");
  EXPECT_EQ(info.avcNALLengthSize, 0);
  const mp4SampleEntryInfo hd = parseVisualSampleEntry(entryVisual("avc1", 1280, 720, children).bytes(), "avc1");
  // 720 is already 45 * 16, and a stored height equal to the shown one is not recorded.
  EXPECT_EQ(entryFact(hd.canonicalSeed, "Stored_Height"), "<none>");
  // Without an SPS only the height is rounded up to whole macroblocks.
  const mp4SampleEntryInfo odd = parseVisualSampleEntry(entryVisual("avc1", 1366, 1080, children).bytes(), "avc1");
  EXPECT_EQ(entryFact(odd.canonicalSeed, "Stored_Width"), "<none>");
  EXPECT_EQ(entryFact(odd.canonicalSeed, "Stored_Height"), "1088");
}

TEST(Mp4VisualEntry, CompressorNames) {
  const struct {
    std::string name;
    // The length byte decides how much text is read, within the 31 bytes that exist: 40 still
    // yields 31 characters, and 0 yields nothing although "abc" is there.
    uint8_t length;
    std::string want;
  } cases[] = {
      {"Lavc libx264", 0xFF, "Lavc libx264"},
      {"  padded  ", 0xFF, "padded"},
      {std::string(31, 'x'), 40, std::string(31, 'x')},
      {"   ", 0xFF, ""},
      {"abc", 0, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseMP4VisualCompressorName(entryVisual("avc1", 8, 8, {}, c.name, c.length).bytes()), c.want) << c.name;
  }
  // Spaces then zero bytes trim away; a zero between spaces stays inside.
  BmffWriter e = entryVisual("avc1", 8, 8, {}, std::string("  \0 x", 5));
  EXPECT_EQ(parseMP4VisualCompressorName(e.bytes()), std::string("\0 x", 3));
  // The name field ends at offset 82 (8 + 42 + 32). One byte less and the result is empty, even
  // though the three letters themselves lie inside the cut.
  EXPECT_EQ(parseMP4VisualCompressorName(std::span(entryVisual("avc1", 8, 8, {}, "abc").bytes()).first(81)), "");
}

TEST(Mp4VisualEntry, BitRatesFromBtrt) {
  const struct {
    // The average is the bit rate when it is set; with an average of 0 the maximum takes its
    // place. A separate maximum appears only when it differs from the reported rate, so the first
    // and third cases have none.
    uint32_t maxRate, avgRate;
    std::string rate, maximum, rateFact, maximumFact;
  } cases[] = {
      {8000000, 0, "8 000 kb/s", "<none>", "8000000", "<none>"},
      {12000000, 5000000, "5 000 kb/s", "12.0 Mb/s", "5000000", "12000000"},
      {5000000, 5000000, "5 000 kb/s", "<none>", "5000000", "<none>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    const auto info =
        parseVisualSampleEntry(entryVisual("avc1", 640, 480, entryBtrt(c.maxRate, c.avgRate)).bytes(), "avc1");
    EXPECT_EQ(entryField(info.Fields, "Bit rate"), c.rate);
    EXPECT_EQ(entryField(info.Fields, "Maximum bit rate"), c.maximum);
    EXPECT_EQ(entryFact(info.canonicalSeed, "BitRate"), c.rateFact);
    EXPECT_EQ(entryFact(info.canonicalSeed, "BitRate_Maximum"), c.maximumFact);
  }
}

TEST(Mp4VisualEntry, DolbyVisionAndHDRBoxesInHEVCEntriesOnly) {
  const auto dv = [](std::string_view type, uint8_t major) {
    BmffWriter w;
    // The bytes 0x10 0x35 pack 7 bits of profile, 6 of level and three flags: 0001000 is 8, 000110
    // is 6, and 101 sets the RPU and base layer flags but not the enhancement layer. The box has
    // 24 bytes of payload.
    w.Box(type, [&](BmffWriter& b) { b.U8(major).U8(0).U8(0x10).U8(0x35).U8(0x10).Zeros(19); });
    return w;
  };
  BmffWriter children = dv("dvvC", 1);
  // The mastering flag follows from the presence of the box, since its content is all zero. No
  // light level box is added, so the two flags are shown to be independent.
  children.Box("mdcv", [](BmffWriter& b) { b.Zeros(24); });
  const auto hevc = parseVisualSampleEntry(entryVisual("hvc1", 3840, 2160, children).bytes(), "hvc1");
  EXPECT_TRUE(hevc.hasDolbyVision);
  EXPECT_EQ(hevc.dolbyVision.profile, 8);
  EXPECT_EQ(hevc.dolbyVision.level, 6);
  EXPECT_TRUE(hevc.dolbyVision.blPresent && hevc.dolbyVision.rpuPresent && !hevc.dolbyVision.elPresent);
  EXPECT_TRUE(hevc.hevcContainerMastering);
  EXPECT_FALSE(hevc.hevcContainerCLL);

  // A major version of 0 rejects the configuration; everything else in the box is the same as
  // above.
  const auto old = parseVisualSampleEntry(entryVisual("hvc1", 3840, 2160, dv("dvvC", 0)).bytes(), "hvc1");
  EXPECT_FALSE(old.hasDolbyVision);
  // The same record inside an AVC entry is ignored, and the struct keeps its default values.
  const auto avc = parseVisualSampleEntry(entryVisual("avc1", 1920, 1080, dv("dvcC", 1)).bytes(), "avc1");
  EXPECT_FALSE(avc.hasDolbyVision);
  EXPECT_EQ(avc.dolbyVision, dolbyVisionConfig{});

  // A short hvcC still names the box and the colour space.
  BmffWriter shortConfig;
  shortConfig.Box("hvcC", [](BmffWriter& b) { b.Zeros(10); });
  const auto bare = parseVisualSampleEntry(entryVisual("hev1", 1280, 720, shortConfig).bytes(), "hev1");
  EXPECT_EQ(entryField(bare.Fields, "Codec configuration box"), "hvcC");
  EXPECT_EQ(entryField(bare.Fields, "Color space"), "YUV");
  EXPECT_EQ(entryFact(bare.canonicalSeed, "Stored_Height"), "<none>");
}

TEST(Mp4Colour, ContainerValuesMergeWithTheStream) {
  const auto entryWith = [](const BmffWriter& colr) { return entryVisual("avc1", 16, 16, colr); };
  {
    canonicalStructuredFacts facts;
    // The stream's facts must be in place before the container's are applied, because the merge
    // compares the two and records where each value came from. The text fields are adjusted last,
    // from the merged facts.
    applyMP4ColorFacts(facts, "Stream", "BT.709", "", "", "", false);
    // Primaries code 1 is BT.709, which agrees with the stream, so both sources are named and no
    // original is kept. Code 2 means unspecified and adds nothing.
    applyMP4ContainerColor(entryWith(entryColr("nclx", 1, 2, 2, 0)).bytes(), facts);
    EXPECT_EQ(facts.Canonical("colour_primaries_Source"), "Container / Stream");
    EXPECT_EQ(facts.Canonical("colour_primaries_Original"), "");
    std::vector<Field> fields = {{"Color primaries", "BT.709"}};
    applyMP4ContainerColorText(fields, facts);
    // The agreeing primaries keep their line; the range, from the container alone, gets one.
    EXPECT_EQ(fields, (std::vector<Field>{{"Color primaries", "BT.709"}, {"Color range", "Limited"}}));
    EXPECT_EQ(facts.Canonical("colour_range"), "Limited");
    EXPECT_EQ(facts.Canonical("colour_range_Source"), "Container");
  }
  {
    canonicalStructuredFacts facts;
    applyMP4ColorFacts(facts, "Stream", "BT.709", "", "", "", false);
    // Code 6 disagrees with the stream's BT.709: the container's value wins and the stream's moves
    // to the _Original keys with its own source. An nclc box carries no range, so none is set.
    applyMP4ContainerColor(entryWith(entryColr("nclc", 6, 2, 2, std::nullopt)).bytes(), facts);
    EXPECT_EQ(facts.Canonical("colour_primaries"), "BT.601 NTSC");
    EXPECT_EQ(facts.Canonical("colour_primaries_Source"), "Container");
    EXPECT_EQ(facts.Canonical("colour_primaries_Original"), "BT.709");
    EXPECT_EQ(facts.Canonical("colour_primaries_Original_Source"), "Stream");
    EXPECT_EQ(facts.Canonical("colour_range"), "");
    std::vector<Field> fields = {{"Color primaries", "BT.709"}};
    applyMP4ContainerColorText(fields, facts);
    // The existing line is rewritten in place, and the replaced value is added under its raw key.
    EXPECT_EQ(fields,
              (std::vector<Field>{{"Color primaries", "BT.601 NTSC"}, {"colour_primaries_Original", "BT.709"}}));
  }
  {
    canonicalStructuredFacts facts;
    // The range flag is the top bit of the last byte, so 0x80 is full range. With no stream facts,
    // every value here is attributed to the container alone.
    applyMP4ContainerColor(entryWith(entryColr("nclx", 9, 16, 9, 0x80)).bytes(), facts);
    for (const auto& [key, value] :
         std::vector<std::pair<std::string, std::string>>{{"colour_primaries", "BT.2020"},
                                                          {"transfer_characteristics", "PQ"},
                                                          {"matrix_coefficients", "BT.2020 non-constant"},
                                                          {"colour_range", "Full"},
                                                          {"colour_description_present", "Yes"}}) {
      EXPECT_EQ(facts.Canonical(key), value);
      EXPECT_EQ(facts.Canonical(key + "_Source"), "Container") << key;
    }
    std::vector<Field> fields;
    applyMP4ContainerColorText(fields, facts);
    // Starting from no fields, the range is added ahead of the three colour descriptions.
    EXPECT_EQ(fields, (std::vector<Field>{{"Color range", "Full"},
                                          {"Color primaries", "BT.2020"},
                                          {"Transfer characteristics", "PQ"},
                                          {"Matrix coefficients", "BT.2020 non-constant"}}));
  }
  {
    canonicalStructuredFacts facts;
    applyMP4ContainerColor(entryWith(entryColr("nclx", 2, 2, 2, std::nullopt)).bytes(), facts);
    EXPECT_TRUE(facts.values.empty());  // unspecified codes, and exactly 10 bytes: no range
  }
  {
    canonicalStructuredFacts facts;
    // The empty source name leaves the source of the primaries open, so the next two calls can
    // show when it gets filled in.
    applyMP4ColorFacts(facts, "", "BT.709", "", "", "", false);
    applyMP4ContainerColor(entryWith(entryColr("prof", 1, 1, 1, 0)).bytes(), facts);
    EXPECT_EQ(facts.Canonical("colour_primaries_Source"), "");  // an ICC profile changes nothing
    // An entry without a colr box settles the open sources as "Stream"; the entry with a "prof"
    // box above did not.
    applyMP4ContainerColor(entryVisual("avc1", 16, 16).bytes(), facts);
    EXPECT_EQ(facts.Canonical("colour_primaries_Source"), "Stream");
    EXPECT_EQ(facts.Canonical("colour_description_present_Source"), "Stream");
  }
  EXPECT_EQ(mp4TransferName(18), "HLG");
  // Zero, a gap inside the range and a code past the last known one each give an empty name rather
  // than a placeholder.
  for (const uint16_t code : {0, 3, 19}) EXPECT_EQ(mp4TransferName(code), "") << code;
  EXPECT_EQ(mp4MatrixName(11), "");
  EXPECT_EQ(mp4ColorPrimariesName(12), "");
}

TEST(Mp4VisualEntry, VP9Configuration) {
  const auto vp9 = [](uint8_t packed, uint8_t p, uint8_t t, uint8_t m, const BmffWriter& extra = {}) {
    BmffWriter children;
    // The packed byte holds 4 bits of depth, 3 of chroma subsampling and 1 of range. 0xA2 is 1010
    // 001 0: 10 bits, 4:2:0, limited. 0x07 is 0000 011 1: no depth, 4:4:4, full.
    children.FullBox("vpcC", 1, 0, [&](BmffWriter& b) { b.U8(2).U8(31).U8(packed).U8(p).U8(t).U8(m).U16(0); });
    children.Append(extra.bytes());
    return parseVisualSampleEntry(entryVisual("vp09", 1280, 720, children).bytes(), "vp09");
  };
  const auto hdr = vp9(0xA2, 9, 16, 9);
  EXPECT_EQ(entryFact(hdr.canonicalSeed, "BitDepth"), "10");
  EXPECT_EQ(entryField(hdr.Fields, "Bit depth"), "10 bits");
  EXPECT_EQ(entryFact(hdr.canonicalSeed, "ChromaSubsampling"), "4:2:0");
  EXPECT_EQ(entryFact(hdr.canonicalSeed, "colour_range"), "Limited");
  EXPECT_EQ(entryFact(hdr.canonicalSeed, "Format_Profile"), "2");
  EXPECT_EQ(entryFact(hdr.canonicalSeed, "PixelAspectRatio"), "1.000");
  EXPECT_EQ(entryFact(hdr.canonicalSeed, "DisplayAspectRatio"), "1.778");
  // A VP9 entry shows the decimal ratio in its text field too, where an AVC entry shows 16:9.
  EXPECT_EQ(entryField(hdr.Fields, "Display aspect ratio"), "1.778");
  // The three description sources read "Container"; matrix and range keep theirs.
  EXPECT_EQ(entryFact(hdr.canonicalSeed, "colour_primaries_Source"), "Container");
  EXPECT_EQ(entryFact(hdr.canonicalSeed, "transfer_characteristics_Source"), "Container");
  EXPECT_EQ(entryFact(hdr.canonicalSeed, "colour_description_present_Source"), "Container");
  EXPECT_EQ(entryFact(hdr.canonicalSeed, "matrix_coefficients_Source"), "Stream");
  EXPECT_EQ(entryFact(hdr.canonicalSeed, "colour_range_Source"), "Stream");

  const auto full = vp9(0x07, 2, 2, 2);
  // A depth of 0 is treated as absent, while the chroma and range bits of the same byte are still
  // used. With all three colour codes at 2, no description is reported.
  EXPECT_EQ(entryFact(full.canonicalSeed, "BitDepth"), "<none>");
  EXPECT_EQ(entryFact(full.canonicalSeed, "ChromaSubsampling"), "4:4:4");
  EXPECT_EQ(entryFact(full.canonicalSeed, "colour_range"), "Full");
  EXPECT_EQ(entryFact(full.canonicalSeed, "colour_description_present"), "<none>");
  EXPECT_EQ(entryFact(full.canonicalSeed, "colour_primaries_Source"), "<none>");
  EXPECT_EQ(entryFact(full.canonicalSeed, "ColorSpace"), "YUV");
}

TEST(Mp4AudioEntry, AACProfilesAndEsdsBitRates) {
  // The unsigned suffix matters: 48000 << 16 is 3145728000, which fits 32 unsigned bits but not a
  // signed int.
  const uint32_t rate48 = 48000u << 16;
  const struct {
    // The configuration starts with 5 bits of object type, 4 of rate index and 4 of channels. 0x11
    // 0x90 is 00010 0011 0010: type 2, 48 kHz, stereo. 0x29 begins with 00101, type 5, and the
    // type becomes the end of the codec ID.
    std::initializer_list<uint8_t> asc;
    std::string format, info, codecID;
  } profiles[] = {
      {{0x11, 0x90}, "AAC LC", "Advanced Audio Codec Low Complexity", "mp4a-40-2"},
      {{0x29, 0x91, 0x88, 0x00}, "AAC SBR", "Advanced Audio Codec", "mp4a-40-5"},
  };
  for (const auto& p : profiles) {
    const auto info = parseAudioSampleEntry(entryAudio("mp4a", 2, rate48, entryEsds(0, 0, p.asc)).bytes(), "mp4a");
    EXPECT_EQ(info.Format, p.format);
    EXPECT_EQ(entryField(info.Fields, "Format/Info"), p.info);
    EXPECT_EQ(entryField(info.Fields, "Codec ID"), p.codecID);
    // One frame holds 1024 samples, so 48000 / 1024 = 46.875 frames per second.
    EXPECT_EQ(entryField(info.Fields, "Frame rate"), "46.875 FPS (1024 SPF)");
    EXPECT_EQ(entryFact(info.canonicalSeed, "FrameRate"), "46.875");
  }
  // The entry says 2 whatever the stream is; the configuration's channel count wins.
  const auto mono = parseAudioSampleEntry(entryAudio("mp4a", 2, rate48, entryEsds(0, 0, {0x11, 0x88})).bytes(), "mp4a");
  EXPECT_EQ(entryField(mono.Fields, "Channel(s)"), "1 channel");
  EXPECT_EQ(entryFact(mono.canonicalSeed, "ChannelLayout"), "M");
  const auto surround =
      parseAudioSampleEntry(entryAudio("mp4a", 2, rate48, entryEsds(0, 0, {0x11, 0xB8})).bytes(), "mp4a");
  // The channel bits are a configuration number, not a count: 0xB8 gives 0111, and configuration 7
  // stands for 8 channels.
  EXPECT_EQ(entryFact(surround.canonicalSeed, "Channels"), "8");
  // Without an esds the object type is unknown, so Format stays empty, the codec ID has no suffix
  // and the channel count falls back to the entry's own.
  const auto bare = parseAudioSampleEntry(entryAudio("mp4a", 2, rate48).bytes(), "mp4a");
  EXPECT_EQ(entryField(bare.Fields, "Channel(s)"), "2 channels");
  EXPECT_EQ(bare.Format, "");
  EXPECT_EQ(entryField(bare.Fields, "Codec ID"), "mp4a");
  EXPECT_EQ(entryField(bare.Fields, "Format/Info"), "Advanced Audio Codec");

  const struct {
    // The mode is variable only when the maximum differs from the average and is not 0. A constant
    // rate is cut to whole thousands, 127999 to 127000, while a variable one keeps its exact
    // value, 120500.
    uint32_t maxRate, avgRate;
    std::string mode, rateFact, maximumFact;
  } rates[] = {
      {128000, 128000, "Constant", "128000", "<none>"},
      {0, 127999, "Constant", "127000", "<none>"},
      {160000, 120500, "Variable", "120500", "160000"},
  };
  for (const auto& r : rates) {
    SCOPED_TRACE(r.avgRate);
    const auto info = parseAudioSampleEntry(
        entryAudio("mp4a", 2, rate48, entryEsds(r.maxRate, r.avgRate, {0x11, 0x90})).bytes(), "mp4a");
    EXPECT_EQ(entryField(info.Fields, "Bit rate mode"), r.mode);
    EXPECT_EQ(entryFact(info.canonicalSeed, "BitRate"), r.rateFact);
    EXPECT_EQ(entryFact(info.canonicalSeed, "BitRate_Maximum"), r.maximumFact);
  }
}

TEST(Mp4AudioEntry, OtherFormats) {
  // AC-3 is reported as constant even though the two rates differ, and the higher one still
  // appears as the maximum.
  const auto ac3 =
      parseAudioSampleEntry(entryAudio("ac-3", 6, 48000u << 16, entryBtrt(448000, 384000)).bytes(), "ac-3");
  EXPECT_EQ(entryField(ac3.Fields, "Bit rate mode"), "Constant");
  EXPECT_EQ(entryField(ac3.Fields, "Bit rate"), "384 kb/s");
  EXPECT_EQ(entryField(ac3.Fields, "Maximum bit rate"), "448 kb/s");
  EXPECT_EQ(entryField(ac3.Fields, "Format/Info"), "Audio Coding 3");
  EXPECT_EQ(entryField(ac3.Fields, "Channel layout"), "C L R Ls Rs LFE");
  EXPECT_EQ(entryField(ac3.Fields, "Frame rate"), "<none>");

  BmffWriter dops;
  // The dOps channel count of 2 overrides the entry's 1. Its 44100 is the input rate: Opus decodes
  // at 48 kHz, so that is what gets reported.
  dops.Box("dOps", [](BmffWriter& b) { b.U8(0).U8(2).U16(312).U32(44100).U16(0).U8(0); });
  const auto opus = parseAudioSampleEntry(entryAudio("Opus", 1, 44100u << 16, dops).bytes(), "Opus");
  EXPECT_EQ(opus.Format, "Opus");
  EXPECT_EQ(entryField(opus.Fields, "Channel(s)"), "2 channels");
  EXPECT_EQ(entryField(opus.Fields, "Sampling rate"), "48.0 kHz");
  EXPECT_EQ(entryFact(opus.canonicalSeed, "SamplingRate"), "48000");
  EXPECT_EQ(entryFact(opus.canonicalSeed, "Channels"), "2");
  // The lower-case type gives the same format and codec ID, and without a dOps box the entry's
  // channel count stands.
  const auto plainOpus = parseAudioSampleEntry(entryAudio("opus", 1, 44100u << 16).bytes(), "opus");
  EXPECT_EQ(plainOpus.Format, "Opus");
  EXPECT_EQ(entryField(plainOpus.Fields, "Codec ID"), "Opus");
  EXPECT_EQ(entryField(plainOpus.Fields, "Channel(s)"), "1 channel");

  const auto alac = parseAudioSampleEntry(entryAudio("alac", 2, 44100u << 16).bytes(), "alac");
  EXPECT_EQ(alac.Format, "");
  EXPECT_EQ(alac.Fields, (std::vector<Field>{{"Channel(s)", "2 channels"},
                                             {"Channel layout", "L R"},
                                             {"Sampling rate", "44.1 kHz"},
                                             {"Codec ID", "alac"}}));
  // The low 16 bits are the fraction, so 0x8000 adds half: 44100.5 Hz rounds to 44101.
  const auto odd = parseAudioSampleEntry(entryAudio("flac", 2, (44100u << 16) + 0x8000).bytes(), "flac");
  EXPECT_EQ(entryFact(odd.canonicalSeed, "SamplingRate"), "44101");
  // Ten channels are reported as a count, but no layout is named for them.
  const auto wide = parseAudioSampleEntry(entryAudio("alac", 10, 48000u << 16).bytes(), "alac");
  EXPECT_EQ(entryFact(wide.canonicalSeed, "Channels"), "10");
  EXPECT_EQ(entryFact(wide.canonicalSeed, "ChannelLayout"), "<none>");
  // The fixed part is 8 + 28 = 36 bytes, so 35 is one too few and nothing is read.
  const testing::Bytes tooShort(35, 0);
  EXPECT_TRUE(parseAudioSampleEntry(tooShort, "alac").Fields.empty());
}

TEST(Mp4AudioEntry, BoxFinders) {
  // A 64-bit-sized sibling stops the walk; the search by name still finds the box.
  BmffWriter children;
  // A 32-bit size of 1 says that the real size follows as 64 bits, here 16 for a box with only its
  // header.
  children.U32(1).FourCC("free").U64(16);
  children.Append(entryBtrt(0, 96000).bytes());
  const BmffWriter e = entryAudio("alac", 2, 44100u << 16, children);
  EXPECT_FALSE(findMP4ChildBox(e.bytes(), 36, "btrt"));
  EXPECT_TRUE(findMP4BoxByName(e.bytes(), "btrt"));
  // The bit rate still comes out, so the entry parser does not depend on the child walk alone to
  // find btrt.
  EXPECT_EQ(entryField(parseAudioSampleEntry(e.bytes(), "alac").Fields, "Bit rate"), "96 kb/s");

  // The first byte 5 whose size fits ends the search, descriptor or not.
  const Bytes descriptors = {0x03, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x02, 0x11, 0x90};
  EXPECT_EQ(findESDSDecoderSpecificInfo(descriptors).size(), 0u);
  const Bytes good = {0x03, 0x80, 0x05, 0x02, 0x11, 0x90};
  ASSERT_EQ(findESDSDecoderSpecificInfo(good).size(), 2u);
  EXPECT_EQ(findESDSDecoderSpecificInfo(good)[0], 0x11);
  // The offset given is that of the tag, and the length starts one byte later. Each length byte
  // carries 7 bits and a continuation bit: four bytes that all continue are refused, while 0x81
  // 0x02 is 1 * 128 + 2 = 130.
  EXPECT_FALSE(readMP4DescriptorLength(Bytes{0x05, 0x80, 0x80, 0x80, 0x80, 0x01}, 0).ok);
  EXPECT_EQ(readMP4DescriptorLength(Bytes{0x05, 0x81, 0x02}, 0).size, 130u);
}

TEST(Mp4Seeds, FactsFromASeedAndLibraryNames) {
  fieldEntry first;
  first.Name = "BitRate";
  first.Value.Text = "1";
  first.Options.ShowStructured = true;
  fieldEntry keyed = first;
  keyed.Name = "Other";
  keyed.StructuredKey = "Width";
  keyed.Value.Text = "640";
  fieldEntry second = first;
  second.Value.Text = "2";
  fieldEntry hidden = first;
  hidden.Name = "Hidden";
  hidden.Options.ShowStructured = false;
  // Four entries become two facts: a StructuredKey replaces the name as key, a repeated key
  // overwrites the value but keeps its first position, and an entry with ShowStructured off is
  // dropped.
  mp4StructuredFacts facts = newMP4StructuredFacts({first, keyed, second, hidden});
  ASSERT_EQ(facts.values.size(), 2u);
  EXPECT_EQ(facts.values[0].name, "BitRate");
  EXPECT_EQ(facts.Get("BitRate"), "2");
  EXPECT_EQ(facts.Projection("BitRate"), "");
  EXPECT_EQ(facts.Get("Width"), "640");
  // Setting an empty value does not erase what is already stored.
  facts.Set("Width", "");
  EXPECT_EQ(facts.Get("Width"), "640");

  for (const auto& [library, stored] :
       std::vector<std::pair<std::string, std::string>>{{"x264 core 164", "x264 - core 164"},
                                                        {"x264 - core 164", "x264 - core 164"},
                                                        {"Lavc libx264", "Lavc libx264"}}) {
    mp4VisualSeedInfo info;
    info.codecID = "avc1";
    // Only a name in the form "x264 core" gains the dash; one that has it is left as it is, and so
    // is a name that merely contains x264.
    const auto seed = canonicalMP4VisualSampleSeed({{"Writing library", library}}, {}, info);
    EXPECT_EQ(entryFact(seed, "Encoded_Library"), stored);
  }
}

TEST(Mp4SampleInfo, MergeKeepsCodecFacts) {
  mp4SampleInfo base;
  base.avcNALLengthSize = 4;
  base.avcParameterSets = {1, 2};
  mp4SampleInfo update;
  update.hevcSEI.maxCLL = 1000;
  update.hasDolbyVision = true;
  update.dolbyVision.profile = 8;
  update.hevcContainerCLL = true;
  // Unset members of the update (a length size of 0, empty parameter sets) must not overwrite what
  // the base knows, as entries and samples each supply only part of the facts.
  mergeSampleInfo(base, update);
  EXPECT_EQ(base.avcNALLengthSize, 4);
  EXPECT_EQ(base.avcParameterSets, (std::vector<uint8_t>{1, 2}));
  EXPECT_EQ(base.hevcSEI.maxCLL, 1000u);
  EXPECT_TRUE(base.hasDolbyVision);
  EXPECT_EQ(base.dolbyVision.profile, 8);
  EXPECT_TRUE(base.hevcContainerCLL);
  // Merging a default record clears nothing, so a flag that was once set stays set.
  mergeSampleInfo(base, mp4SampleInfo{});
  EXPECT_TRUE(base.hevcContainerCLL);
  EXPECT_EQ(base.hevcSEI.maxCLL, 1000u);
}

TEST(Mp4Timing, DurationsRatesAndBitRates) {
  MP4Track t;
  t.DurationSeconds = 12.5;
  // The same track gains one source of duration at a time, and each new one takes precedence: the
  // plain duration, then the edit duration, then the track ticks over the movie timescale, 1000 /
  // 1000 = 1 s.
  EXPECT_DOUBLE_EQ(mp4PresentationDurationSeconds(t), 12.5);
  t.EditDuration = 10;
  EXPECT_DOUBLE_EQ(mp4PresentationDurationSeconds(t), 10);
  t.trackDurationTicks = 1000;
  t.movieTimescale = 1000;
  EXPECT_DOUBLE_EQ(mp4PresentationDurationSeconds(t), 1);
  t.Timescale = 1000;
  t.sampleDurationTicks = 1001;
  // The samples last 1.001 s against a presentation of 1 s, and 1 ms is not enough to count as
  // distinct. The 1.0015 s below is.
  EXPECT_FALSE(mp4HasDistinctSampleDuration(t));
  t.Timescale = 10000;
  t.sampleDurationTicks = 10015;
  EXPECT_TRUE(mp4HasDistinctSampleDuration(t));

  MP4Track constant;
  constant.Timescale = 24000;
  constant.SampleDelta = 1001;
  constant.SampleCount = 100;
  constant.SampleBytes = 1000000;
  EXPECT_DOUBLE_EQ(mp4FrameRate(constant, 0), 24000.0 / 1001);
  EXPECT_EQ(rationalizeMP4FrameRate(constant, 23.976023976).den, 1001);
  // 29.97 does not match this track's 24000 / 1001, so it becomes a fraction in thousandths, while
  // a whole rate keeps a denominator of 1. A denominator of 0 marks a rate that is not known.
  EXPECT_EQ(rationalizeMP4FrameRate(constant, 29.97).num, 29970);
  EXPECT_EQ(rationalizeMP4FrameRate(constant, 29.97).den, 1000);
  EXPECT_EQ(rationalizeMP4FrameRate(constant, 25).num, 25);
  EXPECT_EQ(rationalizeMP4FrameRate(constant, 25).den, 1);
  EXPECT_EQ(rationalizeMP4FrameRate(constant, 0).den, 0);
  // 1000000 bytes over 100 samples is 80000 bits each. Times the rate at three decimals, 23.976,
  // that is 1918080; the unrounded rate would give about 1918081.9.
  EXPECT_DOUBLE_EQ(mp4VideoBitRate(constant, 23.976023976), 1918080);
  constant.VariableDeltas = true;
  // With variable deltas no bit rate is derived from the frame rate, and 0 stands for none.
  EXPECT_EQ(mp4VideoBitRate(constant, 25), 0);
  constant.sampleDurationTicks = 400400;  // 100 samples over 16.683 s
  // For variable deltas the rate is the sample count over the samples' total duration, about
  // 5.994, and the 3 passed in is not used.
  EXPECT_DOUBLE_EQ(mp4FrameRate(constant, 3), 100 / (400400.0 / 24000));

  EXPECT_EQ(mp4RoundedDurationMilliseconds(1.0005), 1001);
  // Half a millisecond rounds up at 1000.5, but 16777216.5 comes out as 16777216. That is 2 to the
  // power 24, a size at which a single-precision float can no longer hold a half.
  EXPECT_EQ(mp4RoundedDurationMilliseconds(16777.2165), 16777216);
}

}  // namespace
}  // namespace pomex::darodirar::analyser
