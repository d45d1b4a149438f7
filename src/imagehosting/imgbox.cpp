// imgbox takes anonymous uploads through the endpoints of its own web page: the front page gives
// an anti-forgery token and a cookie, the token endpoint an upload token, and the image goes last.
#include <array>
#include <cmath>

#include "base/format.h"
#include "base/regex.h"
#include "base/strings.h"
#include "imagehosting/http_helpers.h"
#include "imagehosting/json_fields.h"
#include "imagehosting/uploaders.h"
#include "web/url.h"

namespace pomex::imagehosting {
namespace {

// Both paths are appended to a base that has lost its trailing slashes, so they must begin with
// one.
constexpr std::string_view kImgboxTokenPath = "/ajax/token/generate";
constexpr std::string_view kImgboxUploadPath = "/upload/process";
constexpr std::string_view kImgboxThumbnailSize = "350r";
constexpr std::string_view kImgboxUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:109.0) Gecko/20100101 Firefox/117.0";

// The value as the upload form sends it back: null and blank texts as "null", numbers truncated.
std::string imgboxJSONValue(const jsonfields::Json* v) {
  if (v == nullptr || v->is_null()) return "null";
  if (v->is_string()) {
    const auto& s = v->get_ref<const std::string&>();
    // Trimming only serves the blank test: a text with spaces around it is returned with them.
    return strings::TrimSpace(s).empty() ? "null" : s;
  }
  if (v->is_number_integer()) return Sprintf("%d", v->get<int64_t>());
  if (v->is_number_unsigned()) return Sprintf("%d", static_cast<int64_t>(v->get<uint64_t>()));
  // Truncation goes towards zero, so 12.9 becomes "12" and -12.9 becomes "-12".
  if (v->is_number_float()) return Sprintf("%d", static_cast<int64_t>(std::trunc(v->get<double>())));
  if (v->is_boolean()) return v->get<bool>() ? "true" : "false";
  // What remains is an object or an array, sent as its JSON text.
  return v->dump();
}

// Makes three requests in a fixed order, each needing what came before: the page's token and
// cookie go into the token request, and the four values from that answer go into the upload form.
// Nothing is kept between uploads, so every Upload fetches a page and tokens of its own.
class imgboxUploader final : public uploader {
 public:
  imgboxUploader(std::shared_ptr<const httpclient::Client> client, std::string base)
      : client_(std::move(client)), base_(std::move(base)) {
    while (base_.ends_with('/')) base_.pop_back();
  }

