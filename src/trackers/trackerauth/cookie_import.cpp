/*
 * Turns the text of a cookie export into a map of names to values for one site. ParseCookieContent
 * checks the size, then hands the text to parseJSON or parseNetscape. In both, entries that name a
 * domain pass the SiteFilter before addCookieValue stores them, so cookies of other sites can't
 * clash with the site's own. The filter also collects the rejected domains, which nothingOfTheSite
 * uses to explain an empty result. One repeated name refuses the whole import.
 */
#include "trackers/trackerauth/cookie_import.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <set>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/format.h"
#include "base/json_parse_error.h"
#include "base/strings.h"
#include "trackers/trackerauth/service.h"
#include "web/cookiejar.h"

namespace pomex::trackerauth {

namespace {
using njson = nlohmann::json;

const Error kErrImportContentRequired = errors::New("tracker auth: cookie file content is required");
const Error kErrNoEntries = errors::New("tracker auth: cookie content has no entries");

Error duplicateName(std::string_view name) { return Errorf("tracker auth: duplicate cookie name %q", name); }

// The name is trimmed but the value is kept as it stands, since blanks may belong to it. An empty
// name or value is skipped before the duplicate check, so an empty "a" followed by a filled "a" is
// accepted. The explicit check is needed because emplace would silently keep the first value.
Status addCookieValue(ParsedCookies& out, std::string_view rawName, std::string value) {
  std::string name(strings::TrimSpace(rawName));
  if (name.empty() || value.empty()) return OkStatus();
  if (out.contains(name)) return Unexpected(duplicateName(name));
  out.emplace(std::move(name), std::move(value));
  return OkStatus();
}

bool hasJSONExtension(std::string_view fileName) {
  std::string_view name = strings::TrimSpace(fileName);
  size_t slash = name.find_last_of("/\\");
  size_t dot = name.rfind('.');
  // A dot before the last slash belongs to a directory: "x.json/cookies" has its dot at 1 and its
  // slash at 6, so it has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return false;
  return strings::EqualFold(name.substr(dot), ".json");
}

// The one filter of cookies brought in: a cookie whose entry names a domain is kept only for the
// site it belongs to; the domains of the others are told.
struct SiteFilter {
  std::string_view host;
  std::set<std::string>* leftOut;
  // Not a pure test: a refused domain is also recorded, lower-cased and without one leading dot,
  // so ".Y.net" and "y.net" are reported once.
  bool keeps(std::string_view domain) const {
    if (web::CookieDomainBelongsToHost(domain, host)) return true;
    std::string d = strings::ToLower(strings::TrimSpace(domain));
    if (!d.empty() && d.front() == '.') d.erase(0, 1);
    if (leftOut != nullptr && !d.empty()) leftOut->insert(std::move(d));
    return false;
  }
};

// An import that kept nothing for the site says whose cookies it held instead.
Error nothingOfTheSite(const SiteFilter& site) {
  if (site.leftOut == nullptr || site.leftOut->empty()) return kErrNoEntries;
  // The set is ordered, so the sites come out sorted, whatever their order in the file.
  const std::string sites = strings::Join(std::vector<std::string>(site.leftOut->begin(), site.leftOut->end()), ", ");
  if (strings::TrimSpace(site.host).empty()) {
    return Errorf("tracker auth: cookie content names the sites %s, and the tracker has no site address to keep "
                  "cookies for",
                  sites);
  }
  return Errorf("tracker auth: cookie content has no cookies of %s: it holds those of %s", site.host, sites);
}

Result<ParsedCookies> parseNetscape(std::string_view content, const SiteFilter& site) {
  ParsedCookies out;
  size_t start = 0;
  // The "<=" together with the jump to size + 1 reads a last line that has no newline and still
  // ends. For "a\n" the starts are 0, 2 and 3: the empty line at 2 is skipped, and 3 stops the
  // loop.
  while (start <= content.size()) {
    size_t nl = content.find('\n', start);
    std::string_view line = content.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    start = nl == std::string_view::npos ? content.size() + 1 : nl + 1;
    // Values aren't trimmed, so a carriage return left here would become part of the last field.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string_view trimmed = strings::TrimSpace(line);
    if (trimmed.empty()) continue;
    constexpr std::string_view kHTTPOnly = "#HttpOnly_";
    // This has to come before the '#' test, or these cookies would be dropped as comments. "#
    // HttpOnly_" with a blank doesn't match and stays a comment.
    if (strings::HasPrefix(trimmed, kHTTPOnly)) {
      line = line.substr(line.find(kHTTPOnly) + kHTTPOnly.size());
    } else if (trimmed.front() == '#') {
      continue;
    }
    // Splits the untrimmed line, so that blanks at the end of a value survive.
    std::vector<std::string> fields = strings::Split(line, "\t");
    if (fields.size() < 7) continue;
    std::string value = fields[6];
    // A value may hold tabs itself: "1\t2\t3" arrives as fields 6, 7 and 8 and is joined again.
    for (size_t i = 7; i < fields.size(); ++i) value += "\t" + fields[i];
    if (!site.keeps(fields[0])) continue;
    POMEX_RETURN_IF_ERROR(addCookieValue(out, fields[5], std::move(value)));
  }
  if (out.empty()) return Unexpected(nothingOfTheSite(site));
  return out;
}

// Finds the repeated names a decoder would resolve silently by keeping the last value.
class duplicateScan : public nlohmann::json_sax<njson> {
 public:
  Error found;
  bool null() override { return scalar(); }
  bool boolean(bool) override { return scalar(); }
  bool number_integer(number_integer_t) override { return scalar(); }
  bool number_unsigned(number_unsigned_t) override { return scalar(); }
  bool number_float(number_float_t, const string_t&) override { return scalar(); }
  bool string(string_t&) override { return scalar(); }
  bool binary(binary_t&) override { return scalar(); }
  bool start_object(std::size_t) override {
    enter(true);
    return true;
  }
  bool key(string_t& k) override {
    frame& f = frames_.back();
    // Trimmed as addCookieValue trims, so "a" and " a" count as the same name.
    std::string trimmed(strings::TrimSpace(k));
    f.pendingKey = trimmed;
    if (f.tracked.empty()) return true;
    if (f.tracked == "*") {
      if (!trimmed.empty() && !f.keys.insert(trimmed).second) return fail(trimmed);
      return true;
    }
    // Cookie objects: each tracked key at most once.
    if (f.tracked.find("|" + trimmed + "|") != std::string::npos && !f.keys.insert(trimmed).second)
      return fail(trimmed);
    return true;
  }
  bool end_object() override {
    frames_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override {
    enter(false);
    return true;
  }
  bool end_array() override {
    frames_.pop_back();
    return true;
  }
  // Leaves found empty, so parseJSON goes on to its second parse, which reports the syntax error.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  struct frame {
    bool object = false;
    std::string tracked;  // "*": every key; "|name|value|": those keys; "": none
    std::set<std::string> keys;
    std::string pendingKey;
  };
  bool scalar() { return true; }
  bool fail(const std::string& name) {
    found = duplicateName(name);
    return false;
  }
  void enter(bool object) {
    frame f;
    f.object = object;
    // Depth is taken before the push. At 0 the keys are cookie names; at 1 the object describes
    // one cookie, whose name is the outer key or, in a list, its own "name" field. Deeper objects
    // are not tracked.
    const size_t depth = frames_.size();
    if (object) {
      if (depth == 0) {
        f.tracked = "*";
      } else if (depth == 1 && frames_[0].object) {
        f.tracked = "|value|";
      } else if (depth == 1 && !frames_[0].object) {
        f.tracked = "|name|value|";
      }
    }
    frames_.push_back(std::move(f));
  }
  std::vector<frame> frames_;
};

Result<std::string> jsonText(const njson& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_boolean()) return std::string(v.get<bool>() ? "true" : "false");
  if (v.is_number()) return FormatJSONNumber(v.get<double>());
  return v.dump();
}

// An entry that names its domain is kept only for its site; one that names none is the site's.
bool entryKept(const njson& entry, const SiteFilter& site) {
  auto domain = entry.find("domain");
  if (domain == entry.end() || !domain->is_string() || strings::TrimSpace(domain->get<std::string>()).empty()) return true;
  return site.keeps(domain->get<std::string>());
}

Result<ParsedCookies> parseJSON(std::string_view text, const SiteFilter& site) {
  duplicateScan scan;
  // The scan runs first because the parsed document no longer shows repeated names. A repeat found
  // before a syntax error is therefore the one reported.
  bool ok = njson::sax_parse(text.begin(), text.end(), &scan, njson::input_format_t::json, true);
  if (!scan.found.IsNil()) return Unexpected(scan.found);
  njson doc;
  try {
    doc = njson::parse(text.begin(), text.end());
  } catch (const njson::exception& e) {
    // The library's own message can quote the input it last read, which may be a cookie value, so
    // the text is built by ParseErrorText instead.
    return Unexpected(Errorf("tracker auth: parse JSON cookies: %w", errors::New(pomex::json::ParseErrorText(e))));
  }
  (void)ok;
  ParsedCookies out;
  if (doc.is_object()) {
    for (const auto& [key, value] : doc.items()) {
      if (strings::TrimSpace(key).empty() || value.is_null()) continue;
      // Directly under a name only a string or an object counts: {"c":5} is skipped without an
      // error, while {"c":{"value":5}} gives "5".
      if (value.is_string()) {
        POMEX_RETURN_IF_ERROR(addCookieValue(out, key, value.get<std::string>()));
      } else if (value.is_object()) {
        auto it = value.find("value");
        if (it == value.end() || it->is_null()) continue;
        if (!entryKept(value, site)) continue;
        POMEX_ASSIGN_OR_RETURN(std::string v, jsonText(*it));
        POMEX_RETURN_IF_ERROR(addCookieValue(out, key, std::move(v)));
      }
    }
  } else if (doc.is_array()) {
    for (const njson& entry : doc) {
      // Lists are stricter than objects: a malformed entry refuses the whole import, even one of
      // another site, because the filter runs later.
      if (!entry.is_object()) return Unexpected(errors::New("tracker auth: JSON cookie array entries must be objects"));
      auto name = entry.find("name");
      auto value = entry.find("value");
      if (name == entry.end() || name->is_null() || value == entry.end() || value->is_null()) {
        return Unexpected(errors::New("tracker auth: JSON cookie array entries require name and value"));
      }
      POMEX_ASSIGN_OR_RETURN(std::string n, jsonText(*name));
      POMEX_ASSIGN_OR_RETURN(std::string v, jsonText(*value));
      if (!entryKept(entry, site)) continue;
      POMEX_RETURN_IF_ERROR(addCookieValue(out, n, std::move(v)));
    }
  } else {
    return Unexpected(errors::New("tracker auth: JSON cookie content must be an object or array"));
  }
  if (out.empty()) return Unexpected(nothingOfTheSite(site));
  return out;
}
}  // namespace

