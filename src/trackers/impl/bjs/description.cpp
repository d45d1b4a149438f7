// BJS's description (the "fichatecnica" field), the questions it asks when the synopsis or the
// tags are missing, and the rule that holds an upload without an identifier, a synopsis or a
// director.
#include <vector>

#include "base/strings.h"
#include "services/description/unit3d/unit3d.h"
#include "trackers/impl/bjs/adapter.h"
#include "trackers/impl/commonhttp/artifacts.h"
#include "trackers/impl/commonhttp/description.h"
#include "trackers/impl/commonhttp/questionnaire.h"
#include "trackers/impl/commonhttp/steps/form_site.h"

namespace pomex::trackers::impl::bjs {

namespace kit = commonhttp;
namespace desc = services::description::unit3d;

std::string resolveLogo(const api::PreparedMetadata& meta) { return TMDBLogoW300(meta); }

std::string buildDescription(const UploadRequest& req, const DescriptionAssets& assets) {
  // A finished text (the user's, or this description coming back) already has its signature.
  if (assets.Final) return std::string(strings::TrimSpace(assets.Description));
  const api::PreparedMetadata& meta = req.Meta;
  const config::Config& cfg = req.AppConfig;
  FormDescription d;
  d.tracker = std::string(kTrackerID);
  d.frame = kit::kAlignCenterFrame;
  d.customHeader = cfg.Description.CustomDescriptionHeader;
  const std::string disc = strings::ToUpper(strings::TrimSpace(meta.DiscType));
  if (disc == "DVD" || disc == "HDDVD") {
    const std::string report = kit::ReadOptionalFile(meta.DarodIrarTextPath);
    if (auto text = strings::TrimSpace(report); !text.empty())
      d.reports.push_back("[hide=DVD DarodIrar][pre]" + std::string(text) + "[/pre][/hide]");
  } else if (disc == "BDMV") {
    // Always there for a disc: a missing summary shows as an empty block.
    auto summary = kit::ReadBDInfo(cfg.MainSettings.DBPath, meta);
    d.reports.push_back("[hide=BDInfo][pre]" + summary.value_or("") + "[/pre][/hide]");
  }
  d.notes = assets.Description;
  if (desc::ShouldIncludeTonemappedHeader(assets.Screenshots, meta, cfg))
    d.tonemappedHeader = cfg.Description.TonemappedHeader;
  std::string text = BuildFormDescription(d, meta);
  if (meta.Options.Debug) desc::SaveDescriptionDebug(kTrackerID, cfg.MainSettings.DBPath, text, req.Logger, meta);
  return text;
}

std::optional<api::TrackerQuestionnaire> buildQuestionnaire(const Fields& fields, const api::PreparedMetadata& meta) {
  return FormQuestionnaire(kTrackerID, meta, kit::Blank(fields, "sinopse"), kit::Blank(fields, "tags"));
}

std::string validateFields(const Fields& fields) {
  if (kit::Blank(fields, "imdblink")) return std::string(kReasonNoID);
  if (kit::Blank(fields, "sinopse")) return std::string(kReasonNoOverview);
  auto it = fields.find("diretor");
  if (kit::Blank(fields, "diretor") || strings::EqualFold(strings::TrimSpace(it->second), "skipped"))
    return std::string(kReasonNoCredits);
  return "";
}

}  // namespace pomex::trackers::impl::bjs
