// The MP4 box walk on files built box by box: header bounds, moov placement and size limits, the
// track records and their tables.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "darodirar/analyser/container/mp4/mp4.h"
#include "darodirar/analyser/container/mp4/mp4_box.h"
#include "darodirar/analyser/container/mp4/mp4_format.h"
#include "darodirar/analyser/container/mp4/mp4_fragments.h"
#include "darodirar/analyser/container/mp4/mp4_meta.h"
#include "darodirar/analyser/container/mp4/mp4_sample_tables.h"
#include "darodirar/analyser/container/mp4/mp4_udta.h"
#include "darodirar/analyser/media_file.h"
#include "testing/bmff_writer.h"
#include "testing/temp_dir.h"

namespace pomex::darodirar::analyser {
namespace {

using testing::BmffWriter;

std::span<const uint8_t> mp4BoxBytes(const BmffWriter& w) { return w.bytes(); }

// With no brands the payload is just the major brand and minor version, 8 bytes, and the whole box
// is 16.
BmffWriter mp4Ftyp(std::string_view major, std::initializer_list<std::string_view> brands) {
  BmffWriter w;
  w.Box("ftyp", [&](BmffWriter& b) {
    b.FourCC(major).U32(0x200);
    for (const auto brand : brands) b.FourCC(brand);
  });
  return w;
}

// Version 0 layout: creation time 100, modification time 200, then timescale and duration. The box
// is 12 + 16 + 80 = 108 bytes long, a number the moov size test relies on.
void mp4Mvhd(BmffWriter& b, uint32_t timescale, uint32_t duration) {
  b.FullBox("mvhd", 0, 0, [&](BmffWriter& c) { c.U32(100).U32(200).U32(timescale).U32(duration).Zeros(80); });
}

// Flags 3 include the enabled bit, which the track record reports as Default. After the duration
// come 8 reserved bytes, layer 0 and alternate group 7; the 48 zeros stand for volume, matrix and
// picture size.
void mp4Tkhd(BmffWriter& b, uint32_t id, uint32_t duration, uint32_t flags = 3) {
  b.FullBox("tkhd", 0, flags,
            [&](BmffWriter& c) { c.U32(10).U32(20).U32(id).U32(0).U32(duration).Zeros(8).U16(0).U16(7).Zeros(48); });
}

void mp4Hdlr(BmffWriter& b, std::string_view handler, std::string_view name) {
  b.FullBox("hdlr", 0, 0, [&](BmffWriter& c) { c.U32(0).FourCC(handler).Zeros(12).Text(name).U8(0); });
}

// The default language 0x55C4 packs three 5-bit letters: 21, 14 and 4, which read as "und".
void mp4Mdhd(BmffWriter& b, uint32_t timescale, uint32_t duration, uint16_t language = 0x55C4) {
  b.FullBox("mdhd", 0, 0, [&](BmffWriter& c) { c.U32(0).U32(0).U32(timescale).U32(duration).U16(language).U16(0); });
}

// A trak of handler type with an mdhd and, when entry is not empty, a one-entry stsd.
void mp4Trak(BmffWriter& b, uint32_t id, std::string_view handler, std::string_view entry = {}) {
  b.Box("trak", [&](BmffWriter& t) {
    // 5000 movie ticks and the 450000 media ticks at 90000 below both mean 5 seconds when the
    // movie timescale is 1000.
    mp4Tkhd(t, id, 5000);
    t.Box("mdia", [&](BmffWriter& m) {
      mp4Mdhd(m, 90000, 450000);
      mp4Hdlr(m, handler, "Handler");
      if (entry.empty()) return;
      m.Box("minf", [&](BmffWriter& i) {
        i.Box("stbl", [&](BmffWriter& s) {
          // The entry holds eight zero bytes and nothing else, so a format expected from it can
          // rest only on its four-byte type.
          s.FullBox("stsd", 0, 0, [&](BmffWriter& d) { d.U32(1).Box(entry, [](BmffWriter& e) { e.Zeros(8); }); });
        });
      });
    });
  });
}

// Each test has its own temporary directory. Files go through one fixed name there, so a second
// Write or Parse in the same test replaces the first file.
class Mp4BoxWalk : public ::testing::Test {
 protected:
  std::filesystem::path Write(const BmffWriter& w, uint64_t padTo = 0) {
    const auto path = dir_.Join("f.mp4");
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(w.bytes().data()), static_cast<std::streamsize>(w.size()));
    }
    // The scope above has closed the stream by now, so the written bytes are in the file before it
    // grows. The added part reads as zeros, which lets a test declare a large box without building
    // it in memory.
    if (padTo > w.size()) std::filesystem::resize_file(path, padTo);
    return path;
  }
  // Two kinds of failure are kept apart: a read error fails the test here, while a file with no
  // usable movie comes back as nullopt for the caller to check.
  std::optional<MP4Info> Parse(const BmffWriter& w, uint64_t padTo = 0) {
    const auto path = Write(w, padTo);
    auto file = mediaFile::Open(path.string(), Context::Background());
    EXPECT_TRUE(file.has_value());
    auto size = file->Size();
    auto info = ParseMP4(*file, *size);
    EXPECT_TRUE(info.has_value());
    return *info;
  }
  testing::TempDir dir_;
};

