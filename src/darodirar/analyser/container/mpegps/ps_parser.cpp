#include "darodirar/analyser/container/mpegps/ps_parser.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "darodirar/analyser/pes/pts.h"

namespace pomex::darodirar::analyser::mpegps {

namespace {

constexpr size_t kPSCompactAt = 1 << 20;
constexpr size_t kPSInitialBuffer = 2 << 20;
constexpr size_t kTerminalMax = 16;
// AVC under an MPEG video id: the bytes read for it and the smallest picture side taken.
constexpr size_t kAVCBufferBytes = 2 << 20;
constexpr uint64_t kAVCMinPictureSide = 64;
// Empty reads in a row before a source is taken as ended (a source must not spin the walk).
constexpr int kPSEmptyReadLimit = 64;

uint16_t psBE16(std::span<const uint8_t> b, size_t at) { return uint16_t(b[at] << 8 | b[at + 1]); }

size_t psPrivateHeaderSize(uint8_t sub, size_t available) {
  if (sub >= 0x80 && sub <= 0x87 && available >= 5) return 4;
  if (sub >= 0xA0 && sub <= 0xAF && available >= 8) return 7;
  return 1;
}

void dropFront(std::vector<uint8_t>& v, size_t n) {
  if (n > 0) v.erase(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(std::min(n, v.size())));
}

void appendBytes(std::vector<uint8_t>& v, std::span<const uint8_t> b) { v.insert(v.end(), b.begin(), b.end()); }

}  // namespace

uint16_t psStreamKey(uint8_t id, uint8_t subID) { return uint16_t(id << 8 | subID); }

psKindFormat mapPSStream(uint8_t id, uint8_t sub) {
  if (id == 0xBD) {
    if (sub >= 0x80 && sub <= 0x87) return {"Audio", "AC-3"};
    if (sub >= 0x88 && sub <= 0x8F) return {"Audio", "DTS"};
    if (sub >= 0xA0 && sub <= 0xAF) return {"Audio", "PCM"};
    if (sub >= 0x20 && sub <= 0x3F) return {"Text", "RLE"};
    return {};
  }
  if (id == 0xBF) return {"Menu", "DVD-Video"};
  if (id >= 0xE0 && id <= 0xEF) return {"Video", "MPEG Video"};
  if (id >= 0xC0 && id <= 0xDF) return {"Audio", "MPEG Audio"};
  return {};
}

int64_t findPESStart(std::span<const uint8_t> b, int64_t from) {
  const size_t start = static_cast<size_t>(std::max<int64_t>(from, 0));
  if (b.size() < 4 || b.size() < start + 4) return -1;
  const uint8_t* base = b.data();
  size_t i = start;
  while (i + 3 < b.size()) {
    const void* z = std::memchr(base + i, 0, b.size() - 3 - i);
    if (z == nullptr) return -1;
    i = static_cast<size_t>(static_cast<const uint8_t*>(z) - base);
    if (b[i + 1] == 0 && b[i + 2] == 1 && b[i + 3] >= 0xB9 && b[i + 3] <= 0xEF) return static_cast<int64_t>(i);
    ++i;
  }
  return -1;
}

void consumeDVDLPCMHeader(psStream* s, std::span<const uint8_t> b) {
  if (s == nullptr || b.size() < 7 || s->hasAudioInfo) return;
  static constexpr int64_t kDepths[] = {16, 20, 24, 0};
  static constexpr double kRates[] = {48000, 96000, 0, 0};
  const uint8_t v = b[5];
  s->pcmBitDepth = kDepths[v >> 6];
  s->audioRate = kRates[(v >> 4) & 3];
  s->audioChannels = (v & 7) + 1u;
  s->hasAudioInfo = s->pcmBitDepth > 0 && s->audioRate > 0;
}

audioStreamRules psAudioStreamRules(uint64_t factFrames) {
  audioStreamRules r;
  r.confirmByNextFrame = true;
  r.ac3FactFrames = factFrames;
  return r;
}

videoStreamRules psVideoStreamRules() {
  videoStreamRules r;
  r.mpeg2IntraFreezeAfterI = 0;
  r.mpeg2WholeStream = true;
  r.avcUnderMPEGVideo = true;
  r.avcBufferBytes = kAVCBufferBytes;
  r.avcMinPictureSide = kAVCMinPictureSide;
  return r;
}

void takePSAudioProbe(psStream& s, const audioStreamProbe& p, bool withCarried) {
  const audioStreamFacts& f = p.facts;
  const mpegAudioStreamState& m = p.mpegAudio;
  s.audioFrames = f.audioFrames;
  s.audioRate = f.audioRate;
  s.audioChannels = f.audioChannels;
  s.hasAudioInfo = f.hasAudioInfo;
  s.hasAC3 = p.ac3.found;
  s.mpegAudioVersion = m.version;
  s.mpegAudioLayer = m.layer;
  s.mpegAudioChannelMode = m.channelMode;
  s.mpegAudioBitrateMin = m.bitRateMin;
  s.mpegAudioBitrateMax = m.bitRateMax;
  s.mpegAudioBitrateKbps = m.bitRateKbps;
  if (!f.audioProfile.empty() && s.audioProfile != f.audioProfile) s.audioProfile = f.audioProfile;
  s.audioObject = f.audioObject;
  s.audioMPEGVersion = f.audioMPEGVersion;
  if (withCarried) {
    s.ac3 = p.ac3.info;
    s.audioBuffer = p.carry;
  }
}

void takePSVideoProbe(psStream& s, const videoStreamProbe& p) {
  if (!p.whole) return;
  const wholeVideoStream& w = *p.whole;
  s.videoIsMPEG2 = w.provedMPEG2;
  s.videoIsH264 = w.provedAVC;
  if (w.provedAVC) {
    s.format = "AVC";
  } else if (w.provedMPEG2) {
    s.format = "MPEG Video";
  }
  const videoStreamFacts& f = p.facts;
  if (!f.hasVideoFields) return;
  s.videoFields = f.videoFields;
  s.videoAVC = w.avcConfig;
  s.videoSPS = f.h264SPS;
  s.hasVideoFields = true;
  s.videoWidth = f.width;
  s.videoHeight = f.height;
  s.videoFrameRate = f.videoFrameRate;
  s.videoSliceCount = w.h264SliceCount;
  s.videoSliceProbed = w.h264SlicesProbed;
}

double aacDurationPS(const psStream& s) {
  if (s.audioRate <= 0) return 0;
  const double d = 1024 / s.audioRate;
  if (!s.pts.ok) return s.audioFrames == 0 ? 0 : double(s.audioFrames) * d;
  uint64_t max = s.pts.max;
  if (max < s.pts.min) max += kPTSWrap;
  const double span = double(max - s.pts.min);
  return double(static_cast<int64_t>((span / 90000 + 3 * d) * 1000)) / 1000;
}

psStream& psStreamParser::streamFor(uint16_t key, uint8_t id, uint8_t subID, const psKindFormat& map) {
  auto it = streams.find(key);
  if (it != streams.end()) return it->second;
  psStream& s = streams[key];
  s.id = id;
  s.subID = subID;
  s.kind = map.kind;
  s.format = map.format;
  streamOrder.push_back(key);
  return s;
}

namespace {

// A tracker's next time stamp: after a restart of the packs' clock it opens a new segment
// whichever way it moved.
void followPTS(ptsTracker& t, uint64_t pts, int64_t& followed, int64_t restarts) {
  if (followed != restarts && t.ok) {
    t.breakSegment(pts);
  } else {
    t.add(pts);
  }
  followed = restarts;
}

}  // namespace

void psStreamParser::recordSCR(uint64_t scr) {
  if (!sectionSCRSeen && section > 0 && scrSeen && sectionSkippedBytes > 0) {
    // Between windows a clock that moves at all runs on at least as far as the skipped bytes
    // take at the highest rate.
    const bool behind = scrAdvanced && scr < lastSCR;
    const bool tooSoon = scrAdvanced && !behind && sectionMaxBitRate > 0 &&
                         double(sectionSkippedBytes) * 8 > sectionMaxBitRate * double(scr - lastSCR) / 90000.0;
    if (behind || tooSoon) scrRestartUnread = true;
  } else if (scrSeen && scr < lastSCR) {
    ++clockRestarts;
  } else if (scrSeen && scr > lastSCR) {
    scrAdvanced = true;
  }
  lastSCR = scr;
  scrSeen = sectionSCRSeen = true;
}

void psStreamParser::recordPTS(psStream& s, uint64_t pts) {
  if (s.sampleSection != section) {
    s.sampleSection = section;
    s.clockHasPTS = false;
  }
  const bool firstInLaterSection = section > 0 && !s.clockHasPTS;
  const int64_t resets = s.pts.resets;
  const bool tooSoon = firstInLaterSection && s.pts.ok && pts >= s.pts.last && sectionMaxBitRate > 0 &&
                       double(sectionSkippedBytes) * 8 > sectionMaxBitRate * double(pts - s.pts.last) / 90000.0;
  const uint64_t audioSince = s.clockHasPTS ? s.audioFrames - s.clockAudioStart : 0;
  const uint64_t videoSince = s.clockHasPTS ? static_cast<uint64_t>(s.videoFrameCount - s.clockVideoStart) : 0;
  s.clockPTS = pts;
  s.clockAudioStart = s.audioFrames;
  s.clockVideoStart = s.videoFrameCount;
  s.clockHasPTS = true;
  followPTS(anyPTS, pts, anyRestartsFollowed, clockRestarts);
  followPTS(s.pts, pts, s.clockRestartsFollowed, clockRestarts);
  if (tooSoon) s.ptsRestartUnread = true;
  if (s.pts.resets > resets) {
    if (firstInLaterSection) {
      s.ptsRestartUnread = true;
    } else {
      s.closedSegmentAudioFrames += audioSince;
      s.closedSegmentVideoFrames += videoSince;
    }
  }
  if (s.kind == "Video") followPTS(videoPTS, pts, videoRestartsFollowed, clockRestarts);
}

bool psStreamParser::restartUnread() const {
  return scrRestartUnread || std::ranges::any_of(streams, [](const auto& kv) { return kv.second.ptsRestartUnread; });
}

void psStreamParser::beginSection(int64_t skippedBytes, double maxBitRate) {
  ++section;
  sectionSkippedBytes = skippedBytes;
  sectionMaxBitRate = maxBitRate;
  sectionSCRSeen = false;
  for (auto& [key, s] : streams) {
    s.audioBuffer.clear();
    // A video probe reads the stream whole: its MPEG-1/2 parser keeps the sequence facts.
    sink.dropStreamCarry(key);
    s.videoHeaderCarry.clear();
    s.videoFrameCarry.clear();
    s.videoCCCarry.clear();
    s.terminalBytes.clear();
    s.clockHasPTS = false;
    s.programEndSeen = false;
    s.terminalTracked = false;
    s.sampleSection = section;
  }
}

void psStreamParser::appendTerminalBytes(std::span<const uint8_t> b) {
  for (auto& [key, s] : streams) {
    const size_t room = kTerminalMax - std::min(kTerminalMax, s.terminalBytes.size());
    appendBytes(s.terminalBytes, b.first(std::min(room, b.size())));
  }
}

void psStreamParser::consumePayload(psStream* s, uint16_t key, uint8_t, uint64_t pts, bool hasPTS,
                                    std::span<const uint8_t> payload) {
  if (s == nullptr || payload.empty()) return;
  s->bytes += payload.size();
  if (s->kind == "Video") {
    consumeMPEG2Captions(s, payload, pts, hasPTS);
    if (s->videoProbe == nullptr) s->videoProbe = &videoProbeFor(key);
    videoStreamProbe& v = *s->videoProbe;
    probeWholeVideoStream(v, v.facts, payload);
    // MPEG-1 pictures carry no coding extension for the parser to count; the picture start
    // codes the caption scan counted stand then.
    if (const mpeg2VideoParser& p = *v.mpeg2; p.gotSeqExt) s->videoFrameCount = p.pictureCount;
    if (v.whole->provedMPEG2) {
      consumeMPEG2HeaderBytes(s, payload, hasPTS);
      consumeMPEG2FrameBytes(s, payload);
    }
    return;
  }
  if (s->kind != "Audio") return;
  if (const std::string_view format = s->format; format == "AC-3" || format == "MPEG Audio")
    consumeAudio(*s, key, payload);
}

void psStreamParser::consumeAudio(psStream& s, uint16_t key, std::span<const uint8_t> payload) {
  audioStreamProbe* p = sink.audioStream(key);
  if (p == nullptr) {
    p = sink.openAudioStream({.id = key, .codec = s.format});
    // Past the quick limit AC-3 frames are only counted, so that the count covers the stream.
    p->rules = psAudioStreamRules(quickAC3 ? quickAC3Max : UINT64_MAX);
  }
  // The sink's own probe, at hand: the payload needs no second look-up by key.
  probeAudioStream(*p, payload);
  takePSAudioProbe(s, *p, false);
  // MPEG audio that proved AAC is not read further.
  if (!s.audioProfile.empty()) s.format = "AAC";
}

videoStreamProbe& psStreamParser::videoProbeFor(uint16_t key) {
  videoStreamProbe* v = sink.videoStream(key);
  if (v == nullptr) {
    v = sink.openVideoStream({.id = key, .codec = "MPEG Video"});
    v->rules = psVideoStreamRules();
  }
  return *v;
}

mpeg2VideoParser* psStreamParser::videoParser(uint16_t key) {
  videoStreamProbe* v = sink.videoStream(key);
  return v == nullptr ? nullptr : v->mpeg2.get();
}

void psStreamParser::takeAudioProbes() {
  for (auto& [key, s] : streams) {
    if (const audioStreamProbe* p = sink.audioStream(key)) takePSAudioProbe(s, *p, true);
  }
}

void psStreamParser::takeVideoProbes() {
  for (auto& [key, s] : streams) {
    if (const videoStreamProbe* p = sink.videoStream(key)) takePSVideoProbe(s, *p);
  }
}

namespace {

// The working buffer of one parseReader call.
struct psBuffer {
  const psByteSource& source;
  std::vector<uint8_t> bytes;
  bool ended = false;

