/*
 * Checks the numbers sent to HDB and the duplicate search end to end, against a local fake server.
 * A table test feeds small pieces of metadata to the category, codec and medium functions. The
 * other tests go through hdbFixture, which points the HDB config at the fake server and builds a
 * new handler for each search. They set the server's answer first, then search, then read either
 * the request body that arrived or the entries and notes that came back.
 */
#include "trackers/impl/hdb/dupe.h"

#include <gtest/gtest.h>

#include "httpclient/client.h"
#include "testing/fake_server.h"
#include "trackers/dupechecking/registry.h"
#include "trackers/dupechecking/service.h"
#include "trackers/impl/commonhttp/search_requests.h"
#include "trackers/impl/hdb/adapter.h"

namespace pomex::trackers::impl::hdb {
namespace {

using pomex::testing::FakeResponse;
using pomex::testing::FakeServer;

using dupechecking::HandlerDeps;
using dupechecking::SearchResult;

// Each case starts from blank metadata and sets only the fields it names, so the expected numbers
// come from those fields alone. A 0 means that nothing matched.
TEST(HDBIds, CategoryCodecMedium) {
  struct Case {
    const char* name;
    std::function<void(api::PreparedMetadata&)> edit;
    int64_t category, codec, medium;
  };
  const std::vector<Case> cases = {
      {"TV id over Release.Category",
       [](api::PreparedMetadata& m) {
         // ExternalIDs.Category is TV and Release.Category is MOVIE, and 2 is expected.
         // isHDBMovieCategory would call the same metadata a movie, since it reads
         // Release.Category too.
         m.ExternalIDs.Category = "TV";
         m.Release.Category = "MOVIE";
       },
       2, 0, 0},
      {"Release.Category alone is no category", [](api::PreparedMetadata& m) { m.Release.Category = "MOVIE"; }, 0, 0,
       0},
      {"music wins over documentary",
       [](api::PreparedMetadata& m) {
         // The search expects 4 here, while hdbCategoryID gives 3 for the same metadata because it
         // tests the TMDB documentary keyword before the IMDb type. The two functions are not
         // interchangeable.
         m.ExternalMetadata.IMDB.emplace();
         m.ExternalMetadata.IMDB->Type = "Video";
         m.ExternalMetadata.IMDB->Genres = "Music, Documentary";
         m.ExternalMetadata.TMDB.emplace();
         m.ExternalMetadata.TMDB->Keywords = "documentary";
       },
       4, 0, 0},
      {"x265 encode text is no codec", [](api::PreparedMetadata& m) { m.VideoEncode = "x265"; }, 0, 0, 3},
      {"h.265 codec", [](api::PreparedMetadata& m) { m.VideoCodec = "h.265"; }, 0, 5, 3},
      {"bdmv disc",
       [](api::PreparedMetadata& m) {
         // The disc decides before the type does: 1 is expected although Type alone would give 6.
         // The lower-case spelling shows that case is ignored.
         m.DiscType = "bdmv";
         m.Type = "WEBDL";
       },
       0, 0, 1},
      {"DVD disc", [](api::PreparedMetadata& m) { m.DiscType = "DVD"; }, 0, 0, 0},
      {"WEB-DL type", [](api::PreparedMetadata& m) { m.Type = "WEB-DL"; }, 0, 0, 6},
      {"path gives WEBDL",
       [](api::PreparedMetadata& m) {
         // "WEB" holds none of the full words WEBDL, WEBRIP or HDTV, so the source settles nothing
         // and the path has to supply the type.
         m.Source = "WEB";
         m.SourcePath = "/x/Title.2020.1080p.WEB-DL.mkv";
       },
       0, 0, 6},
      {"HDTV encoded",
       [](api::PreparedMetadata& m) {
         // HDTV is the type whose medium depends on a second field: 3 with encode settings, 4
         // without them, as the next case shows.
         m.Type = "HDTV";
         m.HasEncodeSettings = true;
       },
       0, 0, 3},
      {"HDTV untouched", [](api::PreparedMetadata& m) { m.Type = "HDTV"; }, 0, 0, 4},
      {"category word in Type passed over",
       [](api::PreparedMetadata& m) {
         // A category word in Type must count as no type at all; otherwise REMUX in Release.Type
         // would never be reached and the medium would be 0 instead of 5.
         m.Type = "MOVIE";
         m.Release.Type = "REMUX";
       },
       0, 0, 5},
      {"resolution alone gives ENCODE", [](api::PreparedMetadata& m) { m.Release.Resolution = "1080p"; }, 0, 0, 3},
  };
  // EXPECT rather than ASSERT lets the remaining cases run after a mismatch, and the case name
  // tells which one failed.
  for (const Case& c : cases) {
    api::PreparedMetadata m;
    c.edit(m);
    EXPECT_EQ(hdbSearchCategoryID(m), c.category) << c.name;
    EXPECT_EQ(hdbCodecID(m), c.codec) << c.name;
    EXPECT_EQ(hdbSearchMediumID(m), c.medium) << c.name;
  }
}

// The server and config that the search tests share. The tests may edit cfg after construction.
struct hdbFixture {
  FakeServer srv;
  config::Config cfg;
  hdbFixture() {
    auto& tc = cfg.Trackers.Trackers["HDB"];
    tc.URL = srv.BaseURL();
    // The spaces are deliberate: LookupChoice expects "user" in the request, so the search has to
    // trim the name.
    tc.Username = " user ";
    tc.Passkey = "pk0123456789abcdef";
  }
  // The handler is built anew from the present cfg on each call, so a test can change a setting
  // between two searches, as FailuresAreSkips does with the passkey.
  Result<SearchResult> search(const api::PreparedMetadata& m) {
    HandlerDeps d;
    d.cfg = cfg;
    d.logger = std::make_shared<api::NopLogger>();
    d.http = std::make_shared<httpclient::Client>();
    return NewDupeSearch(d)->Search(Context::Background(), m, "HDB");
  }
  // Valid only after a search has reached the server, since it reads the last recorded request.
  json::Value lastBody() { return json::Parse(srv.Requests().back().body).value(); }
};

TEST(HDBSearch, LookupChoice) {
  hdbFixture fx;
  // Status 0 without a data member is a successful search that found nothing: no entries and no
  // notes.
  fx.srv.Respond("POST", "/api/torrents", FakeResponse::JSON(R"({"status":0})"));
  api::PreparedMetadata tv;
  tv.ExternalIDs.Category = "TV";
  tv.ExternalIDs.IMDBID = 123456;
  tv.ExternalIDs.TVDBID = 9;
  auto r = fx.search(tv);
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->entries.empty());
  EXPECT_TRUE(r->notes.empty());
  auto body = fx.lastBody();
  // The IMDb id travels as text padded to seven digits, so 123456 becomes "0123456". The TVDB id
  // below stays a plain number.
  EXPECT_EQ(body["imdb"], (json::Value{{"id", "0123456"}}));
  EXPECT_FALSE(body.contains("tvdb"));
  EXPECT_EQ(body["username"], "user");
  EXPECT_EQ(body["category"], 2);

