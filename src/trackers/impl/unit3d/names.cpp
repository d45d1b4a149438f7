/*
 * Builds the name under which a release is uploaded to each tracker. buildUnit3DName picks the
 * builder by tracker id; most builders start from baseReleaseName, which gives the name with
 * single blanks and dotted editions spelled as words, and a tracker without a rule gets that base
 * as it is. The builders then edit the text by replacing pieces that they expect to find in it, so
 * a piece that is absent changes nothing and the order of the edits matters. No state is kept
 * between calls.
 */
#include "trackers/impl/unit3d/names.h"

#include <algorithm>
#include <set>
#include <utility>

#include "base/strings.h"
#include "trackers/impl/unit3d/ids_facts.h"
#include "trackers/impl/unit3d/ids_sites.h"
#include "trackers/impl/unit3d/names_rhd.h"
#include "trackers/impl/unit3d/specials_acm.h"

namespace pomex::trackers::impl::unit3d {

namespace {

using Replacements = std::vector<std::pair<std::string_view, std::string_view>>;

// An empty `from`, such as a missing metadata field, returns the text unchanged. Matching is by
// exact case.
std::string namesReplaceFirst(std::string_view text, std::string_view from, std::string_view to) {
  if (from.empty()) return std::string(text);
  return strings::Replace(text, from, to, 1);
}

// One left-to-right pass; at each position the first matching entry wins and replaced text is
// not scanned again.
std::string namesReplaceTable(std::string_view text, const Replacements& table) {
  // Each entry needs a non-empty `from`: an empty one would match without moving i, and the loop
  // would never end.
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    bool replaced = false;
    for (const auto& [from, to] : table) {
      if (text.substr(i, from.size()) == from) {
        out += to;
        i += from.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) out.push_back(text[i++]);
  }
  return out;
}

// Compares as many bytes as the word has, which suits the ASCII words passed here.
bool namesStartsWithFold(std::string_view text, std::string_view word) {
  return text.size() >= word.size() && strings::EqualFold(text.substr(0, word.size()), word);
}

// Every "-nogrp", "-nogroup", "-unknown" and "--unk-", any case.
std::string namesRemoveNoGroupMarkers(std::string_view name) {
  // The hyphen in front is tested separately, so "-unk-" with its own hyphens matches the text
  // "--unk-".
  static const std::string_view words[] = {"nogrp", "nogroup", "unknown", "-unk-"};
  std::string out;
  size_t i = 0;
  while (i < name.size()) {
    if (name[i] == '-') {
      size_t matched = 0;
      for (std::string_view w : words) {
        if (namesStartsWithFold(name.substr(i + 1), w)) {
          matched = w.size();
          break;
        }
      }
      if (matched > 0) {
        // Skips the hyphen together with the word, so "Film-NoGroup" becomes "Film".
        i += 1 + matched;
        continue;
      }
    }
    out.push_back(name[i++]);
  }
  return out;
}

// Expects lower-case input and compares the whole word.
bool namesIsPortugueseWord(std::string_view lowered) {
  return lowered == "portugu\u00eas" || lowered == "portuguese" || lowered == "pt-br" || lowered == "pt";
}

std::string namesResolutionOf(const api::PreparedMetadata& meta) { return resolveResolution(meta); }

bool namesIsASCIILetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The release parser spells multi-word editions with dots ("Open.Matte"); a name of blank-separated
// words carries them as words. Dots between digits or in codec names (5.1, H.264) are left alone.
std::string namesSpellEditionWords(std::string_view name, const api::PreparedMetadata& meta) {
  std::string edition(strings::TrimSpace(meta.Edition));
  std::string words = edition;
  // Starting at 1 and stopping before the last character keeps both neighbours in range; writing
  // the bound as i + 1 also avoids a wrap-around when the edition is empty.
  for (size_t i = 1; i + 1 < words.size(); ++i) {
    if (words[i] == '.' && namesIsASCIILetter(words[i - 1]) && namesIsASCIILetter(words[i + 1])) words[i] = ' ';
  }
  // Covers an empty edition and one without such dots.
  if (words == edition) return std::string(name);
  return namesReplaceFirst(name, edition, words);
}

}  // namespace

// Closes the gaps that the replacements leave, so the builders run it last and need not care about
// double blanks in between.
std::string collapseNameBlanks(std::string_view text) { return strings::Join(strings::Fields(text), " "); }

// An empty text is not a no-group tag; callers test for it themselves.
bool isNoGroupTag(std::string_view text) {
  std::string t = strings::ToLower(strings::TrimSpace(text));
  return t == "-unk-" || t == "nogrp" || t == "nogroup" || t == "unknown";
}

std::string baseReleaseName(const api::PreparedMetadata& meta) {
  // ReleaseNameNoTag serves only when ReleaseName is blank. If both are, the result is empty.
  std::string_view name = strings::TrimSpace(meta.ReleaseName);
  if (name.empty()) name = strings::TrimSpace(meta.ReleaseNameNoTag);
  return collapseNameBlanks(namesSpellEditionWords(name, meta));
}

// The markers are removed in every case, but the suffix is added only when the Tag names no real
// group. With an empty Tag and the suffix "NoGroup", "Film 2020-UNKNOWN" is cut to "Film 2020" and
// becomes "Film 2020-NoGroup".
std::string addNoGroupSuffix(std::string_view name, std::string_view suffix, const api::PreparedMetadata& meta) {
  std::string group(strings::TrimSpace(strings::TrimPrefix(meta.Tag, "-")));
  std::string cleaned = collapseNameBlanks(namesRemoveNoGroupMarkers(name));
  if (!group.empty() && !isNoGroupTag(group)) return cleaned;
  // An empty name stays empty instead of turning into a bare suffix.
  if (cleaned.empty()) return cleaned;
  // Compared without case, so a name that already ends in the suffix does not get it twice.
  if (strings::HasSuffix(strings::ToUpper(cleaned), "-" + strings::ToUpper(suffix))) return cleaned;
  return cleaned + "-" + std::string(suffix);
}

std::string buildUnit3DName(std::string_view tracker, const api::PreparedMetadata& meta,
                            const config::TrackerConfig& settings) {
  std::string id = strings::ToUpper(strings::TrimSpace(tracker));
  // This builder works from the metadata alone, so it is called before the test for an empty base.
  if (id == "RHD") return buildRHDName(meta);
  std::string base = baseReleaseName(meta);
  // From here on an empty base means an empty result, and no suffix is put on nothing.
  if (base.empty()) return "";
  if (id == "DP") return buildDPName(base, meta);
  if (id == "OE") return addNoGroupSuffix(base, "NOGRP", meta);
  if (id == "RF") return addNoGroupSuffix(base, "NoGroup", meta);
  // The base served only as the test for emptiness here; the builder reads the metadata again.
  if (id == "ACM") return buildACMName(meta);
  if (id == "CBR" || id == "LCD" || id == "SAM") return BuildCBRName(meta, settings.TagForCustomRelease);
  if (id == "LDU") return buildLDUName(base, meta);
  if (id == "ULCX") return buildULCXName(base, meta);
  if (id == "ZNTH") return buildZNTHName(base, meta);
  if (id == "AITHER") return BuildAitherName(meta);
  return base;
}

// ---- DP, ULCX, LDU ----

std::string resolveDPAudioLabel(const std::vector<std::string>& audioLanguages) {
  // Languages are compared trimmed and in upper case, so "English" and "english " count once and
  // give "ENGLISH". Two different ones give "Dual-Audio", three or more "MULTi", and none gives
  // "".
  std::vector<std::string> distinct;
  for (const std::string& l : audioLanguages) {
    std::string v = strings::ToUpper(strings::TrimSpace(l));
    if (!v.empty() && std::find(distinct.begin(), distinct.end(), v) == distinct.end()) distinct.push_back(v);
  }
  if (distinct.empty()) return "";
  if (distinct.size() == 1) return distinct.front();
  return distinct.size() == 2 ? "Dual-Audio" : "MULTi";
}

std::string buildDPName(std::string_view base, const api::PreparedMetadata& meta) {
  std::string label = resolveDPAudioLabel(meta.AudioLanguages);
  std::string name(base);
  // Only a name that already says "Dual-Audio" changes: with French as the sole language, "Film
  // Dual-Audio" becomes "Film FRENCH". With two languages the label replaces itself.
  if (!label.empty()) name = namesReplaceFirst(name, "Dual-Audio", label);
  return collapseNameBlanks(name);
}

std::string buildULCXName(std::string_view base, const api::PreparedMetadata& meta) {
  std::string name(base);
  const bool webdl = strings::EqualFold(strings::TrimSpace(meta.Type), "WEBDL");
  // Either the edition text or the WebDV flag marks a hybrid.
  const bool hybrid = strings::Contains(strings::ToLower(strings::TrimSpace(meta.Edition)), "hybrid") || meta.WebDV;
  // The blank belongs to the pattern, so the word goes only where another word follows it.
  if (webdl && hybrid) name = namesReplaceFirst(name, "Hybrid ", "");
  return collapseNameBlanks(name);
}

std::string buildLDUName(std::string_view base, const api::PreparedMetadata& meta) {
  const bool originalEnglish = isEnglishLanguageToken(resolveOriginalLanguage(meta));
  auto [audioCode, audioForeign] = firstAudioLanguageCode(meta.AudioLanguages);
  std::string subsCode;
  // Takes the first subtitle language that has a code; those without one are skipped.
  for (const std::string& s : meta.SubtitleLanguages) {
    LanguageCode c = languageCode(s);
    if (c.found) {
      subsCode = c.code;
      break;
    }
  }
  // An English original whose audio is not foreign keeps its plain name. English originals with
  // foreign audio, and all other originals, get the brackets.
  if (originalEnglish && !audioForeign) return collapseNameBlanks(base);
  std::vector<std::string> parts;
  // Each bracket appears only when its code is known. With an audio code X and a subtitle code Y,
  // "Film" becomes "Film [X] [Subs Y]".
  if (!audioCode.empty()) parts.push_back("[" + audioCode + "]");
  if (!subsCode.empty()) parts.push_back("[Subs " + subsCode + "]");
  if (parts.empty()) return collapseNameBlanks(base);
  return collapseNameBlanks(std::string(base) + " " + strings::Join(parts, " "));
}

// ---- ZNTH ----

bool isZNTHAlphaNum(char32_t r) { return strings::IsLetter(r) || strings::IsDigit(r); }

// Makes a key for comparing titles in which case, blanks and punctuation do not count: "The.End!"
// and "the end" both give "theend".
std::string normalizeZNTHAlphaNum(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    auto d = strings::DecodeRune(text.substr(i));
    if (isZNTHAlphaNum(d.rune)) strings::AppendRune(out, strings::ToLowerRune(d.rune));
    // Moves at least one byte, so the loop ends even if the decoder reports a size of zero.
    i += std::max(d.size, 1);
  }
  return out;
}