  explicit psBuffer(const psByteSource& src) : source(src) { bytes.reserve(kPSInitialBuffer); }

  // One more chunk; false when no more input comes.
  bool read() {
    for (int empty = 0; !ended && empty < kPSEmptyReadLimit; ++empty) {
      const size_t old = bytes.size();
      bytes.resize(old + kPSReadChunk);
      Result<size_t> got = source(std::span(bytes).subspan(old));
      const size_t n = got ? std::min(*got, kPSReadChunk) : 0;
      bytes.resize(old + n);
      if (!got) ended = true;
      if (n > 0) return true;
    }
    ended = true;
    return false;
  }
  // At least n bytes buffered, reading as needed; false at the end of input.
  bool need(size_t n) {
    while (bytes.size() < n)
      if (!read()) return false;
    return true;
  }
  std::span<const uint8_t> view(size_t from, size_t to) const { return std::span(bytes).subspan(from, to - from); }
};

struct psPending {
  psStream* entry = nullptr;
  uint16_t key = 0;
  uint8_t flags = 0;
  uint64_t pts = 0;
  bool hasPTS = false;
  size_t payloadPos = 0;
  size_t skip = 0;
};

// The PES header fields parseReader needs; payload is an index into the buffer.
struct psPESHead {
  size_t payload = 0;
  uint8_t flags = 0;
  uint64_t pts = 0;
  bool hasPTS = false;
  bool skip = false;  // malformed: resume one byte after the start code
};

// One walk of parseReader over its source: the buffer, the position, the PES packet whose payload
// runs to the next start code, and whether any payload reached a stream. Each step returns false
// when the walk ends.
class psReaderRun {
 public:
  psReaderRun(psStreamParser& parser, const psByteSource& source) : p_(parser), in_(source) {}

