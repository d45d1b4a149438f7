/*
 * Turns the answer to a DVD menu capability query into the status, message and engine data of an
 * ApplicationInfo. Both public ways in start from a "could not be checked" result, ask the
 * provider through readCapability under a time limit, and let applyDVDMenuCapability overwrite
 * that result. The free function asks on every call with a provider; KnownApplicationInfo keeps
 * one answer and repeats just the deciding step from it. There, readMu_ is held across the query
 * and taken before mu_, which guards known_.
 */
#include "guishared/app_info.h"

#include "base/strings.h"

namespace pomex::guishared {

namespace {

// An error alone does not mean "unavailable": if the engine data beside it lists missing options,
// FFmpeg counts as incompatible and the message names them.
void decideDVDMenuCapability(api::ApplicationInfo& info, const api::DVDMenuEngineInfo& engine, const Error& err) {
  if (err) {
    if (!engine.MissingFFmpegOptions.empty()) {
      info.DVDMenuCapabilityStatus = kCapabilityIncompatible;
      info.DVDMenuCapabilityMessage =
          "FFmpeg lacks required dvdvideo menu options: " + strings::Join(engine.MissingFFmpegOptions, ", ");
    } else {
      info.DVDMenuCapabilityStatus = kCapabilityUnavailable;
      info.DVDMenuCapabilityMessage =
          "FFmpeg was not found or its dvdvideo menu capability could not be inspected.";
    }
  } else if (engine.FFmpegDVDVideo) {
    info.DVDMenuCapabilityStatus = kCapabilityAvailable;
    info.DVDMenuCapabilityMessage = "Compatible FFmpeg dvdvideo menu support detected.";
  } else {
    info.DVDMenuCapabilityStatus = kCapabilityIncompatible;
    info.DVDMenuCapabilityMessage = "FFmpeg lacks required dvdvideo menu support.";
  }
}

}  // namespace

void applyDVDMenuCapability(api::ApplicationInfo& info, const api::DVDMenuEngineInfo& engine, const Error& err) {
  info.DVDMenuEngine = engine;
  decideDVDMenuCapability(info, engine, err);
  if (engine.Renderer == kRendererSectors) {
    std::string& m = info.DVDMenuCapabilityMessage;
    // The message that lists options has no full stop, so "a, b" gets ". " before the note; the
    // others end in one and get a space.
    m += strings::HasSuffix(m, ".") ? " " : ". ";
    m += kSectorRendererNote;
  }
}

namespace {

api::ApplicationInfo uncheckedApplicationInfo() {
  api::ApplicationInfo info = api::CurrentApplicationInfo();
  info.DVDMenuCapabilityStatus = kCapabilityUnavailable;
  info.DVDMenuCapabilityMessage = "DVD menu capture capability could not be checked.";
  return info;
}

struct capabilityRead {
  api::DVDMenuEngineInfo engine;  // also beside an error
  Error err;
  bool cutShort = false;  // the query's limit or the caller's context ended it
};

capabilityRead readCapability(const Context& ctx, api::DVDMenuCapabilityProvider& provider) {
  auto [queryCtx, cancel] = WithTimeout(ctx, kDVDMenuCapabilityTimeout);
  Result<api::DVDMenuEngineInfo> answer = provider.DVDMenuCapability(queryCtx);
  capabilityRead read;
  // Must be read before cancel(), which would make every failure look cut short. An answer that
  // still arrives is good even if the limit has passed.
  read.cutShort = !answer && queryCtx.Done();
  cancel();
  if (answer) {
    read.engine = *answer;
    return read;
  }
  if (const auto* carried = errors::As<DVDMenuCapabilityError>(answer.error())) read.engine = carried->Info;
  read.err = answer.error();
  return read;
}

// Compares owners, not addresses, so an expired provider is never taken for a new one that reuses
// its memory.
bool sameProvider(const std::weak_ptr<api::DVDMenuCapabilityProvider>& known,
                  const std::shared_ptr<api::DVDMenuCapabilityProvider>& now) {
  return !known.owner_before(now) && !now.owner_before(known);
}

}  // namespace

api::ApplicationInfo CurrentApplicationInfo(const Context& ctx,
                                            const std::shared_ptr<api::DVDMenuCapabilityProvider>& provider) {
  api::ApplicationInfo info = uncheckedApplicationInfo();
  if (!provider) return info;
  capabilityRead read = readCapability(ctx, *provider);
  applyDVDMenuCapability(info, read.engine, read.err);
  return info;
}

std::optional<KnownApplicationInfo::answer> KnownApplicationInfo::knownFor(
    const std::shared_ptr<api::DVDMenuCapabilityProvider>& provider) {
  std::lock_guard lock(mu_);
  if (known_ && sameProvider(known_->provider, provider)) return known_;
  return std::nullopt;
}

api::ApplicationInfo KnownApplicationInfo::Current(const Context& ctx,
                                                   const std::shared_ptr<api::DVDMenuCapabilityProvider>& provider) {
  api::ApplicationInfo info = uncheckedApplicationInfo();
  if (!provider) return info;
  std::optional<answer> known = knownFor(provider);
  if (!known) {
    std::lock_guard reading(readMu_);
    // Looks again under readMu_: of four callers arriving together, one queries and the other
    // three find its stored answer here.
    known = knownFor(provider);
    if (!known) {
      capabilityRead read = readCapability(ctx, *provider);
      known = answer{provider, read.engine, read.err};
      // A read cut short by a limit says nothing of FFmpeg: the next call asks again.
      if (!read.cutShort) {
        // mu_ is held for the store but not for the query, so callers with a known provider are
        // not held up by a running read.
        std::lock_guard lock(mu_);
        known_ = known;
      }
    }
  }
  applyDVDMenuCapability(info, known->engine, known->err);
  return info;
}

}  // namespace pomex::guishared
