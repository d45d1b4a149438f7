// Audio languages against the title's original language: the Dual-Audio/Dubbed prefix and the
// policy of trackers that refuse releases carrying audio in further languages.

#include <nlohmann/json.hpp>

#include "base/strings.h"
#include "languageutil/audio_policy.h"
#include "languageutil/language.h"
#include "metadata/media_details.h"

namespace pomex::metadata {
namespace {

// Compares without regard to case and outer blanks.
bool containsCanonicalLanguage(const std::vector<std::string>& list, std::string_view lang) {
  for (const auto& l : list) {
    if (strings::EqualFold(strings::TrimSpace(l), strings::TrimSpace(lang))) return true;
  }
  return false;
}

// Blank text is dropped, and a repeated name keeps the spelling that came first.
void appendUniqueString(std::vector<std::string>& list, std::string_view text) {
  std::string_view t = strings::TrimSpace(text);
  if (t.empty()) return;
  for (const auto& l : list) {
    if (strings::EqualFold(strings::TrimSpace(l), t)) return;
  }
  list.emplace_back(t);
}

}  // namespace

// Brings codes and names of one language to one key, so that later checks can compare plain
// strings: "en-US" is cut to "en" and gives "english". Codes for undetermined or no language give
// "unknown", and blank text gives "", so callers test for both.
std::string canonicalAudioLanguage(std::string_view text) {
  std::string t = strings::ToLower(strings::TrimSpace(text));
  if (t.empty()) return "";
  for (char sep : {'-', '_', ',', ' '}) {
    if (size_t p = t.find(sep); p != std::string::npos) {
      t = t.substr(0, p);
      break;
    }
  }
  if (t == "en" || t == "eng" || t == "english") return "english";
  for (const char* c : {"zh", "cn", "chi", "zho", "cmn", "chinese", "mandarin"}) {
    if (t == c) return "chinese";
  }
  for (const char* c : {"no", "nb", "nob", "nor", "norwegian"}) {
    if (t == c) return "norwegian";
  }
  if (t == "xx" || t == "und" || t == "zxx") return "unknown";
  // The lookup gets the whole text, not the cut one; if it yields nothing, the cut code itself
  // serves as the key.
  std::string display = strings::ToLower(strings::TrimSpace(languageutil::NormalizeLanguageDisplay(text)));
  return display.empty() ? t : display;
}

// Takes the first source that has a language, in the order TMDB, IMDB, TVDB, TVmaze. The value is
// returned as stored, so callers pass it through canonicalAudioLanguage.
std::string originalAudioLanguage(const api::PreparedMetadata& meta) {
  const auto& em = meta.ExternalMetadata;
  for (const std::string* v : {em.TMDB ? &em.TMDB->OriginalLanguage : nullptr,
                               em.IMDB ? &em.IMDB->OriginalLanguage : nullptr,
                               em.TVDB ? &em.TVDB->OriginalLanguage : nullptr,
                               em.TVmaze ? &em.TVmaze->Language : nullptr}) {
    if (v && !strings::TrimSpace(*v).empty()) return *v;
  }
  return "";
}

// For a Japanese title, Japanese and English tracks give "Dual-Audio" and an English track alone
// gives "Dubbed". Without a known original language there is nothing to compare with, and no
// prefix is given.
std::string audioLanguagePrefixFromLanguages(const std::vector<std::string>& langs,
                                             const api::PreparedMetadata& meta) {
  if (langs.empty()) return "";
  std::string orig = canonicalAudioLanguage(originalAudioLanguage(meta));
  if (orig.empty() || orig == "unknown") return "";
  bool english = false, original = false, other = false;
  for (const auto& l : langs) {
    std::string c = canonicalAudioLanguage(l);
    if (c.empty() || c == "unknown") continue;
    if (c == "english") english = true;
    if (c == orig) original = true;
    if (c != "english" && c != orig) other = true;
  }
  if (langs.size() > 1 && ((english && (original || other)) || (original && other))) return "Dual-Audio";
  if (english && !original && orig != "english") return "Dubbed";
  return "";
}

// Commentary is left out first, since an English commentary on a Japanese film would otherwise
// make it Dual-Audio.
std::string audioLanguagePrefix(const std::vector<darodIrarTrack>& audio, const api::PreparedMetadata& meta) {
  std::vector<std::string> langs;
  for (const auto& t : audio) {
    if (isCommentaryOrCompatibilityAudioValue(
            trackString(t, {"Title", "title", "Title_String", "Title_String2", "Title_String3"}))) {
      continue;
    }
    langs.push_back(trackString(t, {"Language", "Language_String", "Language_String2", "Language_String3"}));
  }
  if (langs.empty()) return "";
  return audioLanguagePrefixFromLanguages(langs, meta);
}

// Replaces a prefix already present by one worked out from meta.AudioLanguages: "Dubbed AAC 2.0"
// with Japanese and English audio of a Japanese title becomes "Dual-Audio AAC 2.0". If only a
// prefix was there, the result is empty, as a prefix does not stand alone.
std::string applyAudioLanguagePrefix(std::string_view audio, const api::PreparedMetadata& meta) {
  std::string desc(strings::TrimSpace(audio));
  for (std::string_view prefix : {"Dual-Audio", "Dubbed"}) {
    if (strings::EqualFold(desc, prefix)) {
      desc.clear();
      break;
    }
    if (strings::HasPrefix(desc, std::string(prefix) + " ")) {
      desc = std::string(strings::TrimSpace(std::string_view(desc).substr(prefix.size() + 1)));
      break;
    }
  }
  // Disc releases carry no prefix, so for them the old one is just taken off.
  if (!strings::TrimSpace(meta.DiscType).empty()) return desc;
  std::vector<std::string> langs;
  for (const auto& l : meta.AudioLanguages) {
    if (!isCommentaryOrCompatibilityAudioValue(l)) langs.push_back(l);
  }
  std::string prefix = audioLanguagePrefixFromLanguages(langs, meta);
  if (!prefix.empty() && !desc.empty()) return std::string(strings::TrimSpace(prefix + " " + desc));
  return desc;
}

// Sorts the trackers by how they take languages that are neither English nor the original. A
// tracker whose policy accepts the language is left out, and one without a policy gets a warning.
// With no known original language or no further language the decision is empty.
audioBloatDecision resolveAudioBloatPolicy(const std::vector<std::string>& trackers,
                                           const api::PreparedMetadata& meta) {
  audioBloatDecision out;
  std::string orig = canonicalAudioLanguage(originalAudioLanguage(meta));
  if (orig.empty() || orig == "unknown") return out;
  std::vector<std::string> langs, foreign;
  bool english = false;
  for (const auto& l : meta.AudioLanguages) {
    std::string c = canonicalAudioLanguage(l);
    // Compares the canonical names, so "en" and "English" count once.
    if (c.empty() || c == "unknown" || containsCanonicalLanguage(langs, c)) continue;
    langs.push_back(c);
    if (c == "english") english = true;
    if (c != "english" && c != orig) foreign.push_back(c);
  }
  if (foreign.empty()) return out;
  auto ids = uniqueUpperTrackers(trackers);
  if (ids.empty()) return out;
  bool strict = orig == "english" && english;
  const languageutil::AudioPolicyRegistry& policies = languageutil::AudioPolicies();
  for (const auto& lang : foreign) {
    for (const auto& id : ids) {
      const languageutil::AudioLanguagePolicy* policy = policies.Find(id);
      if (policy && (policy->anyLanguage || containsCanonicalLanguage(policy->accepted, lang))) continue;
      // Blocking needs three things: an English original, an English track, and a policy that
      // refuses bloat. If one is lacking, the language goes to the warnings.
      auto& target = strict && policy && policy->refusesBloat ? out.Block : out.Warn;
      appendUniqueString(target[id], languageutil::NormalizeLanguageDisplay(lang));
    }
  }
  return out;
}

std::string audioBloatReason(const std::vector<std::string>& names) {
  return "audio languages " + strings::Join(names, ", ") + " are not allowed for this tracker on bloated releases";
}

// Leaves disc releases alone. A blocked tracker is recorded both as blocked and as a rule failure
// with its reason, while a warning goes to the log and does not change the record.
void applyAudioBloatPolicy(api::PreparedMetadata* meta, const std::vector<std::string>& trackers,
                           api::Logger& logger) {
  if (!meta || !strings::TrimSpace(meta->DiscType).empty()) return;
  auto d = resolveAudioBloatPolicy(trackers, *meta);
  for (const auto& [id, names] : d.Block) {
    addMetadataTrackerBlockReason(meta->BlockedTrackers, id, "audio");
    addMetadataTrackerRuleFailure(meta->TrackerRuleFailures, id, "audio_bloat", audioBloatReason(names));
    logger.Warnf("metadata: removed tracker %s due to audio bloat languages=%v", id, names);
  }
  for (const auto& [id, names] : d.Warn) {
    logger.Warnf("metadata: audio may be considered bloated on %s languages=%v", id, names);
  }
}

}  // namespace pomex::metadata