namespace {

// Counts in characters but returns a byte offset; nullopt means that the text ends before `count`
// characters.
std::optional<size_t> znthEndAfterRunes(std::string_view text, size_t start, int64_t count) {
  size_t p = start;
  for (int64_t n = 0; n < count; ++n) {
    if (p >= text.size()) return std::nullopt;
    p += std::max(strings::DecodeRune(text.substr(p)).size, 1);
  }
  return p;
}

// A token must not touch a letter or digit on either side, while the ends of the text count as
// boundaries. So "1080p" is found in "Film.1080p.WEB" but not in "x1080p".
bool znthHasTokenBoundaries(std::string_view text, size_t start, size_t end) {
  if (start > 0 && isZNTHAlphaNum(strings::DecodeLastRune(text.substr(0, start)).rune)) return false;
  if (end < text.size() && isZNTHAlphaNum(strings::DecodeRune(text.substr(end)).rune)) return false;
  return true;
}

}  // namespace

std::vector<size_t> findZNTHTokenIndexes(std::string_view name, std::string_view token) {
  std::vector<size_t> out;
  std::string_view t = strings::TrimSpace(token);
  if (t.empty()) return out;
  // The window is measured in characters, not bytes, because two spellings that differ in case can
  // differ in byte length.
  const int64_t count = strings::RuneCount(t);
  for (size_t p = 0; p < name.size();) {
    auto end = znthEndAfterRunes(name, p, count);
    // Too few characters are left here, and later positions have fewer still.
    if (!end) break;
    if (strings::EqualFold(name.substr(p, *end - p), t) && znthHasTokenBoundaries(name, p, *end)) out.push_back(p);
    p += std::max(strings::DecodeRune(name.substr(p)).size, 1);
  }
  return out;
}

