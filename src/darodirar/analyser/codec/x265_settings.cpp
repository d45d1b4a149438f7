/*
 * Reads encoder names, versions and options from HEVC user-data messages into hevcHDRInfo.
 * parseHEVCUserDataUnregistered strips the UUID, tests the text for the ATEME name, and hands the
 * bytes on to parseX265InfoString when the UUID's first half is x265's. The x265 fields are
 * written once, guarded by x265Seen, while a later ATEME message replaces an earlier one.
 */
#include "darodirar/analyser/codec/x265_settings.h"

#include <array>
#include <vector>

#include "base/strings.h"

namespace pomex::darodirar::analyser {

namespace {

constexpr size_t kUserDataUUIDBytes = 16;
constexpr std::string_view kATEMEName = "ATEME Titan KFE";
// The first half of x265's UUID; the second half is not compared.
constexpr std::array<uint8_t, 8> kX265UUIDHead = {0x2C, 0xA2, 0xDE, 0x09, 0xB5, 0x17, 0x47, 0xDB};

}  // namespace

std::string_view trimBytesBelow(std::string_view text, uint8_t bound) {
  size_t b = 0;
  size_t e = text.size();
  while (b < e && static_cast<uint8_t>(text[b]) < bound) ++b;
  while (e > b && static_cast<uint8_t>(text[e - 1]) < bound) --e;
  return text.substr(b, e - b);
}

std::string parseX265Options(std::string_view text) {
  std::vector<std::string> kept;
  for (std::string& word : strings::Fields(text)) {
    // Picture size, frame rate and bit depth are left out: "1920x1080 bitdepth=10 wpp" keeps
    // "wpp". Reading word[0] relies on Fields yielding no empty words.
    if (word == "options:" || (word[0] >= '0' && word[0] <= '9') || strings::HasPrefix(word, "fps=") ||
        strings::HasPrefix(word, "bitdepth=")) {
      continue;
    }
    kept.push_back(std::move(word));
  }
  return strings::Join(kept, " / ");
}

void parseX265InfoString(std::span<const uint8_t> bytes, hevcHDRInfo* info) {
  if (info == nullptr || info->x265Seen || bytes.empty()) return;
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (const size_t zero = text.find('\0'); zero != std::string_view::npos) {
    // A zero byte is accepted only as the very last byte; text with one anywhere else is refused
    // whole.
    if (zero != text.size() - 1) return;
    text = text.substr(0, zero);
  }
  constexpr std::string_view kSeparator = " - ";
  constexpr std::string_view kOptionsPrefix = "options: ";
  std::string library;
  std::string settings;
  size_t pos = 0;
  for (int index = 0;; ++index) {
    const size_t sep = text.find(kSeparator, pos);
    const std::string_view segment = text.substr(pos, sep == std::string_view::npos ? std::string_view::npos : sep - pos);
    if (strings::HasPrefix(segment, kOptionsPrefix)) {
      // Takes everything from here on, not just this segment, so a " - " among the options does
      // not cut them short.
      settings = parseX265Options(text.substr(pos));
      break;
    }
    if (index == 0) {
      // Trimming and then cutting at the first space reduces "x265 (build 1)" to "x265".
      const std::string_view name = trimBytesBelow(segment, '0');
      library = std::string(name.substr(0, name.find(' ')));
    } else if (index == 1 && strings::HasPrefix(library, "x265")) {
      library += " - ";
      library += segment.substr(0, segment.find(" 8bpp"));
    }
    if (sep == std::string_view::npos) break;
    pos = sep + kSeparator.size();
  }
  // Leaves x265Seen unset, so a later message can still supply the texts.
  if (!strings::HasPrefix(library, "x265")) return;
  info->x265Seen = true;
  // "x265 - 3.5" becomes "x265 3.5".
  info->x265Library = strings::Replace(library, "x265 - ", "x265 ", 1);
  info->x265Settings = std::move(settings);
}

void parseHEVCUserDataUnregistered(std::span<const uint8_t> payload, hevcHDRInfo* info) {
  if (info == nullptr || payload.size() < kUserDataUUIDBytes) return;
  const std::span<const uint8_t> rest = payload.subspan(kUserDataUUIDBytes);
  std::string_view text(reinterpret_cast<const char*>(rest.data()), rest.size());
  while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
  text = strings::TrimSpace(text);
  // The space is required, and the text is already trimmed, so some version text follows the name.
  if (strings::HasPrefix(text, std::string(kATEMEName) + " ")) {
    info->encoderLibrary = std::string(text);
    info->encoderName = std::string(kATEMEName);
    info->encoderVersion = std::string(strings::TrimSpace(text.substr(kATEMEName.size())));
  }
  // Gets the untrimmed bytes, since parseX265InfoString has its own rule for zero bytes.
  if (std::equal(kX265UUIDHead.begin(), kX265UUIDHead.end(), payload.begin())) parseX265InfoString(rest, info);
}

}  // namespace pomex::darodirar::analyser
