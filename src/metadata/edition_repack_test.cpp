// Edition and repack from IMDb runtime variants, playlists and the release's words.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "metadata/media_details.h"

namespace pomex::metadata {
namespace {

// The second number is whole minutes by integer division, so 7230 seconds gives 120 and 6480 gives
// 108, the same numbers movieWithVariants uses as its map keys.
api::IMDBEditionDetail variant(int64_t seconds, std::vector<std::string> attrs) {
  return api::IMDBEditionDetail{"", seconds, seconds / 60, std::move(attrs)};
}

// Two variants are needed here, because the runtime match expects a choice: the "single variant"
// case erases one and gets no edition. The 7230 second entry carries "extended" and the 6480
// second one has no attributes.
api::PreparedMetadata movieWithVariants() {
  api::PreparedMetadata m;
  m.SourcePath = "/r/Film.2001.1080p.BluRay.x264-G.mkv";
  m.Release.Category = "MOVIE";
  m.ExternalMetadata.IMDB = api::IMDBMetadata{};
  m.ExternalMetadata.IMDB->EditionDetails = {{"120", variant(7230, {"extended"})}, {"108", variant(6480, {})}};
  return m;
}

// Sets nothing but the parsed cuts, so an edition in the result can come from no other field
// unless the case adds one.
api::PreparedMetadata withCuts(std::vector<std::string> cuts) {
  api::PreparedMetadata m;
  m.Release.Cut = std::move(cuts);
  return m;
}

// The duration goes in as text on a single General track, and editionFromMeta has to parse it.
std::vector<darodIrarTrack> generalOf(std::string duration) {
  return {json::Value{{"@type", "General"}, {"Duration", duration}}};
}

TEST(EditionTest, Cases) {
  struct Case {
    const char* name;
    std::function<api::PreparedMetadata()> make;
    std::string duration;
    std::string edition, repack;
  };
  // The first two rows bracket the tolerance: 7253 is 23 seconds from the 7230 variant and
  // matches, while 7281 is 51 seconds from it and matches nothing.
  const std::vector<Case> cases = {
      {"runtime within 50s", movieWithVariants, "7253", "Extended", ""},
      {"runtime 51s off", movieWithVariants, "7281", "", ""},
      {"no edition wins over proper",
       [] {
         // Both results would be filled without the flag: 7253 matches the extended variant and
         // the path holds PROPER. NoEdition has to empty the pair, not just the edition.
         auto m = movieWithVariants();
         m.SourcePath = "/r/Film.PROPER.mkv";
         m.ReleaseNameOverrides.NoEdition = true;
         return m;
       },
       "7253", "", ""},
      {"edition override turns off resolution",
       [] {
         // The runtime would give "Extended". With the override present, even as an empty text,
         // the parsed words are used instead and joined by a space.
         auto m = movieWithVariants();
         m.ReleaseNameOverrides.Edition = "";
         m.Release.Edition = {"Director's", "Cut"};
         return m;
       },
       "7253", "Director's Cut", ""},
      {"single variant",
       [] {
         // The remaining variant is 23 seconds away and would fit, so the empty result comes from
         // having nothing to choose between.
         auto m = movieWithVariants();
         m.ExternalMetadata.IMDB->EditionDetails.erase("108");
         return m;
       },
       "7253", "", ""},
      {"anime",
       [] {
         auto m = movieWithVariants();
         m.Anime = true;
         return m;
       },
       "7253", "", ""},
      {"short parsed edition dropped",
       [] {
         api::PreparedMetadata m;
         m.Release.Edition = {"IMAX"};
         return m;
       },
       "", "", ""},
      {"extended cut",
       [] {
         // The trailing "Cut" goes after "Extended" but stays in "Director's Cut" above.
         api::PreparedMetadata m;
         m.Release.Edition = {"Extended", "Cut"};
         return m;
       },
       "", "Extended", ""},
      {"special edition",
       [] {
         api::PreparedMetadata m;
         m.Edition = "Special Edition";
         return m;
       },
       "", "Special", ""},
      {"remastered alone",
       [] {
         api::PreparedMetadata m;
         m.Edition = "Remastered";
         return m;
       },
       "", "", ""},
      {"extended repack",
       [] {
         // REPACK is taken out of the edition words and comes back as the second result.
         api::PreparedMetadata m;
         m.Release.Edition = {"Extended", "REPACK"};
         return m;
       },
       "", "Extended", "REPACK"},
      {"proper beats repack2",
       [] {
         // The path holds both markers, and PROPER is the one reported.
         api::PreparedMetadata m;
         m.SourcePath = "/r/Film.PROPER.REPACK2.mkv";
         return m;
       },
       "", "", "PROPER"},
      {"v2 is repack",
       [] {
         api::PreparedMetadata m;
         m.SourcePath = "/r/Film.v2.mkv";
         return m;
       },
       "", "", "REPACK"},
      {"repack2 in name",
       [] {
         api::PreparedMetadata m;
         m.SourcePath = "/r/Film.REPACK2.1080p.mkv";
         return m;
       },
       "", "", "REPACK2"},
      // The parser's cuts are names it knows: each reaches the edition in words, however short.
      {"directors cut", [] { return withCuts({"Directors.Cut"}); }, "", "Directors Cut", ""},
      {"extended cut", [] { return withCuts({"Extended.Cut"}); }, "", "Extended", ""},
      {"uncut", [] { return withCuts({"Uncut"}); }, "", "Uncut", ""},
      {"two cuts", [] { return withCuts({"Directors.Cut", "Extended.Cut"}); }, "", "Directors Cut Extended", ""},
      {"open matte edition",
       [] {
         api::PreparedMetadata m;
         m.Release.Edition = {"Open.Matte"};
         return m;
       },
       "", "Open Matte", ""},
      {"edition words and a cut",
       [] {
         // Edition words come first and the cut follows, with dots turned into spaces.
         api::PreparedMetadata m = withCuts({"Uncut"});
         m.Release.Edition = {"Open.Matte"};
         return m;
       },
       "", "Open Matte Uncut", ""},
      {"cut beside a repack",
       [] {
         api::PreparedMetadata m = withCuts({"Directors.Cut"});
         m.SourcePath = "/r/Film.2019.Directors.Cut.REPACK.1080p.mkv";
         return m;
       },
       "", "Directors Cut", "REPACK"},
      // A refresh finds the edition it stored; a stored short word is kept only as a parsed cut.
      {"stored uncut of the parse",
       [] {
         // The stored edition and the parsed cut are the same word, which must appear once and not
         // as "Uncut Uncut".
         api::PreparedMetadata m = withCuts({"Uncut"});
         m.Edition = "Uncut";
         return m;
       },
       "", "Uncut", ""},
      {"stored short word",
       [] {
         api::PreparedMetadata m;
         m.Edition = "Uncut";
         return m;
       },
       "", "", ""},
      {"no edition drops the cut",
       [] {
         api::PreparedMetadata m = withCuts({"Directors.Cut"});
         m.ReleaseNameOverrides.NoEdition = true;
         return m;
       },
       "", "", ""},
  };
  // Each row builds its metadata afresh, so a change made for one case cannot reach the next. An
  // empty duration means no tracks at all, not a track with empty text.
  for (const auto& c : cases) {
    auto [edition, repack] = editionFromMeta(c.duration.empty() ? std::vector<darodIrarTrack>{} : generalOf(c.duration),
                                             c.make());
    EXPECT_EQ(edition, c.edition) << c.name;
    EXPECT_EQ(repack, c.repack) << c.name;
  }
}

TEST(EditionTest, Playlists) {
  auto disc = [](std::vector<double> durations) {
    api::PreparedMetadata m;
    m.DiscType = "BDMV";
    m.ExternalMetadata.IMDB = api::IMDBMetadata{};
    m.ExternalMetadata.IMDB->EditionDetails = {
        {"120", variant(7200, {"extended"})}, {"130", variant(7800, {"unrated"})}, {"100", variant(6000, {})}};
    for (double d : durations) m.SelectedBDMVPlaylists.emplace_back().Duration = d;
    return m;
  };
  // Two playlists near the same variant count once: 7200 and 7210 give plain "Extended" without a
  // "2in1" prefix. The variant without attributes is named "Theatrical" beside another edition but
  // gives an empty text alone.
  const std::vector<std::pair<std::vector<double>, std::string>> cases = {
      {{7200, 7800, 6000}, "3in1 Theatrical / Extended / Unrated"},
      {{7200, 6000}, "2in1 Theatrical / Extended"},
      {{7200, 7210}, "Extended"},
      {{6000, 6010}, ""},
  };
  for (const auto& [durations, want] : cases) EXPECT_EQ(editionFromMeta({}, disc(durations)).first, want) << want;
}

TEST(EditionTest, DurationTexts) {
  // Clock forms add up as hours, minutes and seconds: 1:30:15 is 3600 + 1800 + 15 = 5415. One
  // unreadable part makes the whole value 0.
  const std::vector<std::pair<std::string, double>> cases = {
      {"5421.056", 5421.056}, {"1 h 30 min", 5400}, {"1:30:15", 5415}, {"01:30:00.000", 5400}, {"1:xx:15", 0},
      {"1:30:15.5", 5415.5},  {"", 0}};
  for (const auto& [text, want] : cases) EXPECT_DOUBLE_EQ(parseMediaDurationValue(text), want) << text;
}

}  // namespace
}  // namespace pomex::metadata
