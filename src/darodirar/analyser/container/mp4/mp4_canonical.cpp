/*
 * Builds the report entries for one MP4 sample entry, video or audio, and the name-to-value fact
 * list that can be derived from such entries. Both seed functions follow the same path: open a
 * fresh builder, add the fields that only have a text line, fill paired structured and display
 * values from the parsed data, apply the facts, then snapshot the store. Display wording mostly
 * comes from the caller's field list, while structured values come from parsed configuration or
 * facts. The fact helpers turn such a seed back into facts, leaving out nested nodes and entries
 * not shown in structured output.
 */
#include "darodirar/analyser/container/mp4/mp4_canonical.h"

#include <cmath>

#include "base/format.h"
#include "darodirar/analyser/codec/video_names.h"
#include "darodirar/analyser/container/mp4/mp4_entry_boxes.h"
#include "darodirar/analyser/report/display_format.h"
#include "darodirar/analyser/report/field_lists.h"
#include "darodirar/analyser/report/json_assembly.h"
#include "darodirar/analyser/report/json_values.h"
#include "darodirar/analyser/report/rawtext_formatters.h"
#include "darodirar/analyser/report/stream_builder.h"
#include "darodirar/analyser/value_helpers.h"

namespace pomex::darodirar::analyser {

namespace {

// Reads the builder's store back as entries and keeps only the canonical seed of the snapshot.
// Call it last, since later fills would not be in the returned list.
std::vector<fieldEntry> mp4SeedSnapshot(canonicalStreamBuilder& builder) {
  return canonicalStreamSnapshot(builder.store.get(), builder.ref, false, false, false, false).canonicalSeed;
}

std::string mp4Decimal(uint64_t n) { return Sprintf("%d", n); }

}  // namespace

// Names stay unique through a linear search, and an overwritten fact keeps its place in the list.
// An empty value is ignored, so it cannot be used to erase an earlier fact.
void mp4StructuredFacts::SetCanonical(std::string_view name, std::string_view value) {
  if (name.empty() || value.empty()) return;
  for (auto& fact : values) {
    if (fact.name == name) {
      fact.canonical = std::string(value);
      // The old projection belonged to the replaced value, so it must not survive next to the new
      // one.
      fact.projection.clear();
      return;
    }
  }
  values.push_back({std::string(name), std::string(value), ""});
}

mp4StructuredFacts newMP4StructuredFacts(const std::vector<fieldEntry>& seed) {
  mp4StructuredFacts facts;
  for (const fieldEntry& entry : seed) {
    // Facts hold plain text only, so entries carrying a node are passed over, as are hidden and
    // empty ones.
    if (!entry.Options.ShowStructured || entry.Node || entry.Value.Text.empty()) continue;
    // The structured key takes precedence because later lookups use names such as BitRate, not
    // display labels such as Bit rate.
    const std::string& name = entry.StructuredKey.empty() ? entry.Name : entry.StructuredKey;
    facts.SetCanonical(name, entry.Value.Text);
  }
  return facts;
}

// Does nothing without a builder or a store. Field order is kept among the lines that are added.
void appendMP4TextOnlyFields(canonicalStreamBuilder* builder, std::string_view kind, const std::vector<Field>& fields) {
  if (builder == nullptr || !builder->store) return;
  for (const Field& field : fields) {
    if (field.Value.empty()) continue;
    // Each field is mapped on its own, so a non-empty result can only come from this field. Such a
    // field is skipped here and left to the caller's own fills.
    if (!mapStreamFieldsToJSON(kind, {field}).empty()) continue;
    builder->Text(field.Name, field.Value);
  }
}

// Configuration data is chosen in the order AVC, HEVC, then neither. Stream rates found in the AVC
// case are added to the local facts first, so the bit rate fills further down and the final Apply
// both see them.
std::vector<fieldEntry> canonicalMP4VisualSampleSeed(const std::vector<Field>& fields, canonicalStructuredFacts facts,
                                                     const mp4VisualSeedInfo& info) {
  canonicalStreamBuilder b = newCanonicalStreamBuilder("Video");
  appendMP4TextOnlyFields(&b, "Video", fields);
  const auto value = [&](std::string_view label) { return mp4FieldValue(fields, label); };

  b.Fill("CodecID", info.codecID, "Codec ID", info.codecID);
  // Zero means the dimension is not known, so no entry is made. A width of 1920 is stored as plain
  // digits and shown with the thousands format plus the unit.
  if (info.width != 0) {
    b.Fill("Width", mp4Decimal(info.width), "Width", formatThousands(static_cast<int64_t>(info.width)) + " pixels");
  }
  if (info.height != 0) {
    b.Fill("Height", mp4Decimal(info.height), "Height", formatThousands(static_cast<int64_t>(info.height)) + " pixels");
  }
  // An aspect ratio already among the facts beats the one computed from width and height, since
  // pixel counts alone ignore non-square pixels. Its display text comes from the field list, or is
  // formatted from the fact if that is empty.
  if (const std::string dar = facts.Canonical("DisplayAspectRatio"); !dar.empty()) {
    std::string text = value("Display aspect ratio");
    if (text.empty()) text = formatRawTextAspectRatio(dar);
    b.Fill("DisplayAspectRatio", dar, "Display aspect ratio", text);
  } else if (info.width != 0 && info.height != 0) {
    const std::string ratio = formatAspectRatio(info.width, info.height);
    // An empty or unparsable ratio adds nothing. A ratio text of 16:9 is stored as 1.778 and
    // displayed unchanged.
    if (const auto r = ratio.empty() ? std::nullopt : parseRatioFloat(ratio)) {
      b.Fill("DisplayAspectRatio", Sprintf("%.3f", *r), "Display aspect ratio", ratio);
    }
  }

  std::string profile;
  std::string level;
  std::string chroma;
  int64_t depth = 0;
  if (info.hasAVCConfig) {
    profile = info.avcConfig.profile;
    // Only the exact name High is refined, and only when the bit with value 8 is set in the
    // constraint flags.
    if (profile == "High" && (info.sps.ConstraintFlags & 8) != 0) profile = "Progressive High";
    level = info.avcConfig.level;
    // Drops one leading letter, so L4.1 becomes 4.1.
    if (level.starts_with("L")) level.erase(0, 1);
    chroma = info.sps.ChromaFormat;
    depth = info.sps.BitDepth;
    if (info.sps.RefFrames > 0) {
      b.Fill("Format_Settings_RefFrames", mp4Decimal(static_cast<uint64_t>(info.sps.RefFrames)),
             "Format settings, Reference frames", value("Format settings, Reference frames"));
    }
    // The flag is optional: an absent value produces no entry, whereas a present false produces
    // No.
    if (info.avcConfig.cabac) {
      b.Fill("Format_Settings_CABAC", *info.avcConfig.cabac ? "Yes" : "No", "Format settings, CABAC",
             value("Format settings, CABAC"));
    }
    if (info.sps.HasBitRate && info.sps.BitRate > 0) {
      const std::string rate = mp4Decimal(static_cast<uint64_t>(info.sps.BitRate));
      // A constant rate is the actual bit rate. Otherwise the same number is only an upper bound,
      // so it goes to BitRate_Maximum and the mode becomes VBR.
      if (info.sps.HasBitRateCBR && info.sps.BitRateCBR) {
        facts.SetSame("BitRate", rate);
        facts.SetSame("BitRate_Mode", "CBR");
      } else {
        facts.SetSame("BitRate_Maximum", rate);
        facts.SetSame("BitRate_Mode", "VBR");
      }
    }
    if (info.sps.HasBufferSize && info.sps.BufferSize > 0) {
      facts.SetSame("BufferSize", mp4Decimal(static_cast<uint64_t>(info.sps.BufferSize)));
    }
  } else if (info.hasHEVCConfig) {
    profile = info.hevcConfig.profile;
    level = info.hevcConfig.level;
    chroma = info.hevcConfig.chromaFormat;
    depth = info.hevcConfig.bitDepth;
    b.Fill("Format_Tier", info.hevcConfig.tier, "Format tier", info.hevcConfig.tier);
  } else {
    // Without a configuration record, chroma comes from the facts and profile from the caller.
    // Level stays empty and depth stays 0, so neither gets a fill below.
    chroma = facts.Canonical("ChromaSubsampling");
    profile = info.profile;
  }
  const auto fact = [&](std::string_view name) { return facts.Canonical(name); };

  if (!profile.empty()) {
    b.Fill("Format_Profile", profile, "Format profile", value("Format profile"));
    // The level is written only together with a profile, and only to the structured side.
    if (!level.empty()) b.Structured("Format_Level", level);
  }
  if (const std::string v = value("Color space"); !v.empty()) b.Fill("ColorSpace", v, "Color space", v);
  if (!chroma.empty()) b.Fill("ChromaSubsampling", chroma, "Chroma subsampling", value("Chroma subsampling"));
  // Presence is tested by flag because location 0 is a valid value, reported as Type 0.
  if (info.sps.HasChromaLoc) {
    const std::string loc = Sprintf("Type %d", info.sps.ChromaSampleLoc);
    b.Fill("ChromaSubsampling_Position", loc, "Chroma subsampling position", loc);
  }
  if (depth > 0) b.Fill("BitDepth", Sprintf("%d", depth), "Bit depth", Sprintf("%d bits", depth));
  for (const auto& [key, label] : {std::pair<std::string_view, std::string_view>{"ScanType", "Scan type"},
                                   {"ScanOrder", "Scan order"},
                                   {"Standard", "Standard"}}) {
    if (const std::string v = value(label); !v.empty()) b.Fill(key, v, label, v);
  }
  if (const std::string v = fact("BitRate"); !v.empty()) b.Fill("BitRate", v, "Bit rate", value("Bit rate"));
  if (const std::string v = fact("BitRate_Maximum"); !v.empty()) {
    b.Fill("BitRate_Maximum", v, "Maximum bit rate", value("Maximum bit rate"));
  }
  if (const std::string mode = fact("BitRate_Mode"); !mode.empty()) {
    // An unrecognised mode keeps its structured value but passes an empty display text.
    b.Fill("BitRate_Mode", mode, "Bit rate mode", mode == "CBR" ? "Constant" : mode == "VBR" ? "Variable" : "");
  }

  const std::string library = info.writingLibrary.empty() ? value("Writing library") : info.writingLibrary;
  if (!library.empty()) {
    // The x264 and x265 forms are handled in turn on the same string. The result feeds the
    // structured value and the name and version split, while the display keeps the library text as
    // received.
    const std::string encoded = dashedEncoderLibrary(dashedEncoderLibrary(library, "x264"), "x265");
    b.Fill("Encoded_Library", encoded, "Writing library", library);
    const textPair split = splitEncodedLibrary(encoded);
    if (!split.First.empty()) {
      b.Structured("Encoded_Library_Name", split.First);
      if (!split.Second.empty()) b.Structured("Encoded_Library_Version", split.Second);
    }
  }
  const std::string settings = info.encodingSettings.empty() ? value("Encoding settings") : info.encodingSettings;
  if (!settings.empty()) b.Fill("Encoded_Library_Settings", settings, "Encoding settings", settings);

  facts.Apply(&b);
  if (const std::string box = value("Codec configuration box"); !box.empty()) {
    b.Text("Codec configuration box", box);
    // The box name is shown as a text line, but in structured output it sits inside the extra
    // object, not at the top level.
    b.OverrideStructuredNode("extra", structuredObjectFromKVs({{"CodecConfigurationBox", box, false}}));
  }
  return mp4SeedSnapshot(b);
}

// The facts are only read here, unlike in the video counterpart, so nothing is added to them
// before Apply.
std::vector<fieldEntry> canonicalMP4AudioSampleSeed(const std::vector<Field>& fields,
                                                    const canonicalStructuredFacts& facts, std::string_view entryType,
                                                    std::string_view codecID, uint16_t channels,
                                                    std::string_view bitRate, double sampleRate) {
  canonicalStreamBuilder b = newCanonicalStreamBuilder("Audio");
  appendMP4TextOnlyFields(&b, "Audio", fields);
  const auto value = [&](std::string_view label) { return mp4FieldValue(fields, label); };
  const double rate = sampleRate;

  if (channels != 0) {
    b.Fill("Channels", mp4Decimal(channels), "Channel(s)",
           channels == 1 ? std::string("1 channel") : Sprintf("%d channels", channels));
  }
  if (const std::string layout = channelLayout(channels); !layout.empty()) {
    b.Fill("ChannelLayout", layout, "Channel layout", layout);
  }
  if (rate > 0) {
    // Rounds before the integer cast, which would otherwise truncate: 44099.6 gives 44100, not
    // 44099.
    b.Fill("SamplingRate", Sprintf("%d", static_cast<int64_t>(std::round(rate))), "Sampling rate",
           formatSampleRate(rate));
    // An AAC frame normally carries 1024 samples, so 48000 Hz gives 46.875 frames per second.
    // Other entry types get no frame rate here.
    if (entryType == "mp4a") {
      b.Fill("FrameRate", Sprintf("%.3f", rate / 1024), "Frame rate", Sprintf("%.3f FPS (1024 SPF)", rate / 1024));
    }
  }
  if (const std::string v = value("Bit rate mode"); !v.empty()) b.Fill("BitRate_Mode", v, "Bit rate mode", v);
  std::string rateText = facts.Canonical("BitRate");
  // The bit rate argument is only a fallback for a missing BitRate fact. The display text comes
  // from the field list in either case.
  if (rateText.empty()) rateText = std::string(bitRate);
  if (!rateText.empty()) b.Fill("BitRate", rateText, "Bit rate", value("Bit rate"));
  if (const std::string v = facts.Canonical("BitRate_Maximum"); !v.empty()) {
    b.Fill("BitRate_Maximum", v, "Maximum bit rate", value("Maximum bit rate"));
  }
  if (const std::string v = value("Compression mode"); !v.empty()) {
    b.Fill("Compression_Mode", v, "Compression mode", v);
  }
  // What a PCM entry says of its samples.
  if (const std::string v = facts.Canonical("BitDepth"); !v.empty()) b.Fill("BitDepth", v, "Bit depth", v + " bits");
  for (const auto& [key, label] : {std::pair<std::string_view, std::string_view>{"Format_Profile", "Format profile"},
                                   {"Format_Settings_Endianness", "Format settings, Endianness"},
                                   {"Format_Settings_Sign", "Format settings, Sign"}}) {
    // These values read the same in both outputs, so the fact's text serves as structured value
    // and display alike.
    if (const std::string v = facts.Canonical(key); !v.empty()) b.Fill(key, v, label, v);
  }
  b.Fill("CodecID", codecID, "Codec ID", codecID);
  facts.Apply(&b);
  return mp4SeedSnapshot(b);
}

}  // namespace pomex::darodirar::analyser
