/*
 * Reads just the first fields of HEVC parameter sets and slice headers, so that a slice can be
 * tied to its PPS, and through it to an SPS. Data that ends early gives a head with ok false. For
 * a slice, readHEVCSliceHead leaves the reader where readHEVCFirstSliceType must start.
 */
#include "darodirar/analyser/codec/hevc_picture_heads.h"

#include "darodirar/analyser/codec/hevc_sps.h"

namespace pomex::darodirar::analyser {

namespace {

// IRAP NAL unit types (BLA, IDR, CRA and the reserved IRAP types) carry no_output_of_prior_pics_flag.
constexpr uint8_t kHEVCFirstIRAP = 16;
constexpr uint8_t kHEVCLastIRAP = 23;

}  // namespace

hevcSPSHead readHEVCSPSHead(std::span<const uint8_t> rbsp) {
  bitReader br(rbsp);
  br.readBitsValue(4);  // sps_video_parameter_set_id
  uint64_t maxSubLayers = br.readBitsValue(3);
  // Keeps the end marker from being passed on as a layer count.
  if (maxSubLayers == kBitReaderEnd) maxSubLayers = 0;
  br.readBitsValue(1);  // sps_temporal_id_nesting_flag
  // The length of this block depends on the sub-layers, so it has to be parsed to reach the id.
  if (!readHEVCProfileTierLevel(br, maxSubLayers).ok) return {};
  const auto id = br.readUEWithOk();
  return {id.value, id.ok};
}

hevcPPSHead readHEVCPPSHead(std::span<const uint8_t> rbsp) {
  bitReader br(rbsp);
  const auto pps = br.readUEWithOk();
  const auto sps = br.readUEWithOk();
  const uint64_t dependent = br.readBitsValue(1);
  const uint64_t output = br.readBitsValue(1);
  const uint64_t extra = br.readBitsValue(3);
  if (!pps.ok || !sps.ok || dependent == kBitReaderEnd || output == kBitReaderEnd || extra == kBitReaderEnd) return {};
  return {pps.value, sps.value, dependent != 0, output != 0, static_cast<uint8_t>(extra), true};
}

hevcSliceHead readHEVCSliceHead(bitReader& br, uint8_t nalType) {
  const uint64_t first = br.readBitsValue(1);
  if (first == kBitReaderEnd) return {};
  // The read is the last operand, so the flag's bit is consumed only for IRAP types.
  if (nalType >= kHEVCFirstIRAP && nalType <= kHEVCLastIRAP && br.readBitsValue(1) == kBitReaderEnd) return {};
  const auto pps = br.readUEWithOk();
  if (!pps.ok) return {};
  return {first == 1, pps.value, true};
}

int64_t readHEVCFirstSliceType(bitReader& br, uint8_t numExtraSliceHeaderBits) {
  br.readBitsValue(numExtraSliceHeaderBits);  // slice_reserved_flag
  const auto type = br.readUEWithOk();
  if (!type.ok) return -1;
  // Clamping keeps a huge value from turning negative and passing for the -1 of cut data.
  return type.value > INT64_MAX ? INT64_MAX : static_cast<int64_t>(type.value);
}

}  // namespace pomex::darodirar::analyser