TEST(Mp4BoxHeader, BoundsOfSizes) {
  struct Case {
    const char* name;
    BmffWriter box;
    int64_t size;
    int64_t header;
  };
  // Writes the size fields by hand, because the cases need sizes that disagree with the bytes
  // present.
  const auto raw = [](uint32_t size32, std::optional<uint64_t> size64, size_t pad) {
    BmffWriter w;
    w.U32(size32).FourCC("free");
    if (size64) w.U64(*size64);
    w.Zeros(pad);
    return w;
  };
  // The bounds come from the bytes written. The 64-bit boxes are 16 + 8 = 24 bytes long, so 24
  // fits, 25 runs past the end and 15 is less than the header itself. The 32-bit box of 12 bytes
  // rejects 13 in the same way, and 0 stretches over all 8 + 20 = 28 bytes.
  const Case cases[] = {
      {"32-bit", raw(12, {}, 4), 12, 8},
      {"size 0 runs to the end", raw(0, {}, 20), 28, 8},
      {"64-bit", raw(1, 24, 8), 24, 16},
      {"64-bit below 16", raw(1, 15, 8), 0, 0},
      {"64-bit past the end", raw(1, 25, 8), 0, 0},
      {"32-bit of 7", raw(7, {}, 4), 0, 0},
      {"32-bit of 2", raw(2, {}, 4), 0, 0},
      {"32-bit past the end", raw(13, {}, 4), 0, 0},
  };
  for (const auto& c : cases) {
    const mp4BoxHeader h = readMP4BoxHeaderFrom(mp4BoxBytes(c.box), 0);
    EXPECT_EQ(h.size, c.size) << c.name;
    EXPECT_EQ(h.headerSize, c.header) << c.name;
  }
}

TEST_F(Mp4BoxWalk, TrackRecordsFromTheMovie) {
  BmffWriter w = mp4Ftyp("isom", {"isom", "iso2", "avc1", "mp41"});
  w.Box("moov", [](BmffWriter& m) {
    mp4Mvhd(m, 1000, 5000);
    mp4Trak(m, 1, "vide");
    // Its sample entry has a known type, so it is the hint handler that keeps this track out of
    // the result.
    mp4Trak(m, 2, "hint", "avc1");
    mp4Trak(m, 3, "soun", "mp4a");
  });
  const auto info = Parse(w);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->General,
            (std::vector<Field>{{"Format profile", "Base Media"}, {"Codec ID", "isom (isom/iso2/avc1/mp41)"}}));
  EXPECT_DOUBLE_EQ(info->Container.DurationSeconds, 5.0);
  EXPECT_EQ(info->MovieTimescale, 1000u);
  EXPECT_EQ(info->MovieCreationTime, 100u);
  ASSERT_EQ(info->Tracks.size(), 2u);  // the hint track is not reported
  const MP4Track& video = info->Tracks[0];
  EXPECT_EQ(video.ID, 1u);
  EXPECT_EQ(video.Kind, "Video");
  EXPECT_EQ(video.Format, "Video");  // no minf: the kind names the format
  EXPECT_EQ(video.LanguageCode, "und");
  EXPECT_EQ(video.HandlerName, "Handler");
  EXPECT_EQ(video.Timescale, 90000u);
  EXPECT_DOUBLE_EQ(video.DurationSeconds, 5.0);
  EXPECT_EQ(video.trackDurationTicks, 5000u);
  EXPECT_EQ(video.movieTimescale, 1000u);
  EXPECT_EQ(video.AlternateGroup, 7u);
  // Comes from the enabled bit in the flags mp4Tkhd writes by default.
  EXPECT_TRUE(video.Default);
  const MP4Track& audio = info->Tracks[1];
  EXPECT_EQ(audio.ID, 3u);
  EXPECT_EQ(audio.Kind, "Audio");
  EXPECT_EQ(audio.Format, "AAC");
  EXPECT_EQ(audio.sampleEntryType, "mp4a");
}

// Puts the two special size forms in one file: the mdat has a 16-byte header with a 64-bit size,
// and the moov has size 0 and runs to the end of the file. The walk has to step over the first to
// reach the second. The duration is 1200 / 600 = 2 seconds.
TEST_F(Mp4BoxWalk, MoovAfterALargeMdatAndRunningToTheEnd) {
  BmffWriter w = mp4Ftyp("qt  ", {"qt  "});
  w.Box("mdat", [](BmffWriter& d) { d.Zeros(100); }, {.large_size = true});
  w.Box("moov", [](BmffWriter& m) { mp4Mvhd(m, 600, 1200); }, {.to_end = true});
  const auto info = Parse(w);
  ASSERT_TRUE(info);
  // Brands keep their padding spaces, hence the three spaces before the bracket: two from the
  // brand and one separator.
  EXPECT_EQ(info->General, (std::vector<Field>{{"Format profile", "QuickTime"}, {"Codec ID", "qt   (qt  )"}}));
  EXPECT_DOUBLE_EQ(info->Container.DurationSeconds, 2.0);
}

