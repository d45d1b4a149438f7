/*
 * Checks the reading of DVD information files at three levels: the attribute decoders on bytes
 * written by hand, the title and chain tables on images from the IFO builder, and the whole parse
 * on files in a temporary folder. One shared title set with chains of 60 s and 40 s feeds many of
 * the cases, so its numbers return as 100 s, 2500 frames and two menus. Damage is made by
 * overwriting bytes of a built image, by cutting it short or by leaving out its backup. The last
 * tests send a file through the full analysis and the JSON report.
 */
#include "darodirar/analyser/container/dvd/dvd_ifo.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <algorithm>
#include <filesystem>
#include <random>

#include <nlohmann/json.hpp>

#include "darodirar/analyser/analyze.h"
#include "darodirar/analyser/container/dvd/dvd_declared.h"
#include "darodirar/analyser/container/dvd/dvd_declared_streams.h"
#include "darodirar/analyser/container/dvd/dvd_programs.h"
#include "darodirar/analyser/entry.h"
#include "darodirar/analyser/report/display_format.h"
#include "darodirar/analyser/report/seed_editing.h"
#include "testing/ifo_builder.h"
#include "testing/temp_dir.h"

namespace pomex::darodirar::analyser {
namespace {

using testing::IfoCell;
using testing::IfoPart;
using testing::IfoPGC;
using testing::IfoTimeOf;
using testing::VTSSpec;

// Takes ints so that hex and character literals need no casts; each is narrowed to a byte.
std::vector<uint8_t> dvdTestBytes(std::initializer_list<int> v) { return std::vector<uint8_t>(v.begin(), v.end()); }

std::string dvdTestField(const std::vector<Field>& fields, std::string_view label) {
  for (const Field& f : fields)
    if (f.Name == label) return f.Value;
  return "<none>";
}

// Reads the structured value, which can differ from the shown field: a duration is "100000" here
// and "1 min" there.
std::string dvdTestSeed(const Stream& s, std::string_view key) { return canonicalSeedValue(s, key).value_or("<none>"); }

// A chain of cells of the given seconds, one program per cell.
IfoPGC dvdTestChain(const std::vector<int>& cellSeconds, uint8_t entry = 0x81) {
  IfoPGC pgc;
  pgc.entry = entry;
  int total = 0;
  uint32_t sector = 0;
  for (size_t i = 0; i < cellSeconds.size(); ++i) {
    IfoCell c;
    // Splits seconds into the clock form the tables store: 3725 s gives 1 h, 2 min, 5 s.
    c.time = IfoTimeOf(cellSeconds[i] / 3600, cellSeconds[i] / 60 % 60, cellSeconds[i] % 60);
    // Each cell covers ten sectors without a gap: the first 0 to 9, the second 10 to 19.
    c.first_sector = sector;
    c.last_vobu_start_sector = sector + 5;
    c.last_sector = sector + 9;
    // Cell and program numbers count from 1, not from 0.
    c.cell_id = uint8_t(i + 1);
    sector += 10;
    total += cellSeconds[i];
    pgc.cells.push_back(c);
    pgc.program_map.push_back(uint8_t(i + 1));
  }
  // The chain's own time must equal the sum of its cells, as titles are measured by one and
  // chapters placed by the other.
  pgc.time = IfoTimeOf(total / 3600, total / 60 % 60, total % 60);
  return pgc;
}

// A PAL 16:9 title set: title 1 of three chapters (10, 20, 30 s), title 2 of one (40 s); two
// audio entries (English AC-3, German DTS) enabled as streams 0 and 1 and one French
// sub-picture enabled as wide stream 0.
VTSSpec dvdTestTitleSet() {
  VTSSpec spec;
  IfoPGC first = dvdTestChain({10, 20, 30});
  // The top bit enables the entry and the low bits of the high byte give the stream number: 0x8000
  // is stream 0, 0x8100 is stream 1.
  first.audio_control[0] = 0x8000;
  first.audio_control[1] = 0x8100;
  first.subpicture_control[0] = 0x80000000;
  IfoPGC second = dvdTestChain({40}, 0x82);
  // Moves the second chain away from sectors 0 to 29 of the first, so that a test can tell their
  // first sectors apart.
  second.cells[0].first_sector = 100;
  second.cells[0].last_vobu_start_sector = 105;
  second.cells[0].last_sector = 109;
  spec.pgcs = {first, second};
  spec.titles = {{IfoPart{1, 1}, IfoPart{1, 2}, IfoPart{1, 3}}, {IfoPart{2, 1}}};
  spec.attributes.video = {0x5C, 0x00};  // Version 2, PAL, 16:9, 720 x 576
  // The top three bits of the first byte select the format (0 is AC-3, 6 is DTS) and the low three
  // bits of the second hold the channels less one. The language letters follow, and byte 5 is the
  // code that yields "Director's comments" for 3.
  spec.attributes.audio = {{0x00, 0x05, 'e', 'n', 0, 0, 0, 0}, {0xC0, 0x01, 'd', 'e', 0, 3, 0, 0}};
  spec.attributes.subpictures = {{0, 0, 'f', 'r', 0, 1}};
  return spec;
}

// GoogleTest builds a new fixture for each test, so files written by one test are not seen by
// another. The name given to write matters: the folder, the extension and a neighbouring .BUP all
// change what the parser reports.
class DVDIfoFiles : public ::testing::Test {
 protected:
  // The string is built from a range, so zero bytes in the image do not end it early. The name may
  // include a folder.
  std::filesystem::path write(std::string_view name, const std::vector<uint8_t>& bytes) {
    return dir.WriteFile(name, std::string(bytes.begin(), bytes.end()));
  }
  // parseDVDVideo on the file; ok false when it refused it.
  bool parse(const std::filesystem::path& path, dvdVideoResult* out, int64_t size = -1) {
    auto opened = mediaFile::Open(path.string(), Context::Background());
    EXPECT_TRUE(opened.has_value());
    if (!opened) return false;
    // Only a negative size is replaced by the real one; 0 is passed on, which lets a test claim an
    // unknown size.
    if (size < 0) size = int64_t(std::filesystem::file_size(path));
    return parseDVDVideo(path.string(), *opened, size, AnalyzeOptions{0.5}, out);
  }
  // The pointers refer into r.streams, so they hold only while r lives and its streams are
  // unchanged. File order is kept.
  std::vector<const Stream*> kind(const dvdVideoResult& r, std::string_view k) {
    std::vector<const Stream*> out;
    for (const Stream& s : r.streams)
      if (s.Kind == k) out.push_back(&s);
    return out;
  }
  testing::TempDir dir;
};

TEST(DVDIfoAttributes, VideoAttributeBits) {
  // The first byte holds version, standard and aspect in two bits each from the top: 0x4C is 01 00
  // 11 00, hence Version 2, NTSC, 16:9. Bits 3 to 5 of the second byte pick the picture size, so
  // 0x18 gives 352 x 288 in PAL. An unknown standard leaves size and rate at 0, and a single byte
  // gives an empty record.
  struct {
    std::vector<uint8_t> bytes;
    std::string version, standard, aspect;
    int width, height;
    double rate;
  } cases[] = {
      {dvdTestBytes({0x4C, 0x00}), "Version 2", "NTSC", "16:9", 720, 480, 29.97},
      {dvdTestBytes({0x5D, 0x18}), "Version 2", "PAL", "16:9", 352, 288, 25},
      {dvdTestBytes({0x10, 0x08}), "Version 1", "PAL", "4:3", 704, 576, 25},
      {dvdTestBytes({0x84, 0x10}), "", "NTSC", "", 352, 480, 29.97},
      {dvdTestBytes({0x20, 0x00}), "Version 1", "", "4:3", 0, 0, 0},
      {dvdTestBytes({0x4C}), "", "", "", 0, 0, 0},
  };
  for (const auto& c : cases) {
    const dvdVideoAttrs v = parseDVDVideoAttrs(c.bytes, 0);
    EXPECT_EQ(v.version, c.version);
    EXPECT_EQ(v.standard, c.standard);
    EXPECT_EQ(v.aspect, c.aspect);
    EXPECT_EQ(v.width, c.width);
    EXPECT_EQ(v.height, c.height);
    EXPECT_DOUBLE_EQ(v.frameRate, c.rate);
  }
}

TEST(DVDIfoAttributes, AudioAndSubpictureEntries) {
  // The second case differs from the first only in the sampling rate bits, and a value other than
  // 0 there gives rate 0. Blank or zero language bytes are trimmed, so two spaces give no code and
  // 'e' with a zero gives "e".
  struct {
    std::vector<uint8_t> entry;
    std::string format, info, profile;
    int channels;
    double rate;
    std::string code, more;
  } cases[] = {
      {dvdTestBytes({0x00, 0x05, 'e', 'n', 0, 0, 0, 0}), "AC-3", "Audio Coding 3", "", 6, 48000, "en", ""},
      {dvdTestBytes({0x00, 0x15, 'e', 'n', 0, 0, 0, 0}), "AC-3", "Audio Coding 3", "", 6, 0, "en", ""},
      {dvdTestBytes({0xC0, 0x01, 'd', 'e', 0, 3, 0, 0}), "DTS", "Digital Theater Systems", "", 2, 48000, "de",
       "Director's comments"},
      {dvdTestBytes({0x60, 0x00, 0, 0, 0, 1, 0, 0}), "MPEG Audio", "MPEG Audio", "Version 2", 1, 48000, "", ""},
      {dvdTestBytes({0x80, 0x01, ' ', ' ', 0, 6, 0, 0}), "PCM", "Linear PCM", "", 2, 48000, "", "Large"},
      {dvdTestBytes({0x20, 0x01, 'e', 0, 0, 2, 0, 0}), "", "", "", 2, 48000, "e", "For visually impaired"},
  };
  for (const auto& c : cases) {
    // A big-endian count of 1 followed by the entry, so the count lies at offset 0 and the first
    // entry at offset 2.
    std::vector<uint8_t> data = {0, 1};
    data.insert(data.end(), c.entry.begin(), c.entry.end());
    const std::vector<dvdAudioAttrs> got = parseDVDAudioAttrs(data, 0, 2);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].Format, c.format);
    EXPECT_EQ(got[0].FormatInfo, c.info);
    EXPECT_EQ(got[0].FormatProfile, c.profile);
    EXPECT_EQ(got[0].Channels, c.channels);
    EXPECT_DOUBLE_EQ(got[0].SampleRate, c.rate);
    EXPECT_EQ(got[0].LanguageCode, c.code);
    EXPECT_EQ(got[0].LanguageMore, c.more);
    EXPECT_EQ(got[0].StreamID, 0);
  }
  // English is named; a count beyond the data gives the entries that fit.
  std::vector<uint8_t> eight = {0, 8};
  // Three entries of 8 bytes follow a count of eight, so the data ends before the count does.
  for (int i = 0; i < 3; ++i) eight.insert(eight.end(), {0x00, 0x01, 'e', 'n', 0, 0, 0, 0});
  const std::vector<dvdAudioAttrs> fit = parseDVDAudioAttrs(eight, 0, 2);
  ASSERT_EQ(fit.size(), 3u);
  EXPECT_EQ(fit[0].Language, "English");
  EXPECT_EQ(fit[2].StreamID, 2);
  // A first entry that starts at the end of the data gives an empty list.
  EXPECT_TRUE(parseDVDAudioAttrs(eight, 0, eight.size()).empty());
  // A damaged count word: the tables hold 8 audio and 32 sub-picture entries at most.
  std::vector<uint8_t> wide(600000, 0);
  // The count becomes 65535. At 8 bytes an entry that needs 524280 bytes, which the 600000 here
  // can hold, so it is the table limit and not the end of the data that stops the reader.
  wide[0] = wide[1] = 0xFF;
  EXPECT_EQ(parseDVDAudioAttrs(wide, 0, 2).size(), 8u);
  EXPECT_EQ(parseDVDSubpicAttrs(wide, 0, 2).size(), 32u);
  // Sub-picture entries take 6 bytes, with the language at bytes 2 and 3 and the code for the
  // extra text at byte 5.
  const std::vector<uint8_t> subs = {0, 2, 0, 0, 'f', 'r', 0, 1, 0, 0, 'd', 'e', 0, 4};
  const std::vector<dvdSubpicAttrs> s = parseDVDSubpicAttrs(subs, 0, 2);
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].LanguageCode, "fr");
  EXPECT_EQ(s[0].LanguageMore, "Normal");
  EXPECT_EQ(s[1].LanguageMore, "Alternate director's comments");
  EXPECT_EQ(s[1].StreamID, 1);
}

