/*
 * Reads AVC, VC-1 and HEVC headers from stream payloads and turns them into the report's profile
 * names, format lines and picture-type tags. The AVC and VC-1 scans write straight into the
 * stream's record. ScanHEVC lets readSPS and readSEI gather facts from the whole buffer first and
 * composes the lines afterwards, because their order is fixed while the units may come in another.
 * The HEVC picture tags take a separate path: HEVCFrameTagFromTransfer keeps parameter sets in the
 * caller's state, which has to be passed in again for later packets of the same stream.
 */
#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

#include "bdinfo/codec/codec.h"
#include "darodirar/analyser/codec/bit_reader.h"
#include "darodirar/analyser/codec/h264_annexb.h"
#include "darodirar/analyser/codec/h264_sps.h"
#include "darodirar/analyser/codec/hevc_picture_heads.h"
#include "darodirar/analyser/codec/hevc_sei.h"
#include "darodirar/analyser/codec/hevc_sps.h"
#include "darodirar/analyser/codec/sei_messages.h"
#include "darodirar/analyser/codec/vc1_sequence.h"
#include "darodirar/analyser/codec/video_names.h"
#include "darodirar/bytes/rbsp.h"

namespace pomex::bdinfo {

namespace da = darodirar::analyser;

namespace {

// A profile_idc without a case still yields a text, so ScanAVC has a name to put before the level.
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

// What one ScanHEVC call has learned from its buffer. It starts empty on each call, so an SEI
// message seen in a call that found no SPS does not carry over to the next.
struct hevcFacts {
  bool sps = false;
  uint64_t chroma = 0;
  int64_t lumaDepth = 0;
  // When luma and chroma depths differ, the report gives no bit depth line.
  bool depthsEqual = false;
  bool signalType = false, fullRange = false, colourDescription = false;
  // Meaningful only while colourDescription is true; readSPS leaves them alone otherwise.
  int primaries = 0, transfer = 0, matrix = 0;
  bool mastering = false;
  std::string masteringPrimaries, masteringLuminance;
  bool cll = false;
  uint64_t maxCLL = 0, maxFALL = 0;
  // Once set it stays set for the scan: a later payload that does not qualify does not clear it.
  bool hdr10Plus = false;
};

// The scan's buffers end where its collection stopped: the last three bytes never join a unit,
// and a start code needs a byte after it.
constexpr da::annexBWalkOptions kScanWalk{.heldBackTail = 3, .codeNeedsPayload = true};

constexpr int kHEVCSPS = 33, kHEVCPPS = 34, kHEVCPrefixSEI = 39, kHEVCSuffixSEI = 40;

// The type is the six bits under the top bit of the first header byte: 0x42 gives 33, an SPS. The
// unit must not be empty.
int hevcNALType(std::span<const uint8_t> unit) { return (unit[0] >> 1) & 0x3F; }

// "Main 10 @ Level 5.1 @ High"; the profile name alone without a level.
std::string hevcProfileText(const da::h264SPSInfo& sps) {
  const uint8_t profile = sps.ProfileID;
  const char* name = profile == 1 ? "Main" : profile == 2 ? "Main 10" : profile == 3 ? "Main Still" : "";
  const int level = sps.LevelID;
  // With an unlisted profile and no level the text is empty, and readSPS then keeps the profile
  // the stream already has.
  if (level == 0) return name;
  char lv[16];
  // The level is coded as thirty times its number. 150 divides evenly and gives "5"; 153 gives
  // "5.1".
  if (level % 30 == 0) {
    std::snprintf(lv, sizeof lv, "%d", level / 30);
  } else {
    std::snprintf(lv, sizeof lv, "%.1f", double(level) / 30.0);
  }
  return std::string(name) + " @ Level " + lv + " @ " + (sps.HEVCTier == "High" ? "High" : "Main");
}

// Takes the unit with its two header bytes and its escaping, unlike readSEI. A later set in the
// same buffer overwrites the facts of an earlier one.
void readSPS(VideoStream& s, std::span<const uint8_t> nal, hevcFacts& f) {
  const da::h264SPSInfo sps = da::parseHEVCSPS(nal);
  // A depth of 0 marks a failed parse. Returning here leaves f.sps as it was, and without a good
  // set ScanHEVC keeps the stream open.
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
  // A size of zero does not replace one the record already holds.
  if (sps.Width > 0) s.Width = int(sps.Width);
  if (sps.Height > 0) s.Height = int(sps.Height);
}

// The disc report names the BT.2020 and the two P3 displays, with their values in the coded
// order and a wider tolerance than the analyser's; any other display is given by its values.
std::string masteringPrimariesText(const std::array<uint16_t, 8>& v) {
  static constexpr da::colourCodeName kDisplays[] = {{h273::kPrimariesBT2020, "BT.2020"},
                                                     {h273::kPrimariesSMPTE431, "DCI P3"},
                                                     {h273::kPrimariesSMPTE432, "Display P3"}};
  // The tolerance is in coded steps of 1/50000, so a coordinate may be off by 0.0005. The
  // primaries must come as green, blue and red; another order falls through to the printed values.
  static constexpr da::masteringMatchOptions kMatch{.tolerance = 25, .anyPrimariesOrder = false};
  const int code = da::masteringDisplayPrimariesCode(v, kMatch);
  if (const std::string_view name = da::colourCodeNameOf(kDisplays, static_cast<uint64_t>(code)); !name.empty()) {
    return std::string(name);
  }
  char buf[256];
  // The labels follow the coded order, with 50000 standing for 1.0: 8500 and 39850 print as
  // G(0.170000,0.797000).
  std::snprintf(buf, sizeof buf, "G(%.6f,%.6f) B(%.6f,%.6f) R(%.6f,%.6f) W(%.6f,%.6f)", v[0] / 50000.0, v[1] / 50000.0,
                v[2] / 50000.0, v[3] / 50000.0, v[4] / 50000.0, v[5] / 50000.0, v[6] / 50000.0, v[7] / 50000.0);
  return buf;
}

// The report takes short payloads as they are, their missing fields read as zero.
void readSEI(std::span<const uint8_t> rbsp, hevcFacts& f) {
  da::forEachSEIMessage(rbsp, [&](uint64_t type, std::span<const uint8_t> payload) {
    if (type == da::kSEIMasteringDisplayColourVolume) {
      const da::masteringDisplayColourVolume m = da::readMasteringDisplayColourVolume(payload);
      f.mastering = true;
      f.masteringPrimaries = masteringPrimariesText(m.primaries);
      char buf[128];
      // Luminances are coded in steps of 1/10000 cd/m2, so 10000000 prints as 1000.0000 and 50 as
      // 0.0050.
      std::snprintf(buf, sizeof buf, "min: %.4f cd/m2, max: %.4f cd/m2", double(m.minLuminance) / 10000.0,
                    double(m.maxLuminance) / 10000.0);
      f.masteringLuminance = buf;
    } else if (type == da::kSEIContentLightLevel) {
      const da::contentLightLevel c = da::readContentLightLevel(payload);
      f.maxCLL = c.maxCLL;
      f.maxFALL = c.maxFALL;
      f.cll = true;
    } else if (type == da::kSEIUserDataRegistered) {
      // Application version 0 or 1 with a single window.
      const da::hdr10PlusHead h = da::hdr10PlusWindows(payload);
      if (h.ok && h.version <= 1 && h.windows == 1) f.hdr10Plus = true;
    }
    // Goes on to the next message, since one SEI unit may hold several; a repeated mastering or
    // light level message replaces the earlier values.
    return true;
  });
}

}  // namespace

const char* AVCDelimiterTag(uint8_t b) {
  // The type is in the top three bits: 0x30 gives 1, so P, and 0x50 gives 2, so B. Values 0, 3 and
  // 5 fall to the default, I.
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
  // Only delimiters and sequence parameter sets with these exact header bytes are read.
  constexpr uint8_t kDelimiter = 0x09, kSPSLowRef = 0x27, kSPSHighRef = 0x67;
  const int64_t n = static_cast<int64_t>(data.size());
  for (auto sc = da::findAnnexBStartCode(data, 0); sc.index >= 0;) {
    const int64_t at = sc.index + sc.length;
    if (at == n) return;  // a four-byte code ends the data
    const uint8_t header = data[static_cast<size_t>(at)];
    if (header == kDelimiter) {
      // The delimiter's type byte lies beyond the data, so tag is left as it was.
      if (at + 1 == n) return;
      if (tag) *tag = AVCDelimiterTag(data[static_cast<size_t>(at + 1)]);
      // An initialized stream needs no more than the tag. An open one goes on to look for its
      // parameter set, and another delimiter on the way replaces the tag.
      if (s.IsInitialized) return;
    } else if (header == kSPSLowRef || header == kSPSHighRef) {
      // The profile, constraint and level bytes are all the report needs of the set.
      constexpr int64_t kSPSHead = 4;
      // A set cut short changes nothing, so the stream stays open and a later buffer can supply
      // it.
      if (n - at < kSPSHead) return;
      const da::h264SPSInfo sps = da::parseH264SPS(data.subspan(static_cast<size_t>(at), kSPSHead));
      // This flag tells level 1b from 1.1, as both are coded as 11. Other levels print as tens and
      // units: 41 becomes 4.1.
      const bool set3 = (sps.ConstraintFlags & 0x10) != 0;
      const int level = sps.LevelID;
      s.EncodingProfile = std::string(avcProfileName(sps.ProfileID)) + " " +
                          (level == 11 && set3 ? "1b" : std::to_string(level / 10) + "." + std::to_string(level % 10));
      s.IsVBR = true;
      s.IsInitialized = true;
      return;
    }
    // A header byte of zero may begin the next start code.
    sc = da::findAnnexBStartCode(data, at);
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
  // Cleared first so that a stream whose headers carry no scan type counts as progressive. Headers
  // without one are passed over, so a final header cut short does not undo what an earlier one
  // said.
  s.IsInterlaced = false;
  for (const auto& h : heads) {
    if (h.hasScanType) s.IsInterlaced = h.interlaced;
  }
  s.IsVBR = true;
  s.IsInitialized = true;
}

// The reader carries over bytes from earlier calls, so one stream's payloads have to go through
// the same reader in order.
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
  // The record and this function share one object, so the lines added at the end show up in s.
  // While the stream is open, each call that gets this far starts a new, empty list.
  auto ext = std::make_shared<std::any>(HEVCExtendedData{});
  s.ExtendedData = ext;
  hevcFacts f;
  da::scanAnnexBNALs(data, kScanWalk, [&](std::span<const uint8_t> unit) {
    // A unit of two bytes is a header without a body, and the SEI branch below cuts off two bytes.
    if (unit.size() <= 2) return true;
    const int type = hevcNALType(unit);
    if (type == kHEVCSPS) {
      readSPS(s, unit, f);
    } else if (type == kHEVCPrefixSEI || type == kHEVCSuffixSEI) {
      // The SEI messages are parsed from plain bytes, so the header and the escaping come off
      // first; readSPS gets the unit as it is.
      readSEI(darodirar::bytes::RemoveEmulationPrevention(unit.subspan(2)), f);
    }
    return true;
  });
  auto& lines = std::any_cast<HEVCExtendedData&>(*ext).ExtendedFormatInfo;
  // Without this setting the list is held to bit depth, HDR format and colour primaries.
  const bool x = settings.ExtendedStreamDiagnostics;
  if (f.sps) {
    if (x && f.chroma >= 1 && f.chroma <= 3)
      lines.push_back(f.chroma == 1 ? "4:2:0" : f.chroma == 2 ? "4:2:2" : "4:4:4");
    if (f.depthsEqual) lines.push_back(std::to_string(f.lumaDepth) + " bits");
    // The HDR line needs all of these together: 10-bit 4:2:0, BT.2020 primaries with the PQ
    // transfer and a BT.2020 matrix, and a mastering display message. PQ alone gives no HDR line.
    if (f.lumaDepth == 10 && f.chroma == 1 && f.signalType && f.colourDescription &&
        f.primaries == h273::kPrimariesBT2020 && f.transfer == h273::kTransferPQ &&
        (f.matrix == h273::kMatrixBT2020NCL || f.matrix == h273::kMatrixBT2020CL) && f.mastering) {
      // The PID decides first: from 0x1015 on the label is Dolby Vision, whatever HDR10+ data was
      // found.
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
    // A maximum content level of 0 drops both lines, even when the frame-average level has a
    // value.
    if (x && f.cll && f.maxCLL != 0) {
      lines.push_back("Maximum Content Light Level: " + std::to_string(f.maxCLL) + " cd / m2");
      lines.push_back("Maximum Frame-Average Light Level: " + std::to_string(f.maxFALL) + " cd/m2");
    }
    s.IsVBR = true;
    // Set only after an SPS was decoded; otherwise the next call scans its own buffer from
    // scratch.
    s.IsInitialized = true;
  }
}

bool HEVCTagState::HasSPS() const {
  for (bool v : spsValid) {
    if (v) return true;
  }
  return false;
}

namespace {

// A slice's tag needs at most 25 bits of its header; the RBSP of a prefix is the prefix of the
// RBSP, so only this many bytes of a slice are unescaped.
constexpr size_t kSliceHeadBytes = 16;

// Called for the SPS and PPS types only, so whatever is not an SPS is read as a PPS. A set that
// does not decode leaves the earlier entry for its id in place.
void readHEVCTagParameterSet(HEVCTagState& state, int type, std::span<const uint8_t> rbsp) {
  if (type == kHEVCSPS) {
    const da::hevcSPSHead sps = da::readHEVCSPSHead(rbsp);
    if (sps.ok && sps.spsId < state.spsValid.size()) state.spsValid[sps.spsId] = true;
    return;
  }
  const da::hevcPPSHead pps = da::readHEVCPPSHead(rbsp);
  constexpr uint64_t kSPSIds = 16;
  // A picture set counts only if its sequence set was seen before it, in this packet or an earlier
  // one. The range checks come first because both ids are used as indexes.
  if (!pps.ok || pps.ppsId >= state.ppsTable.size() || pps.spsId >= kSPSIds || !state.spsValid[pps.spsId]) return;
  state.ppsTable[pps.ppsId] = {pps.dependentSliceSegmentsEnabled, pps.numExtraSliceHeaderBits};
  state.ppsValid[pps.ppsId] = true;
}

// The report names slice_type 0 "P" and 1 "B".
std::string hevcSliceTag(const HEVCTagState& state, int type, std::span<const uint8_t> rbsp) {
  // One reader serves both steps: the head ends at the picture set's id, and the slice type is
  // read on from there. The id must be known first, since its set says how many extra bits lie
  // between.
  da::bitReader br(rbsp);
  const da::hevcSliceHead head = da::readHEVCSliceHead(br, static_cast<uint8_t>(type));
  // Only the first segment of a picture is used; a later segment, or one whose picture set is not
  // known, gives no tag.
  if (!head.ok || !head.firstSliceSegmentInPic || head.ppsId >= state.ppsTable.size() || !state.ppsValid[head.ppsId]) {
    return "";
  }
  switch (da::readHEVCFirstSliceType(br, state.ppsTable[head.ppsId].numExtraSliceHeaderBits)) {
    case 0:
      return "P";
    case 1:
      return "B";
    case 2:
      return "I";
    default:
      return "";
  }
}

}  // namespace

std::string HEVCFrameTagFromTransfer(HEVCTagState* state, std::span<const uint8_t> data, bool initialized) {
  if (!state || data.size() < 6) return "";
  std::string result;
  // One buffer is refilled for each unit, so its content is valid only until the next unit is
  // unescaped.
  std::vector<uint8_t> rbsp;
  da::scanAnnexBNALs(data, kScanWalk, [&](std::span<const uint8_t> unit) {
    // Passes over units without a body, with the top header bit set or with a temporal id field of
    // zero. They leave the result untouched, whereas a unit that gets through without a tag can
    // clear it.
    if (unit.size() < 3 || (unit[0] & 0x80) || (unit[1] & 7) == 0) return true;
    const int type = hevcNALType(unit);
    const auto body = unit.subspan(2);
    if (type == kHEVCSPS || type == kHEVCPPS) {
      darodirar::bytes::RemoveEmulationPreventionInto(body, rbsp);
      readHEVCTagParameterSet(*state, type, rbsp);
      // Parameter sets are stored without touching the result, so they do not clear a tag found
      // before them.
      return true;
    }
    std::string tag;
    // These are the types read as slices; another type goes on with an empty tag.
    if (type < 10 || (type >= 16 && type <= 21)) {
      // The 25 bits are two flags, 13 bits for a picture set id of 63, 7 extra bits and 3 for
      // slice type 2. That is four bytes, so 16 bytes are enough even with escape bytes among
      // them.
      darodirar::bytes::RemoveEmulationPreventionInto(body.first(std::min(body.size(), kSliceHeadBytes)), rbsp);
      tag = hevcSliceTag(*state, type, rbsp);
    }
    if (!initialized) {
      result = std::move(tag);
    } else if (!tag.empty()) {
      result = std::move(tag);
      // Once the stream is initialized the first tag ends the walk, so parameter sets behind that
      // slice in the same packet are not stored.
      return false;
    }
    return true;
  });
  return result;
}

}  // namespace pomex::bdinfo
