/*
 * Finds the "extra" object among a stream's fields and turns what it holds into raw report text. A
 * plain member goes through a lookup by key that rewords its value or adds a unit, while the two
 * conformance functions walk nested arrays and objects and flatten them into label and value rows.
 * In those rows the leading blanks of a label show its depth, so they are part of the output.
 */
#include "darodirar/analyser/report/rawtext_extra.h"

#include <set>

#include "base/strings.h"

namespace pomex::darodirar::analyser {

namespace {

// " B_" followed by the UTF-8 bytes of U+00C2 and U+00A6, as the raw report spells it.
constexpr std::string_view kConformanceBranchLabel = " B_\xC3\x82\xC2\xA6";

// The set is allocated once and never freed, so it stays usable while other statics are destroyed
// at exit. The std::less<> comparator allows a lookup by string_view without building a string.
const std::set<std::string, std::less<>>& decibelKeys() {
  static const auto* keys = new std::set<std::string, std::less<>>{
      "compr",
      "dynrng",
      "cmixlev",
      "dialnorm",
      "mixlevel",
      "surmixlev",
      "lorocmixlev",
      "ltrtcmixlev",
      "lorosurmixlev",
      "ltrtsurmixlev",
      "dialnorm_Average",
      "dialnorm_Maximum",
      "dialnorm_Minimum",
  };
  return *keys;
}

// Adding the unit is idempotent: "-31" with " dB" becomes "-31 dB" and "-31 dB" stays as it is.
// Empty text stays empty, so no bare unit is printed.
std::string withUnit(std::string_view text, std::string_view unit) {
  if (text.empty() || text.ends_with(unit)) return std::string(text);
  return std::string(text) + std::string(unit);
}

}  // namespace

rawTextExtraLookup rawTextExtraNode(const storedStream& stream) {
  const fieldEntry* last_projected = nullptr;
  for (const fieldEntry& entry : stream.Fields) {
    if (!entry.Options.ShowStructured || entryKey(entry) != "extra") continue;
    if (!entry.Node || entry.Node->Kind != structuredNodeObject) continue;
    // A row that is not projected ends the search at once, even when projected rows came before
    // it.
    if (!entry.Projected) return {*entry.Node, true};
    last_projected = &entry;
  }
  if (last_projected) return {*last_projected->Node, true};
  return {};
}

std::string rawTextExtraValue(std::string_view key, std::string_view text) {
  // Values other than "1" and "2" pass through unworded.
  if (key == "dsurmod") {
    if (text == "1") return "Not Dolby Surround encoded";
    if (text == "2") return "Dolby Surround encoded";
    return std::string(text);
  }
  if (key == "BedChannelCount") return withUnit(text, " channel");
  if (decibelKeys().contains(key)) return withUnit(text, " dB");
  return std::string(text);
}

// Stops at the first string GeneralCompliance found under a "B_" array and ignores later ones.
// Nodes of an unexpected kind are skipped, and the result is empty if none matches.
std::vector<rawTextDerivedField> rawTextConformanceFields(const structuredNode& node) {
  if (node.Kind != structuredNodeArray) return {};
  for (const structuredNode& element : node.Array) {
    if (element.Kind != structuredNodeObject) continue;
    for (const structuredMember& member : element.Object) {
      if (member.Key != "B_" || member.Value.Kind != structuredNodeArray) continue;
      for (const structuredNode& inner : member.Value.Array) {
        if (inner.Kind != structuredNodeObject) continue;
        for (const structuredMember& leaf : inner.Object) {
          if (leaf.Key != "GeneralCompliance" || leaf.Value.Kind != structuredNodeString) continue;
          const std::string& g = leaf.Value.Text;
          // One string can hold several messages: "a / b" counts as 2 and gives the branch row
          // "Yes / Yes".
          const size_t n = strings::Split(g, " / ").size();
          std::vector<std::string> yes(n, "Yes");
          return {
              {"ConformanceErrors", std::to_string(n)},
              {std::string(kConformanceBranchLabel), strings::Join(yes, " / ")},
              {"  GeneralCompliance", g},
          };
        }
      }
    }
  }
  return {};
}

std::vector<rawTextDerivedField> rawTextConformanceInfoFields(const structuredNode& node) {
  if (node.Kind != structuredNodeArray || node.Array.empty()) return {};
  std::vector<rawTextDerivedField> fields;
  // The count takes in every element of the array, including those the loop below skips for not
  // being objects.
  fields.push_back({"ConformanceInfos", std::to_string(node.Array.size())});
  for (const structuredNode& element : node.Array) {
    if (element.Kind != structuredNodeObject) continue;
    for (const structuredMember& member : element.Object) {
      if (member.Value.Kind != structuredNodeArray) continue;
      // The branch row is written before its leaves and appears even when no string leaf follows.
      // Leaves get two blanks where the branch has one.
      fields.push_back({" " + (member.Key == "MPEGAudio" ? std::string("MPEG-Audio") : member.Key), "Yes"});
      for (const structuredNode& inner : member.Value.Array) {
        if (inner.Kind != structuredNodeObject) continue;
        for (const structuredMember& leaf : inner.Object) {
          if (leaf.Value.Kind == structuredNodeString) fields.push_back({"  " + leaf.Key, leaf.Value.Text});
        }
      }
    }
  }
  return fields;
}

}  // namespace pomex::darodirar::analyser
