/*
 * Tests menu discovery on small hand-built discs, with no real disc access. The helpers build
 * program chains, IFO files, VM commands and buttons, and a fake resolver answers with the buttons
 * registered for a chain. The first tests cover inventory, link resolution and identities on their
 * own. The later ones run Discover on the shared disc fixture or a variation of it and check
 * screens, counters, warnings and errors.
 */
#include "dvdvideo/graph/graph.h"

#include <gtest/gtest.h>

#include <map>

namespace pomex::dvdvideo::graph {
namespace {

// Builds a chain whose menu ID is the low four bits of the entry byte: 0x82 gives menu 2. Without
// a map, program n starts at cell n.
ifo::ProgramChain chain(int number, uint8_t entry, int programs = 1, std::vector<uint8_t> map = {}) {
  ifo::ProgramChain p;
  p.Number = number;
  p.EntryID = entry;
  p.MenuID = entry & 0x0F;
  p.Programs = uint8_t(programs);
  auto t = std::make_shared<ifo::ChainTables>();
  if (map.empty()) {
    for (int i = 1; i <= programs; ++i) map.push_back(uint8_t(i));
  }
  t->ProgramMap = map;
  // The last program gets a single cell, so the cell count equals its start: {1, 3, 5} gives 5
  // cells. With no programs the chain still has one cell.
  p.Cells = map.empty() ? 1 : map.back();
  t->CellPlayback.resize(p.Cells);
  t->CellPositions.resize(p.Cells);
  p.Tables = t;
  return p;
}

// The file has a single language unit, so its chains have language unit number 1 in the lookups
// below.
ifo::File file(ifo::Kind kind, int vts, std::vector<ifo::ProgramChain> chains, std::string code = "en") {
  ifo::File f;
  f.Kind = kind;
  f.VTS = vts;
  ifo::LanguageUnit u;
  u.Code = code;
  u.ProgramChains = std::move(chains);
  f.Languages.push_back(u);
  return f;
}

vm::Command jumpManagerMenu(uint8_t menu) { return {0x30, 0x06, 0, 0, 0, uint8_t(0x40 | menu), 0, 0}; }
vm::Command jumpTitleSetMenu(uint8_t vts, uint8_t menu) {
  return {0x30, 0x06, 0, 0x01, vts, uint8_t(0x80 | menu), 0, 0};
}
// The chain number goes into the last two bytes, high byte first: 2 gives 0 and 2.
vm::Command linkPGCN(uint16_t pgc) { return {0x20, 0x04, 0, 0, 0, 0, uint8_t(pgc >> 8), uint8_t(pgc)}; }
vm::Command exitCmd() { return {0x30, 0x01, 0, 0, 0, 0, 0, 0}; }
vm::Command gotoSelf() { return {0x00, 0x01, 0, 0, 0, 0, 0, 1}; }
// g0 += 1 (set version 2, type 4, op 3, immediate 1).
vm::Command incG0() { return {0x93, 0x00, 0x00, 0x01, 0, 0, 0, 0}; }

// Buttons are 40 wide and 60 apart, so they do not overlap: number 1 spans 160 to 200, number 2
// spans 220 to 260. The x argument shifts both edges, which the layout test uses.
nav::Button button(uint8_t number, vm::Command c, uint16_t x = 0) {
  nav::Button b;
  b.Number = number;
  b.ColorGroup = 1;
  b.XStart = uint16_t(100 + 60 * number + x);
  b.XEnd = uint16_t(b.XStart + 40);
  b.YStart = 300;
  b.YEnd = 330;
  b.Command = c;
  return b;
}

// Screens by (kind, vts, pgc): their buttons; any other coordinate is invisible.
class fakeResolver : public Resolver {
 public:
  std::map<std::tuple<int, int64_t, int64_t>, std::vector<nav::Button>> menus;
  std::vector<Coordinate> calls;
  // Registers of each call in order, as they stood after any pre-commands.
  std::vector<vm::Registers> registers;
  Result<LiveState> Resolve(const Context&, const Coordinate& c, const ifo::ProgramChain&,
                            const vm::Registers& r) override {
    calls.push_back(c);
    registers.push_back(r);
    LiveState s;
    auto it = menus.find({c.Kind, c.VTS, c.PGC});
    // An unregistered chain is a successful, invisible result, not an error, so it counts as
    // classified and raises no live_state warning.
    if (it == menus.end()) return s;
    s.Visible = true;
    s.Buttons = it->second;
    // Depends on the chain alone: other registers or another cell give the same fingerprint.
    s.Fingerprint = Sprintf("%d/%d/%d", c.Kind, c.VTS, c.PGC);
    return s;
  }
};

TEST(GraphInventoryTest, LanguagesProgramsAndSeeds) {
  std::vector<ifo::LanguageUnit> units(2);
  units[0].Code = "fr";
  units[1].Code = "en";
  // German is absent, so the English unit at index 1 is taken, not the first one.
  EXPECT_EQ(selectLanguage(units, "de"), 1u);
  units[1].Code = "de";
  // With neither the wanted language nor English present, the first unit is taken.
  EXPECT_EQ(selectLanguage(units, ""), 0u);
  units[0].Code = "EN";
  EXPECT_EQ(selectLanguage(units, "xx"), 0u);
  EXPECT_FALSE(selectLanguage({}, "en"));

  ifo::File vmg = file(ifo::KindManager, 0, {chain(1, 0x82)});
  ifo::File vts1 = file(ifo::KindTitleSet, 1, {chain(1, 0x83), chain(2, 0x82, 3, {1, 3, 5}), chain(3, 0x87, 0)});
  inventoryResult inv = inventory("en", vmg, {vts1});
  // One node per program: 1 from the manager, then 1 + 3 + 0 from the title set.
  ASSERT_EQ(inv.nodes.size(), 5u);  // the chain without programs gives none
  EXPECT_EQ(inv.nodes[2].coordinate.Cell, 1);
  EXPECT_EQ(inv.nodes[3].coordinate.Cell, 3);
  EXPECT_EQ(inv.nodes[4].coordinate.Cell, 5);
  // The title menu comes before the root menu although its chain stands second in the file.
  ASSERT_EQ(inv.seeds.size(), 3u);
  EXPECT_EQ(inv.seeds[0].coordinate.Kind, ifo::KindManager);
  EXPECT_EQ(inv.seeds[1].coordinate.PGC, 2);  // title menu of VTS 1
  EXPECT_EQ(inv.seeds[2].coordinate.PGC, 1);  // then its root menu
  inventoryResult capped = inventory("en", vmg, {vts1}, 2);
  EXPECT_TRUE(capped.capped);
  EXPECT_EQ(capped.nodes.size(), 2u);

  // Program 2 covers cells 4 and 5, and program 3 starts at 6. Cell 0 and program 0 both count as
  // 1, and program 7, past the end of the map, is returned unchanged as the cell.
  ifo::ProgramChain p = chain(1, 0x80, 3, {1, 4, 6});
  EXPECT_EQ(programForCell(p, 5), 2);
  EXPECT_EQ(programForCell(p, 6), 3);
  EXPECT_EQ(programForCell(p, 0), 1);
  EXPECT_EQ(cellForProgram(p, 2), 4);
  EXPECT_EQ(cellForProgram(p, 7), 7);
  EXPECT_EQ(cellForProgram(p, 0), 1);
}

TEST(GraphLinkTest, ResolvesTargets) {
  ifo::File vmg = file(ifo::KindManager, 0, {chain(1, 0x82), chain(2, 0x03)});
  ifo::ProgramChain root = chain(2, 0x83, 2, {1, 2});
  ifo::File vts2 = file(ifo::KindTitleSet, 2, {chain(1, 0x87), root, chain(3, 0x03)});
  inventoryResult inv = inventory("en", vmg, {vts2});
  byKeyTable table;
  for (const node& n : inv.nodes) table.emplace(keyOf(n.coordinate), n);
  // The current position is cell 1 of a two-cell chain, so a next cell exists but a previous one
  // does not.
  const node& cur = table.at(nodeKey{ifo::KindTitleSet, 2, 1, 2});
  struct Case {
    const char* name;
    vm::Link link;
    linkOutcome want;
    // Checked only for followed links; the zeros in the other rows are fillers.
    int64_t pgc, cell;
  } cases[] = {
      {"top cell", {vm::LinkTopCell}, linkOutcome::followed, 2, 1},
      {"next cell", {vm::LinkNextCell}, linkOutcome::followed, 2, 2},
      {"prev cell", {vm::LinkPrevCell}, linkOutcome::neither, 0, 0},
      {"exit", {vm::LinkExit}, linkOutcome::terminal, 0, 0},
      {"next pgc of 0", {vm::LinkNextProgramChain}, linkOutcome::neither, 0, 0},
      {"pgcn", {vm::LinkProgramChainNumber, 3}, linkOutcome::followed, 3, 1},
      {"pgcn 0", {vm::LinkProgramChainNumber, 0}, linkOutcome::neither, 0, 0},
      {"vts root", {vm::JumpTitleSetMenu, 2, 1, 3}, linkOutcome::followed, 2, 1},
      {"vts missing", {vm::JumpTitleSetMenu, 5, 1, 3}, linkOutcome::neither, 0, 0},
      {"vmg title", {vm::JumpManagerMenu, 2}, linkOutcome::followed, 1, 1},
      {"vmg pgc", {vm::JumpManagerProgramChain, 2}, linkOutcome::followed, 2, 1},
      {"unnamed 4", {4, 1}, linkOutcome::neither, 0, 0},
      {"title", {vm::JumpTitle, 1}, linkOutcome::terminal, 0, 0},
  };
  for (const Case& c : cases) {
    auto [target, outcome] = resolveLink(c.link, table, cur);
    EXPECT_EQ(outcome, c.want) << c.name;
    if (c.want == linkOutcome::followed) {
      EXPECT_EQ(target.coordinate.PGC, c.pgc) << c.name;
      EXPECT_EQ(target.coordinate.Cell, c.cell) << c.name;
    }
  }
  // The manager chain is looked up under the title set's own language unit number.
  auto [t, o] = resolveLink({vm::JumpManagerProgramChain, 1}, table, cur);
  EXPECT_EQ(t.coordinate.Kind, ifo::KindManager);
}

TEST(GraphIdentityTest, RegistersAndLayouts) {
  Coordinate c{ifo::KindTitleSet, 1, 1, 2, 1, 1, 3};
  vm::Registers r;
  Identity base = stateIdentity(c, r);
  vm::Registers g = r;
  // The highest register indexes are used here, so an identity that hashed only part of either
  // array would fail.
  g.General[15] = 1;
  vm::Registers s = r;
  s.System[23] = 1;
  vm::Registers m = r;
  m.CounterMode[0] = true;
  vm::Registers origin = r;
  origin.counterOrigin[0] = Time::FromUnix(5);
  EXPECT_NE(stateIdentity(c, g), base);
  EXPECT_NE(stateIdentity(c, s), base);
  EXPECT_NE(stateIdentity(c, m), base);
  // The origin matters only for a register in counter mode; for a plain one it must not split
  // equal states.
  EXPECT_EQ(stateIdentity(c, origin), base);
  EXPECT_NE(traversalIdentity(c, true, r), traversalIdentity(c, false, r));
  LiveState none;
  // Without buttons there is no control identity.
  EXPECT_FALSE(controlIdentity(c, none));

  std::vector<nav::Button> a{button(1, exitCmd())}, b8{button(1, exitCmd(), 8)}, b9{button(1, exitCmd(), 9)};
  // Both edges shift by the same amount: 8 is still close, 9 is not. A different number of buttons
  // is never close.
  EXPECT_TRUE(buttonLayoutsClose(a, b8));
  EXPECT_FALSE(buttonLayoutsClose(a, b9));
  EXPECT_FALSE(buttonLayoutsClose(a, {}));
  EXPECT_TRUE(buttonLayoutsClose({}, {}));
}

// A manager title menu with two buttons into title-set 1's root and chapter menus; the chapter
// menu links back; title set 1 also has a menu nothing links to.
struct disc {
  ifo::Disc d;
  fakeResolver res;
  disc() {
    d.Manager = file(ifo::KindManager, 0, {chain(1, 0x82)});
    d.TitleSets.push_back(file(ifo::KindTitleSet, 1, {chain(1, 0x83), chain(2, 0x07), chain(3, 0x04)}));
    // Menu 3 is the entry of chain 1 and menu 7 that of chain 2. No button leads to chain 3, so
    // only the structural pass can find it.
    res.menus[{1, 0, 1}] = {button(1, jumpTitleSetMenu(1, 3)), button(2, jumpTitleSetMenu(1, 7))};
    res.menus[{2, 1, 1}] = {button(1, linkPGCN(2)), button(2, jumpManagerMenu(2))};
    res.menus[{2, 1, 2}] = {button(1, jumpManagerMenu(2)), button(2, exitCmd()), button(3, linkPGCN(1))};
    res.menus[{2, 1, 3}] = {button(1, linkPGCN(1))};
  }
};

TEST(GraphDiscoverTest, WalksTheMenusThenTheUnreached) {
  disc t;
  // The walk visits the manager menu, then chains 1 and 2. Links back arrive with unchanged
  // registers and are dropped as repeats, which leaves 3 states and 2 + 2 + 3 = 7 buttons.
  auto [r, err] = Discover(Context::Background(), &t.res, t.d, Options{});
  ASSERT_FALSE(err) << err.Message();
  ASSERT_EQ(r.Screens.size(), 4u);
  EXPECT_EQ(r.Screens[0].Coordinate.Kind, ifo::KindManager);
  EXPECT_EQ(r.Screens[1].Coordinate.PGC, 1);
  EXPECT_EQ(r.Screens[2].Coordinate.PGC, 2);
  EXPECT_EQ(r.Screens[0].Discovery, kReachable);
  EXPECT_EQ(r.Screens[3].Coordinate.PGC, 3);
  EXPECT_EQ(r.Screens[3].Discovery, kStructural);
  // Finding chain 3 only structurally raises a warning, and a warning makes the result partial.
  EXPECT_TRUE(r.Partial);
  EXPECT_FALSE(r.Complete);
  ASSERT_EQ(r.Warnings.size(), 1u);
  EXPECT_EQ(r.Warnings[0].Code, "structural_only");
  EXPECT_EQ(r.Inventoried, 4);
  EXPECT_EQ(r.VisitedStates, 3);
  EXPECT_EQ(r.VisitedButtons, 7);
}

TEST(GraphDiscoverTest, Limits) {
  {
    disc t;
    Options o;
    // The first button of the manager menu uses up the limit and the second raises the warning.
    o.MaxButtons = 1;
    auto [r, err] = Discover(Context::Background(), &t.res, t.d, o);
    EXPECT_EQ(r.VisitedButtons, 1);
    EXPECT_EQ(r.Warnings[0].Code, "button_limit");
  }
  {
    disc t;
    Options o;
    o.MaxStates = 1;
    auto [r, err] = Discover(Context::Background(), &t.res, t.d, o);
    EXPECT_EQ(r.VisitedStates, 1);
    EXPECT_EQ(r.Warnings[0].Code, "state_limit");
    EXPECT_EQ(r.Screens.size(), 4u);  // the structural pass finds the rest
  }
  {
    disc t;
    Options o;
    // The third distinct screen is turned away, which sets Truncated.
    o.MaxItems = 2;
    auto [r, err] = Discover(Context::Background(), &t.res, t.d, o);
    EXPECT_EQ(r.Screens.size(), 2u);
    EXPECT_TRUE(r.Truncated);
  }
  // One above the upper bound and one below the lower. Zero is left out because it selects the
  // default.
  for (int64_t bad : {int64_t(33), int64_t(-1)}) {
    disc t;
    Options o;
    o.MaxItems = bad;
    EXPECT_EQ(Discover(Context::Background(), &t.res, t.d, o).second.Message(),
              "DVD menu discovery failed: item limit must be between 1 and 32");
  }
  disc t;
  Options o;
  o.MaxDepth = -1;
  EXPECT_EQ(Discover(Context::Background(), &t.res, t.d, o).second.Message(),
            "DVD menu discovery failed: negative traversal limit");
  EXPECT_EQ(Discover(Context::Background(), nullptr, t.d, Options{}).second.Message(),
            "DVD menu discovery failed: nil live-state resolver");
}

TEST(GraphDiscoverTest, OneCommandBudgetForTheWholeRun) {
  // Every button loops on itself: each run spends its whole per-run budget.
  disc t;
  std::vector<nav::Button> loops;
  // Thirty buttons would need far more than the shared budget, so the walk must stop early.
  for (uint8_t i = 1; i <= 30; ++i) loops.push_back(button(i, gotoSelf()));
  t.res.menus[{1, 0, 1}] = loops;
  Options o;
  o.MaxCommands = 250000;
  auto [r, err] = Discover(Context::Background(), &t.res, t.d, o);
  bool budget = false;
  for (const Warning& w : r.Warnings) budget = budget || w.Code == "command_budget";
  EXPECT_TRUE(budget);
  EXPECT_LE(r.VisitedButtons, 4);  // 100,000 per button: the fourth run finds the budget spent
}

TEST(GraphDiscoverTest, RegisterChangesRequeueTheMenuAndTheClockIsFixed) {
  // A button that counts in g0 with no link: each press is a new state until the limit.
  disc t;
  // Only the manager's title menu is left, so it is the single seed.
  t.d.TitleSets.clear();
  t.res.menus[{1, 0, 1}] = {button(1, incG0())};
  Options o;
  // Each press adds 1 to g0, giving states with g0 = 0, 1, 2 and 3 at depths 0 to 3. The fifth
  // state, at depth 4, raises the warning.
  o.MaxDepth = 3;
  auto [r, err] = Discover(Context::Background(), &t.res, t.d, o);
  EXPECT_EQ(r.VisitedStates, 4);
  EXPECT_EQ(r.Warnings[0].Code, "depth_limit");

  // A counter register read in a pre-command: with the fixed clock the state repeats exactly.
  ifo::ProgramChain p = chain(1, 0x82);
  // The chain's tables are copied so that a pre-command can be added before the chain gets them
  // back.
  auto tables = std::make_shared<ifo::ChainTables>(*p.Tables);
  tables->PreCommands = {vm::Command{0x53, 0x00, 0x00, 0x0A, 0x00, 0x82, 0, 0}};
  p.Tables = tables;
  disc c;
  c.d.TitleSets.clear();
  c.d.Manager = file(ifo::KindManager, 0, {p});
  c.res.menus[{1, 0, 1}] = {button(1, {0x61, 0x00, 0, 0x00, 0, 0x02, 0, 0})};  // g0 = g2
  auto [rc, errc] = Discover(Context::Background(), &c.res, c.d, Options{});
  EXPECT_FALSE(errc) << errc.Message();
  // The press copies 10 from g2 to g0 and queues the menu again; the second press changes nothing,
  // so the walk ends. A moving clock could give other values and thus more states.
  EXPECT_EQ(rc.VisitedStates, 2);  // the menu, then once more with g0 = 10; no drift
  // The counter counts from the run's fixed instant, not from the wall clock.
  ASSERT_FALSE(c.res.registers.empty());
  // A counter's value is the time elapsed since its origin, so a counter set to 10 has its origin
  // 10 seconds before the fixed instant.
  EXPECT_EQ(c.res.registers[0].counterOrigin[2].Unix(), 946684800 - 10);
}

TEST(GraphDiscoverTest, CancelledAndInvisible) {
  disc t;
  auto ctx = WithCancel(Context::Background());
  // Cancels before the start, so the walk returns at its first check, before any menu is resolved.
  ctx.second();
  auto [r, err] = Discover(ctx.first, &t.res, t.d, Options{});
  EXPECT_TRUE(errors::Is(err, ErrDiscoveryFailed));
  EXPECT_TRUE(errors::Is(err, ErrCanceled));
  EXPECT_TRUE(r.Screens.empty());
  EXPECT_TRUE(r.Warnings.empty());

  disc inv;
  inv.res.menus.clear();
  auto [ri, erri] = Discover(Context::Background(), &inv.res, inv.d, Options{});
  EXPECT_EQ(erri.Message(), "DVD menu discovery failed: no visible menu screens");
  // Finding no screens is an error, yet the counters are still filled in, unlike after a
  // cancellation.
  EXPECT_EQ(ri.Inventoried, 4);
  // An invisible menu offers no buttons, and these chains have no commands or next chain, so the
  // walk ends with the seeds.
  EXPECT_EQ(ri.VisitedStates, 2);  // both entry menus
}

}  // namespace
}  // namespace pomex::dvdvideo::graph
