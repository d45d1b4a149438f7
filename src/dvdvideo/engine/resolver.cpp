/*
 * Works out what a DVD menu shows at a coordinate by scanning its cell in a menu VOB. New indexes
 * the menu files by title set; Resolve goes through resolve, which looks in the state cache, gets
 * the cell from scanCell, picks one NAV packet and derives buttons, highlight, overlay and seek
 * time from it. Scans and states share one byte budget, kept by remember, which drops the oldest
 * entry first. The caches and counters have no lock, so calls on one resolver must not overlap.
 */
#include "dvdvideo/engine/resolver.h"

#include "base/format.h"
#include "digest/sha256.h"

namespace pomex::dvdvideo::engine {

// Wrapped by each failure raised below, so callers can test for this one error whatever the detail
// text says.
const Error ErrLiveStateUnavailable = errors::New("DVD menu live state unavailable");

namespace {

Error unavailable(std::string_view detail) { return Errorf("%w: %s", ErrLiveStateUnavailable, detail); }

// The size charged to the cache budget: the packet structs plus each fragment's header and
// payload.
int64_t scanBytes(const nav::CellScan& s) {
  int64_t n = int64_t(sizeof(nav::CellScan)) + int64_t(s.Packets.size() * sizeof(nav::Packet));
  for (const nav::SPUFragment& f : s.Fragments) n += int64_t(sizeof(f) + f.Data.size());
  return n;
}

struct navChoice {
  // Points into the packet vector given to selectNAVPacket, so the scan that owns it must stay
  // alive while this is used.
  const nav::Packet* packet = nullptr;
  uint32_t firstPTS = 0;
};

// Takes the first matching packet with a highlight status or buttons, else the first match.
// firstPTS comes from the first match even when a later packet wins, so the caller can measure how
// far into the cell the chosen one lies.
pomex::Result<navChoice> selectNAVPacket(const std::vector<nav::Packet>& packets, uint16_t vob, uint8_t cell) {
  navChoice c;
  const nav::Packet* first = nullptr;
  for (const nav::Packet& p : packets) {
    // A zero on either side acts as a wildcard, here and for the cell below.
    if (vob != 0 && p.DSI.VOBID != 0 && p.DSI.VOBID != vob) continue;
    if (cell != 0 && p.DSI.CellID != 0 && p.DSI.CellID != cell) continue;
    if (first == nullptr) first = &p;
    if (c.packet == nullptr && (p.PCI.HighlightStatus != 0 || p.PCI.ButtonCount != 0)) c.packet = &p;
  }
  if (first == nullptr) return Unexpected(unavailable("no matching NAV packet"));
  if (c.packet == nullptr) c.packet = first;
  c.firstPTS = first->PCI.VOBUStartPTS;
  return c;
}

// The button number comes from the forced selection, then register 8, then the first button. Only
// that button is tried: if it is absent or its colour group is outside 1 to 3, there is no
// highlight rather than another button's.
std::optional<spu::Highlight> selectHighlight(const std::vector<nav::Button>& buttons, const nav::PCI& pci,
                                              const vm::Registers& r) {
  if (buttons.empty()) return std::nullopt;
  int number = pci.ForcedSelectButton & 0x3F;
  if (number == 0) {
    // Commands store the button in bits 10-15 of the register; a plain number is taken too.
    uint16_t reg = r.System[8];
    // For button 2 the register holds 2 << 10 = 2048, which shifts back to 2. A plain 2 shifts to
    // 0 and is read from the low six bits below.
    number = (reg >> 10) & 0x3F;
    if (number == 0) number = reg & 0x3F;
  }
  if (number == 0) number = buttons.front().Number;
  for (const nav::Button& b : buttons) {
    if (b.Number != number || b.ColorGroup < 1 || b.ColorGroup > 3) continue;
    // Button ends are inclusive and the rectangle's are exclusive: columns 10 to 40 become 10 to
    // 41.
    return spu::Highlight{spu::Rect{b.XStart, b.YStart, b.XEnd + 1, b.YEnd + 1},
                          pci.ButtonColors[size_t(b.ColorGroup - 1)][0]};
  }
  return std::nullopt;
}

struct timedSPUPacket {
  spu::Packet packet;
  uint64_t pts = 0;
  bool hasPTS = false;
};

// Rebuilds sub-picture units from the fragments, stream by stream, then returns the first one that
// decodes, going through the streams in preferredSPUStreams order. A fragment or unit that fails
// is passed over, so bad data means no overlay, not an error.
std::optional<spu::Overlay> selectOverlay(const std::vector<nav::SPUFragment>& fragments, uint32_t moment,
                                          const ifo::ProgramChain& pgc, const vm::Registers& r) {
  spu::Reassembler re;
  std::array<std::pair<uint64_t, bool>, 32> pending{};
  std::array<std::vector<timedSPUPacket>, 32> units;
  for (const nav::SPUFragment& f : fragments) {
    // Stream IDs 0x20 to 0x3F map to slots 0 to 31; the mask keeps any other ID inside the arrays.
    size_t s = size_t(f.StreamID - 0x20) & 31;
    // Stored before Push, because this same fragment may complete the unit the time belongs to.
    if (f.HasPTS) pending[s] = {f.PTS, true};
    pomex::Result<std::vector<spu::Packet>> done = re.Push(f.StreamID, f.Data);
    if (!done) continue;
    for (spu::Packet& p : *done) {
      units[s].push_back(timedSPUPacket{std::move(p), pending[s].first, pending[s].second});
      // A time serves one unit only. A further unit completed before the next timed fragment
      // counts as having none, and spuDate gives it 0xFFFF.
      pending[s].second = false;
    }
  }
  for (uint8_t id : preferredSPUStreams(pgc, r)) {
    for (const timedSPUPacket& u : units[size_t(id - 0x20)]) {
      pomex::Result<spu::Overlay> o = spu::Decode(u.packet.Data, spuDate(moment, u.pts, u.hasPTS), pgc.Palette);
      if (o) return std::move(*o);
    }
  }
  return std::nullopt;
}

// Adds up the cells from the program's entry cell to the one before c.Cell, then the chosen
// packet's offset inside its cell. With entry cell 1 and c.Cell 3, cells 1 and 2 are summed.
pomex::Result<std::chrono::nanoseconds> targetDuration(const graph::Coordinate& c, uint32_t firstPTS,
                                                       uint32_t packetPTS, const ifo::ProgramChain& pgc) {
  if (c.Program < 1 || c.Program > pgc.Programs || c.Cell < 1 || c.Cell > pgc.Cells) {
    return Unexpected(unavailable("invalid program or cell"));
  }
  const auto& map = pgc.ProgramMap();
  // A map too short for the program falls back to the program number as the entry cell.
  int64_t entry = int64_t(map.size()) >= c.Program ? map[size_t(c.Program - 1)] : c.Program;
  if (entry < 1 || entry > c.Cell) return Unexpected(unavailable("invalid program cell mapping"));
  std::chrono::nanoseconds target{0};
  for (int64_t cell = entry; cell < c.Cell; ++cell) {
    if (size_t(cell) > pgc.CellPlayback().size()) return Unexpected(unavailable("invalid cell duration"));
    pomex::Result<std::chrono::nanoseconds> d = pgc.CellPlayback()[size_t(cell - 1)].PlaybackTime.Duration();
    if (!d) return Unexpected(unavailable("invalid cell duration"));
    target += *d;
  }
  // Times are 90 kHz ticks: 10000 - 1000 = 9000 ticks give 100 ms. The largest 32-bit difference
  // times 10^9 still fits in int64_t. A packet time below the first adds nothing, as the unsigned
  // difference would wrap.
  if (packetPTS >= firstPTS) target += std::chrono::nanoseconds(int64_t(packetPTS - firstPTS) * 1000000000 / 90000);
  return target;
}

std::string liveFingerprint(const nav::Packet& p, const spu::Overlay* o) {
  std::string b;
  // Writes the low bytes of v, highest first, at a fixed width, so neighbouring fields cannot run
  // together.
  auto put = [&b](uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) b.push_back(char(uint8_t(v >> (8 * i))));
  };
  put(p.PCI.VOBUStartPTS, 4);
  put(p.PCI.HighlightStartPTS, 4);
  put(p.DSI.VOBID, 2);
  put(p.DSI.CellID, 1);
  put(p.PCI.ForcedSelectButton, 1);
  if (o != nullptr) {
    b.append(o->Pixels.begin(), o->Pixels.end());
    // The bounds tell apart overlays with equal pixels but another shape or place.
    b += Sprintf("(%d,%d)-(%d,%d)", o->Bounds.MinX, o->Bounds.MinY, o->Bounds.MaxX, o->Bounds.MaxY);
  }
  digest::SHA256Digest d =
      digest::SHA256Of(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(b.data()), b.size()));
  // The raw 32 digest bytes, not hex text.
  return std::string(d.begin(), d.end());
}

}  // namespace

