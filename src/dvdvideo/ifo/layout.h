// Where the fields of an information file lie, and the readers of single fields and playback
// times. The strict parser (Parse) and the lenient title-table reader (TitleTables) in ifo.h read
// through these; they differ only in what they do with a damaged table (the parser refuses it,
// the lenient reader keeps what is left, for the analyser's report). Nothing here checks more
// than the bytes it is asked for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace pomex::dvdvideo::ifo {

using Bytes = std::span<const uint8_t>;

inline Bytes AsBytes(std::string_view s) { return Bytes(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }

// True when [at, at + n) lies inside d.
inline bool Has(Bytes d, int64_t at, int64_t n) {
  return at >= 0 && n >= 0 && at <= int64_t(d.size()) && n <= int64_t(d.size()) - at;
}
inline uint16_t U16(Bytes d, size_t at) { return uint16_t((d[at] << 8) | d[at + 1]); }
inline uint32_t U32(Bytes d, size_t at) {
  return (uint32_t(d[at]) << 24) | (uint32_t(d[at + 1]) << 16) | (uint32_t(d[at + 2]) << 8) | uint32_t(d[at + 3]);
}

inline constexpr int64_t kSectorBytes = 2048;
inline constexpr std::string_view kManagerIdentifier = "DVDVIDEO-VMG";
inline constexpr std::string_view kTitleSetIdentifier = "DVDVIDEO-VTS";

// True when the file starts with the identifier of its kind.
inline bool HasIdentifier(Bytes d, std::string_view id) {
  return d.size() >= id.size() && std::string_view(reinterpret_cast<const char*>(d.data()), id.size()) == id;
}

// The file headers.
namespace header {
inline constexpr size_t kManagerFirstPlay = 0x84;     // byte offset of the first-play chain
inline constexpr size_t kManagerMenuSector = 0xC8;    // VMGM_PGCI_UT
inline constexpr size_t kTitlePartSector = 0xC8;      // VTS_PTT_SRPT
inline constexpr size_t kTitleChainSector = 0xCC;     // VTS_PGCIT
inline constexpr size_t kTitleMenuSector = 0xD0;      // VTSM_PGCI_UT
inline constexpr size_t kManagerVideo = 0x100;        // menu video attributes
inline constexpr size_t kManagerAudioCount = 0x102;   // followed by the entries
inline constexpr size_t kManagerSubpicCount = 0x154;  // followed by the entries
inline constexpr size_t kTitleVideo = 0x200;
inline constexpr size_t kTitleAudioCount = 0x202;
inline constexpr size_t kTitleSubpicCount = 0x254;
inline constexpr size_t kAudioEntryBytes = 8;
inline constexpr size_t kSubpicEntryBytes = 6;
// The attribute and control tables hold this many streams; a count word may claim more.
inline constexpr int kAudioStreams = 8;
inline constexpr int kSubpicStreams = 32;
}  // namespace header

// A table of search pointers (language units, program chains): a 16-bit count, the offset of
// its last byte at 4, then 8-byte entries whose second word is the target's offset from the table.
namespace table {
inline constexpr size_t kLastByte = 4;
inline constexpr int64_t kEntries = 8;
inline constexpr int64_t kEntryBytes = 8;
inline constexpr size_t kEntryTarget = 4;
// Where the entry of 1-based number lies.
inline constexpr int64_t Entry(int64_t table, int64_t number) { return table + kEntries + kEntryBytes * (number - 1); }
}  // namespace table

// A program chain header and its cell playback entries.
namespace pgc {
inline constexpr size_t kPrograms = 2;
inline constexpr size_t kCells = 3;
inline constexpr size_t kTime = 4;
inline constexpr size_t kAudioControl = 0x0C;   // 8 words
inline constexpr size_t kSubpicControl = 0x1C;  // 32 double words
inline constexpr size_t kNext = 0x9C;
inline constexpr size_t kPrevious = 0x9E;
inline constexpr size_t kGoUp = 0xA0;
inline constexpr size_t kPlaybackMode = 0xA2;
inline constexpr size_t kStillTime = 0xA3;
inline constexpr size_t kPalette = 0xA4;  // 16 double words
inline constexpr size_t kCommandTable = 0xE4;
inline constexpr size_t kProgramMap = 0xE6;
inline constexpr size_t kCellPlayback = 0xE8;
inline constexpr size_t kCellPosition = 0xEA;
inline constexpr size_t kHeaderBytes = 0xEC;

inline constexpr int64_t kCellBytes = 24;
inline constexpr size_t kCellTime = 4;
inline constexpr size_t kCellFirstSector = 8;
inline constexpr size_t kCellLastSector = 20;
}  // namespace pgc

// A playback time as stored: hours, minutes and seconds in BCD, then the frame byte whose top two
// bits give the rate (1 PAL, 3 NTSC) and whose rest is the BCD frame number.
struct DVDTimeDigits {
  int64_t seconds = 0;
  int frames = 0;
  int rate = 0;
};

// Unchecked: a digit above 9 counts as its value, as damaged tables are read.
inline DVDTimeDigits TimeDigits(uint8_t hour, uint8_t minute, uint8_t second, uint8_t frame) {
  auto bcd = [](uint8_t b) { return (b >> 4) * 10 + (b & 0x0F); };
  return DVDTimeDigits{int64_t(bcd(hour)) * 3600 + bcd(minute) * 60 + bcd(second),
                       ((frame >> 4) & 3) * 10 + (frame & 0x0F), frame >> 6};
}

// The time in 90 kHz ticks at the nominal frame rates (25 and 30), unchecked; 0 when fewer than
// four bytes.
inline int64_t NominalTicks(Bytes time) {
  if (time.size() < 4) return 0;
  const DVDTimeDigits t = TimeDigits(time[0], time[1], time[2], time[3]);
  int64_t ticks = t.seconds * 90000;
  if (t.rate == 1) ticks += int64_t(t.frames) * 3600;
  if (t.rate == 3) ticks += int64_t(t.frames) * 3000;
  return ticks;
}

}  // namespace pomex::dvdvideo::ifo