std::optional<size_t> findZNTHTitleStartBefore(std::string_view prefix, std::string_view wanted) {
  // A title can start at the beginning or right after a character that is neither letter nor
  // digit.
  std::vector<size_t> candidates{0};
  for (size_t i = 0; i < prefix.size();) {
    auto d = strings::DecodeRune(prefix.substr(i));
    size_t next = i + std::max(d.size, 1);
    if (!isZNTHAlphaNum(d.rune)) candidates.push_back(next);
    i = next;
  }
  // Tries the shortest tail first. For the prefix "Show S01E01 The End " and "theend", the tail at
  // 20 is empty, the one at 16 gives "end", and the one at 12 matches. The whole tail must match,
  // so the title has to stand directly before the end of the prefix.
  for (auto it = candidates.rbegin(); it != candidates.rend(); ++it) {
    if (normalizeZNTHAlphaNum(prefix.substr(*it)) == wanted) return *it;
  }
  return std::nullopt;
}

std::string replaceZNTHEpisodeTitle(std::string_view name, std::string_view episodeTitle, std::string_view resolution) {
  std::string wanted = normalizeZNTHAlphaNum(episodeTitle);
  // A title of punctuation only leaves nothing to look for.
  if (wanted.empty()) return std::string(name);
  // Removes the title only where it stands directly before a resolution, so the same words
  // elsewhere survive: "Show S01E01 The End 1080p" becomes "Show S01E01 1080p".
  for (size_t r : findZNTHTokenIndexes(name, resolution)) {
    if (auto s = findZNTHTitleStartBefore(name.substr(0, r), wanted)) {
      return std::string(name.substr(0, *s)) + std::string(name.substr(r));
    }
  }
  return std::string(name);
}

