// BJS's description (the "fichatecnica" field), the questions it asks when the synopsis or the
// tags are missing, and the rule that holds an upload without an identifier, a synopsis or a
// director.
#include <vector>

#include "base/format.h"
#include "base/strings.h"
#include "services/bbcode/finalize.h"
#include "services/description/unit3d/unit3d.h"
#include "trackers/impl/bjs/adapter.h"
#include "trackers/impl/commonhttp/artifacts.h"
#include "trackers/impl/commonhttp/description.h"
#include "trackers/impl/commonhttp/questionnaire.h"

namespace pomex::trackers::impl::bjs {

namespace kit = commonhttp;
namespace desc = services::description::unit3d;

std::string resolveLogo(const api::PreparedMetadata& meta) {
  const auto& tmdb = meta.ExternalMetadata.TMDB;
  if (!tmdb) return "";
  std::string_view path = strings::TrimSpace(tmdb->TMDBLogo);
  if (path.empty()) return "";
  if (strings::HasPrefix(path, "/")) path.remove_prefix(1);
  return std::string(kTMDBLogoBase) + std::string(path);
}

std::string buildDescription(const UploadRequest& req, const DescriptionAssets& assets) {
  const api::PreparedMetadata& meta = req.Meta;
  const config::Config& cfg = req.AppConfig;
  std::vector<std::string> parts;
  auto add = [&](std::string_view text) {
    if (auto t = strings::TrimSpace(text); !t.empty()) parts.emplace_back(t);
  };
  add(cfg.Description.CustomDescriptionHeader);
  if (std::string logo = resolveLogo(meta); !logo.empty())
    parts.push_back("[align=center][img]" + logo + "[/img][/align]");
  auto [title, overview] = kit::EpisodeTexts(meta, true);
  for (const std::string& line : kit::EpisodeHeader(title, overview, {kit::kAlignCenterFrame, {}, {}, false}))
    parts.push_back(line);
  const std::string disc = strings::ToUpper(strings::TrimSpace(meta.DiscType));
  if (disc == "DVD" || disc == "HDDVD") {
    if (auto text = strings::TrimSpace(kit::ReadOptionalFile(meta.DarodIrarTextPath)); !text.empty())
      parts.push_back("[hide=DVD DarodIrar][pre]" + std::string(text) + "[/pre][/hide]");
  } else if (disc == "BDMV") {
    // Always there for a disc: a missing summary shows as an empty block.
    auto summary = kit::ReadBDInfo(cfg.MainSettings.DBPath, meta);
    parts.push_back("[hide=BDInfo][pre]" + summary.value_or("") + "[/pre][/hide]");
  }
  add(assets.Description);
  if (desc::ShouldIncludeTonemappedHeader(assets.Screenshots, meta, cfg)) add(cfg.Description.TonemappedHeader);
  parts.push_back(
      Sprintf("[align=center][url=%s]Upload realizado via %s[/url][/align]", kit::kProjectPageURL, "pomex"));
  std::string text = services::bbcode::FinalizeTrackerDescription(kTrackerID, strings::Join(parts, "\n\n"));
  if (meta.Options.Debug) desc::SaveDescriptionDebug(kTrackerID, cfg.MainSettings.DBPath, text, req.Logger, meta);
  return text;
}

std::optional<api::TrackerQuestionnaire> buildQuestionnaire(const Fields& fields, const api::PreparedMetadata& meta) {
  auto answers = kit::QuestionnaireAnswers::For(meta, kTrackerID);
  kit::Question overview;
  overview.key = "overview";
  overview.label = "Overview";
  overview.kind = std::string(kit::kQuestionTextarea);
  kit::Question tags;
  tags.key = "tags";
  tags.label = "Tags";
  kit::QuestionnaireBuilder q(kTrackerID);
  q.AskIf(kit::Blank(fields, "sinopse"), overview, answers.Raw("overview"));
  q.AskIf(kit::Blank(fields, "tags"), tags, answers.Raw("tags"));
  return q.Build();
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
