#include "darodirar/analyser/container/mpegps/ps_canonical.h"

#include <cmath>

#include "darodirar/analyser/report/decimal_digits.h"
#include "darodirar/analyser/report/stream_builder.h"
#include "darodirar/analyser/value_helpers.h"

namespace pomex::darodirar::analyser::mpegps {

namespace {

constexpr std::string_view kPSDurationNames[] = {
    "Duration",           "Duration_Start",           "Duration_End",
    "Duration_Start2End", "Duration_Start_Command",   "Duration_End_Command",
    "Source_Duration",    "Source_Duration_LastFrame"};

struct psLabelRow {
  std::string_view name;
  std::string_view label;
};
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

std::string firstTextValue(const std::vector<Field>& fields, std::string_view label) {
  for (const Field& f : fields)
    if (f.Name == label) return f.Value;
  return {};
}

}  // namespace

std::string canonicalMPEGPSStructuredValue(std::string_view name, std::string_view value) {
  for (std::string_view d : kPSDurationNames) {
    if (d != name) continue;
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
      if (int64_t d = decimalFractionDigits(f.projection); d > 3)
        builder->SetStructuredDecimals(f.name, static_cast<uint8_t>(d));
    }
  }
}

void appendMissingMPEGPSCanonicalText(canonicalStreamBuilder* builder, const std::vector<Field>& fields) {
  if (builder == nullptr || !builder->store) return;
  for (const Field& lf : fields) {
    if (lf.Value.empty()) continue;
    const storedStream* st = builder->store->At(builder->ref);
    if (st == nullptr) return;
    bool shown = false;
    for (const fieldEntry& e : st->Fields) {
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
  const avcConfigInfo& avc = stream->videoAVC;
  const h264SPSInfo& sps = stream->videoSPS;
  auto own = [&](std::string_view label) { return firstTextValue(stream->videoFields, label); };
  auto same = [&](std::string_view key, std::string_view label, std::string_view value) {
    builder->Fill(key, value, label, value);
  };
  std::string profile = avc.profile;
  if (profile == "High" && (sps.ConstraintFlags & 8) != 0) profile = "Progressive High";
  if (!profile.empty()) builder->Fill("Format_Profile", profile, "Format profile", own("Format profile"));
  std::string_view level = avc.level;
  if (level.starts_with("L")) level.remove_prefix(1);
  if (!level.empty()) builder->DirectStructured("Format_Level", level);
  if (avc.cabac) same("Format_Settings_CABAC", "Format settings, CABAC", *avc.cabac ? "Yes" : "No");
  if (sps.RefFrames > 0) {
    builder->Fill("Format_Settings_RefFrames", std::to_string(sps.RefFrames), "Format settings, Reference frames",
                  own("Format settings, Reference frames"));
  }
  if (!sps.ChromaFormat.empty()) {
    same("ColorSpace", "Color space", "YUV");
    same("ChromaSubsampling", "Chroma subsampling", sps.ChromaFormat);
  }
  if (sps.HasChromaLoc) {
    same("ChromaSubsampling_Position", "Chroma subsampling position", "Type " + std::to_string(sps.ChromaSampleLoc));
  }
  if (sps.BitDepth > 0) {
    builder->Fill("BitDepth", std::to_string(sps.BitDepth), "Bit depth", std::to_string(sps.BitDepth) + " bits");
  }
  if (sps.HasScanType) {
    const char* scan = sps.Progressive ? "Progressive" : sps.MBAFF ? "MBAFF" : "Interlaced";
    builder->Fill("ScanType", scan, "Scan type", own("Scan type"));
  }
  if (sps.MBAFF) same("ScanOrder", "Scan order", "TFF");
  if (sps.HasVideoFmt) {
    static constexpr std::string_view kStandards[] = {"Component", "PAL", "NTSC", "SECAM", "MAC"};
    if (sps.VideoFormat >= 0 && sps.VideoFormat < 5) same("Standard", "Standard", kStandards[sps.VideoFormat]);
  }
}

std::string roundedMPEGPSBitRate(double bitRate) {
  if (!(bitRate > 0)) return {};
  const double unit = bitRate >= 10'000'000 ? 100'000 : 1'000;
  return std::to_string(static_cast<int64_t>(std::round(bitRate / unit)) * static_cast<int64_t>(unit));
}

}  // namespace pomex::darodirar::analyser::mpegps
