// Inventory, link resolution and the identities of menu graph discovery.
#include <algorithm>

#include "base/format.h"
#include "dvdvideo/graph/graph.h"

namespace pomex::dvdvideo::graph {

const char* DomainLabel(ifo::Kind kind) {
  if (kind == ifo::KindManager) return "vmg";
  if (kind == ifo::KindTitleSet) return "vtsm";
  return "unknown";
}

// Program, Cell and MenuID stay out of the key, so all the nodes of one chain share it.
nodeKey keyOf(const Coordinate& c) { return nodeKey{c.Kind, c.VTS, c.LanguageUnit, c.PGC}; }

// Gives the index of the first unit with the wanted code, else of the first "en" unit, else 0. An
// empty language skips the first search. Only a file without units gives nullopt.
std::optional<size_t> selectLanguage(const std::vector<ifo::LanguageUnit>& units, const std::string& language) {
  if (units.empty()) return std::nullopt;
  if (!language.empty()) {
    for (size_t i = 0; i < units.size(); ++i) {
      if (units[i].Code == language) return i;
    }
  }
  for (size_t i = 0; i < units.size(); ++i) {
    if (units[i].Code == "en") return i;
  }
  return 0;
}

// The map holds the first cell of each program, counted from 1: with {1, 4, 6}, program 2 starts
// at cell 4. A number past the map, or one with a zero entry, comes back unchanged, and anything
// below 1 becomes 1. Callers therefore check the range themselves.
int64_t cellForProgram(const ifo::ProgramChain& pgc, int64_t p) {
  const auto& map = pgc.ProgramMap();
  if (p >= 1 && p <= int64_t(map.size()) && map[size_t(p - 1)] != 0) return map[size_t(p - 1)];
  return p < 1 ? 1 : p;
}

// Counts the leading map entries that are not above c, so the map must ascend. With {1, 4, 6} and
// cell 5, entries 1 and 4 pass and 6 stops the walk, which gives program 2. An empty map gives 1.
int64_t programForCell(const ifo::ProgramChain& pgc, int64_t c) {
  const auto& map = pgc.ProgramMap();
  int64_t program = 1;
  for (size_t i = 0; i < map.size() && map[i] <= c; ++i) program = int64_t(i) + 1;
  return program;
}

namespace {

// A lower rank sorts earlier among the seeds; values without a case share the last rank.
int menuPriority(uint8_t menu) {
  switch (menu) {
    case 2:
      return 0;
    case 3:
      return 1;
    case 7:
      return 2;
    case 5:
      return 3;
    case 4:
      return 4;
    case 6:
      return 5;
    default:
      return 6;
  }
}

// Big-endian, low 32 bits only; higher bits are dropped.
void put32(std::vector<uint8_t>& b, uint64_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}
void put16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(uint8_t(v >> 8));
  b.push_back(uint8_t(v));
}

// Each number has a fixed width (1 + 5 * 4 + 1 = 22 bytes), so neighbouring fields cannot run into
// each other. Changing the order or a width changes the identities hashed from these bytes.
std::vector<uint8_t> coordinateBytes(const Coordinate& c) {
  std::vector<uint8_t> b;
  b.push_back(c.Kind);
  for (int64_t v : {c.VTS, c.LanguageUnit, c.PGC, c.Program, c.Cell}) put32(b, uint64_t(v));
  b.push_back(c.MenuID);
  return b;
}

}  // namespace

// Lists one node per program of the chosen language unit in each file, the manager first, then
// picks the seeds from that list. Chains without programs or cells give no node.
inventoryResult inventory(const std::string& language, const ifo::File& manager,
                          const std::vector<ifo::File>& titleSets, int64_t maxNodes) {
  inventoryResult out;
  std::vector<const ifo::File*> files{&manager};
  for (const ifo::File& f : titleSets) files.push_back(&f);
  for (const ifo::File* f : files) {
    std::optional<size_t> unit = selectLanguage(f->Languages, language);
    if (!unit) continue;
    for (const ifo::ProgramChain& pgc : f->Languages[*unit].ProgramChains) {
      if (pgc.Programs < 1 || pgc.Cells < 1) continue;
      for (int64_t p = 1; p <= pgc.Programs; ++p) {
        // The break leaves only the program loop. Later chains come back to this test and stop at
        // their first program, so the list never grows past maxNodes. A list that fits exactly is
        // not marked as capped.
        if (int64_t(out.nodes.size()) >= maxNodes) {
          out.capped = true;
          break;
        }
        // Coordinates count language units from 1, while unit is an index from 0.
        Coordinate c{f->Kind, f->VTS, int64_t(*unit) + 1, pgc.Number, p, cellForProgram(pgc, p), pgc.MenuID};
        out.nodes.push_back(node{c, pgc});
      }
    }
  }
  // Only the first program of a chain whose entry has its top bit set becomes a seed: EntryID 0x83
  // qualifies, 0x03 does not.
  for (const node& n : out.nodes) {
    if (n.coordinate.Program == 1 && (n.pgc.EntryID & 0x80)) out.seeds.push_back(n);
  }
  std::stable_sort(out.seeds.begin(), out.seeds.end(), [](const node& a, const node& b) {
    int ra = menuPriority(a.coordinate.MenuID), rb = menuPriority(b.coordinate.MenuID);
    if (ra != rb) return ra < rb;
    if (a.coordinate.VTS != b.coordinate.VTS) return a.coordinate.VTS < b.coordinate.VTS;
    return a.coordinate.PGC < b.coordinate.PGC;
  });
  // With no marked entry chain, the first node listed keeps a non-empty inventory from having no
  // starting point.
  if (out.seeds.empty() && !out.nodes.empty()) out.seeds.push_back(out.nodes.front());
  return out;
}

