// ANT's description: the user's notes cleaned of other trackers' markup, with the custom header
// and the logo in front, the disc-menu images and the tonemapped header after; and the
// questions the dry run asks when the type, the tags or consent to adult screenshots are open.
#include <vector>

#include "base/regex.h"
#include "base/strings.h"
#include "services/bbcode/clean.h"
#include "services/bbcode/finalize.h"
#include "services/description/unit3d/unit3d.h"
#include "trackers/impl/ant/adapter.h"
#include "trackers/impl/commonhttp/description.h"
#include "trackers/impl/commonhttp/questionnaire.h"
#include "trackers/impl/commonhttp/steps/adapter_steps.h"
#include "trackers/impl/commonhttp/steps/assets.h"

namespace pomex::trackers::impl::ant {

namespace kit = commonhttp;
namespace desc = services::description::unit3d;

namespace {

// Matches a url tag that has nothing but whitespace between its opening and closing parts, in any
// letter case, such as "[url=x] [/url]". The pattern is compiled on the first call and shared
// after that.
const Regexp& emptyLinkPattern() {
  static const Regexp re = Regexp::MustCompile(R"((?is)\[url=[^\]]*]\s*\[/url\])");
  return re;
}

// Builds one centred line of menu images, joined by spaces. It returns an empty string when no
// image has a usable address, so the caller's add drops the block.
std::string menuBlock(const std::vector<api::ScreenshotImage>& menus) {
  std::vector<std::string> imgs;
  for (const api::ScreenshotImage& m : menus) {
    // One address per image: the first non-blank of RawURL, ImgURL and WebURL wins, and the break
    // keeps the same picture from appearing twice.
    for (const std::string* u : {&m.RawURL, &m.ImgURL, &m.WebURL}) {
      if (auto t = strings::TrimSpace(*u); !t.empty()) {
        imgs.push_back("[img]" + std::string(t) + "[/img]");
        break;
      }
    }
  }
  if (imgs.empty()) return "";
  return "[align=center]" + strings::Join(imgs, " ") + "[/align]";
}

const kit::Question kTypeQuestion{"type",
                                  "ANT Type",
                                  std::string(kit::kQuestionSelect),
                                  {"Feature Film", "Short Film", "Miniseries", "Other"},
                                  "Select a release type",
                                  "Pick the ANT content type for this release",
                                  true};
const kit::Question kTagsQuestion{
    "tags", "Tags", std::string(kit::kQuestionText), {}, "action, drama", "Comma-separated ANT tags", true};
const kit::Question kAdultQuestion{"adult_screens",
                                   "Upload Screenshots",
                                   std::string(kit::kQuestionSelect),
                                   {"no", "yes"},
                                   "Select yes or no",
                                   "Set to yes to include screenshots for adult content",
                                   true};

}  // namespace

// Joins the parts in a fixed order with blank lines between them, then tidies the joined text.
// Both the upload request and BuildDescription's preview reduce to these two arguments.
std::string buildDescription(const UploadRequest& req, const DescriptionAssets& assets) {
  // A description marked final is only trimmed: no header, logo, dialect or character replacement
  // touches it.
  if (assets.Final) return std::string(strings::TrimSpace(assets.Description));
  const config::Config& cfg = req.AppConfig;
  const auto& ds = cfg.Description;
  const std::string notes(strings::TrimSpace(kit::StripOwnSignature(assets.Description)));
  services::bbcode::CleanResult cleaned = services::bbcode::CleanPTPDescription(notes, req.Meta.DiscType);
  std::string body(strings::TrimSpace(cleaned.Description));
  // If cleaning removed everything and pulled out no images, the notes go in as they were instead
  // of being lost. When images were pulled out, an empty body is accepted, since the notes held
  // something the cleaner recognised.
  if (body.empty() && !notes.empty() && cleaned.Images.empty()) body = notes;

  std::vector<std::string> parts;
  // Skips blank pieces, so an unset header leaves no stray blank lines in the joined text.
  auto add = [&](std::string_view text) {
    if (auto t = strings::TrimSpace(text); !t.empty()) parts.emplace_back(t);
  };
  // The custom header and the logo only accompany notes; without a body the description can still
  // hold the menu and tonemapped parts.
  if (!body.empty()) {
    add(ds.CustomDescriptionHeader);
    auto [logo, size] = desc::ResolveLogo(req.Meta, cfg);
    (void)size;
    if (!logo.empty()) {
      // A logo address ending in .svg is switched to its .png counterpart before it goes into the
      // img tag.
      if (strings::HasSuffix(logo, ".svg")) logo = strings::ReplaceAll(logo, ".svg", ".png");
      parts.push_back("[align=center][img]" + logo + "[/img][/align]");
    }
    parts.push_back(body);
  }
  if (!assets.MenuImages.empty()) {
    add(ds.DiscMenuHeader);
    add(menuBlock(assets.MenuImages));
  }
  // The blank check comes first, so the screenshots are examined only when a tonemapped header is
  // configured.
  if (!strings::TrimSpace(ds.TonemappedHeader).empty() &&
      desc::ShouldIncludeTonemappedHeader(assets.Screenshots, req.Meta, cfg))
    add(ds.TonemappedHeader);

  // Finalizing works on the joined text, so headers, logo and menu block get the same treatment as
  // the notes.
  std::string text = services::bbcode::FinalizeTrackerDescription(kTrackerID, strings::Join(parts, "\n\n"));
  // Bullets and en dashes become "-" and the curly apostrophe becomes a straight one, leaving
  // plain ASCII for these three characters.
  text = strings::ReplaceAll(text, "\u2022", "-");
  text = strings::ReplaceAll(text, "\u2019", "'");
  text = strings::ReplaceAll(text, "\u2013", "-");
  // Runs before the last trim, because removing an empty link at either end can expose whitespace.
  text = emptyLinkPattern().ReplaceAllString(text, "");
  text = std::string(strings::TrimSpace(text));
  // Saved last, so the debug copy is exactly the text returned. A final description returns
  // earlier and is not saved here.
  if (req.Meta.Options.Debug)
    desc::SaveDescriptionDebug(kTrackerID, cfg.MainSettings.DBPath, text, req.Logger, req.Meta);
  return text;
}

// Asks only what the prepared state leaves open: a blank type, blank tags, or a release marked
// adult. Earlier answers for this tracker are passed along with the questions, and the adult one
// falls back to "no", so screenshots need an explicit yes.
std::optional<api::TrackerQuestionnaire> buildQuestionnaire(const api::PreparedMetadata& meta, const uploadState& st) {
  auto answers = kit::QuestionnaireAnswers::For(meta, kTrackerID);
  kit::QuestionnaireBuilder q(kTrackerID);
  q.AskIf(strings::TrimSpace(st.typeName).empty(), kTypeQuestion, answers.Trimmed("type"));
  q.AskIf(strings::TrimSpace(st.tags).empty(), kTagsQuestion, answers.Trimmed("tags"));
  q.AskIf(st.adult, kAdultQuestion, answers.Or("adult_screens", "no"));
  return q.Build();
}

// Stops before gathering assets if the context is already cancelled, then turns the request into
// an upload request so that the preview runs through the same buildDescription.
Result<DescriptionResult> Definition::BuildDescription(const Context& ctx, const DescriptionRequest& req) {
  POMEX_RETURN_IF_ERROR(CheckNotCanceled(ctx));
  DescriptionAssets assets = AssetsOrEmpty(ctx, AssetsOf(req, req.Tracker));
  UploadRequest up = UploadRequestOf(req);
  return DescriptionResult{std::string(kDescriptionGroup),
                           std::string(strings::TrimSpace(buildDescription(up, assets)))};
}

}  // namespace pomex::trackers::impl::ant
