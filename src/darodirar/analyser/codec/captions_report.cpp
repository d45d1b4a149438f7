/*
 * Builds the report rows of one caption service from its measured facts, with options for the
 * points where containers differ. Rows are appended in report order, text lines first and then the
 * structured-only values, so moving a block changes the order of the output. The event flag gates
 * the start, end and visible times, the first-event rows and the end command.
 */
#include "darodirar/analyser/codec/captions_report.h"

#include "base/format.h"
#include "darodirar/analyser/report/display_format.h"

namespace pomex::darodirar::analyser {

namespace {

constexpr std::string_view kA53MuxingMode = "A/53 / DTVCC Transport";
constexpr std::string_view kMuxedInVideo = "Muxed in Video #1";

std::string seconds(double s) { return Sprintf("%.6f", s); }

}  // namespace

captionReport captionReportFields(const captionStreamFacts& in, const captionReportOptions& o) {
  captionReport out;
  std::vector<videoReportField>& f = out.fields;
  auto both = [&](std::string key, std::string value, std::string label, std::string text) {
    f.push_back({std::move(key), std::move(value), std::move(label), std::move(text)});
  };
  // Key and label are passed as copies, and the one value fills both the structured and the text
  // side.
  auto same = [&](std::string key, std::string label, const std::string& value) { both(key, value, label, value); };
  auto structured = [&](std::string key, std::string value) { both(std::move(key), std::move(value), "", ""); };

  // Video 481 with service CC1 gives the value "481-CC1"; the text uses the formatted ID instead.
  both("ID", std::to_string(in.videoID) + "-" + in.service, "ID", formatID(in.videoID) + "-" + in.service);
  if (in.menuID != 0) both("MenuID", std::to_string(in.menuID), "Menu ID", formatID(in.menuID));
  same("Format", "Format", in.format);
  if (o.muxingMode) same("MuxingMode", "Muxing mode", std::string(kA53MuxingMode));
  same("MuxingMode_MoreInfo", "Muxing mode, more info", std::string(kMuxedInVideo));
  if (in.duration > 0) both("Duration", Sprintf("%.3f", in.duration), "Duration", formatDuration(in.duration));
  if (in.events) {
    // The visible span can be 0 although the end follows the start, because it is rounded; the row
    // then has no key and stays a text line.
    if (in.visible > 0 || (o.visibleLineOnAnyGap && in.start < in.end)) {
      both(in.visible > 0 ? "Duration_Start2End" : "", seconds(in.visible), "Duration of the visible content",
           formatDuration(in.visible));
    }
    if (in.start > 0 || o.startAtZero)
      both("Duration_Start", seconds(in.start), "Start time", formatDuration(in.start));
    if (in.end > 0) both("Duration_End", seconds(in.end), "End time", formatDuration(in.end));
  }
  both("BitRate_Mode", "CBR", "Bit rate mode", "Constant");
  both("StreamSize", "0", "Stream size", "0.00 Byte (0%)");
  if (in.events) {
    // Here 0 is a real count and is written; only a negative one means unknown.
    if (in.framesBeforeFirst >= 0) {
      same("FirstDisplay_Delay_Frames", "Count of frames before first event", std::to_string(in.framesBeforeFirst));
    }
    if (!in.firstType.empty()) same("FirstDisplay_Type", "Type of the first event", in.firstType);
  }
  // The language is a text line only beside the event times; its structured value is always there.
  if (!in.language.empty()) both("Language", in.language, in.events ? "Language" : "", in.language);
  if (o.serviceNameLine) both("", "", "Caption service name", in.service);

  if (o.streamOrder) structured("StreamOrder", "0-0");
  if (in.firstPacketOrder >= 0) structured("FirstPacketOrder", std::to_string(in.firstPacketOrder));
  // Unlike the end command below, this does not depend on the event flag.
  if (in.startCommand > 0) structured("Duration_Start_Command", seconds(in.startCommand));
  if (in.events && in.endCommand > 0) structured("Duration_End_Command", seconds(in.endCommand));
  if (in.delay > 0) {
    structured("Delay", Sprintf("%.9f", in.delay));
    if (o.delaySource) structured("Delay_Source", "Container");
  }
  structured("Video_Delay", "0.000");
  // A duration of 0 is unknown, not short, so it writes no line count; exactly 30 seconds still
  // does.
  if (o.zeroLinesWhenShort && in.format == "EIA-608" && in.duration > 0 && in.duration <= kCaptionShortSeconds) {
    structured("Lines_Count", "0");
  }

  // The service name goes to extra whatever the options say.
  out.extra.push_back({"CaptionServiceName", in.service});
  if (o.descriptorPresence)
    out.extra.push_back({"CaptionServiceDescriptor_IsPresent", in.serviceDescribed ? "Yes" : "No"});
  return out;
}

}  // namespace pomex::darodirar::analyser
