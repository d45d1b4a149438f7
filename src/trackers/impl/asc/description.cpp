/*
 * Builds the BBCode description of an ASC upload. buildDescription returns a user's override at
 * once; otherwise it fetches the site layout and the TMDB details, then appends the sections to
 * one list of parts in display order. The helpers return "" or an empty list when they have
 * nothing to show, and blank parts are dropped just before joining, so a failed fetch costs its
 * banners or details but not the whole text. Ratings from the layout are topped up with IMDb and
 * TMDB scores before they are rendered.
 */
#include "trackers/impl/asc/description.h"

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>

#include "base/files.h"
#include "base/format.h"
#include "base/json.h"
#include "base/strings.h"
#include "trackers/impl/asc/technical.h"
#include "trackers/impl/commonhttp/description.h"
#include "trackers/impl/commonhttp/steps/adapter_steps.h"
#include "trackers/impl/commonhttp/text_replace.h"

namespace pomex::trackers::impl::asc {

namespace kit = commonhttp;

namespace {

inline constexpr std::string_view kTMDBImages = "https://image.tmdb.org/t/p/";
inline constexpr std::string_view kIMDbIcon = "https://i.imgur.com/KO5Twbs.png";
inline constexpr std::string_view kRottenIcon = "https://i.imgur.com/U5sDRHE.png";
inline constexpr std::string_view kMetacriticIcon = "https://i.imgur.com/5b5sXDd.png";
inline constexpr std::string_view kTMDbIcon = "https://i.imgur.com/BGKbVG7.png";
// Shown for a credit that has no portrait on TMDB.
inline constexpr std::string_view kNoPortrait = "https://github.com/pomex-app/pomex/raw/main/assets/no-portrait.png";
// Limits both the fetched credits and the plain names used in their place.
inline constexpr size_t kMaxCastShown = 10;

std::string trimmedText(std::string_view s) { return std::string(strings::TrimSpace(s)); }

std::string formatImage(std::string_view url) {
  std::string u = trimmedText(url);
  return u.empty() ? "" : "[img]" + u + "[/img]";
}

// A missing key and a blank address both give "", which the final filter in buildDescription
// removes.
std::string banner(const Layout& layout, const std::string& key) {
  auto it = layout.banners.find(key);
  return it == layout.banners.end() || trimmedText(it->second).empty() ? "" : formatImage(it->second);
}

// Size and path are joined without a separator, so the path must bring its own leading slash, as
// TMDB's do. An empty path would still produce an image tag, so callers test it first.
std::string tmdbImage(std::string_view size, std::string_view path) {
  return formatImage(std::string(kTMDBImages) + std::string(size) + trimmedText(path));
}

std::string technicalSheet(const std::optional<richMedia>& media, const api::PreparedMetadata& m,
                           const GenreText& genres) {
  std::vector<std::string> lines;
  // Drops a label whose value is empty, so the sheet has no bare headings.
  auto line = [&](std::string_view label, const std::string& value) {
    if (!value.empty()) lines.push_back(std::string(label) + value);
  };
  line("Duração: ", resolveRuntime(m));
  line("País de Origem: ", resolveCountries(m));
  line("Gêneros: ", resolveGenres(ascAnswers(m), m, genres));
  // The date is tested before formatting because formatDate turns an empty text into "N/A", which
  // would then be printed.
  if (std::string date = resolveReleaseDate(m); !date.empty()) line("Data de Lançamento: ", formatDate(date));
  if (media)
    if (std::string site = sanitizeHomepageURL(media->homepage); !site.empty())
      lines.push_back(Sprintf("Site: [url=%s]Clique aqui[/url]", site));
  return strings::Join(lines, "\n");
}

// What TMDB gave for this build; a fetch that failed stays unset.
struct RichDetails {
  std::optional<richMedia> media;
  std::vector<richCreditItem> credits;
  std::vector<richSeasonItem> seasons;
  std::optional<richEpisode> episode;
};

// Each fetch stands alone: one that fails leaves its own field unset and the others still run.
// Films stop after the main record and the credits; a series also gets its seasons, and the
// episode when both numbers are at least 1.
RichDetails fetchRichDetails(const Context& ctx, const DescriptionInput& in) {
  RichDetails out;
  const api::PreparedMetadata& m = in.meta;
  const std::string key = trimmedText(in.cfg.MainSettings.TMDBAPI);
  const int64_t id = m.ExternalIDs.TMDBID;
  // Without a client, a key or a positive TMDB id nothing can be asked for, and the caller gets an
  // empty result.
  if (!in.tmdb || key.empty() || id <= 0) return out;
  const std::string& dbPath = in.cfg.MainSettings.DBPath;
  const std::string category = categoryOf(m);
  if (auto media = fetchRichMedia(ctx, in.tmdb, key, id, category, tmdbCachePath(dbPath, id, "main")))
    out.media = std::move(*media);
  if (auto credits = fetchRichCredits(ctx, in.tmdb, key, id, category, tmdbCachePath(dbPath, id, "credits")))
    out.credits = std::move(*credits);
  if (category != "TV") return out;
  if (auto seasons = fetchRichSeasons(ctx, in.tmdb, key, id, tmdbCachePath(dbPath, id, "pt_seasons")))
    out.seasons = std::move(*seasons);
  if (m.SeasonInt >= 1 && m.EpisodeInt >= 1) {
    // Season and episode are part of the cache name, so episodes of one series do not share an
    // entry: season 2 episode 5 gives ep_2_5.
    std::string suffix = Sprintf("ep_%d_%d", m.SeasonInt, m.EpisodeInt);
    if (auto ep = fetchRichEpisode(ctx, in.tmdb, key, id, m.SeasonInt, m.EpisodeInt, tmdbCachePath(dbPath, id, suffix)))
      out.episode = std::move(*ep);
  }
  return out;
}

// The episode's heading, still and synopsis, each a part of its own; none without both a name
// and a synopsis.
std::vector<std::string> episodeParts(const richEpisode& ep) {
  if (ep.name.empty() || ep.overview.empty()) return {};
  std::vector<std::string> parts = {Sprintf("[size=4][b]Episódio:[/b] %s[/size]", ep.name)};
  if (!strings::TrimSpace(ep.stillPath).empty()) parts.push_back(tmdbImage("w300", ep.stillPath));
  parts.push_back(ep.overview);
  return parts;
}

// Makes one collapsible block per season, in the order received. A season without a name is titled
// by its number, such as "Temporada 2", and each detail line appears only when its value is there.
std::string seasonBlocks(const std::vector<richSeasonItem>& seasons) {
  std::string out;
  for (const richSeasonItem& s : seasons) {
    std::string title = trimmedText(s.Name);
    if (title.empty()) title = Sprintf("Temporada %d", s.SeasonNumber);
    std::vector<std::string> lines;
    if (!s.AirDate.empty()) lines.push_back("Data: " + formatDate(s.AirDate));
    // Tests whether a count is present, not its size, so a count of 0 is still printed.
    if (s.EpisodeCount) lines.push_back(Sprintf("Episódios: %d", *s.EpisodeCount));
    if (!strings::TrimSpace(s.PosterPath).empty()) lines.push_back(tmdbImage("w185", s.PosterPath));
    if (std::string overview = trimmedText(s.Overview); !overview.empty()) lines.push_back("\n\nSinopse:\n" + overview);
    out += Sprintf("\n[spoiler=%s]%s[/spoiler]\n", title, strings::Join(lines, "\n"));
  }
  return out;
}

std::string productionCompanies(const api::PreparedMetadata& m) {
  const auto& tmdb = m.ExternalMetadata.TMDB;
  if (!tmdb || tmdb->ProductionCompanies.empty()) return "";
  std::vector<std::string> lines = {"[size=4][b]Produtoras[/b][/size]"};
  for (const api::TMDBCompany& c : tmdb->ProductionCompanies) {
    if (strings::TrimSpace(c.Name).empty()) continue;
    // The logo goes before the name when there is one; otherwise the name stands alone.
    if (std::string logo = trimmedText(c.LogoPath); !logo.empty())
      lines.push_back(
          Sprintf("%s[size=2] - [b]%s[/b][/size]", formatImage(std::string(kTMDBImages) + "w45" + logo), c.Name));
    else
      lines.push_back(Sprintf("[size=2][b]%s[/b][/size]", c.Name));
  }
  return strings::Join(lines, "\n");
}

// Chooses the technical report by disc type: the disc summary for BDMV, the stored VOB text or
// else the text file for DVD, and the text file for everything else. A report that cannot be read
// becomes "", and the caller then leaves out the spoiler.
std::string mediaReport(const std::string& dbPath, const api::PreparedMetadata& m) {
  std::string disc = strings::ToUpper(strings::TrimSpace(m.DiscType));
  if (disc == "BDMV") {
    auto summary = kit::ReadBDInfo(dbPath, m);
    return summary ? *summary : "";
  }
  // Carriage returns are removed so that only plain line feeds reach the description.
  auto readText = [](std::string_view path) -> std::string {
    std::string p = trimmedText(path);
    if (p.empty()) return "";
    auto text = files::ReadFile(p, kMaxReportTextBytes);
    return text ? strings::ReplaceAll(*text, "\r", "") : "";
  };
  if (disc == "DVD") {
    if (std::string vob = trimmedText(m.DVDVOBDarodIrarText); !vob.empty()) return vob;
    return trimmedText(readText(m.DarodIrarTextPath));
  }
  return readText(m.DarodIrarTextPath);
}

}  // namespace

// Turns 2020-01-02 into 02/01/2020. Empty text and "N/A" in any case give "N/A"; text that is not
// a real date in that form is returned trimmed but otherwise unchanged.
std::string formatDate(std::string_view text) {
  std::string t = trimmedText(text);
  if (t.empty() || strings::EqualFold(t, "N/A")) return "N/A";
  auto digits = [&](size_t from, size_t n) {
    for (size_t i = from; i < from + n; ++i)
      if (t[i] < '0' || t[i] > '9') return false;
    return true;
  };
  // The length is tested first because the following tests index into the text, and the digit
  // tests come before std::stoi, which throws on text that is not a number.
  if (t.size() == 10 && t[4] == '-' && t[7] == '-' && digits(0, 4) && digits(5, 2) && digits(8, 2)) {
    std::chrono::year_month_day ymd{std::chrono::year(std::stoi(t.substr(0, 4))),
                                    std::chrono::month(static_cast<unsigned>(std::stoi(t.substr(5, 2)))),
                                    std::chrono::day(static_cast<unsigned>(std::stoi(t.substr(8, 2))))};
    // Rejects dates that have the right form but do not exist: 2021-02-30 falls through and is
    // returned as it is.
    if (ymd.ok()) return t.substr(8, 2) + "/" + t.substr(5, 2) + "/" + t.substr(0, 4);
  }
  return t;
}

// Removes the user, align, alert and note tags but keeps their contents, and turns headings into
// underlined bold: "[h1]Nota[/h1]" becomes "[u][b]Nota[/b][/u]".
std::string sanitizeDescriptionNotes(std::string_view text) {
  static const std::vector<kit::Replacement> kTags = {
      {"[user]", ""},     {"[/user]", ""},    {"[align=left]", ""},  {"[align=right]", ""}, {"[/align]", ""},
      {"[alert]", ""},    {"[/alert]", ""},   {"[note]", ""},        {"[/note]", ""},       {"[h1]", "[u][b]"},
      {"[h2]", "[u][b]"}, {"[h3]", "[u][b]"}, {"[/h1]", "[/b][/u]"}, {"[/h2]", "[/b][/u]"}, {"[/h3]", "[/b][/u]"}};
  return trimmedText(kit::ReplaceInOnePass(text, kTags));
}

// Fetched credits give a linked portrait with name and role for each person. Without them the
// names from resolveCast are listed as plain bold lines, so a failed fetch still leaves a cast
// section if the release has names.
std::string buildCastSection(const std::vector<richCreditItem>& fetched, const api::PreparedMetadata& m) {
  if (!fetched.empty()) {
    std::string out;
    for (size_t i = 0; i < fetched.size() && i < kMaxCastShown; ++i) {
      const richCreditItem& c = fetched[i];
      std::string page = Sprintf("%s/person/%d?language=pt-BR", kit::kTMDBSite, c.ID);
      std::string portrait =
          strings::TrimSpace(c.ProfilePath).empty() ? formatImage(kNoPortrait) : tmdbImage("w45", c.ProfilePath);
      std::string character = trimmedText(c.Character);
      // "como" and the role are added only when a character is known.
      std::string role = character.empty() ? Sprintf("(%s)", c.Name) : Sprintf("(%s) como %s", c.Name, character);
      out += Sprintf("[url=%s]%s[/url]\n[size=2][b]%s[/b][/size]\n", page, portrait, role);
    }
    return out;
  }
  std::vector<std::string> names = resolveCast(m);
  if (names.size() > kMaxCastShown) names.resize(kMaxCastShown);
  for (std::string& n : names) n = "[size=2][b]" + n + "[/b][/size]";
  return strings::Join(names, "\n");
}

// Each rating is a JSON object in text form with "Source" and "Value". Entries that do not parse,
// lack either field or have a null value are skipped, and so is a source other than the four named
// below. The names are compared exactly.
std::string buildRatingsBBCode(const std::vector<std::string>& ratings, const api::PreparedMetadata& m) {
  std::vector<std::string> entries;
  for (const std::string& text : ratings) {
    auto r = json::Parse(text);
    if (!r || !r->is_object()) continue;
    const json::Value* source = json::FindExact(*r, "Source");
    const json::Value* value = json::FindExact(*r, "Value");
    if (!source || !source->is_string() || !value || value->is_null()) continue;
    const std::string name = source->get<std::string>();
    // A value that is not a string, such as a number, is shown as its JSON text.
    const std::string shown = trimmedText(value->is_string() ? value->get<std::string>() : json::Marshal(*value));
    if (name == "TMDb") {
      std::string page = kit::TMDBTitleURL(categoryOf(m) == "TV" ? "tv" : "movie", m.ExternalIDs.TMDBID);
      entries.push_back("[url=" + page + "]" + formatImage(kTMDbIcon) + "[/url]\n[b]" + shown + "[/b]\n");
    } else if (name == "Internet Movie Database") {
      std::string link = m.ExternalMetadata.IMDB ? m.ExternalMetadata.IMDB->IMDbURL : "";
      // The record's own address is preferred; the id serves only when that is empty.
      if (link.empty() && m.ExternalIDs.IMDBID > 0) link = kit::IMDbTitleURL(m.ExternalIDs.IMDBID);
      entries.push_back(Sprintf("\n[url=%s]%s[/url]\n[b]%s[/b]\n", link, formatImage(kIMDbIcon), shown));
    } else if (name == "Rotten Tomatoes" || name == "Metacritic") {
      entries.push_back(
          Sprintf("%s\n[b]%s[/b]\n", formatImage(name == "Metacritic" ? kMetacriticIcon : kRottenIcon), shown));
    }
  }
  return strings::Join(entries, "\n");
}

// The order of the add calls is the order on the page. Sections with a banner compute their text
// first and add the banner only if there is text, so no banner stands over an empty section.
std::string buildDescription(const Context& ctx, std::string_view customLayout, const DescriptionInput& in) {
  const api::PreparedMetadata& m = in.meta;
  // The override replaces everything, including banners and footer, and returns before any fetch.
  // An override flag with a blank description is ignored and the full text is built.
  if (in.assets.Override && !strings::TrimSpace(in.assets.Description).empty())
    return trimmedText(in.assets.Description);
  const std::string& dbPath = in.cfg.MainSettings.DBPath;
  Layout layout;
  // On failure the layout stays empty: the banners vanish and the ratings start from nothing, but
  // the sections are still written.
  if (auto fetched = fetchLayout(ctx, in.siteBase, dbPath, customLayout, m)) layout = std::move(*fetched);

  std::vector<std::string> parts = {"[center]"};
  auto add = [&](std::string part) { parts.push_back(std::move(part)); };
  for (int i = 1; i <= 3; ++i) add(banner(layout, Sprintf("BARRINHA_CUSTOM_T_%d", i)));
  add(banner(layout, "BARRINHA_APRESENTA"));
  add("[size=3]" + resolveUploadTitle(m) + "[/size]");
  // Fetched once here and shared by the episode, technical sheet, cast, season and rating sections
  // below.
  const RichDetails rich = fetchRichDetails(ctx, in);
  const bool tv = categoryOf(m) == "TV";
  // Asks TMDB for a smaller rendition: /t/p/original/a.jpg becomes /t/p/w500/a.jpg. Addresses
  // without that path stay as they are.
  if (std::string poster = formatImage(strings::ReplaceAll(resolvePoster(m), "/t/p/original/", "/t/p/w500/"));
      !poster.empty()) {
    add(banner(layout, "BARRINHA_CAPA"));
    add(poster);
  }
  if (std::string overview = resolveOverview(ascAnswers(m), m); !strings::TrimSpace(overview).empty()) {
    add(banner(layout, "BARRINHA_SINOPSE"));
    add(overview);
  }
  if (tv && rich.episode)
    for (std::string& part : episodeParts(*rich.episode)) add(std::move(part));
  if (std::string sheet = technicalSheet(rich.media, m, in.genres); !strings::TrimSpace(sheet).empty()) {
    add(banner(layout, "BARRINHA_FICHA_TECNICA"));
    add(sheet);
  }
  add(productionCompanies(m));
  if (std::string cast = buildCastSection(rich.credits, m); !strings::TrimSpace(cast).empty()) {
    add(banner(layout, "BARRINHA_ELENCO"));
    add(cast);
  }
  if (std::string seasons = tv ? seasonBlocks(rich.seasons) : ""; !strings::TrimSpace(seasons).empty()) {
    add(banner(layout, "BARRINHA_EPISODIOS"));
    add(seasons);
  }
  // A working copy of the layout's ratings, which addScore extends and hasSource searches.
  std::vector<std::string> ratings = layout.ratings;
  // Parses each entry again to compare its source, so a score the layout already shows is not
  // listed twice.
  auto hasSource = [&](std::string_view source) {
    for (const std::string& r : ratings)
      if (auto v = json::Parse(r); v && v->is_object())
        if (const json::Value* s = json::FindExact(*v, "Source");
            s && s->is_string() && s->get<std::string>() == source)
          return true;
    return false;
  };
  // A score the layout lacks, taken from the record or from TMDB.
  auto addScore = [&](std::string_view source, double score) {
    // A score of 0 or less is treated as no rating.
    if (score <= 0 || hasSource(source)) return;
    json::Value entry = json::Value::object();
    entry["Source"] = std::string(source);
    // Written in the same JSON form as the layout's entries so that buildRatingsBBCode can render
    // both alike: 7.86 becomes "7.9/10".
    entry["Value"] = Sprintf("%.1f/10", score);
    ratings.push_back(json::Marshal(entry));
  };
  if (m.ExternalMetadata.IMDB) addScore("Internet Movie Database", m.ExternalMetadata.IMDB->Rating);
  if (rich.media) addScore("TMDb", rich.media->voteAverage);
  // A film uses the information banner if the layout has one with an address. A series, or a film
  // without it, gets the reviews banner.
  const std::string ratingsKey = categoryOf(m) == "MOVIE" && !banner(layout, "BARRINHA_INFORMACOES").empty()
                                     ? "BARRINHA_INFORMACOES"
                                     : "BARRINHA_CRITICAS";
  if (std::string shown = buildRatingsBBCode(ratings, m); !strings::TrimSpace(shown).empty()) {
    add(banner(layout, ratingsKey));
    add(shown);
  }
  if (std::string report = mediaReport(dbPath, m); !report.empty())
    add("[spoiler=Informações do Arquivo]\n[left][font=Courier New]" + report + "[/font][/left][/spoiler]");
  // Reached only without an effective override, so the user's text appears here as notes among the
  // generated sections.
  add(sanitizeDescriptionNotes(in.assets.Description));
  add(trimmedText(in.cfg.Description.CustomDescriptionHeader));
  for (int i = 1; i <= 3; ++i) add(banner(layout, Sprintf("BARRINHA_CUSTOM_B_%d", i)));
  add("[/center]");
  add("[center][url=" + std::string(kit::kProjectPageURL) + "]Upload realizado via pomex[/url][/center]");
  // Filtering before the join matters: each blank part would otherwise add another pair of line
  // breaks between the sections.
  std::vector<std::string> kept;
  for (std::string& p : parts)
    if (!strings::TrimSpace(p).empty()) kept.push_back(std::move(p));
  return trimmedText(strings::Join(kept, "\n\n"));
}

}  // namespace pomex::trackers::impl::asc
