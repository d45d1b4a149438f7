/*
 * Checks the BJS dupe search on small hand-built pages. The helpers write group and torrent rows
 * in the shape the parser looks for, and bjsShowPage strings them into a show with two seasons.
 * Two tests call extractBJSResults directly, for series and for films, and the last runs SearchBJS
 * against a fake site, through one good reply and then its empty and skipped outcomes.
 */
#include "trackers/impl/bjs/dupe.h"

#include <gtest/gtest.h>

#include "trackers/dupechecking/azfamily_env_test.h"

namespace pomex::trackers::impl::bjs {
namespace {

using dupechecking::PageFakeSite;
using dupechecking::PageHTML;

using pomex::testing::FakeResponse;

// Both the rowspan and the "id=" link are needed, or updateBJSContext would not take the row for a
// group.
std::string bjsGroup(const std::string& title) {
  return "<tr class='group'><td rowspan='3'><a href='torrents.php?id=1'>" + title + "</a></td></tr>";
}
// The blanks around the name let a test see that they are trimmed from the entry.
std::string bjsTorrent(const std::string& id, const std::string& name, const std::string& size = "1.5 GiB") {
  return "<tr id='torrent" + id + "'><td><a href='torrents.php?torrentid=" + id + "'> " + name +
         " </a></td><td class='number_column nobr'>" + size + "</td></tr>";
}

// A show page: season 1 with a pack, episodes 4 and 5; season 2 with episode 5.
std::string bjsShowPage() {
  // Row order matters here. "torrent_14" has to be skipped, and "Example extra" names no episode,
  // so torrent 16 is still judged as episode 5 of season 1.
  return PageHTML(
      "<div class='main_column'><table>"
      "<tr class='season_header'><td>Temporada 1</td></tr>" +
      bjsGroup("Example - Temporada 1") + bjsTorrent("11", "S01 pack") + bjsGroup("Example S01E04") +
      bjsTorrent("14", "S01E04") + "<tr id='torrent_14'><td>files</td></tr>" + bjsGroup("Example S01E05") +
      bjsTorrent("15", "S01E05 1080p") + bjsGroup("Example extra") + bjsTorrent("16", "S01E05 720p (episode carried)") +
      "<tr class='season_header'><td>Temporada 2</td></tr>" + bjsGroup("Example S02E05") + bjsTorrent("25", "S02E05") +
      "</table></div>");
}

std::vector<std::string> bjsIDs(const std::vector<api::DupeEntry>& es) {
  std::vector<std::string> out;
  for (const auto& e : es) out.push_back(e.ID);
  return out;
}

TEST(BJSSearch, RowContextKeepsCollidingTorrents) {
  auto doc = web::ParseHTML(bjsShowPage());
  struct Case {
    std::string name;
    int64_t season, episode;
    bool pack;
    std::vector<std::string> ids;
  };
  // Episode 1x05 also keeps pack 11, since a pack holds the episode, while the pack release keeps
  // no single episodes. Season 0 matches nothing.
  std::vector<Case> cases = {
      {"episode 1x05", 1, 5, false, {"11", "15", "16"}},
      {"season pack 1", 1, 0, true, {"11"}},
      {"no season", 0, 5, false, {}},
      {"season 2 episode 5", 2, 5, false, {"25"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    api::PreparedMetadata m;
    m.ExternalIDs.Category = "TV";
    m.SeasonInt = c.season;
    m.EpisodeInt = c.episode;
    m.TVPack = c.pack;
    EXPECT_EQ(bjsIDs(extractBJSResults("https://bjs/", *doc, m)), c.ids);
  }
}

TEST(BJSSearch, FilmsByResolutionAndRowShapes) {
  // Torrent 1 stands before any resolution header, so its resolution is unknown. The header
  // "1080P" is in capitals to check that case doesn't matter.
  auto doc =
      web::ParseHTML(PageHTML("<div class='main_column'><table>" + bjsTorrent("1", "before any header") +
                              "<tr class='resolution_header'><td>1080P</td></tr>" + bjsTorrent("2", "Example 1080p") +
                              "<tr class='resolution_header'><td>720p</td></tr>" + bjsTorrent("3", "Example 720p") +
                              "<tr id='torrent9'><td>no anchor</td></tr>"
                              "<tr id='torrent8'><td><a href='#' onclick=\"loadIfNeeded('77', '5')\">Lazy\n  name</a>"
                              "</td></tr></table></div>"));
  api::PreparedMetadata m;
  m.ExternalIDs.Category = "MOVIE";
  m.Release.Resolution = "1080p";
  auto es = extractBJSResults("https://bjs", *doc, m);
  EXPECT_EQ(bjsIDs(es), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(es[1].Name, "Example 1080p");
  EXPECT_EQ(es[1].Link, "https://bjs/torrents.php?torrentid=2");
  // 1.5 GiB is 1.5 * 1024 * 1024 * 1024 = 1610612736 bytes.
  EXPECT_EQ(es[1].SizeBytes, 1610612736);
  // Without a resolution on the release nothing is filtered. Row "torrent9" has no link and takes
  // its id from the row, while "torrent8" reports 77, since the onclick number goes before the row
  // id.
  m.Release.Resolution = "";
  es = extractBJSResults("https://bjs", *doc, m);
  ASSERT_EQ(bjsIDs(es), (std::vector<std::string>{"1", "2", "3", "9", "77"}));
  EXPECT_EQ(es[3].Name, "");
  EXPECT_EQ(es[3].Link, "https://bjs/torrents.php?torrentid=9");
  EXPECT_EQ(es[4].Name, "Lazy name");
}

TEST(BJSSearch, OverTheSite) {
  PageFakeSite site("BJS");
  site.server.Respond("GET", "/torrents.php", FakeResponse::Text(bjsShowPage()));
  api::PreparedMetadata m;
  m.ExternalIDs.IMDBID = 77;
  m.ExternalIDs.Category = "TV";
  m.SeasonInt = 2;
  m.EpisodeInt = 5;
  auto r = SearchBJS(Context::Background(), site.env, m);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(bjsIDs(r->entries), std::vector<std::string>{"25"});
  EXPECT_EQ(r->entries[0].Link, site.server.URL("/torrents.php?torrentid=25"));
  // The numeric id 77 is searched as "tt" and seven digits, padded with zeros.
  EXPECT_EQ(site.server.LastRequest()->QueryValue("searchstr"), "tt0000077");

  site.server.Respond("GET", "/torrents.php", FakeResponse::Text(PageHTML("<form>login</form>")));
  r = SearchBJS(Context::Background(), site.env, m);
  EXPECT_TRUE(r->entries.empty() && r->notes.empty());
  site.server.Respond("GET", "/torrents.php", FakeResponse::Text("", 502));
  EXPECT_EQ(SearchBJS(Context::Background(), site.env, m)->notes, std::vector<std::string>{"skip: BJS search failed"});
  // From here on the cookies stay broken. The missing IMDb id below is still the reason reported,
  // because SearchBJS checks it before the cookies.
  site.FailCookies();
  EXPECT_EQ(SearchBJS(Context::Background(), site.env, m)->notes,
            std::vector<std::string>{"skip: missing valid BJS cookies"});
  m.ExternalIDs.IMDBID = 0;
  EXPECT_EQ(SearchBJS(Context::Background(), site.env, m)->notes,
            std::vector<std::string>{"skip: missing IMDb ID for BJS dupe search"});
}

}  // namespace
}  // namespace pomex::trackers::impl::bjs