  Result<uploadResult> Upload(const Context& ctx, const std::string& path) const override {
    POMEX_ASSIGN_OR_RETURN(auto page, getCsrfAndCookie(ctx));
    const auto& [csrf, cookie] = page;
    POMEX_ASSIGN_OR_RETURN(imgboxUploadToken token, getUploadToken(ctx, csrf, cookie));
    textFields fields{{"comments_enabled", "0"},
                      {"content_type", "1"},
                      {"gallery_id", token.galleryID},
                      {"gallery_secret", token.gallerySecret},
                      {"thumbnail_size", std::string(kImgboxThumbnailSize)},
                      {"token_id", token.tokenID},
                      {"token_secret", token.tokenSecret}};
    // The cookie and the anti-forgery token must come from the same page fetch as the one used for
    // the upload token. The image itself is read only inside this call, after the two earlier
    // requests.
    auto answer = postMultipart(ctx, *client_, base_ + std::string(kImgboxUploadPath), fields, "files[]",
                                imgboxHeaders(base_, cookie, {{"X-CSRF-Token", csrf}}), path);
    if (!answer) return Unexpected(Errorf("imgbox HTTP request failed: %w", answer.error()));
    if (answer->status != 200) {
      return Unexpected(errors::New(Sprintf("imgbox upload failed with status %d, response: %s", answer->status,
                                            safeResponsePreview(answer->body))));
    }
    auto doc = jsonfields::parseObject(answer->body);
    // An answer that did not parse gives the reader a null document. What it then reads is never
    // used, because decoded below takes the parse error and returns.
    jsonfields::reader r(doc ? &*doc : nullptr);
    bool ok = r.boolean("ok");
    std::vector<std::array<std::string, 4>> files;
    for (auto& f : r.objects("files")) {
      // The order of these four has to match the names unpacked from files.front() below; all are
      // strings, so a swap would still compile.
      files.push_back({f.text("original_url"), f.text("thumbnail_url"), f.text("image_url"), f.text("gallery_url")});
    }
    std::string error = r.text("error");
    // A parse error takes precedence over the reader's own status, which is asked for after the
    // last field so that it can cover all of them.
    Status decoded = doc ? r.status() : Status(Unexpected(doc.error()));
    if (!decoded) {
      return Unexpected(Errorf("imgbox invalid JSON response: %w, body: %s", decoded.error(),
                               safeResponsePreview(answer->body)));
    }
    // Listed files count as success even when ok is false or absent. ok without files is an error
    // of its own, and an answer with neither goes on to the rejection below.
    if (ok || !files.empty()) {
      if (files.empty()) return Unexpected(errors::New("imgbox returned no files in response"));
      const auto& [original, thumbnail, image, gallery] = files.front();
      if (original.empty() || thumbnail.empty()) {
        return Unexpected(
            errors::New(Sprintf("imgbox returned incomplete URLs (original: %q, thumbnail: %q)", original, thumbnail)));
      }
      // gallery_url stands in when image_url is empty. If both are empty the upload still
      // succeeds, with an empty third value, since only the original and the thumbnail are
      // required above.
      return uploadResult{thumbnail, original, image.empty() ? gallery : image};
    }
    // The reason is redacted and trimmed before the test, so a blank error also becomes "unknown
    // error".
    std::string why = safeResponseMessage(error);
    if (why.empty()) why = "unknown error";
    return Unexpected(errors::New(
        Sprintf("imgbox upload rejected: %s (response: %s)", why, safeResponsePreview(answer->body))));
  }

 private:
  Result<std::pair<std::string, std::string>> getCsrfAndCookie(const Context& ctx) const {
    auto request = httpclient::Request::Get(base_ + "/");
    if (auto parsed = web::ParseURL(request.url); !parsed) {
      return Unexpected(Errorf("imgbox create csrf request: %w", parsed.error()));
    }
    // The empty cookie makes imgboxHeaders leave out the Cookie header: this first request is the
    // one that obtains it.
    for (const auto& [name, value] : imgboxHeaders(base_, "", {})) request.headers.Set(name, value);
    // The status is not looked at: a refusal page that still carries the token will do.
    POMEX_ASSIGN_OR_RETURN(httpAnswer page, sendCapped(ctx, *client_, std::move(request),
                                                       "imgbox send csrf request: %w", false));
    // The token is looked for before the cookie, so a page that has neither reports the missing
    // token.
    POMEX_ASSIGN_OR_RETURN(std::string token, imgboxExtractCsrfToken(page.body));
    std::string cookie = imgboxPickCookie(page.headers);
    if (cookie.empty()) return Unexpected(errors::New("imgbox csrf cookie missing"));
    return std::pair{token, cookie};
  }

  Result<imgboxUploadToken> getUploadToken(const Context& ctx, const std::string& csrf,
                                           const std::string& cookie) const {
    if (strings::TrimSpace(csrf).empty()) return Unexpected(errors::New("imgbox csrf token missing"));
    if (strings::TrimSpace(cookie).empty()) return Unexpected(errors::New("imgbox cookie missing"));
    auto request = httpclient::Request::Post(base_ + std::string(kImgboxTokenPath), std::string(), "");
    // The token request has an empty body, so it goes out without a Content-Type.
    request.headers.Del("Content-Type");
    if (auto parsed = web::ParseURL(request.url); !parsed) {
      return Unexpected(Errorf("imgbox create token request: %w", parsed.error()));
    }
    for (const auto& [name, value] : imgboxHeaders(base_, cookie, {{"X-CSRF-Token", csrf}})) {
      request.headers.Set(name, value);
    }
    POMEX_ASSIGN_OR_RETURN(httpAnswer answer, sendCapped(ctx, *client_, std::move(request),
                                                         "imgbox send token request: %w", false));
    // Unlike the front page, this answer must be a 200; anything else is reported with its status
    // before any JSON is parsed.
    if (answer.status != 200) {
      return Unexpected(errors::New(Sprintf("imgbox token request failed with status %d, response: %s",
                                            answer.status, safeResponsePreview(answer.body))));
    }
    auto doc = jsonfields::parseObject(answer.body);
    if (!doc) {
      return Unexpected(
          Errorf("imgbox token response invalid JSON: %w, body: %s", doc.error(), safeResponsePreview(answer.body)));
    }
    // A missing key gives a null pointer, which imgboxJSONValue turns into "null" just as it does
    // a JSON null. An answer without gallery_id therefore sends gallery_id as "null" in the upload
    // form. The pointer leads into doc and is used while doc is alive.
    auto value = [&](const char* key) -> const jsonfields::Json* {
      auto it = doc->find(key);
      return it == doc->end() ? nullptr : &*it;
    };
    return imgboxUploadToken{imgboxJSONValue(value("token_id")), imgboxJSONValue(value("token_secret")),
                             imgboxJSONValue(value("gallery_id")), imgboxJSONValue(value("gallery_secret"))};
  }