TEST(DVDIfoAttributes, NamesAndTimes) {
  // Input in any case gives an upper-case name. The manager and a backup file have no title-set
  // source.
  EXPECT_EQ(dvdTitleSetSource("vts_03_0.ifo"), "VTS_03_1.VOB");
  EXPECT_EQ(dvdTitleSetSource("VIDEO_TS.IFO"), "");
  EXPECT_EQ(dvdTitleSetSource("VTS_03_0.BUP"), "");
  // The digits are packed decimal and a second has 90000 ticks, so 01:30:00 is 486000000. The top
  // two bits of the last byte give the frame rate and the rest the frames: 0xD2 is 12 frames at
  // 30, adding 36000, and 0x52 is 12 frames at 25, adding 43200. With rate bits 0 the frames are
  // ignored, and fewer than four bytes give 0.
  EXPECT_EQ(dvdTimeToTicks(dvdTestBytes({0x01, 0x30, 0x00, 0xD2})), 486036000);
  EXPECT_EQ(dvdTimeToTicks(dvdTestBytes({0x01, 0x30, 0x00, 0x52})), 486043200);
  EXPECT_EQ(dvdTimeToTicks(dvdTestBytes({0x01, 0x30, 0x00, 0x12})), 486000000);
  EXPECT_EQ(dvdTimeToTicks(dvdTestBytes({0x01, 0x30, 0x00})), 0);
  EXPECT_EQ(formatDVDDuration(60), "1 min");
  EXPECT_EQ(formatDVDDuration(3600), "1 h 0 min");
  // Seconds are cut off, not rounded, once the time reaches hours.
  EXPECT_EQ(formatDVDDuration(7199.9), "1 h 59 min");
  EXPECT_EQ(formatDVDDuration(59.5), formatDuration(59.5));
  EXPECT_EQ(formatDVDDuration(45.12), "45 s 120 ms");
  EXPECT_EQ(formatDVDDuration(0), "");
  EXPECT_EQ(formatDVDFrameRate(29.97), "29.970 (29970/1000) FPS");
  // 3725004 ms is 1 h, 2 min, 5 s and 4 ms; a negative time is held at zero.
  EXPECT_EQ(formatDVDChapterTimeMs(3725004), "01:02:05.004");
  EXPECT_EQ(formatDVDChapterTimeMs(-5), "00:00:00.000");
  EXPECT_EQ(dvdIndexList(3), "0 / 1 / 2");
  EXPECT_EQ(dvdZeroList(2), "0 / 0");
  EXPECT_EQ(dvdIndexList(0), "");
  EXPECT_EQ(dvdMillisecondsText(5400), "5400000");
  // Milliseconds keep a fraction when there is one, without trailing zeros.
  EXPECT_EQ(dvdMillisecondsText(1.5005), "1500.5");
}

