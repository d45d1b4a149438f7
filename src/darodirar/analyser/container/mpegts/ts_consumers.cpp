#include "darodirar/analyser/container/mpegts/ts_consumers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "darodirar/analyser/codec/adts.h"
#include "darodirar/analyser/codec/audio_frame_probes.h"
#include "darodirar/analyser/codec/dts_hd.h"
#include "darodirar/analyser/codec/eac3_frame.h"
#include "darodirar/analyser/codec/h264_annexb.h"
#include "darodirar/analyser/codec/h264_gop.h"
#include "darodirar/analyser/codec/hevc_config.h"
#include "darodirar/analyser/codec/mp3_frame.h"
#include "darodirar/analyser/codec/vc1_sequence.h"
#include "darodirar/analyser/codec/video_names.h"
#include "darodirar/analyser/codec/x264_settings.h"
#include "darodirar/analyser/container/mpegts/ts_captions.h"

namespace pomex::darodirar::analyser::mpegts {

namespace {

constexpr size_t kDTSSearchKeep = 8192;
constexpr size_t kDTSKeep = 4096;
constexpr int64_t kDTSMarkerWindow = 509;
constexpr size_t kSEIPendingLimit = 1 << 20;
constexpr int64_t kGOPPictureLimit = 512;
constexpr int kMPEG2IntraFreezeAfterI = 8;
constexpr size_t kBDAVAC3SyncWithin = 64;
// A PES of the rescan keeps at most this much; an SPS sits at the start of its access unit.
constexpr size_t kRescanPESLimit = 4 << 20;
constexpr size_t kRescanChunkPackets = 2048;

bool contains(std::span<const uint8_t> d, std::initializer_list<uint8_t> pat) {
  return std::search(d.begin(), d.end(), pat.begin(), pat.end()) != d.end();
}
int64_t find(std::span<const uint8_t> d, std::initializer_list<uint8_t> pat) {
  auto it = std::search(d.begin(), d.end(), pat.begin(), pat.end());
  return it == d.end() ? -1 : it - d.begin();
}
bool hasTrueHDSync(std::span<const uint8_t> d) {
  return contains(d, {0xF8, 0x72, 0x6F, 0xBA}) || contains(d, {0xF8, 0x72, 0x6F, 0xBB});
}
void append(std::vector<uint8_t>& buf, std::span<const uint8_t> d) { buf.insert(buf.end(), d.begin(), d.end()); }
void dropFront(std::vector<uint8_t>& buf, size_t n) {
  buf.erase(buf.begin(), buf.begin() + static_cast<ptrdiff_t>(std::min(n, buf.size())));
}
void keepLast(std::vector<uint8_t>& buf, size_t n) {
  if (buf.size() > n) dropFront(buf, buf.size() - n);
}
int64_t roundHalfAway(double v) { return static_cast<int64_t>(std::llround(v)); }

void consumeADTS(tsStream& s, std::span<const uint8_t> data) {
  append(s.audioBuffer, data);
  const adtsScan scan = scanADTSFrames(s.audioBuffer);
  if (takeADTSScan(s, scan)) s.audioSpf = 1024;
  dropFront(s.audioBuffer, scan.consumed);
}

void consumeLATMStream(tsStream& s, std::span<const uint8_t> data) {
  consumeLATM(&s.latm, data);
  s.audioFrames = s.latm.audioFrames;
  if (s.latm.hasAudioInfo && !s.hasAudioInfo) {
    s.audioProfile = s.latm.audioProfile;
    s.audioObject = s.latm.audioObject;
    s.audioRate = s.latm.audioRate;
    s.audioChannels = s.latm.audioChannels;
    if (s.latm.audioSpf > 0) s.audioSpf = s.latm.audioSpf;
    s.hasAudioInfo = true;
  }
}

void dtsMarkerScan(tsStream& s, std::span<const uint8_t> d) {
  for (uint8_t byte : d) {
    s.dtsHDMarkerWord = s.dtsHDMarkerWord << 8 | byte;
    if (s.dtsHDMarkerWord == 0x41A29547) {
      s.dtsHDXLL = true;
      s.dtsHDMarkerWindow = kDTSMarkerWindow;
    } else if (s.dtsHDMarkerWord == 0x655E315E) {
      s.dtsHDXBR = true;
    }
    if (s.dtsHDMarkerWindow > 0) {
      if (s.dtsHDMarkerWord == 0x02000850) s.dtsHDX = true;
      if ((s.dtsHDMarkerWord & 0xFFFFFFF0u) == 0xF14000D0u) s.dtsHDX = s.dtsHDIMAX = true;
      --s.dtsHDMarkerWindow;
    }
  }
}

void applyExSS(tsStream& s, const dtsHDExSSMeta& m, bool tookXLLDepth) {
  if (!m.ok) return;
  if (m.channels > 0) s.audioChannels = static_cast<uint64_t>(m.channels);
  if (m.speakerMask != 0) {
    s.dtsSpeakerMask = m.speakerMask;
    s.hasDTSSpeakerMask = true;
  }
  if (m.bitDepth > 0 && !tookXLLDepth) s.audioBitDepth = m.bitDepth;
  if (m.sampleRate > 0) s.audioRate = m.sampleRate;
}

void setDTSHD(tsStream& s) {
  s.dtsHD = true;
  s.audioBitRateKbps = 0;
  s.audioBitRateMode = "Variable";
}

void consumeDTS(tsStream& s, std::span<const uint8_t> data) {
  append(s.audioBuffer, data);
  std::vector<uint8_t>& b = s.audioBuffer;
  if (!s.hasAudioInfo) {
    int64_t at = -1;
    dtsFrameResult core{};
    for (size_t i = 0; b.size() - i >= 12 && b.size() >= 12; ++i) {
      if (b[i] == 0x7F && b[i + 1] == 0xFE && b[i + 2] == 0x80 && b[i + 3] == 0x01) {
        core = parseDTSCoreFrame(std::span(b).subspan(i));
        if (core.ok) {
          at = static_cast<int64_t>(i);
          break;
        }
      }
    }
    if (at < 0) {
      keepLast(b, kDTSSearchKeep);
      return;
    }
    ++s.audioFrames;
    s.audioRate = static_cast<double>(core.info.sampleRate);
    s.audioChannels = static_cast<uint64_t>(core.info.channels);
    s.audioSpf = core.info.samplesPerFrame;
    s.audioBitDepth = core.info.bitDepth;
    const int64_t bps = core.info.bitRateBps == 754500 ? 768000 : core.info.bitRateBps;
    s.audioBitRateKbps = roundHalfAway(static_cast<double>(bps) / 1000.0);
    s.audioBitRateMode = "Constant";
    std::span<const uint8_t> from = std::span(b).subspan(static_cast<size_t>(at));
    if (contains(from, {0x64, 0x58, 0x20, 0x25})) {
      setDTSHD(s);
      dtsMarkerScan(s, from);
      dtsHDXLLBitDepthResult xll = parseDTSHDXLLBitDepth(from);
      if (xll.bitDepth > 0) s.audioBitDepth = xll.bitDepth;
      applyExSS(s, parseDTSHDExSSMeta(from), xll.bitDepth > 0);
    }
    s.hasAudioInfo = true;
    if (from.size() > kDTSKeep) {
      keepLast(b, kDTSKeep);
    } else {
      dropFront(b, static_cast<size_t>(at));
    }
    return;
  }
  const bool wasHD = s.dtsHD;
  if (!s.dtsHD && contains(data, {0x64, 0x58, 0x20, 0x25})) setDTSHD(s);
  if (wasHD) {
    dtsMarkerScan(s, data);
  } else if (s.dtsHD) {
    dtsMarkerScan(s, b);
  }
  bool tookXLL = false;
  if (s.dtsHD) {
    dtsHDXLLBitDepthResult xll = parseDTSHDXLLBitDepth(data);
    if (xll.bitDepth > 0) {
      s.audioBitDepth = xll.bitDepth;
      tookXLL = true;
    }
  }
  dtsHDExSSMeta m = parseDTSHDExSSMeta(data);
  if (!m.ok) m = parseDTSHDExSSMeta(b);
  applyExSS(s, m, tookXLL);
  keepLast(b, kDTSKeep);
}

void recordTrueHDInfo(tsStream& s, std::span<const uint8_t> data) {
  if (s.hasTrueHDInfo) return;
  trueHDFrameResult r = parseTrueHDFrame(data);
  if (!r.ok) return;
  s.trueHD = r.info;
  s.hasTrueHDInfo = s.hasTrueHD = true;
  s.streamType = 0x83;
  // A TrueHD stream without an AC-3 core still names its rate and channels in the major sync.
  if (!s.hasAudioInfo && r.info.sampleRate > 0) {
    s.audioRate = r.info.sampleRate;
    s.audioSpf = r.info.samplesPerFrame;
    s.audioChannels = static_cast<uint64_t>(trueHDChannels(r.info.channelMap));
  }
}

void detectTrueHD(tsStream& s) {
  if (s.hasTrueHDInfo || !hasTrueHDSync(s.audioBuffer)) return;
  s.hasTrueHD = true;
  s.streamType = 0x83;
  recordTrueHDInfo(s, s.audioBuffer);
}

void takeFirstAC3Facts(tsStream& s, const ac3Info& f) {
  if (s.hasAudioInfo || f.sampleRate <= 0) return;
  s.audioRate = f.sampleRate;
  s.audioChannels = f.channels;
  s.audioSpf = f.spf;
  s.audioBitRateKbps = f.bitRateKbps;
  s.hasAudioInfo = true;
}

void applyEAC3Extension(tsStream& s, const ac3Info& f) {
  s.eac3Extension = true;
  if (s.eac3ExtensionKbps == 0 && f.bitRateKbps > 0) s.eac3ExtensionKbps = f.bitRateKbps;
  s.format = "E-AC-3";
  s.streamType = 0x84;
  s.audioBitRateMode = "Constant";
  s.hasAC3 = true;
  mergeFrameBase(s.ac3, f);
  if (s.audioRate == 0 && f.sampleRate > 0) s.audioRate = f.sampleRate;
  if (s.audioSpf == 0 && f.spf > 0) s.audioSpf = f.spf;
  if (s.audioBitRateKbps > 0 && s.eac3ExtensionKbps > 0) s.audioBitRateKbps = s.eac3ExtensionKbps + s.ac3.bitRateKbps;
  const std::string layout = !f.eac3ChannelMapLayout.empty() ? f.eac3ChannelMapLayout : f.layout;
  if (!layout.empty() && !s.ac3.layout.empty()) {
    mergedLayoutResult m = mergeAudioChannelLayouts({s.ac3.layout, layout});
    if (m.count > 0 && !m.layout.empty()) {
      s.ac3.channels = static_cast<uint64_t>(m.count);
      s.ac3.layout = m.layout;
      s.audioChannels = static_cast<uint64_t>(m.count);
    }
  }
  mergeFrame(s.ac3Stats, f);
}

bool contradicts(const ac3Info& acc, const ac3Info& f) {
  return (acc.sampleRate > 0 && f.sampleRate > 0 && acc.sampleRate != f.sampleRate) ||
         (acc.bsid > 0 && f.bsid > 0 && acc.bsid != f.bsid) || (acc.acmod > 0 && f.acmod > 0 && acc.acmod != f.acmod);
}

void consumeAC3(tsStream& s, std::span<const uint8_t> data) {
  append(s.audioBuffer, data);
  detectTrueHD(s);
  const std::vector<uint8_t>& b = s.audioBuffer;
  size_t o = 0;
  while (b.size() - o >= 7) {
    if (b[o] != 0x0B || b[o + 1] != 0x77) {
      ++o;
      continue;
    }
    std::span<const uint8_t> from = std::span(b).subspan(o);
    if (ac3FrameSizeResult sz = ac3CoreFrameSize(from); sz.ok && sz.size > 0 && from.size() < size_t(sz.size)) break;
    if (ac3FrameResult f = parseAC3Frame(from); f.ok && f.frameSize > 0) {
      if (contradicts(s.ac3, f.info)) {
        ++o;
        continue;
      }
      if (from.size() < size_t(f.frameSize)) break;
      if (!ac3CRCValid(from.first(size_t(f.frameSize)), f.info.bsid)) {
        ++o;
        continue;
      }
      ++s.audioFrames;
      s.hasAC3 = true;
      mergeFrameBase(s.ac3, f.info);
      mergeFrame(s.ac3Stats, f.info);
      takeFirstAC3Facts(s, f.info);
      o += size_t(f.frameSize);
      continue;
    }
    if (ac3FrameResult e = parseEAC3FrameWithOptions(from, true); e.ok && e.frameSize > 0) {
      if (from.size() < size_t(e.frameSize)) break;
      if (ac3CRCValid(from.first(size_t(e.frameSize)), e.info.bsid)) {
        applyEAC3Extension(s, e.info);
        o += size_t(e.frameSize);
      } else {
        ++o;
      }
      continue;
    }
    ++o;
  }
  dropFront(s.audioBuffer, o);
}

void consumeEAC3(tsStream& s, std::span<const uint8_t> data) {
  append(s.audioBuffer, data);
  detectTrueHD(s);
  const std::vector<uint8_t>& b = s.audioBuffer;
  size_t o = 0;
  while (b.size() - o >= 7) {
    if (b[o] == 0x0B && b[o + 1] == 0x77) {
      std::span<const uint8_t> from = std::span(b).subspan(o);
      if (ac3FrameResult e = parseEAC3FrameWithOptions(from, true); e.ok && e.frameSize > 0) {
        if (from.size() < size_t(e.frameSize)) break;
        if (ac3CRCValid(from.first(size_t(e.frameSize)), e.info.bsid)) {
          ++s.audioFrames;
          s.hasAC3 = true;
          mergeFrameBase(s.ac3, e.info);
          mergeFrame(s.ac3Stats, e.info);
          takeFirstAC3Facts(s, e.info);
          o += size_t(e.frameSize);
          continue;
        }
      }
    }
    ++o;
  }
  dropFront(s.audioBuffer, o);
}

// MPEG audio: the first confirmed header gives the facts (a sync counts only when the next
// header of the same stream follows it); later headers of that stream only tell whether the bit
// rate varies.
void consumeMPEGAudio(tsStream& s, std::span<const uint8_t> data) {
  append(s.audioBuffer, data);
  const std::vector<uint8_t>& b = s.audioBuffer;
  size_t i = 0;
  while (b.size() - i >= 4) {
    if (b[i] != 0xFF || (b[i + 1] & 0xE0) != 0xE0) {
      ++i;
      continue;
    }
    // Any layer: MP2 is the common one in broadcast streams.
    const mp3HeaderResult h = parseMPEGAudioFrameHeader(std::span(b).subspan(i, 4));
    const auto size = h.ok ? static_cast<size_t>(mp3FrameLengthBytes(h.header)) : 0;
    if (size < 4) {
      ++i;
      continue;
    }
    if (s.hasAudioInfo && !sameMPEGAudioStream(s.mpegAudioFirst, h.header)) {
      ++i;
      continue;
    }
    // The first frame needs the next header behind it; later ones belong to a known stream.
    if (b.size() < i + size + (s.hasAudioInfo ? 0 : 4)) break;
    if (!s.hasAudioInfo) {
      const mp3HeaderResult next = parseMPEGAudioFrameHeader(std::span(b).subspan(i + size, 4));
      if (!next.ok || !sameMPEGAudioStream(h.header, next.header)) {
        ++i;
        continue;
      }
    }
    ++s.audioFrames;
    if (!s.hasAudioInfo) {
      s.mpegAudioFirst = h.header;
      s.audioRate = h.header.sampleRate;
      s.audioChannels = static_cast<uint64_t>(h.header.channels);
      s.audioSpf = mp3SamplesPerFrame(h.header);
      s.audioBitRateKbps = h.header.bitRate;
      s.hasMPEGAudioFirst = true;
      s.hasAudioInfo = true;
    } else if (h.header.bitRate != s.audioBitRateKbps && !s.mpegAudioRateVaries) {
      s.mpegAudioRateVaries = true;
      s.audioBitRateMode = "Variable";
    }
    i += size;
  }
  dropFront(s.audioBuffer, i);
}

}  // namespace

pcmM2TSHeader parsePCMM2TSHeader(std::span<const uint8_t> p) {
  if (p.size() < 4) return {};
  static constexpr uint8_t kChannels[16] = {0, 1, 0, 2, 3, 3, 4, 4, 5, 6, 7, 8, 0, 0, 0, 0};
  const uint8_t assign = p[2] >> 4;
  const uint8_t freq = p[2] & 0x0F;
  const uint8_t bits = p[3] >> 6;
  pcmM2TSHeader h;
  h.channels = kChannels[assign];
  h.sampleRate = freq == 1 ? 48000 : freq == 4 ? 96000 : freq == 5 ? 192000 : 0;
  h.bitDepth = bits == 1 ? 16 : bits == 2 ? 20 : bits == 3 ? 24 : 0;
  h.channelAssignment = assign;
  if (h.channels == 0 || h.sampleRate == 0 || h.bitDepth == 0) return {};
  h.ok = true;
  return h;
}

std::string pcmVOBChannelLayout(uint8_t code) {
  static constexpr const char* kLayouts[12] = {"",
                                               "M",
                                               "",
                                               "L R",
                                               "L R C",
                                               "L R LFE",
                                               "L C R LFE",
                                               "L R Ls Rs",
                                               "L R C Ls Rs",
                                               "L R C Ls Rs LFE",
                                               "L R C Ls Rs Lrs Rrs",
                                               "L R C Ls Rs Lrs Rrs LFE"};
  return code < 12 ? kLayouts[code] : "";
}

std::string pcmVOBChannelPositions(uint8_t code) {
  static constexpr const char* kPositions[12] = {"",
                                                 "Front: C",
                                                 "",
                                                 "Front: L R",
                                                 "Front: L C R",
                                                 "Front: L R, LFE",
                                                 "Front: L C R, LFE",
                                                 "Front: L R, Side: L R",
                                                 "Front: L C R, Side: L R",
                                                 "Front: L C R, Side: L R, LFE",
                                                 "Front: L C R, Side: L R, Back: L R",
                                                 "Front: L C R, Side: L R, Back: L R, LFE"};
  return code < 12 ? kPositions[code] : "";
}

void consumeAudio(tsStream& s, std::span<const uint8_t> data) {
  auto mode = [&](std::string_view m) {
    if (s.audioBitRateMode.empty()) s.audioBitRateMode = m;
  };
  if (s.format == "AC-3") {
    mode("Constant");
    consumeAC3(s, data);
  } else if (s.format == "E-AC-3") {
    mode("Variable");
    if (s.eac3Extension) {
      consumeAC3(s, data);
    } else {
      consumeEAC3(s, data);
    }
  } else if (s.format == "AAC") {
    mode("Variable");
    if (s.audioSpf == 0) s.audioSpf = 1024;
    if (s.streamType == 0x11) {
      consumeLATMStream(s, data);
    } else {
      consumeADTS(s, data);
    }
  } else if (s.format == "DTS") {
    mode("Variable");
    consumeDTS(s, data);
  } else if (s.format == "PCM") {
    mode("Constant");
    if (s.hasAudioInfo) return;
    pcmM2TSHeader h = parsePCMM2TSHeader(data);
    if (!h.ok) return;
    s.audioChannels = h.channels;
    s.audioRate = h.sampleRate;
    s.audioBitDepth = h.bitDepth;
    s.pcmChanAssign = h.channelAssignment;
    s.audioBitRateKbps = roundHalfAway(double(h.channels) * h.sampleRate * h.bitDepth / 1000.0);
    s.hasAudioInfo = true;
  } else if (s.format == "MPEG Audio") {
    mode("Constant");
    consumeMPEGAudio(s, data);
  }
}

bdavInference inferBDAVStream(uint16_t pid, std::span<const uint8_t> data) {
  if (pid >= 0x1200 && pid <= 0x12FF) return {"Text", "PGS", 0x90, true};
  if (pid < 0x1100 || pid > 0x11FF) return {};
  if (hasTrueHDSync(data)) return {"Audio", "AC-3", 0x83, true};
  if (int64_t at = find(data, {0x0B, 0x77}); at >= 0 && static_cast<size_t>(at) < kBDAVAC3SyncWithin) {
    std::span<const uint8_t> from = data.subspan(static_cast<size_t>(at));
    if (parseEAC3FrameWithOptions(from, true).ok) return {"Audio", "E-AC-3", 0x84, true};
    if (parseAC3Frame(from).ok) return {"Audio", "AC-3", 0x81, true};
  }
  if (contains(data, {0x7F, 0xFE, 0x80, 0x01})) return {"Audio", "DTS", 0x82, true};
  if (data.size() >= 2 && data[0] == 0xFF && data[1] >= 0xF0) return {"Audio", "AAC", 0x0F, true};
  return {"Audio", "Private", 0x06, true};
}

void consumeMPEG2TSVideo(tsStream& s, std::span<const uint8_t> data, uint64_t pts, bool hasPTS) {
  if (data.empty()) return;
  if (!s.mpeg2Parser) {
    s.mpeg2Parser = std::make_unique<mpeg2VideoParser>();
    s.mpeg2Parser->intraFreezeAfterI = kMPEG2IntraFreezeAfterI;
  }
  s.mpeg2Parser->consume(data);
  consumeMPEG2CaptionsTS(s, data, pts, hasPTS);
}

void finalizeMPEG2Window(tsStream& s, bool last) {
  if (s.kind != "Video" || s.format != "MPEG Video" || !s.mpeg2Parser || !s.mpeg2Parser->sawSequence) return;
  if (s.hasMPEG2Info && !last) return;
  mpeg2VideoInfo info = s.mpeg2Parser->finalizeTS();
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

namespace {

void takeH264Fields(tsStream& s, const h264AnnexBDetails& d) {
  s.videoFields = d.fields;
  s.hasVideoFields = true;
  s.h264SPS = d.sps;
  s.hasH264SPS = true;
  s.width = d.sps.Width;
  s.height = d.sps.Height;
  if (d.sps.FrameRate > 0) s.videoFrameRate = d.sps.FrameRate;
}

void recordH264SliceCount(tsStream& s, std::span<const uint8_t> d) {
  const int64_t n = h264SliceCountAnnexB(d);
  if (n < 1) return;
  const int64_t seen = ++s.h264SliceCounts[n];
  const int64_t cur = s.h264SliceCounts[s.h264SliceCount];
  if (cur < seen || (cur == seen && s.h264SliceCount < n)) s.h264SliceCount = n;
}

void probeAVC(tsStream& s, std::span<const uint8_t> d) {
  if (!s.hasH264SPS) {
    if (h264AnnexBDetails m = parseH264AnnexBMeta(d); m.ok) {
      s.h264SPS = m.sps;
      s.hasH264SPS = true;
      if (s.width == 0 && m.sps.Width != 0) s.width = m.sps.Width;
      if (s.height == 0 && m.sps.Height != 0) s.height = m.sps.Height;
      if (s.storedHeight == 0 && m.sps.CodedHeight != 0) s.storedHeight = m.sps.CodedHeight;
      if (s.videoFrameRate == 0 && m.sps.FrameRate > 0) s.videoFrameRate = m.sps.FrameRate;
    }
  }
}

void probeAVCAfter(tsStream& s, std::span<const uint8_t> d) {
  if (!s.hasVideoFields) {
    if (h264AnnexBDetails m = parseH264AnnexBDetails(d); m.ok && !m.fields.empty()) takeH264Fields(s, m);
  }
  recordH264SliceCount(s, d);
  if (s.h264TimeCode.empty() && s.hasH264SPS) {
    append(s.h264SEIPending, d);
    std::string tc = h264TimeCodeFromAnnexB(s.h264SEIPending, s.h264SPS);
    if (!tc.empty()) {
      s.h264TimeCode = tc;
      s.h264SEIPending.clear();
    } else {
      // The complete units held no time code; only the last, which may still grow, is kept.
      dropFront(s.h264SEIPending, lastAnnexBUnitStart(s.h264SEIPending));
      keepLast(s.h264SEIPending, kSEIPendingLimit);
    }
  }
  const h264SPSInfo* sps = s.hasH264SPS ? &s.h264SPS : nullptr;
  if (s.h264GOPM > 0 && s.h264GOPN > 0 && !s.h264GOPUsedSPS && sps != nullptr) {
    s.h264GOPM = s.h264GOPN = 0;
    s.h264GOPPics.clear();
    s.h264GOPPending.clear();
    s.h264GOPSeenAUD = s.h264GOPNeedSlice = false;
  }
  if (s.h264GOPM == 0 || s.h264GOPN == 0) {
    appendH264PictureTypes(s.h264GOPPics, s.h264GOPPending, d, kGOPPictureLimit, sps, &s.h264GOPSeenAUD,
                           &s.h264GOPNeedSlice);
    if (h264GOP g = inferH264GOPFromPics(s.h264GOPPics); g.ok) {
      if (sps != nullptr && sps->MBAFF && g.N >= 1 && g.N <= 11) g.N = 2 * g.N - 1;
      s.h264GOPM = g.M;
      s.h264GOPN = g.N;
      s.h264GOPUsedSPS = sps != nullptr;
      s.h264GOPPending.clear();
    }
  }
}

void probeHEVC(tsStream& s, std::span<const uint8_t> d) {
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

void probeVC1(tsStream& s, std::span<const uint8_t> d) {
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

void probeEncoder(tsStream& s, std::span<const uint8_t> d) {
  if (!s.writingLibrary.empty() && !s.encoding.empty()) return;
  const bool avc = s.format == "AVC";
  x264Info info = avc ? findX264InfoAnnexB(d) : findX264Info(d);
  if (s.writingLibrary.empty()) s.writingLibrary = info.library;
  if (s.encoding.empty()) s.encoding = info.settings;
  if (!avc || info.settings.empty()) return;
  if (std::optional<int64_t> keyint = findX264Keyint(info.settings)) s.h264GOPN = *keyint;
  if (std::optional<int64_t> b = findX264ParamInt(info.settings, "bframes")) s.h264GOPM = *b + 1;
}

}  // namespace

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

void runTSPESProbes(tsStream& s, std::span<const uint8_t> d) {
  if (d.empty()) return;
  if (s.kind == "Video") {
    if (s.format == "AVC") probeAVC(s, d);
    if (s.format == "HEVC") probeHEVC(s, d);
    if (s.format == "VC-1") probeVC1(s, d);
    if (s.format == "AVC") probeAVCAfter(s, d);
    probeEncoder(s, d);
  } else if (s.kind == "Text" && s.format == "DVB Subtitle") {
    consumeDVBSubtitle(&s.dvbSub, d);
  }
}

std::map<uint16_t, h264Rescan> rescanTSForH264(mediaFile& file, const std::set<uint16_t>& pids, int64_t size,
                                               int64_t packetSize, int64_t byteCap) {
  std::map<uint16_t, h264Rescan> out;
  if (pids.empty() || !file.Seek(0, SEEK_SET)) return out;
  const int64_t ps = packetSize == kBDAVPacketSize ? kBDAVPacketSize : kTSPacketSize;
  const int64_t syncAt = ps == kBDAVPacketSize ? 4 : 0;
  tsSyncResult sync = findTSSyncOffset(file, ps, syncAt, size);
  const int64_t first = sync.found ? sync.offset : 0;
  if (!file.Seek(first, SEEK_SET)) return out;
  std::map<uint16_t, std::vector<uint8_t>> pes;
  std::map<uint16_t, bool> collecting;
  auto test = [&](uint16_t pid) {
    std::vector<uint8_t>& buf = pes[pid];
    if (buf.empty() || out.contains(pid)) return;
    h264AnnexBDetails m = parseH264AnnexBMeta(buf);
    if (m.ok && !m.fields.empty()) out[pid] = {m.fields, m.sps, true};
  };
  std::vector<uint8_t> chunk(kRescanChunkPackets * static_cast<size_t>(ps));
  int64_t left = byteCap > 0 ? byteCap : INT64_MAX;
  if (size >= 1) left = std::min(left, size - first);
  while (left > 0 && out.size() < pids.size()) {
    const size_t want = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(chunk.size())));
    auto n = file.Read(std::span(chunk).first(want));
    if (!n || *n == 0) break;
    left -= static_cast<int64_t>(*n);
    for (size_t at = 0; at + static_cast<size_t>(ps) <= *n; at += static_cast<size_t>(ps)) {
      std::span<const uint8_t> pkt = std::span(chunk).subspan(at + static_cast<size_t>(syncAt), 188);
      if (pkt[0] != 0x47) continue;
      const uint16_t pid = static_cast<uint16_t>((pkt[1] & 0x1F) << 8 | pkt[2]);
      if (!pids.contains(pid) || out.contains(pid)) continue;
      const int afc = (pkt[3] >> 4) & 3;
      if (afc == 2) continue;
      const size_t x = afc == 3 ? size_t{pkt[4]} + 5 : 4;
      if (x >= 188) continue;
      std::span<const uint8_t> payload = pkt.subspan(x);
      std::vector<uint8_t>& buf = pes[pid];
      if ((pkt[1] & 0x40) && payload.size() > 8 && payload[0] == 0 && payload[1] == 0 && payload[2] == 1) {
        test(pid);
        buf.clear();
        const size_t hdr = std::min(payload.size(), size_t{9} + payload[8]);
        append(buf, payload.subspan(hdr));
        collecting[pid] = true;
      } else if (collecting[pid] && buf.size() < kRescanPESLimit) {
        append(buf, payload.first(std::min(payload.size(), kRescanPESLimit - buf.size())));
      }
    }
  }
  for (uint16_t pid : pids) test(pid);
  return out;
}

}  // namespace pomex::darodirar::analyser::mpegts