// Finds the hyphen before the group at the end of the name. Nothing is returned when the group is
// empty, is a no-group tag, or does not close the name.
std::optional<size_t> findZNTHReleaseGroupStart(std::string_view name, std::string_view group) {
  std::string_view g = strings::TrimSpace(group);
  if (g.empty() || isNoGroupTag(g)) return std::nullopt;
  std::string_view trimmed = name;
  while (!trimmed.empty()) {
    auto d = strings::DecodeLastRune(trimmed);
    if (!strings::IsSpace(d.rune)) break;
    trimmed.remove_suffix(std::max(d.size, 1));
  }
  size_t tail = trimmed.size();
  // Steps back as many characters as the group has, to compare the tail with it.
  for (int64_t n = strings::RuneCount(g); n > 0; --n) {
    if (tail == 0) return std::nullopt;
    tail -= std::max(strings::DecodeLastRune(trimmed.substr(0, tail)).size, 1);
  }
  if (!strings::EqualFold(trimmed.substr(tail), g)) return std::nullopt;
  // Blanks between hyphen and group are allowed: "Film - GRP" gives 5, the place of the hyphen.
  size_t p = tail;
  while (p > 0) {
    auto d = strings::DecodeLastRune(trimmed.substr(0, p));
    if (!strings::IsSpace(d.rune)) break;
    p -= std::max(d.size, 1);
  }
  if (p > 0 && trimmed[p - 1] == '-') return p - 1;
  return std::nullopt;
}