// The first moov has neither a movie header nor a track that is reported, so the parse goes on to
// the second. Fields of each ftyp met on the way add up: mp42 without brands gives only a profile,
// mp41 gives a profile and a codec ID. The last ftyp comes after the accepted moov and adds
// nothing.
TEST_F(Mp4BoxWalk, AnEmptyMoovGivesWayToTheNext) {
  BmffWriter w = mp4Ftyp("mp42", {});
  w.Box("moov", [](BmffWriter& m) { mp4Trak(m, 1, "hint"); });
  w.Append(mp4Ftyp("mp41", {"mp41"}).bytes());
  w.Box("moov", [](BmffWriter& m) { mp4Trak(m, 1, "soun"); });
  w.Append(mp4Ftyp("isom", {}).bytes());
  const auto info = Parse(w);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->General, (std::vector<Field>{{"Format profile", "Base Media / Version 2"},
                                               {"Format profile", "Base Media / Version 1"},
                                               {"Codec ID", "mp41 (mp41)"}}));
  ASSERT_EQ(info->Tracks.size(), 1u);
  // The accepted moov has no mvhd, so the timescale stays 0 in the movie and in its track; one
  // track is enough for it to be accepted.
  EXPECT_EQ(info->MovieTimescale, 0u);
  EXPECT_EQ(info->Tracks[0].movieTimescale, 0u);
}

TEST_F(Mp4BoxWalk, NoUsableMoovFails) {
  BmffWriter w = mp4Ftyp("isom", {});
  w.Box("moov", [](BmffWriter& m) { mp4Trak(m, 1, "hint"); });
  EXPECT_FALSE(Parse(w));
  // The moov here would be usable on its own; it is the box ahead of it that makes the parse fail.
  BmffWriter broken = mp4Ftyp("isom", {});
  broken.U32(5).FourCC("free");  // a size below 8 ends the walk before the moov
  broken.Box("moov", [](BmffWriter& m) { mp4Mvhd(m, 1000, 1000); });
  EXPECT_FALSE(Parse(broken));
}

// Checks both sides of the limit: a payload of exactly 16777216 bytes is read, and one byte more
// ends the parse.
TEST_F(Mp4BoxWalk, MoovOfAtMostSixteenMebibytes) {
  for (const int64_t extra : {0, 1}) {
    BmffWriter w = mp4Ftyp("isom", {});
    const int64_t payload = kMP4MoovMaxBytes + extra;
    // Header written by hand, so the payload can be declared in full while only its mvhd is really
    // written.
    w.U32(static_cast<uint32_t>(payload + 8)).FourCC("moov");
    mp4Mvhd(w, 1000, 3000);
    // Taking off the 108 bytes of the mvhd gives the payload start, 16 + 8 = 24. Adding the
    // payload size makes the file end exactly where the moov does, so the box stays in bounds and
    // only its size decides.
    EXPECT_EQ(Parse(w, w.size() - 108 + static_cast<uint64_t>(payload)).has_value(), extra == 0) << extra;
  }
}

TEST_F(Mp4BoxWalk, HugeFtypIsReadOnlyInPart) {
  // 256 MiB, far above kMP4FtypMaxBytes, yet still within a 32-bit box size.
  constexpr uint64_t kFtypSize = 256ull << 20;
  BmffWriter w;
  w.U32(static_cast<uint32_t>(kFtypSize)).FourCC("ftyp").FourCC("isom").U32(0).FourCC("isom");
  const auto path = dir_.Join("f.mp4");
  BmffWriter moov;
  moov.Box("moov", [](BmffWriter& m) { mp4Mvhd(m, 1000, 1000); });
  {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(w.bytes().data()), static_cast<std::streamsize>(w.size()));
    // Seeking past the end leaves a gap that reads as zeros, so the ftyp gets its declared length
    // without 256 MiB being written.
    out.seekp(static_cast<std::streamoff>(kFtypSize));
    out.write(reinterpret_cast<const char*>(moov.bytes().data()), static_cast<std::streamsize>(moov.size()));
  }
  auto file = mediaFile::Open(path.string(), Context::Background());
  ASSERT_TRUE(file);
  auto info = ParseMP4(*file, static_cast<int64_t>(kFtypSize + moov.size()));
  ASSERT_TRUE(info && *info);
  EXPECT_EQ((*info)->General[0], (Field{"Format profile", "Base Media"}));
  // The brand read is capped at 64 KiB, so the total stays under 1 MiB only if the rest of the
  // ftyp is stepped over.
  EXPECT_LT(file->BytesRead(), 1u << 20);
}

TEST(Mp4Tables, EditList) {
  BmffWriter v0;
  // Entries are duration, media time and rate. The first has media time -1, an empty edit, and
  // adds nothing to the duration; the others add 5000 + 1 movie ticks, 5.001 seconds at 1000. The
  // media time expected is 2002, although the second entry gives 0.
  v0.U32(0).U32(3).U32(1000).U32(0xFFFFFFFF).U32(0x10000).U32(5000).U32(0).U32(0x10000).U32(1).U32(2002).U32(0x10000);
  const mp4Edit e = parseElst(v0.bytes(), 1000);
  EXPECT_DOUBLE_EQ(e.duration, 5.001);
  EXPECT_EQ(e.mediaTime, 2002);
  BmffWriter truncated;
  // Two entries are announced and one is present: the whole one still counts, 4000 / 1000 = 4
  // seconds.
  truncated.U32(0).U32(2).U32(4000).U32(0).U32(0x10000).U32(4000);
  EXPECT_DOUBLE_EQ(parseElst(truncated.bytes(), 1000).duration, 4.0);
  BmffWriter v1;
  // Version 1 widens the duration and the media time to 64 bits each; the rate stays at 4 bytes.
  v1.U32(0x01000000).U32(1).U64(3000).U64(1024).U32(0x10000);
  EXPECT_EQ(parseElst(v1.bytes(), 1000).mediaTime, 1024);
  // A movie timescale of 0 has to give 0 seconds, not a division by zero.
  EXPECT_DOUBLE_EQ(parseElst(v1.bytes(), 0).duration, 0.0);
}

