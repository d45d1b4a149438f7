/*
 * Feeds the bytes of one video sample into the probe of its track, with the parser picked by the
 * probe's codec name. The probe map belongs to the caller and is the only state: results pile up
 * in it from sample to sample, and a track without a probe, or one that needs no more samples, is
 * passed over. AVC samples are first rewritten with start codes, because the Annex B readers work
 * on that form. AVC and MPEG-4 Visual bytes are also gathered across samples up to a fixed limit.
 */
#include "darodirar/analyser/container/matroska/video_sample_probes.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "base/strings.h"
#include "darodirar/analyser/codec/h264_annexb.h"
#include "darodirar/analyser/container/matroska/matroska_scan.h"
#include "darodirar/analyser/container/matroska/msb_bits.h"
#include "darodirar/analyser/parser_seams.h"

namespace pomex::darodirar::analyser {

namespace {

// 4u << 20 is 4,194,304 bytes. The limit holds for each gathered buffer by itself, so a long track
// cannot grow its probe without end.
constexpr size_t kMatroskaGatherLimit = 4u << 20;
constexpr size_t kAnnexBNALCut = 256;

// Takes only what still fits: with 4,194,300 bytes held and 10 offered, 4 are added. The early
// return also keeps the subtraction below from wrapping.
void appendCapped(std::vector<uint8_t>* out, std::span<const uint8_t> data) {
  if (out->size() >= kMatroskaGatherLimit) return;
  const size_t take = std::min(data.size(), kMatroskaGatherLimit - out->size());
  out->insert(out->end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(take));
}

// "encoded by TMPGEnc <version>" up to the first non-printable byte, case kept.
std::string findTMPGEncLibrary(std::span<const uint8_t> data) {
  static constexpr std::string_view kNeedle = "encoded by tmpgenc ";
  if (data.size() < kNeedle.size()) return "";
  for (size_t i = 0; i + kNeedle.size() <= data.size(); ++i) {
    bool match = true;
    for (size_t k = 0; k < kNeedle.size() && match; ++k) {
      // The needle is lower case and only the data is folded, so any spelling in the stream
      // matches.
      match = std::tolower(data[i + k]) == kNeedle[k];
    }
    if (!match) continue;
    std::string out;
    // Copying starts at the match itself, so the result keeps the words "encoded by" in the
    // stream's own case.
    for (size_t k = i; k < data.size() && data[k] >= 0x20 && data[k] <= 0x7E; ++k) out += static_cast<char>(data[k]);
    return std::string(strings::TrimSpace(out));
  }
  return "";
}

// Looks for the start code 00 00 01 followed by 20 to 2F, the range of video object layers: 00 00
// 01 20 matches, 00 00 01 B6 does not.
bool hasMPEG4VOL(std::span<const uint8_t> data) {
  for (size_t i = 0; i + 4 <= data.size(); ++i) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && data[i + 3] >= 0x20 && data[i + 3] <= 0x2F) {
      return true;
    }
  }
  return false;
}

}  // namespace

// With length_size 4, the bytes 00 00 00 02 65 88 become 00 00 00 01 65 88. A length_size outside
// 1 to 4 gives an empty result.
std::vector<uint8_t> h264LengthPrefixedToAnnexB(std::span<const uint8_t> data, int64_t length_size) {
  std::vector<uint8_t> out;
  if (length_size < 1 || length_size > 4) return out;
  const size_t ls = static_cast<size_t>(length_size);
  size_t o = 0;
  while (o + ls <= data.size()) {
    uint64_t len = 0;
    for (size_t i = 0; i < ls; ++i) len = (len << 8) | data[o + i];
    // A zero length, or one past the end, stops the walk but keeps the units already written. The
    // loop condition ensures that o + ls fits, so the subtraction cannot wrap.
    if (len < 1 || len > data.size() - o - ls) break;
    static constexpr uint8_t kStart[] = {0, 0, 0, 1};
    out.insert(out.end(), std::begin(kStart), std::end(kStart));
    const size_t take = std::min<uint64_t>(len, kAnnexBNALCut);
    out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(o + ls),
               data.begin() + static_cast<std::ptrdiff_t>(o + ls + take));
    // Steps over the full unit and not just the part copied, or the next length would be read from
    // inside this one.
    o += ls + static_cast<size_t>(len);
  }
  return out;
}

