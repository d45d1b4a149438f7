/*
 * Reads titles, other text items, the cover's kind, chapters and a track name out of a udta
 * payload. The metadata readers go through mp4ItemData, which descends the nested boxes and gives
 * nothing as soon as one is absent. Chapters and the track name sit in direct children of udta
 * instead. A missing or short box yields an empty result, so callers need no separate check for
 * presence.
 */
#include "darodirar/analyser/container/mp4/mp4_udta.h"

#include <optional>
#include <string_view>

#include "darodirar/analyser/container/mp4/mp4_box.h"

namespace pomex::darodirar::analyser {

namespace {

// The data payload of an ilst item: udta > meta (after its version and flags) > ilst > item >
// data, each the first of its type.
std::optional<std::span<const uint8_t>> mp4ItemData(std::span<const uint8_t> udta, std::string_view item) {
  const auto meta = findMP4Child(udta, "meta");
  if (!meta || meta->size() <= 4) return std::nullopt;
  const auto ilst = findMP4Child(meta->subspan(4), "ilst");
  if (!ilst) return std::nullopt;
  const auto entry = findMP4Child(*ilst, item);
  if (!entry) return std::nullopt;
  return findMP4Child(*entry, "data");
}

// The text of an item, as stored; empty when the data holds nothing after its 8-byte head.
std::string mp4ItemText(std::span<const uint8_t> udta, std::string_view item) {
  const auto data = mp4ItemData(udta, item);
  if (!data || data->size() <= 8) return {};
  // The 8 bytes skipped are the type indicator and the locale of the data box.
  return std::string(reinterpret_cast<const char*>(data->data() + 8), data->size() - 8);
}

void mp4TrimTrailingNuls(std::string& s) {
  while (!s.empty() && s.back() == '\0') s.pop_back();
}

bool mp4IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

std::vector<Field> parseMP4UserMetadata(std::span<const uint8_t> udta) {
  std::vector<Field> out;
  // The literals for "alb" and "cmt" are split because a hex escape takes in every hex digit after
  // it, and 'a' and 'c' are such digits. The 'n' of "nam" ends the escape by itself.
  static constexpr std::pair<std::string_view, std::string_view> kItems[] = {{"\xA9nam", "Title"},
                                                                             {"\xA9"
                                                                              "alb",
                                                                              "Album"},
                                                                             {"\xA9"
                                                                              "cmt",
                                                                              "Comment"}};
  for (const auto& [item, label] : kItems) {
    std::string value = mp4ItemText(udta, item);
    mp4TrimTrailingNuls(value);
    // An item made only of NULs is empty by now and gets no field.
    if (!value.empty()) out.push_back({std::string(label), std::move(value)});
  }
  return out;
}

std::vector<jsonKV> parseMP4UnknownUserMetadata(std::span<const uint8_t> udta) {
  const auto data = mp4ItemData(udta, "covr");
  // Eight bytes are enough here, as the kind is in the head and the image itself is not looked at.
  if (!data || data->size() < 8) return {};
  // The low 24 bits of the type indicator tell the kind: 13 is JPEG and 14 is PNG.
  const uint32_t kind = mp4U32(*data, 0) & 0xFFFFFF;
  if (kind == 13 || kind == 14) return {};
  return {jsonKV{"covr", "Unknown kind of value!"}};
}

std::string parseMP4WritingApp(std::span<const uint8_t> udta) { return mp4ItemText(udta, "\xA9too"); }

std::string parseMP4Description(std::span<const uint8_t> udta) { return mp4ItemText(udta, "desc"); }

std::vector<mp4Chapter> parseMP4Chpl(std::span<const uint8_t> udta) {
  // The optional marks whether a chpl was seen. If the first one holds no chapters, a second one
  // is still ignored.
  std::optional<std::vector<mp4Chapter>> out;
  walkMP4Children(udta, [&](std::string_view type, std::span<const uint8_t> child) {
    if (type == "chpl" && !out) out = parseMP4ChplPayload(child);
  });
  return out.value_or(std::vector<mp4Chapter>{});
}

std::vector<mp4Chapter> parseMP4ChplPayload(std::span<const uint8_t> payload) {
  if (payload.size() <= 8) return {};
  // The count is a single byte behind 8 skipped bytes, so a list has at most 255 chapters.
  const uint8_t count = payload[8];
  std::vector<mp4Chapter> out;
  size_t at = 9;
  // A chapter begins with 9 bytes, an 8-byte start and a 1-byte title length.
  for (uint8_t i = 0; i < count && payload.size() - at >= 9; ++i) {
    const uint64_t start = mp4U64(payload, at);
    const uint8_t length = payload[at + 8];
    // A title that runs past the payload ends the list, and the chapters before it are kept. This
    // check also keeps at within the payload for the next subtraction.
    if (payload.size() - at - 9 < length) break;
    std::string title(reinterpret_cast<const char*>(payload.data() + at + 9), length);
    mp4TrimTrailingNuls(title);
    // Starts are in units of 100 ns, and the division makes them milliseconds: 50,000,000 becomes
    // 5000.
    out.push_back({start / 10000, std::move(title)});
    at += 9 + length;
  }
  return out;
}

std::string parseMP4TrackName(std::span<const uint8_t> udta) {
  const auto name = findMP4Child(udta, "name");
  if (!name) return {};
  // NULs go first, since blanks before them could not be reached otherwise: "Intro" followed by a
  // space and a NUL becomes "Intro".
  std::string_view title(reinterpret_cast<const char*>(name->data()), name->size());
  while (!title.empty() && title.back() == '\0') title.remove_suffix(1);
  while (!title.empty() && mp4IsBlank(title.front())) title.remove_prefix(1);
  while (!title.empty() && mp4IsBlank(title.back())) title.remove_suffix(1);
  return std::string(title);
}

}  // namespace pomex::darodirar::analyser
