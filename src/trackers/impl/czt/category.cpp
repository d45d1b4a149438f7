// CZT's category (from the user's answer, else worked out from the release), its questionnaire
// and its description.
#include <array>
#include <utility>

#include "base/strings.h"
#include "trackers/impl/commonhttp/questionnaire.h"
#include "trackers/impl/czt/adapter.h"

namespace pomex::trackers::impl::czt {

namespace {

struct cztCategory {
  std::string_view id, name;
};

// The size has to equal the number of rows. A larger size would leave blank entries at the end,
// and an empty answer would then match one of them by its empty name.
constexpr std::array<cztCategory, 25> kCategories = {{
    {"1", "XxX"},
    {"4", "Games/PC ISO"},
    {"5", "TvEps/HD"},
    {"6", "Music/Audio"},
    {"7", "TvEps"},
    {"9", "Mobile"},
    {"12", "Games/Consoles"},
    {"19", "Movies/XviD"},
    {"20", "Movies/DVD-R"},
    {"21", "Games/PC Rips"},
    {"22", "Software"},
    {"23", "Anime"},
    {"24", "Images"},
    {"25", "Docs"},
    {"28", "Movies/DVD-RO"},
    {"29", "Movies/HD"},
    {"30", "Music/MVID"},
    {"31", "MAC"},
    {"32", "Sports"},
    {"33", "Movies/HDTV-RO"},
    {"34", "TvEps/HD-RO"},
    {"35", "Music/Lossless"},
    {"36", "Full BluRay-RO"},
    {"37", "Movies/3D"},
    {"38", "Movies-RO"},
}};

// Lower-case whole words. In nonVideoCategory they make a hint be passed over, and in
// hasMovieCategoryEvidence they count as a sign of video, so a word added here changes both.
const std::vector<std::string> kVideoWords = {"movie",  "movies",      "film",         "films", "tv",
                                              "tveps",  "episode",     "episodes",     "anime", "video",
                                              "videos", "documentary", "documentaries"};

std::string cztTrim(std::string_view s) { return std::string(strings::TrimSpace(s)); }

// Turns separators into spaces so that the hint can be split into words: "Movies/HD" becomes
// "movies hd" and "music_video" becomes "music video". A hint made up of separators alone ends up
// empty.
std::string normalizeCategoryHint(std::string_view hint) {
  std::string out(hint);
  for (char& c : out)
    if (c == '-' || c == '_' || c == '.' || c == '/' || c == '\\' || c == ':') c = ' ';
  return strings::ToLower(cztTrim(out));
}

// Compares whole words, so "app" does not match "apple". The hint must already be normalised, as
// the comparison is exact in case.
bool hasCategoryHintToken(std::string_view hint, const std::vector<std::string>& words) {
  for (const std::string& w : strings::Fields(hint))
    for (const std::string& want : words)
      if (w == want) return true;
  return false;
}

bool isMusicVideoCategoryHint(std::string_view hint) {
  std::vector<std::string> words = strings::Fields(hint);
  for (size_t i = 0; i < words.size(); ++i) {
    if (words[i] == "mvid") return true;
    if (words[i] == "music" && i + 1 < words.size() && words[i + 1] == "video") return true;
  }
  // Joining the words also catches plurals and run-together spellings: "music videos" fails the
  // pair test above but becomes "musicvideos", which contains "musicvideo".
  std::string joined = strings::Join(words, "");
  return strings::Contains(joined, "musicvideo") || strings::Contains(joined, "mvid");
}

// The order is the priority in which nonVideoCategory reads them.
std::vector<std::string> categoryHints(const api::PreparedMetadata& meta) {
  return {meta.ExternalIDs.Category, meta.DarodIrarCategory, meta.Release.Category};
}

// The id a non-video hint gives; decided is false when no hint settles the kind.
std::pair<std::optional<std::string>, bool> nonVideoCategory(const api::PreparedMetadata& meta) {
  // The first rule with a matching word wins, so the order matters: "console games" gives 12 and
  // not 4, and "mobile games" gives 4 and not 9.
  static const std::vector<std::pair<std::vector<std::string>, std::string>> rules = {
      {{"console", "consoles"}, "12"},
      {{"game", "games"}, "4"},
      {{"lossless", "flac"}, "35"},
      {{"music", "audio"}, "6"},
      {{"software", "app", "apps", "application", "applications"}, "22"},
      {{"mobile", "android", "ios"}, "9"},
      {{"image", "images", "photo", "photos"}, "24"},
      {{"doc", "docs", "book", "books", "ebook", "ebooks"}, "25"},
      {{"mac"}, "31"},
      {{"sport", "sports"}, "32"},
  };
  for (const std::string& raw : categoryHints(meta)) {
    std::string hint = normalizeCategoryHint(raw);
    if (hint.empty()) continue;
    // Must come before the video words and the rules: "video" would have the hint passed over, and
    // "music" would give 6.
    if (isMusicVideoCategoryHint(hint)) return {"30", true};
    // Also ahead of the video words, which contain "anime".
    if (hasCategoryHintToken(hint, {"anime"})) return {"23", true};
    if (hasCategoryHintToken(hint, {"xxx", "adult"})) return {"1", true};
    // A video hint settles nothing by itself, so a later hint can still decide: "MOVIE" followed
    // by "Software" gives 22.
    if (hasCategoryHintToken(hint, kVideoWords)) continue;
    for (const auto& [words, id] : rules)
      if (hasCategoryHintToken(hint, words)) return {id, true};
    // A hint with text but no known word, such as "Other", ends the search without an id. The
    // caller then has to ask the user and does not take the release for a movie.
    return {std::nullopt, true};
  }
  return {std::nullopt, false};
}

bool hasCodec(const api::PreparedMetadata& meta, std::string_view codec) {
  for (const std::string& c : meta.Release.Codec)
    if (strings::EqualFold(cztTrim(c), codec)) return true;
  return false;
}

// The codes must match in full, while longer names are recognised by their beginning, so
// "Romanian" counts.
bool hasRomanianSubs(const api::PreparedMetadata& meta) {
  for (const std::string& l : meta.SubtitleLanguages) {
    std::string lang = strings::ToLower(cztTrim(l));
    if (lang == "ro" || lang == "rum" || lang == "ron" || strings::HasPrefix(lang, "roman")) return true;
  }
  return false;
}

// A prefix test, so 1080p and 1080i both count, and 576p or an empty resolution does not.
bool isHD(std::string_view resolution) {
  std::string r = cztTrim(resolution);
  for (std::string_view p : {"720", "1080", "2160", "4320"})
    if (strings::HasPrefix(r, p)) return true;
  return false;
}

// One video word or one non-blank technical field is enough. The source is passed in because the
// caller has already fallen back to the release's own source.
bool hasMovieCategoryEvidence(const api::PreparedMetadata& meta, std::string_view source) {
  for (const std::string& raw : categoryHints(meta))
    if (hasCategoryHintToken(normalizeCategoryHint(raw), kVideoWords)) return true;
  if (!cztTrim(source).empty() || !cztTrim(meta.Release.Resolution).empty() || !cztTrim(meta.DiscType).empty() ||
      !cztTrim(meta.Type).empty())
    return true;
  for (const std::string& c : meta.Release.Codec)
    if (!cztTrim(c).empty()) return true;
  return false;
}

std::optional<std::string> categoryIDForName(std::string_view name) {
  std::string n = cztTrim(name);
  for (const cztCategory& c : kCategories)
    if (strings::EqualFold(c.name, n)) return std::string(c.id);
  return std::nullopt;
}

std::string categoryName(std::string_view id) {
  for (const cztCategory& c : kCategories)
    if (c.id == id) return std::string(c.name);
  return "";
}

}  // namespace

// Accepts a name or an id. Names are tried first, and since no name in the table is a number, an
// id cannot be mistaken for one.
std::optional<std::string> resolveQuestionnaireCategory(std::string_view answer) {
  if (auto id = categoryIDForName(answer)) return id;
  std::string a = cztTrim(answer);
  for (const cztCategory& c : kCategories)
    if (c.id == a) return std::string(c.id);
  return std::nullopt;
}

// Works down from the strongest sign: category hints, then anime, then TV, then the kind of movie.
// The result is empty when a hint rules out a guess or when nothing points to video.
std::optional<std::string> autoCategory(const api::PreparedMetadata& meta) {
  auto [id, decided] = nonVideoCategory(meta);
  // Returns even when the id is empty; going on would put an unknown kind of content into a movie
  // category.
  if (decided) return id;
  const bool romanian = hasRomanianSubs(meta);
  const bool hd = isHD(meta.Release.Resolution);
  if (meta.Anime) return "23";
  // Romanian subtitles change the result for HD alone: 34 against 5. Below HD an episode is 7
  // either way.
  if (meta.TVPack || meta.SeasonInt > 0 || meta.EpisodeInt > 0 || strings::EqualFold(meta.ExternalIDs.Category, "TV"))
    return hd && romanian ? "34" : hd ? "5" : "7";
  std::string source = cztTrim(meta.Source);
  if (source.empty()) source = cztTrim(meta.Release.Source);
  source = strings::ToUpper(source);
  const bool dvd = strings::Contains(source, "DVD") || strings::EqualFold(cztTrim(meta.DiscType), "DVD") ||
                   strings::EqualFold(cztTrim(meta.Type), "DVDRIP");
  const bool bluray = strings::EqualFold(cztTrim(meta.DiscType), "BDMV") ||
                      (strings::EqualFold(cztTrim(meta.Type), "REMUX") && strings::Contains(source, "BLURAY"));
  if (!hasMovieCategoryEvidence(meta, source) && !dvd && !bluray) return std::nullopt;
  // The disc or source kind outranks the resolution here, so a Romanian BDMV in 1080p is 36 and
  // not 33.
  if (romanian) return bluray ? "36" : dvd ? "28" : hd ? "33" : "38";
  if (dvd) return "20";
  // A Blu-ray without Romanian subtitles has no branch of its own and ends here or on the next
  // line, with 29 unless it is below HD in XviD.
  if (hd) return "29";
  return hasCodec(meta, "XviD") ? "19" : "29";
}

// The user's answer overrides the detection. An answer that matches neither a name nor an id is
// passed over in favour of the detected category, and the error remains for when that is empty
// too.
Result<std::string> resolveCategory(const api::PreparedMetadata& meta) {
  auto answers = commonhttp::QuestionnaireAnswers::For(meta, kTrackerID);
  if (auto id = resolveQuestionnaireCategory(answers.Raw("category"))) return *id;
  if (auto id = autoCategory(meta)) return *id;
  return Unexpected(Errorf("trackers: CZT category requires explicit questionnaire selection for non-video content"));
}

api::TrackerQuestionnaire categoryQuestionnaire(const api::PreparedMetadata& meta) {
  commonhttp::Question q;
  q.key = "category";
  q.label = "Category";
  q.kind = std::string(commonhttp::kQuestionSelect);
  for (const cztCategory& c : kCategories) q.options.emplace_back(c.name);
  q.help = "Auto-detected from video metadata. Override for software, games, music, XXX, etc.";
  std::optional<std::string> id = autoCategory(meta);
  // An answer is demanded when detection found nothing; otherwise the question is an optional
  // override and the detected name goes along with it.
  q.required = !id;
  return commonhttp::QuestionnaireBuilder(kTrackerID).Ask(q, id ? categoryName(*id) : "").BuildAlways();
}

// Both conditions are needed: a blank category alone does not block when the questionnaire does
// not demand an answer.
bool missingRequiredCategory(const std::map<std::string, std::string>& fields,
                             const std::optional<api::TrackerQuestionnaire>& questionnaire) {
  if (!questionnaire || !commonhttp::Blank(fields, "category")) return false;
  return commonhttp::RequiresAnswer(questionnaire, "category");
}

std::string bbcodeScreenshotBlock(const std::vector<api::ScreenshotImage>& images) {
  std::vector<std::string> out;
  for (const api::ScreenshotImage& s : images) {
    // Counts the images kept, not the ones looked at, so a screenshot without an address does not
    // use up a place.
    if (out.size() == 2) break;
    if (std::string raw = cztTrim(s.RawURL); !raw.empty()) out.push_back("[img]" + raw + "[/img]");
  }
  return strings::Join(out, "\n");
}

std::string buildDescription(const DescriptionAssets& assets) {
  if (assets.Final) return cztTrim(assets.Description);
  std::vector<std::string> parts;
  // Empty parts are left out so that the join adds no stray blank lines. The loop takes copies
  // because the elements of an initializer list are const and cannot be moved from.
  for (std::string part : {cztTrim(assets.Description), bbcodeScreenshotBlock(assets.Screenshots)})
    if (!part.empty()) parts.push_back(std::move(part));
  return cztTrim(strings::Join(parts, "\n\n"));
}

}  // namespace pomex::trackers::impl::czt
