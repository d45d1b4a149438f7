/*
 * Handles both ends of a classic form upload: it collects the NFO and builds the description to
 * send, then reads the torrent id out of the reply or turns a refusal into an error. The public
 * functions share no state and do not call each other, so an adapter passes each what it needs.
 * Side work does not decide the outcome: a failure artifact that cannot be written is logged, and
 * an unreadable NFO counts as none.
 */
#include "trackers/impl/commonhttp/steps/classic.h"

#include <filesystem>
#include <utility>

#include "base/format.h"
#include "base/strings.h"
#include "redaction/redaction.h"
#include "services/bbcode/finalize.h"
#include "services/description/unit3d/unit3d.h"
#include "trackers/impl/commonhttp/artifacts.h"
#include "trackers/impl/commonhttp/description.h"
#include "trackers/impl/commonhttp/replies.h"
#include "trackers/tracker_torrents.h"
#include "web/html_form.h"

namespace pomex::trackers::impl::classic {

Error RefusedReply(const UploadRequest& req, std::string_view tracker, const commonhttp::Reply& reply, int64_t limit) {
  // The artifact and the error are built from this same cut text; a body shorter than limit is
  // taken whole.
  std::string page = reply.body.substr(0, std::min(reply.body.size(), static_cast<size_t>(limit)));
  auto written = commonhttp::WriteFailureArtifact(req.AppConfig.MainSettings.DBPath, tracker,
                                                  commonhttp::kFailureArtifactName, page, req.Meta, ".html");
  // A failed write is only a warning, so the caller still gets the site's refusal and not a disk
  // error.
  if (!written && req.Logger) req.Logger->Warnf("trackers: %s failure artifact: %v", tracker, written.error());
  return commonhttp::UploadHTTPError(tracker, reply.status, page);
}

// Trusts the final address most and tries it first. Only without an id there does it look at the
// page, where refusal wording ends the search before the links are read, since a refusal page may
// link to an existing torrent.
std::string ReplyTorrentID(std::string_view finalURL, std::string_view body, const std::vector<std::string>& patterns) {
  auto capture = [&patterns](std::string_view text) {
    auto id = commonhttp::ExtractID(text, "", patterns);
    return id ? std::string(strings::TrimSpace(*id)) : std::string();
  };
  if (std::string id = capture(finalURL); !id.empty()) return id;
  if (commonhttp::PageSaysRefused(body)) return "";
  std::string named;
  for (const std::string& href : web::Links(web::ParseHTMLFragment(body).get())) {
    std::string id = capture(href);
    // Repeated links to one torrent are fine, a second id is not: links giving 12, 12 return "12",
    // while 12, 34 return "" because the new torrent cannot be told apart.
    if (id.empty() || id == named) continue;
    if (!named.empty()) return "";
    named = id;
  }
  return named;
}

std::optional<commonhttp::FileField> NFOBesideRelease(const api::PreparedMetadata& meta, std::string field) {
  std::string from(strings::TrimSpace(meta.DarodIrarTextPath));
  if (from.empty()) from = std::string(strings::TrimSpace(meta.SourcePath));
  std::string dir = from.empty() ? "" : std::filesystem::path(from).parent_path().string();
  // A bare name such as "movie.mkv" has no parent folder, so the working directory is searched;
  // "/r/x.mkv" searches "/r".
  if (dir.empty()) dir = ".";
  auto nfo = commonhttp::ReadFirstMatching(dir, {"*.nfo"});
  // first holds the file's content and second its path; an empty file counts as no NFO.
  if (!nfo || nfo->first.empty()) return std::nullopt;
  return commonhttp::FileField{std::move(field), std::filesystem::path(nfo->second).filename().string(), "", "",
                               std::move(nfo->first)};
}

namespace {

std::string tmdbLogo(const api::PreparedMetadata& meta) {
  if (!meta.ExternalMetadata.TMDB) return "";
  std::string logo(strings::TrimSpace(meta.ExternalMetadata.TMDB->TMDBLogo));
  if (logo.empty()) return "";
  // The prefix already ends in a slash, so "/a.png" becomes "w300/a.png" and not "w300//a.png".
  if (strings::HasPrefix(logo, "/")) logo.erase(0, 1);
  return "https://image.tmdb.org/t/p/w300/" + logo;
}

}  // namespace

std::string SettingsDescription(const config::Config& app, const std::shared_ptr<api::Logger>& logger,
                                const api::PreparedMetadata& meta, const DescriptionAssets& assets,
                                std::string_view tracker,
                                const std::function<std::string(const std::vector<api::ScreenshotImage>&)>& block,
                                const std::string& signature) {
  auto trimmed = [](std::string_view s) { return std::string(strings::TrimSpace(s)); };
  // Final assets skip everything below: no settings, no finalizing and no debug copy, only
  // trimming.
  if (assets.Final) return trimmed(assets.Description);
  const config::DescriptionSettingsConfig& ds = app.Description;
  std::vector<std::string> parts;
  // Drops empty parts, which would otherwise leave extra blank lines once joined.
  auto add = [&parts](std::string part) {
    if (!part.empty()) parts.push_back(std::move(part));
  };
  add(trimmed(ds.CustomDescriptionHeader));
  if (std::string logo = tmdbLogo(meta); ds.AddLogo && !logo.empty()) add("[center][img]" + logo + "[/img][/center]");
  // The overview decides for both lines: an episode title without an overview is left out.
  if (std::string overview = trimmed(meta.EpisodeOverview); !overview.empty()) {
    parts.push_back("[center]" + trimmed(meta.EpisodeTitle) + "[/center]");
    parts.push_back("[center]" + overview + "[/center]");
  }
  if (std::string tech = commonhttp::ReadBDinfoOrDarodIrar(app.MainSettings.DBPath, meta); !tech.empty())
    add("[pre]" + tech + "[/pre]");
  add(trimmed(assets.Description));
  // The menu header is added only with menu images, so it cannot stand over nothing.
  if (!assets.MenuImages.empty()) {
    add(trimmed(ds.DiscMenuHeader));
    add(block(assets.MenuImages));
  }
  add(trimmed(ds.ScreenshotHeader));
  if (services::description::unit3d::ShouldIncludeTonemappedHeader(assets.Screenshots, meta, app))
    add(trimmed(ds.TonemappedHeader));
  add(block(assets.Screenshots));
  add(trimmed(ds.CustomSignature));
  // Added without the empty check; a blank signature leaves only a trailing separator, which the
  // trim below removes.
  parts.push_back(signature);
  std::string description =
      services::bbcode::FinalizeTrackerDescription(tracker, trimmed(strings::Join(parts, "\n\n")));
  // The debug copy is a diagnostic file: a passkey or token pasted into a description stays out of it.
  if (meta.Options.Debug)
    services::description::unit3d::SaveDescriptionDebug(tracker, app.MainSettings.DBPath,
                                                        redaction::RedactValue(description), logger, meta);
  // Returns the unredacted text; redaction applies to the debug copy alone.
  return description;
}

}  // namespace pomex::trackers::impl::classic