uint16_t spuDate(uint32_t moment, uint64_t pts, bool hasPTS) {
  if (!hasPTS) return 0xFFFF;
  // The wrapped difference is read as signed, so a unit up to 2^31 ticks ahead of the moment comes
  // out negative and gets date 0.
  auto diff = int32_t(moment - uint32_t(pts));
  if (diff < 0) return 0;
  // One date unit is 1024 ticks; the clamp is needed because the shifted difference can reach
  // 2097151.
  return uint16_t(std::min<uint32_t>(uint32_t(diff) >> 10, 0xFFFF));
}

// Lists stream IDs without repeats, taking the control entry picked by register 2 first and the
// others in ascending order. Entries without the top bit are skipped; if that leaves none, the
// result is all 32 streams.
std::vector<uint8_t> preferredSPUStreams(const ifo::ProgramChain& pgc, const vm::Registers& r) {
  std::vector<int> order{r.System[2] & 0x1F};
  for (int n = 0; n < 32; ++n) {
    if (n != order[0]) order.push_back(n);
  }
  std::vector<uint8_t> ids;
  std::array<bool, 32> taken{};
  for (int n : order) {
    uint32_t e = pgc.SubpictureControl[size_t(n)];
    if (!(e & 0x80000000u)) continue;
    for (int shift : {24, 16, 8, 0}) {
      // Five bits hold the stream number; in the top byte the mask also strips the enable bit.
      uint8_t s = (e >> shift) & 0x1F;
      if (!taken[s]) {
        taken[s] = true;
        ids.push_back(uint8_t(0x20 | s));
      }
    }
  }
  if (ids.empty()) {
    for (int s = 0; s < 32; ++s) ids.push_back(uint8_t(0x20 + s));
  }
  return ids;
}