TEST(Mp4Tables, TrackHeader) {
  BmffWriter v0;
  // The payload stops after the alternate group, at 36 bytes, and is still accepted. A duration of
  // all ones means unknown and reads as 0, and flags of 0 leave the track not enabled.
  v0.U32(0).U32(1).U32(2).U32(9).U32(0).U32(0xFFFFFFFF).Zeros(8).U16(0).U16(3);
  const auto h = parseTkhd(v0.bytes());
  ASSERT_TRUE(h);
  EXPECT_EQ(h->trackID, 9u);
  EXPECT_EQ(h->durationTicks, 0u);
  EXPECT_EQ(h->alternateGroup, 3u);
  EXPECT_FALSE(h->enabled);
  BmffWriter v2;
  // At 64 bytes this is longer than the header accepted above, yet version 2 gives nothing.
  v2.U32(0x02000001).Zeros(60);
  EXPECT_FALSE(parseTkhd(v2.bytes()));
}

TEST(Mp4Tables, ChunkOffsetsAndSampleToChunk) {
  // The announced count and the number of offsets written are separate, so the table can be cut
  // short.
  const auto stbl = [](uint32_t announced, uint32_t present) {
    BmffWriter s;
    s.FullBox("stsd", 0, 0, [](BmffWriter& d) { d.U32(1).Box("avc1", [](BmffWriter& e) { e.Zeros(8); }); });
    s.FullBox("stco", 0, 0, [&](BmffWriter& c) {
      c.U32(announced);
      for (uint32_t i = 0; i < present; ++i) c.U32(1000 + i);
    });
    return parseStbl(s.bytes());
  };
  // 1000 offsets announced with 100 present: the whole table is dropped, not cut to what is there,
  // while the sample description is still returned.
  const auto cut = stbl(1000, 100);
  ASSERT_TRUE(cut);
  EXPECT_TRUE(cut->chunkOffsetsHead.empty());
  EXPECT_EQ(cut->FirstChunkOff, 0u);
  const auto whole = stbl(1000, 1000);
  ASSERT_TRUE(whole);
  // Only the first kMP4ChunkOffsetsHead offsets are kept out of the 1000.
  EXPECT_EQ(whole->chunkOffsetsHead.size(), 128u);
  EXPECT_EQ(whole->FirstChunkOff, 1000u);
  EXPECT_EQ(whole->Format, "AVC");

  BmffWriter stsc;
  // Entries are first chunk, samples per chunk and description index. The first one has 0 samples
  // per chunk and is left out, so only chunk 3 with 5 samples remains.
  stsc.U32(0).U32(2).U32(1).U32(0).U32(1).U32(3).U32(5).U32(1);
  EXPECT_EQ(parseStsc(stsc.bytes()), (std::vector<mp4SampleToChunkEntry>{{3, 5}}));
  BmffWriter short_stsc;
  // Three entries announced, one present: unlike the edit list, this table gives nothing when it
  // is short.
  short_stsc.U32(0).U32(3).U32(1).U32(4).U32(1);
  EXPECT_TRUE(parseStsc(short_stsc.bytes()).empty());
}

TEST_F(Mp4BoxWalk, ChapterTrackReferences) {
  BmffWriter w;
  w.Box("moov", [](BmffWriter& m) {
    mp4Mvhd(m, 1000, 1000);
    const auto referring = [&](uint32_t id, uint32_t chapter) {
      m.Box("trak", [&](BmffWriter& t) {
        mp4Tkhd(t, id, 1000);
        t.Box("tref", [&](BmffWriter& r) {
          r.Box("hint", [](BmffWriter& x) { x.U32(1); });
          // The zero ID is dropped from the references. 99 names no track in the movie and is
          // still kept, while the hint reference beside it is ignored.
          r.Box("chap", [&](BmffWriter& x) { x.U32(0).U32(chapter).U32(99); });
        });
        t.Box("mdia", [](BmffWriter& d) { mp4Hdlr(d, "vide", ""); });
      });
    };
    referring(1, 3);
    referring(2, 3);
    mp4Trak(m, 3, "text", "tx3g");
  });
  const auto info = Parse(w);
  ASSERT_TRUE(info);
  ASSERT_EQ(info->Tracks.size(), 3u);
  EXPECT_EQ(info->Tracks[0].chapterTrackRefs, (std::vector<uint32_t>{3, 99}));
  EXPECT_EQ(info->Tracks[0].Kind, "Video");
  EXPECT_EQ(info->Tracks[2].Kind, "Menu");
  EXPECT_EQ(info->Tracks[2].Format, "Timed Text");
  // Tracks 1 and 2 both refer to track 3 for chapters; the later of them is the one recorded.
  EXPECT_EQ(info->Tracks[2].menuForTrackID, 2u);
}

