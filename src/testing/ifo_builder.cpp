/*
 * Serializes spec structs into DVD information files for tests to read back or patch. Each table
 * helper returns a byte string whose offsets count from its own start, so a table can be nested or
 * placed without fix-ups. BuildVMGI and BuildVTSI fill the header of an ifoImage, append the
 * tables that have content, call Finish after the last one, and only then write the fields that
 * depend on the file's length. Limits checked with ADD_FAILURE mark the test failed but let the
 * building go on.
 */
#include "testing/ifo_builder.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace pomex::testing {
namespace {

constexpr size_t kIfoMATSize = 0x400;
constexpr uint16_t kIfoVersion = 0x0010;
constexpr size_t kIfoProviderOffset = 0x040;
constexpr size_t kIfoProviderSize = 32;
constexpr size_t kIfoMATEndOffset = 0x080;
constexpr size_t kVmgTitleSetsOffset = 0x03E;
constexpr size_t kIfoVolumesOffset = 0x026;

class ifoBytes : public ByteAppender<ifoBytes> {
 public:
  Bytes& buf() { return buf_; }
};

// Packs the last two decimal digits, tens in the high nibble: 15 gives 0x15, and 123 loses its
// hundreds and gives 0x23.
uint8_t bcd(int v) { return static_cast<uint8_t>((v / 10 % 10) << 4 | v % 10); }

// Program chain tables: a menu language unit's and a title set's have one layout.
Bytes pgcTableBytes(const std::vector<IfoPGC>& pgcs) {
  ifoBytes t;
  t.U16(pgcs.size()).U16(0).U32(0);
  std::vector<Bytes> bodies;
  // The first chain follows the 8-byte header and one 8-byte pointer per chain. Two chains of 236
  // and 300 bytes start at 24 and 260, and the end address set last is 559.
  size_t offset = 8 + 8 * pgcs.size();
  for (const IfoPGC& p : pgcs) {
    bodies.push_back(BuildIfoPGC(p));
    t.U8(p.entry).Zeros(3).U32(offset);
    offset += bodies.back().size();
  }
  for (const Bytes& b : bodies) t.Append(b);
  PutUint(t.buf(), 4, 4, t.size() - 1);
  return t.bytes();
}

// Each unit's body is a complete pgcTableBytes result, so the chain offsets inside it count from
// the unit, not from this table.
Bytes menuTableBytes(const std::vector<IfoLanguageUnit>& units) {
  ifoBytes t;
  t.U16(units.size()).U16(0).U32(0);
  std::vector<Bytes> bodies;
  size_t offset = 8 + 8 * units.size();
  for (const IfoLanguageUnit& u : units) {
    if (u.code.size() != 2) ADD_FAILURE() << "language code " << u.code;
    bodies.push_back(pgcTableBytes(u.pgcs));
    // Keeps the code at exactly two bytes, cut or zero-filled, since any other length would shift
    // the offset that follows.
    t.Text(u.code.substr(0, 2)).Fill(2 - std::min<size_t>(u.code.size(), 2), 0).U8(u.extension).U8(u.exists);
    t.U32(offset);
    offset += bodies.back().size();
  }
  for (const Bytes& b : bodies) t.Append(b);
  PutUint(t.buf(), 4, 4, t.size() - 1);
  return t.bytes();
}

Bytes cellAddressBytes(const std::vector<IfoCellAddress>& cells) {
  ifoBytes t;
  // The first field holds the highest VOB id, not the number of entries: cells of VOBs 1, 1 and 3
  // give 3. The number of entries follows from the end address, here 8 + 12 * 3 - 1 = 43.
  uint16_t vobs = 0;
  for (const IfoCellAddress& c : cells) vobs = std::max(vobs, c.vob_id);
  t.U16(vobs).U16(0).U32(8 + 12 * cells.size() - 1);
  for (const IfoCellAddress& c : cells) t.U16(c.vob_id).U8(c.cell_id).U8(0).U32(c.first_sector).U32(c.last_sector);
  return t.bytes();
}

Bytes vobuMapBytes(const std::vector<uint32_t>& vobus) {
  ifoBytes t;
  t.U32(4 + 4 * vobus.size() - 1);
  for (uint32_t s : vobus) t.U32(s);
  return t.bytes();
}

Bytes partTableBytes(const std::vector<std::vector<IfoPart>>& titles, const std::vector<uint32_t>& offsets) {
  ifoBytes t;
  t.U16(titles.size()).U16(0).U32(0);
  size_t offset = 8 + 4 * titles.size();
  for (size_t i = 0; i < titles.size(); ++i) {
    // An override replaces only the offset written; the lists stay in vector order. Without
    // overrides, titles of 3 and 1 parts get offsets 16 and 28, and the table ends at 31.
    t.U32(i < offsets.size() ? offsets[i] : offset);
    offset += 4 * titles[i].size();
  }
  for (const auto& parts : titles) {
    for (const IfoPart& p : parts) t.U16(p.pgc).U16(p.program);
  }
  PutUint(t.buf(), 4, 4, t.size() - 1);
  return t.bytes();
}

Bytes titleTableBytes(const std::vector<IfoTitle>& titles) {
  ifoBytes t;
  t.U16(titles.size()).U16(0).U32(8 + 12 * titles.size() - 1);
  for (const IfoTitle& x : titles) {
    t.U8(x.type).U8(x.angles).U16(x.chapters).U16(x.parental_mask).U8(x.title_set).U8(x.title_set_title);
    t.U32(x.title_set_sector);
  }
  return t.bytes();
}

// The block has fixed slots: 8-byte audio entries from +4, 6-byte sub-picture entries from +0x56.
// The copy loops stop at the slot limits, so excess entries don't run into what follows.
void putAttributes(Bytes& b, size_t at, const IfoAttributes& a, size_t maxSubpictures) {
  if (a.audio.size() > 8 || a.subpictures.size() > maxSubpictures) ADD_FAILURE() << "too many stream attributes";
  std::copy(a.video.begin(), a.video.end(), b.begin() + at);
  PutUint(b, at + 2, 2, a.audio.size());
  for (size_t i = 0; i < a.audio.size() && i < 8; ++i)
    std::copy(a.audio[i].begin(), a.audio[i].end(), b.begin() + at + 4 + 8 * i);
  PutUint(b, at + 0x54, 2, a.subpictures.size());
  for (size_t i = 0; i < a.subpictures.size() && i < maxSubpictures; ++i) {
    std::copy(a.subpictures[i].begin(), a.subpictures[i].end(), b.begin() + at + 0x56 + 6 * i);
  }
}

// The information file: the header in sector 0, each table on the next free sector.
class ifoImage {
 public:
  explicit ifoImage(const std::string& identifier) : b_(kIfoMATSize, 0) {
    if (identifier.size() > 12) ADD_FAILURE() << "identifier " << identifier;
    std::copy(identifier.begin(), identifier.end(), b_.begin());
    PutUint(b_, 0x020, 2, kIfoVersion);
    PutUint(b_, kIfoVolumesOffset, 2, 1);      // volumes
    PutUint(b_, kIfoVolumesOffset + 2, 2, 1);  // this volume
    PutUint(b_, kIfoMATEndOffset, 4, kIfoMATSize - 1);
  }
  Bytes& bytes() { return b_; }
  // Writes the table at the next sector and its sector number at field (no table when empty).
  void Table(size_t field, const Bytes& table, bool present = true) {
    // An absent table takes no sector and leaves its field zero, which can't be mistaken for a
    // real one because sector 0 is the header.
    if (!present) return;
    const uint32_t sector = static_cast<uint32_t>((b_.size() + kIfoSectorSize - 1) / kIfoSectorSize);
    b_.resize(size_t{sector} * kIfoSectorSize, 0);
    b_.insert(b_.end(), table.begin(), table.end());
    PutUint(b_, field, 4, sector);
  }
  // Pads to whole sectors; the count.
  uint32_t Finish() {
    b_.resize((b_.size() + kIfoSectorSize - 1) / kIfoSectorSize * kIfoSectorSize, 0);
    const uint32_t sectors = static_cast<uint32_t>(b_.size() / kIfoSectorSize);
    PutUint(b_, kIfoLastIFOSector, 4, sectors - 1);
    return sectors;
  }

