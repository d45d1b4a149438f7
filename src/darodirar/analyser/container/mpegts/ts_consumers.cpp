#include "darodirar/analyser/container/mpegts/ts_consumers.h"

#include <algorithm>
#include <cstdio>

#include "darodirar/analyser/codec/audio_frame_probes.h"
#include "darodirar/analyser/codec/eac3_frame.h"
#include "darodirar/analyser/codec/h264_annexb.h"
#include "darodirar/analyser/codec/h264_gop.h"
#include "darodirar/analyser/codec/hevc_config.h"
#include "darodirar/analyser/codec/vc1_sequence.h"
#include "darodirar/analyser/codec/video_names.h"
#include "darodirar/analyser/codec/x264_settings.h"
#include "darodirar/analyser/container/mpegts/ts_captions.h"

namespace pomex::darodirar::analyser::mpegts {

namespace {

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
void append(std::vector<uint8_t>& buf, std::span<const uint8_t> d) { buf.insert(buf.end(), d.begin(), d.end()); }
void dropFront(std::vector<uint8_t>& buf, size_t n) {
  buf.erase(buf.begin(), buf.begin() + static_cast<ptrdiff_t>(std::min(n, buf.size())));
}
void keepLast(std::vector<uint8_t>& buf, size_t n) {
  if (buf.size() > n) dropFront(buf, buf.size() - n);
}

}  // namespace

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

void consumeAudio(frameSink& sink, tsStream& s, std::span<const uint8_t> data) {
  audioStreamProbe* p = sink.audioStream(s.pid);
  if (p == nullptr) p = sink.openAudioStream({.id = s.pid, .codec = s.format});
  if (p == nullptr) return;  // no stream probe reads the codec
  // The record's facts are the probe's, whatever codec a later PMT declared.
  p->aac.latm = s.streamType == 0x11;
  probeAudioStream(*p, s, data);
  if (p->mark == audioStreamMark::trueHD) s.streamType = 0x83;
  if (p->mark == audioStreamMark::extension) s.streamType = 0x84;
}

void takeAudioStreamProbe(const frameSink& sink, tsStream& s) {
  const audioStreamProbe* p = sink.audioStream(s.pid);
  if (p == nullptr) return;
  const ac3StreamState& a = p->ac3;
  s.hasAC3 = a.found;
  s.ac3 = a.info;
  s.ac3Stats = a.stats;
  s.eac3Extension = a.extension;
  s.eac3ExtensionKbps = a.extensionKbps;
  s.hasTrueHD = a.trueHD;
  s.trueHD = a.trueHDFrame;
  s.hasTrueHDInfo = a.hasTrueHDInfo;
  const dtsStreamState& d = p->dts;
  s.dtsHD = d.hd;
  s.dtsHDXLL = d.xll;
  s.dtsHDXBR = d.xbr;
  s.dtsHDX = d.dtsX;
  s.dtsHDIMAX = d.imax;
  s.dtsSpeakerMask = d.speakerMask;
  s.hasDTSSpeakerMask = d.hasSpeakerMask;
  s.mpegAudioFirst = p->mpegAudio.first;
  s.hasMPEGAudioFirst = p->mpegAudio.hasFirst;
  s.mpegAudioRateVaries = p->mpegAudio.rateVaries;
}

bdavInference inferBDAVStream(uint16_t pid, std::span<const uint8_t> data) {
  if (pid >= 0x1200 && pid <= 0x12FF) return {"Text", "PGS", 0x90, true};
  if (pid < 0x1100 || pid > 0x11FF) return {};
  if (hasTrueHDSyncWord(data)) return {"Audio", "AC-3", 0x83, true};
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