TEST(Mp4Tables, TimeToSampleAndSizes) {
  BmffWriter stts;
  // Three entries of count and delta: 2 x 1001, 0 x 7 and 1 x 2002. They give 3 samples and 2 *
  // 1001 + 2002 = 4004 ticks, and the bytes after the announced entries change nothing.
  stts.U32(0).U32(3).U32(2).U32(1001).U32(0).U32(7).U32(1).U32(2002).U32(9);  // then 4 stray bytes
  const mp4Stts t = parseStts(stts.bytes());
  EXPECT_TRUE(t.ok);
  EXPECT_EQ(t.sampleCount, 3u);
  EXPECT_EQ(t.durationTicks, 4004u);
  EXPECT_EQ(t.firstDelta, 1001u);
  EXPECT_EQ(t.lastDelta, 2002u);
  EXPECT_TRUE(t.variable);
  const mp4DeltaRange range = parseSttsDeltaRange(stts.bytes());
  EXPECT_EQ(range.minimum, 7u);  // an entry of no samples still gives its delta
  EXPECT_EQ(range.maximum, 2002u);
  // The third sample starts at 2 * 1001 = 2002; the entry without samples adds no start. The
  // second argument caps how many starts are returned.
  EXPECT_EQ(parseSttsSampleStarts(stts.bytes(), 128), (std::vector<uint64_t>{0, 1001, 2002}));
  EXPECT_EQ(parseSttsSampleStarts(stts.bytes(), 2), (std::vector<uint64_t>{0, 1001}));
  BmffWriter equal;
  equal.U32(0).U32(2).U32(1).U32(512).U32(1).U32(512);
  EXPECT_TRUE(parseStts(equal.bytes()).variable);  // two entries count as variable
  BmffWriter empty;
  // A table whose only entry covers no samples is not ok.
  empty.U32(0).U32(1).U32(0).U32(512);
  EXPECT_FALSE(parseStts(empty.bytes()).ok);

  BmffWriter listed;
  // A common size of 0 means that a size is listed for each sample, here 1 to 20 with a sum of
  // 210.
  listed.U32(0).U32(0).U32(20);
  for (uint32_t i = 1; i <= 20; ++i) listed.U32(i);
  const mp4Stsz sizes = parseStszWithHead(listed.bytes(), 3);
  EXPECT_TRUE(sizes.ok);
  EXPECT_EQ(sizes.totalBytes, 210u);
  EXPECT_EQ(sizes.head, (std::vector<uint32_t>{1, 2, 3}));
  // The tail holds the last 16 sizes, 5 to 20. The head and tail may share samples, as 40 equal
  // ones below show with a head of 40 and a tail of 16.
  ASSERT_EQ(sizes.tail.size(), 16u);
  EXPECT_EQ(sizes.tail.front(), 5u);
  EXPECT_EQ(sizes.tail.back(), 20u);
  // A sample of 2 bytes or fewer counts as empty here: of the sizes 1 to 20 that leaves 18, and
  // the table of 2-byte samples below gives 0.
  EXPECT_EQ(countMP4NonEmptySamples(listed.bytes()), 18u);
  BmffWriter fixed;
  fixed.U32(0).U32(2).U32(40);
  const mp4Stsz same = parseStszWithHead(fixed.bytes(), 128);
  EXPECT_EQ(same.totalBytes, 80u);
  EXPECT_EQ(same.head.size(), 40u);
  EXPECT_EQ(same.tail.size(), 16u);
  EXPECT_EQ(countMP4NonEmptySamples(fixed.bytes()), 0u);
}

// A udta with an ilst of the given items, each (type, type indicator, value).
BmffWriter mp4Udta(std::initializer_list<std::tuple<std::string_view, uint32_t, std::string_view>> items) {
  BmffWriter u;
  u.FullBox("meta", 0, 0, [&](BmffWriter& m) {
    m.FullBox("hdlr", 0, 0, [](BmffWriter& h) { h.U32(0).FourCC("mdir").Zeros(13); });
    m.Box("ilst", [&](BmffWriter& l) {
      for (const auto& [type, indicator, value] : items) {
        // The 32 zero bits between the type indicator and the value are the locale.
        l.Box(type, [&](BmffWriter& i) { i.Box("data", [&](BmffWriter& d) { d.U32(indicator).U32(0).Text(value); }); });
      }
    });
  });
  return u;
}

TEST(Mp4UserData, MetadataItems) {
  // Explicit lengths keep the NUL bytes inside the values. The comment item's name is split into
  // two literals because "c" is a hex digit and would otherwise be taken into the escape before
  // it.
  const BmffWriter udta = mp4Udta({{"\xA9too", 1, std::string_view("Lavf\0", 5)},
                                   {"\xA9nam", 1, std::string_view("Title\0\0", 7)},
                                   {"\xA9"
                                    "cmt",
                                    1, std::string_view("\0\0", 2)},
                                   {"covr", 0, "xx"},
                                   {"desc", 1, "About"}});
  // The title loses its trailing NULs and the comment made of NULs alone is left out. The writing
  // application on the next line keeps its NUL.
  EXPECT_EQ(parseMP4UserMetadata(udta.bytes()), (std::vector<Field>{{"Title", "Title"}}));
  EXPECT_EQ(parseMP4WritingApp(udta.bytes()), std::string("Lavf\0", 5));
  EXPECT_EQ(parseMP4Description(udta.bytes()), "About");
  // A cover with type indicator 0 is listed as unknown; with 13, the JPEG indicator, it is not.
  EXPECT_EQ(parseMP4UnknownUserMetadata(udta.bytes()), (std::vector<jsonKV>{{"covr", "Unknown kind of value!"}}));
  EXPECT_TRUE(parseMP4UnknownUserMetadata(mp4Udta({{"covr", 13, "jpeg"}}).bytes()).empty());
  BmffWriter broken;
  // A box size of 4 is below the 8-byte header and ends the lookup, so the good meta box after it
  // is not reached.
  broken.U32(4).FourCC("junk").Append(udta.bytes());
  EXPECT_TRUE(parseMP4UserMetadata(broken.bytes()).empty());
}

