/*
 * Walks a transport stream file once, packet by packet, counts packets and payload bytes per PID,
 * and credits them to the file and to the playlist clips that play it. Counts gather in a window
 * per PID until a video time stamp closes the interval; they are then credited to the clips whose
 * time range holds that stamp. The first payload bytes of each stream are kept aside for the codec
 * probes, which run after the walk. Tables must be set up before the first packet, and the last
 * interval credited before average bit rates are worked out.
 */
#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/format.h"
#include "bdinfo/bdrom/records.h"
#include "bdinfo/codec/codec.h"
#include "darodirar/analyser/codec/adts.h"
#include "darodirar/analyser/container/mpegts/ts_packet.h"
#include "darodirar/analyser/pes/pts.h"

namespace pomex::bdinfo {

namespace {

namespace da = darodirar::analyser;

// A PID has 13 bits, so 8192 entries cover each value and the tables need no bounds test in the
// packet loop.
constexpr size_t kPIDCount = 8192;
// Lies above the 13-bit range, so the key of the shared state cannot clash with a real PID.
constexpr uint16_t kOtherPID = 0xFFFF;
constexpr size_t kReadSize = 0x500000;

// Buffers waiting for reuse, shared by scans on several threads; take mu before touching free.
struct codecPool {
  std::mutex mu;
  std::vector<CodecBuffer> free;
};

// Any capacity other than the first two lands in the last pool, so callers must ask pooled()
// first.
codecPool& poolFor(size_t capacity) {
  static codecPool video, audio, other;
  return capacity == kCodecBufferVideo ? video : capacity == kCodecBufferAudio ? audio : other;
}

bool pooled(size_t capacity) {
  return capacity == kCodecBufferVideo || capacity == kCodecBufferAudio || capacity == kCodecBufferOther;
}

// What the walk remembers about one PID between packets. The window counters restart at each
// credit, the PES fields at each PES start, and the tag fields at each interval or PES start,
// depending on the codec.
struct streamState {
  uint64_t windowPackets = 0;
  uint64_t windowBytes = 0;
  // The stamp that closed the last interval, which is where the next one begins.
  uint64_t dtsPrev = 0;
  uint64_t tsCount = 0;
  uint64_t ptsLast = 0;
  // Lets a PTS-only packet report the most recent decoding time in place of its own.
  uint64_t lastDTS = 0;
  CodecBuffer codecData;
  std::string streamTag;
  // The last four bytes seen, so that a start code split over two packets is still found.
  uint32_t tagParse = 0;
  // Bytes still to pass before the one that holds the picture type; 0 while searching for a start
  // code.
  uint8_t avcAUDParse = 0;
  darodirar::analyser::vc1PictureTypeReader vc1Pictures;
  uint8_t mpeg2PictureParse = 0;
  std::vector<uint8_t> hevcTagBuf;
  size_t hevcTagCapacity = 0;
  bool hevcTagExists = false;
  HEVCTagState hevcTagState;
  bool hevcTagInitialized = false;
  // Header bytes still to come. While above 0, packets of this PID take the slow path even without
  // a start flag.
  int64_t pesHeaderRemaining = 0;
  bool pesHeaderExtraKnown = false;
  // Payload bytes left in the PES packet: -2 until its header is read, -1 when it has no length, 0
  // once it is complete.
  int64_t pesPacketRemaining = -2;
  std::vector<uint8_t> pesHeaderBuf;
  bool pesHeaderParsed = false;
  uint8_t pesPtsDtsFlags = 0;
  bool pesStarted = false;
  uint64_t pesStartCount = 0;
  bool collectDiagnostics = true;
  bool videoObject = false;  // the stream is a VideoStream record
};

size_t bufferSizeFor(uint8_t type) {
  if (IsVideoStreamType(type)) return kCodecBufferVideo;
  if (IsAudioStreamType(type)) return kCodecBufferAudio;
  return kCodecBufferOther;
}

int64_t roundHalfEven(double v) { return static_cast<int64_t>(std::nearbyint(v)); }

// A clip to credit and the stream records that go with it: the playlist's main set or that of an
// angle. The playlist owns both.
struct scanClipTarget {
  StreamClip* clip;
  StreamMap* streams;
};

// Finds the clips whose time range holds a given time. Stamps mostly rise, so it moves forward
// through the clips sorted by start and rebuilds the active set only when time steps back.
class clipTargetCursor {
 public:
  explicit clipTargetCursor(std::vector<scanClipTarget> targets) : targets_(std::move(targets)) {
    for (size_t i = 0; i < targets_.size(); ++i) {
      startOrder_.push_back(i);
      allOrder_.push_back(i);
    }
    std::stable_sort(startOrder_.begin(), startOrder_.end(),
                     [&](size_t a, size_t b) { return targets_[a].clip->TimeIn < targets_[b].clip->TimeIn; });
  }
  const std::vector<scanClipTarget>& targets() const { return targets_; }

