// The leading fields of HEVC parameter sets and slice segment headers: enough to tie a slice to
// its picture parameter set and read its slice_type without decoding the sets in full. Each
// reader takes the RBSP after the two-byte NAL unit header.
#pragma once

#include <cstdint>
#include <span>

#include "darodirar/analyser/codec/bit_reader.h"

namespace pomex::darodirar::analyser {

// sps_seq_parameter_set_id, read past the profile_tier_level; ok when all of it was there.
struct hevcSPSHead {
  uint64_t spsId = 0;
  bool ok = false;
};
hevcSPSHead readHEVCSPSHead(std::span<const uint8_t> rbsp);

// The picture parameter set up to num_extra_slice_header_bits; ok when all of it was there.
struct hevcPPSHead {
  uint64_t ppsId = 0;
  uint64_t spsId = 0;
  bool dependentSliceSegmentsEnabled = false;
  bool outputFlagPresent = false;
  uint8_t numExtraSliceHeaderBits = 0;
  bool ok = false;
};
hevcPPSHead readHEVCPPSHead(std::span<const uint8_t> rbsp);

// A slice segment header up to slice_pic_parameter_set_id, read from br at its start; nalType
// tells whether no_output_of_prior_pics_flag is there (IRAP pictures).
struct hevcSliceHead {
  bool firstSliceSegmentInPic = false;
  uint64_t ppsId = 0;
  bool ok = false;
};
hevcSliceHead readHEVCSliceHead(bitReader& br, uint8_t nalType);

// The slice_type (0 B, 1 P, 2 I) of a first slice segment, read from br just after its head with
// the num_extra_slice_header_bits of its PPS; -1 when the data ends inside it.
int64_t readHEVCFirstSliceType(bitReader& br, uint8_t numExtraSliceHeaderBits);

}  // namespace pomex::darodirar::analyser
