#include "trackers/impl/commonhttp/replies.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>

#include "base/format.h"
#include "base/json.h"
#include "base/json_members.h"
#include "base/regex.h"
#include "base/strings.h"
#include "redaction/held_secrets.h"
#include "redaction/redaction.h"
#include "trackers/impl/commonhttp/site_client.h"
#include "web/html_form.h"

namespace pomex::trackers::impl::commonhttp {

namespace {

const Regexp& tagPattern() {
  static const Regexp re = Regexp::MustCompile("<[^>]+>");
  return re;
}

std::string formatErrorValue(const json::Value& v, std::string_view key, int depth);
std::string formatErrorMap(const json::Value& obj, int depth);

bool isBooleanStatusKey(std::string_view key) {
  std::string k = strings::ToLower(strings::TrimSpace(key));
  return k == "error" || k == "status" || k == "success";
}

const json::Value* valueForKey(const json::Value& obj, std::string_view key) {
  for (auto it = obj.begin(); it != obj.end(); ++it)
    if (strings::EqualFold(strings::TrimSpace(it.key()), key)) return &it.value();
  return nullptr;
}

// The field errors of a refusal kept under "data": an object or a list (a success's "data" is
// the torrent's text).
std::string fieldErrors(const json::Value& obj, int depth) {
  const json::Value* data = valueForKey(obj, "data");
  if (!data) return "";
  if (data->is_object()) return formatErrorMap(*data, depth + 1);
  if (data->is_array()) return formatErrorValue(*data, "data", depth + 1);
  return "";
}

std::string formatErrorMap(const json::Value& obj, int depth) {
  if (depth > kMaxErrorDetailDepth - 1) return "";
  std::vector<std::string> names;
  for (auto it = obj.begin(); it != obj.end(); ++it) names.push_back(it.key());
  std::sort(names.begin(), names.end());
  std::vector<std::string> parts;
  for (const std::string& name : names) {
    std::string lower = strings::ToLower(name);
    if (strings::Contains(lower, "token") || strings::Contains(lower, "key")) continue;
    std::string part = formatErrorValue(obj[name], name, depth + 1);
    if (!part.empty()) parts.push_back(std::string(strings::TrimSpace(name)) + ": " + part);
  }
  return strings::Join(parts, "; ");
}

std::string formatErrorValue(const json::Value& v, std::string_view key, int depth) {
  if (depth >= kMaxErrorDetailDepth || v.is_null()) return "";
  if (v.is_string()) return RedactErrorDetail(v.get<std::string>());
  if (v.is_array()) {
    std::vector<std::string> parts;
    for (const auto& e : v) {
      std::string p = formatErrorValue(e, "", depth + 1);
      if (!p.empty()) parts.push_back(std::move(p));
    }
    return strings::Join(parts, "; ");
  }
  if (v.is_object()) {
    for (std::string_view k :
         {"errors", "message", "status_message", "detail", "error_description", "reason", "error"}) {
      const json::Value* member = valueForKey(v, k);
      if (!member) continue;
      std::string out = formatErrorValue(*member, k, depth + 1);
      if (out.empty()) continue;
      // A refusal that says what failed in general ("Validation failed.") and which fields failed
      // under "data" (UNIT3D) gives both: the fields are the reason a user can mend.
      if (k != "errors") {
        // A sentence already ends at its own stop: "invalid. name: …", never "invalid.; name: …".
        if (std::string fields = fieldErrors(v, depth); !fields.empty())
          out += (strings::HasSuffix(out, ".") || strings::HasSuffix(out, "!") ? " " : "; ") + fields;
      }
      return out;
    }
    return formatErrorMap(v, depth);
  }
  if (isBooleanStatusKey(key)) return "";
  if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
  if (v.is_number_integer() || v.is_number_unsigned() || v.is_number_float())
    return RedactErrorDetail(Sprintf("%v", v.get<double>()));
  return "";
}

std::string extractJSONErrorDetail(std::string_view text) {
  auto parsed = json::Parse(text);
  if (!parsed) return "";
  return compactHTTPErrorText(formatErrorValue(*parsed, "", 0));
}

}  // namespace

std::string CookieHeader(const std::vector<web::Cookie>& cookies) {
  std::vector<std::string> pairs;
  for (const web::Cookie& c : cookies) {
    if (strings::TrimSpace(c.name).empty() || strings::TrimSpace(c.value).empty()) continue;
    pairs.push_back(c.name + "=" + c.value);
  }
  return strings::Join(pairs, "; ");
}

void ApplyCookies(httpclient::Headers& headers, const std::vector<web::Cookie>& cookies) {
  std::string value = CookieHeader(cookies);
  if (value.empty()) return;
  std::string existing = headers.Get("Cookie");
  headers.Set("Cookie", existing.empty() ? value : existing + "; " + value);
}

void ApplyCookies(httpclient::Request& req, const std::vector<web::Cookie>& cookies) {
  ApplyCookies(req.headers, cookies);
}

Result<FetchedPage> FetchPage(const Context& ctx, const PageFetch& fetch, const httpclient::Client* client) {
  httpclient::Request req = httpclient::Request::Get(fetch.url);
  req.headers = fetch.headers;
  if (!req.headers.Has("User-Agent")) req.headers.Set("User-Agent", "pomex");
  ApplyCookies(req, fetch.cookies);
  req.total_timeout = fetch.timeout;
  req.max_body_bytes = fetch.max_bytes > 0 ? fetch.max_bytes : kMaxPageBytes;
  POMEX_ASSIGN_OR_RETURN(httpclient::Response resp, Send(ctx, std::move(req), client, fetch.timeout));
  return FetchedPage{resp.status, resp.url, std::move(resp.body), resp.body_truncated};
}

Result<httpclient::Response> Send(const Context& ctx, httpclient::Request req, const httpclient::Client* client,
                                  std::chrono::milliseconds timeout) {
  if (client) return client->Do(ctx, req);  // the session's own cap holds unless the request has one
  if (!req.max_body_bytes || *req.max_body_bytes <= 0) req.max_body_bytes = kMaxPageBytes;
  return NewSiteClient({.timeout = timeout}).Do(ctx, req);
}

void CapUploadResponse(httpclient::Request& req) {
  if (!req.max_body_bytes || *req.max_body_bytes <= 0 || *req.max_body_bytes > kMaxUploadResponseBytes)
    req.max_body_bytes = kMaxUploadResponseBytes;
}

namespace {

Result<UploadResponseBody> readBody(std::string body, bool truncated, bool readAll, int64_t limit) {
  if (limit <= 0) limit = kDefaultUploadResponseLimit;
  size_t cap = static_cast<size_t>(limit);
  UploadResponseBody out;
  if (readAll) {
    if (truncated)
      return Unexpected(Errorf("read upload response body: %w",
                               errors::New(Sprintf("reply longer than %d bytes", body.size()))));
    out.body = std::move(body);
  } else {
    // A refusal is cut to its limit only once its held secrets are masked: half of one is a text
    // the masking no longer knows, and would stand in the status and the log. Key words still
    // mark what follows them after the cut, so the rest of the masking waits for the stripped text.
    redaction::MaskHeldSecrets(body);
    body.resize(std::min(cap, body.size()));
    body.shrink_to_fit();
    out.body = std::move(body);
  }
  out.preview = out.body.substr(0, std::min(cap, out.body.size()));
  return out;
}

}  // namespace

Result<UploadResponseBody> ReadUploadResponseBody(const httpclient::Response& resp, bool readAll, int64_t limit) {
  return readBody(resp.body, resp.body_truncated, readAll, limit);
}

Result<UploadResponseBody> ReadUploadResponseBody(httpclient::Response&& resp, bool readAll, int64_t limit) {
  return readBody(std::move(resp.body), resp.body_truncated, readAll, limit);
}

Result<json::Value> ReadReplyMembers(std::string_view body, std::span<const std::string_view> members, int64_t cap) {
  if (cap > 0 && body.size() > static_cast<size_t>(cap))
    return Unexpected(errors::New(Sprintf("reply longer than %d bytes", cap)));
  return json::ParseMembers(body, members);
}

std::string RedactErrorDetail(std::string_view text) {
  return std::string(strings::TrimSpace(redaction::RedactValue(text)));
}

// The end of a page's title or of a heading: what follows is another sentence.
const Regexp& titleEndPattern() {
  static const Regexp re = Regexp::MustCompile(R"((?i)</(?:title|h[1-6])\s*>)");
  return re;
}
constexpr std::string_view kTitleEnd = "\x1f";

// The words of a page in one line, a title or heading kept apart from what follows it:
// "<title>Forbidden</title><h1>Uploads are closed</h1>" reads "Forbidden: Uploads are closed".
std::string pageWords(std::string_view html) {
  std::string marked = titleEndPattern().ReplaceAllLiteralString(html, std::string(kTitleEnd) + " ");
  marked = tagPattern().ReplaceAllLiteralString(marked, " ");
  std::string out;
  for (const std::string& part : strings::Split(marked, kTitleEnd)) {
    std::string words = strings::Join(strings::Fields(part), " ");
    if (words.empty()) continue;
    if (!out.empty()) out += std::string_view(".!?:;").find(out.back()) == std::string_view::npos ? ": " : " ";
    out += words;
  }
  return out;
}

std::string compactHTTPErrorText(std::string_view text) {
  std::string_view t = strings::TrimSpace(text);
  if (t.empty()) return "";
  // Stripped to its words before it is masked: a table cell "<td>Authorization</td><td>Bearer
  // X</td>" reads "Authorization Bearer X" only once its tags are gone.
  std::string s = RedactErrorDetail(pageWords(t));
  if (s.size() > kMaxErrorDetailBytes)
    return std::string(strings::TrimSpace(std::string_view(s).substr(0, kMaxErrorDetailBytes))) + "...";
  return s;
}

std::string ExtractHTTPErrorDetail(std::string_view body) {
  // The detail is a few hundred bytes: only as much as a refusal is read for is looked at, so a
  // far longer reply is never masked or built whole. Held secrets are masked before the cut, over
  // as much again past it, so that no half of one stays.
  std::string head;
  const size_t limit = static_cast<size_t>(kDefaultUploadResponseLimit);
  if (body.size() > limit) {
    head.assign(body.substr(0, 2 * limit));
    redaction::MaskHeldSecrets(head);
    head.resize(std::min(head.size(), limit));
    body = head;
  }
  std::string text = RedactErrorDetail(body);
  if (text.empty()) return "";
  if (std::string d = extractJSONErrorDetail(text); !d.empty()) return d;
  for (const redaction::Block& b : redaction::ExtractJSONBlocks(text)) {
    if (b.Start < 0 || b.End > static_cast<int64_t>(text.size()) || b.Start >= b.End) continue;
    std::string d = extractJSONErrorDetail(std::string_view(text).substr(b.Start, b.End - b.Start));
    if (!d.empty()) return d;
  }
  return compactHTTPErrorText(text);
}

Error UploadHTTPError(std::string_view tracker, int status, std::string_view body) {
  std::string detail = ExtractHTTPErrorDetail(body);
  std::string name = strings::ToUpper(RedactErrorDetail(tracker));
  std::string msg = detail.empty() ? Sprintf("trackers: %s upload failed status=%d", name, status)
                                   : Sprintf("trackers: %s upload failed status=%d: %s", name, status, detail);
  return errors::Make<HTTPError>(std::move(msg));
}

Error UploadHTTPErrorWithURL(std::string_view tracker, int status, std::string_view url, std::string_view body) {
  std::string detail = ExtractHTTPErrorDetail(body);
  std::string name = strings::ToUpper(RedactErrorDetail(tracker));
  std::string u = RedactErrorDetail(url);
  std::string msg = detail.empty()
                        ? Sprintf("trackers: %s upload failed status=%d url=%s", name, status, u)
                        : Sprintf("trackers: %s upload failed status=%d url=%s: %s", name, status, u, detail);
  return errors::Make<HTTPError>(std::move(msg));
}

namespace {

// Words sites use to turn an upload away, looked for in the lower-cased visible text.
constexpr std::string_view kRefusalWords[] = {
    "already exists",     "already been uploaded",
    "already uploaded",   "already on the site",
    "duplicate",          "dupe",
    "upload failed",      "upload error",
    "failed to upload",   "could not be uploaded",
    "was not uploaded",   "has been rejected",
    "was rejected",       "upload refused",
    "upload was refused", "not allowed to upload",
};

// Text that is no message of the page: link labels (menus, "report dupe") and code.
bool outsideMessage(const web::HTMLNode& text) {
  for (const web::HTMLNode* p = text.parent; p; p = p->parent) {
    if (p->IsElement("a") || p->IsElement("script") || p->IsElement("style") || p->IsElement("noscript") ||
        p->IsElement("option") || p->IsElement("textarea"))
      return true;
  }
  return false;
}

}  // namespace

bool PageSaysRefused(std::string_view body) {
  if (strings::TrimSpace(body).empty()) return false;
  web::HTMLDocument doc = web::ParseHTML(body);
  for (const web::FormInput& in : web::FormInputs(doc.get()))
    if (in.type == "file") return true;
  std::string text;
  for (const web::HTMLNode* n : web::FindHTML(doc.get(), [](const web::HTMLNode& x) {
         return x.kind == web::HTMLNode::Kind::kText && !outsideMessage(x);
       })) {
    text += n->text;
    text += ' ';
  }
  text = strings::ToLower(strings::Join(strings::Fields(text), " "));
  for (std::string_view word : kRefusalWords)
    if (strings::Contains(text, word)) return true;
  return false;
}

std::optional<std::string> ExtractID(std::string_view finalURL, std::string_view body,
                                     const std::vector<std::string>& patterns) {
  auto first = [&patterns](std::string_view text) -> std::optional<std::string> {
    for (const std::string& p : patterns) {
      auto re = Regexp::Compile(p);
      if (!re) continue;
      std::vector<std::string> m = re->FindStringSubmatch(text);
      if (m.size() > 1 && !strings::TrimSpace(m[1]).empty()) return std::string(strings::TrimSpace(m[1]));
    }
    return std::nullopt;
  };
  if (auto id = first(finalURL)) return id;
  if (body.empty() || PageSaysRefused(body)) return std::nullopt;
  return first(body);
}

Result<int64_t> FollowCursorPages(const Context& ctx, int64_t maxPages,
                                  const std::function<Result<std::string>(const Context&, const std::string&)>& fetch) {
  std::set<std::string> seen;
  std::string cursor;
  int64_t pages = 0;
  while (pages < maxPages) {
    POMEX_RETURN_IF_ERROR(ctx.Check());
    POMEX_ASSIGN_OR_RETURN(std::string next, fetch(ctx, cursor));
    ++pages;
    seen.insert(cursor);
    if (next.empty() || seen.contains(next)) break;
    cursor = std::move(next);
  }
  return pages;
}

}  // namespace pomex::trackers::impl::commonhttp