  const std::vector<size_t>& activeIndices(double t) {
    if (targets_.empty()) return activeOrder_;
    // Time 0 selects every clip whatever its range, as credit() also does, and leaves the cursor
    // where it was.
    if (t == 0) return allOrder_;
    if (!hasLast_ || t < lastTime_) {
      reset(t);
    } else {
      advance(t);
    }
    lastTime_ = t;
    hasLast_ = true;
    return activeOrder_;
  }

 private:
  double timeIn(size_t i) const { return targets_[i].clip->TimeIn; }
  double timeOut(size_t i) const { return targets_[i].clip->TimeOut; }
  // Both ends of a range count as inside: with clips of 0 to 10 s and 10 to 20 s, the time 10
  // makes both active.
  void reset(double t) {
    nextStart_ = static_cast<size_t>(
        std::upper_bound(startOrder_.begin(), startOrder_.end(), t, [&](double v, size_t i) { return v < timeIn(i); }) -
        startOrder_.begin());
    activeOrder_.clear();
    for (size_t k = 0; k < nextStart_; ++k) {
      if (timeOut(startOrder_[k]) >= t) activate(startOrder_[k]);
    }
  }
  void advance(double t) {
    while (nextStart_ < startOrder_.size() && timeIn(startOrder_[nextStart_]) <= t) activate(startOrder_[nextStart_++]);
    // Runs after the new starts are added, so a clip that began and ended since the last call is
    // dropped again at once.
    std::erase_if(activeOrder_, [&](size_t i) { return timeOut(i) < t; });
  }
  // Keeps the indices in rising order and free of duplicates, so clips are credited in playlist
  // order however they became active.
  void activate(size_t i) {
    auto it = std::lower_bound(activeOrder_.begin(), activeOrder_.end(), i);
    if (it == activeOrder_.end() || *it != i) activeOrder_.insert(it, i);
  }

  std::vector<scanClipTarget> targets_;
  std::vector<size_t> startOrder_, allOrder_, activeOrder_;
  size_t nextStart_ = 0;
  double lastTime_ = 0;
  bool hasLast_ = false;
};

// The disc report takes a time stamp whose marker bits are damaged as it stands.
uint64_t readTimestamp(const std::vector<uint8_t>& h, size_t at) {
  // Needs five bytes from at on; the callers test the buffer's size first.
  return darodirar::analyser::ptsFieldBits(std::span<const uint8_t>(h).subspan(at).first<5>());
}

// One scan of one file: the packet handler, the timestamp step and the crediting.
class fileScan {
 public:
  fileScan(StreamFile& f, const std::vector<PlaylistFile*>& playlists, std::mutex* lock)
      : f_(f),
        playlists_(playlists),
        lock_(lock),
        streamTable_(kPIDCount, nullptr),
        stateTable_(kPIDCount, nullptr),
        videoTable_(kPIDCount, false),
        seen_(kPIDCount, false) {}
  // Also runs when a scan stops early, so the buffers go back to the pool on cancellation too. The
  // shared state has no buffer, and PutCodecBuffer ignores it.
  ~fileScan() {
    for (auto& [pid, st] : states_) {
      PutCodecBuffer(std::move(st->codecData));
    }
  }

  // Must run after the file's Streams are complete and before the first packet: the tables hold
  // plain pointers to those records.
  void setup() {
    for (auto& [pid, s] : f_.Streams) {
      auto st = std::make_unique<streamState>();
      st->codecData = GetCodecBuffer(bufferSizeFor(s->StreamType));
      st->videoObject = dynamic_cast<VideoStream*>(s.get()) != nullptr;
      if (pid < kPIDCount) {
        streamTable_[pid] = s.get();
        stateTable_[pid] = st.get();
        videoTable_[pid] = IsVideoStreamType(s->StreamType);
      }
      states_[pid] = std::move(st);
      f_.Diagnostics.try_emplace(pid);
    }
    std::vector<scanClipTarget> targets;
    for (PlaylistFile* pl : playlists_) {
      for (auto& clip : pl->StreamClips) {
        if (clip->Name != f_.Name) continue;
        StreamMap* m = &pl->Streams;
        if (clip->AngleIndex > 0 && static_cast<size_t>(clip->AngleIndex) <= pl->AngleStreams.size()) {
          // Angles count from 1 and the list from 0, so AngleIndex 1 credits AngleStreams[0].
          m = &pl->AngleStreams[static_cast<size_t>(clip->AngleIndex) - 1];
        }
        targets.push_back({clip.get(), m});
      }
    }
    cursor_ = std::make_unique<clipTargetCursor>(std::move(targets));
    // Every PID without a stream of its own counts its packets in the one shared state, made
    // here rather than at the first such packet so that the packet loop needs no test for it.
    streamState* shared = other();
    for (auto& st : stateTable_) {
      if (!st) st = shared;
    }
  }

