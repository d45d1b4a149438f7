/*
 * Turns the caption track found in a video stream's user data into a Text stream, or into nothing
 * when no track was found. Time stamps become seconds, start first, because the end and the
 * command time fall back on it. The resulting facts go through the shared caption report, whose
 * rows are then split into display fields, keyed facts and extra data for the canonical snapshot.
 */
#include "darodirar/analyser/container/mpegps/ps_captions_text.h"

#include <algorithm>
#include <cmath>

#include "darodirar/analyser/codec/captions_report.h"
#include "darodirar/analyser/container/mpegps/ps_canonical.h"
#include "darodirar/analyser/report/stream_builder.h"
#include "darodirar/analyser/value_helpers.h"

namespace pomex::darodirar::analyser::mpegps {

namespace {

// Caption timing counts in NTSC frames for film and video rates alike.
double captionFrameRate(double c) {
  if (c <= 0) return 0;
  // At 23.976 fps four caption frames thus last 4 / 29.97 = 133 ms, not 167 ms.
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
  const double c = captionFrameRate(frameRate);
  const bool popOn = track->firstType.empty() || track->firstType == "PopOn";
  const bool cc3 = service == "CC3";
  double u = 0;
  double v = 0;
  // Without a rate both shifts stay 0 and the times below are used as stamped. Only pop-on
  // captions, or those of unknown type, shift start and end.
  if (c > 0) {
    u = (cc3 ? 3 : 1) / c;
    v = popOn ? (cc3 ? 3 : 4) / c : 0;
  }
  // A stamp of 0 counts as absent: the display stamp gives way to the first PTS, then to the frame
  // number over the rate.
  double s = double(track->firstDisplayPTS) / 90000;
  if (s == 0) s = double(track->firstPTS) / 90000;
  if (s == 0 && track->firstFrame > 0 && c > 0) s = double(track->firstFrame) / c;
  if (s > 0 && v > 0) s = std::max(s - v, 0.0);
  double e = double(track->lastPTS) / 90000;
  // CC3 ends a further 1/15000 s earlier, which is 6 ticks of the 90 kHz clock.
  if (e > 0 && v > 0) e = std::max(e - v - (cc3 ? 1.0 / 15000 : 0), 0.0);
  if (e == 0) e = s;
  double visible = e > s ? e - s : 0;
  // Rounds to half milliseconds: 1.23437 s becomes 2469 / 2000 = 1.2345 s.
  if (c > 0 && visible > 0) visible = std::round(visible * 2000) / 2000;
  double command = double(track->firstCommandPTS) / 90000;
  if (command > 0 && u > 0) command = std::max(command - u, 0.0);
  if (command == 0) command = s;

  captionStreamFacts in;
  in.videoID = video->id;
  in.service = service;
  in.format = "EIA-608";
  in.firstPacketOrder = video->firstPacketOrder;
  in.duration = duration;
  in.delay = delay;
  in.startCommand = command;
  in.events = true;
  in.start = s;
  in.end = e;
  in.visible = visible;
  in.endCommand = e;
  in.framesBeforeFirst = std::max<int64_t>(track->firstFrame, 0);
  in.firstType = track->firstType.empty() ? "PopOn" : track->firstType;
  const captionReport report = captionReportFields(in, captionReportOptions{});

  std::vector<Field> fields;
  mpegPSStructuredFacts facts;
  canonicalStreamBuilder b = newCanonicalStreamBuilder(StreamKind("Text"));
  for (const videoReportField& r : report.fields) {
    if (!r.label.empty()) fields.push_back({r.label, r.text});
    // A row without a key is display text only; one without a label reaches the facts only.
    if (r.key.empty()) continue;
    facts.Set(r.key, r.value);
    // These lead the stream's rows, filled before the facts (the label table pairs neither the
    // format nor the muxing note with its line).
    if (r.key == "ID" || r.key == "Format" || r.key == "MuxingMode_MoreInfo") b.Fill(r.key, r.value, r.label, r.text);
  }
  const structuredNode extra = structuredObjectFromKVs(report.extra);
  canonicalStreamPolicy policy;
  policy.SkipStreamOrder = true;
  policy.SkipComputed = true;
  return buildMPEGPSCanonicalSnapshot(&b, fields, &facts, &extra, policy);
}

}  // namespace pomex::darodirar::analyser::mpegps
