// The canonical seeds of Matroska video tracks, built from the track entry alone (the sample
// probes edit them later): the input record, the five builders and the routing by format, and
// the geometry, timing, bit-rate density and colour steps of their common tail.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "darodirar/analyser/codec/config_facts.h"
#include "darodirar/analyser/codec/h264_sps.h"
#include "darodirar/analyser/container/matroska/video_colour.h"
#include "darodirar/analyser/report/model.h"

namespace pomex::darodirar::analyser {

class canonicalStreamBuilder;

struct matroskaVideoSeedInput {
  std::string format;
  std::string codecID;
  std::string codecName;
  std::vector<uint8_t> codecPrivate;  // only for the static builder (VP8, AV1)
  std::string title;
  std::string language;
  std::string languageRaw;
  uint64_t trackNumber = 0;
  uint64_t trackUID = 0;
  int compression = 0;
  uint64_t defaultDurationNs = 0;
  double segmentDuration = 0;
  int durationPrecision = 3;
  uint64_t bitRate = 0;
  matroskaVideoSettings video;
  vc1MetaFacts vc1;
  h264SPSInfo sps;
  h264SPSInfo spsFull;
  avcConfigInfo avcConfig;
  std::string hevcProfile;
  std::string hevcLevel;
  std::string hevcTier;
  std::string hevcChroma;
  uint8_t hevcBitDepth = 0;
  bool hrdDropped = false;
  std::string hdrFormat;
  bool isDefault = false;
  bool isForced = false;
  std::vector<std::string> serviceKinds;
};

std::vector<fieldEntry> matroskaAVCCanonicalSeed(matroskaVideoSeedInput in);
std::vector<fieldEntry> matroskaHEVCCanonicalSeed(matroskaVideoSeedInput in);
std::vector<fieldEntry> matroskaStaticVideoCanonicalSeed(matroskaVideoSeedInput in);
std::vector<fieldEntry> matroskaProbedVideoCanonicalSeed(matroskaVideoSeedInput in);
std::vector<fieldEntry> matroskaVC1CanonicalSeed(matroskaVideoSeedInput in);
// The builder of the track's format.
std::vector<fieldEntry> matroskaVideoCanonicalSeed(const matroskaVideoSeedInput& in);

struct matroskaVideoDimensions {
  uint64_t width = 0;
  uint64_t height = 0;
  uint64_t storedWidth = 0;
  uint64_t storedHeight = 0;
};
matroskaVideoDimensions matroskaCanonicalVideoDimensions(const matroskaVideoSeedInput& in);
void applyMatroskaStaticVideoGeometry(canonicalStreamBuilder& b, const matroskaVideoSeedInput& in);
void applyMatroskaStaticVideoTiming(canonicalStreamBuilder& b, const matroskaVideoSeedInput& in);
void applyMatroskaStaticVideoBitRateDensity(canonicalStreamBuilder& b, const matroskaVideoSeedInput& in);
void applyMatroskaStaticVideoColor(canonicalStreamBuilder& b, const matroskaVideoSeedInput& in);

}  // namespace pomex::darodirar::analyser
