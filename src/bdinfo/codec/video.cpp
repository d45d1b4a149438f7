#include <cmath>
#include <cstdio>
#include <vector>

#include "bdinfo/buffer/bit_reader.h"
#include "bdinfo/codec/codec.h"
#include "darodirar/analyser/codec/h264_annexb.h"
#include "darodirar/bytes/rbsp.h"

namespace pomex::bdinfo {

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
  int chroma = 0;
  int lumaDepth = 0;
  bool depthsEqual = false;
  bool vui = false, signalType = false, fullRange = false, colourDescription = false;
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
    darodirar::analyser::annexBStartCode sc = darodirar::analyser::findAnnexBStartCode(d, from);
    if (sc.length == 4 && sc.index == n - 4) return darodirar::analyser::annexBStartCode{};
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

std::string profileTierLevel(BitReader& br, int n) {
  br.Bits(2);
  const auto tier = br.Bits(1);
  const auto profile = br.Bits(5);
  br.Bits(32);
  br.Bits(48);
  const auto level = br.Bits(8);
  std::vector<std::pair<bool, bool>> flags;
  for (int i = 0; i < n; ++i) flags.emplace_back(br.Bits(1), br.Bits(1));
  if (n > 0) br.Bits(2 * (8 - n));
  for (auto [p, l] : flags) {
    if (p) br.Bits(88);
    if (l) br.Bits(8);
  }
  const char* name = profile == 1 ? "Main" : profile == 2 ? "Main 10" : profile == 3 ? "Main Still" : "";
  if (level == 0) return name;
  char lv[16];
  if (level % 30 == 0) {
    std::snprintf(lv, sizeof lv, "%d", int(level / 30));
  } else {
    std::snprintf(lv, sizeof lv, "%.1f", double(level) / 30.0);
  }
  return std::string(name) + " @ Level " + lv + " @ " + (tier ? "High" : "Main");
}

void skipScalingListData(BitReader& br) {
  for (int sizeId = 0; sizeId < 4; ++sizeId) {
    for (int matrixId = 0; matrixId < (sizeId == 3 ? 2 : 6); ++matrixId) {
      if (!br.Bits(1)) {
        br.UE();
        continue;
      }
      if (sizeId > 1) br.UE();
      const int count = std::min(64, 1 << (4 + 2 * sizeId));
      for (int i = 0; i < count; ++i) br.UE();
    }
  }
}

void skipShortTermRefPicSets(BitReader& br, uint64_t count) {
  uint64_t prev = 0;
  for (uint64_t i = 0; i < count; ++i) {
    if (i > 0 && br.Bits(1)) {
      br.Bits(1);
      br.UE();
      uint64_t used = 0;
      for (uint64_t j = 0; j <= std::min<uint64_t>(prev, 512); ++j) {
        const bool u = br.Bits(1);
        const bool d = u ? false : br.Bits(1);
        if (u || d) ++used;
      }
      prev = std::min<uint64_t>(used, 512);
      continue;
    }
    const uint64_t neg = std::min<uint64_t>(br.UE(), 512);
    const uint64_t pos = std::min<uint64_t>(br.UE(), 512);
    for (uint64_t k = 0; k < neg + pos; ++k) {
      br.UE();
      br.Bits(1);
    }
    prev = std::min<uint64_t>(neg + pos, 512);
  }
}

void parseSPS(VideoStream& s, std::span<const uint8_t> rbsp, hevcFacts& f) {
  BitReader br(rbsp);
  br.Bits(4);
  const int n = int(br.Bits(3));
  br.Bits(1);
  const std::string profile = profileTierLevel(br, n);
  if (!profile.empty()) s.EncodingProfile = profile;
  br.UE();
  const auto chroma = br.UE();
  if (chroma == 3) br.Bits(1);
  int64_t width = static_cast<int64_t>(br.UE());
  int64_t height = static_cast<int64_t>(br.UE());
  if (br.Bits(1)) {
    const auto l = br.UE(), r = br.UE(), t = br.UE(), b = br.UE();
    const int64_t subW = chroma == 1 || chroma == 2 ? 2 : 1;
    const int64_t subH = chroma == 1 ? 2 : 1;
    width -= subW * static_cast<int64_t>(l + r);
    height -= subH * static_cast<int64_t>(t + b);
  }
  const auto luma = br.UE(), chromaDepth = br.UE();
  const auto log2Poc = br.UE();
  f.sps = true;
  f.chroma = int(chroma);
  f.lumaDepth = int(luma + 8);
  f.depthsEqual = luma == chromaDepth;
  f.vui = f.signalType = f.colourDescription = f.fullRange = false;
  const bool ordering = br.Bits(1);
  for (int i = ordering ? 0 : n; i <= n; ++i) {
    br.UE();
    br.UE();
    br.UE();
  }
  for (int i = 0; i < 6; ++i) br.UE();
  if (br.Bits(1) && br.Bits(1)) skipScalingListData(br);
  br.Bits(2);
  if (br.Bits(1)) {
    br.Bits(8);
    br.UE();
    br.UE();
    br.Bits(1);
  }
  skipShortTermRefPicSets(br, std::min<uint64_t>(br.UE(), 64));
  if (br.Bits(1)) {
    const uint64_t lt = std::min<uint64_t>(br.UE(), 64);
    for (uint64_t i = 0; i < lt; ++i) {
      br.Bits(int(log2Poc + 4));
      br.Bits(1);
    }
  }
  br.Bits(2);
  if (br.Bits(1)) {
    f.vui = true;
    if (br.Bits(1) && br.Bits(8) == 255) br.Bits(32);
    if (br.Bits(1)) br.Bits(1);
    if (br.Bits(1)) {
      f.signalType = true;
      br.Bits(3);
      f.fullRange = br.Bits(1);
      if (br.Bits(1)) {
        f.colourDescription = true;
        f.primaries = int(br.Bits(8));
        f.transfer = int(br.Bits(8));
        f.matrix = int(br.Bits(8));
      }
    }
  }
  if (width > 0) s.Width = int(width);
  if (height > 0) s.Height = int(height);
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

void parseSEI(std::span<const uint8_t> rbsp, hevcFacts& f) {
  BitReader br(rbsp);
  while (rbsp.size() >= 2 && br.BytePosition() < rbsp.size() - 2) {
    uint64_t type = 0, size = 0;
    for (;;) {
      auto [b, ok] = br.ReadByteValue();
      if (!ok) return;
      type += b;
      if (b != 0xFF) break;
    }
    for (;;) {
      auto [b, ok] = br.ReadByteValue();
      if (!ok) return;
      size += b;
      if (b != 0xFF) break;
    }
    const uint64_t start = br.Position();
    if (type == 137) {
      uint16_t v[8];
      for (auto& x : v) x = static_cast<uint16_t>(br.Bits(16));
      const auto maxL = br.Bits(32), minL = br.Bits(32);
      f.mastering = true;
      f.masteringPrimaries = formatMastering(v);
      char buf[128];
      std::snprintf(buf, sizeof buf, "min: %.4f cd/m2, max: %.4f cd/m2", double(minL) / 10000.0,
                    double(maxL) / 10000.0);
      f.masteringLuminance = buf;
    } else if (type == 144) {
      f.maxCLL = br.Bits(16);
      f.maxFALL = br.Bits(16);
      f.cll = true;
    } else if (type == 4 && size >= 8) {
      const auto country = br.Bits(8), provider = br.Bits(16), oriented = br.Bits(16);
      const auto app = br.Bits(8), version = br.Bits(8), windows = br.Bits(2);
      br.Bits(6);
      if (country == 0xB5 && provider == 0x003C && oriented == 0x0001 && app == 4 && version <= 1 && windows == 1) {
        f.hdr10Plus = true;
      }
    }
    const uint64_t used = br.Position() - start;
    if (used < size * 8 && !br.Skip(size * 8 - used)) return;
  }
}

}  // namespace

void ScanAVC(VideoStream& s, std::span<const uint8_t> data, std::string* tag) {
  uint32_t window = 0xFFFFFFFF;
  bool tagNext = false;
  int spsLeft = 0;
  int profile = 0, constraint = 0;
  for (uint8_t b : data) {
    if (tagNext) {
      tagNext = false;
      if (tag) *tag = avcTag(b);
      if (s.IsInitialized) return;
    } else if (spsLeft > 0) {
      if (spsLeft == 3) profile = b;
      if (spsLeft == 2) constraint = b;
      if (spsLeft == 1) {
        const bool set3 = (constraint & 0x10) != 0;
        std::string level = b == 11 && set3 ? "1b" : std::to_string(b / 10) + "." + std::to_string(b % 10);
        s.EncodingProfile = std::string(avcProfileName(profile)) + " " + level;
        s.IsVBR = true;
        s.IsInitialized = true;
        return;
      }
      --spsLeft;
    }
    window = window << 8 | b;
    if (!tagNext && spsLeft == 0) {
      if (window == 0x00000109) {
        tagNext = true;
      } else if (window == 0x00000127 || window == 0x00000167) {
        spsLeft = 3;
      }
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
    auto body = unit.subspan(2);
    std::vector<uint8_t> rbsp = darodirar::bytes::RemoveEmulationPrevention(body);
    if (type == 33) {
      parseSPS(s, rbsp, f);
    } else {
      parseSEI(rbsp, f);
    }
  }
  auto& lines = std::any_cast<HEVCExtendedData&>(*ext).ExtendedFormatInfo;
  const bool x = settings.ExtendedStreamDiagnostics;
  if (f.sps) {
    if (x && f.chroma >= 1 && f.chroma <= 3)
      lines.push_back(f.chroma == 1 ? "4:2:0" : f.chroma == 2 ? "4:2:2" : "4:4:4");
    if (f.depthsEqual) lines.push_back(std::to_string(f.lumaDepth) + " bits");
    if (f.lumaDepth == 10 && f.chroma == 1 && f.vui && f.signalType && f.colourDescription && f.primaries == 9 &&
        f.transfer == 16 && (f.matrix == 9 || f.matrix == 10) && f.mastering) {
      lines.push_back(s.PID >= 0x1015 ? "Dolby Vision" : f.hdr10Plus ? "HDR10+" : "HDR10");
    }
    if (f.vui && f.signalType) {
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
      BitReader br(rbsp);
      if (type == 33) {
        br.Bits(4);
        const int n = std::min(7, int(br.Bits(3)));
        br.Bits(1);
        if (!br.ReadBits(96).second) continue;
        std::vector<std::pair<bool, bool>> flags;
        for (int i = 0; i < n; ++i) flags.emplace_back(br.Bits(1), br.Bits(1));
        if (n >= 1) br.Bits(2 * (8 - n));
        for (auto [p, l] : flags) {
          if (p) br.Bits(88);
          if (l) br.Bits(8);
        }
        auto [id, ok] = br.ReadUE();
        if (ok && id < 64) state->spsValid[id] = true;
      } else {
        auto [ppsId, ok1] = br.ReadUE();
        auto [spsId, ok2] = br.ReadUE();
        if (!ok1 || !ok2 || ppsId >= 64 || spsId >= 16 || !state->spsValid[spsId]) continue;
        auto [dep, ok3] = br.ReadBits(1);
        auto [out, ok4] = br.ReadBits(1);
        auto [extra, ok5] = br.ReadBits(3);
        (void)out;
        if (!ok3 || !ok4 || !ok5) continue;
        state->ppsTable[ppsId] = {dep != 0, static_cast<uint8_t>(extra)};
        state->ppsValid[ppsId] = true;
      }
      continue;
    }
    std::string tag;
    if (type < 10 || (type >= 16 && type <= 21)) {
      std::vector<uint8_t> rbsp = darodirar::bytes::RemoveEmulationPrevention(body);
      BitReader br(rbsp);
      auto [first, ok] = br.ReadBits(1);
      if (ok && type >= 16 && type <= 23) ok = br.ReadBits(1).second;
      auto [pps, okp] = br.ReadUE();
      if (ok && okp && pps < 64 && state->ppsValid[pps] && first) {
        br.Bits(state->ppsTable[pps].numExtraSliceHeaderBits);
        auto [st, oks] = br.ReadUE();
        if (oks) tag = st == 0 ? "P" : st == 1 ? "B" : st == 2 ? "I" : "";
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
