/*
 * Passes transport-stream payloads on to the probes that read them and brings the findings back
 * into the tsStream record of each PID. Audio goes piece by piece through a probe held by the
 * sink, whose results are copied over once the scan is done; finished video PES go whole to the
 * sink, and MPEG-2 video bytes also to the captions. Undeclared BDAV PIDs are typed from their PID
 * range and first bytes. The rescan is separate: it reads the file again with its own PES buffers
 * and writes only to the records it is given.
 */
#include "darodirar/analyser/container/mpegts/ts_consumers.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "darodirar/analyser/codec/audio_frame_probes.h"
#include "darodirar/analyser/codec/eac3_frame.h"
#include "darodirar/analyser/codec/h264_annexb.h"
#include "darodirar/analyser/codec/video_stream_probes.h"
#include "darodirar/analyser/container/mpegts/ts_captions.h"
#include "darodirar/analyser/container/mpegts/ts_packet.h"
#include "darodirar/analyser/pes/pts.h"

namespace pomex::darodirar::analyser::mpegts {

namespace {

constexpr size_t kBDAVAC3SyncWithin = 64;
// A PES of the rescan keeps at most this much; an SPS sits at the start of its access unit.
constexpr size_t kRescanPESLimit = 4 << 20;
// Whole packets per read keep the next full read on a packet start: 2048 packets of 192 bytes are
// 393216 bytes.
constexpr size_t kRescanChunkPackets = 2048;

bool contains(std::span<const uint8_t> d, std::initializer_list<uint8_t> pat) {
  return std::search(d.begin(), d.end(), pat.begin(), pat.end()) != d.end();
}
int64_t find(std::span<const uint8_t> d, std::initializer_list<uint8_t> pat) {
  auto it = std::search(d.begin(), d.end(), pat.begin(), pat.end());
  return it == d.end() ? -1 : it - d.begin();
}
void append(std::vector<uint8_t>& buf, std::span<const uint8_t> d) { buf.insert(buf.end(), d.begin(), d.end()); }

}  // namespace

// Codes 0, 2 and 12 upward give an empty string. The index is the channel assignment, so both
// tables must keep the same order: 9 is L R C Ls Rs LFE here and Front: L C R, Side: L R, LFE in
// pcmVOBChannelPositions.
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
  // The probe is opened with the first data of the PID and found again on later calls, so its
  // carry lasts from one piece to the next.
  if (p == nullptr) p = sink.openAudioStream({.id = s.pid, .codec = s.format});
  if (p == nullptr) return;  // no stream probe reads the codec
  // The record's facts are the probe's, whatever codec a later PMT declared.
  p->aac.latm = s.streamType == 0x11;
  probeAudioStream(*p, s, data);
  // The mark found in the data replaces the declared stream type, so whatever reads s.streamType
  // later sees the codec actually present.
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
  // TrueHD is tested first because a Blu-ray TrueHD stream also carries AC-3 frames, whose 0x0B77
  // would otherwise decide the type.
  if (hasTrueHDSyncWord(data)) return {"Audio", "AC-3", 0x83, true};
  // Only the first 0x0B77 counts. If it lies at byte 64 or later, or neither parser accepts the
  // frame, the DTS and AAC tests still get their turn.
  if (int64_t at = find(data, {0x0B, 0x77}); at >= 0 && static_cast<size_t>(at) < kBDAVAC3SyncWithin) {
    std::span<const uint8_t> from = data.subspan(static_cast<size_t>(at));
    if (parseEAC3FrameWithOptions(from, true).ok) return {"Audio", "E-AC-3", 0x84, true};
    if (parseAC3Frame(from).ok) return {"Audio", "AC-3", 0x81, true};
  }
  if (contains(data, {0x7F, 0xFE, 0x80, 0x01})) return {"Audio", "DTS", 0x82, true};
  if (data.size() >= 2 && data[0] == 0xFF && data[1] >= 0xF0) return {"Audio", "AAC", 0x0F, true};
  // A PID in the audio range is always accepted, with empty data too; only the type stays general.
  return {"Audio", "Private", 0x06, true};
}

void consumeMPEG2TSVideo(frameSink& sink, tsStream& s, std::span<const uint8_t> data, uint64_t pts, bool hasPTS) {
  if (data.empty()) return;
  sink.consumeVideoStream(s.pid, s, data);
  consumeMPEG2CaptionsTS(s, data, pts, hasPTS);
}

