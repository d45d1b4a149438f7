/*
 * Splits URL text into parts, puts it together again, resolves references and converts to and from
 * percent escapes. ParseURL stores path, query and fragment as written; String and RequestURI
 * escape only the bytes that may not go out raw, and Query unescapes pairs on demand.
 * ResolveReference works on two parsed URLs and leans on MergePaths and RemoveDotSegments for the
 * path. Parsing and unescaping report bad input through Result, the other functions cannot fail.
 * There is no shared state, so calls may come in any order.
 */
#include "web/url.h"

#include <algorithm>
#include <cctype>

#include "base/hex.h"

namespace pomex::web {
namespace {

// tolower is undefined for negative values, and a plain char above 0x7f may be negative, hence the
// cast.
char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

std::string AsciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = Lower(c);
  return out;
}

bool IsUnreserved(unsigned char c) {
  return std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~';
}

// Gives -1 for anything but a hex digit, which Unescape uses as its validity test.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void AppendEscaped(std::string& out, unsigned char c) {
  out += '%';
  hex::AppendByte(out, c, true);
}

// One bad escape fails the whole string; nothing partly decoded is returned. Only query text reads
// + as a space, in a path it is an ordinary character.
Result<std::string> Unescape(std::string_view s, bool plus_is_space) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '%') {
      // The length test comes first so that the two digits are read only when they exist. In
      // "trail%4" the % is at 5 of 7 bytes, 5 + 2 >= 7, and the error quotes "%4".
      if (i + 2 >= s.size() || HexValue(s[i + 1]) < 0 || HexValue(s[i + 2]) < 0) {
        std::string_view bad = s.substr(i, std::min<size_t>(3, s.size() - i));
        return Unexpected(errors::New("invalid URL escape \"" + std::string(bad) + "\""));
      }
      // For %2F this is 2 * 16 + 15 = 47, the slash.
      out += static_cast<char>(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2]));
      i += 2;
    } else if (c == '+' && plus_is_space) {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

// Escapes the bytes a server would reject raw (controls, space, non-ASCII, a few delimiters)
// in a component that is otherwise kept as written.
std::string EscapeUnsafe(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    // The % sign is not in this list, so escapes already present survive: "a%20b c" becomes
    // "a%20b%20c", not "a%2520b%20c".
    if (c <= 0x20 || c >= 0x7f || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' ||
        c == '`' || c == '{' || c == '|' || c == '}') {
      AppendEscaped(out, c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

bool ValidScheme(std::string_view s) {
  if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
  return std::all_of(s.begin(), s.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '+' || c == '-' || c == '.';
  });
}

// RFC 3986 section 5.2.4.
std::string RemoveDotSegments(std::string_view path) {
  // Input is eaten from the front while out collects finished segments. "/b/c/../g" moves "/b" and
  // "/c" over, then "/../" leaves "/g" in the input and cuts out back to "/b", giving "/b/g".
  std::string in(path);
  std::string out;
  while (!in.empty()) {
    if (in.starts_with("../")) {
      in.erase(0, 3);
    } else if (in.starts_with("./")) {
      in.erase(0, 2);
    } else if (in.starts_with("/./")) {
      // Two characters, not three: the second slash stays to open the next segment.
      in.erase(0, 2);
    } else if (in == "/.") {
      in = "/";
    } else if (in.starts_with("/../") || in == "/..") {
      in = in == "/.." ? "/" : in.substr(3);
      size_t cut = out.rfind('/');
      // With nothing left to cut, out stays empty, so ".." cannot climb above the root: "/../g"
      // gives "/g".
      out.erase(cut == std::string::npos ? 0 : cut);
    } else if (in == "." || in == "..") {
      in.clear();
    } else {
      // Skips the slash that opens the segment, otherwise the search would stop at it and move
      // nothing.
      size_t start = in[0] == '/' ? 1 : 0;
      size_t next = in.find('/', start);
      if (next == std::string::npos) next = in.size();
      out += in.substr(0, next);
      in.erase(0, next);
    }
  }
  return out;
}

std::string MergePaths(const URL& base, const std::string& ref_path) {
  if (base.has_authority && base.path.empty()) return "/" + ref_path;
  size_t cut = base.path.rfind('/');
  if (cut == std::string::npos) return ref_path;
  return base.path.substr(0, cut + 1) + ref_path;
}

}  // namespace

// host is stored without brackets, so a colon in it marks an IPv6 literal; without the brackets
// its last group would read as a port.
std::string URL::HostPort() const {
  std::string out = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  if (!port.empty()) out += ":" + port;
  return out;
}

std::string URL::SiteHost() const {
  std::string h;
  h.reserve(host.size());
  for (char c : host) h.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  // The dot is part of the match, so "wwwhost.example" stays whole.
  if (h.rfind("www.", 0) == 0) h.erase(0, 4);
  return h;
}

std::string URL::EffectivePort() const {
  if (!port.empty()) return port;
  if (scheme == "http") return "80";
  if (scheme == "https") return "443";
  return "";
}

// Fragment and user info are left out, as they are not part of a request target.
std::string URL::RequestURI() const {
  std::string out = path.empty() ? "/" : EscapeUnsafe(path);
  if (has_query) out += "?" + EscapeUnsafe(raw_query);
  return out;
}

std::string URL::String() const {
  std::string out;
  if (!scheme.empty()) out += scheme + ":";
  if (has_authority || !host.empty()) {
    out += "//";
    if (has_user_info) out += user_info + "@";
    out += HostPort();
    // Keeps a path set without a leading slash from running into the host or port.
    if (!path.empty() && path[0] != '/') out += '/';
  }
  out += EscapeUnsafe(path);
  if (has_query) out += "?" + EscapeUnsafe(raw_query);
  if (has_fragment) out += "#" + EscapeUnsafe(fragment);
  return out;
}

// Pieces are split at & and = before unescaping, so %26 or %3D inside a value does not split it.
std::vector<std::pair<std::string, std::string>> URL::Query() const {
  std::vector<std::pair<std::string, std::string>> out;
  std::string_view rest = raw_query;
  while (!rest.empty()) {
    size_t amp = rest.find('&');
    std::string_view piece = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
    if (piece.empty()) continue;
    size_t eq = piece.find('=');
    // Without "=" eq is npos and substr takes the whole piece as the key: "flag" gives an empty
    // value.
    auto key = QueryUnescape(piece.substr(0, eq));
    auto value = QueryUnescape(eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1));
    if (!key || !value) continue;
    out.emplace_back(std::move(*key), std::move(*value));
  }
  return out;
}

// Peels parts off in a fixed order: fragment, scheme, query, authority, and what remains is the
// path. Each cut removes text whose delimiters could mislead the next one.
Result<URL> ParseURL(std::string_view text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) return Unexpected(errors::New("invalid control character in URL"));
  }
  URL u;
  std::string_view rest = text;
  if (size_t hash = rest.find('#'); hash != std::string_view::npos) {
    u.fragment = std::string(rest.substr(hash + 1));
    u.has_fragment = true;
    rest = rest.substr(0, hash);
  }
  if (size_t colon = rest.find(':'); colon != std::string_view::npos) {
    std::string_view scheme = rest.substr(0, colon);
    size_t slash = rest.find('/');
    // A colon ends a scheme only before the first slash, so "/a:b" stays a path.
    if (ValidScheme(scheme) && (slash == std::string_view::npos || slash > colon)) {
      u.scheme = AsciiLower(scheme);
      rest = rest.substr(colon + 1);
    } else if (slash == std::string_view::npos || slash > colon) {
      if (colon == 0) return Unexpected(errors::New("missing protocol scheme"));
      // A colon behind the "?" belongs to the query and is allowed, as in "x.php?t=1:2".
      if (rest.find('?') == std::string_view::npos || rest.find('?') > colon) {
        return Unexpected(errors::New("first path segment in URL cannot contain colon"));
      }
    }
  }
  if (size_t q = rest.find('?'); q != std::string_view::npos) {
    u.raw_query = std::string(rest.substr(q + 1));
    u.has_query = true;
    rest = rest.substr(0, q);
  }
  if (rest.starts_with("//")) {
    u.has_authority = true;
    rest = rest.substr(2);
    size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    // The last @ divides, so an @ inside the user info stays there.
    if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
      u.user_info = std::string(authority.substr(0, at));
      u.has_user_info = true;
      authority = authority.substr(at + 1);
    }
    std::string_view port;
    if (authority.starts_with("[")) {
      size_t close = authority.find(']');
      if (close == std::string_view::npos) return Unexpected(errors::New("missing ']' in host"));
      // For "[::1]:9000" close is 4, the host is "::1" and ":9000" is left for the port.
      u.host = std::string(authority.substr(1, close - 1));
      std::string_view after = authority.substr(close + 1);
      if (!after.empty()) {
        if (after[0] != ':') {
          return Unexpected(errors::New("invalid port \"" + std::string(after) + "\" after host"));
        }
        port = after.substr(1);
      }
    } else {
      size_t colon = authority.rfind(':');
      u.host = std::string(authority.substr(0, colon));
      if (colon != std::string_view::npos) port = authority.substr(colon + 1);
    }
    if (!std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); })) {
      return Unexpected(errors::New("invalid port \":" + std::string(port) + "\" after host"));
    }
    u.port = std::string(port);
    for (unsigned char c : u.host) {
      if (c == ' ' || c == '/' || c == '\\' || c == '?' || c == '#' || c == '@') {
        return Unexpected(errors::New("invalid character \"" + std::string(1, static_cast<char>(c)) +
                                      "\" in host name"));
      }
    }
  }
  u.path = std::string(rest);
  return u;
}

