/*
 * Turns raw H.264 parameter sets into stream facts and then into labelled report fields.
 * parseAVCConfigDetails covers the whole path: it cuts the first SPS and first PPS out of the
 * record, hands them to parseH264SPS and parseH264PPSCabac, and gives the results to
 * buildH264Fields. The SPS parse goes on into the VUI and from there into up to two HRD blocks,
 * all on one bitReader, so elements must be read in stream order even when their value is dropped.
 * Cut data is not reported as an error: parseH264SPS still returns a record.
 */
#include "darodirar/analyser/codec/h264_sps.h"

#include <array>

#include "base/format.h"
#include "darodirar/analyser/codec/video_names.h"
#include "darodirar/analyser/report/display_format.h"

namespace pomex::darodirar::analyser {

namespace {

// Profiles whose SPS carries chroma_format_idc, bit depths and scaling matrices.
bool isHighProfile(uint64_t profile_idc) {
  // Wider than the names in mapAVCProfile: 118, for example, has no name there but must be listed
  // here, or parseH264SPS would take its chroma and bit depth codes for the fields that follow
  // them.
  switch (profile_idc) {
    case 44: case 83: case 86: case 100: case 110: case 118: case 122: case 128: case 134: case 138: case 139:
    case 244:
      return true;
    default:
      return false;
  }
}

std::string chromaFormatString(uint64_t idc) {
  switch (idc) {
    case 0: return "4:0:0";
    case 1: return "4:2:0";
    case 2: return "4:2:2";
    case 3: return "4:4:4";
    default: return {};
  }
}

std::string mapH264VideoFormat(int64_t video_format) {
  switch (video_format) {
    case 0: return "Component";
    case 1: return "PAL";
    case 2: return "NTSC";
    case 3: return "SECAM";
    case 4: return "MAC";
    default: return {};
  }
}

void appendH264ScanType(std::vector<Field>& fields, const h264SPSInfo& sps) {
  // False in the zero record, so a missing SPS is not reported as interlaced.
  if (!sps.HasScanType) return;
  const char* scan = sps.Progressive ? "Progressive" : (sps.MBAFF ? "MBAFF" : "Interlaced");
  fields.push_back({"Scan type", scan});
  if (sps.MBAFF) fields.push_back({"Scan order", "TFF"});
}

// Tests for exactly 1, so kBitReaderEnd counts as a clear flag and the optional blocks behind it
// are skipped once the data has ended.
bool h264ReadFlag(bitReader& br) { return br.readBitsValue(1) == 1; }

// The fixed 32-bit VUI timing words; nullopt when the data ended.
std::optional<uint64_t> h264ReadWord32(bitReader& br) {
  const uint64_t v = br.readBitsValue(32);
  if (v == kBitReaderEnd) return std::nullopt;
  return v;
}

// NAL takes precedence: VCL supplies the bit rate and the general buffer size only where NAL gave
// none, while BufferSizeVCL is kept either way. With NAL at 40000000 bit/s and 30000000 bits and
// VCL at 20000000 and 25000000, BitRate is 40000000, BufferSize 30000000 and BufferSizeVCL
// 25000000.
void mergeH264HRD(h264SPSInfo& sps, bool nal_present, const h264HRD& nal, bool vcl_present, const h264HRD& vcl) {
  if (nal_present && nal.ok) {
    if (nal.bitRate > 0) {
      sps.BitRate = nal.bitRate;
      sps.HasBitRate = sps.HasBitRateCBR = true;
      sps.BitRateCBR = nal.cbr;
    }
    if (nal.cpbSize > 0) {
      sps.BufferSizeNAL = nal.cpbSize;
      sps.HasBufferSizeNAL = true;
    }
    sps.BufferSize = sps.BufferSizeNAL;
    sps.HasBufferSize = sps.HasBufferSizeNAL;
  }
  if (vcl_present && vcl.ok) {
    if (!sps.HasBitRate && vcl.bitRate > 0) {
      sps.BitRate = vcl.bitRate;
      sps.HasBitRate = sps.HasBitRateCBR = true;
      sps.BitRateCBR = vcl.cbr;
    }
    if (vcl.cpbSize > 0) {
      sps.BufferSizeVCL = vcl.cpbSize;
      sps.HasBufferSizeVCL = true;
      if (!sps.HasBufferSizeNAL) {
        sps.BufferSize = vcl.cpbSize;
        sps.HasBufferSize = true;
      }
    }
  }
  const h264HRD* lengths = nal_present ? &nal : (vcl_present ? &vcl : nullptr);
  if (lengths != nullptr) {
    sps.CpbRemovalDelayLength = lengths->cpbRemovalDelayLength;
    sps.DpbOutputDelayLength = lengths->dpbOutputDelayLength;
    sps.TimeOffsetLength = lengths->timeOffsetLength;
  }
}

// The reader must stand just behind vui_parameters_present_flag. The bits of an optional part have
// to be consumed in full even when unused, since a skipped read would shift the parts after it.
void parseH264VUI(bitReader& br, h264SPSInfo& sps) {
  constexpr uint64_t kExtendedSAR = 255;
  if (h264ReadFlag(br)) {
    const uint64_t idc = br.readBitsValue(8);
    if (idc == kExtendedSAR) {
      const uint64_t w = br.readBitsValue(16);
      const uint64_t h = br.readBitsValue(16);
      // A zero side or cut data leaves the 1:1 set by parseH264SPS, with HasSAR still false.
      if (w != kBitReaderEnd && h != kBitReaderEnd && w != 0 && h != 0) {
        sps.SARWidth = static_cast<uint32_t>(w);
        sps.SARHeight = static_cast<uint32_t>(h);
        sps.HasSAR = true;
      }
    } else if (const h264SAR sar = h264SARFromIDC(idc); sar.ok) {
      sps.SARWidth = sar.width;
      sps.SARHeight = sar.height;
      sps.HasSAR = true;
    }
  }
  if (h264ReadFlag(br)) br.readBitsValue(1);  // overscan_appropriate_flag
  if (h264ReadFlag(br)) {
    sps.HasVideoFmt = sps.HasColorRange = true;
    sps.VideoFormat = static_cast<int64_t>(br.readBitsValue(3));
    sps.ColorRange = h264ReadFlag(br) ? "Full" : "Limited";
    if (h264ReadFlag(br)) {
      sps.HasColorDescription = true;
      sps.ColorPrimaries = matroskaColorPrimariesName(br.readBitsValue(8));
      sps.TransferCharacteristics = matroskaTransferName(br.readBitsValue(8));
      sps.MatrixCoefficients = matroskaMatrixName(br.readBitsValue(8));
    }
  }
  if (h264ReadFlag(br)) {
    sps.HasChromaLoc = true;
    sps.ChromaSampleLoc = static_cast<int64_t>(br.readUE());
    br.readUE();  // chroma_sample_loc_type_bottom_field
  }
  if (h264ReadFlag(br)) {
    sps.HasFixedFrameRate = true;
    const std::optional<uint64_t> units = h264ReadWord32(br);
    const std::optional<uint64_t> scale = h264ReadWord32(br);
    sps.FixedFrameRate = h264ReadFlag(br);
    // The tick counts fields, two per frame, hence the factor 2: a scale of 48000 with 1001 units
    // gives 48000 / 2002, about 23.976. Zero units or a cut word leave FrameRate at 0, although
    // HasFixedFrameRate is set already.
    if (units && scale && *units != 0) sps.FrameRate = static_cast<double>(*scale) / (static_cast<double>(*units) * 2);
  }
  const bool nal_present = h264ReadFlag(br);
  h264HRD nal;
  if (nal_present) nal = parseH264HRD(br);
  const bool vcl_present = h264ReadFlag(br);
  h264HRD vcl;
  if (vcl_present) vcl = parseH264HRD(br);
  mergeH264HRD(sps, nal_present, nal, vcl_present, vcl);
  if (nal_present || vcl_present) {
    // This bit exists only behind at least one HRD; reading it without one would consume
    // pic_struct_present_flag instead.
    br.readBitsValue(1);  // low_delay_hrd_flag
    sps.CpbDpbDelaysPresent = true;
  }
  sps.PicStructPresent = h264ReadFlag(br);
}

}  // namespace

std::string mapAVCProfile(uint64_t profile_idc) {
  switch (profile_idc) {
    case 66: return "Baseline";
    case 77: return "Main";
    case 88: return "Extended";
    case 100: return "High";
    case 110: return "High 10";
    case 122: return "High 4:2:2";
    case 244: return "High 4:4:4 Predictive";
    default: return {};
  }
}

h264SAR h264SARFromIDC(uint64_t idc) {
  static constexpr std::array<std::array<uint32_t, 2>, 16> kSAR = {{{1, 1},   {12, 11}, {10, 11}, {16, 11},
                                                                   {40, 33}, {24, 11}, {20, 11}, {32, 11},
                                                                   {80, 33}, {18, 11}, {15, 11}, {64, 33},
                                                                   {160, 99}, {4, 3},  {3, 2},   {2, 1}}};
  // Codes are one-based, so 14 reads kSAR[13], which is 4:3. Code 0, the extended code 255 and
  // others outside the table return ok false.
  if (idc < 1 || idc > kSAR.size()) return {};
  return {kSAR[idc - 1][0], kSAR[idc - 1][1], true};
}

h264SAR nonSquareSAR(const h264SPSInfo& sps) {
  if (!sps.HasSAR || sps.SARWidth == 0 || sps.SARHeight == 0 || sps.SARWidth == sps.SARHeight) return {};
  return {sps.SARWidth, sps.SARHeight, true};
}

h264HRD parseH264HRD(bitReader& br) {
  const bitReader::ueResult cpb_cnt = br.readUEWithOk();
  if (!cpb_cnt.ok) return {};
  const uint64_t bit_rate_scale = br.readBitsValue(4);
  const uint64_t cpb_size_scale = br.readBitsValue(4);
  if (bit_rate_scale == kBitReaderEnd || cpb_size_scale == kBitReaderEnd) return {};
  uint64_t rate_value = 0;
  uint64_t size_value = 0;
  bool cbr = false;
  // Each CPB takes at least three bits, so a damaged count ends with the data.
  for (uint64_t i = 0;; ++i) {
    const bitReader::ueResult rate = br.readUEWithOk();
    const bitReader::ueResult size = br.readUEWithOk();
    const uint64_t flag = br.readBitsValue(1);
    if (!rate.ok || !size.ok || flag == kBitReaderEnd) return {};
    if (i == 0) {
      rate_value = rate.value;
      size_value = size.value;
      cbr = flag == 1;
    }
    // The stored count is one less than the number of entries, so 0 still reads one; testing here
    // needs no count + 1 that could overflow.
    if (i == cpb_cnt.value) break;
  }
  std::array<uint64_t, 4> lengths{};
  for (uint64_t& length : lengths) {
    length = br.readBitsValue(5);
    if (length == kBitReaderEnd) return {};
  }
  // The stored value is one less than the real one: 624999 with scale 0 gives 625000 << 6, which
  // is 40000000 bit/s. Sizes start from a shift of 4, so 1874999 gives 1875000 << 4, or 30000000
  // bits.
  auto scaled = [](uint64_t value_minus1, uint64_t shift) -> int64_t {
    if (shift >= 64) return 0;
    return static_cast<int64_t>((value_minus1 + 1) << shift);
  };
  h264HRD out;
  out.bitRate = scaled(rate_value, 6 + bit_rate_scale);
  out.cpbSize = scaled(size_value, 4 + cpb_size_scale);
  // A shift into the sign bit shows as a negative number and rejects the block.
  if (out.bitRate < 0 || out.cpbSize < 0) return {};
  out.cbr = cbr;
  out.cpbRemovalDelayLength = static_cast<int64_t>(lengths[1]) + 1;
  out.dpbOutputDelayLength = static_cast<int64_t>(lengths[2]) + 1;
  out.timeOffsetLength = static_cast<int64_t>(lengths[3]);
  out.ok = true;
  return out;
}

h264SPSInfo parseH264SPS(std::span<const uint8_t> nal) {
  const std::vector<uint8_t> rbsp = nalToRBSP(nal);
  bitReader br(rbsp);
  h264SPSInfo sps;
  // Set before any read, so even a cut SPS gives a scan type, unlike the zero record of a missing
  // one.
  sps.HasScanType = true;
  sps.SARWidth = sps.SARHeight = 1;
  // The first byte read is already the profile, so nalToRBSP has dropped the NAL header byte.
  const uint64_t profile_idc = br.readBitsValue(8) & 0xFF;
  sps.ProfileID = static_cast<uint8_t>(profile_idc);
  sps.ConstraintFlags = static_cast<uint8_t>(br.readBitsValue(8) & 0xFF);
  sps.LevelID = static_cast<uint8_t>(br.readBitsValue(8) & 0xFF);
  br.readUE();  // seq_parameter_set_id
  uint64_t chroma_format_idc = 1;
  sps.BitDepth = 8;
  if (isHighProfile(profile_idc)) {
    chroma_format_idc = br.readUE();
    if (chroma_format_idc == 3) sps.SeparateColourPlane = h264ReadFlag(br);
    if (const bitReader::ueResult depth = br.readUEWithOk(); depth.ok) {
      sps.BitDepth = static_cast<int64_t>(depth.value) + 8;
    }
    br.readUE();          // bit_depth_chroma_minus8
    br.readBitsValue(1);  // qpprime_y_zero_transform_bypass_flag
    if (h264ReadFlag(br)) {
      // 4:4:4 has six 8x8 lists instead of two, hence 12 flags in place of 8. The first six lists
      // are 4x4 with 16 entries, the rest 8x8 with 64.
      const int lists = chroma_format_idc == 3 ? 12 : 8;
      for (int i = 0; i < lists; ++i) {
        if (h264ReadFlag(br)) skipScalingList(br, i < 6 ? 16 : 64);
      }
    }
  }
  sps.ChromaFormat = chromaFormatString(chroma_format_idc);
  sps.Log2MaxFrameNumMinus4 = static_cast<int64_t>(br.readUE());
  const uint64_t poc_type = br.readUE();
  if (poc_type == 0) {
    br.readUE();  // log2_max_pic_order_cnt_lsb_minus4
  } else if (poc_type == 1) {
    br.readBitsValue(1);
    br.readSE();
    br.readSE();
    const uint64_t cycle = br.readUE();
    // The count comes from the stream and may be huge, so the loop stops with the data as well.
    for (uint64_t i = 0; i < cycle && !br.exhausted(); ++i) br.readSE();
  }
  sps.RefFrames = static_cast<int64_t>(br.readUE());
  br.readBitsValue(1);  // gaps_in_frame_num_value_allowed_flag
  const uint64_t width_mbs_minus1 = br.readUE();
  const uint64_t height_units_minus1 = br.readUE();
  const uint64_t frame_mbs_only = br.readBitsValue(1);
  if (frame_mbs_only == 0) sps.MBAFF = h264ReadFlag(br);
  sps.Progressive = sps.FrameMbsOnly = frame_mbs_only == 1;
  br.readBitsValue(1);  // direct_8x8_inference_flag
  uint64_t crop_left = 0, crop_right = 0, crop_top = 0, crop_bottom = 0;
  if (h264ReadFlag(br)) {
    crop_left = br.readUE();
    crop_right = br.readUE();
    crop_top = br.readUE();
    crop_bottom = br.readUE();
  }
  sps.CodedWidth = (width_mbs_minus1 + 1) * 16;
  // A height unit is one macroblock row of 16 lines, or a pair of rows when field coding is
  // allowed: 67 gives 68 * 16 = 1088 and 33 gives 34 * 32 = 1088. The test against 0 puts
  // kBitReaderEnd on the 16 side.
  sps.CodedHeight = (height_units_minus1 + 1) * (frame_mbs_only != 0 ? 16 : 32);
  // Crop offsets count chroma-sized steps, doubled vertically for field coding: with 4:2:0 a
  // bottom offset of 4 removes 4 * 2 = 8 lines from a progressive 1088, leaving 1080, and an
  // interlaced SPS gets there with an offset of 2 and a unit of 4.
  const uint64_t crop_unit_x = (chroma_format_idc == 1 || chroma_format_idc == 2) ? 2 : 1;
  const uint64_t crop_unit_y = (chroma_format_idc == 1 ? 2 : 1) * (frame_mbs_only == 1 ? 1 : 2);
  const uint64_t crop_x = crop_unit_x * (crop_left + crop_right);
  const uint64_t crop_y = crop_unit_y * (crop_top + crop_bottom);
  // A crop as large as the picture is ignored; the subtraction would otherwise give 0 or wrap
  // around in unsigned arithmetic.
  sps.Width = sps.CodedWidth > crop_x ? sps.CodedWidth - crop_x : sps.CodedWidth;
  sps.Height = sps.CodedHeight > crop_y ? sps.CodedHeight - crop_y : sps.CodedHeight;
  if (h264ReadFlag(br)) parseH264VUI(br, sps);
  return sps;
}

h264CabacResult parseH264PPSCabac(std::span<const uint8_t> nal) {
  const std::vector<uint8_t> rbsp = nalToRBSP(nal);
  bitReader br(rbsp);
  br.readUE();  // pic_parameter_set_id
  br.readUE();  // seq_parameter_set_id
  // entropy_coding_mode_flag follows the two ids directly. A PPS cut before it reads as CABAC off,
  // still with ok true.
  return {h264ReadFlag(br), true};
}

std::vector<Field> buildH264Fields(const std::string& profile, const std::string& level, std::optional<bool> cabac,
                                   bool include_colour, bool scan_first, const h264SPSInfo& sps) {
  constexpr uint8_t kConstraintSet4 = 0x08;
  std::vector<Field> fields;
  if (!profile.empty()) {
    std::string name = profile;
    // constraint_set4_flag changes the field text only; the profile passed in, and so
    // avcConfigDetails::profile, stays "High".
    if (name == "High" && (sps.ConstraintFlags & kConstraintSet4) != 0) name = "Progressive High";
    fields.push_back({"Format profile", level.empty() ? name : Sprintf("%s@%s", name, level)});
  }
  if (!sps.ChromaFormat.empty()) {
    fields.push_back({"Color space", "YUV"});
    fields.push_back({"Chroma subsampling", sps.ChromaFormat});
    if (sps.HasChromaLoc) fields.push_back({"Chroma subsampling position", Sprintf("Type %d", sps.ChromaSampleLoc)});
  }
  if (sps.BitDepth > 0) fields.push_back({"Bit depth", formatBitDepth(static_cast<uint8_t>(sps.BitDepth))});
  if (scan_first) appendH264ScanType(fields, sps);
  if (sps.HasVideoFmt) {
    if (std::string standard = mapH264VideoFormat(sps.VideoFormat); !standard.empty()) {
      fields.push_back({"Standard", standard});
    }
  }
  if (sps.HasColorRange) fields.push_back({"Color range", sps.ColorRange});
  if (include_colour && sps.HasColorDescription) {
    if (!sps.ColorPrimaries.empty()) fields.push_back({"Color primaries", sps.ColorPrimaries});
    if (!sps.TransferCharacteristics.empty()) fields.push_back({"Transfer characteristics", sps.TransferCharacteristics});
    if (!sps.MatrixCoefficients.empty()) fields.push_back({"Matrix coefficients", sps.MatrixCoefficients});
  }
  if (!scan_first) appendH264ScanType(fields, sps);
  if (sps.RefFrames > 0) fields.push_back({"Format settings, Reference frames", Sprintf("%d frames", sps.RefFrames)});
  // nullopt drops both settings fields, the reference frame summary included.
  if (cabac) {
    fields.push_back({"Format settings, CABAC", *cabac ? "Yes" : "No"});
    // CABAC off without reference frames has nothing to say.
    if (*cabac && sps.RefFrames > 0) {
      fields.push_back({"Format settings", Sprintf("CABAC / %d Ref Frames", sps.RefFrames)});
    } else if (sps.RefFrames > 0) {
      fields.push_back({"Format settings", Sprintf("%d Ref Frames", sps.RefFrames)});
    } else if (*cabac) {
      fields.push_back({"Format settings", "CABAC"});
    }
  }
  return fields;
}

avcConfigDetails parseAVCConfigDetails(std::span<const uint8_t> record) {
  constexpr size_t kMinRecord = 7;
  constexpr uint8_t kConstraintSet1 = 0x40;
  avcConfigDetails out;
  if (record.size() < kMinRecord) return out;
  static constexpr std::array<uint8_t, 4> kStartCode = {0, 0, 0, 1};
  out.profile = mapAVCProfile(record[1]);
  const std::string level = formatAVCLevel(record[3]);
  const size_t sps_count = record[5] & 0x1F;
  if (sps_count != 0 && record.size() >= 8) {
    // Lengths are two bytes, high byte first. An entry that is empty or runs past the record is
    // left out, and out.sps then stays the zero record.
    const size_t len = size_t{record[6]} << 8 | record[7];
    if (len > 0 && 8 + len <= record.size()) {
      const auto nal = record.subspan(8, len);
      out.sps = parseH264SPS(nal);
      out.config.parameterSets.assign(kStartCode.begin(), kStartCode.end());
      out.config.parameterSets.insert(out.config.parameterSets.end(), nal.begin(), nal.end());
    }
  }
  // The PPS count follows the last SPS entry.
  size_t off = 6;
  // Steps over the SPS entries, the unparsed ones too: from 6, two entries of n bytes lead to 6 +
  // 2 * (2 + n). A length that overshoots leaves off beyond the record, which ends the loop and
  // makes the PPS step below fail its first test.
  for (size_t i = 0; i < sps_count && off <= record.size(); ++i) {
    if (off + 2 > record.size()) {
      off = record.size();
      break;
    }
    off += 2 + (size_t{record[off]} << 8 | record[off + 1]);
  }
  if (off < record.size() && record[off] != 0 && off + 3 <= record.size()) {
    const size_t len = size_t{record[off + 1]} << 8 | record[off + 2];
    if (len > 0 && off + 3 + len <= record.size()) {
      const auto nal = record.subspan(off + 3, len);
      out.config.parameterSets.insert(out.config.parameterSets.end(), kStartCode.begin(), kStartCode.end());
      out.config.parameterSets.insert(out.config.parameterSets.end(), nal.begin(), nal.end());
      out.config.cabac = parseH264PPSCabac(nal).cabac;
    }
  }
  // The flag is taken from the parsed SPS, not from record[2], so without an SPS the name stays
  // "Baseline". This has to come before buildH264Fields, which writes the profile into the report.
  if (out.profile == "Baseline" && (out.sps.ConstraintFlags & kConstraintSet1) != 0) out.profile = "Constrained Baseline";
  out.fields = buildH264Fields(out.profile, level, out.config.cabac, true, false, out.sps);
  out.config.profile = out.profile;
  out.config.level = level;
  // The low two bits hold the size minus one: 0xFF gives 3 + 1 = 4.
  out.config.nalLengthSize = (record[4] & 3) + 1;
  return out;
}

}  // namespace pomex::darodirar::analyser
