// The Dolby Vision decoder configuration record ('dvcC'/'dvvC'), found in MP4 sample entries,
// Matroska codec private data and block addition mappings, and its HDR format texts.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace pomex::darodirar::analyser {

struct dolbyVisionConfig {
  uint8_t versionMajor = 0;
  uint8_t versionMinor = 0;
  uint8_t profile = 0;
  uint8_t level = 0;
  bool rpuPresent = false;
  bool elPresent = false;
  bool blPresent = false;
  uint8_t compatibilityID = 0;
  uint8_t compressionID = 0;

  bool operator==(const dolbyVisionConfig&) const = default;
};

struct dolbyVisionConfigResult {
  dolbyVisionConfig config;
  bool ok = false;
};

// The HDR format text of the first record in data, or "".
std::string parseDolbyVisionConfigFromPrivate(std::span<const uint8_t> data);
dolbyVisionConfigResult parseDolbyVisionConfigFromPrivateRaw(std::span<const uint8_t> data);
// A box payload, a bare record behind "dvcC"/"dvvC", or a block addition's extra data.
std::optional<std::span<const uint8_t>> findDolbyVisionConfig(std::span<const uint8_t> data);
// The payload of the first BlockAddIDExtraData element within 128 bytes of start.
std::optional<std::span<const uint8_t>> findDolbyVisionExtraData(std::span<const uint8_t> data, size_t start);
dolbyVisionConfigResult parseDolbyVisionConfig(std::span<const uint8_t> record);

// "Dolby Vision, Version 1.0, Profile 8.1, dvhe.08.06, BL+RPU, no metadata compression, HDR10 compatible".
std::string formatDolbyVisionHDR(const dolbyVisionConfig& config);
std::string dolbyVisionLayers(const dolbyVisionConfig& config);
std::string dolbyVisionProfilePrefix(uint64_t profile);
std::string dolbyVisionCompatibilityName(uint64_t id);
std::string dolbyVisionCompression(uint64_t id);
int64_t dolbyVisionCompatibilityIndex(uint64_t id);

}  // namespace pomex::darodirar::analyser
