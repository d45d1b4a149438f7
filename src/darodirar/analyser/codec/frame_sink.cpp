#include "darodirar/analyser/codec/frame_sink.h"

#include <string_view>

#include "darodirar/analyser/codec/audio_frame_probes.h"
#include "darodirar/analyser/codec/probe_writers.h"
#include "darodirar/analyser/codec/video_frame_probes.h"

namespace pomex::darodirar::analyser {

bool isProbedAudioCodec(std::string_view c) {
  return c == "AC-3" || c == "E-AC-3" || c == "DTS" || c == "TrueHD" || c == "MPEG Audio";
}

bool isProbedVideoCodec(std::string_view c) {
  return c == "AVC" || c == "HEVC" || c == "MPEG Video" || c == "MPEG-4 Visual" || c == "VP9";
}

bool frameProbesComplete(const audioFrameProbeMap& audio, const videoFrameProbeMap& video) {
  for (const auto& [_, p] : audio) {
    if (!p.ok || p.collect) return false;
  }
  for (const auto& [_, p] : video) {
    if (videoProbeNeedsSample(&p)) return false;
  }
  return true;
}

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

bool frameSink::wants(uint64_t id) const {
  if (auto it = audio_.find(id); it != audio_.end()) return !it->second.ok || it->second.collect;
  if (auto it = video_.find(id); it != video_.end()) return videoProbeNeedsSample(&it->second);
  return false;
}

void frameSink::consume(uint64_t id, const esFrame& frame) {
  if (!wants(id)) return;
  auto whole = [&](const std::vector<uint8_t>& strip) {
    std::vector<uint8_t> out(strip);
    out.insert(out.end(), frame.data.begin(), frame.data.end());
    return out;
  };
  if (auto it = audio_.find(id); it != audio_.end()) {
    audioFrameProbe& p = it->second;
    const int64_t strip = static_cast<int64_t>(p.headerStrip.size());
    const int64_t frameSize = (frame.frameSize > 0 ? frame.frameSize : static_cast<int64_t>(frame.data.size())) + strip;
    if (p.headerStrip.empty()) {
      probeAudioFrame(p, frame.data, frameSize, frame.laced);
    } else {
      probeAudioFrame(p, whole(p.headerStrip), frameSize, frame.laced);
    }
    return;
  }
  videoFrameProbe& p = video_.find(id)->second;
  const std::vector<uint8_t> data = whole(p.headerStrip);
  if (p.budget) p.budget->remaining -= static_cast<int64_t>(data.size());
  probeVideoFrame(p, data);
}

bool frameSink::complete() const { return frameProbesComplete(audio_, video_); }

void frameSink::write(std::vector<Stream>* streams, const std::vector<streamProbeFacts>& facts) {
  writeAudioProbes(streams, facts, audio_);
  writeVideoProbes(streams, facts, video_);
}

}  // namespace pomex::darodirar::analyser
