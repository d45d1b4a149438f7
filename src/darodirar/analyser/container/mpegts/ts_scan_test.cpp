/*
 * Checks the transport stream scan and its table helpers on streams built packet by packet in
 * memory, and on two files encoded by ffmpeg. A fixture test writes its bytes to a file, runs
 * scanMPEGTS on it and compares the returned tsScanState with numbers worked out from the input:
 * packet counts, offsets, PTS and PCR spans. The TsTables tests need no file and call the parsers
 * on hand-made bytes. Parse speed steers the path taken: at 0.5 a long file may be read as head
 * and tail windows, while 1.0 reads it whole.
 */
#include "darodirar/analyser/container/mpegts/ts_scan.h"

#include <gtest/gtest.h>

#include <fstream>

#include "darodirar/analyser/pes/pts.h"
#include "testing/mpegts_writer.h"
#include "testing/temp_dir.h"
#include "testing/tools.h"

namespace pomex::darodirar::analyser {
namespace {

namespace tk = pomex::testing;

class TsScan : public ::testing::Test {
 protected:
  // The stream closes when the function returns, so the bytes are on file before a scan opens the
  // path. Truncation lets a test write the same name again, as the PAT test does in its loop.
  std::string Write(std::string_view name, const std::vector<uint8_t>& bytes) {
    std::string path = dir_.Join(name).string();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  // Returns the state by value, so it outlives the file opened here. A test that must see every
  // packet of a long stream passes 1.0 as the speed.
  tsScanState Scan(const std::string& path, int64_t packetSize, double speed = 0.5) {
    auto f = mediaFile::Open(path, Context::Background());
    EXPECT_TRUE(f.has_value());
    tsScanState st;
    EXPECT_TRUE(scanMPEGTS(*f, *f->Size(), packetSize, speed, st));
    return st;
  }
  // The shared options come first and the caller's follow, so the output path has to be the last
  // argument. With -y ffmpeg overwrites an existing file instead of asking.
  void FF(std::vector<std::string> args) {
    std::vector<std::string> argv = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y"};
    argv.insert(argv.end(), args.begin(), args.end());
    tk::RunToolOk(argv);
  }
  std::string P(std::string_view name) { return dir_.Join(name).string(); }
  tk::TempDir dir_;
};

// A program with AVC on 0x100 and AC-3 on 0x101 (HDMV registration for BDAV).
tk::TsWriter ProgramWriter(bool m2ts) {
  tk::TsWriter w({.m2ts = m2ts});
  // Program number 0 points at the network PID, not at a PMT. It is put first so that a scan
  // taking the first entry blindly would report the wrong program.
  w.Section(tk::kPatPid, tk::PatSection(7, {{0, 0x10}, {1, 0x1000}}));
  // Both descriptors are a tag, a length and that many bytes: 0x05 is a registration, and 0x0A is
  // a language of three letters plus an audio type byte.
  tk::Bytes hdmv = {0x05, 0x04, 'H', 'D', 'M', 'V'};
  tk::Bytes lang = {0x0A, 0x04, 'e', 'n', 'g', 0x00};
  w.Section(0x1000, tk::PmtSection(1, 0x100, {{0x1B, 0x100, {}}, {0x83, 0x101, lang}}, m2ts ? hdmv : tk::Bytes{}));
  return w;
}

TEST_F(TsScan, TablesGiveRecordsInPMTOrder) {
  tk::TsWriter w = ProgramWriter(true);
  auto st = Scan(Write("a.m2ts", w.bytes()), kBDAVPacketSize);
  EXPECT_TRUE(st.isBDAV);
  EXPECT_EQ(st.transportStreamID, 7);
  EXPECT_EQ(st.firstProgramNumber, 1);  // the network entry is skipped
  EXPECT_EQ(st.firstPMTPID, 0x1000);
  ASSERT_EQ(st.streamOrder, (std::vector<uint16_t>{0x100, 0x101}));
  // operator[] creates an empty record for a missing PID, so a lost stream shows up as a failed
  // comparison and not as an exception.
  EXPECT_EQ(st.streams[0x100].format, "AVC");
  EXPECT_EQ(st.streams[0x101].format, "AC-3");
  EXPECT_EQ(st.streams[0x101].language, "eng");
  EXPECT_TRUE(st.videoPIDs.contains(0x100));
  EXPECT_TRUE(st.pcrPIDs.contains(0x100));
  // The PAT fills the first 192-byte packet, so the PMT's packet starts at 192. The offset counts
  // from the packet's 4-byte prefix, not from its sync byte.
  EXPECT_EQ(st.firstPMTOffset, 192);

  // Without the registration 0x83 names nothing.
  tk::TsWriter plain = ProgramWriter(false);
  auto ts = Scan(Write("a.ts", plain.bytes()), kTSPacketSize);
  EXPECT_EQ(ts.streamOrder, (std::vector<uint16_t>{0x100}));
}

TEST_F(TsScan, PMTSpreadOverPacketsIsAssembled) {
  std::vector<tk::TsStreamEntry> entries;
  for (uint16_t i = 0; i < 56; ++i) entries.push_back({0x03, static_cast<uint16_t>(0x200 + i), {}});
  tk::Bytes pmt = tk::PmtSection(1, 0x200, entries);
  // A packet has 184 payload bytes and the pointer field takes one, so a section over 183 bytes
  // must continue in a second packet. Here 56 entries of 5 bytes plus 16 fixed bytes make 296.
  ASSERT_GT(pmt.size(), 183u);
  tk::TsWriter w;
  w.Section(tk::kPatPid, tk::PatSection(1, {{1, 0x1000}}));
  w.Section(0x1000, pmt);
  auto st = Scan(Write("long.ts", w.bytes()), kTSPacketSize);
  EXPECT_EQ(st.streams.size(), 56u);
  EXPECT_EQ(st.firstPMTOffset, 2 * 188);  // the packet that completed it
}

// A PAT of many programs spans packets and is gathered like a PMT, up to the 1,024 bytes a PAT
// section may hold.
TEST_F(TsScan, PATSpreadOverPacketsIsAssembled) {
  struct Case {
    int programs;
    bool pastTheLimit;  // section_length names 1,022 bytes: a section of 1,025
    size_t streams;
  } cases[] = {{42, false, 42}, {43, false, 43}, {253, false, 253}, {253, true, 0}};
  // A PAT takes 12 bytes plus 4 per program. 42 programs give 180 bytes and fit one packet, 43
  // give 184 and just spill over, and 253 give exactly 1,024. The last case must be refused whole,
  // which leaves no PMT PID and so no streams.
  for (const Case& c : cases) {
    std::vector<tk::TsProgramEntry> programs;
    for (int i = 0; i < c.programs; ++i) {
      programs.push_back({static_cast<uint16_t>(i + 1), static_cast<uint16_t>(0x1000 + i)});
    }
    tk::Bytes pat = tk::PatSection(9, programs);
    // The low byte of section_length goes from 0xFD to 0xFE, so no carry into the high bits is
    // needed.
    if (c.pastTheLimit) pat[2] = static_cast<uint8_t>(pat[2] + 1);
    tk::TsWriter w;
    w.Section(tk::kPatPid, pat);
    for (int i = 0; i < c.programs; ++i) {
      const auto pid = static_cast<uint16_t>(0x200 + i);
      w.Section(static_cast<uint16_t>(0x1000 + i),
                tk::PmtSection(static_cast<uint16_t>(i + 1), pid, {{0x03, pid, {}}}));
    }
    auto st = Scan(Write("programs.ts", w.bytes()), kTSPacketSize);
    EXPECT_EQ(st.streams.size(), c.streams) << c.programs << " programs";
    if (c.streams == 0) continue;
    EXPECT_EQ(st.transportStreamID, 9) << c.programs << " programs";
    EXPECT_EQ(st.firstPMTPID, 0x1000) << c.programs << " programs";
    // The last program's entry ends the PAT, so finding its stream shows that the table was
    // gathered to its end.
    EXPECT_EQ(st.streams[static_cast<uint16_t>(0x200 + c.programs - 1)].programNumber, c.programs);
    EXPECT_GE(st.psiBytes, static_cast<int64_t>(pat.size())) << c.programs << " programs";
  }
}

TEST_F(TsScan, SyncIsFoundPastLeadingJunk) {
  tk::TsWriter w = ProgramWriter(false);
  // The sync search wants five packets in a row and the tables give only two, so null packets
  // lengthen the run without adding streams.
  for (int i = 0; i < 5; ++i) w.Packet({.pid = tk::kNullPid, .payload = tk::Bytes(184, 0)});
  std::vector<uint8_t> bytes(100, 0x47);  // sync bytes, but not on a 188 grid
  bytes.insert(bytes.end(), w.bytes().begin(), w.bytes().end());
  auto st = Scan(Write("junk.ts", bytes), kTSPacketSize);
  EXPECT_EQ(st.syncOffset, 100);
  EXPECT_EQ(st.syncedPackets, static_cast<int64_t>(w.PacketCount()));
  EXPECT_EQ(st.streams.size(), 1u);
}

TEST_F(TsScan, PCRAndPTSFeedTheTrackers) {
  tk::TsWriter w = ProgramWriter(false);
  for (int i = 0; i < 10; ++i) {
    uint64_t pts = 900000 + 3600 * i;
    // 3600 ticks of 90 kHz are 0.04 s. The PCR runs at 27 MHz, hence the factor 300, and lies 9000
    // ticks (0.1 s) before the PTS.
    w.Pes(0x100, {.stream_id = 0xE0, .pts = pts, .unbounded_length = true, .payload = tk::Bytes(400, 0x11)},
          (pts - 9000) * 300);
  }
  auto st = Scan(Write("pts.ts", w.bytes()), kTSPacketSize);
  const tsStream& v = st.streams.at(0x100);
  EXPECT_EQ(v.frames, 10u);
  EXPECT_EQ(v.bytes, 4000u);
  // Ten time stamps span nine steps: 9 * 0.04 = 0.36 s. The last picture's own duration is not
  // part of it.
  EXPECT_DOUBLE_EQ(ptsDuration(v.pts), 0.36);
  EXPECT_EQ(v.lastPTS, 900000u + 3600 * 9);
  EXPECT_TRUE(st.pcr.ok);
  EXPECT_DOUBLE_EQ(st.pcr.durationSeconds(), 0.36);
  EXPECT_EQ(st.pcrSpans.at(0x100).startPCR, (900000u - 9000) * 300);
}

TEST_F(TsScan, BoundedAudioPESDropsBytesPastItsLength) {
  // AC-3 needs the registration outside BDAV; use MPEG audio on a fresh program.
  tk::TsWriter a;
  a.Section(tk::kPatPid, tk::PatSection(1, {{1, 0x1000}}));
  a.Section(0x1000, tk::PmtSection(1, 0x101, {{0x03, 0x101, {}}}));
  a.Pes(0x101, {.stream_id = 0xC0, .pts = 90000, .payload = tk::Bytes(300, 0x22)});
  auto bytes = a.bytes();
  // Stray payload behind the PES on the same PID: no PUSI, counted nowhere.
  tk::TsWriter extra;
  // The 300 bytes and their PES header took two packets, counters 0 and 1, so 2 continues the PID
  // without a gap.
  extra.SetContinuityCounter(0x101, 2);
  extra.Packet({.pid = 0x101, .payload = tk::Bytes(184, 0x33)});
  bytes.insert(bytes.end(), extra.bytes().begin(), extra.bytes().end());
  auto st = Scan(Write("audio.ts", bytes), kTSPacketSize);
  // Counting the stray packet too would give 484.
  EXPECT_EQ(st.streams.at(0x101).bytes, 300u);
  EXPECT_TRUE(st.streams.at(0x101).hasAudioFramesAtLastPTS);
}

TEST_F(TsScan, LongPCRSpanReadsHeadAndTailWindowsOnly) {
  // 200 PES of 1 s each with a PCR: the PCR span passes 16.8 s early, which fixes the tail
  // length; a windowed scan then stops the head there and reads the same length at the end.
  tk::TsWriter w = ProgramWriter(false);
  for (int i = 0; i < 200; ++i) {
    uint64_t pts = 90000 * (i + 1);
    w.Pes(0x100, {.stream_id = 0xE0, .pts = pts, .unbounded_length = true, .payload = tk::Bytes(2000, 0x11)},
          (pts - 4500) * 300);
  }
  std::string path = Write("long.ts", w.bytes());
  auto windowed = Scan(path, kTSPacketSize, 0.5);
  EXPECT_TRUE(windowed.tailMeasured);
  EXPECT_TRUE(windowed.headStopped);
  EXPECT_TRUE(windowed.windowed);
  const tsStream& v = windowed.streams.at(0x100);
  EXPECT_LT(v.frames, 100u);
  // PES come 1 s apart, so a head that ends once the PCR has run 16.8 s holds about 18. More than
  // 20 shows that the tail window added its own.
  EXPECT_GT(v.frames, 20u);
  EXPECT_EQ(v.lastPTS, 90000u * 200);
  // Forward jumps do not split a windowed tracker: the span runs from the head to the tail.
  EXPECT_FALSE(v.pts.hasResets());
  EXPECT_DOUBLE_EQ(ptsDuration(v.pts), 199.0);

  auto whole = Scan(path, kTSPacketSize, 1.0);
  EXPECT_FALSE(whole.windowed);
  EXPECT_EQ(whole.streams.at(0x100).frames, 200u);
  EXPECT_EQ(whole.syncedPackets, static_cast<int64_t>(w.PacketCount()));
}

TEST_F(TsScan, AFileWithinTheWindowIsReadOnce) {
  // 25 s: the PCR passes 16.8 s, so the head stops at its bound and the rest follows on.
  FF({"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25", "-f", "lavfi", "-i", "sine=sample_rate=48000", "-t", "25",
      "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "mp2", "-f", "mpegts", P("once.ts")});
  // Opened here and not through Scan, because the test reads this file's byte counter after the
  // scan.
  auto f = mediaFile::Open(P("once.ts"), Context::Background());
  ASSERT_TRUE(f.has_value());
  const int64_t size = *f->Size();
  tsScanState st;
  ASSERT_TRUE(scanMPEGTS(*f, size, kTSPacketSize, 0.5, st));
  EXPECT_TRUE(st.headStopped);
  // Equality rules out both a gap and an overlap where the head scan stops and the next scan takes
  // over.
  EXPECT_EQ(st.syncedPackets, size / kTSPacketSize);
  // The sync search's first step is read twice, nothing else.
  EXPECT_LE(f->BytesRead(), static_cast<uint64_t>(size) + (16u << 10));
}

TEST(TsTables, StreamOrder) {
  std::map<uint16_t, tsStream> streams;
  for (const auto& [pid, kind] :
       std::map<uint16_t, std::string>{{0x1100, "Audio"}, {0x1200, "Text"}, {0x1011, "Video"}, {0x1101, "Audio"}}) {
    streams[pid].pid = pid;
    streams[pid].kind = kind;
  }
  // 0x0999 has no record and must vanish; 0x1101 comes twice and keeps its first place. Sorted,
  // the kinds run video, audio, text, with the lower PID first within audio.
  std::vector<uint16_t> order = {0x1200, 0x1101, 0x1100, 0x0999, 0x1011, 0x1101};
  EXPECT_EQ(normalizeTSStreamOrder(order, streams, false), (std::vector<uint16_t>{0x1200, 0x1101, 0x1100, 0x1011}));
  EXPECT_EQ(normalizeTSStreamOrder(order, streams, true), (std::vector<uint16_t>{0x1011, 0x1100, 0x1101, 0x1200}));
}

TEST(TsTables, ParseAndNames) {
  EXPECT_EQ(formatStreamID(4113), "4113 (0x1011)");
  EXPECT_EQ(formatTSCodecID(0x1B), "27");
  EXPECT_EQ(mapTSStream(0x90, 0).format, "PGS");
  EXPECT_TRUE(mapTSStream(0x83, 0).kind.empty());
  EXPECT_EQ(mapTSStream(0x86, 0x48444D56).format, "DTS");
  // 65424 is 348 packets of 188 bytes, so one whole unit stays as it is. The steps above it are
  // uneven: a single byte more gives seven units, not two.
  EXPECT_EQ(roundTSTailLength(65424, false), 65424);
  EXPECT_EQ(roundTSTailLength(65424, true), 2 * 65424);
  EXPECT_EQ(roundTSTailLength(65425, false), 7 * 65424);
  EXPECT_EQ(roundTSTailLength(0, true), 0);
  // An adaptation field of length 6 carries no PCR.
  std::vector<uint8_t> pkt(188, 0xFF);
  pkt[0] = 0x47;
  // 0x30 announces an adaptation field and a payload, and 0x10 in byte 5 is the PCR flag. The
  // flags byte and the six PCR bytes need a length of 7, so at 6 the flag alone must not count.
  pkt[3] = 0x30;
  pkt[4] = 6;
  pkt[5] = 0x10;
  EXPECT_FALSE(parsePCR27(pkt).ok);
  pkt[4] = 7;
  EXPECT_TRUE(parsePCR27(pkt).ok);
}

TEST(TsTables, CaptionServicesAndSDT) {
  // Digital service 1 and a line-21 field-0 service, both English.
  std::vector<uint8_t> loop = {0x86, 13, 0x02, 'e', 'n', 'g', 0x81, 0x3F, 0xFF, 'e', 'n', 'g', 0x00, 0x3F, 0xFF};
  std::map<std::string, tsCaptionService> services;
  ASSERT_TRUE(parseCaptionServiceDescriptor(loop, &services));
  ASSERT_EQ(services.size(), 2u);
  EXPECT_TRUE(services.contains("1"));
  EXPECT_TRUE(services.contains("CC1"));

  auto service = [](uint16_t id, std::string_view name) {
    std::vector<uint8_t> s = {static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id), 0xFC, 0x80, 0};
    std::vector<uint8_t> d = {0x48, 0, 0x01, 3, 'P', 'r', 'v', static_cast<uint8_t>(name.size())};
    d.insert(d.end(), name.begin(), name.end());
    // Lengths are filled in once the name is appended. For "News" the descriptor is 12 bytes, so
    // its own length is 10 and the service's descriptor loop is 12.
    d[1] = static_cast<uint8_t>(d.size() - 2);
    s[4] = static_cast<uint8_t>(d.size());
    s.insert(s.end(), d.begin(), d.end());
    return s;
  };
  std::vector<uint8_t> body = {0x00, 0x01, 0xC1, 0x00, 0x00, 0x00, 0x01, 0xFF};
  for (auto s : {service(1, "News"), service(2, "Sport")}) body.insert(body.end(), s.begin(), s.end());
  size_t l = body.size() + 4 + 2;  // after section_length: the body, the CRC
  std::vector<uint8_t> payload = {0x00, 0x42, static_cast<uint8_t>(0xF0 | l >> 8), static_cast<uint8_t>(l)};
  payload.insert(payload.end(), body.begin(), body.end());
  payload.insert(payload.end(), 4, 0);
  payload.resize(184, 0xFF);
  // Asking for the second service makes the parser step over the first by its loop length.
  serviceInfo svc = parseSDT(payload, 2);
  EXPECT_EQ(svc.name, "Sport");
  EXPECT_EQ(svc.provider, "Prv");
  EXPECT_EQ(svc.type, "digital television");
}

TEST_F(TsScan, FFmpegStreamsHandPESToTheFrameSink) {
  for (bool m2ts : {false, true}) {
    std::string out = P(m2ts ? "ff.m2ts" : "ff.ts");
    std::vector<std::string> args = {"-f",      "lavfi",     "-i",   "testsrc=size=160x120:rate=25",
                                     "-f",      "lavfi",     "-i",   "sine=sample_rate=48000",
                                     "-t",      "2",         "-c:v", "libx264",
                                     "-preset", "ultrafast", "-c:a", "ac3",
                                     "-f",      "mpegts"};
    // ffmpeg applies options to the output file that follows them, so the mode must be added
    // before the path.
    if (m2ts) args.insert(args.end(), {"-mpegts_m2ts_mode", "1"});
    args.push_back(out);
    FF(args);
    auto st = Scan(out, m2ts ? kBDAVPacketSize : kTSPacketSize, 1.0);
    // Stops the test here on a wrong count, which keeps the two indexes below in range.
    ASSERT_EQ(st.streamOrder.size(), 2u) << out;
    const tsStream& v = st.streams.at(st.streamOrder[0]);
    const tsStream& a = st.streams.at(st.streamOrder[1]);
    EXPECT_EQ(v.format, "AVC");
    EXPECT_EQ(a.kind, "Audio");
    // 2 s at 25 pictures per second give 50 frames, and their 49 intervals of 0.04 s give the 1.96
    // s checked next.
    EXPECT_EQ(v.frames, 50u);
    EXPECT_NEAR(ptsDuration(v.pts), 1.96, 0.001);
    EXPECT_GT(v.pesHandedToSink, 0u);
    // The scan's own sink read the PES: its video stream probe gave the record's facts.
    const videoStreamProbe* probe = st.sink.videoStream(v.pid);
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(probe->codec, videoStreamCodec::avc);
    EXPECT_TRUE(v.hasH264SPS);
    EXPECT_EQ(v.width, 160u);
    EXPECT_EQ(v.height, 120u);
    EXPECT_GT(a.bytes, 0u);
  }
}

}  // namespace
}  // namespace pomex::darodirar::analyser