  bool walk() {
    while (pending_ ? drainPending() : nextPacket()) {
    }
    return result_;
  }

 private:
  void compact(size_t& at) {
    if (at > kPSCompactAt) {
      dropFront(in_.bytes, at);
      at = 0;
    }
  }
  void terminal(size_t from, size_t to) {
    if (p_.afterProgramEnd && to > from) p_.appendTerminalBytes(in_.view(from, to));
  }
  std::optional<psPESHead> readHead(size_t i);
  bool drainPending();
  bool noStartCode();
  bool nextPacket();
  void clearProgramEnd();
  void programEnd(size_t i);
  bool packHeader(size_t i);
  bool systemPacket(size_t i, uint8_t code);
  bool pesPacket(size_t i, uint8_t code);

  psStreamParser& p_;
  psBuffer in_;
  size_t pos_ = 0;
  bool result_ = false;
  std::optional<psPending> pending_;
};

// The PES header at i (00 00 01 id), read as far as it needs; nullopt when the input ended
// inside it.
std::optional<psPESHead> psReaderRun::readHead(size_t i) {
  for (size_t n = 0; (n = pesHeaderBytesNeeded(in_.view(i, in_.bytes.size()))) > in_.bytes.size() - i;) {
    if (!in_.need(i + n)) return std::nullopt;
  }
  psPESHead h;
  const std::optional<pesHeaderView> v = parsePESHeader(in_.view(i, in_.bytes.size()));
  if (!v) {
    h.skip = true;
    return h;
  }
  h.payload = i + v->payloadOffset;
  h.flags = v->flags;
  if (v->pts || !v->mpeg2) {
    h.hasPTS = v->pts.has_value();
    h.pts = v->pts.value_or(0);
  } else if ((h.flags & 0x80) != 0) {
    // A PTS flag the header length leaves no room for: the field is read at its place.
    if (!in_.need(i + kPESFlaggedPTSEnd)) return std::nullopt;
    const ptsValue pts = pesFlaggedPTS(in_.view(i, i + kPESFlaggedPTSEnd));
    h.pts = pts.value;
    h.hasPTS = pts.ok;
  }
  return h;
}

// The payload of an unbounded packet goes to its stream up to the next start code, keeping the
// last three bytes back in case a start code straddles two reads.
bool psReaderRun::drainPending() {
  psPending& p = *pending_;
  if (p.payloadPos >= in_.bytes.size()) return in_.read();
  if (p.skip > 0) {
    const size_t avail = in_.bytes.size() - p.payloadPos;
    if (avail <= p.skip) {
      p.skip -= avail;
      p.payloadPos = in_.bytes.size();
      return in_.read();
    }
    p.payloadPos += p.skip;
    p.skip = 0;
  }
  const int64_t j = findPESStart(in_.bytes, static_cast<int64_t>(p.payloadPos));
  if (j >= 0) {
    const size_t end = static_cast<size_t>(j);
    if (end > p.payloadPos) {
      p_.consumePayload(p.entry, p.key, p.flags, p.pts, p.hasPTS, in_.view(p.payloadPos, end));
      result_ = true;
    }
    pending_.reset();
    pos_ = end;
    return true;
  }
  const size_t held = in_.bytes.size() >= 3 ? in_.bytes.size() - 3 : 0;
  if (held > p.payloadPos) {
    p_.consumePayload(p.entry, p.key, p.flags, p.pts, p.hasPTS, in_.view(p.payloadPos, held));
    result_ = true;
    p.payloadPos = held;
  }
  if (in_.read()) {
    compact(p.payloadPos);
    return true;
  }
  if (p.payloadPos < in_.bytes.size()) {
    p_.consumePayload(p.entry, p.key, p.flags, p.pts, p.hasPTS, in_.view(p.payloadPos, in_.bytes.size()));
    result_ = true;
  }
  return false;
}

// No start code in the buffer: all but its last three bytes are dropped (after a program end,
// kept as terminal bytes) and more is read.
bool psReaderRun::noStartCode() {
  if (!in_.ended && in_.bytes.size() > 3) {
    const size_t keep = in_.bytes.size() - 3;
    if (pos_ < keep) {
      terminal(pos_, keep);
      dropFront(in_.bytes, keep);
    } else {
      dropFront(in_.bytes, pos_);
    }
    pos_ = 0;
  }
  if (in_.ended || !in_.read()) {
    terminal(pos_, in_.bytes.size());
    return false;
  }
  return true;
}

bool psReaderRun::nextPacket() {
  const int64_t found = findPESStart(in_.bytes, static_cast<int64_t>(pos_));
  if (found < 0) return noStartCode();
  const size_t i = static_cast<size_t>(found);
  if (p_.afterProgramEnd) clearProgramEnd();
  pos_ = i + 1;
  const uint8_t code = in_.bytes[i + 3];
  bool more = true;
  if (code == 0xB9) {
    programEnd(i);
  } else if (code == 0xBA) {
    more = packHeader(i);
  } else if (code == 0xBB || code == 0xBC || code == 0xBE || code == 0xBF) {
    more = systemPacket(i, code);
  } else {
    more = pesPacket(i, code);
  }
  if (!more) return false;
  compact(pending_ ? pending_->payloadPos : pos_);
  return true;
}

// A start code after a program end: the stream goes on, so nothing was terminal.
void psReaderRun::clearProgramEnd() {
  p_.afterProgramEnd = false;
  for (auto& [key, s] : p_.streams) {
    s.programEndSeen = false;
    s.terminalTracked = false;
    s.terminalBytes.clear();
  }
}

void psReaderRun::programEnd(size_t i) {
  for (auto& [key, s] : p_.streams) {
    s.programEndSeen = true;
    s.terminalTracked = true;
    const audioStreamProbe* a = p_.sink.audioStream(key);
    const bool zero = a != nullptr && a->carry.size() == 1 && a->carry[0] == 0;
    s.terminalBytes.assign(zero ? 1 : 0, 0);
  }
  p_.afterProgramEnd = true;
  result_ = true;
  pos_ = i + 4;
}

// The 33-bit base of a pack's system clock: MPEG-2 packs split it 3, 2, 8, 5, 2, 8, 5 bits
// around markers, MPEG-1 packs 3, 15, 15.
uint64_t packSCR(std::span<const uint8_t> b) {
  if ((b[4] >> 6) == 1) {
    return uint64_t(b[4] >> 3 & 7) << 30 | uint64_t(b[4] & 3) << 28 | uint64_t(b[5]) << 20 | uint64_t(b[6] >> 3) << 15 |
           uint64_t(b[6] & 3) << 13 | uint64_t(b[7]) << 5 | uint64_t(b[8] >> 3);
  }
  return uint64_t(b[4] >> 1 & 7) << 30 | uint64_t(b[5]) << 22 | uint64_t(b[6] >> 1) << 15 | uint64_t(b[7]) << 7 |
         uint64_t(b[8] >> 1);
}

// MPEG-2 pack headers carry stuffing; MPEG-1 ones are 12 bytes.
bool psReaderRun::packHeader(size_t i) {
  if (!in_.need(i + 5)) return false;
  const uint8_t b = in_.bytes[i + 4];
  if ((b >> 6) == 1) {
    if (!in_.need(i + 14)) return false;
    const size_t len = 14 + (in_.bytes[i + 13] & 7);
    if (!in_.need(i + len)) return false;
    p_.recordSCR(packSCR(in_.view(i, i + 14)));
    pos_ = i + len;
  } else if ((b >> 4) == 2) {
    if (!in_.need(i + 12)) return false;
    p_.recordSCR(packSCR(in_.view(i, i + 12)));
    pos_ = i + 12;
  }
  return true;
}

// System header, stream map, padding and private stream 2: skipped by their length, the last
// counted as the Menu stream's bytes.
bool psReaderRun::systemPacket(size_t i, uint8_t code) {
  if (!in_.need(i + 6)) return false;
  const size_t len = psBE16(in_.bytes, i + 4);
  if (!in_.need(i + 6 + len)) return false;
  if (code == 0xBF) {
    psStream& menu = p_.streamFor(psStreamKey(0xBF, kNoSubStream), 0xBF, kNoSubStream, mapPSStream(0xBF, 0xFF));
    if (len > 0) {
      menu.bytes += len;
      result_ = true;
    }
  }
  pos_ = i + 6 + len;
  return true;
}

// A PES packet: its stream (by id and, in private stream 1, sub-stream), its PTS, and its
// payload, now when the length bounds it, else as the pending packet.
bool psReaderRun::pesPacket(size_t i, uint8_t code) {
  if (!in_.need(i + 6)) return false;
  const uint16_t length = psBE16(in_.bytes, i + 4);
  const std::optional<psPESHead> head = readHead(i);
  if (!head) return false;
  if (head->skip) return true;
  const uint64_t pts = head->pts;
  const bool hasPTS = head->hasPTS;
  const size_t payload = head->payload;
  const bool bounded = length > 0;
  const size_t end = i + 6 + length;
  if (bounded && !in_.need(end)) return false;
  uint8_t sub = kNoSubStream;
  size_t priv = 0;
  if (code == 0xBD) {
    if (bounded && end > payload) {
      sub = in_.bytes[payload];
      priv = psPrivateHeaderSize(sub, end - payload);
    } else if (!bounded) {
      if (!in_.need(payload + 1)) return false;
      sub = in_.bytes[payload];
      priv = psPrivateHeaderSize(sub, SIZE_MAX);
    }
  }
  const psKindFormat map = mapPSStream(code, code == 0xBD ? sub : kNoSubStream);
  psStream* s = nullptr;
  const uint16_t key = psStreamKey(code, sub);
  if (!map.kind.empty()) {
    s = &p_.streamFor(key, code, sub, map);
    const size_t pcmEnd = bounded ? end : in_.bytes.size();
    if (s->format == "PCM" && pcmEnd >= payload + 7) consumeDVDLPCMHeader(s, in_.view(payload, pcmEnd));
    if (s->kind != "Menu" && s->firstPacketOrder < 0) s->firstPacketOrder = p_.packetOrder++;
    if (hasPTS) p_.recordPTS(*s, pts);
  }
  if (bounded) {
    if (s != nullptr && priv < end - payload) {
      p_.consumePayload(s, key, head->flags, pts, hasPTS, in_.view(payload + priv, end));
      result_ = true;
    }
    pos_ = end == payload && in_.bytes.size() > end ? end + 1 : end;
  } else {
    if (s != nullptr) pending_ = psPending{s, key, head->flags, pts, hasPTS, payload, priv};
    pos_ = payload;
  }
  return true;
}

}  // namespace

bool psStreamParser::parseReader(const psByteSource& source) {
  const bool found = psReaderRun(*this, source).walk();
  takeAudioProbes();
  takeVideoProbes();
  return found;
}

psByteSource psSpanSource(std::span<const uint8_t> bytes) {
  return [bytes, at = size_t{0}](std::span<uint8_t> out) mutable -> Result<size_t> {
    const size_t n = std::min(out.size(), bytes.size() - at);
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), n, out.begin());
    at += n;
    if (n == 0) return Unexpected(errors::New("end of input"));
    return n;
  };
}

}  // namespace pomex::darodirar::analyser::mpegps