TEST(Mp4UserData, ChaptersAndTrackName) {
  BmffWriter udta;
  udta.FullBox("chpl", 1, 0, [](BmffWriter& c) {
    // The count announces three chapters, each a 64-bit start, a length byte and a title. The
    // third claims 40 title bytes and has 3, so it is dropped and the first two are kept.
    c.U32(0).U8(3).U64(0).U8(5).Text("Intro").U64(12345678901).U8(4).Text(std::string_view("Two\0", 4));
    c.U64(99).U8(40).Text("cut");
  });
  udta.Box("name", [](BmffWriter& n) { n.Text(std::string_view(" Commentary \0", 13)); });
  const auto chapters = parseMP4Chpl(udta.bytes());
  ASSERT_EQ(chapters.size(), 2u);
  EXPECT_EQ(chapters[0].title, "Intro");
  // Starts are in units of 100 ns: 12345678901 / 10000 is 1234567.8901, cut to whole milliseconds.
  EXPECT_EQ(chapters[1].startMs, 1234567u);
  EXPECT_EQ(chapters[1].title, "Two");
  EXPECT_EQ(parseMP4TrackName(udta.bytes()), "Commentary");
}

TEST(Mp4Headers, FtypMdhdHdlr) {
  BmffWriter ftyp;
  // The one byte after the minor version is too short for a brand. With no brand read, there is no
  // codec ID field.
  ftyp.FourCC("mp42").U32(0).U8('x');
  EXPECT_EQ(parseFtyp(ftyp.bytes()), (std::vector<Field>{{"Format profile", "Base Media / Version 2"}}));
  BmffWriter mdhd;
  mdhd.U32(0).U32(0).U32(0).U32(48000).U32(96000).U16(0).U16(0);
  const mp4MediaHeader m = parseMdhdMeta(mdhd.bytes());
  EXPECT_TRUE(m.ok);
  EXPECT_EQ(m.language, "eng");  // Macintosh language 0
  EXPECT_DOUBLE_EQ(m.durationSeconds, 2.0);
  // Below 0x400 the number is a Macintosh language; above it, three packed letters.
  for (const auto& [code, want] : std::vector<std::pair<uint16_t, std::string>>{{1, "fra"},
                                                                                {2, "deu"},
                                                                                {94, "epo"},
                                                                                {95, ""},
                                                                                {128, "cym"},
                                                                                {150, "aze"},
                                                                                {151, ""},
                                                                                {0x3FF, ""},
                                                                                {0x7FFF, ""},
                                                                                {0x55C4, "und"},
                                                                                {0x15C7, "eng"}}) {
    // The code 0x15C7 splits into 5, 14 and 7, the letters e, n and g. 0x7FFF splits into 31 three
    // times, which lies past z at 26, so the language stays empty.
    BmffWriter coded;
    coded.U32(0).U32(0).U32(0).U32(48000).U32(96000).U16(code).U16(0);
    EXPECT_EQ(parseMdhdMeta(coded.bytes()).language, want) << code;
  }
  const auto hdlr = [](std::string_view region) {
    BmffWriter h;
    // The name region starts after 24 bytes: version and flags, a zero word, the handler type and
    // 12 reserved bytes.
    h.U32(0).U32(0).FourCC("soun").Zeros(12).Text(region);
    return parseHdlrName(h.bytes());
  };
  // The first byte, 12, is the length of the name that follows, as QuickTime writes it, and must
  // not show up in the result.
  EXPECT_EQ(hdlr("\x0c"
                 "SoundHandler"),
            "SoundHandler");
  // The name ends at the first NUL, so what follows it is ignored.
  EXPECT_EQ(hdlr(std::string_view(" Sound\0junk", 11)), "Sound");
  EXPECT_EQ(hdlr(std::string_view("\0", 1)), "");
}

TEST(Mp4Format, TimesAndChapterTimes) {
  EXPECT_EQ(formatMP4UTCTime(0), "");
  // MP4 times count from 1904, and 1970 begins at 2082844800. One second earlier gives no text,
  // just as an unset time of 0 does.
  EXPECT_EQ(formatMP4UTCTime(2082844799), "");
  EXPECT_EQ(formatMP4UTCTime(2082844800), "1970-01-01 00:00:00 UTC");
  EXPECT_EQ(formatMP4UTCTime(2082844800 + 86400 + 3661), "1970-01-02 01:01:01 UTC");
  // Negative times are held at zero. 3723004 ms is one hour, two minutes, three seconds and 4 ms,
  // and the hours may grow past two digits.
  EXPECT_EQ(formatMP4ChapterTimeText(-5), "00:00:00.000");
  EXPECT_EQ(formatMP4ChapterTimeText(3723004), "01:02:03.004");
  EXPECT_EQ(formatMP4ChapterTimeText(360000000), "100:00:00.000");
  EXPECT_EQ(formatMP4ChapterTimeKey(3723004), "01_02_03_004");
}

