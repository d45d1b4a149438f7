// The HTML report: one table per analysed file, one title row per section and one row per field,
// from the same text projection as the DarodIrar text report. No line breaks anywhere.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "darodirar/analyser/report/model.h"

namespace pomex::darodirar::analyser {

std::string RenderHTML(const std::vector<Report>& reports);
// The title row and the field rows of one section, fields sorted by the kind's text order.
std::string renderHTMLFields(std::string_view title, std::string_view kind, const std::vector<Field>& fields);
// &, ', <, > and " as entities; nothing else changes.
std::string htmlEscape(std::string_view text);

// Titles of the sections after the first: "%s #%d" (HTML) or "%s,%d" (CSV) for a kind that
// occurs more than once among them, else the kind; never numbered for General when
// never_number_general is set.
std::vector<std::string> numberedSectionTitles(const std::vector<StreamKind>& kinds, std::string_view format,
                                               bool never_number_general);

}  // namespace pomex::darodirar::analyser
