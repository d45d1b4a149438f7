/*
 * Builds form and multipart requests for the uploaders and sends them through sendCapped, the one
 * place that limits the answer and words a transport failure. Files are read and addresses parsed
 * before that point, so a problem with either returns an error with nothing sent. The HTTP status
 * is passed on unjudged in httpAnswer, and callers decide what counts as success. Answer text
 * meant for a message goes through safeResponseMessage or safeResponsePreview, which redact it
 * first.
 */
#include "imagehosting/http_helpers.h"

#include <algorithm>

#include "authmaterial/crypto.h"
#include "base/files.h"
#include "base/format.h"
#include "base/strings.h"
#include "redaction/redaction.h"
#include "redaction/url.h"

namespace pomex::imagehosting {
namespace {

Result<std::string> readImageFile(const std::string& path) { return files::ReadFile(path, kMaxImageFileBytes); }

void applyHeaders(httpclient::Request& request, const extraHeaders& headers) {
  // Set and not Add: a caller's Content-Type has to replace the one that came with the body,
  // whatever its letter case, or the request would carry two.
  for (const auto& [name, value] : headers) request.headers.Set(name, value);
}

Result<httpAnswer> sendMultipart(const Context& ctx, const httpclient::Client& client, const std::string& url,
                                 const httpclient::MultipartBody& body, const extraHeaders& headers) {
  auto request = httpclient::Request::Post(url, body);
  if (!web::ParseURL(url)) {
    return Unexpected(Errorf("image hosting: create multipart request for %s: %w", redaction::RedactURL(url),
                             web::ParseURL(url).error()));
  }
  applyHeaders(request, headers);
  return sendCapped(ctx, client, std::move(request), "image hosting: send multipart request to %s: %w", true);
}

}  // namespace

httpclient::Client newUploadClient(const httpclient::Client* base) {
  // Everything but the time limit and the cookie store is carried over from base; a null base
  // starts from the defaults.
  httpclient::ClientOptions options = base ? base->options() : httpclient::ClientOptions{};
  options.total_timeout = std::chrono::duration_cast<std::chrono::milliseconds>(kUploadClientTimeout);
  // With no store, a cookie set by one answer is not repeated by the shared client. An uploader
  // that needs one sends it as a header itself, as the imgbox uploader does.
  options.cookie_jar = nullptr;
  return base ? base->WithOptions(std::move(options)) : httpclient::Client(std::move(options));
}

Result<httpAnswer> sendCapped(const Context& ctx, const httpclient::Client& client, httpclient::Request request,
                              std::string_view sendFormat, bool withURL) {
  // Replaces whatever limit the request came with, so every caller gets the same cap.
  request.max_body_bytes = kMaxResponseBytes;
  const std::string url = request.url;
  auto response = client.Do(ctx, request);
  if (!response) {
    // A settings address (zipline, ShareX) may carry a token: messages name it masked.
    if (withURL) return Unexpected(Errorf(sendFormat, redaction::RedactURL(url), response.error()));
    return Unexpected(Errorf(sendFormat, response.error()));
  }
  httpAnswer out;
  out.body = std::move(response->body);
  out.status = response->status;
  out.headers = std::move(response->headers);
  return out;
}

Result<httpAnswer> postForm(const Context& ctx, const httpclient::Client& client, const std::string& url,
                            const formValues& form, const extraHeaders& headers) {
  if (auto parsed = web::ParseURL(url); !parsed) {
    return Unexpected(Errorf("image hosting: create form request for %s: %w", redaction::RedactURL(url), parsed.error()));
  }
  httpclient::FormBody body;
  for (const auto& [name, values] : form) {  // std::map: ascending names
    // Values of one name stay together in their given order, and a name with an empty list adds
    // nothing to the body.
    for (const auto& v : values) body.Add(name, v);
  }
  auto request = httpclient::Request::Post(url, body);
  applyHeaders(request, headers);
  return sendCapped(ctx, client, std::move(request), "image hosting: send form request to %s: %w", true);
}

Result<httpAnswer> postMultipartWithFields(const Context& ctx, const httpclient::Client& client,
                                           const std::string& url, const textFields& fields,
                                           const std::map<std::string, std::string>& files,
                                           const extraHeaders& headers) {
  httpclient::MultipartBody body;
  for (const auto& [name, value] : fields) body.AddField(name, value);
  for (const auto& [field, path] : files) {
    // Each file is read whole before the request is built, so all of them are in memory together
    // and one unreadable file ends the call.
    auto bytes = readImageFile(path);
    if (!bytes) return Unexpected(Errorf("image hosting: open multipart file: %w", bytes.error()));
    body.AddFile(field, lastPathElement(path), "", std::move(*bytes));
  }
  return sendMultipart(ctx, client, url, body, headers);
}

Result<httpAnswer> postMultipart(const Context& ctx, const httpclient::Client& client, const std::string& url,
                                 const textFields& fields, const std::string& fileField,
                                 const extraHeaders& headers, const std::string& path) {
  // A map with one entry makes this the general case with a single file part, so errors and part
  // order are the same in both.
  return postMultipartWithFields(ctx, client, url, fields, {{fileField, path}}, headers);
}

Result<httpAnswer> postMultipartRepeatedFileField(const Context& ctx, const httpclient::Client& client,
                                                  const std::string& url, const std::string& fileField,
                                                  const extraHeaders& headers,
                                                  const std::vector<std::string>& paths) {
  httpclient::MultipartBody body;
  // The paths come as a list because the parts share one field name: a map keyed by field could
  // hold only one of them.
  for (const auto& path : paths) {
    auto bytes = readImageFile(path);
    if (!bytes) return Unexpected(Errorf("image hosting: open multipart file: %w", bytes.error()));
    body.AddFile(fileField, lastPathElement(path), "", std::move(*bytes));
  }
  return sendMultipart(ctx, client, url, body, headers);
}

std::string safeResponseMessage(std::string_view text) {
  return std::string(strings::TrimSpace(redaction::RedactValue(text)));
}

std::string safeResponsePreview(std::string_view body) {
  // Redaction sees the whole body before the cut, since a secret cut in two might no longer be
  // recognised.
  std::string text = safeResponseMessage(body);
  if (text.size() <= kResponsePreviewBytes) return text;
  // The limit counts bytes before the dots are added, so a result can be 203 bytes long.
  return std::string(strings::TrimSpace(std::string_view(text).substr(0, kResponsePreviewBytes))) + "...";
}

Result<std::string> readBase64(const std::string& path) {
  auto bytes = readImageFile(path);
  if (!bytes) return Unexpected(Errorf("image hosting: read base64 file: %w", bytes.error()));
  return authmaterial::Base64Encode(std::string_view(*bytes));
}

std::string trimmedCopy(std::string_view s) { return std::string(strings::TrimSpace(s)); }

std::string lastPathElement(std::string_view path) {
  while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
  // One slash survives the loop above, so "/" is returned as it is by the size test instead of
  // becoming empty. An empty path has no slash and comes back empty.
  auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos || path.size() == 1 ? path : path.substr(slash + 1));
}

}  // namespace pomex::imagehosting