 private:
  Bytes b_;
};

}  // namespace

IfoTime IfoTimeOf(int hours, int minutes, int seconds, int frames, bool ntsc) {
  // The frame digits share their byte with the rate, so their tens can't exceed 3: 15 frames give
  // 0x55 at 25 fps and 0xD5 for NTSC.
  return {bcd(hours), bcd(minutes), bcd(seconds), static_cast<uint8_t>((ntsc ? 0xC0 : 0x40) | (bcd(frames) & 0x3F))};
}

// Just before each part is appended, the current size goes into its 16-bit header field, so
// offsets count from the chain's start and an empty part keeps offset 0. The entry byte isn't
// written here; pgcTableBytes puts it in the search pointer.
Bytes BuildIfoPGC(const IfoPGC& pgc) {
  if (pgc.program_map.size() > 255 || pgc.cells.size() > 255) ADD_FAILURE() << "program chain too large";
  ifoBytes h;
  h.U16(0).U8(pgc.program_map.size()).U8(pgc.cells.size()).Append(pgc.time).U32(pgc.prohibited_operations);
  for (uint16_t a : pgc.audio_control) h.U16(a);
  for (uint32_t s : pgc.subpicture_control) h.U32(s);
  h.U16(pgc.next).U16(pgc.previous).U16(pgc.go_up).U8(pgc.playback_mode).U8(pgc.still_time);
  for (uint32_t c : pgc.palette) h.U32(c);
  h.Zeros(8);  // the four table offsets, set below
  // Guards the fixed offsets 228 to 234 patched below, which a field added or resized above would
  // move.
  if (h.size() != kIfoPGCHeaderSize) ADD_FAILURE() << "program chain header of " << h.size() << " bytes";
  const size_t commands = pgc.pre_commands.size() + pgc.post_commands.size() + pgc.cell_commands.size();
  if (commands > 0) {
    PutUint(h.buf(), 228, 2, h.size());
    h.U16(pgc.pre_commands.size()).U16(pgc.post_commands.size()).U16(pgc.cell_commands.size());
    h.U16(8 + 8 * commands - 1);
    for (const auto* list : {&pgc.pre_commands, &pgc.post_commands, &pgc.cell_commands}) {
      for (const IfoCommand& c : *list) h.Append(c);
    }
  }
  if (!pgc.program_map.empty()) {
    PutUint(h.buf(), 230, 2, h.size());
    h.Append(pgc.program_map);
    if (h.size() % 2) h.U8(0);  // keep the cell tables on even offsets
  }
  if (!pgc.cells.empty()) {
    PutUint(h.buf(), 232, 2, h.size());
    for (const IfoCell& c : pgc.cells) {
      h.U16(c.flags).U8(c.still_time).U8(c.command).Append(c.time).U32(c.first_sector);
      h.U32(c.first_ilvu_end_sector).U32(c.last_vobu_start_sector).U32(c.last_sector);
    }
    PutUint(h.buf(), 234, 2, h.size());
    for (const IfoCell& c : pgc.cells) h.U16(c.vob_id).U8(0).U8(c.cell_id);
  }
  return h.bytes();
}

