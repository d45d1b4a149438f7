// The stream file walk on transport streams made byte by byte, and the playlist rules.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "bdinfo/bdrom/disc.h"
#include "bdinfo/bdrom/records.h"
#include "testing/bluray_writers.h"
#include "testing/mpegts_writer.h"
#include "testing/temp_dir.h"

namespace pomex::bdinfo {
namespace {

namespace tk = pomex::testing;

// The output stream is a temporary that closes at the end of its statement, so the file
// information taken next sees the whole file. Folders named in name must exist already.
FileInfoPtr writeFile(const tk::TempDir& dir, const std::string& name, const tk::Bytes& b) {
  const auto path = dir.Path() / name;
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
  return *NewDiskFileSystem()->GetFileInfo(path.string());
}

// A file of one video PID (0x1011) with timestamps every 0.04 s and one audio PID (0x1100).
tk::Bytes sampleTS(bool m2ts, int frames, bool boundedAudio) {
  tk::TsWriter w({.m2ts = m2ts});
  w.Section(0, tk::PatSection(1, {{1, 0x100}}));
  w.Section(0x100, tk::PmtSection(1, 0x1011, {{0x1B, 0x1011}, {0x81, 0x1100}}));
  for (int i = 0; i < frames; ++i) {
    // Frame 0 is stamped 90000, which is 1 s on the 90 kHz clock, and frame 9 is stamped 122400,
    // which is 1.36 s.
    tk::PesPacket v;
    v.stream_id = 0xE0;
    v.pts = 90000 + uint64_t(i) * 3600;
    v.dts = *v.pts;
    // Without a length the scan cannot tell where the packet ends, so it counts payload until the
    // next packet starts.
    v.unbounded_length = true;
    v.payload = tk::Bytes(400, uint8_t(i));
    w.Pes(0x1011, v);
    tk::PesPacket a;
    a.stream_id = 0xBD;
    a.pts = *v.pts;
    a.payload = tk::Bytes(100, 0x11);
    if (!boundedAudio) a.unbounded_length = true;
    w.Pes(0x1100, a);
  }
  return w.bytes();
}

std::unique_ptr<StreamFile> streamFile(const FileInfoPtr& f) {
  auto sf = std::make_unique<StreamFile>(f);
  auto v = std::make_shared<VideoStream>();
  v->PID = 0x1011;
  v->StreamType = 0x1B;
  auto a = std::make_shared<AudioStream>();
  a->PID = 0x1100;
  a->StreamType = 0x81;
  // With Streams filled here, the scan copies no records from clip information files, and
  // StreamOrder starts out empty.
  sf->Streams = {{0x1011, v}, {0x1100, a}};
  return sf;
}

// A playlist playing the file from 0 to 100 s.
std::unique_ptr<PlaylistFile> playlistOver(StreamFile& f) {
  auto pl = std::make_unique<PlaylistFile>(nullptr, Settings{});
  auto clip = std::make_unique<StreamClip>();
  // The scan finds the clips to credit by name, so this must equal the file's name or the playlist
  // gets nothing.
  clip->Name = f.Name;
  clip->File = &f;
  clip->TimeOut = 100;
  clip->Length = 100;
  pl->StreamClips.push_back(std::move(clip));
  // Clones keep the playlist's counters apart from the file's, since one scan adds to both.
  for (auto& [pid, s] : f.Streams) pl->Streams[pid] = s->Clone();
  return pl;
}

// Progress comes once after the first packet and once per round of one 5 MiB read, whatever
// sizes the walk reads in: each round reports the whole packets it completed, and a partial
// packet at the end of the file is never reported.
TEST(StreamFileScan, ProgressPerRound) {
  for (bool m2ts : {false, true}) {
    SCOPED_TRACE(m2ts ? "192-byte packets" : "188-byte packets");
    tk::TempDir dir;
    tk::Bytes ts = sampleTS(m2ts, 7000, true);
    // A tail of 100 bytes is shorter than either packet size, so it must stay out of every
    // reported count.
    ts.resize(ts.size() + 100, 0xAB);
    const size_t packet = m2ts ? 192 : 188;
    // More than the 192 bytes of the head plus one full read, so that the walk needs at least two
    // rounds.
    ASSERT_GT(ts.size(), 0x500000u + 192);
    auto f = streamFile(writeFile(dir, "00001.M2TS", ts));
    auto pl = playlistOver(*f);
    std::vector<uint64_t> calls;
    ASSERT_TRUE(f->ScanWithProgress(Context::Background(), {pl.get()}, false, [&](uint64_t n) { calls.push_back(n); }));
    // The first call reports the packet handled straight from the head, before the rounds begin.
    std::vector<uint64_t> want = {packet};
    // For 188-byte packets this is 27887 * 188 = 5242756 bytes, for 192-byte packets 27306 * 192 =
    // 5242752.
    const size_t readSize = 0x500000 / packet * packet;
    // The head is 192 bytes long in both formats, so with 188-byte packets its last 4 bytes
    // already belong to the second packet.
    size_t carry = 192 - packet;
    for (size_t at = 192; at < ts.size(); at += readSize) {
      const size_t have = carry + std::min(readSize, ts.size() - at);
      // With 188-byte packets a full round has 4 + 5242756 bytes at hand, reports 5242756 and
      // again leaves 4 over.
      want.push_back(have / packet * packet);
      carry = have % packet;
    }
    EXPECT_EQ(calls, want);
  }
}

TEST(StreamFileScan, CountsAndCredits) {
  for (bool m2ts : {false, true}) {
    SCOPED_TRACE(m2ts ? "192-byte packets" : "188-byte packets");
    tk::TempDir dir;
    const tk::Bytes ts = sampleTS(m2ts, 10, true);
    auto f = streamFile(writeFile(dir, "00001.m2ts", ts));
    auto pl = playlistOver(*f);
    uint64_t progressed = 0;
    ASSERT_TRUE(f->ScanWithProgress(Context::Background(), {pl.get()}, false, [&](uint64_t n) { progressed += n; }));
    EXPECT_EQ(progressed, ts.size());
    // Frames 1 to 9 span 122400 - 93600 = 28800 ticks, which is 0.32 s.
    EXPECT_NEAR(f->Length, 8 * 0.04, 1e-9);  // the first DTS only primes
    // Bounded audio PES: exactly its payload is counted.
    EXPECT_EQ(f->Streams[0x1100]->PayloadBytes, 10u * 100);
    // Unbounded video counts whatever follows the PES header, so an exact sum shows that no header
    // byte was taken for payload.
    EXPECT_EQ(f->Streams[0x1011]->PayloadBytes, 10u * 400);
    const size_t packetSize = m2ts ? 192 : 188;
    // The clip is credited with the table packets too: PIDs without a stream record are counted
    // together and credited along with the rest.
    EXPECT_EQ(pl->StreamClips[0]->PacketCount, ts.size() / packetSize);
    // Nine entries come from the time stamps after the first, and the tenth from the packets still
    // uncredited when the walk ends.
    EXPECT_EQ(f->Diagnostics[0x1011].size(), 10u);
    EXPECT_EQ(f->StreamOrder, (std::vector<uint16_t>{0x1011, 0x1100}));
    EXPECT_TRUE(f->Streams[0x1100]->IsInitialized == false);  // no AC-3 sync in the payload
  }
}

// Each interval between video time stamps is tagged with the type of the first picture its
// payload starts; the reading starts afresh in each interval, so a sequence header counts only
// in its own.
TEST(StreamFileScan, PictureTypeTags) {
  // With 19 bytes of PES header before it, the filler ends at byte 179 of the 184 that a packet
  // holds, which leaves 5 bytes for the start code and what follows it.
  const tk::Bytes filler(160, 0xFF);  // puts the next start code across the first packet's end
  const tk::Bytes vc1Progressive = {0, 0, 1, 0x0F, 0xC8, 0, 0, 0, 0, 0x00};
  const tk::Bytes vc1Interlaced = {0, 0, 1, 0x0F, 0xC8, 0, 0, 0, 0, 0x40};
  auto cat = [](std::initializer_list<tk::Bytes> parts) {
    tk::Bytes out;
    for (const tk::Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  auto vc1Frame = [](uint8_t first) { return tk::Bytes{0, 0, 1, 0x0D, first, 0, 0, 0}; };
  struct tagCase {
    const char* name;
    uint8_t streamType;
    std::vector<tk::Bytes> payloads;  // one per PES packet
    std::vector<std::string> tags;
  };
  // The expected tags show how far each reading carries. The MPEG-2 type 4 gives no tag, so the
  // next picture in the same interval supplies the I. In the interlaced case the frame byte 0x40
  // reads as B behind a sequence header but as P in the fourth interval, which has none of its
  // own.
  const tagCase cases[] = {
      {"MPEG-2 picture coding types",
       0x02,
       {{0, 0, 1, 0x00, 0x00, 1 << 3},
        {0, 0, 1, 0x00, 0x00, 2 << 3},
        cat({filler, {0, 0, 1, 0x00, 0x00, 3 << 3}}),
        {0, 0, 1, 0x00, 0x00, 4 << 3, 0, 0, 1, 0x00, 0x00, 1 << 3},
        {1, 2, 3}},
       {"I", "P", "B", "I", ""}},
      {"AVC delimiters", 0x1B, {{0, 0, 1, 0x09, 0x10}, {0, 0, 1, 0x09, 0x30}, {0, 0, 1, 0x09, 0x50}}, {"I", "P", "B"}},
      {"VC-1 progressive",
       0xEA,
       {cat({vc1Progressive, vc1Frame(0x00)}), vc1Frame(0x80), cat({filler, vc1Frame(0xC0)}), vc1Frame(0xE0),
        cat({vc1Frame(0xF0), vc1Frame(0x40)}), vc1Frame(0xF0)},
       {"P", "B", "I", "BI", "P", ""}},
      {"VC-1 interlaced",
       0xEA,
       {cat({vc1Interlaced, vc1Frame(0x40)}), cat({vc1Interlaced, vc1Frame(0xB0)}),
        cat({vc1Interlaced, vc1Frame(0xC0)}), vc1Frame(0x40), cat({vc1Interlaced, vc1Frame(0xFC)})},
       {"B", "I", "P", "P", ""}},
  };
  for (const tagCase& c : cases) {
    SCOPED_TRACE(c.name);
    tk::TsWriter w({.m2ts = true});
    w.Section(0, tk::PatSection(1, {{1, 0x100}}));
    w.Section(0x100, tk::PmtSection(1, 0x1011, {{c.streamType, 0x1011}}));
    // A last packet of one byte closes the last interval.
    for (size_t i = 0; i <= c.payloads.size(); ++i) {
      tk::PesPacket v;
      v.pts = 90000 + uint64_t(i) * 3600;
      v.dts = *v.pts;
      v.unbounded_length = true;
      // One byte keeps the last PES packet within a single transport packet. That packet is
      // counted in the interval it closes, so the end of the walk finds no uncredited packets and
      // adds no further entry to Diagnostics.
      v.payload = i < c.payloads.size() ? c.payloads[i] : tk::Bytes{0xFF};
      w.Pes(0x1011, v);
    }
    tk::TempDir dir;
    auto f = std::make_unique<StreamFile>(writeFile(dir, "00001.m2ts", w.bytes()));
    auto v = std::make_shared<VideoStream>();
    v->PID = 0x1011;
    v->StreamType = c.streamType;
    f->Streams = {{0x1011, v}};
    auto pl = playlistOver(*f);
    ASSERT_TRUE(f->Scan({pl.get()}, false));
    std::vector<std::string> tags;
    // One entry per closed interval, in stream order, so the tags line up with the payloads by
    // index.
    for (const StreamDiagnostics& d : f->Diagnostics[0x1011]) tags.push_back(d.Tag);
    EXPECT_EQ(tags, c.tags);
  }
}

TEST(StreamFileScan, WithoutPlaylistsNothingIsCredited) {
  tk::TempDir dir;
  auto f = streamFile(writeFile(dir, "00001.m2ts", sampleTS(true, 5, true)));
  ASSERT_TRUE(f->Scan({}, false));
  // Crediting stops at once when there are no playlists, and that leaves the file's own counters
  // at zero as well; the stream order does not depend on it.
  EXPECT_EQ(f->Streams[0x1011]->PayloadBytes, 0u);
  EXPECT_EQ(f->StreamOrder, (std::vector<uint16_t>{0x1011, 0x1100}));
}

TEST(StreamFileScan, SyncAndShortFiles) {
  tk::TempDir dir;
  auto bad = streamFile(writeFile(dir, "00002.m2ts", tk::Bytes(400, 0)));
  // Neither byte 0 nor byte 4 is the sync byte 0x47, so no packet size can be chosen.
  EXPECT_EQ(bad->Scan({}, false).error().Message(), "invalid TS sync for 00002.M2TS");
  auto small = streamFile(writeFile(dir, "00003.m2ts", tk::Bytes(100, 0x47)));
  // A file shorter than the 192 bytes of the head fails on that read, even though its first byte
  // is a sync byte.
  EXPECT_FALSE(small->Scan({}, false));
  // A damaged packet is counted nowhere; the following ones keep their places.
  tk::Bytes ts = sampleTS(true, 4, true);
  const tk::Bytes good = ts;
  // Byte 4 of the fourth 192-byte packet is its sync byte, as 4 bytes stand before the transport
  // packet.
  ts[192 * 3 + 4] = 0x00;
  auto f = streamFile(writeFile(dir, "00004.m2ts", ts));
  auto pl = playlistOver(*f);
  ASSERT_TRUE(f->Scan({pl.get()}, false));
  auto g = streamFile(writeFile(dir, "00005.m2ts", good));
  g->Name = f->Name;
  auto pl2 = playlistOver(*g);
  ASSERT_TRUE(g->Scan({pl2.get()}, false));
  // Just one packet is lost, which shows that the walk steps on by the packet size and does not
  // search for the next sync byte.
  EXPECT_EQ(pl->StreamClips[0]->PacketCount + 1, pl2->StreamClips[0]->PacketCount);
}

TEST(StreamFileScan, CancelledBeforeTheWalk) {
  tk::TempDir dir;
  auto f = streamFile(writeFile(dir, "00001.m2ts", sampleTS(true, 5, true)));
  auto [ctx, cancel] = WithCancel(Context::Background());
  cancel();
  auto s = f->ScanWithProgress(ctx, {}, false, nullptr);
  ASSERT_FALSE(s);
  // The caller gets the context's own error, not one made up by the scan.
  EXPECT_EQ(s.error(), ctx.Err());
}

TEST(Playlists, StreamOrderAnglesAndValidity) {
  tk::TempDir dir;
  tk::CLPISpec clpi;
  clpi.Streams = {{0x1011, 0x1B, {0x61, 0x30}},          {0x1100, 0x83, {0x61, 'e', 'n', 'g'}},
                  {0x1101, 0x86, {0x61, 'e', 'n', 'g'}}, {0x1200, 0x90, {'g', 'e', 'r'}},
                  {0x1201, 0x90, {'f', 'r', 'e'}},       {0x1202, 0x90, {'e', 'n', 'g'}},
                  {0x1203, 0x90, {'s', 'p', 'a'}}};
  std::map<std::string, std::unique_ptr<StreamClipFile>> clips;
  for (const char* n : {"00001.CLPI", "00002.CLPI", "00003.CLPI"}) {
    clips[n] = std::make_unique<StreamClipFile>(writeFile(dir, n, tk::BuildCLPI(clpi)));
    ASSERT_TRUE(clips[n]->Scan());
  }
  std::map<std::string, std::unique_ptr<StreamFile>> streams;
  for (const char* n : {"00001.M2TS", "00002.M2TS", "00003.M2TS"}) {
    // These files only have to exist under the right names: the playlist scan is given them, but
    // their packets are not walked here.
    streams[n] = std::make_unique<StreamFile>(writeFile(dir, n, tk::Bytes(192, 0)));
  }
  tk::MPLSSpec spec;
  tk::MPLSItemSpec item;
  item.Clip = "00001";
  // Playlist times run at 45000 ticks per second, so the item lasts 30 s.
  item.OutTime = 45000 * 30;
  item.Angles = {"00002", "00003"};
  for (const auto& s : clpi.Streams) {
    if (s.PID == 0x1203) continue;  // undeclared: hidden
    const size_t kind = s.PID == 0x1011  ? tk::kMPLSPrimaryVideo
                        : s.PID < 0x1200 ? tk::kMPLSPrimaryAudio
                                         : tk::kMPLSPresentationGraphics;
    item.Streams[kind].push_back({1, s.PID, s.CodingType, s.Attributes});
  }
  spec.Items = {item};
  // The second mark stands 100 ticks past 29 s in an item of 30 s. Of the three marks just the
  // first becomes a chapter.
  spec.Marks = {{1, 0, 0, 0xFFFF}, {1, 0, 45000 * 29 + 100, 0xFFFF}, {1, 3, 0, 0xFFFF}};
  PlaylistFile pl(writeFile(dir, "00000.mpls", tk::BuildMPLS(spec)), Settings{});
  ASSERT_TRUE(pl.Scan(streams, clips));
  EXPECT_EQ(pl.AngleCount, 2);
  // One clip for the main path and one for each of the two angles, which carry AngleIndex 1 and 2.
  ASSERT_EQ(pl.StreamClips.size(), 3u);
  EXPECT_EQ(pl.StreamClips[1]->AngleIndex, 1);
  EXPECT_EQ(pl.StreamClips[2]->AngleIndex, 2);
  EXPECT_TRUE(pl.HasHiddenTracks);
  EXPECT_EQ(pl.Chapters, (std::vector<double>{0}));  // the mark within the last second is none
  std::vector<uint16_t> order;
  for (auto& s : pl.SortedStreams) order.push_back(s->PID);
  // Video and its two angle copies; DTS-HD MA before TrueHD at equal channels; English
  // subtitles first, then by language name.
  EXPECT_EQ(order, (std::vector<uint16_t>{0x1011, 0x1011, 0x1011, 0x1101, 0x1100, 0x1202, 0x1201, 0x1200, 0x1203}));
  EXPECT_EQ(pl.SortedStreams[1]->AngleIndex, 1);
  pl.Initialize();
  EXPECT_TRUE(pl.IsValid());
  EXPECT_EQ(pl.TotalLength(), 30);
  // The main clip and both angle clips count here: 3 * 30 s.
  EXPECT_EQ(pl.TotalAngleLength(), 90);
  // No stream file was scanned, so there are no packets to make a bit rate from.
  EXPECT_EQ(pl.TotalBitRate(), 0u);

  Settings keep;
  keep.KeepStreamOrder = true;
  keep.FilterShortPlaylistsVal = 31;
  PlaylistFile kept(writeFile(dir, "00001.mpls", tk::BuildMPLS(spec)), keep);
  ASSERT_TRUE(kept.Scan(streams, clips));
  std::vector<uint16_t> pids;
  for (auto& s : kept.AudioStreams) pids.push_back(s->PID);
  // Kept order leaves DTS-HD MA (0x1100... by table place) first here, where the sorted playlist
  // above puts 0x1101 in front.
  EXPECT_EQ(pids, (std::vector<uint16_t>{0x1100, 0x1101}));
  kept.Initialize();
  EXPECT_FALSE(kept.IsValid());  // 30 s below 31

  tk::MPLSSpec missing = spec;
  // Only the name of the main clip changes, to one that is in neither map; the error names the
  // clip file that could not be found.
  missing.Items[0].Clip = "00009";
  PlaylistFile bad(writeFile(dir, "00002.mpls", tk::BuildMPLS(missing)), Settings{});
  EXPECT_EQ(bad.Scan(streams, clips).error().Message(), "playlist 00002.MPLS missing clip file 00009.CLPI");
  EXPECT_FALSE(bad.IsValid());
  tk::MPLSSpec v4 = spec;
  v4.TypeIndicator = "MPLS0400";
  PlaylistFile wrong(writeFile(dir, "00003.mpls", tk::BuildMPLS(v4)), Settings{});
  EXPECT_EQ(wrong.Scan(streams, clips).error().Message(), "playlist 00003.MPLS has unknown file type MPLS0400");
}

TEST(ClipInformation, Failures) {
  tk::TempDir dir;
  StreamClipFile none(nullptr);
  EXPECT_EQ(none.Scan().error().Message(), "clip info file missing");
  StreamClipFile shortFile(writeFile(dir, "a.clpi", tk::Bytes(10, 0)));
  EXPECT_EQ(shortFile.Scan().error().Message(), "clip info A.CLPI too short");
  tk::Bytes twenty(20, 0);
  std::string type = "HDMV0300";
  std::copy(type.begin(), type.end(), twenty.begin());
  // The type at the front is a known one, so this bad clip index is what the scan stumbles on.
  twenty[12] = 0x10;
  StreamClipFile index(writeFile(dir, "b.clpi", twenty));
  EXPECT_EQ(index.Scan().error().Message(), "clip info B.CLPI invalid clip index");
  type = "HDMV0400";
  std::copy(type.begin(), type.end(), twenty.begin());
  StreamClipFile unknown(writeFile(dir, "c.clpi", twenty));
  // The bad index is still in the buffer, yet the type is reported: the type is tested first.
  EXPECT_EQ(unknown.Scan().error().Message(), "clip info C.CLPI has unknown file type HDMV0400");
  tk::CLPISpec spec;
  spec.Streams = {
      {0x1100, 0x81, {0xC1, 'e', 'n', 'g'}}, {0x1100, 0x82, {0xEC, 'f', 'r', 'a'}}, {0x1011, 0x1B, {0x65, 0}}};
  StreamClipFile two(writeFile(dir, "d.clpi", tk::BuildCLPI(spec)));
  ASSERT_TRUE(two.Scan());
  // A PID listed twice keeps the place of its first entry, while its record is that of the last,
  // as the type 0x82 below shows.
  EXPECT_EQ(two.StreamOrder, (std::vector<uint16_t>{0x1100, 0x1011}));
  EXPECT_EQ(two.Streams[0x1100]->StreamType, 0x82);
  // The last entry's attribute byte is 0xEC, whose low four bits are the 12.
  EXPECT_EQ(As<AudioStream>(two.Streams[0x1100])->SampleRate, 192000);  // code 12
}

TEST(Disc, WorkerLimitsAndTitles) {
  // Clears the variable for the whole test, so that a value set on the machine running it cannot
  // change the defaults checked here.
  tk::ScopedEnv none("BDINFO_WORKERS", std::nullopt);
  EXPECT_EQ(ScanWorkerLimit(6, 0, 8), 3);
  EXPECT_EQ(ScanWorkerLimit(1, 0, 8), 1);
  EXPECT_EQ(ScanWorkerLimit(5, 1000, 8), 1);
  {
    tk::ScopedEnv three("BDINFO_WORKERS", "3");
    // With 3 asked for, a second argument of 1000 does not bring the limit down to 1, while a
    // first argument of 2 and a third argument of 2 below still lower it.
    EXPECT_EQ(ScanWorkerLimit(5, 1000, 16), 3);
    EXPECT_EQ(ScanWorkerLimit(2, 0, 16), 2);
    EXPECT_EQ(ScanWorkerLimit(5, 0, 2), 1);
  }
  {
    tk::ScopedEnv twelve("BDINFO_WORKERS", "12");
    // A setting of 12 is cut to 8 even with 20 and 16 as the other limits.
    EXPECT_EQ(ScanWorkerLimit(20, 0, 16), 8);
  }
  {
    tk::ScopedEnv junk("BDINFO_WORKERS", "x3");
    // Text that is not a plain number is not read as 3.
    EXPECT_EQ(ScanWorkerLimit(20, 0, 16), 4);
  }
  // A title that only says Blu-ray gives no title at all: the name after it is not taken instead.
  // Below, blank names are passed over, spaces are trimmed, and a name outside a title or in text
  // that breaks off does not count.
  EXPECT_EQ(DiscTitleFromXML("<di:title><di:name>Blu-ray</di:name><di:name>Other</di:name></di:title>"), "");
  EXPECT_EQ(DiscTitleFromXML("<a><title><name>  </name><name> The Film </name></title></a>"), "The Film");
  EXPECT_EQ(DiscTitleFromXML("<name>Outside</name>"), "");
  EXPECT_EQ(DiscTitleFromXML("<title><name>Cut"), "");
}

// A playlist cut short is scanned from its sound copy in BDMV/BACKUP, as players read it; without
// a sound copy it is scanned as it is.
TEST(Disc, DamagedPlaylistReadFromItsCopy) {
  tk::TempDir dir;
  for (const char* d : {"BDMV/PLAYLIST", "BDMV/CLIPINF", "BDMV/STREAM", "BDMV/BACKUP/PLAYLIST"}) {
    std::filesystem::create_directories(dir.Path() / d);
  }
  tk::CLPISpec clpi;
  clpi.Streams = {{0x1011, 0x1B, {0x61, 0x30}}};
  writeFile(dir, "BDMV/CLIPINF/00001.clpi", tk::BuildCLPI(clpi));
  writeFile(dir, "BDMV/CLIPINF/00002.clpi", tk::BuildCLPI(clpi));
  tk::MPLSSpec spec;
  for (const char* clip : {"00001", "00002"}) {
    tk::MPLSItemSpec item;
    item.Clip = clip;
    // Each item plays from 1 s to 11 s, so the two together last 20 s.
    item.InTime = 45000;
    item.OutTime = 45000 * 11;
    item.Streams[tk::kMPLSPrimaryVideo].push_back(tk::MPLSVideoStream(0x1011, 0x1B, 6, 1));
    spec.Items.push_back(item);
  }
  const tk::Bytes whole = tk::BuildMPLS(spec);
  // The cut falls 20 bytes into the play list section, after the file header, so the file still
  // opens as a playlist but its items are incomplete.
  const tk::Bytes cut(whole.begin(), whole.begin() + tk::kMPLSPlayListStart + 20);
  writeFile(dir, "BDMV/PLAYLIST/00000.mpls", cut);
  // The copy's extension is in capitals while the playlist's is not: the two must be matched
  // without regard to case.
  writeFile(dir, "BDMV/BACKUP/PLAYLIST/00000.MPLS", whole);
  writeFile(dir, "BDMV/PLAYLIST/00001.mpls", cut);
  // Here the copy is cut as well, so there is nothing better to read.
  writeFile(dir, "BDMV/BACKUP/PLAYLIST/00001.mpls", cut);
  auto disc = BDROM::New(dir.Path().string(), DefaultSettings(""));
  ASSERT_TRUE(disc) << disc.error().Message();
  ScanResult r = (*disc)->ScanWithProgress(Context::Background(), nullptr);
  ASSERT_FALSE(r.ScanError);
  const PlaylistFile& sound = *(*disc)->PlaylistFiles.at("00000.MPLS");
  EXPECT_TRUE(sound.ReadFromBackup);
  EXPECT_EQ(sound.StreamClips.size(), 2u);
  EXPECT_DOUBLE_EQ(sound.TotalLength(), 20.0);
  const PlaylistFile& damaged = *(*disc)->PlaylistFiles.at("00001.MPLS");
  EXPECT_FALSE(damaged.ReadFromBackup);
  // The damaged playlist is still listed, only with less than its full length.
  EXPECT_LT(damaged.TotalLength(), 20.0);
}

}  // namespace
}  // namespace pomex::bdinfo
