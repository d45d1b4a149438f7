#include "trackers/slots_images.h"

#include <netdb.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "base/format.h"
#include "base/strings.h"
#include "paths/dataroot.h"
#include "paths/release.h"
#include "web/url.h"

namespace pomex::trackers {

namespace {

constexpr std::string_view kDescriptionImagesFolder = "description-images";
constexpr std::filesystem::perms kDescriptionImagesFolderMode = std::filesystem::perms::owner_all;
constexpr mode_t kDescriptionImageFileMode = 0600;

Error plainError(std::string message) { return Errorf("%s", message); }

std::atomic<uint64_t> tempCounter{0};

// Written beside the target and renamed, so that a file is never seen half written.
Status writeFileAtomically(const std::string& path, std::string_view bytes) {
  std::string tmp = path + ".part-" + std::to_string(::getpid()) + "-" + std::to_string(tempCounter++);
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return Unexpected(Errorf("open %s: %s", tmp, std::strerror(errno)));
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
      std::filesystem::remove(tmp);
      return Unexpected(Errorf("write %s", tmp));
    }
  }
  if (::chmod(tmp.c_str(), kDescriptionImageFileMode) != 0 || std::rename(tmp.c_str(), path.c_str()) != 0) {
    int err = errno;
    std::filesystem::remove(tmp);
    return Unexpected(Errorf("rename %s: %s", path, std::strerror(err)));
  }
  return {};
}

std::string lastPathElement(std::string_view imageURL) {
  auto u = web::ParseURL(strings::TrimSpace(imageURL));
  if (!u) return "";
  std::string_view path = strings::TrimRight(u->path, "/");
  size_t slash = path.rfind('/');
  std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (auto unescaped = web::PathUnescape(last)) return *unescaped;
  return std::string(last);
}

}  // namespace

const std::vector<web::IPPrefix>& descriptionSlotBlockedPrefixes() {
  static const std::vector<web::IPPrefix> prefixes = {
      web::IPPrefix::MustParse("0.0.0.0/8"),       web::IPPrefix::MustParse("100.64.0.0/10"),
      web::IPPrefix::MustParse("240.0.0.0/4"),     web::IPPrefix::MustParse("192.0.0.0/24"),
      web::IPPrefix::MustParse("192.0.2.0/24"),    web::IPPrefix::MustParse("198.18.0.0/15"),
      web::IPPrefix::MustParse("198.51.100.0/24"), web::IPPrefix::MustParse("203.0.113.0/24"),
      web::IPPrefix::MustParse("2001:db8::/32"),
  };
  return prefixes;
}

Result<std::vector<web::IPAddress>> systemLookupIPAddr(const Context&, std::string_view host) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  std::string name(host);
  int rc = ::getaddrinfo(name.c_str(), nullptr, &hints, &res);
  if (rc != 0) return Unexpected(plainError(::gai_strerror(rc)));
  std::vector<web::IPAddress> out;
  for (addrinfo* ai = res; ai; ai = ai->ai_next) {
    if (auto ip = web::IPAddress::FromSockaddr(ai->ai_addr)) {
      if (std::find(out.begin(), out.end(), *ip) == out.end()) out.push_back(*ip);
    }
  }
  ::freeaddrinfo(res);
  return out;
}

GuardedImageClient::GuardedImageClient(guardedImageLimits limits, lookupIPAddrFunc lookup, httpclient::Client base)
    : limits_(limits),
      lookup_(lookup ? std::move(lookup) : lookupIPAddrFunc(systemLookupIPAddr)),
      client_(std::move(base)),
      policy_(web::AddressPolicy::PublicOnly(descriptionSlotBlockedPrefixes())) {}

GuardedImageClient& GuardedImageClient::AllowForTest(web::IPPrefix prefix) {
  policy_.Allow(prefix);
  return *this;
}

bool GuardedImageClient::IsPublicIP(const web::IPAddress& ip) const { return policy_.Check(ip.Unmap()).has_value(); }

