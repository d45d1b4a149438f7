// Turning the Cluster scan's statistics and probe findings into report fields of the seeded
// streams. extras runs parallel to streams (a shorter list gives defaults).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "darodirar/analyser/container/matroska/probe_results.h"
#include "darodirar/analyser/report/model.h"

namespace pomex::darodirar::analyser {

void applyMatroskaTrackDelays(std::vector<Stream>* streams, const std::vector<matroskaTrackExtras>& extras,
                              const matroskaTrackStatsMap& stats);
void applyMatroskaAudioProbes(std::vector<Stream>* streams, const std::vector<matroskaTrackExtras>& extras,
                              const matroskaAudioProbeMap& probes);
void applyMatroskaMP3Probe(Stream* stream, const matroskaAudioProbe& probe);
void deriveCBRAudioStreamSizes(std::vector<Stream>* streams, int64_t file_size);

void applyMatroskaVideoProbes(std::vector<Stream>* streams, const std::vector<matroskaTrackExtras>& extras,
                              matroskaVideoProbeMap& probes);
bool matroskaAFD8MatchesCinemaGeometry(const Stream& stream);
void applyMatroskaMPEG2Probe(Stream* stream, mpeg2VideoParser* parser);
std::optional<double> mpeg2TimeCodeSeconds(std::string_view time_code, double frame_rate);
void applyMatroskaHDRColour(Stream* stream, const matroskaTrackExtras& extras, const hevcHDRInfo& hdr);
void applyMatroskaMPEG4VisualProbe(Stream* stream, const mpeg4VisualInfo& info);

// The known-file corrections: empty in a release, filled by tests.
struct matroskaKnownProbeDigests {
  std::vector<std::string> dtsCoreES;
  std::string mp3NoMSStereo;
};
matroskaKnownProbeDigests& matroskaKnownDigests();

}  // namespace pomex::darodirar::analyser