  // Handles the whole packets among the n bytes at p.
  size_t packets(const uint8_t* p, size_t n, size_t packetSize) {
    size_t at = 0;
    for (; at + packetSize <= n; at += packetSize) packet(p + at, packetSize);
    // Tells the caller where the partial packet at the end begins, which it must bring back in
    // front of the next bytes.
    return at;
  }

  // Every packet of the disc passes here, so the header is read from the raw bytes: read through
  // the span readers of ts_packet.h, the loop no longer took payload() inline (8% more work).
  [[gnu::always_inline]] void packet(const uint8_t* p, size_t packetSize) {
    // The transport packet is the last 188 bytes, so a 192-byte packet has 4 bytes to skip.
    const uint8_t* ts = p + (packetSize - 188);
    if (ts[0] != 0x47) return;
    const uint16_t pid = static_cast<uint16_t>((ts[1] & 0x1F) << 8 | ts[2]);
    Stream* s = streamTable_[pid];
    streamState* st = stateTable_[pid];
    if (s && !seen_[pid]) {
      seen_[pid] = true;
      firstSeen_.push_back(pid);
    }
    // Counted before the header is read, so a packet that opens a new interval with its time stamp
    // is still counted in the one it closes.
    ++st->windowPackets;
    const int afc = (ts[3] >> 4) & 3;
    // Values 0 and 2 mean no payload. PIDs without a record stop here as well: only their packet
    // count matters.
    if (!s || afc == 0 || afc == 2) return;
    size_t at = 4;
    // An adaptation field of 7 bytes puts the payload at 5 + 7 = 12 and leaves 176 bytes. A length
    // that reaches past the packet is dropped by the next test.
    if (afc == 3) at = 5 + ts[4];
    if (at >= 188) return;
    // Most packets carry payload in the middle of a PES packet; starts and headers go aside.
    if ((ts[1] & 0x40) || st->pesHeaderRemaining > 0) {
      headerBytes(pid, *s, *st, ts, ts + at, 188 - at);
    } else {
      payload(*s, *st, videoTable_[pid], ts + at, 188 - at);
    }
  }

  // Handles PES starts and headers that may be spread over several packets. The walk of the header
  // grows as it goes: first the fixed bytes, then as many more as they announce.
  [[gnu::noinline]] void headerBytes(uint16_t pid, Stream& s, streamState& st, const uint8_t* ts, const uint8_t* pay,
                                     size_t left) {
    const bool video = videoTable_[pid];
    // The start flag alone is not enough: the start code must follow, and for video the stream id
    // must be 0xFD or 0xE0 to 0xEF, or the bytes count on as part of the packet before.
    if (da::tsPayloadUnitStart({ts, 4}) && left >= 4 && da::hasPESStartCode({pay, left}) &&
        (!video || pay[3] == 0xFD || (pay[3] >= 0xE0 && pay[3] <= 0xEF))) {
      pesStart(s, st);
    }
    while (st.pesHeaderRemaining > 0) {
      if (left == 0) return;
      const size_t n = std::min<size_t>(static_cast<size_t>(st.pesHeaderRemaining), left);
      // Only the first 19 bytes are kept: 9 fixed ones and 5 each for PTS and DTS. The rest of a
      // longer header is counted off but not stored.
      const size_t keep = std::min(n, 19 - std::min<size_t>(19, st.pesHeaderBuf.size()));
      if (keep > 0) st.pesHeaderBuf.insert(st.pesHeaderBuf.end(), pay, pay + keep);
      st.pesHeaderRemaining -= static_cast<int64_t>(n);
      if (!st.pesHeaderExtraKnown && st.pesHeaderBuf.size() >= da::kPESMPEG2FixedBytes) {
        const da::pesMPEG2Fixed h = da::readPESMPEG2Fixed(st.pesHeaderBuf);
        st.pesPtsDtsFlags = h.ptsDTSFlags;
        st.pesHeaderRemaining += h.headerDataLength;
        st.pesHeaderExtraKnown = true;
        if (st.pesPacketRemaining == -2) {
          const int64_t l = h.packetLength;
          // The length covers 3 header bytes and the optional fields too: a length of 108 with 5
          // bytes of PTS leaves 100 bytes of payload. A length of 0 means no limit.
          st.pesPacketRemaining = l > 0 ? std::max<int64_t>(0, l - 3 - h.headerDataLength) : -1;
        }
      }
      // Asked on each round, because the time stamps may not be complete until a later packet.
      timestamp(pid, st, video);
      pay += n;
      left -= n;
    }
    payload(s, st, video, pay, left);
  }

