/*
 * Turns the attributes and durations that DVD tables declare into report streams. The dvdDeclared
 * functions collect two parallel sets, the displayed fields and the canonical facts, and hand both
 * to a build function, which fills a stream builder, applies the facts and takes the snapshot. A
 * number that is not positive or a text that is empty generally means unknown, and its entry is
 * left out. Durations come in as seconds.
 */
#include "darodirar/analyser/container/dvd/dvd_declared.h"

#include <optional>

#include "base/format.h"
#include "darodirar/analyser/container/dvd/dvd_declared_streams.h"
#include "darodirar/analyser/container/dvd/dvd_programs.h"
#include "darodirar/analyser/report/display_format.h"
#include "darodirar/analyser/report/json_values.h"
#include "darodirar/analyser/report/stream_builder.h"

namespace pomex::darodirar::analyser {

namespace {

// The first field with the label wins. An absent label and an empty value both give an empty
// string, which callers treat as nothing to show.
std::string declaredField(const std::vector<Field>& fields, std::string_view label) {
  for (const Field& f : fields)
    if (f.Name == label) return f.Value;
  return {};
}

// The facts must be applied before the snapshot, since the returned stream is taken from the
// builder at that point.
Stream finishDVDStream(canonicalStreamBuilder& b, const canonicalStructuredFacts& facts) {
  facts.Apply(&b);
  return b.Snapshot(true, true, true, false);
}

void addSourceText(canonicalStreamBuilder& b, const std::vector<Field>& fields) {
  if (std::string source = declaredField(fields, "Source"); !source.empty()) b.Text("Source", source);
}

std::string dvdChannelsText(int n) { return n == 1 ? "1 channel" : Sprintf("%d channels", n); }

// The number of the audio substream: AC-3 streams count from 0x80.
int audioSubstream(const dvdAudioAttrs& a) { return a.Format == "AC-3" ? a.StreamID + 128 : a.StreamID; }

// Takes seconds and stores the duration twice, as milliseconds text and as seconds with three
// decimals, such as "12.500". A zero or negative duration leaves no fact at all.
void setDurationFact(canonicalStructuredFacts& facts, double duration) {
  if (duration > 0) facts.Set("Duration", dvdMillisecondsText(duration), Sprintf("%.3f", duration));
}

}  // namespace

// Most entries come from the attributes, but the displayed ID, Duration and Source are looked up
// in the fields. A caller must put them there, or they come out empty or missing.
Stream buildCanonicalDVDVideoStream(const std::vector<Field>& fields, const canonicalStructuredFacts& facts,
                                    double duration, const dvdVideoAttrs& v) {
  canonicalStreamBuilder b = newCanonicalStreamBuilder("Video");
  // The ID appears only if the facts hold one, so a caller can leave it out by not setting that
  // fact.
  if (std::string id = facts.Canonical("ID"); !id.empty()) b.Fill("ID", id, "ID", declaredField(fields, "ID"));
  b.Fill("Format", "MPEG Video", "Format", "MPEG Video");
  if (!v.version.empty()) b.Fill("Format_Version", extractVersionNumber(v.version), "Format version", v.version);
  b.Fill("BitRate_Mode", "Variable", "Bit rate mode", "Variable");
  if (duration > 0) b.Fill("Duration", dvdMillisecondsText(duration), "Duration", declaredField(fields, "Duration"));
  if (v.width > 0) b.Fill("Width", std::to_string(v.width), "Width", formatThousands(v.width) + " pixels");
  if (v.height > 0) b.Fill("Height", std::to_string(v.height), "Height", formatThousands(v.height) + " pixels");
  // The aspect is kept as written for display and as a decimal for the canonical value: 16:9 gives
  // "1.778". Text that does not parse as a ratio adds nothing.
  if (std::optional<double> dar = parseRatioFloat(v.aspect)) {
    b.Fill("DisplayAspectRatio", Sprintf("%.3f", *dar), "Display aspect ratio", v.aspect);
  }
  if (v.frameRate > 0) b.Fill("FrameRate", Sprintf("%.3f", v.frameRate), "Frame rate", formatDVDFrameRate(v.frameRate));
  if (!v.standard.empty()) b.Fill("Standard", v.standard, "Standard", v.standard);
  b.Fill("Compression_Mode", "Lossy", "Compression mode", "Lossy");
  addSourceText(b, fields);
  return finishDVDStream(b, facts);
}

// The fields keep the order they are given in. The four timed labels pair their text with a
// canonical value, and the rest, such as chapter lines, go in as text alone.
Stream buildCanonicalDVDMenuStream(const std::vector<Field>& fields, const canonicalStructuredFacts& facts,
                                   const structuredNode& extra) {
  canonicalStreamBuilder b = newCanonicalStreamBuilder("Menu");
  static constexpr std::pair<std::string_view, std::string_view> kTimed[] = {
      {"Delay", "Delay"}, {"Duration", "Duration"}, {"Frame rate", "FrameRate"}, {"Frame count", "FrameCount"}};
  for (const Field& f : fields) {
    bool timed = false;
    for (const auto& [label, key] : kTimed) {
      if (f.Name != label) continue;
      // The displayed text comes from the field but the canonical value from the facts, so the
      // caller has to set both.
      b.Fill(key, facts.Canonical(key), f.Name, f.Value);
      timed = true;
    }
    // Empty values are dropped here, but a timed field is filled even when its text is empty.
    if (!timed && !f.Value.empty()) b.Text(f.Name, f.Value);
  }
  facts.Apply(&b);
  // Set after the facts, so that the caller's node is the one that stands.
  b.OverrideStructuredNode("extra", extra);
  return b.Snapshot(true, true, true, false);
}

Stream dvdDeclaredVideoStream(const dvdVideoAttrs& v, double duration) {
  std::vector<Field> fields = {{"Format", "MPEG Video"}};
  if (!v.version.empty()) fields.push_back({"Format version", v.version});
  // 0xE0 is the first MPEG video stream number, fixed here because a DVD title set has one video
  // stream.
  fields.push_back({"ID", "224 (0xE0)"});
  fields.push_back({"Bit rate mode", "Variable"});
  if (duration > 0) fields.push_back({"Duration", formatDVDDuration(duration)});
  if (v.width > 0) fields.push_back({"Width", formatThousands(v.width) + " pixels"});
  if (v.height > 0) fields.push_back({"Height", formatThousands(v.height) + " pixels"});
  if (!v.aspect.empty()) fields.push_back({"Display aspect ratio", v.aspect});
  if (v.frameRate > 0) fields.push_back({"Frame rate", formatDVDFrameRate(v.frameRate)});
  if (!v.standard.empty()) fields.push_back({"Standard", v.standard});
  fields.push_back({"Compression mode", "Lossy"});
  canonicalStructuredFacts facts;
  setDurationFact(facts, duration);
  // The rate is also given as a fraction: 29970/1000 is 29.97 and 25/1 is 25. With another or an
  // empty standard no fraction is stated.
  if (v.standard == "NTSC") {
    facts.SetSame("FrameRate_Num", "29970");
    facts.SetSame("FrameRate_Den", "1000");
  } else if (v.standard == "PAL") {
    facts.SetSame("FrameRate_Num", "25");
    facts.SetSame("FrameRate_Den", "1");
  }
  // The pixel shape is the display ratio over the stored one: 720x576 shown at 16:9 gives 1.778 /
  // 1.25 = 1.422. Checking the height and width first keeps the divisions valid.
  if (std::optional<double> dar = parseRatioFloat(v.aspect); dar && v.width > 0 && v.height > 0) {
    facts.SetSame("PixelAspectRatio", Sprintf("%.3f", *dar / (double(v.width) / double(v.height))));
  }
  if (v.frameRate > 0 && duration > 0) {
    // Adding one half rounds to the nearest frame: 10.01 s at 25 fps is 250.25 and gives 250,
    // while 10.03 s is 250.75 and gives 251.
    if (const auto count = int64_t(v.frameRate * duration + 0.5); count > 0)
      facts.SetSame("FrameCount", std::to_string(count));
  }
  // Needed as well as the field above, because the build function shows an ID only when this fact
  // exists.
  facts.SetSame("ID", "224");
  return buildCanonicalDVDVideoStream(fields, facts, duration, v);
}

Stream dvdDeclaredAudioStream(const dvdAudioAttrs& a, double duration, bool titleSet) {
  const int n = audioSubstream(a);
  // A stream number of -1 would still yield a plausible substream, 127 for AC-3, so the number is
  // used only inside a title set and when the stream is enabled. The second AC-3 stream, number 1,
  // becomes "189 (0xBD)-129 (0x81)".
  const bool numbered = titleSet && a.StreamID >= 0;
  std::vector<Field> fields;
  if (numbered) fields.push_back({"ID", Sprintf("189 (0xBD)-%d (0x%X)", n, n)});
  if (!a.Format.empty()) fields.push_back({"Format", a.Format});
  if (!a.FormatInfo.empty()) fields.push_back({"Format/Info", a.FormatInfo});
  if (!a.FormatProfile.empty()) fields.push_back({"Format profile", a.FormatProfile});
  if (duration > 0) fields.push_back({"Duration", formatDVDDuration(duration)});
  if (a.Channels > 0) fields.push_back({"Channel(s)", dvdChannelsText(a.Channels)});
  if (a.SampleRate > 0) {
    fields.push_back({"Sampling rate", formatSampleRate(a.SampleRate)});
  } else if (a.Format == "PCM") {
    // PCM with an unknown rate still shows the line, as "0 Hz"; other formats omit it.
    fields.push_back({"Sampling rate", "0 Hz"});
  }
  // PCM is stored uncompressed, so it gets no compression mode.
  if (a.Format != "PCM") fields.push_back({"Compression mode", "Lossy"});
  if (!a.Language.empty()) fields.push_back({"Language", a.Language});
  if (!a.LanguageMore.empty()) fields.push_back({"Language, more info", a.LanguageMore});
  canonicalStructuredFacts facts;
  setDurationFact(facts, duration);
  if (duration > 0 && a.SampleRate > 0) {
    // The small addition keeps a product such as 10499.9999 from being cut to 10499.
    const auto ms = int64_t(duration * 1000 + 0.0005);
    // Multiplying before dividing keeps the precision of rates like 44100: 10500 ms at 48000 Hz
    // gives 504000 samples.
    facts.SetSame("SamplingCount", std::to_string(ms * int64_t(a.SampleRate + 0.5) / 1000));
  }
  // The displayed field carries the language name, while the canonical value is the code.
  if (!a.LanguageCode.empty()) facts.SetSame("Language", a.LanguageCode);
  if (!a.LanguageMore.empty()) facts.SetSame("Language_More", a.LanguageMore);
  if (numbered) facts.SetSame("ID", Sprintf("189-%d", n));
  return buildCanonicalDVDAudioStream(fields, facts, duration, a);
}

Stream dvdDeclaredTextStream(const dvdSubpicAttrs& s, double duration, bool titleSet) {
  // Sub-picture substreams count from 0x20, or 32, so stream 1 becomes "189 (0xBD)-33 (0x21)". As
  // with audio, the number is shown only for an enabled stream of a title set.
  const int n = s.StreamID + 32;
  const bool numbered = titleSet && s.StreamID >= 0;
  std::vector<Field> fields;
  if (numbered) fields.push_back({"ID", Sprintf("189 (0xBD)-%d (0x%X)", n, n)});
  // DVD sub-pictures are run-length coded with two bits a pixel, so these three entries are
  // constant and need no attribute.
  fields.push_back({"Format", "RLE"});
  fields.push_back({"Format/Info", "Run-length encoding"});
  fields.push_back({"Bit depth", "2 bits"});
  if (!s.Language.empty()) fields.push_back({"Language", s.Language});
  if (!s.LanguageMore.empty()) fields.push_back({"Language, more info", s.LanguageMore});
  if (duration > 0) fields.push_back({"Duration", formatDVDDuration(duration)});
  canonicalStructuredFacts facts;
  setDurationFact(facts, duration);
  if (!s.LanguageCode.empty()) facts.SetSame("Language", s.LanguageCode);
  if (!s.LanguageMore.empty()) facts.SetSame("Language_More", s.LanguageMore);
  if (numbered) facts.SetSame("ID", Sprintf("189-%d", n));
  return buildCanonicalDVDTextStream(fields, facts, s);
}

}  // namespace pomex::darodirar::analyser