// Takes the shortest digits and the decimal exponent from the scientific form, then places the
// point itself. v must be finite, as JSON numbers are, because the code relies on finding an 'e'.
std::string FormatJSONNumber(double v) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string sci(buf, res.ptr);  // "-1.2345e+06": shortest digits that read back alike
  bool negative = !sci.empty() && sci[0] == '-';
  if (negative) sci.erase(0, 1);
  size_t e = sci.find('e');
  std::string digits = sci.substr(0, e);
  int exp = std::atoi(sci.c_str() + e + 1);
  digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
  std::string out;
  // 1234567 has exponent 6 and becomes "1.234567e+06", while 123456 has exponent 5 and stays
  // plain.
  if (exp < -4 || exp >= 6) {
    out = digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    out += exp < 0 ? "e-" : "e+";
    out += Sprintf("%02d", exp < 0 ? -exp : exp);
  } else if (exp < 0) {
    // 0.0001 has the digit "1" and exponent -4, so three zeros go between the point and the digit.
    out = "0." + std::string(static_cast<size_t>(-exp - 1), '0') + digits;
  } else {
    size_t intDigits = static_cast<size_t>(exp) + 1;
    // 100 has the digit "1" and exponent 2, so it needs three whole digits and gets two zeros. 2.5
    // has the digits "25" and exponent 0, so the point goes after the first.
    if (digits.size() <= intDigits) {
      out = digits + std::string(intDigits - digits.size(), '0');
    } else {
      out = digits.substr(0, intDigits) + "." + digits.substr(intDigits);
    }
  }
  return negative ? "-" + out : out;
}

Result<ParsedCookies> ParseCookieContent(std::string_view fileName, std::string_view content, std::string_view siteHost,
                                         std::set<std::string>* leftOut) {
  // Counts the raw bytes, before trimming; content of exactly the limit is accepted.
  if (static_cast<int64_t>(content.size()) > kMaxCookieImportBytes) {
    return Unexpected(Errorf("tracker auth: cookie file content exceeds %d byte limit", kMaxCookieImportBytes));
  }
  std::string_view trimmed = strings::TrimSpace(content);
  if (trimmed.empty()) return Unexpected(kErrImportContentRequired);
  std::set<std::string> ignored;
  // Without a caller's set the domains still go to a local one, because the error for an empty
  // result is built from them. A caller's set is only added to, so it should start empty.
  const SiteFilter site{siteHost, leftOut != nullptr ? leftOut : &ignored};
  // A leading bracket or a .json name is enough on its own. Netscape text is passed untrimmed,
  // because trimming could cut the end of the last value.
  if (hasJSONExtension(fileName) || trimmed.front() == '{' || trimmed.front() == '[') return parseJSON(trimmed, site);
  return parseNetscape(content, site);
}

}  // namespace pomex::trackerauth
