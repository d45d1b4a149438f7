/*
 * Turns an HEVC decoder configuration record or an Annex B buffer into report fields and parsed
 * facts. For a record, the fixed header gives the profile, tier, level, chroma format and bit
 * depth, and walkHVCCArrays steps through the unit arrays behind it to find an SPS or SEI units.
 * An Annex B buffer has no such header, so its fields come from the first SPS with a picture size.
 * parseHEVCConfig does not gather SEI facts; a caller that wants them passes the same record to
 * parseHEVCConfigSEI.
 */
#include "darodirar/analyser/codec/hevc_config.h"

#include <cmath>

#include "base/format.h"
#include "darodirar/analyser/codec/h264_annexb.h"
#include "darodirar/analyser/codec/hevc_sps.h"
#include "darodirar/analyser/report/display_format.h"

namespace pomex::darodirar::analyser {

namespace {

// The last header byte, at offset 22, is the number of arrays, so the first array starts at 23.
constexpr size_t kHVCCHeaderBytes = 23;
constexpr uint8_t kHEVCSPSType = 33;
// The level is stored as thirty times its number: 153 / 30 = 5.1.
constexpr double kHEVCLevelScale = 30;

// Calls visit(array type, unit) for each unit of the record's arrays until it returns false; a
// damaged array ends the walk.
template <class Visitor>
void walkHVCCArrays(std::span<const uint8_t> record, Visitor&& visit) {
  if (record.size() < kHVCCHeaderBytes) return;
  const size_t arrays = record[22];
  size_t off = kHVCCHeaderBytes;
  for (size_t a = 0; a < arrays; ++a) {
    // off never passes record.size(), because each advance is checked first; the unsigned
    // subtraction therefore cannot wrap.
    if (record.size() - off < 3) return;
    // The two bits above the type are flags: 0xA1 & 0x3F is 33.
    const uint8_t type = record[off] & 0x3F;
    const size_t count = size_t{record[off + 1]} << 8 | record[off + 2];
    off += 3;
    for (size_t u = 0; u < count; ++u) {
      if (record.size() - off < 2) return;
      const size_t len = size_t{record[off]} << 8 | record[off + 1];
      off += 2;
      // With a bad length the start of the next unit is unknown, so the whole walk ends, not just
      // this array. Units visited before it keep their effect.
      if (len == 0 || len > record.size() - off) return;
      if (!visit(type, record.subspan(off, len))) return;
      off += len;
    }
  }
}

std::string hevcFormatProfile(const std::string& name, const std::string& level) {
  return level.empty() ? name : Sprintf("%s@L%s", name, level);
}

}  // namespace

std::string hevcProfileName(uint64_t general_profile_idc) {
  switch (general_profile_idc) {
    case 1: return "Main";
    case 2: return "Main 10";
    case 3: return "Main Still";
    case 4: return "Range Extensions";
    case 5: return "High Throughput";
    default: return {};
  }
}

std::string hevcLevelName(uint64_t general_level_idc) {
  if (general_level_idc == 0) return {};
  const double level = static_cast<double>(general_level_idc) / kHEVCLevelScale;
  if (level == std::floor(level)) return Sprintf("%.0f", level);
  // One decimal is kept for a level that is not whole, so 31 / 30 gives "1.0" where 30 gives "1".
  return Sprintf("%.1f", level);
}

// The result is a view into record and is valid only as long as that buffer.
std::optional<std::span<const uint8_t>> findHEVCSPSInConfig(std::span<const uint8_t> record) {
  std::optional<std::span<const uint8_t>> out;
  walkHVCCArrays(record, [&](uint8_t type, std::span<const uint8_t> unit) {
    if (type != kHEVCSPSType) return true;
    out = unit;
    return false;
  });
  return out;
}

void parseHEVCConfigSEI(std::span<const uint8_t> record, hevcHDRInfo* info) {
  constexpr uint8_t kPrefixSEIType = 39;
  constexpr uint8_t kSuffixSEIType = 40;
  if (info == nullptr) return;
  walkHVCCArrays(record, [&](uint8_t type, std::span<const uint8_t> unit) {
    // The array type picks the unit, then parseHEVCNAL checks the type in the unit's own header,
    // so both must say SEI.
    if (type == kPrefixSEIType || type == kSuffixSEIType) parseHEVCNAL(unit, info);
    return true;
  });
}

hevcConfig parseHEVCConfig(std::span<const uint8_t> record) {
  hevcConfig out;
  if (record.size() < kHVCCHeaderBytes) return out;
  hevcConfigInfo& info = out.info;
  // Byte 1 holds the tier in bit 5 and the profile in the low five bits: 0x22 is tier 1, profile
  // 2.
  info.profile = hevcProfileName(record[1] & 0x1F);
  info.tier = hevcTierName((record[1] >> 5) & 1);
  info.level = hevcLevelName(record[12]);
  info.chromaFormat = hevcChromaFormatName(record[16] & 3);
  // The depth is stored less 8, so 2 means 10 bits. The NAL length size below is likewise stored
  // less 1.
  info.bitDepth = static_cast<uint8_t>((record[17] & 7) + 8);
  info.nalLengthSize = (record[21] & 3) + 1;
  if (const auto sps = findHEVCSPSInConfig(record)) info.sps = parseHEVCSPS(*sps);
  // A profile without a name drops this field, and the level goes with it; info.level still holds
  // it.
  if (!info.profile.empty()) out.fields.push_back({"Format profile", hevcFormatProfile(info.profile, info.level)});
  out.fields.push_back({"Format tier", info.tier});
  out.fields.push_back({"Chroma subsampling", info.chromaFormat});
  if (info.sps.HasChromaLoc) {
    out.fields.push_back({"Chroma subsampling position", Sprintf("Type %d", info.sps.ChromaSampleLoc)});
  }
  out.fields.push_back({"Bit depth", formatBitDepth(info.bitDepth)});
  out.profile = info.profile;
  return out;
}

// Members left empty or zero give no field, so a partly filled SPS yields a shorter list. The
// chroma position appears only beside a chroma format.
std::vector<Field> buildHEVCFieldsFromSPS(const h264SPSInfo& sps) {
  std::vector<Field> fields;
  if (const std::string name = hevcProfileName(sps.ProfileID); !name.empty()) {
    fields.push_back({"Format profile", hevcFormatProfile(name, hevcLevelName(sps.LevelID))});
  }
  if (!sps.HEVCTier.empty()) fields.push_back({"Format tier", sps.HEVCTier});
  if (!sps.ChromaFormat.empty()) {
    fields.push_back({"Color space", "YUV"});
    fields.push_back({"Chroma subsampling", sps.ChromaFormat});
    if (sps.HasChromaLoc) fields.push_back({"Chroma subsampling position", Sprintf("Type %d", sps.ChromaSampleLoc)});
  }
  if (sps.BitDepth > 0) fields.push_back({"Bit depth", formatBitDepth(static_cast<uint8_t>(sps.BitDepth))});
  return fields;
}

hevcAnnexBMeta parseHEVCAnnexBMeta(std::span<const uint8_t> data) {
  constexpr size_t kMinUnit = 3;
  hevcAnnexBMeta out;
  // A length size of 0 selects the Annex B scan. It runs before the SPS search so that the SEI
  // facts are there whichever return is taken.
  parseHEVCSampleHDR(data, 0, &out.hdr);
  int64_t pos = 0;
  annexBStartCode sc = findAnnexBStartCode(data, pos);
  while (sc.index >= 0) {
    const int64_t begin = sc.index + sc.length;
    const annexBStartCode next = findAnnexBStartCode(data, begin);
    const int64_t end = next.index < 0 ? static_cast<int64_t>(data.size()) : next.index;
    if (end - begin >= static_cast<int64_t>(kMinUnit)) {
      const auto unit = data.subspan(static_cast<size_t>(begin), static_cast<size_t>(end - begin));
      if (((unit[0] >> 1) & 0x3F) == kHEVCSPSType) {
        h264SPSInfo sps = parseHEVCSPS(unit);
        // An SPS without a picture size counts as not decoded, and the search goes on to later
        // units.
        if (sps.Width != 0 && sps.Height != 0) {
          // The fields must be built before sps is moved from.
          out.fields = buildHEVCFieldsFromSPS(sps);
          out.sps = std::move(sps);
          out.found = true;
          return out;
        }
      }
    }
    sc = next;
  }
  return out;
}

}  // namespace pomex::darodirar::analyser
