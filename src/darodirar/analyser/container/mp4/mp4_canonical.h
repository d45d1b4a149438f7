// Canonical seeds of MP4 sample entries, built through a private one-stream field store so
// the report model's own rules (display twins, structured keys, order) apply, and the fact list
// the driver keeps per track.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "darodirar/analyser/codec/h264_sps.h"
#include "darodirar/analyser/codec/hevc_config.h"
#include "darodirar/analyser/report/model.h"
#include "darodirar/analyser/report/structured_facts.h"

namespace pomex::darodirar::analyser {

class canonicalStreamBuilder;

struct mp4StructuredFacts : canonicalStructuredFacts {
  using canonicalStructuredFacts::Set;
  // Canonical and projection both value; nothing for an empty name or value.
  void Set(std::string_view name, std::string_view value) { SetSame(name, value); }
  std::string Get(std::string_view name) const { return Canonical(name); }
  // Canonical only, empty projection.
  void SetCanonical(std::string_view name, std::string_view value);
};

// The structured entries of a seed as facts; a later entry of a name wins at the first position.
mp4StructuredFacts newMP4StructuredFacts(const std::vector<fieldEntry>& seed);

struct mp4VisualSeedInfo {
  std::string codecID;
  uint64_t width = 0;
  uint64_t height = 0;
  bool hasAVCConfig = false;
  avcConfigInfo avcConfig;
  bool hasHEVCConfig = false;
  hevcConfigInfo hevcConfig;
  h264SPSInfo sps;
  std::string writingLibrary;
  std::string encodingSettings;
  std::string profile;  // of an entry without a configuration record (ProRes)
};

// The facts are a copy: the AVC HRD rates join them.
std::vector<fieldEntry> canonicalMP4VisualSampleSeed(const std::vector<Field>& fields, canonicalStructuredFacts facts,
                                                     const mp4VisualSeedInfo& info);
std::vector<fieldEntry> canonicalMP4AudioSampleSeed(const std::vector<Field>& fields,
                                                    const canonicalStructuredFacts& facts, std::string_view entryType,
                                                    std::string_view codecID, uint16_t channels,
                                                    std::string_view bitRate, double sampleRate);

// Text-only lines for the fields that have no JSON member of their own.
void appendMP4TextOnlyFields(canonicalStreamBuilder* builder, std::string_view kind, const std::vector<Field>& fields);

}  // namespace pomex::darodirar::analyser
