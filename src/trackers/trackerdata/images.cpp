// Description images are kept only when their address is public and answers with a picture
// whose header reads as PNG, JPEG or GIF.
#include <charconv>
#include <cstdint>
#include <vector>

#include "base/format.h"
#include "base/strings.h"
#include "base/sync.h"
#include "trackers/trackerdata/client.h"
#include "web/address.h"
#include "web/url.h"

namespace pomex::trackers::trackerdata {

namespace {
constexpr size_t kImageCheckWorkers = 5;
// Used only when the given client has no total time-out of its own.
constexpr std::chrono::seconds kImageCheckTimeout{15};
// 20 MiB, used both as the cap on the body read and as the limit for a declared Content-Length.
constexpr int64_t kMaxImageBytes = 20971520;
constexpr int kMaxImageRequests = 10;

// Does not check bounds: the caller must know that at + 1 lies inside d. The step through uint8_t
// keeps bytes from 0x80 up from being sign-extended where char is signed. Bytes 01 2C give 300.
uint32_t be16(std::string_view d, size_t at) {
  return (static_cast<uint32_t>(static_cast<uint8_t>(d[at])) << 8) | static_cast<uint8_t>(d[at + 1]);
}
uint32_t be32(std::string_view d, size_t at) { return (be16(d, at) << 16) | be16(d, at + 2); }
// GIF stores its sizes with the low byte first, so 2C 01 gives 300.
uint32_t le16(std::string_view d, size_t at) {
  return static_cast<uint8_t>(d[at]) | (static_cast<uint32_t>(static_cast<uint8_t>(d[at + 1])) << 8);
}

// Whether the bytes start a PNG, JPEG or GIF picture whose size can be read.
bool readsAsPicture(std::string_view d) {
  // 24 bytes cover the signature (8), chunk length (4), chunk type (4), width (4) and height (4),
  // so both reads stay in range.
  if (d.size() >= 24 && d.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8) && d.substr(12, 4) == "IHDR") {
    return be32(d, 16) > 0 && be32(d, 20) > 0;
  }
  if (d.size() >= 10 && (d.substr(0, 6) == "GIF87a" || d.substr(0, 6) == "GIF89a")) {
    return le16(d, 6) > 0 && le16(d, 8) > 0;
  }
  // A JPEG has no fixed place for its size, so the segments are walked until a frame header turns
  // up. If the data ends first, the picture is refused.
  if (d.size() >= 4 && static_cast<uint8_t>(d[0]) == 0xFF && static_cast<uint8_t>(d[1]) == 0xD8) {
    size_t at = 2;
    while (at + 4 <= d.size()) {
      if (static_cast<uint8_t>(d[at]) != 0xFF) return false;
      uint8_t marker = static_cast<uint8_t>(d[at + 1]);
      // A marker may be preceded by extra 0xFF fill bytes; step over one and look again.
      if (marker == 0xFF) {
        ++at;
        continue;
      }
      // These markers stand alone, with no length field to read.
      if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
        at += 2;
        continue;
      }
      // The length counts its own two bytes, so less than 2 is malformed.
      uint32_t len = be16(d, at + 2);
      if (len < 2) return false;
      // C0 to CF are frame headers except C4, C8 and CC, which carry no picture size.
      bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
      // Height sits at at + 5 and width at at + 7, so nine bytes must be there.
      if (sof) return at + 9 <= d.size() && be16(d, at + 5) > 0 && be16(d, at + 7) > 0;
      at += 2 + len;
    }
  }
  return false;
}

bool isLocalName(std::string_view host) {
  std::string h = strings::ToLower(host);
  return h == "localhost" || strings::HasSuffix(h, ".localhost") || strings::Contains(h, "%");
}