void recordH264SliceCount(tsStream& s, std::span<const uint8_t> pes) {
  const int64_t n = h264SliceCountAnnexB(pes);
  if (n < 1) return;
  const int64_t seen = ++s.h264SliceCounts[n];
  const auto current = s.h264SliceCounts.find(s.h264SliceCount);
  const int64_t best = current == s.h264SliceCounts.end() ? 0 : current->second;
  // Only the count for n has changed, so comparing it with the current leader is enough. With 4,
  // 4, 8, 8 the fourth PES brings both to 2 and the larger 8 wins; with 8, 8, 4, 4 the 8 stays.
  if (best < seen || (best == seen && s.h264SliceCount < n)) s.h264SliceCount = n;
}

void runTSPESProbes(frameSink& sink, tsStream& s, std::span<const uint8_t> d) {
  if (d.empty()) return;
  if (s.route.video) {
    sink.consumeVideoUnit(s.pid, s, d);
    if (s.route.avc) recordH264SliceCount(s, d);
    ++s.pesHandedToSink;
  } else if (s.route.dvbSubtitle) {
    consumeDVBSubtitle(&s.dvbSub, d);
  }
}

void rescanTSForH264(mediaFile& file, const std::map<uint16_t, videoStreamFacts*>& records, int64_t size,
                     int64_t packetSize, int64_t byteCap) {
  if (records.empty() || !file.Seek(0, SEEK_SET)) return;
  const int64_t ps = packetSize == kBDAVPacketSize ? kBDAVPacketSize : kTSPacketSize;
  const int64_t syncAt = ps == kBDAVPacketSize ? 4 : 0;
  tsSyncResult sync = findTSSyncOffset(file, ps, syncAt, size);
  const int64_t first = sync.found ? sync.offset : 0;
  if (!file.Seek(first, SEEK_SET)) return;
  std::map<uint16_t, std::vector<uint8_t>> pes;
  std::map<uint16_t, bool> collecting;
  std::set<uint16_t> done;
  // Probes the PES gathered so far for a listed PID; once its record is filled the PID is left
  // alone. records.at throws for an unlisted PID, so the packet loop checks the PID first.
  auto test = [&](uint16_t pid) {
    std::vector<uint8_t>& buf = pes[pid];
    if (buf.empty() || done.contains(pid)) return;
    if (probeVideoUnitParameterSets(*records.at(pid), buf)) done.insert(pid);
  };
  std::vector<uint8_t> chunk(kRescanChunkPackets * static_cast<size_t>(ps));
  // A cap of 0 or less means no cap, and a size below 1 sets no limit either.
  int64_t left = byteCap > 0 ? byteCap : INT64_MAX;
  if (size >= 1) left = std::min(left, size - first);
  while (left > 0 && done.size() < records.size()) {
    const size_t want = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(chunk.size())));
    auto n = file.Read(std::span(chunk).first(want));
    if (!n || *n == 0) break;
    left -= static_cast<int64_t>(*n);
    for (size_t at = 0; at + static_cast<size_t>(ps) <= *n; at += static_cast<size_t>(ps)) {
      std::span<const uint8_t> pkt = std::span(chunk).subspan(at + static_cast<size_t>(syncAt), 188);
      if (pkt[0] != kTSSyncByte) continue;
      const uint16_t pid = tsPacketPID(pkt);
      if (!records.contains(pid) || done.contains(pid)) continue;
      if (tsAdaptationFieldControl(pkt) == 2) continue;
      const size_t x = tsPayloadOffset(pkt);
      if (x >= 188) continue;
      std::span<const uint8_t> payload = pkt.subspan(x);
      std::vector<uint8_t>& buf = pes[pid];
      if (tsPayloadUnitStart(pkt) && payload.size() > 8 && hasPESStartCode(payload)) {
        // A new PES start ends the one before it, so that one is probed before its buffer is
        // cleared.
        test(pid);
        buf.clear();
        // A header longer than the packet leaves the PES without a first payload.
        const std::optional<pesHeaderView> h = parsePESHeader(payload, pesHeaderForm::mpeg2Only);
        append(buf, payload.subspan(h ? h->payloadOffset : payload.size()));
        collecting[pid] = true;
      } else if (collecting[pid] && buf.size() < kRescanPESLimit) {
        // Only what still fits is taken, so the buffer stops at exactly 4 MiB: with 100 bytes of
        // room, 184 arriving bytes give 100.
        append(buf, payload.first(std::min(payload.size(), kRescanPESLimit - buf.size())));
      }
    }
  }
  // The last PES of a PID has no later start to trigger its probe.
  for (const auto& [pid, record] : records) test(pid);
}

}  // namespace pomex::darodirar::analyser::mpegts
