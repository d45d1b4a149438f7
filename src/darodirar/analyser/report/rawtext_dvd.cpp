/*
 * Adapts raw text fields to the DVD form of the report. The context function looks over all
 * streams and yields two flags: whether the report is a DVD, and whether one of its streams names
 * a source. The normalising function then reworks one stream at a time: it removes fields that the
 * extra node will supply, filters, renames and reformats the rest, and appends a delay and the
 * extra members. Rows are returned unsorted, with their place given by Order and Sequence.
 */
#include "darodirar/analyser/report/rawtext_dvd.h"

#include <cmath>
#include <set>

#include "base/format.h"
#include "base/strings.h"
#include "darodirar/analyser/report/display_format.h"
#include "darodirar/analyser/report/numbers.h"
#include "darodirar/analyser/report/rawtext_extra.h"
#include "darodirar/analyser/report/rawtext_tables.h"
#include "darodirar/analyser/report/rawtext_values.h"

namespace pomex::darodirar::analyser {

namespace {

constexpr double kGigabitLimit = 1e10;  // from here: Gbps
constexpr size_t kChapterKeyLength = 13;

constexpr std::string_view kMenuListKeys[] = {
    "List_Audio", "List_Subtitles_4_3", "List_Subtitles_Wide", "List_Subtitles_Letterbox", "List_Subtitles_PanScan",
};

// Full spellings under which a key may already be present as a field, used only to find fields to
// remove. The labels finally printed come from rawTextDVDExtraLabel and differ for some subtitle
// lists.
std::string aliasOf(std::string_view key) {
  if (key == "List_Audio") return "List (Audio)";
  if (key == "CaptionServiceName") return "Caption service name";
  if (key == "List_Subtitles_4_3") return "List (Subtitles 4/3)";
  if (key == "List_Subtitles_Wide") return "List (Subtitles Wide)";
  if (key == "List_Subtitles_PanScan") return "List (Subtitles Pan&Scan)";
  if (key == "List_Subtitles_Letterbox") return "List (Subtitles Letterbox)";
  return "";
}

bool alwaysLeftOut(std::string_view label) {
  return label == "Original delay" || label == "Format settings, Mode" || label == "Delay relative to video";
}

// Tests the label before renaming, which is why both "Frame count" and "FrameCount" are listed.
// For Audio the delay removed here is built again later from the stored value.
bool leftOutForKind(std::string_view kind, std::string_view label) {
  if (kind == "Menu")
    return label == "Delay" || label == "Frame count" || label == "FrameCount" || label == "FrameRate/String";
  if (kind == "Audio" || kind == "Video") return label == "Video_Delay/String" || label == "Delay";
  return false;
}

// The order table is searched with the result, so this has to run before the position is looked
// up. The leading space of " General compliance" is kept.
std::string renamed(std::string_view label) {
  if (label == "Language, more info") return "Language_More";
  if (label == " General compliance") return " GeneralCompliance";
  if (label == "Caption service name") return "CaptionServiceName";
  if (label == "Conformance warnings") return "ConformanceWarnings";
  if (label == "Conformance errors") return "ConformanceErrors";
  return std::string(label);
}

std::string labelOrKey(std::string_view key) {
  std::string label = rawTextLabelFor(key);
  return label.empty() ? std::string(key) : label;
}

int64_t dvdOrder(std::string_view kind, std::string_view label) {
  return orderPosition(dvdRawTextOrderForKind(kind), label);
}

// Expects the renamed label. Where the stored value is missing or gives no text, the incoming
// value is returned, so a field is never blanked by a failed reformat.
std::string dvdValue(std::string_view kind, const std::string& label, const std::string& value,
                     const rawTextValueTable& table) {
  auto S = [&table](std::string_view key) { return rawTextS(table, key); };
  if (label == "BitRate/String" || label == "BitRate_Maximum/String" || label == "BitRate_Nominal/String") {
    std::string v = formatDVDRawTextBitRate(S(strings::TrimSuffix(label, "/String")));
    return v.empty() ? value : v;
  }
  if (label == "OverallBitRate/String") {
    std::string v = formatDVDRawTextBitRate(S("OverallBitRate"));
    return v.empty() ? value : v;
  }
  // Drops a leading zero-seconds part, so "0s 40ms" becomes "40ms".
  if (label == "Duration/String") return std::string(strings::TrimPrefix(value, "0s "));
  if (label == "FileSize/String") {
    if (const std::optional<int64_t> n = parseDecimalInt(S("FileSize"))) {
      return formatRawTextByteUnits(kind, formatBytes(*n), S("ElementCount"));
    }
    return value;
  }
  if (label == "ScanOrder/String") {
    std::string v = S("ScanOrder");
    return v.empty() ? value : v;
  }
  if (label == "Bits-(Pixel*Frame)") {
    if (std::string v = S("Bits-(Pixel*Frame)"); !v.empty()) return v;
    const std::optional<double> rate = rawTextNumber(S("BitRate"));
    const std::optional<double> w = rawTextNumber(S("Width"));
    const std::optional<double> h = rawTextNumber(S("Height"));
    const std::optional<double> fr = rawTextNumber(S("FrameRate"));
    // Computed only for rates from the gigabit limit up and with positive dimensions and frame
    // rate, which also rules out a division by zero. The result is rounded up to three decimals:
    // 12000000000 b/s at 1920x1080 and 25 fps is 231.4814..., shown as "231.482".
    if (rate && *rate >= kGigabitLimit && w && *w > 0 && h && *h > 0 && fr && *fr > 0) {
      return Sprintf("%.3f", std::ceil(*rate / (*h * *w * *fr) * 1000) / 1000);
    }
  }
  return value;
}

}  // namespace

// Works in two passes because the source check depends on the General format, and that is known
// only after all streams were seen. A Menu with "DVD-Video" sets the DVD flag but does not by
// itself enable the source check.
rawTextDVDFlags rawTextDVDContext(const fieldStore* store) {
  if (!store) return {};
  rawTextDVDFlags flags;
  std::string general_format;
  for (const storedStream& stream : store->streams) {
    const rawTextValueTable table = rawTextStructuredValues(stream);
    const std::string format = rawTextS(table, "Format");
    if (stream.Kind == "General") {
      if (format == "DVD Video") flags.DVD = true;
      general_format = format;
    } else if (stream.Kind == "Menu" && format == "DVD-Video") {
      flags.DVD = true;
    }
  }
  if (general_format == "DVD Video") {
    for (const storedStream& stream : store->streams) {
      if (stream.Kind == "General" || stream.Kind == "Menu") continue;
      const rawTextExtraLookup extra = rawTextExtraNode(stream);
      if (!extra.Found) continue;
      for (const structuredMember& member : extra.Node.Object) {
        // One stream with a non-empty Source is enough to set the second flag for the whole
        // report.
        if (member.Key == "Source" && !structuredNodeText(member.Value).empty()) return {flags.DVD, true};
      }
    }
  }
  return {flags.DVD, false};
}

// The special cases come first and decide alone; the general hidden-key rule is asked only when
// none of them applies. A Menu shows every member that has text, sourced or not.
bool rawTextDVDExtraVisible(std::string_view kind, std::string_view key, std::string_view text, bool sourced) {
  if (kind == "Menu") return !text.empty();
  if (sourced && kind == "Text" && key == "CaptionServiceName") return !text.empty();
  if (sourced && kind == "Audio") {
    static const std::set<std::string_view> kHidden = {
        "IsTruncated",
        "format_identifier",
        "CaptionServiceName",
        "OverallBitRate_Precision_Max",
        "OverallBitRate_Precision_Min",
        "CaptionServiceContent_IsPresent",
        "CaptionServiceDescriptor_IsPresent",
    };
    // For sourced audio this list replaces the general rule, so a key that rule would hide is
    // shown here if it has text.
    if (kHidden.contains(key)) return false;
    return !text.empty();
  }
  if (sourced && kind == "Video" && (key == "intra_dc_precision" || key == "Source")) return !text.empty();
  return !rawTextHiddenExtraKey(key, text);
}

std::string rawTextDVDExtraLabel(std::string_view key) {
  // Removes the seven characters of "_String". A key that is nothing else gives an empty label,
  // which the caller skips.
  if (key.size() > 6 && key.ends_with("_String")) return std::string(key.substr(0, key.size() - 7));
  if (key == "List_Audio") return "List (Audio)";
  if (key == "List_Subtitles_4_3") return "List (Subtitles 4/3)";
  if (key == "List_Subtitles_Wide") return "  Wide)";
  if (key == "List_Subtitles_PanScan") return "  Pan&Scan)";
  if (key == "List_Subtitles_Letterbox") return "  Letterbox)";
  // Chapter keys have an underscore and a time: "_00_12_34_567" is 13 characters and becomes
  // "00:12:34.567". A key of that length that does not split into four parts falls through to the
  // ordinary label.
  if (key.size() == kChapterKeyLength && key[0] == '_') {
    const std::vector<std::string> parts = strings::Split(key.substr(1), "_");
    if (parts.size() == 4) return parts[0] + ":" + parts[1] + ":" + parts[2] + "." + parts[3];
  }
  return labelOrKey(key);
}

std::string formatDVDRawTextBitRate(std::string_view text) {
  const std::optional<double> v = rawTextNumber(text);
  // Written as a negated comparison so that NaN is refused along with zero and negative rates.
  if (!v || !(*v > 0)) return "";
  // 12000000000 gives "12.0 Gbps"; lower rates use the same formatter as other reports.
  if (*v >= kGigabitLimit) return Sprintf("%.1f Gbps", *v / 1e9);
  return formatRawTextDerivedBitRate(text);
}

// Takes the fields by value because the kept ones are renamed in place and moved into the result.
// Without a stream they are returned unchanged.
std::vector<rawTextFieldProjection> normalizeDVDRawTextFields(const storedStream* stream,
                                                              std::vector<rawTextFieldProjection> fields,
                                                              const rawTextValueTable& table, bool sourced) {
  if (!stream) return fields;
  const std::string& kind = stream->Kind;
  const rawTextExtraLookup extra = rawTextExtraNode(*stream);
  const bool with_extra = extra.Found && kind != "General";

  std::set<std::string, std::less<>> dropped;
  auto drop = [&dropped](std::string_view key) {
    // A field may carry any of four spellings of the same key, so all of them are marked; missing
    // one would show the fact twice, once as a field and once as an extra.
    for (const std::string& label : {std::string(key), labelOrKey(key), rawTextDVDExtraLabel(key), aliasOf(key)}) {
      if (!label.empty()) dropped.insert(label);
    }
  };
  if (with_extra) {
    for (const structuredMember& member : extra.Node.Object) drop(member.Key);
  }
  // A Menu loses its list fields even when the extra node does not hold those keys.
  if (kind == "Menu") {
    for (std::string_view key : kMenuListKeys) drop(key);
  }

  std::vector<rawTextFieldProjection> out;
  std::set<std::string, std::less<>> taken;
  for (rawTextFieldProjection& field : fields) {
    // Compared before renaming, since the marked set holds the labels as they arrive.
    if (dropped.contains(field.Label)) continue;
    if (alwaysLeftOut(field.Label) || leftOutForKind(kind, field.Label)) continue;
    field.Label = renamed(field.Label);
    field.Value = dvdValue(kind, field.Label, field.Value, table);
    // Two labels can become equal through renaming; the first one wins.
    if (taken.contains(field.Label)) continue;
    field.Order = dvdOrder(kind, field.Label);
    // Has to come before the move below, which empties the label.
    taken.insert(field.Label);
    out.push_back(std::move(field));
  }

  // Numbering continues after the stream's own fields, so added rows follow them when positions
  // are equal.
  uint32_t sequence = static_cast<uint32_t>(stream->Fields.size());
  if (kind == "Audio" || kind == "Text") {
    const std::string delay = formatRawTextDelay(rawTextS(table, "Video_Delay"));
    // Audio has lost its incoming delay field by now, so the rebuilt one is added; a Text stream
    // that still has one keeps it.
    if (!delay.empty() && !taken.contains("Video_Delay/String")) {
      out.push_back({"Video_Delay/String", delay, dvdOrder(kind, "Video_Delay/String"), sequence++, false});
      taken.insert("Video_Delay/String");
    }
  }
  if (with_extra) {
    for (const structuredMember& member : extra.Node.Object) {
      const std::string text = structuredNodeText(member.Value);
      if (!rawTextDVDExtraVisible(kind, member.Key, text, sourced)) continue;
      const std::string label = rawTextDVDExtraLabel(member.Key);
      if (label.empty()) continue;
      // In a sourced report, kinds other than Text and Menu show the member's text as stored; the
      // others go through the extra value formatter.
      std::string value = sourced && kind != "Text" && kind != "Menu" ? text : rawTextExtraValue(member.Key, text);
      out.push_back({label, std::move(value), dvdOrder(kind, label), sequence++, false});
    }
  }
  return out;
}

}  // namespace pomex::darodirar::analyser
