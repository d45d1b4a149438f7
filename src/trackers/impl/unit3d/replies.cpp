/*
 * Turns the body of an upload reply into a success flag, a message and a data text, and then that
 * data text into the new torrent's id and addresses. Both decoders parse the body once and share
 * the step that reads the members; they differ only in how they treat a refusal with oddly typed
 * members. The address functions work on plain text, accept a bare id, a path or a full address,
 * and report a missing id as a blank text instead of an error.
 */
#include "trackers/impl/unit3d/replies.h"

#include "base/format.h"
#include <nlohmann/json.hpp>

#include "base/json.h"
#include "base/json_members.h"
#include "base/strings.h"
#include "web/url.h"

namespace pomex::trackers::impl::unit3d {

namespace {

// Blank text counts as no number, so a missing id is never mistaken for a numeric one.
bool allDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

std::string trimTrailingSlashes(std::string_view s) {
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return std::string(s);
}

std::string trimLeadingSlashes(std::string_view s) {
  while (!s.empty() && s.front() == '/') s.remove_prefix(1);
  return std::string(s);
}

// Trailing slashes go first, so "/torrents/77/" gives "77" and not a blank element. Text without a
// slash is returned whole.
std::string lastElement(std::string_view s) {
  std::string t = trimTrailingSlashes(s);
  size_t slash = t.rfind('/');
  return slash == std::string::npos ? t : t.substr(slash + 1);
}

bool hasHTTPScheme(std::string_view s) {
  return (s.size() >= 7 && strings::EqualFold(s.substr(0, 7), "http://")) ||
         (s.size() >= 8 && strings::EqualFold(s.substr(0, 8), "https://"));
}

const char* jsonKindName(const json::Value& v) {
  if (v.is_array()) return "array";
  if (v.is_string()) return "string";
  if (v.is_boolean()) return "bool";
  if (v.is_number()) return "number";
  return "value";
}

}  // namespace

namespace {

// The members the adapter reads; the rest of a reply, however large, is never built.
constexpr std::string_view kReplyMembers[] = {"success", "message", "data"};

// A null reply gives the defaults, which means no success. The first member of a wrong type ends
// the reading with its error, and what was read before it is lost.
Result<unit3dUploadResponse> decodeMembers(const json::Value& v) {
  unit3dUploadResponse out;
  if (v.is_null()) return out;
  if (!v.is_object())
    return Unexpected(errors::New(Sprintf("json: cannot unmarshal %s into value of type unit3dUploadResponse",
                                          jsonKindName(v))));
  POMEX_ASSIGN_OR_RETURN(out.Success, json::ReadBool(v, "success"));
  POMEX_ASSIGN_OR_RETURN(out.Message, json::ReadString(v, "message"));
  POMEX_ASSIGN_OR_RETURN(out.Data, json::ReadString(v, "data"));
  return out;
}

}  // namespace

Result<unit3dUploadResponse> decodeUnit3DUploadResponse(std::string_view body) {
  // A page that is no JSON may begin with what the request carried: the place says enough.
  Result<json::Value> parsed = json::ParseMembers(body, kReplyMembers);
  if (!parsed) return Unexpected(json::PlacedSyntaxError(body, parsed.error()));
  return decodeMembers(*parsed);
}

Result<unit3dUploadResponse> readUnit3DUploadReply(std::string_view body) {
  Result<json::Value> parsed = json::ParseMembers(body, kReplyMembers);
  if (!parsed) return Unexpected(json::PlacedSyntaxError(body, parsed.error()));
  Result<unit3dUploadResponse> decoded = decodeMembers(*parsed);
  // A reply that is no object can't be a refusal, so its decoding error stands.
  if (decoded || !parsed->is_object()) return decoded;
  const json::Value* success = json::FindExact(*parsed, "success");
  // Only a real boolean false excuses the other members. If "success" is missing, true or of
  // another type, the caller gets the decoding error.
  if (!success || !success->is_boolean() || success->get<bool>()) return decoded;
  unit3dUploadResponse refusal;
  // The message is read again on its own, as the failed decoding returned nothing. If it is itself
  // of a wrong type it stays blank, and the refusal is still returned.
  if (auto message = json::ReadString(*parsed, "message")) refusal.Message = std::move(*message);
  return refusal;
}

std::string extractLeadingNumericToken(std::string_view text) {
  std::string_view t = strings::TrimSpace(text);
  if (size_t slash = t.find('/'); slash != std::string_view::npos) t = t.substr(0, slash);
  if (size_t dot = t.find('.'); dot != std::string_view::npos) t = t.substr(0, dot);
  t = strings::TrimSpace(t);
  return allDigits(t) ? std::string(t) : "";
}

// Tries the most exact reading first: the whole text, the last element of the address path, the
// start of the path, and at last the last element of the raw text.
std::string extractUnit3DTorrentID(std::string_view text) {
  std::string_view t = strings::TrimSpace(text);
  if (t.empty()) return "";
  if (allDigits(t)) return std::string(t);
  if (auto u = web::ParseURL(t)) {
    std::string path = u->path;
    std::string last = trimTrailingSlashes(path).empty() ? "." : lastElement(path);
    if (std::string id = extractLeadingNumericToken(last); !id.empty()) return id;
    // Catches an id that stands first in the path: "/77/edit" fails on "edit", but cutting
    // "77/edit" at its first slash gives "77".
    if (std::string id = extractLeadingNumericToken(trimLeadingSlashes(trimTrailingSlashes(path))); !id.empty())
      return id;
  }
  return extractLeadingNumericToken(lastElement(t));
}

api::UploadedTorrent parseUnit3DUploadArtifact(std::string_view baseURL, std::string_view data) {
  api::UploadedTorrent out;
  std::string base = trimTrailingSlashes(strings::TrimSpace(baseURL));
  std::string d(strings::TrimSpace(data));
  if (d.empty()) return out;
  if (allDigits(d)) {
    out.TorrentID = d;
    out.DownloadURL = base + "/torrent/download/" + d;
    out.TorrentURL = base + "/torrents/" + d;
    return out;
  }
  // A path from the root is made absolute before the scheme test, so it takes the first branch
  // below. Without a base or scheme the download address stays blank, though an id may still be
  // found.
  if (strings::HasPrefix(d, "/") && !base.empty()) d = base + d;
  if (hasHTTPScheme(d)) {
    out.DownloadURL = d;
  } else if (!base.empty()) {
    out.DownloadURL = base + "/" + trimLeadingSlashes(d);
  }
  out.TorrentID = extractUnit3DTorrentID(d);
  if (out.TorrentID.empty()) out.TorrentID = extractUnit3DTorrentID(out.DownloadURL);
  // The page address needs both an id and a base; either one missing leaves it blank.
  if (!out.TorrentID.empty() && !base.empty()) out.TorrentURL = base + "/torrents/" + out.TorrentID;
  return out;
}

}  // namespace pomex::trackers::impl::unit3d