std::string replaceZNTHMovieYear(std::string_view name, int64_t oldYear, int64_t newYear,
                                 const api::PreparedMetadata& meta) {
  std::string old = std::to_string(oldYear);
  auto positions = findZNTHTokenIndexes(name, old);
  if (positions.empty()) return std::string(name);
  // The year is searched only before the limit: the first resolution in the name or, when the
  // release has no known resolution, the hyphen of the group. A known resolution that is not in
  // the name leaves the whole name open.
  size_t limit = name.size();
  std::string resolution = namesResolutionOf(meta);
  if (!resolution.empty()) {
    auto r = findZNTHTokenIndexes(name, resolution);
    if (!r.empty()) limit = r.front();
  } else if (auto g = findZNTHReleaseGroupStart(name, meta.Release.Group)) {
    limit = *g;
  }
  std::optional<size_t> chosen;
  for (size_t p : positions) {
    // The last match before the limit wins, because the title may itself be a year: changing 1984
    // to 1985 turns "1984 1984 1080p" into "1984 1985 1080p".
    if (p < limit) chosen = p;
  }
  if (!chosen) return std::string(name);
  std::string out(name);
  out.replace(*chosen, old.size(), std::to_string(newYear));
  return out;
}

std::string buildZNTHName(std::string_view base, const api::PreparedMetadata& meta) {
  std::string name(base);
  if (resolveUnit3DCategory(meta) == "TV") {
    std::string resolution = namesResolutionOf(meta);
    // The resolution is the anchor for finding the episode title, so without it the name stays as
    // it is.
    if (!strings::TrimSpace(meta.EpisodeTitle).empty() && !resolution.empty()) {
      name = replaceZNTHEpisodeTitle(name, meta.EpisodeTitle, resolution);
    }
  } else {
    // Zero stands for an unknown year, and both years must be known and different before the name
    // is touched.
    int64_t newYear = meta.ExternalMetadata.IMDB ? meta.ExternalMetadata.IMDB->Year : 0;
    int64_t oldYear = meta.Release.Year;
    if (newYear > 0 && oldYear > 0 && newYear != oldYear) name = replaceZNTHMovieYear(name, oldYear, newYear, meta);
  }
  return collapseNameBlanks(name);
}

// ---- AITHER ----

bool isDVDSource(std::string_view source) {
  // The whole source must match, so "DVD5" is not accepted.
  std::string s = strings::ToUpper(strings::TrimSpace(source));
  return s == "DVD" || s == "PAL DVD" || s == "NTSC DVD";
}