  std::shared_ptr<const httpclient::Client> client_;
  std::string base_;
};

}  // namespace

Result<std::string> imgboxExtractCsrfToken(std::string_view page) {
  // [^>]* keeps the match inside one tag and needs value to come after name there. Both patterns
  // are compiled once, on the first call.
  static const Regexp doubleQuoted = Regexp::MustCompile(R"re(name="authenticity_token"[^>]*value="([^"]+)")re");
  static const Regexp singleQuoted = Regexp::MustCompile(R"re(name='authenticity_token'[^>]*value='([^']+)')re");
  for (const Regexp* re : {&doubleQuoted, &singleQuoted}) {
    auto m = re->FindStringSubmatch(page);
    // Double quotes are tried first. A blank value counts as not found, so the single-quoted
    // pattern still gets its turn before the error.
    if (m.size() > 1 && !strings::TrimSpace(m[1]).empty()) return std::string(strings::TrimSpace(m[1]));
  }
  return Unexpected(errors::New("imgbox authenticity token not found"));
}

std::string imgboxPickCookie(const httpclient::Headers& headers) {
  std::vector<std::string> pairs;
  for (const auto& line : headers.Values("Set-Cookie")) {
    // Keeps only the name=value pair. Without a ';' find returns npos and substr takes the whole
    // line, so "a=1; path=/" and "b=2" are joined as "a=1; b=2".
    std::string part = line.substr(0, line.find(';'));
    if (!strings::TrimSpace(part).empty()) pairs.push_back(part);
  }
  return strings::Join(pairs, "; ");
}

// Browser-like headers. Accept-Encoding is left to the HTTP client, which advertises only what it
// decodes and hands back the decoded page: the page is searched as text.
std::map<std::string, std::string> imgboxHeaders(const std::string& base, const std::string& cookie,
                                                 const std::map<std::string, std::string>& extra) {
  // The origin is the scheme and host alone, whatever path the configured address has.
  std::string origin = base;
  // A base that does not parse, or has no host, is sent unchanged as the origin. Referer keeps the
  // path in either case.
  if (auto url = web::ParseURL(base); url && !url->host.empty()) origin = url->scheme + "://" + url->HostPort();
  std::map<std::string, std::string> h{
      {"DNT", "1"},
      {"Origin", origin},
      {"Referer", base + "/"},
      {"Accept", "application/json, text/javascript, */*; q=0.01"},
      {"User-Agent", std::string(kImgboxUserAgent)},
      {"X-Requested-With", "XMLHttpRequest"},
      {"Accept-Language", "en-US,en;q=0.5"},
      {"Sec-GPC", "1"},
      {"Connection", "keep-alive"},
  };
  if (!strings::TrimSpace(cookie).empty()) h["Cookie"] = cookie;
  // Written last, so a name in extra replaces the default of the same name.
  for (const auto& [name, value] : extra) h[name] = value;
  return h;
}

// The uploader shares ownership of the client, which therefore lives at least as long as the
// uploader does.
std::shared_ptr<const uploader> newImgboxUploader(std::shared_ptr<const httpclient::Client> client, std::string base) {
  return std::make_shared<imgboxUploader>(std::move(client), std::move(base));
}

}  // namespace pomex::imagehosting
