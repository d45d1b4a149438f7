/*
 * Runs eight-byte commands one at a time over the caller's registers until one links or breaks,
 * the list ends, an error occurs or the budget is spent. Execute owns the row loop and the budget;
 * executeCommand picks the byte layout from the top three bits of byte 0 and combines condition,
 * register set and link in an order that depends on that type. It hands back a Step, which tells
 * the loop whether to stop or where to go next. General registers are read and written through
 * general() and setGeneral(), because a register in counter mode derives its value from the clock.
 * Register changes made before an error stay in place.
 */
#include "dvdvideo/vm/vm.h"

#include <algorithm>

#include "base/format.h"

namespace pomex::dvdvideo::vm {

// Wrapped with %w wherever it is reported, so callers should match it with errors::Is and not by
// equality.
const Error ErrInvalidCommand = errors::New("invalid DVD VM command");
const Error ErrCommandBudget = errors::New("DVD VM command budget exceeded");

// Counter origins take part, so two register files that hold the same numbers but started counting
// at different instants are unequal. For a counter register, General holds just the value last
// read or written, not the current count.
bool Registers::operator==(const Registers& other) const {
  if (General != other.General || System != other.System || CounterMode != other.CounterMode) return false;
  for (size_t i = 0; i < counterOrigin.size(); ++i) {
    if (!(counterOrigin[i] == other.counterOrigin[i])) return false;
  }
  return true;
}

namespace {

// Registers are 16 bits wide, so a counter goes from 65535 back to 0.
constexpr int kSecondsModulo = 65536;

// What one command asks of the list after it ran.
struct Step {
  Link link{};
  bool hasLink = false;
  bool brk = false;
  // Rows count from 1, which leaves 0 free to mean "go on with the next row".
  int gotoRow = 0;
};

template <class T>
using Res = Result<T>;

// Built anew for each Execute call. It keeps a reference to the caller's registers, which must
// outlive it, and writes through it directly, with no rollback.
class executor {
 public:
  executor(Registers& r, std::function<Time()> now, std::function<uint16_t(uint16_t)> random)
      : r_(r), now_(std::move(now)), random_(std::move(random)) {}

  Res<Step> executeCommand(const Command& c);

 private:
  uint64_t word(const Command& c) const {
    uint64_t w = 0;
    for (uint8_t b : c) w = (w << 8) | b;
    return w;
  }
  // Big-endian pair: bytes 0x0B, 0x02 give 0x0B02. hi must be at most 6.
  static uint16_t u16(const Command& c, int hi) { return uint16_t((c[hi] << 8) | c[hi + 1]); }

  Res<uint16_t> general(int g);
  Status setGeneral(int g, uint16_t v);
  Res<uint16_t> reg(uint8_t operand);
  Res<uint16_t> registerOrData(const Command& c, bool immediate, int hi, int lo);
  Res<bool> compare(int op, uint16_t a, uint16_t b);
  Res<bool> condition1(const Command& c);
  Res<bool> condition2(const Command& c);
  Res<bool> condition3(const Command& c);
  Res<bool> condition4(const Command& c);
  static Step linkSubinstruction(const Command& c);
  static Step linkInstruction(const Command& c);
  static Step jumpInstruction(const Command& c);
  Status systemSet(const Command& c, bool cond);
  Status setOperation(int op, int d, uint16_t s, int p);

