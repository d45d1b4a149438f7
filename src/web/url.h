// URLs as the client sends them: parsing, printing, reference resolution, escaping.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace pomex::web {

// A parsed absolute or relative URL. Path, query and fragment keep their escaped (wire) form.
struct URL {
  std::string scheme;     // lower case; empty for a relative reference
  std::string user_info;  // escaped "user" or "user:password", without the "@"
  bool has_user_info = false;
  bool has_authority = false;  // "//" was present
  std::string host;            // without brackets for IPv6
  std::string port;            // digits, possibly empty
  std::string path;            // escaped
  std::string raw_query;       // without the "?"
  bool has_query = false;
  std::string fragment;  // escaped, without the "#"
  bool has_fragment = false;

  // The host with its port, brackets around an IPv6 literal ("[::1]:8080").
  std::string HostPort() const;
  // The host as a site is named and compared: lower case, without a leading "www.".
  std::string SiteHost() const;
  // The explicit port, or the scheme's default ("80", "443"), or "".
  std::string EffectivePort() const;
  // The path (or "/") and the query, as sent in a request line.
  std::string RequestURI() const;
  std::string String() const;
  bool IsAbsolute() const { return !scheme.empty(); }
  // The query parsed into ordered, unescaped pairs (malformed pieces are skipped).
  std::vector<std::pair<std::string, std::string>> Query() const;
};

Result<URL> ParseURL(std::string_view text);

// Resolves ref against base (RFC 3986 section 5.2), as a Location header is resolved.
URL ResolveReference(const URL& base, const URL& ref);

// Escaping as Go's net/url does: QueryEscape for a query component (space as "+"),
// PathEscape for one path segment (space as "%20").
std::string QueryEscape(std::string_view s);
std::string PathEscape(std::string_view s);
Result<std::string> QueryUnescape(std::string_view s);
Result<std::string> PathUnescape(std::string_view s);

// The pairs encoded as a query string in the given order ("a=1&b=x+y").
std::string EncodeQuery(const std::vector<std::pair<std::string, std::string>>& pairs);

// Whether host equals domain or is a subdomain of it (case-insensitive, no port).
bool IsDomainOrSubdomain(std::string_view host, std::string_view domain);
// Whether both are one origin: the same scheme, host (case-insensitive) and effective port.
bool SameOrigin(const URL& a, const URL& b);

}  // namespace pomex::web