// An empty moov whose mvex gives the movie's length (mehd) and the run defaults (trex), then
// moof boxes as writers other than ffmpeg make them: the base at the moof, a run with a data
// offset and one that goes on after it, sizes from the defaults or from the run.
void mp4FragmentedMovie(BmffWriter& w, uint32_t mehd, int fragments, uint32_t runSamples, bool media = true) {
  w.Box("moov", [&](BmffWriter& m) {
    mp4Mvhd(m, 1000, 0);
    m.Box("trak", [](BmffWriter& t) {
      mp4Tkhd(t, 1, 0);
      t.Box("mdia", [](BmffWriter& d) {
        mp4Mdhd(d, 90000, 0);
        mp4Hdlr(d, "vide", "Handler");
        d.Box("minf", [](BmffWriter& i) {
          i.Box("stbl", [](BmffWriter& s) {
            s.FullBox("stsd", 0, 0, [](BmffWriter& e) { e.U32(1).Box("avc1", [](BmffWriter& v) { v.Zeros(78); }); });
          });
        });
      });
    });
    m.Box("mvex", [&](BmffWriter& x) {
      if (mehd != 0) x.FullBox("mehd", 0, 0, [&](BmffWriter& c) { c.U32(mehd); });
      // Defaults for track 1: description 1, a duration of 3600 ticks, a size of 100 bytes and no
      // flags. At a timescale of 90000 that makes 25 samples a second.
      x.FullBox("trex", 0, 0, [](BmffWriter& c) { c.U32(1).U32(1).U32(3600).U32(100).U32(0); });
    });
  });
  for (int f = 0; f < fragments; ++f) {
    // Built twice, because the run's data offset depends on the size of the moof that holds it.
    // The offset takes 4 bytes whatever its value, so a first build with 0 gives the right size.
    const auto moof = [&](uint32_t dataOffset) {
      BmffWriter b;
      b.FullBox("mfhd", 0, 0, [&](BmffWriter& c) { c.U32(static_cast<uint32_t>(f) + 1); });
      b.Box("traf", [&](BmffWriter& t) {
        // Flag 0x020000 makes the start of the moof the base for data offsets.
        t.FullBox("tfhd", 0, 0x020000, [](BmffWriter& c) { c.U32(1); });
        t.FullBox("trun", 0, 0x000001, [&](BmffWriter& c) { c.U32(30).U32(dataOffset); });
        // Flag 0x000200 gives each sample its own size. Without a data offset the run goes on
        // where the previous one ended, 30 * 100 bytes later.
        t.FullBox("trun", 0, 0x000200, [&](BmffWriter& c) {
          c.U32(runSamples);
          for (uint32_t i = 0; i < runSamples; ++i) c.U32(50);
        });
      });
      return b;
    };
    // From the start of the moof to the first media byte: the moof header, its content, then the
    // header of the mdat.
    const uint32_t offset = static_cast<uint32_t>(8 + moof(0).size() + 8);
    w.Box("moof", moof(offset));
    // Without media the mdat is only a header, so many moofs can fill a file by themselves.
    w.Box("mdat", [&](BmffWriter& b) { b.Zeros(media ? 30 * 100 + runSamples * 50 : 0); });
  }
}

TEST_F(Mp4BoxWalk, FragmentRunsFillTheTrack) {
  BmffWriter w = mp4Ftyp("iso6", {"iso6", "dash"});
  const uint64_t moov = w.size();
  mp4FragmentedMovie(w, 4200, 2, 20);
  const auto info = Parse(w);
  ASSERT_TRUE(info);
  EXPECT_TRUE(info->fragmented);
  EXPECT_DOUBLE_EQ(info->Container.DurationSeconds, 4.2);  // the mehd, not the runs
  ASSERT_EQ(info->Tracks.size(), 1u);
  const MP4Track& t = info->Tracks[0];
  // Two fragments of 30 + 20 samples. At the default 3600 ticks they last 360000 ticks, 4.0
  // seconds at 90000, which differs from the 4.2 of the mehd on purpose of telling the two apart.
  EXPECT_EQ(t.SampleCount, 100u);
  EXPECT_EQ(t.sampleDurationTicks, 360000u);
  EXPECT_DOUBLE_EQ(t.DurationSeconds, 4.0);
  EXPECT_EQ(t.SampleBytes, 2u * (30 * 100 + 20 * 50));
  EXPECT_EQ(t.SampleDelta, 3600u);
  EXPECT_FALSE(t.VariableDeltas);
  ASSERT_EQ(t.SampleSizeHead.size(), 100u);
  EXPECT_EQ(t.SampleSizeHead[29], 100u);
  EXPECT_EQ(t.SampleSizeHead[30], 50u);
  EXPECT_EQ(t.SampleSizeTail, std::vector<uint32_t>(16, 50));
  EXPECT_EQ(t.sampleStartsHead[99], 99u * 3600);
  // Each run is a chunk: the first at the moof plus its offset, the second right after it.
  ASSERT_EQ(t.chunkOffsetsHead.size(), 4u);
  std::vector<uint64_t> moofs;
  for (int64_t at = 0; at + 8 <= static_cast<int64_t>(w.size());) {
    const mp4BoxHeader h = readMP4BoxHeaderFrom(w.bytes(), static_cast<size_t>(at));
    if (h.type == "moof") moofs.push_back(static_cast<uint64_t>(at));
    at += h.size;
  }
  ASSERT_EQ(moofs.size(), 2u);
  EXPECT_GT(moofs[0], moov);
  // Size of the moof plus the mdat header. It serves both fragments, since their moofs differ only
  // in the sequence number and have equal sizes.
  const uint64_t data = readMP4BoxHeaderFrom(w.bytes(), moofs[0]).size + 8;
  EXPECT_EQ(t.chunkOffsetsHead,
            (std::vector<uint64_t>{moofs[0] + data, moofs[0] + data + 3000, moofs[1] + data, moofs[1] + data + 3000}));
  // Chunk numbers run on across fragments, so the second moof starts at chunk 3.
  EXPECT_EQ(t.sampleToChunk, (std::vector<mp4SampleToChunkEntry>{{1, 30}, {2, 20}, {3, 30}, {4, 20}}));
  // The walk went through every box, so the census needs no second one.
  EXPECT_TRUE(info->topLevelWalked);
  ASSERT_TRUE(info->topLevel);
  EXPECT_EQ(info->topLevel->count, 2);
  // The data size includes the 8-byte header of each mdat as well as its 4000 bytes of media.
  EXPECT_EQ(info->topLevel->data, 2 * (8 + 4000));
}