  // An IMDb id of 0 means unknown, which lets the TVDB id take over for a TV release.
  tv.ExternalIDs.IMDBID = 0;
  fx.search(tv);
  EXPECT_EQ(fx.lastBody()["tvdb"], (json::Value{{"id", 9}}));

  // A TVDB id is not used for a movie, so this search falls back to the name, here taken from
  // Filename.
  api::PreparedMetadata movie;
  movie.ExternalIDs.Category = "movie";
  movie.ExternalIDs.TVDBID = 9;
  movie.Filename = "Some.Title.2019.mkv";
  fx.search(movie);
  auto fallback = fx.lastBody();
  EXPECT_EQ(fallback["search"], "Some.Title.2019.mkv");
  EXPECT_FALSE(fallback.contains("tvdb"));

  // With neither an id nor a name to search by, the result is a skip note rather than an error.
  api::PreparedMetadata nothing;
  EXPECT_EQ(fx.search(nothing)->notes, std::vector<std::string>{"skip: missing imdb/tvdb id for HDB dupe search"});
}

TEST(HDBSearch, EntriesKeepThePasskeyOut) {
  hdbFixture fx;
  // The last two items are not objects and must be dropped without spoiling the two good ones. The
  // size of 0 in the second entry must be reported as unknown.
  fx.srv.Respond("POST", "/api/torrents", FakeResponse::JSON(R"({"status":0,"data":[
    {"id":5,"name":"Movie.2020.1080p.BluRay.x264-A","filename":"A B&C.mkv","numfiles":1,"size":1000},
    {"id":6,"name":"Movie.2020.1080p.BluRay.x264-B","size":0},
    7, "x"]})"));
  api::PreparedMetadata m;
  m.SourcePath = "/m/Movie.2020.1080p.BluRay.x264-GRP.mkv";
  m.ReleaseName = "Movie 2020 1080p BluRay x264-GRP";
  m.Release.Resolution = "1080p";
  m.ExternalIDs.IMDBID = 1;
  auto r = fx.search(m);
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(r->entries.size(), 2u);
  const auto& e = r->entries[0];
  EXPECT_EQ(e.Link, fx.srv.URL("/details.php?id=5"));
  // The file name is escaped for the address: the space becomes "+" and "&" becomes "%26". The
  // link carries the id but no passkey.
  EXPECT_EQ(e.Download, fx.srv.URL("/download.php/A+B%26C.mkv?id=5"));
  EXPECT_TRUE(e.SizeKnown);
  EXPECT_FALSE(r->entries[1].SizeKnown);

