// Box lookups inside one sample entry, and the btrt and esds readers that the visual and audio
// entries share. A child walk stops at the first size it cannot follow; the by-name search then
// finds boxes behind damaged or 64-bit-sized siblings.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "darodirar/analyser/report/model.h"

namespace pomex::darodirar::analyser {

using mp4Bytes = std::span<const uint8_t>;

// The payload of the first box of type met walking 32-bit sizes from start.
std::optional<mp4Bytes> findMP4ChildBox(mp4Bytes data, int64_t start, std::string_view type);
// The payload of the first plausible box of type found by searching the bytes.
std::optional<mp4Bytes> findMP4BoxByName(mp4Bytes data, std::string_view type);
// The walk from start, then the search over the whole entry.
std::optional<mp4Bytes> findMP4EntryBox(mp4Bytes entry, int64_t start, std::string_view type);

struct mp4Btrt {
  uint32_t bufferSizeDB = 0;
  uint32_t maxBitrate = 0;
  uint32_t avgBitrate = 0;
  bool found = false;
};
mp4Btrt parseBtrt(mp4Bytes entry, int64_t start);

struct mp4DescriptorLength {
  uint64_t size = 0;
  size_t sizeBytes = 0;
  bool ok = false;
};
// The size of the descriptor whose tag is at tagAt.
mp4DescriptorLength readMP4DescriptorLength(mp4Bytes data, size_t tagAt);
// The DecoderSpecificInfo payload of esds descriptor bytes; empty when none.
mp4Bytes findESDSDecoderSpecificInfo(mp4Bytes descriptors);

struct mp4ESDSProfile {
  std::string profile;
  std::string codecID;     // "mp4a-40-2"
  std::string formatInfo;  // "Advanced Audio Codec Low Complexity"
  bool explicitNoSBR = false;
  uint16_t channels = 0;  // from channelConfiguration; 0 when it is not given there
};
// The channel count of an AudioSpecificConfig's channelConfiguration; 0 for 0 or a reserved code.
uint16_t mp4AACConfigChannels(mp4Bytes config);
mp4ESDSProfile parseESDSProfile(mp4Bytes entry);

struct mp4ESDSBitrates {
  uint32_t average = 0;
  uint32_t maximum = 0;
  bool ok = false;
};
mp4ESDSBitrates parseESDSBitrates(mp4Bytes entry);

std::string mapAudioFormatInfo(std::string_view entryType);
void appendSampleRateField(std::vector<Field>& fields, double hz);

// Field helpers of the sample-entry parsers.
const Field* findMP4Field(const std::vector<Field>& fields, std::string_view label);
std::string mp4FieldValue(const std::vector<Field>& fields, std::string_view label);
void addMP4FieldUnlessPresent(std::vector<Field>& fields, std::string_view label, std::string_view value);
void putMP4Field(std::vector<Field>& fields, std::string_view label, std::string_view value);

}  // namespace pomex::darodirar::analyser
