/*
 * Splits an MPEG-1/2 video stream at its start codes and gathers the facts and counts that
 * finalize later turns into a report. Both consume functions feed scan, which collects the bytes
 * after a start code and passes them to handlePayload when the next start code arrives; that picks
 * the parser for the header type. The carry, the open code and its payload live on between calls,
 * so data may be cut anywhere but must come in order. startSegment drops this running state at a
 * break and, once a picture size is known, freezes the facts taken from sequence headers.
 */
#include "darodirar/analyser/codec/mpeg_video_parser.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/format.h"

namespace pomex::darodirar::analyser {
namespace {

// Fallback passed to ReadOr for a read past the end. The widest field read here has 18 bits, so no
// real value can equal it.
constexpr uint64_t kMPEGVideoEnd = UINT64_MAX;
constexpr uint8_t kCodePicture = 0x00;
constexpr uint8_t kCodeLastSlice = 0xAF;
constexpr uint8_t kCodeUserData = 0xB2;
constexpr uint8_t kCodeSequence = 0xB3;
constexpr uint8_t kCodeExtension = 0xB5;
constexpr uint8_t kCodeGOP = 0xB8;
// All ones in the 18-bit rate field; parseSequenceHeader takes no bit rate from it.
constexpr uint64_t kNoBitRate = 0x3FFFF;
// Bits a second for one step of the rate field: 15000 means 6,000,000.
constexpr int64_t kBitRateUnit = 400;
// Bytes for one step of the buffer size field: 112 means 229,376.
constexpr int64_t kVBVUnitBytes = 2048;
// The fixed fields through both matrix flags take 64 bits when no matrix is loaded.
constexpr size_t kSequenceMinPayload = 8;
constexpr size_t kExtensionMinPayload = 2;
constexpr size_t kGOPMinPayload = 4;
// The 29 bits that parsePictureHeader reads fit in four bytes.
constexpr size_t kPictureMinPayload = 4;

constexpr std::array<uint8_t, 64> kDefaultIntraRows = {
    8,  16, 19, 22, 26, 27, 29, 34, 16, 16, 22, 24, 27, 29, 34, 37, 19, 22, 26, 27, 29, 34,
    34, 38, 22, 22, 26, 27, 29, 34, 37, 40, 22, 26, 27, 29, 32, 35, 40, 48, 26, 27, 29, 32,
    35, 40, 48, 58, 26, 27, 29, 34, 38, 46, 56, 69, 27, 29, 35, 38, 46, 56, 69, 83};

bool isDefaultMPEG2IntraMatrix(const std::array<uint8_t, 64>& m) {
  if (m == kDefaultIntraRows) return true;
  // An 8 followed by 63 values of 16 also passes as a default and is not reported as custom.
  return m[0] == 8 && std::all_of(m.begin() + 1, m.end(), [](uint8_t v) { return v == 16; });
}

bool isDefaultMPEG2Matrix(const std::array<uint8_t, 64>& m) {
  return std::all_of(m.begin(), m.end(), [](uint8_t v) { return v == 16; });
}

// Two digits for each of the 64 values make 128 characters; 27 is written "1B".
std::string formatMPEG2MatrixHex(const std::array<uint8_t, 64>& m) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(128);
  for (uint8_t v : m) {
    out += kHex[v >> 4];
    out += kHex[v & 15];
  }
  return out;
}

struct mpeg2Rate {
  uint32_t numer;
  uint32_t denom;
};
// Indexed by the header's rate code: code 4 is 30000/1001, about 29.97. Code 0 is a placeholder
// that callers must not divide by.
constexpr std::array<mpeg2Rate, 9> kMPEG2FrameRates = {
    {{0, 0}, {24000, 1001}, {24, 1}, {25, 1}, {30000, 1001}, {30, 1}, {50, 1}, {60000, 1001}, {60, 1}}};

std::string mapMPEG2Chroma(uint64_t code) {
  switch (code) {
    case 1: return "4:2:0";
    case 2: return "4:2:2";
    case 3: return "4:4:4";
    default: return {};
  }
}

std::string mapMPEG2VideoFormat(uint64_t code) {
  constexpr std::array<std::string_view, 5> kFormats = {"Component", "PAL", "NTSC", "SECAM", "MAC"};
  // Codes 5 to 7 of the three-bit field name no format and give an empty string.
  return code < kFormats.size() ? std::string(kFormats[code]) : std::string();
}

std::string mapMPEG2ColourPrimaries(uint64_t code) {
  switch (code) {
    case 1: return "BT.709";
    case 4: return "BT.470 M";
    case 5: return "BT.470 BG";
    case 6: return "BT.601 NTSC";
    case 7: return "SMPTE 240M";
    case 9: return "BT.2020";
    default: return {};
  }
}

std::string mapMPEG2TransferCharacteristics(uint64_t code) {
  switch (code) {
    case 1: return "BT.709";
    case 4: return "Gamma 2.2";
    case 5: return "Gamma 2.8";
    case 6: return "BT.601";
    case 7: return "SMPTE 240M";
    case 13: return "sRGB";
    case 14: return "BT.2020 (10-bit)";
    case 15: return "BT.2020 (12-bit)";
    default: return {};
  }
}

std::string mapMPEG2MatrixCoefficients(uint64_t code) {
  switch (code) {
    case 1: return "BT.709";
    case 5: return "BT.470 BG";
    case 6: return "BT.601";
    case 7: return "SMPTE 240M";
    case 9: return "BT.2020 non-constant";
    case 10: return "BT.2020 constant";
    default: return {};
  }
}

std::string_view mpegVideoTrim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

}  // namespace