TEST(DVDIfoPrograms, KeepsTitlesOfAtLeastHalfTheLongest) {
  VTSSpec spec;
  // With 7200 s as the longest title the limit is 3600 s: the second title meets it exactly and
  // the third, at 3599.96 s, just misses it.
  spec.pgcs = {dvdTestChain({7200}), dvdTestChain({3600}, 0x82), dvdTestChain({3599}, 0x83)};
  spec.pgcs[2].time = IfoTimeOf(0, 59, 59, 24);  // 3,599.96 s
  spec.titles = {{IfoPart{1, 1}}, {IfoPart{2, 1}}, {IfoPart{3, 1}}};
  const std::vector<uint8_t> b = testing::BuildVTSI(spec);
  // The header stores table positions as sector numbers, so they are multiplied by 2048 to become
  // byte offsets: t for the title table, p for the chain table.
  const int64_t t = int64_t(dvdU32(b, 0xC8)) * 2048, p = int64_t(dvdU32(b, 0xCC)) * 2048;
  const dvdPrograms got = parseDVDPrograms(b, t, p);
  ASSERT_EQ(got.titles.size(), 2u);
  EXPECT_DOUBLE_EQ(got.total, 10800);
  // A title whose chain is no entry chain is dropped.
  spec.pgcs[0].entry = 0x01;
  const std::vector<uint8_t> noEntry = testing::BuildVTSI(spec);
  // Without the 7200 s title the longest is 3600 s and the limit falls to 1800 s, so the third
  // title is now kept: 3600 + 3599.96 = 7199.96. The offsets of the first image are used again,
  // which relies on the entry byte not moving the tables.
  EXPECT_EQ(parseDVDPrograms(noEntry, t, p).titles.size(), 2u);
  EXPECT_NEAR(parseDVDPrograms(noEntry, t, p).total, 7199.96, 1e-9);
}

