/*
 * Rebuilds caption data packets from byte pairs and reads a title or a content rating out of the
 * finished ones. The first byte of a pair opens, resumes, closes or extends a packet, and level
 * holds the index in data of the packet that takes the next pairs. Packets can interleave, since a
 * suspended one keeps its entry until it is resumed, so pairs must arrive in stream order. A
 * closing pair hands the packet to decodeAndClear, which also leaves no packet selected.
 */
#include "darodirar/analyser/codec/eia608_xds.h"

#include <array>
#include <string_view>

namespace pomex::darodirar::analyser {
namespace {

constexpr size_t kXDSMaxPacket = 36;
constexpr uint8_t kXDSEnd = 15;
constexpr uint8_t kXDSClassCurrent = 1;
constexpr uint8_t kXDSTypeProgrammeName = 3;
constexpr uint8_t kXDSTypeContentAdvisory = 5;
constexpr size_t kXDSContentAdvisoryBytes = 6;

// Bits 3 and 4 of a pick the rating system, and the low three bits of a or b index its table. For
// a = 0x68 and b = 0x4D the system is 1, the value 5 and the flags D and L, giving "TV-14 (DL)".
std::string xdsRating(uint8_t a, uint8_t b) {
  const int system = (a >> 3) & 3;
  if (system == 0 || system == 2) {
    constexpr std::array<std::string_view, 8> kMPA = {"N/A", "G", "PG", "PG-13", "R", "NC-17", "C", ""};
    return std::string(kMPA[a & 7]);
  }
  if (system == 1) {
    constexpr std::array<std::string_view, 8> kTV = {"None", "TV-Y", "TV-Y7", "TV-G", "TV-PG", "TV-14", "TV-MA", "None"};
    const int value = b & 7;
    std::string rating(kTV[static_cast<size_t>(value)]);
    std::string letters;
    if (a & 0x20) letters += "D";
    if (b & 0x08) letters += "L";
    if (b & 0x10) letters += "S";
    if (b & 0x20) letters += value == 2 ? "FV" : "V";
    if (!letters.empty()) rating += " (" + letters + ")";
    return rating;
  }
  if (b & 0x08) return "(Reserved)";
  constexpr std::array<std::string_view, 8> kEnglish = {"E", "C", "C8+", "G", "PG", "14+", "18+", ""};
  constexpr std::array<std::string_view, 8> kFrench = {"E", "G", "8+", "13+", "16+", "18+", "", ""};
  return std::string(((a & 0x20) ? kFrench : kEnglish)[b & 7]);
}

}  // namespace

void eia608XDS::init() {
  if (level == 0 && data.empty()) level = -1;
}

xdsResult eia608XDS::decodeAndClear() {
  std::vector<uint8_t> packet;
  // Swapping leaves an empty entry behind, so the indexes of other unfinished packets stay valid
  // and feed can reuse the slot.
  if (level >= 0 && static_cast<size_t>(level) < data.size()) packet.swap(data[static_cast<size_t>(level)]);
  level = -1;
  if (packet.size() <= 3 || packet[0] != kXDSClassCurrent) return {};
  if (packet[1] == kXDSTypeProgrammeName && packet.size() > 4) {
    std::string title;
    // The bound leaves out the closing pair, which feed stored as the last two bytes.
    for (size_t i = 2; i + 2 < packet.size(); ++i) {
      if (packet[i] != 0) title += static_cast<char>(packet[i]);
    }
    if (!title.empty()) return {title, {}, true};
    return {};
  }
  if (packet[1] == kXDSTypeContentAdvisory && packet.size() == kXDSContentAdvisoryBytes) {
    std::string rating = xdsRating(packet[2], packet[3]);
    if (!rating.empty()) return {{}, rating, true};
  }
  return {};
}

xdsResult eia608XDS::feed(uint8_t first, uint8_t second) {
  init();
  const uint8_t c = first & 0x7F;
  const uint8_t d = second & 0x7F;
  auto find = [this](uint8_t cls, uint8_t type) -> int {
    for (size_t i = 0; i < data.size(); ++i) {
      if (data[i].size() >= 2 && data[i][0] == cls && data[i][1] == type) return static_cast<int>(i);
    }
    return -1;
  };
  auto current = [this]() -> std::vector<uint8_t>* {
    if (level < 0 || static_cast<size_t>(level) >= data.size()) return nullptr;
    return &data[static_cast<size_t>(level)];
  };
  if (c >= 1 && c <= 15) {
    // Odd codes start a packet and the even code above resumes it: 1, 3 opens the entry that 2, 3
    // later finds again.
    if (c <= 13 && (c & 1)) {
      int at = find(c, d);
      // An emptied entry is taken before the list grows, so it stays as short as the pairs seen.
      for (size_t i = 0; at < 0 && i < data.size(); ++i) {
        if (data[i].empty()) at = static_cast<int>(i);
      }
      if (at < 0) {
        data.emplace_back();
        at = static_cast<int>(data.size() - 1);
      }
      data[static_cast<size_t>(at)].assign({c, d});
      level = at;
    } else if (c <= 14) {
      level = find(static_cast<uint8_t>(c - 1), d);
    } else if (auto* p = current()) {
      p->push_back(kXDSEnd);
      p->push_back(d);
      // Lengths are even here, so the longest packet decoded has 34 bytes, the closing pair
      // included.
      if (p->size() < kXDSMaxPacket) return decodeAndClear();
      p->clear();
      level = -1;
    }
    return {};
  }
  // A first byte of 0 or 16 to 31 gets past both branches and leaves the open packet as it is.
  if (c >= 32) {
    if (auto* p = current()) {
      p->push_back(c);
      p->push_back(d);
      if (p->size() > kXDSMaxPacket - 1) {
        p->clear();
        level = -1;
      }
    }
  }
  return {};
}

}  // namespace pomex::darodirar::analyser
