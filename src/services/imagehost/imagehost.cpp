#include "services/imagehost/imagehost.h"

#include <array>
#include <optional>
#include <utility>

#include "base/strings.h"
#include "imagehostpolicy/imagehostpolicy.h"
#include "web/url.h"

namespace pomex::services::imagehost {
namespace {

// A two-label entry catches the domain and every subdomain; a three-label entry only that host
// (and its "www." form); the one single label catches any host whose next-to-last label it is.
// The trackers' own image addresses come from their homes' registrations, read the same way.
constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kHostKeys = {{
    {"ibb.co", "imgbb"},
    {"i.ibb.co", "imgbb"},
    {"pixhost.to", "pixhost"},
    {"pixhost.org", "pixhost"},
    {"imgbox.com", "imgbox"},
    {"imgbox", "imgbox"},
    {"imagebam.com", "bam"},
    {"onlyimage.org", "onlyimage"},
    {"ptscreens.com", "ptscreens"},
    {"img.passtheima.ge", "passtheimage"},
    {"imgur.com", "imgur"},
    {"postimg.cc", "postimg"},
    {"kshare.club", "kshare"},
    {"img.pterclub.com", "pterclub"},
    {"s3.pterclub.com", "pterclub"},
    {"img.ilikeshots.club", "ilikeshots"},
}};

std::optional<std::string> lookup(std::string_view entry) {
  for (const auto& [name, key] : kHostKeys) {
    if (name == entry) return std::string(key);
  }
  if (std::string host = imagehostpolicy::HostForAddress(entry); !host.empty()) return host;
  return std::nullopt;
}

}  // namespace

std::string ExtractHost(std::string_view rawURL) {
  if (strings::TrimSpace(rawURL).empty()) return "";
  auto url = web::ParseURL(rawURL);
  if (!url || url->host.empty()) return "";
  // The host as written in the URL, port included (Go's URL.Host).
  std::string h = strings::ToLower(url->HostPort());
  if (auto key = lookup(h)) return *key;
  if (h.starts_with("www.")) {
    if (auto key = lookup(std::string_view(h).substr(4))) return *key;
  }
  std::vector<std::string> pieces = strings::Split(h, ".");
  if (pieces.size() >= 2) {
    const std::string& last = pieces[pieces.size() - 1];
    const std::string& prev = pieces[pieces.size() - 2];
    if (auto key = lookup(prev + "." + last)) return *key;
    if (auto key = lookup(prev)) return *key;
  }
  return h;
}

}  // namespace pomex::services::imagehost
