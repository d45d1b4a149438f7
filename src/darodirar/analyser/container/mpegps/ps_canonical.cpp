/*
 * Turns the facts collected for one program-stream record into the finished report Stream. Set
 * keeps two forms of a value, the canonical one for the structured report and the text as given,
 * and Apply later writes them through the builder. The snapshot function fixes the order: facts
 * first, then text lines, because the text pass compares against what the stream already shows and
 * would otherwise miss the lines that Apply fills in. The AVC fields go into the same builder
 * separately, so they have to be written before the snapshot is taken.
 */
#include "darodirar/analyser/container/mpegps/ps_canonical.h"

#include <cmath>

#include "darodirar/analyser/codec/avc_report.h"
#include "darodirar/analyser/report/decimal_digits.h"
#include "darodirar/analyser/report/stream_builder.h"
#include "darodirar/analyser/value_helpers.h"

namespace pomex::darodirar::analyser::mpegps {

namespace {

// Names are compared whole, so a duration-like name absent from this table keeps its value in
// seconds.
constexpr std::string_view kPSDurationNames[] = {
    "Duration",           "Duration_Start",           "Duration_End",
    "Duration_Start2End", "Duration_Start_Command",   "Duration_End_Command",
    "Source_Duration",    "Source_Duration_LastFrame"};

struct psLabelRow {
  std::string_view name;
  std::string_view label;
};
// The label must equal a Field's Name exactly for its text to be found. A fact with no row here,
// such as Format_Settings_GOP, gets no text twin from Apply.
constexpr psLabelRow kPSLabels[] = {
    {"ID", "ID"},
    {"Width", "Width"},
    {"Height", "Height"},
    {"BitRate", "Bit rate"},
    {"Channels", "Channel(s)"},
    {"Duration", "Duration"},
    {"FrameRate", "Frame rate"},
    {"StreamSize", "Stream size"},
    {"ServiceKind", "Service kind"},
    {"BitRate_Mode", "Bit rate mode"},
    {"SamplingRate", "Sampling rate"},
    {"ChannelLayout", "Channel layout"},
    {"BitRate_Maximum", "Maximum bit rate"},
    {"BitRate_Nominal", "Nominal bit rate"},
    {"Compression_Mode", "Compression mode"},
    {"DisplayAspectRatio", "Display aspect ratio"},
};

// The first line with the label decides, even when its value is empty: a later non-empty line with
// that label is not looked at. A missing label and an empty value give the same result.
std::string firstTextValue(const std::vector<Field>& fields, std::string_view label) {
  for (const Field& f : fields)
    if (f.Name == label) return f.Value;
  return {};
}

}  // namespace

std::string canonicalMPEGPSStructuredValue(std::string_view name, std::string_view value) {
  for (std::string_view d : kPSDurationNames) {
    if (d != name) continue;
    // Text that is not a plain decimal falls through and is returned unchanged, so "abc" stays
    // "abc" while "12.345678" becomes "12345.678".
    if (std::optional<std::string> ms = decimalSecondsToMilliseconds(value)) return *ms;
    break;
  }
  return std::string(value);
}

std::string_view mpegPSStructuredTextLabel(std::string_view name) {
  for (const psLabelRow& row : kPSLabels)
    if (row.name == name) return row.label;
  return {};
}

void mpegPSStructuredFacts::Set(std::string_view name, std::string_view value) {
  if (name.empty()) return;
  std::string canonical = canonicalMPEGPSStructuredValue(name, value);
  for (canonicalStructuredFact& f : values) {
    if (f.name == name) {
      // Both forms are replaced together, so the projection never describes an older value than
      // the canonical one.
      f.canonical = std::move(canonical);
      f.projection = std::string(value);
      return;
    }
  }
  values.push_back({std::string(name), std::move(canonical), std::string(value)});
}

std::string mpegPSStructuredFacts::Projection(std::string_view name) const {
  for (const canonicalStructuredFact& f : values)
    if (f.name == name) return f.projection;
  return {};
}

void mpegPSStructuredFacts::Apply(canonicalStreamBuilder* builder, const std::vector<Field>& fields) const {
  if (builder == nullptr || !builder->store) return;
  const storedStream* stream = builder->store->At(builder->ref);
  if (stream == nullptr) return;
  // The kind is copied out here because the loop below writes to the store this pointer leads
  // into; the pointer is not used after that.
  const StreamKind kind = stream->Kind;
  const canonicalStructuredFacts copy{values};
  for (const canonicalStructuredFact& f : copy.ordered(kind)) {
    if (builder->HasStructured(f.name)) {
      builder->DirectStructured(f.name, f.canonical);
    } else {
      const std::string_view label = mpegPSStructuredTextLabel(f.name);
      const std::string text = label.empty() ? std::string() : firstTextValue(fields, label);
      if (!text.empty()) {
        builder->Fill(f.name, f.canonical, label, text);
      } else {
        builder->DirectStructured(f.name, f.canonical);
      }
    }
    if (fieldSpecLookup spec = structuredFieldSpec(kind, f.name); spec.Found && spec.Spec.Measure == measureDuration) {
      // Digits are counted in the seconds text, not the milliseconds: "12.345678" has 6, its
      // canonical "12345.678" just 3. Up to three digits leave the builder's default in place.
      if (int64_t d = decimalFractionDigits(f.projection); d > 3)
        builder->SetStructuredDecimals(f.name, static_cast<uint8_t>(d));
    }
  }
}

void appendMissingMPEGPSCanonicalText(canonicalStreamBuilder* builder, const std::vector<Field>& fields) {
  if (builder == nullptr || !builder->store) return;
  for (const Field& lf : fields) {
    if (lf.Value.empty()) continue;
    // Looked up again for each line, since Text below adds to the stream being scanned. Lines
    // added earlier in this loop therefore count as shown, and a repeated label and value is
    // written once.
    const storedStream* st = builder->store->At(builder->ref);
    if (st == nullptr) return;
    bool shown = false;
    for (const fieldEntry& e : st->Fields) {
      // Label and value must both match, so a second value under a known label still gets its own
      // line.
      if (e.Options.ShowText && e.TextLabel == lf.Name && e.Value.Text == lf.Value) {
        shown = true;
        break;
      }
    }
    if (!shown) builder->Text(lf.Name, lf.Value);
  }
}

Stream buildMPEGPSCanonicalSnapshot(canonicalStreamBuilder* builder, const std::vector<Field>& fields,
                                    const mpegPSStructuredFacts* facts, const structuredNode* extra,
                                    const canonicalStreamPolicy& policy) {
  if (builder == nullptr || !builder->store) return {};
  if (facts != nullptr) facts->Apply(builder, fields);
  appendMissingMPEGPSCanonicalText(builder, fields);
  if (extra != nullptr) builder->OverrideStructuredNode("extra", *extra);
  return builder->Snapshot(policy.SkipStreamOrder, policy.SkipComputed, policy.DVDOrder, policy.HideTypeOrderXML);
}

void fillCanonicalMPEGPSH264(canonicalStreamBuilder* builder, const psStream* stream) {
  if (builder == nullptr || stream == nullptr || !stream->videoIsH264) return;
  // The text lines are the stream's already: only their structured twins are written.
  for (const videoReportField& f : avcFormatFields(stream->videoAVC, stream->videoSPS, stream->videoFields)) {
    if (f.label.empty()) {
      builder->DirectStructured(f.key, f.value);
    } else {
      builder->Fill(f.key, f.value, f.label, f.text);
    }
  }
}

std::string roundedMPEGPSBitRate(double bitRate) {
  // Written as a negated comparison so that NaN is turned away too.
  if (!(bitRate > 0)) return {};
  const double unit = bitRate >= 10'000'000 ? 100'000 : 1'000;
  // 12,345,678 is 123.46 units of 100,000 and gives "12300000". A small positive rate can round
  // down to "0", which is not the empty result: 499.9 does.
  return std::to_string(static_cast<int64_t>(std::round(bitRate / unit)) * static_cast<int64_t>(unit));
}

}  // namespace pomex::darodirar::analyser::mpegps