// Keys VIDEO_TS.VOB as 0 and VTS_nn_0.VOB as nn. Other files are ignored, but a symlink or two
// files for one key fail the whole call.
pomex::Result<std::unique_ptr<directoryResolver>> directoryResolver::New(const std::string& path,
                                                                         nav::CellScanOptions scan,
                                                                         int64_t cacheBytes) {
  pomex::Result<videots::Folder> folder = videots::Folder::Open(path);
  if (!folder) return Unexpected(unavailable("read VIDEO_TS directory"));
  pomex::Result<std::vector<videots::Entry>> entries = folder->List();
  if (!entries) return Unexpected(unavailable("read VIDEO_TS directory"));
  auto r = std::unique_ptr<directoryResolver>(new directoryResolver());
  for (const videots::Entry& e : *entries) {
    if (e.Type == videots::EntryType::Directory) continue;
    bool vmg = e.Upper == "VIDEO_TS.VOB";
    bool vts = e.Upper.size() == 12 && e.Upper.starts_with("VTS_") && e.Upper.ends_with("_0.VOB");
    if (!vmg && !vts) continue;
    if (e.Type == videots::EntryType::Symlink) return Unexpected(unavailable("menu VOB symlink"));
    int n = 0;
    if (vts) {
      char a = e.Upper[4], b = e.Upper[5];
      if (a < '0' || a > '9' || b < '0' || b > '9') continue;
      n = (a - '0') * 10 + (b - '0');
      // 00 is skipped because key 0 belongs to VIDEO_TS.VOB.
      if (n < 1 || n > 99) continue;
    }
    // Matching uses the upper-cased name, while the stored one is the name on disk that OpenFile
    // needs.
    if (!r->files_.emplace(n, e.Name).second) {
      return Unexpected(unavailable(vmg ? "duplicate VMG menu VOB" : "duplicate VTS menu VOB"));
    }
  }
  r->folder_ = std::move(*folder);
  r->scan_ = scan;
  r->cacheLimit_ = cacheBytes;
  return r;
}

