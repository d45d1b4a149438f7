// ID3v2.3 and ID3v2.4 tags at the head of an MP3 file: the text frames it knows, attached
// pictures, and their General fields. Other versions are skipped by their size.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "darodirar/analyser/embedded_assets.h"
#include "darodirar/analyser/media_file.h"
#include "darodirar/analyser/report/json_writer.h"
#include "darodirar/analyser/report/structured_facts.h"

namespace pomex::darodirar::analyser {

inline constexpr uint64_t kID3BodyMax = 32u << 20;
inline constexpr uint64_t kID3TextMax = 1u << 20;
inline constexpr uint64_t kID3MIMEMax = 1024;
inline constexpr uint64_t kID3DescriptionMax = 4096;
inline constexpr uint64_t kID3PictureHeadMax = 65536;

struct id3Picture {
  uint8_t Type = 0;
  std::string MIME;
  std::string Description;
  std::vector<uint8_t> DataHead;  // at most kID3PictureHeadMax bytes
  int64_t DataSize = 0;
};

// Frame id (or "COMM", "USLT", "TXXX:<description>", "WXXX:<description>") to text, in the
// order the keys first appeared; a later non-empty text replaces an earlier one. Keys past
// kMaxTagKeys are dropped: a damaged tag can hold tens of thousands of frames.
class id3TextTable {
 public:
  static constexpr size_t kMaxTagKeys = 1024;
  void Set(const std::string& key, std::string value);
  std::string Get(std::string_view key) const;
  const std::vector<std::pair<std::string, std::string>>& Entries() const { return entries_; }

 private:
  std::vector<std::pair<std::string, std::string>> entries_;
  std::map<std::string, size_t, std::less<>> index_;
};

struct id3Tag {
  int64_t size = 0;  // header and body; 0 without a tag
  std::optional<id3TextTable> text;
  std::vector<id3Picture> pictures;
  bool ok = false;  // the first 10 bytes were read
};
id3Tag parseID3v2(mediaFile& file, int64_t size, embeddedAssetBudget* budget);

uint32_t synchsafe32(std::span<const uint8_t> b);
std::string decodeID3Text(std::span<const uint8_t> body);
std::string normalizeID3Multi(std::string_view text);
std::string normalizeID3Lines(std::string_view text);
int64_t indexUTF16TerminatorAligned(std::span<const uint8_t> b);
struct id3Split {
  std::string first;
  std::span<const uint8_t> rest;
  bool ok = false;
};
id3Split splitID3EncodedString(uint8_t encoding, std::span<const uint8_t> b);
std::optional<std::string> parseID3COMM(std::span<const uint8_t> body);
std::optional<std::string> parseID3USLT(std::span<const uint8_t> body);
std::optional<std::pair<std::string, std::string>> parseID3WXXX(std::span<const uint8_t> body);
std::optional<std::pair<std::string, std::string>> parseID3TXXX(std::span<const uint8_t> body);
std::optional<id3Picture> parseID3APIC(std::span<const uint8_t> body, embeddedAssetBudget* budget);

// Fields not set yet from the table, and the extra General members (URLs, then user texts).
void applyID3TextToGeneralFacts(canonicalStructuredFacts* facts, std::vector<jsonKV>* extra, const id3TextTable& table);

}  // namespace pomex::darodirar::analyser