// Starts from the raw name, moves the pieces by finding the metadata values in it, and collapses
// blanks at the end. A piece is found only if the name spells it exactly as the metadata does.
std::string BuildAitherName(const api::PreparedMetadata& meta) {
  std::string name(strings::TrimSpace(meta.ReleaseName));
  if (name.empty()) name = std::string(strings::TrimSpace(meta.ReleaseNameNoTag));
  if (name.empty()) return "";
  name = namesSpellEditionWords(name, meta);
  const std::string resolution = namesResolutionOf(meta);
  const std::string codec(strings::TrimSpace(meta.VideoCodec));
  const std::string encoder(strings::TrimSpace(meta.VideoEncode));
  const std::string source(strings::TrimSpace(meta.Source));
  const std::string audio(strings::TrimSpace(meta.Audio));
  const std::string type = strings::ToUpper(strings::TrimSpace(meta.Type));
  const bool dvdRemux = type == "REMUX" && isDVDSource(source);

  // Applies when languages are listed and none is English; the first one goes into the name.
  if (!meta.Release.Language.empty() && !hasEnglishLanguage(meta.Release.Language)) {
    std::string language = strings::ToUpper(strings::TrimSpace(meta.Release.Language.front()));
    // A DVD remux takes the language after the year, "Film 2020 FRENCH"; other releases take it
    // before the resolution, "Film 2020 FRENCH 1080p". BDMV discs get none.
    if (dvdRemux) {
      if (meta.Release.Year > 0) {
        std::string year = std::to_string(meta.Release.Year);
        name = namesReplaceFirst(name, year, year + " " + language);
      }
    } else if (!strings::EqualFold(strings::TrimSpace(meta.DiscType), "BDMV") && !resolution.empty()) {
      name = namesReplaceFirst(name, resolution, language + " " + resolution);
    }
  }
  if (type == "DVDRIP") {
    // The four steps depend on their order. With source "DVD", encoder "x264", resolution "480p"
    // and audio "DD 2.0", "Film 2020 DVD DVDRip x264 DD 2.0" loses "DVD " and "x264", gains "480p"
    // before DVDRip and gets the encoder back after the audio: "Film 2020 480p DVDRip DD 2.0
    // x264".
    if (!source.empty()) name = namesReplaceFirst(name, source + " ", "");
    if (!encoder.empty()) name = namesReplaceFirst(name, encoder, "");
    if (!resolution.empty()) name = namesReplaceFirst(name, "DVDRip", resolution + " DVDRip");
    if (!audio.empty() && !encoder.empty()) name = namesReplaceFirst(name, audio, audio + " " + encoder);
  } else if (strings::EqualFold(strings::TrimSpace(meta.DiscType), "DVD") || dvdRemux) {
    // Nothing is removed in this branch: "Film PAL DVD DD 2.0" with 576i and MPEG-2 becomes "Film
    // 576i PAL DVD MPEG-2 DD 2.0".
    if (!resolution.empty() && !source.empty()) name = namesReplaceFirst(name, source, resolution + " " + source);
    if (!audio.empty() && !codec.empty()) name = namesReplaceFirst(name, audio, codec + " " + audio);
  }
  return collapseNameBlanks(name);
}

// ---- CBR, LCD, SAM ----

namespace {

// The group of "-<group>.DUAL" or "-<group>.MULTI" (any case), or none.
std::optional<std::string> cbrSourceGroup(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '-') continue;
    size_t j = i + 1;
    while (j < text.size() && text[j] != '.' && text[j] != '-') ++j;
    // The group must be non-empty and end at a dot. In "Film-ABC.DUAL-XYZ" the scan stops at the
    // dot after "ABC", sees "DUAL" and returns "ABC". A candidate that ends at another hyphen is
    // dropped and the search goes on.
    if (j == i + 1 || j >= text.size() || text[j] != '.') continue;
    std::string_view rest = text.substr(j + 1);
    if (namesStartsWithFold(rest, "DUAL") || namesStartsWithFold(rest, "MULTI")) {
      return std::string(text.substr(i + 1, j - i - 1));
    }
  }
  return std::nullopt;
}

}  // namespace

