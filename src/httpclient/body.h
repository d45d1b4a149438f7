// Request bodies built from ordered fields: url-encoded forms and multipart forms.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace pomex::httpclient {

inline constexpr std::string_view kFormContentType = "application/x-www-form-urlencoded";
inline constexpr std::string_view kDefaultFileContentType = "application/octet-stream";

// Url-encoded fields in the order added; a name may repeat ("screen[]" once per image).
struct FormBody {
  std::vector<std::pair<std::string, std::string>> fields;

  FormBody& Add(std::string name, std::string value) {
    fields.emplace_back(std::move(name), std::move(value));
    return *this;
  }
  std::string Encode() const;
};

// multipart/form-data with text fields and file parts, in the order added.
class MultipartBody {
 public:
  struct Part {
    std::string name;
    std::string value;  // the text, or the file's bytes
    bool is_file = false;
    std::string file_name;
    std::string content_type;
  };

  // A random boundary.
  MultipartBody();
  explicit MultipartBody(std::string boundary) : boundary_(std::move(boundary)) {}

  MultipartBody& AddField(std::string name, std::string value);
  // An empty content type is sent as kDefaultFileContentType.
  MultipartBody& AddFile(std::string name, std::string file_name, std::string content_type, std::string bytes);

  const std::string& boundary() const { return boundary_; }
  const std::vector<Part>& parts() const { return parts_; }
  // "multipart/form-data; boundary=..."
  std::string ContentType() const;
  std::string Encode() const;

 private:
  std::string boundary_;
  std::vector<Part> parts_;
};

}  // namespace pomex::httpclient
