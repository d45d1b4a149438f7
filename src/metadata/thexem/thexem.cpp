/*
 * Sends GET requests to the mapping service and reads its loosely shaped JSON, turning an absolute
 * episode into a scene season and episode, or a title into a season. The public calls check ids,
 * build a URL and hand it to fetch, which applies the limits and turns failed answers into errors;
 * decodeObject then accepts only a JSON object. Numbers and names may sit in several containers,
 * so these are tried in a fixed order until one is usable. MatchSeasonByName builds on
 * GetSeasonNames and scores each name against the title.
 */
#include "metadata/thexem/thexem.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

#include "base/format.h"
#include "base/json.h"
#include "base/regex.h"
#include "base/strings.h"
#include "endpoints/endpoints.h"
#include "redaction/redaction.h"
#include "web/url.h"

namespace pomex::metadata::thexem {

// fetch wraps this for one case only, a 403 carrying the block page, so errors::Is can tell it
// from other failures.
const Error ErrUnavailable = errors::New("thexem: unavailable");

namespace {

constexpr std::string_view kUserAgent = "pomex";
// Links two functions: errorDetail returns this text for a block page and fetch compares against
// it, so both must go on using the same constant.
constexpr std::string_view kBlockPage = "Cloudflare block page";

struct DetailPatterns {
  // Removes an element together with its contents. The lazy .*? stops at the first closing tag, so
  // text between two scripts survives.
  Regexp scriptStyle = Regexp::MustCompile(R"((?is)<script[^>]*>.*?</script>|<style[^>]*>.*?</style>)");
  Regexp tag = Regexp::MustCompile(R"((?s)<[^>]+>)");
  Regexp ipv4 = Regexp::MustCompile(R"(\b(?:\d{1,3}\.){3}\d{1,3}\b)");
  // Needs at least two colons, so "12:30" stays as it is while "12:30:45" matches.
  Regexp ipv6 = Regexp::MustCompile(R"((?i)\b(?:[0-9a-f]{0,4}:){2,7}[0-9a-f]{0,4}(?:%\w+)?\b)");
};

// The patterns are compiled once, on first use; initialization of a local static is thread-safe,
// so concurrent calls can share them.
const DetailPatterns& detailPatterns() {
  static const DetailPatterns p;
  return p;
}

int64_t atoiOrZero(std::string_view text) {
  // std::from_chars does not accept a leading plus sign, so it is taken off first.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  int64_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  // The whole text must be one number that fits: "12a", an empty text and an overflowing value all
  // give 0.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return 0;
  return n;
}

// A loose JSON value as an integer: numbers truncated toward zero, decimal texts, else 0.
int64_t looseInt(const json::Value* v) {
  if (v == nullptr) return 0;
  if (v->is_number_integer()) return v->get<int64_t>();
  if (v->is_number_unsigned()) return static_cast<int64_t>(v->get<uint64_t>());
  if (v->is_number_float()) {
    double f = v->get<double>();
    // The limit lies just under 2^63 (about 9.22e18), beyond which the cast would be undefined.
    // Within it 4.9 becomes 4 and -4.9 becomes -4.
    if (!std::isfinite(f) || std::fabs(f) >= 9.2e18) return 0;
    return static_cast<int64_t>(std::trunc(f));
  }
  if (v->is_string()) return atoiOrZero(strings::TrimSpace(v->get_ref<const std::string&>()));
  return 0;
}

// Returns null for a missing key as well as for a non-object, which looseInt reads as 0, so
// lookups can be chained without checks.
const json::Value* member(const json::Value& obj, std::string_view key) {
  return obj.is_object() ? json::FindExact(obj, key) : nullptr;
}

// Succeeds only with a positive season and a positive episode, and writes out only then, so
// callers can try one container after another with the same variable.
bool numbersIn(const json::Value& obj, SceneNumber& out) {
  if (!obj.is_object()) return false;
  int64_t season = looseInt(member(obj, "season"));
  // Only 0 falls back to the scene_ field. Season and episode do so separately, so season 1 with
  // scene_episode 7 gives 1 and 7; a negative season is not replaced and fails the test below.
  if (season == 0) season = looseInt(member(obj, "scene_season"));
  int64_t episode = looseInt(member(obj, "episode"));
  if (episode == 0) episode = looseInt(member(obj, "scene_episode"));
  if (season > 0 && episode > 0) {
    out = {season, episode};
    return true;
  }
  // The scene numbers are what the request asks for, so they come first; the others count only if
  // scene has no positive pair. The scene_ fields are not consulted at this level.
  for (std::string_view nested : {"scene", "tvdb", "xem"}) {
    const json::Value* inner = member(obj, nested);
    if (inner == nullptr || !inner->is_object()) continue;
    season = looseInt(member(*inner, "season"));
    episode = looseInt(member(*inner, "episode"));
    if (season > 0 && episode > 0) {
      out = {season, episode};
      return true;
    }
  }
  return false;
}

// The text form of one season name in a names list.
std::string nameText(const json::Value& v) {
  if (v.is_string()) return std::string(strings::TrimSpace(v.get_ref<const std::string&>()));
  if (v.is_number()) return json::FormatNumber(v.get<double>());
  if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
  // Null, arrays and objects have no text form; namesIn drops the empty result.
  return "";
}

SeasonNames namesIn(const json::Value& container) {
  SeasonNames out;
  for (auto it = container.begin(); it != container.end(); ++it) {
    int64_t season = atoiOrZero(strings::TrimSpace(it.key()));
    // 0 stands for both season 0 and a key that is not a number. This is what lets a whole answer
    // be passed in: keys such as "result" are skipped.
    if (season == 0) continue;
    std::vector<std::string> names;
    if (it->is_array()) {
      for (const auto& element : *it) {
        std::string text = nameText(element);
        if (!text.empty()) names.push_back(std::move(text));
      }
    } else if (it->is_string()) {
      if (!strings::TrimSpace(it->get_ref<const std::string&>()).empty()) names.push_back(it->get<std::string>());
    }
    // A season without a usable name gets no entry, so an empty map tells the caller to try the
    // next container.
    if (names.empty()) continue;
    // Appends instead of assigning because different keys can mean one season: "1" and "01" both
    // add to season 1.
    auto& list = out[season];
    list.insert(list.end(), names.begin(), names.end());
  }
  return out;
}

// Compares in lower case but keeps the first spelling and the original order. Names are also
// trimmed here, which namesIn does not do for a season given as a single text.
void dedupeNames(std::vector<std::string>& names) {
  std::vector<std::string> kept, seen;
  for (const auto& raw : names) {
    std::string name(strings::TrimSpace(raw));
    if (name.empty()) continue;
    std::string lower = strings::ToLower(name);
    if (std::find(seen.begin(), seen.end(), lower) != seen.end()) continue;
    seen.push_back(std::move(lower));
    kept.push_back(std::move(name));
  }
  names = std::move(kept);
}

Result<json::Value> decodeObject(std::string_view op, const std::string& body) {
  auto doc = json::Parse(body, json::ParseOptions{.float_numbers = true});
  if (!doc) return Unexpected(Errorf("thexem: decode %s response: %w", op, doc.error()));
  if (!doc->is_object()) {
    return Unexpected(Errorf("thexem: decode %s response: %w", op, json::CheckObject(*doc, "map[string]interface {}")));
  }
  return std::move(*doc);
}

}  // namespace

namespace internal {

std::string errorDetail(std::string_view body) {
  // Cutting first bounds the work of every later step, however large the body is.
  body = body.substr(0, std::min(body.size(), kErrorBodyBytes));
  std::string text(strings::TrimSpace(redaction::RedactValue(body)));
  if (text.empty()) return "empty response body";
  // Tested while the markup is still present and before any shortening, so a long page cannot lose
  // the phrases.
  if (strings::Contains(text, "Cloudflare") && strings::Contains(text, "you have been blocked")) {
    return std::string(kBlockPage);
  }
  const auto& p = detailPatterns();
  // Scripts and styles must go before single tags, or their contents would remain as text. The
  // replacement is a space so that neighbouring words do not run together.
  text = p.scriptStyle.ReplaceAllLiteralString(text, " ");
  text = p.tag.ReplaceAllLiteralString(text, " ");
  text = p.ipv4.ReplaceAllLiteralString(text, "[REDACTED_IP]");
  text = p.ipv6.ReplaceAllLiteralString(text, "[REDACTED_IP]");
  // Redacts again because removing markup has changed the text, and this form is the one that gets
  // quoted.
  text = redaction::RedactValue(text);
  text = strings::Join(strings::Fields(text), " ");
  // Lengths are in bytes. The dots come on top of the cut, so the result has at most 243 bytes.
  if (text.size() > kErrorDetailBytes) {
    text = std::string(strings::TrimRightFunc(std::string_view(text).substr(0, kErrorDetailBytes),
                                              [](char32_t r) { return strings::IsSpace(r); })) +
           "...";
  }
  return text;
}

std::string normalizeTitle(std::string_view text) {
  std::string lower = strings::ToLower(strings::TrimSpace(text));
  for (char& c : lower) {
    if (c == '_' || c == '.' || c == '-') c = ' ';
  }
  return strings::Join(strings::Fields(lower), " ");
}

// Expects normalized texts, since words are split at single spaces. Without containment the score
// is twice the shared words over all words: "red moon" and "red sun" share one of four, giving
// 2*1/4 = 0.5.
double similarity(std::string_view a, std::string_view b) {
  if (a.empty() || b.empty()) return 0;
  if (a == b) return 1.0;
  // Containment is by characters, not words, and its fixed 0.9 stays below the 1.0 of an exact
  // match.
  if (strings::Contains(a, b) || strings::Contains(b, a)) return 0.9;
  std::vector<std::string> wa = strings::Split(a, " "), wb = strings::Split(b, " ");
  size_t m = 0;
  for (const auto& w : wa) {
    if (std::find(wb.begin(), wb.end(), w) != wb.end()) ++m;
  }
  return 2.0 * static_cast<double>(m) / static_cast<double>(wa.size() + wb.size());
}

}  // namespace internal

Client::Client(std::string baseURL, std::shared_ptr<const httpclient::Client> http, std::shared_ptr<api::Logger> logger,
               std::chrono::milliseconds timeout)
    : baseURL_(std::move(baseURL)), http_(std::move(http)), logger_(std::move(logger)), timeout_(timeout) {
  if (strings::TrimSpace(baseURL_).empty()) baseURL_ = endpoints::Base("thexem");
  while (baseURL_.ends_with('/')) baseURL_.pop_back();
  if (!http_) http_ = httpclient::New(timeout_);
  if (!logger_) logger_ = std::make_shared<api::NopLogger>();
}

// Returns the body only for a complete 2xx answer. The status is checked before truncation, so an
// oversized error page is still reported by its status.
Result<std::string> Client::fetch(const Context& ctx, std::string_view op, const std::string& url) const {
  if (!web::ParseURL(url)) {
    return Unexpected(Errorf("thexem: build %s request: %w", op, web::ParseURL(url).error()));
  }
  httpclient::Request req = httpclient::Request::Get(url);
  req.headers.Set("Accept", "application/json");
  req.headers.Set("User-Agent", std::string(kUserAgent));
  req.total_timeout = timeout_;
  req.max_body_bytes = kMaxBodyBytes;
  auto resp = http_->Do(ctx, req);
  if (!resp) return Unexpected(Errorf("thexem: execute %s request: %w", op, resp.error()));
  if (resp->status < 200 || resp->status > 299) {
    std::string detail = internal::errorDetail(resp->body);
    // The same page under another status stays an ordinary error that shows its code.
    if (resp->status == 403 && strings::EqualFold(detail, kBlockPage)) {
      return Unexpected(Errorf("thexem: %s: %w", op, ErrUnavailable));
    }
    return Unexpected(Errorf("thexem: %s http %d: %s", op, resp->status, detail));
  }
  // A cut body would be incomplete JSON, so it is refused with its real cause instead of a parse
  // error.
  if (resp->body_truncated) {
    return Unexpected(Errorf("thexem: decode %s response: response exceeds %d bytes", op, kMaxBodyBytes));
  }
  return std::move(resp->body);
}

Result<SceneNumber> Client::MapAbsoluteEpisode(const Context& ctx, int64_t tvdbID, int64_t absolute) const {
  if (tvdbID <= 0 || absolute <= 0) return Unexpected(errors::New("thexem: invalid ids"));
  std::string url = baseURL_ + "/map/single?" +
                    web::EncodeQuery({{"absolute", Sprintf("%d", absolute)},
                                      {"destination", "scene"},
                                      {"id", Sprintf("%d", tvdbID)},
                                      {"origin", "tvdb"}});
  POMEX_ASSIGN_OR_RETURN(std::string body, fetch(ctx, "map/single", url));
  POMEX_ASSIGN_OR_RETURN(json::Value doc, decodeObject("map/single", body));
  SceneNumber out;
  // A container of the wrong type, such as "result":"success", is passed over without an error.
  // The answer itself is tried last.
  for (std::string_view key : {"data", "result", "scene", "tvdb"}) {
    if (const json::Value* c = member(doc, key); c != nullptr && numbersIn(*c, out)) return out;
  }
  if (numbersIn(doc, out)) return out;
  return Unexpected(errors::New("thexem: mapping not found"));
}

// An answer without seasons is a success with an empty map; errors are kept for bad ids, failed
// requests and bodies that are not JSON objects.
Result<SeasonNames> Client::GetSeasonNames(const Context& ctx, int64_t tvdbID) const {
  if (tvdbID <= 0) return Unexpected(errors::New("thexem: invalid tvdb id"));
  std::string url = Sprintf("%s/map/names?origin=tvdb&id=%d", baseURL_, tvdbID);
  POMEX_ASSIGN_OR_RETURN(std::string body, fetch(ctx, "map/names", url));
  POMEX_ASSIGN_OR_RETURN(json::Value doc, decodeObject("map/names", body));
  SeasonNames out;
  // The first container that yields a season wins and nothing is merged. The cast gives all three
  // list elements the same pointer type, which the loop over a braced list needs.
  for (const json::Value* c : {member(doc, "data"), member(doc, "result"), static_cast<const json::Value*>(&doc)}) {
    if (c == nullptr || !c->is_object()) continue;
    out = namesIn(*c);
    if (!out.empty()) break;
  }
  for (auto& [season, names] : out) dedupeNames(names);
  return out;
}

Result<int64_t> Client::MatchSeasonByName(const Context& ctx, int64_t tvdbID, std::string_view title) const {
  // The names are fetched before the title is checked, so a failed request is reported even when
  // the title is empty.
  POMEX_ASSIGN_OR_RETURN(SeasonNames names, GetSeasonNames(ctx, tvdbID));
  std::string wanted = internal::normalizeTitle(title);
  if (wanted.empty()) return Unexpected(errors::New("thexem: empty title"));
  struct candidate {
    int64_t season;
    double score;
  };
  std::vector<candidate> candidates;
  for (const auto& [season, list] : names) {
    double best = 0;
    for (const auto& name : list) best = std::max(best, internal::similarity(wanted, internal::normalizeTitle(name)));
    // Zero scores are left out, which separates "no match" from the "no confident match" reported
    // below.
    if (best > 0) candidates.push_back({season, best});
  }
  if (candidates.empty()) return Unexpected(errors::New("thexem: no season name match"));
  // Highest score first; equal scores go to the lower season number.
  std::stable_sort(candidates.begin(), candidates.end(), [](const candidate& a, const candidate& b) {
    return a.score != b.score ? a.score > b.score : a.season < b.season;
  });
  if (candidates.front().score < kMinSeasonScore) {
    return Unexpected(errors::New("thexem: no confident season name match"));
  }
  return candidates.front().season;
}

}  // namespace pomex::metadata::thexem
