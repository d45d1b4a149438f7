/*
 * Collects facts about a video stream from its first frames, one frame per call. probeVideoFrame
 * asks videoProbeNeedsSample whether the probe still wants data and then hands the frame to the
 * reader for its codec, which stores its findings in the shared videoFrameProbe. Some codecs are
 * read frame by frame, while MPEG-4 Visual is gathered in a buffer first. The caller must
 * therefore call finishVideoFrames at the end of the stream, or a partly filled buffer goes
 * unread.
 */
#include "darodirar/analyser/codec/video_frame_probes.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "base/strings.h"
#include "darodirar/analyser/codec/h264_annexb.h"
#include "darodirar/analyser/codec/x264_settings.h"
#include "darodirar/analyser/parser_seams.h"
#include "darodirar/bytes/bit_reader.h"

namespace pomex::darodirar::analyser {

namespace {

constexpr size_t kAnnexBNALCut = 256;

// The limit applies to the whole buffer, not to one call: with 90 bytes held and a limit of 100, a
// 25-byte frame adds 10.
void appendCapped(std::vector<uint8_t>* out, std::span<const uint8_t> data, size_t limit = kVideoProbeGatherBytes) {
  if (out->size() >= limit) return;
  const size_t take = std::min(data.size(), limit - out->size());
  out->insert(out->end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(take));
}

// Without a frame limit, the first library and the first settings found are kept, each on its own.
// With one, every frame carrying x264 information replaces both values, until that many such
// frames have been counted; frames without it do not count.
void takeX264Info(videoFrameProbe& p, std::span<const uint8_t> data) {
  if (p.rules.x264LastOfFrames <= 0) {
    const x264Info x = findX264Info(data);
    if (p.writingLib.empty() && !x.library.empty()) p.writingLib = x.library;
    if (p.encoding.empty() && !x.settings.empty()) p.encoding = x.settings;
    return;
  }
  if (p.x264Frames >= p.rules.x264LastOfFrames) return;
  const x264Info x = findLastX264InfoLengthPrefixed(data, p.nalLengthSize);
  if (x.library.empty() && x.settings.empty()) return;
  p.writingLib = x.library;
  p.encoding = x.settings;
  ++p.x264Frames;
}

void probeAVCFrame(videoFrameProbe& p, std::span<const uint8_t> data) {
  // Reads the original frame because the Annex B copy cuts each NAL unit to 256 bytes, which could
  // truncate the settings text.
  takeX264Info(p, data);
  const std::vector<uint8_t> annexb = h264LengthPrefixedToAnnexB(data, p.nalLengthSize);
  if (p.timeCode.empty()) p.timeCode = h264TimeCodeFromAnnexB(annexb, p.h264SPS);
  // Tests the size before this frame is added, so the probe is exhausted by the frame after the
  // one that filled the buffer. That frame still gives its x264 information and time code, but no
  // slice count.
  if (p.rules.stopWhenGathered && p.avcAnnexB.size() >= p.rules.avcGatherBytes) {
    p.exhausted = true;
    return;
  }
  if (annexb.empty()) return;
  if (p.activeFormat == 0) p.activeFormat = h264ActiveFormatDescriptionFromAnnexB(annexb);
  p.sliceCount = std::max(p.sliceCount, h264SliceCountAnnexB(annexb));
  appendCapped(&p.avcAnnexB, annexb, p.rules.avcGatherBytes);
}

// "encoded by TMPGEnc <version>" up to the first non-printable byte, case kept.
std::string findTMPGEncLibrary(std::span<const uint8_t> data) {
  // Must stay in lower case, as the data is lowered before comparing.
  static constexpr std::string_view kNeedle = "encoded by tmpgenc ";
  if (data.size() < kNeedle.size()) return "";
  for (size_t i = 0; i + kNeedle.size() <= data.size(); ++i) {
    bool match = true;
    for (size_t k = 0; k < kNeedle.size() && match; ++k) {
      match = std::tolower(data[i + k]) == kNeedle[k];
    }
    if (!match) continue;
    std::string out;
    // Starts at the match itself, so the result includes the words "encoded by".
    for (size_t k = i; k < data.size() && data[k] >= 0x20 && data[k] <= 0x7E; ++k) out += static_cast<char>(data[k]);
    return std::string(strings::TrimSpace(out));
  }
  return "";
}

bool hasMPEG4VOL(std::span<const uint8_t> data) {
  for (size_t i = 0; i + 4 <= data.size(); ++i) {
    // Start codes 0x20 to 0x2F introduce a video object layer.
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && data[i + 3] >= 0x20 && data[i + 3] <= 0x2F) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::vector<uint8_t> h264LengthPrefixedToAnnexB(std::span<const uint8_t> data, int64_t length_size) {
  std::vector<uint8_t> out;
  if (length_size < 1 || length_size > 4) return out;
  const size_t ls = static_cast<size_t>(length_size);
  size_t o = 0;
  while (o + ls <= data.size()) {
    uint64_t len = 0;
    for (size_t i = 0; i < ls; ++i) len = (len << 8) | data[o + i];
    // Comparing with the bytes left avoids an overflowing sum. A zero or overlong length ends the
    // conversion, and the units already written are kept.
    if (len < 1 || len > data.size() - o - ls) break;
    static constexpr uint8_t kStart[] = {0, 0, 0, 1};
    out.insert(out.end(), std::begin(kStart), std::end(kStart));
    const size_t take = std::min<uint64_t>(len, kAnnexBNALCut);
    out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(o + ls),
               data.begin() + static_cast<std::ptrdiff_t>(o + ls + take));
    // Steps over the full unit, not the part copied: a 5000-byte unit adds 256 bytes to the
    // output, but the next length is read 5000 bytes on.
    o += ls + static_cast<size_t>(len);
  }
  return out;
}

vp9FrameResult parseVP9FrameHeader(std::span<const uint8_t> data) {
  bytes::BitReader b(data);
  if (b.ReadOr(2, 0) != 2) return {};
  // The low profile bit comes first, so the bits 0 then 1 mean profile 2.
  const uint32_t low = b.ReadOr(1, 0);
  const uint32_t high = b.ReadOr(1, 0);
  vp9FrameInfo info;
  info.profile = high * 2 + low;
  if (info.profile == 3 && b.ReadOr(1, 0) != 0) return {};
  if (b.ReadOr(1, 0) != 0 || b.ReadOr(1, 0) != 0) return {};  // show_existing_frame, frame_type
  b.ReadOr(2, 0);
  // The key frame sync code, which guards against reading other data as a header.
  if (b.ReadOr(24, 0) != 0x498342 || b.Overran()) return {};
  info.bitDepth = 8;
  if (info.profile >= 2) info.bitDepth = b.ReadOr(1, 0) ? 12 : 10;
  const uint32_t cs = b.ReadOr(3, 0);
  if (b.Overran()) return {};
  // Colour space 7 is RGB, which has no subsampling bits and is allowed only in profiles 1 and 3.
  if (cs == 7) {
    if (info.profile != 1 && info.profile != 3) return {};
    info.colorSpace = "RGB";
    info.chroma = "4:4:4";
    return {info, true};
  }
  b.ReadOr(1, 0);
  // Profiles 0 and 2 carry no subsampling bits and are 4:2:0.
  uint32_t x = 1;
  uint32_t y = 1;
  if (info.profile == 1 || info.profile == 3) {
    x = b.ReadOr(1, 0);
    y = b.ReadOr(1, 0);
    if (b.ReadOr(1, 0) != 0) return {};
  }
  // Has to precede the chroma choice, or the zeros supplied for missing bits would pass as 4:4:4.
  if (b.Overran()) return {};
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

// The budget outranks every other rule, even firstFrameAlways, and must cover at least the
// headerStrip bytes. AVC and MPEG Video have no finished state of their own, so they go on until
// exhausted or out of budget.
bool videoProbeNeedsSample(const videoFrameProbe* p) {
  if (p == nullptr || p->exhausted) return false;
  if (p->budget &&
      (p->budget->remaining <= 0 || p->budget->remaining < static_cast<int64_t>(p->headerStrip.size()))) {
    return false;
  }
  if (p->rules.firstFrameAlways && p->framesRead == 0) return true;
  if (p->codec == "AVC" || p->codec == "MPEG Video") return true;
  if (p->codec == "VP9") return !p->vp9Seen;
  if (p->codec == "MPEG-4 Visual") return !p->mpeg4Seen;
  if (p->codec == "HEVC") return p->rules.hevcNeedsHDR10Plus ? !p->hdrInfo.scanDone() : !p->hdrInfo.hdr10ScanDone();
  return false;
}

void probeVideoFrame(videoFrameProbe& p, std::span<const uint8_t> data) {
  if (data.empty() || !videoProbeNeedsSample(&p)) return;
  ++p.framesRead;
  if (p.codec == "HEVC") {
    parseHEVCSampleHDR(data, p.nalLengthSize, &p.hdrInfo);
  } else if (p.codec == "AVC") {
    probeAVCFrame(p, data);
  } else if (p.codec == "MPEG Video") {
    p.mpeg2.consume(data);
    if (p.writingLib.empty()) p.writingLib = findTMPGEncLibrary(data);
  } else if (p.codec == "MPEG-4 Visual" && p.rules.mpeg4GatherBytes > 0) {
    appendCapped(&p.mpeg4Data, data, p.rules.mpeg4GatherBytes);
    // A full buffer is parsed at once, since waiting for the stream's end would keep the probe
    // asking for frames.
    if (p.mpeg4Data.size() >= p.rules.mpeg4GatherBytes) finishVideoFrames(p);
  } else if (p.codec == "MPEG-4 Visual") {
    appendCapped(&p.mpeg4Data, data);
    // Checks the gathered bytes, not just this frame, so a header split between frames is still
    // found.
    if (!p.mpeg4Seen && hasMPEG4VOL(p.mpeg4Data)) {
      p.mpeg4Visual = parseMPEG4Visual(p.mpeg4Data);
      p.mpeg4Seen = true;
    }
  } else if (p.codec == "VP9") {
    const vp9FrameResult r = parseVP9FrameHeader(data);
    if (r.ok) {
      p.vp9 = r.info;
      p.vp9Seen = true;
    }
  }
}

// Can be called repeatedly: mpeg4Seen makes later calls do nothing. Without a gather size it has
// no work, because probeVideoFrame parses as soon as a layer header appears.
void finishVideoFrames(videoFrameProbe& p) {
  if (p.codec != "MPEG-4 Visual" || p.rules.mpeg4GatherBytes == 0 || p.mpeg4Seen || p.mpeg4Data.empty()) return;
  p.mpeg4Visual = parseMPEG4Visual(p.mpeg4Data);
  p.mpeg4Seen = true;
}

}  // namespace pomex::darodirar::analyser
