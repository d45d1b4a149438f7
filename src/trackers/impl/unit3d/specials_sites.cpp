/*
 * Small site-specific rules for unit3d trackers, covering a release note for one group, numeric
 * ids, edition ids and a check for European Portuguese. The functions are independent of each
 * other, except that the note is added only when resolveSHRIReleaseGroup yields the matching
 * group. None of them changes its input; where there is no value to give, the id functions return
 * nullopt.
 */
#include "trackers/impl/unit3d/specials_sites.h"

#include <map>

#include "base/strings.h"

namespace pomex::trackers::impl::unit3d {

namespace {

const std::string& shriReleaseNote() {
  static const std::string note =
      "Release Shareisland \U0001F3F4\u200D\u2620\uFE0F\n"
      "Falla girare, condividila e contribuisci a mantenerla viva restando in seed il pi\u00f9 possibile.\n"
      "Grazie per il supporto!";
  return note;
}

}  // namespace

// The parsed group outranks meta.ArrReleaseGroup; the tag, without its leading "-", is used only
// when both are blank.
std::string resolveSHRIReleaseGroup(const api::PreparedMetadata& meta) {
  for (std::string_view candidate : {std::string_view(meta.Release.Group), std::string_view(meta.ArrReleaseGroup)}) {
    std::string_view trimmed = strings::TrimSpace(candidate);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return std::string(strings::TrimSpace(strings::TrimPrefix(meta.Tag, "-")));
}

std::string applySHRIDescriptionNotes(std::string description, const api::PreparedMetadata& meta) {
  if (!strings::EqualFold(resolveSHRIReleaseGroup(meta), "island")) return description;
  std::string trimmed(strings::TrimSpace(description));
  // This check makes a second run harmless: a description that already holds the note doesn't get
  // it twice.
  if (strings::Contains(trimmed, shriReleaseNote())) return trimmed;
  if (trimmed.empty()) return shriReleaseNote();
  return trimmed + "\n\n" + shriReleaseNote();
}

// Accepts ASCII digits only, so a sign or a decimal point gives nullopt. The digits return as
// text, leading zeros included.
std::optional<std::string> numericValue(std::string_view text) {
  std::string_view t = strings::TrimSpace(text);
  if (t.empty()) return std::nullopt;
  for (char c : t) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  return std::string(t);
}

std::optional<std::string> resolveLSTEditionID(std::string_view edition) {
  static const std::map<std::string, std::string, std::less<>> editions{
      {"collector's edition", "1"}, {"director's cut", "2"},   {"extended cut", "3"},   {"extended uncut", "4"},
      {"extended unrated", "5"},    {"limited edition", "6"},  {"special edition", "7"}, {"theatrical cut", "8"},
      {"uncut", "9"},               {"unrated", "10"},         {"x cut", "11"},          {"alternative cut", "12"},
      {"other", "0"},
  };
  // The typographic apostrophe U+2019 becomes a plain one, since the keys use that.
  std::string key = strings::ReplaceAll(strings::ToLower(strings::TrimSpace(edition)), "\u2019", "'");
  if (auto it = editions.find(key); it != editions.end()) return it->second;
  // The release-name parser spells a cut without its apostrophe ("Directors Cut").
  for (const auto& [name, id] : editions) {
    // "Directors Cut" is lowered to "directors cut", which equals "director's cut" without its
    // apostrophe and gives "2".
    if (strings::ReplaceAll(name, "'", "") == key) return id;
  }
  return std::nullopt;
}

bool hasEuropeanPortuguese(const std::vector<std::string>& languages) {
  for (const std::string& entry : languages) {
    std::string l = strings::ToLower(strings::TrimSpace(entry));
    if (l.empty()) continue;
    // Brazilian forms must be ruled out first, because "brazilian portuguese" also contains
    // "portuguese". Only this entry is skipped; a later one can still match.
    if (strings::Contains(l, "brazil") || strings::Contains(l, "brasil") || strings::Contains(l, "pt-br") ||
        strings::Contains(l, "ptbr")) {
      continue;
    }
    if (strings::Contains(l, "portuguese") || strings::Contains(l, "portugu\u00eas") || l == "pt") return true;
  }
  return false;
}

}  // namespace pomex::trackers::impl::unit3d