Bytes BuildVMGI(const VMGSpec& spec) {
  ifoImage img(spec.identifier);
  Bytes& b = img.bytes();
  PutUint(b, 0x022, 4, 0);  // category: no region restriction
  PutUint(b, 0x02A, 1, 1);  // side
  PutUint(b, kVmgTitleSetsOffset, 2, spec.title_sets);
  std::copy_n(spec.provider.begin(), std::min(spec.provider.size(), kIfoProviderSize), b.begin() + kIfoProviderOffset);
  putAttributes(b, kIfoMenuAttributes, spec.menu_attributes, 1);
  if (spec.first_play) {
    const Bytes fp = BuildIfoPGC(*spec.first_play);
    // Must come before the first Table call: the address stored is fixed at 0x400, which is the
    // end of the buffer only while it holds just the header.
    b.insert(b.end(), fp.begin(), fp.end());
    PutUint(b, kVmgFirstPlayOffset, 4, kVmgFirstPlayAt);
  }
  img.Table(kVmgTitleTableSector, titleTableBytes(spec.titles), !spec.titles.empty());
  img.Table(kVmgMenuTableSector, menuTableBytes(spec.menus), !spec.menus.empty());
  img.Table(kVmgMenuCellTableSector, cellAddressBytes(spec.menu_cells), !spec.menu_cells.empty());
  img.Table(kVmgMenuVOBUMapSector, vobuMapBytes(spec.menu_vobus), !spec.menu_vobus.empty());
  const uint32_t sectors = img.Finish();
  // The menu VOB follows the IFO directly, so its first sector equals the IFO's sector count. With
  // 5 IFO sectors and 41 menu sectors, the set's last sector is 2 * 5 + 41 - 1 = 50.
  if (spec.menu_vob_sectors > 0) PutUint(b, kIfoMenuVOBSector, 4, sectors);
  // The IFO, the menu VOB and the backup.
  PutUint(b, kIfoLastSetSector, 4, 2 * sectors + spec.menu_vob_sectors - 1);
  return b;
}

