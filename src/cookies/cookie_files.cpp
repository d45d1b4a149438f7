#include "cookies/cookie_files.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fstream>
#include <nlohmann/json.hpp>

#include "base/files.h"
#include "base/format.h"
#include "base/json.h"
#include "base/strings.h"
#include "redaction/redaction.h"

namespace pomex::cookies {
namespace {

constexpr std::string_view kHttpOnlyPrefix = "#HttpOnly_";
constexpr size_t kNetscapeFieldCount = 7;
constexpr size_t kMaxDroppedCarriageReturns = 2;

std::string NormalizeDomain(std::string_view domain) {
  std::string d = strings::ToLower(strings::TrimSpace(domain));
  if (!d.empty() && d.front() == '.') d.erase(0, 1);
  return d;
}

// A value's text as Go's %v prints a decoded JSON value.
std::string PlainText(const json::Value& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
  if (v.is_null()) return "<nil>";
  if (v.is_number()) return FormatFloat(v.get<double>(), 'g', -1, 64);
  if (v.is_array()) {
    std::string out = "[";
    bool first = true;
    for (const auto& e : v) {
      if (!first) out += " ";
      first = false;
      out += PlainText(e);
    }
    return out + "]";
  }
  std::string out = "map[";
  bool first = true;
  std::map<std::string, const json::Value*> sorted;
  for (const auto& [k, e] : v.items()) sorted[k] = &e;
  for (const auto& [k, e] : sorted) {
    if (!first) out += " ";
    first = false;
    out += k + ":" + PlainText(*e);
  }
  return out + "]";
}

}  // namespace

Result<std::vector<web::Cookie>> LoadNetscapeCookies(const std::string& path, std::string_view domain_filter,
                                                     std::set<std::string>* left_out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return Unexpected(Errorf("open Netscape cookie file: %w", files::MakePathError("open", path, errno)));
  }
  const std::string filter = NormalizeDomain(domain_filter);
  std::vector<web::Cookie> cookies;
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() >= kMaxNetscapeLineBytes) {
      return Unexpected(Errorf("scan Netscape cookie file: %w", errors::New("bufio.Scanner: token too long")));
    }
    // A file passed through two CRLF conversions ends its lines with two carriage returns.
    for (size_t i = 0; i < kMaxDroppedCarriageReturns && !line.empty() && line.back() == '\r'; ++i) line.pop_back();
    std::string_view trimmed = strings::TrimSpace(line);
    if (trimmed.empty()) continue;
    std::string_view body = line;
    if (strings::HasPrefix(trimmed, kHttpOnlyPrefix)) {
      body = trimmed.substr(kHttpOnlyPrefix.size());
    } else if (trimmed.front() == '#') {
      continue;
    }
    std::vector<std::string> fields = strings::Split(body, "\t");
    if (fields.size() < kNetscapeFieldCount) continue;
    const std::string domain = NormalizeDomain(fields[0]);
    if (domain.empty()) continue;
    if (!filter.empty() && !web::CookieDomainBelongsToHost(domain, filter)) {
      if (left_out != nullptr) left_out->insert(domain);
      continue;
    }
    std::string name(strings::TrimSpace(fields[5]));
    std::string value = strings::Join(std::vector<std::string>(fields.begin() + 6, fields.end()), "\t");
    if (name.empty() || strings::TrimSpace(value).empty()) continue;
    web::Cookie c;
    c.domain = "." + domain;
    c.path = std::string(strings::TrimSpace(fields[2]));
    if (c.path.empty()) c.path = "/";
    c.secure = strings::EqualFold(strings::TrimSpace(fields[3]), "TRUE");
    c.name = std::move(name);
    c.value = std::move(value);
    cookies.push_back(std::move(c));
  }
  if (in.bad()) {
    return Unexpected(Errorf("scan Netscape cookie file: %w", files::MakePathError("read", path, EIO)));
  }
  if (cookies.empty()) return Unexpected(errors::New("no valid cookies found"));
  return cookies;
}

Result<std::map<std::string, std::string>> LoadJSONCookieMap(const std::string& path) {
  auto content = files::ReadFile(path, kMaxJSONCookieFileBytes);
  if (!content) return Unexpected(Errorf("read JSON cookie file: %w", content.error()));
  auto parsed = json::Parse(*content, {.float_numbers = true});
  if (!parsed) {
    return Unexpected(Errorf("read JSON cookie file: unmarshal: %s", redaction::RedactValue(parsed.error().Message())));
  }
  if (!parsed->is_object() && !parsed->is_null()) {
    Error err =
        Errorf("json: cannot unmarshal %s into Go value of type map[string]interface {}", json::KindName(*parsed));
    return Unexpected(Errorf("read JSON cookie file: unmarshal: %s", redaction::RedactValue(err.Message())));
  }
  std::map<std::string, std::string> out;
  if (parsed->is_object()) {
    for (const auto& [raw_name, v] : parsed->items()) {
      std::string name(strings::TrimSpace(raw_name));
      if (name.empty()) continue;
      std::string value;
      if (v.is_string()) {
        value = std::string(strings::TrimSpace(v.get<std::string>()));
      } else if (v.is_object() && v.contains("value")) {
        value = std::string(strings::TrimSpace(PlainText(v.at("value"))));
      } else {
        continue;
      }
      if (!value.empty()) out[name] = std::move(value);
    }
  }
  if (out.empty()) return Unexpected(errors::New("cookie file has no entries"));
  return out;
}

}  // namespace pomex::cookies
