// Readers of the per-tracker cookie files that older installations kept in the data root's
// "cookies" folder: Netscape cookie files (".txt") and JSON name/value files (".json").
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "web/cookiejar.h"

namespace pomex::cookies {

// Longest line of a Netscape cookie file.
inline constexpr size_t kMaxNetscapeLineBytes = 64 * 1024;
// Largest JSON cookie file we read.
inline constexpr size_t kMaxJSONCookieFileBytes = 8 * 1024 * 1024;

// Cookies of a Netscape cookie file. With a domain filter, only the lines of that site are kept:
// their domain equals it, lies below it, or is a name above it (".site.example" for
// "www.site.example"; never a bare top-level name, nor for an address). Each cookie carries its
// domain with one leading dot and its path (web::CookieDomainBelongsToHost decides). The domains
// of the lines left out are added to left_out when given.
Result<std::vector<web::Cookie>> LoadNetscapeCookies(const std::string& path, std::string_view domain_filter,
                                                     std::set<std::string>* left_out = nullptr);

// The name/value pairs of a JSON cookie file: an object whose members are texts or objects with
// a "value" member.
Result<std::map<std::string, std::string>> LoadJSONCookieMap(const std::string& path);

}  // namespace pomex::cookies
