#include "trackers/impl/ar/form.h"

#include <set>

#include "base/regex.h"
#include "base/strings.h"
#include "paths/release.h"
#include "trackers/impl/ar/description.h"

namespace pomex::trackers::impl::ar {

namespace {

bool containsAny(std::string_view text, std::initializer_list<std::string_view> words) {
  for (std::string_view w : words) {
    if (strings::Contains(text, w)) return true;
  }
  return false;
}

}  // namespace

bool hasMediaExtension(std::string_view name) {
  static const std::set<std::string, std::less<>> kExtensions = {"mkv", "mp4",  "m4v",  "avi", "ts",  "m2ts",
                                                                 "mts", "mpg",  "mpeg", "vob", "iso", "wmv",
                                                                 "mov", "webm", "flv",  "divx"};
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  return kExtensions.contains(strings::ToLower(name.substr(dot + 1)));
}

std::string collapseDots(std::string_view text) {
  std::string s(strings::TrimSpace(text));
  while (strings::Contains(s, "..")) s = strings::ReplaceAll(s, "..", ".");
  return std::string(strings::Trim(s, "."));
}

std::vector<std::string> uniqueStrings(const std::vector<std::string>& items) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const std::string& item : items) {
    std::string t(strings::TrimSpace(item));
    if (t.empty()) continue;
    if (seen.insert(strings::ToLower(t)).second) out.push_back(std::move(t));
  }
  return out;
}

std::string resolveARName(const api::PreparedMetadata& meta) {
  if (meta.Scene && !strings::TrimSpace(meta.SceneName).empty()) return std::string(strings::TrimSpace(meta.SceneName));
  std::string name = paths::ReleaseTempBase(meta.SourcePath, meta);
  // Only a media file's extension is cut: a folder named after its release keeps a tail such
  // as ".H.264-GRP", which is part of the name.
  if (hasMediaExtension(name)) name.resize(name.rfind('.'));
  name = std::string(strings::TrimSpace(name));
  std::string dotted;
  for (char c : name) {
    if (c == '\'' || c == ':') continue;
    dotted += std::string_view("_ ()[]{}").find(c) != std::string_view::npos ? '.' : c;
  }
  name = collapseDots(dotted);
  const std::string tag = strings::ToLower(strings::TrimSpace(meta.Tag));
  if (!tag.empty() && !containsAny(tag, {"nogrp", "nogroup", "unknown", "-unk-"})) return name;
  static const Regexp kNoGroup[] = {Regexp::MustCompile("(?i)-?nogrp"), Regexp::MustCompile("(?i)-?nogroup"),
                                    Regexp::MustCompile("(?i)-?unknown"), Regexp::MustCompile("(?i)-?-unk-")};
  for (const Regexp& re : kNoGroup) name = re.ReplaceAllString(name, "");
  name = std::string(strings::Trim(strings::TrimSpace(name), ".-"));
  if (name.empty()) name = "release";
  return name + "-NoGRP";
}

std::string resolveTypeID(const api::PreparedMetadata& meta) {
  const std::string res = strings::ToLower(strings::TrimSpace(meta.Release.Resolution));
  const bool sd = containsAny(res, {"576", "480"});
  const bool high = containsAny(res, {"2160", "4320", "8640"});
  const bool pack = meta.TVPack;
  if ((strings::EqualFold(meta.Type, "DISC") || strings::EqualFold(meta.Type, "REMUX")) &&
      strings::EqualFold(meta.Source, "Blu-ray")) {
    return "14";
  }
  if (meta.Anime) return sd ? "15" : "16";
  if (strings::EqualFold(meta.ExternalIDs.Category, "TV")) {
    if (sd) return pack ? "4" : "0";
    if (high) return pack ? "6" : "2";
    return pack ? "5" : "1";
  }
  if (sd) return "7";
  std::string adult = resolveGenres(meta) + " ";
  if (meta.ExternalMetadata.TMDB) adult += strings::TrimSpace(meta.ExternalMetadata.TMDB->Keywords);
  if (containsAny(strings::ToLower(adult), {"xxx", "erotic", "porn", "adult", "orgy"})) return "13";
  return high ? "9" : "8";
}

std::string resolveTags(const api::PreparedMetadata& meta) {
  std::vector<std::string> tags;
  if (meta.ExternalIDs.IMDBID > 0) tags.push_back("tt" + std::to_string(meta.ExternalIDs.IMDBID));
  for (const std::string& genre : strings::Split(resolveGenres(meta), ",")) {
    for (const std::string& part : strings::Split(genre, "&")) {
      if (std::string t = collapseDots(part); !t.empty()) tags.push_back(std::move(t));
    }
  }
  return strings::Join(uniqueStrings(tags), ", ");
}

std::string resolvePoster(const api::PreparedMetadata& meta) {
  const auto& em = meta.ExternalMetadata;
  for (const std::string* p : {em.TMDB ? &em.TMDB->Poster : nullptr, em.IMDB ? &em.IMDB->Cover : nullptr,
                               em.TVDB ? &em.TVDB->Poster : nullptr, em.TVmaze ? &em.TVmaze->Poster : nullptr}) {
    if (p && !strings::TrimSpace(*p).empty()) return std::string(strings::TrimSpace(*p));
  }
  return "";
}

}  // namespace pomex::trackers::impl::ar