TEST(DVDIfoPrograms, ChaptersTimelineAndStreamControls) {
  const std::vector<uint8_t> b = testing::BuildVTSI(dvdTestTitleSet());
  const int64_t t = int64_t(dvdU32(b, 0xC8)) * 2048, p = int64_t(dvdU32(b, 0xCC)) * 2048;
  const dvdPrograms got = parseDVDPrograms(b, t, p);
  ASSERT_EQ(got.titles.size(), 2u);
  // Chapter starts are the running sum of the cells before them, in milliseconds: 0, 10 s, then 10
  // + 20 s.
  EXPECT_EQ(got.titles[0].chapters, (std::vector<int64_t>{0, 10000, 30000}));
  EXPECT_DOUBLE_EQ(got.titles[0].duration, 60);
  EXPECT_EQ(got.titles[1].firstSector, 100u);
  const std::vector<dvdPGCTimelineEntry> line = dvdPGCTimeline(b, p);
  ASSERT_EQ(line.size(), 2u);
  EXPECT_EQ(line[1].pos, 1);
  // A title's delay is the time of the chains before its own, so the second one starts after the
  // first chain's 60 s.
  EXPECT_EQ(dvdProgramStartDelays(b, p, got.titles), (std::vector<double>{0, 60}));

  dvdVideoAttrs wide;
  wide.aspect = "16:9";
  std::vector<dvdAudioAttrs> four(4);
  four[0].Format = four[1].Format = "AC-3";
  VTSSpec spec = dvdTestTitleSet();
  // Only entries 2 and 3 are enabled, as streams 0 and 1. Entries 0 and 1 are still expected to
  // get 0 and 1 while four entries are declared; with five declared, entry 0 gets -1.
  spec.pgcs[0].audio_control = {0, 0, 0x8000, 0x8100};
  // After the enable bit, the four bytes number the stream for 4:3, wide, letterbox and pan-scan.
  // 0x81020304 therefore gives 1, 2, 3 and 4, and a 16:9 picture selects 2.
  spec.pgcs[0].subpicture_control[0] = 0x81020304;
  spec.pgcs[0].subpicture_control[1] = 0x85060708;
  const std::vector<uint8_t> c = testing::BuildVTSI(spec);
  const dvdStreamControls ctl = applyDVDPGCStreamControls(c, t, p, four, wide, std::vector<dvdSubpicAttrs>(2));
  ASSERT_TRUE(ctl.read);
  EXPECT_EQ(ctl.audio[0].StreamID, 0);
  EXPECT_EQ(ctl.audio[1].StreamID, 1);
  EXPECT_EQ(ctl.audio[2].StreamID, 0);
  EXPECT_EQ(ctl.audio[3].StreamID, 1);
  EXPECT_EQ(ctl.subs[0].StreamID, 2);
  EXPECT_EQ(ctl.subs[1].StreamID, 6);
  EXPECT_EQ(ctl.lists.audio, "0 / 1");
  EXPECT_EQ(ctl.lists.subs43, "1 / 5");
  EXPECT_EQ(ctl.lists.subsWide, "2 / 6");
  EXPECT_EQ(ctl.lists.subsPanScan, "4 / 8");
  std::vector<dvdAudioAttrs> five(5);
  five[0].Format = "AC-3";
  EXPECT_EQ(applyDVDPGCStreamControls(c, t, p, five, wide, {}).audio[0].StreamID, -1);
  // Without a 16:9 aspect the second sub-picture gets 0, neither its wide number 6 nor its 4:3
  // number 5.
  EXPECT_EQ(applyDVDPGCStreamControls(c, t, p, four, dvdVideoAttrs{}, std::vector<dvdSubpicAttrs>(2)).subs[1].StreamID,
            0);
}

