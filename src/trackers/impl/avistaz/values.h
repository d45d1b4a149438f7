// What the AvistaZ-family form and searches are made of, derived from the prepared release:
// category and ids, titles, resolution, rip type and language ids, the site's own description
// text and release name, and the small text helpers the adapter shares. All pure.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/prepared_metadata.h"
#include "trackers/impl/avistaz/site.h"

namespace pomex::trackers::impl::avistaz {

std::string category(const api::PreparedMetadata& m);
std::string categoryID(const api::PreparedMetadata& m);  // "1" movie, "2" TV, else ""
std::string categorySlug(const api::PreparedMetadata& m);
bool isTV(const api::PreparedMetadata& m);
std::string imdbForLookup(const api::PreparedMetadata& m);
std::string tmdbForLookup(const api::PreparedMetadata& m);
std::string tvdbForLookup(const api::PreparedMetadata& m);
std::string lookupTitle(const api::PreparedMetadata& m);
std::string tvCode(const api::PreparedMetadata& m);
std::string detectResolution(std::string_view releaseName);
std::string resolutionValue(const api::PreparedMetadata& m);
std::string videoQualityID(const api::PreparedMetadata& m, const siteDefinition& site);
std::string ripTypeName(const api::PreparedMetadata& m);
std::string ripTypeID(const api::PreparedMetadata& m);
// The site's id of a language name or code, and whether it has one.
std::pair<std::string, bool> languageID(std::string_view language);
// Audio and subtitle language ids, each list without repeats and sorted as text.
std::pair<std::vector<std::string>, std::vector<std::string>> languageValues(const api::PreparedMetadata& m);

// link as it is when it starts with http:// or https://, else joined to base with one "/".
std::string absoluteURL(std::string_view base, std::string_view link);
// The first group of pattern's first match in text, trimmed; "" without one.
std::string extractPatternGroup(std::string_view pattern, std::string_view text);
// The text of a JSON scalar (member text as the reply holds it): a string trimmed, a number in
// plain decimal, true/false; "" for null or absent.
std::string stringValue(std::string_view jsonValue);

// The distinct keywords of a comma-separated list, lower-cased with inner blanks collapsed.
std::vector<std::string> splitKeywords(std::string_view text);

// The site's description: NFO spoilers, links and layout tags removed, HTML-escaped, and
// lines joined with "<br>\n".
std::string buildDescription(std::string_view text);
// The release name in the site's style (the form's file_name).
std::string editName(const siteDefinition& site, const api::PreparedMetadata& m);

}  // namespace pomex::trackers::impl::avistaz
