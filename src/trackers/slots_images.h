// Images taken from descriptions other people wrote: one guarded HTTP client for downloading
// them into slots and for checking them, reaching public addresses only. The guard is part of
// the client; there is no way to build one without it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "api/logger.h"
#include "api/prepared_metadata.h"
#include "api/screenshots.h"
#include "base/context.h"
#include "base/error.h"
#include "config/config.h"
#include "httpclient/client.h"
#include "trackers/impl/commonhttp/guard.h"
#include "web/address.h"

namespace pomex::trackers {

struct guardedImageLimits {
  std::chrono::milliseconds connectTimeout;
  std::chrono::milliseconds totalTimeout;
  int maxRequests;   // in one redirect chain, the first request included
  int64_t maxBytes;  // declared and read
};

// Slot-image downloads.
inline constexpr guardedImageLimits kDescriptionSlotImageLimits{std::chrono::seconds(30), std::chrono::seconds(30), 10,
                                                                int64_t{25} << 20};
// Checks of the images of fetched descriptions.
inline constexpr guardedImageLimits kDescriptionImageCheckLimits{std::chrono::seconds(15), std::chrono::seconds(15), 10,
                                                                 int64_t{20} << 20};

// Name lookup: the system resolver, or a test's map.
using lookupIPAddrFunc = impl::commonhttp::LookupIPAddrFunc;
Result<std::vector<web::IPAddress>> systemLookupIPAddr(const Context& ctx, std::string_view host);

// The ranges refused on top of the non-public ones.
const std::vector<web::IPPrefix>& descriptionSlotBlockedPrefixes();

// The kit's public-address guard with the limits of one kind of image download.
class GuardedImageClient {
 public:
  explicit GuardedImageClient(guardedImageLimits limits, lookupIPAddrFunc lookup = systemLookupIPAddr,
                              httpclient::Client base = httpclient::Client());

  // Lets a range through both the URL checks and the connection (tests: the loopback fake).
  GuardedImageClient& AllowForTest(web::IPPrefix prefix);

  bool IsPublicIP(const web::IPAddress& ip) const { return guard_->IsPublicIP(ip); }
  Result<std::vector<web::IPAddress>> PublicAddrs(const Context& ctx, std::string_view host) const {
    return guard_->PublicAddrs(ctx, host);
  }
  Status ValidateURL(const Context& ctx, std::string_view url) const { return guard_->ValidateURL(ctx, url); }

  // GET with every hop validated and the connected address of every hop checked; the body read
  // up to one byte beyond maxBytes. `onHead`, when given, judges the final head before the body.
  Result<httpclient::Response> Get(const Context& ctx, std::string_view url,
                                   httpclient::ResponseHeadCheck onHead = nullptr) const;

  const guardedImageLimits& limits() const { return limits_; }
  // The guard itself, for requests of other shapes.
  const std::shared_ptr<const impl::commonhttp::PublicAddressGuard>& guard() const { return guard_; }

 private:
  guardedImageLimits limits_;
  httpclient::Client client_;
  std::shared_ptr<const impl::commonhttp::PublicAddressGuard> guard_;
};

// "slot_%03d_%s" (".png" appended when the name has no dot), from the URL's last path element.
std::string buildDescriptionSlotImageName(std::string_view imageURL, int64_t slotOrder);
std::string sanitizeTrackerArtifactName(std::string_view text);
bool isDescriptionSlotImageContentType(std::string_view contentType);
// The answer's status (exactly 200), Content-Type (lower-cased, when present) and declared
// length (at most max) judged from the head alone, before any of the body is wanted.
Status judgeDescriptionSlotImageHead(int status, const httpclient::Headers& headers, int64_t max);
// The image type the bytes sniff as ("image/png", ...), else "application/octet-stream".
std::string sniffImageContentType(std::string_view bytes);

Status downloadDescriptionSlotImage(const Context& ctx, const GuardedImageClient& client, std::string_view imageURL,
                                    const std::string& filePath);

// Makes the client of one materialisation; tests replace it.
using descriptionSlotImageClientFactory = std::function<GuardedImageClient()>;

// Downloads the images of rendered slots that have a URL and no local file into the release's
// "description-images" folder and records the files in the slots.
std::pair<std::vector<api::ScreenshotImage>, bool> materializeDescriptionSlotImages(
    const Context& ctx, std::string_view tracker, std::vector<api::ScreenshotSlot>& slots,
    const std::shared_ptr<api::Logger>& logger, const api::PreparedMetadata& meta, const config::Config& cfg,
    const descriptionSlotImageClientFactory& factory = nullptr);

}  // namespace pomex::trackers