  Registers& r_;
  std::function<Time()> now_;
  std::function<uint16_t(uint16_t)> random_;
};

// Reading a counter register has side effects: an unset origin becomes the current time, so the
// first read starts near 0, and the computed value is stored back into General.
Res<uint16_t> executor::general(int g) {
  if (g < 0 || g >= 16) return Unexpected(Errorf("%w: general register %d", ErrInvalidCommand, g));
  if (!r_.CounterMode[g]) return r_.General[g];
  if (r_.counterOrigin[g].IsZero()) r_.counterOrigin[g] = now_();
  int64_t secs = std::chrono::duration_cast<std::chrono::seconds>(now_().Sub(r_.counterOrigin[g])).count();
  // The double modulo keeps the result in 0..65535 even if the clock moved behind the origin: -1
  // second gives 65535, and 65537 seconds give 1.
  auto v = uint16_t(((secs % kSecondsModulo) + kSecondsModulo) % kSecondsModulo);
  r_.General[g] = v;
  return v;
}

Status executor::setGeneral(int g, uint16_t v) {
  if (g < 0 || g >= 16) return Unexpected(Errorf("%w: general register %d", ErrInvalidCommand, g));
  // Backdates the origin so that later reads continue from v. Writing 10 puts the origin ten
  // seconds in the past, and a read three seconds later yields 13.
  if (r_.CounterMode[g]) r_.counterOrigin[g] = now_().Add(-std::chrono::seconds(v));
  r_.General[g] = v;
  return {};
}

// Bit 7 selects the system registers, indexed by the low five bits; otherwise the low four bits
// name a general register. 0xE3 reads system register 3, while 0x98 gives index 24 and fails, as
// the file ends at 23.
Res<uint16_t> executor::reg(uint8_t operand) {
  if (operand & 0x80) {
    int s = operand & 0x1F;
    if (s >= 24) return Unexpected(Errorf("%w: system register %d", ErrInvalidCommand, s));
    return r_.System[s];
  }
  return general(operand & 0x0F);
}

// An immediate takes the 16-bit pair starting at hi. A register operand is named by the low byte
// alone, so hi is not looked at in that case.
Res<uint16_t> executor::registerOrData(const Command& c, bool immediate, int hi, int lo) {
  if (immediate) return hi == lo ? uint16_t(c[lo]) : u16(c, hi);
  return reg(c[lo]);
}

// Operands compare as unsigned values. Opcode 1 is a bit test: it holds when a and b share at
// least one set bit. Opcode 0 means "no condition" and is answered by the condition functions
// before they get here.
Res<bool> executor::compare(int op, uint16_t a, uint16_t b) {
  switch (op) {
    case 1:
      return (a & b) != 0;
    case 2:
      return a == b;
    case 3:
      return a != b;
    case 4:
      return a >= b;
    case 5:
      return a > b;
    case 6:
      return a <= b;
    case 7:
      return a < b;
    default:
      return Unexpected(Errorf("%w: comparison opcode %d", ErrInvalidCommand, op));
  }
}

// The opcode sits in bits 4 to 6 and bit 7 marks an immediate right operand: 0xA0 is opcode 2
// (equal) against an immediate.
int compareOp(const Command& c) { return (c[1] >> 4) & 7; }
bool flagC(const Command& c) { return (c[1] & 0x80) != 0; }
bool flagI(const Command& c) { return (c[0] & 0x10) != 0; }

// The four condition functions differ in where the operands lie, since each command type leaves
// different bytes free. With opcode 0 they return true before touching the operands, so those
// bytes may hold anything.
Res<bool> executor::condition1(const Command& c) {
  int op = compareOp(c);
  if (op == 0) return true;
  POMEX_ASSIGN_OR_RETURN(uint16_t a, reg(c[3]));
  POMEX_ASSIGN_OR_RETURN(uint16_t b, registerOrData(c, flagC(c), flagC(c) ? 4 : 5, 5));
  return compare(op, a, b);
}

// Takes registers on both sides, because bytes 2 to 5 belong to the jump or system-set operands.
Res<bool> executor::condition2(const Command& c) {
  int op = compareOp(c);
  if (op == 0) return true;
  POMEX_ASSIGN_OR_RETURN(uint16_t a, reg(c[6]));
  POMEX_ASSIGN_OR_RETURN(uint16_t b, reg(c[7]));
  return compare(op, a, b);
}

Res<bool> executor::condition3(const Command& c) {
  int op = compareOp(c);
  if (op == 0) return true;
  POMEX_ASSIGN_OR_RETURN(uint16_t a, reg(c[2]));
  POMEX_ASSIGN_OR_RETURN(uint16_t b, registerOrData(c, flagC(c), flagC(c) ? 6 : 7, 7));
  return compare(op, a, b);
}

// The left operand is the same low nibble of byte 1 that executeCommand uses as the set
// destination, so these commands compare the register they write.
Res<bool> executor::condition4(const Command& c) {
  int op = compareOp(c);
  if (op == 0) return true;
  POMEX_ASSIGN_OR_RETURN(uint16_t a, general(c[1] & 0x0F));
  POMEX_ASSIGN_OR_RETURN(uint16_t b, registerOrData(c, flagC(c), flagC(c) ? 4 : 5, 5));
  return compare(op, a, b);
}

// The button is the upper six bits of byte 6; 0x0B gives button 2.
uint16_t buttonOf(const Command& c) { return uint16_t(c[6] >> 2); }

Step executor::linkSubinstruction(const Command& c) {
  Step s;
  int k = c[7] & 0x1F;
  // Numbers 1 to 16 are passed on unchanged as LinkCommand values, including those without a named
  // constant such as 4. Zero and 17 to 31 yield no link, so 17 cannot be mistaken for
  // LinkProgramChainNumber.
  if (k >= 1 && k <= 16) {
    s.hasLink = true;
    s.link = Link{LinkCommand(k), buttonOf(c), 0, 0};
  }
  return s;
}

Step executor::linkInstruction(const Command& c) {
  Step s;
  uint16_t button = buttonOf(c);
  switch (c[1] & 0x0F) {
    case 1:
      return linkSubinstruction(c);
    case 4:
      s.link = {LinkProgramChainNumber, uint16_t(u16(c, 6) & 0x7FFF), 0, 0};
      break;
    case 5:
      // Byte 6 is shared: its low two bits are the top of the ten-bit part number and the rest is
      // the button. 0x0B02 gives part 0x302 and button 2.
      s.link = {LinkPartOfTitle, uint16_t(u16(c, 6) & 0x3FF), button, 0};
      break;
    case 6:
      s.link = {LinkProgramNumber, uint16_t(c[7] & 0x7F), button, 0};
      break;
    case 7:
      s.link = {LinkCellNumber, c[7], button, 0};
      break;
    default:
      // An unlisted opcode is not an error; the list simply goes on with the next row.
      return s;
  }
  s.hasLink = true;
  return s;
}

Step executor::jumpInstruction(const Command& c) {
  Step s;
  // For opcodes 6 and 8 the top two bits of byte 5 choose the target kind and the low four the
  // menu: 0x87 is form 2, menu 7.
  int form = c[5] >> 6;
  uint16_t menu = c[5] & 0x0F;
  uint16_t resume = c[4];
  switch (c[1] & 0x0F) {
    case 1:
      s.link = {LinkExit, 0, 0, 0};
      break;
    case 2:
      s.link = {JumpTitle, uint16_t(c[5] & 0x7F), 0, 0};
      break;
    case 3:
      s.link = {JumpTitleSetTitle, uint16_t(c[5] & 0x7F), 0, 0};
      break;
    case 5:
      s.link = {JumpTitleSetPart, uint16_t(c[5] & 0x7F), uint16_t(u16(c, 2) & 0x3FF), 0};
      break;
    case 6:
      switch (form) {
        case 0:
          s.link = {JumpFirstPlay, 0, 0, 0};
          break;
        case 1:
          s.link = {JumpManagerMenu, menu, 0, 0};
          break;
        case 2:
          s.link = {JumpTitleSetMenu, c[4], c[3], menu};
          break;
        default:
          s.link = {JumpManagerProgramChain, uint16_t(u16(c, 2) & 0x7FFF), 0, 0};
          break;
      }
      break;
    case 8:
      switch (form) {
        case 0:
          s.link = {CallFirstPlay, resume, 0, 0};
          break;
        case 1:
          s.link = {CallManagerMenu, menu, resume, 0};
          break;
        case 2:
          s.link = {CallTitleSetMenu, menu, resume, 0};
          break;
        default:
          s.link = {CallManagerProgramChain, uint16_t(u16(c, 2) & 0x7FFF), resume, 0};
          break;
      }
      break;
    default:
      return s;
  }
  s.hasLink = true;
  return s;
}

// Operands are decoded and the opcode is checked even when cond is false, so a malformed command
// still fails; cond gates the register values written by the set.
Status executor::systemSet(const Command& c, bool cond) {
  int op = c[0] & 0x0F;
  bool imm = flagI(c);
  switch (op) {
    case 0:
      return {};
    case 1:
      for (int i = 0; i < 3; ++i) {
        uint8_t b = c[3 + i];
        // Bit 7 of each byte enables its own target: bytes 3, 4 and 5 feed system registers 1, 2
        // and 3, and a clear bit leaves that register alone.
        if (!(b & 0x80)) continue;
        uint16_t v = 0;
        if (imm) {
          v = b & 0x7F;
        } else {
          POMEX_ASSIGN_OR_RETURN(v, general(b & 0x0F));
        }
        if (cond) r_.System[1 + i] = v;
      }
      return {};
    case 2: {
      POMEX_ASSIGN_OR_RETURN(uint16_t v, registerOrData(c, imm, 2, 3));
      if (cond) {
        r_.System[9] = v;
        r_.System[10] = c[5];
      }
      return {};
    }
    case 3: {
      POMEX_ASSIGN_OR_RETURN(uint16_t v, registerOrData(c, imm, 2, 3));
      int g = c[5] & 0x0F;
      // The mode changes whatever the condition says. The source was read above under the old
      // mode, and setGeneral below needs the new one to decide whether to backdate the origin.
      r_.CounterMode[g] = (c[5] & 0x80) != 0;
      if (cond) return setGeneral(g, v);
      return {};
    }
    case 6: {
      POMEX_ASSIGN_OR_RETURN(uint16_t v, registerOrData(c, imm, 4, 5));
      if (cond) r_.System[8] = v;
      return {};
    }
    default:
      return Unexpected(Errorf("%w: system-set opcode %d", ErrInvalidCommand, op));
  }
}

// s has already been read by the caller, so writing registers here cannot alter it. Results are
// clamped to 16 bits instead of wrapping.
Status executor::setOperation(int op, int d, uint16_t s, int p) {
  POMEX_ASSIGN_OR_RETURN(uint16_t dv, general(d));
  uint32_t v = dv;
  switch (op) {
    case 0:
      return {};
    case 1:
      v = s;
      break;
    case 2:
      // The partner receives the old destination value first, then the destination gets s. With g1
      // = 11 and g3 = 33 as both source and partner, they end as 33 and 11.
      POMEX_RETURN_IF_ERROR(setGeneral(p, dv));
      v = s;
      break;
    case 3:
      v = std::min<uint32_t>(dv + uint32_t(s), 65535);
      break;
    case 4:
      v = s > dv ? 0 : dv - s;
      break;
    case 5:
      // The largest product, 65535 * 65535, still fits in 32 bits, so the clamp sees the true
      // value.
      v = std::min<uint32_t>(uint32_t(dv) * s, 65535);
      break;
    case 6:
      v = s == 0 ? 65535 : dv / s;
      break;
    case 7:
      v = s == 0 ? 65535 : dv % s;
      break;
    case 8: {
      // The source is called even for s == 0, where its result is ignored and 1 is stored.
      // Otherwise it must lie in 1..s, both ends included; a failure leaves the destination
      // unwritten.
      uint16_t rnd = random_(s);
      if (s == 0) {
        v = 1;
      } else if (rnd == 0 || rnd > s) {
        return Unexpected(Errorf("%w: random result %d outside [1,%d]", ErrInvalidCommand, rnd, s));
      } else {
        v = rnd;
      }
      break;
    }
    case 9:
      v = dv & s;
      break;
    case 10:
      v = dv | s;
      break;
    case 11:
      v = dv ^ s;
      break;
    default:
      return Unexpected(Errorf("%w: set opcode %d", ErrInvalidCommand, op));
  }
  return setGeneral(d, uint16_t(v));
}

Res<Step> executor::executeCommand(const Command& c) {
  int type = c[0] >> 5;
  Step none;
  switch (type) {
    case 0: {
      POMEX_ASSIGN_OR_RETURN(bool cond, condition1(c));
      if (!cond) return none;
      int op = c[1] & 0x0F;
      switch (op) {
        case 0:
          return none;
        case 1:
          none.gotoRow = c[7];
          return none;
        case 2:
          none.brk = true;
          return none;
        case 3:
          // The register is written before the goto row is checked by Execute, so it stays changed
          // even if that row is out of range.
          r_.System[13] = c[6] & 0x0F;
          none.gotoRow = c[7];
          return none;
        default:
          return Unexpected(Errorf("%w: special opcode %d", ErrInvalidCommand, op));
      }
    }
    case 1: {
      bool jump = (c[0] & 0x10) != 0;
      bool cond = false;
      if (jump) {
        POMEX_ASSIGN_OR_RETURN(cond, condition2(c));
      } else {
        POMEX_ASSIGN_OR_RETURN(cond, condition1(c));
      }
      Step s = jump ? jumpInstruction(c) : linkInstruction(c);
      return cond ? s : none;
    }
    case 2: {
      POMEX_ASSIGN_OR_RETURN(bool cond, condition2(c));
      POMEX_RETURN_IF_ERROR(systemSet(c, cond));
      return cond ? linkInstruction(c) : none;
    }
    case 3: {
      POMEX_ASSIGN_OR_RETURN(bool cond, condition3(c));
      bool imm = flagI(c);
      // Read even when the condition failed, so an invalid system register is still reported.
      POMEX_ASSIGN_OR_RETURN(uint16_t s, registerOrData(c, imm, 4, 5));
      if (cond) POMEX_RETURN_IF_ERROR(setOperation(c[0] & 0x0F, c[3] & 0x0F, s, c[5] & 0x0F));
      return cond ? linkInstruction(c) : none;
    }
    case 4:
    case 5:
    case 6: {
      bool imm = flagI(c);
      int d = c[1] & 0x0F;
      int p = c[3] & 0x0F;
      // Type 4 sets first, so its condition sees the new value. Types 5 and 6 compare the old one:
      // with g0 = 0, "set 5, link if equal to 5" links as type 4 but not as type 5.
      if (type == 4) {
        POMEX_ASSIGN_OR_RETURN(uint16_t s, registerOrData(c, imm, 2, 3));
        POMEX_RETURN_IF_ERROR(setOperation(c[0] & 0x0F, d, s, p));
        POMEX_ASSIGN_OR_RETURN(bool cond, condition4(c));
        return cond ? linkSubinstruction(c) : none;
      }
      POMEX_ASSIGN_OR_RETURN(bool cond, condition4(c));
      POMEX_ASSIGN_OR_RETURN(uint16_t s, registerOrData(c, imm, 2, 3));
      if (cond) POMEX_RETURN_IF_ERROR(setOperation(c[0] & 0x0F, d, s, p));
      // Type 6 links regardless of the condition, which guards just its set.
      if (type == 6 || cond) return linkSubinstruction(c);
      return none;
    }
    default:
      return Unexpected(Errorf("%w: command type 7", ErrInvalidCommand));
  }
}

}  // namespace

std::pair<Outcome, Error> Execute(std::span<const Command> commands, Registers* registers, const Options& options) {
  Outcome out;
  if (registers == nullptr) return {out, Errorf("%w: nil registers", ErrInvalidCommand)};
  int64_t budget = options.CommandBudget == 0 ? kDefaultCommandBudget : options.CommandBudget;
  if (budget < 0) return {out, Errorf("%w: negative command budget", ErrInvalidCommand)};
  std::function<Time()> now = options.Now ? options.Now : [] { return Time::Now(); };
  std::function<uint16_t(uint16_t)> random = options.Random ? options.Random : [](uint16_t) { return uint16_t(1); };
  executor ex(*registers, std::move(now), std::move(random));
  size_t row = 1;
  while (true) {
    // Tested before the budget, so a list that ends after exactly budget commands succeeds.
    if (row > commands.size()) return {out, Error()};
    if (out.Executed >= budget) return {out, ErrCommandBudget};
    Res<Step> step = ex.executeCommand(commands[row - 1]);
    // Counted before the error check so that the failing command is included.
    out.Executed++;
    if (!step) return {out, Errorf("DVD VM row %d: %w", row, step.error())};
    if (step->hasLink) {
      out.Link = step->link;
      out.HasLink = true;
      return {out, Error()};
    }
    if (step->brk) return {out, Error()};
    // Row 0 falls through to the next row. The last row is a valid target; one past it is an
    // error, not a normal end.
    if (step->gotoRow > 0) {
      if (size_t(step->gotoRow) > commands.size()) {
        return {out, Errorf("%w: goto row %d outside table", ErrInvalidCommand, step->gotoRow)};
      }
      row = size_t(step->gotoRow);
      continue;
    }
    row++;
  }
}

}  // namespace pomex::dvdvideo::vm
