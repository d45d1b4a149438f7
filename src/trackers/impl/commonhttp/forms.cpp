/*
 * Turns text fields and file parts into request bodies, either multipart or url-encoded. The
 * multipart builders append the text fields first and then pass the body to addFiles, which
 * settles each file's name, type and bytes. A file that can't be read fails the whole build, so
 * the caller gets a complete body or an error.
 */
#include "trackers/impl/commonhttp/forms.h"

#include <filesystem>

#include "base/files.h"
#include "base/format.h"
#include "base/strings.h"

namespace pomex::trackers::impl::commonhttp {

namespace {

Status addFiles(httpclient::MultipartBody& body, const std::vector<FileField>& files, bool keepContentTypes) {
  for (const FileField& f : files) {
    // Trimming here serves only the blank test; the part is added under FieldName exactly as
    // given.
    if (strings::TrimSpace(f.FieldName).empty()) continue;
    std::string name(strings::TrimSpace(f.FileName));
    std::string path(strings::TrimSpace(f.Path));
    // "/tmp/a/x.torrent" gives "x.torrent", while "/tmp/a/" has no last element and falls through
    // to the fallback name.
    if (name.empty() && !path.empty()) name = std::string(strings::TrimSpace(std::filesystem::path(path).filename().string()));
    if (name.empty()) name = std::string(kFallbackUploadFileName);
    std::string bytes = f.Content;
    if (bytes.empty()) {
      // With neither Content nor Path there is nothing to send, and that is reported as ENOENT
      // rather than sent as an empty part.
      auto read = path.empty() ? Result<std::string>(Unexpected(files::MakePathError("open", path, ENOENT)))
                               : files::ReadFile(path, kMaxMultipartFileBytes);
      if (!read) return Unexpected(Errorf("read multipart file %q: %w", path, read.error()));
      bytes = std::move(*read);
    }
    std::string type = keepContentTypes ? std::string(strings::TrimSpace(f.ContentType)) : std::string();
    body.AddFile(f.FieldName, std::move(name), std::move(type), std::move(bytes));
  }
  return OkStatus();
}

MultipartPayload payloadOf(const httpclient::MultipartBody& body) { return {body.Encode(), body.ContentType()}; }

}  // namespace

std::string FormFields::Get(std::string_view name) const {
  for (const auto& [k, v] : fields)
    if (k == name) return v;
  return "";
}

Result<httpclient::MultipartBody> BuildMultipartForm(const FormFields& fields, const std::vector<FileField>& files) {
  httpclient::MultipartBody body;
  for (const auto& [k, v] : fields.fields) body.AddField(k, v);
  POMEX_RETURN_IF_ERROR(addFiles(body, files, true));
  return body;
}

Result<MultipartPayload> BuildMultipartPayload(const std::map<std::string, std::string>& fields,
                                               const std::vector<FileField>& files) {
  httpclient::MultipartBody body;
  // The map iterates in key order, so parts go out sorted by name, not in the order the caller
  // inserted them.
  for (const auto& [k, v] : fields) body.AddField(k, v);
  POMEX_RETURN_IF_ERROR(addFiles(body, files, false));
  return payloadOf(body);
}

Result<MultipartPayload> BuildMultipartPayloadMulti(const std::map<std::string, std::vector<std::string>>& fields,
                                                    const std::vector<FileField>& files) {
  httpclient::MultipartBody body;
  for (const auto& [k, values] : fields)
    for (const std::string& v : values) body.AddField(k, v);
  POMEX_RETURN_IF_ERROR(addFiles(body, files, false));
  return payloadOf(body);
}

httpclient::FormBody BuildURLEncodedForm(const FormFields& fields) {
  httpclient::FormBody form;
  for (const auto& [k, v] : fields.fields) form.Add(k, v);
  return form;
}

}  // namespace pomex::trackers::impl::commonhttp
