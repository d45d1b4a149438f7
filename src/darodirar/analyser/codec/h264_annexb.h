// H.264 byte streams (NAL units behind start codes): the NAL walker shared by the H.264, HEVC
// and x264 readers, the stream description, slices per picture, the picture-timing time code
// and the ATSC active format description.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "darodirar/analyser/codec/h264_sps.h"

namespace pomex::darodirar::analyser {

struct annexBStartCode {
  int64_t index = -1;  // -1 when there is none
  int64_t length = 0;  // 3 or 4
};
// The first start code at or after start. A three-byte code needs one byte after it.
annexBStartCode findAnnexBStartCode(std::span<const uint8_t> data, int64_t start);
// Where the last NAL unit of data begins (its start code); 0 when data holds no start code.
size_t lastAnnexBUnitStart(std::span<const uint8_t> data);

// Calls visit(nal) for each NAL unit (header first, start code excluded) until it returns
// false. The units are views of data.
template <class Visitor>
void scanAnnexBNALs(std::span<const uint8_t> data, Visitor&& visit) {
  const int64_t size = static_cast<int64_t>(data.size());
  int64_t p = 0;
  while (size - p >= 4) {
    const annexBStartCode sc = findAnnexBStartCode(data, p);
    if (sc.index < 0) return;
    const int64_t begin = sc.index + sc.length;
    const annexBStartCode next = findAnnexBStartCode(data, begin);
    const int64_t end = next.index < 0 ? size : next.index;
    if (end > begin && !visit(data.subspan(static_cast<size_t>(begin), static_cast<size_t>(end - begin)))) return;
    if (next.index < 0) return;
    p = next.index;
  }
}

struct h264AnnexBDetails {
  std::vector<Field> fields;
  h264SPSInfo sps;
  avcConfigInfo config;  // profile, level and cabac only
  bool ok = false;
};
// ok only with an SPS, a PPS and a slice of a named profile, a valid level and a picture size.
h264AnnexBDetails parseH264AnnexBDetails(std::span<const uint8_t> data);

struct h264FirstMB {
  uint64_t value = 0;
  bool ok = false;
};
h264FirstMB h264FirstMBInSlice(std::span<const uint8_t> nal);
// The most frequent number of slices per picture, or 0.
int64_t h264SliceCountAnnexB(std::span<const uint8_t> data);

// The first time code of the pic_timing SEI messages, or "".
std::string h264TimeCodeFromAnnexB(std::span<const uint8_t> data, const h264SPSInfo& sps);
struct h264TimeCode {
  std::string text;
  bool ok = false;
};
h264TimeCode parseH264PicTimingTimeCode(std::span<const uint8_t> payload, const h264SPSInfo& sps);

// The active_format code of the first ATSC AFD message, or 0.
uint8_t h264ActiveFormatDescriptionFromAnnexB(std::span<const uint8_t> data);

bool isValidAVCLevel(uint64_t level_idc);

}  // namespace pomex::darodirar::analyser