Result<std::vector<web::IPAddress>> GuardedImageClient::PublicAddrs(const Context& ctx, std::string_view rawHost) const {
  std::string host(strings::Trim(strings::TrimSpace(rawHost), "[]"));
  if (host.empty()) return Unexpected(plainError("missing host"));
  std::string lower = strings::ToLower(host);
  if (lower == "localhost" || strings::HasSuffix(lower, ".localhost") || strings::Contains(lower, "%")) {
    return Unexpected(Errorf("blocked private image host %q", host));
  }
  if (auto literal = web::IPAddress::Parse(host)) {
    web::IPAddress ip = literal->Unmap();
    if (!IsPublicIP(ip)) return Unexpected(Errorf("blocked private image address %q", ip.String()));
    return std::vector<web::IPAddress>{ip};
  }
  auto answers = lookup_(ctx, host);
  if (!answers) return Unexpected(Errorf("resolve host %q: %w", host, answers.error()));
  std::vector<web::IPAddress> out;
  for (const auto& a : *answers) {
    web::IPAddress ip = a.Unmap();
    // One private answer refuses the name: a later lookup could hand that one out.
    if (!IsPublicIP(ip)) return Unexpected(Errorf("blocked private image address %q", ip.String()));
    out.push_back(ip);
  }
  if (out.empty()) return Unexpected(Errorf("host %q resolved no public addresses", host));
  return out;
}

Status GuardedImageClient::ValidateURL(const Context& ctx, std::string_view url) const {
  auto u = web::ParseURL(strings::TrimSpace(url));
  if (!u) return Unexpected(Errorf("parse url: %w", u.error()));
  std::string scheme = strings::ToLower(strings::TrimSpace(u->scheme));
  if (scheme != "http" && scheme != "https") return Unexpected(Errorf("unsupported scheme %q", u->scheme));
  std::string host(strings::TrimSpace(u->host));
  if (host.empty()) return Unexpected(plainError("missing host"));
  auto addrs = PublicAddrs(ctx, host);
  if (!addrs) return Unexpected(addrs.error());
  return {};
}

Result<httpclient::Response> GuardedImageClient::Get(const Context& ctx, std::string_view url) const {
  POMEX_RETURN_IF_ERROR(ValidateURL(ctx, url));
  httpclient::Request req = httpclient::Request::Get(std::string(strings::TrimSpace(url)));
  req.connect_timeout = limits_.connectTimeout;
  req.total_timeout = limits_.totalTimeout;
  req.max_body_bytes = limits_.maxBytes + 1;
  // The connected address of every hop is checked, so a name that resolves elsewhere at dial
  // time than at validation time is still refused.
  req.address_policy = policy_;
  int maxRequests = limits_.maxRequests;
  req.redirect = httpclient::RedirectPolicy::Checked(
      [this, maxRequests](const Context& c, const httpclient::RedirectHop& hop) -> Status {
        POMEX_RETURN_IF_ERROR(ValidateURL(c, hop.next.String()));
        if (hop.number + 1 > maxRequests) return Unexpected(Errorf("stopped after %d redirects", maxRequests));
        return {};
      },
      maxRequests + 1);
  return client_.Do(ctx, req);
}

std::string sanitizeTrackerArtifactName(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos) c = '_';
  }
  return std::string(strings::TrimSpace(out));
}

std::string buildDescriptionSlotImageName(std::string_view imageURL, int64_t slotOrder) {
  std::string name = sanitizeTrackerArtifactName(lastPathElement(imageURL));
  if (name.empty() || name == "." || name == "..") name = "image";
  std::string number = Sprintf("%03d", slotOrder + 1);
  if (strings::Contains(name, ".")) return "slot_" + number + "_" + name;
  return "slot_" + number + "_" + name + ".png";
}

bool isDescriptionSlotImageContentType(std::string_view contentType) {
  return strings::HasPrefix(strings::ToLower(strings::TrimSpace(contentType)), "image/");
}

std::string sniffImageContentType(std::string_view b) {
  auto starts = [&](std::string_view sig) { return b.size() >= sig.size() && b.substr(0, sig.size()) == sig; };
  using namespace std::string_view_literals;
  if (starts("\x89PNG\r\n\x1a\n"sv)) return "image/png";
  if (starts("\xff\xd8\xff"sv)) return "image/jpeg";
  if (starts("GIF87a"sv) || starts("GIF89a"sv)) return "image/gif";
  if (b.size() >= 14 && starts("RIFF"sv) && b.substr(8, 6) == "WEBPVP"sv) return "image/webp";
  if (starts("BM"sv)) return "image/bmp";
  if (starts("\x00\x00\x01\x00"sv)) return "image/x-icon";
  if (starts("\x00\x00\x02\x00"sv)) return "image/x-icon";
  return "application/octet-stream";
}

