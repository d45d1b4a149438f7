#include "services/imagehost/imagehost.h"

#include <array>
#include <utility>

#include "base/strings.h"
#include "web/url.h"

namespace pomex::services::imagehost {
namespace {

// A two-label entry catches the domain and every subdomain; a three-label entry only that host
// (and its "www." form); the one single label catches any host whose next-to-last label it is.
constexpr std::array<std::pair<std::string_view, std::string_view>, 19> kHostKeys = {{
    {"ibb.co", "imgbb"},
    {"i.ibb.co", "imgbb"},
    {"pixhost.to", "pixhost"},
    {"pixhost.org", "pixhost"},
    {"imgbox.com", "imgbox"},
    {"imgbox", "imgbox"},
    {"beyond-hd.me", "bhd"},
    {"imagebam.com", "bam"},
    {"onlyimage.org", "onlyimage"},
    {"ptscreens.com", "ptscreens"},
    {"img.passtheima.ge", "passtheimage"},
    {"imgur.com", "imgur"},
    {"postimg.cc", "postimg"},
    {"digitalcore.club", "sharex"},
    {"img.digitalcore.club", "sharex"},
    {"kshare.club", "kshare"},
    {"img.pterclub.com", "pterclub"},
    {"s3.pterclub.com", "pterclub"},
    {"img.ilikeshots.club", "ilikeshots"},
}};

const std::string_view* lookup(std::string_view entry) {
  for (const auto& [name, key] : kHostKeys) {
    if (name == entry) return &key;
  }
  return nullptr;
}

}  // namespace

std::string ExtractHost(std::string_view rawURL) {
  if (strings::TrimSpace(rawURL).empty()) return "";
  auto url = web::ParseURL(rawURL);
  if (!url || url->host.empty()) return "";
  // The host as written in the URL, port included (Go's URL.Host).
  std::string h = strings::ToLower(url->HostPort());
  if (const auto* key = lookup(h)) return std::string(*key);
  if (h.starts_with("www.")) {
    if (const auto* key = lookup(std::string_view(h).substr(4))) return std::string(*key);
  }
  std::vector<std::string> pieces = strings::Split(h, ".");
  if (pieces.size() >= 2) {
    const std::string& last = pieces[pieces.size() - 1];
    const std::string& prev = pieces[pieces.size() - 2];
    if (const auto* key = lookup(prev + "." + last)) return std::string(*key);
    if (const auto* key = lookup(prev)) return std::string(*key);
  }
  return h;
}

}  // namespace pomex::services::imagehost