// Gives the index of the first zero of a 00 00 01 prefix, or data.size() when there is none. A
// prefix counts only with its code byte present, so callers may read index + 3 unchecked. For 00
// 00 00 01 B3 the result is 1.
size_t nextMPEG2StartCode(std::span<const uint8_t> data, size_t from) {
  const size_t n = data.size();
  // Also keeps the unsigned length in the search below from wrapping.
  if (n < 4) return n;
  const uint8_t* base = data.data();
  size_t i = from;
  while (i + 3 < n) {
    // Jump to the next 0x01 that can close a prefix.
    const void* hit = std::memchr(base + i + 2, 0x01, n - 1 - (i + 2));
    if (hit == nullptr) return n;
    const size_t one = static_cast<size_t>(static_cast<const uint8_t*>(hit) - base);
    if (base[one - 1] == 0 && base[one - 2] == 0) return one - 2;
    // The 01 at this place closed no prefix, so the next search begins one byte after it.
    i = one - 1;
  }
  return n;
}

// Meant for finalized info: "Variable" comes first, then M and N for interlaced video, then the
// plain length. A length of 0 or less gives an empty string.
std::string formatMPEG2GOPSetting(const mpeg2VideoInfo& info) {
  if (info.GOPVariable) return "Variable";
  if (info.ScanType == "Interlaced" && info.GOPM > 0 && info.GOPN > 0) {
    return Sprintf("M=%d, N=%d", info.GOPM, info.GOPN);
  }
  if (info.GOPLength <= 0) return {};
  return "N=" + std::to_string(info.GOPLength);
}

std::string mapMPEG2Standard(double frameRate) {
  // 59.94 and 60 end here, while exactly 50 falls through to an empty result.
  if (frameRate > 50) return "Component";
  if (frameRate > 0) {
    if (std::abs(frameRate - 29.97) <= 0.01 || std::abs(frameRate - 30) <= 0.01) return "NTSC";
    if (std::abs(frameRate - 25) <= 0.01) return "PAL";
  }
  return {};
}

// The profile sits in the upper four bits and the level in the lower four: 0x48 gives "Main@Main".
// If either is unknown the result is empty.
std::string mapMPEG2Profile(unsigned code) {
  std::string_view profile;
  std::string_view level;
  switch ((code >> 4) & 0x0F) {
    case 1: profile = "High"; break;
    case 2: profile = "Spatial"; break;
    case 3: profile = "SNR"; break;
    case 4: profile = "Main"; break;
    case 5: profile = "Simple"; break;
    default: break;
  }
  switch (code & 0x0F) {
    case 4: level = "High"; break;
    case 6: level = "High 1440"; break;
    case 8: level = "Main"; break;
    case 10: level = "Low"; break;
    default: break;
  }
  // The range test also turns away the end marker, whose low bits alone could look like a code.
  if (profile.empty() || level.empty() || code > 0xFF) return {};
  return std::string(profile) + "@" + std::string(level);
}

