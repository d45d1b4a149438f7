// The IFO builder read back by a walker that follows the format's own pointers, and compared
// with the information files dvdauthor writes for the same layout.
#include "testing/ifo_builder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "testing/temp_dir.h"
#include "testing/tools.h"

namespace pomex::testing {
namespace {

// Reads big-endian: bytes 0x01, 0x02 give 258. Access goes through at(), so a pointer that leads
// past the end throws instead of yielding stray bytes.
uint64_t ifoField(const Bytes& b, size_t at, size_t width) {
  uint64_t v = 0;
  for (size_t i = 0; i < width; ++i) v = v << 8 | b.at(at + i);
  return v;
}
uint16_t ifoU16(const Bytes& b, size_t at) { return static_cast<uint16_t>(ifoField(b, at, 2)); }
uint32_t ifoU32(const Bytes& b, size_t at) { return static_cast<uint32_t>(ifoField(b, at, 4)); }
template <size_t N>
std::array<uint8_t, N> ifoArray(const Bytes& b, size_t at) {
  std::array<uint8_t, N> out{};
  for (size_t i = 0; i < N; ++i) out[i] = b.at(at + i);
  return out;
}

// `c` is where the chain starts, and the offsets at 228 to 234 count from there. The entry byte is
// stored in the search pointer, outside the chain, so the caller passes it in.
IfoPGC walkPGC(const Bytes& b, size_t c, uint8_t entry) {
  IfoPGC p;
  p.entry = entry;
  const size_t programs = b.at(c + 2), cells = b.at(c + 3);
  p.time = ifoArray<4>(b, c + 4);
  p.prohibited_operations = ifoU32(b, c + 8);
  for (size_t i = 0; i < 8; ++i) p.audio_control[i] = ifoU16(b, c + 12 + 2 * i);
  for (size_t i = 0; i < 32; ++i) p.subpicture_control[i] = ifoU32(b, c + 28 + 4 * i);
  p.next = ifoU16(b, c + 156);
  p.previous = ifoU16(b, c + 158);
  p.go_up = ifoU16(b, c + 160);
  p.playback_mode = b.at(c + 162);
  p.still_time = b.at(c + 163);
  for (size_t i = 0; i < 16; ++i) p.palette[i] = ifoU32(b, c + 164 + 4 * i);
  // A zero offset means no command table; reading on would take the chain's own header for the
  // three counts.
  if (const size_t t = ifoU16(b, c + 228); t != 0) {
    const size_t counts[3] = {ifoU16(b, c + t), ifoU16(b, c + t + 2), ifoU16(b, c + t + 4)};
    // `at` is set once and carries on from list to list, because the three lists form one run of
    // 8-byte commands after the 8-byte table header. With one command each they start 8, 16 and 24
    // bytes into the table.
    size_t at = c + t + 8;
    for (auto [list, n] :
         {std::pair{&p.pre_commands, counts[0]}, {&p.post_commands, counts[1]}, {&p.cell_commands, counts[2]}}) {
      for (size_t i = 0; i < n; ++i, at += 8) list->push_back(ifoArray<8>(b, at));
    }
  }
  // These offsets need no test for zero: a chain without programs or cells has counts of 0, so the
  // loops below read nothing through them.
  const size_t map = ifoU16(b, c + 230), playback = ifoU16(b, c + 232), position = ifoU16(b, c + 234);
  for (size_t i = 0; i < programs; ++i) p.program_map.push_back(b.at(c + map + i));
  for (size_t i = 0; i < cells; ++i) {
    const size_t e = c + playback + 24 * i, q = c + position + 4 * i;
    p.cells.push_back({ifoU16(b, e), b.at(e + 2), b.at(e + 3), ifoArray<4>(b, e + 4), ifoU32(b, e + 8),
                       ifoU32(b, e + 12), ifoU32(b, e + 16), ifoU32(b, e + 20), ifoU16(b, q), b.at(q + 3)});
  }
  return p;
}

// Each 8-byte pointer holds the entry byte first and the chain's offset, counted from `t`, in its
// last four bytes. For i = 1 they are at t + 16 and t + 20.
std::vector<IfoPGC> walkPGCTable(const Bytes& b, size_t t) {
  std::vector<IfoPGC> out;
  for (size_t i = 0, n = ifoU16(b, t); i < n; ++i) {
    out.push_back(walkPGC(b, t + ifoU32(b, t + 12 + 8 * i), b.at(t + 8 + 8 * i)));
  }
  return out;
}

std::vector<IfoLanguageUnit> walkMenus(const Bytes& b, size_t sectorField) {
  std::vector<IfoLanguageUnit> out;
  const size_t a = size_t{ifoU32(b, sectorField)} * kIfoSectorSize;
  // Sector 0 is the header, so a zero field stands for a missing table, which reads back as the
  // empty list it had in the spec.
  if (a == 0) return out;
  for (size_t i = 0, n = ifoU16(b, a); i < n; ++i) {
    const size_t e = a + 8 + 8 * i;
    // Offsets nest: the unit's counts from the menu table, its chains' from the unit, so
    // walkPGCTable gets the unit's address as its base.
    out.push_back({std::string{char(b.at(e)), char(b.at(e + 1))}, b.at(e + 2), b.at(e + 3),
                   walkPGCTable(b, a + ifoU32(b, e + 4))});
  }
  return out;
}

std::vector<IfoCellAddress> walkCellAddresses(const Bytes& b, size_t sectorField) {
  std::vector<IfoCellAddress> out;
  const size_t t = size_t{ifoU32(b, sectorField)} * kIfoSectorSize;
  if (t == 0) return out;
  // The bound comes from the end address because the count at `t` is the highest VOB id in the
  // builder's files, not the number of entries. Two cells store 31, so the entries at 8 and 20 are
  // read and the loop stops at 32.
  for (size_t e = t + 8; e + 12 <= t + ifoU32(b, t + 4) + 1; e += 12) {
    out.push_back({ifoU16(b, e), b.at(e + 2), ifoU32(b, e + 4), ifoU32(b, e + 8)});
  }
  return out;
}

std::vector<uint32_t> walkVOBUs(const Bytes& b, size_t sectorField) {
  std::vector<uint32_t> out;
  const size_t t = size_t{ifoU32(b, sectorField)} * kIfoSectorSize;
  if (t == 0) return out;
  for (size_t e = t + 4; e + 4 <= t + ifoU32(b, t) + 1; e += 4) out.push_back(ifoU32(b, e));
  return out;
}

IfoAttributes walkAttributes(const Bytes& b, size_t at) {
  IfoAttributes a;
  a.video = ifoArray<2>(b, at);
  for (size_t i = 0, n = ifoU16(b, at + 2); i < n; ++i) a.audio.push_back(ifoArray<8>(b, at + 4 + 8 * i));
  for (size_t i = 0, n = ifoU16(b, at + 0x54); i < n; ++i) a.subpictures.push_back(ifoArray<6>(b, at + 0x56 + 6 * i));
  return a;
}

std::string walkIdentifier(const Bytes& b) { return std::string(b.begin(), b.begin() + 12); }
uint32_t walkIFOSectors(const Bytes& b) { return ifoU32(b, kIfoLastIFOSector) + 1; }

VMGSpec walkVMG(const Bytes& b) {
  VMGSpec s;
  s.identifier = walkIdentifier(b);
  s.title_sets = ifoU16(b, 0x03E);
  s.provider = std::string(b.begin() + 0x40, b.begin() + 0x60);
  // Drops the zero padding so that the name compares equal to the spec's. For an all-zero field
  // find_last_not_of returns npos, npos + 1 wraps to 0 and the whole string is erased.
  s.provider.erase(s.provider.find_last_not_of('\0') + 1);
  // No entry byte is stored for the first-play chain, so 0x81 is assumed; a spec compared with the
  // result must carry that value.
  if (const size_t fp = ifoU32(b, kVmgFirstPlayOffset); fp != 0) s.first_play = walkPGC(b, fp, 0x81);
  if (const size_t t = size_t{ifoU32(b, kVmgTitleTableSector)} * kIfoSectorSize; t != 0) {
    for (size_t i = 0, n = ifoU16(b, t); i < n; ++i) {
      const size_t e = t + 8 + 12 * i;
      s.titles.push_back(
          {b.at(e), b.at(e + 1), ifoU16(b, e + 2), ifoU16(b, e + 4), b.at(e + 6), b.at(e + 7), ifoU32(b, e + 8)});
    }
  }
  s.menus = walkMenus(b, kVmgMenuTableSector);
  s.menu_cells = walkCellAddresses(b, kVmgMenuCellTableSector);
  s.menu_vobus = walkVOBUs(b, kVmgMenuVOBUMapSector);
  s.menu_attributes = walkAttributes(b, kIfoMenuAttributes);
  // Solves the builder's sum for the menu VOB, taking the backup to be as long as the IFO: a last
  // sector of 50 and 5 IFO sectors give 51 - 10 = 41.
  s.menu_vob_sectors = ifoU32(b, kIfoLastSetSector) + 1 - 2 * walkIFOSectors(b);
  return s;
}

VTSSpec walkVTS(const Bytes& b) {
  VTSSpec s;
  s.identifier = walkIdentifier(b);
  if (const size_t t = size_t{ifoU32(b, kVtsPartTableSector)} * kIfoSectorSize; t != 0) {
    const size_t n = ifoU16(b, t), end = t + ifoU32(b, t + 4) + 1;
    for (size_t i = 0; i < n; ++i) {
      const size_t from = t + ifoU32(b, t + 8 + 4 * i);
      // A list ends where the next title's begins, the last one at the table's end, which works
      // for lists laid out in title order. With offsets 16 and 28 and an end address of 31, title
      // 0 has three parts and title 1 has one.
      const size_t to = i + 1 < n ? t + ifoU32(b, t + 12 + 4 * i) : end;
      std::vector<IfoPart> parts;
      for (size_t e = from; e + 4 <= to; e += 4) parts.push_back({ifoU16(b, e), ifoU16(b, e + 2)});
      s.titles.push_back(parts);
    }
  }
  if (const size_t p = size_t{ifoU32(b, kVtsPGCTableSector)} * kIfoSectorSize; p != 0) s.pgcs = walkPGCTable(b, p);
  s.menus = walkMenus(b, kVtsMenuTableSector);
  s.menu_cells = walkCellAddresses(b, kVtsMenuCellTableSector);
  s.menu_vobus = walkVOBUs(b, kVtsMenuVOBUMapSector);
  s.cells = walkCellAddresses(b, kVtsCellTableSector);
  s.vobus = walkVOBUs(b, kVtsVOBUMapSector);
  s.menu_attributes = walkAttributes(b, kIfoMenuAttributes);
  s.attributes = walkAttributes(b, kVtsTitleAttributes);
  const uint32_t ifo = walkIFOSectors(b), titleStart = ifoU32(b, kVtsTitleVOBSector);
  // With a title VOB, its start gives the menu VOB's size; without one, all that is neither IFO
  // nor backup counts as menu. For 8 IFO sectors, a start of 49 and a last sector of 256, the
  // sizes are 41 and 257 - 16 - 41 = 200.
  s.menu_vob_sectors = titleStart > 0 ? titleStart - ifo : ifoU32(b, kIfoLastSetSector) + 1 - 2 * ifo;
  s.title_vob_sectors = ifoU32(b, kIfoLastSetSector) + 1 - 2 * ifo - s.menu_vob_sectors;
  return s;
}

IfoPGC menuChain() {
  IfoPGC p;
  p.entry = 0x83;  // entry chain, root menu
  p.time = IfoTimeOf(0, 0, 2, 15, true);
  p.audio_control[0] = 0x8000;
  p.subpicture_control[0] = 0x80000000;
  p.palette[1] = 0x108080;
  p.pre_commands = {{0x71, 0, 0, 0x0F, 0, 1, 0, 0}};
  p.post_commands = {{0x30, 0x06, 0, 1, 0, 0x87, 0, 0}};
  p.cell_commands = {{0x30, 0x02, 0, 0, 0, 1, 0, 0}};
  // Three entries, an odd number, make BuildIfoPGC add its padding byte before the cell tables;
  // two programs also share entry cell 1.
  p.program_map = {1, 1, 3};
  p.cells = {{0, 0, 1, IfoTimeOf(0, 0, 1), 0, 0, 10, 20, 1, 1},
             {2, 0, 0, IfoTimeOf(0, 0, 0, 15, true), 21, 0, 21, 30, 1, 2},
             {0, 255, 0, {}, 31, 31, 40, 40, 2, 1}};
  return p;
}

// Every table lands where the header's pointers say, on its own sector, and reads back whole.
TEST(IfoBuilderTest, TitleSetReadsBack) {
  VTSSpec spec;
  spec.titles = {{{1, 1}, {1, 2}, {1, 3}}, {{2, 1}}};
  spec.pgcs = {menuChain(), menuChain()};
  spec.pgcs[0].entry = 0x81;
  spec.pgcs[1].entry = 0x82;
  // With all three lists empty no command table is written, which covers the zero-offset case next
  // to a chain that has one.
  spec.pgcs[1].pre_commands.clear();
  spec.pgcs[1].post_commands.clear();
  spec.pgcs[1].cell_commands.clear();
  // The last chain is default-built, so a bare 236-byte header with no programs or cells is read
  // back too.
  spec.menus = {{"en", 0, 0x80, {menuChain()}}, {"fr", 1, 0xC0, {menuChain(), {}}}};
  spec.menu_cells = {{1, 1, 0, 20}, {1, 2, 21, 30}};
  spec.menu_vobus = {0, 11, 21};
  spec.cells = {{1, 1, 0, 99}, {2, 1, 100, 199}};
  spec.vobus = {0, 50, 100, 150};
  spec.attributes = {{0x4C, 0x00},
                     {{0x00, 0x05, 'e', 'n', 0, 0, 0, 0}, {0x60, 0x01, 'd', 'e', 0, 3, 0, 0}},
                     {{0x01, 0x00, 'e', 'n', 0, 1}}};
  spec.menu_attributes = {{0x44, 0x00}, {}, {}};
  spec.menu_vob_sectors = 41;
  spec.title_vob_sectors = 200;
  const Bytes b = BuildVTSI(spec);
  ASSERT_EQ(b.size() % kIfoSectorSize, 0u);
  EXPECT_EQ(walkIdentifier(b), "DVDVIDEO-VTS");
  for (size_t field : {kVtsPartTableSector, kVtsPGCTableSector, kVtsMenuTableSector, kVtsMenuCellTableSector,
                       kVtsMenuVOBUMapSector, kVtsCellTableSector, kVtsVOBUMapSector}) {
    const uint32_t sector = ifoU32(b, field);
    EXPECT_GT(sector, 0u) << field;
    EXPECT_LT(sector, b.size() / kIfoSectorSize) << field;
  }
  // The header and the seven small tables take one sector each, so the menu VOB starts at sector
  // 8.
  EXPECT_EQ(ifoU32(b, kIfoMenuVOBSector), b.size() / kIfoSectorSize);
  EXPECT_EQ(walkVTS(b), spec);
  // The menu table's entry offsets are relative to the table, its last byte inside the file.
  const size_t menus = size_t{ifoU32(b, kVtsMenuTableSector)} * kIfoSectorSize;
  EXPECT_LT(menus + ifoU32(b, menus + 4), b.size());
  // Byte 12 holds the offset of the first unit, which follows the 8-byte header and two 8-byte
  // entries.
  EXPECT_EQ(ifoU32(b, menus + 12), 8u + 16u);
  // The command table's last byte counts its commands exactly.
  const Bytes chain = BuildIfoPGC(menuChain());
  const size_t t = ifoU16(chain, 228);
  EXPECT_EQ(t, kIfoPGCHeaderSize);
  EXPECT_EQ(ifoU16(chain, t + 6), 7u + 8u * 3);
}

TEST(IfoBuilderTest, ManagerReadsBack) {
  VMGSpec spec;
  spec.title_sets = 2;
  spec.provider = "pomex";
  spec.first_play = menuChain();
  spec.first_play->entry = 0x81;
  spec.titles = {{0x3C, 1, 3, 0, 1, 1, 100}, {0x3C, 2, 1, 0, 2, 1, 900}};
  spec.menus = {{"en", 0, 0x80, {menuChain()}}};
  spec.menu_cells = {{1, 1, 0, 40}};
  spec.menu_vobus = {0, 20};
  spec.menu_attributes = {{0x44, 0x00}, {{0x00, 0x01, 0, 0, 0, 0, 0, 0}}, {}};
  spec.menu_vob_sectors = 41;
  const Bytes b = BuildVMGI(spec);
  EXPECT_EQ(ifoU32(b, kVmgFirstPlayOffset), kVmgFirstPlayAt);
  EXPECT_EQ(walkVMG(b), spec);
  // Building again without these two parts shows that their fields stay zero and that the cell and
  // VOBU tables, now one sector earlier, are still found.
  spec.first_play.reset();
  spec.menus.clear();
  const Bytes bare = BuildVMGI(spec);
  EXPECT_EQ(ifoU32(bare, kVmgFirstPlayOffset), 0u);
  EXPECT_EQ(ifoU32(bare, kVmgMenuTableSector), 0u);
  EXPECT_EQ(walkVMG(bare), spec);
  EXPECT_EQ(IfoTimeOf(1, 30, 15), (IfoTime{0x01, 0x30, 0x15, 0x40}));
  EXPECT_EQ(IfoTimeOf(0, 0, 0, 5, true)[3], 0xC5);
}

// A file that can't be opened gives empty bytes rather than an error, so the caller checks the
// size before walking them.
Bytes ifoFileBytes(const std::filesystem::path& path) {
  std::string data;
  {
    std::ifstream in(path, std::ios::binary);
    data.assign(std::istreambuf_iterator<char>(in), {});
  }
  return Bytes(data.begin(), data.end());
}

// dvdauthor's files for a menu and a title of three chapters: the walker finds the layout in
// them, and the builder given that layout writes files the walker reads as the same layout.
TEST(IfoBuilderTest, MatchesDvdauthorLayout) {
  POMEX_REQUIRE_TOOL(ffmpeg, "ffmpeg");
  POMEX_REQUIRE_TOOL(dvdauthor, "dvdauthor");
  TempDir dir;
  const std::string mpg = dir.Join("in.mpg").string();
  RunToolOk({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=720x480:rate=30000/1001:duration=3", "-f",
             "lavfi", "-i", "sine=frequency=440:duration=3:sample_rate=48000", "-target", "ntsc-dvd", "-shortest",
             mpg});
  // A fatal failure inside a helper ends only that helper, so the test has to stop itself before
  // it uses output that was never written.
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  // One clip serves as manager menu, root menu and title; the chapter marks at 0, 1 and 2 seconds
  // are where the counts of three below come from.
  dir.WriteFile("dvd.xml", "<dvdauthor dest=\"" + dir.Join("out").string() +
                               "\">\n"
                               " <vmgm><menus><pgc entry=\"title\"><vob file=\"" +
                               mpg +
                               "\"/><post>jump title 1;</post></pgc></menus></vmgm>\n"
                               " <titleset>\n"
                               "  <menus><pgc entry=\"root\"><vob file=\"" +
                               mpg +
                               "\"/><post>jump vmgm menu;</post></pgc></menus>\n"
                               "  <titles><audio lang=\"en\"/><pgc><vob file=\"" +
                               mpg +
                               "\" chapters=\"0,0:00:01,0:00:02\"/></pgc></titles>\n"
                               " </titleset>\n"
                               "</dvdauthor>\n");
  RunToolOk({"env", "VIDEO_FORMAT=NTSC", "dvdauthor", "-x", dir.Join("dvd.xml").string()});
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  const Bytes vmg = ifoFileBytes(dir.Join("out/VIDEO_TS/VIDEO_TS.IFO"));
  const Bytes vts = ifoFileBytes(dir.Join("out/VIDEO_TS/VTS_01_0.IFO"));
  ASSERT_GE(vmg.size(), kIfoSectorSize);
  ASSERT_GE(vts.size(), kIfoSectorSize);

  const VTSSpec title = walkVTS(vts);
  EXPECT_EQ(title.identifier, "DVDVIDEO-VTS");
  ASSERT_EQ(title.titles.size(), 1u);
  EXPECT_EQ(title.titles[0], (std::vector<IfoPart>{{1, 1}, {1, 2}, {1, 3}}));
  ASSERT_EQ(title.pgcs.size(), 1u);
  EXPECT_EQ(title.pgcs[0].program_map.size(), 3u);
  EXPECT_EQ(title.pgcs[0].cells.size(), 3u);
  EXPECT_EQ(title.cells.size(), 3u);
  EXPECT_FALSE(title.vobus.empty());
  ASSERT_EQ(title.menus.size(), 1u);
  ASSERT_FALSE(title.menus[0].pgcs.empty());
  // The mask keeps the entry bit and the menu type and ignores bits 6-4.
  EXPECT_EQ(title.menus[0].pgcs[0].entry & 0x8F, 0x83);  // the root menu
  EXPECT_FALSE(title.menus[0].pgcs[0].post_commands.empty());
  ASSERT_EQ(title.attributes.audio.size(), 1u);
  EXPECT_EQ(title.attributes.audio[0][2], 'e');
  EXPECT_EQ(title.attributes.video[0] >> 4 & 3, 0);  // NTSC
  // Compares layouts, not bytes: sector placement may differ from dvdauthor's, and what VTSSpec
  // doesn't hold is not checked.
  EXPECT_EQ(walkVTS(BuildVTSI(title)), title);

  const VMGSpec manager = walkVMG(vmg);
  EXPECT_EQ(manager.identifier, "DVDVIDEO-VMG");
  EXPECT_EQ(manager.title_sets, 1);
  ASSERT_EQ(manager.titles.size(), 1u);
  EXPECT_EQ(manager.titles[0].chapters, 3);
  EXPECT_EQ(manager.titles[0].title_set, 1);
  EXPECT_TRUE(manager.first_play);
  ASSERT_EQ(manager.menus.size(), 1u);
  EXPECT_FALSE(manager.menu_cells.empty());
  EXPECT_GT(manager.menu_vob_sectors, 0u);
  EXPECT_EQ(walkVMG(BuildVMGI(manager)), manager);
}

}  // namespace
}  // namespace pomex::testing
