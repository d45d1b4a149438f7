/*
 * Turns the names found in the prepared metadata into the one release name that is uploaded.
 * resolveUploadName picks the first non-blank source, has the episode title cut out and the text
 * cleaned, and puts the group suffix on last. The suffix step repeats the title and cleaning steps
 * on the name without tag to find out where its input came from, so both must keep using
 * titledAndCleaned. The regular expressions and the rule table are built once on first use and
 * only read afterwards.
 */
#include "trackers/impl/btn/names.h"

#include <array>
#include <utility>
#include <vector>

#include "base/regex.h"
#include "base/strings.h"
#include "episodetitle/episode_title.h"
#include "trackers/impl/commonhttp/runtime.h"

namespace pomex::trackers::impl::btn {
namespace {

constexpr std::array<std::string_view, 13> kInternalGroups = {
    "BTW", "ESPNtb", "HiSD", "HRiP", "iPRiP", "iT00NZ", "JJ", "LoTV", "NTb", "PreBS", "RAWR", "TTVa", "TVSmash"};

// The rules run in table order, and the order matters. The Atmos rules come first:
// ".DDP.5.1.Atmos" becomes ".DDPA5.1", whereas the plain DDP rule would leave ".DDP5.1.Atmos",
// which the Atmos rule no longer matches. The last two turn leftover characters into dots and then
// fold runs of dots, so they have to stay at the end. Rules without (?i) match exact case only.
const std::vector<std::pair<Regexp, std::string>>& cleaningRules() {
  static const auto rules = [] {
    constexpr std::array<std::pair<std::string_view, std::string_view>, 13> table = {{
        {R"((?i)\.DDP\.(\d+(?:\.\d+)?)\.Atmos)", ".DDPA$1"},
        {R"((?i)\.TrueHD\.(\d+(?:\.\d+)?)\.Atmos)", ".TrueHDA$1"},
        {R"(\.DDP\.(\d))", ".DDP$1"},
        {R"(\.DD\.(\d))", ".DD$1"},
        {R"(\.AC3\.(\d))", ".AC3$1"},
        {R"(\.DTS\.(\d))", ".DTS$1"},
        {R"(\.AAC\.(\d))", ".AAC$1"},
        {R"(\.FLAC\.(\d))", ".FLAC$1"},
        {R"((?i)\.TrueHD\.(\d))", ".TrueHD$1"},
        {R"((?i)\.PCM\.(\d))", ".PCM$1"},
        {R"((?i)\.LPCM\.(\d))", ".LPCM$1"},
        {R"([^a-zA-Z0-9.\-])", "."},
        {R"(\.{2,})", "."},
    }};
    std::vector<std::pair<Regexp, std::string>> out;
    // "$1" must not run into the following text: write it as "${1}".
    for (const auto& [pattern, repl] : table) {
      out.emplace_back(Regexp::MustCompile(pattern), strings::ReplaceAll(repl, "$1", "${1}"));
    }
    return out;
  }();
  return rules;
}

const Regexp& noGroupSuffix() {
  static const Regexp re = Regexp::MustCompile(R"((?i)-(nogrp|nogroup|unknown|unk)$)");
  return re;
}

// The values are views, often of temporaries in the caller's argument list, so the result is
// copied out before those go away.
std::string firstNonEmpty(std::initializer_list<std::string_view> values) {
  for (auto v : values) {
    if (auto t = strings::TrimSpace(v); !t.empty()) return std::string(t);
  }
  return {};
}

// Trailing separators are cut first; otherwise a directory path such as "/tv/Show/" would give an
// empty name instead of "Show".
std::string baseName(std::string_view path) {
  std::string p(strings::TrimRight(path, "/\\"));
  auto cut = p.find_last_of("/\\");
  return cut == std::string::npos ? p : p.substr(cut + 1);
}

std::string withoutTrailingDotsAndDashes(std::string_view name) { return std::string(strings::TrimRight(name, ".-")); }

// Steps 3 and 4 of the name: the episode title cut out, then the cleaning.
std::string titledAndCleaned(std::string_view name, const api::PreparedMetadata& meta) {
  return cleanAndNormalizeBTNName(stripEpisodeTitle(name, meta.EpisodeTitle, btnEpisodeTitleFilename(meta)));
}

// Tells whether name was made from ReleaseNameNoTag, by sending that source through the same steps
// and comparing. A non-blank ReleaseName rules it out, since resolveUploadName prefers it.
bool selectedBTNReleaseNameNoTag(std::string_view name, const api::PreparedMetadata& meta) {
  if (!strings::TrimSpace(meta.ReleaseName).empty() || strings::TrimSpace(meta.ReleaseNameNoTag).empty()) return false;
  return strings::TrimSpace(name) ==
         strings::TrimSpace(titledAndCleaned(strings::TrimSpace(meta.ReleaseNameNoTag), meta));
}

}  // namespace

std::string btnEpisodeTitleFilename(const api::PreparedMetadata& meta) {
  return firstNonEmpty({meta.Filename, baseName(meta.SourcePath)});
}

std::string stripEpisodeTitle(std::string_view name, std::string_view title, std::string_view filename) {
  if (name.empty() || strings::TrimSpace(title).empty()) return std::string(name);
  // A title that the file name itself carries is part of the release and stays in the name.
  if (episodetitle::EpisodeTitleSpan(filename, title)) return std::string(name);
  return episodetitle::RemoveEpisodeTitleFromReleaseName(name, title);
}

std::string cleanAndNormalizeBTNName(std::string_view name) {
  std::string out = strings::Join(strings::Fields(commonhttp::StripDiacritics(name)), ".");
  // Has to run before the rules, which would turn the "+" into a dot. "DD+ 5.1" is "DD+.5.1" after
  // the join, "DDP.5.1" here and "DDP5.1" after the rules.
  out = strings::ReplaceAll(out, "DD+", "DDP");
  for (const auto& [re, repl] : cleaningRules()) out = re.ReplaceAllString(out, repl);
  return std::string(strings::TrimSpace(out));
}

// A group is a dash followed by a last piece without dash, dot or blank: "x264-GRP" has one,
// "HDTV.x264" has none.
bool hasBTNGroupSuffix(std::string_view name) {
  static const Regexp re = Regexp::MustCompile(R"(-[^-.\s]+$)");
  // Source, audio and format words written with a dash end a name without being a group:
  // "WEB-DL" is no release of a group called "DL".
  static const Regexp compound =
      Regexp::MustCompile(R"((?i)(?:^|[.\s])(?:web-dl|web-rip|dts-hd|dts-x|dts-es|dd-ex|blu-ray|hd-dvd|hd-tv)$)");
  const auto trimmed = strings::TrimSpace(name);
  return re.MatchString(trimmed) && !compound.MatchString(trimmed);
}

bool hasBTNNoGroupSuffix(std::string_view name) { return noGroupSuffix().MatchString(strings::TrimSpace(name)); }

bool isNoGroupTag(std::string_view tag) {
  const std::string t = strings::ToLower(strings::TrimSpace(tag));
  return t == "unk" || t == "nogrp" || t == "nogroup" || t == "unknown";
}

std::string applyBTNNoGroupSuffix(std::string_view name, const api::PreparedMetadata& meta) {
  std::string_view tag = meta.Tag;
  if (strings::HasPrefix(tag, "-")) tag.remove_prefix(1);
  const std::string group(strings::TrimSpace(tag));
  if (!group.empty() && !isNoGroupTag(group)) {
    // A name made from the source without tag gets the tag even if its end looks like a group. For
    // other sources a group already in the name wins over the tag: "x264-OTHER" with tag "-GRP"
    // stays as it is.
    if (selectedBTNReleaseNameNoTag(name, meta) || !hasBTNGroupSuffix(name)) {
      return withoutTrailingDotsAndDashes(name) + "-" + group;
    }
    return std::string(name);
  }
  // A no-group tag beside a name that ends in a real group keeps that group: "-GRP-NOGRP" names
  // no release.
  if (hasBTNNoGroupSuffix(name) || !hasBTNGroupSuffix(name)) {
    // An existing no-group ending is taken off first, so "Show.S01E01-unk" ends in "-NOGRP" and
    // not in "-unk-NOGRP". Trailing dots go too: "Show.2019." becomes "Show.2019-NOGRP".
    return withoutTrailingDotsAndDashes(noGroupSuffix().ReplaceAllLiteralString(name, "")) + "-NOGRP";
  }
  return std::string(name);
}

std::string resolveUploadName(const api::PreparedMetadata& meta) {
  std::string name = firstNonEmpty({meta.ReleaseName, meta.ReleaseNameNoTag, meta.Filename});
  if (name.empty()) name = baseName(meta.SourcePath);
  return applyBTNNoGroupSuffix(titledAndCleaned(name, meta), meta);
}

// The whole tag is compared, without case and without one leading dash: "-NTB" matches "NTb",
// "-NTbX" does not.
bool isBTNInternalGroup(const api::PreparedMetadata& meta) {
  if (strings::TrimSpace(meta.Tag).empty()) return false;
  std::string_view tag = meta.Tag;
  if (strings::HasPrefix(tag, "-")) tag.remove_prefix(1);
  const std::string lower = strings::ToLower(tag);
  for (auto g : kInternalGroups) {
    if (strings::ToLower(g) == lower) return true;
  }
  return false;
}

}  // namespace pomex::trackers::impl::btn
