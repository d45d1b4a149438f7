/*
 * Turns the stored streams of each report into labelled, ordered fields and prints them as
 * sections of aligned "label: value" lines. Rendering asks for one projection per report, which
 * reads the store under a shared lock and handles the streams in text order, because the file size
 * found in a General stream is used for the streams after it. Within a stream, stored fields come
 * first, then derived and extra ones fill labels that are still free. Labels lose their "/String"
 * ending only after ordering positions and DVD changes are settled. Line ends become CRLF at the
 * very end.
 */
#include "darodirar/analyser/report/rawtext_report.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <shared_mutex>

#include "base/format.h"
#include "base/strings.h"
#include "darodirar/analyser/report/escaping.h"
#include "darodirar/analyser/report/numbers.h"
#include "darodirar/analyser/report/rawtext_derived.h"
#include "darodirar/analyser/report/rawtext_dvd.h"
#include "darodirar/analyser/report/rawtext_extra.h"
#include "darodirar/analyser/report/rawtext_tables.h"
#include "darodirar/analyser/report/rawtext_values.h"
#include "darodirar/analyser/report/report_adapter.h"

namespace pomex::darodirar::analyser {

namespace {

// Ending that marks display variants of a label. It stays on while labels are compared and ordered
// and is cut before printing, so "ServiceKind/String" prints as "ServiceKind".
constexpr std::string_view kRawTextStringSuffix = "/String";

// Matched against the whole codec id, so an id with anything before or after a listed text gets no
// description.
constexpr std::pair<std::string_view, std::string_view> kCodecIDInfo[] = {
    {"V_VP3", "Project Mayo"},
    {"V_MS/VFW/FOURCC / DIVX", "Project Mayo"},
    {"V_MPEG1", "MPEG 1 or 2 Video"},
    {"V_MPEG2", "MPEG 1 or 2 Video"},
    {"S_DVBSUB", "Picture based subtitle format used on DVBs"},
    {"S_VOBSUB", "Picture based subtitle format used on DVDs"},
    {"S_HDMV/PGS", "Picture based subtitle format used on BDs/HD-DVDs"},
    {"S_TEXT/ASS", "Advanced Sub Station Alpha"},
    {"S_TEXT/SSA", "Sub Station Alpha"},
};

// Extra members left out whatever their value. dsurmod is not listed, because its visibility
// depends on its text.
constexpr std::string_view kHiddenExtraKeys[] = {
    "bsid",
    "acmod",
    "lfeon",
    "IsTruncated",
    "compr_Count",
    "compr_Average",
    "compr_Minimum",
    "compr_Maximum",
    "dynrng_Count",
    "dynrng_Average",
    "dynrng_Minimum",
    "dynrng_Maximum",
    "dialnorm_Count",
    "format_identifier",
    "CaptionServiceName",
    "intra_dc_precision",
    "OverallBitRate_Precision_Min",
    "OverallBitRate_Precision_Max",
    "CaptionServiceContent_IsPresent",
    "CaptionServiceDescriptor_IsPresent",
};

// Builds one section's fields, remembering the labels already printed.
class sectionBuilder {
 public:
  // The order table is kept by reference and must outlive the builder. Appended fields are
  // numbered from next_sequence upwards.
  sectionBuilder(const fieldOrderTable& order, uint32_t next_sequence) : order_(order), next_(next_sequence) {}

  bool Taken(std::string_view label) const { return taken_.contains(label); }

  // Does not test whether the label is free; callers check Taken first.
  void AddStored(std::string label, std::string value, uint32_t sequence, bool extension) {
    taken_.insert(label);
    // The position must be read before the label is moved into the field on the next line.
    const int64_t position = orderPosition(order_, label);
    fields_.push_back({std::move(label), std::move(value), position, sequence, extension});
  }

  // An appended field: only when its label is free.
  void AddAppended(std::string label, std::string value) {
    if (Taken(label)) return;
    AddStored(std::move(label), std::move(value), next_++, false);
  }

  // The first field labelled label, or nullptr.
  const rawTextFieldProjection* First(std::string_view label) const {
    // The result points into the vector, so a later append may invalidate it.
    for (const rawTextFieldProjection& field : fields_) {
      if (field.Label == label) return &field;
    }
    return nullptr;
  }

  std::vector<rawTextFieldProjection> Take() { return std::move(fields_); }

