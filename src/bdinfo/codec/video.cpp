#include <cmath>
#include <cstdio>
#include <vector>

#include "bdinfo/codec/codec.h"
#include "darodirar/analyser/codec/bit_reader.h"
#include "darodirar/analyser/codec/h264_annexb.h"
#include "darodirar/analyser/codec/h264_sps.h"
#include "darodirar/analyser/codec/hevc_sps.h"
#include "darodirar/analyser/codec/sei_messages.h"
#include "darodirar/analyser/codec/vc1_sequence.h"
#include "darodirar/analyser/codec/video_names.h"
#include "darodirar/bytes/rbsp.h"

namespace pomex::bdinfo {

namespace da = darodirar::analyser;

namespace {

const char* avcProfileName(int idc) {
  switch (idc) {
    case 66:
      return "Baseline Profile";
    case 77:
      return "Main Profile";
    case 88:
      return "Extended Profile";
    case 100:
      return "High Profile";
    case 110:
      return "High 10 Profile";
    case 122:
      return "High 4:2:2 Profile";
    case 144:
      return "High 4:4:4 Profile";
    default:
      return "Unknown Profile";
  }
}

// The disc report's wording of the colour code points.
namespace h273 = da::h273;
constexpr da::colourCodeName kPrimariesNames[] = {
    {h273::kPrimariesBT709, "BT.709"},         {h273::kPrimariesBT470M, "BT.470 System M"},
    {h273::kPrimariesBT470BG, "BT.601 PAL"},   {h273::kPrimariesSMPTE170M, "BT.601 NTSC"},
    {h273::kPrimariesSMPTE240M, "SMPTE 240M"}, {h273::kPrimariesFilm, "Generic film"},
    {h273::kPrimariesBT2020, "BT.2020"},       {h273::kPrimariesSMPTE428, "XYZ"},
    {h273::kPrimariesSMPTE431, "DCI P3"},      {h273::kPrimariesSMPTE432, "Display P3"},
    {h273::kPrimariesEBU3213, "EBU Tech 3213"}};
constexpr da::colourCodeName kTransferNames[] = {{h273::kTransferBT709, "BT.709"},
                                                 {h273::kTransferBT470M, "BT.470 System M"},
                                                 {h273::kTransferBT470BG, "BT.470 System B/G"},
                                                 {h273::kTransferSMPTE170M, "BT.601"},
                                                 {h273::kTransferSMPTE240M, "SMPTE 240M"},
                                                 {h273::kTransferLinear, "Linear"},
                                                 {h273::kTransferLog, "Logarithmic (100:1)"},
                                                 {h273::kTransferLogSqrt, "Logarithmic (316.22777:1)"},
                                                 {h273::kTransferIEC61966_2_4, "xvYCC"},
                                                 {h273::kTransferBT1361, "BT.1361"},
                                                 {h273::kTransferIEC61966_2_1, "sRGB/sYCC"},
                                                 {h273::kTransferBT2020_10, "BT.2020 (10-bit)"},
                                                 {h273::kTransferBT2020_12, "BT.2020 (12-bit)"},
                                                 {h273::kTransferPQ, "PQ"},
                                                 {h273::kTransferSMPTE428, "SMPTE 428M"},
                                                 {h273::kTransferHLG, "HLG"}};
constexpr da::colourCodeName kMatrixNames[] = {{h273::kMatrixIdentity, "Identity"},
                                               {h273::kMatrixBT709, "BT.709"},
                                               {h273::kMatrixFCC, "FCC 73.682"},
                                               {h273::kMatrixBT470BG, "BT.470 System B/G"},
                                               {h273::kMatrixSMPTE170M, "BT.601"},
                                               {h273::kMatrixSMPTE240M, "SMPTE 240M"},
                                               {h273::kMatrixYCgCo, "YCgCo"},
                                               {h273::kMatrixBT2020NCL, "BT.2020 non-constant"},
                                               {h273::kMatrixBT2020CL, "BT.2020 constant"},
                                               {h273::kMatrixSMPTE2085, "Y'D'zD'x"},
                                               {h273::kMatrixChromaNCL, "Chromaticity-derived non-constant"},
                                               {h273::kMatrixChromaCL, "Chromaticity-derived constant"},
                                               {h273::kMatrixICtCp, "ICtCp"}};

// Appends the named code's wording; an unnamed code adds nothing.
void pushColourName(std::vector<std::string>& lines, std::span<const da::colourCodeName> rows, int code) {
  const std::string_view name = da::colourCodeNameOf(rows, static_cast<uint64_t>(code));
  if (!name.empty()) lines.emplace_back(name);
}

struct hevcFacts {
  bool sps = false;
  uint64_t chroma = 0;
  int64_t lumaDepth = 0;
  bool depthsEqual = false;
  bool signalType = false, fullRange = false, colourDescription = false;
  int primaries = 0, transfer = 0, matrix = 0;
  bool mastering = false;
  std::string masteringPrimaries, masteringLuminance;
  bool cll = false;
  uint64_t maxCLL = 0, maxFALL = 0;
  bool hdr10Plus = false;
};

// NAL units between start codes; the last three bytes never join a unit, and a four-byte code
// needs a byte after it.
std::vector<std::span<const uint8_t>> findNALUnits(std::span<const uint8_t> d) {
  std::vector<std::span<const uint8_t>> units;
  const int64_t n = static_cast<int64_t>(d.size());
  auto next = [&](int64_t from) {
    da::annexBStartCode sc = da::findAnnexBStartCode(d, from);
    if (sc.length == 4 && sc.index == n - 4) return da::annexBStartCode{};
    return sc;
  };
  const int64_t tail = n > 3 ? n - 3 : 0;
  for (auto sc = next(0); sc.index >= 0;) {
    const int64_t begin = sc.index + sc.length;
    sc = next(begin);
    const int64_t end = sc.index >= 0 ? sc.index : tail;
    if (end > begin) units.push_back(d.subspan(static_cast<size_t>(begin), static_cast<size_t>(end - begin)));
  }
  return units;
}

// A field read where the data's end reads as 0.
uint64_t bits(da::bitReader& br, uint8_t n) {
  const uint64_t v = br.readBitsValue(n);
  return v == da::kBitReaderEnd ? 0 : v;
}

// "Main 10 @ Level 5.1 @ High"; the profile name alone without a level.
std::string hevcProfileText(const da::h264SPSInfo& sps) {
  const uint8_t profile = sps.ProfileID;
  const char* name = profile == 1 ? "Main" : profile == 2 ? "Main 10" : profile == 3 ? "Main Still" : "";
  const int level = sps.LevelID;
  if (level == 0) return name;
  char lv[16];
  if (level % 30 == 0) {
    std::snprintf(lv, sizeof lv, "%d", level / 30);
  } else {
    std::snprintf(lv, sizeof lv, "%.1f", double(level) / 30.0);
  }
  return std::string(name) + " @ Level " + lv + " @ " + (sps.HEVCTier == "High" ? "High" : "Main");
}

void readSPS(VideoStream& s, std::span<const uint8_t> nal, hevcFacts& f) {
  const da::h264SPSInfo sps = da::parseHEVCSPS(nal);
  if (sps.BitDepth == 0) return;  // did not decode
  const std::string profile = hevcProfileText(sps);
  if (!profile.empty()) s.EncodingProfile = profile;
  f.sps = true;
  f.chroma = sps.ChromaFormatIDC;
  f.lumaDepth = sps.BitDepth;
  f.depthsEqual = sps.BitDepth == sps.BitDepthChroma;
  f.signalType = sps.HasColorRange;
  f.fullRange = sps.ColorRange == "Full";
  f.colourDescription = sps.HasColorDescription;
  if (f.colourDescription) {
    f.primaries = sps.ColorPrimariesCode;
    f.transfer = sps.TransferCharacteristicsCode;
    f.matrix = sps.MatrixCoefficientsCode;
  }
  if (sps.Width > 0) s.Width = int(sps.Width);
  if (sps.Height > 0) s.Height = int(sps.Height);
}

std::string formatMastering(const uint16_t v[8]) {
  struct ref {
    const char* name;
    uint16_t v[8];
  };
  static constexpr ref refs[3] = {{"BT.2020", {8500, 39850, 6550, 2300, 35400, 14600, 15635, 16450}},
                                  {"DCI P3", {13250, 34500, 7500, 3000, 34000, 16000, 15700, 17550}},
                                  {"Display P3", {13250, 34500, 7500, 3000, 34000, 16000, 15635, 16450}}};
  for (const auto& r : refs) {
    bool all = true;
    for (int i = 0; i < 8; ++i) all = all && std::abs(int(v[i]) - int(r.v[i])) <= 25;
    if (all) return r.name;
  }
  char buf[256];
  std::snprintf(buf, sizeof buf, "G(%.6f,%.6f) B(%.6f,%.6f) R(%.6f,%.6f) W(%.6f,%.6f)", v[0] / 50000.0, v[1] / 50000.0,
                v[2] / 50000.0, v[3] / 50000.0, v[4] / 50000.0, v[5] / 50000.0, v[6] / 50000.0, v[7] / 50000.0);
  return buf;
}

void readSEI(std::span<const uint8_t> rbsp, hevcFacts& f) {
  da::forEachSEIMessage(rbsp, [&](uint64_t type, std::span<const uint8_t> payload) {
    da::bitReader br(payload);
    if (type == 137) {
      uint16_t v[8];
      for (auto& x : v) x = static_cast<uint16_t>(bits(br, 16));
      const auto maxL = bits(br, 32), minL = bits(br, 32);
      f.mastering = true;
      f.masteringPrimaries = formatMastering(v);
      char buf[128];
      std::snprintf(buf, sizeof buf, "min: %.4f cd/m2, max: %.4f cd/m2", double(minL) / 10000.0,
                    double(maxL) / 10000.0);
      f.masteringLuminance = buf;
    } else if (type == 144) {
      f.maxCLL = bits(br, 16);
      f.maxFALL = bits(br, 16);
      f.cll = true;
    } else if (type == 4 && payload.size() >= 8) {
      const auto country = bits(br, 8), provider = bits(br, 16), oriented = bits(br, 16);
      const auto app = bits(br, 8), version = bits(br, 8), windows = bits(br, 2);
      if (country == 0xB5 && provider == 0x003C && oriented == 0x0001 && app == 4 && version <= 1 && windows == 1) {
        f.hdr10Plus = true;
      }
    }
    return true;
  });
}

}  // namespace

const char* AVCDelimiterTag(uint8_t b) {
  switch (b >> 5) {
    case 1:
    case 4:
    case 6:
      return "P";
    case 2:
    case 7:
      return "B";
    default:
      return "I";
  }
}

void ScanAVC(VideoStream& s, std::span<const uint8_t> data, std::string* tag) {
  uint32_t window = 0xFFFFFFFF;
  for (size_t i = 0; i < data.size(); ++i) {
    window = window << 8 | data[i];
    if (window == 0x00000109) {
      if (++i == data.size()) return;
      if (tag) *tag = AVCDelimiterTag(data[i]);
      if (s.IsInitialized) return;
      window = window << 8 | data[i];
    } else if (window == 0x00000127 || window == 0x00000167) {
      // The profile, constraint and level bytes are all the report needs of the set.
      constexpr size_t kSPSHead = 4;
      if (data.size() - i < kSPSHead) return;
      const da::h264SPSInfo sps = da::parseH264SPS(data.subspan(i, kSPSHead));
      const bool set3 = (sps.ConstraintFlags & 0x10) != 0;
      const int level = sps.LevelID;
      s.EncodingProfile = std::string(avcProfileName(sps.ProfileID)) + " " +
                          (level == 11 && set3 ? "1b" : std::to_string(level / 10) + "." + std::to_string(level % 10));
      s.IsVBR = true;
      s.IsInitialized = true;
      return;
    }
  }
}

void ScanVC1(VideoStream& s, std::span<const uint8_t> data) {
  if (s.IsInitialized) return;
  const std::vector<da::vc1SequenceHead> heads = da::readVC1SequenceHeads(data);
  if (heads.empty()) return;
  // The last header names the profile; the scan type is the last one read.
  const da::vc1SequenceHead& last = heads.back();
  constexpr uint8_t kAdvancedProfile = 3;
  s.EncodingProfile =
      (last.profile == kAdvancedProfile ? "Advanced Profile " : "Main Profile ") + std::to_string(last.level);
  s.IsInterlaced = false;
  for (const auto& h : heads) {
    if (h.hasScanType) s.IsInterlaced = h.interlaced;
  }
  s.IsVBR = true;
  s.IsInitialized = true;
}

std::string VC1FrameTag(da::vc1PictureTypeReader& reader, std::span<const uint8_t> data) {
  switch (reader.read(data).type) {
    case da::vc1PictureType::P:
      return "P";
    case da::vc1PictureType::B:
      return "B";
    case da::vc1PictureType::I:
      return "I";
    case da::vc1PictureType::BI:
      return "BI";
    case da::vc1PictureType::none:
      break;
  }
  return "";
}

void ScanHEVC(VideoStream& s, std::span<const uint8_t> data, const Settings& settings) {
  if (s.IsInitialized || data.size() < 4) return;
  auto ext = std::make_shared<std::any>(HEVCExtendedData{});
  s.ExtendedData = ext;
  hevcFacts f;
  for (auto unit : findNALUnits(data)) {
    if (unit.size() <= 2) continue;
    const int type = (unit[0] >> 1) & 0x3F;
    if (type != 33 && type != 39 && type != 40) continue;
    if (type == 33) {
      readSPS(s, unit, f);
    } else {
      readSEI(darodirar::bytes::RemoveEmulationPrevention(unit.subspan(2)), f);
    }
  }
  auto& lines = std::any_cast<HEVCExtendedData&>(*ext).ExtendedFormatInfo;
  const bool x = settings.ExtendedStreamDiagnostics;
  if (f.sps) {
    if (x && f.chroma >= 1 && f.chroma <= 3)
      lines.push_back(f.chroma == 1 ? "4:2:0" : f.chroma == 2 ? "4:2:2" : "4:4:4");
    if (f.depthsEqual) lines.push_back(std::to_string(f.lumaDepth) + " bits");
    if (f.lumaDepth == 10 && f.chroma == 1 && f.signalType && f.colourDescription &&
        f.primaries == h273::kPrimariesBT2020 && f.transfer == h273::kTransferPQ &&
        (f.matrix == h273::kMatrixBT2020NCL || f.matrix == h273::kMatrixBT2020CL) && f.mastering) {
      lines.push_back(s.PID >= 0x1015 ? "Dolby Vision" : f.hdr10Plus ? "HDR10+" : "HDR10");
    }
    if (f.signalType) {
      if (x) lines.push_back(f.fullRange ? "Full Range" : "Limited Range");
      if (f.colourDescription) {
        pushColourName(lines, kPrimariesNames, f.primaries);
        if (x) {
          pushColourName(lines, kTransferNames, f.transfer);
          pushColourName(lines, kMatrixNames, f.matrix);
        }
      }
    }
    if (x && f.mastering) {
      lines.push_back("Mastering display color primaries: " + f.masteringPrimaries);
      lines.push_back("Mastering display luminance: " + f.masteringLuminance);
    }
    if (x && f.cll && f.maxCLL != 0) {
      lines.push_back("Maximum Content Light Level: " + std::to_string(f.maxCLL) + " cd / m2");
      lines.push_back("Maximum Frame-Average Light Level: " + std::to_string(f.maxFALL) + " cd/m2");
    }
    s.IsVBR = true;
    s.IsInitialized = true;
  }
}

bool HEVCTagState::HasSPS() const {
  for (bool v : spsValid) {
    if (v) return true;
  }
  return false;
}

std::string HEVCFrameTagFromTransfer(HEVCTagState* state, std::span<const uint8_t> data, bool initialized) {
  if (!state || data.size() < 6) return "";
  std::string result;
  for (auto unit : findNALUnits(data)) {
    if (unit.size() < 3 || (unit[0] & 0x80) || (unit[1] & 7) == 0) continue;
    const int type = (unit[0] >> 1) & 0x3F;
    auto body = unit.subspan(2);
    if (type == 33 || type == 34) {
      std::vector<uint8_t> rbsp = darodirar::bytes::RemoveEmulationPrevention(body);
      da::bitReader br(rbsp);
      if (type == 33) {
        br.readBitsValue(4);
        const uint64_t n = bits(br, 3);
        br.readBitsValue(1);
        if (!da::readHEVCProfileTierLevel(br, n).ok) continue;
        const auto id = br.readUEWithOk();
        if (id.ok && id.value < 64) state->spsValid[id.value] = true;
      } else {
        const auto ppsId = br.readUEWithOk();
        const auto spsId = br.readUEWithOk();
        if (!ppsId.ok || !spsId.ok || ppsId.value >= 64 || spsId.value >= 16 || !state->spsValid[spsId.value]) continue;
        const uint64_t dep = br.readBitsValue(1);
        const uint64_t out = br.readBitsValue(1);
        const uint64_t extra = br.readBitsValue(3);
        if (dep == da::kBitReaderEnd || out == da::kBitReaderEnd || extra == da::kBitReaderEnd) continue;
        state->ppsTable[ppsId.value] = {dep != 0, static_cast<uint8_t>(extra)};
        state->ppsValid[ppsId.value] = true;
      }
      continue;
    }
    std::string tag;
    if (type < 10 || (type >= 16 && type <= 21)) {
      std::vector<uint8_t> rbsp = darodirar::bytes::RemoveEmulationPrevention(body);
      da::bitReader br(rbsp);
      const uint64_t first = br.readBitsValue(1);
      bool ok = first != da::kBitReaderEnd;
      if (ok && type >= 16 && type <= 23) ok = br.readBitsValue(1) != da::kBitReaderEnd;
      const auto pps = br.readUEWithOk();
      if (ok && pps.ok && pps.value < 64 && state->ppsValid[pps.value] && first == 1) {
        br.readBitsValue(state->ppsTable[pps.value].numExtraSliceHeaderBits);
        const auto st = br.readUEWithOk();
        if (st.ok) tag = st.value == 0 ? "P" : st.value == 1 ? "B" : st.value == 2 ? "I" : "";
      }
    }
    if (!initialized) {
      result = tag;
    } else if (!tag.empty()) {
      return tag;
    }
  }
  return result;
}

}  // namespace pomex::bdinfo