Status judgeDescriptionSlotImageHead(int status, const httpclient::Headers& headers, int64_t max) {
  if (status != 200) return Unexpected(Errorf("status %d", status));
  std::string contentType = strings::ToLower(headers.Get("Content-Type"));
  if (!contentType.empty() && !isDescriptionSlotImageContentType(contentType)) {
    return Unexpected(Errorf("invalid content-type %q", contentType));
  }
  std::string declared(strings::TrimSpace(headers.Get("Content-Length")));
  if (!declared.empty()) {
    errno = 0;
    char* end = nullptr;
    long long n = std::strtoll(declared.c_str(), &end, 10);
    if (errno == 0 && end && *end == '\0' && n > max) {
      return Unexpected(Errorf("image exceeds max size (%d bytes)", static_cast<int64_t>(n)));
    }
  }
  return {};
}

Status downloadDescriptionSlotImage(const Context& ctx, const GuardedImageClient& client, std::string_view imageURL,
                                    const std::string& filePath) {
  auto resp = client.Get(ctx, imageURL);
  if (!resp) return Unexpected(Errorf("execute request: %w", resp.error()));
  const int64_t max = client.limits().maxBytes;
  POMEX_RETURN_IF_ERROR(judgeDescriptionSlotImageHead(resp->status, resp->headers, max));
  if (static_cast<int64_t>(resp->body.size()) > max) {
    return Unexpected(Errorf("image exceeds max size (%d bytes)", static_cast<int64_t>(resp->body.size())));
  }
  if (resp->body.empty()) return Unexpected(plainError("empty image"));
  std::string sniffed = strings::ToLower(sniffImageContentType(resp->body));
  if (!isDescriptionSlotImageContentType(sniffed)) {
    return Unexpected(Errorf("invalid image payload content-type %q", sniffed));
  }
  if (auto st = writeFileAtomically(filePath, resp->body); !st) return Unexpected(Errorf("write image: %w", st.error()));
  return {};
}

std::pair<std::vector<api::ScreenshotImage>, bool> materializeDescriptionSlotImages(
    const Context& ctx, std::string_view tracker, std::vector<api::ScreenshotSlot>& slots,
    const std::shared_ptr<api::Logger>& logger, const api::PreparedMetadata& meta, const config::Config& cfg,
    const descriptionSlotImageClientFactory& factory) {
  std::vector<api::ScreenshotImage> images;
  if (slots.empty() || strings::TrimSpace(meta.SourcePath).empty()) return {images, false};
  auto tmp = paths::Subdir(cfg.MainSettings.DBPath, "tmp");
  if (!tmp) {
    if (logger) logger->Debugf("trackers: description slot image tmp dir failed tracker=%s: %v", tracker, tmp.error());
    return {images, false};
  }
  auto release = paths::ReleaseTempDir(*tmp, meta.SourcePath, meta);
  if (!release) {
    if (logger) logger->Debugf("trackers: description slot image release dir failed tracker=%s: %v", tracker, release.error());
    return {images, false};
  }
  std::filesystem::path dir = std::filesystem::path(release->Path) / kDescriptionImagesFolder;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (!ec) std::filesystem::permissions(dir, kDescriptionImagesFolderMode, ec);
  if (ec) {
    if (logger) logger->Warnf("trackers: description slot image dir failed tracker=%s: %v", tracker, plainError(ec.message()));
    return {images, false};
  }
  GuardedImageClient client = factory ? factory() : GuardedImageClient(kDescriptionSlotImageLimits);
  bool changed = false;
  for (auto& slot : slots) {
    if (!slot.RenderInScreenshots) continue;
    std::string imagePath(strings::TrimSpace(slot.ImagePath));
    if (!imagePath.empty()) {
      api::ScreenshotImage image;
      image.Index = slot.SlotOrder;
      image.Path = imagePath;
      images.push_back(std::move(image));
      continue;
    }
    std::string url(strings::TrimSpace(slot.OriginalURL));
    if (url.empty()) continue;
    std::string file = (dir / buildDescriptionSlotImageName(url, slot.SlotOrder)).string();
    std::error_code fe;
    bool present = std::filesystem::is_regular_file(file, fe) && std::filesystem::file_size(file, fe) > 0 && !fe;
    if (!present) {
      if (auto st = downloadDescriptionSlotImage(ctx, client, url, file); !st) {
        if (logger) logger->Warnf("trackers: description slot image download failed tracker=%s url=%s: %v", tracker, url, st.error());
        continue;
      }
    }
    slot.ImagePath = file;
    if (strings::TrimSpace(slot.OriginalKey).empty()) slot.OriginalKey = file;
    api::ScreenshotImage image;
    image.Index = slot.SlotOrder;
    image.Path = file;
    images.push_back(std::move(image));
    changed = true;
  }
  return {images, changed};
}

}  // namespace pomex::trackers
