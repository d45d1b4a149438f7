/*
 * Renders reports as a single HTML page with one table per report. Each report is first projected
 * to text sections; the first section is titled General, and the titles of the rest are worked out
 * together before their rows are written. Titles, labels and values are escaped as the rows are
 * built, so callers pass them raw.
 */
#include "darodirar/analyser/report/html_writer.h"

#include <map>

#include "base/format.h"
#include "darodirar/analyser/report/field_lists.h"
#include "darodirar/analyser/report/text_report.h"

namespace pomex::darodirar::analyser {

namespace {

constexpr std::string_view kPageStart = "<html><head><meta charset=\"utf-8\"/></head><body>";
constexpr std::string_view kPageEnd = "</body></html>";

}  // namespace

// One pass over the input, so the ampersand of an entity just written is never escaped again.
// Bytes outside the five cases are copied as they are, which keeps UTF-8 sequences whole.
std::string htmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '\'':
        out += "&#39;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&#34;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

// Counts the kinds first, since whether the first Audio needs a number depends on a later one:
// Video, Audio, Audio gives Video, Audio #1, Audio #2. The format must take the kind, then the
// number.
std::vector<std::string> numberedSectionTitles(const std::vector<StreamKind>& kinds, std::string_view format,
                                               bool never_number_general) {
  std::map<std::string, int64_t, std::less<>> counts;
  for (const StreamKind& kind : kinds) ++counts[kind];
  std::map<std::string, int64_t, std::less<>> running;
  std::vector<std::string> titles;
  titles.reserve(kinds.size());
  for (const StreamKind& kind : kinds) {
    const int64_t number = ++running[kind];
    if (counts[kind] > 1 && !(never_number_general && kind == "General")) {
      titles.push_back(Sprintf(format, kind, number));
    } else {
      titles.push_back(kind);
    }
  }
  return titles;
}

std::string renderHTMLFields(std::string_view title, std::string_view kind, const std::vector<Field>& fields) {
  // Sorting works on a copy, so the caller's projection keeps its order.
  std::vector<Field> sorted = fields;
  sortFields(kind, sorted);
  std::string out;
  out += "<tr><th colspan=\"2\">";
  out += htmlEscape(title);
  out += "</th></tr>";
  for (const Field& field : sorted) {
    out += "<tr><td>";
    out += htmlEscape(field.Name);
    out += "</td><td>";
    out += htmlEscape(field.Value);
    out += "</td></tr>";
  }
  return out;
}

std::string RenderHTML(const std::vector<Report>& reports) {
  std::string out(kPageStart);
  for (const Report& report : reports) {
    out += "<table>";
    const textProjection projection = projectTextReport(report);
    // A report that projects to no sections still leaves an empty table.
    if (!projection.Streams.empty()) {
      const textStreamProjection& first = projection.Streams.front();
      // The title is fixed, while the section's own kind still decides the field order.
      out += renderHTMLFields("General", first.Kind, first.Fields);
      std::vector<StreamKind> kinds;
      // Starts at 1 because the first section is already written and must not count towards the
      // numbering; titles[i - 1] below makes up for that shift.
      for (size_t i = 1; i < projection.Streams.size(); ++i) kinds.push_back(projection.Streams[i].Kind);
      const std::vector<std::string> titles = numberedSectionTitles(kinds, "%s #%d", true);
      for (size_t i = 1; i < projection.Streams.size(); ++i) {
        const textStreamProjection& section = projection.Streams[i];
        out += renderHTMLFields(titles[i - 1], section.Kind, section.Fields);
      }
    }
    out += "</table>";
  }
  out += kPageEnd;
  return out;
}

}  // namespace pomex::darodirar::analyser
