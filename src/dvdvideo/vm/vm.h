// The DVD-Video virtual machine: runs navigation commands over a register file and reports the
// link (branch, jump or call) they request. It plays nothing. With a fixed clock and a fixed
// random source a run is deterministic, which the menu graph relies on.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "base/error.h"
#include "base/time.h"

namespace pomex::dvdvideo::vm {

extern const Error ErrInvalidCommand;  // "invalid DVD VM command"
extern const Error ErrCommandBudget;   // "DVD VM command budget exceeded"

inline constexpr int64_t kDefaultCommandBudget = 100000;

struct Registers {
  std::array<uint16_t, 16> General{};
  std::array<uint16_t, 24> System{};
  std::array<bool, 16> CounterMode{};
  // The instant each counter register counts from; the zero Time means unset.
  std::array<Time, 16> counterOrigin{};

  Registers Clone() const { return *this; }
  bool operator==(const Registers& other) const;
};

// Eight bytes as an IFO command table or a button record holds them.
using Command = std::array<uint8_t, 8>;

struct Options {
  int64_t CommandBudget = 0;                 // 0: kDefaultCommandBudget
  std::function<Time()> Now;                 // absent: the system clock
  std::function<uint16_t(uint16_t)> Random;  // absent: always 1
};

using LinkCommand = uint8_t;
inline constexpr LinkCommand LinkNone = 0;
inline constexpr LinkCommand LinkTopCell = 1;
inline constexpr LinkCommand LinkNextCell = 2;
inline constexpr LinkCommand LinkPrevCell = 3;
inline constexpr LinkCommand LinkTopProgram = 5;
inline constexpr LinkCommand LinkNextProgram = 6;
inline constexpr LinkCommand LinkPrevProgram = 7;
inline constexpr LinkCommand LinkTopProgramChain = 9;
inline constexpr LinkCommand LinkNextProgramChain = 10;
inline constexpr LinkCommand LinkPrevProgramChain = 11;
inline constexpr LinkCommand LinkGoUpProgramChain = 12;
inline constexpr LinkCommand LinkTailProgramChain = 13;
inline constexpr LinkCommand LinkResume = 16;
inline constexpr LinkCommand LinkProgramChainNumber = 17;
inline constexpr LinkCommand LinkPartOfTitle = 18;
inline constexpr LinkCommand LinkProgramNumber = 19;
inline constexpr LinkCommand LinkCellNumber = 20;
inline constexpr LinkCommand LinkExit = 21;
inline constexpr LinkCommand JumpTitle = 22;
inline constexpr LinkCommand JumpTitleSetTitle = 23;
inline constexpr LinkCommand JumpTitleSetPart = 24;
inline constexpr LinkCommand JumpFirstPlay = 25;
inline constexpr LinkCommand JumpManagerMenu = 26;
inline constexpr LinkCommand JumpTitleSetMenu = 27;
inline constexpr LinkCommand JumpManagerProgramChain = 28;
inline constexpr LinkCommand CallFirstPlay = 29;
inline constexpr LinkCommand CallManagerMenu = 30;
inline constexpr LinkCommand CallTitleSetMenu = 31;
inline constexpr LinkCommand CallManagerProgramChain = 32;

struct Link {
  LinkCommand Command = LinkNone;
  uint16_t Arg1 = 0;
  uint16_t Arg2 = 0;
  uint16_t Arg3 = 0;
  bool operator==(const Link&) const = default;
};

struct Outcome {
  vm::Link Link{};
  bool HasLink = false;
  int64_t Executed = 0;  // commands run, counting the one that linked, broke or failed
};

// Runs commands over registers (changed in place, also on error). Executed is filled also when
// an error is returned.
std::pair<Outcome, Error> Execute(std::span<const Command> commands, Registers* registers, const Options& options);

}  // namespace pomex::dvdvideo::vm
