// H.264 byte streams (NAL units behind start codes): the NAL walker shared by the H.264, HEVC
// and x264 readers, the stream description, slices per picture, the picture-timing time code
// and the ATSC active format description.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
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

// How a walk treats the end of its data. The defaults read every byte. A reader of buffers cut
// at arbitrary points holds back the last bytes, where a start code may be cut, and takes a
// four-byte start code with nothing after it for none.
struct annexBWalkOptions {
  size_t heldBackTail = 0;        // bytes at the end that never join the last unit
  bool codeNeedsPayload = false;  // a start code must have a byte after it
};

// Calls visit(nal) for each NAL unit (header first, start code excluded) until it returns
// false. The units are views of data; empty ones are passed over.
template <class Visitor>
void scanAnnexBNALs(std::span<const uint8_t> data, const annexBWalkOptions& options, Visitor&& visit) {
  const int64_t size = static_cast<int64_t>(data.size());
  const int64_t held = static_cast<int64_t>(options.heldBackTail);
  const int64_t tail = size > held ? size - held : 0;
  auto find = [&](int64_t from) {
    const annexBStartCode sc = findAnnexBStartCode(data, from);
    if (options.codeNeedsPayload && sc.index + sc.length >= size) return annexBStartCode{};
    return sc;
  };
  for (annexBStartCode sc = find(0); sc.index >= 0;) {
    const int64_t begin = sc.index + sc.length;
    sc = find(begin);
    const int64_t end = sc.index >= 0 ? sc.index : tail;
    if (end > begin && !visit(data.subspan(static_cast<size_t>(begin), static_cast<size_t>(end - begin)))) return;
  }
}
template <class Visitor>
void scanAnnexBNALs(std::span<const uint8_t> data, Visitor&& visit) {
  scanAnnexBNALs(data, annexBWalkOptions{}, std::forward<Visitor>(visit));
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
