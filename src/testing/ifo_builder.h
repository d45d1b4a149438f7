// DVD-Video information files (VIDEO_TS.IFO and VTS_nn_0.IFO) laid out table by table: the
// header with its table sectors and stream attributes, the title tables, program chain tables
// (programs, cells, cell playback and position, command tables), menu language units, cell
// address tables and VOBU address maps. Each table starts on its own 2,048-byte sector, as on
// a disc; tests change single fields by patching the bytes at the offsets named here.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "testing/byte_writer.h"

namespace pomex::testing {

inline constexpr size_t kIfoSectorSize = 2048;
inline constexpr size_t kIfoPGCHeaderSize = 236;
// Header fields of both files (byte offsets).
inline constexpr size_t kIfoLastSetSector = 0x00C;
inline constexpr size_t kIfoLastIFOSector = 0x01C;
inline constexpr size_t kIfoMenuVOBSector = 0x0C0;
// The manager's.
inline constexpr size_t kVmgFirstPlayOffset = 0x084;
inline constexpr size_t kVmgTitleTableSector = 0x0C4;
inline constexpr size_t kVmgMenuTableSector = 0x0C8;
inline constexpr size_t kVmgMenuCellTableSector = 0x0D8;
inline constexpr size_t kVmgMenuVOBUMapSector = 0x0DC;
inline constexpr size_t kVmgFirstPlayAt = 0x400;  // where the first-play chain is written
// The title set's.
inline constexpr size_t kVtsTitleVOBSector = 0x0C4;
inline constexpr size_t kVtsPartTableSector = 0x0C8;
inline constexpr size_t kVtsPGCTableSector = 0x0CC;
inline constexpr size_t kVtsMenuTableSector = 0x0D0;
inline constexpr size_t kVtsMenuCellTableSector = 0x0D8;
inline constexpr size_t kVtsMenuVOBUMapSector = 0x0DC;
inline constexpr size_t kVtsCellTableSector = 0x0E0;
inline constexpr size_t kVtsVOBUMapSector = 0x0E4;
// Stream attributes: menu ones in both files, title ones in a title set.
inline constexpr size_t kIfoMenuAttributes = 0x100;
inline constexpr size_t kVtsTitleAttributes = 0x200;

using IfoCommand = std::array<uint8_t, 8>;
// A playback time as stored: BCD hours, minutes, seconds, then the frame byte (rate in bits 7-6:
// 01 is 25 fps, 11 is 30000/1001; BCD frames below).
using IfoTime = std::array<uint8_t, 4>;
IfoTime IfoTimeOf(int hours, int minutes, int seconds, int frames = 0, bool ntsc = false);

struct IfoCell {
  uint16_t flags = 0;
  uint8_t still_time = 0;
  uint8_t command = 0;
  IfoTime time{};
  uint32_t first_sector = 0;
  uint32_t first_ilvu_end_sector = 0;
  uint32_t last_vobu_start_sector = 0;
  uint32_t last_sector = 0;
  // The cell position table entry.
  uint16_t vob_id = 1;
  uint8_t cell_id = 1;
  bool operator==(const IfoCell&) const = default;
};

struct IfoPGC {
  // The first byte of the chain's search pointer: bit 7 an entry chain, then the title number
  // (title sets) or the menu type in bits 3-0 (menus: 2 title, 3 root, 4 sub-picture, 5 audio,
  // 6 angle, 7 chapter).
  uint8_t entry = 0x81;
  IfoTime time{};
  uint32_t prohibited_operations = 0;
  std::array<uint16_t, 8> audio_control{};        // bit 15 enabled, bits 10-8 the stream
  std::array<uint32_t, 32> subpicture_control{};  // bit 31 enabled, a stream number per byte
  uint16_t next = 0;
  uint16_t previous = 0;
  uint16_t go_up = 0;
  uint8_t playback_mode = 0;
  uint8_t still_time = 0;
  std::array<uint32_t, 16> palette{};
  // A command table is written when any list is non-empty.
  std::vector<IfoCommand> pre_commands;
  std::vector<IfoCommand> post_commands;
  std::vector<IfoCommand> cell_commands;
  std::vector<uint8_t> program_map;  // the entry cell of each program
  std::vector<IfoCell> cells;
  bool operator==(const IfoPGC&) const = default;
};

struct IfoLanguageUnit {
  std::string code = "en";  // two bytes
  uint8_t extension = 0;
  uint8_t exists = 0x80;  // menus present: 0x80 root, 0x40 sub-picture, ... (manager: 0x80 title)
  std::vector<IfoPGC> pgcs;
  bool operator==(const IfoLanguageUnit&) const = default;
};

// A cell address table entry.
struct IfoCellAddress {
  uint16_t vob_id = 1;
  uint8_t cell_id = 1;
  uint32_t first_sector = 0;
  uint32_t last_sector = 0;
  bool operator==(const IfoCellAddress&) const = default;
};

struct IfoAttributes {
  std::array<uint8_t, 2> video{};                   // coding mode, standard, aspect; resolution in byte 1
  std::vector<std::array<uint8_t, 8>> audio;        // at most 8
  std::vector<std::array<uint8_t, 6>> subpictures;  // at most 32 (1 for menus)
  bool operator==(const IfoAttributes&) const = default;
};

// A title of the manager's title table.
struct IfoTitle {
  uint8_t type = 0x3C;
  uint8_t angles = 1;
  uint16_t chapters = 1;
  uint16_t parental_mask = 0;
  uint8_t title_set = 1;
  uint8_t title_set_title = 1;
  uint32_t title_set_sector = 0;  // where the title set starts on the disc
  bool operator==(const IfoTitle&) const = default;
};

// A chapter: the program chain and its program, both from 1.
struct IfoPart {
  uint16_t pgc = 1;
  uint16_t program = 1;
  bool operator==(const IfoPart&) const = default;
};

struct VMGSpec {
  std::string identifier = "DVDVIDEO-VMG";
  uint16_t title_sets = 1;
  std::string provider;
  std::optional<IfoPGC> first_play;
  std::vector<IfoTitle> titles;        // no table when empty
  std::vector<IfoLanguageUnit> menus;  // no table when empty
  std::vector<IfoCellAddress> menu_cells;
  std::vector<uint32_t> menu_vobus;  // first sector of each VOBU of VIDEO_TS.VOB
  IfoAttributes menu_attributes;
  uint32_t menu_vob_sectors = 0;  // the size of VIDEO_TS.VOB
  bool operator==(const VMGSpec&) const = default;
};

struct VTSSpec {
  std::string identifier = "DVDVIDEO-VTS";
  std::vector<std::vector<IfoPart>> titles;  // the part-of-title table; none when empty
  // When not empty, the list offsets written for the titles (one each) in place of where their
  // lists were laid out: crafted tables whose lists overlap or run backwards.
  std::vector<uint32_t> title_offsets;
  std::vector<IfoPGC> pgcs;                  // the program chain table; none when empty
  std::vector<IfoLanguageUnit> menus;
  std::vector<IfoCellAddress> menu_cells;
  std::vector<uint32_t> menu_vobus;
  std::vector<IfoCellAddress> cells;
  std::vector<uint32_t> vobus;
  IfoAttributes menu_attributes;
  IfoAttributes attributes;
  uint32_t menu_vob_sectors = 0;   // the size of VTS_nn_0.VOB
  uint32_t title_vob_sectors = 0;  // VTS_nn_1.VOB onwards
  bool operator==(const VTSSpec&) const = default;
};

// A title set whose part-of-title table has the given shape: `titles` titles of `parts` parts
// each, title i playing chain i % chains + 1 of `programs` one-second cells (a program each), its
// parts going through those programs in turn. The lists are laid out in title order; Descending
// writes the offsets in reverse order instead (title 0's list last), and Overlapping points every
// odd title at the last title's list, so that reading each list up to the next title's offset
// would take every list after it.
enum class IfoTitleOrder { Ascending, Descending, Overlapping };
struct IfoTitleTableShape {
  IfoTitleOrder order = IfoTitleOrder::Ascending;
  int titles = 1;
  int parts = 1;
  int chains = 1;
  int programs = 1;
};
VTSSpec IfoTitleSetOfShape(const IfoTitleTableShape& shape);

Bytes BuildVMGI(const VMGSpec& spec);
Bytes BuildVTSI(const VTSSpec& spec);
// One program chain as a table holds it: the 236-byte header, then its command table, program
// map, cell playback and cell position tables.
Bytes BuildIfoPGC(const IfoPGC& pgc);

}  // namespace pomex::testing
