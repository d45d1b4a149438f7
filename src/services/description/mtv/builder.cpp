#include <utility>

#include "base/format.h"
#include "base/regex.h"
#include "base/strings.h"
#include "services/description/mtv/mtv.h"
#include "trackers/impl/commonhttp/description.h"

namespace pomex::services::description::mtv {

namespace kit = trackers::impl::commonhttp;

namespace {

const Regexp& quoteTag() {
  static const Regexp re = Regexp::MustCompile(R"((?i)\[/?quote\])");
  return re;
}

const Regexp& newlineRun() {
  static const Regexp re = Regexp::MustCompile("\n{3,}");
  return re;
}

const Regexp& nfoSpoiler() {
  static const Regexp re = Regexp::MustCompile(
      R"((?is)(?:\[(?:center|align=center)\]\s*)?\[(?:spoiler|hide)=(?:Scene|FraMeSToR) NFO:\](?:\[(?:code|pre)\])?.*?(?:\[/(?:code|pre)\])?\[/(?:spoiler|hide)\](?:\s*\[/(?:center|align)\])?)");
  return re;
}

std::string darodirar(std::string_view text) { return "[darodirar]" + std::string(text) + "[/darodirar]"; }

}  // namespace

std::string normalize(std::string_view text) {
  const auto trimmed = strings::TrimSpace(text);
  if (trimmed.empty()) return "";
  return std::string(strings::TrimSpace(newlineRun().ReplaceAllLiteralString(trimmed, "\n\n")));
}

std::string sanitizeNotes(std::string_view notes) {
  std::string out = quoteTag().ReplaceAllLiteralString(notes, "");
  out = nfoSpoiler().ReplaceAllLiteralString(out, "");
  out = kit::StripImages(out);
  out = kit::StripOwnSignature(out);
  out = kit::StripEmptyBlocks(out, kit::EmptyBlocks::kAnyAlignment);
  return normalize(out);
}

std::string buildScreenshotSection(const std::vector<api::ScreenshotImage>& screenshots) {
  std::string out;
  for (const auto& s : screenshots) {
    std::string image(strings::TrimSpace(s.ImgURL));
    if (image.empty()) image = std::string(strings::TrimSpace(s.RawURL));
    if (image.empty()) continue;
    std::string link(strings::TrimSpace(s.RawURL));
    if (link.empty()) link = image;
    out += "[url=" + link + "][img=250]" + image + "[/img][/url]";
  }
  return out;
}

bool shouldIncludeTonemappedHeader(const std::vector<api::ScreenshotImage>& screenshots,
                                   const api::PreparedMetadata& meta, const config::Config& cfg) {
  if (!cfg.ScreenshotHandling.ToneMap || screenshots.empty()) return false;
  const std::string hdr = strings::ToUpper(strings::TrimSpace(meta.HDR));
  return strings::Contains(hdr, "HDR") || strings::Contains(hdr, "DV");
}

Result<std::string> buildDarodIrarBlock(std::string_view dbPath, const api::PreparedMetadata& meta) {
  kit::ReportRules rules;
  rules.bdmv_falls_back = true;  // a Blu-ray without its summary takes the report file
  rules.vob_fallback = false;    // the VOB report is a section of its own
  rules.strict = true;
  auto report = kit::ReadReleaseReport(dbPath, meta, rules);
  if (!report) {
    if (const auto* read = errors::As<kit::ReportReadError>(report.error())) {
      if (read->kind() == kit::ReportKind::kBDInfo)
        return Unexpected(Errorf("description: MTV read BDInfo file: %w", read->cause()));
      return Unexpected(Errorf("description: MTV read DarodIrar file: %w", read->cause()));
    }
    return Unexpected(Errorf("description: %w", report.error()));
  }
  if (report->empty() || report->kind == kit::ReportKind::kDVDVOB) return std::string();
  return darodirar(report->text);
}

Result<std::string> BuildDescription(const Context& ctx, std::string_view notes,
                                     const std::vector<api::ScreenshotImage>& screenshots,
                                     const api::PreparedMetadata& meta, const config::Config& cfg) {
  if (Error err = ctx.Err()) return Unexpected(Errorf("context canceled: %w", err));
  POMEX_ASSIGN_OR_RETURN(std::string media, buildDarodIrarBlock(cfg.MainSettings.DBPath, meta));
  std::vector<std::string> sections;
  auto add = [&](std::string s) {
    if (!s.empty()) sections.push_back(std::move(s));
  };
  add(std::move(media));
  const auto vob = strings::TrimSpace(meta.DVDVOBDarodIrarText);
  if (strings::EqualFold(strings::TrimSpace(meta.DiscType), "DVD") && !vob.empty()) add(darodirar(vob));
  if (shouldIncludeTonemappedHeader(screenshots, meta, cfg)) {
    add(std::string(strings::TrimSpace(cfg.Description.TonemappedHeader)));
  }
  add(buildScreenshotSection(screenshots));
  if (std::string cleaned = sanitizeNotes(notes); !cleaned.empty()) add("[spoiler=Notes]" + cleaned + "[/spoiler]");
  return normalize(strings::Join(sections, "\n\n"));
}

}  // namespace pomex::services::description::mtv
