/*
 * Works out which season and episode to report to BTN, builds the autofill request from them and
 * reads the page that comes back. resolveBTNTVSeasonEpisode is the common base: the metadata
 * check, the upload type and the request values all use its result, so they agree with each other.
 * The page is then reduced to a map with lower-case field names, which validateAutofill examines
 * for signs that the site failed to recognise the release. The functions share no mutable state;
 * their static patterns are compiled once, on first use.
 */
#include "trackers/impl/btn/form.h"

#include <charconv>

#include "base/format.h"
#include "base/regex.h"
#include "base/strings.h"
#include "duvo/builder.h"
#include "trackers/impl/btn/names.h"
#include "web/html_form.h"

namespace pomex::trackers::impl::btn {
namespace {

// Accepts text only if the whole of it is one number. For 12a the parse stops before the a, so the
// result is empty, as it is for leading spaces and for values beyond 64 bits.
std::optional<int64_t> wholeNumber(std::string_view s) {
  int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

bool isTVCategory(const api::PreparedMetadata& meta) {
  return strings::EqualFold(strings::TrimSpace(meta.ExternalIDs.Category), "TV");
}

std::string decoded(std::string_view s) { return duvo::UnescapeHTML(s); }

}  // namespace

int64_t btnIMDBEpisodeNumber(std::string_view episodeText) {
  // An E counts only at the start of a word, and at most four digits may follow, so E07 gives 7
  // and E12345 gives no match.
  static const Regexp re = Regexp::MustCompile(R"((?i)(?:^|\bE|episode\s*)(\d{1,4})(?:\b|$))");
  const auto text = strings::TrimSpace(episodeText);
  if (text.empty()) return 0;
  // Plain numbers skip the pattern and its limit of four digits. A negative one passes too, so
  // callers must test for a positive value.
  if (auto n = wholeNumber(text)) return *n;
  auto m = re.FindStringSubmatch(text);
  if (m.size() < 2) return 0;
  return wholeNumber(m[1]).value_or(0);
}

// The result points into meta, so it is valid only while meta lives and its episode list is
// unchanged.
const api::IMDBEpisode* preferredBTNIMDBEpisode(const api::PreparedMetadata& meta) {
  const auto& imdb = meta.ExternalMetadata.IMDB;
  if (!imdb || imdb->Episodes.empty()) return nullptr;
  if (meta.SeasonInt > 0 && meta.EpisodeInt > 0) {
    for (const auto& ep : imdb->Episodes) {
      if (ep.Season == meta.SeasonInt && btnIMDBEpisodeNumber(ep.EpisodeText) == meta.EpisodeInt) return &ep;
    }
  }
  // A sole episode is returned even if its numbers differ from the canonical ones; with several
  // and no match there is no way to choose, hence null.
  return imdb->Episodes.size() == 1 ? &imdb->Episodes.front() : nullptr;
}

// Season and episode are chosen separately and may come from different sources. If TVDB has season
// 4 but episode 0, and IMDb's episode is E09, the result is 4 and 9.
std::pair<int64_t, int64_t> resolveBTNTVSeasonEpisode(const api::PreparedMetadata& meta) {
  const auto& tvdb = meta.ExternalMetadata.TVDB;
  const api::IMDBEpisode* imdb = preferredBTNIMDBEpisode(meta);
  int64_t season = meta.SeasonInt;
  if (tvdb && tvdb->EpisodeSeason > 0) {
    season = tvdb->EpisodeSeason;
  } else if (imdb != nullptr && imdb->Season > 0) {
    season = imdb->Season;
  }
  int64_t episode = meta.EpisodeInt;
  if (tvdb && tvdb->EpisodeNumber > 0) {
    episode = tvdb->EpisodeNumber;
  } else if (imdb != nullptr && btnIMDBEpisodeNumber(imdb->EpisodeText) >= 1) {
    episode = btnIMDBEpisodeNumber(imdb->EpisodeText);
  }
  return {season, episode};
}

std::string btnUploadType(const api::PreparedMetadata& meta) {
  // An episode number of 0 also leads to Season, even when the release is not marked as a pack.
  return std::string(!meta.TVPack && resolveBTNTVSeasonEpisode(meta).second > 0 ? kUploadTypeEpisode
                                                                                : kUploadTypeSeason);
}

std::string btnTVPayloadMetadataMessage(const api::PreparedMetadata& meta) {
  if (!isTVCategory(meta)) return {};
  const auto [season, episode] = resolveBTNTVSeasonEpisode(meta);
  std::vector<std::string> missing, ignored;
  if (season <= 0) {
    missing.emplace_back("season");
    // Values parsed from the release do not satisfy the check; they are only named in the message,
    // so that the user sees why a visible season or episode did not count.
    if (meta.Release.Season > 0) ignored.emplace_back("season");
  }
  if (episode <= 0 && !meta.TVPack) {
    missing.emplace_back("episode");
    if (meta.Release.Episode > 0) ignored.emplace_back("episode");
  }
  if (missing.empty()) return {};
  std::string msg = "canonical TV " + strings::Join(missing, "/") +
                    " missing; BTN upload requires TVDB or metadata season/episode ints";
  if (!ignored.empty()) msg += " and ignores parsed " + strings::Join(ignored, "/") + " fallback";
  return msg + "; refresh metadata or correct canonical season/episode before upload";
}

std::pair<std::string, Error> validateBTNTVPayloadMetadata(const api::PreparedMetadata& meta) {
  std::string msg = btnTVPayloadMetadataMessage(meta);
  if (msg.empty()) return {msg, Error()};
  return {msg, errors::New("trackers: BTN " + msg)};
}

std::pair<FormValues, std::string> buildBTNAutofillPayload(const api::PreparedMetadata& meta) {
  const std::string type = btnUploadType(meta);
  FormValues values = {{"type", type}, {"tvdb", "Get Info"}};
  const auto& tvdb = meta.ExternalMetadata.TVDB;
  // An id of 0 counts as no TVDB match. The scene_yesno value follows from this test alone and
  // says nothing about the release itself.
  if (tvdb && tvdb->TVDBID > 0) {
    const auto [season, episode] = resolveBTNTVSeasonEpisode(meta);
    values.emplace_back("scene_yesno", "No");
    values.emplace_back("auto_series", std::to_string(tvdb->TVDBID));
    if (type == kUploadTypeEpisode) {
      // Numbers are padded to at least two digits, so season 1 and episode 5 give S01E05, while
      // season 100 gives S100.
      values.emplace_back("auto_title", Sprintf("S%02dE%02d", season, episode));
    } else {
      values.emplace_back("auto_season", Sprintf("S%02d", season));
    }
  } else {
    values.emplace_back("scene_yesno", "Yes");
    values.emplace_back("autofill", resolveUploadName(meta));
  }
  return {std::move(values), type};
}

std::string stripHTML(std::string_view text) {
  static const Regexp tags = Regexp::MustCompile(R"((?s)<[^>]*>)");
  std::string s(text);
  // Line breaks must be converted before the pattern runs, since it would delete them along with
  // the other tags.
  for (std::string_view br : {"<br>", "<br/>", "<br />"}) s = strings::ReplaceAll(s, br, "\n");
  return std::string(strings::TrimSpace(tags.ReplaceAllString(s, "")));
}

std::string selectedBTNAutofillOptionValue(std::string_view selectInner) {
  // Parsed inside a <select> so the options stay elements.
  auto doc = web::ParseHTMLFragment("<select>" + std::string(selectInner) + "</select>");
  std::string first;
  for (const web::HTMLNode* opt :
       web::FindHTML(doc.get(), [](const web::HTMLNode& n) { return n.IsElement("option"); })) {
    // Options without a value attribute, or with an empty one, are passed over even when selected.
    // A placeholder marked as selected therefore gives way to the first real option.
    auto value = web::HTMLAttr(opt, "value");
    if (!value) continue;
    std::string v = decoded(strings::TrimSpace(*value));
    if (v.empty()) continue;
    if (web::HTMLAttr(opt, "selected")) return v;
    if (first.empty()) first = v;
  }
  return first;
}

AutofillFields extractAutofillFields(std::string_view page) {
  // The name must precede the value inside the tag; an input written the other way round is not
  // picked up.
  static const Regexp inputs =
      Regexp::MustCompile(R"((?is)<input[^>]*name=["']([^"']+)["'][^>]*value=["']([^"']*)["'][^>]*>)");
  static const Regexp albumDesc =
      Regexp::MustCompile(R"((?is)<textarea[^>]*name=["']album_desc["'][^>]*>(.*?)</textarea>)");
  static const Regexp selects = Regexp::MustCompile(R"((?is)<select[^>]*name=["']([^"']+)["'][^>]*>(.*?)</select>)");
  AutofillFields out;
  for (const auto& m : inputs.FindAllStringSubmatch(page, -1)) {
    out[strings::ToLower(strings::TrimSpace(m[1]))] = decoded(strings::TrimSpace(m[2]));
  }
  // Tags go first and entities are decoded afterwards, so an escaped angle bracket in the
  // description survives as text instead of being removed as a tag.
  if (auto m = albumDesc.FindStringSubmatch(page); m.size() > 1) out["album_desc"] = decoded(stripHTML(m[1]));
  for (const auto& m : selects.FindAllStringSubmatch(page, -1)) {
    // Selects are read last and replace an input of the same name. One without a usable option
    // stores nothing, so an earlier value remains.
    if (auto v = selectedBTNAutofillOptionValue(m[2]); !v.empty()) out[strings::ToLower(strings::TrimSpace(m[1]))] = v;
  }
  return out;
}

bool validateAutofill(const AutofillFields& fields, std::string_view uploadType) {
  // Missing and blank fields both come back as an empty string, so the checks below treat them
  // alike.
  auto get = [&](const char* name) {
    auto it = fields.find(name);
    return it == fields.end() ? std::string() : std::string(strings::TrimSpace(it->second));
  };
  const std::string artist = get("artist"), title = get("title");
  if (artist.empty()) return false;
  // Only a single episode needs a title, but a title that reads autofill fail rejects a season as
  // well.
  if (uploadType == kUploadTypeEpisode && title.empty()) return false;
  return !strings::EqualFold(artist, "autofill fail") && !strings::EqualFold(title, "autofill fail");
}

}  // namespace pomex::trackers::impl::btn
