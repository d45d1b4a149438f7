// The program stream writer read back by the layouts a DVD reader expects, and its VOB opened
// by ffprobe and ffmpeg, independent readers.
#include "testing/ps_writer.h"

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "darodirar/bytes/bit_reader.h"
#include "testing/dvd_subpicture_writer.h"
#include "testing/temp_dir.h"
#include "testing/tools.h"

namespace pomex::testing {
namespace {

using darodirar::bytes::BitReader;

// Reads a big-endian number of at most eight bytes. The checked at() throws past the end, so
// output that is too short fails the test instead of yielding stray bytes.
uint64_t psField(const Bytes& b, size_t at, size_t width) {
  uint64_t v = 0;
  for (size_t i = 0; i < width; ++i) v = v << 8 | b.at(at + i);
  return v;
}

// The SCR base and extension of an MPEG-2 pack header, through its marker bits.
uint64_t psReadScr(const Bytes& pack) {
  // The six bytes after the start code hold '01', three base bits, a marker, 15 base bits, a
  // marker, 15 base bits, a marker and nine extension bits. That makes 47 of the 48 bits; the
  // closing marker is left unread.
  BitReader r(std::span<const uint8_t>(pack).subspan(4, 6));
  EXPECT_EQ(r.ReadOr(2, 0), 1u);
  uint64_t base = r.ReadOr(3, 0) << 30;
  EXPECT_EQ(r.ReadOr(1, 0), 1u);
  base |= r.ReadOr(15, 0) << 15;
  EXPECT_EQ(r.ReadOr(1, 0), 1u);
  base |= r.ReadOr(15, 0);
  EXPECT_EQ(r.ReadOr(1, 0), 1u);
  const uint64_t ext = r.ReadOr(9, 0);
  // Base ticks run at 90 kHz and the extension counts 27 MHz ticks within one, hence the factor of
  // 300.
  return base * 300 + ext;
}

TEST(PsWriterTest, PackHeadersBothForms) {
  // The base is 2^32 + 123, which sets the top bit of the 33-bit field, and 299 is the largest
  // extension. A base cut to 32 bits or a wrong split by 300 would show.
  const uint64_t scr = (uint64_t{1} << 32) * 300 + 123 * 300 + 299;
  const Bytes two = PsPackHeaderBytes({scr, kDvdMuxRate, 3, false});
  ASSERT_EQ(two.size(), kPsPackHeaderSize + 3);
  EXPECT_EQ(psField(two, 0, 4), 0x000001BAu);
  EXPECT_EQ(two[4] >> 6, 1);
  EXPECT_EQ(psReadScr(two), scr);
  // The 22-bit mux rate shares its three bytes with two marker bits at the low end, which the
  // shift drops.
  EXPECT_EQ(psField(two, 10, 3) >> 2, kDvdMuxRate);
  // The low three bits of the last fixed byte count the stuffing bytes, so the header is 14 + 3 =
  // 17 bytes long and ends in 0xFF.
  EXPECT_EQ(two[13] & 7, 3);
  EXPECT_EQ(two.back(), 0xFF);

  // An SCR of 900 is base 3, with no extension to store in this form. The top four bits '0010'
  // tell it from the MPEG-2 form, which opens with '01'.
  const Bytes one = PsPackHeaderBytes({900, 2000, 0, true});
  ASSERT_EQ(one.size(), kPsMpeg1PackHeaderSize);
  EXPECT_EQ(one[4] >> 4, 0x2);
  EXPECT_EQ(one[8] & 1, 1);  // the marker after the SCR
}

TEST(PsWriterTest, SystemHeaderAndMpeg1Pes) {
  const Bytes sh = PsSystemHeaderBytes(DvdSystemHeader());
  ASSERT_EQ(sh.size(), 24u);
  EXPECT_EQ(psField(sh, 0, 4), 0x000001BBu);
  // The length leaves out the start code and itself: 24 - 6 = 18, made of six fixed bytes and four
  // stream entries of three bytes.
  EXPECT_EQ(psField(sh, 4, 2), 18u);
  // The first stream entry starts at byte 6 + 6 = 12. As a stream id in this place 0xB9 stands for
  // all video streams, not for the program end code.
  EXPECT_EQ(sh[12], 0xB9);
  // The buffer size counts units of 1024 bytes because the scale bit is set: 232 * 1024 = 237,568
  // bytes.
  EXPECT_EQ(psField(sh, 13, 2), 0xE000u | 232u);  // '11', scale 1, size

  Mpeg1PesPacket pes;
  pes.stuffing = 16;
  pes.std_buffer_size = 46;
  pes.pts = 90000;
  pes.payload = {1, 2, 3};
  const Bytes b = Mpeg1PesBytes(pes);
  // Start code and length, stuffing, STD field, PTS and payload add up to 32 bytes. So the
  // stuffing fills bytes 6 to 21, the STD field starts at 22 and the PTS at 24, the offsets
  // checked below.
  ASSERT_EQ(b.size(), 6u + 16 + 2 + 5 + 3);
  EXPECT_EQ(psField(b, 4, 2), b.size() - 6);
  EXPECT_EQ(b[21], 0xFF);
  EXPECT_EQ(b[22] >> 6, 1);    // STD buffer field
  EXPECT_EQ(b[24] >> 4, 0x2);  // PTS only
  EXPECT_EQ(b.back(), 3);
  pes = {};
  // With no stuffing and no STD field the marker comes straight after the length, at byte 6.
  EXPECT_EQ(Mpeg1PesBytes(pes)[6], 0x0F);  // no time stamps
}

// A NAV sector laid out as the navigation reader walks it: pack, system header, the PCI packet
// (sub-stream 0) and the DSI packet (sub-stream 1) straight after it.
TEST(PsWriterTest, NavPackLayoutAndButtons) {
  NavPci pci;
  pci.vobu_start_pts = 0x1234;
  pci.highlight_status = 1;
  pci.button_group_count = 3;
  pci.button_count = 4;
  pci.selectable_count = 4;
  pci.forced_select = 0x41;
  pci.button_colors = {0xFEDC9876, 2, 3, 4, 5, 6};
  pci.records.resize(kNavButtonRecords);
  // The values differ from field to field, so swapped fields show up, and 63 is the largest link
  // that fits in six bits.
  NavButton btn{2, 100, 300, 1, 50, 99, 4, 2, 0, 63, {0x20, 0x04, 0, 0, 0, 0, 0, 0x01}};
  // Three groups share the 36 records, 12 each, so button 1 of group 2 is record (2 - 1) * 12 + 0
  // = 12.
  const size_t record = NavButtonRecord(3, 2, 1);
  ASSERT_EQ(record, 12u);
  pci.records[record] = btn;
  NavDsi dsi;
  dsi.vobu_end_address = 7;
  dsi.vob_id = 3;
  dsi.cell_id = 2;
  dsi.cell_elapsed = {0x00, 0x00, 0x01, 0xC0};

  const Bytes nav = NavPackBytes({}, pci, dsi);
  ASSERT_EQ(nav.size(), kPsSectorSize);
  const size_t p = 14 + 24;
  EXPECT_EQ(psField(nav, p, 4), 0x000001BFu);
  EXPECT_EQ(psField(nav, p + 4, 2), 1 + kNavPciSize);
  EXPECT_EQ(nav[p + 6], 0);
  // The PCI packet ends at 38 + 6 + 1 + 979 = 1024, exactly half the sector, and the DSI packet
  // fills the other half with no padding.
  const size_t d = p + 6 + 1 + kNavPciSize;
  EXPECT_EQ(psField(nav, d, 4), 0x000001BFu);
  EXPECT_EQ(psField(nav, d + 4, 2), 1 + kNavDsiSize);
  EXPECT_EQ(nav[d + 6], 1);
  EXPECT_EQ(d + 6 + 1 + kNavDsiSize, kPsSectorSize);

  // Offsets within the PCI count from after the six packet header bytes and the sub-stream byte,
  // so the payload begins at 38 + 7 = 45. The DSI offsets below work the same way.
  const size_t pciAt = p + 7;
  EXPECT_EQ(psField(nav, pciAt + 0x0C, 4), 0x1234u);
  EXPECT_EQ(psField(nav, pciAt + 0x60, 2), 1u);
  EXPECT_EQ(nav[pciAt + 0x6E] >> 4 & 3, 3);
  EXPECT_EQ(nav[pciAt + 0x71], 4);
  EXPECT_EQ(nav[pciAt + 0x74], 0x41);
  EXPECT_EQ(psField(nav, pciAt + 0x76, 4), 0xFEDC9876u);
  // The sixth colour word lies 5 * 4 = 20 bytes after the first, which shows that the words are
  // packed without gaps.
  EXPECT_EQ(psField(nav, pciAt + 0x76 + 20, 4), 6u);

  // Record 12 starts at 45 + 142 + 12 * 18 = 403 in the sector.
  const size_t rec = pciAt + kNavPciButtonsOffset + record * kNavButtonRecordSize;
  BitReader r(std::span<const uint8_t>(nav).subspan(rec, kNavButtonRecordSize));
  EXPECT_EQ(r.ReadOr(2, 9), 2u);
  EXPECT_EQ(r.ReadOr(10, 0), 100u);
  // Two filler bits come before each end coordinate, so a pair of coordinates with its leading
  // two-bit field takes 2 + 10 + 2 + 10 = 24 bits.
  r.Skip(2);
  EXPECT_EQ(r.ReadOr(10, 0), 300u);
  EXPECT_EQ(r.ReadOr(2, 0), 1u);
  EXPECT_EQ(r.ReadOr(10, 0), 50u);
  r.Skip(2);
  EXPECT_EQ(r.ReadOr(10, 0), 99u);
  for (uint64_t link : {4u, 2u, 0u, 63u}) {
    r.Skip(2);
    EXPECT_EQ(r.ReadOr(6, 99), link);
  }
  // Two coordinate groups of three bytes and four link bytes come first, so the eight command
  // bytes start at byte 10 and end the 18-byte record.
  EXPECT_EQ(r.ReadOr(8, 0), 0x20u);
  EXPECT_EQ(nav[rec + kNavButtonRecordSize - 1], 0x01);
  EXPECT_EQ(psField(nav, rec - kNavButtonRecordSize, 4), 0u);  // record 11 stays empty

  const size_t dsiAt = d + 7;
  EXPECT_EQ(psField(nav, dsiAt + 0x08, 4), 7u);
  EXPECT_EQ(psField(nav, dsiAt + 0x18, 2), 3u);
  EXPECT_EQ(nav[dsiAt + 0x1B], 2);
  EXPECT_EQ(psField(nav, dsiAt + 0x1C, 4), 0x1C0u);

  // Without a system header the sector is padded after the DSI.
  const Bytes bare = NavPackBytes({}, pci, dsi, std::nullopt);
  ASSERT_EQ(bare.size(), kPsSectorSize);
  EXPECT_EQ(psField(bare, 14, 4), 0x000001BFu);
  // Leaving out the 24-byte system header frees just those 24 bytes, which the padding packet
  // takes up at the end of the sector.
  EXPECT_EQ(psField(bare, kPsSectorSize - 24, 4), 0x000001BEu);
}

// Every pack is a whole sector, the payload comes back whole, each packet opens with the private
// header, only the first carries the PTS, and the NAV packs learn their own sector numbers.
TEST(PsWriterTest, StreamsSplitIntoSectors) {
  Bytes data(5000);
  // The i / 7 term keeps the pattern from repeating every 256 bytes, so a lost, doubled or swapped
  // stretch is noticed when the payload is joined again.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 13 + i / 7);
  const Bytes header = DvdLpcmPrivateHeader(0xA0, 16, 96000, 2);
  ASSERT_EQ(header.size(), 7u);
  // Byte 5 packs 16 bits as 0, 96 kHz as 1 in bits 5-4 and two channels as 2 - 1 = 1 in the low
  // bits: 0x11.
  EXPECT_EQ(header[5], 0x11);
  PsWriter w({1000, 10, kDvdMuxRate});
  w.Nav({}, {}).Stream(kPsPrivateStream1, data, 4500, header).Nav({}, {}).End();
  const Bytes& out = w.bytes();
  ASSERT_EQ(out.size() % kPsSectorSize, 4u);
  const size_t sectors = out.size() / kPsSectorSize;
  // A sector holds at most 2048 - 14 - 9 - 7 = 2018 data bytes, or 2013 beside a PTS. So 5000
  // bytes need three sectors, the last with 969, and the two NAV sectors make five.
  ASSERT_EQ(sectors, 5u);
  Bytes joined;
  for (size_t s = 1; s + 1 < sectors; ++s) {
    const size_t at = s * kPsSectorSize;
    Bytes pack(out.begin() + at, out.begin() + at + kPsSectorSize);
    EXPECT_EQ(psReadScr(pack), 1000 + 10 * s);
    EXPECT_EQ(psField(pack, 14, 4), 0x000001BDu);
    // The packet length counts from byte 20 of the pack, so 20 + length is where the packet ends.
    const size_t length = psField(pack, 18, 2);
    const size_t headerLength = pack[22];
    EXPECT_EQ(headerLength, s == 1 ? 5u : 0u);
    // The payload follows 14 bytes of pack header, nine of fixed PES header and the optional
    // fields, which are five bytes when a PTS is there.
    const size_t payload = 23 + headerLength;
    EXPECT_EQ(Bytes(pack.begin() + payload, pack.begin() + payload + 7), header);
    // Stops at the packet's end and not the sector's, or the padding would be joined to the data.
    joined.insert(joined.end(), pack.begin() + payload + 7, pack.begin() + 20 + length);
    if (20 + length < kPsSectorSize) {
      EXPECT_EQ(psField(pack, 20 + length, 4), 0x000001BEu);
    }
  }
  EXPECT_EQ(joined, data);
  const size_t lastNav = (sectors - 1) * kPsSectorSize;
  EXPECT_EQ(psField(out, lastNav + 38 + 7, 4), sectors - 1);  // PCI logical block
  EXPECT_EQ(psField(out, out.size() - 4, 4), 0x000001B9u);
}

// ffprobe finds the three DVD streams by their ids, and ffmpeg decodes every video frame and
// the AC-3 audio.
TEST(PsWriterTest, VobOpensInFfprobe) {
  POMEX_REQUIRE_TOOL(ffmpeg, "ffmpeg");
  POMEX_REQUIRE_TOOL(ffprobe, "ffprobe");
  TempDir dir;
  const std::string video = dir.Join("v.m2v").string();
  const std::string audio = dir.Join("a.ac3").string();
  RunToolOk({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=720x480:rate=25:duration=1", "-c:v",
             "mpeg2video", "-g", "12", "-f", "mpeg2video", video});
  RunToolOk({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=1:sample_rate=48000", "-c:a",
             "ac3", "-b:a", "192k", "-f", "ac3", audio});
  // A fatal failure inside a helper function ends only that helper, so the test has to stop here
  // itself before it reads the files.
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  const std::string v = dir.ReadFile("v.m2v");
  const std::string a = dir.ReadFile("a.ac3");
  SubpictureSpec spu;
  spu.Width = 8;
  spu.Height = 2;
  spu.Pixels.assign(16, 1);
  const Bytes sub = BuildSubpicture(spu);

  PsWriter w;
  w.Nav({}, {});
  // In 90 kHz ticks the DTS is 3600 before the PTS, one frame at 25 frames per second.
  w.Stream(kPsVideoStream, Bytes(v.begin(), v.end()), 45000, {}, 41400);
  // The audio and the sub-picture share one stream id. Only the first byte of the private header,
  // 0x80 or 0x20, tells them apart, and ffprobe reports that byte as their id.
  w.Stream(kPsPrivateStream1, Bytes(a.begin(), a.end()), 45000, DvdAc3PrivateHeader(0x80));
  w.Stream(kPsPrivateStream1, sub, 45000, DvdSubpicturePrivateHeader(0x20));
  w.End();
  dir.WriteFile("t.vob", AsStringView(w.bytes()));
  const std::string vob = dir.Join("t.vob").string();

  ProcessResult run;
  RunToolOk({"ffprobe", "-v", "error", "-print_format", "json", "-count_frames", "-show_streams", vob}, &run);
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  EXPECT_EQ(run.stderr_text, "");
  const nlohmann::json probe = nlohmann::json::parse(run.stdout_text);
  std::map<std::string, nlohmann::json> byCodec;
  for (const auto& s : probe["streams"]) byCodec[s.value("codec_name", "")] = s;
  ASSERT_TRUE(byCodec.contains("mpeg2video")) << run.stdout_text;
  ASSERT_TRUE(byCodec.contains("ac3")) << run.stdout_text;
  ASSERT_TRUE(byCodec.contains("dvd_subtitle")) << run.stdout_text;
  EXPECT_EQ(byCodec["mpeg2video"]["id"], "0x1e0");
  EXPECT_EQ(byCodec["mpeg2video"]["nb_read_frames"], "25");
  EXPECT_EQ(byCodec["mpeg2video"]["width"], 720);
  EXPECT_EQ(byCodec["ac3"]["id"], "0x80");
  EXPECT_EQ(byCodec["ac3"]["sample_rate"], "48000");
  EXPECT_EQ(byCodec["dvd_subtitle"]["id"], "0x20");
  // An AC-3 frame holds 1536 samples, 32 ms at 48 kHz, and 24,000 bytes per second * 0.032 = 768.
  EXPECT_EQ(byCodec["ac3"]["nb_read_frames"], std::to_string(a.size() / 768)) << "192 kb/s frames are 768 bytes";
}

}  // namespace
}  // namespace pomex::testing
