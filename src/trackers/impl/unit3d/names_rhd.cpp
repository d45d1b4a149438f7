/*
 * Builds RHD torrent names from metadata and maps resolutions to RHD's ids. buildRHDName collects
 * tokens in a fixed order, asking resolveRHDLanguage and resolveRHDTypeAndSource for theirs, then
 * joins them and appends the group. Marker words such as "internal" are looked up in the release
 * name after rhdMarkerText has cut off the group. Audio languages are reduced to distinct base
 * codes first, because their number decides the DL and ML tokens.
 */
#include <algorithm>

#include "base/strings.h"
#include "trackers/impl/unit3d/ids_facts.h"
#include "trackers/impl/unit3d/names.h"
#include "trackers/impl/unit3d/names_rhd.h"

namespace pomex::trackers::impl::unit3d {

namespace {

// Bytes of non-ASCII UTF-8 characters are not alphanumeric here, so they act as word boundaries.
bool rhdAsciiAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

const std::vector<std::string>& rhdGermanWords() {
  static const std::vector<std::string> words{"german", "ger", "de", "deu", "gsw"};
  return words;
}

bool rhdIsDisc(const api::PreparedMetadata& meta) {
  return strings::EqualFold(strings::TrimSpace(meta.Type), "DISC") || isDiscType(meta.DiscType);
}

}  // namespace

// Only the text is lowered, so the words must be passed in lower case.
bool rhdMarkerMatches(std::string_view text, const std::vector<std::string_view>& words) {
  std::string lower = strings::ToLower(text);
  for (std::string_view word : words) {
    // A hit inside a longer word does not end the search. In "world.ld" the hit at 3 follows "r"
    // and is rejected, then the one at 6 stands between "." and the end and matches.
    for (size_t at = lower.find(word); at != std::string::npos; at = lower.find(word, at + 1)) {
      const size_t end = at + word.size();
      if ((at == 0 || !rhdAsciiAlnum(lower[at - 1])) && (end == lower.size() || !rhdAsciiAlnum(lower[end]))) {
        return true;
      }
    }
  }
  return false;
}

// The group is cut off so that its name cannot pass for a marker: "Film.1080p-INTERNAL" with the
// tag "-INTERNAL" leaves "Film.1080p". A name that does not end in a separator and the group is
// returned whole.
std::string rhdMarkerText(const api::PreparedMetadata& meta) {
  std::string name(strings::TrimSpace(meta.ReleaseName));
  std::string_view tag = strings::TrimSpace(meta.Tag);
  if (name.empty() || tag.empty()) return name;
  std::string group(strings::TrimPrefix(tag, "-"));
  if (group.empty()) return name;
  std::string lowerName = strings::ToLower(name);
  for (std::string_view sep : {"-", ".", "_", " "}) {
    std::string suffix = strings::ToLower(std::string(sep) + group);
    if (strings::HasSuffix(lowerName, suffix)) {
      return std::string(strings::TrimSpace(std::string_view(name).substr(0, name.size() - suffix.size())));
    }
  }
  return name;
}

// Swiss German ("gsw") counts as German. The word list is consulted only when the text does not
// parse as a tag.
bool isGermanLanguage(std::string_view text) {
  if (auto tag = parseLanguageTag(text)) {
    std::string base = languageTagBase(*tag);
    return base == "de" || base == "gsw";
  }
  const auto& words = rhdGermanWords();
  return std::find(words.begin(), words.end(), strings::ToLower(strings::TrimSpace(text))) != words.end();
}

std::vector<std::string> normalizedRHDAudioLanguages(const std::vector<std::string>& audioLanguages) {
  std::vector<std::string> out;
  for (const std::string& entry : audioLanguages) {
    auto tag = parseLanguageTag(entry);
    if (!tag) continue;
    std::string code = languageTagBase(*tag);
    if (code.empty() || code == "und") continue;
    // Merging the German variants before the duplicate check keeps "German" plus "gsw" as one
    // language, which would otherwise earn a DL token.
    if (isGermanLanguage(code)) code = "de";
    if (std::find(out.begin(), out.end(), code) == out.end()) out.push_back(code);
  }
  return out;
}

std::string getRHDLanguageName(std::string_view code) {
  if (auto tag = parseLanguageTag(code)) {
    std::string name = languageEnglishName(*tag);
    if (!name.empty()) return strings::ToUpper(name);
  }
  return strings::ToUpper(strings::TrimSpace(code));
}

std::string resolveRHDLanguage(const api::PreparedMetadata& meta) {
  std::vector<std::string> audio = normalizedRHDAudioLanguages(meta.AudioLanguages);
  std::string token;
  // German audio decides the token wherever it stands in the list; for other audio the first
  // resolved language is used.
  if (std::find(audio.begin(), audio.end(), "de") != audio.end()) {
    token = "GERMAN";
  } else {
    for (const std::string& s : meta.SubtitleLanguages) {
      // Returns at once, so a subbed release gets no DUBBED, DL or ML token, however many audio
      // languages it has.
      if (isGermanLanguage(s)) return "GERMAN SUBBED";
    }
    token = audio.empty() ? "ENGLISH" : getRHDLanguageName(audio.front());
  }
  static const std::vector<std::string_view> dubbed{"dubbed", "synced", "ac3d", "ld", "line", "mic", "md"};
  if (rhdMarkerMatches(rhdMarkerText(meta), dubbed)) token += " DUBBED";
  // Counts resolved, distinct languages: two give DL, three or more give ML, and entries that did
  // not parse add nothing.
  if (audio.size() == 2) token += " DL";
  if (audio.size() > 2) token += " ML";
  return token;
}

std::vector<std::string> resolveRHDTypeAndSource(const api::PreparedMetadata& meta) {
  std::string type(strings::TrimSpace(meta.Type));
  // A disc type alone is enough to be treated as a disc when the type is blank.
  if (type.empty() && isDiscType(meta.DiscType)) type = "DISC";
  if (type.empty()) return {};
  std::string upper = strings::ToUpper(type);
  std::vector<std::string> out;
  auto add = [&out](std::string_view s) {
    if (!s.empty()) out.emplace_back(s);
  };
  if (upper == "DISC") {
    out.push_back("COMPLETE");
    add(meta.Region);
    add(meta.Release.Source);
    add(meta.Release.Size);
  } else if (upper == "REMUX") {
    add(meta.Source);
    out.push_back(type);
  } else if (upper == "WEBDL") {
    out.push_back("WEB-DL");
  } else if (upper == "WEBRIP") {
    out.push_back("WEBRip");
  } else if (upper == "ENCODE") {
    // The source takes the place of the type: an ENCODE from "BluRay" yields just "BluRay", while
    // a REMUX above keeps both.
    out.push_back(meta.Source.empty() ? type : meta.Source);
  } else {
    out.push_back(type);
  }
  return out;
}

std::string buildRHDName(const api::PreparedMetadata& meta) {
  const std::string marker = rhdMarkerText(meta);
  std::vector<std::string> tokens;
  auto add = [&tokens](std::string_view s) {
    if (!s.empty()) tokens.emplace_back(s);
  };
  const auto& tmdb = meta.ExternalMetadata.TMDB;
  std::string title;
  if (tmdb) {
    // Title order: the German localized title, the release title, then TMDB's title and original
    // title. A blank one falls through to the next.
    if (auto it = tmdb->LocalizedTitles.find("de"); it != tmdb->LocalizedTitles.end()) {
      title = std::string(strings::TrimSpace(it->second));
    }
  }
  if (title.empty()) title = std::string(strings::TrimSpace(meta.Release.Title));
  if (title.empty() && tmdb) title = std::string(strings::TrimSpace(tmdb->Title));
  if (title.empty() && tmdb) title = std::string(strings::TrimSpace(tmdb->OriginalTitle));
  add(title);
  int64_t year = meta.Release.Year;
  if (year == 0 && tmdb) year = tmdb->Year;
  // The year token is present even when no year is known, so the name never comes out empty.
  tokens.push_back(year == 0 ? "0000" : std::to_string(year));
  if (!meta.SeasonStr.empty() || !meta.EpisodeStr.empty()) {
    add(strings::TrimSpace(meta.SeasonStr + meta.EpisodeStr));
    if (rhdMarkerMatches(marker, {"incomplete"})) tokens.push_back("iNCOMPLETE");
  }
  add(meta.Edition);
  add(meta.Is3D);
  // Discs carry no language token, whatever their audio languages are.
  if (!rhdIsDisc(meta)) add(resolveRHDLanguage(meta));
  add(meta.Repack);
  if (!meta.Release.Resolution.empty()) {
    tokens.push_back(meta.Release.Resolution);
    if (rhdMarkerMatches(marker, {"regraded"})) tokens.push_back("REGRADED");
    if (rhdMarkerMatches(marker, {"upscaled", "upscale", "upscl", "upsuhd"})) tokens.push_back("UPSCALE");
  }
  // On WEB types the service displaces the UHD token; without a service UHD is still used.
  if (strings::Contains(strings::ToUpper(meta.Type), "WEB") && !meta.Service.empty()) {
    tokens.push_back(meta.Service);
  } else {
    add(meta.UHD);
  }
  for (std::string& t : resolveRHDTypeAndSource(meta)) tokens.push_back(std::move(t));
  add(meta.Audio);
  // Avoids naming the channels twice: with audio "DDP 5.1" and channels "5.1" nothing is added.
  if (!meta.Channels.empty() && !strings::Contains(meta.Audio, meta.Channels)) tokens.push_back(meta.Channels);
  add(meta.HDR);
  // A depth of 8 is left out, "10" becomes "10bit", and "10bit" stays as it is.
  if (!meta.BitDepth.empty() && meta.BitDepth != "8" && meta.BitDepth != "0") {
    tokens.push_back(strings::Contains(strings::ToLower(meta.BitDepth), "bit") ? meta.BitDepth : meta.BitDepth + "bit");
  }
  add(meta.VideoEncode.empty() ? meta.VideoCodec : meta.VideoEncode);
  if (rhdMarkerMatches(marker, {"internal"})) tokens.push_back("iNTERNAL");

  std::string group(strings::TrimPrefix(meta.Tag, "-"));
  if (group.empty() || isNoGroupTag(group)) group = "NOGRP";
  // The group goes on after the join, so no blank separates it from the hyphen and collapsing
  // leaves its text alone.
  return collapseNameBlanks(strings::Join(tokens, " ")) + "-" + group;
}

std::string resolveUnit3DRHDResolutionID(const api::PreparedMetadata& meta) {
  static const std::vector<std::pair<std::string_view, std::string_view>> ids{
      {"4320p", "1"}, {"2160p", "2"}, {"1080p", "3"}, {"1080i", "4"}, {"720p", "5"},
      {"480p", "11"}, {"576p", "12"}, {"576i", "13"}, {"480i", "18"}};
  // The comparison is exact and case matters: "1080P" gets the fallback "10", as do an empty and
  // an unlisted resolution.
  std::string resolution = resolveResolution(meta);
  for (const auto& [r, id] : ids) {
    if (r == resolution) return std::string(id);
  }
  return "10";
}

}  // namespace pomex::trackers::impl::unit3d
