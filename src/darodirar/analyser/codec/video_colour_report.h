// The colour description fields of a video stream (range, primaries, transfer characteristics,
// matrix coefficients, each with its source), written once for every codec and container: the
// H.264 and HEVC VUI, the MPEG-2 sequence display extension and a container's own colour
// elements all state the same four values.
#pragma once

#include <string>
#include <vector>

#include "darodirar/analyser/codec/video_report_field.h"

namespace pomex::darodirar::analyser {

struct h264SPSInfo;

// One colour value and where it was read ("Stream", "Container", "Container / Stream"); an
// empty source takes the description's.
struct videoColourItem {
  std::string value;
  std::string source;
};

struct videoColour {
  videoColourItem range;
  videoColourItem primaries;
  videoColourItem transfer;
  videoColourItem matrix;
  std::string source = "Stream";
  // The stream carries primaries, transfer and matrix codes (their names may still be empty).
  bool described = false;
};

struct videoColourOptions {
  // A colour range alone states a description, as the VUI's video signal type does in TS and
  // in an MP4 AVC entry; an MP4 HEVC entry and Matroska wait for the codes.
  bool rangeAloneIsDescription = true;
  // Matroska names the source of absent primaries and transfer in a description the stream gave.
  bool absentSourcesFromStream = false;
  // Values carry their text lines ("Color range" and so on, the value as text); elsewhere the
  // codec's own lines say them.
  bool textLines = false;
};

// The colour a VUI states, every value read from the stream.
videoColour videoColourOf(const h264SPSInfo& sps);

// colour_description_present and the four values present, each followed by its "_Source".
std::vector<videoReportField> videoColourFields(const videoColour& colour, const videoColourOptions& options);

}  // namespace pomex::darodirar::analyser
