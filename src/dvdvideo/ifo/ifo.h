// The navigation tables of a VIDEO_TS folder that the menu engine needs: for the video manager
// and every title set, the menu language units with their program chains, and the manager's
// first-play chain. Each file comes from its IFO or, failing that, its BUP copy. Every offset,
// count and length taken from a file is checked before use.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "dvdvideo/ifo/layout.h"
#include "dvdvideo/vm/vm.h"

namespace pomex::dvdvideo::videots {
class Folder;
}

namespace pomex::dvdvideo::ifo {

extern const Error ErrInvalidIFO;   // "invalid DVD IFO"
extern const Error ErrIFOTooLarge;  // "DVD IFO exceeds size limit"

inline constexpr int64_t kMaxIFOBytes = 67108864;
inline constexpr size_t kPGCHeaderSize = pgc::kHeaderBytes;

using Kind = uint8_t;
inline constexpr Kind KindManager = 1;
inline constexpr Kind KindTitleSet = 2;

struct DVDTime {
  uint8_t Hour = 0;
  uint8_t Minute = 0;
  uint8_t Second = 0;
  uint8_t Frame = 0;
  bool operator==(const DVDTime&) const = default;
  Result<std::chrono::nanoseconds> Duration() const;
};

struct CellPlayback {
  uint16_t Flags = 0;
  uint8_t StillTime = 0;
  uint8_t CommandNumber = 0;
  DVDTime PlaybackTime;
  uint32_t FirstSector = 0;
  uint32_t FirstILVUEndSector = 0;
  uint32_t LastVOBUStartSector = 0;
  uint32_t LastSector = 0;
  bool operator==(const CellPlayback&) const = default;
};

struct CellPosition {
  uint16_t VOBID = 0;
  uint8_t CellID = 0;
  bool operator==(const CellPosition&) const = default;
};

// The tables of a chain. Table entries that point at the same chain share one copy, so a file
// whose entries alias cannot multiply its commands.
struct ChainTables {
  std::vector<vm::Command> PreCommands;
  std::vector<vm::Command> PostCommands;
  std::vector<vm::Command> CellCommands;
  std::vector<uint8_t> ProgramMap;
  std::vector<ifo::CellPlayback> CellPlayback;
  std::vector<CellPosition> CellPositions;
};

struct ProgramChain {
  int Number = 0;  // 1-based place in its table; 0 for first play
  uint8_t EntryID = 0;
  uint8_t MenuID = 0;
  uint8_t Programs = 0;
  uint8_t Cells = 0;
  DVDTime PlaybackTime;
  uint16_t Next = 0;
  uint16_t Previous = 0;
  uint16_t GoUp = 0;
  uint8_t PlaybackMode = 0;
  uint8_t StillTime = 0;
  std::array<uint16_t, header::kAudioStreams> AudioControl{};
  std::array<uint32_t, header::kSubpicStreams> SubpictureControl{};
  std::array<uint32_t, 16> Palette{};
  // Offset of the chain in its file: chains at one offset are one chain.
  int64_t Offset = 0;
  std::shared_ptr<const ChainTables> Tables = std::make_shared<const ChainTables>();

  const std::vector<vm::Command>& PreCommands() const { return Tables->PreCommands; }
  const std::vector<vm::Command>& PostCommands() const { return Tables->PostCommands; }
  const std::vector<vm::Command>& CellCommands() const { return Tables->CellCommands; }
  const std::vector<uint8_t>& ProgramMap() const { return Tables->ProgramMap; }
  const std::vector<ifo::CellPlayback>& CellPlayback() const { return Tables->CellPlayback; }
  const std::vector<CellPosition>& CellPositions() const { return Tables->CellPositions; }
};

struct LanguageUnit {
  std::string Code;  // the two code bytes as stored
  uint8_t Extension = 0;
  uint8_t Exists = 0;
  std::vector<ProgramChain> ProgramChains;
};

// A title chain left out of File::TitleChains: its 1-based place in the table and why.
struct SkippedChain {
  int Number = 0;
  Error Err;
};

struct File {
  ifo::Kind Kind = KindManager;
  int VTS = 0;
  bool Recovered = false;
  std::optional<ProgramChain> FirstPlay;
  std::vector<LanguageUnit> Languages;
  std::string SourceName;
  // A title set's title chains, in table order. Menus never need them, so a damaged table leaves
  // them empty with its error here instead of failing the file. A damaged chain in a sound table
  // is left out and listed in SkippedTitleChains; the first such chain's error is the error here,
  // so that a caller that needs every chain still sees the table as damaged.
  std::vector<ProgramChain> TitleChains;
  Error TitleChainsError;
  std::vector<SkippedChain> SkippedTitleChains;
};

struct Disc {
  File Manager;
  std::vector<File> TitleSets;  // ascending title-set number
};

Result<Disc> InspectDirectory(const std::string& path);
Result<Disc> InspectFolder(const videots::Folder& folder);
Result<File> Parse(std::string_view data, Kind kind, int vts);

}  // namespace pomex::dvdvideo::ifo
