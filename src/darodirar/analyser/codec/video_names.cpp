#include "darodirar/analyser/codec/video_names.h"

#include <array>
#include <string_view>

#include "base/format.h"

namespace pomex::darodirar::analyser {

namespace {

template <size_t N>
std::string videoColourName(const std::array<std::string_view, N>& table, uint64_t code) {
  return code < N ? std::string(table[code]) : std::string();
}

constexpr std::array<std::string_view, 11> kColourPrimariesNames = {
    "", "BT.709", "", "", "BT.470M", "BT.470BG", "SMPTE 170M", "SMPTE 240M", "Film", "BT.2020", "SMPTE ST 428-1"};
constexpr std::array<std::string_view, 19> kTransferNames = {
    "",           "BT.709",     "",        "",           "BT.470M",        "BT.470BG",       "SMPTE 170M",
    "SMPTE 240M", "Linear",     "Log",     "Log Sqrt",   "IEC 61966-2-4",  "BT.1361",        "IEC 61966-2-1",
    "BT.2020 10-bit", "BT.2020 12-bit", "PQ", "SMPTE ST 428-1", "HLG"};
constexpr std::array<std::string_view, 11> kMatrixNames = {
    "", "BT.709", "", "", "FCC", "BT.470BG", "SMPTE 170M", "SMPTE 240M", "YCgCo", "BT.2020 non-constant",
    "BT.2020 constant"};

}  // namespace

std::string matroskaColorPrimariesName(uint64_t code) { return videoColourName(kColourPrimariesNames, code); }
std::string matroskaTransferName(uint64_t code) { return videoColourName(kTransferNames, code); }
std::string matroskaMatrixName(uint64_t code) { return videoColourName(kMatrixNames, code); }

std::string formatAVCLevel(uint8_t level) {
  if (level == 0) return {};
  if (level % 10 == 0) return Sprintf("L%d", level / 10);
  return Sprintf("L%d.%d", level / 10, level % 10);
}

}  // namespace pomex::darodirar::analyser
