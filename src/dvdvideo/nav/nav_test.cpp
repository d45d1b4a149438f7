/*
 * Checks how a menu cell is read, using sectors that the kit's writers build in memory. The tests
 * hand these bytes to ParseNAVSector, ParsePCI, ParseDSI, RouteSPUFragments or ScanCell and
 * compare the fields, or the exact error text. A valid table of four buttons is the common
 * starting point: navSector packs it into a NAV sector and pcOf cuts the PCI out again, so a
 * button rule can be tested through ParsePCI alone. ScanCell gets its sectors through small reader
 * lambdas, which also play the part of short, failing or very large sources.
 */
#include "dvdvideo/nav/nav.h"

#include <gtest/gtest.h>

#include <cstring>

#include "testing/byte_writer.h"
#include "testing/mpegts_writer.h"
#include "testing/ps_writer.h"

namespace pomex::dvdvideo::nav {
namespace {

namespace tk = pomex::testing;
using tk::Bytes;

// The lambda keeps a reference to b, so the bytes must outlive the reader.
ReadAtFunc readerOf(const Bytes& b) {
  return [&b](int64_t offset, std::span<uint8_t> out) -> Result<size_t> {
    // Both sizes are unsigned, so without this exit an offset past the end would make the
    // subtraction below wrap to a huge count.
    if (offset >= int64_t(b.size())) return size_t(0);
    size_t n = std::min(out.size(), b.size() - size_t(offset));
    std::memcpy(out.data(), b.data() + offset, n);
    return n;
  };
}

// Four buttons in one row, each 40 wide and 50 apart: 100-140, 150-190, 200-240 and 250-290.
tk::NavPci fourButtons() {
  tk::NavPci pci;
  pci.button_group_count = 1;
  pci.button_count = 4;
  pci.selectable_count = 4;
  pci.forced_select = 1;
  pci.button_colors[0] = 0x32100FFF;
  for (int i = 0; i < 4; ++i) {
    tk::NavButton b;
    b.color_group = 1;
    b.x_start = uint16_t(100 + 50 * i);
    b.x_end = uint16_t(140 + 50 * i);
    b.y_start = 300;
    b.y_end = 330;
    // Buttons are numbered from 1 while i starts at 0, so button i + 1 has i on its left and i + 2
    // on its right. The row wraps: button 1 goes left to 4 and button 4 goes right to 1.
    b.left = uint8_t(i == 0 ? 4 : i);
    b.right = uint8_t(i == 3 ? 1 : i + 2);
    // The sixth byte differs per button, from 0x42 to 0x45, so a command taken from the wrong
    // record is noticed.
    b.command = {0x30, 0x06, 0, 0, 0, uint8_t(0x40 | (i + 2)), 0, 0};
    pci.records.push_back(b);
  }
  return pci;
}

Bytes navSector(const tk::NavPci& pci, tk::NavDsi dsi = {}) {
  tk::PsWriter w;
  w.Nav(pci, dsi);
  return w.bytes();
}

// The offset is fixed rather than parsed, so this works only on a sector that begins with the
// kit's NAV pack.
Bytes pcOf(const Bytes& sector) {
  // The PCI payload of a kit-built NAV sector: after pack header, system header and 7 bytes.
  size_t at = tk::kPsPackHeaderSize + 24 + 7;
  return Bytes(sector.begin() + at, sector.begin() + at + tk::kNavPciSize);
}

TEST(NAVTest, ParsesButtonsAndCell) {
  tk::NavDsi dsi;
  dsi.vob_id = 3;
  dsi.cell_id = 2;
  Bytes s = navSector(fourButtons(), dsi);
  ASSERT_TRUE(looksLikeNAVSector(s));
  Result<Packet> p = ParseNAVSector(s);
  ASSERT_TRUE(p) << p.error().Message();
  EXPECT_EQ(p->DSI.VOBID, 3);
  EXPECT_EQ(p->DSI.CellID, 2);
  EXPECT_EQ(p->PCI.ButtonColors[0][0], 0x32100FFFu);
  ASSERT_EQ(p->PCI.ButtonGroups[0].size(), 4u);
  // Index 2 is the third button, built with i = 2: it starts at 100 + 50 * 2 = 200, has neighbours
  // 2 and 4, and its command byte is 0x40 | 4 = 0x44.
  const Button& b = p->PCI.ButtonGroups[0][2];
  EXPECT_EQ(b.Number, 3);
  EXPECT_EQ(b.XStart, 200);
  EXPECT_EQ(b.XEnd, 240);
  EXPECT_EQ(b.YStart, 300);
  EXPECT_EQ(b.YEnd, 330);
  EXPECT_EQ(b.Left, 2);
  EXPECT_EQ(b.Right, 4);
  EXPECT_EQ(b.Command[5], 0x44);
}

TEST(NAVTest, ButtonGroupRules) {
  struct Case {
    const char* name;
    std::function<void(tk::NavPci&)> edit;
    // The whole expected message; empty means that the table must be accepted.
    std::string err;
  };
  const std::string w = "invalid DVD NAV data: ";
  // Forced button 0x41 passes although 65 is far above the count of 4, because bit 0x40 is not
  // part of the button number; 0x05 has no such bit and fails. A rectangle is inverted only when
  // its end lies before its start, so equal edges pass.
  std::vector<Case> cases = {
      {"no groups, no buttons",
       [](tk::NavPci& p) {
         p.button_group_count = 0;
         p.button_count = 0;
         p.selectable_count = 0;
         // With no groups and no buttons, a forced button of 9 must not be held against the count.
         p.forced_select = 9;
       },
       ""},
      {"buttons without group", [](tk::NavPci& p) { p.button_group_count = 0; }, w + "buttons without display group"},
      {"two groups of 18",
       [](tk::NavPci& p) {
         p.button_group_count = 2;
         p.button_count = 18;
       },
       ""},
      {"19 in two groups",
       [](tk::NavPci& p) {
         p.button_group_count = 2;
         // Two groups of 19 would need 38 records and the table has 36, which two groups of 18
         // fill exactly.
         p.button_count = 19;
       },
       w + "19 buttons in 2 groups"},
      {"selectable above count", [](tk::NavPci& p) { p.selectable_count = 5; }, w + "button counts 4/5"},
      {"forced select high bits", [](tk::NavPci& p) { p.forced_select = 0x41; }, ""},
      {"forced select beyond", [](tk::NavPci& p) { p.forced_select = 0x05; }, w + "forced button 5"},
      {"neighbour beyond", [](tk::NavPci& p) { p.records[0].right = 5; },
       "button group 1 item 1: " + w + "neighbor 5 exceeds count 4"},
      {"inverted", [](tk::NavPci& p) { p.records[1].y_end = 10; },
       "button group 1 item 2: " + w + "inverted rectangle"},
      {"one pixel wide", [](tk::NavPci& p) { p.records[1].x_end = p.records[1].x_start; }, ""},
  };
  for (const Case& c : cases) {
    // Each case edits its own copy, so one broken rule can't leak into the next case.
    tk::NavPci pci = fourButtons();
    c.edit(pci);
    Result<PCI> p = ParsePCI(pcOf(navSector(pci)));
    if (c.err.empty()) {
      EXPECT_TRUE(p) << c.name << ": " << p.error().Message();
    } else {
      ASSERT_FALSE(p) << c.name;
      // Item errors gain a prefix such as "button group 1 item 1: ", and the category must still
      // be found beneath it.
      EXPECT_TRUE(errors::Is(p.error(), ErrInvalidNAV)) << c.name;
      EXPECT_EQ(p.error().Message(), c.err) << c.name;
    }
  }
}

TEST(NAVTest, ThreeGroupsTakeTheirRecords) {
  tk::NavPci pci;
  pci.button_group_count = 3;
  pci.button_count = 4;
  pci.records.resize(36);
  for (size_t g = 1; g <= 3; ++g) {
    for (size_t b = 1; b <= 4; ++b) {
      tk::NavButton& r = pci.records[tk::NavButtonRecord(3, g, b)];
      // The start encodes group and button, so group 2 button 4 begins at 204 and a record taken
      // from the wrong slot shows in the value.
      r.x_start = uint16_t(g * 100 + b);
      r.x_end = r.x_start;
    }
  }
  // Records outside the groups' first four are read but not used, whatever they hold.
  pci.records[5].x_start = 9;
  // Neighbour 30 is above the count of 4 and would fail the parse if this record were checked.
  pci.records[5].left = 30;
  Result<PCI> p = ParsePCI(pcOf(navSector(pci)));
  ASSERT_TRUE(p) << p.error().Message();
  for (size_t g = 0; g < 3; ++g) {
    ASSERT_EQ(p->ButtonGroups[g].size(), 4u);
    // Here g counts from 0, hence g + 1: the second group expects 204 again.
    EXPECT_EQ(p->ButtonGroups[g][3].XStart, (g + 1) * 100 + 4);
    EXPECT_EQ(p->ButtonGroups[g][3].Number, 4);
  }
}

TEST(NAVTest, ShortPayloads) {
  // Both lengths are one byte below the minimum, 979 for PCI and 32 for DSI.
  EXPECT_EQ(ParsePCI(Bytes(978)).error().Message(), "invalid DVD NAV data: PCI payload length 978");
  EXPECT_EQ(ParseDSI(Bytes(31)).error().Message(), "invalid DVD NAV data: DSI payload length 31");
}

// Passing no pts builds a packet without a timestamp, which must come back with HasPTS false.
Bytes spuPacket(uint8_t substream, const Bytes& data, std::optional<uint64_t> pts) {
  Bytes payload = tk::DvdSubpicturePrivateHeader(substream);
  payload.insert(payload.end(), data.begin(), data.end());
  tk::PesPacket pes;
  pes.stream_id = tk::kPsPrivateStream1;
  pes.pts = pts;
  pes.payload = payload;
  return tk::PesBytes(pes);
}

TEST(NAVTest, ScanCellRoutesSubpicturesWalkingPackets) {
  tk::PsWriter w;
  w.Nav(fourButtons(), {});
  // AC-3 audio whose payload holds what looks like a sub-picture packet start.
  Bytes fake = {0x00, 0x00, 0x01, 0xBD, 0x00, 0x10, 0x80, 0x00, 0x00, 0x21, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  // A plain search for the start code would find a third sub-picture, 0x21, inside this audio.
  // Stepping over whole packets by length skips it, so exactly two fragments are expected.
  Bytes audio = tk::DvdAc3PrivateHeader(0x80);
  audio.insert(audio.end(), fake.begin(), fake.end());
  tk::PesPacket a;
  a.stream_id = tk::kPsPrivateStream1;
  a.payload = audio;
  w.Pack({tk::PesBytes(a)});
  w.Pack({spuPacket(0x20, Bytes(100, 0xAA), 90000), spuPacket(0x21, Bytes(50, 0xBB), std::nullopt)});
  // Sector 0 is the NAV pack, 1 the audio and 2 the two sub-pictures; the last sector passed to
  // ScanCell is included.
  Bytes vob = w.bytes();
  Result<CellScan> scan = ScanCell(readerOf(vob), int64_t(vob.size()), 0, 2);
  ASSERT_TRUE(scan) << scan.error().Message();
  ASSERT_EQ(scan->Packets.size(), 1u);
  ASSERT_EQ(scan->Fragments.size(), 2u);
  EXPECT_EQ(scan->Fragments[0].StreamID, 0x20);
  EXPECT_EQ(scan->Fragments[0].Data, std::string(100, char(0xAA)));
  EXPECT_TRUE(scan->Fragments[0].HasPTS);
  EXPECT_EQ(scan->Fragments[0].PTS, 90000u);
  EXPECT_EQ(scan->Fragments[1].StreamID, 0x21);
  EXPECT_FALSE(scan->Fragments[1].HasPTS);
  EXPECT_FALSE(scan->Truncated);
  // One sector alone.
  scan = ScanCell(readerOf(vob), int64_t(vob.size()), 2, 2);
  ASSERT_TRUE(scan);
  EXPECT_EQ(scan->Fragments.size(), 2u);
  // A range without a NAV pack is no error and just leaves Packets empty.
  EXPECT_TRUE(scan->Packets.empty());
}

TEST(NAVTest, ScanCellLimitsAndBounds) {
  Bytes pad(2048, 0);
  Bytes one = tk::PsWriter().Pack({}).bytes();
  // Returns the same sector for every offset, so files of thousands of sectors can be claimed
  // without building them.
  ReadAtFunc sectors = [&one](int64_t, std::span<uint8_t> out) -> Result<size_t> {
    std::memcpy(out.data(), one.data(), out.size());
    return out.size();
  };
  // 5000 sectors exceed the default limit of 4096, which shortens the scan and sets Truncated
  // instead of failing.
  Result<CellScan> scan = ScanCell(sectors, 5000 * 2048, 0, 4999);
  ASSERT_TRUE(scan) << scan.error().Message();
  EXPECT_TRUE(scan->Truncated);
  // Only the scanned sectors must lie in the file.
  EXPECT_TRUE(ScanCell(sectors, 4096 * 2048, 0, 4999));
  // The scan visits sectors 0 to 4095, so a file of 4096 sectors is just enough and one of 4095 is
  // not.
  EXPECT_EQ(ScanCell(sectors, 4095 * 2048, 0, 4999).error().Message(),
            "invalid DVD NAV data: cell sector outside menu VOB");
  EXPECT_EQ(ScanCell(sectors, 2048, 1, 0).error().Message(),
            "invalid DVD NAV data: invalid cell source or sector bounds");
  // nullptr becomes an empty std::function, which would throw if called, so it must be refused
  // first.
  EXPECT_EQ(ScanCell(nullptr, 2048, 0, 0).error().Message(),
            "invalid DVD NAV data: invalid cell source or sector bounds");
  CellScanOptions neg;
  neg.MaxSPUBytes = -1;
  EXPECT_EQ(ScanCell(sectors, 2048, 0, 0, neg).error().Message(), "invalid DVD NAV data: negative cell scan limit");
  ReadAtFunc shortRead = [](int64_t, std::span<uint8_t>) -> Result<size_t> { return size_t(100); };
  EXPECT_EQ(ScanCell(shortRead, 2048, 0, 0).error().Message(), "invalid DVD NAV data: truncated menu sector");
  ReadAtFunc failing = [](int64_t, std::span<uint8_t>) -> Result<size_t> { return Unexpected(errors::New("eio")); };
  EXPECT_EQ(ScanCell(failing, 2048, 0, 0).error().Message(), "read DVD menu sector: eio");

  // Sub-picture limits across the cell.
  Bytes vob = tk::PsWriter()
                  .Pack({spuPacket(0x20, Bytes(600, 1), std::nullopt), spuPacket(0x20, Bytes(600, 2), std::nullopt)})
                  .Pack({spuPacket(0x20, Bytes(600, 3), std::nullopt)})
                  .bytes();
  CellScanOptions few;
  // The first sector holds two packets and the second one, so a limit of 2 is passed only if the
  // count runs on across sectors.
  few.MaxSPUPackets = 2;
  EXPECT_EQ(ScanCell(readerOf(vob), int64_t(vob.size()), 0, 1, few).error().Message(),
            "invalid DVD NAV data: SPU packet limit");
  CellScanOptions small;
  // The sectors hold 1200 and 600 bytes of data; only their sum, 1800, exceeds 1500.
  small.MaxSPUBytes = 1500;
  EXPECT_EQ(ScanCell(readerOf(vob), int64_t(vob.size()), 0, 1, small).error().Message(),
            "invalid DVD NAV data: SPU payload limit");
}

// Both packets state a length of 8 that matches their bytes, so the walk reaches the header. A PTS
// takes five bytes and doesn't fit in 3; the second packet lacks the 0x80 marker bit in its first
// flag byte.
TEST(NAVTest, SubpictureHeaderDamage) {
  // PTS flag with a header data length of 3.
  Bytes pes = {0x00, 0x00, 0x01, 0xBD, 0x00, 0x08, 0x80, 0x80, 0x03, 0, 0, 0, 0x20, 1};
  Bytes s = tk::PsWriter().Pack({pes}).bytes();
  EXPECT_EQ(RouteSPUFragments(s, 0, 0).error().Message(), "invalid DVD NAV data: truncated private-stream-1 PTS");
  Bytes noMarker = {0x00, 0x00, 0x01, 0xBD, 0x00, 0x08, 0x00, 0x00, 0x00, 0x20, 1, 2, 3, 4};
  s = tk::PsWriter().Pack({noMarker}).bytes();
  EXPECT_EQ(RouteSPUFragments(s, 0, 0).error().Message(), "invalid DVD NAV data: private-stream-1 header");
  EXPECT_EQ(RouteSPUFragments(s, -1, 0).error().Message(), "invalid DVD NAV data: negative routing limit");
}

}  // namespace
}  // namespace pomex::dvdvideo::nav
