// The bytes of a movie playlist file (BDMV/PLAYLIST/nnnnn.MPLS) as laid out on the disc: the
// header, the play items with their angles and stream number tables, and the playlist marks.
// Binding clips to stream and clip-information files is the disc model's work, not this file's.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace pomex::bdinfo {

// Playlist times count 45 kHz ticks.
inline constexpr double kMPLSTicksPerSecond = 45000.0;
// Bit 31 of a play item's in- and out-time is not part of the time.
inline constexpr uint32_t kMPLSTimeMask = 0x7FFFFFFF;
// Where the playlist flags byte stands, when the file reaches it.
inline constexpr size_t kMPLSFlagsOffset = 56;
inline constexpr uint8_t kMPLSFlagMVCBaseViewR = 0x10;
inline constexpr uint8_t kMPLSMultiAngleFlag = 0x10;
inline constexpr size_t kMPLSMarkSize = 14;
inline constexpr uint8_t kMPLSEntryMark = 1;

// How a read that runs past the end of the bytes is taken.
enum class MPLSMode {
  // The disc scan's rule: a 16- or 32-bit field that does not fit reads as 0 and leaves the
  // position where it was, a text field is cut at the end, a byte past the end reads as 0; the
  // parse never fails, and every part of the file is read.
  Disc,
  // The playlist listing's rule, as a file read front to back: a field that starts at or past
  // the end fails ("failed to read %s: EOF"), one cut short reads its missing bytes as 0; a
  // PlayList block or play item of length 0 holds nothing; only clip names and times are read.
  Summary,
};

// The kinds of the stream number table, in the order of its counts.
enum class MPLSStreamKind : uint8_t {
  PrimaryVideo,
  PrimaryAudio,
  PresentationGraphics,  // and text subtitles
  InteractiveGraphics,
  SecondaryAudio,
  SecondaryVideo,
  PictureInPictureGraphics,
};
inline constexpr size_t kMPLSStreamKinds = 7;

struct MPLSStreamEntry {
  MPLSStreamKind Kind = MPLSStreamKind::PrimaryVideo;
  uint8_t EntryType = 0;
  uint16_t PID = 0;
  uint8_t CodingType = 0;
  // The attribute bytes after the coding type, as many as the attribute length says (cut at
  // the end of the file).
  std::string Attributes;
};

struct MPLSAngle {
  std::string ClipName;  // 5 bytes as stored
};

struct MPLSPlayItem {
  size_t Offset = 0;     // of the length field, from the start of the file
  uint16_t Length = 0;   // of the rest of the item
  std::string ClipName;  // 5 bytes as stored (fewer when the file ends inside them)
  std::string CodecID;   // 4 bytes
  uint16_t Flags = 0;    // reserved, multi-angle flag (0x10 of the low byte), connection condition
  uint32_t InTime = 0;   // as stored: bit 31 included
  uint32_t OutTime = 0;
  bool MultiAngle() const { return (Flags & kMPLSMultiAngleFlag) != 0; }
  // Disc mode only.
  uint8_t AngleCount = 0;         // as stored, the main clip counted
  std::vector<MPLSAngle> Angles;  // the angles after the first
  std::array<uint8_t, kMPLSStreamKinds> StreamCounts{};
  std::vector<MPLSStreamEntry> Streams;  // every kind, in the order of the counts
};

struct MPLSMark {
  uint8_t Type = 0;
  uint16_t PlayItem = 0;
  int32_t Time = 0;  // 45 kHz ticks
};

struct MPLSFile {
  std::string FileType;  // the first 8 bytes, e.g. "MPLS0200"
  uint32_t PlayListStart = 0;
  uint32_t PlayListMarkStart = 0;
  uint32_t ExtensionDataStart = 0;
  bool MVCBaseViewR = false;
  uint32_t PlayListLength = 0;
  uint16_t PlayItemCount = 0;
  uint16_t SubPathCount = 0;
  std::vector<MPLSPlayItem> PlayItems;  // Summary mode leaves out items of length 0
  std::vector<MPLSMark> Marks;          // Disc mode only
};

// Where a Summary-mode read ran out: the part being read and its failure.
enum class MPLSPart { Header, PlayList, PlayItem };
struct MPLSReadFailure {
  MPLSPart Part = MPLSPart::Header;
  size_t PlayItem = 0;  // for MPLSPart::PlayItem: the index of the item in the table
  Error Err;            // "failed to read <field>: EOF"
};

// The parse: the file as far as it was read and, in Summary mode, where it stopped (a failure
// ends the parse; what was read before stays in the file).
struct MPLSParse {
  MPLSFile File;
  std::optional<MPLSReadFailure> Failure;
};
MPLSParse ParseMPLS(std::span<const uint8_t> bytes, MPLSMode mode);

// What keeps a playlist file from being listed, in words ("the file ends early"), by the
// listing's rule (Summary mode and the "MPLS" type indicator); empty when the file reads.
std::string MPLSDamage(std::span<const uint8_t> bytes);

// The clip name with what follows a NUL byte dropped and blanks trimmed.
std::string TrimClipName(std::string_view stored);
// A time in seconds: bit 31 cleared, then 45 kHz ticks.
double MPLSSeconds(uint32_t ticks);

}  // namespace pomex::bdinfo
