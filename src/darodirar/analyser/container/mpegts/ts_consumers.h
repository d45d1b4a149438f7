// The consumers of transport-stream payloads: the hand-off of a finished video PES, of MPEG-2
// video bytes and of audio to the sink's stream probes, the DVB subtitle probe, the BDAV stream
// inference and the whole-file H.264 rescan.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "darodirar/analyser/codec/lpcm_header.h"
#include "darodirar/analyser/container/mpegts/ts_scan.h"

namespace pomex::darodirar::analyser::mpegts {

// One piece of elementary-stream data of an audio record, in file order: the sink's stream
// probe of its codec reads it into the record's facts.
void consumeAudio(frameSink& sink, tsStream& s, std::span<const uint8_t> data);
// After the scan: what the sink's stream probe found of the record's codec.
void takeAudioStreamProbe(const frameSink& sink, tsStream& s);

struct bdavInference {
  std::string kind;
  std::string format;
  uint8_t streamType = 0;
  bool ok = false;
};
// The stream an undeclared BDAV PID carries, from the data after its first PES header.
bdavInference inferBDAVStream(uint16_t pid, std::span<const uint8_t> data);

// Every piece of PES payload of an MPEG Video record: the sink's video stream probe and the
// captions read it.
void consumeMPEG2TSVideo(frameSink& sink, tsStream& s, std::span<const uint8_t> data, uint64_t pts, bool hasPTS);

std::string pcmVOBChannelLayout(uint8_t code);
std::string pcmVOBChannelPositions(uint8_t code);

// The probes of one finished video or DVB subtitle PES: the video goes whole to the sink's
// video stream probe.
void runTSPESProbes(frameSink& sink, tsStream& s, std::span<const uint8_t> data);

// The slices per picture of one AVC PES counted into the record: h264SliceCount is the count
// most PES had so far, a tie going to the larger count.
void recordH264SliceCount(tsStream& s, std::span<const uint8_t> pes);

// One pass from the file start over the PES of every listed PID until each record has taken
// the H.264 fields from the parameter sets of one (probeVideoUnitParameterSets), at most byteCap
// bytes (the reads stop too when the analysis is cancelled).
void rescanTSForH264(mediaFile& file, const std::map<uint16_t, videoStreamFacts*>& records, int64_t size,
                     int64_t packetSize, int64_t byteCap);

}  // namespace pomex::darodirar::analyser::mpegts
