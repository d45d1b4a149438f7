/*
 * Asks the srrdb web service about scene releases and decodes its JSON answers into typed results.
 * The request methods build a path below baseURL_ and send it through srrdbDetector::get, which
 * reports failure, "not listed" and a body as three separate outcomes. They pass failures up and
 * turn "not listed" into an empty result, so a caller can tell an outage from an unknown release.
 * Release details are also kept as JSON files under cacheDir_, in the shape the live decoder
 * reads.
 */
#include <charconv>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "base/files.h"
#include "base/format.h"
#include "base/json_parse_error.h"
#include "base/strings.h"
#include "endpoints/endpoints.h"
#include "metadata/srrdb.h"
#include "web/url.h"

namespace pomex::metadata {
namespace {

namespace fs = std::filesystem;
using srrdbJSON = nlohmann::json;

// A missing key, a value of another type or a non-object obj gives "", so one odd field does not
// fail the whole answer.
std::string srrdbText(const srrdbJSON& obj, const char* key) {
  if (!obj.is_object()) return "";
  auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : "";
}
// Only a JSON integer counts: 123 gives 123, while "123" in quotes, 12.5 or a missing key gives 0.
int64_t srrdbInt(const srrdbJSON& obj, const char* key) {
  if (!obj.is_object()) return 0;
  auto it = obj.find(key);
  return it != obj.end() && it->is_number_integer() ? it->get<int64_t>() : 0;
}

Result<srrdbJSON> srrdbParse(std::string_view body) {
  try {
    // parse throws on malformed or empty text; the catch turns that into an error result, so the
    // decoders report it by return value.
    return srrdbJSON::parse(body.begin(), body.end());
  } catch (const std::exception& ex) {
    return Unexpected(errors::New(pomex::json::ParseErrorText(ex)));
  }
}

// (resultsCount, results) of a search answer.
Result<std::pair<int64_t, std::vector<srrdbSearchResult>>> decodeSRRDBSearch(std::string_view body) {
  POMEX_ASSIGN_OR_RETURN(srrdbJSON doc, srrdbParse(body));
  // Valid JSON of another kind, such as null or an array, is an error. An object without a
  // "results" array is not: it decodes to an empty list.
  if (!doc.is_object()) return Unexpected(errors::New("answer is not an object"));
  std::vector<srrdbSearchResult> out;
  if (auto it = doc.find("results"); it != doc.end() && it->is_array()) {
    for (const srrdbJSON& r : *it)
      out.push_back({srrdbText(r, "release"), srrdbText(r, "imdbId"), srrdbText(r, "hasNFO"), srrdbText(r, "isForeign"),
                     srrdbInt(r, "size")});
  }
  // The count is the service's own figure and can exceed the rows decoded here; fetchIMDBReleases
  // compares it with what it has gathered so far.
  return std::make_pair(srrdbInt(doc, "resultsCount"), std::move(out));
}

Result<srrdbDetails> decodeSRRDBDetails(std::string_view body) {
  POMEX_ASSIGN_OR_RETURN(srrdbJSON doc, srrdbParse(body));
  if (!doc.is_object()) return Unexpected(errors::New("details are not an object"));
  srrdbDetails d;
  // Entries are not filtered: an element without a usable name still adds an empty text, so the
  // list keeps the length of the array.
  if (auto it = doc.find("files"); it != doc.end() && it->is_array())
    for (const srrdbJSON& f : *it) d.Files.push_back(srrdbText(f, "name"));
  if (auto it = doc.find("archived-files"); it != doc.end() && it->is_array())
    for (const srrdbJSON& f : *it) d.ArchivedFiles.push_back({srrdbText(f, "name"), srrdbText(f, "crc"), srrdbInt(f, "size")});
  return d;
}

// Writes the keys that decodeSRRDBDetails reads, so a key changed in one must change in the other
// or cached files lose that field.
std::string encodeSRRDBDetails(const srrdbDetails& d) {
  nlohmann::ordered_json doc;
  // Set explicitly so that a release without files is stored as [] and not as a missing key.
  doc["files"] = nlohmann::ordered_json::array();
  for (const std::string& f : d.Files) doc["files"].push_back({{"name", f}});
  doc["archived-files"] = nlohmann::ordered_json::array();
  for (const srrdbArchivedFile& f : d.ArchivedFiles)
    doc["archived-files"].push_back({{"name", f.Name}, {"crc", f.CRC}, {"size", f.Size}});
  // dump throws on text that is not valid UTF-8. The details passed in come out of a JSON parse,
  // which already rejects such text.
  return doc.dump();
}

// The name becomes one path component under cacheDir_, so a separator, "." or ".." would lead to
// another directory. fetchDetails still fetches a rejected name, but without the cache.
bool srrdbNameIsFileSafe(std::string_view name) {
  return name.find('/') == std::string_view::npos && name.find('\\') == std::string_view::npos && name != "." &&
         name != ".." && !name.empty();
}

}  // namespace

std::string sceneNFOError::Message() const { return "scene: nfo side effect: " + cause_.Message(); }
std::string sceneLookupError::Message() const { return "scene: lookup failed: " + cause_.Message(); }

// Returns 0 for "no id". "tt0133093", " TT0133093 " and "0133093" all give 133093; a bare "tt"
// leaves no digits and gives 0.
int64_t parseSRRDBIMDbID(std::string_view text) {
  std::string t = strings::ToLower(strings::TrimSpace(text));
  std::string_view v = t;
  if (v.size() > 1 && v.starts_with("tt")) v.remove_prefix(2);
  int64_t n = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  // The number must use up the whole text, so "123abc" gives 0, as does a value too large for
  // int64_t.
  if (ec != std::errc() || end != v.data() + v.size()) return 0;
  return n;
}

// One language other than English is enough: {"English", "German"} gives "/foreign:yes". Blank
// entries are skipped, so an empty list gives "/foreign:no". The leading slash lets
// fetchIMDBReleases append the text directly after the id.
std::string srrdbIMDBForeignFilterPath(const api::PreparedMetadata& meta) {
  for (const std::string& raw : meta.Release.Language) {
    std::string l = strings::ToLower(strings::TrimSpace(raw));
    if (l.empty() || l == "en" || l == "eng" || l == "english") continue;
    return "/foreign:yes";
  }
  return "/foreign:no";
}

// A null err is never a context error, even when ctx has ended. The last check covers a context
// whose own error is neither of the two named ones.
bool isSceneContextError(const Context& ctx, const Error& err) {
  if (!err) return false;
  if (errors::Is(err, ErrCanceled) || errors::Is(err, ErrDeadlineExceeded)) return true;
  Error own = ctx.Err();
  return own && errors::Is(err, own);
}

// A client passed in is used as it is, with its own timeouts; kSRRDBRequestTimeout applies only to
// the one built here. A blank URL falls back to the configured endpoint, and a blank cacheDir
// turns the details cache off.
srrdbDetector::srrdbDetector(std::optional<httpclient::Client> client, std::string_view baseURL,
                             std::string_view downloadURL, std::string_view cacheDir, std::string_view nfoDir)
    : client_(client ? *client : httpclient::Client([] {
        httpclient::ClientOptions o;
        o.total_timeout = kSRRDBRequestTimeout;
        return o;
      }())),
      baseURL_(strings::TrimSpace(baseURL).empty() ? endpoints::Base("srrdb") : std::string(baseURL)),
      downloadURL_(strings::TrimSpace(downloadURL).empty() ? endpoints::Base(kDefaultSRRDBDownloadEndpoint)
                                                           : std::string(downloadURL)),
      cacheDir_(strings::TrimSpace(cacheDir)),
      nfoDir_(strings::TrimSpace(nfoDir)),
      logger_(std::make_shared<api::NopLogger>()) {
  // Paths are appended with a leading "/", so a base that kept its trailing slash would give
  // "//v1/...".
  baseURL_ = std::string(strings::TrimRight(baseURL_, "/"));
  downloadURL_ = std::string(strings::TrimRight(downloadURL_, "/"));
}

// The text in what only labels log lines and errors; it has no effect on the request.
Result<std::optional<std::string>> srrdbDetector::get(const Context& ctx, const std::string& url, std::string_view what,
                                                      int64_t maxBytes) {
  httpclient::Request req = httpclient::Request::Get(url);
  req.AddHeader("User-Agent", std::string(kSRRDBUserAgent));
  req.max_body_bytes = maxBytes;
  auto resp = client_.Do(ctx, req);
  if (!resp) return Unexpected(Errorf("scene: %s request: %w", what, resp.error()));
  if (resp->status == 404) {
    logger_->Tracef("metadata: scene %s status=%d", what, resp->status);
    return std::optional<std::string>();
  }
  // Only a 404 says "not listed": an outage or a rate limit must not read as that.
  if (resp->status != 200)
    return Unexpected(errors::New(Sprintf("scene: %s request: unexpected status %d", what, resp->status)));
  // Reported here as too large, since a body cut short would otherwise reach the JSON decoder and
  // fail there as broken text.
  if (resp->body_truncated)
    return Unexpected(errors::New(Sprintf("scene: %s request: answer larger than %d bytes", what, maxBytes)));
  return std::optional<std::string>(std::move(resp->body));
}

Result<std::optional<srrdbSearchResult>> srrdbDetector::searchExactR(const Context& ctx, std::string_view name) {
  std::string n(strings::TrimSpace(name));
  if (n.empty()) return std::optional<srrdbSearchResult>();
  logger_->Tracef("metadata: scene r search candidate=%q", n);
  POMEX_ASSIGN_OR_RETURN(auto body, get(ctx, baseURL_ + "/v1/search/r:" + web::PathEscape(n), "r search"));
  if (body) {
    auto decoded = decodeSRRDBSearch(*body);
    if (!decoded) return Unexpected(Errorf("scene: decode r search: %w", decoded.error()));
    // Both signs of a match are needed: a count of 0 with rows present, or a count without rows,
    // reads as no match. The first row is then taken.
    if (decoded->first > 0 && !decoded->second.empty()) {
      logger_->Tracef("metadata: scene r search candidate=%q results=%d selected=%q", n, decoded->second.size(),
                      decoded->second[0].Release);
      return std::optional<srrdbSearchResult>(decoded->second[0]);
    }
  }
  logger_->Tracef("metadata: scene r search candidate=%q results=0", n);
  return std::optional<srrdbSearchResult>();
}

Result<std::vector<srrdbSearchResult>> srrdbDetector::searchWord(const Context& ctx, std::string_view query) {
  std::string q(strings::TrimSpace(query));
  if (q.empty()) return std::vector<srrdbSearchResult>();
  POMEX_ASSIGN_OR_RETURN(auto body, get(ctx, baseURL_ + "/v1/search/word:" + web::PathEscape(q), "word search"));
  if (!body) return std::vector<srrdbSearchResult>();
  auto decoded = decodeSRRDBSearch(*body);
  if (!decoded) return Unexpected(Errorf("scene: decode word search: %w", decoded.error()));
  return std::move(decoded->second);
}

// Gathers rows page by page until the list ends or kSRRDBIMDbMaxPages is reached. The error result
// cannot carry rows, so on failure the pages read so far go to *collected; on success *collected
// is left untouched.
Result<std::vector<srrdbSearchResult>> srrdbDetector::fetchIMDBReleases(const Context& ctx, int64_t imdb,
                                                                        const api::PreparedMetadata& meta,
                                                                        std::vector<srrdbSearchResult>* collected) {
  std::vector<srrdbSearchResult> out;
  if (imdb < 1) return out;
  std::string filter = srrdbIMDBForeignFilterPath(meta);
  int64_t total = 0;
  for (int page = 1; page <= kSRRDBIMDbMaxPages; ++page) {
    // The id is padded to at least seven digits: 133093 becomes tt0133093, and an eight-digit id
    // stays as it is.
    std::string url = Sprintf("%s/v1/search/imdb:tt%07d%s/order:date/page:%d", baseURL_, imdb, filter, page);
    auto body = get(ctx, url, "imdb search");
    if (!body) {
      if (collected) *collected = out;
      return Unexpected(body.error());
    }
    if (!*body) {
      // A 404 ends the list. Clearing total keeps the truncation message below from being logged.
      total = 0;
      break;
    }
    auto decoded = decodeSRRDBSearch(**body);
    if (!decoded) {
      if (collected) *collected = out;
      return Unexpected(Errorf("scene: decode imdb search: %w", decoded.error()));
    }
    total = decoded->first;
    size_t got = decoded->second.size();
    out.insert(out.end(), decoded->second.begin(), decoded->second.end());
    logger_->Tracef("metadata: scene imdb search page imdb=%d page=%d results=%d total=%d collected=%d", imdb, page, got,
                    total, out.size());
    if (got < static_cast<size_t>(kSRRDBIMDbPageSize)) break;
    // Spares a request for an empty page when the total is an exact multiple of the page size. An
    // answer without a count has total 0 and stops here too.
    if (total >= 0 && static_cast<int64_t>(out.size()) >= total) break;
  }
  if (static_cast<int64_t>(out.size()) < total)
    logger_->Debugf("metadata: scene imdb fallback truncated imdb=%d collected=%d total=%d cap=%d", imdb, out.size(),
                    total, kSRRDBIMDbMaxPages);
  return out;
}

Result<int64_t> srrdbDetector::fetchIMDB(const Context& ctx, std::string_view name) {
  std::string n(strings::TrimSpace(name));
  if (n.empty()) return int64_t{0};
  POMEX_ASSIGN_OR_RETURN(auto body, get(ctx, baseURL_ + "/v1/imdb/" + web::PathEscape(n), "imdb"));
  if (!body) return int64_t{0};
  auto doc = srrdbParse(*body);
  if (!doc) return Unexpected(Errorf("scene: decode imdb: %w", doc.error()));
  // find runs before the is_object check; on a non-object it returns end(), so the order does no
  // harm. The first entry with a usable id wins.
  if (auto it = doc->find("releases"); doc->is_object() && it != doc->end() && it->is_array()) {
    for (const srrdbJSON& r : *it)
      if (int64_t id = parseSRRDBIMDbID(srrdbText(r, "imdb")); id != 0) return id;
  }
  return int64_t{0};
}

// A cached file that decodes is used whatever its age. If the directory cannot be made or the name
// is rejected, cacheFile stays empty, which skips both the read and the write.
Result<srrdbDetails> srrdbDetector::fetchDetails(const Context& ctx, std::string_view name) {
  std::string n(strings::TrimSpace(name));
  std::string cacheFile;
  if (!cacheDir_.empty() && srrdbNameIsFileSafe(n) && files::MkdirAll(cacheDir_, files::kPrivateDirMode)) {
    std::string fileName = n;
    // "Some Film 2020" and "Some.Film.2020" therefore share the file Some.Film.2020.json.
    std::replace(fileName.begin(), fileName.end(), ' ', '.');
    cacheFile = (fs::path(cacheDir_) / (fileName + ".json")).string();
    if (auto text = files::ReadFile(cacheFile, static_cast<size_t>(kSRRDBMaxAnswerBytes)); text) {
      if (auto cached = decodeSRRDBDetails(*text); cached) {
        logger_->Tracef("metadata: scene details cache hit release=%q path=%s", n, cacheFile);
        return cached;
      } else {
        // A file that does not decode is no failure: control falls through to the fetch, which
        // writes the file anew.
        logger_->Debugf("metadata: scene details cache invalid release=%q path=%s: %v", n, cacheFile, cached.error());
      }
    }
  }
  logger_->Tracef("metadata: scene details fetch release=%q", n);
  POMEX_ASSIGN_OR_RETURN(auto body, get(ctx, baseURL_ + "/v1/details/" + web::PathEscape(n), "details"));
  // An unlisted release is not cached, so a later call asks the service again.
  if (!body) return srrdbDetails{};
  auto details = decodeSRRDBDetails(*body);
  if (!details) return Unexpected(Errorf("scene: decode details: %w", details.error()));
  // The result of the write is dropped: without the file, the next call only has to fetch again.
  if (!cacheFile.empty()) (void)files::WriteFileAtomic(cacheFile, encodeSRRDBDetails(*details), 0600);
  logger_->Tracef("metadata: scene details fetched release=%q files=%d archived=%d", n, details->Files.size(),
                  details->ArchivedFiles.size());
  return details;
}

}  // namespace pomex::metadata
