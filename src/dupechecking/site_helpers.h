// Pages and release facts of the site searches: a parsed HTML tree and its walks, size texts,
// site addresses, and the query facts several sites share.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/prepared_metadata.h"
#include "api/results.h"
#include "base/error.h"
#include "config/config.h"
#include "web/html_form.h"

namespace pomex::dupechecking {

// Pages are read with the adapter kit's HTML reader.
using htmlNode = web::HTMLNode;
using htmlDocument = web::HTMLDocument;

// An HTML5 parse of the page (the parser never rejects input).
htmlDocument parseHTML(std::string_view html);

using nodeTest = std::function<bool(const htmlNode&)>;
// Every node passing test, in document order (depth first).
std::vector<const htmlNode*> findNodes(const htmlNode* root, const nodeTest& test);
// The first such node; the children of a passing node are not searched.
const htmlNode* firstNode(const htmlNode* root, const nodeTest& test);
bool hasClass(const htmlNode* node, std::string_view className);
// The first attribute whose name equals name ignoring case, trimmed; "" when none.
std::string attrValueHTML(const htmlNode* node, std::string_view name);
// The text of every descendant text node, joined and untrimmed.
std::string nodeTextHTML(const htmlNode* node);

// A link resolved against base; http(s) links unchanged; "" for a blank link.
std::string absoluteURL(std::string_view base, std::string_view link);
// The tracker's `url` setting, else fallback; without trailing slashes.
std::string trackerBaseURL(std::string_view tracker, std::string_view fallback, const config::Config& cfg);
// trackerBaseURL with the fallback from the kit's address table.
std::string siteBaseURL(std::string_view tracker, const config::Config& cfg);
// The base URL's host name without port, else fallbackHost trimmed.
std::string trackerHost(std::string_view baseURL, std::string_view fallbackHost);

// The first size in text ("1.5 GiB", "700 MB"): bytes rounded half away from zero.
std::optional<int64_t> parseSizeBytes(std::string_view text);
// SizeText = text trimmed (when not blank), with SizeBytes and SizeKnown when it parses.
void addSize(api::DupeEntry& entry, std::string_view text);

// The external ids' Category, else DarodIrarCategory; trimmed, upper case.
std::string categoryOfSiteMeta(const api::PreparedMetadata& meta);
// "S01E05" when season and episode are above 0, else SeasonStr and EpisodeStr joined.
std::string resolveSeasonEpisodeQuery(const api::PreparedMetadata& meta);
int64_t resolveFLCategoryID(const api::PreparedMetadata& meta);
int64_t resolveHDTCategoryID(const api::PreparedMetadata& meta);
// The torrent name in THR's pop-up script, or "".
std::string parseTHRName(std::string_view script);

}  // namespace pomex::dupechecking
