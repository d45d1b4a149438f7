/*
 * Holds the extra upload rules of single sites, and the checks for what plain rule fields can't
 * express. RulesFor finds a site's builder by id and returns a freshly built rule set, which may
 * carry a language rule and a pointer to one of the check functions. Each check first looks for
 * cancellation, then judges the release metadata and answers with permission or with a reason for
 * refusal. The small helpers above the builders put types, groups, genres and keywords into one
 * spelling, so that the checks can compare them exactly. The static tables are filled on first use
 * and only read afterwards.
 */
#include "trackers/impl/unit3d/rules_additional.h"

#include <algorithm>
#include <functional>
#include <map>
#include <vector>

#include "base/format.h"
#include "base/strings.h"
#include "trackers/impl/unit3d/ids_facts.h"

namespace pomex::trackers::impl::unit3d::additional {

namespace {

using trackers::ExtraCheckResult;
using trackers::LanguageRule;
using trackers::RuleSet;
using StringList = std::vector<std::string>;

// The list is built on first use and returned by reference; each rule takes its own copy of it.
const StringList& englishRuleLanguages() {
  static const StringList list{"english", "en", "eng"};
  return list;
}
const StringList& frenchRuleLanguages() {
  static const StringList list{"french", "fr", "fra", "fre"};
  return list;
}
// "gsw" is the ISO code of Swiss German, which is accepted as German here.
const StringList& germanRuleLanguages() {
  static const StringList list{"german", "ger", "de", "deu", "gsw"};
  return list;
}
const StringList& spanishRuleLanguages() {
  static const StringList list{"spanish", "es", "spa"};
  return list;
}
// English is part of this list, so the sites that use it accept English as well as the Nordic
// languages.
const StringList& nordicRuleLanguages() {
  static const StringList list{"english", "norwegian", "norsk", "no", "nb", "nn",       "swedish",
                               "sv",      "danish",    "da",    "finnish", "fi", "icelandic", "is"};
  return list;
}

std::string rulesLower(std::string_view s) { return strings::ToLower(strings::TrimSpace(s)); }
std::string rulesUpper(std::string_view s) { return strings::ToUpper(strings::TrimSpace(s)); }

// The flags are bare booleans, so their order is the only thing that keeps them apart at the call
// sites: audio, subtitles, original language, non-disc, non-BDMV.
LanguageRule rulesLanguage(const StringList& languages, bool audio, bool subs, bool original, bool nonDisc,
                           bool nonBDMV = false) {
  LanguageRule rule;
  rule.Languages = languages;
  rule.RequireAudio = audio;
  rule.RequireSubs = subs;
  rule.AllowOriginal = original;
  rule.ApplyIfNonDisc = nonDisc;
  rule.ApplyIfNonBDMV = nonBDMV;
  return rule;
}

// English audio or subtitles, original-language audio accepted, discs exempt.
LanguageRule rulesEnglishOrOriginal() { return rulesLanguage(englishRuleLanguages(), true, true, true, true); }

// ---- release facts the site checks read ----

std::string resolveType(const api::PreparedMetadata& meta) {
  std::string type = rulesUpper(meta.Type);
  // The type set on the upload wins; the one parsed from the release is used only when that is
  // blank.
  if (type.empty()) type = rulesUpper(meta.Release.Type);
  return type;
}

std::string resolveGroup(const api::PreparedMetadata& meta) {
  std::string group(strings::TrimSpace(meta.Release.Group));
  // Falls back to the tag without its leading dash, so "-EVO" gives "EVO".
  if (group.empty()) group = std::string(strings::TrimPrefix(strings::TrimSpace(meta.Tag), "-"));
  return group;
}

// External metadata may have been fetched for another source. It counts as this release's own when
// its path matches in any case, or when it carries no path at all.
bool externalMetadataMatchesCurrentSource(const api::PreparedMetadata& meta) {
  std::string_view own = strings::TrimSpace(meta.ExternalMetadata.SourcePath);
  return own.empty() || strings::EqualFold(own, strings::TrimSpace(meta.SourcePath));
}

// Blank pieces are dropped, so "a, ,b" gives two entries and blank text gives none.
StringList splitList(std::string_view text) {
  StringList out;
  if (strings::TrimSpace(text).empty()) return out;
  for (const std::string& piece : strings::Split(text, ",")) {
    std::string trimmed(strings::TrimSpace(piece));
    if (!trimmed.empty()) out.push_back(std::move(trimmed));
  }
  return out;
}

// Lowers and trims the values and keeps the first of each: "Drama" and " drama " become one
// "drama". The order of first appearance is kept.
StringList normalizeStrings(const StringList& values) {
  StringList out;
  for (const std::string& v : values) {
    std::string n = rulesLower(v);
    if (n.empty() || std::find(out.begin(), out.end(), n) != out.end()) continue;
    out.push_back(std::move(n));
  }
  return out;
}

// Whole entries are compared, not parts of them: the keyword "adult animation" does not match
// "adult". Two entries that differ only in case or outer blanks do match.
bool containsAny(const StringList& values, const StringList& candidates) {
  for (const std::string& v : values) {
    std::string lv = rulesLower(v);
    for (const std::string& c : candidates) {
      if (lv == rulesLower(c)) return true;
    }
  }
  return false;
}

// The release's own genres always count, while those of TMDB and IMDB are added only if that
// metadata belongs to the current source.
StringList collectGenres(const api::PreparedMetadata& meta) {
  StringList genres = splitList(meta.Release.Genre);
  const bool own = externalMetadataMatchesCurrentSource(meta);
  if (own && meta.ExternalMetadata.TMDB) {
    for (auto& g : splitList(meta.ExternalMetadata.TMDB->Genres)) genres.push_back(std::move(g));
  }
  if (own && meta.ExternalMetadata.IMDB) {
    for (auto& g : splitList(meta.ExternalMetadata.IMDB->Genres)) genres.push_back(std::move(g));
  }
  return normalizeStrings(genres);
}

StringList collectKeywords(const api::PreparedMetadata& meta) {
  // Metadata of another source gives no keywords, so a check based on them can't refuse this
  // release for another one's content.
  if (!meta.ExternalMetadata.TMDB || !externalMetadataMatchesCurrentSource(meta)) return {};
  return normalizeStrings(splitList(meta.ExternalMetadata.TMDB->Keywords));
}

bool isAdultContent(const StringList& genres, const StringList& keywords) {
  static const StringList adult{"xxx", "porn", "adult", "erotic", "pornography"};
  return containsAny(genres, adult) || containsAny(keywords, adult);
}

bool isAnimation(const StringList& genres) { return containsAny(genres, {"animation"}); }

// Either TMDB's own flag or the keyword "anime" is enough. The flag is trusted only for the
// current source; the keywords were filtered in the same way when collected.
bool isAnime(const api::PreparedMetadata& meta, const StringList& keywords) {
  if (meta.ExternalMetadata.TMDB && externalMetadataMatchesCurrentSource(meta) && meta.ExternalMetadata.TMDB->Anime) {
    return true;
  }
  return containsAny(keywords, {"anime"});
}

// Means Dolby Vision without an HDR fallback layer: "DV" qualifies and "DV HDR10" does not. The
// WebDV mark decides on its own, whatever the HDR text says.
bool isDolbyVisionOnly(const api::PreparedMetadata& meta) {
  if (meta.WebDV) return true;
  std::string hdr = rulesUpper(meta.HDR);
  return strings::Contains(hdr, "DV") && !strings::Contains(hdr, "HDR");
}

ExtraCheckResult rulesAllow() { return {true, ""}; }
ExtraCheckResult rulesRefuse(std::string_view reason) {
  return {false, std::string(strings::TrimSpace(reason))};
}
// A cancelled context refuses; the caller's error is kept in the reason.
std::optional<ExtraCheckResult> rulesCancelled(const Context& ctx) {
  if (!ctx.Done()) return std::nullopt;
  return rulesRefuse("context canceled: " + ctx.Err().Message());
}

// ---- the rule sets ----

RuleSet rulesA4K() {
  RuleSet r;
  r.Language = rulesEnglishOrOriginal();
  return r;
}
RuleSet rulesAITHER() {
  RuleSet r;
  r.RequireUniqueID = true;
  r.Language = rulesEnglishOrOriginal();
  return r;
}
RuleSet rulesANT() {
  RuleSet r;
  r.RequireMovieOnly = true;
  return r;
}
RuleSet rulesBHD() {
  RuleSet r;
  r.RequireValidMISetting = true;
  r.BlockAdult = true;
  r.AdultMessage = "Porn/xxx is not allowed at BHD.";
  // The container limit depends on the release type, so it needs a function instead of a plain
  // field.
  r.ExtraCheck = checkBHDRequirements;
  return r;
}
RuleSet rulesBLU() {
  RuleSet r;
  r.ExtraCheck = checkBLUContainer;
  return r;
}
RuleSet rulesDP() {
  RuleSet r;
  r.BlockSingleFileFolder = true;
  r.BlockHardcodedSubs = true;
  // Ties the group EVO to the type WEBDL.
  r.BlockGroupUnlessType = {{"EVO", {"WEBDL"}}};
  // Original-language audio gives no exemption here, and neither disc flag is set, unlike in the
  // English rules shared by several sites.
  r.Language = rulesLanguage(nordicRuleLanguages(), true, true, false, false);
  return r;
}
RuleSet rulesHHD() {
  RuleSet r;
  r.BlockDVDRip = true;
  return r;
}
RuleSet rulesLST() {
  RuleSet r;
  r.RequireValidMISetting = true;
  r.Language = rulesEnglishOrOriginal();
  return r;
}
RuleSet rulesLUME() {
  RuleSet r;
  r.RequireValidMISetting = true;
  r.BlockAdult = true;
  r.AdultMessage = "Porn is not allowed on LUME.";
  r.Language = rulesEnglishOrOriginal();
  r.ExtraCheck = checkLUMERequirements;
  return r;
}
RuleSet rulesMNS() {
  RuleSet r;
  r.BlockAdult = true;
  r.AdultMessage = "Adult content is not allowed";
  return r;
}
RuleSet rulesNBL() {
  RuleSet r;
  r.RequireTVOnly = true;
  // Uses the non-BDMV flag in place of the non-disc one, so the exemption is narrower than the one
  // other sites give to discs.
  r.Language = rulesLanguage(englishRuleLanguages(), true, true, true, false, true);
  return r;
}
RuleSet rulesOE() {
  RuleSet r;
  r.BlockAdult = true;
  r.AdultMessage = "Porn is not allowed";
  // Like the shared English rule, but original-language audio is not accepted.
  r.Language = rulesLanguage(englishRuleLanguages(), true, true, false, true);
  return r;
}
RuleSet rulesOTW() {
  RuleSet r;
  r.ExtraCheck = checkOTWGenres;
  return r;
}
RuleSet rulesRAS() {
  RuleSet r;
  r.Language = rulesLanguage(nordicRuleLanguages(), true, true, false, false);
  return r;
}
RuleSet rulesRF() {
  RuleSet r;
  r.RequireMovieOnly = true;
  r.BlockAdult = true;
  r.AdultMessage = "Porn is not allowed";
  return r;
}
RuleSet rulesRHD() {
  RuleSet r;
  r.RequireSceneNFO = true;
  r.MinResolution = "720p";
  r.BlockAdult = true;
  // Only audio is named: German subtitles don't satisfy this rule.
  r.Language = rulesLanguage(germanRuleLanguages(), true, false, false, false);
  return r;
}
RuleSet rulesSHRI() {
  RuleSet r;
  r.ExtraCheck = checkSHRIRegion;
  return r;
}
RuleSet rulesSP() {
  RuleSet r;
  r.MinResolution = "1080p";
  r.BlockAdult = true;
  r.AdultMessage = "Porn is not allowed";
  return r;
}
RuleSet rulesSTC() {
  RuleSet r;
  r.RequireTVOnly = true;
  r.BlockAdult = true;
  r.AdultMessage = "Porn is not allowed";
  return r;
}
RuleSet rulesTIK() {
  RuleSet r;
  r.RequireDiscOnly = true;
  return r;
}
RuleSet rulesTOS() {
  RuleSet r;
  r.RequireSceneNFO = true;
  r.Language = rulesLanguage(frenchRuleLanguages(), true, true, true, false);
  return r;
}
RuleSet rulesTTR() {
  RuleSet r;
  r.Language = rulesLanguage(spanishRuleLanguages(), true, true, false, false);
  // Adds a look at the parsed release languages on top of the language rule.
  r.ExtraCheck = checkTTRSubtitleOnly;
  return r;
}
RuleSet rulesULCX() {
  RuleSet r;
  r.RequireValidMISetting = true;
  r.BlockDVDRip = true;
  r.Language = rulesLanguage(englishRuleLanguages(), true, true, false, true);
  r.ExtraCheck = checkULCXRules;
  return r;
}
RuleSet rulesZNTH() {
  RuleSet r;
  r.BlockAdult = true;
  r.AdultMessage = "Porn/xxx is not allowed at ZNTH.";
  return r;
}

// The table keeps functions, not finished rule sets, so a set is built only when its site is asked
// for. The transparent comparator allows lookups by other string types. Keys are in upper case to
// match the normalised id.
const std::map<std::string, RuleSet (*)(), std::less<>>& rulesBuilders() {
  static const std::map<std::string, RuleSet (*)(), std::less<>> builders{
      {"A4K", rulesA4K},   {"AITHER", rulesAITHER}, {"ANT", rulesANT}, {"BHD", rulesBHD}, {"BLU", rulesBLU},
      {"DP", rulesDP},     {"HHD", rulesHHD},       {"LST", rulesLST}, {"LUME", rulesLUME}, {"MNS", rulesMNS},
      {"NBL", rulesNBL},   {"OE", rulesOE},         {"OTW", rulesOTW}, {"RAS", rulesRAS}, {"RF", rulesRF},
      {"RHD", rulesRHD},   {"SHRI", rulesSHRI},     {"SP", rulesSP},   {"STC", rulesSTC}, {"TIK", rulesTIK},
      {"TOS", rulesTOS},   {"TTR", rulesTTR},       {"ULCX", rulesULCX}, {"ZNTH", rulesZNTH},
  };
  return builders;
}

}  // namespace

// The id is matched trimmed and in any case. Each call builds a new set, so a caller may change
// its copy without affecting others. No value means that the site has no extra rules here.
std::optional<trackers::RuleSet> RulesFor(std::string_view tracker) {
  const auto& builders = rulesBuilders();
  auto it = builders.find(rulesUpper(tracker));
  if (it == builders.end()) return std::nullopt;
  return it->second();
}

// Gives resolutions an order for comparing, with interlaced below progressive at the same height.
// The text must match exactly; blank or unlisted values rank 0, below every listed one, so they
// fail a minimum such as 720p, which ranks 5.
int resolutionRank(std::string_view resolution) {
  static const std::map<std::string, int, std::less<>> ranks{
      {"480i", 1},  {"480p", 2},  {"576i", 3},  {"576p", 4},  {"720p", 5},  {"1080i", 6},
      {"1080p", 7}, {"1440p", 8}, {"2160p", 9}, {"4320p", 10}, {"8640p", 11},
  };
  auto it = ranks.find(resolution);
  return it == ranks.end() ? 0 : it->second;
}

ExtraCheckResult checkLUMERequirements(const Context& ctx, const api::PreparedMetadata& meta, api::Logger* log) {
  if (auto c = rulesCancelled(ctx)) return *c;
  // A blank container is refused too, since it is not "mkv"; the BHD and BLU checks let it pass.
  if (!isDiscType(meta.DiscType) && !strings::EqualFold(strings::TrimSpace(meta.Container), "mkv")) {
    return rulesRefuse("LUME only allows MKV containers for non-disc uploads.");
  }
  return checkLUMEResolution(ctx, meta, log);
}

// Discs pass before the resolution is read, so an unknown one does no harm to them.
ExtraCheckResult checkLUMEResolution(const Context& ctx, const api::PreparedMetadata& meta, api::Logger*) {
  if (auto c = rulesCancelled(ctx)) return *c;
  if (isDiscType(meta.DiscType)) return rulesAllow();
  std::string resolution = resolveResolution(meta);
  // Tested apart from the rank, because a blank resolution would rank 0 and be refused with the
  // misleading SD reason.
  if (resolution.empty()) return rulesRefuse("LUME requires a known resolution");
  if (resolutionRank(resolution) < resolutionRank("720p")) {
    return rulesRefuse("LUME only allows SD releases when the content does not have a higher resolution release.");
  }
  return rulesAllow();
}

ExtraCheckResult checkBHDRequirements(const Context& ctx, const api::PreparedMetadata& meta, api::Logger*) {
  if (auto c = rulesCancelled(ctx)) return *c;
  std::string type = resolveType(meta);
  // Only these four types have a container limit; discs and blank types pass at once.
  if (type != "REMUX" && type != "WEBDL" && type != "ENCODE" && type != "WEBRIP") return rulesAllow();
  std::string container = rulesLower(meta.Container);
  // An unknown container is no ground for refusal. Case and outer blanks don't matter, but the
  // reason below quotes the text as it was given.
  if (container.empty() || container == "mkv" || container == "mp4") return rulesAllow();
  return rulesRefuse(
      Sprintf("Container %q is not allowed for %s. Only MKV and MP4 are permitted.", meta.Container, type));
}

ExtraCheckResult checkBLUContainer(const Context& ctx, const api::PreparedMetadata& meta, api::Logger*) {
  if (auto c = rulesCancelled(ctx)) return *c;
  if (isDiscType(meta.DiscType)) return rulesAllow();
  std::string container = rulesLower(meta.Container);
  if (container.empty()) return rulesAllow();
  std::string type = resolveType(meta);
  // The accepted list grows with the type and also supplies the wording of the refusal. An HDTV
  // release with Dolby Vision only ends up with mkv, ts and mp4; the same release as WEBDL gets
  // mkv and mp4; a REMUX keeps mkv alone.
  StringList accepted{"mkv"};
  if (type == "HDTV") accepted.push_back("ts");
  if ((type == "WEBDL" || type == "HDTV") && isDolbyVisionOnly(meta)) accepted.push_back("mp4");
  if (std::find(accepted.begin(), accepted.end(), container) != accepted.end()) return rulesAllow();
  return rulesRefuse("BLU requires one of the following containers for this release: " +
                     strings::ToUpper(strings::Join(accepted, ", ")));
}

ExtraCheckResult checkOTWGenres(const Context& ctx, const api::PreparedMetadata& meta, api::Logger*) {
  if (auto c = rulesCancelled(ctx)) return *c;
  StringList genres = collectGenres(meta);
  // A release without any known genre is refused here as well, because nothing shows that it is
  // animation or family.
  if (!containsAny(genres, {"animation", "family"})) {
    return rulesRefuse("Genre does not match Animation or Family for OTW.");
  }
  // Comes after the genre test, so it catches titles that are animation or family and also carry
  // an adult genre or keyword.
  if (isAdultContent(genres, collectKeywords(meta))) return rulesRefuse("Adult animation not allowed at OTW.");
  if (containsAny(genres, {"reality", "game show", "game-show", "reality tv", "reality television"})) {
    return rulesRefuse("Reality / Game Show content not allowed at OTW.");
  }
  std::string group = resolveGroup(meta);
  // A blank group can't be judged and passes, while WEBDL and discs are exempt. The comparison
  // ignores case: an ENCODE by "evo" is refused, a WEBDL by the same group is not.
  if (!group.empty() && resolveType(meta) != "WEBDL" && !isDiscType(meta.DiscType)) {
    static const StringList rawOnly{"CMRG", "EVO", "TERMINAL", "VISION"};
    if (std::find(rawOnly.begin(), rawOnly.end(), strings::ToUpper(group)) != rawOnly.end()) {
      return rulesRefuse(Sprintf("Group %s is only allowed for raw type content at OTW", group));
    }
  }
  return rulesAllow();
}

ExtraCheckResult checkSHRIRegion(const Context& ctx, const api::PreparedMetadata& meta, api::Logger*) {
  if (auto c = rulesCancelled(ctx)) return *c;
  std::string disc = rulesUpper(meta.DiscType);
  // Only these two disc types need a region. A blank region counts as missing even if it consists
  // of spaces.
  if ((disc == "DVD" || disc == "HDDVD") && strings::TrimSpace(meta.Region).empty()) {
    return rulesRefuse("Region required; skipping SHRI.");
  }
  return rulesAllow();
}

ExtraCheckResult checkTTRSubtitleOnly(const Context& ctx, const api::PreparedMetadata& meta, api::Logger*) {
  if (auto c = rulesCancelled(ctx)) return *c;
  // Reads the languages parsed from the release; an empty list is refused, since no Spanish track
  // is known.
  if (containsAny(normalizeStrings(meta.Release.Language), {"spanish", "es", "spa"})) return rulesAllow();
  return rulesRefuse("TTR requires at least one Spanish audio or subtitle track.");
}

ExtraCheckResult checkULCXRules(const Context& ctx, const api::PreparedMetadata& meta, api::Logger*) {
  if (auto c = rulesCancelled(ctx)) return *c;
  StringList keywords = collectKeywords(meta);
  if (containsAny(keywords, {"concert"})) return rulesRefuse("Concerts not allowed at ULCX.");
  std::string resolution = resolveResolution(meta);
  // The cheap comparisons come first, so genres are collected only for HEVC releases outside
  // 2160p. Animation and anime are exempt: a 1080p HEVC anime passes this step, while a
  // live-action film of the same kind is refused.
  if (strings::EqualFold(strings::TrimSpace(meta.VideoCodec), "HEVC") && resolution != "2160p" &&
      !isAnimation(collectGenres(meta)) && !isAnime(meta, keywords)) {
    return rulesRefuse("This content might not fit HEVC rules for ULCX.");
  }
  std::string type = resolveType(meta);
  // An unknown resolution ranks 0 and is refused like a low one. Other types are not held to this
  // limit, so a 576p WEBDL gets past this step.
  if ((type == "ENCODE" || type == "HDTV") && resolutionRank(resolution) < resolutionRank("720p")) {
    return rulesRefuse("Encodes must be at least 720p resolution for ULCX.");
  }
  if (type == "DVDRIP") return rulesRefuse("DVDRIPs are not allowed for ULCX.");
  return rulesAllow();
}

}  // namespace pomex::trackers::impl::unit3d::additional
