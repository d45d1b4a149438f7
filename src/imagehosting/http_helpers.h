// The requests every image-host uploader sends: url-encoded forms and multipart bodies through
// the one HTTP client, answers capped at 64 KiB, and answer texts made safe for messages.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "httpclient/client.h"

namespace pomex::imagehosting {

// An answer beyond this is cut here; the cut is not an error (a JSON answer then fails to decode).
inline constexpr int64_t kMaxResponseBytes = 65536;
// Answers quoted in messages stop after this many bytes.
inline constexpr size_t kResponsePreviewBytes = 200;
// The whole exchange of one request, connection to last byte.
inline constexpr std::chrono::seconds kUploadClientTimeout{60};
// Image files are read whole into the request; anything larger is no screenshot.
inline constexpr size_t kMaxImageFileBytes = size_t{256} << 20;

struct httpAnswer {
  std::string body;  // at most kMaxResponseBytes
  int status = 0;
  httpclient::Headers headers;
};

using textFields = std::map<std::string, std::string>;
using extraHeaders = std::map<std::string, std::string>;
using formValues = std::map<std::string, std::vector<std::string>>;

// The client every uploader shares: a copy of base (or a default client) whose whole-exchange
// limit is 60 seconds, with no cookie store.
httpclient::Client newUploadClient(const httpclient::Client* base);

// Fields in ascending name order; extra headers set after Content-Type, each replacing it.
Result<httpAnswer> postForm(const Context& ctx, const httpclient::Client& client, const std::string& url,
                            const formValues& form, const extraHeaders& headers);
// Text fields first (ascending names), then file parts (ascending field names), each named by
// the last element of its path and sent as application/octet-stream.
Result<httpAnswer> postMultipartWithFields(const Context& ctx, const httpclient::Client& client,
                                           const std::string& url, const textFields& fields,
                                           const std::map<std::string, std::string>& files,
                                           const extraHeaders& headers);
Result<httpAnswer> postMultipart(const Context& ctx, const httpclient::Client& client, const std::string& url,
                                 const textFields& fields, const std::string& fileField,
                                 const extraHeaders& headers, const std::string& path);
// One file part per path, in order, all under fileField; no text fields.
Result<httpAnswer> postMultipartRepeatedFileField(const Context& ctx, const httpclient::Client& client,
                                                  const std::string& url, const std::string& fileField,
                                                  const extraHeaders& headers,
                                                  const std::vector<std::string>& paths);
// Sends the request with the answer capped; sendFormat ("... to %s: %w" style, or a caller's own
// with only %w when withURL is false) wraps a transport failure.
Result<httpAnswer> sendCapped(const Context& ctx, const httpclient::Client& client, httpclient::Request request,
                              std::string_view sendFormat, bool withURL);

// Redacted and trimmed.
std::string safeResponseMessage(std::string_view text);
// safeResponseMessage of the body; past 200 bytes cut there, trimmed and followed by "...".
std::string safeResponsePreview(std::string_view body);
// Standard padded Base64 of the whole file.
Result<std::string> readBase64(const std::string& path);

// The text trimmed of white space, as a copy.
std::string trimmedCopy(std::string_view s);

// The last element of a path ("/" separates; a backslash is a file-name character here).
std::string lastPathElement(std::string_view path);

}  // namespace pomex::imagehosting