 private:
  const fieldOrderTable& order_;
  uint32_t next_;
  std::set<std::string, std::less<>> taken_;
  std::vector<rawTextFieldProjection> fields_;
};

// Collects the fields in order of precedence, since the first one to claim a label keeps it:
// stored rows, codec and service texts, structured derivations, extra members, then the dialnorm
// fallback. What is appended late can still print early, because the final sort goes by label
// position.
rawTextStreamProjection projectRawTextStream(const storedStream& stream, const rawTextValueTable& values,
                                             int64_t file_size, const rawTextDVDFlags& dvd) {
  const std::string& kind = stream.Kind;
  sectionBuilder section(rawTextOrderForKind(kind), static_cast<uint32_t>(stream.Fields.size()));
  const bool theora_video = kind == "Video" && rawTextS(values, "Format") == "Theora";

  for (const fieldEntry& entry : stream.Fields) {
    if (!entry.Options.ShowText) continue;
    rawTextRuleResult rule = rawTextProjectionRule(kind, entry);
    if (!rule.Visible) continue;
    if (rule.Label == "FrameCount" && theora_video) continue;
    // With two stored rows of one label the earlier row wins, even if its value is empty.
    if (section.Taken(rule.Label)) continue;
    std::string value = rawTextValue(kind, rule.Label, entry.Value.Text, values, file_size);
    // A field that no rule matched is marked as an extension. The label is moved only now, after
    // the value has been computed from it.
    section.AddStored(std::move(rule.Label), std::move(value), entry.Sequence, !rule.Matched);
  }

  if (std::string info = rawTextCodecIDInfo(rawTextS(values, "CodecID")); !info.empty()) {
    section.AddAppended("CodecID/Info", std::move(info));
  }
  if (std::string service = formatRawTextServiceKind(rawTextS(values, "ServiceKind")); !service.empty()) {
    section.AddAppended("ServiceKind/String", std::move(service));
  }
  for (rawTextDerivedField& field : rawTextStructuredDerivations(kind, values, file_size)) {
    if (!field.Value.empty()) section.AddAppended(std::move(field.Label), std::move(field.Value));
  }
  const rawTextExtraLookup extra = rawTextExtraNode(stream);
  // Extra members of a Menu stream are not printed.
  if (extra.Found && kind != "Menu") {
    for (const structuredMember& member : extra.Node.Object) {
      // The conformance members expand into several fields each, so they bypass the hiding and
      // label lookup below.
      if (member.Key == "ConformanceErrors") {
        for (rawTextDerivedField& field : rawTextConformanceFields(member.Value)) {
          section.AddAppended(std::move(field.Label), std::move(field.Value));
        }
        continue;
      }
      if (member.Key == "ConformanceInfos") {
        for (rawTextDerivedField& field : rawTextConformanceInfoFields(member.Value)) {
          section.AddAppended(std::move(field.Label), std::move(field.Value));
        }
        continue;
      }
      const std::string text = structuredNodeText(member.Value);
      if (rawTextHiddenExtraKey(member.Key, text)) continue;
      std::string label = rawTextLabelFor(member.Key);
      // A member without a raw label prints under its own key.
      if (label.empty()) label = member.Key;
      section.AddAppended(std::move(label), rawTextExtraValue(member.Key, text));
    }
  }
  // Fills a missing dialnorm maximum, first from dialnorm itself and then from the minimum. With
  // dialnorm "-31 dB" and no stored maximum, the maximum also prints "-31 dB".
  if (!section.Taken("dialnorm_Maximum")) {
    if (const rawTextFieldProjection* dialnorm = section.First("dialnorm"); dialnorm && !dialnorm->Value.empty()) {
      section.AddAppended("dialnorm_Maximum", dialnorm->Value);
    }
  }
  // Tested again because the block above may just have added the maximum.
  if (!section.Taken("dialnorm_Maximum")) {
    if (const rawTextFieldProjection* minimum = section.First("dialnorm_Minimum"); minimum && !minimum->Value.empty()) {
      section.AddAppended("dialnorm_Maximum", minimum->Value);
    }
  }

  std::vector<rawTextFieldProjection> fields = section.Take();
  // Runs while the labels still have their "/String" endings.
  if (dvd.DVD) fields = normalizeDVDRawTextFields(&stream, std::move(fields), values, dvd.Sourced);
  for (rawTextFieldProjection& field : fields) {
    if (field.Label.size() >= kRawTextStringSuffix.size() && field.Label.ends_with(kRawTextStringSuffix)) {
      field.Label.resize(field.Label.size() - kRawTextStringSuffix.size());
    }
  }
  // Fields that share a position fall back to their sequence.
  std::stable_sort(fields.begin(), fields.end(), [](const rawTextFieldProjection& a, const rawTextFieldProjection& b) {
    if (a.Order != b.Order) return a.Order < b.Order;
    return a.Sequence < b.Sequence;
  });
  return {stream.TextKind, std::move(fields)};
}

}  // namespace

std::string rawTextCodecIDInfo(std::string_view codec_id) {
  for (const auto& [id, info] : kCodecIDInfo) {
    if (id == codec_id) return std::string(info);
  }
  return "";
}

// A dsurmod of 0 is hidden, while its other values are shown; the remaining keys are hidden by
// name alone.
bool rawTextHiddenExtraKey(std::string_view key, std::string_view text) {
  if (key == "dsurmod") return text == "0";
  return std::find(std::begin(kHiddenExtraKeys), std::end(kHiddenExtraKeys), key) != std::end(kHiddenExtraKeys);
}

// Looks for a rule by the entry's name, then by its key. Without one the field stays visible under
// its text label, or its name if that is empty, and reports Matched as false.
rawTextRuleResult rawTextProjectionRule(std::string_view kind, const fieldEntry& entry) {
  const auto& rules = rawTextFieldRules();
  if (auto it = rules.find(entry.Name); it != rules.end()) {
    // In the General section the row labelled "Codec ID" gets its own label, but the rule still
    // decides whether it is visible.
    if (kind == "General" && entry.TextLabel == "Codec ID") return {"CodecID/String", it->second.Visible, true};
    return {it->second.Label, it->second.Visible, true};
  }
  if (auto it = rules.find(entryKey(entry)); it != rules.end()) return {it->second.Label, it->second.Visible, true};
  std::string label = entry.TextLabel.empty() ? entry.Name : entry.TextLabel;
  if (std::string raw = rawTextLabelFor(label); !raw.empty()) label = std::move(raw);
  return {std::move(label), true, false};
}

rawTextProjection projectRawTextReport(const Report& report) {
  const std::shared_ptr<fieldStore> store = canonicalStoreForReport(report);
  // Without a store the projection has no streams, and the renderer then prints no section for it.
  if (!store) return {report.Ref, {}};
  // Held until the projection is complete, because the list below keeps pointers into the store's
  // streams.
  std::shared_lock lock(store->projectionMu);
  const rawTextDVDFlags dvd = rawTextDVDContext(store.get());

  std::vector<const storedStream*> ordered;
  ordered.reserve(store->streams.size());
  for (const storedStream& stream : store->streams) ordered.push_back(&stream);
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const storedStream* a, const storedStream* b) { return a->TextSequence < b->TextSequence; });

  rawTextProjection projection{store->ref, {}};
  int64_t file_size = 0;
  for (const storedStream* stream : ordered) {
    const rawTextValueTable values = rawTextStructuredValues(*stream);
    // Stays 0 for streams ordered before the General one, and becomes 0 if the size is missing or
    // does not parse.
    if (stream->Kind == "General") file_size = parseDecimalInt(rawTextS(values, "FileSize")).value_or(0);
    projection.Streams.push_back(projectRawTextStream(*stream, values, file_size, dvd));
  }
  return projection;
}