VTSSpec IfoTitleSetOfShape(const IfoTitleTableShape& shape) {
  VTSSpec spec;
  for (int c = 0; c < std::min(shape.titles, shape.chains); ++c) {
    IfoPGC pgc;
    pgc.entry = 0x81;
    for (int k = 0; k < shape.programs; ++k) {
      IfoCell cell;
      cell.time = IfoTimeOf(0, 0, 1);
      cell.first_sector = uint32_t(10 * k);
      cell.last_vobu_start_sector = uint32_t(10 * k + 5);
      cell.last_sector = uint32_t(10 * k + 9);
      cell.cell_id = uint8_t(k + 1);
      pgc.cells.push_back(cell);
      pgc.program_map.push_back(uint8_t(k + 1));
    }
    pgc.time = IfoTimeOf(shape.programs / 3600, shape.programs / 60 % 60, shape.programs % 60);
    spec.pgcs.push_back(pgc);
  }
  const int n = shape.titles;
  spec.titles.resize(size_t(n));
  for (int i = 0; i < n; ++i) {
    for (int k = 0; k < shape.parts; ++k) {
      // `chains` and `programs` must be positive here, as both are divisors. With 2 chains, titles
      // 0 to 2 play chains 1, 2 and 1.
      spec.titles[size_t(i)].push_back(IfoPart{uint16_t(i % shape.chains + 1), uint16_t(k % shape.programs + 1)});
    }
  }
  // Repeats the arithmetic of partTableBytes in closed form, as all lists have equal length. Three
  // titles of 2 parts put the lists at 20, 28 and 36.
  const uint32_t first = uint32_t(8 + 4 * n), list = uint32_t(4 * shape.parts);
  if (shape.order == IfoTitleOrder::Descending) {
    // Title i's list is laid out in place n - 1 - i.
    std::reverse(spec.titles.begin(), spec.titles.end());
    // The lists are written in vector order, hence the reversal above; offsets 36, 28 and 20 then
    // lead each title back to its own list.
    for (int i = 0; i < n; ++i) spec.title_offsets.push_back(first + list * uint32_t(n - 1 - i));
  }
  if (shape.order == IfoTitleOrder::Overlapping) {
    // The same three titles get 20, 36 and 36: title 1's own list is still written, but no offset
    // points to it.
    for (int i = 0; i < n; ++i) spec.title_offsets.push_back(first + list * uint32_t(i % 2 == 0 ? i : n - 1));
  }
  return spec;
}

Bytes BuildVTSI(const VTSSpec& spec) {
  ifoImage img(spec.identifier);
  Bytes& b = img.bytes();
  putAttributes(b, kIfoMenuAttributes, spec.menu_attributes, 1);
  putAttributes(b, kVtsTitleAttributes, spec.attributes, 32);
  img.Table(kVtsPartTableSector, partTableBytes(spec.titles, spec.title_offsets), !spec.titles.empty());
  img.Table(kVtsPGCTableSector, pgcTableBytes(spec.pgcs), !spec.pgcs.empty());
  img.Table(kVtsMenuTableSector, menuTableBytes(spec.menus), !spec.menus.empty());
  img.Table(kVtsMenuCellTableSector, cellAddressBytes(spec.menu_cells), !spec.menu_cells.empty());
  img.Table(kVtsMenuVOBUMapSector, vobuMapBytes(spec.menu_vobus), !spec.menu_vobus.empty());
  img.Table(kVtsCellTableSector, cellAddressBytes(spec.cells), !spec.cells.empty());
  img.Table(kVtsVOBUMapSector, vobuMapBytes(spec.vobus), !spec.vobus.empty());
  const uint32_t sectors = img.Finish();
  if (spec.menu_vob_sectors > 0) PutUint(b, kIfoMenuVOBSector, 4, sectors);
  // The title VOBs come after the menu VOB: 8 IFO and 41 menu sectors give 49. With 200 title
  // sectors the set's last sector is 2 * 8 + 41 + 200 - 1 = 256.
  if (spec.title_vob_sectors > 0) PutUint(b, kVtsTitleVOBSector, 4, sectors + spec.menu_vob_sectors);
  PutUint(b, kIfoLastSetSector, 4, 2 * sectors + spec.menu_vob_sectors + spec.title_vob_sectors - 1);
  return b;
}

}  // namespace pomex::testing
