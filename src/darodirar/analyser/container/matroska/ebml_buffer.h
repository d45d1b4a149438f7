// EBML element reading over an in-memory buffer. Element ids keep their length-marker bits
// (EBML 0x1A45DFA3, Segment 0x18538067, TrackEntry 0xAE). Readers report failure through ok;
// a walk stops at the first unreadable header and keeps what it read before.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace pomex::darodirar::analyser {

inline constexpr uint64_t kMkvIDEBML = 0x1A45DFA3;
inline constexpr uint64_t kMkvIDDocTypeVersion = 0x4287;
inline constexpr uint64_t kMkvIDSegment = 0x18538067;
inline constexpr uint64_t kMkvIDSeekHead = 0x114D9B74;
inline constexpr uint64_t kMkvIDSeek = 0x4DBB;
inline constexpr uint64_t kMkvIDSeekID = 0x53AB;
inline constexpr uint64_t kMkvIDSeekPosition = 0x53AC;
inline constexpr uint64_t kMkvIDInfo = 0x1549A966;
inline constexpr uint64_t kMkvIDErrorDetection = 0x6BAA;
inline constexpr uint64_t kMkvIDTracks = 0x1654AE6B;
inline constexpr uint64_t kMkvIDTrackEntry = 0xAE;
inline constexpr uint64_t kMkvIDTags = 0x1254C367;
inline constexpr uint64_t kMkvIDAttachments = 0x1941A469;
inline constexpr uint64_t kMkvIDChapters = 0x1043A770;
inline constexpr uint64_t kMkvIDCluster = 0x1F43B675;
inline constexpr uint64_t kMkvIDCRC32 = 0xBF;

struct ebmlVint {
  uint64_t value = 0;  // the id with its marker bits, or the size
  int64_t size = 0;    // readVintSize: the size, -1 when unknown
  size_t length = 0;
  bool ok = false;
};

ebmlVint readVintID(std::span<const uint8_t> buffer, size_t position);
ebmlVint readVintSize(std::span<const uint8_t> buffer, size_t position);

struct ebmlNumber {
  uint64_t value = 0;
  bool ok = false;
};
struct ebmlSigned {
  int64_t value = 0;
  bool ok = false;
};
struct ebmlFloat {
  double value = 0;
  bool ok = false;
};
ebmlNumber readUnsigned(std::span<const uint8_t> bytes);
ebmlSigned readSigned(std::span<const uint8_t> bytes);
ebmlFloat readFloat(std::span<const uint8_t> bytes);
// 4 or 8 bytes as a float; 1 to 7 bytes as an unsigned integer widened to double.
ebmlFloat readFloatOrInteger(std::span<const uint8_t> bytes);

// Bytes as text with trailing NUL bytes cut.
std::string mkvTextCutNUL(std::span<const uint8_t> bytes);
std::string mkvText(std::span<const uint8_t> bytes);

// One element of a walk: payload bounds inside the walked buffer.
struct ebmlElement {
  uint64_t id = 0;
  int64_t declaredSize = 0;  // -1 when unknown
  size_t start = 0;          // of the header
  size_t dataStart = 0;
  size_t dataEnd = 0;        // cut at the end of the buffer
  bool cut = false;          // unknown size or running past the buffer

  std::span<const uint8_t> data(std::span<const uint8_t> buffer) const {
    return buffer.subspan(dataStart, dataEnd - dataStart);
  }
};

// Steps through the elements of a buffer from position: read the id and the size, stop when
// either fails; a payload of unknown size or past the end runs to the end of the buffer.
class ebmlWalker {
 public:
  explicit ebmlWalker(std::span<const uint8_t> buffer, size_t position = 0) : buffer_(buffer), position_(position) {}
  bool Next(ebmlElement* element);
  std::span<const uint8_t> Data(const ebmlElement& element) const { return element.data(buffer_); }

 private:
  std::span<const uint8_t> buffer_;
  size_t position_;
};

}  // namespace pomex::darodirar::analyser
