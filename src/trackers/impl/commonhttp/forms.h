// Form bodies of the adapters: ordered fields with repeats ("screen[]" once per image) and file
// parts, written by the HTTP client's one multipart writer.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "httpclient/body.h"

namespace pomex::trackers::impl::commonhttp {

// A file read from Path is never larger than this.
inline constexpr size_t kMaxMultipartFileBytes = size_t{256} << 20;
inline constexpr std::string_view kFallbackUploadFileName = "upload.bin";

// One file part. Content is sent when not empty, else the file at Path is read. A blank
// FieldName leaves the part out.
struct FileField {
  std::string FieldName;
  std::string FileName;  // blank: the last element of Path, else "upload.bin"
  std::string Path;
  std::string ContentType;  // blank: application/octet-stream
  std::string Content;
};

// Ordered text fields; a name may repeat.
struct FormFields {
  std::vector<std::pair<std::string, std::string>> fields;
  FormFields& Add(std::string name, std::string value) {
    fields.emplace_back(std::move(name), std::move(value));
    return *this;
  }
  // The first value of name, or "".
  std::string Get(std::string_view name) const;
};

struct MultipartPayload {
  std::string body;
  std::string contentType;  // "multipart/form-data; boundary=..."
};

// The fields in order, then the files in order, with each file's content type.
Result<httpclient::MultipartBody> BuildMultipartForm(const FormFields& fields, const std::vector<FileField>& files);
// One value per field; files are sent as application/octet-stream.
Result<MultipartPayload> BuildMultipartPayload(const std::map<std::string, std::string>& fields,
                                               const std::vector<FileField>& files);
// One part per value, in each name's order; a name without values gives no part.
Result<MultipartPayload> BuildMultipartPayloadMulti(const std::map<std::string, std::vector<std::string>>& fields,
                                                    const std::vector<FileField>& files);
// An url-encoded body of the fields, in order.
httpclient::FormBody BuildURLEncodedForm(const FormFields& fields);

}  // namespace pomex::trackers::impl::commonhttp