  void payload(Stream& s, streamState& st, bool video, const uint8_t* pay, size_t left) {
    // Bytes before the first PES start, or after a bounded packet is complete, belong to nothing
    // and are not counted.
    if (left == 0 || !st.pesStarted || st.pesPacketRemaining == 0) return;
    size_t counted = left;
    if (st.pesPacketRemaining > 0 && static_cast<size_t>(st.pesPacketRemaining) < counted) {
      counted = static_cast<size_t>(st.pesPacketRemaining);
    }
    st.windowBytes += counted;
    // Streams whose tag is already known for this interval need no look at their bytes: most
    // packets of a video stream come after its interval's tag.
    if (st.collectDiagnostics && video && st.videoObject && (s.StreamType == 0x24 || st.streamTag.empty()))
        [[unlikely]] {
      tag(s, st, pay, counted);
    }
    if (st.pesPacketRemaining > 0) st.pesPacketRemaining -= static_cast<int64_t>(counted);
    if (st.codecData && !st.codecData.full()) st.codecData.append(pay, counted);
  }

  // Credits what is left since each video stream's last time stamp. The interval runs to the
  // latest PTS: with that at 97200 and the last stamp at 93600, it is 3600 ticks, or 0.04 s.
  // Non-video windows go with the first video stream and are then empty for the others.
  void endOfWalk() {
    for (auto& [pid, s] : f_.Streams) {
      if (!IsVideoStreamType(s->StreamType) || !states_.contains(pid)) continue;
      const streamState& st = *states_[pid];
      if (st.ptsLast > endTime_) {
        endInterval_ = static_cast<int64_t>(st.ptsLast - st.dtsPrev);
        endTime_ = st.ptsLast;
      }
      creditAll(pid, endTime_, endInterval_);
    }
  }

  void probe(bool probeAll, const Settings& settings) {
    for (auto& [pid, s] : f_.Streams) {
      auto it = states_.find(pid);
      if (it == states_.end()) continue;
      streamState& st = *it->second;
      // Unless all are asked for, a stream is probed only once it had a whole PES packet: either a
      // second one began or a bounded one came to its end.
      if (!(probeAll || st.pesStartCount >= 2 || (st.pesStarted && st.pesPacketRemaining == 0))) continue;
      std::span<const uint8_t> data = st.codecData.bytes();
      if (auto* a = dynamic_cast<AudioStream*>(s.get())) {
        switch (a->StreamType) {
          case 0x0F:
          case 0x11:
            if (!a->IsInitialized && data.size() >= 7 && darodirar::analyser::adtsSyncAt(data)) {
              namespace an = darodirar::analyser;
              // A reserved or explicit rate index leaves the rate as it was.
              if (const int rate = an::adtsSampleRate(an::adtsRateIndex(data)); rate > 0) a->SampleRate = rate;
              const int ch = static_cast<int>(an::adtsChannelConfiguration(data));
              // Channel configuration 0 means that the layout is described elsewhere in the
              // stream, so the count stays as it was.
              if (ch != 0) a->ChannelCount = ch;
              a->IsInitialized = true;
            }
            break;
          case 0x80:
            ScanLPCM(*a, data);
            break;
          case 0x81:
          case 0x84:
          case 0xA1:
            ScanAC3(*a, data);
            break;
          case 0x82:
            ScanDTS(*a, data, a->BitRate);
            break;
          case 0x83:
            ScanTrueHD(*a, data);
            break;
          case 0x85:
          case 0x86:
          case 0xA2:
            ScanDTSHD(*a, data, a->BitRate);
            break;
          default:
            break;
        }
      } else if (auto* v = dynamic_cast<VideoStream*>(s.get())) {
        switch (v->StreamType) {
          case 0x02:
            if (!v->IsInitialized) v->IsVBR = v->IsInitialized = true;
            break;
          case 0x1B:
            ScanAVC(*v, data, &st.streamTag);
            break;
          case 0x24:
            ScanHEVC(*v, data, settings);
            break;
          case 0xEA:
            ScanVC1(*v, data);
            break;
          default:
            break;
        }
      } else if (auto* g = dynamic_cast<GraphicsStream*>(s.get())) {
        g->IsInitialized = true;
      }
    }
  }

  // Averages over the main path only: 3000000 bytes in 6 s give 4000000 bit/s. A playlist of
  // several files gets new figures after each scan, from the totals reached so far.
  void finalizeVBR() {
    std::unique_lock<std::mutex> lock;
    if (lock_) lock = std::unique_lock(*lock_);
    for (PlaylistFile* pl : playlists_) {
      double sum = 0;
      for (auto& c : pl->StreamClips) {
        if (c->AngleIndex == 0) sum += c->PacketSeconds;
      }
      // Avoids a division by zero for playlists that were credited no time.
      if (sum <= 0) continue;
      for (auto& s : pl->SortedStreams) {
        if (s->IsVBR) s->BitRate = roundHalfEven(8.0 * double(s->PayloadBytes) / sum);
      }
    }
  }

  const std::vector<uint16_t>& firstSeen() const { return firstSeen_; }