std::string BuildCBRName(const api::PreparedMetadata& meta, std::string_view tagForCustomRelease) {
  std::string name = baseReleaseName(meta);
  if (name.empty()) return "";
  // Joins the codec to its channels: "DD+ 5.1" becomes "DDP5.1".
  name = namesReplaceTable(name, {{"DD+ ", "DDP"}, {"DD ", "DD"}, {"AAC ", "AAC"}, {"FLAC ", "FLAC"}});

  const int64_t year = meta.Release.Year;
  if ((resolveUnit3DCategory(meta) == "TV" || meta.Anime) && year > 0 &&
      strings::Contains(name, std::to_string(year))) {
    std::string y = std::to_string(year);
    // The bracketed year goes first, since removing the bare digits first would leave "()" behind.
    name = strings::ReplaceAll(name, "(" + y + ")", "");
    name = strings::ReplaceAll(name, y, "");
    name = std::string(strings::TrimSpace(name));
  }

  // The TMDB data is optional; without it the title steps are skipped.
  std::string aka = meta.ExternalMetadata.TMDB ? meta.ExternalMetadata.TMDB->RetrievedAKA : "";
  const bool portugueseOriginal = namesIsPortugueseWord(strings::ToLower(resolveOriginalLanguage(meta)));
  if (!aka.empty()) {
    if (!portugueseOriginal) {
      // When the original language is not Portuguese, the alternative title is simply dropped.
      name = collapseNameBlanks(strings::ReplaceAll(name, aka, ""));
    } else {
      // For a Portuguese original the alternative title takes the place of the main one. With the
      // title "City" and "AKA Cidade", "City AKA Cidade 2002" becomes "Cidade 2002".
      std::string alternative(strings::TrimSpace(strings::ReplaceAll(aka, "AKA", "")));
      // Removed before the title is swapped; if the title also occurred inside this text, swapping
      // first would change it and it would no longer be found. Each replacement is repeated for
      // the spelling with dots.
      name = strings::ReplaceAll(name, aka, "");
      name = strings::ReplaceAll(name, strings::ReplaceAll(aka, " ", "."), "");
      if (!meta.Release.Title.empty()) {
        name = strings::ReplaceAll(name, meta.Release.Title, alternative);
        name = strings::ReplaceAll(name, strings::ReplaceAll(meta.Release.Title, " ", "."), alternative);
      }
      name = collapseNameBlanks(name);
    }
  }

  std::string marker;
  // Discs get no marker, and other releases get one only when Portuguese is among the audio
  // languages.
  if (!isDiscType(meta.DiscType)) {
    bool portugueseAudio = false;
    for (const std::string& l : meta.AudioLanguages) portugueseAudio = portugueseAudio || namesIsPortugueseWord(strings::ToLower(l));
    if (portugueseAudio) {
      // A set of codes, so two spellings of one language count once, and languages without a code
      // do not count.
      std::set<std::string> codes;
      for (const std::string& l : meta.AudioLanguages) {
        if (strings::TrimSpace(l).empty()) continue;
        LanguageCode c = languageCode(strings::TrimSpace(l));
        if (c.found) codes.insert(c.code);
      }
      if (codes.size() >= 3) marker = " MULTI";
      else if (codes.size() == 2) marker = " DUAL";
    }
  }
  if (!marker.empty()) {
    // The marker replaces these labels, so both are taken out before it is added.
    name = collapseNameBlanks(namesReplaceTable(name, {{"Dubbed", ""}, {"Dual-Audio", ""}}));
    // The last hyphen is taken as the start of the group: "Film 1080p-GRP" becomes "Film 1080p
    // DUAL-GRP". Without a hyphen the marker closes the name.
    size_t hyphen = name.rfind('-');
    if (hyphen == std::string::npos) {
      name += marker;
    } else {
      std::string head = name.substr(0, hyphen);
      std::string groupPart = name.substr(hyphen + 1);
      std::string custom(strings::TrimPrefix(tagForCustomRelease, "-"));
      std::optional<std::string> source;
      // A release under the custom tag also names the group it was made from, read from the file
      // name or, if that is empty, from the release name.
      if (!custom.empty() && strings::EqualFold(strings::TrimSpace(groupPart), custom)) {
        source = cbrSourceGroup(meta.Filename.empty() ? meta.ReleaseName : meta.Filename);
      }
      // With the custom tag "XYZ" and the file "Film-ABC.DUAL-XYZ", the name ends in "-ABC
      // DUAL-XYZ". A source equal to the release's own group is not repeated.
      if (source && !strings::EqualFold(*source, meta.Release.Group)) {
        name = head + "-" + *source + marker + "-" + groupPart;
      } else {
        name = head + marker + "-" + groupPart;
      }
    }
  }
  // Also collapses the blanks left by removing the year.
  return addNoGroupSuffix(name, "NoGroup", meta);
}

}  // namespace pomex::trackers::impl::unit3d
