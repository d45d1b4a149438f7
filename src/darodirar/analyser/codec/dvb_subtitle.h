// DVB subtitle segments (ETSI EN 300 743): the stream id, the first page id, and the positions,
// sizes and depths of the first regions, with the list texts the report writes them as.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace pomex::darodirar::analyser {

// The subtitle members of a transport stream's per-stream state.
struct dvbSubtitleState {
  uint8_t dvbSubStreamID = 0;
  std::vector<uint16_t> dvbSubPageIDs;
  std::vector<uint8_t> dvbSubRegionIDs;
  std::vector<uint16_t> dvbSubRegionX;
  std::vector<uint16_t> dvbSubRegionY;
  std::vector<uint16_t> dvbSubRegionW;
  std::vector<uint16_t> dvbSubRegionH;
  std::vector<uint8_t> dvbSubRegionDepth;
};

// Parses the segments of one complete PES payload.
void consumeDVBSubtitle(dvbSubtitleState* stream, std::span<const uint8_t> payload);

// Decimal values joined by " / "; empty for no values or a count below 1.
std::string formatByteList(std::span<const uint8_t> values);
std::string formatUint16List(std::span<const uint16_t> values);
std::string formatRepeatByte(uint8_t value, int count);
std::string formatRepeatUint16(uint16_t value, int count);

}  // namespace pomex::darodirar::analyser
