// What the first samples of a track tell, read through the shared frame sink (AVC, HEVC, the
// AC-3 family) or here (chapter titles); and the writers of the HEVC and AC-3 results into the
// track's stream.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "darodirar/analyser/codec/ac3_frame.h"
#include "darodirar/analyser/codec/hevc_sei.h"
#include "darodirar/analyser/container/mp4/mp4_frames.h"
#include "darodirar/analyser/container/mp4/mp4_info.h"
#include "darodirar/analyser/report/structured_node.h"

namespace pomex::darodirar::analyser {

class canonicalStreamBuilder;
class mediaFile;
struct mp4StructuredFacts;

// One buffer per sample read, in decoding order; a read error or a short read ends the list.
std::vector<std::vector<uint8_t>> readMP4SampleHead(mediaFile* file, int limit, const MP4Track& track);

struct mp4AC3Probe {
  ac3Info info;
  bool found = false;
};
// What the track's AC-3 probe (feedMP4AudioTrack) merged; nothing found without a probe.
mp4AC3Probe mp4AC3Facts(const audioFrameProbe* probe);
// The same for one track, through a frame sink of its own.
mp4AC3Probe probeMP4AC3(mediaFile* file, const MP4Track& track);

// The sample entry's SEI facts with what the first samples add; probe: the track's video probe
// (feedMP4VideoTrack), nullptr when its samples were not read.
hevcHDRInfo mp4HEVCFacts(const videoFrameProbe* probe, const MP4Track& track);
// The same for one track, through a frame sink of its own.
hevcHDRInfo probeMP4HEVC(mediaFile* file, const MP4Track& track);

struct mp4AVCProbe {
  std::string library;
  std::string settings;
  std::string timeCode;
  int64_t gopM = 0;
  int64_t gopN = 0;
  bool gopKnown = false;
};
mp4AVCProbe mp4AVCFacts(const videoFrameProbe* probe);
mp4AVCProbe probeMP4AVC(mediaFile* file, const MP4Track& track);

void applyMP4HEVCProbe(canonicalStreamBuilder* builder, const hevcHDRInfo& info, const MP4Track& track);
// The AC-3 "extra" object; empty, with nothing written, without a builder or facts.
structuredNode applyMP4AC3Probe(canonicalStreamBuilder* builder, mp4StructuredFacts* facts, std::string_view format,
                                const ac3Info& info);

// The Menu stream of a chapter text track, its titles read from the samples.
Stream buildMP4ChapterMenu(mediaFile* file, const MP4Track& track);

}  // namespace pomex::darodirar::analyser
