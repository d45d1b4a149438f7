/*
 * Checks the rules that choose the clients to inject into, the per-request category and tag
 * overrides, and the mapping of local paths to the client's save paths. The tests need no server:
 * each builds small client tables or metadata in memory and calls the internal functions directly.
 * The precedence test chains resolveInjectClientOverrides into resolveInjectClients, since the
 * tracker's client only counts once the first has copied it into the overrides.
 */
#include <gtest/gtest.h>

#include "clients/internal.h"

namespace pomex::clients::internal {
namespace {

config::TorrentClientConfig kindOf(std::string type, std::optional<bool> fallback = std::nullopt) {
  config::TorrentClientConfig c;
  c.Type = std::move(type);
  c.AllowFallback = fallback;
  return c;
}

// Gives an empty list for nullopt as well as for an empty selection, so an expected {} does not
// tell the two apart.
std::vector<std::string> names(const std::optional<Selection>& s) {
  std::vector<std::string> out;
  if (s) {
    for (const auto& [k, _] : *s) out.push_back(k);
  }
  return out;
}

TEST(LookupTest, ExactThenUniqueFoldedMatch) {
  // Two keys that differ only in case: an exact selector still picks one, a third spelling is
  // ambiguous.
  ClientTable both = {{"qbit", kindOf("qbit")}, {"QBIT", kindOf("qbit")}};
  EXPECT_EQ(lookupTorrentClientConfig(both, "qbit").name, "qbit");
  EXPECT_FALSE(lookupTorrentClientConfig(both, "Qbit").found);
  ClientTable one = {{"Seedbox", kindOf("qbit")}};
  EXPECT_EQ(lookupTorrentClientConfig(one, "  seedBOX ").name, "Seedbox");
  EXPECT_FALSE(lookupTorrentClientConfig(one, " ").found);
}

TEST(ResolveInjectClientsTest, Precedence) {
  struct Case {
    const char* name;
    ClientTable clients;
    std::vector<std::string> injectList;
    std::string defaultClient;
    std::optional<std::string> override;
    std::string trackerClient;
    std::vector<std::string> want;
  };
  ClientTable three = {{"a", kindOf("qbit")}, {"seedbox", kindOf("qbit")}, {"w", kindOf("watch")}};
  std::vector<Case> cases = {
      {"two none entries disable", three, {"none", "none"}, "", std::nullopt, "", {"none"}},
      {"none and a name", three, {"none", "seedbox"}, "", std::nullopt, "", {"seedbox"}},
      {"repeats once", three, {"seedbox", "seedbox", "SEEDBOX"}, "", std::nullopt, "", {"seedbox"}},
      {"tracker none wins over list", three, {"a"}, "", std::nullopt, "none", {"none"}},
      {"override wins", three, {"a"}, "w", std::string("seedbox"), "a", {"seedbox"}},
      {"unknown override selects nothing", three, {"a"}, "", std::string("nope"), "", {}},
      {"three without lists", three, {}, "", std::nullopt, "", {}},
      {"single configured client", {{"only", kindOf("qbit")}}, {}, "", std::nullopt, "", {"only"}},
      {"default client", three, {}, "w", std::nullopt, "", {"w"}},
      {"default none", three, {}, "None", std::nullopt, "", {"none"}},
  };
  for (const Case& c : cases) {
    config::Config cfg;
    cfg.TorrentClients = c.clients;
    cfg.ClientSetup.InjectClients = c.injectList;
    cfg.ClientSetup.DefaultClient = c.defaultClient;
    // Written even when the case has no tracker client; a blank value must then leave the override
    // unset.
    cfg.Trackers.Trackers["blu"].TorrentClient = c.trackerClient;
    api::ClientOverrides o;
    o.Client = c.override;
    // The padded, upper-case name must still reach the "blu" entry.
    o = resolveInjectClientOverrides(cfg, o, " BLU ");
    EXPECT_EQ(names(resolveInjectClients(o, cfg)), c.want) << c.name;
  }
}

TEST(URLFallbackTest, WatchDefaultFallsBackToURLCapableClients) {
  // Each qbit kind here tests one rule: q1 leaves fallback unset, which allows it, q2 forbids it,
  // and q3 has a mixed-case type that must still be recognised.
  ClientTable clients = {{"w", kindOf("watch")}, {"q1", kindOf("qbit")}, {"q2", kindOf("jyn", false)}, {"q3", kindOf("QBitTorrent", true)}};
  Selection watchOnly = {{"w", clients["w"]}};
  EXPECT_EQ(names(withURLCapableInjectFallback(watchOnly, clients)), (std::vector<std::string>{"q1", "q3"}));
  ClientTable noFallback = {{"w", kindOf("watch")}, {"q", kindOf("qbit", false)}};
  EXPECT_EQ(names(withURLCapableInjectFallback({{"w", noFallback["w"]}}, noFallback)), std::vector<std::string>{"w"});
  Selection disabled = {{"none", kindOf("none")}};
  EXPECT_EQ(names(withURLCapableInjectFallback(disabled, clients)), std::vector<std::string>{"none"});
  // An empty selection is treated like one without a capable client.
  EXPECT_EQ(names(withURLCapableInjectFallback({}, clients)), (std::vector<std::string>{"q1", "q3"}));
}

TEST(OverridesTest, CategoryAndTags) {
  // The two category fields and two tag fields hold different values, so the checks show which one
  // is read: "m2" and "b" win over "movies" and "a".
  config::TorrentClientConfig c;
  c.Category = "movies";
  c.QbitCategoryValue = "m2";
  c.Tags = {"a"};
  c.QbitTagsValue = {"b"};
  api::ClientOverrides blank;
  blank.QbitCategory = "  ";
  // Two blanks count as a set override, which empties the category but leaves the tags as they
  // were.
  EXPECT_EQ(applyClientOverrides(blank, c).QbitCategory(), "");
  EXPECT_EQ(applyClientOverrides(blank, c).QbitTags(), "b");
  api::ClientOverrides tag;
  tag.QbitTag = " x ";
  EXPECT_EQ(applyClientOverrides(tag, c).QbitTags(), "x");
  EXPECT_EQ(applyClientOverrides(tag, c).QbitCategory(), "m2");
  EXPECT_EQ(applyClientOverrides({}, c).QbitTags(), "b");
}

TEST(PathMappingTest, LongestLocalRootWins) {
  struct Case {
    const char* name;
    // Paired by index: local[i] maps to remote[i], and an entry without a partner is ignored.
    std::vector<std::string> local, remote;
    std::string path;
    std::optional<std::string> want;
  };
  // In the first case both roots contain the path; "/mnt" would give "/d/media/Movie", but the
  // longer root must win and give "/data/Movie".
  std::vector<Case> cases = {
      {"longer root", {"/mnt", "/mnt/media"}, {"/d", "/data"}, "/mnt/media/Movie", "/data/Movie"},
      {"root itself", {"/mnt/media"}, {" /data "}, "/mnt/media", "/data"},
      {"outside", {"/mnt/media"}, {"/data"}, "/srv/x", std::nullopt},
      {"blank remote dropped", {"/mnt/media"}, {" "}, "/mnt/media/x", std::nullopt},
      {"shorter list pairs", {"/a", "/b"}, {"/r"}, "/b/x", std::nullopt},
      {"case matters on Linux", {"/mnt/media"}, {"/data"}, "/mnt/MEDIA/x", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(mappedRemotePath(c.path, c.local, c.remote), c.want) << c.name;
  EXPECT_EQ(pathMappingPairs({"/a", "/b"}, {"/r"}).size(), 1u);
}

TEST(PathMappingTest, SavePathOfTheSource) {
  EXPECT_EQ(qbitSavePath(""), "");
  EXPECT_EQ(qbitSavePath("/links/BLU"), "/links/BLU/");
  // However many slashes end the path, exactly one is left.
  EXPECT_EQ(qbitSavePath("/links/BLU//"), "/links/BLU/");
  api::PreparedMetadata file;
  file.SourcePath = "/mnt/media/Movie";
  // With a single file, the save path is the folder holding that file, so the source folder's name
  // stays in the result.
  file.FileList = {"/mnt/media/Movie/movie.mkv"};
  // Two layers: the outer result carries an error, the inner optional is empty when no root
  // matches. Hence the double dereference.
  auto mapped = mappedQbitSavePathForSource({"/mnt/media"}, {"/data"}, file);
  ASSERT_TRUE(mapped);
  EXPECT_EQ(**mapped, "/data/Movie/");
  api::PreparedMetadata folder;
  folder.SourcePath = "/mnt/media/Movie";
  // With several files the torrent is the folder itself, so the save path is its parent and
  // "Movie" drops out.
  folder.FileList = {"a", "b"};
  EXPECT_EQ(**mappedQbitSavePathForSource({"/mnt/media"}, {"/data"}, folder), "/data/");
  // No roots is not an error: the outer result holds a value and the inner one is empty.
  EXPECT_FALSE(*mappedQbitSavePathForSource({}, {}, folder));
  // A disc whose playlist plays one clip: its torrent is the whole disc folder, which the client
  // finds beside that folder, never in the clip's own.
  for (std::string type : {"BDMV", "DVD"}) {
    api::PreparedMetadata disc;
    disc.DiscType = type;
    // The trailing slash has to go before the parent is taken; the check below expects the path
    // without it.
    disc.SourcePath = "/mnt/media/Disc.2020.BluRay-GRP/";
    disc.FileList = {type == "BDMV" ? "/mnt/media/Disc.2020.BluRay-GRP/BDMV/STREAM/00000.m2ts"
                                    : "/mnt/media/Disc.2020.BluRay-GRP/VIDEO_TS/VTS_01_1.VOB"};
    EXPECT_EQ(*sourcePathForQbitSavePath(disc), "/mnt/media/Disc.2020.BluRay-GRP") << type;
    EXPECT_EQ(**mappedQbitSavePathForSource({"/mnt/media"}, {"/data"}, disc), "/data/") << type;
  }
  // Several files but no source path leave no folder to take a parent of, so the call reports an
  // error and not an empty mapping.
  api::PreparedMetadata empty;
  empty.FileList = {"a", "b"};
  auto bad = mappedQbitSavePathForSource({"/mnt"}, {"/d"}, empty);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), ErrInvalidInput);
}

}  // namespace
}  // namespace pomex::clients::internal
