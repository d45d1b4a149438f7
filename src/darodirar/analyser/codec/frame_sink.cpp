/*
 * Routes the frames of elementary streams to the probes opened for their ids and limits how much
 * of them is read. A framed stream goes through beginPacket, readLength, consume and endPacket:
 * beginPacket settles how many frames of an AC-3 family packet are taken, consume enforces that,
 * and endPacket counts the packet. After the last frame, finish has to run before write. Stream
 * probes, for bytes that arrive cut anywhere or as units, sit in maps of their own, and complete,
 * finish and write do not look at those.
 */
#include "darodirar/analyser/codec/frame_sink.h"

#include <algorithm>
#include <string_view>

#include "darodirar/analyser/codec/audio_frame_probes.h"
#include "darodirar/analyser/codec/eac3_frame.h"
#include "darodirar/analyser/codec/eac3_joc.h"
#include "darodirar/analyser/codec/mp3_frame.h"
#include "darodirar/analyser/codec/probe_writers.h"
#include "darodirar/analyser/codec/video_frame_probes.h"

namespace pomex::darodirar::analyser {

bool isProbedAudioCodec(std::string_view c) {
  return c == "AC-3" || c == "E-AC-3" || c == "DTS" || c == "TrueHD" || c == "MPEG Audio";
}

bool isProbedVideoCodec(std::string_view c) {
  return c == "AVC" || c == "HEVC" || c == "MPEG Video" || c == "MPEG-4 Visual" || c == "VP9";
}

// Two empty maps count as complete, so a sink without an open frame probe asks for no more frames.
// An audio probe has to be ok and also done collecting.
bool frameProbesComplete(const audioFrameProbeMap& audio, const videoFrameProbeMap& video) {
  for (const auto& [_, p] : audio) {
    if (!p.ok || p.collect) return false;
  }
  for (const auto& [_, p] : video) {
    if (videoProbeNeedsSample(&p)) return false;
  }
  return true;
}

// Opening an id again returns its existing record with the codec and stripped header refreshed and
// the findings kept. The codec is tested first because operator[] would otherwise add a record for
// a codec that no probe reads, and complete would then wait for it.
audioFrameProbe* frameSink::openAudio(const elementaryStream& s) {
  if (!isProbedAudioCodec(s.codec)) return nullptr;
  audioFrameProbe& p = audio_[s.id];
  p.format = s.codec;
  p.headerStrip = s.headerStrip;
  return &p;
}

videoFrameProbe* frameSink::openVideo(const elementaryStream& s) {
  if (!isProbedVideoCodec(s.codec)) return nullptr;
  videoFrameProbe& p = video_[s.id];
  p.codec = s.codec;
  p.nalLengthSize = s.nalLengthSize;
  p.headerStrip = s.headerStrip;
  return &p;
}

namespace {

// The most of one video frame a probe reads.
constexpr int64_t kMaxVideoSampleBytes = 8 << 20;
// The most of one DTS frame the probe reads: the core and the extension substream after it.
constexpr int64_t kDTSReadBytes = 32768;
// E-AC-3 frames parsed for their Atmos metadata are read up to this.
constexpr int64_t kEAC3JOCReadBytes = 32768;
// An unlaced E-AC-3 packet may hold several frames (a dependent substream after its core).
constexpr int64_t kEAC3PacketReadBytes = 8192;
// The headers of every other frame lie in its first bytes.
constexpr int64_t kAudioHeaderReadBytes = 256;

// The packet counts at which a dependent E-AC-3 pair's compression and dynamic-range averages
// are taken.
constexpr int64_t kDependentComprPacket = 298;
constexpr int64_t kDependentDynrngPacket = 524;

// The shortest run of bytes an AC-3 frame's header parses from.
constexpr size_t kAC3MinFrameBytes = 7;

// Until the probe is ok it wants frames whatever collect says; after that, only while it collects.
bool audioWants(const audioFrameProbe& p) { return !p.ok || p.collect; }

// One more AC-3 packet counted: the compression and dynamic-range averages at their packet
// counts, and collecting stopped at the targets.
void countAC3Packet(audioFrameProbe& p) {
  // framesMerged already includes this packet's frames, since endPacket runs after consume.
  if (p.targetFrames > 0 && p.info.framesMerged >= p.targetFrames) p.collect = false;
  const int64_t before = p.packetCount++;
  // The two averages test different counts: compression uses the count before this packet, so it
  // is taken with the 299th packet, while dynamic range uses the count after it, so it is taken
  // with the 524th. Each equality holds for one packet, so an average that is not ok then is not
  // tried again.
  if (p.dependentStats && before == kDependentComprPacket) {
    if (auto g = comprStats(p.info); g.ok) {
      p.comprAverage = g.average;
      p.hasComprAverage = true;
    }
  }
  if (p.dependentStats && p.packetCount == kDependentDynrngPacket) {
    if (auto g = dynrngStats(p.info); g.ok) {
      p.dynrngAverage = g.average;
      p.hasDynrngAverage = true;
    }
  }
  if (p.jocStopPackets > 0 && p.packetCount >= p.jocStopPackets) p.parseJOC = false;
  // A target of zero would end collecting at once, but beginPacket marks a packet as counted only
  // when targetPackets is positive.
  if (p.targetPackets <= p.packetCount) p.collect = false;
}

}  // namespace

// An id found in the audio map is answered there; the video map is not asked, even when the audio
// probe is done.
bool frameSink::wants(uint64_t id) const {
  if (auto it = audio_.find(id); it != audio_.end()) return audioWants(it->second);
  if (auto it = video_.find(id); it != video_.end()) return videoProbeNeedsSample(&it->second);
  return false;
}

// consume puts the stripped header in front of the frame, so an empty frame is worth handing over
// only if the stream has such a header.
bool frameSink::wantsEmptyFrames(uint64_t id) const {
  if (auto it = audio_.find(id); it != audio_.end() && audioWants(it->second) && !it->second.headerStrip.empty()) {
    return true;
  }
  auto it = video_.find(id);
  return it != video_.end() && videoProbeNeedsSample(&it->second) && !it->second.headerStrip.empty();
}

void frameSink::beginPacket(uint64_t id, int64_t frames) {
  // The decision is made once, before the packet's frames are merged, and holds for the whole
  // packet. A second call for the same id before endPacket replaces the record, and the earlier
  // packet is then never counted.
  packetStop stop;
  stop.frames = frames;
  auto it = audio_.find(id);
  if (it != audio_.end()) {
    const audioFrameProbe& p = it->second;
    // The AC-3 family stops at a packet target, or once the Atmos metadata is known, keeping the
    // first frames of the last packet.
    stop.counted = audioWants(p) && (p.format == "AC-3" || p.format == "E-AC-3") && p.targetPackets > 0;
    if (stop.counted) {
      // The number this packet will have once endPacket counts it. With targetPackets 10 and
      // packetCount 9, next is 10, so this is the last packet and only its frame 0 is taken.
      const int64_t next = p.packetCount + 1;
      const bool joc = p.parseJOC && p.jocStopPackets > 0 && p.jocStopPackets <= next && ac3HasJOCInfo(p.info);
      const bool reached = p.targetPackets <= next;
      stop.stopping = reached || joc;
      // Reaching the packet target keeps one frame, stopping for the Atmos metadata alone keeps
      // two, and the packet target wins when both apply.
      stop.keep = !stop.stopping ? 0 : (joc && !reached ? 2 : 1);
    }
  }
  packets_[id] = stop;
}

int64_t frameSink::readLength(uint64_t id, int64_t index, int64_t size) const {
  if (auto it = video_.find(id); it != video_.end() && videoProbeNeedsSample(&it->second)) {
    const videoFrameProbe& p = it->second;
    if (!p.budget) return kMaxVideoSampleBytes;
    // consume may overdraw the budget, so remaining can be negative and is raised to 0 here. The
    // stripped header is charged as well: with 10 bytes left and a 4-byte header, 6 bytes of the
    // frame are read.
    const int64_t rem = std::max<int64_t>(p.budget->remaining, 0);
    const auto strip = static_cast<int64_t>(p.headerStrip.size());
    if (strip > rem) return 0;
    return std::min<int64_t>(rem - strip, kMaxVideoSampleBytes);
  }
  auto it = audio_.find(id);
  if (it == audio_.end() || !audioWants(it->second)) return 0;
  const audioFrameProbe& p = it->second;
  // The fixed limits ignore size, so the result can be larger than the frame.
  if (p.format == "DTS") return kDTSReadBytes;
  if (p.format != "E-AC-3") return kAudioHeaderReadBytes;
  const auto s = packets_.find(id);
  // Without a beginPacket the default record stands in: one frame, not stopping, and so the larger
  // packet limit.
  const packetStop stop = s != packets_.end() ? s->second : packetStop{};
  if (stop.stopping && stop.keep > 0 && index >= stop.keep) return 0;
  if (p.parseJOC) return std::min<int64_t>(size, kEAC3JOCReadBytes);
  return stop.frames == 1 ? kEAC3PacketReadBytes : kAudioHeaderReadBytes;
}

void frameSink::consume(uint64_t id, const esFrame& frame) {
  // This check also proves that the id is in one of the two maps, which the unchecked video lookup
  // below depends on.
  if (!wants(id)) return;
  auto withStrip = [&](const std::vector<uint8_t>& strip, std::vector<uint8_t>* joined) {
    // Without a stripped header the frame's bytes pass through uncopied. Otherwise the returned
    // span points into joined, which therefore has to outlive the probe call.
    if (strip.empty()) return frame.data;
    joined->reserve(strip.size() + frame.data.size());
    joined->assign(strip.begin(), strip.end());
    joined->insert(joined->end(), frame.data.begin(), frame.data.end());
    return std::span<const uint8_t>(*joined);
  };
  std::vector<uint8_t> joined;
  if (auto it = audio_.find(id); it != audio_.end()) {
    audioFrameProbe& p = it->second;
    if (auto s = packets_.find(id);
        s != packets_.end() && s->second.stopping && s->second.keep > 0 && frame.index >= s->second.keep) {
      return;
    }
    // collect is cleared only at the end of a packet, so the frame target has to be checked here
    // to stop in the middle of one.
    if (p.targetFrames > 0 && p.info.framesMerged >= p.targetFrames) return;
    const auto data_size = static_cast<int64_t>(frame.data.size());
    // A positive frameSize is the full length even when data holds just the start, zero means the
    // length of data, and a negative one counts as 0. The stripped header is added on top: a
    // frameSize of 1000 with a 2-byte header gives 1002.
    const int64_t size = frame.frameSize > 0 ? frame.frameSize : (frame.frameSize == 0 ? data_size : 0);
    probeAudioFrame(p, withStrip(p.headerStrip, &joined), size + static_cast<int64_t>(p.headerStrip.size()),
                    frame.laced);
    return;
  }
  videoFrameProbe& p = video_.find(id)->second;
  const std::span<const uint8_t> data = withStrip(p.headerStrip, &joined);
  if (data.empty()) return;
  // The whole frame is charged, header included, even past zero: 6 bytes against a remaining 4
  // leave -2.
  if (p.budget) p.budget->remaining -= static_cast<int64_t>(data.size());
  probeVideoFrame(p, data);
  if (p.targetPackets > 0 && ++p.packetCount >= p.targetPackets) p.exhausted = true;
}

void frameSink::endPacket(uint64_t id) {
  auto s = packets_.find(id);
  if (s == packets_.end()) return;
  // The packet counts even if consume took none of its frames. counted is set only where
  // beginPacket found an audio probe, so the lookup relies on that record still being there.
  if (s->second.counted) countAC3Packet(audio_.find(id)->second);
  packets_.erase(s);
}

size_t frameSink::consumeUnframed(uint64_t id, std::span<const uint8_t> data, int mpegAudioLayer) {
  size_t first = data.size();
  auto it = audio_.find(id);
  if (it != audio_.end() && it->second.format == "MPEG Audio") {
    if (!wants(id)) return first;
    const mp3FrameAt f = mpegAudioLayer == 3 ? findLayer3Frame(data) : findMPEGAudioFrame(data);
    if (!f.found) return first;
    // The length comes from the frame header and may run past the chunk, so the span below is cut
    // to the bytes at hand. One call takes at most one MPEG audio frame.
    const auto length = static_cast<size_t>(std::max<int64_t>(mp3FrameLengthBytes(f.header), 0));
    beginPacket(id, 1);
    consume(id, {.data = data.subspan(f.offset, std::min(length, data.size() - f.offset))});
    endPacket(id);
    return f.offset;
  }
  if (it == audio_.end() || it->second.format != "AC-3") return first;
  // Past damage the walk moves on a byte at a time until a frame parses again.
  for (size_t at = 0; data.size() - at >= kAC3MinFrameBytes && wants(id);) {
    const ac3FrameResult f = parseAC3Frame(data.subspan(at));
    if (!f.ok || f.frameSize <= 0) {
      ++at;
      continue;
    }
    first = std::min(first, at);
    beginPacket(id, 1);
    // The span runs to the end of the chunk, so frameSize is what tells the probe where this frame
    // ends.
    consume(id, {.data = data.subspan(at), .frameSize = f.frameSize});
    endPacket(id);
    at += static_cast<size_t>(f.frameSize);
    // A last frame may reach beyond the chunk; without this break the unsigned subtraction in the
    // loop condition would wrap around.
    if (at > data.size()) break;
  }
  return first;
}

// Frames are merged straight into the probe, past beginPacket and endPacket, so packetCount and
// collect stay as they are and no packet or frame target is applied.
int64_t frameSink::consumeFrameRun(uint64_t id, std::span<const uint8_t> data) {
  auto it = audio_.find(id);
  if (it == audio_.end() || !audioWants(it->second)) return 0;
  audioFrameProbe& p = it->second;
  const bool enhanced = p.format == "E-AC-3";
  if (!enhanced && p.format != "AC-3") return 0;
  int64_t merged = 0;
  for (size_t at = 0; data.size() - at >= kAC3MinFrameBytes;) {
    const std::span<const uint8_t> rest = data.subspan(at);
    const ac3FrameResult f = enhanced ? parseEAC3FrameWithOptions(rest, true) : parseAC3Frame(rest);
    // A size below 1 would keep the loop at the same offset forever.
    if (!f.ok || f.frameSize < 1) break;
    mergeFrame(p.info, f.info);
    p.ok = true;
    ++merged;
    at += static_cast<size_t>(f.frameSize);
    if (at > data.size()) break;
  }
  return merged;
}

audioStreamProbe* frameSink::openAudioStream(const elementaryStream& s) {
  if (!isStreamProbedAudioCodec(s.codec)) return nullptr;
  // An open record keeps its findings and only its format changes; closeAudioStream is what makes
  // a probe start afresh.
  audioStreamProbe& p = audioStreams_[s.id];
  p.facts.format = s.codec;
  return &p;
}

audioStreamProbe* frameSink::audioStream(uint64_t id) {
  auto it = audioStreams_.find(id);
  return it == audioStreams_.end() ? nullptr : &it->second;
}

const audioStreamProbe* frameSink::audioStream(uint64_t id) const {
  auto it = audioStreams_.find(id);
  return it == audioStreams_.end() ? nullptr : &it->second;
}

void frameSink::consumeStream(uint64_t id, std::span<const uint8_t> data) {
  if (auto it = audioStreams_.find(id); it != audioStreams_.end()) probeAudioStream(it->second, data);
}

// Bytes from before and after a gap must not be joined into one frame. Only the partial data goes
// here; the audio probe's facts stay.
void frameSink::dropStreamCarry(uint64_t id) {
  if (auto v = videoStreams_.find(id); v != videoStreams_.end()) dropVideoStreamCarry(v->second);
  auto it = audioStreams_.find(id);
  if (it == audioStreams_.end()) return;
  it->second.carry.clear();
  it->second.aac.adtsCarry.clear();
  it->second.aac.loas.audioBuffer.clear();
  it->second.dts.markerWord = 0;
  it->second.dts.markerWindow = 0;
}

void frameSink::closeAudioStream(uint64_t id) { audioStreams_.erase(id); }

videoStreamProbe* frameSink::openVideoStream(const elementaryStream& s) {
  const videoStreamCodec codec = videoStreamCodecOf(s.codec);
  // Returning before operator[] keeps streams of other codecs out of the map.
  if (codec == videoStreamCodec::none) return nullptr;
  videoStreamProbe& p = videoStreams_[s.id];
  p.codec = codec;
  return &p;
}

videoStreamProbe* frameSink::videoStream(uint64_t id) {
  auto it = videoStreams_.find(id);
  return it == videoStreams_.end() ? nullptr : &it->second;
}

const videoStreamProbe* frameSink::videoStream(uint64_t id) const {
  auto it = videoStreams_.find(id);
  return it == videoStreams_.end() ? nullptr : &it->second;
}

void frameSink::consumeVideoStream(uint64_t id, std::span<const uint8_t> data) {
  if (videoStreamProbe* p = videoStream(id)) probeVideoStream(*p, p->facts, data);
}

// The probe still carries its own state between calls, while the findings go to the caller's facts
// instead of the probe's.
void frameSink::consumeVideoStream(uint64_t id, videoStreamFacts& facts, std::span<const uint8_t> data) {
  if (videoStreamProbe* p = videoStream(id)) probeVideoStream(*p, facts, data);
}

void frameSink::consumeVideoUnitStart(uint64_t id, videoStreamFacts& facts, std::span<const uint8_t> data) {
  if (videoStreamProbe* p = videoStream(id)) probeVideoUnitStart(*p, facts, data);
}

void frameSink::consumeVideoUnit(uint64_t id, std::span<const uint8_t> data) {
  if (videoStreamProbe* p = videoStream(id)) probeVideoUnit(*p, p->facts, data);
}

void frameSink::consumeVideoUnit(uint64_t id, videoStreamFacts& facts, std::span<const uint8_t> data) {
  if (videoStreamProbe* p = videoStream(id)) probeVideoUnit(*p, facts, data);
}

void frameSink::finishVideoStreamWindow(uint64_t id, videoStreamFacts& facts, bool last) {
  // The qualifier is needed because the member function of the same name hides the free one.
  if (videoStreamProbe* p = videoStream(id)) analyser::finishVideoStreamWindow(*p, facts, last);
}

void frameSink::closeVideoStream(uint64_t id) { videoStreams_.erase(id); }

bool frameSink::complete() const { return frameProbesComplete(audio_, video_); }

void frameSink::finish() {
  for (auto& [_, p] : video_) finishVideoFrames(p);
}

void frameSink::write(std::vector<Stream>* streams, const std::vector<streamProbeFacts>& facts) {
  writeAudioProbes(streams, facts, audio_);
  writeVideoProbes(streams, facts, video_);
}

}  // namespace pomex::darodirar::analyser