mpeg2QuantMatrix readMPEG2QuantMatrix(bytes::BitReader& reader) {
  mpeg2QuantMatrix out;
  for (auto& v : out.values) {
    const uint64_t x = reader.ReadOr(8, kMPEGVideoEnd);
    // A cut-off matrix returns a fresh result in place of a half-filled one; callers test ok
    // before using the values.
    if (x == kMPEGVideoEnd) return {};
    v = static_cast<uint8_t>(x);
  }
  out.ok = true;
  return out;
}

mpegVideoLibrary classifyMPEGVideoWritingLibrary(std::string_view run) {
  if (run.find("TMPGEnc") != std::string_view::npos) {
    mpegVideoLibrary out;
    const size_t by = run.find("encoded by ");
    // Text before the phrase is dropped; without the phrase the whole run is kept.
    out.text = std::string(by == std::string_view::npos ? run : run.substr(by));
    out.name = "TMPGEnc";
    const size_t ver = out.text.find("(ver. ");
    if (ver != std::string::npos) {
      // Skips the six characters of the opening mark and drops a closing bracket at the end, so
      // "(ver. 2.5)" gives "2.5".
      std::string version = out.text.substr(ver + 6);
      if (!version.empty() && version.back() == ')') version.pop_back();
      out.version = std::move(version);
    }
    return out;
  }
  if (run.find("Saar Software") != std::string_view::npos) return {std::string(run), std::string(run), {}};
  return {};
}

// Cuts the data into runs of printable ASCII and returns the first run that
// classifyMPEGVideoWritingLibrary knows; empty text means none was found.
mpegVideoLibrary parseMPEGVideoWritingLibrary(std::span<const uint8_t> userData) {
  size_t i = 0;
  while (i < userData.size()) {
    while (i < userData.size() && (userData[i] < 0x20 || userData[i] > 0x7E)) ++i;
    const size_t start = i;
    while (i < userData.size() && userData[i] >= 0x20 && userData[i] <= 0x7E) ++i;
    // No printable byte was left, so i is at the end and the outer loop stops.
    if (i == start) continue;
    const std::string_view run(reinterpret_cast<const char*>(userData.data() + start), i - start);
    auto lib = classifyMPEGVideoWritingLibrary(mpegVideoTrim(run));
    if (!lib.text.empty()) return lib;
  }
  return {};
}

void mpeg2VideoParser::consume(std::span<const uint8_t> data) { scan(data); }

// Tests for cancellation before each piece. Cutting the data is harmless because scan carries its
// state across calls, and pieces scanned before a cancellation stay counted.
Status mpeg2VideoParser::consume(std::span<const uint8_t> data, const Context& ctx) {
  while (!data.empty()) {
    if (ctx.Done()) return Unexpected(ctx.Err());
    const size_t n = std::min(data.size(), kContextCheckBytes);
    scan(data.first(n));
    data = data.subspan(n);
  }
  return {};
}

