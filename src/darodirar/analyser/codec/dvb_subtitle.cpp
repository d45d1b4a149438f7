/*
 * Gathers page, region and position details from DVB subtitle packets into a state the caller
 * keeps across calls, and formats number lists for the report. Each packet is walked segment by
 * segment: page compositions give positions, region compositions give sizes and depths. The lists
 * only grow, up to fixed caps, and are not checked for duplicates.
 */
#include "darodirar/analyser/codec/dvb_subtitle.h"

namespace pomex::darodirar::analyser {
namespace {

constexpr uint8_t kDVBSubDataIdentifier = 0x20;
constexpr uint8_t kDVBSubSyncByte = 0x0F;
constexpr uint8_t kDVBSubPageComposition = 0x10;
constexpr uint8_t kDVBSubRegionComposition = 0x11;
constexpr size_t kDVBSubSegmentHeader = 6;
constexpr size_t kDVBSubRegionEntry = 6;
constexpr size_t kDVBSubMaxPositions = 8;
constexpr size_t kDVBSubMaxRegions = 16;

// The caller must make sure that at + 1 lies inside d.
uint16_t dvbSubBE16(std::span<const uint8_t> d, size_t at) { return static_cast<uint16_t>((d[at] << 8) | d[at + 1]); }

template <class T>
std::string dvbSubJoin(std::span<const T> values) {
  std::string out;
  for (T v : values) {
    if (!out.empty()) out += " / ";
    out += std::to_string(static_cast<unsigned>(v));
  }
  return out;
}

template <class T>
std::string dvbSubRepeat(T value, int count) {
  // A count of zero or less gives an empty list, and so an empty string.
  std::vector<T> values(count > 0 ? static_cast<size_t>(count) : 0, value);
  return dvbSubJoin(std::span<const T>(values));
}

}  // namespace

void consumeDVBSubtitle(dvbSubtitleState* s, std::span<const uint8_t> p) {
  if (s == nullptr || p.size() < 2 || p[0] != kDVBSubDataIdentifier) return;
  // The stream ID follows the latest packet until a page or region has been recorded, then stays
  // fixed.
  if (s->dvbSubPageIDs.empty() && s->dvbSubRegionIDs.empty()) s->dvbSubStreamID = p[1];
  size_t i = 2;
  // i never passes p.size(), so the unsigned subtraction cannot wrap.
  while (p.size() - i >= kDVBSubSegmentHeader) {
    if (p[i] != kDVBSubSyncByte) {
      // Moves one byte at a time until a sync byte turns up.
      ++i;
      continue;
    }
    const uint8_t type = p[i + 1];
    const uint16_t page = dvbSubBE16(p, i + 2);
    const size_t length = dvbSubBE16(p, i + 4);
    // A segment cut off by the packet's end is dropped, not carried into the next call.
    if (kDVBSubSegmentHeader + length > p.size() - i) return;
    const auto data = p.subspan(i + kDVBSubSegmentHeader, length);
    if (type == kDVBSubPageComposition) {
      if (s->dvbSubPageIDs.empty()) s->dvbSubPageIDs.push_back(page);
      if (length >= 2) {
        // Region entries start after two leading bytes, and a partial last entry is ignored.
        for (size_t e = 2; e + kDVBSubRegionEntry <= length; e += kDVBSubRegionEntry) {
          if (s->dvbSubRegionX.size() >= kDVBSubMaxPositions || s->dvbSubRegionY.size() >= kDVBSubMaxPositions) break;
          s->dvbSubRegionX.push_back(dvbSubBE16(data, e + 2) & 0x0FFF);
          s->dvbSubRegionY.push_back(dvbSubBE16(data, e + 4) & 0x0FFF);
        }
      }
    } else if (type == kDVBSubRegionComposition && length >= 8 && s->dvbSubRegionIDs.size() < kDVBSubMaxRegions) {
      s->dvbSubRegionIDs.push_back(data[0]);
      s->dvbSubRegionW.push_back(dvbSubBE16(data, 2));
      s->dvbSubRegionH.push_back(dvbSubBE16(data, 4));
      const int code = (data[6] >> 2) & 7;
      // The three-bit code maps to bits per pixel: 0x0C in data[6] gives code 3, so 8. Other codes
      // give 0.
      s->dvbSubRegionDepth.push_back(code == 1 ? 2 : code == 2 ? 4 : code == 3 ? 8 : 0);
    }
    // Stops early once four regions and two positions are known.
    if (s->dvbSubRegionIDs.size() > 3 && s->dvbSubRegionX.size() > 1 && s->dvbSubRegionW.size() > 3) return;
    i += kDVBSubSegmentHeader + length;
  }
}

std::string formatByteList(std::span<const uint8_t> values) { return dvbSubJoin(values); }
std::string formatUint16List(std::span<const uint16_t> values) { return dvbSubJoin(values); }
std::string formatRepeatByte(uint8_t value, int count) { return dvbSubRepeat(value, count); }
std::string formatRepeatUint16(uint16_t value, int count) { return dvbSubRepeat(value, count); }

}  // namespace pomex::darodirar::analyser
