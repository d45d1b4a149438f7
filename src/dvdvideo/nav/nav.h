// The sectors of one menu cell: navigation packs (PCI with the menu's buttons, DSI with the
// cell identity) and the payloads of the sub-picture packets that carry the button graphics.
// A NAV pack whose button table breaks a rule fails the whole scan.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"
#include "dvdvideo/vm/vm.h"

namespace pomex::dvdvideo::nav {

extern const Error ErrInvalidNAV;  // "invalid DVD NAV data"

inline constexpr size_t kSectorSize = 2048;
inline constexpr size_t kPCISize = 979;
inline constexpr size_t kDSIMinSize = 32;
inline constexpr int64_t kDefaultMaxSectors = 4096;
inline constexpr int64_t kDefaultMaxSPUPackets = 4096;
inline constexpr int64_t kDefaultMaxSPUBytes = 16777216;

struct Button {
  uint8_t Number = 0;
  uint8_t ColorGroup = 0;
  uint16_t XStart = 0;
  uint16_t YStart = 0;
  uint16_t XEnd = 0;
  uint16_t YEnd = 0;
  bool AutoAction = false;
  uint8_t Up = 0;
  uint8_t Down = 0;
  uint8_t Left = 0;
  uint8_t Right = 0;
  vm::Command Command{};
  bool operator==(const Button&) const = default;
};

struct PCI {
  uint32_t LogicalBlock = 0;
  uint16_t VOBUCategory = 0;
  uint32_t VOBUStartPTS = 0;
  uint32_t VOBUEndPTS = 0;
  uint32_t VOBUSequenceEndPTS = 0;
  uint16_t HighlightStatus = 0;
  uint32_t HighlightStartPTS = 0;
  uint32_t HighlightEndPTS = 0;
  uint32_t ButtonSelectEndPTS = 0;
  uint8_t ButtonGroupCount = 0;
  uint8_t ButtonOffset = 0;
  uint8_t ButtonCount = 0;
  uint8_t SelectableCount = 0;
  uint8_t ForcedSelectButton = 0;
  uint8_t ForcedActionButton = 0;
  std::array<std::array<uint32_t, 2>, 3> ButtonColors{};
  std::array<std::vector<Button>, 3> ButtonGroups;
};

struct DSI {
  uint32_t SystemClock = 0;
  uint32_t LogicalBlock = 0;
  uint32_t VOBUEndAddress = 0;
  uint32_t FirstReference = 0;
  uint32_t SecondReference = 0;
  uint32_t ThirdReference = 0;
  uint16_t VOBID = 0;
  uint8_t CellID = 0;
  std::array<uint8_t, 4> CellElapsedTime{};
};

struct Packet {
  nav::PCI PCI;
  nav::DSI DSI;
  uint32_t Sector = 0;  // where the scan met it in the file (ParseNAVSector leaves 0)
};

struct SPUFragment {
  uint8_t StreamID = 0;
  std::string Data;
  uint64_t PTS = 0;  // 33 significant bits, 90 kHz
  bool HasPTS = false;
};

struct CellScanOptions {
  int64_t MaxSectors = 0;     // 0: kDefaultMaxSectors
  int64_t MaxSPUPackets = 0;  // 0: kDefaultMaxSPUPackets
  int64_t MaxSPUBytes = 0;    // 0: kDefaultMaxSPUBytes
};

struct CellScan {
  std::vector<Packet> Packets;
  std::vector<SPUFragment> Fragments;
  bool Truncated = false;
};

// Reads into out from an absolute byte offset; the count read (short at the end of the source).
using ReadAtFunc = std::function<Result<size_t>(int64_t offset, std::span<uint8_t> out)>;

Result<CellScan> ScanCell(const ReadAtFunc& reader, int64_t size, uint32_t first, uint32_t last,
                          const CellScanOptions& options = {});
Result<Packet> ParseNAVSector(std::span<const uint8_t> sector);
bool looksLikeNAVSector(std::span<const uint8_t> sector);
Result<PCI> ParsePCI(std::span<const uint8_t> payload);
Result<DSI> ParseDSI(std::span<const uint8_t> payload);
// The sub-picture packets of one sector, found by walking its packets by their lengths.
Result<std::vector<SPUFragment>> RouteSPUFragments(std::span<const uint8_t> sector, int64_t packetLimit,
                                                   int64_t byteLimit);

}  // namespace pomex::dvdvideo::nav
