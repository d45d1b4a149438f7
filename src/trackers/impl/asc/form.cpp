/*
 * Turns prepared metadata, the tracker settings and the user's answers into the field map of the
 * upload form. The questionnaire and the final check call the same overview and genre resolvers as
 * the rest, so an answer that closes the genre question also fills its field. Build the form
 * before validating it, and pass the same metadata to both, since validation reads some values
 * from the fields and the overview from the metadata.
 */
#include "trackers/impl/asc/form.h"

#include "base/format.h"
#include "base/strings.h"
#include "trackers/impl/asc/cookies.h"
#include "trackers/impl/asc/technical.h"
#include "trackers/impl/commonhttp/questionnaire.h"

namespace pomex::trackers::impl::asc {

namespace kit = commonhttp;

namespace {

// The first positive year wins, in the order release, TMDB, IMDb, TVDB: a release year of 2001
// beats a TMDB year of 1999. Without one the field is "0".
std::string yearText(const api::PreparedMetadata& m) {
  const auto& x = m.ExternalMetadata;
  for (int64_t year : {m.Release.Year, x.TMDB ? x.TMDB->Year : 0, x.IMDB ? x.IMDB->Year : 0, x.TVDB ? x.TVDB->Year : 0})
    if (year > 0) return std::to_string(year);
  return "0";
}

// Screenshots hosted on the site itself, TMDB or IMDb are not taken as screenshot links.
bool foreignScreenshotHost(std::string_view url) {
  std::string lower = strings::ToLower(url);
  std::string site = CookieDomain();
  // Drops the first label of the site's host, so a.b.c becomes b.c and its other subdomains match
  // too.
  if (size_t dot = site.find('.'); dot != std::string::npos) site = site.substr(dot + 1);
  for (std::string_view domain : {std::string_view(site), std::string_view("themoviedb.org"),
                                  std::string_view("tmdb.org"), std::string_view("imdb.com")})
    if (!domain.empty() && strings::Contains(lower, domain)) return true;
  return false;
}

// Built once, on the first call, and returned by reference for the rest of the run; the closing
// true marks the question as required.
const kit::Question& overviewQuestion() {
  static const kit::Question q{"overview", "Sinopse", std::string(kit::kQuestionTextarea), {}, "", "", true};
  return q;
}
const kit::Question& genreQuestion() {
  static const kit::Question q{"genre", "Gêneros", std::string(kit::kQuestionText), {}, "Drama, Action", "", true};
  return q;
}

bool blankText(std::string_view s) { return strings::TrimSpace(s).empty(); }

}  // namespace

std::string layoutSetting(const config::TrackerConfig& tc) {
  std::string layout(strings::TrimSpace(tc.CustomLayout));
  return layout.empty() ? "2" : layout;
}

Payload buildPayload(const std::string& description, const api::PreparedMetadata& m, const config::TrackerConfig& tc,
                     const DescriptionAssets& assets, const GenreText& genres) {
  const Answers answers = ascAnswers(m);
  auto resolution = resolveResolution(m);
  Payload p;
  // Set before the fields, because "name" below copies it.
  p.uploadTitle = resolveUploadTitle(m);
  p.fields = {
      {"takeupload", "yes"},
      {"ano", yearText(m)},
      {"audio", resolveAudio(m)},
      {"capa", resolvePoster(m)},
      {"codecaudio", resolveAudioCodec(m)},
      {"codecvideo", resolveVideoCodec(m)},
      {"descr", description},
      {"extencao", resolveContainer(m)},
      {"genre", resolveGenres(answers, m, genres)},
      {"imdb", resolveIMDbIDText(m)},
      {"layout", layoutSetting(tc)},
      {"legenda", resolveSubtitle(m)},
      {"name", p.uploadTitle},
      {"qualidade", resolveQuality(m)},
      {"tresd", m.Is3D.empty() ? "2" : "1"},
      {"tube", resolveTrailer(m)},
      {"largura", resolution["width"]},
      {"altura", resolution["height"]},
      {"lang", m.Anime ? resolveAnimeAudioLanguage(m) : resolveLanguage(m)},
  };
  // Numbers the accepted links, not the ones looked at, so a refused link leaves no gap: if the
  // second of three is refused, the third becomes "screens2". The loop stops after four.
  int64_t n = 1;
  for (const api::ScreenshotImage& s : assets.Screenshots) {
    if (n > 4) break;
    std::string url(strings::TrimSpace(s.RawURL));
    if (url.empty() || foreignScreenshotHost(url)) continue;
    p.fields[Sprintf("screens%d", n++)] = url;
  }
  // These two fields exist for anime alone; other forms have no "type" key at all.
  if (m.Anime) {
    p.fields["type"] = categoryOf(m) == "TV" ? "118" : "116";
    p.fields["idioma"] = resolveAnimeLanguage(m);
  }
  return p;
}

std::optional<api::TrackerQuestionnaire> buildQuestionnaire(const api::PreparedMetadata& m, const GenreText& genres) {
  const Answers answers = ascAnswers(m);
  // The stored answer, trimmed, or "" without one; it is passed along as the question's current
  // value.
  auto current = [&](const std::string& key) {
    auto it = answers.find(key);
    return it == answers.end() ? std::string() : std::string(strings::TrimSpace(it->second));
  };
  kit::QuestionnaireBuilder q("ASC");
  // Tests the resolved value, not the bare answer: metadata alone can close a question, and an
  // answer of spaces leaves it open.
  q.AskIf(blankText(resolveOverview(answers, m)), overviewQuestion(), current("overview"));
  q.AskIf(blankText(resolveGenres(answers, m, genres)), genreQuestion(), current("genre"));
  return q.Build();
}

std::string validatePayload(const Context& ctx, const FormFields& fields, const std::string& dbPath,
                            const api::PreparedMetadata& m) {
  // Each check returns at once, so the user sees one problem at a time.
  if (std::string problem = authProblem(ctx, dbPath); !problem.empty()) return problem;
  auto blank = [&](std::string_view name) { return kit::Blank(fields, name); };
  if (!m.Anime && blank("imdb")) return "missing IMDb ID";
  if (blank("capa")) return "missing poster URL";
  if (blank("genre")) return "missing genre";
  // The form has no field for the overview, so it is resolved again from the answers and the
  // metadata.
  if (blankText(resolveOverview(ascAnswers(m), m))) return "missing overview";
  return "";
}

}  // namespace pomex::trackers::impl::asc
