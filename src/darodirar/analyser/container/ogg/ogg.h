// Ogg files: every page header through one buffer, the three header packets of each logical
// stream (Vorbis, Theora, Opus), and durations of multiplexed and chained streams.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "darodirar/analyser/container_info.h"
#include "darodirar/analyser/media_file.h"
#include "darodirar/analyser/report/model.h"
#include "darodirar/analyser/report/structured_facts.h"
#include "darodirar/analyser/report/structured_node.h"

namespace pomex::darodirar::analyser {

inline constexpr size_t kOggHeaderPacketMax = 1u << 20;
inline constexpr std::string_view kOggPagesWindow = "ogg pages";

struct oggLogicalStream {
  uint32_t serial = 0;
  std::string format;
  uint8_t channels = 0;
  uint32_t sampleRate = 0;
  uint32_t bitsPerSample = 0;  // FLAC only
  uint32_t width = 0, height = 0;
  uint32_t frameRateNum = 0, frameRateDen = 0;
  uint32_t pixelAspectNum = 0, pixelAspectDen = 0;
  int64_t nominalBitRate = 0;
  double derivedBitRate = 0;
  uint8_t granuleShift = 0;
  uint64_t lastGranule = 0;
  int64_t payloadBytes = 0;
  int packetIndex = 0;
  std::vector<uint8_t> packet;
  std::string vendor;
  std::vector<std::pair<std::string, std::string>> tags;  // first value of each key, in order
  int64_t firstPage = 0, lastPage = 0;
  bool hasPage = false;
  double duration = 0;
};

struct oggResult {
  ContainerInfo info;
  std::vector<Stream> streams;
  std::vector<Field> general;
  canonicalStructuredFacts facts;
  std::optional<structuredNode> extra;
  bool ok = false;
};
oggResult parseOgg(mediaFile& file, int64_t size);

void consumeOggHeaderSegments(oggLogicalStream& s, std::span<const uint8_t> lacing, std::span<const uint8_t> payload,
                              bool continued);
void parseOggHeaderPacket(oggLogicalStream& s, std::span<const uint8_t> packet);

}  // namespace pomex::darodirar::analyser