// Checks run from cheap to costly: no request is made for a refused address. The reason for a
// failure is dropped.
bool checkImage(const Context& ctx, const httpclient::Client& http, std::string_view rawURL,
                const web::AddressPolicy& policy) {
  std::string url(strings::TrimSpace(rawURL));
  if (url.empty() || !ValidateUnit3DImageURL(url, policy)) return false;
  auto resp = http.Get(ctx, url);
  if (!resp || resp->status != 200 || resp->body_truncated) return false;
  std::string length(strings::TrimSpace(resp->Header("Content-Length")));
  // A missing length is accepted, since the body cap still holds; one that does not parse as a
  // number is refused.
  if (!length.empty()) {
    int64_t n = 0;
    auto [p, ec] = std::from_chars(length.data(), length.data() + length.size(), n);
    if (ec != std::errc() || n > kMaxImageBytes) return false;
  }
  std::string type = resp->Header("Content-Type");
  // An absent header passes, but one that is present must name an image, even if the bytes would
  // read as a picture.
  if (!resp->headers.Values("Content-Type").empty() && !strings::Contains(strings::ToLower(type), "image")) {
    return false;
  }
  return readsAsPicture(resp->body);
}
}  // namespace

pomex::Status ValidateUnit3DImageURL(std::string_view url, const web::AddressPolicy& policy) {
  auto u = web::ParseURL(strings::TrimSpace(url));
  if (!u) return Unexpected(Errorf("parse url: %w", u.error()));
  std::string scheme = strings::ToLower(strings::TrimSpace(u->scheme));
  if (scheme != "http" && scheme != "https") return Unexpected(Errorf("unsupported scheme %q", u->scheme));
  std::string host(strings::TrimSpace(u->host));
  if (host.empty()) return Unexpected(errors::New("missing host"));
  if (policy.Restricts() && isLocalName(host)) return Unexpected(Errorf("blocked private image host %q", host));
  // Only literal addresses are checked here. A host name passes, and ValidateImages has the
  // address it resolves to checked when dialling.
  if (auto ip = web::IPAddress::Parse(host)) {
    if (auto s = policy.Check(*ip); !s) return Unexpected(Errorf("blocked private image address %q", host));
  }
  return OkStatus();
}

std::vector<DescriptionImage> ValidateImages(const Context& ctx, const httpclient::Client& http,
                                             const std::vector<DescriptionImage>& images,
                                             const web::AddressPolicy& policy) {
  if (images.empty()) return {};
  httpclient::ClientOptions o = http.options();
  if (o.total_timeout.count() == 0) o.total_timeout = kImageCheckTimeout;
  // Names resolving to a blocked address are refused on the address actually dialled.
  o.address_policy = policy;
  o.max_body_bytes = kMaxImageBytes;
  // Each redirect target goes through the same test as the first address, so a public page cannot
  // lead to a blocked one. The policy is captured by value, so the rule does not hang on the
  // caller's reference.
  o.redirect = httpclient::RedirectPolicy::Checked(
      [policy](const Context&, const httpclient::RedirectHop& hop) -> pomex::Status {
        if (auto s = ValidateUnit3DImageURL(hop.next.String(), policy); !s) return s;
        if (static_cast<int>(hop.via.size()) >= kMaxImageRequests) {
          return Unexpected(Errorf("stopped after %d redirects", kMaxImageRequests));
        }
        return OkStatus();
      },
      kMaxImageRequests);
  httpclient::Client checker = http.WithOptions(o);
  // char and not bool: the workers write different elements at the same time, and vector<bool>
  // packs several into one byte, which would be a data race.
  std::vector<char> passed(images.size(), 0);
  {
    WorkerPool pool(kImageCheckWorkers);
    for (size_t i = 0; i < images.size(); ++i) {
      pool.Submit([&, i] { passed[i] = checkImage(ctx, checker, images[i].RawURL, policy) ? 1 : 0; });
    }
    // All tasks must end here, before passed is read, as they hold references to locals.
    pool.Wait();
  }
  std::vector<DescriptionImage> out;
  for (size_t i = 0; i < images.size(); ++i) {
    if (passed[i]) out.push_back(images[i]);
  }
  return out;
}

}  // namespace pomex::trackers::trackerdata