 private:
  streamState* other() {
    if (!otherState_) {
      auto st = std::make_unique<streamState>();
      otherState_ = st.get();
      states_[kOtherPID] = std::move(st);
    }
    return otherState_;
  }

  // Resets the header fields for a new PES packet. For HEVC it first turns the bytes gathered from
  // the packet before into a tag, since the time stamp in the new header will credit that interval
  // next.
  void pesStart(Stream& s, streamState& st) {
    ++st.pesStartCount;
    if (s.StreamType == 0x24 && st.collectDiagnostics && st.videoObject) {
      if (st.hevcTagExists) {
        st.streamTag = HEVCFrameTagFromTransfer(&st.hevcTagState, st.hevcTagBuf, st.hevcTagInitialized);
        st.hevcTagBuf.clear();
      } else {
        st.streamTag.clear();
      }
      // Once a sequence parameter set is known, the large buffer is given back and 64 KiB per PES
      // packet are gathered from then on instead of up to 5 MiB.
      if (!st.hevcTagInitialized && st.hevcTagState.HasSPS()) {
        st.hevcTagInitialized = true;
        st.hevcTagBuf.clear();
        st.hevcTagBuf.shrink_to_fit();
        st.hevcTagCapacity = 0x10000;
        st.hevcTagExists = true;
      }
    }
    st.pesStarted = true;
    st.pesHeaderRemaining = 9;
    st.pesHeaderExtraKnown = false;
    st.pesHeaderParsed = false;
    st.pesPtsDtsFlags = 0;
    st.pesHeaderBuf.clear();
    st.pesPacketRemaining = -2;
  }

  // Looks for the picture type in the payload. HEVC bytes are just gathered here and read at the
  // next PES start; the other codecs are read as they pass, until a tag is found.
  [[gnu::noinline]] void tag(Stream& s, streamState& st, const uint8_t* p, size_t n) {
    if (s.StreamType == 0x24) {
      if (!st.hevcTagExists) {
        st.hevcTagExists = true;
        st.hevcTagCapacity = st.hevcTagInitialized ? 0x10000 : 0x500000;
      }
      const size_t room = st.hevcTagCapacity - std::min(st.hevcTagCapacity, st.hevcTagBuf.size());
      st.hevcTagBuf.insert(st.hevcTagBuf.end(), p, p + std::min(room, n));
      return;
    }
    if (!st.streamTag.empty()) return;
    if (s.StreamType == 0xEA) {
      st.streamTag = VC1FrameTag(st.vc1Pictures, std::span<const uint8_t>(p, n));
      return;
    }
    for (size_t i = 0; i < n && st.streamTag.empty(); ++i) {
      const uint8_t b = p[i];
      st.tagParse = st.tagParse << 8 | b;
      switch (s.StreamType) {
        case 0x02:
          if (st.tagParse == 0x00000100) {
            // The type stands in the second byte after the picture start code, so one byte is let
            // by.
            st.mpeg2PictureParse = 2;
          } else if (st.mpeg2PictureParse > 0) {
            if (st.mpeg2PictureParse-- == 1) {
              // Bits 3 to 5 hold the type: a byte of 0x10 gives 2, a P picture. A type without a
              // letter leaves the tag empty, and the search goes on.
              const int t = (b >> 3) & 7;
              st.streamTag = t == 1 ? "I" : t == 2 ? "P" : t == 3 ? "B" : "";
            }
          }
          break;
        case 0x1B:
          if (st.avcAUDParse > 0) {
            if (st.avcAUDParse-- == 1) st.streamTag = AVCDelimiterTag(b);
          } else if (st.tagParse == 0x00000109) {
            st.avcAUDParse = 1;
          }
          break;
        default:
          return;
      }
    }
  }

  // Acts once per video PES packet, as soon as enough header bytes are in: 14 with a PTS alone, 19
  // with a DTS as well.
  void timestamp(uint16_t pid, streamState& st, bool video) {
    if (!video || st.pesHeaderParsed) return;
    const auto& h = st.pesHeaderBuf;
    if (st.pesPtsDtsFlags == 2) {
      if (h.size() < 14) return;
      const uint64_t pts = readTimestamp(h, 9);
      if (pts > 0) st.ptsLast = pts;
      handleTimestamp(pid, st, pts, st.lastDTS);
      st.pesHeaderParsed = true;
    } else if (st.pesPtsDtsFlags == 3) {
      if (h.size() < 19) return;
      const uint64_t pts = readTimestamp(h, 9);
      if (pts > st.ptsLast) st.ptsLast = pts;
      const uint64_t dts = readTimestamp(h, 14);
      // Intervals run on decoding times, which rise steadily where the display order does not; the
      // PTS stands in for a DTS of 0.
      const uint64_t t = dts != 0 ? dts : pts;
      st.pesHeaderParsed = true;
      if (t == 0) return;
      st.lastDTS = t;
      handleTimestamp(pid, st, t, t);
    }
  }

