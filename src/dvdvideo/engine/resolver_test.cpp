/*
 * Runs directoryResolver against a small menu disc written to a temporary directory, and checks
 * the two free functions on plain values. menuDisc builds the VOB first, because the IFO needs its
 * sector count, then reads the chain back through the IFO reader, so resolve gets the same kind of
 * input as from a real folder. The tests cover packet and button choice, caching, failures, date
 * arithmetic and stream order.
 */
#include "dvdvideo/engine/resolver.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "dvdvideo/ifo/ifo.h"
#include "testing/dvd_subpicture_writer.h"
#include "testing/ifo_builder.h"
#include "testing/ps_writer.h"
#include "testing/temp_dir.h"

namespace pomex::dvdvideo::engine {
namespace {

namespace tk = pomex::testing;
namespace fs = std::filesystem;

std::string str(const tk::Bytes& b) { return std::string(b.begin(), b.end()); }

// A title-set menu of one cell: a NAV pack without buttons, then one with two, then the
// sub-picture; returns the chain as the IFO reader gives it.
struct menuDisc {
  tk::TempDir dir;
  ifo::ProgramChain pgc;
  graph::Coordinate at{ifo::KindTitleSet, 1, 1, 1, 1, 1, 3};

  // forced becomes the packet's forced button; 0 leaves the choice to register 8 or the first
  // button.
  explicit menuDisc(uint8_t forced = 0) {
    tk::PsWriter w;
    tk::NavPci empty;
    // With neither buttons nor a highlight status, this packet only supplies the cell's first
    // time.
    empty.vobu_start_pts = 1000;
    tk::NavDsi dsi;
    dsi.vob_id = 1;
    dsi.cell_id = 0;  // matches any cell
    w.Nav(empty, dsi);
    tk::NavPci pci;
    pci.vobu_start_pts = 1000 + 9000;  // 100 ms later
    pci.highlight_status = 1;
    pci.button_group_count = 1;
    pci.button_count = 2;
    pci.selectable_count = 2;
    pci.forced_select = forced;
    pci.button_colors[0] = 0x32100FFF;
    for (int b = 0; b < 2; ++b) {
      tk::NavButton nb;
      // Button 2 gets group 0, which selectHighlight rejects, so tests can tell which button was
      // chosen by whether a highlight exists.
      nb.color_group = uint8_t(b == 0 ? 1 : 0);
      nb.x_start = uint16_t(10 + 50 * b);
      nb.x_end = uint16_t(nb.x_start + 30);
      nb.y_start = 10;
      nb.y_end = 20;
      pci.records.push_back(nb);
    }
    w.Nav(pci, dsi);
    tk::SubpictureSpec spu;
    spu.X = 10;
    spu.Y = 10;
    spu.Width = 80;
    spu.Height = 11;
    spu.Pixels.assign(80 * 11, 1);
    spu.Forced = true;
    w.Stream(tk::kPsPrivateStream1, tk::BuildSubpicture(spu), 0, tk::DvdSubpicturePrivateHeader(0x20));
    tk::VTSSpec vts;
    tk::IfoLanguageUnit unit;
    tk::IfoPGC p;
    // Bit 0x80 is set, which together with program 1 makes AuthoredEntry true.
    p.entry = 0x83;
    p.program_map = {1};
    tk::IfoCell c;
    // Sector ranges are inclusive, so the cell ends one before the next free sector.
    c.last_sector = w.NextSector() - 1;
    c.cell_id = 1;
    p.cells = {c};
    p.palette[1] = 0xEB8080;
    unit.pgcs = {p};
    vts.menus = {unit};
    dir.WriteFile("VIDEO_TS.IFO", str(tk::BuildVMGI({})));
    dir.WriteFile("VTS_01_0.IFO", str(tk::BuildVTSI(vts)));
    // The lower-case name checks that the file is matched by its upper-cased form yet opened under
    // its own name.
    dir.WriteFile("vts_01_0.vob", str(w.bytes()));
    pgc = ifo::InspectDirectory(dir.Path().string())->TitleSets[0].Languages[0].ProgramChains[0];
  }
};

TEST(ResolverTest, PicksTheButtonPacketAndItsMoment) {
  menuDisc d;
  auto r = directoryResolver::New(d.dir.Path().string(), {});
  ASSERT_TRUE(r) << r.error().Message();
  auto st = (*r)->resolve(Context::Background(), d.at, d.pgc, vm::Registers{});
  ASSERT_TRUE(st) << st.error().Message();
  EXPECT_EQ((*st)->buttons.size(), 2u);
  // (10000 - 1000) ticks at 90 kHz, with no earlier cells to add.
  EXPECT_EQ((*st)->target, std::chrono::milliseconds(100));
  ASSERT_TRUE((*st)->highlight);
  // Button 1 spans 10 to 40 across and 10 to 20 down; each end grows by one to become exclusive.
  EXPECT_EQ((*st)->highlight->Bounds, (spu::Rect{10, 10, 41, 21}));
  EXPECT_TRUE((*st)->hasOverlay);
  EXPECT_TRUE((*st)->live.Visible);
  EXPECT_TRUE((*st)->live.AuthoredEntry);
  // The second NAV pack is chosen, and the first fills sector 0.
  EXPECT_EQ((*st)->frameFirstSector, 1u);
}

// A chosen button that cannot be highlighted must not fall back to button 1, whether the choice
// came from the packet or from the register.
TEST(ResolverTest, ForcedButtonWithoutColourGroupHasNoHighlight) {
  menuDisc d(2);
  auto r = directoryResolver::New(d.dir.Path().string(), {});
  ASSERT_TRUE(r);
  auto st = (*r)->resolve(Context::Background(), d.at, d.pgc, vm::Registers{});
  ASSERT_TRUE(st);
  EXPECT_FALSE((*st)->highlight);
  // The highlighted-button register, as commands store it (bits 10-15), picks button 1 again.
  menuDisc plain;
  auto r2 = directoryResolver::New(plain.dir.Path().string(), {});
  vm::Registers regs;
  // 2 << 10 is 2048, read back as button 2; the register counts here because this disc forces no
  // button.
  regs.System[8] = 2 << 10;
  auto second = (*r2)->resolve(Context::Background(), plain.at, plain.pgc, regs);
  ASSERT_TRUE(second);
  EXPECT_FALSE((*second)->highlight);  // button 2 has colour group 0
}

TEST(ResolverTest, CachesOnWhatItReads) {
  menuDisc d;
  auto r = directoryResolver::New(d.dir.Path().string(), {});
  ASSERT_TRUE(r);
  vm::Registers a, b;
  // Neither this register nor the counter origin is part of the state key.
  b.General[0] = 7;
  b.counterOrigin[3] = Time::FromUnix(99);
  auto first = (*r)->resolve(Context::Background(), d.at, d.pgc, a);
  auto second = (*r)->resolve(Context::Background(), d.at, d.pgc, b);
  ASSERT_TRUE(first && second);
  // Equal pointers show that the second call returned the stored state and did not build an equal
  // one.
  EXPECT_EQ(first->get(), second->get());
  EXPECT_EQ((*r)->scansRead(), 1);
  // Another sub-picture stream register is another state, but the same cell scan.
  vm::Registers c;
  // Changes the state key, while the scan key holds only the title set and sectors.
  c.System[2] = 1;
  ASSERT_TRUE((*r)->resolve(Context::Background(), d.at, d.pgc, c));
  EXPECT_EQ((*r)->scansRead(), 1);

  // A cache too small for anything keeps nothing: each call scans again, and stays bounded.
  auto tiny = directoryResolver::New(d.dir.Path().string(), {}, 1);
  // With a limit of one byte, the scan and the state are each evicted as they are stored, yet the
  // call succeeds because its shared pointers keep them alive.
  ASSERT_TRUE((*tiny)->resolve(Context::Background(), d.at, d.pgc, a));
  ASSERT_TRUE((*tiny)->resolve(Context::Background(), d.at, d.pgc, a));
  EXPECT_EQ((*tiny)->scansRead(), 2);
  EXPECT_EQ((*tiny)->cachedBytes(), 0);
}

// The steps share one directory and build on each other: files added for one check are still there
// for the next, so their order matters.
TEST(ResolverTest, Failures) {
  menuDisc d;
  auto r = directoryResolver::New(d.dir.Path().string(), {});
  ASSERT_TRUE(r);
  graph::Coordinate bad = d.at;
  bad.Cell = 0;
  EXPECT_EQ((*r)->resolve(Context::Background(), bad, d.pgc, {}).error().Message(),
            "DVD menu live state unavailable: invalid cell coordinate");
  graph::Coordinate other = d.at;
  other.VTS = 2;
  EXPECT_EQ((*r)->resolve(Context::Background(), other, d.pgc, {}).error().Message(),
            "DVD menu live state unavailable: menu VOB missing vts=2");
  auto [ctx, cancel] = WithCancel(Context::Background());
  cancel();
  EXPECT_EQ((*r)->resolve(ctx, d.at, d.pgc, {}).error().Message(), "DVD menu live state unavailable: context canceled");

  d.dir.WriteFile("VIDEO_TS.VOB", "x");
  // Differs only in case, so both names map to key 0. This needs a file system that keeps the two
  // apart.
  d.dir.WriteFile("video_ts.vob", "x");
  EXPECT_EQ(directoryResolver::New(d.dir.Path().string(), {}).error().Message(),
            "DVD menu live state unavailable: duplicate VMG menu VOB");
  fs::remove(d.dir.Join("video_ts.vob"));
  d.dir.WriteFile("VTS_1A_0.VOB", "x");
  d.dir.WriteFile("VTS_00_0.VOB", "x");
  auto ignored = directoryResolver::New(d.dir.Path().string(), {});
  ASSERT_TRUE(ignored);
  // VIDEO_TS.VOB and vts_01_0.vob remain; 1A is not a number and 00 is out of range, and both are
  // skipped without an error.
  EXPECT_EQ((*ignored)->files().size(), 2u);
  // The target is a regular file, but the entry's own type decides.
  fs::create_symlink(d.dir.Join("VIDEO_TS.VOB"), d.dir.Join("VTS_02_0.VOB"));
  EXPECT_EQ(directoryResolver::New(d.dir.Path().string(), {}).error().Message(),
            "DVD menu live state unavailable: menu VOB symlink");
}

TEST(ResolverTest, SubpictureDatesCompareModulo32Bits) {
  EXPECT_EQ(spuDate(0, 0, false), 0xFFFF);
  // The unit starts 1024 ticks after the moment, so the date stays at 0 instead of going negative.
  EXPECT_EQ(spuDate(0, 1024, true), 0);
  EXPECT_EQ(spuDate(10 * 1024, 0, true), 10);
  // A 33-bit unit time whose low 32 bits are 0 is 10 units before a moment of 10 × 1024.
  EXPECT_EQ(spuDate(10 * 1024, 0x100000000ULL, true), 10);
  EXPECT_EQ(spuDate(0xFFFFFFFFu, 0, true), 0);  // wrapped: before, not 4 million units after
}

TEST(ResolverTest, PreferredStreams) {
  ifo::ProgramChain p;
  vm::Registers r;
  // No control entry has its top bit set, so the fallback lists 0x20 to 0x3F.
  std::vector<uint8_t> all = preferredSPUStreams(p, r);
  ASSERT_EQ(all.size(), 32u);
  EXPECT_EQ(all[0], 0x20);
  p.SubpictureControl[1] = 0x80000000u | (3u << 24) | (4u << 16) | (3u << 8) | 5u;
  p.SubpictureControl[0] = 0x80000000u | (7u << 24);
  r.System[2] = 1;
  // Entry 1 comes first by the register and gives 3, 4 and 5, its second 3 being dropped. Entry 0
  // then adds 7, and its three zero bytes add stream 0 once.
  EXPECT_EQ(preferredSPUStreams(p, r), (std::vector<uint8_t>{0x23, 0x24, 0x25, 0x27, 0x20}));
}

}  // namespace
}  // namespace pomex::dvdvideo::engine
