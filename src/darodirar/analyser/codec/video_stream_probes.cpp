#include "darodirar/analyser/codec/video_stream_probes.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "darodirar/analyser/codec/h264_gop.h"
#include "darodirar/analyser/codec/hevc_config.h"
#include "darodirar/analyser/codec/vc1_sequence.h"
#include "darodirar/analyser/codec/video_names.h"
#include "darodirar/analyser/codec/x264_settings.h"
#include "darodirar/analyser/parser_seams.h"

namespace pomex::darodirar::analyser {

namespace {

// The SEI bytes kept towards a picture-timing time code.
constexpr size_t kSEIPendingLimit = 1 << 20;
// The picture types gathered for the AVC GOP inference.
constexpr int64_t kGOPPictureLimit = 512;

void append(std::vector<uint8_t>& buf, std::span<const uint8_t> d) { buf.insert(buf.end(), d.begin(), d.end()); }
void dropFront(std::vector<uint8_t>& buf, size_t n) {
  buf.erase(buf.begin(), buf.begin() + static_cast<ptrdiff_t>(std::min(n, buf.size())));
}
void keepLast(std::vector<uint8_t>& buf, size_t n) {
  if (buf.size() > n) dropFront(buf, buf.size() - n);
}

// The format fields and the SPS that gave them; storedHeight: the SPS's coded height too.
void takeH264Fields(videoStreamFacts& s, const h264AnnexBDetails& d, bool storedHeight) {
  s.videoFields = d.fields;
  s.hasVideoFields = true;
  s.h264SPS = d.sps;
  s.hasH264SPS = true;
  s.width = d.sps.Width;
  s.height = d.sps.Height;
  if (storedHeight && d.sps.CodedHeight != 0) s.storedHeight = d.sps.CodedHeight;
  if (d.sps.FrameRate > 0) s.videoFrameRate = d.sps.FrameRate;
}

// The SPS of the first unit that holds one; the picture size and rate only where still unknown.
void probeAVCParameterSets(videoStreamFacts& s, std::span<const uint8_t> d) {
  if (s.hasH264SPS) return;
  if (h264AnnexBDetails m = parseH264AnnexBMeta(d); m.ok) {
    s.h264SPS = m.sps;
    s.hasH264SPS = true;
    if (s.width == 0 && m.sps.Width != 0) s.width = m.sps.Width;
    if (s.height == 0 && m.sps.Height != 0) s.height = m.sps.Height;
    if (s.storedHeight == 0 && m.sps.CodedHeight != 0) s.storedHeight = m.sps.CodedHeight;
    if (s.videoFrameRate == 0 && m.sps.FrameRate > 0) s.videoFrameRate = m.sps.FrameRate;
  }
}

// The format fields, the first time code and the GOP from the picture types.
void probeAVCPictures(videoStreamProbe& p, videoStreamFacts& s, std::span<const uint8_t> d) {
  if (!s.hasVideoFields) {
    if (h264AnnexBDetails m = parseH264AnnexBDetails(d); m.ok && !m.fields.empty()) takeH264Fields(s, m, false);
  }
  if (s.h264TimeCode.empty() && s.hasH264SPS) {
    append(p.seiPending, d);
    std::string tc = h264TimeCodeFromAnnexB(p.seiPending, s.h264SPS);
    if (!tc.empty()) {
      s.h264TimeCode = tc;
      p.seiPending.clear();
    } else {
      // The complete units held no time code; only the last, which may still grow, is kept.
      dropFront(p.seiPending, lastAnnexBUnitStart(p.seiPending));
      keepLast(p.seiPending, kSEIPendingLimit);
    }
  }
  const h264SPSInfo* sps = s.hasH264SPS ? &s.h264SPS : nullptr;
  if (s.h264GOPM > 0 && s.h264GOPN > 0 && !p.gopUsedSPS && sps != nullptr) {
    s.h264GOPM = s.h264GOPN = 0;
    p.gopPics.clear();
    p.gopPending.clear();
    p.gopSeenAUD = p.gopNeedSlice = false;
  }
  if (s.h264GOPM == 0 || s.h264GOPN == 0) {
    appendH264PictureTypes(p.gopPics, p.gopPending, d, kGOPPictureLimit, sps, &p.gopSeenAUD, &p.gopNeedSlice);
    if (h264GOP g = inferH264GOPFromPics(p.gopPics); g.ok) {
      if (sps != nullptr && sps->MBAFF && g.N >= 1 && g.N <= 11) g.N = 2 * g.N - 1;
      s.h264GOPM = g.M;
      s.h264GOPN = g.N;
      p.gopUsedSPS = sps != nullptr;
      p.gopPending.clear();
    }
  }
}

void probeHEVC(videoStreamFacts& s, std::span<const uint8_t> d) {
  hevcAnnexBMeta m = parseHEVCAnnexBMeta(d);
  hevcHDRInfo& h = s.hevcHDR;
  if (h.masteringPrimaries.empty()) h.masteringPrimaries = m.hdr.masteringPrimaries;
  if (!h.hasMastering && m.hdr.hasMastering) {
    h.masteringLuminanceMin = m.hdr.masteringLuminanceMin;
    h.masteringLuminanceMax = m.hdr.masteringLuminanceMax;
    h.hasMastering = true;
  }
  if (h.maxCLL == 0) h.maxCLL = m.hdr.maxCLL;
  if (h.maxFALL == 0) h.maxFALL = m.hdr.maxFALL;
  if (!h.hdr10Plus && m.hdr.hdr10Plus) {
    h.hdr10Plus = true;
    h.hdr10PlusVersion = m.hdr.hdr10PlusVersion;
    h.hdr10PlusToneMapping = m.hdr.hdr10PlusToneMapping;
  }
  if (h.timeCode.empty()) h.timeCode = m.hdr.timeCode;
  if (s.writingLibrary.empty()) s.writingLibrary = m.hdr.x265Library;
  if (s.encoding.empty()) s.encoding = m.hdr.x265Settings;
  if (!m.found) return;
  s.hevcSPS = m.sps;
  s.hasHEVCSPS = true;
  if (m.sps.Width != 0) s.width = m.sps.Width;
  if (m.sps.Height != 0) s.height = m.sps.Height;
  if (m.sps.FrameRate > 0) s.videoFrameRate = m.sps.FrameRate;
  if (!s.hasVideoFields && !m.fields.empty()) {
    s.videoFields = m.fields;
    s.hasVideoFields = true;
  }
}

void probeVC1(videoStreamFacts& s, std::span<const uint8_t> d) {
  if (s.vc1Parsed) return;
  vc1SequenceResult r = parseVC1AnnexBMeta(d);
  if (!r.ok) return;
  s.vc1Parsed = true;
  s.vc1Profile = r.info.profile;
  s.vc1Level = r.info.level;
  s.vc1ChromaSubsampling = r.info.chroma;
  s.vc1PixelAspectRatio = r.info.pixelAspectRatio;
  s.vc1ScanType = r.info.scanType;
  s.vc1BufferSize = static_cast<int64_t>(r.info.bufferSize);
  s.vc1FrameRateNum = r.info.frameRateNum;
  s.vc1FrameRateDen = r.info.frameRateDen;
  if (r.info.width != 0) s.width = r.info.width;
  if (r.info.height != 0) s.height = r.info.height;
  if (r.info.frameRate > 0) s.videoFrameRate = r.info.frameRate;
}

// The x264 SEI (or its text in user data): the library, the settings and, for AVC, the GOP they
// state.
void probeEncoder(videoStreamFacts& s, bool avc, std::span<const uint8_t> d) {
  if (!s.writingLibrary.empty() && !s.encoding.empty()) return;
  x264Info info = avc ? findX264InfoAnnexB(d) : findX264Info(d);
  if (s.writingLibrary.empty()) s.writingLibrary = info.library;
  if (s.encoding.empty()) s.encoding = info.settings;
  if (!avc || info.settings.empty()) return;
  if (std::optional<int64_t> keyint = findX264Keyint(info.settings)) s.h264GOPN = *keyint;
  if (std::optional<int64_t> b = findX264ParamInt(info.settings, "bframes")) s.h264GOPM = *b + 1;
}

// A stream read whole under an MPEG video id (program streams): the parse work a payload may
// buy, the AVC proof and the slice counts (probeWholeVideoStream).

// Parse work allowed per byte handed to the AVC probe: buffers of up to this many times a payload
// are re-parsed on every payload, larger ones less often.
constexpr int64_t kAVCParseCreditPerByte = 8;
// Payloads that bring a sequence parameter set are parsed beyond that credit, this many times.
constexpr int kAVCParameterSetAttempts = 64;
// The first slice count runs once this many bytes are buffered.
constexpr size_t kAVCSliceProbeAt = 512 * 1024;

// Whether the bytes hold the start of an H.264 sequence parameter set NAL unit.
bool holdsAVCParameterSet(std::span<const uint8_t> b) {
  for (size_t i = 0; i + 3 < b.size(); ++i) {
    const void* z = std::memchr(b.data() + i, 0, b.size() - 3 - i);
    if (z == nullptr) return false;
    i = static_cast<size_t>(static_cast<const uint8_t*>(z) - b.data());
    if (b[i + 1] == 0 && b[i + 2] == 1 && (b[i + 3] & 0x9F) == 7) return true;
  }
  return false;
}

// Whether the buffer (window bytes) is parsed on this payload: on credit, else while payloads
// that bring a parameter set still have attempts.
bool avcParseDue(wholeVideoStream& w, std::span<const uint8_t> payload, size_t window) {
  w.avcParseCredit += kAVCParseCreditPerByte * static_cast<int64_t>(payload.size());
  if (w.avcParseCredit >= static_cast<int64_t>(window)) {
    w.avcParseCredit -= static_cast<int64_t>(window);
    return true;
  }
  if (w.avcParameterSetAttempts < kAVCParameterSetAttempts && holdsAVCParameterSet(payload)) {
    ++w.avcParameterSetAttempts;
    return true;
  }
  return false;
}

// The first usable parameter sets prove AVC; a picture under the minimum side does not.
void proveAVCUnderMPEGVideo(const videoStreamRules& r, wholeVideoStream& w, videoStreamFacts& s,
                            std::span<const uint8_t> b) {
  h264AnnexBDetails d = parseH264AnnexBDetails(b);
  if (!d.ok || d.fields.empty()) return;
  if (d.sps.Width < r.avcMinPictureSide || d.sps.Height < r.avcMinPictureSide) return;
  s.videoFields = std::move(d.fields);
  s.hasVideoFields = true;
  s.h264SPS = d.sps;
  s.hasH264SPS = true;
  s.width = d.sps.Width;
  s.height = d.sps.Height;
  if (d.sps.FrameRate > 0) s.videoFrameRate = d.sps.FrameRate;
  w.avcConfig = std::move(d.config);
  w.provedAVC = true;
}

// Slices per picture: a first count (kept only above one) once a quarter of the window is
// there, and the larger of it and a count over the whole window.
void countAVCSlices(const videoStreamRules& r, wholeVideoStream& w, std::span<const uint8_t> b) {
  if (!w.avcSliceCounted && w.h264SliceCount == 0 && b.size() >= kAVCSliceProbeAt) {
    w.avcSliceCounted = true;
    if (const int64_t n = h264SliceCountAnnexB(b); n > 1) w.h264SliceCount = n;
  }
  if (!w.h264SlicesProbed && b.size() >= r.avcBufferBytes) {
    w.h264SliceCount = std::max(w.h264SliceCount, h264SliceCountAnnexB(b));
    w.h264SlicesProbed = true;
  }
}

void probeAVCUnderMPEGVideo(const videoStreamRules& r, wholeVideoStream& w, videoStreamFacts& s,
                            std::span<const uint8_t> payload) {
  // Once AVC is proven and both slice counts are taken nothing reads the bytes any more.
  if (w.provedAVC && w.h264SlicesProbed) {
    if (!w.avcBuffer.empty()) std::vector<uint8_t>().swap(w.avcBuffer);
    return;
  }
  append(w.avcBuffer, payload);
  // The older bytes go once as many again have piled up, so trimming moves each byte about once
  // instead of the whole window on every payload.
  const size_t window = r.avcBufferBytes;
  if (w.avcBuffer.size() >= 2 * window) dropFront(w.avcBuffer, w.avcBuffer.size() - window);
  const std::span<const uint8_t> b = std::span<const uint8_t>(w.avcBuffer).last(std::min(w.avcBuffer.size(), window));
  if (!w.provedAVC) {
    if (!avcParseDue(w, payload, b.size())) return;
    proveAVCUnderMPEGVideo(r, w, s, b);
    if (!w.provedAVC) return;
  }
  countAVCSlices(r, w, b);
}

// A new read window of a stream read whole: the AVC bytes go, and the MPEG-1/2 parser keeps its
// sequence facts (frozen once they give a picture size) but not what it carried or the GOP run.
void dropWholeStreamCarry(videoStreamProbe& p) {
  if (p.whole) p.whole->avcBuffer.clear();
  if (!p.rules.mpeg2WholeStream || !p.mpeg2) return;
  mpeg2VideoParser& m = *p.mpeg2;
  if (m.info.Width != 0 && m.info.Height != 0) m.sequenceFactsFrozen = true;
  m.carry.clear();
  m.expectPictureExt = false;
  m.finalGOPRecorded = false;
  m.sawGOP = false;
  m.lastISeen = false;
  m.lastAnchorSeen = false;
  m.currentGOPCount = 0;
  m.framesSinceI = 0;
  m.framesSinceAnchor = 0;
}

}  // namespace

videoStreamCodec videoStreamCodecOf(std::string_view c) {
  if (c == "MPEG Video") return videoStreamCodec::mpegVideo;
  if (c == "AVC") return videoStreamCodec::avc;
  if (c == "HEVC") return videoStreamCodec::hevc;
  if (c == "VC-1") return videoStreamCodec::vc1;
  return videoStreamCodec::none;
}

bool isStreamProbedVideoCodec(std::string_view c) { return videoStreamCodecOf(c) != videoStreamCodec::none; }

void probeVideoStream(videoStreamProbe& p, videoStreamFacts&, std::span<const uint8_t> data) {
  if (data.empty() || p.codec != videoStreamCodec::mpegVideo) return;
  if (!p.mpeg2) {
    p.mpeg2 = std::make_unique<mpeg2VideoParser>();
    p.mpeg2->intraFreezeAfterI = p.rules.mpeg2IntraFreezeAfterI;
  }
  p.mpeg2->consume(data);
}

void probeWholeVideoStream(videoStreamProbe& p, videoStreamFacts& s, std::span<const uint8_t> data) {
  probeVideoStream(p, s, data);
  if (!p.mpeg2) return;
  if (!p.whole) p.whole = std::make_unique<wholeVideoStream>();
  wholeVideoStream& w = *p.whole;
  if (p.mpeg2->sawSequence) {
    w.provedMPEG2 = true;
    w.provedAVC = false;
  }
  if (!w.provedMPEG2 && p.rules.avcUnderMPEGVideo) probeAVCUnderMPEGVideo(p.rules, w, s, data);
}

void probeVideoUnitStart(videoStreamProbe& p, videoStreamFacts& s, std::span<const uint8_t> data) {
  if (p.codec != videoStreamCodec::avc || s.hasVideoFields || data.empty()) return;
  if (h264AnnexBDetails m = parseH264AnnexBDetails(data); m.ok && !m.fields.empty()) {
    s.videoFields = m.fields;
    s.hasVideoFields = true;
    s.width = m.sps.Width;
    s.height = m.sps.Height;
    if (m.sps.CodedHeight != 0) s.storedHeight = m.sps.CodedHeight;
    if (m.sps.FrameRate > 0) s.videoFrameRate = m.sps.FrameRate;
  }
}

void probeVideoUnit(videoStreamProbe& p, videoStreamFacts& s, std::span<const uint8_t> d) {
  if (d.empty()) return;
  switch (p.codec) {
    case videoStreamCodec::avc:
      probeAVCParameterSets(s, d);
      probeAVCPictures(p, s, d);
      break;
    case videoStreamCodec::hevc:
      probeHEVC(s, d);
      break;
    case videoStreamCodec::vc1:
      probeVC1(s, d);
      break;
    case videoStreamCodec::mpegVideo:
    case videoStreamCodec::none:
      break;
  }
  probeEncoder(s, p.codec == videoStreamCodec::avc, d);
}

bool probeVideoUnitParameterSets(videoStreamFacts& s, std::span<const uint8_t> data) {
  const h264AnnexBDetails m = parseH264AnnexBMeta(data);
  if (!m.ok || m.fields.empty()) return false;
  takeH264Fields(s, m, true);
  return true;
}

void finishVideoStreamWindow(videoStreamProbe& p, videoStreamFacts& s, bool last) {
  if (p.codec != videoStreamCodec::mpegVideo || !p.mpeg2 || !p.mpeg2->sawSequence) return;
  if (s.hasMPEG2Info && !last) return;
  mpeg2VideoInfo info = p.mpeg2->finalizeTS();
  if (s.hasMPEG2Info) {
    if (s.mpeg2Info.GOPMDominant == 0) s.mpeg2Info.GOPMDominant = info.GOPMDominant;
    if (s.mpeg2Info.GOPNDominant == 0) s.mpeg2Info.GOPNDominant = info.GOPNDominant;
    return;
  }
  s.mpeg2Info = std::move(info);
  s.hasMPEG2Info = true;
  if (s.mpeg2Info.Width != 0) s.width = s.mpeg2Info.Width;
  if (s.mpeg2Info.Height != 0) s.height = s.mpeg2Info.Height;
  if (s.mpeg2Info.FrameRate > 0) s.videoFrameRate = s.mpeg2Info.FrameRate;
}

void dropVideoStreamCarry(videoStreamProbe& p) {
  p.seiPending.clear();
  dropWholeStreamCarry(p);
  if (!p.rules.mpeg2WholeStream) p.mpeg2.reset();
}

h264AnnexBDetails parseH264AnnexBMeta(std::span<const uint8_t> d) {
  // The SPS and PPS alone are enough here; the slice is only required by the field probe.
  h264AnnexBDetails out;
  bool found = false;
  std::optional<bool> cabac;
  scanAnnexBNALs(d, [&](std::span<const uint8_t> nal) {
    if (nal[0] & 0x80) return true;
    const uint8_t type = nal[0] & 0x1F;
    if (type == 7) {
      out.sps = parseH264SPS(nal);
      found = true;
    } else if (type == 8) {
      if (h264CabacResult c = parseH264PPSCabac(nal); c.ok) cabac = c.cabac;
    }
    return true;
  });
  if (!found) return {};
  const std::string profile = mapAVCProfile(out.sps.ProfileID);
  const bool known = out.sps.ProfileID == 66 || out.sps.ProfileID == 77 || out.sps.ProfileID == 88 ||
                     out.sps.ProfileID == 100 || out.sps.ProfileID == 110 || out.sps.ProfileID == 122 ||
                     out.sps.ProfileID == 244;
  if (!known || out.sps.Width == 0 || out.sps.Height == 0 || !isValidAVCLevel(out.sps.LevelID)) return {};
  if ((out.sps.ProfileID == 66 || out.sps.ProfileID == 88) && cabac.value_or(false)) return {};
  out.fields = buildH264Fields(profile, formatAVCLevel(out.sps.LevelID), cabac, false, true, out.sps);
  out.ok = true;
  return out;
}

}  // namespace pomex::darodirar::analyser