// A run of default samples is summed, not walked: a damaged count of four billion costs nothing.
TEST_F(Mp4BoxWalk, RunOfDefaultSamplesIsSummedAtOnce) {
  BmffWriter w = mp4Ftyp("iso6", {"iso6"});
  // No fragments from the helper, just the moov with its trex; the moof under test follows by
  // hand.
  mp4FragmentedMovie(w, 0, 0, 0);
  w.Box("moof", [](BmffWriter& b) {
    b.Box("traf", [](BmffWriter& t) {
      // The size of 7 given here replaces the 100 of the trex, while the duration is not given and
      // stays at 3600.
      t.FullBox("tfhd", 0, 0x000010, [](BmffWriter& c) { c.U32(1).U32(7); });  // default size 7
      t.FullBox("trun", 0, 0, [](BmffWriter& c) { c.U32(0xFFFFFFFF); });
    });
  });
  const auto info = Parse(w);
  ASSERT_TRUE(info);
  const MP4Track& t = info->Tracks[0];
  EXPECT_EQ(t.SampleCount, 0xFFFFFFFFu);
  // Widened before multiplying, because the product does not fit in 32 bits.
  EXPECT_EQ(t.sampleDurationTicks, uint64_t{0xFFFFFFFF} * 3600);  // the trex duration
  EXPECT_EQ(t.SampleBytes, uint64_t{0xFFFFFFFF} * 7);
  EXPECT_EQ(t.SampleSizeHead, std::vector<uint32_t>(128, 7));
  EXPECT_EQ(t.SampleSizeTail, std::vector<uint32_t>(16, 7));
}

// Fragments past their window (4,200 moofs of 4 KB, their media left out): the walk stops
// there, says so, keeps what it summed, and leaves the census to a walk of its own.
TEST_F(Mp4BoxWalk, FragmentWalkKeepsToItsWindow) {
  BmffWriter w = mp4Ftyp("iso6", {"iso6"});
  constexpr int kFragments = 4200;
  mp4FragmentedMovie(w, 0, kFragments, 1000, false);
  // Checks the premise: if the file fitted in the window, the walk would never be cut and the test
  // would prove nothing.
  ASSERT_GT(w.size(), kMP4FragmentWindowBytes);
  auto file = mediaFile::Open(Write(w).string(), Context::Background());
  ASSERT_TRUE(file);
  auto info = ParseMP4(*file, static_cast<int64_t>(w.size()));
  ASSERT_TRUE(info && *info);
  const uint64_t samples = (*info)->Tracks[0].SampleCount;
  // Each moof carries 30 + 1000 samples. The bounds say that more than 1000 fragments were summed
  // but not all 4200, without fixing the exact place of the cut.
  EXPECT_GT(samples, 1000u * 1030);
  EXPECT_LT(samples, uint64_t{kFragments} * 1030);
  EXPECT_EQ(samples % 1030, 0u);  // whole moofs only
  EXPECT_EQ(file->CutWindows(), std::vector<std::string>{std::string(kMP4FragmentWindow)});
  // The extra 1 MiB leaves room for what is read outside the fragment window, such as the ftyp and
  // the moov.
  EXPECT_LT(file->BytesRead(), kMP4FragmentWindowBytes + (1u << 20));
  EXPECT_FALSE((*info)->topLevelWalked);
}

TEST_F(Mp4BoxWalk, TopLevelSizes) {
  for (const bool moovFirst : {true, false}) {
    BmffWriter w;
    w.Box("ftyp", [](BmffWriter& b) { b.Zeros(24); });
    const auto moov = [&] { w.Box("moov", [](BmffWriter& b) { b.Zeros(992); }); };
    if (moovFirst) moov();
    w.Box("mdat", [](BmffWriter& b) { b.Zeros(4992); });
    if (!moovFirst) moov();
    w.Box("free", [](BmffWriter&) {});
    auto file = mediaFile::Open(Write(w).string(), Context::Background());
    ASSERT_TRUE(file);
    auto sizes = mp4TopLevelSizes(*file, static_cast<int64_t>(w.size()));
    ASSERT_TRUE(sizes && *sizes);
    // Boxes before the mdat are header and those after it are footer, with their own headers
    // counted. The ftyp is 32 bytes, the moov 1000 and the free box 8, so moving the moov shifts
    // 1000 bytes from one side to the other: 1032 and 8, or 32 and 1008.
    EXPECT_EQ((*sizes)->header, moovFirst ? 1032 : 32);
    EXPECT_EQ((*sizes)->data, 5000);
    EXPECT_EQ((*sizes)->footer, moovFirst ? 8 : 1008);
    EXPECT_EQ((*sizes)->count, 1);
    EXPECT_EQ((*sizes)->moovFirst, moovFirst);
  }
}

}  // namespace
}  // namespace pomex::darodirar::analyser