TEST(DVDIfoPrograms, TimelineStopsAtTheChainCount) {
  // The table claims one chain although a second pointer and chain follow: the walk must not
  // take the bytes past the count for chains.
  std::vector<uint8_t> b = testing::BuildVTSI(dvdTestTitleSet());
  const int64_t p = int64_t(dvdU32(b, 0xCC)) * 2048;
  ASSERT_EQ(dvdPGCTimeline(b, p).size(), 2u);
  // The count is a big-endian word at the start of the table, so its low byte alone turns 2 into
  // 1.
  b[size_t(p) + 1] = 1;
  EXPECT_EQ(dvdPGCTimeline(b, p).size(), 1u);
  // And at the table's declared end.
  b[size_t(p) + 1] = 200;
  // This field is the offset of the table's last byte, so the size is end + 1. Less the 8-byte
  // header and divided by 8 bytes a pointer, it bounds the number of chains.
  const uint32_t end = dvdU32(b, size_t(p) + 4);
  EXPECT_LE(dvdPGCTimeline(b, p).size(), size_t((end + 1 - 8) / 8));
}

TEST_F(DVDIfoFiles, TitleSetOutsideVideoTSIsReportedFromItsAttributes) {
  const auto path = write("VTS_01_0.IFO", testing::BuildVTSI(dvdTestTitleSet()));
  dvdVideoResult r;
  ASSERT_TRUE(parse(path, &r));
  EXPECT_EQ(r.general.front(), (Field{"Format profile", "Program"}));
  EXPECT_EQ(dvdTestField(r.general, "Duration"), "1 min");  // 60 + 40 s
  EXPECT_DOUBLE_EQ(r.container.DurationSeconds, 100);
  EXPECT_EQ(dvdTestField(r.general, "Frame rate"), "25.000 FPS");
  EXPECT_EQ(r.facts.Canonical("FileExtension"), "IFO");
  // 100 s at 25 frames a second.
  EXPECT_EQ(r.facts.Canonical("FrameCount"), "2500");
  ASSERT_EQ(kind(r, "Video").size(), 1u);
  const Stream& v = *kind(r, "Video")[0];
  EXPECT_EQ(dvdTestSeed(v, "Width"), "720");
  EXPECT_EQ(dvdTestSeed(v, "DisplayAspectRatio"), "1.778");
  // The display aspect divided by the stored one: 1.778 / (720 / 576) = 1.422.
  EXPECT_EQ(dvdTestSeed(v, "PixelAspectRatio"), "1.422");
  EXPECT_EQ(dvdTestSeed(v, "FrameRate_Num"), "25");
  EXPECT_EQ(dvdTestSeed(v, "FrameCount"), "2500");
  EXPECT_EQ(dvdTestSeed(v, "Duration"), "100000");
  const auto audio = kind(r, "Audio");
  ASSERT_EQ(audio.size(), 2u);
  // 189 is private stream 1, and AC-3 stream 0 is its substream 128.
  EXPECT_EQ(dvdTestSeed(*audio[0], "ID"), "189-128");
  EXPECT_EQ(dvdTestSeed(*audio[0], "Language"), "en");
  // 48000 samples a second for 100 s.
  EXPECT_EQ(dvdTestSeed(*audio[0], "SamplingCount"), "4800000");
  // A declared DTS stream shows its plain stream number, without a substream base.
  EXPECT_EQ(dvdTestSeed(*audio[1], "ID"), "189-1");
  EXPECT_EQ(dvdTestSeed(*audio[1], "Language_More"), "Director's comments");
  const auto text = kind(r, "Text");
  ASSERT_EQ(text.size(), 1u);
  EXPECT_EQ(dvdTestSeed(*text[0], "ID"), "189-32");
  EXPECT_EQ(dvdTestSeed(*text[0], "Language"), "fr");
  const auto menus = kind(r, "Menu");
  ASSERT_EQ(menus.size(), 2u);
  EXPECT_EQ(dvdTestField(menus[0]->Fields, "00:00:10.000"), "Chapter 2");
  // Each menu counts the frames of its own title: 60 s at 25.
  EXPECT_EQ(dvdTestSeed(*menus[0], "FrameCount"), "1500");
  EXPECT_EQ(dvdTestField(menus[1]->Fields, "Delay"), "1 min 0 s");
  EXPECT_EQ(dvdTestField(menus[1]->Fields, "List (Subtitles 4/3)"), "0");
  EXPECT_TRUE(menus[0]->JSONSkipStreamOrder);
}

