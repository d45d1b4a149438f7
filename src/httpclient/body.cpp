/*
 * Serializes form fields into request bodies, either url-encoded or multipart. A multipart body
 * collects its parts in call order and writes them out only in Encode, separated by a boundary
 * fixed at construction. ContentType announces that same boundary, so header and body must come
 * from the same object.
 */
#include "httpclient/body.h"

#include "base/format.h"
#include "base/random.h"
#include "base/time.h"
#include "web/url.h"

namespace pomex::httpclient {

using web::EncodeQuery;
namespace {

constexpr size_t kBoundaryBytes = 30;

// Quotes in a Content-Disposition parameter are escaped as browsers and Go do.
std::string EscapeQuotes(const std::string& s) {
  std::string out;
  for (char c : s) {
    // The backslash is escaped along with the quote, so that one already in the name isn't read as
    // an escape: a"b becomes a\"b.
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

std::string FormBody::Encode() const { return EncodeQuery(fields); }

MultipartBody::MultipartBody() {
  // A boundary need not be secret, only unlikely to occur in a part; the clock covers a failed source.
  auto text = random::Hex(kBoundaryBytes);
  boundary_ = text ? *text : Sprintf("%x", Time::Now().UnixNano());
}

MultipartBody& MultipartBody::AddField(std::string name, std::string value) {
  parts_.push_back(Part{std::move(name), std::move(value), false, "", ""});
  return *this;
}

MultipartBody& MultipartBody::AddFile(std::string name, std::string file_name, std::string content_type,
                                      std::string bytes) {
  if (content_type.empty()) content_type = std::string(kDefaultFileContentType);
  parts_.push_back(Part{std::move(name), std::move(bytes), true, std::move(file_name), std::move(content_type)});
  return *this;
}

std::string MultipartBody::ContentType() const { return "multipart/form-data; boundary=" + boundary_; }

std::string MultipartBody::Encode() const {
  std::string out;
  for (const Part& p : parts_) {
    out += "--" + boundary_ + "\r\n";
    out += "Content-Disposition: form-data; name=\"" + EscapeQuotes(p.name) + "\"";
    if (p.is_file) {
      out += "; filename=\"" + EscapeQuotes(p.file_name) + "\"\r\n";
      out += "Content-Type: " + p.content_type + "\r\n";
    } else {
      out += "\r\n";
    }
    // This empty line ends the part's headers; what follows is content.
    out += "\r\n";
    out += p.value;
    // This line break belongs to the delimiter that follows, not to the value.
    out += "\r\n";
  }
  // The trailing "--" marks the end of the body; with no parts, this line is the whole output.
  out += "--" + boundary_ + "--\r\n";
  return out;
}

}  // namespace pomex::httpclient