// Bytes before the first start code are dropped, and so are those of codes that no parser reads,
// such as slices. What is kept stops at kMaxOpenPayload; the rest of a longer payload is ignored.
void mpeg2VideoParser::appendOpenPayload(std::span<const uint8_t> bytes) {
  if (openCode < 0 || bytes.empty()) return;
  const auto code = static_cast<uint8_t>(openCode);
  const bool read = code == kCodePicture || code == kCodeUserData || code == kCodeSequence ||
                    code == kCodeExtension || code == kCodeGOP;
  if (!read || openPayload.size() >= kMaxOpenPayload) return;
  const size_t room = kMaxOpenPayload - openPayload.size();
  const size_t n = std::min(room, bytes.size());
  openPayload.insert(openPayload.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
}

void mpeg2VideoParser::scan(std::span<const uint8_t> data) {
  if (data.empty()) return;
  // The carried tail joins the new bytes so a start code split between calls is found.
  std::vector<uint8_t> joined;
  std::span<const uint8_t> buf = data;
  // Without a carry the caller's bytes are scanned in place and not copied.
  if (!carry.empty()) {
    joined.reserve(carry.size() + data.size());
    joined.assign(carry.begin(), carry.end());
    joined.insert(joined.end(), data.begin(), data.end());
    buf = joined;
  }
  size_t segment = 0;
  size_t at = nextMPEG2StartCode(buf, 0);
  while (at < buf.size()) {
    appendOpenPayload(buf.subspan(segment, at - segment));
    // Only now is the previous payload complete, so it is parsed before the new code replaces
    // openCode.
    if (openCode >= 0) handlePayload(openCode, openPayload);
    openCode = buf[at + 3];
    openPayload.clear();
    segment = at + 4;
    at = nextMPEG2StartCode(buf, segment);
  }
  // Keep the last 3 bytes, which may begin a start code; what lies before them is payload.
  const size_t keepFrom = std::max(segment, buf.size() >= 3 ? buf.size() - 3 : 0);
  // keepFrom never lies before segment, so a start code already taken is not carried and found
  // again.
  appendOpenPayload(buf.subspan(segment, keepFrom - segment));
  // buf never views carry itself, only the caller's data or the joined copy, so overwriting carry
  // here is sound.
  carry.assign(buf.begin() + static_cast<std::ptrdiff_t>(keepFrom), buf.end());
}

void mpeg2VideoParser::handlePayload(int code, std::span<const uint8_t> payload) {
  const auto c = static_cast<uint8_t>(code);
  // The first slice ends a picture's headers; an extension with id 8 after it is ignored.
  if (c >= 0x01 && c <= kCodeLastSlice) expectPictureExt = false;
  switch (c) {
    case kCodePicture:
      expectPictureExt = true;
      parsePictureHeader(payload);
      break;
    case kCodeUserData:
      // The first library recognised stays, and none is taken after the freeze.
      if (info.EncodedLibrary.empty() && !sequenceFactsFrozen) {
        auto lib = parseMPEGVideoWritingLibrary(payload);
        info.EncodedLibrary = std::move(lib.text);
        info.EncodedLibraryName = std::move(lib.name);
        info.EncodedLibraryVersion = std::move(lib.version);
      }
      break;
    case kCodeSequence: parseSequenceHeader(payload); break;
    case kCodeExtension: parseExtension(payload); break;
    case kCodeGOP: parseGOPHeader(payload); break;
    default: break;
  }
}

// Clears what depends on unbroken data, so no start code, GOP or picture distance spans the break.
// The totals gathered so far remain and go on growing.
void mpeg2VideoParser::startSegment() {
  // Without a known size the facts stay open, so the next segment can still supply them.
  if (info.Width != 0 && info.Height != 0) sequenceFactsFrozen = true;
  carry.clear();
  openCode = -1;
  openPayload.clear();
  expectPictureExt = false;
  currentGOPCount = 0;
  framesSinceI = 0;
  framesSinceAnchor = 0;
  finalGOPRecorded = false;
  sawGOP = false;
  lastISeen = false;
  lastAnchorSeen = false;
}

// Rebuilds the text from both parts: two matrices are joined by " / ", and one alone stands
// without a separator.
void mpeg2VideoParser::refreshMatrixData() {
  if (!intraMatrixData.empty() && !nonIntraMatrixData.empty()) {
    info.MatrixData = intraMatrixData + " / " + nonIntraMatrixData;
  } else if (!intraMatrixData.empty()) {
    info.MatrixData = intraMatrixData;
  } else {
    info.MatrixData = nonIntraMatrixData;
  }
}

// Reads the fields in bit order, so the skipped single bits must stay in place. Some facts keep
// their first value, while size and aspect follow later headers until the freeze.
void mpeg2VideoParser::parseSequenceHeader(std::span<const uint8_t> payload) {
  if (payload.size() < kSequenceMinPayload) return;
  sawSequence = true;
  bytes::BitReader r(payload);
  const uint64_t width = r.ReadOr(12, kMPEGVideoEnd);
  const uint64_t height = r.ReadOr(12, kMPEGVideoEnd);
  const uint64_t aspect = r.ReadOr(4, kMPEGVideoEnd);
  const uint64_t rateCode = r.ReadOr(4, kMPEGVideoEnd);
  const uint64_t bitRate = r.ReadOr(18, kMPEGVideoEnd);
  r.ReadOr(1, kMPEGVideoEnd);
  const uint64_t vbv = r.ReadOr(10, kMPEGVideoEnd);
  r.ReadOr(1, kMPEGVideoEnd);
  const bool loadIntra = r.ReadOr(1, kMPEGVideoEnd) == 1;
  mpeg2QuantMatrix intra;
  mpeg2QuantMatrix nonIntra;
  if (loadIntra) {
    intra = readMPEG2QuantMatrix(r);
    // A cut-off matrix drops the other fields of the header, though sawSequence is already set.
    if (!intra.ok) return;
  }
  const bool loadNonIntra = r.ReadOr(1, kMPEGVideoEnd) == 1;
  if (loadNonIntra) {
    nonIntra = readMPEG2QuantMatrix(r);
    if (!nonIntra.ok) return;
  }
  const bool intraCustom = loadIntra && !isDefaultMPEG2IntraMatrix(intra.values);
  const bool nonIntraCustom = loadNonIntra && !isDefaultMPEG2Matrix(nonIntra.values);
  if (!sequenceFactsFrozen) {
    // The first custom matrix is kept; later ones do not replace it.
    if (intraCustom && intraMatrixData.empty()) intraMatrixData = formatMPEG2MatrixHex(intra.values);
    if (nonIntraCustom && nonIntraMatrixData.empty()) nonIntraMatrixData = formatMPEG2MatrixHex(nonIntra.values);
    refreshMatrixData();
    // A zero in either dimension leaves the earlier size standing.
    if (width != 0 && height != 0) {
      info.Width = width;
      info.Height = height;
    }
    sequenceAspectCode = aspect;
  }
  if (info.FrameRate == 0 && rateCode >= 1 && rateCode < kMPEG2FrameRates.size()) {
    const mpeg2Rate rate = kMPEG2FrameRates[rateCode];
    info.FrameRate = static_cast<double>(rate.numer) / rate.denom;
    info.FrameRateNumer = rate.numer;
    info.FrameRateDenom = rate.denom;
  }
  if (info.Matrix.empty() && !sequenceFactsFrozen) info.Matrix = intraCustom || nonIntraCustom ? "Custom" : "Default";
  if (vbv != 0 && info.BufferSize == 0) info.BufferSize = static_cast<int64_t>(vbv) * kVBVUnitBytes;
  if (info.ColorSpace.empty()) info.ColorSpace = "YUV";
  if (info.BitDepth.empty()) info.BitDepth = "8 bits";
  if (bitRate != kNoBitRate) {
    const int64_t bps = static_cast<int64_t>(bitRate) * kBitRateUnit;
    if (info.BitRate == 0) info.BitRate = bps;
    const int64_t kbps = bps / 1000;
    // maxBitRateKbps holds the first rate; a different later one only sets the mixed flag, which
    // finalize weighs against the picture size.
    if (!maxBitRateSet) {
      maxBitRateKbps = kbps;
      maxBitRateSet = true;
    } else if (kbps != maxBitRateKbps) {
      maxBitRateMixed = true;
    }
  }
  // Provisional: finalize decides anew once a picture header has been read.
  if (info.BitRateMode.empty()) info.BitRateMode = "Variable";
}

void mpeg2VideoParser::parseExtension(std::span<const uint8_t> payload) {
  if (payload.size() < kExtensionMinPayload) return;
  bytes::BitReader r(payload);
  const uint64_t id = r.ReadOr(4, kMPEGVideoEnd);
  switch (id) {
    // Sequence extension. Its presence marks the stream as MPEG-2, and finalize treats a stream
    // without it as MPEG-1.
    case 1: {
      const uint64_t pli = r.ReadOr(8, kMPEGVideoEnd);
      const uint64_t progressive = r.ReadOr(1, kMPEGVideoEnd);
      // Reads run in order, so a progressive flag that is present means the profile byte before it
      // was complete too.
      if (progressive == kMPEGVideoEnd) return;
      const uint64_t chroma = r.ReadOr(2, kMPEGVideoEnd);
      info.Profile = mapMPEG2Profile(static_cast<unsigned>(pli));
      info.Version = "Version 2";
      if (!sequenceFactsFrozen) progressiveSeq = progressive == 1;
      info.ChromaSubsampling = mapMPEG2Chroma(chroma);
      gotSeqExt = true;
      break;
    }
    // Sequence display extension. The video format is kept even when the colour description that
    // may follow is absent or cut off.
    case 2: {
      const uint64_t format = r.ReadOr(3, kMPEGVideoEnd);
      if (format != kMPEGVideoEnd && info.Standard.empty()) info.Standard = mapMPEG2VideoFormat(format);
      if (r.ReadOr(1, kMPEGVideoEnd) != 1) return;
      const uint64_t primaries = r.ReadOr(8, kMPEGVideoEnd);
      const uint64_t transfer = r.ReadOr(8, kMPEGVideoEnd);
      const uint64_t matrix = r.ReadOr(8, kMPEGVideoEnd);
      if (primaries == kMPEGVideoEnd || transfer == kMPEGVideoEnd || matrix == kMPEGVideoEnd) return;
      info.ColourDescriptionPresent = true;
      info.ColourPrimaries = mapMPEG2ColourPrimaries(primaries);
      info.TransferCharacteristics = mapMPEG2TransferCharacteristics(transfer);
      info.MatrixCoefficients = mapMPEG2MatrixCoefficients(matrix);
      break;
    }
    // Quantiser matrix extension, ignored before the first sequence header and after the freeze.
    case 3: {
      if (sequenceFactsFrozen || !sawSequence) return;
      bool custom = false;
      if (r.ReadOr(1, kMPEGVideoEnd) == 1) {
        const auto m = readMPEG2QuantMatrix(r);
        if (!m.ok) return;
        if (intraMatrixData.empty() && !isDefaultMPEG2IntraMatrix(m.values)) {
          intraMatrixData = formatMPEG2MatrixHex(m.values);
          custom = true;
        }
      }
      if (r.ReadOr(1, kMPEGVideoEnd) == 1) {
        const auto m = readMPEG2QuantMatrix(r);
        if (!m.ok) return;
        if (nonIntraMatrixData.empty() && !isDefaultMPEG2Matrix(m.values)) {
          nonIntraMatrixData = formatMPEG2MatrixHex(m.values);
          custom = true;
        }
      }
      // The chroma matrices are read through but not stored.
      for (int chroma = 0; chroma < 2; ++chroma) {
        if (r.ReadOr(1, kMPEGVideoEnd) == 1 && !readMPEG2QuantMatrix(r).ok) return;
      }
      if (custom) info.Matrix = "Custom";
      refreshMatrixData();
      break;
    }
    // Picture coding extension, accepted once after a picture header.
    case 8: {
      if (!expectPictureExt) return;
      expectPictureExt = false;
      // Passes over the four 4-bit motion vector range codes.
      if (r.ReadOr(16, kMPEGVideoEnd) == kMPEGVideoEnd) return;
      const uint64_t intraDC = r.ReadOr(2, kMPEGVideoEnd);
      const uint64_t structure = r.ReadOr(2, kMPEGVideoEnd);
      const uint64_t tff = r.ReadOr(1, kMPEGVideoEnd);
      // Five one-bit flags lie between top field first and repeat first field; skipping them keeps
      // the later reads aligned.
      for (int i = 0; i < 5; ++i) r.ReadOr(1, kMPEGVideoEnd);
      const uint64_t rff = r.ReadOr(1, kMPEGVideoEnd);
      r.ReadOr(1, kMPEGVideoEnd);
      const uint64_t progressive = r.ReadOr(1, kMPEGVideoEnd);
      if (intraDC != kMPEGVideoEnd) {
        const int code = static_cast<int>(intraDC);
        if (!firstIntraDCOk) {
          firstIntraDC = code;
          firstIntraDCOk = true;
        }
        // After the freeze the first precision can still be set, but the last one and the counts
        // no longer change.
        if (!intraFrozen) {
          lastIntraDC = code;
          lastIntraDCOk = true;
          ++intraDCCounts[code];
        }
      }
      if (structure == kMPEGVideoEnd) return;
      ++pictureStructures[static_cast<int>(structure)];
      // Counts coding extensions, not picture headers, so the shares in finalize compare numbers
      // from the same source.
      ++pictureCount;
      if (progressive == 1) ++progressiveFrames;
      if (rff == 1) ++repeatFirstField;
      if (tff == 1) ++topFieldFirst;
      break;
    }
    default: break;
  }
}

void mpeg2VideoParser::parseGOPHeader(std::span<const uint8_t> payload) {
  if (payload.size() < kGOPMinPayload) return;
  bytes::BitReader r(payload);
  const uint64_t drop = r.ReadOr(1, kMPEGVideoEnd);
  const uint64_t hours = r.ReadOr(5, kMPEGVideoEnd);
  const uint64_t minutes = r.ReadOr(6, kMPEGVideoEnd);
  r.ReadOr(1, kMPEGVideoEnd);
  const uint64_t seconds = r.ReadOr(6, kMPEGVideoEnd);
  const uint64_t pictures = r.ReadOr(6, kMPEGVideoEnd);
  const uint64_t closed = r.ReadOr(1, kMPEGVideoEnd);
  const uint64_t broken = r.ReadOr(1, kMPEGVideoEnd);
  if (info.TimeCode.empty()) {
    // A semicolon before the picture number marks drop frame: 1, 2, 3 and 4 with the flag set give
    // "01:02:03;04".
    info.TimeCode = Sprintf("%02d:%02d:%02d%s%02d", hours, minutes, seconds, drop == 1 ? ";" : ":", pictures);
  }
  if (info.TimeCodeSource.empty()) info.TimeCodeSource = "Group of pictures header";
  // Until a closed group is met, later headers overwrite these values; the first closed one fixes
  // them.
  if (!firstGOPClosed) {
    firstGOPClosed = closed == 1;
    if (closed == 1) info.GOPFirstClosed = "Closed";
    info.GOPDropFrame = drop == 1;
    info.GOPClosed = closed == 1;
    info.GOPBrokenLink = broken == 1;
  }
  if (closed != 1) anyOpenGOP = true;
  // A group's length is known only when the next header arrives. Empty groups are not counted.
  if (sawGOP && currentGOPCount > 0) {
    ++gopLengthCounts[currentGOPCount];
    if (gopLength == 0) gopLength = currentGOPCount;
  }
  currentGOPCount = 0;
  finalGOPRecorded = false;
  sawGOP = true;
}

void mpeg2VideoParser::recordGOPMCount() {
  if (lastAnchorSeen && framesSinceAnchor > 0) ++gopMCounts[framesSinceAnchor];
}

void mpeg2VideoParser::parsePictureHeader(std::span<const uint8_t> payload) {
  if (payload.size() < kPictureMinPayload) return;
  bytes::BitReader r(payload);
  r.ReadOr(10, kMPEGVideoEnd);
  const uint64_t type = r.ReadOr(3, kMPEGVideoEnd);
  const uint64_t vbvDelay = r.ReadOr(16, kMPEGVideoEnd);
  // The delay is the last field read, so its presence shows that the type was read too.
  if (vbvDelay == kMPEGVideoEnd) return;
  vbvDelaySeen = true;
  // All ones is the standard's mark for a variable bit rate; one such picture is enough.
  if (vbvDelay == 0xFFFF) vbvDelayVariable = true;
  if (type == 3) info.BVOP = true;
  // Pictures before the first GOP header belong to no counted group.
  if (sawGOP) ++currentGOPCount;
  // Both distances grow before the type is looked at, so they include the current picture.
  if (lastISeen) ++framesSinceI;
  if (lastAnchorSeen) ++framesSinceAnchor;
  if (type == 1) {
    if (intraFreezeAfterI > 0 && iFrameCount >= intraFreezeAfterI) intraFrozen = true;
    ++iFrameCount;
    if (lastISeen && framesSinceI > 0) ++gopNCounts[framesSinceI];
    framesSinceI = 0;
    lastISeen = true;
    recordGOPMCount();
  } else if (type == 2) {
    recordGOPMCount();
  } else {
    // B pictures and other types leave early, so the anchor distance keeps growing across them.
    return;
  }
  framesSinceAnchor = 0;
  lastAnchorSeen = true;
}

}  // namespace pomex::darodirar::analyser
