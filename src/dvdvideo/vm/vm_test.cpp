/*
 * Checks the command interpreter by running short hand-encoded lists and comparing the outcome,
 * the error text and the final registers. The small builders encode frequent commands, and run()
 * executes a list on its own copy of the registers. Clock and random source are injected where a
 * result depends on them. Commands that no builder covers are spelled out as bytes, so those tests
 * also pin down the bit layout.
 */
#include "dvdvideo/vm/vm.h"

#include <gtest/gtest.h>

#include <string>

namespace pomex::dvdvideo::vm {
namespace {

// Takes at most eight bytes; a shorter list leaves the rest zero.
Command cmd(std::initializer_list<uint8_t> bytes) {
  Command c{};
  size_t i = 0;
  for (uint8_t b : bytes) c[i++] = b;
  return c;
}

// Type 0 special instructions.
Command gotoRow(uint8_t row) { return cmd({0x00, 0x01, 0, 0, 0, 0, 0, row}); }
Command breakCmd() { return cmd({0x00, 0x02, 0, 0, 0, 0, 0, 0}); }
Command nop() { return cmd({0x00, 0x00, 0, 0, 0, 0, 0, 0}); }
// Type 4..6 set version 2 with an immediate source and optional compare (op, immediate value).
Command setV2(int type, int op, int d, uint16_t s, int cmpOp = 0, uint16_t cmp = 0, uint8_t sub = 0) {
  return cmd({uint8_t((type << 5) | 0x10 | op), uint8_t(0x80 | (cmpOp << 4) | d), uint8_t(s >> 8), uint8_t(s),
              uint8_t(cmp >> 8), uint8_t(cmp), 0, sub});
}
// Type 3 set version 1: D = general d, immediate S.
Command setV1(int op, int d, uint16_t s) {
  // 0x70 is type 3 with the immediate flag. Byte 1 stays zero, which means no condition and no
  // link, so the list continues after the set.
  return cmd({uint8_t(0x70 | op), 0x00, 0, uint8_t(d), uint8_t(s >> 8), uint8_t(s), 0, 0});
}

Options budget(int64_t n) {
  Options o;
  o.CommandBudget = n;
  return o;
}

struct RunResult {
  Outcome out;
  Error err;
  Registers regs;
};

// Registers are passed by value and the changed copy is returned, so one run cannot leak state
// into the next unless a test passes it on.
RunResult run(std::vector<Command> cmds, Options o = {}, Registers r = {}) {
  auto [out, err] = Execute(cmds, &r, o);
  return {out, err, r};
}

TEST(VMTest, ArgumentErrorsComeFirst) {
  auto [out, err] = Execute({}, nullptr, {});
  EXPECT_TRUE(errors::Is(err, ErrInvalidCommand));
  EXPECT_EQ(err.Message(), "invalid DVD VM command: nil registers");
  Registers r;
  // The budget is checked before the list is looked at, so even an empty list reports it.
  std::tie(out, err) = Execute({}, &r, budget(-1));
  EXPECT_EQ(err.Message(), "invalid DVD VM command: negative command budget");
  RunResult ok = run({});
  EXPECT_FALSE(ok.err);
  // An empty list is a normal end: nothing executed, no link, no error.
  EXPECT_EQ(ok.out.Executed, 0);
  EXPECT_FALSE(ok.out.HasLink);
}

TEST(VMTest, SelfGotoSpendsTheBudget) {
  RunResult r = run({gotoRow(1)}, budget(3));
  EXPECT_EQ(r.err, ErrCommandBudget);
  // Row 1 runs three times; the fourth round stops before executing, so the count equals the
  // budget.
  EXPECT_EQ(r.out.Executed, 3);
}

TEST(VMTest, GotoRows) {
  // Row 0 continues; row n continues with the last command; n + 1 fails.
  RunResult r = run({gotoRow(0), setV1(1, 0, 7)});
  EXPECT_FALSE(r.err);
  EXPECT_EQ(r.regs.General[0], 7);
  EXPECT_EQ(r.out.Executed, 2);
  r = run({gotoRow(2), setV1(1, 0, 9)});
  EXPECT_EQ(r.regs.General[0], 9);
  r = run({gotoRow(3), nop()});
  EXPECT_TRUE(errors::Is(r.err, ErrInvalidCommand));
  // This message has no "DVD VM row" prefix because the loop itself rejects the target, after the
  // command has succeeded.
  EXPECT_EQ(r.err.Message(), "invalid DVD VM command: goto row 3 outside table");
}

TEST(VMTest, BreakStopsWithoutLink) {
  RunResult r = run({nop(), breakCmd(), setV1(1, 0, 1), nop(), nop()});
  EXPECT_FALSE(r.err);
  EXPECT_FALSE(r.out.HasLink);
  // Counts the no-op and the break itself; the set in row 3 must not run.
  EXPECT_EQ(r.out.Executed, 2);
  EXPECT_EQ(r.regs.General[0], 0);
}

TEST(VMTest, SetOperationsSaturate) {
  struct Case {
    const char* name;
    uint16_t start;
    int op;
    uint16_t s;
    uint16_t want;
  } cases[] = {
      {"add saturates", 65000, 3, 1000, 65535},
      {"sub floors", 5, 4, 6, 0},
      {"mul saturates", 300, 5, 300, 65535},
      {"div by zero", 9, 6, 0, 65535},
      {"mod by zero", 9, 7, 0, 65535},
      {"div", 9, 6, 2, 4},
      {"mod", 9, 7, 4, 1},
      {"and", 0xF0F0, 9, 0x0FF0, 0x00F0},
      {"or", 0xF000, 10, 0x000F, 0xF00F},
      {"xor", 0xFFFF, 11, 0x0F0F, 0xF0F0},
      {"random zero", 9, 8, 0, 1},
      {"random default", 9, 8, 50, 1},
  };
  // Expected values show clamping where 16-bit arithmetic would wrap: 65000 + 1000 and 300 * 300
  // both end at 65535, and 5 - 6 ends at 0. Division and remainder by zero give 65535. The random
  // rows use the default source, which returns 1.
  for (const Case& c : cases) {
    Registers regs;
    regs.General[2] = c.start;
    RunResult r = run({setV1(c.op, 2, c.s)}, {}, regs);
    EXPECT_FALSE(r.err) << c.name;
    EXPECT_EQ(r.regs.General[2], c.want) << c.name;
  }
}

TEST(VMTest, RandomSourceIsCheckedAndZeroRangeStoresOne) {
  Options o;
  // An out-of-range source: harmless for range 0, where the result is ignored, but rejected for
  // range 4.
  o.Random = [](uint16_t) { return uint16_t(0); };
  RunResult r = run({setV1(8, 1, 0)}, o);
  EXPECT_FALSE(r.err);
  EXPECT_EQ(r.regs.General[1], 1);
  r = run({setV1(8, 1, 4)}, o);
  EXPECT_EQ(r.err.Message(), "DVD VM row 1: invalid DVD VM command: random result 0 outside [1,4]");
  // Returning n itself shows that the upper bound is allowed.
  o.Random = [](uint16_t n) { return n; };
  r = run({setV1(8, 1, 4)}, o);
  EXPECT_EQ(r.regs.General[1], 4);
}

TEST(VMTest, SwapWritesPartnerFirst) {
  Registers regs;
  regs.General[1] = 11;
  // set version 1, op 2, D = g1, S = register g3 (flag I clear), partner = g3.
  regs.General[3] = 33;
  // 0x62 is type 3 with a register source and op 2. Byte 5 names g3 both as source and as partner,
  // so a swap that reread the source after writing the partner would leave 11 in both registers.
  RunResult r = run({cmd({0x62, 0x00, 0, 0x01, 0, 0x03, 0, 0})}, {}, regs);
  ASSERT_FALSE(r.err) << r.err.Message();
  EXPECT_EQ(r.regs.General[1], 33);
  EXPECT_EQ(r.regs.General[3], 11);
}

TEST(VMTest, TypeFourComparesAfterItsSetTypeFiveBefore) {
  // D = 5, then compare D == 5, link sub-instruction 1 (top cell).
  RunResult r = run({setV2(4, 1, 0, 5, 2, 5, 1)});
  EXPECT_TRUE(r.out.HasLink);
  EXPECT_EQ(r.out.Link.Command, LinkTopCell);
  // The condition sees the old g0, which is 0, so neither the set nor the link happens.
  r = run({setV2(5, 1, 0, 5, 2, 5, 1)});
  EXPECT_FALSE(r.out.HasLink);
  EXPECT_EQ(r.regs.General[0], 0);
  // Type 6 links whatever the condition, but sets only when it holds.
  r = run({setV2(6, 1, 0, 5, 2, 5, 1)});
  EXPECT_TRUE(r.out.HasLink);
  EXPECT_EQ(r.regs.General[0], 0);
}

TEST(VMTest, CounterRegisters) {
  Time t0 = Time::FromUnix(1000000);
  Time now = t0;
  Options o;
  // Captures the variable by reference, so assigning to now moves the clock between runs.
  o.Now = [&now] { return now; };
  // System-set 3: counter mode for g2 with value 10, immediate.
  Command mode = cmd({0x53, 0x00, 0x00, 0x0A, 0x00, 0x82, 0, 0});
  Registers regs;
  // In the mode command, 0x53 is type 2, immediate, op 3. Byte 5, 0x82, turns the mode on through
  // bit 7 and names g2 in its low four bits.
  auto [out, err] = Execute(std::vector<Command>{mode}, &regs, o);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_TRUE(regs.CounterMode[2]);
  now = t0.Add(std::chrono::seconds(3));
  // g0 = g2 (set version 1, op 1, S register g2).
  std::tie(out, err) = Execute(std::vector<Command>{cmd({0x61, 0x00, 0, 0x00, 0, 0x02, 0, 0})}, &regs, o);
  ASSERT_FALSE(err);
  // The origin was set ten seconds before t0, so at t0 + 3 the copy reads 13. The registers, with
  // their origin, carry over from the first run.
  EXPECT_EQ(regs.General[0], 13);
  // A clock that never advances reads back what was written.
  Registers fixed;
  now = t0;
  std::tie(out, err) = Execute(std::vector<Command>{mode, cmd({0x61, 0x00, 0, 0x00, 0, 0x02, 0, 0})}, &fixed, o);
  EXPECT_EQ(fixed.General[0], 10);
}

TEST(VMTest, ModeFlagChangesEvenWhenConditionFails) {
  // System-set 3 with condition g6 == g7 on registers that differ.
  Registers regs;
  regs.General[7] = 1;
  // Byte 1, 0x20, is compare opcode 2, and bytes 6 and 7 name g6 and g7. Since 0 differs from 1,
  // the value 10 is not written although the mode is.
  RunResult r = run({cmd({0x53, 0x20, 0x00, 0x0A, 0x00, 0x82, 0x06, 0x07})}, {}, regs);
  EXPECT_FALSE(r.err);
  EXPECT_TRUE(r.regs.CounterMode[2]);
  EXPECT_EQ(r.regs.General[2], 0);
}

TEST(VMTest, SystemRegisterOperands) {
  Registers regs;
  regs.System[3] = 77;
  // g0 = register named by byte 5: 0x80 | 0x60 | 3 reads system register 3.
  RunResult r = run({cmd({0x61, 0x00, 0, 0x00, 0, 0xE3, 0, 0})}, {}, regs);
  ASSERT_FALSE(r.err) << r.err.Message();
  EXPECT_EQ(r.regs.General[0], 77);
  // 0x98 is the system flag plus index 24, the first one past the end.
  r = run({cmd({0x61, 0x00, 0, 0x00, 0, 0x98, 0, 0})});
  EXPECT_EQ(r.err.Message(), "DVD VM row 1: invalid DVD VM command: system register 24");
}

TEST(VMTest, LinksAndJumps) {
  struct Case {
    const char* name;
    Command c;
    bool has;
    Link want;
  } cases[] = {
      {"link opcode 2 is nothing", cmd({0x20, 0x02, 0, 0, 0, 0, 0, 0}), false, {}},
      {"jump opcode 4 is nothing", cmd({0x30, 0x04, 0, 0, 0, 0, 0, 0}), false, {}},
      {"unnamed sub-instruction 4", cmd({0x20, 0x01, 0, 0, 0, 0, 0x0C, 0x04}), true, {4, 3, 0, 0}},
      {"sub-instruction 17 is nothing", cmd({0x20, 0x01, 0, 0, 0, 0, 0, 0x11}), false, {}},
      {"link pgcn", cmd({0x20, 0x04, 0, 0, 0, 0, 0x80, 0x05}), true, {LinkProgramChainNumber, 5, 0, 0}},
      {"link ptt", cmd({0x20, 0x05, 0, 0, 0, 0, 0x0B, 0x02}), true, {LinkPartOfTitle, 0x302, 2, 0}},
      {"link pgn", cmd({0x20, 0x06, 0, 0, 0, 0, 0x04, 0x83}), true, {LinkProgramNumber, 3, 1, 0}},
      {"link cn", cmd({0x20, 0x07, 0, 0, 0, 0, 0x00, 0x83}), true, {LinkCellNumber, 0x83, 0, 0}},
      {"exit", cmd({0x30, 0x01, 0, 0, 0, 0, 0, 0}), true, {LinkExit, 0, 0, 0}},
      {"jump tt", cmd({0x30, 0x02, 0, 0, 0, 0x83, 0, 0}), true, {JumpTitle, 3, 0, 0}},
      {"jump vts_tt", cmd({0x30, 0x03, 0, 0, 0, 0x02, 0, 0}), true, {JumpTitleSetTitle, 2, 0, 0}},
      {"jump vts_ptt", cmd({0x30, 0x05, 0x04, 0x01, 0, 0x02, 0, 0}), true, {JumpTitleSetPart, 2, 1, 0}},
      {"jump fp", cmd({0x30, 0x06, 0, 0, 0, 0x00, 0, 0}), true, {JumpFirstPlay, 0, 0, 0}},
      {"jump vmgm menu", cmd({0x30, 0x06, 0, 0, 0, 0x42, 0, 0}), true, {JumpManagerMenu, 2, 0, 0}},
      {"jump vtsm", cmd({0x30, 0x06, 0, 0x01, 0x02, 0x87, 0, 0}), true, {JumpTitleSetMenu, 2, 1, 7}},
      {"jump vmgm pgc", cmd({0x30, 0x06, 0x80, 0x04, 0, 0xC0, 0, 0}), true, {JumpManagerProgramChain, 4, 0, 0}},
      {"call fp", cmd({0x30, 0x08, 0, 0, 0x05, 0x00, 0, 0}), true, {CallFirstPlay, 5, 0, 0}},
      {"call vmgm menu", cmd({0x30, 0x08, 0, 0, 0x01, 0x43, 0, 0}), true, {CallManagerMenu, 3, 1, 0}},
      {"call vtsm", cmd({0x30, 0x08, 0, 0, 0x01, 0x83, 0, 0}), true, {CallTitleSetMenu, 3, 1, 0}},
      {"call vmgm pgc", cmd({0x30, 0x08, 0, 0x09, 0x02, 0xC0, 0, 0}), true, {CallManagerProgramChain, 9, 2, 0}},
  };
  // The second command is a marker: g0 becomes 1 only if the first one did not stop the list. The
  // inputs set extra high bits to check the masks, such as 0x8005 giving chain 5 and 0x83 giving
  // title 3, while the cell number keeps its full byte.
  for (const Case& c : cases) {
    RunResult r = run({c.c, setV1(1, 0, 1)});
    EXPECT_FALSE(r.err) << c.name;
    EXPECT_EQ(r.out.HasLink, c.has) << c.name;
    EXPECT_EQ(r.out.Link, c.want) << c.name;
    // Without a link the list goes on.
    EXPECT_EQ(r.regs.General[0], c.has ? 0 : 1) << c.name;
  }
}

TEST(VMTest, InvalidCommands) {
  struct Case {
    Command c;
    std::string want;
  } cases[] = {
      {cmd({0xE0, 0, 0, 0, 0, 0, 0, 0}), "DVD VM row 1: invalid DVD VM command: command type 7"},
      {cmd({0x00, 0x04, 0, 0, 0, 0, 0, 0}), "DVD VM row 1: invalid DVD VM command: special opcode 4"},
      {cmd({0x44, 0x00, 0, 0, 0, 0, 0, 0}), "DVD VM row 1: invalid DVD VM command: system-set opcode 4"},
      {cmd({0x7C, 0x00, 0, 0, 0, 0, 0, 0}), "DVD VM row 1: invalid DVD VM command: set opcode 12"},
  };
  // The first byte selects the failure: 0xE0 is type 7, 0x44 is type 2 with op 4, and 0x7C is type
  // 3 with op 12. The failing command still counts as executed.
  for (const Case& c : cases) {
    RunResult r = run({c.c});
    EXPECT_TRUE(errors::Is(r.err, ErrInvalidCommand));
    EXPECT_EQ(r.err.Message(), c.want);
    EXPECT_EQ(r.out.Executed, 1);
  }
}

}  // namespace
}  // namespace pomex::dvdvideo::vm
