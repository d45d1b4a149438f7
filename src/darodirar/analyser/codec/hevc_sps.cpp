/*
 * Decodes an HEVC sequence parameter set into the h264SPSInfo record. parseHEVCSPS unwraps the NAL
 * unit and hands one bitReader through the helpers in syntax order. Fields have no fixed position,
 * so even unwanted ones must be consumed at their exact width or everything after them is misread.
 * A failed checked read before the VUI gives an empty result, whereas the VUI is read leniently
 * and keeps what it found.
 */
#include "darodirar/analyser/codec/hevc_sps.h"

#include <algorithm>

#include "darodirar/analyser/codec/video_names.h"

namespace pomex::darodirar::analyser {

namespace {

constexpr uint64_t kHEVCMaxShortTermRPS = 64;
constexpr size_t kHEVCNALHeaderBytes = 2;

// A fixed-width read that must succeed.
bool readHEVCBits(bitReader& br, uint8_t n, uint64_t& out) {
  // On failure out holds the end marker, so callers may use it only after a true result.
  out = br.readBitsValue(n);
  return out != kBitReaderEnd;
}
bool readHEVCUE(bitReader& br, uint64_t& out) {
  const bitReader::ueResult v = br.readUEWithOk();
  out = v.value;
  return v.ok;
}
// The end of the data reads as a clear flag, so optional parts behind it count as absent.
bool hevcFlag(bitReader& br) { return br.readBitsValue(1) == 1; }

}  // namespace

std::string hevcTierName(uint64_t tier_flag) { return tier_flag == 1 ? "High" : "Main"; }

std::string hevcChromaFormatName(uint64_t chroma_format_idc) {
  switch (chroma_format_idc) {
    case 0: return "4:0:0";
    case 1: return "4:2:0";
    case 2: return "4:2:2";
    case 3: return "4:4:4";
    // A value outside 0 to 3 gives an empty name rather than failing the whole set.
    default: return {};
  }
}

hevcProfileTierLevel readHEVCProfileTierLevel(bitReader& br, uint64_t max_sub_layers_minus1) {
  uint64_t v = 0, tier = 0, profile = 0, level = 0;
  // The general part is 2 + 1 + 5 + 32 + 48 + 8 = 96 bits, of which tier, profile and level are
  // kept.
  if (!readHEVCBits(br, 2, v) || !readHEVCBits(br, 1, tier) || !readHEVCBits(br, 5, profile) ||
      !readHEVCBits(br, 32, v) || !readHEVCBits(br, 48, v) || !readHEVCBits(br, 8, level)) {
    return {};
  }
  constexpr uint64_t kMaxSubLayers = 8;
  // The presence flags of all sub-layers come before the data of the first, so they have to be
  // remembered.
  std::vector<std::pair<bool, bool>> present;
  for (uint64_t i = 0; i < max_sub_layers_minus1 && i < kMaxSubLayers; ++i) {
    uint64_t p = 0, l = 0;
    if (!readHEVCBits(br, 1, p) || !readHEVCBits(br, 1, l)) return {};
    present.emplace_back(p == 1, l == 1);
  }
  if (max_sub_layers_minus1 > 0) {
    // Pads the flag pairs up to eight: with 2 sub-layers, two pairs were read above and six
    // reserved pairs are skipped here. With none there is no padding.
    for (uint64_t i = max_sub_layers_minus1; i < kMaxSubLayers; ++i) {
      if (!readHEVCBits(br, 2, v)) return {};
    }
  }
  for (const auto& [profile_present, level_present] : present) {
    if (profile_present) {
      // The same 88 bits as the general profile part, without the level, which has its own flag.
      for (uint8_t bits : {2, 1, 5, 32, 48}) {
        if (!readHEVCBits(br, bits, v)) return {};
      }
    }
    if (level_present && !readHEVCBits(br, 8, v)) return {};
  }
  return {static_cast<uint8_t>(profile), hevcTierName(tier), static_cast<uint8_t>(level), true};
}

bool skipHEVCScalingListData(bitReader& br) {
  for (int size_id = 0; size_id < 4; ++size_id) {
    // The largest size has only matrices 0 and 3, hence the step of 3.
    for (int matrix_id = 0; matrix_id < 6; matrix_id += size_id == 3 ? 3 : 1) {
      uint64_t mode = 0;
      if (!readHEVCBits(br, 1, mode)) return false;
      // The list is predicted, so a single delta stands in for the coefficients.
      if (mode == 0) {
        if (!br.readUEWithOk().ok) return false;
        continue;
      }
      // Gives 16 coefficients for size 0 and 64 for the others, as 256 and 1024 are capped.
      const int coef_num = std::min(64, 1 << (4 + 2 * size_id));
      // The two larger sizes code a separate DC value before the list.
      if (size_id > 1 && !br.readSEWithOk().ok) return false;
      for (int i = 0; i < coef_num; ++i) {
        if (!br.readSEWithOk().ok) return false;
      }
    }
  }
  return true;
}

hevcShortTermRPSResult skipHEVCShortTermRefPicSet(bitReader& br, uint64_t index,
                                                  const std::vector<hevcShortTermRPS>& sets) {
  uint64_t inter = 0;
  // The first set has nothing to be predicted from, so its prediction flag is not in the stream.
  if (index > 0 && !readHEVCBits(br, 1, inter)) return {};
  uint64_t v = 0;
  if (inter == 1) {
    if (!readHEVCBits(br, 1, v) || !readHEVCUE(br, v)) return {};
    // A predicted set has one entry more than its predecessor has pictures: 3 there means 4
    // entries here. An entry counts if it is used, or if its second flag is set. This is why the
    // caller must keep every earlier count.
    const int64_t previous = index - 1 < sets.size() ? sets[index - 1].numDeltaPocs : 0;
    int64_t count = 0;
    // Each entry takes at least one bit, so a damaged count ends with the data.
    for (int64_t j = 0; j <= previous; ++j) {
      uint64_t used = 0;
      if (!readHEVCBits(br, 1, used)) return {};
      if (used == 1) {
        ++count;
        continue;
      }
      if (!readHEVCBits(br, 1, v)) return {};
      if (v == 1) ++count;
    }
    return {count, true};
  }
  uint64_t negative = 0, positive = 0;
  if (!readHEVCUE(br, negative) || !readHEVCUE(br, positive)) return {};
  // With both counts below 2^63 their sum cannot wrap in 64 bits. A huge sum still ends when the
  // reads in the loop fail.
  if (static_cast<int64_t>(negative) < 0 || static_cast<int64_t>(positive) < 0) return {};
  for (uint64_t i = 0; i < negative + positive; ++i) {
    if (!readHEVCUE(br, v) || !readHEVCBits(br, 1, v)) return {};
  }
  return {static_cast<int64_t>(negative + positive), true};
}

hevcVUI parseHEVCVUI(bitReader& br) {
  constexpr uint64_t kExtendedSAR = 255;
  hevcVUI vui;
  if (hevcFlag(br)) {
    const uint64_t idc = br.readBitsValue(8);
    h264SAR sar = h264SARFromIDC(idc);
    // 255 means that width and height are written out. The upper bound also rejects the end
    // marker, and a zero on either side leaves the ratio unset.
    if (idc == kExtendedSAR) {
      const uint64_t w = br.readBitsValue(16);
      const uint64_t h = br.readBitsValue(16);
      sar = {static_cast<uint32_t>(w), static_cast<uint32_t>(h), w != 0 && h != 0 && w <= 0xFFFF && h <= 0xFFFF};
    }
    if (sar.ok) {
      vui.sarWidth = sar.width;
      vui.sarHeight = sar.height;
    }
  }
  if (hevcFlag(br)) br.readBitsValue(1);
  if (hevcFlag(br)) {
    br.readBitsValue(3);  // video_format
    vui.hasColorRange = true;
    vui.colorRange = hevcFlag(br) ? "Full" : "Limited";
    if (hevcFlag(br)) {
      vui.hasColorDescription = true;
      const uint64_t primaries = br.readBitsValue(8);
      const uint64_t transfer = br.readBitsValue(8);
      const uint64_t matrix = br.readBitsValue(8);
      vui.colorPrimaries = matroskaColorPrimariesName(primaries);
      vui.transferCharacteristics = matroskaTransferName(transfer);
      vui.matrixCoefficients = matroskaMatrixName(matrix);
      // Turns the end marker into 0 before narrowing, which would otherwise leave its low byte as
      // a code.
      auto code = [](uint64_t v) { return static_cast<uint8_t>(v == kBitReaderEnd ? 0 : v); };
      vui.colorPrimariesCode = code(primaries);
      vui.transferCode = code(transfer);
      vui.matrixCode = code(matrix);
    }
  }
  if (hevcFlag(br)) {
    // Only the top field's location is kept; the bottom one is read to move on.
    if (const bitReader::ueResult top = br.readUEWithOk(); top.ok) vui.chromaSampleLoc = static_cast<int64_t>(top.value);
    br.readUE();
  }
  br.readBitsValue(3);  // neutral_chroma_indication, field_seq, frame_field_info_present
  // The default display window is skipped and does not change the picture size.
  if (hevcFlag(br)) {
    for (int i = 0; i < 4; ++i) br.readUE();
  }
  if (hevcFlag(br)) {
    const uint64_t units = br.readBitsValue(32);
    const uint64_t scale = br.readBitsValue(32);
    // 24000 over 1001 gives about 23.976. The zero check also keeps the division valid.
    if (units != kBitReaderEnd && scale != kBitReaderEnd && units != 0 && scale != 0) {
      vui.frameRate = static_cast<double>(scale) / static_cast<double>(units);
    }
    if (hevcFlag(br)) br.readUE();
    // The fields behind them cannot be located without decoding them; the values gathered so far
    // are returned.
    if (hevcFlag(br)) return vui;  // the HRD parameters are not read
  }
  if (hevcFlag(br)) {
    br.readBitsValue(3);
    for (int i = 0; i < 5; ++i) br.readUE();
  }
  return vui;
}

h264SPSInfo parseHEVCSPS(std::span<const uint8_t> nal) {
  if (nal.size() <= kHEVCNALHeaderBytes) return {};
  const std::vector<uint8_t> rbsp = nalToRBSPWithHeader(nal, kHEVCNALHeaderBytes);
  if (rbsp.empty()) return {};
  bitReader br(rbsp);
  uint64_t v = 0, max_sub_layers = 0;
  if (!readHEVCBits(br, 4, v) || !readHEVCBits(br, 3, max_sub_layers) || !readHEVCBits(br, 1, v)) return {};
  const hevcProfileTierLevel ptl = readHEVCProfileTierLevel(br, max_sub_layers);
  if (!ptl.ok) return {};
  uint64_t chroma_format_idc = 0, width = 0, height = 0;
  if (!readHEVCUE(br, v) || !readHEVCUE(br, chroma_format_idc)) return {};
  if (chroma_format_idc == 3) br.readBitsValue(1);  // separate_colour_plane_flag
  if (!readHEVCUE(br, width) || !readHEVCUE(br, height)) return {};
  uint64_t left = 0, right = 0, top = 0, bottom = 0;
  if (hevcFlag(br)) {
    if (!readHEVCUE(br, left) || !readHEVCUE(br, right) || !readHEVCUE(br, top) || !readHEVCUE(br, bottom)) return {};
  }
  uint64_t luma_minus8 = 0, chroma_minus8 = 0, poc_lsb_minus4 = 0;
  if (!readHEVCUE(br, luma_minus8) || !readHEVCUE(br, chroma_minus8) || !readHEVCUE(br, poc_lsb_minus4)) return {};
  const bool ordering_all = hevcFlag(br);
  // With the flag clear only one round is coded: for max_sub_layers 2 that is one instead of
  // three.
  for (uint64_t i = ordering_all ? 0 : max_sub_layers; i <= max_sub_layers; ++i) {
    for (int j = 0; j < 3; ++j) {
      if (!readHEVCUE(br, v)) return {};
    }
  }
  for (int i = 0; i < 6; ++i) {
    if (!readHEVCUE(br, v)) return {};
  }
  // The second flag exists only if the first is set, so the short circuit also keeps the bit
  // position right.
  if (hevcFlag(br) && hevcFlag(br) && !skipHEVCScalingListData(br)) return {};
  if (!readHEVCBits(br, 1, v) || !readHEVCBits(br, 1, v)) return {};  // amp, sample adaptive offset
  if (hevcFlag(br)) {
    if (!readHEVCBits(br, 4, v) || !readHEVCBits(br, 4, v) || !readHEVCUE(br, v) || !readHEVCUE(br, v) ||
        !readHEVCBits(br, 1, v)) {
      return {};
    }
  }
  uint64_t rps_count = 0;
  // Bounds the loop and the vector before either depends on a coded number.
  if (!readHEVCUE(br, rps_count) || rps_count > kHEVCMaxShortTermRPS) return {};
  std::vector<hevcShortTermRPS> sets;
  for (uint64_t i = 0; i < rps_count; ++i) {
    const hevcShortTermRPSResult set = skipHEVCShortTermRefPicSet(br, i, sets);
    if (!set.ok) return {};
    // Appended in coded order, so that entry i - 1 is there when set i is predicted from it.
    sets.push_back({set.numDeltaPocs});
  }
  if (hevcFlag(br)) {
    uint64_t long_term = 0;
    if (!readHEVCUE(br, long_term) || static_cast<int64_t>(long_term) < 0) return {};
    // As the 8-bit count of the reader; each picture also takes a flag bit, so this ends with the data.
    const uint8_t lsb_bits = static_cast<uint8_t>(poc_lsb_minus4 + 4);
    // With poc_lsb_minus4 at 4, an entry is 8 bits and its flag.
    for (uint64_t i = 0; i < long_term; ++i) {
      if (!readHEVCBits(br, lsb_bits, v) || !readHEVCBits(br, 1, v)) return {};
    }
  }
  if (!readHEVCBits(br, 1, v) || !readHEVCBits(br, 1, v)) return {};
  hevcVUI vui;
  if (hevcFlag(br)) vui = parseHEVCVUI(br);

  h264SPSInfo sps;
  sps.ProfileID = ptl.profile;
  sps.LevelID = ptl.level;
  sps.HEVCTier = ptl.tier;
  sps.ChromaFormat = hevcChromaFormatName(chroma_format_idc);
  sps.BitDepth = static_cast<int64_t>(luma_minus8 + 8);
  sps.BitDepthChroma = static_cast<int64_t>(chroma_minus8 + 8);
  sps.ChromaFormatIDC = chroma_format_idc;
  sps.CodedWidth = width;
  sps.CodedHeight = height;
  // Crop offsets count chroma samples. For 4:2:0 a bottom offset of 4 removes 8 lines, turning
  // 1088 into 1080.
  const uint64_t sub_width = (chroma_format_idc == 1 || chroma_format_idc == 2) ? 2 : 1;
  const uint64_t sub_height = chroma_format_idc == 1 ? 2 : 1;
  const uint64_t crop_x = sub_width * (left + right);
  const uint64_t crop_y = sub_height * (top + bottom);
  // A crop as large as the picture is ignored, since the unsigned subtraction would wrap or leave
  // nothing.
  sps.Width = crop_x < width ? width - crop_x : width;
  sps.Height = crop_y < height ? height - crop_y : height;
  if (vui.sarWidth != 0 && vui.sarHeight != 0) {
    sps.SARWidth = vui.sarWidth;
    sps.SARHeight = vui.sarHeight;
    sps.HasSAR = true;
  }
  sps.ColorRange = vui.colorRange;
  sps.HasColorRange = vui.hasColorRange;
  sps.ColorPrimaries = vui.colorPrimaries;
  sps.TransferCharacteristics = vui.transferCharacteristics;
  sps.MatrixCoefficients = vui.matrixCoefficients;
  sps.HasColorDescription = vui.hasColorDescription;
  sps.ColorPrimariesCode = vui.colorPrimariesCode;
  sps.TransferCharacteristicsCode = vui.transferCode;
  sps.MatrixCoefficientsCode = vui.matrixCode;
  // A negative location means none was read.
  if (vui.chromaSampleLoc >= 0) {
    sps.HasChromaLoc = true;
    sps.ChromaSampleLoc = vui.chromaSampleLoc;
  }
  sps.FrameRate = vui.frameRate;
  return sps;
}

}  // namespace pomex::darodirar::analyser
