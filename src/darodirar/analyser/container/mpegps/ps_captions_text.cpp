#include "darodirar/analyser/container/mpegps/ps_captions_text.h"

#include <algorithm>
#include <cmath>

#include "base/format.h"
#include "darodirar/analyser/container/mpegps/ps_canonical.h"
#include "darodirar/analyser/report/display_format.h"
#include "darodirar/analyser/report/stream_builder.h"
#include "darodirar/analyser/value_helpers.h"

namespace pomex::darodirar::analyser::mpegps {

namespace {

// Caption timing counts in NTSC frames for film and video rates alike.
double captionFrameRate(double c) {
  if (c <= 0) return 0;
  if ((c > 23 && c < 24.5) || (c > 29 && c < 30.5)) return 29.97;
  if (c > 24.5 && c < 25.5) return 25;
  return c;
}

}  // namespace

std::optional<Stream> buildCCTextStream(const psStream* video, double delay, double duration, double frameRate) {
  if (video == nullptr || !video->ccFound) return std::nullopt;
  const ccTrack* track = nullptr;
  std::string service;
  if (video->ccEven.found) {
    track = &video->ccEven;
    service = "CC3";
  } else if (video->ccOdd.found) {
    track = &video->ccOdd;
    service = "CC1";
  } else {
    return std::nullopt;
  }
  const std::string textID = Sprintf("%d (0x%X)-%s", int{video->id}, int{video->id}, service);
  const std::string structuredID = Sprintf("%d-%s", int{video->id}, service);
  const double c = captionFrameRate(frameRate);
  const bool popOn = track->firstType.empty() || track->firstType == "PopOn";
  const bool cc3 = service == "CC3";
  double u = 0;
  double v = 0;
  if (c > 0) {
    u = (cc3 ? 3 : 1) / c;
    v = popOn ? (cc3 ? 3 : 4) / c : 0;
  }
  double s = double(track->firstDisplayPTS) / 90000;
  if (s == 0) s = double(track->firstPTS) / 90000;
  if (s == 0 && track->firstFrame > 0 && c > 0) s = double(track->firstFrame) / c;
  if (s > 0 && v > 0) s = std::max(s - v, 0.0);
  double e = double(track->lastPTS) / 90000;
  if (e > 0 && v > 0) e = std::max(e - v - (cc3 ? 1.0 / 15000 : 0), 0.0);
  if (e == 0) e = s;
  double visible = e > s ? e - s : 0;
  if (c > 0 && visible > 0) visible = std::round(visible * 2000) / 2000;
  double command = double(track->firstCommandPTS) / 90000;
  if (command > 0 && u > 0) command = std::max(command - u, 0.0);
  if (command == 0) command = s;
  const std::string framesBefore = std::to_string(std::max<int64_t>(track->firstFrame, 0));
  const std::string firstType = track->firstType.empty() ? "PopOn" : track->firstType;

  std::vector<Field> fields = {{"ID", textID}, {"Format", "EIA-608"}, {"Muxing mode, more info", "Muxed in Video #1"}};
  if (duration > 0) fields.push_back({"Duration", formatDuration(duration)});
  if (visible > 0) fields.push_back({"Duration of the visible content", formatDuration(visible)});
  if (s > 0) fields.push_back({"Start time", formatDuration(s)});
  if (e > 0) fields.push_back({"End time", formatDuration(e)});
  fields.push_back({"Bit rate mode", "Constant"});
  fields.push_back({"Stream size", "0.00 Byte (0%)"});
  fields.push_back({"Count of frames before first event", framesBefore});
  fields.push_back({"Type of the first event", firstType});
  fields.push_back({"Caption service name", service});

  mpegPSStructuredFacts facts;
  facts.Set("ID", structuredID);
  if (video->firstPacketOrder >= 0) facts.Set("FirstPacketOrder", std::to_string(video->firstPacketOrder));
  if (duration > 0) facts.Set("Duration", Sprintf("%.3f", duration));
  if (visible > 0) facts.Set("Duration_Start2End", Sprintf("%.6f", visible));
  if (command > 0) facts.Set("Duration_Start_Command", Sprintf("%.6f", command));
  if (s > 0) facts.Set("Duration_Start", Sprintf("%.6f", s));
  if (e > 0) {
    facts.Set("Duration_End", Sprintf("%.6f", e));
    facts.Set("Duration_End_Command", Sprintf("%.6f", e));
  }
  facts.Set("BitRate_Mode", "CBR");
  if (delay > 0) facts.Set("Delay", Sprintf("%.9f", delay));
  facts.Set("Video_Delay", "0.000");
  facts.Set("StreamSize", "0");
  facts.Set("FirstDisplay_Delay_Frames", framesBefore);
  facts.Set("FirstDisplay_Type", firstType);

  const structuredNode extra = structuredObjectFromKVs({{"CaptionServiceName", service, false}});
  canonicalStreamBuilder b = newCanonicalStreamBuilder(StreamKind("Text"));
  b.Fill("ID", facts.Projection("ID"), "ID", textID);
  b.Fill("Format", "EIA-608", "Format", "EIA-608");
  b.Fill("MuxingMode_MoreInfo", "Muxed in Video #1", "Muxing mode, more info", "Muxed in Video #1");
  canonicalStreamPolicy policy;
  policy.SkipStreamOrder = true;
  policy.SkipComputed = true;
  return buildMPEGPSCanonicalSnapshot(&b, fields, &facts, &extra, policy);
}

}  // namespace pomex::darodirar::analyser::mpegps
