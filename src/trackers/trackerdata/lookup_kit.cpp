/*
 * Gives the tracker lookups their common steps: build a request, send it under a size cap, decode
 * the answer and read loosely typed values from it. PostJSON and GetJSON both go through Send and
 * then readObject, which turns the outcome into an object, nullopt or an error. The value readers
 * take the pointer that Member returns, null included, and answer 0 or empty text instead of
 * failing, so lookups can chain them without checks. Nothing here keeps state between calls; the
 * client's state is only read.
 */
#include "trackers/trackerdata/lookup_kit.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "base/format.h"
#include "base/json_parse_error.h"
#include "base/strings.h"
#include "web/url.h"

namespace pomex::trackers::trackerdata {

std::string Mask(std::string_view text, const std::vector<std::string>& secrets) {
  std::string out(text);
  for (const std::string& s : secrets) {
    // An empty secret, such as a key that is not set, is skipped because it names no text to hide.
    if (!s.empty()) out = strings::ReplaceAll(out, s, "[REDACTED]");
  }
  return out;
}

namespace {
// The masked text, keeping the cancellation and time-out sentinels the callers test for.
Error maskedError(const Error& err, const std::vector<std::string>& secrets) {
  std::string text = Mask(err.Message(), secrets);
  // The original error is not wrapped, as its message still holds the secrets. Only the matching
  // sentinels are carried over, so callers can test for those two and for no other cause.
  std::vector<Error> keep;
  for (const Error& sentinel : {ErrCanceled, ErrDeadlineExceeded}) {
    if (errors::Is(err, sentinel)) keep.push_back(sentinel);
  }
  return errors::Wrapped(text, keep);
}
}  // namespace

pomex::Result<httpclient::Response> Send(const Context& ctx, const httpclient::Client& http, httpclient::Request req,
                                         int64_t cap, const std::vector<std::string>& secrets) {
  // The extra byte tells a full answer from one that is too long: with a cap of 100, a body of 100
  // bytes passes and one of 101 fails.
  req.max_body_bytes = cap + 1;
  auto resp = http.Do(ctx, req);
  if (!resp) return Unexpected(maskedError(resp.error(), secrets));
  if (resp->body_truncated || static_cast<int64_t>(resp->body.size()) > cap) {
    return Unexpected(Errorf("response exceeds %d bytes", cap));
  }
  return resp;
}

// 0 stands for missing, unreadable and out of range alike, so a caller cannot tell these from a
// real 0.
int64_t IntValue(const djson* v) {
  if (v == nullptr) return 0;
  if (v->is_string()) {
    std::string s = v->get<std::string>();
    if (strings::HasPrefix(s, "tt")) s = s.substr(2);
    std::string_view t = strings::TrimSpace(s);
    int64_t n = 0;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
    // The whole text must be a number: "tt0133093" gives 133093, while "12a", an empty text and a
    // value too big for int64_t give 0.
    if (t.empty() || ec != std::errc() || p != t.data() + t.size()) return 0;
    return n;
  }
  if (v->is_number_integer()) return v->get<int64_t>();
  if (v->is_number_unsigned()) {
    auto u = v->get<uint64_t>();
    return u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ? 0 : static_cast<int64_t>(u);
  }
  if (v->is_number_float()) {
    // Drops the fraction toward zero: 7.9 gives 7 and -7.9 gives -7.
    double d = std::trunc(v->get<double>());
    // The limits are -2^63, which still fits, and 2^63, which does not. Casting a value outside
    // them, or NaN, would be undefined behaviour.
    if (!std::isfinite(d) || d < -9.2233720368547758e18 || d >= 9.2233720368547758e18) return 0;
    return static_cast<int64_t>(d);
  }
  return 0;
}

// Null, objects and arrays give empty text. Only strings are trimmed.
std::string StringValue(const djson* v) {
  if (v == nullptr) return "";
  if (v->is_string()) return std::string(strings::TrimSpace(v->get<std::string>()));
  if (v->is_boolean()) return v->get<bool>() ? "true" : "false";
  if (v->is_number_integer()) return std::to_string(v->get<int64_t>());
  if (v->is_number_unsigned()) return std::to_string(v->get<uint64_t>());
  if (v->is_number_float()) {
    char buf[64];
    // Fixed form without a precision writes the shortest digits that read back the same, with no
    // exponent: 7.0 gives "7". A number such as 1e100 does not fit in the buffer and gives empty
    // text.
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v->get<double>(), std::chars_format::fixed);
    return ec == std::errc() ? std::string(buf, p) : std::string();
  }
  return "";
}

// Trims and lowers before cutting "tt", so " TT0133093 " gives 133093, where IntValue alone would
// give 0. Going through text also means that a fraction such as 7.9 gives 0 here, not 7.
int64_t IMDBFromAny(const djson* v) {
  std::string s = strings::ToLower(strings::TrimSpace(StringValue(v)));
  if (strings::HasPrefix(s, "tt")) s = s.substr(2);
  djson text = s;
  return IntValue(&text);
}

// The pointer leads into obj, so it must not be used after obj is gone or changed. A key whose
// value is null gives a pointer to that null, not nullptr.
const djson* Member(const djson& obj, std::string_view key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(std::string(key));
  return it == obj.end() ? nullptr : &*it;
}

int64_t NestedInt(const djson& obj, std::string_view key, std::string_view member) {
  const djson* inner = Member(obj, key);
  if (inner == nullptr || !inner->is_object()) return 0;
  return IntValue(Member(*inner, member));
}

