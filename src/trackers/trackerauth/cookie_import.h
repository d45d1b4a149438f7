// Reading imported browser cookies: Netscape cookie files and JSON (an object of names, or a
// list of cookie objects). Only names and values survive, of the cookies of one site.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>

#include "base/error.h"

namespace pomex::trackerauth {

using ParsedCookies = std::map<std::string, std::string>;

// The cookies of a file's content for the site reached at siteHost; the file name (may be empty)
// only helps to tell JSON. A cookie whose entry names a domain (every Netscape line; a JSON entry
// with "domain") is kept only when it belongs to that site (web::CookieDomainBelongsToHost); the
// domains of those left out are added to leftOut when given. Content with none of the site's
// cookies is refused, naming the sites it holds. With no site host, only entries naming no domain
// are kept.
Result<ParsedCookies> ParseCookieContent(std::string_view fileName, std::string_view content, std::string_view siteHost,
                                         std::set<std::string>* leftOut = nullptr);
// A JSON number as Go prints a float64 with %v ("1e+06", "123", "0.5").
std::string FormatJSONNumber(double v);

}  // namespace pomex::trackerauth
