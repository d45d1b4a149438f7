// One frame sink for every container: opens the codec probe that a stream's codec id names,
// takes the stream's frames while the probe needs them, and writes the findings into the
// report streams. The probes are keyed by the stream id of the elementaryStream record.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "darodirar/analyser/codec/elementary_stream.h"
#include "darodirar/analyser/codec/frame_probes.h"
#include "darodirar/analyser/report/model.h"

namespace pomex::darodirar::analyser {

// Whether a frame probe reads this codec id.
bool isProbedAudioCodec(std::string_view codec);
bool isProbedVideoCodec(std::string_view codec);
// Whether every probe has what it needs.
bool frameProbesComplete(const audioFrameProbeMap& audio, const videoFrameProbeMap& video);

class frameSink {
 public:
  frameSink() = default;

  // Opens the probe for the stream, by its codec id; the container tunes the returned probe
  // (targets, collection) before the first frame. nullptr when no probe reads the codec.
  audioFrameProbe* openAudio(const elementaryStream& stream);
  videoFrameProbe* openVideo(const elementaryStream& stream);

  // Whether the stream's probe still takes frames.
  bool wants(uint64_t id) const;
  // Hands one frame of the stream to its probe (the stripped header put back first).
  void consume(uint64_t id, const esFrame& frame);
  // Every probe has what it needs: a container may stop reading frames.
  bool complete() const;

  // Writes the probes' findings into the report streams; facts runs parallel to streams.
  void write(std::vector<Stream>* streams, const std::vector<streamProbeFacts>& facts);

  // The probe records by stream id, for containers whose scans keep them themselves.
  audioFrameProbeMap& audio() { return audio_; }
  videoFrameProbeMap& video() { return video_; }

 private:
  audioFrameProbeMap audio_;
  videoFrameProbeMap video_;
};

}  // namespace pomex::darodirar::analyser
