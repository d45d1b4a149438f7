// E-AC-3 object audio (JOC): the "dec3" box that Matroska and MP4 keep, and the EMDF containers
// inside E-AC-3 frames with their object-audio-metadata and JOC header payloads.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "darodirar/analyser/codec/ac3_frame.h"
#include "darodirar/analyser/codec/bit_fields.h"

namespace pomex::darodirar::analyser {

struct eac3Dec3Info {
  bool parsed = false;
  bool hasJOC = false;
  bool hasJOCComplex = false;
  int jocComplexity = 0;
};

struct eac3Dec3Result {
  eac3Dec3Info info;
  bool ok = false;  // the JOC extension was found
};
// A whole "dec3" box or its body.
eac3Dec3Result parseEAC3Dec3(std::span<const uint8_t> data);
eac3Dec3Result parseEAC3Dec3Payload(std::span<const uint8_t> body);

struct eac3JOCInfo {
  bool hasJOC = false;
  bool hasJOCComplex = false;
  int jocComplexity = 0;
  int jocObjects = 0;
  bool hasJOCDyn = false;
  int jocDynObjects = 0;
  bool hasJOCBed = false;
  uint64_t jocBedCount = 0;
  std::string jocBedLayout;
};

struct eac3EMDFResult {
  eac3JOCInfo info;
  bool found = false;
};
eac3EMDFResult parseEAC3EMDF(std::span<const uint8_t> frame);
bool parseEAC3EMDFAt(std::span<const uint8_t> frame, int64_t startBit, eac3JOCInfo& result);
bool parseEMDFPayloadConfig(bytes::BitReader& reader);
bool parseEAC3ObjectAudioMetadata(bytes::BitReader& reader, eac3JOCInfo& result);

struct eac3ProgramAssignment {
  bool ok = false;
  int dynamicObjects = 0;
  bool hasBed = false;
  uint32_t bedMask = 0;
};
eac3ProgramAssignment parseEAC3ProgramAssignment(bytes::BitReader& reader, int objectCount);
bool parseEAC3JOCHeader(bytes::BitReader& reader, eac3JOCInfo& result);

struct bedLayoutResult {
  std::string layout;
  int count = 0;
};
bedLayoutResult ac3NonstdBedChannelAssignmentMaskLayout(uint32_t mask);
// Widens the 10-bit standard channel assignment mask into the 17-bit non-standard one.
uint32_t ac3BedChannelAssignmentMaskToNonstd(uint32_t standardMask);

bool ac3HasJOCInfo(const ac3Info& info);

struct jocComplexityResult {
  int complexity = 0;
  bool ok = false;
};
jocComplexityResult ac3JOCComplexity(const ac3Info& info);

}  // namespace pomex::darodirar::analyser