const ifo::ProgramChain* directoryResolver::chain(const graph::Coordinate& at) const {
  auto it = chains_.find(graph::keyOf(at));
  return it == chains_.end() ? nullptr : &it->second;
}

// The entry must already be in its map, since drop may run before this returns: one larger than
// the limit is evicted at once. Cache hits do not renew an entry's place in the queue.
void directoryResolver::remember(int64_t bytes, std::function<void()> drop) {
  order_.emplace_back(bytes, std::move(drop));
  cachedBytes_ += bytes;
  while (cachedBytes_ > cacheLimit_ && !order_.empty()) {
    order_.front().second();
    cachedBytes_ -= order_.front().first;
    order_.pop_front();
  }
}

pomex::Result<std::shared_ptr<const nav::CellScan>> directoryResolver::scanCell(int64_t vts, uint32_t first,
                                                                                uint32_t last) {
  scanKey key{vts, first, last};
  auto hit = scans_.find(key);
  if (hit != scans_.end()) return hit->second;
  auto name = files_.find(int(vts));
  if (name == files_.end()) return Unexpected(Errorf("%w: menu VOB missing vts=%d", ErrLiveStateUnavailable, vts));
  pomex::Result<videots::File> f = folder_.OpenFile(name->second);
  if (!f) return Unexpected(unavailable("open menu VOB"));
  if (f->Size() < 1) return Unexpected(unavailable("invalid menu VOB"));
  const videots::File& file = *f;
  // Holds a reference to the local file, so it must not outlive this call. Bytes count even if the
  // scan then fails.
  nav::ReadAtFunc reader = [this, &file](int64_t offset, std::span<uint8_t> out) {
    pomex::Result<size_t> n = file.ReadAt(offset, out);
    if (n) bytesRead_ += int64_t(*n);
    return n;
  };
  pomex::Result<nav::CellScan> scan = nav::ScanCell(reader, file.Size(), first, last, scan_);
  if (!scan) return Unexpected(unavailable("scan menu cell"));
  ++scansRead_;
  auto shared = std::make_shared<const nav::CellScan>(std::move(*scan));
  scans_[key] = shared;
  remember(scanBytes(*shared), [this, key] { scans_.erase(key); });
  return shared;
}

