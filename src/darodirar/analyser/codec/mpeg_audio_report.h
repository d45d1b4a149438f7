// MPEG audio's report names and fields, owned by the codec so that every container writes them
// alike. The fields come in two groups a container places among its own: the identity (version,
// layer, mode) and the signal (bit rate mode and rate, channels, rates, compression mode).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "darodirar/analyser/codec/video_report_field.h"

namespace pomex::darodirar::analyser {

// "Layer 1", "Layer 2" or "Layer 3" for a header's layer id (1 Layer III, 3 Layer I); empty for none.
std::string_view mpegAudioLayerName(int layerID);
// The Format_Version number of a header's version id (3 MPEG-1, 2 MPEG-2, else MPEG-2.5).
std::string_view mpegAudioVersionNumber(int versionID);
// The Format_Settings_Mode of a header's channel mode: "Joint stereo" for 1, else empty.
std::string_view mpegAudioModeName(int channelMode);

// What a container gathered of an MPEG audio stream from its frame headers.
struct mpegAudioStreamInfo {
  int versionID = 0;  // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
  int layerID = 0;    // 1 Layer III, 2 Layer II, 3 Layer I
  int channelMode = 0;
  uint64_t channels = 0;
  double sampleRate = 0;
  bool constantBitRate = false;  // every header names one bit rate
  int64_t bitRateKbps = 0;       // that rate; 0 when the headers fix none
  // Bits a second the container measured over the stream's bytes, for a rate the headers leave open.
  double measuredBitRate = 0;
};

// Where the containers' fields differ; the defaults state everything as text and structured.
struct mpegAudioReportOptions {
  // "Format version", "Format profile" and "Format settings" lines; without them the identity
  // is structured only.
  bool identityTexts = true;
  // Only MPEG-1 states its Format_Version (program streams).
  bool versionMPEG1Only = false;
  // The structured bit rate mode as "CBR" / "VBR" under its "Constant" / "Variable" line.
  bool modeCodes = false;
  // MPEG-2.5 (and a reserved version) stated as version 2 (Matroska).
  bool mpeg25AsVersion2 = false;
  // The channel mode as a "Format settings" line, and as a structured value.
  bool modeText = true;
  bool modeValue = true;
  // Channels and sampling rate; off where the container's own header states them.
  bool channelsAndRate = true;
  // The "FPS (SPF)" line beside the structured frame rate.
  bool frameRateText = true;
};

// Version, profile and mode settings, each a field only when the header names it; with texts,
// each is one field that carries both its line and its value.
std::vector<videoReportField> mpegAudioIdentityFields(const mpegAudioStreamInfo& info,
                                                      const mpegAudioReportOptions& options);
// Bit rate mode and bit rate, channels, sampling rate, frame rate, compression mode and samples
// per frame, in that order; the bit rate is a text line and a structured value apart.
std::vector<videoReportField> mpegAudioSignalFields(const mpegAudioStreamInfo& info,
                                                    const mpegAudioReportOptions& options);

}  // namespace pomex::darodirar::analyser
