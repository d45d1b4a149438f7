// The codec probes of the disc scan: each reads the headers at the start of a stream's
// collected payload and fills its record, setting IsInitialized once the stream is complete.
// They report no failures: a short or damaged header leaves the stream open for the next call.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "bdinfo/settings/settings.h"
#include "bdinfo/stream/stream.h"
#include "darodirar/analyser/codec/vc1_picture.h"

namespace pomex::bdinfo {

void ScanAC3(AudioStream& s, std::span<const uint8_t> data);
void ScanDTS(AudioStream& s, std::span<const uint8_t> data, int64_t bitRate);
void ScanDTSHD(AudioStream& s, std::span<const uint8_t> data, int64_t bitRate);
void ScanTrueHD(AudioStream& s, std::span<const uint8_t> data);
void ScanLPCM(AudioStream& s, std::span<const uint8_t> data);

// The picture type ("I", "P" or "B") of the primary_pic_type in an access unit delimiter's byte.
const char* AVCDelimiterTag(uint8_t b);
// tag, when given, receives the picture type of the first access unit delimiter.
void ScanAVC(VideoStream& s, std::span<const uint8_t> data, std::string* tag);
void ScanHEVC(VideoStream& s, std::span<const uint8_t> data, const Settings& settings);
void ScanVC1(VideoStream& s, std::span<const uint8_t> data);
// The picture type ("I", "P", "B", "BI" or empty) of the first VC-1 frame in data, the reader
// going on from the bytes it was given before.
std::string VC1FrameTag(darodirar::analyser::vc1PictureTypeReader& reader, std::span<const uint8_t> data);

// The parameter-set facts the HEVC picture-type tags need, kept across a stream's PES packets.
struct HEVCTagState {
  std::array<bool, 64> spsValid{};
  struct pps {
    bool dependentSliceSegmentsEnabled = false;
    uint8_t numExtraSliceHeaderBits = 0;
  };
  std::array<pps, 64> ppsTable{};
  std::array<bool, 64> ppsValid{};
  bool HasSPS() const;
};
// The picture type ("I", "P", "B" or empty) of the slices in one PES packet's payload.
std::string HEVCFrameTagFromTransfer(HEVCTagState* state, std::span<const uint8_t> data, bool initialized);

}  // namespace pomex::bdinfo
