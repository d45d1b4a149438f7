// RIFF WAVE files: the format chunk, the declared data size and the writing software of an INFO
// list. The sample data is never read.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "darodirar/analyser/codec/wave_format.h"
#include "darodirar/analyser/container_info.h"
#include "darodirar/analyser/media_file.h"
#include "darodirar/analyser/report/model.h"
#include "darodirar/analyser/report/structured_facts.h"

namespace pomex::darodirar::analyser {

struct wavResult {
  ContainerInfo info;
  std::vector<Field> general;
  std::vector<Stream> streams;
  canonicalStructuredFacts facts;
  bool ok = false;
};

// The most of one LIST chunk read into memory, in a window of its own: a larger list is read up
// to the cap, its window recorded as cut, and the rest skipped by seeking.
inline constexpr uint32_t kWAVListReadCap = 1u << 20;
inline constexpr std::string_view kWAVListWindow = "wav list";

wavResult parseWAV(mediaFile& file, int64_t size);

Stream canonicalWAVAudioStream(std::string_view format, uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits,
                               std::string_view mode, uint32_t data_size, double duration, double bit_rate,
                               uint16_t block_align, const std::optional<waveExtensible>& extensible = std::nullopt);

}  // namespace pomex::darodirar::analyser
