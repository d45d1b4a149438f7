// An MP4 track as the shared frame sink sees it: its elementary-stream record and its first
// samples, read through the chunk, sample-to-chunk and size heads the box walk keeps.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "darodirar/analyser/codec/elementary_stream.h"
#include "darodirar/analyser/codec/frame_sink.h"
#include "darodirar/analyser/container/mp4/mp4_info.h"

namespace pomex::darodirar::analyser {

class mediaFile;

// The most bytes one walk of the first samples reads.
inline constexpr uint64_t kMP4ProbeMaxBytes = 16 << 20;

// id: the track's index in the movie (track IDs of a damaged file need not be unique).
elementaryStream mp4ElementaryStream(const MP4Track& track, uint64_t id);

// Calls take with the index and bytes of each of the first samples (at most limit) in decoding
// order, until it returns false; a read error or a short read ends the walk (a short sample is
// still handed over).
void forEachMP4SampleHead(mediaFile* file, int limit, const MP4Track& track,
                          const std::function<bool(size_t, std::span<const uint8_t>)>& take);

// Opens the sink's probe for an AVC or HEVC track and hands it the first samples while it wants
// them; nullptr for a track whose samples the MP4 report does not read.
// Opens the sink's probe for an AC-3 or E-AC-3 track and hands it the frames of its first
// samples; nullptr for other tracks.
const audioFrameProbe* feedMP4AudioTrack(mediaFile* file, const MP4Track& track, uint64_t id, frameSink& sink);

const videoFrameProbe* feedMP4VideoTrack(mediaFile* file, const MP4Track& track, uint64_t id, frameSink& sink);

}  // namespace pomex::darodirar::analyser