std::string padRawTextLabel(std::string_view text, size_t width) {
  // Counts characters instead of bytes, so labels with non-ASCII letters still line up. A label
  // that fills the column is returned uncut.
  const int64_t count = strings::RuneCount(text);
  if (count >= static_cast<int64_t>(width)) return std::string(text);
  return std::string(text) + std::string(width - static_cast<size_t>(count), ' ');
}

void writeRawTextFields(std::string& out, std::string_view title, const std::vector<rawTextFieldProjection>& fields) {
  out.append(title);
  out.push_back('\n');
  for (const rawTextFieldProjection& field : fields) {
    out += padRawTextLabel(field.Label, rawTextLabelWidth);
    // Such a full label got no padding, so one space is added to keep it off the colon.
    if (strings::RuneCount(field.Label) >= static_cast<int64_t>(rawTextLabelWidth)) out.push_back(' ');
    out += ": ";
    out += escapeOutputControls(field.Value);
    out.push_back('\n');
  }
}

std::string renderRawText(const std::vector<Report>& reports) {
  std::string out;
  for (size_t r = 0; r < reports.size(); ++r) {
    if (r > 0) out.push_back('\n');
    const rawTextProjection projection = projectRawTextReport(reports[r]);
    if (projection.Streams.empty()) continue;
    writeRawTextFields(out, projection.Streams.front().Kind, projection.Streams.front().Fields);
    std::map<std::string, int64_t, std::less<>> counts;
    // The totals are needed before the first title is written: two Audio streams become "Audio #1"
    // and "Audio #2", a single one stays "Audio". The first stream is neither counted nor
    // numbered.
    for (size_t i = 1; i < projection.Streams.size(); ++i) ++counts[projection.Streams[i].Kind];
    std::map<std::string, int64_t, std::less<>> running;
    for (size_t i = 1; i < projection.Streams.size(); ++i) {
      const rawTextStreamProjection& section = projection.Streams[i];
      const int64_t number = ++running[section.Kind];
      out.push_back('\n');
      const std::string title = counts[section.Kind] > 1 && section.Kind != "General"
                                    ? Sprintf("%s #%d", section.Kind, number)
                                    : section.Kind;
      writeRawTextFields(out, title, section.Fields);
    }
    out.push_back('\n');
    out += reportByLine(rawTextLabelWidth);
    out.push_back('\n');
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  // The trailing newlines were trimmed first, so the text ends in exactly one blank line, even
  // when there are no reports.
  out += "\n\n";
  // Converted last, so the code above only has to deal with single newline characters.
  return strings::ReplaceAll(out, "\n", "\r\n");
}

}  // namespace pomex::darodirar::analyser
