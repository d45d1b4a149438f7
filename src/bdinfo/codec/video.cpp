#include <cmath>
#include <cstdio>
#include <vector>

#include "bdinfo/codec/codec.h"
#include "darodirar/analyser/codec/bit_reader.h"
#include "darodirar/analyser/codec/h264_annexb.h"
#include "darodirar/analyser/codec/h264_sps.h"
#include "darodirar/analyser/codec/hevc_sps.h"
#include "darodirar/analyser/codec/sei_messages.h"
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

const char* avcTag(uint8_t b) {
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

const char* primariesName(int c) {
  switch (c) {
    case 1:
      return "BT.709";
    case 4:
      return "BT.470 System M";
    case 5:
      return "BT.601 PAL";
    case 6:
      return "BT.601 NTSC";
    case 7:
      return "SMPTE 240M";
    case 8:
      return "Generic film";
    case 9:
      return "BT.2020";
    case 10:
      return "XYZ";
    case 11:
      return "DCI P3";
    case 12:
      return "Display P3";
    case 22:
      return "EBU Tech 3213";
    default:
      return nullptr;
  }
}

const char* transferName(int c) {
  switch (c) {
    case 1:
      return "BT.709";
    case 4:
      return "BT.470 System M";
    case 5:
      return "BT.470 System B/G";
    case 6:
      return "BT.601";
    case 7:
      return "SMPTE 240M";
    case 8:
      return "Linear";
    case 9:
      return "Logarithmic (100:1)";
    case 10:
      return "Logarithmic (316.22777:1)";
    case 11:
      return "xvYCC";
    case 12:
      return "BT.1361";
    case 13:
      return "sRGB/sYCC";
    case 14:
      return "BT.2020 (10-bit)";
    case 15:
      return "BT.2020 (12-bit)";
    case 16:
      return "PQ";
    case 17:
      return "SMPTE 428M";
    case 18:
      return "HLG";
    default:
      return nullptr;
  }
}

const char* matrixName(int c) {
  switch (c) {
    case 0:
      return "Identity";
    case 1:
      return "BT.709";
    case 4:
      return "FCC 73.682";
    case 5:
      return "BT.470 System B/G";
    case 6:
      return "BT.601";
    case 7:
      return "SMPTE 240M";
    case 8:
      return "YCgCo";
    case 9:
      return "BT.2020 non-constant";
    case 10:
      return "BT.2020 constant";
    case 11:
      return "Y'D'zD'x";
    case 12:
      return "Chromaticity-derived non-constant";
    case 13:
      return "Chromaticity-derived constant";
    case 14:
      return "ICtCp";
    default:
      return nullptr;
  }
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

void ScanAVC(VideoStream& s, std::span<const uint8_t> data, std::string* tag) {
  uint32_t window = 0xFFFFFFFF;
  for (size_t i = 0; i < data.size(); ++i) {
    window = window << 8 | data[i];
    if (window == 0x00000109) {
      if (++i == data.size()) return;
      if (tag) *tag = avcTag(data[i]);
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
  uint32_t window = 0xFFFFFFFF;
  int marked = 0;
  bool interlace = false;
  for (uint8_t b : data) {
    if (marked > 0) {
      const int index = 7 - marked;  // 1 for the first marked byte
      if (index == 1) {
        const int profile = b >> 6;
        const int level = (b >> 3) & 7;
        s.EncodingProfile = (profile == 3 ? "Advanced Profile " : "Main Profile ") + std::to_string(level);
      }
      if (index == 6) interlace = (b & 0x40) != 0;
      s.IsVBR = true;
      s.IsInitialized = true;
      s.IsInterlaced = interlace;
      --marked;
    }
    window = window << 8 | b;
    if (window == 0x0000010F) marked = 6;
  }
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
    if (f.lumaDepth == 10 && f.chroma == 1 && f.signalType && f.colourDescription && f.primaries == 9 &&
        f.transfer == 16 && (f.matrix == 9 || f.matrix == 10) && f.mastering) {
      lines.push_back(s.PID >= 0x1015 ? "Dolby Vision" : f.hdr10Plus ? "HDR10+" : "HDR10");
    }
    if (f.signalType) {
      if (x) lines.push_back(f.fullRange ? "Full Range" : "Limited Range");
      if (f.colourDescription) {
        if (const char* p = primariesName(f.primaries)) lines.push_back(p);
        if (x) {
          if (const char* t = transferName(f.transfer)) lines.push_back(t);
          if (const char* m = matrixName(f.matrix)) lines.push_back(m);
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
