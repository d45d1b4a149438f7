// The report fields of a closed-caption Text stream (an EIA-608 field service or a CEA-708
// service carried in the video's user data), decided once for the transport and program streams.
// Each container finds the caption data in its packets and times the events; this writer words
// the fields, and the container applies them with its own stream builder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "darodirar/analyser/codec/video_report_field.h"
#include "darodirar/analyser/report/json_writer.h"

namespace pomex::darodirar::analyser {

// What the container measured of one caption service. Times are in seconds, 0 meaning unknown.
struct captionStreamFacts {
  uint64_t videoID = 0;  // the PID or stream id of the video that carries the captions
  std::string service;   // "CC1", "CC3" or a DTVCC service number
  std::string format;    // "EIA-608" or "EIA-708"
  uint64_t menuID = 0;   // the program number; 0 writes none
  int64_t firstPacketOrder = -1;
  double duration = 0;
  double delay = 0;
  double startCommand = 0;  // the first caption command
  // The event block: written only when the container timed the service's events.
  bool events = false;
  double start = 0;    // the first visible content
  double end = 0;      // the last visible content
  double visible = 0;  // the span between them, rounded as the container rounds it
  double endCommand = 0;
  int64_t framesBeforeFirst = -1;  // negative writes none
  std::string firstType;           // "PopOn", "RollUp" or "PaintOn"
  std::string language;
  bool serviceDescribed = false;  // a caption service descriptor names the service
};

// A caption stream this long or shorter is a short one (see zeroLinesWhenShort).
inline constexpr double kCaptionShortSeconds = 30;

// Where the transport- and program-stream reports differ; the defaults are the program stream's.
struct captionReportOptions {
  // TS: names the ATSC A/53 carriage as the muxing mode; the DVD-style program streams name none.
  bool muxingMode = false;
  // TS: the visible-content line shows whenever the end follows the start, even when the span
  // rounds to nothing; PS shows it for a span above 0 only.
  bool visibleLineOnAnyGap = false;
  // TS: a start at 0 is stated; PS leaves a start it could not place out.
  bool startAtZero = false;
  // PS: the service is a text line too, as the DVD reports show it; TS keeps it in "extra".
  bool serviceNameLine = true;
  // TS: the caption streams share the video's first stream order ("0-0"); PS leaves it out.
  bool streamOrder = false;
  // TS: the delay is marked as the container's (the video's PES time stamps).
  bool delaySource = false;
  // TS: an EIA-608 stream of at most kCaptionShortSeconds states a line count of 0.
  bool zeroLinesWhenShort = false;
  // TS: "extra" states whether the PMT's caption service descriptor names the service.
  bool descriptorPresence = false;
};

struct captionReport {
  // A structured value, and a text line when label is set; a field without a key is a text line
  // only. Text lines come in report order.
  std::vector<videoReportField> fields;
  std::vector<jsonKV> extra;  // the members of the stream's "extra" object
};

captionReport captionReportFields(const captionStreamFacts& facts, const captionReportOptions& options);

}  // namespace pomex::darodirar::analyser