vp9FrameResult parseVP9FrameHeader(std::span<const uint8_t> data) {
  matroskaMSBBits b{data};
  if (b.read(2) != 2) return {};
  const uint32_t low = b.read(1);
  const uint32_t high = b.read(1);
  vp9FrameInfo info;
  // The low profile bit is stored first, so the bits 0 then 1 mean profile 2.
  info.profile = high * 2 + low;
  if (info.profile == 3 && b.read(1) != 0) return {};
  if (b.read(1) != 0 || b.read(1) != 0) return {};  // show_existing_frame, frame_type
  b.read(2);
  if (b.read(24) != 0x498342 || b.failed) return {};
  info.bitDepth = 8;
  // Profiles 0 and 1 are 8-bit and carry no depth bit; reading one for them would shift every
  // later field.
  if (info.profile >= 2) info.bitDepth = b.read(1) ? 12 : 10;
  const uint32_t cs = b.read(3);
  if (b.failed) return {};
  // RGB exists only in profiles 1 and 3 and has no subsampling bits, so the result is complete
  // here.
  if (cs == 7) {
    if (info.profile != 1 && info.profile != 3) return {};
    info.colorSpace = "RGB";
    info.chroma = "4:4:4";
    return {info, true};
  }
  b.read(1);
  // Profiles 0 and 2 store no subsampling bits; the preset 1 and 1 makes them 4:2:0.
  uint32_t x = 1;
  uint32_t y = 1;
  if (info.profile == 1 || info.profile == 3) {
    x = b.read(1);
    y = b.read(1);
    if (b.read(1) != 0) return {};
  }
  if (b.failed) return {};
  info.colorSpace = "YUV";
  if (x == 1 && y == 1) {
    info.chroma = "4:2:0";
  } else if (x == 1 && y == 0) {
    info.chroma = "4:2:2";
  } else if (x == 0 && y == 0) {
    info.chroma = "4:4:4";
  } else {
    return {};
  }
  return {info, true};
}

void probeMatroskaVideo(matroskaVideoProbeMap& probes, uint64_t track, std::span<const uint8_t> data) {
  if (data.empty()) return;
  auto it = probes.find(track);
  if (it == probes.end() || !videoProbeNeedsSample(&it->second)) return;
  matroskaVideoProbe& p = it->second;
  if (p.codec == "HEVC") {
    parseHEVCSampleHDR(data, p.nalLengthSize, &p.hdrInfo);
  } else if (p.codec == "AVC") {
    const x264Info x = findX264Info(data);
    // The first sample that names a library or settings wins; later ones only fill what is still
    // empty.
    if (p.writingLib.empty() && !x.library.empty()) p.writingLib = x.library;
    if (p.encoding.empty() && !x.settings.empty()) p.encoding = x.settings;
    const std::vector<uint8_t> annexb = h264LengthPrefixedToAnnexB(data, p.nalLengthSize);
    if (annexb.empty()) return;
    if (p.activeFormat == 0) p.activeFormat = h264ActiveFormatDescriptionFromAnnexB(annexb);
    if (p.timeCode.empty()) p.timeCode = h264TimeCodeFromAnnexB(annexb, p.h264SPS);
    p.sliceCount = std::max(p.sliceCount, h264SliceCountAnnexB(annexb));
    appendCapped(&p.avcAnnexB, annexb);
  } else if (p.codec == "MPEG Video") {
    p.mpeg2.consume(data);
    if (p.writingLib.empty()) p.writingLib = findTMPGEncLibrary(data);
  } else if (p.codec == "MPEG-4 Visual") {
    appendCapped(&p.mpeg4Data, data);
    // The search covers the gathered bytes and not just this sample, so a start code split between
    // two samples is still found. The flag makes the parse run once.
    if (!p.mpeg4Seen && hasMPEG4VOL(p.mpeg4Data)) {
      p.mpeg4Visual = parseMPEG4Visual(p.mpeg4Data);
      p.mpeg4Seen = true;
    }
  } else if (p.codec == "VP9") {
    const vp9FrameResult r = parseVP9FrameHeader(data);
    // Frames other than key frames fail the parse and leave an earlier result in place.
    if (r.ok) {
      p.vp9 = r.info;
      p.vp9Seen = true;
    }
  }
}

}  // namespace pomex::darodirar::analyser