// Also lowers the whole name: "Show.S01/File.MKV" gives "show.s01/file", and "a.b.mkv" gives
// "a.b".
std::string TrimExt(std::string_view name) {
  std::string_view n = strings::TrimSpace(name);
  size_t slash = n.find_last_of("/\\");
  size_t dot = n.rfind('.');
  std::string lowered = strings::ToLower(n);
  // A dot before the last slash belongs to a folder, so "Show.S01/File" keeps its full name.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return lowered;
  std::string ext = strings::ToLower(n.substr(dot));
  // Cuts by the lowered ending and not by the dot's offset, which holds even if lowering changed
  // the number of bytes before it.
  if (strings::HasSuffix(lowered, ext)) lowered.resize(lowered.size() - ext.size());
  return lowered;
}

// The result points into cfg and lives no longer than it does; nullptr means no record matches.
const config::TrackerConfig* TrackerCfg(const config::Config& cfg, std::string_view id) {
  const auto& m = cfg.Trackers.Trackers;
  if (auto it = m.find(std::string(id)); it != m.end()) return &it->second;
  for (const auto& [k, v] : m) {
    if (strings::EqualFold(k, id)) return &v;
  }
  return nullptr;
}

CleanedDescription Clean2(const std::function<CleanedDescription(std::string_view, std::string_view)>& f,
                          std::string_view text, std::string_view arg) {
  if (f) return f(text, arg);
  return CleanedDescription{std::string(strings::TrimSpace(text)), {}, {}};
}
CleanedDescription CleanFor(const Client::Impl& c, std::string_view tracker, std::string_view text,
                            std::string_view discType) {
  auto it = c.cleaners.sites.find(tracker);
  // nullptr becomes an empty function, which Clean2 takes as "no cleaner".
  return Clean2(it == c.cleaners.sites.end() ? nullptr : it->second, text, discType);
}

bool IsFolderOrDisc(const api::PreparedMetadata& meta) {
  // An empty file list also counts as a folder, since its size is not 1.
  return !strings::TrimSpace(meta.DiscType).empty() || meta.FileList.size() != 1;
}

std::string Trimmed(std::string_view s) { return std::string(strings::TrimSpace(s)); }

namespace {
// The answer's JSON object, nullopt for a refusing status; a decoding failure is "<failure>: ..."
// with the secrets masked.
pomex::Result<std::optional<djson>> readObject(const httpclient::Response& resp, const std::string& failure,
                                               const std::vector<std::string>& secrets) {
  // The status is judged before the body is parsed, so an HTML error page gives nullopt and not a
  // decoding error.
  if (resp.status < 200 || resp.status > 299) return std::optional<djson>();
  try {
    djson out = djson::parse(resp.body);
    // Thrown so that valid JSON of another kind, such as a list, ends in the same error path as
    // broken JSON.
    if (!out.is_object()) throw std::runtime_error("answer is not an object");
    return std::optional<djson>(std::move(out));
  } catch (const std::exception& e) {
    return Unexpected(Errorf("%s: %w", failure, errors::New(Mask(pomex::json::ParseErrorText(e), secrets))));
  }
}
}  // namespace

pomex::Result<std::optional<djson>> PostJSON(const Client::Impl& c, const Context& ctx, std::string_view label,
                                             const std::string& url, const djson& body,
                                             const std::vector<std::string>& secrets) {
  std::string encoded;
  try {
    // dump throws when a string in the body is not valid UTF-8.
    encoded = body.dump();
  } catch (const std::exception& e) {
    return Unexpected(Errorf("trackerdata: %s encode request: %w", label, errors::New(e.what())));
  }
  auto resp = Send(ctx, *c.http, httpclient::Request::Post(url, encoded, "application/json"),
                   kMaxTrackerAPIResponseBytes, secrets);
  if (!resp) return Unexpected(Errorf("trackerdata: %s request: %w", label, resp.error()));
  return readObject(*resp, Sprintf("trackerdata: %s decode", label), secrets);
}

std::string WithQuery(const std::string& url, const std::vector<std::pair<std::string, std::string>>& q) {
  auto u = web::ParseURL(url);
  std::vector<std::pair<std::string, std::string>> sorted = q;
  // Pairs are sorted by key, then by value, and repeated keys stay: {b,2}, {a,1} gives "a=1&b=2".
  std::sort(sorted.begin(), sorted.end());
  std::string query;
  for (const auto& [k, v] : sorted) {
    if (!query.empty()) query += "&";
    query += web::QueryEscape(k) + "=" + web::QueryEscape(v);
  }
  if (!u) return url + "?" + query;
  // Replaces a query already in url; it does not add to it.
  u->raw_query = query;
  u->has_query = true;
  return u->String();
}

pomex::Result<std::optional<djson>> GetJSON(const Client::Impl& c, const Context& ctx, const std::string& url,
                                            const std::vector<std::pair<std::string, std::string>>& query,
                                            const std::map<std::string, std::string>& headers,
                                            const std::vector<std::string>& secrets) {
  // The query becomes part of the URL, which an error may quote, so a key passed in query must
  // also be listed in secrets.
  httpclient::Request req = httpclient::Request::Get(WithQuery(url, query));
  for (const auto& [k, v] : headers) req.headers.Set(k, v);
  auto resp = Send(ctx, *c.http, req, kMaxTrackerAPIResponseBytes, secrets);
  if (!resp) return Unexpected(Errorf("trackerdata: request: %w", resp.error()));
  return readObject(*resp, "trackerdata: decode", {});
}

}  // namespace pomex::trackers::trackerdata