TEST_F(DVDIfoFiles, ShortForeignAndOversizedFilesAreRefused) {
  // 518 bytes is the shortest file accepted, so the same content is tried at that length and one
  // byte below it.
  std::vector<uint8_t> b(518, 0);
  std::copy_n("DVDVIDEO-VTS", 12, b.begin());
  dvdVideoResult r;
  EXPECT_TRUE(parse(write("ok.ifo", b), &r));
  b.resize(517);
  EXPECT_FALSE(parse(write("short.ifo", b), &r));
  // The record still held the result of the accepted file, so this shows that a refusal clears it.
  EXPECT_TRUE(r.streams.empty() && r.general.empty());
  b.resize(4096);
  // Long enough this time, so only the signature can cause the refusal.
  std::copy_n("DVDVIDEO-XYZ", 12, b.begin());
  EXPECT_FALSE(parse(write("foreign.ifo", b), &r));
  // A file claiming more than the cap is not read at all.
  std::copy_n("DVDVIDEO-VTS", 12, b.begin());
  const auto big = write("big.ifo", b);
  std::filesystem::resize_file(big, uint64_t(kMaxDVDInfoFileBytes) + 1);
  EXPECT_FALSE(parse(big, &r));
  // A size of 0 means reading to the end of the file, and the cap must hold on that path too.
  EXPECT_FALSE(parse(big, &r, 0));
}

TEST_F(DVDIfoFiles, ManagerDeclaresMenuStreamsWithoutIDs) {
  testing::VMGSpec spec;
  spec.menu_attributes.video = {0x4C, 0x00};
  spec.menu_attributes.audio = {{0x00, 0x01, 'e', 'n', 0, 0, 0, 0}};
  spec.menu_attributes.subpictures = {{0, 0, 'e', 'n', 0, 0}};
  dvdVideoResult r;
  ASSERT_TRUE(parse(write("VIDEO_TS.IFO", testing::BuildVMGI(spec)), &r));
  EXPECT_EQ(r.general.front(), (Field{"Format profile", "Menu"}));
  EXPECT_EQ(dvdTestField(r.general, "Frame rate"), "29.970 FPS");
  // One video, one audio and one sub-picture stream. A manager has no titles, hence no menu
  // streams.
  ASSERT_EQ(r.streams.size(), 3u);
  EXPECT_TRUE(kind(r, "Menu").empty());
  EXPECT_EQ(dvdTestField(r.streams[1].Fields, "ID"), "<none>");
  EXPECT_EQ(dvdTestSeed(r.streams[1], "ID"), "<none>");
  // NTSC this time: 1.778 / (720 / 480) = 1.185.
  EXPECT_EQ(dvdTestSeed(r.streams[0], "PixelAspectRatio"), "1.185");
}

TEST_F(DVDIfoFiles, BackupFileCarriesTheConformanceNote) {
  dvdVideoResult r;
  ASSERT_TRUE(parse(write("VIDEO_TS/VTS_01_0.BUP", testing::BuildVTSI(dvdTestTitleSet())), &r));
  EXPECT_EQ(r.general.front(), (Field{"Format profile", "Program"}));
  EXPECT_EQ(r.facts.Canonical("FileExtension"), "BUP");
  EXPECT_EQ(dvdTestField(r.general, "FileExtension_Invalid"), "ifo");
  EXPECT_EQ(dvdTestField(r.general, " General compliance"),
            "File name extension is not expected for this file format (actual BUP, expected ifo)");
  ASSERT_TRUE(r.extra.has_value());
  // The order of the members is checked as well: the warnings come second.
  ASSERT_EQ(r.extra->Object.size(), 2u);
  EXPECT_EQ(r.extra->Object[1].Key, "ConformanceWarnings");
  EXPECT_EQ(r.extra->Object[1].Value.Kind, structuredNodeArray);
}

