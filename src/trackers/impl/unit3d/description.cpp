/*
 * Turns a release description into the text sent to one UNIT3D site. The tracker id picks the
 * path: ACM gets its markup rewritten and a changed copy of the config before the generic builder
 * runs, while other sites go straight to that builder. SHRI's note goes onto the builder's
 * finished output. Builder errors come back with the "trackers:" prefix, and nothing is kept
 * between calls except one compiled pattern.
 */
#include "trackers/impl/unit3d/description.h"

#include "base/format.h"
#include "base/regex.h"
#include "base/strings.h"
#include "services/description/unit3d/unit3d.h"
#include "trackers/impl/unit3d/specials_acm.h"
#include "trackers/impl/unit3d/specials_sites.h"

namespace pomex::trackers::impl::unit3d {

namespace descunit3d = services::description::unit3d;

namespace {

// The (?is) flags ignore case and let the dot cross line breaks; the lazy match ends at the first
// [/center], so centred text further on survives.
const Regexp& sceneNFOSpoilerPattern() {
  static const Regexp re = Regexp::MustCompile(R"((?is)\[center\]\[spoiler=Scene NFO:\].*?\[/center\])");
  return re;
}

bool isTracker(std::string_view tracker, std::string_view id) {
  return strings::EqualFold(strings::TrimSpace(tracker), id);
}

}  // namespace

std::string prepareACMDescriptionText(std::string_view description, const api::PreparedMetadata& meta) {
  std::string text(strings::TrimSpace(description));
  text = sceneNFOSpoilerPattern().ReplaceAllLiteralString(text, "");
  text = strings::ReplaceAll(text, "\r\n", "\n");
  text = strings::ReplaceAll(text, "[pre]", "[code]");
  text = strings::ReplaceAll(text, "[/pre]", "[/code]");
  // The bracket is left open so that both [hide] and [hide=Info] match; the latter becomes
  // [spoiler=Info].
  text = strings::ReplaceAll(text, "[hide", "[spoiler");
  text = strings::ReplaceAll(text, "[/hide]", "[/spoiler]");
  text = convertACMComparisonToCollapse(text, kACMComparisonWidthBudget);
  // Follows the comparison step, whose images already carry a width such as [img=350] and so don't
  // match the bare tag.
  text = strings::ReplaceAll(text, "[img]", "[img=300]");
  return descunit3d::AppendDVDVOBDarodIrarBlock(text, meta);
}

Result<std::string> buildACMDescription(const Context& ctx, const std::shared_ptr<api::Logger>& logger,
                                        std::string_view description,
                                        const std::vector<api::ScreenshotImage>& menuImages,
                                        const api::PreparedMetadata& meta, const config::Config& cfg,
                                        const config::TrackerConfig& /*trackerCfg*/,
                                        const std::vector<api::ScreenshotImage>& screenshots) {
  std::string text = prepareACMDescriptionText(description, meta);

  // The layout changes for this description only.
  config::Config adjusted = cfg;
  auto& d = adjusted.Description;
  if (d.ThumbnailSize < 1) d.ThumbnailSize = kACMDefaultThumbnailSize;
  // One row holds the whole set: six screenshots give "6" even when the config says "2". Without
  // screenshots a configured value stands.
  if (!screenshots.empty()) {
    d.ScreensPerRow = Sprintf("%d", static_cast<int64_t>(screenshots.size()));
  } else if (strings::TrimSpace(d.ScreensPerRow).empty()) {
    d.ScreensPerRow = "1";
  }

  std::string service(strings::TrimSpace(meta.ServiceLongName));
  // Only the spelling WEBDL counts, in either case; "WEB-DL" gets no banner.
  if (strings::EqualFold(strings::TrimSpace(meta.Type), "WEBDL") && !service.empty()) {
    std::string banner = Sprintf(
        "[center][b][color=#ff00ff][size=18]This release is sourced from %s and is not transcoded, just remuxed "
        "from the direct %s stream[/size][/color][/b][/center]",
        service, service);
    // The outer trim removes the line break left behind the banner when the text is empty.
    text = std::string(strings::TrimSpace(banner + "\n" + text));
  }
  return wrapTrackerResult(descunit3d::BuildDescription(ctx, logger, text, meta, adjusted, menuImages, screenshots));
}

Result<std::string> buildUnit3DDescription(const Context& ctx, std::string_view tracker,
                                           const std::shared_ptr<api::Logger>& logger, std::string_view description,
                                           const api::PreparedMetadata& meta, const config::Config& cfg,
                                           const config::TrackerConfig& trackerCfg,
                                           const std::vector<api::ScreenshotImage>& menuImages,
                                           const std::vector<api::ScreenshotImage>& screenshots) {
  if (isTracker(tracker, "ACM"))
    return buildACMDescription(ctx, logger, description, menuImages, meta, cfg, trackerCfg, screenshots);
  POMEX_ASSIGN_OR_RETURN(std::string text, wrapTrackerResult(descunit3d::BuildDescription(
                                               ctx, logger, description, meta, cfg, menuImages, screenshots)));
  // Runs on the built text, so the note follows what the builder wrote.
  if (isTracker(tracker, "SHRI")) text = applySHRIDescriptionNotes(std::move(text), meta);
  return text;
}

}  // namespace pomex::trackers::impl::unit3d