URL ResolveReference(const URL& base, const URL& ref) {
  URL out;
  if (!ref.scheme.empty()) {
    out = ref;
    out.path = RemoveDotSegments(ref.path);
    return out;
  }
  out.scheme = base.scheme;
  if (ref.has_authority) {
    out.has_authority = true;
    out.user_info = ref.user_info;
    out.has_user_info = ref.has_user_info;
    out.host = ref.host;
    out.port = ref.port;
    out.path = RemoveDotSegments(ref.path);
    out.raw_query = ref.raw_query;
    out.has_query = ref.has_query;
  } else {
    out.has_authority = base.has_authority;
    out.user_info = base.user_info;
    out.has_user_info = base.has_user_info;
    out.host = base.host;
    out.port = base.port;
    // Only a reference without a path can inherit the base query: "" keeps it, "?y" replaces it.
    // The base path is taken as it stands.
    if (ref.path.empty()) {
      out.path = base.path;
      out.raw_query = ref.has_query ? ref.raw_query : base.raw_query;
      out.has_query = ref.has_query || base.has_query;
    } else {
      out.path = RemoveDotSegments(ref.path[0] == '/' ? ref.path : MergePaths(base, ref.path));
      out.raw_query = ref.raw_query;
      out.has_query = ref.has_query;
    }
  }
  // The base fragment is never carried over, whatever the reference holds.
  out.fragment = ref.fragment;
  out.has_fragment = ref.has_fragment;
  return out;
}