  void handleTimestamp(uint16_t pid, streamState& st, uint64_t ts, uint64_t dts) {
    if (ts == 0) return;
    // The first stamp only sets the starting point: the packets before it stay in the window and
    // are credited with the second.
    if (st.tsCount > 0) {
      // The difference is taken unsigned and then read as signed, so a stamp that steps back from
      // 7200 to 3600 gives -3600.
      creditAll(pid, ts, static_cast<int64_t>(ts - st.dtsPrev));
      if (dts > 0) {
        if (minDTS_ == 0 || minDTS_ > dts) minDTS_ = dts;
        if (maxDTS_ < dts) maxDTS_ = dts;
        // The file's length is the span of decoding times over its video streams: 93600 to 122400
        // is 0.32 s. A minimum of 0 stands for not set yet.
        if (minDTS_ < maxDTS_) f_.Length = double(maxDTS_ - minDTS_) / 90000.0;
      }
    }
    st.dtsPrev = ts;
    ++st.tsCount;
  }

  // Only video streams lead here, so a file without video is credited nothing.
  void creditAll(uint16_t videoPID, uint64_t ts, int64_t interval) {
    if (playlists_.empty()) return;
    for (auto& [pid, st] : states_) {
      if (st->windowPackets == 0) continue;
      Stream* s = pid < kPIDCount ? streamTable_[pid] : nullptr;
      // Another video stream keeps its window until its own time stamp comes, while audio,
      // subtitles and the shared state go with whichever video stamp is first.
      if (s && IsVideoStreamType(s->StreamType) && pid != videoPID) continue;
      credit(pid, ts, interval, *st);
    }
  }

  // Adds one window to the clips, the playlist streams and the file's stream, then empties it. The
  // time is that of the stamp closing the interval.
  void credit(uint16_t pid, uint64_t ts, int64_t interval, streamState& st) {
    const double t = double(ts) / 90000.0;
    const double d = double(interval) / 90000.0;
    const double end = t + d;
    {
      std::unique_lock<std::mutex> lock;
      // Guards the playlists alone, which other scans may be crediting; the file's own records
      // below are used without the lock.
      if (lock_) lock = std::unique_lock(*lock_);
      for (size_t i : cursor_->activeIndices(t)) {
        const scanClipTarget& target = cursor_->targets()[i];
        StreamClip& c = *target.clip;
        if (t != 0 && (t < c.TimeIn || t > c.TimeOut)) continue;
        c.PayloadBytes += st.windowBytes;
        c.PacketCount += st.windowPackets;
        // Keeps the furthest point reached, counted from the clip's start: with a start of 10 s, a
        // stamp at 12 s and an interval of 0.04 s it is 2.04 s.
        if (end > c.TimeIn && c.PacketSeconds < end - c.TimeIn) c.PacketSeconds = end - c.TimeIn;
        auto it = target.streams->find(pid);
        // The clip's totals include PIDs that the playlist does not list, so this comes after they
        // are added.
        if (it == target.streams->end()) continue;
        Stream& ps = *it->second;
        ps.PayloadBytes += st.windowBytes;
        ps.PacketCount += st.windowPackets;
        if (IsVideoStreamType(ps.StreamType)) {
          ps.PacketSeconds += d;
          if (ps.PacketSeconds > 0) ps.ActiveBitRate = roundHalfEven(8.0 * double(ps.PayloadBytes) / ps.PacketSeconds);
        }
      }
    }
    if (auto it = f_.Streams.find(pid); it != f_.Streams.end()) {
      Stream& fs = *it->second;
      fs.PayloadBytes += st.windowBytes;
      fs.PacketCount += st.windowPackets;
      if (IsVideoStreamType(fs.StreamType)) {
        fs.PacketSeconds += d;
        if (st.collectDiagnostics) {
          const bool keepTag = fs.StreamType == 0x24 && st.videoObject;  // HEVC tags last until the next PES
          f_.Diagnostics[pid].push_back(
              {st.windowBytes, st.windowPackets, t, d, keepTag ? st.streamTag : std::move(st.streamTag)});
          if (!keepTag) {
            // The tag was moved from above, so its content is unspecified until cleared; payload()
            // relies on an empty tag to start searching again.
            st.streamTag.clear();
            st.tagParse = 0;
            st.avcAUDParse = st.mpeg2PictureParse = 0;
            st.vc1Pictures.reset();
          }
        }
      }
    }
    st.windowPackets = 0;
    st.windowBytes = 0;
  }

