// The live state of a menu position, read from the folder's menu VOB files: the cell's NAV
// packet, its buttons and highlight, the sub-picture on screen at that moment and the seek
// offset of the frame. Cell scans and resolved states are cached within one capture, keyed on
// what they depend on and bounded in bytes.
#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <tuple>

#include "dvdvideo/graph/graph.h"
#include "dvdvideo/nav/nav.h"
#include "dvdvideo/spu/spu.h"
#include "dvdvideo/videots/folder.h"

namespace pomex::dvdvideo::engine {

extern const Error ErrLiveStateUnavailable;  // "DVD menu live state unavailable"

// Bytes of cell scans and decoded overlays one resolver keeps.
inline constexpr int64_t kResolverCacheBytes = 64 * 1024 * 1024;

struct resolvedState {
  graph::LiveState live;
  std::vector<nav::Button> buttons;
  spu::Overlay overlay;
  bool hasOverlay = false;
  std::optional<spu::Highlight> highlight;
  std::array<uint32_t, 16> palette{};
  std::chrono::nanoseconds target{0};
  bool scanTruncated = false;
  // The sectors a frame is decoded from on the sector path: from the chosen NAV pack to the
  // end of the scanned cell.
  uint32_t frameFirstSector = 0;
  uint32_t frameLastSector = 0;
};

class directoryResolver final : public graph::Resolver {
 public:
  static pomex::Result<std::unique_ptr<directoryResolver>> New(const std::string& folder, nav::CellScanOptions scan,
                                                               int64_t cacheBytes = kResolverCacheBytes);

  pomex::Result<graph::LiveState> Resolve(const Context& ctx, const graph::Coordinate& at, const ifo::ProgramChain& pgc,
                                          const vm::Registers& registers) override;
  pomex::Result<std::shared_ptr<const resolvedState>> resolve(const Context& ctx, const graph::Coordinate& at,
                                                              const ifo::ProgramChain& pgc,
                                                              const vm::Registers& registers);

  const std::map<int, std::string>& files() const { return files_; }
  // The chain last resolved for a position's chain key, or nullptr.
  const ifo::ProgramChain* chain(const graph::Coordinate& at) const;
  const videots::Folder& folder() const { return folder_; }
  int64_t scansRead() const { return scansRead_; }
  // Bytes read from the menu VOB files so far.
  int64_t bytesRead() const { return bytesRead_; }
  int64_t cachedBytes() const { return cachedBytes_; }

 private:
  using scanKey = std::tuple<int64_t, uint32_t, uint32_t>;  // title set, first, last sector
  // A resolved state depends on the position and on the two registers it reads: the
  // sub-picture stream and the highlighted button.
  using stateKey = std::tuple<graph::Coordinate, uint16_t, uint16_t>;

  pomex::Result<std::shared_ptr<const nav::CellScan>> scanCell(int64_t vts, uint32_t first, uint32_t last);
  void remember(int64_t bytes, std::function<void()> drop);

  videots::Folder folder_;
  std::map<int, std::string> files_;
  nav::CellScanOptions scan_;
  int64_t cacheLimit_ = 0;
  int64_t cachedBytes_ = 0;
  int64_t scansRead_ = 0;
  int64_t bytesRead_ = 0;
  std::map<scanKey, std::shared_ptr<const nav::CellScan>> scans_;
  std::map<stateKey, std::shared_ptr<const resolvedState>> states_;
  // Entries in the order stored, with their sizes, for eviction.
  std::deque<std::pair<int64_t, std::function<void()>>> order_;
  std::map<graph::nodeKey, ifo::ProgramChain> chains_;
};

// Exposed for their tests.
std::vector<uint8_t> preferredSPUStreams(const ifo::ProgramChain& pgc, const vm::Registers& r);
// The sub-picture date of a unit at a moment; the 33-bit unit time and the 32-bit NAV time are
// compared modulo 2^32.
uint16_t spuDate(uint32_t moment, uint64_t pts, bool hasPTS);

}  // namespace pomex::dvdvideo::engine
