// Test builders: H.264 sequence parameter sets from their syntax elements.
#pragma once

#include <cstdint>
#include <optional>

#include "testing/video_bits.h"

namespace pomex::testing::videotest {

// Rates and sizes are coded as value and scale: the bit rate is (value + 1) << (6 + scale), so the
// defaults mean 64 bit/s, and the buffer size is (value + 1) << (4 + scale), here 16 bits.
struct HRDParams {
  uint64_t bit_rate_scale = 0;
  uint64_t cpb_size_scale = 0;
  uint64_t bit_rate_value_minus1 = 0;
  uint64_t cpb_size_value_minus1 = 0;
  bool cbr = false;
  uint64_t cpb_removal_delay_length_minus1 = 23;
  uint64_t dpb_output_delay_length_minus1 = 23;
  uint64_t time_offset_length = 24;
};

struct SPSParams {
  uint8_t profile_idc = 100;
  uint8_t constraints = 0;
  uint8_t level_idc = 41;
  uint64_t chroma_format_idc = 1;
  uint64_t bit_depth_luma_minus8 = 0;
  bool scaling_matrix = false;
  uint64_t log2_max_frame_num_minus4 = 0;
  uint64_t poc_type = 0;
  uint64_t max_num_ref_frames = 4;
  // Sizes count 16-pixel macroblocks less one: (119 + 1) * 16 = 1920 wide and (67 + 1) * 16 = 1088
  // high. In 4:2:0 frames a crop_bottom of 4 takes off 8 rows, leaving 1080. Without
  // frame_mbs_only each map unit covers two macroblock rows, so the same height needs 33.
  uint64_t width_mbs_minus1 = 119;
  uint64_t height_map_units_minus1 = 67;
  bool frame_mbs_only = true;
  bool mbaff = false;
  bool crop = false;
  uint64_t crop_left = 0, crop_right = 0, crop_top = 0, crop_bottom = 0;
  bool vui = false;
  std::optional<uint64_t> aspect_ratio_idc;
  uint64_t sar_width = 0, sar_height = 0;
  bool video_signal = false;
  uint64_t video_format = 5;
  bool full_range = false;
  bool colour_description = false;
  uint64_t primaries = 1, transfer = 1, matrix = 1;
  std::optional<uint64_t> chroma_loc;
  bool timing = false;
  // A frame lasts two ticks: 48000 / (2 * 1001) is about 23.976 frames a second.
  uint64_t num_units_in_tick = 1001, time_scale = 48000;
  bool fixed_frame_rate = false;
  std::optional<HRDParams> nal_hrd, vcl_hrd;
  bool pic_struct = false;
};

inline void WriteHRD(BitWriter& w, const HRDParams& h) {
  // The leading zero is a count less one: exactly one rate and size entry follows.
  w.UE(0).Bits(4, h.bit_rate_scale).Bits(4, h.cpb_size_scale);
  w.UE(h.bit_rate_value_minus1).UE(h.cpb_size_value_minus1).Flag(h.cbr);
  w.Bits(5, 23).Bits(5, h.cpb_removal_delay_length_minus1).Bits(5, h.dpb_output_delay_length_minus1).Bits(5, h.time_offset_length);
}

// The SPS RBSP (trailing bits included).
inline Bytes SPSRBSP(const SPSParams& p) {
  BitWriter w;
  w.Byte(p.profile_idc).Byte(p.constraints).Byte(p.level_idc).UE(0);
  switch (p.profile_idc) {
    case 100: case 110: case 122: case 244: case 44: case 83: case 86: case 118: case 128: case 134: case 138: case 139:
      // Only these profiles carry the chroma, depth and scaling fields. For others, such as 77,
      // the matching params have no effect.
      w.UE(p.chroma_format_idc);
      if (p.chroma_format_idc == 3) w.Flag(false);
      // One depth serves both luma and chroma.
      w.UE(p.bit_depth_luma_minus8).UE(p.bit_depth_luma_minus8).Flag(false).Flag(p.scaling_matrix);
      if (p.scaling_matrix) {
        // First list explicit (16 deltas of 1), the rest absent.
        w.Flag(true);
        // Scaling starts from 8, so the deltas give 9, 10 and so on up to 24. None reaches zero,
        // which would end the list early.
        for (int i = 0; i < 16; ++i) w.SE(1);
        // There are 8 lists, or 12 in 4:4:4; counting starts at 1 because the first is already
        // written.
        for (int i = 1; i < (p.chroma_format_idc == 3 ? 12 : 8); ++i) w.Flag(false);
      }
      break;
    default:
      break;
  }
  w.UE(p.log2_max_frame_num_minus4).UE(p.poc_type);
  // Gives picture order count's low part 2 + 4 = 6 bits.
  if (p.poc_type == 0) w.UE(2);
  w.UE(p.max_num_ref_frames).Flag(false).UE(p.width_mbs_minus1).UE(p.height_map_units_minus1);
  w.Flag(p.frame_mbs_only);
  if (!p.frame_mbs_only) w.Flag(p.mbaff);
  // The first flag, direct 8x8 inference, must be set for streams with field coding and is allowed
  // for the rest.
  w.Flag(true).Flag(p.crop);
  if (p.crop) w.UE(p.crop_left).UE(p.crop_right).UE(p.crop_top).UE(p.crop_bottom);
  w.Flag(p.vui);
  if (p.vui) {
    w.Flag(p.aspect_ratio_idc.has_value());
    if (p.aspect_ratio_idc) {
      w.Byte(static_cast<uint8_t>(*p.aspect_ratio_idc));
      // 255 means an explicit ratio, the only case where width and height are written.
      if (*p.aspect_ratio_idc == 255) w.Bits(16, p.sar_width).Bits(16, p.sar_height);
    }
    w.Flag(false);  // overscan
    w.Flag(p.video_signal);
    if (p.video_signal) {
      w.Bits(3, p.video_format).Flag(p.full_range).Flag(p.colour_description);
      if (p.colour_description) w.Byte(static_cast<uint8_t>(p.primaries)).Byte(static_cast<uint8_t>(p.transfer)).Byte(static_cast<uint8_t>(p.matrix));
    }
    w.Flag(p.chroma_loc.has_value());
    // Top and bottom fields get the same chroma location.
    if (p.chroma_loc) w.UE(*p.chroma_loc).UE(*p.chroma_loc);
    w.Flag(p.timing);
    if (p.timing) w.Bits(32, p.num_units_in_tick).Bits(32, p.time_scale).Flag(p.fixed_frame_rate);
    w.Flag(p.nal_hrd.has_value());
    if (p.nal_hrd) WriteHRD(w, *p.nal_hrd);
    w.Flag(p.vcl_hrd.has_value());
    if (p.vcl_hrd) WriteHRD(w, *p.vcl_hrd);
    // The low-delay flag exists only when at least one HRD was written; an extra bit here would
    // shift all that follows.
    if (p.nal_hrd || p.vcl_hrd) w.Flag(false);
    w.Flag(p.pic_struct);
    w.Flag(false);  // bitstream_restriction_flag
  }
  w.Trailing();
  return w.bytes();
}

// 0x67 is reference importance 3 with NAL type 7.
inline Bytes SPSNAL(const SPSParams& p) { return NAL({0x67}, SPSRBSP(p)); }

// Stops after the entropy coding flag, so it suits readers that need no later PPS field. Both ids
// are 0, matching SPSRBSP and SliceNAL.
inline Bytes PPSNAL(bool cabac) {
  BitWriter w;
  w.UE(0).UE(0).Flag(cabac).Trailing();
  return NAL({0x68}, w.bytes());
}

// A slice header start: first_mb_in_slice, slice_type, pps id, frame_num, field flags.
inline Bytes SliceNAL(uint8_t nal_type, uint64_t first_mb, uint64_t slice_type, bool field_pic = false, bool bottom = false,
                      bool frame_mbs_only = true, unsigned frame_num_bits = 4) {
  BitWriter w;
  // frame_num_bits must equal the SPS's log2_max_frame_num_minus4 + 4, and frame_mbs_only must
  // match too, or a reader takes the field flags from the wrong bits.
  w.UE(first_mb).UE(slice_type).UE(0).Bits(frame_num_bits, 0);
  if (!frame_mbs_only) {
    w.Flag(field_pic);
    if (field_pic) w.Flag(bottom);
  }
  w.Bits(16, 0xA5A5).Trailing();
  // nal_type must fit in five bits: 5 gives 0x65.
  return NAL({static_cast<uint8_t>(0x60 | nal_type)}, w.bytes());
}

inline Bytes AVCConfigRecord(const Bytes& sps, const Bytes& pps, uint8_t profile, uint8_t level, uint8_t length_size_minus1 = 3) {
  // The set bits above the length size and the SPS count are reserved ones: the default 3 gives
  // 0xFF, 4-byte lengths, and 0xE1 holds a count of 1.
  Bytes out = {1, profile, 0, level, static_cast<uint8_t>(0xFC | length_size_minus1), 0xE1};
  // Sizes are 16-bit big-endian, so a parameter set may have at most 65535 bytes.
  out.push_back(static_cast<uint8_t>(sps.size() >> 8));
  out.push_back(static_cast<uint8_t>(sps.size()));
  out.insert(out.end(), sps.begin(), sps.end());
  out.push_back(1);
  out.push_back(static_cast<uint8_t>(pps.size() >> 8));
  out.push_back(static_cast<uint8_t>(pps.size()));
  out.insert(out.end(), pps.begin(), pps.end());
  return out;
}

}  // namespace pomex::testing::videotest