  StreamFile& f_;
  const std::vector<PlaylistFile*>& playlists_;
  std::mutex* lock_;
  std::vector<Stream*> streamTable_;
  std::vector<streamState*> stateTable_;
  std::vector<bool> videoTable_;
  std::vector<bool> seen_;
  std::vector<uint16_t> firstSeen_;
  std::map<uint16_t, std::unique_ptr<streamState>> states_;
  streamState* otherState_ = nullptr;
  std::unique_ptr<clipTargetCursor> cursor_;
  uint64_t minDTS_ = 0, maxDTS_ = 0;
  uint64_t endTime_ = 0;
  int64_t endInterval_ = 0;
};

// The walk's rounds (one read of the read size each) arrive in chunks that stay in the processor's
// cache, through one buffer reused for the whole walk: on a warm page cache, fresh memory costs
// more to touch than the bytes cost to copy. A round ends early only where one read of the read
// size would have: at a short read, the end of the file or a failure.
class roundReader {
 public:
  struct chunk {
    uint8_t* data;  // kChunkFront bytes into the buffer: a carried partial packet goes before it
    size_t size;
    bool endOfRound;
  };
  // At most 191 bytes are carried over, so they fit in front of the data.
  static constexpr size_t kChunkFront = 256;

  roundReader(ReadStream& in, size_t readSize) : in_(in), readSize_(readSize) {
    buffer_.reset(AllocateLargePages(kChunkFront + kChunkSize));
    if (!buffer_) throw std::bad_alloc();
  }

  chunk Next() {
    uint8_t* data = buffer_.get() + kChunkFront;
    // A chunk never reaches past the end of its round, which keeps the progress steps the same
    // whatever the chunk size. With 188-byte packets a round is ten chunks of 524032 bytes and one
    // of 2436.
    const size_t want = std::min(kChunkSize, readSize_ - inRound_);
    auto n = in_.Read(std::span<uint8_t>(data, want));
    // A failed read counts as one of no bytes, which ends the round and, in the caller, the walk.
    const size_t got = n ? *n : 0;
    inRound_ += got;
    const bool end = got < want || inRound_ == readSize_;
    if (end) inRound_ = 0;
    return {data, got, end};
  }

