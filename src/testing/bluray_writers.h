// Blu-ray navigation files as a disc holds them: movie playlists (MPLS), clip information
// (CLPI) and index.bdmv, laid out field by field so that tests can vary any of them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "testing/byte_writer.h"

namespace pomex::testing {

// One stream number table entry: the entry (type and PID) and its attributes.
struct MPLSStreamSpec {
  uint8_t EntryType = 1;  // 1: a stream of the clip; 2 and 4 put the PID at +4, 3 at +3
  uint16_t PID = 0;
  uint8_t CodingType = 0;
  // The attribute bytes after the coding type: video format and rate, aspect; audio
  // presentation and rate, then a 3-letter language; graphics a language.
  Bytes Attributes;
};

// The kinds of the stream number table in the order of its counts.
enum MPLSKind : size_t {
  kMPLSPrimaryVideo,
  kMPLSPrimaryAudio,
  kMPLSPresentationGraphics,
  kMPLSInteractiveGraphics,
  kMPLSSecondaryAudio,
  kMPLSSecondaryVideo,
  kMPLSPiPGraphics,
  kMPLSKindCount,
};

struct MPLSItemSpec {
  std::string Clip = "00000";  // 5 digits
  uint32_t InTime = 0;         // 45 kHz ticks
  uint32_t OutTime = 0;
  uint8_t ConnectionCondition = 1;
  std::vector<std::string> Angles;  // clips of the angles after the first: makes the item multi-angle
  std::array<std::vector<MPLSStreamSpec>, kMPLSKindCount> Streams;
};

struct MPLSMarkSpec {
  uint8_t Type = 1;  // 1: entry mark (a chapter)
  uint16_t PlayItem = 0;
  uint32_t Time = 0;  // 45 kHz ticks
  uint16_t PID = 0xFFFF;
};

struct MPLSSpec {
  std::string TypeIndicator = "MPLS0200";
  uint16_t PlaylistFlags = 0;  // at byte 56: 0x1000 of the word is the MVC base-view flag
  std::vector<MPLSItemSpec> Items;
  std::vector<MPLSMarkSpec> Marks;
};

// Where BuildMPLS puts the blocks.
inline constexpr uint32_t kMPLSAppInfoStart = 40;
inline constexpr uint32_t kMPLSPlayListStart = 58;

Bytes BuildMPLS(const MPLSSpec& spec);
// A video, audio and subtitle stream entry with the usual attribute bytes.
MPLSStreamSpec MPLSVideoStream(uint16_t pid, uint8_t codingType, uint8_t format, uint8_t rate, uint8_t aspect = 3);
MPLSStreamSpec MPLSAudioStream(uint16_t pid, uint8_t codingType, uint8_t presentation, uint8_t rate,
                               const std::string& language);
MPLSStreamSpec MPLSGraphicsStream(uint16_t pid, const std::string& language, uint8_t codingType = 0x90);

struct CLPIStreamSpec {
  uint16_t PID = 0;
  uint8_t CodingType = 0;
  Bytes Attributes;  // after the coding type, as for MPLSStreamSpec
};

struct CLPISpec {
  std::string TypeIndicator = "HDMV0200";
  uint32_t FirstSourcePacket = 0;
  uint16_t ProgramMapPID = 0x0100;
  std::vector<CLPIStreamSpec> Streams;
};

// Where BuildCLPI puts the program information.
inline constexpr uint32_t kCLPIProgramInfoStart = 40;

Bytes BuildCLPI(const CLPISpec& spec);

struct IndexTitleSpec {
  bool HDMV = true;  // else a BD-J title
  uint16_t MovieObject = 0;
  std::string BDJObject = "00000";
};

struct IndexSpec {
  std::string TypeIndicator = "INDX0200";  // "INDX0300" on an Ultra HD disc
  std::vector<IndexTitleSpec> Titles;
};

Bytes BuildIndexBDMV(const IndexSpec& spec);

}  // namespace pomex::testing