namespace {

// The key holds no menu number, so the values are searched one by one. The language unit is not
// compared.
std::optional<node> findMenu(const byKeyTable& table, ifo::Kind kind, int64_t vts, uint16_t menu) {
  // The table is ordered by key, so the first match of a file has the lowest chain number.
  for (const auto& [key, n] : table) {
    if (key.kind == kind && key.vts == vts && n.coordinate.MenuID == menu) return n;
  }
  return std::nullopt;
}

// Chain number 0 stands for no link. That case and a chain absent from the table both hand back
// the current node with the outcome neither.
std::pair<node, linkOutcome> chainLookup(const byKeyTable& table, ifo::Kind kind, int64_t vts, int64_t language,
                                         int64_t pgc, const node& current) {
  if (pgc == 0) return {current, linkOutcome::neither};
  auto it = table.find(nodeKey{kind, vts, language, pgc});
  if (it == table.end()) return {current, linkOutcome::neither};
  return {it->second, linkOutcome::followed};
}

}  // namespace

// Maps a link to the node it leads to, without running any commands. The returned node is a new
// position only with the outcome followed; with terminal or neither it is the current one, so
// callers must look at the outcome first.
std::pair<node, linkOutcome> resolveLink(const vm::Link& link, const byKeyTable& table, const node& current) {
  const Coordinate& c = current.coordinate;
  const ifo::ProgramChain& pgc = current.pgc;
  // Moves inside the current chain. The program and cell arguments are worked out before ok is
  // tested, so both mapping helpers must accept numbers out of range.
  auto same = [&](int64_t program, int64_t cell, bool ok) -> std::pair<node, linkOutcome> {
    if (!ok) return {current, linkOutcome::neither};
    node n = current;
    n.coordinate.Program = program;
    n.coordinate.Cell = cell;
    return {n, linkOutcome::followed};
  };
  auto menu = [&](std::optional<node> n) -> std::pair<node, linkOutcome> {
    if (!n) return {current, linkOutcome::neither};
    return {*n, linkOutcome::followed};
  };
  switch (link.Command) {
    case vm::LinkTopCell:
      return {current, linkOutcome::followed};
    // The program follows the cell: with the map {1, 4, 6}, going from cell 3 to 4 also moves from
    // program 1 to 2.
    case vm::LinkNextCell: {
      int64_t cell = c.Cell + 1;
      return same(programForCell(pgc, cell), cell, cell <= pgc.Cells);
    }
    case vm::LinkPrevCell: {
      int64_t cell = c.Cell - 1;
      return same(programForCell(pgc, cell), cell, cell > 0);
    }
    case vm::LinkTopProgram:
      return same(c.Program, cellForProgram(pgc, c.Program), true);
    case vm::LinkNextProgram: {
      int64_t p = c.Program + 1;
      return same(p, cellForProgram(pgc, p), p <= pgc.Programs);
    }
    case vm::LinkPrevProgram: {
      int64_t p = c.Program - 1;
      return same(p, cellForProgram(pgc, p), p > 0);
    }
    case vm::LinkTopProgramChain: {
      const auto& map = pgc.ProgramMap();
      return same(1, map.empty() || map[0] == 0 ? 1 : map[0], true);
    }
    case vm::LinkNextProgramChain:
      return chainLookup(table, c.Kind, c.VTS, c.LanguageUnit, pgc.Next, current);
    case vm::LinkPrevProgramChain:
      return chainLookup(table, c.Kind, c.VTS, c.LanguageUnit, pgc.Previous, current);
    case vm::LinkGoUpProgramChain:
      return chainLookup(table, c.Kind, c.VTS, c.LanguageUnit, pgc.GoUp, current);
    case vm::LinkProgramChainNumber:
      return chainLookup(table, c.Kind, c.VTS, c.LanguageUnit, link.Arg1, current);
    case vm::LinkProgramNumber: {
      int64_t p = link.Arg1;
      return same(p, cellForProgram(pgc, p), p >= 1 && p <= pgc.Programs);
    }
    case vm::LinkCellNumber: {
      int64_t cell = link.Arg1;
      return same(programForCell(pgc, cell), cell, cell >= 1 && cell <= pgc.Cells);
    }
    case vm::JumpManagerMenu:
    case vm::CallManagerMenu:
      return menu(findMenu(table, ifo::KindManager, 0, link.Arg1));
    // The jump names its title set in Arg1 and the menu in Arg3; the call below stays in the
    // current title set and has the menu in Arg1.
    case vm::JumpTitleSetMenu:
      return menu(findMenu(table, ifo::KindTitleSet, link.Arg1, link.Arg3));
    case vm::CallTitleSetMenu:
      return menu(findMenu(table, ifo::KindTitleSet, c.VTS, link.Arg1));
    // Manager chains are looked up under the current node's language unit number, with title set
    // 0.
    case vm::JumpManagerProgramChain:
    case vm::CallManagerProgramChain:
      return chainLookup(table, ifo::KindManager, 0, c.LanguageUnit, link.Arg1, current);
    // These commands end the walk without a target node. Terminal keeps them apart from neither,
    // which marks a target that was not found or an unhandled command.
    case vm::LinkTailProgramChain:
    case vm::LinkResume:
    case vm::LinkPartOfTitle:
    case vm::LinkExit:
    case vm::JumpTitle:
    case vm::JumpTitleSetTitle:
    case vm::JumpTitleSetPart:
    case vm::JumpFirstPlay:
    case vm::CallFirstPlay:
      return {current, linkOutcome::terminal};
    default:
      return {current, linkOutcome::neither};
  }
}