TEST_F(DVDIfoFiles, DamagedTitleTablesAreReadFromTheBackup) {
  std::vector<uint8_t> good = testing::BuildVTSI(dvdTestTitleSet());
  std::vector<uint8_t> damaged = good;
  // Only the sector of the title table and one audio entry are damaged; the signature and the
  // table pointers stay intact.
  const size_t t = size_t(dvdU32(good, 0xC8)) * 2048;
  std::fill(damaged.begin() + long(t), damaged.begin() + long(t) + 2048, 0xFF);  // title table garbage
  std::fill(damaged.begin() + 0x204, damaged.begin() + 0x20C, 0);                // first audio entry blank
  // The backup must lie in the same folder, under the same base name, before the file is parsed.
  write("set/VTS_01_0.BUP", good);
  dvdVideoResult r;
  ASSERT_TRUE(parse(write("set/VTS_01_0.IFO", damaged), &r));
  EXPECT_DOUBLE_EQ(r.container.DurationSeconds, 100);
  EXPECT_EQ(kind(r, "Menu").size(), 2u);
  ASSERT_EQ(kind(r, "Audio").size(), 2u);
  // The blanked entry would decode to no channels' worth of language, so the second check of
  // interest is that both entries survive the merge with the backup.
  EXPECT_EQ(dvdTestSeed(*kind(r, "Audio")[0], "Format"), "AC-3");

  // Without a backup the same file still reports its declared streams, without titles.
  dvdVideoResult alone;
  // The separate folder keeps the backup written above out of reach.
  ASSERT_TRUE(parse(write("alone/VTS_01_0.IFO", damaged), &alone));
  EXPECT_DOUBLE_EQ(alone.container.DurationSeconds, 0);
  EXPECT_TRUE(kind(alone, "Menu").empty());
  EXPECT_EQ(dvdTestField(alone.general, "Duration"), "<none>");
}

// A damaged count word in the file and its backup: the streams keep to the tables' 8 and 32.
TEST_F(DVDIfoFiles, DamagedStreamCountsKeepToTheTables) {
  std::vector<uint8_t> b = testing::BuildVTSI(dvdTestTitleSet());
  // 65535 entries of 8 bytes would end at about 524800, so at 530000 bytes the file's length
  // cannot be what limits the count.
  b.resize(std::max<size_t>(b.size(), 530000));
  for (size_t at : {size_t(0x202), size_t(0x254), size_t(0x100), size_t(0x154)}) b[at] = b[at + 1] = 0xFF;
  write("wide/VTS_01_0.BUP", b);
  dvdVideoResult r;
  ASSERT_TRUE(parse(write("wide/VTS_01_0.IFO", b), &r));
  EXPECT_LE(kind(r, "Audio").size(), 8u);
  EXPECT_LE(kind(r, "Text").size(), 32u);
}

TEST_F(DVDIfoFiles, TitleSetInVideoTSWithoutVOBsFallsBackToDeclaredStreams) {
  dvdVideoResult r;
  ASSERT_TRUE(parse(write("VIDEO_TS/VTS_01_0.IFO", testing::BuildVTSI(dvdTestTitleSet())), &r));
  EXPECT_EQ(r.general.front(), (Field{"Format profile", "Program"}));
  EXPECT_EQ(kind(r, "Audio").size(), 2u);
  // A Source would name a VOB that was measured, and there is none here.
  EXPECT_EQ(dvdTestField(kind(r, "Menu")[0]->Fields, "Source"), "<none>");
}

TEST_F(DVDIfoFiles, CorruptedTablesNeverCrash) {
  const std::vector<uint8_t> good = testing::BuildVTSI(dvdTestTitleSet());
  // Past faults seed the run as well: count words that name far more streams than the tables
  // hold, and part-of-title tables whose lists overlap, run backwards or fill the format's counts.
  std::vector<uint8_t> wide = good;
  wide[0x202] = wide[0x203] = wide[0x254] = wide[0x255] = 0xFF;
  using testing::IfoTitleOrder;
  const std::vector<std::vector<uint8_t>> seeds = {
      good,
      wide,
      testing::BuildVTSI(testing::IfoTitleSetOfShape({IfoTitleOrder::Overlapping, 2048, 4, 1, 4})),
      testing::BuildVTSI(testing::IfoTitleSetOfShape({IfoTitleOrder::Descending, 512, 4, 4, 4})),
  };
  // 99 titles of 999 chapters: each report is large, so this seed takes one round in 100.
  const std::vector<uint8_t> maximal =
      testing::BuildVTSI(testing::IfoTitleSetOfShape({IfoTitleOrder::Ascending, 99, 999, 1, 255}));
  const char* env = std::getenv("POMEX_DISC_MUTATIONS");  // tools/disc-mutations.sh asks for more
  // A missing variable, or one that is not a positive number, gives 300 rounds.
  const int rounds = env && std::atoi(env) > 0 ? std::atoi(env) : 300;
  // The fixed seed makes each run repeat the same damage, so a failing round number can be run
  // again.
  std::mt19937 rng(40);
  for (int round = 0; round < rounds; ++round) {
    std::vector<uint8_t> b = round % 100 == 99 ? maximal : seeds[size_t(round) % seeds.size()];
    const int flips = 1 + int(rng() % 64);
    // Damage starts at 0xC8, the first table pointer, so the signature survives and the parser
    // goes on to read the tables.
    for (int i = 0; i < flips; ++i) b[0x0C8 + rng() % (b.size() - 0x0C8)] = uint8_t(rng());
    // The cut never goes below 518 bytes, since a shorter file would be refused and the check for
    // true would fail. As there are four seeds and every third round is cut, each seed gets its
    // turn.
    if (round % 3 == 0) b.resize(518 + rng() % (b.size() - 518));
    dvdVideoResult r;
    EXPECT_TRUE(parse(write("fuzz.ifo", b), &r)) << round;
  }
}

