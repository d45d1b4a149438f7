#include "redaction/url.h"

#include <algorithm>
#include <cctype>

#include "base/strings.h"
#include "redaction/redaction.h"
#include "web/url.h"

namespace pomex::redaction {
namespace {

bool LooksSecretKey(std::string_view key) {
  std::string lower = strings::ToLower(key);
  for (std::string_view part : kSecretQueryKeyParts) {
    if (lower.find(part) != std::string::npos) return true;
  }
  return false;
}

bool IsDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

bool IsAlnum(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isalnum(c) != 0; });
}

// Where the key of a download segment "<id>.<key>" after a "download" segment starts, or npos:
// the site's own key rides on every download address, whatever its length.
size_t DownloadKeyStart(std::string_view previous, std::string_view seg) {
  if (!strings::EqualFold(previous, "download")) return std::string_view::npos;
  const size_t dot = seg.find('.');
  if (dot == std::string_view::npos || !IsDigits(seg.substr(0, dot)) || !IsAlnum(seg.substr(dot + 1)))
    return std::string_view::npos;
  return dot + 1;
}

bool LooksSecretSegment(std::string_view seg) {
  if (seg.size() < kSecretPathSegmentMinLength) return false;
  bool digit = false, alpha = false;
  for (unsigned char c : seg) {
    if (std::isdigit(c)) {
      digit = true;
    } else if (std::isalpha(c)) {
      alpha = true;
    } else {
      return false;
    }
  }
  return digit && alpha;
}

// A passkey right before or after an announce segment: letters and digits, as the patterns read it.
constexpr size_t kAnnouncePasskeyMinLength = 10;

bool IsAnnounceSegment(std::string_view seg) {
  return strings::EqualFold(seg, "announce") || strings::EqualFold(seg, "announce.php");
}

bool LooksAnnouncePasskey(std::string_view seg) {
  return seg.size() >= kAnnouncePasskeyMinLength &&
         std::all_of(seg.begin(), seg.end(), [](unsigned char c) { return std::isalnum(c) != 0; });
}

}  // namespace

std::vector<std::string> URLSecretParts(std::string_view url) {
  auto parsed = web::ParseURL(strings::TrimSpace(url));
  if (!parsed) return {};
  std::vector<std::string> parts;
  auto add = [&parts](std::string value) {
    if (!value.empty()) parts.push_back(std::move(value));
  };
  if (parsed->has_user_info) {
    if (size_t colon = parsed->user_info.find(':'); colon != std::string::npos) {
      const std::string escaped = parsed->user_info.substr(colon + 1);
      auto plain = web::PathUnescape(escaped);
      add(plain ? *plain : escaped);
    }
  }
  const std::vector<std::string> segments = strings::Split(parsed->path, "/");
  bool announce = false;
  for (size_t i = 0; i < segments.size(); ++i) {
    const bool beside_announce = (i > 0 && IsAnnounceSegment(segments[i - 1])) ||
                                 (i + 1 < segments.size() && IsAnnounceSegment(segments[i + 1]));
    announce = announce || IsAnnounceSegment(segments[i]);
    if (const size_t key = DownloadKeyStart(i > 0 ? segments[i - 1] : "", segments[i]); key != std::string::npos) {
      add(segments[i].substr(key));
    } else if (LooksSecretSegment(segments[i]) || (beside_announce && LooksAnnouncePasskey(segments[i]))) {
      auto plain = web::PathUnescape(segments[i]);
      add(plain ? *plain : segments[i]);
    }
  }
  for (auto& [key, value] : parsed->Query()) {
    if (announce || LooksSecretKey(key)) add(std::move(value));
  }
  return parts;
}

std::string RedactURL(std::string_view text) {
  auto parsed = web::ParseURL(text);
  if (!parsed) {
    size_t cut = text.find_first_of("?#");
    std::string head(text.substr(0, cut));
    return cut == std::string_view::npos ? head : head + "?" + std::string(kRedacted);
  }
  web::URL u = *parsed;
  if (u.has_user_info) {
    if (size_t colon = u.user_info.find(':'); colon != std::string::npos) {
      u.user_info = u.user_info.substr(0, colon + 1) + std::string(kRedacted);
    }
  }
  std::string path;
  std::string_view rest = u.path;
  std::string_view previous;
  while (!rest.empty()) {
    size_t slash = rest.find('/');
    std::string_view seg = rest.substr(0, slash);
    if (const size_t key = DownloadKeyStart(previous, seg); key != std::string_view::npos) {
      path += seg.substr(0, key);
      path += kRedacted;
    } else {
      path += LooksSecretSegment(seg) ? std::string(kRedacted) : std::string(seg);
    }
    previous = seg;
    if (slash == std::string_view::npos) break;
    path += '/';
    rest = rest.substr(slash + 1);
  }
  u.path = path;
  std::string query;
  rest = u.raw_query;
  bool first = true;
  while (u.has_query) {
    size_t amp = rest.find('&');
    std::string_view piece = rest.substr(0, amp);
    if (!first) query += '&';
    first = false;
    size_t eq = piece.find('=');
    std::string_view key = piece.substr(0, eq);
    auto unescaped = web::QueryUnescape(key);
    if (eq != std::string_view::npos && LooksSecretKey(unescaped ? *unescaped : std::string(key))) {
      query += std::string(key) + "=" + std::string(kRedacted);
    } else {
      query += std::string(piece);
    }
    if (amp == std::string_view::npos) break;
    rest = rest.substr(amp + 1);
  }
  u.raw_query = query;
  u.has_fragment = false;
  return u.String();
}

}  // namespace pomex::redaction