std::string QueryEscape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    if (IsUnreserved(c)) {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      AppendEscaped(out, c);
    }
  }
  return out;
}

std::string PathEscape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    // A slash is not among these, so a value holding one remains a single segment: "b/c" gives
    // "b%2Fc".
    if (IsUnreserved(c) || c == '$' || c == '&' || c == '+' || c == ':' || c == '=' || c == '@') {
      out += static_cast<char>(c);
    } else {
      AppendEscaped(out, c);
    }
  }
  return out;
}

Result<std::string> QueryUnescape(std::string_view s) { return Unescape(s, true); }
Result<std::string> PathUnescape(std::string_view s) { return Unescape(s, false); }

std::string EncodeQuery(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string out;
  for (const auto& [key, value] : pairs) {
    // After the first pair out holds at least "=", so the separator is right even when a key is
    // empty.
    if (!out.empty()) out += '&';
    out += QueryEscape(key);
    out += '=';
    out += QueryEscape(value);
  }
  return out;
}

bool IsDomainOrSubdomain(std::string_view host, std::string_view domain) {
  std::string h = AsciiLower(host), d = AsciiLower(domain);
  if (h == d) return true;
  // An IP literal has no subdomains.
  if (h.find(':') != std::string::npos || d.empty()) return false;
  // The character before the suffix must be a dot. For "badexample.com" and "example.com" that is
  // index 14 - 11 - 1 = 2, a "d", so it fails; "api.example.com" has its dot at index 3.
  return h.size() > d.size() && h.ends_with(d) && h[h.size() - d.size() - 1] == '.';
}

bool SameOrigin(const URL& a, const URL& b) {
  return ToLower(a.scheme) == ToLower(b.scheme) && ToLower(a.host) == ToLower(b.host) &&
         a.EffectivePort() == b.EffectivePort();
}

}  // namespace pomex::web
