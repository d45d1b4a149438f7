/*
 * Renders reports as text blocks with a title, padded labels and a closing line. Each report is
 * projected from its store into sections of label and value, under the store's shared lock, and
 * the sections are then written into one buffer. Numbering of titles happens while rendering,
 * after the whole section list is known. The raw option leaves this path at once.
 */
#include "darodirar/analyser/report/text_report.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "base/format.h"
#include "base/strings.h"
#include "darodirar/analyser/report/escaping.h"
#include "darodirar/analyser/report/json_writer.h"
#include "darodirar/analyser/report/report_adapter.h"

namespace pomex::darodirar::analyser {

namespace {

constexpr std::string_view kReportByLabel = "ReportBy";

}  // namespace

textProjection projectTextStore(const fieldStore* store, std::string_view fallback_path) {
  // The fallback path is used only when there is no store; otherwise Ref comes from the store.
  if (store == nullptr) return {std::string(fallback_path), {}};
  std::shared_lock lock(store->projectionMu);
  textProjection out;
  out.Ref = store->ref;
  std::vector<const storedStream*> ordered;
  for (const auto& s : store->streams) ordered.push_back(&s);
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const storedStream* a, const storedStream* b) { return a->TextSequence < b->TextSequence; });
  for (const storedStream* stream : ordered) {
    std::vector<const fieldEntry*> rows;
    for (const auto& row : stream->Fields) {
      if (row.Options.ShowText) rows.push_back(&row);
    }
    if (!stream->TextAlreadyOrdered) {
      // The order table follows the stream's Kind, while the section title further down comes from
      // TextKind, so the two may differ.
      const fieldOrderTable& order = stream->Kind == "General" ? generalTextOrder() : streamTextOrder();
      // Positions are looked up by the printed label, not the entry's name. Equal positions fall
      // back to the sequence of the rows.
      std::stable_sort(rows.begin(), rows.end(), [&](const fieldEntry* a, const fieldEntry* b) {
        const int64_t pa = orderPosition(order, entryTextLabel(*a));
        const int64_t pb = orderPosition(order, entryTextLabel(*b));
        if (pa != pb) return pa < pb;
        return a->Sequence < b->Sequence;
      });
    }
    textStreamProjection section;
    section.Kind = stream->TextKind;
    for (const fieldEntry* row : rows) section.Fields.push_back({entryTextLabel(*row), row->Value.Text});
    out.Streams.push_back(std::move(section));
  }
  return out;
}

textProjection projectTextReport(const Report& report) {
  std::shared_ptr<fieldStore> store = canonicalStoreForReport(report);
  // The local shared pointer keeps the store alive while the projection reads it through a plain
  // pointer.
  return projectTextStore(store.get(), report.Ref);
}

void writeFields(std::string& buffer, std::string_view title, const std::vector<Field>& fields) {
  buffer += title;
  buffer += '\n';
  for (const auto& field : fields) {
    buffer += field.Name;
    // The sizes are unsigned, so without this test a 45-character label would wrap 41 - 45 to a
    // huge count. "Bit rate" gets 33 spaces; longer labels push the colon to the right.
    if (field.Name.size() < textLabelWidth) buffer.append(textLabelWidth - field.Name.size(), ' ');
    buffer += ": ";
    // Escaping turns a line break inside a value into visible characters, which keeps one field on
    // one line.
    buffer += escapeOutputControls(field.Value);
    buffer += '\n';
  }
}

std::string reportByLine(size_t width) {
  std::string label(kReportByLabel);
  // The same guard as for field labels: a width below the label's length adds nothing and cuts
  // nothing.
  if (width > label.size()) label.append(width - label.size(), ' ');
  return Sprintf("%s: %s - %s", label, libraryName, libraryVersionText());
}

std::string RenderTextWithOptions(const std::vector<Report>& reports, std::string_view options) {
  if (strings::EqualFold(strings::TrimSpace(options), "raw")) return renderRawText(reports);
  std::string buffer;
  for (size_t r = 0; r < reports.size(); ++r) {
    if (r > 0) buffer += '\n';
    textProjection projection = projectTextReport(reports[r]);
    // A report without sections gets no closing line either.
    if (projection.Streams.empty()) continue;
    const auto& sections = projection.Streams;
    // The first section stands apart: it has no blank line before it and no number.
    writeFields(buffer, sections[0].Kind, sections[0].Fields);
    std::map<std::string, int64_t> totals;
    // Totals are needed before the first title is written, since "Audio" becomes "Audio #1" only
    // if another Audio follows. Video, Audio, Audio gives Video 1 and Audio 2.
    for (size_t i = 1; i < sections.size(); ++i) ++totals[sections[i].Kind];
    std::map<std::string, int64_t> running;
    for (size_t i = 1; i < sections.size(); ++i) {
      const std::string& kind = sections[i].Kind;
      const int64_t number = ++running[kind];
      buffer += '\n';
      std::string title = kind;
      // The running number advances for each section, even where it is not printed.
      if (totals[kind] > 1 && kind != "General") title = Sprintf("%s #%d", kind, number);
      writeFields(buffer, title, sections[i].Fields);
    }
    buffer += '\n';
    buffer += reportByLine(textLabelWidth);
    buffer += '\n';
  }
  while (!buffer.empty() && buffer.back() == '\n') buffer.pop_back();
  // The trailing line breaks are stripped first, so the text ends in exactly two however many
  // reports were written; an empty list gives just these two.
  buffer += "\n\n";
  return buffer;
}

}  // namespace pomex::darodirar::analyser
