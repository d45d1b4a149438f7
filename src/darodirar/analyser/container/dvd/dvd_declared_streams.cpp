/*
 * Turns declared DVD attributes into Audio and Text streams. Each builder opens a stream builder
 * of its kind, takes the ID from the caller's fields, adds what the attributes declare, then
 * passes through the shared language and finishing helpers. The caller's field list supplies
 * display text, while the structured facts supply canonical values and are applied last, just
 * before the snapshot.
 */
#include "darodirar/analyser/container/dvd/dvd_declared_streams.h"

#include "base/format.h"
#include "darodirar/analyser/container/dvd/dvd_values.h"
#include "darodirar/analyser/report/display_format.h"
#include "darodirar/analyser/report/stream_builder.h"

namespace pomex::darodirar::analyser {

namespace {

// The first field with the label wins. An absent label gives an empty string, which the ID and
// Source code treats as nothing to write.
std::string declaredFieldValue(const std::vector<Field>& fields, std::string_view label) {
  for (const Field& f : fields) {
    if (f.Name == label) return f.Value;
  }
  return "";
}

std::string firstNonEmpty(std::string a, std::string b) { return a.empty() ? std::move(b) : std::move(a); }

// The canonical value prefers the language already in the facts and falls back to the declared
// text; the displayed value is the declared text in either case.
void fillDeclaredLanguage(canonicalStreamBuilder& b, const canonicalStructuredFacts& facts, const std::string& language,
                          const std::string& more) {
  if (!language.empty()) b.Fill("Language", firstNonEmpty(facts.Canonical("Language"), language), "Language", language);
  if (!more.empty()) b.Fill("Language_More", more, "Language, more info", more);
}

Stream finishDeclaredStream(canonicalStreamBuilder& b, const std::vector<Field>& fields,
                            const canonicalStructuredFacts& facts) {
  if (std::string source = declaredFieldValue(fields, "Source"); !source.empty()) b.Text("Source", source);
  // The facts must be applied before the snapshot, since the snapshot is what the caller receives.
  facts.Apply(&b);
  return b.Snapshot(true, true, true, false);
}

}  // namespace

// Part minutes are dropped, not rounded: 5400 s is 90 minutes and gives "1 h 30 min", 119 s gives
// "1 min", and 45 s has no whole minute and goes to formatDuration. Zero or less gives empty text.
std::string formatDVDDuration(double seconds) {
  if (seconds <= 0) return "";
  const int64_t minutes = dvdvalues::truncate(seconds / 60);
  if (minutes == 0) return formatDuration(seconds);
  if (minutes >= 60) return Sprintf("%d h %d min", minutes / 60, minutes % 60);
  return Sprintf("%d min", minutes);
}

Stream buildCanonicalDVDAudioStream(const std::vector<Field>& fields, const canonicalStructuredFacts& facts,
                                    double seconds, const dvdAudioAttrs& a) {
  canonicalStreamBuilder b = newCanonicalStreamBuilder("Audio");
  if (std::string id = declaredFieldValue(fields, "ID"); !id.empty()) {
    b.Fill("ID", firstNonEmpty(facts.Canonical("ID"), id), "ID", id);
  }
  if (!a.Format.empty()) b.Fill("Format", a.Format, "Format", a.Format);
  if (!a.FormatInfo.empty()) b.Text("Format/Info", a.FormatInfo);
  if (!a.FormatProfile.empty()) b.Fill("Format_Profile", a.FormatProfile, "Format profile", a.FormatProfile);
  // The canonical duration is in milliseconds, so 12.5 s is stored as 12500, while the display
  // text is the one the caller already put in the fields.
  if (seconds > 0)
    b.Fill("Duration", FormatFloat(seconds * 1000, 'f', -1, 64), "Duration", declaredFieldValue(fields, "Duration"));
  if (a.Channels > 0)
    b.Fill("Channels", std::to_string(a.Channels), "Channel(s)", formatChannels(uint64_t(a.Channels)));
  if (a.SampleRate > 0) {
    const int64_t rate = dvdvalues::truncate(a.SampleRate + 0.5);
    b.Fill("SamplingRate", std::to_string(rate), "Sampling rate", formatSampleRate(double(rate)));
  } else if (a.Format == "PCM") {
    // PCM keeps a sampling rate entry even when no rate is known; other formats leave it out.
    b.Fill("SamplingRate", "0", "Sampling rate", "0 Hz");
  }
  if (a.Format != "PCM") b.Fill("Compression_Mode", "Lossy", "Compression mode", "Lossy");
  fillDeclaredLanguage(b, facts, a.Language, a.LanguageMore);
  return finishDeclaredStream(b, fields, facts);
}

Stream buildCanonicalDVDTextStream(const std::vector<Field>& fields, const canonicalStructuredFacts& facts,
                                   const dvdSubpicAttrs& a) {
  canonicalStreamBuilder b = newCanonicalStreamBuilder("Text");
  if (std::string id = declaredFieldValue(fields, "ID"); !id.empty()) {
    b.Fill("ID", firstNonEmpty(facts.Canonical("ID"), id), "ID", id);
  }
  b.Fill("Format", "RLE", "Format", "RLE");
  b.Text("Format/Info", "Run-length encoding");
  // There is no seconds argument here: without a canonical Duration in the facts the stream has
  // none.
  if (std::string d = facts.Canonical("Duration"); !d.empty()) {
    b.Fill("Duration", d, "Duration", declaredFieldValue(fields, "Duration"));
  }
  b.Fill("BitDepth", "2", "Bit depth", "2 bits");
  fillDeclaredLanguage(b, facts, a.Language, a.LanguageMore);
  return finishDeclaredStream(b, fields, facts);
}

}  // namespace pomex::darodirar::analyser
