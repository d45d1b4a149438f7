// The sample entries of an stsd: visual entries (AVC, HEVC, MPEG-4 Visual, VP9, and the fixed
// fields of any other visual type), audio entries (AAC, AC-3, E-AC-3, Opus, FLAC, ALAC, and the
// fixed fields of any other sound type) and uncompressed audio, each turned into text fields, a
// canonical seed and the codec configuration the sample probes need later.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "darodirar/analyser/codec/dolby_vision.h"
#include "darodirar/analyser/codec/h264_sps.h"
#include "darodirar/analyser/codec/hevc_config.h"
#include "darodirar/analyser/codec/hevc_sei.h"
#include "darodirar/analyser/report/model.h"
#include "darodirar/analyser/report/structured_facts.h"

namespace pomex::darodirar::analyser {

struct mp4SampleEntryInfo {
  std::vector<Field> Fields;
  std::string Format;  // replaces the name of the type table when set
  uint64_t Width = 0;
  uint64_t Height = 0;
  std::vector<fieldEntry> canonicalSeed;
  int64_t hevcNALLengthSize = 0;
  int64_t avcNALLengthSize = 0;
  h264SPSInfo avcSPS;
  std::vector<uint8_t> avcParameterSets;
  hevcHDRInfo hevcSEI;
  std::vector<uint8_t> codecConfig;  // the avcC or hvcC payload
  dolbyVisionConfig dolbyVision;
  bool hasDolbyVision = false;
  bool hevcContainerMastering = false;
  bool hevcContainerCLL = false;
};

// entry: the whole sample entry from its size field.
mp4SampleEntryInfo parseVisualSampleEntry(std::span<const uint8_t> entry, std::string_view entryType);
mp4SampleEntryInfo parseAudioSampleEntry(std::span<const uint8_t> entry, std::string_view entryType);
// Uncompressed audio: "sowt", "twos", "raw ", "in24", "in32", "fl32", "fl64", "lpcm", "ipcm", "fpcm".
bool mp4IsPCMEntry(std::string_view entryType);
mp4SampleEntryInfo parsePCMSampleEntry(std::span<const uint8_t> entry, std::string_view entryType);
std::string parseMP4VisualCompressorName(std::span<const uint8_t> entry);

struct mp4HEVCEntryDetails {
  std::vector<Field> fields;
  h264SPSInfo sps;
  hevcConfigInfo config;
  hevcHDRInfo sei;
  std::vector<uint8_t> box;  // the hvcC payload
};
mp4HEVCEntryDetails parseMP4HEVCSampleEntryDetails(std::span<const uint8_t> entry, uint64_t width, uint64_t height,
                                                   canonicalStructuredFacts* facts);
void parseMP4VP9SampleEntry(std::span<const uint8_t> entry, canonicalStructuredFacts* facts,
                            std::vector<Field>& fields);

struct mp4AVCEntryConfig {
  bool found = false;
  avcConfigInfo config;
  h264SPSInfo sps;
  std::vector<uint8_t> box;  // the avcC payload
};
// The avcC step of an AVC entry: fields and facts from the configuration record.
mp4AVCEntryConfig applyMP4AVCSampleEntryConfig(std::span<const uint8_t> entry, uint64_t width, uint64_t height,
                                               std::vector<Field>& fields, canonicalStructuredFacts& facts);

}  // namespace pomex::darodirar::analyser