 private:
  struct freeBytes {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  ReadStream& in_;
  const size_t readSize_;
  static constexpr size_t kChunkSize = (512 << 10) - kChunkFront;
  size_t inRound_ = 0;
  std::unique_ptr<uint8_t, freeBytes> buffer_;
};

}  // namespace

uint8_t* AllocateLargePages(size_t len) {
  constexpr size_t kLargePage = 2 << 20;
  if (len < kLargePage) return static_cast<uint8_t*>(std::malloc(len));
  // aligned_alloc wants a multiple of the alignment, so 5 MiB becomes 6 MiB. The caller still uses
  // only the length it asked for.
  const size_t bytes = (len + kLargePage - 1) / kLargePage * kLargePage;
  auto* p = static_cast<uint8_t*>(std::aligned_alloc(kLargePage, bytes));
#ifdef MADV_HUGEPAGE
  if (p) ::madvise(p, bytes, MADV_HUGEPAGE);  // only a hint: without it the pages are small
#endif
  // May be null when memory runs out; both users in this code turn that into bad_alloc.
  return p;
}

void CodecBuffer::freeBytes::operator()(uint8_t* p) const { std::free(p); }

CodecBuffer::CodecBuffer(size_t capacity) : data_(AllocateLargePages(capacity)), capacity_(capacity) {
  if (!data_) throw std::bad_alloc();
}

void CodecBuffer::append(const uint8_t* p, size_t n) {
  // Cut to the room left, so a full buffer takes nothing more and the bytes kept are the first
  // ones.
  n = std::min(n, capacity_ - size_);
  std::memcpy(data_.get() + size_, p, n);
  size_ += n;
}

CodecBuffer GetCodecBuffer(size_t capacity) {
  if (pooled(capacity)) {
    codecPool& pool = poolFor(capacity);
    std::lock_guard lock(pool.mu);
    if (!pool.free.empty()) {
      CodecBuffer b = std::move(pool.free.back());
      pool.free.pop_back();
      // Sets the size to 0 without wiping the memory, so old bytes lie beyond size() until
      // overwritten.
      b.clear();
      return b;
    }
  }
  return CodecBuffer(capacity);
}

void PutCodecBuffer(CodecBuffer buffer) {
  const size_t cap = buffer.capacity();
  if (!buffer || !pooled(cap)) return;
  buffer.clear();
  codecPool& pool = poolFor(cap);
  std::lock_guard lock(pool.mu);
  if (pool.free.size() < 8) pool.free.push_back(std::move(buffer));  // one per worker at most
}

StreamFile::StreamFile(FileInfoPtr file) : FileInfo(std::move(file)) {
  if (FileInfo) {
    Name = UpperName(FileInfo->Name());
    Size = FileInfo->Length();
  }
}

std::string StreamFile::DisplayName(const Settings& settings) const {
  return settings.EnableSSIF && Interleaved ? Interleaved->Name : Name;
}

Status StreamFile::ScanWithProgress(const Context& ctx, const std::vector<PlaylistFile*>& playlists, bool probeAll,
                                    const ByteProgressFunc& progress, std::mutex* creditLock) {
  // A record without a file has nothing to scan and is no error.
  if (!FileInfo) return OkStatus();
  Length = 0;
  if (Streams.empty()) {
    for (PlaylistFile* pl : playlists) {
      for (auto& clip : pl->StreamClips) {
        if (clip->File != this || !clip->ClipFile) continue;
        std::vector<uint16_t> order = clip->ClipFile->StreamOrder;
        if (order.empty()) {
          for (auto& [pid, s] : clip->ClipFile->Streams) order.push_back(pid);
        }
        for (uint16_t pid : order) {
          auto it = clip->ClipFile->Streams.find(pid);
          // Where several clips list the same PID, the first one's record is kept.
          if (it == clip->ClipFile->Streams.end() || Streams.contains(pid)) continue;
          Streams[pid] = it->second->Clone();
          StreamOrder.push_back(pid);
        }
      }
    }
  }
  const Settings settings = playlists.empty() ? Settings{} : playlists.front()->Settings;
  // With SSIF enabled the interleaved twin is read instead, and Size below becomes that file's
  // size.
  FileInfoPtr file = settings.EnableSSIF && Interleaved && Interleaved->FileInfo ? Interleaved->FileInfo : FileInfo;
  auto [pmtOrder, pmtFound] = DetectPMTStreamOrder(file, ctx);
  // Tested before the file is opened, as the search for the program map may have been cut short by
  // cancellation.
  POMEX_RETURN_IF_ERROR(ctx.Check());
  POMEX_ASSIGN_OR_RETURN(auto in, file->OpenRead());
  Size = file->Length();
  uint8_t head[192];
  POMEX_RETURN_IF_ERROR(ReadFull(*in, head));
  size_t packet = 0;
  // The sync byte comes first in 188-byte packets and after a 4-byte prefix in 192-byte ones.
  if (head[0] == 0x47) {
    packet = 188;
  } else if (head[4] == 0x47) {
    packet = 192;
  } else {
    return Unexpected(Errorf("invalid TS sync for %s", Name));
  }
  fileScan scan(*this, playlists, creditLock);
  scan.setup();
  scan.packet(head, packet);
  if (progress) progress(packet);
  // Rounded down to whole packets: 5242756 bytes for 188-byte packets, so a full round carries as
  // many bytes out as it took in.
  const size_t readSize = kReadSize / packet * packet;
  roundReader reader(*in, readSize);
  // The bytes of a partial packet wait here for the next chunk, which puts them in front of its data.
  uint8_t carried[192];
  // The head always holds 192 bytes, so with 188-byte packets the last 4 begin the next packet.
  size_t carry = 192 - packet;
  std::copy(head + packet, head + 192, carried);
  uint64_t handled = 0;  // whole packets of the current round
  for (;;) {
    POMEX_RETURN_IF_ERROR(ctx.Check());
    const auto c = reader.Next();
    // Steps back into the space kept in front of the data, so carried and new bytes form one run
    // and no packet is split.
    uint8_t* start = c.data - carry;
    std::copy(carried, carried + carry, start);
    const size_t have = carry + c.size;
    const size_t at = scan.packets(start, have, packet);
    handled += at;
    carry = have - at;
    std::copy(start + at, start + have, carried);
    if (c.endOfRound) {
      if (progress && handled > 0) progress(handled);
      handled = 0;
    }
    // Only an empty read ends the walk; a short one merely ends its round. This comes after the
    // progress call so that the last packets are reported.
    if (c.size == 0) break;
  }
  scan.endOfWalk();
  scan.probe(probeAll, settings);
  scan.finalizeVBR();
  // A table not found before the walk is looked for once more, and then only the orders below have
  // to make up for it.
  if (!pmtFound) std::tie(pmtOrder, pmtFound) = DetectPMTStreamOrder(file, ctx);
  if (!StreamOrder.empty() || !scan.firstSeen().empty() || !pmtOrder.empty()) {
    std::vector<uint16_t> order;
    // Skips PIDs without a stream record and those already placed, so each PID keeps the place
    // given by the strongest source.
    auto add = [&](uint16_t pid) {
      if (Streams.contains(pid) && std::find(order.begin(), order.end(), pid) == order.end()) order.push_back(pid);
    };
    // The program map decides first, then the order of appearance, then the earlier order, then
    // the PID. A map of 0x1011 and 0x1100 with 0x1200 seen first gives 0x1011, 0x1100, 0x1200.
    for (uint16_t pid : pmtOrder) add(pid);
    for (uint16_t pid : scan.firstSeen()) add(pid);
    for (uint16_t pid : StreamOrder) add(pid);
    for (auto& [pid, s] : Streams) add(pid);
    StreamOrder = std::move(order);
  }
  return OkStatus();
}

}  // namespace pomex::bdinfo
