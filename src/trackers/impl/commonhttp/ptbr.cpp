#include "trackers/impl/commonhttp/ptbr.h"

#include <vector>

#include "base/format.h"
#include "base/strings.h"
#include "languageutil/portuguese.h"
#include "trackers/impl/commonhttp/runtime.h"

namespace pomex::trackers::impl::commonhttp {

namespace {

std::string ptbrTag(std::string_view piece) {
  std::string t(strings::TrimSpace(StripDiacritics(strings::TrimSpace(piece))));
  return strings::ToLower(strings::ReplaceAll(t, " ", "."));
}

}  // namespace

std::string FirstNonBlank(std::initializer_list<std::string_view> values) {
  for (std::string_view v : values)
    if (auto t = strings::TrimSpace(v); !t.empty()) return std::string(t);
  return "";
}

const api::TMDBLocalizedData& PtBRLocalization(const api::PreparedMetadata& meta) {
  static const api::TMDBLocalizedData kNone;
  const auto& tmdb = meta.ExternalMetadata.TMDB;
  if (!tmdb) return kNone;
  auto it = tmdb->Localized.find("pt-BR");
  return it == tmdb->Localized.end() ? kNone : it->second;
}

std::string FormCategory(const api::PreparedMetadata& meta) {
  if (auto c = strings::TrimSpace(meta.ExternalIDs.Category); !c.empty()) return std::string(c);
  return std::string(strings::TrimSpace(meta.DarodIrarCategory));
}

bool IsTVUpload(const api::PreparedMetadata& meta) {
  const std::string c = FormCategory(meta);
  if (!c.empty()) return strings::EqualFold(c, "TV");
  return meta.TVPack || meta.SeasonInt > 0 || meta.EpisodeInt > 0;
}

bool ShouldUseScopedTVOverview(const api::PreparedMetadata& meta) {
  return meta.SeasonInt > 0 && IsTVUpload(meta) && (meta.TVPack || meta.EpisodeInt > 0);
}

std::string PtBROverview(const api::PreparedMetadata& meta) {
  const api::TMDBLocalizedData& loc = PtBRLocalization(meta);
  if (ShouldUseScopedTVOverview(meta) && !loc.EpisodeOverview.empty())
    return std::string(strings::TrimSpace(loc.EpisodeOverview));
  if (!loc.Overview.empty()) return std::string(strings::TrimSpace(loc.Overview));
  if (meta.ExternalMetadata.TMDB) return std::string(strings::TrimSpace(meta.ExternalMetadata.TMDB->Overview));
  if (meta.ExternalMetadata.IMDB) return std::string(strings::TrimSpace(meta.ExternalMetadata.IMDB->Plot));
  return "";
}

std::string PtBRTags(const api::PreparedMetadata& meta) {
  std::vector<std::string> tags;
  const api::TMDBLocalizedData& loc = PtBRLocalization(meta);
  if (!loc.Genres.empty()) {
    for (const std::string& piece : strings::Split(strings::TrimSpace(loc.Genres), ","))
      if (std::string t = ptbrTag(piece); !t.empty()) tags.push_back(std::move(t));
    return strings::Join(tags, ", ");
  }
  std::string genres;
  const auto& ext = meta.ExternalMetadata;
  if (ext.TMDB && !strings::TrimSpace(ext.TMDB->Genres).empty()) {
    genres = std::string(strings::TrimSpace(ext.TMDB->Genres));
  } else if (ext.IMDB && !strings::TrimSpace(ext.IMDB->Genres).empty()) {
    genres = std::string(strings::TrimSpace(ext.IMDB->Genres));
  } else {
    genres = std::string(strings::TrimSpace(meta.Release.Genre));
  }
  if (genres.empty()) return "";
  for (const std::string& piece : strings::Split(genres, ",")) {
    if (strings::TrimSpace(piece).empty()) continue;
    std::string pt = ::pomex::languageutil::TranslateGenreToPortugueseStrict(piece);
    if (std::string t = ptbrTag(pt.empty() ? piece : pt); !t.empty()) tags.push_back(std::move(t));
  }
  return strings::Join(tags, ", ");
}

int64_t FormYear(const api::PreparedMetadata& meta) {
  const auto& ext = meta.ExternalMetadata;
  if (ext.TMDB && ext.TMDB->Year > 0) return ext.TMDB->Year;
  if (ext.IMDB && ext.IMDB->Year > 0) return ext.IMDB->Year;
  return meta.Release.Year;
}

std::string IMDbRatingText(const api::PreparedMetadata& meta) {
  const auto& imdb = meta.ExternalMetadata.IMDB;
  if (!imdb || !(imdb->Rating > 0)) return "";
  return Sprintf("%.1f", imdb->Rating);
}

std::string IMDbIDText(int64_t id) { return Sprintf("tt%07d", id); }

}  // namespace pomex::trackers::impl::commonhttp