// The context is checked once, ahead of the cache, so a cancelled call fails even for a stored
// state. A hit returns without looking at pgc, so a coordinate must stand for the same chain
// throughout the resolver's life.
pomex::Result<std::shared_ptr<const resolvedState>> directoryResolver::resolve(const Context& ctx,
                                                                               const graph::Coordinate& at,
                                                                               const ifo::ProgramChain& pgc,
                                                                               const vm::Registers& registers) {
  if (ctx.Done()) return Unexpected(Errorf("%w: %w", ErrLiveStateUnavailable, ctx.Err()));
  stateKey key{at, uint16_t(registers.System[2] & 0x1F), registers.System[8]};
  auto hit = states_.find(key);
  if (hit != states_.end()) return hit->second;
  if (at.Cell < 1 || size_t(at.Cell) > pgc.CellPlayback().size() || size_t(at.Cell) > pgc.CellPositions().size()) {
    return Unexpected(unavailable("invalid cell coordinate"));
  }
  const ifo::CellPlayback& cell = pgc.CellPlayback()[size_t(at.Cell - 1)];
  const ifo::CellPosition& pos = pgc.CellPositions()[size_t(at.Cell - 1)];
  POMEX_ASSIGN_OR_RETURN(std::shared_ptr<const nav::CellScan> scan,
                         scanCell(at.VTS, cell.FirstSector, cell.LastSector));
  POMEX_ASSIGN_OR_RETURN(navChoice choice, selectNAVPacket(scan->Packets, pos.VOBID, pos.CellID));
  const nav::Packet& p = *choice.packet;
  auto st = std::make_shared<resolvedState>();
  for (const auto& group : p.PCI.ButtonGroups) {
    if (!group.empty()) {
      st->buttons = group;
      break;
    }
  }
  st->highlight = selectHighlight(st->buttons, p.PCI, registers);
  // Overlay dates are measured at the highlight's start if it has one; the seek target below uses
  // the VOBU start instead.
  uint32_t moment = p.PCI.HighlightStartPTS != 0 ? p.PCI.HighlightStartPTS : p.PCI.VOBUStartPTS;
  std::optional<spu::Overlay> overlay = selectOverlay(scan->Fragments, moment, pgc, registers);
  POMEX_ASSIGN_OR_RETURN(st->target, targetDuration(at, choice.firstPTS, p.PCI.VOBUStartPTS, pgc));
  st->hasOverlay = overlay.has_value();
  if (overlay) st->overlay = std::move(*overlay);
  st->palette = pgc.Palette;
  st->scanTruncated = scan->Truncated;
  st->frameFirstSector = p.Sector;
  // Summed in 64 bits so that a high first sector cannot wrap. With first sector 0 and a limit of
  // 100, the end is 99 or the cell's last sector, whichever is lower.
  st->frameLastSector = uint32_t(std::min<int64_t>(
      cell.LastSector,
      int64_t(cell.FirstSector) + (scan_.MaxSectors > 0 ? scan_.MaxSectors : nav::kDefaultMaxSectors) - 1));
  graph::LiveState& live = st->live;
  live.Buttons = st->buttons;
  live.HasOverlay = st->hasOverlay;
  live.HasHighlight = st->highlight.has_value();
  live.AuthoredStill = pgc.StillTime != 0 || cell.StillTime != 0;
  live.AuthoredEntry = (pgc.EntryID & 0x80) && at.Program == 1;
  live.Fingerprint = liveFingerprint(p, st->hasOverlay ? &st->overlay : nullptr);
  live.Visible =
      !live.Buttons.empty() || live.HasOverlay || live.HasHighlight || live.AuthoredStill || live.AuthoredEntry;
  std::shared_ptr<const resolvedState> done = st;
  // Stored before remember, whose eviction may erase it again; done keeps the state alive for the
  // caller.
  states_[key] = done;
  remember(int64_t(sizeof(resolvedState) + st->overlay.Pixels.size() + st->buttons.size() * sizeof(nav::Button)),
           [this, key] { states_.erase(key); });
  return done;
}

pomex::Result<graph::LiveState> directoryResolver::Resolve(const Context& ctx, const graph::Coordinate& at,
                                                           const ifo::ProgramChain& pgc,
                                                           const vm::Registers& registers) {
  POMEX_ASSIGN_OR_RETURN(std::shared_ptr<const resolvedState> st, resolve(ctx, at, pgc, registers));
  // Recorded on success only, cache hits included. Calling resolve directly leaves chain()
  // unchanged.
  chains_.insert_or_assign(graph::keyOf(at), pgc);
  return st->live;
}

}  // namespace pomex::dvdvideo::engine