  // Nothing the service returns (shown and cached) carries the passkey.
  dupechecking::ServiceOptions opts;
  opts.bannedSet = true;
  opts.http = std::make_shared<httpclient::Client>();
  // The searches the trackers' homes register in the program.
  dupechecking::Searches().Register("HDB", NewDupeSearch);
  auto sum = dupechecking::NewServiceWithOptions(nullptr, fx.cfg, opts)->Check(Context::Background(), m, {"HDB"});
  ASSERT_TRUE(sum.has_value());
  std::string shown = sum->ToJSON().dump();
  EXPECT_EQ(shown.find("pk0123456789abcdef"), std::string::npos);
  // Finding the release name shows that the summary really holds the entry, so the passkey check
  // above cannot pass merely on an empty result.
  EXPECT_NE(shown.find("Movie.2020.1080p.BluRay.x264-A"), std::string::npos);
}

// Every failure here comes back as a note on a successful result, with a different text for each
// cause.
TEST(HDBSearch, FailuresAreSkips) {
  hdbFixture fx;
  api::PreparedMetadata m;
  m.ExternalIDs.IMDBID = 1;
  // The request itself worked, but a status other than 0 means the site refused the search.
  fx.srv.Respond("POST", "/api/torrents", FakeResponse::JSON(R"({"status":5})"));
  EXPECT_EQ(fx.search(m)->notes, std::vector<std::string>{"skip: HDB api rejected search"});
  // This is valid JSON of the wrong shape, an array where an object is expected. It gets another
  // note than the text below, which does not parse.
  fx.srv.Respond("POST", "/api/torrents", FakeResponse::JSON(R"([1,2])"));
  EXPECT_EQ(fx.search(m)->notes, std::vector<std::string>{"skip: HDB search failed"});
  fx.srv.Respond("POST", "/api/torrents", FakeResponse::Text("not json"));
  EXPECT_EQ(fx.search(m)->notes, std::vector<std::string>{"skip: HDB request failed"});
  // A passkey of blanks counts as missing.
  fx.cfg.Trackers.Trackers["HDB"].Passkey = " ";
  EXPECT_EQ(fx.search(m)->notes, std::vector<std::string>{"skip: missing username/passkey for tracker"});
}

}  // namespace
}  // namespace pomex::trackers::impl::hdb
