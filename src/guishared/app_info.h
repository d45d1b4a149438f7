// The application information the front ends show: the build facts of the program plus the
// DVD-menu capture capability of the running core.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "api/app_info.h"
#include "api/screenshots.h"
#include "api/services.h"
#include "base/context.h"
#include "base/error.h"

namespace pomex::guishared {

// The capability query may take no longer than this.
inline constexpr std::chrono::seconds kDVDMenuCapabilityTimeout{10};

inline constexpr std::string_view kCapabilityAvailable = "available";
inline constexpr std::string_view kCapabilityIncompatible = "incompatible";
inline constexpr std::string_view kCapabilityUnavailable = "unavailable";
// The engine's renderer when FFmpeg lacks the dvdvideo demuxer, and what the user is told then:
// capture still works, so the missing options are no fault of theirs.
inline constexpr std::string_view kRendererSectors = "sectors";
inline constexpr std::string_view kSectorRendererNote =
    "Menus are rendered by pomex's own path instead: the menu cells' sectors are decoded by FFmpeg's MPEG-PS reader.";

using DVDMenuCapabilityError = api::DVDMenuCapabilityError;

// The build facts of api::CurrentApplicationInfo with the capability status and message
// decided from the provider's answer; without a provider the status is "unavailable". Never
// fails.
api::ApplicationInfo CurrentApplicationInfo(const Context& ctx,
                                            const std::shared_ptr<api::DVDMenuCapabilityProvider>& provider);

// CurrentApplicationInfo with the capability read once per provider: a settings save builds a new
// core and so a new provider, which is read again; a read cut short by its context is not kept.
// Callers that come while the first read runs wait for its answer instead of starting another.
class KnownApplicationInfo {
 public:
  api::ApplicationInfo Current(const Context& ctx, const std::shared_ptr<api::DVDMenuCapabilityProvider>& provider);

 private:
  struct answer {
    std::weak_ptr<api::DVDMenuCapabilityProvider> provider;
    api::DVDMenuEngineInfo engine;
    Error err;
  };
  std::optional<answer> knownFor(const std::shared_ptr<api::DVDMenuCapabilityProvider>& provider);

  std::mutex readMu_;  // one capability read at a time
  std::mutex mu_;
  std::optional<answer> known_;
};

// The status and message for one capability answer (info is what the query returned, also
// beside an error).
void applyDVDMenuCapability(api::ApplicationInfo& info, const api::DVDMenuEngineInfo& engine, const Error& err);

}  // namespace pomex::guishared
