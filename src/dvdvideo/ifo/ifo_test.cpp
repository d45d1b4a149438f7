/*
 * Tests the IFO reader against files assembled in memory and folders written to temporary
 * directories. Most tests build a sound file, overwrite a few bytes at offsets found by following
 * the file's own pointers, and compare the result with exact values or error texts. The strict
 * path goes through Parse, or through the directory and folder inspections that choose between an
 * IFO and its BUP. The lenient path goes through TitleTables and the attribute readers, which
 * report what is left of a cut or miscounted table. Error texts are compared word for word, so
 * they also pin down which check fires first when several would fail.
 */
#include "dvdvideo/ifo/ifo.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>

#include "dvdvideo/videots/folder.h"
#include "testing/byte_writer.h"
#include "testing/dvd_title_disc.h"
#include "testing/ifo_builder.h"
#include "testing/temp_dir.h"

namespace pomex::dvdvideo::ifo {
namespace {

using pomex::testing::Bytes;
namespace tk = pomex::testing;

// Parse takes text while the builders give byte vectors. The copy dies at the end of the calling
// statement, which suits Parse, whose File owns its strings and vectors; a TitleTables keeps its
// view and needs bytes that live as long as it does.
std::string str(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Reads a big-endian 32-bit value with no bounds check, so at + 3 must lie in the buffer. The
// first byte is widened before the shift so that a high bit does not land in the sign of an int.
uint32_t be32At(const Bytes& b, size_t at) {
  return (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) | b[at + 3];
}
void put(Bytes& b, size_t at, size_t width, uint64_t v) { tk::PutUint(b, at, width, v); }

// Builds a valid chain with one pre-command, one post-command and one program per cell. Cell i
// (from 0) covers sectors 10i to 10i + 9, so the third runs from 20 to 29; the damage cases and
// their expected values depend on this layout. The low four bits of the entry byte come back as
// the menu number: 0x83 gives 3.
tk::IfoPGC menuPGC(uint8_t entry = 0x83, int cells = 1) {
  tk::IfoPGC p;
  p.entry = entry;
  p.pre_commands = {tk::IfoCommand{0x71, 0, 0, 1, 0, 5, 0, 0}};
  p.post_commands = {tk::IfoCommand{0x30, 0x01, 0, 0, 0, 0, 0, 0}};
  for (int i = 0; i < cells; ++i) {
    p.program_map.push_back(uint8_t(i + 1));
    tk::IfoCell c;
    c.first_sector = uint32_t(10 * i);
    c.last_sector = uint32_t(10 * i + 9);
    c.last_vobu_start_sector = uint32_t(10 * i);
    c.cell_id = uint8_t(i + 1);
    p.cells.push_back(c);
  }
  p.palette[1] = 0x00108080;
  p.next = 2;
  return p;
}

// Makes a title set whose chains sit in one menu language unit. No title chains or titles are
// given here; tests of those fill the spec themselves.
Bytes vts(std::vector<tk::IfoPGC> pgcs) {
  tk::VTSSpec spec;
  tk::IfoLanguageUnit unit;
  unit.pgcs = std::move(pgcs);
  spec.menus = {unit};
  return tk::BuildVTSI(spec);
}

// Makes a manager with a first-play chain and one menu chain, so both ways of reaching a chain in
// a manager file can be damaged separately.
Bytes vmg() {
  tk::VMGSpec spec;
  spec.first_play = menuPGC(0);
  tk::IfoLanguageUnit unit;
  unit.pgcs = {menuPGC(0x82)};
  spec.menus = {unit};
  return tk::BuildVMGI(spec);
}

// Offsets into a built file: the menu table, its first PGCIT and the first chain.
struct Layout {
  // All three are absolute positions in the file, whereas the offsets stored in the tables are
  // relative to the table that holds them.
  size_t pgci, pgcit, pgc;
};
// Follows the pointers of an undamaged file, so it must run before the damage is applied. The
// sector number is scaled by 2048: sector 2 gives byte 4096. Both tables have 8 header bytes and
// then 8-byte entries whose last four bytes are the offset, hence the first offset at 8 + 4 = 12.
Layout layoutOf(const Bytes& b, size_t sectorField) {
  Layout l{};
  l.pgci = size_t(be32At(b, sectorField)) * 2048;
  l.pgcit = l.pgci + be32At(b, l.pgci + 12);
  l.pgc = l.pgcit + be32At(b, l.pgcit + 12);
  return l;
}

TEST(IFOTest, ParsesTitleSetMenus) {
  // The first chain has three cells so that entries beyond the first are checked too; a wrong
  // entry size would show up in the third cell but not in the first.
  Bytes b = vts({menuPGC(0x83, 3), menuPGC(0x07)});
  Result<File> f = Parse(str(b), KindTitleSet, 1);
  ASSERT_TRUE(f) << f.error().Message();
  ASSERT_EQ(f->Languages.size(), 1u);
  EXPECT_EQ(f->Languages[0].Code, "en");
  EXPECT_EQ(f->Languages[0].Exists, 0x80);
  ASSERT_EQ(f->Languages[0].ProgramChains.size(), 2u);
  const ProgramChain& p = f->Languages[0].ProgramChains[0];
  EXPECT_EQ(p.Number, 1);
  EXPECT_EQ(p.EntryID, 0x83);
  EXPECT_EQ(p.MenuID, 3);
  EXPECT_EQ(p.Programs, 3);
  EXPECT_EQ(p.Cells, 3);
  EXPECT_EQ(p.Next, 2);
  EXPECT_EQ(p.Palette[1], 0x00108080u);
  ASSERT_EQ(p.PreCommands().size(), 1u);
  // Byte 5 is the one byte of the built pre-command holding 5, so this catches a command read from
  // a shifted position.
  EXPECT_EQ(p.PreCommands()[0][5], 5);
  ASSERT_EQ(p.PostCommands().size(), 1u);
  // Index 2 is the third cell: 10 * 2 = 20 for its first sector and 29 for its last.
  EXPECT_EQ(p.CellPlayback()[2].FirstSector, 20u);
  EXPECT_EQ(p.CellPlayback()[2].LastSector, 29u);
  EXPECT_EQ(p.CellPositions()[2].CellID, 3);
  EXPECT_EQ(p.ProgramMap(), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(f->Languages[0].ProgramChains[1].MenuID, 7);
}

// Pins the order of the checks: a file with two faults must report the same one each time.
TEST(IFOTest, ManagerFirstPlayAndIdentifierOrder) {
  Bytes b = vmg();
  Result<File> f = Parse(str(b), KindManager, 0);
  ASSERT_TRUE(f) << f.error().Message();
  ASSERT_TRUE(f->FirstPlay);
  EXPECT_EQ(f->FirstPlay->Number, 0);
  EXPECT_EQ(f->Languages[0].ProgramChains[0].MenuID, 2);
  // A wrong identifier with a bad first-play offset reports the chain.
  Bytes bad = b;
  bad[0] = 'X';
  // Only ten bytes are left after this offset, too few for a chain header. The first-play chain is
  // read before the identifier is judged, so its error hides the wrong first letter.
  put(bad, 132, 4, bad.size() - 10);
  f = Parse(str(bad), KindManager, 0);
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error().Message(), "invalid DVD IFO: PGC header outside file");
  // An offset of zero means there is no first-play chain, which lets the identifier error come
  // through.
  put(bad, 132, 4, 0);
  EXPECT_EQ(Parse(str(bad), KindManager, 0).error().Message(), "invalid DVD IFO: identifier");
  // The bytes are a manager's, so the identifier would not match a title set either; the number,
  // above the limit of 99, is what gets reported.
  EXPECT_EQ(Parse(str(b), KindTitleSet, 100).error().Message(), "invalid DVD IFO: VTS number 100");
  EXPECT_EQ(Parse(str(b), 7, 1).error().Message(), "invalid DVD IFO: unknown IFO kind 7");
}

TEST(IFOTest, SharedChainOffsetsParseOnce) {
  Bytes b = vts({menuPGC(0x83, 2), menuPGC(0x87, 2)});
  Layout l = layoutOf(b, tk::kVtsMenuTableSector);
  // The second entry points at the first chain.
  put(b, l.pgcit + 20, 4, be32At(b, l.pgcit + 12));
  Result<File> f = Parse(str(b), KindTitleSet, 1);
  ASSERT_TRUE(f) << f.error().Message();
  const auto& chains = f->Languages[0].ProgramChains;
  // Number and MenuID come from the table entry, not from the chain it points at, so they differ
  // between aliases: 0x87 still gives menu 7.
  EXPECT_EQ(chains[1].Number, 2);
  EXPECT_EQ(chains[1].MenuID, 7);
  // Compares addresses, not contents: two separately parsed copies would be equal in value and
  // still fail here.
  EXPECT_EQ(chains[0].Tables.get(), chains[1].Tables.get());
}

// Each case breaks one rule of an otherwise valid file. The prefix of the expected text shows how
// deep the parse got: none for the language table, then the language unit, then the chain within
// it.
TEST(IFOTest, DamagedTables) {
  struct Case {
    const char* name;
    std::function<void(Bytes&, const Layout&)> damage;
    std::string want;
  };
  const std::string wrap = "invalid DVD IFO: ";
  // Where a damaged value would trip an earlier check, the case also adjusts the field that check
  // reads, so that the intended one is reached. Keep those paired writes together when changing a
  // case.
  std::vector<Case> cases = {
      {"language count", [](Bytes& b, const Layout& l) { put(b, l.pgci, 2, 100); }, wrap + "language-unit count 100"},
      {"pgci last byte small", [](Bytes& b, const Layout& l) { put(b, l.pgci + 4, 4, 6); },
       wrap + "language-unit table bounds"},
      {"pgci last byte huge", [](Bytes& b, const Layout& l) { put(b, l.pgci + 4, 4, 0x7FFFFFFF); },
       wrap + "PGCI last byte exceeds bounded file size"},
      {"pgcit offset", [](Bytes& b, const Layout& l) { put(b, l.pgci + 12, 4, 4); }, wrap + "language PGCIT offset"},
      {"pgc count", [](Bytes& b, const Layout& l) { put(b, l.pgcit, 2, 1000); },
       "language unit 1: " + wrap + "PGC count 1000"},
      {"pgc offset", [](Bytes& b, const Layout& l) { put(b, l.pgcit + 12, 4, 7); },
       "language unit 1: " + wrap + "PGC 1 offset"},
      {"programs above cells", [](Bytes& b, const Layout& l) { b[l.pgc + 2] = 4; },
       "language unit 1: PGC 1: " + wrap + "programs=4 cells=3"},
      {"program map order",
       [](Bytes& b, const Layout& l) {
         // The map's offset is a two-byte field at 230, relative to the chain. The map becomes 2,
         // 1, 3, and the error names program 2 because its first cell does not come after that of
         // program 1.
         size_t map = l.pgc + ((b[l.pgc + 230] << 8) | b[l.pgc + 231]);
         b[map] = 2;
         b[map + 1] = 1;
       },
       "language unit 1: PGC 1: " + wrap + "program 2 cell mapping"},
      {"program map zero", [](Bytes& b, const Layout& l) { b[l.pgc + ((b[l.pgc + 230] << 8) | b[l.pgc + 231])] = 0; },
       "language unit 1: PGC 1: " + wrap + "program 1 cell mapping"},
      {"inverted cell",
       [](Bytes& b, const Layout& l) {
         // Cell entries are 24 bytes long with the last sector at byte 20, so 24 + 20 reaches the
         // last sector of cell 2. That cell starts at sector 10, and ending at 5 inverts it.
         size_t cells = l.pgc + ((b[l.pgc + 232] << 8) | b[l.pgc + 233]);
         put(b, cells + 24 + 20, 4, 5);  // cell 2 ends before it starts
       },
       "language unit 1: PGC 1: " + wrap + "cell 2 sector bounds"},
      {"command count",
       [](Bytes& b, const Layout& l) {
         // With the existing post-command the counts now ask for three commands: 8 header bytes
         // plus 3 * 8 is 32, while the table declares an end that fits two, 8 + 2 * 8 = 24.
         size_t t = l.pgc + ((b[l.pgc + 228] << 8) | b[l.pgc + 229]);
         put(b, t, 2, 2);  // two pre-commands in a table with room for two commands in all
       },
       "language unit 1: PGC 1: " + wrap + "command table bounds"},
      {"pgci sector outside", [](Bytes& b, const Layout&) { put(b, tk::kVtsMenuTableSector, 4, 40000); },
       wrap + "PGCI sector outside file"},
      {"pgc count outside",
       [](Bytes& b, const Layout& l) {
         // The language table is first stretched to the file's last byte, otherwise the new offset
         // would fail as lying outside that table. The chain table then starts on the last byte,
         // where its two-byte count cannot fit.
         put(b, l.pgci + 4, 4, b.size() - 1 - l.pgci);
         put(b, l.pgci + 12, 4, b.size() - 1 - l.pgci);
       },
       "language unit 1: " + wrap + "PGC count outside file"},
      {"pgcit last byte outside",
       [](Bytes& b, const Layout& l) {
         // Same stretching as in the case before, but four bytes remain: the count can be read,
         // and the last-byte field that begins four bytes into the table starts exactly at the end
         // of the file.
         put(b, l.pgci + 4, 4, b.size() - 1 - l.pgci);
         put(b, l.pgci + 12, 4, b.size() - 4 - l.pgci);
       },
       "language unit 1: " + wrap + "PGCIT last byte outside file"},
      {"command table outside", [](Bytes& b, const Layout& l) { put(b, l.pgc + 228, 2, 0xFFFF); },
       "language unit 1: PGC 1: " + wrap + "command table outside file"},
      {"commands outside",
       [](Bytes& b, const Layout& l) {
         // 8000 commands take 64000 bytes, which fits in a table whose last byte is 65535. The
         // declared bounds therefore hold, and the failure comes from the much shorter file.
         size_t t = l.pgc + ((b[l.pgc + 228] << 8) | b[l.pgc + 229]);
         put(b, t, 2, 8000);
         put(b, t + 6, 2, 0xFFFF);
       },
       "language unit 1: PGC 1: " + wrap + "VM commands outside file"},
      {"program map offset", [](Bytes& b, const Layout& l) { put(b, l.pgc + 230, 2, 10); },
       "language unit 1: PGC 1: " + wrap + "program map offset"},
      {"program map outside", [](Bytes& b, const Layout& l) { put(b, l.pgc + 230, 2, 0xFFFF); },
       "language unit 1: PGC 1: " + wrap + "program map outside file"},
      {"cell playback offset", [](Bytes& b, const Layout& l) { put(b, l.pgc + 232, 2, 10); },
       "language unit 1: PGC 1: " + wrap + "cell table offset"},
      {"cell position offset", [](Bytes& b, const Layout& l) { put(b, l.pgc + 234, 2, 10); },
       "language unit 1: PGC 1: " + wrap + "cell table offset"},
      {"cell playback outside", [](Bytes& b, const Layout& l) { put(b, l.pgc + 232, 2, 0xFFFF); },
       "language unit 1: PGC 1: " + wrap + "cell playback table outside file"},
      {"cell positions outside", [](Bytes& b, const Layout& l) { put(b, l.pgc + 234, 2, 0xFFFF); },
       "language unit 1: PGC 1: " + wrap + "cell position table outside file"},
  };
  for (const Case& c : cases) {
    // Rebuilt for each case so that damage does not add up. Three cells are needed: one case
    // expects "cells=3" and another edits the second cell.
    Bytes b = vts({menuPGC(0x83, 3)});
    Layout l = layoutOf(b, tk::kVtsMenuTableSector);
    c.damage(b, l);
    Result<File> f = Parse(str(b), KindTitleSet, 1);
    ASSERT_FALSE(f) << c.name;
    // The sentinel must still match through the language-unit and chain prefixes, because callers
    // test for it and not for the text.
    EXPECT_TRUE(errors::Is(f.error(), ErrInvalidIFO)) << c.name;
    EXPECT_EQ(f.error().Message(), c.want) << c.name;
  }
  // A sector equal to the file length in sectors fails on the first read.
  Bytes b = vts({menuPGC()});
  put(b, tk::kVtsMenuTableSector, 4, b.size() / 2048);
  EXPECT_EQ(Parse(str(b), KindTitleSet, 1).error().Message(), wrap + "language-unit count outside file");
  // Sector zero means the file has no menus. That is a valid state, so the parse succeeds with no
  // language units.
  put(b, tk::kVtsMenuTableSector, 4, 0);
  Result<File> none = Parse(str(b), KindTitleSet, 1);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->Languages.empty());
  // A first-play chain is read where its offset points, with no table around it.
  Bytes m = vmg();
  put(m, tk::kVmgFirstPlayOffset, 4, m.size() - 10);
  EXPECT_EQ(Parse(str(m), KindManager, 0).error().Message(), wrap + "PGC header outside file");
}

// A damaged title chain is left out and listed, the chains after it are kept, and the table
// still reads as damaged to a caller that needs every chain; a damaged table keeps nothing.
TEST(IFOTest, DamagedTitleChainIsSkipped) {
  tk::VTSSpec spec;
  spec.pgcs = {menuPGC(0x81, 2), menuPGC(0x82, 3)};
  Bytes b = tk::BuildVTSI(spec);
  Result<File> f = Parse(str(b), KindTitleSet, 1);
  ASSERT_TRUE(f) << f.error().Message();
  EXPECT_EQ(f->TitleChains.size(), 2u);
  EXPECT_TRUE(f->SkippedTitleChains.empty());
  EXPECT_FALSE(f->TitleChainsError);

  // The title chain table has the same layout as a menu chain table but is reached straight from
  // the header, with no language table between.
  const size_t pgcit = size_t(be32At(b, tk::kVtsPGCTableSector)) * 2048;
  // Byte 2 of a chain is its program count. The chain has two cells, and programs may not
  // outnumber cells.
  b[pgcit + be32At(b, pgcit + 12) + 2] = 4;  // four programs over two cells
  f = Parse(str(b), KindTitleSet, 1);
  ASSERT_TRUE(f) << f.error().Message();
  ASSERT_EQ(f->TitleChains.size(), 1u);
  // The surviving chain sits at index 0 but keeps its place in the table as its Number. Code that
  // looks up a title chain must compare Number and not derive it from the index.
  EXPECT_EQ(f->TitleChains[0].Number, 2);
  EXPECT_EQ(f->TitleChains[0].CellPlayback().size(), 3u);
  ASSERT_EQ(f->SkippedTitleChains.size(), 1u);
  EXPECT_EQ(f->SkippedTitleChains[0].Number, 1);
  EXPECT_EQ(f->SkippedTitleChains[0].Err.Message(), "PGC 1: invalid DVD IFO: programs=4 cells=2");
  EXPECT_EQ(f->TitleChainsError.Message(), "title chains: PGC 1: invalid DVD IFO: programs=4 cells=2");

  // One above the limit of 999, so the table is refused before its chains are looked at. Chain 1
  // is still damaged, yet it is no longer listed as skipped.
  put(b, pgcit, 2, 1000);
  f = Parse(str(b), KindTitleSet, 1);
  ASSERT_TRUE(f) << f.error().Message();
  EXPECT_TRUE(f->TitleChains.empty());
  EXPECT_TRUE(f->SkippedTitleChains.empty());
  EXPECT_EQ(f->TitleChainsError.Message(), "title chains: invalid DVD IFO: PGC count 1000");
}

// The lenient read of the title tables: on a sound file it decodes what the strict parse does;
// on a cut or damaged one it keeps what the bytes still hold and says how far they reached.
TEST(IFOTest, LenientTitleTablesKeepWhatTheFileHolds) {
  tk::VTSSpec spec;
  spec.pgcs = {menuPGC(0x81, 3), menuPGC(0x82, 2)};
  // The times and the audio control are set to values other than zero so that a field the lenient
  // read missed cannot pass by matching its default.
  spec.pgcs[0].time = tk::IfoTimeOf(0, 1, 30, 5);
  spec.pgcs[0].audio_control[1] = 0x8100;
  spec.pgcs[0].cells[1].time = tk::IfoTimeOf(0, 0, 20);
  spec.titles = {{tk::IfoPart{1, 1}, tk::IfoPart{1, 2}, tk::IfoPart{1, 3}}, {tk::IfoPart{2, 1}}};
  const Bytes b = tk::BuildVTSI(spec);
  Result<File> strict = Parse(str(b), KindTitleSet, 1);
  ASSERT_TRUE(strict) << strict.error().Message();
  ASSERT_EQ(strict->TitleChains.size(), 2u);
  // Refers into the strict result, which stays alive and unchanged to the end of the test.
  const ProgramChain& want = strict->TitleChains[0];

  const TitleTables whole = TitleTables::Read(b);
  ASSERT_EQ(whole.Titles(), 2);
  EXPECT_EQ(whole.Title(0).size(), 3u);
  EXPECT_EQ(whole.Title(1)[0].Chain, 2);
  EXPECT_EQ(whole.FirstPartChain(), 1);
  EXPECT_EQ(whole.Chains(), 2);
  EXPECT_EQ(whole.DeclaredChains(), 2);
  const PartialChain got = whole.Chain(1);
  EXPECT_EQ(got.HeaderBytes, int64_t(kPGCHeaderSize));
  EXPECT_EQ(got.Chain.Offset, want.Offset);
  EXPECT_EQ(got.Chain.EntryID, 0x81);
  EXPECT_EQ(got.Chain.PlaybackTime, want.PlaybackTime);
  // 1 min 30 s is 90 s at 90000 ticks, and five frames at 25 per second add 3600 each: 8118000 in
  // all.
  EXPECT_EQ(got.Chain.PlaybackTime.NominalTicks(), 90 * 90000 + 5 * 3600);
  EXPECT_EQ(got.Chain.AudioControl, want.AudioControl);
  EXPECT_EQ(got.Chain.Palette, want.Palette);
  EXPECT_EQ(got.Chain.Next, want.Next);
  EXPECT_EQ(got.Chain.ProgramMap(), want.ProgramMap());
  EXPECT_EQ(got.Chain.CellPlayback(), want.CellPlayback());
  EXPECT_EQ(got.Chain.CellPositions(), want.CellPositions());
  EXPECT_EQ(got.CellPlaybackBytes, 3 * pgc::kCellBytes);

  // Cut inside the first chain: the fields before the cut are kept, the rest read as zero.
  const int64_t c = want.Offset;
  // The stored cell table offset is relative to the chain, so the chain's own offset is added to
  // get a position in the file, which is what CellPlaybackAt reports.
  const int64_t cells = c + U16(b, size_t(c) + pgc::kCellPlayback);
  // Here at is the length the file is cut to, and the other numbers are what the first chain
  // should still report: header bytes, cell table bytes, and cells decoded whole or in part.
  struct Cut {
    const char* name;
    int64_t at;
    int64_t header, cellBytes;
    size_t cells;
  } cuts[] = {
      {"in the stream controls", c + int64_t(pgc::kNext), int64_t(pgc::kNext), 0, 0},
      {"in the second cell", cells + pgc::kCellBytes + 12, int64_t(kPGCHeaderSize), pgc::kCellBytes + 12, 2},
      {"at the cell table", cells, int64_t(kPGCHeaderSize), 0, 0},
  };
  for (const Cut& cut : cuts) {
    const Bytes cutFile(b.begin(), b.begin() + cut.at);
    const TitleTables t = TitleTables::Read(cutFile);
    // The chain table's header and pointers lie before the first chain, so the cuts leave both
    // pointers readable although the second chain's data is gone.
    ASSERT_EQ(t.Chains(), 2) << cut.name;
    const PartialChain p = t.Chain(1);
    EXPECT_EQ(p.HeaderBytes, cut.header) << cut.name;
    // The header's count stays 3 however few entries can be decoded. Loops over a partial chain
    // must use the size of CellPlayback() and not Cells.
    EXPECT_EQ(p.Chain.Cells, 3) << cut.name;
    EXPECT_EQ(p.Chain.AudioControl, want.AudioControl) << cut.name;
    EXPECT_EQ(p.CellPlaybackBytes, cut.cellBytes) << cut.name;
    ASSERT_EQ(p.Chain.CellPlayback().size(), cut.cells) << cut.name;
    // A header cut before its table offsets gives no place for the cell table. Once the header is
    // whole, the position is given even if none of the table's bytes are there.
    if (cut.header < int64_t(kPGCHeaderSize)) {
      EXPECT_EQ(p.Chain.Next, 0) << cut.name;
      EXPECT_EQ(p.CellPlaybackAt, 0) << cut.name;
    } else {
      EXPECT_EQ(p.CellPlaybackAt, cells) << cut.name;
    }
    // The cut leaves 24 + 12 = 36 bytes of the table. The second cell keeps its time and first
    // sector from its first twelve bytes, and its last sector, at byte 20, reads as zero.
    if (cut.cells == 2) {
      EXPECT_EQ(p.Chain.CellPlayback()[1].PlaybackTime, want.CellPlayback()[1].PlaybackTime);
      EXPECT_EQ(p.Chain.CellPlayback()[1].FirstSector, want.CellPlayback()[1].FirstSector);
      EXPECT_EQ(p.Chain.CellPlayback()[1].LastSector, 0u);
    }
    EXPECT_EQ(t.Chain(2).HeaderBytes, 0) << cut.name;
    // The strict parse keeps none of the cut chains.
    Result<File> refused = Parse(str(cutFile), KindTitleSet, 1);
    // The parse as a whole succeeds, because damage to title chains is recorded in
    // TitleChainsError and does not fail the file.
    ASSERT_TRUE(refused) << cut.name;
    EXPECT_TRUE(refused->TitleChains.empty() && refused->TitleChainsError) << cut.name;
  }

  // Damaged counts: the chain pointers stop at the data and at the table's declared end; a
  // part-of-title count of zero leaves no titles but the first part is still read.
  Bytes damaged = b;
  const size_t pgcit = size_t(be32At(b, tk::kVtsPGCTableSector)) * 2048;
  const size_t ptt = size_t(be32At(b, tk::kVtsPartTableSector)) * 2048;
  put(damaged, pgcit, 2, 60000);
  put(damaged, ptt, 2, 0);
  const TitleTables d = TitleTables::Read(damaged);
  // Eight bytes of table header and eight per pointer: if 2048 bytes followed the table's start,
  // (2048 - 8) / 8 = 255 pointers would be counted.
  EXPECT_EQ(d.Chains(), int((damaged.size() - pgcit - 8) / 8));
  // The header stores the position of the table's last byte, so one is added to get its length.
  // This bound ignores the inflated count and the data after the table.
  EXPECT_EQ(d.DeclaredChains(), int((be32At(b, pgcit + 4) + 1 - 8) / 8));
  EXPECT_EQ(d.Titles(), 0);
  EXPECT_TRUE(d.Title(0).empty());
  // The first part's chain does not depend on the title count, unlike Title(0), which has no list
  // to read once the count is zero.
  EXPECT_EQ(d.FirstPartChain(), 1);
  // A number one past the last pointer gives an empty chain rather than a read beyond the table.
  EXPECT_EQ(d.Chain(d.Chains() + 1).HeaderBytes, 0);
  EXPECT_EQ(TitleTables().Chains(), 0);
}

// Each title's list runs to the next larger offset of any title, whatever order the offsets come
// in, so no part is read for two titles; titles at one offset leave the list to the last of them.
TEST(IFOTest, TitleListsEndAtTheNextLargerOffset) {
  // The table is placed away from offset 0 because TitleTables takes 0 to mean that there is no
  // table.
  constexpr size_t kTable = 16, kEntries = 40;
  // In "back and forth" the titles start at 0, 39, 1, 39 and 2. The first ends at 1, the third at
  // 2 and the fifth at 39, giving 1, 1 and 37 parts; the fourth takes the last entry and the
  // second, sharing its offset, gets none. That accounts for all 40 entries.
  struct Case {
    const char* name;
    std::vector<uint32_t> offsets;  // of each title, in entries after the pointers
    std::vector<size_t> parts;      // the parts each title then holds
  } cases[] = {
      {"ascending", {0, 10, 30}, {10, 20, 10}},
      {"descending", {30, 10, 0}, {10, 20, 10}},
      {"back and forth", {0, 39, 1, 39, 2}, {1, 0, 1, 1, 37}},
      {"shared offset", {5, 5, 20}, {0, 15, 20}},
      {"past the table", {0, 500}, {40, 0}},
  };
  for (const Case& c : cases) {
    // Offset of the first part from the table's start: 8 header bytes and a four-byte pointer per
    // title, so 16 for two titles.
    const size_t first = 8 + 4 * c.offsets.size();
    Bytes b(kTable + first + 4 * kEntries, 0);
    put(b, kTable, 2, c.offsets.size());
    put(b, kTable + 4, 4, first + 4 * kEntries - 1);
    for (size_t i = 0; i < c.offsets.size(); ++i) put(b, kTable + 8 + 4 * i, 4, first + 4 * c.offsets[i]);
    // Every part is told apart by its program number, its place in the table.
    for (size_t k = 0; k < kEntries; ++k) put(b, kTable + first + 4 * k, 4, 0x10000 | (k + 1));
    const TitleTables t(b, int64_t(kTable), 0);
    ASSERT_EQ(t.Titles(), int(c.offsets.size())) << c.name;
    std::set<uint16_t> seen;
    const std::vector<std::vector<PartOfTitle>> chained = t.TitleChainParts();
    for (int i = 0; i < t.Titles(); ++i) {
      const std::vector<PartOfTitle> parts = t.Title(i);
      EXPECT_EQ(parts.size(), c.parts[size_t(i)]) << c.name << " title " << i;
      if (!parts.empty()) {
        EXPECT_EQ(parts.front().Program, c.offsets[size_t(i)] + 1) << c.name << " title " << i;
      }
      // Inserting fails if the program was met before, in this title or an earlier one, which is
      // how a part read twice is caught.
      for (const PartOfTitle& p : parts) EXPECT_TRUE(seen.insert(p.Program).second) << c.name << " part " << p.Program;
      EXPECT_EQ(chained[size_t(i)].size(), parts.size()) << c.name << " title " << i;
    }
  }
  EXPECT_TRUE(TitleTables().TitleChainParts().empty());
}

// A title's parts that name another chain than its first part's are left to the filter.
TEST(IFOTest, TitleChainPartsKeepTheFirstPartsChain) {
  tk::VTSSpec spec;
  // The first title's first part names chain 2, so parts 1 and 3 stay, part 2 names another chain,
  // and part 4 has no chain number. No chains are built: the filter compares numbers without
  // looking the chains up.
  spec.titles = {{tk::IfoPart{2, 1}, tk::IfoPart{1, 2}, tk::IfoPart{2, 3}, tk::IfoPart{0, 4}}, {tk::IfoPart{1, 1}}};
  // The built bytes are a temporary that lasts to the end of this statement. The result holds
  // decoded parts and not a view, so it may outlive them.
  const std::vector<std::vector<PartOfTitle>> got = TitleTables::Read(tk::BuildVTSI(spec)).TitleChainParts();
  ASSERT_EQ(got.size(), 2u);
  ASSERT_EQ(got[0].size(), 2u);
  EXPECT_EQ(got[0][1].Program, 3);
  EXPECT_EQ(got[1].size(), 1u);
}

// A title set holds at most 99 titles of at most 999 parts and 999 title chains: a table that
// claims more is read up to those, and the parts of every title together are the table's.
TEST(IFOTest, TitleTablesKeepToTheFormatsCounts) {
  struct Case {
    const char* name;
    tk::IfoTitleTableShape shape;
    int titles;
    size_t longest;  // the most parts of one title
  } cases[] = {
      {"at the bounds", {tk::IfoTitleOrder::Ascending, 99, 999, 1, 1}, 99, 999},
      {"many titles", {tk::IfoTitleOrder::Ascending, 3000, 2, 1, 1}, 99, 2},
      {"overlapping", {tk::IfoTitleOrder::Overlapping, 2048, 4, 1, 1}, 99, 8},
      {"descending", {tk::IfoTitleOrder::Descending, 2048, 4, 1, 1}, 99, 4},
      {"one long list", {tk::IfoTitleOrder::Ascending, 1, 5000, 1, 1}, 1, 999},
  };
  for (const Case& c : cases) {
    const Bytes b = tk::BuildVTSI(tk::IfoTitleSetOfShape(c.shape));
    const TitleTables t = TitleTables::Read(b);
    // Titles beyond the limit are dropped without an error, so 3000 declared titles read as 99.
    ASSERT_EQ(t.Titles(), c.titles) << c.name;
    size_t longest = 0, total = 0;
    for (const std::vector<PartOfTitle>& parts : t.TitleChainParts()) {
      longest = std::max(longest, parts.size());
      total += parts.size();
    }
    EXPECT_EQ(longest, c.longest) << c.name;
    // However the lists are arranged, their sum may not exceed what the shape put in the table.
    // Reading an overlapping stretch once per title would break this.
    EXPECT_LE(total, size_t(c.shape.titles) * size_t(c.shape.parts)) << c.name;
  }
  // Chain pointers past the format's count are not read.
  Bytes many(4096 + 8 + 8 * 2000, 0);
  put(many, 4096, 2, 2000);
  put(many, 4096 + 4, 4, 8 + 8 * 2000 - 1);
  const TitleTables chains(many, 0, 4096);
  EXPECT_EQ(chains.Chains(), kMaxTitleChains);
  EXPECT_EQ(chains.DeclaredChains(), kMaxTitleChains);
}

// The declared stream attributes as stored codes; a damaged count keeps to the tables' size and
// to the entries in the file.
TEST(IFOTest, StreamAttributes) {
  tk::VTSSpec spec;
  // 0x5C is 01 01 11 00 in bits: coding 1, standard 1, aspect 3. In 0x18 bits 5-3 are 011,
  // resolution 3.
  spec.attributes.video = {0x5C, 0x18};
  // In the second entry 0xC0 has 110 in its top three bits, coding mode 6. 0x11 gives sample rate
  // 1 and channel code 1, which stands for two channels.
  spec.attributes.audio = {{0x00, 0x05, 'e', 'n', 0, 0, 0, 0}, {0xC0, 0x11, 'd', 'e', 0, 3, 0, 0}};
  spec.attributes.subpictures = {{0, 0, 'f', 'r', 0, 1}};
  Bytes b = tk::BuildVTSI(spec);
  const std::optional<VideoAttributes> video = ReadVideoAttributes(b, header::kTitleVideo);
  ASSERT_TRUE(video);
  EXPECT_EQ(std::vector<int>({video->Coding, video->Standard, video->Aspect, video->Resolution}),
            std::vector<int>({1, 1, 3, 3}));
  // The attributes take two bytes, and just one is left at this offset.
  EXPECT_FALSE(ReadVideoAttributes(b, b.size() - 1));
  const std::vector<AudioAttributes> audio =
      ReadAudioAttributes(b, header::kTitleAudioCount, header::kTitleAudioCount + 2);
  ASSERT_EQ(audio.size(), 2u);
  EXPECT_EQ(std::vector<int>({audio[1].CodingMode, audio[1].SampleRate, audio[1].Channels, audio[1].CodeExtension}),
            std::vector<int>({6, 1, 1, 3}));
  EXPECT_EQ(audio[0].Language, (std::array<uint8_t, 2>{'e', 'n'}));
  const std::vector<SubpictureAttributes> subs =
      ReadSubpictureAttributes(b, header::kTitleSubpicCount, header::kTitleSubpicCount + 2);
  ASSERT_EQ(subs.size(), 1u);
  EXPECT_EQ(subs[0].Language, (std::array<uint8_t, 2>{'f', 'r'}));
  EXPECT_EQ(subs[0].CodeExtension, 1);
  // The largest possible count: the results must stop at the size of each attribute table.
  put(b, header::kTitleAudioCount, 2, 0xFFFF);
  put(b, header::kTitleSubpicCount, 2, 0xFFFF);
  EXPECT_EQ(ReadAudioAttributes(b, header::kTitleAudioCount, header::kTitleAudioCount + 2).size(),
            size_t(header::kAudioStreams));
  EXPECT_EQ(ReadSubpictureAttributes(b, header::kTitleSubpicCount, header::kTitleSubpicCount + 2).size(),
            size_t(header::kSubpicStreams));
  // Keeps the two count bytes, one whole 8-byte entry and five bytes of the next. A partial entry
  // is dropped rather than filled with zeros, unlike the cells of a partial chain.
  const Bytes cut(b.begin(), b.begin() + header::kTitleAudioCount + 2 + 8 + 5);
  EXPECT_EQ(ReadAudioAttributes(cut, header::kTitleAudioCount, header::kTitleAudioCount + 2).size(), 1u);
}

// The checked duration, and the unchecked 90 kHz reading at the nominal rates that the analyser
// reports damaged tables with.
TEST(IFOTest, DurationTable) {
  // The time fields are decimal digits packed four bits each, and the top two bits of the frame
  // byte select the rate: 0x40 is 25 per second, 0xC0 is NTSC. In 0xC5 the five frames last 5 *
  // 1001 / 30000 s, 166833333 ns, in the checked duration, but 5 * 3000 ticks in the nominal one.
  // Zero frames with no rate is accepted; one frame with no rate is not.
  struct Case {
    DVDTime t;
    int64_t ns;
    std::string err;
    int64_t ticks;
  } cases[] = {
      {{0x01, 0x30, 0x15, 0x40}, 5415000000000LL, "", 487350000},
      {{0x01, 0x30, 0x15, 0xC5}, 5415000000000LL + 166833333, "", 487350000 + 5 * 3000},
      {{0x01, 0x30, 0x15, 0x65}, 0, "invalid DVD IFO: PAL playback frame", 487350000 + 25 * 3600},
      {{0x00, 0x00, 0x00, 0x00}, 0, "", 0},
      {{0x99, 0x00, 0x00, 0x00}, 99LL * 3600 * 1000000000, "", 99LL * 3600 * 90000},
      {{0, 0, 0, 0x01}, 0, "invalid DVD IFO: playback frame rate", 0},
      {{0, 0, 0, 0x80}, 0, "invalid DVD IFO: playback frame rate", 0},
      {{0, 0, 0, 0xF0}, 0, "invalid DVD IFO: NTSC playback frame", 30 * 3000},
      {{0, 0x60, 0, 0}, 0, "invalid DVD IFO: playback minute", 60 * 60 * 90000},
      {{0, 0, 0x5A, 0}, 0, "invalid DVD IFO: playback second", 60 * 90000},
      {{0x0A, 0, 0, 0}, 0, "invalid DVD IFO: playback hour", 10LL * 3600 * 90000},
  };
  for (const Case& c : cases) {
    const uint8_t raw[] = {c.t.Hour, c.t.Minute, c.t.Second, c.t.Frame};
    EXPECT_EQ(NominalTicks(raw), c.ticks);
    // Fewer than four bytes give zero instead of a partial time. The qualified name picks the
    // reader's byte view, since Bytes alone means the test builders' vector here.
    EXPECT_EQ(NominalTicks(ifo::Bytes(raw, 3)), 0);
    auto d = c.t.Duration();
    if (c.err.empty()) {
      ASSERT_TRUE(d) << d.error().Message();
      EXPECT_EQ(d->count(), c.ns);
    } else {
      ASSERT_FALSE(d);
      EXPECT_EQ(d.error().Message(), c.err);
    }
  }
}

TEST(IFOTest, InspectDirectoryFallsBackAndOrders) {
  tk::TempDir dir;
  Bytes good = vmg();
  dir.WriteFile("VIDEO_TS.IFO", "garbage");
  // The copy is found despite its lower-case name, and SourceName must give the name as spelt on
  // disk.
  dir.WriteFile("video_ts.bup", str(good));
  dir.WriteFile("VTS_10_0.IFO", str(vts({menuPGC()})));
  dir.WriteFile("vts_02_0.ifo", str(vts({menuPGC()})));
  // A title set known only from its BUP still counts, and is marked as recovered.
  dir.WriteFile("VTS_03_0.BUP", str(vts({menuPGC()})));
  // Three digits do not make a title-set name. The file is ignored; its one byte would not parse
  // if it were read.
  dir.WriteFile("VTS_100_0.IFO", "x");
  Result<Disc> d = InspectDirectory(dir.Path().string());
  ASSERT_TRUE(d) << d.error().Message();
  EXPECT_TRUE(d->Manager.Recovered);
  EXPECT_EQ(d->Manager.SourceName, "video_ts.bup");
  ASSERT_EQ(d->TitleSets.size(), 3u);
  // Sets are ordered by number, not by the order in which they were written: 2, 3, 10.
  EXPECT_EQ(d->TitleSets[0].VTS, 2);
  EXPECT_EQ(d->TitleSets[0].SourceName, "vts_02_0.ifo");
  EXPECT_EQ(d->TitleSets[1].VTS, 3);
  EXPECT_TRUE(d->TitleSets[1].Recovered);
  EXPECT_EQ(d->TitleSets[2].VTS, 10);
}

// An IFO whose title tables are damaged is read from a copy whose tables are sound, by the
// inventory and by the one-file inspection alike; a copy no better leaves the IFO and its menus.
TEST(IFOTest, DamagedTitleTablesAreReadFromASoundCopy) {
  tk::VTSSpec spec;
  spec.pgcs = {menuPGC(0x81, 2), menuPGC(0x82, 3)};
  tk::IfoLanguageUnit unit;
  unit.pgcs = {menuPGC()};
  spec.menus = {unit};
  const Bytes sound = tk::BuildVTSI(spec);
  Bytes damaged = sound;
  // Breaks the title chain table alone. The menus still parse, so Parse succeeds on this file and
  // the fallback has to look at TitleChainsError.
  put(damaged, size_t(be32At(damaged, tk::kVtsPGCTableSector)) * 2048, 2, 1000);
  struct Case {
    std::string name;
    std::optional<Bytes> ifo, bup;
    std::string source;  // the file read
    std::string damage;  // what the inspection says is wrong with the IFO it did not read
    size_t chains;
  };
  const std::string countWords = "parse VTS_01_0.IFO: title chains: invalid DVD IFO: PGC count 1000";
  // The BUP replaces the IFO only if the BUP is wholly sound. When the IFO is kept, Damage and
  // DamagedName stay empty even though its title tables are broken, and that state shows as zero
  // chains.
  const std::vector<Case> cases = {
      {"tables damaged, copy sound", damaged, sound, "VTS_01_0.BUP", countWords, 2},
      {"garbage, copy sound", Bytes(4096, 0x5A), sound, "VTS_01_0.BUP",
       "parse VTS_01_0.IFO: invalid DVD IFO: identifier", 2},
      {"missing, copy sound", std::nullopt, sound, "VTS_01_0.BUP", "invalid DVD IFO: missing VTS_01_0.IFO", 2},
      {"tables damaged in both", damaged, damaged, "VTS_01_0.IFO", "", 0},
      {"tables damaged, no copy", damaged, std::nullopt, "VTS_01_0.IFO", "", 0},
      {"sound, copy damaged", sound, damaged, "VTS_01_0.IFO", "", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tk::TempDir dir;
    dir.WriteFile("VIDEO_TS.IFO", str(vmg()));
    if (c.ifo) dir.WriteFile("VTS_01_0.IFO", str(*c.ifo));
    if (c.bup) dir.WriteFile("VTS_01_0.BUP", str(*c.bup));
    Result<videots::Folder> folder = videots::Folder::Open(dir.Path().string());
    ASSERT_TRUE(folder);
    // Asked for in lower case while the files on disk are in capitals: the lookup ignores case.
    Result<File> one = InspectInfoFile(*folder, "vts_01_0.ifo");
    Result<Disc> disc = InspectFolder(*folder);
    ASSERT_TRUE(one) << one.error().Message();
    ASSERT_TRUE(disc) << disc.error().Message();
    ASSERT_EQ(disc->TitleSets.size(), 1u);
    // The two routes must give the same answer, so both results go through the same expectations.
    for (const File* f : {&*one, &disc->TitleSets[0]}) {
      EXPECT_EQ(f->SourceName, c.source);
      EXPECT_EQ(f->Recovered, c.source == "VTS_01_0.BUP");
      EXPECT_EQ(f->Damage ? f->Damage.Message() : "", c.damage);
      EXPECT_EQ(f->DamagedName, c.damage.empty() ? "" : "VTS_01_0.IFO");
      EXPECT_EQ(f->TitleChains.size(), c.chains);
      // Menus survive in all the cases, including those left with no title chains.
      EXPECT_EQ(f->Languages.size(), 1u);
    }
  }
  // Any folder that opens will do, because the name asked for is a VOB's and not that of an
  // information file.
  Result<videots::Folder> folder = videots::Folder::Open(std::filesystem::temp_directory_path().string());
  ASSERT_TRUE(folder);
  EXPECT_FALSE(InspectInfoFile(*folder, "VTS_01_1.VOB"));
}

// A dvdauthor title set of two titles: its title chains in table order, a cell per chapter, the
// cells' times adding up to each title's length.
TEST(IFOTest, TitleChainsOfAnAuthoredDisc) {
  tk::TempDir dir;
  const std::filesystem::path videoTS = tk::BuildDVDTitleDisc(dir.Path(), tk::StandardDVDTitleDisc());
  // The disc is made by external tools, so a machine without them skips the test rather than
  // failing it.
  if (videoTS.empty()) GTEST_SKIP() << "dvdauthor or spumux missing";
  Result<Disc> d = InspectDirectory(videoTS.string());
  ASSERT_TRUE(d) << d.error().Message();
  ASSERT_EQ(d->TitleSets.size(), 1u);
  const File& vts = d->TitleSets[0];
  EXPECT_FALSE(vts.TitleChainsError) << vts.TitleChainsError.Message();
  ASSERT_EQ(vts.TitleChains.size(), 2u);
  // Cells and milliseconds expected of each title: three cells over 6 s, then two over 4 s.
  const std::vector<std::pair<size_t, int64_t>> want = {{3, 6000}, {2, 4000}};
  for (size_t i = 0; i < want.size(); ++i) {
    const auto& cells = vts.TitleChains[i].CellPlayback();
    EXPECT_EQ(cells.size(), want[i].first) << "title " << i + 1;
    std::chrono::nanoseconds total{0};
    // The duration is dereferenced unchecked, which relies on the authored disc having valid cell
    // times.
    for (const CellPlayback& c : cells) total += *c.PlaybackTime.Duration();
    // The tolerance of 80 ms equals two frames at 25 per second, since cell times are whole frames
    // and need not add up to the exact length.
    EXPECT_NEAR(double(std::chrono::duration_cast<std::chrono::milliseconds>(total).count()), double(want[i].second),
                80)
        << "title " << i + 1;
  }
  // The first title's last cell ends before the second title's first cell begins, so the sectors
  // were decoded and the chains are in disc order.
  EXPECT_LT(vts.TitleChains[0].CellPlayback().back().LastSector, vts.TitleChains[1].CellPlayback().front().FirstSector);
}

TEST(IFOTest, InspectDirectoryErrors) {
  {
    tk::TempDir dir;
    Result<Disc> d = InspectDirectory(dir.Path().string());
    EXPECT_EQ(d.error().Message(), "invalid DVD IFO: missing VIDEO_TS.IFO");
    EXPECT_EQ(InventoryFailureSentence(d.error()), "invalid DVD IFO, missing VIDEO_TS.IFO");
  }
  {
    tk::TempDir dir;
    // Three bytes are too short to hold the menu sector field, and that is reported before the
    // wrong identifier is.
    dir.WriteFile("VIDEO_TS.IFO", "bad");
    dir.WriteFile("VIDEO_TS.BUP", "bad");
    Result<Disc> d = InspectDirectory(dir.Path().string());
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error().Message(),
              "parse VIDEO_TS.IFO: invalid DVD IFO: VMGM PGCI sector outside file\n"
              "parse VIDEO_TS.BUP: invalid DVD IFO: VMGM PGCI sector outside file");
    EXPECT_TRUE(errors::Is(d.error(), ErrInvalidIFO));
    // Said as the two files and what is wrong with each.
    EXPECT_EQ(InventoryFailureSentence(d.error()),
              "VIDEO_TS.IFO is damaged (the file ends early, VMGM PGCI sector outside file) and so is its copy "
              "VIDEO_TS.BUP (the file ends early, VMGM PGCI sector outside file)");
  }
  {
    tk::TempDir dir;
    dir.WriteFile("VIDEO_TS.IFO", str(vmg()));
    // Long enough for the header fields to be read, so this time the identifier is what fails. The
    // missing IFO is named in its standard form, the copy as spelt on disk.
    dir.WriteFile("vts_01_0.bup", std::string(4096, 'x'));
    Result<Disc> d = InspectDirectory(dir.Path().string());
    ASSERT_FALSE(d);
    EXPECT_EQ(InventoryFailureSentence(d.error()),
              "VTS_01_0.IFO is missing and its copy vts_01_0.bup is damaged (it does not begin as an IFO file does)");
  }
  {
    tk::TempDir dir;
    dir.WriteFile("VIDEO_TS.IFO", str(vmg()));
    // The two names differ only in case, so both can exist only on a case-sensitive filesystem.
    // Neither is preferred: the folder is refused.
    dir.WriteFile("video_ts.ifo", str(vmg()));
    EXPECT_EQ(InspectDirectory(dir.Path().string()).error().Message(), "invalid DVD IFO: duplicate VIDEO_TS.IFO");
  }
  {
    tk::TempDir dir;
    dir.WriteFile("VIDEO_TS.IFO", str(vmg()));
    auto target = dir.WriteFile("real.ifo", str(vts({menuPGC()})));
    // The target is a valid IFO, which shows that the link itself is the reason for the refusal.
    // The VOB next to it is a link too, but the message names the IFO/BUP.
    std::filesystem::create_symlink(target, dir.Join("VTS_01_0.IFO"));
    std::filesystem::create_symlink(target, dir.Join("VTS_01_1.VOB"));
    EXPECT_EQ(InspectDirectory(dir.Path().string()).error().Message(), "invalid DVD IFO: title-set IFO/BUP symlink");
  }
  {
    // Of two failing title sets the lower number is reported.
    tk::TempDir dir;
    dir.WriteFile("VIDEO_TS.IFO", str(vmg()));
    // Set 5 is written first so that a result depending on creation order could be told from one
    // ordered by number.
    dir.WriteFile("VTS_05_0.IFO", "bad5");
    dir.WriteFile("VTS_04_0.IFO", "bad4");
    Result<Disc> d = InspectDirectory(dir.Path().string());
    EXPECT_EQ(d.error().Message(), "parse VTS_04_0.IFO: invalid DVD IFO: VTSM PGCI sector outside file");
  }
}

TEST(IFOTest, SizeLimit) {
  tk::TempDir dir;
  Bytes b = vmg();
  std::string exact = str(b);
  // Zero padding after the last table brings the file to exactly the limit, which is still
  // allowed; the parse follows offsets and does not mind the extra bytes.
  exact.resize(size_t(kMaxIFOBytes), '\0');
  dir.WriteFile("VIDEO_TS.IFO", exact);
  EXPECT_TRUE(InspectDirectory(dir.Path().string()));
  exact.push_back('\0');
  dir.WriteFile("VIDEO_TS.IFO", exact);
  Result<Disc> d = InspectDirectory(dir.Path().string());
  ASSERT_FALSE(d);
  // Compared with the sentinel itself and not through errors::Is, so the size error must arrive
  // with no file name or other text wrapped around it.
  EXPECT_EQ(d.error(), ErrIFOTooLarge);
}

}  // namespace
}  // namespace pomex::dvdvideo::ifo