// A crafted part-of-title table gives at most 99 titles of at most 999 chapters, and no more
// chapters in all than the table holds parts.
TEST_F(DVDIfoFiles, CraftedTitleTablesKeepToTheFile) {
  using testing::IfoTitleOrder;
  // 600 declared titles are cut to 99. In descending order each keeps its 4 chapters, giving 396;
  // in the overlapping table 50 titles take 8 each, giving 400.
  struct Case {
    const char* name;
    testing::IfoTitleTableShape shape;
    size_t menus, chapters;
  } cases[] = {
      // The even titles of the first 99 each take their own list and the unpointed one after it.
      {"overlapping", {IfoTitleOrder::Overlapping, 600, 4, 1, 4}, 50, 400},
      {"descending", {IfoTitleOrder::Descending, 600, 4, 1, 4}, 99, 396},
      {"at the bounds", {IfoTitleOrder::Ascending, 99, 999, 99, 255}, 99, 99 * 999},
  };
  for (const Case& c : cases) {
    dvdVideoResult r;
    ASSERT_TRUE(parse(write("VTS_01_0.IFO", testing::BuildVTSI(testing::IfoTitleSetOfShape(c.shape))), &r)) << c.name;
    const std::vector<const Stream*> menus = kind(r, "Menu");
    size_t chapters = 0, longest = 0;
    for (const Stream* m : menus) {
      // Chapter fields are labelled by their time, so they are recognised by their value.
      const size_t n = size_t(std::count_if(m->Fields.begin(), m->Fields.end(),
                                            [](const Field& f) { return f.Value.starts_with("Chapter "); }));
      chapters += n;
      longest = std::max(longest, n);
    }
    EXPECT_EQ(menus.size(), c.menus) << c.name;
    EXPECT_EQ(chapters, c.chapters) << c.name;
    EXPECT_LE(longest, 999u) << c.name;
  }
}

// Chapters at one time keep a key each in the JSON report.
TEST_F(DVDIfoFiles, ChaptersAtOneTimeKeepTheirKeysInJSON) {
  VTSSpec spec = dvdTestTitleSet();
  // The first two parts name the same program, so both chapters start at 0 and would share one
  // key.
  spec.titles = {{IfoPart{1, 1}, IfoPart{1, 1}, IfoPart{1, 2}}};
  auto report =
      AnalyzeFileWithOptions(Context::Background(), write("VTS_01_0.IFO", testing::BuildVTSI(spec)).string(), {});
  ASSERT_TRUE(report.has_value()) << report.error().Message();
  auto text = RenderWithOptions({*report}, "JSON", "");
  ASSERT_TRUE(text.has_value());
  // The ordered type keeps the keys as written; the plain one would sort them and hide a wrong
  // order.
  const nlohmann::ordered_json doc = nlohmann::ordered_json::parse(*text);
  std::vector<std::string> keys;
  for (const auto& track : doc["media"]["track"]) {
    if (track["@type"] != "Menu") continue;
    for (const auto& [key, value] : track["extra"].items()) {
      // Chapter keys begin with an underscore, which separates them from the other members of
      // extra.
      if (key.starts_with("_")) keys.push_back(key + "=" + value.get<std::string>());
    }
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"_00_00_00_000=Chapter 1", "_00_00_00_000_1=Chapter 2",
                                            "_00_00_10_000=Chapter 3"}));
}

TEST_F(DVDIfoFiles, DriverReportsTheInformationFile) {
  const auto path = write("VTS_01_0.IFO", testing::BuildVTSI(dvdTestTitleSet()));
  auto report = AnalyzeFileWithOptions(Context::Background(), path.string(), {});
  ASSERT_TRUE(report.has_value()) << report.error().Message();
  EXPECT_EQ(dvdTestField(report->General.Fields, "Format"), "DVD Video");
  EXPECT_EQ(dvdTestField(report->General.Fields, "Format profile"), "Program");
  EXPECT_EQ(dvdTestSeed(report->General, "Duration"), "100000");
  EXPECT_EQ(dvdTestSeed(report->General, "FrameRate"), "25.000");
  EXPECT_EQ(dvdTestSeed(report->General, "OverallBitRate_Mode"), "Variable");
  // One video, two audio, one sub-picture and two menu streams.
  EXPECT_EQ(report->Streams.size(), 6u);
  // A file the parser refuses keeps only the General stream.
  auto bad = AnalyzeFileWithOptions(Context::Background(), write("bad.IFO", std::vector<uint8_t>(600, 1)).string(), {});
  ASSERT_TRUE(bad.has_value());
  EXPECT_TRUE(bad->Streams.empty());
}

}  // namespace
}  // namespace pomex::darodirar::analyser
