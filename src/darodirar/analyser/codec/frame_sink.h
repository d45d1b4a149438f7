// One frame sink for every container: opens the codec probe that a stream's codec id names,
// takes the stream's frames while the probe needs them, and writes the findings into the
// report streams. The probes are keyed by the stream id of the elementaryStream record.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string_view>
#include <vector>

#include "darodirar/analyser/codec/audio_frame_probes.h"
#include "darodirar/analyser/codec/elementary_stream.h"
#include "darodirar/analyser/codec/frame_probes.h"
#include "darodirar/analyser/codec/video_stream_probes.h"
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
  // Whether a frame without bytes of its own still gives the probe some (its stripped header).
  bool wantsEmptyFrames(uint64_t id) const;

  // A packet of the stream (a Matroska block, a PES payload) of frames frames begins: the
  // probes that stop by packets (the AC-3 family) settle which of its frames they take.
  void beginPacket(uint64_t id, int64_t frames);
  // How many bytes of the packet's frame index, size bytes long, the probe reads; 0: none.
  int64_t readLength(uint64_t id, int64_t index, int64_t size) const;
  // Hands one frame of the stream to its probe (the stripped header put back first).
  void consume(uint64_t id, const esFrame& frame);
  // The packet begun last has ended: the probe counts it against its targets.
  void endPacket(uint64_t id);
  // Bytes of a stream the container does not cut into frames (AVI's audio chunks): the probe
  // finds the frames itself and takes each as a packet of one; returns where the first frame
  // begins (data's size when none does). AC-3 and MPEG audio, whose probe takes the first frame
  // that the frames after it confirm (mpegAudioLayer 3: Layer III frames only, each confirmed
  // by the next one, as a stream declared MP3 is read).
  size_t consumeUnframed(uint64_t id, std::span<const uint8_t> data, int mpegAudioLayer = 0);
  // Bytes that hold whole frames back to back (an MP4 sample of the AC-3 family): every frame
  // is merged, with the Atmos metadata of each; the first bytes that do not parse as a frame
  // end the run. Returns the frames merged.
  int64_t consumeFrameRun(uint64_t id, std::span<const uint8_t> data);
  // Streams the container hands on as it reads them, cut anywhere (transport packets): the
  // probe finds the frames itself and carries a frame's first bytes into the next call.
  // Opens the stream probe, or returns the open one with the codec id the container now
  // declares; nullptr when no stream probe reads the codec.
  audioStreamProbe* openAudioStream(const elementaryStream& stream);
  audioStreamProbe* audioStream(uint64_t id);
  const audioStreamProbe* audioStream(uint64_t id) const;
  // The next bytes of the stream, in file order.
  void consumeStream(uint64_t id, std::span<const uint8_t> data);
  // The stream was interrupted (a new read window): bytes carried towards a frame or unit, and
  // the markers searched across calls, are dropped (audio and video stream probes alike).
  void dropStreamCarry(uint64_t id);
  // The container replaced the stream: its probe starts again.
  void closeAudioStream(uint64_t id);

  // Video the container hands on as it reads it (video_stream_probes.h): MPEG-1/2 video cut
  // anywhere, AVC, HEVC and VC-1 by the units the container delimits (PES payloads). Opens the
  // stream probe, or returns the open one reading the codec the container now declares;
  // nullptr when no stream probe reads the codec.
  videoStreamProbe* openVideoStream(const elementaryStream& stream);
  videoStreamProbe* videoStream(uint64_t id);
  const videoStreamProbe* videoStream(uint64_t id) const;
  // The next bytes of a stream cut anywhere, in file order; the first bytes of a unit as they
  // arrive; one whole unit. Into the probe's facts, or into facts the container keeps itself.
  void consumeVideoStream(uint64_t id, std::span<const uint8_t> data);
  void consumeVideoStream(uint64_t id, videoStreamFacts& facts, std::span<const uint8_t> data);
  void consumeVideoUnitStart(uint64_t id, videoStreamFacts& facts, std::span<const uint8_t> data);
  void consumeVideoUnit(uint64_t id, std::span<const uint8_t> data);
  void consumeVideoUnit(uint64_t id, videoStreamFacts& facts, std::span<const uint8_t> data);
  // A read window of the stream ends (last: the final one): the probe takes what it held.
  void finishVideoStreamWindow(uint64_t id, videoStreamFacts& facts, bool last);
  // The container replaced the stream: its probe starts again.
  void closeVideoStream(uint64_t id);

  // Every probe has what it needs: a container may stop reading frames.
  bool complete() const;
  // The container has handed over every frame it reads: probes that gather frames read them.
  void finish();

  // Writes the probes' findings into the report streams; facts runs parallel to streams.
  void write(std::vector<Stream>* streams, const std::vector<streamProbeFacts>& facts);

  // The probe records by stream id: a container tunes their targets (Matroska's block limits)
  // and reads what they found (AVI).
  audioFrameProbeMap& audio() { return audio_; }
  videoFrameProbeMap& video() { return video_; }

 private:
  // Which frames of the current packet an AC-3 family probe still takes.
  struct packetStop {
    bool counted = false;  // the probe counts packets: endPacket adds this one
    bool stopping = false;
    int64_t keep = 0;  // stopping: the frames of the packet it takes (0: all)
    int64_t frames = 1;
  };

  audioFrameProbeMap audio_;
  videoFrameProbeMap video_;
  std::map<uint64_t, packetStop> packets_;
  std::map<uint64_t, audioStreamProbe> audioStreams_;
  std::map<uint64_t, videoStreamProbe> videoStreams_;
};

}  // namespace pomex::darodirar::analyser
