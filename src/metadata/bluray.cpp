// The Blu-ray release site: the disc release of a BDMV or DVD release, scored against its
// summary, with the selected release's region and publisher.
#include "base/format.h"
#include "base/strings.h"
#include "metadata/internal.h"
#include "metadata/service.h"

namespace pomex::metadata {

namespace {

constexpr std::string_view kBluraySiteLabel = "blu-ray.com";

// The ID in ExternalIDs wins; the IMDb record is asked only when that one is 0. A result of 0
// means no ID is known, which blurayLookupSkipReason turns into a skip.
int64_t blurayIMDbID(const api::PreparedMetadata& meta) {
  if (meta.ExternalIDs.IMDBID != 0) return meta.ExternalIDs.IMDBID;
  return meta.ExternalMetadata.IMDB ? meta.ExternalMetadata.IMDB->IMDBID : 0;
}

bluraysite::DiscSummary discSummaryOf(const discparse::BDInfo& s) {
  bluraysite::DiscSummary out;
  out.SizeGB = s.SizeGB;
  // The braces fill the target fields by position, so swapping two strings would still compile but
  // put values in the wrong fields.
  for (const auto& v : s.Video) out.Video.push_back({v.Codec, v.Resolution});
  for (const auto& a : s.Audio) out.Audio.push_back({a.Language, a.Codec, a.Atmos, a.Channels, a.Bitrate});
  out.Subtitles = s.Subtitles;
  return out;
}

}  // namespace

api::PreparedMetadata applySelectedBlurayCandidate(api::PreparedMetadata meta) {
  auto& b = meta.ExternalMetadata.Bluray;
  if (!b) return meta;
  // c points into meta's own candidate list, so that list must stay untouched until the last read
  // of c. An ID that matches no candidate leaves meta as it came.
  const api::BlurayReleaseCandidate* c = b->CandidateByID(b->SelectedReleaseID);
  if (!c) return meta;
  std::string region(strings::TrimSpace(c->Region));
  // A blank region keeps the value meta already had; " B " is trimmed and sets both fields to "B".
  if (!region.empty()) {
    meta.Region = region;
    meta.Release.Region = region;
  }
  std::string publisher(strings::TrimSpace(c->Publisher));
  if (!publisher.empty()) meta.Distributor = strings::ToUpper(publisher);
  return meta;
}

// An empty string means the lookup may run. The first check that fails gives the reason, and the
// null checks on bluray_ and repo_ let applyBlurayMetadata use both without testing them again.
std::string Service::blurayLookupSkipReason(const api::PreparedMetadata& meta) const {
  if (!cfg_.Metadata.GetBlurayInfo && !cfg_.Description.AddBlurayLink && !cfg_.Description.UseBlurayImages) {
    return "metadata.get_bluray_info and description blu-ray options disabled";
  }
  if (!bluray_) return std::string(kBluraySiteLabel) + " client unavailable";
  if (!repo_) return "metadata repository unavailable";
  std::string disc = strings::ToUpper(strings::TrimSpace(meta.DiscType));
  if (disc != "BDMV" && disc != "DVD") return "source is not BDMV/DVD";
  if (meta.Options.DryRun) return "dry-run enabled";
  if (blurayIMDbID(meta) == 0) return "IMDb ID missing";
  return "";
}

// Only a failed save returns an error; a skipped, failed or empty lookup still hands back usable
// metadata.
Result<api::PreparedMetadata> Service::applyBlurayMetadata(const Context& ctx, const discparse::BDInfo* summary,
                                                           api::PreparedMetadata meta) {
  if (std::string reason = blurayLookupSkipReason(meta); !reason.empty()) {
    logger_->Debugf("metadata: %s lookup skipped: %s", kBluraySiteLabel, reason);
    return applySelectedBlurayCandidate(std::move(meta));
  }
  const int64_t imdbID = blurayIMDbID(meta);
  std::string earlier;
  if (meta.ExternalMetadata.Bluray)
    earlier = std::string(strings::TrimSpace(meta.ExternalMetadata.Bluray->SelectedReleaseID));
  // A stored result is reused without a request only for the same IMDb ID and with at least one
  // candidate, so an empty result is looked up again.
  if (const auto& stored = meta.ExternalMetadata.Bluray;
      stored && stored->IMDBID == imdbID && !stored->Candidates.empty()) {
    api::BlurayMetadata copy = *stored;
    if (!earlier.empty()) copy.SelectCandidate(earlier, false, "manual");
    meta.ExternalMetadata.Bluray = std::move(copy);
    return applySelectedBlurayCandidate(std::move(meta));
  }
  bluraysite::LookupInput in;
  in.SourcePath = meta.SourcePath;
  in.IMDBID = imdbID;
  in.DiscType = meta.DiscType;
  in.Resolution = meta.Release.Resolution;
  in.Is3D = meta.Is3D;
  if (summary) in.BDInfo = discSummaryOf(*summary);
  in.SelectedReleaseID = earlier;
  in.ScoreThreshold = cfg_.Metadata.BlurayScore;
  in.SingleThreshold = cfg_.Metadata.BluraySingleScore;
  auto found = bluray_->Lookup(ctx, in);
  if (!found) {
    logger_->Warnf("metadata: %s lookup failed: %v", kBluraySiteLabel, found.error());
    return meta;
  }
  if (!found->has_value()) return meta;
  api::BlurayMetadata result = std::move(**found);
  if (strings::TrimSpace(result.SourcePath).empty()) result.SourcePath = meta.SourcePath;
  if (result.UpdatedAt.IsZero()) result.UpdatedAt = Time::Now().UTC();
  api::ExternalMetadata base = meta.ExternalMetadata;
  // The stored record becomes the base, so parts held only there survive the save. The four
  // provider records below replace their stored counterparts only when meta carries them.
  if (auto stored = repo_->GetExternalMetadata(ctx, meta.SourcePath)) {
    base = *stored;
    if (meta.ExternalMetadata.TMDB) base.TMDB = meta.ExternalMetadata.TMDB;
    if (meta.ExternalMetadata.IMDB) base.IMDB = meta.ExternalMetadata.IMDB;
    if (meta.ExternalMetadata.TVDB) base.TVDB = meta.ExternalMetadata.TVDB;
    if (meta.ExternalMetadata.TVmaze) base.TVmaze = meta.ExternalMetadata.TVmaze;
  }
  // The time must be read before result is moved from on the next line.
  base.UpdatedAt = result.UpdatedAt;
  base.Bluray = std::move(result);
  base.SourcePath = meta.SourcePath;
  meta.ExternalMetadata = base;
  if (auto st = repo_->SaveExternalMetadata(ctx, base); !st) {
    return Unexpected(Errorf("metadata: save blu-ray metadata: %w", st.error()));
  }
  return applySelectedBlurayCandidate(std::move(meta));
}

}  // namespace pomex::metadata
