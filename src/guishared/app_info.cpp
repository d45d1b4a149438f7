#include "guishared/app_info.h"

#include "base/strings.h"

namespace pomex::guishared {

namespace {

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
    m += strings::HasSuffix(m, ".") ? " " : ". ";
    m += kSectorRendererNote;
  }
}

api::ApplicationInfo CurrentApplicationInfo(const Context& ctx,
                                            const std::shared_ptr<api::DVDMenuCapabilityProvider>& provider) {
  api::ApplicationInfo info = api::CurrentApplicationInfo();
  info.DVDMenuCapabilityStatus = kCapabilityUnavailable;
  info.DVDMenuCapabilityMessage = "DVD menu capture capability could not be checked.";
  if (!provider) return info;

  auto [queryCtx, cancel] = WithTimeout(ctx, kDVDMenuCapabilityTimeout);
  Result<api::DVDMenuEngineInfo> answer = provider->DVDMenuCapability(queryCtx);
  cancel();
  if (answer) {
    applyDVDMenuCapability(info, *answer, Error());
    return info;
  }
  api::DVDMenuEngineInfo reported;
  if (const auto* carried = errors::As<DVDMenuCapabilityError>(answer.error())) reported = carried->Info;
  applyDVDMenuCapability(info, reported, answer.error());
  return info;
}

}  // namespace pomex::guishared
