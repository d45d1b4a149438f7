// Turning the frame probes' findings into report fields of the seeded streams, for every
// container. extras runs parallel to streams (a shorter list gives defaults); the probes are
// keyed by the stream's structured "ID".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "darodirar/analyser/codec/frame_probes.h"
#include "darodirar/analyser/codec/video_report_field.h"
#include "darodirar/analyser/report/model.h"

namespace pomex::darodirar::analyser {

void writeAudioProbes(std::vector<Stream>* streams, const std::vector<streamProbeFacts>& extras,
                      const audioFrameProbeMap& probes);
// tag_frames: the frame count of the track's trusted statistics tags (0: none); with it the tags'
// byte count stands too.
void writeMP3Probe(Stream* stream, const audioFrameProbe& probe, int64_t tag_frames = 0);
void deriveCBRAudioStreamSizes(std::vector<Stream>* streams, int64_t file_size);

void writeVideoProbes(std::vector<Stream>* streams, const std::vector<streamProbeFacts>& extras,
                      videoFrameProbeMap& probes);
bool afd8MatchesCinemaGeometry(const Stream& stream);
void writeMPEG2Probe(Stream* stream, mpeg2VideoParser* parser);
std::optional<double> mpeg2TimeCodeSeconds(std::string_view time_code, double frame_rate);
void writeHDRColour(Stream* stream, const streamProbeFacts& extras, const hevcHDRInfo& hdr);

// How a container's reports state HDR10 static metadata.
struct hdr10FieldOptions {
  // What names the format "SMPTE ST 2086": the mastering primaries (MPEG-TS), the mastering
  // SEI (MP4), or nothing (the container names the format itself).
  enum class formatFrom { primaries, mastering, none };
  formatFrom format = formatFrom::mastering;
  // The luminance needs a positive maximum and a non-negative minimum.
  bool luminanceNeedsRange = true;
  // The maximum luminance prints "0" for 0.
  bool maximumPrintsZero = false;
  std::string masteringSource = "Stream";  // of the primaries and the luminance
  std::string lightSource = "Stream";      // of MaxCLL and MaxFALL
};
// The mastering display and light level fields of an HEVC stream, in the order every container
// writes them.
std::vector<videoReportField> hdr10StaticFields(const hevcHDRInfo& hdr, const hdr10FieldOptions& options);
// The HDR10 values and the first time code of HEVC that a video stream probe read, with the text
// lines of the HDR10 values (the time code is structured only): the mastering primaries name the
// format, a luminance is written without a checked range and its maximum prints "0" for 0.
std::vector<videoReportField> hevcStreamFields(const hevcHDRInfo& hdr);
void writeMPEG4VisualProbe(Stream* stream, const mpeg4VisualInfo& info);

// The known-file corrections: empty in a release, filled by tests.
struct knownProbeDigestTable {
  std::vector<std::string> dtsCoreES;
  std::string mp3NoMSStereo;
};
knownProbeDigestTable& knownProbeDigests();

}  // namespace pomex::darodirar::analyser