// Two states are equal only if position, both register sets and the counter modes all match.
Identity stateIdentity(const Coordinate& c, const vm::Registers& r) {
  std::vector<uint8_t> b = coordinateBytes(c);
  for (uint16_t g : r.General) put16(b, g);
  for (uint16_t s : r.System) put16(b, s);
  for (bool m : r.CounterMode) b.push_back(m ? 1 : 0);
  return digest::SHA256Of(b);
}

// The flag is hashed on top of the state, so one state reached with and without runPre counts as
// two.
Identity traversalIdentity(const Coordinate& c, bool runPre, const vm::Registers& r) {
  Identity s = stateIdentity(c, r);
  std::vector<uint8_t> b(s.begin(), s.end());
  b.push_back(runPre ? 1 : 0);
  return digest::SHA256Of(b);
}

Identity semanticIdentity(const Coordinate& c, const vm::Registers& r, const LiveState& live) {
  Identity s = stateIdentity(c, r);
  std::vector<uint8_t> b(s.begin(), s.end());
  b.insert(b.end(), live.Fingerprint.begin(), live.Fingerprint.end());
  for (const nav::Button& btn : live.Buttons) {
    b.insert(b.end(), btn.Command.begin(), btn.Command.end());
    for (uint16_t v : {btn.XStart, btn.YStart, btn.XEnd, btn.YEnd}) put16(b, v);
    for (uint8_t v : {btn.Up, btn.Down, btn.Left, btn.Right}) b.push_back(v);
  }
  return digest::SHA256Of(b);
}

// Leaves out the chain, program, cell, registers and button rectangles, so screens of one menu
// with the same controls share an identity wherever they sit. Without buttons there is nothing to
// tell screens apart by, hence nullopt.
std::optional<Identity> controlIdentity(const Coordinate& c, const LiveState& live) {
  if (live.Buttons.empty()) return std::nullopt;
  std::vector<uint8_t> b;
  b.push_back(c.Kind);
  put32(b, uint64_t(c.VTS));
  put32(b, uint64_t(c.LanguageUnit));
  b.push_back(c.MenuID);
  put32(b, live.Buttons.size());
  for (const nav::Button& btn : live.Buttons) {
    b.insert(b.end(), btn.Command.begin(), btn.Command.end());
    for (uint8_t v :
         {btn.Number, btn.ColorGroup, uint8_t(btn.AutoAction ? 1 : 0), btn.Up, btn.Down, btn.Left, btn.Right}) {
      b.push_back(v);
    }
  }
  return digest::SHA256Of(b);
}

// Compares buttons pairwise by index, so order matters. Each edge may differ by up to 8: 100 and
// 108 are close, 100 and 109 are not. Two empty lists count as close.
bool buttonLayoutsClose(const std::vector<nav::Button>& a, const std::vector<nav::Button>& b) {
  if (a.size() != b.size()) return false;
  auto near = [](uint16_t x, uint16_t y) { return (x > y ? x - y : y - x) <= 8; };
  for (size_t i = 0; i < a.size(); ++i) {
    if (!near(a[i].XStart, b[i].XStart) || !near(a[i].YStart, b[i].YStart) || !near(a[i].XEnd, b[i].XEnd) ||
        !near(a[i].YEnd, b[i].YEnd)) {
      return false;
    }
  }
  return true;
}

}  // namespace pomex::dvdvideo::graph
