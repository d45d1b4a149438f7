/*
 * Checks the caption report writer from two sides: what each option changes against the defaults,
 * and which rows follow from the facts alone. Both tests start from the facts of timedService and
 * change only what a case needs. The finders below return nothing for a missing row, so a test can
 * assert absence as well as content.
 */
#include "darodirar/analyser/codec/captions_report.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace pomex::darodirar::analyser {
namespace {

// Start, visible, menuID and the command times keep their default of 0 and language stays empty.
// The start of 0 and the duration of 12.5, which is below the short limit, are what the start and
// line-count cases below rely on.
captionStreamFacts timedService() {
  captionStreamFacts in;
  in.videoID = 481;
  in.service = "CC1";
  in.format = "EIA-608";
  in.duration = 12.5;
  in.delay = 1.4;
  in.events = true;
  in.end = 4.2;
  in.framesBeforeFirst = 0;
  in.firstType = "PopOn";
  return in;
}

// Returns the first match as a pointer into r, valid only while that report lives, or null when no
// row has the key.
const videoReportField* byKey(const captionReport& r, std::string_view key) {
  for (const videoReportField& f : r.fields)
    if (f.key == key) return &f;
  return nullptr;
}

// Finds rows that have no key and so cannot be told apart by byKey.
const videoReportField* byLabel(const captionReport& r, std::string_view label) {
  for (const videoReportField& f : r.fields)
    if (f.label == label) return &f;
  return nullptr;
}

// An absent member gives nullopt, which differs from a member with an empty value.
std::optional<std::string> extraMember(const captionReport& r, std::string_view key) {
  for (const jsonKV& kv : r.extra)
    if (kv.Key == key) return kv.Val;
  return std::nullopt;
}

// Each option against the program stream's defaults: what it adds or takes away.
TEST(CaptionReport, EveryOptionDecidesItsField) {
  // One option under test: set switches it on and may adjust the facts it needs, and holds states
  // what must then be true.
  struct Case {
    const char* name;
    std::function<void(captionReportOptions&, captionStreamFacts&)> set;
    std::function<bool(const captionReport&)> holds;  // false under the defaults, true with the option
  };
  const Case cases[] = {
      {"muxing mode", [](captionReportOptions& o, captionStreamFacts&) { o.muxingMode = true; },
       [](const captionReport& r) {
         const videoReportField* f = byKey(r, "MuxingMode");
         return f != nullptr && f->text == "A/53 / DTVCC Transport" && f->label == "Muxing mode";
       }},
      {"visible line on a gap that rounds to nothing",
       [](captionReportOptions& o, captionStreamFacts& in) {
         // The start lies just before the end of 4.2 while the span is 0, so only the option can
         // bring the line out.
         o.visibleLineOnAnyGap = true;
         in.start = 4.1999;
         in.visible = 0;
       },
       [](const captionReport& r) {
         // The row is looked up by its label, because a span of 0 leaves its key empty.
         const videoReportField* f = byLabel(r, "Duration of the visible content");
         return f != nullptr && f->key.empty() && byKey(r, "Duration_Start2End") == nullptr;
       }},
      {"start at zero", [](captionReportOptions& o, captionStreamFacts&) { o.startAtZero = true; },
       [](const captionReport& r) {
         // The fixture's start is 0, which the defaults leave out; with the option it is written
         // in full as "0.000000".
         const videoReportField* f = byKey(r, "Duration_Start");
         return f != nullptr && f->value == "0.000000" && f->label == "Start time";
       }},
      {"no service name line", [](captionReportOptions& o, captionStreamFacts&) { o.serviceNameLine = false; },
       [](const captionReport& r) {
         // The member in extra is there with or without the option, so the missing text line is
         // what turns the result.
         return byLabel(r, "Caption service name") == nullptr && extraMember(r, "CaptionServiceName") == "CC1";
       }},
      {"stream order", [](captionReportOptions& o, captionStreamFacts&) { o.streamOrder = true; },
       [](const captionReport& r) {
         const videoReportField* f = byKey(r, "StreamOrder");
         return f != nullptr && f->value == "0-0" && f->label.empty();
       }},
      {"delay source", [](captionReportOptions& o, captionStreamFacts&) { o.delaySource = true; },
       [](const captionReport& r) {
         const videoReportField* f = byKey(r, "Delay_Source");
         return f != nullptr && f->value == "Container";
       }},
      {"no lines in a short stream", [](captionReportOptions& o, captionStreamFacts&) { o.zeroLinesWhenShort = true; },
       [](const captionReport& r) {
         // The fixture meets the other conditions already: EIA-608 and 12.5 seconds, within the
         // limit of 30.
         const videoReportField* f = byKey(r, "Lines_Count");
         return f != nullptr && f->value == "0";
       }},
      {"descriptor presence",
       [](captionReportOptions& o, captionStreamFacts& in) {
         o.descriptorPresence = true;
         in.serviceDescribed = true;
       },
       [](const captionReport& r) { return extraMember(r, "CaptionServiceDescriptor_IsPresent") == "Yes"; }},
  };
  for (const Case& c : cases) {
    captionReportOptions o;
    captionStreamFacts in = timedService();
    // The defaults run first, on untouched facts, since set changes both arguments. This half
    // proves that the check does not pass without the option.
    EXPECT_FALSE(c.holds(captionReportFields(in, o))) << c.name << ": without the option";
    c.set(o, in);
    EXPECT_TRUE(c.holds(captionReportFields(in, o))) << c.name << ": with the option";
  }
}

// What both containers write alike, and the rules that follow the measured facts.
TEST(CaptionReport, SharedFieldsFollowTheFacts) {
  // Fills in the facts that the fixture leaves at 0 or empty, so that the optional rows appear
  // under default options.
  captionStreamFacts in = timedService();
  in.menuID = 1;
  in.start = 1.5;
  in.visible = 2.7;
  in.startCommand = 1.4;
  in.endCommand = 4.3;
  in.language = "en";
  const captionReport r = captionReportFields(in, {});
  // The assertion stops the test before a null pointer is read below.
  ASSERT_NE(byKey(r, "ID"), nullptr);
  EXPECT_EQ(byKey(r, "ID")->value, "481-CC1");
  // The text shows the video ID in decimal and hexadecimal, 481 being 0x1E1, with the service
  // after both.
  EXPECT_EQ(byKey(r, "ID")->text, "481 (0x1E1)-CC1");
  ASSERT_NE(byKey(r, "MenuID"), nullptr);
  EXPECT_EQ(byKey(r, "MenuID")->text, "1 (0x1)");
  EXPECT_EQ(byKey(r, "MuxingMode_MoreInfo")->text, "Muxed in Video #1");
  EXPECT_EQ(byKey(r, "Duration")->value, "12.500");
  EXPECT_EQ(byKey(r, "Duration_Start2End")->value, "2.700000");
  EXPECT_EQ(byKey(r, "Duration_Start_Command")->value, "1.400000");
  EXPECT_EQ(byKey(r, "Duration_End_Command")->value, "4.300000");
  EXPECT_EQ(byKey(r, "Delay")->value, "1.400000000");
  EXPECT_EQ(byKey(r, "BitRate_Mode")->value, "CBR");
  EXPECT_EQ(byKey(r, "Language")->label, "Language");
  EXPECT_EQ(byLabel(r, "Caption service name")->text, "CC1");

  // The text lines keep the report's order: the event times before the bit rate mode.
  std::vector<std::string> labels;
  // Structured-only rows have no label and are left out, so only the order of the text lines is
  // compared.
  for (const videoReportField& f : r.fields)
    if (!f.label.empty()) labels.push_back(f.label);
  const std::vector<std::string> order = {"ID",
                                          "Menu ID",
                                          "Format",
                                          "Muxing mode, more info",
                                          "Duration",
                                          "Duration of the visible content",
                                          "Start time",
                                          "End time",
                                          "Bit rate mode",
                                          "Stream size",
                                          "Count of frames before first event",
                                          "Type of the first event",
                                          "Language",
                                          "Caption service name"};
  EXPECT_EQ(labels, order);

  // A service without timed events (a CEA-708 one): no event block; the language is structured only.
  captionStreamFacts service = in;
  service.format = "EIA-708";
  service.service = "1";
  // The start, end, visible span, end command and first-event facts are still set from the copy,
  // so their rows can vanish only because of this flag.
  service.events = false;
  // Cleared by hand, because the start command is written even without events.
  service.startCommand = 0;
  captionReportOptions ts;
  // The duration is still 12.5, so with this option on it is the EIA-708 format alone that keeps
  // Lines_Count out.
  ts.zeroLinesWhenShort = true;
  const captionReport s = captionReportFields(service, ts);
  for (std::string_view key : {"Duration_Start", "Duration_End", "Duration_Start2End", "Duration_End_Command",
                               "FirstDisplay_Type", "FirstDisplay_Delay_Frames", "Lines_Count"}) {
    EXPECT_EQ(byKey(s, key), nullptr) << key;
  }
  ASSERT_NE(byKey(s, "Language"), nullptr);
  EXPECT_TRUE(byKey(s, "Language")->label.empty());

  // A stream longer than a short one counts its lines elsewhere.
  captionStreamFacts longer = timedService();
  // 31 seconds is just over the limit; the format is EIA-608 again and the option is still on, so
  // the duration alone decides.
  longer.duration = kCaptionShortSeconds + 1;
  EXPECT_EQ(byKey(captionReportFields(longer, ts), "Lines_Count"), nullptr);
}

}  // namespace
}  // namespace pomex::darodirar::analyser
