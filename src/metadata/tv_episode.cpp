// The TV episode step of the id resolution: season, episode, air date and texts, asking the
// providers in a fixed order, each stage correcting the numbers for the next.
#include "base/format.h"
#include "base/regex.h"
#include "base/strings.h"
#include "metadata/internal.h"
#include "metadata/mapping.h"
#include "metadata/service.h"

namespace pomex::metadata {

namespace {

// Works out which single episode, or which season for a pack, a TV release stands for, and picks
// its title, overview and year. The numbers run through two locals, season and episode, which a
// stage replaces only with positive answers, so a failed lookup leaves the earlier result
// standing. Each provider's texts stay in their own variables until the end, where a fixed
// precedence chooses between them. The caller's ids and records are changed through pointers,
// while meta is a copy that is handed back.
int64_t firstPositive(int64_t a, int64_t b) { return a > 0 ? a : (b > 0 ? b : 0); }

// Argument order is the precedence. Text made only of whitespace counts as empty, and the winner
// comes back trimmed as an owned copy.
std::string firstNonEmptyText(std::initializer_list<std::string_view> values) {
  for (auto v : values) {
    if (!strings::TrimSpace(v).empty()) return std::string(strings::TrimSpace(v));
  }
  return "";
}

// Zero or less gives an empty string, so 3 becomes "S03", 112 becomes "S112" and an unknown season
// shows nothing.
std::string seasonText(int64_t n) { return n > 0 ? Sprintf("S%02d", n) : ""; }
std::string episodeText(int64_t n) { return n > 0 ? Sprintf("E%02d", n) : ""; }

// The pattern has no room for surrounding blanks, so callers trim first. "2024-03-05" becomes
// midnight UTC of that day.
std::optional<Time> parseAirDate(std::string_view text) {
  static const Regexp date = Regexp::MustCompile(R"(^\d{4}-\d{2}-\d{2}$)");
  if (!date.MatchString(text)) return std::nullopt;
  auto t = Time::ParseRFC3339(std::string(text) + "T00:00:00Z");
  if (!t) return std::nullopt;
  return *t;
}

}  // namespace

// Null ids return meta untouched. A release that is not TV leaves with only the anime flag and MAL
// ID refreshed.
api::PreparedMetadata Service::applyTVEpisodeMetadata(const Context& ctx, api::ExternalIDs* ids,
                                                      api::ExternalMetadata* records, TMDBClient* tmdb,
                                                      TVDBClient* tvdb, api::PreparedMetadata meta,
                                                      TVmazeClient* tvmaze) {
  if (!ids) return meta;
  // Must come before stages 2 and 3, which use the flag to decide on absolute numbering. A TMDB
  // record overrules the earlier flag in both directions.
  if (records && records->TMDB) meta.Anime = records->TMDB->Anime;
  meta.MALID = ids->MALID;
  if (meta.ExternalIDOverrides.MALID && meta.MALID < 1) meta.MALID = 0;
  bool tv = isLikelyTV(meta) || strings::EqualFold(ids->Category, "TV");
  if (!tv) return meta;
  // Written through the pointer, so the caller sees the category too.
  if (ids->Category.empty()) ids->Category = "TV";

  int64_t season = meta.SeasonInt, episode = meta.EpisodeInt;
  // The hints fall back to the numbers of the release name and go only into provider queries. With
  // SeasonInt 0 and Release.Season 2, TVDB is asked for season 2, yet the season stays 0 unless
  // some stage confirms it.
  const int64_t seasonHint = meta.SeasonInt > 0 ? meta.SeasonInt : meta.Release.Season;
  const int64_t episodeHint = meta.EpisodeInt > 0 ? meta.EpisodeInt : meta.Release.Episode;
  std::string airDate(strings::TrimSpace(meta.DailyEpisodeDate));
  // The manual date is a fallback only; a daily date already in meta wins.
  if (airDate.empty() && meta.ReleaseNameOverrides.ManualDate) {
    airDate = std::string(strings::TrimSpace(*meta.ReleaseNameOverrides.ManualDate));
  }
  const bool namingWanted = meta.ReleaseNameOverrides.UseSeasonEpisode.value_or(false);
  const bool manualNumbers = hasManualSeasonEpisodeOverrides(meta.ReleaseNameOverrides);
  // Later stages fill the year only while it is 0, so a year known at the start is kept.
  int64_t year = meta.EpisodeYear;
  // The starting values are saved because meta is overwritten twice below, and the closing log
  // line needs them for comparison.
  const std::string startSeason(strings::TrimSpace(meta.SeasonStr)), startEpisode(strings::TrimSpace(meta.EpisodeStr));
  const int64_t startSeasonInt = meta.SeasonInt, startEpisodeInt = meta.EpisodeInt;
  std::string tvdbTitle, tvdbOverview, tvmazeTitle, tvmazeOverview, tmdbTitle, tmdbOverview, imdbTitle;
  api::ExternalMetadata none;
  const api::ExternalMetadata& recs = records ? *records : none;

  // Stage 1: TMDB by air date.
  bool dateMatch = false;
  // A date lookup is worth making when a number is missing, or when season and episode naming is
  // wanted and the user gave no numbers by hand.
  if (tmdb && !airDate.empty() && ids->TMDBID != 0 &&
      (meta.SeasonInt == 0 || meta.EpisodeInt == 0 || (namingWanted && !manualNumbers))) {
    if (auto date = parseAirDate(airDate)) {
      auto se = tmdb->DailyToSeasonEpisode(ctx, ids->TMDBID, *date);
      if (!se) {
        logger_->Debugf("metadata: tmdb daily season/episode lookup failed: %v", se.error());
      } else if (se->first > 0 && se->second > 0) {
        // Both numbers are taken together, and only if both are positive, so a date match never
        // mixes one new number with one old one.
        season = se->first;
        episode = se->second;
        dateMatch = true;
      } else {
        logger_->Debugf("metadata: tmdb daily season/episode lookup returned no exact match");
      }
    }
  }

  // Stage 2: TheXEM scene numbering of anime.
  if (meta.Anime && ids->TVDBID != 0) {
    // The absolute number counts episodes across seasons and is read from the source path; without
    // one this stage changes nothing.
    int64_t absolute = seasonep::Extract(meta.SourcePath, meta).Absolute;
    if (absolute > 0) {
      // The shared pointer keeps the client alive for this call. A fallback client is local and is
      // not stored in the service.
      std::shared_ptr<TheXEMClient> xem = thexem_;
      if (!xem) xem = AdaptTheXEM(std::make_shared<thexem::Client>("", nullptr, logger_));
      if (auto scene = xem->MapAbsoluteEpisode(ctx, ids->TVDBID, absolute)) {
        // A zero from the mapping keeps the earlier number: scene season 2 and episode 0 over
        // season 1 and episode 5 gives season 2, episode 5.
        season = firstPositive(scene->season, season);
        episode = firstPositive(scene->episode, episode);
      } else if (!errors::Is(scene.error(), thexem::ErrUnavailable)) {
        logger_->Debugf("metadata: thexem absolute mapping failed: %v", scene.error());
      }
      // The series title is tried only if the mapping left no season. A failed match, or one below
      // 1, leaves it at 0.
      if (season == 0) {
        std::string title = resolveSeriesTitle(recs, meta);
        if (!title.empty()) {
          auto s = xem->MatchSeasonByName(ctx, ids->TVDBID, title);
          season = (s && *s >= 1) ? *s : 0;
        }
      }
      // The absolute number is the last resort: with no mapping, absolute 28 ends up as episode
      // 28.
      if (episode == 0) episode = absolute;
    }
  }

  // Stored now as well as at the end, because the calls below take meta and should see the numbers
  // of the first two stages.
  meta.SeasonInt = season;
  meta.EpisodeInt = episode;
  meta.SeasonStr = seasonText(season);
  meta.EpisodeStr = episodeText(episode);
  meta.TMDBDateMatch = dateMatch;
  if (!airDate.empty()) meta.DailyEpisodeDate = airDate;
  std::string existingTitle(strings::TrimSpace(meta.EpisodeTitle));
  // An existing title has first place in the assembly, so one that merely repeats the series name
  // would block every provider's real title.
  if (!existingTitle.empty() && episodeTitleMatchesSeriesTitle(existingTitle, recs, meta)) existingTitle.clear();
  const std::string existingOverview(strings::TrimSpace(meta.EpisodeOverview));

  // Stage 3: TVDB.
  bool tvdbFound = false;
  if (tvdb && ids->TVDBID != 0) {
    tvdb::EpisodeQuery q;
    // The working numbers go before the hints, and the absolute number is sent for anime only.
    q.Season = firstPositive(season, seasonHint);
    q.Episode = firstPositive(episode, episodeHint);
    q.Absolute = meta.Anime ? seasonep::Extract(meta.SourcePath, meta).Absolute : 0;
    q.AiredDate = airDate;
    q.Debug = meta.Options.Debug;
    auto got = tvdb->GetEpisodesWithLanguage(ctx, ids->TVDBID, q, "");
    if (!got) {
      logger_->Debugf("metadata: tvdb episode lookup failed: %v", got.error());
    } else {
      const tvdb::EpisodesData& data = got->Data;
      // The airing schedule belongs to the series, so it is stored even for a pack or when no
      // episode matches below.
      meta.TVDBAirsDays = data.AirsDays;
      meta.TVDBAirsTime = std::string(strings::TrimSpace(data.AirsTime));
      meta.TVDBAirsTimezone = std::string(strings::TrimSpace(data.AirsTimezone));
      meta.TVDBAirsTimezoneSource = std::string(strings::TrimSpace(data.AirsTimezoneSource));
      // Creates the TVDB record on first use. It dereferences records, so each use must sit behind
      // a null check.
      auto tvdbRecord = [&]() -> api::TVDBMetadata& {
        if (!records->TVDB) {
          records->TVDB = api::TVDBMetadata{};
          records->TVDB->TVDBID = ids->TVDBID;
        }
        return *records->TVDB;
      };
      if (records) tvdbRecord().Episodes = mapTVDBEpisodes(data.Episodes);
      if (records && !strings::TrimSpace(got->SeriesAlias).empty()) {
        // An alias such as "Some Show (2019)" sets the name and the year 2019. If TVDB's own
        // series year is also 2019 and names its source, that source and confidence are kept;
        // otherwise the year is marked as coming from the alias. An alias without a year changes
        // the name alone.
        aliasNameYear alias = parseTVDBAliasNameYear(got->SeriesAlias);
        if (alias.Found) {
          api::TVDBMetadata& r = tvdbRecord();
          r.Name = alias.Name;
          if (alias.Year > 0) {
            r.Year = alias.Year;
            r.YearFromAlias = true;
            if (data.SeriesYear == alias.Year && !strings::TrimSpace(data.SeriesYearSource).empty()) {
              r.YearSource = std::string(strings::TrimSpace(data.SeriesYearSource));
              r.YearConfidence = std::string(strings::TrimSpace(data.SeriesYearConfidence));
            } else {
              r.YearSource = "extended_alias";
              r.YearConfidence = "high";
            }
          }
        }
      }
      // A pack has no single episode to match.
      if (!meta.TVPack) {
        auto [match, found] = tvdb::findEpisodeMatch(data.Episodes, q);
        if (found) {
          // This alone switches off the IMDb stage, even if the match carries no title.
          tvdbFound = true;
          meta.TVDBAiredDate = std::string(strings::TrimSpace(match.Aired));
          // Decides whether the untranslated name and overview may stand in for English ones. A
          // blank language passes here, although isEnglishLanguage says false for it.
          bool englishOrUnknown = true;
          if (records && records->TVDB) {
            std::string lang(strings::TrimSpace(records->TVDB->OriginalLanguage));
            englishOrUnknown = lang.empty() || isEnglishLanguage(lang);
          }
          if (records) {
            api::TVDBMetadata& r = tvdbRecord();
            r.EpisodeSeason = match.SeasonNumber;
            r.EpisodeNumber = match.Number;
            r.EpisodeName = std::string(strings::TrimSpace(match.Name));
            r.EpisodeOverview = std::string(strings::TrimSpace(match.Overview));
            r.EpisodeAired = firstNonEmptyText({match.Aired, airDate});
            r.EpisodeImage = std::string(strings::TrimSpace(match.Image));
            // English originals need no second request. A blank language is not English here, so
            // the translation is asked for.
            if (isEnglishLanguage(r.OriginalLanguage)) {
              r.EpisodeNameEnglish = r.EpisodeName;
              r.EpisodeOverviewEnglish = r.EpisodeOverview;
            } else if (match.ID != 0) {
              auto tr = tvdb->GetEpisodeTranslation(ctx, match.ID, "eng");
              if (tr) {
                r.EpisodeNameEnglish = firstNonEmptyText({tr->Name, r.EpisodeNameEnglish});
                r.EpisodeOverviewEnglish = firstNonEmptyText({tr->Overview, r.EpisodeOverviewEnglish});
              } else {
                logger_->Debugf("metadata: tvdb episode english translation lookup failed: %v", tr.error());
              }
            }
            // Gets the record by pointer, so it has to run before the English flag and the two
            // texts are read from it.
            applySelectedTVDBEpisodeText(&r, match.ID);
            r.HasEnglish = tvdbHasEnglishContent(r);
            tvdbTitle = std::string(strings::TrimSpace(r.EpisodeNameEnglish));
            tvdbOverview = std::string(strings::TrimSpace(r.EpisodeOverviewEnglish));
          }
          std::string name(strings::TrimSpace(match.Name));
          // A name like "Episode 5" is refused here, since it would outrank the TVmaze and TMDB
          // titles and then be blanked by sanitizeEpisodeTitle.
          if (tvdbTitle.empty() && englishOrUnknown && !isGenericEpisodeTitle(name)) tvdbTitle = name;
          if (tvdbOverview.empty() && englishOrUnknown) tvdbOverview = std::string(strings::TrimSpace(match.Overview));
          if (year == 0) year = match.Year;
          if (match.SeasonNumber >= 1) season = match.SeasonNumber;
          if (match.Number >= 1) episode = match.Number;
        }
      }
    }
  }

  // Stage 4: the IMDb episode list already fetched.
  if (!meta.TVPack && !tvdbFound && recs.IMDB) {
    // The hints are not used here: with no air date and episode 0, nothing is found.
    if (auto e = findIMDBEpisode(recs.IMDB->Episodes, season, episode, airDate)) {
      imdbTitle = std::string(strings::TrimSpace(e->Title));
      if (year == 0) year = firstPositive(e->ReleaseYear, e->ReleaseDate.Year);
      if (e->Season >= 1) season = e->Season;
      if (int64_t n = parseIMDBEpisodeNumber(e->EpisodeText); n >= 1) episode = n;
    }
  }

  // Stage 5: TVmaze.
  if (tvmaze && !meta.TVPack && ids->TVmazeID != 0) {
    // The outer optional tells "not asked" from "asked and failed"; only the second is logged.
    std::optional<Result<tvmaze::EpisodeData>> got;
    // A known air date decides the kind of lookup, and a failed date lookup is not repeated by
    // number.
    if (!airDate.empty()) {
      got = tvmaze->GetEpisodeByDate(ctx, ids->TVmazeID, airDate);
    } else {
      int64_t s = firstPositive(season, seasonHint), e = firstPositive(episode, episodeHint);
      if (s > 0 && e > 0) {
        tvmaze::EpisodeLookupContext lookup;
        lookup.Debug = meta.Options.Debug;
        got = tvmaze->GetEpisodeByNumber(ctx, ids->TVmazeID, s, e, lookup);
      }
    }
    if (got && !*got) {
      logger_->Debugf("metadata: tvmaze episode lookup failed: %v", got->error());
    } else if (got) {
      const tvmaze::EpisodeData& ep = **got;
      tvmazeTitle = std::string(strings::TrimSpace(ep.EpisodeName));
      tvmazeOverview = std::string(strings::TrimSpace(ep.Overview));
      // The clamp turns a negative result into 0, so the next stage still sees the year as
      // unknown.
      if (year == 0) year = std::max<int64_t>(parseYearFromDate(ep.AirDate), 0);
      if (ep.SeasonNumber >= 1) season = ep.SeasonNumber;
      if (ep.EpisodeNumber >= 1) episode = ep.EpisodeNumber;
    }
  }

  // Stage 6: TMDB episode or season details.
  if (tmdb && ids->TMDBID != 0) {
    // TMDB is asked last, with the numbers corrected so far, so its positive answers are final.
    int64_t s = firstPositive(season, seasonHint), e = firstPositive(episode, episodeHint);
    if (!meta.TVPack && s > 0 && e > 0) {
      auto d = tmdb->GetEpisodeDetails(ctx, ids->TMDBID, s, e);
      if (d) {
        tmdbTitle = std::string(strings::TrimSpace(d->Name));
        tmdbOverview = std::string(strings::TrimSpace(d->Overview));
        if (year == 0) year = std::max<int64_t>(parseYearFromDate(d->AirDate), 0);
        if (d->EpisodeNumber >= 1) episode = d->EpisodeNumber;
        if (d->SeasonNumber >= 1) season = d->SeasonNumber;
      } else {
        logger_->Debugf("metadata: tmdb episode details lookup failed: %v", d.error());
      }
    } else if (meta.TVPack && s > 0) {
      // For a pack, the season's name and overview take the place of the episode texts.
      auto d = tmdb->GetSeasonDetails(ctx, ids->TMDBID, s);
      if (d) {
        if (tmdbTitle.empty()) tmdbTitle = std::string(strings::TrimSpace(d->Name));
        if (tmdbOverview.empty()) tmdbOverview = std::string(strings::TrimSpace(d->Overview));
        if (d->SeasonNumber >= 1) season = d->SeasonNumber;
      } else {
        logger_->Debugf("metadata: tmdb season details lookup failed: %v", d.error());
      }
    }
  }

  // Stage 7: assembly.
  meta.SeasonInt = season;
  meta.EpisodeInt = episode;
  meta.SeasonStr = seasonText(season);
  meta.EpisodeStr = episodeText(episode);
  meta.EpisodeYear = firstPositive(year, meta.EpisodeYear);
  // Text already in meta comes first and IMDb last; IMDb supplies no overview for the line after.
  meta.EpisodeTitle =
      sanitizeEpisodeTitle(firstNonEmptyText({existingTitle, tvdbTitle, tvmazeTitle, tmdbTitle, imdbTitle}));
  meta.EpisodeOverview = firstNonEmptyText({existingOverview, tvdbOverview, tvmazeOverview, tmdbOverview});
  if (meta.SeasonInt != startSeasonInt || meta.EpisodeInt != startEpisodeInt || meta.SeasonStr != startSeason ||
      meta.EpisodeStr != startEpisode) {
    logger_->Debugf("metadata: tv episode metadata updated season=%q->%q episode=%q->%q daily_date=%q title=%q",
                    startSeason, meta.SeasonStr, startEpisode, meta.EpisodeStr,
                    strings::TrimSpace(meta.DailyEpisodeDate), strings::TrimSpace(meta.EpisodeTitle));
  }
  // DailyEpisodeDate already holds a manual date if one was used. The numbers may still have come
  // from another provider, hence a warning and not a failure.
  if (tmdb && namingWanted && !manualNumbers && !meta.TMDBDateMatch &&
      !strings::TrimSpace(meta.DailyEpisodeDate).empty() && ids->TMDBID != 0) {
    logger_->Warnf(
        "metadata: season/episode naming requested but TMDB season/episode lookup failed for daily_date=%q "
        "tmdb_id=%d",
        strings::TrimSpace(meta.DailyEpisodeDate), ids->TMDBID);
  }
  return meta;
}

}  // namespace pomex::metadata
