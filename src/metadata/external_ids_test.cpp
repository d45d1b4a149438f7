/*
 * Checks how a Service resolves a release's TMDB, IMDb, TVDB and TVmaze ids, with in-process fakes
 * in place of the providers. The fixture builds the service over fakes that point at one shared
 * Fakes record: a test puts answers in it, calls ResolveExternalIDs with a prepared release, then
 * compares the returned ids and records, the call counts, the logged warnings and what the
 * repository under the same data root has stored. Answers are read at call time, so a test may
 * change them between two resolutions. The last three tests skip the service and call the title,
 * episode, year and category rules directly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <nlohmann/json.hpp>

#include "base/format.h"
#include "base/strings.h"
#include "metadata/internal.h"
#include "metadata/metautil/metautil.h"
#include "metadata/service.h"
#include "metadata/service_for_test.h"

namespace pomex::metadata {
namespace {

using testsupport::DataRoot;
using testsupport::OverlapProbe;

// Provider fakes that answer from fields, count calls and may wait on a probe so that a test
// sees which calls ran at the same time.
struct Fakes {
  // Null means that enter and leave do nothing and calls answer at once. A test that sets it lends
  // a probe from its own stack.
  OverlapProbe* probe = nullptr;
  // Atomic because the service makes provider calls side by side. A call is counted before it can
  // fail or throw, so these are attempts, not successes.
  std::atomic<int> tmdbSearch{0}, imdbSearch{0}, tmdbFind{0}, tmdbFetch{0}, imdbInfo{0}, tvdbLookup{0}, tvdbSeries{0},
      tvmazeSearch{0}, anilist{0}, imdbEpisode{0};
  tmdb::SearchOutcome searchAnswer;
  imdb::SearchResult imdbAnswer;
  tmdb::FindResult findAnswer;
  tmdb::MetadataResult fetchAnswer;
  imdb::Info infoAnswer;
  // Keyed by the numeric part of the IMDb id, so tt0000604 is found under 604. An id without an
  // entry gets infoAnswer.
  std::map<int64_t, imdb::Info> infoByID;
  tvdb::ExternalMatch tvdbAnswer;
  tvdb::SeriesMetadata seriesAnswer;
  tvmaze::SearchResult tvmazeAnswer;
  imdb::EpisodeLookup episodeAnswer;
  // FetchMetadata looks at tmdbFetchThrows first, then at this error, and gives fetchAnswer when
  // neither is set.
  Error tmdbFetchErr;
  // Set: the call raises this exception instead of answering.
  std::string tmdbFetchThrows, imdbSearchThrows;
  // An empty optional here makes the matching fake call answer ErrNotFound, which is how a test
  // says that a provider has no such episode or season.
  std::optional<std::pair<int64_t, int64_t>> daily;
  std::optional<tmdb::EpisodeDetails> episodeDetails;
  std::optional<tmdb::SeasonDetails> seasonDetails;
  std::optional<tvdb::EpisodesResult> tvdbEpisodes;
  // One entry for each date, episode or season request, in call order, so that a test can compare
  // the whole sequence.
  std::vector<std::string> detailCalls;
  std::vector<std::string> localizedTypes;
  // A null value, the default, makes GetLocalizedData answer ErrNotFound.
  json::Value localizedAnswer;
  std::vector<int64_t> searchYears;
  // Guards searchYears and localizedTypes while calls append to them. Tests read both after the
  // resolution has returned, without the lock.
  std::mutex mu;

  void enter() {
    if (probe) probe->Enter();
  }
  void leave() {
    if (probe) probe->Leave();
  }
};

// Serves two client interfaces, so one object can be handed over as the AniList client even in a
// service that is given no TMDB client.
class fakeTMDB final : public TMDBClient, public AniListClient {
 public:
  // The pointer is borrowed: the fixture owns the Fakes and must outlive each service built on it.
  explicit fakeTMDB(Fakes* f) : f_(f) {}
  Result<std::pair<int64_t, int64_t>> DailyToSeasonEpisode(const Context&, int64_t, const Time& date) override {
    f_->detailCalls.push_back("daily " + date.UTC().Format("2006-01-02"));
    if (!f_->daily) return Unexpected(ErrNotFound);
    return *f_->daily;
  }
  Result<tmdb::MetadataResult> FetchMetadata(const Context&, const tmdb::MetadataInput&) override {
    ++f_->tmdbFetch;
    f_->enter();
    f_->leave();
    // Raised after leave, so a throwing call does not stay counted as running in the probe.
    if (!f_->tmdbFetchThrows.empty()) throw std::runtime_error(f_->tmdbFetchThrows);
    if (f_->tmdbFetchErr) return Unexpected(f_->tmdbFetchErr);
    return f_->fetchAnswer;
  }
  Result<tmdb::FindResult> FindByExternalID(const Context&, const tmdb::FindInput&) override {
    ++f_->tmdbFind;
    return f_->findAnswer;
  }
  Result<tmdb::EpisodeDetails> GetEpisodeDetails(const Context&, int64_t, int64_t s, int64_t e) override {
    f_->detailCalls.push_back(Sprintf("episode S%02dE%02d", s, e));
    if (!f_->episodeDetails) return Unexpected(ErrNotFound);
    return *f_->episodeDetails;
  }
  Result<json::Value> GetLocalizedData(const Context&, const tmdb::LocalizedDataInput& in) override {
    std::lock_guard lock(f_->mu);
    f_->localizedTypes.push_back(in.DataType + ":" + in.Language);
    if (f_->localizedAnswer.is_null()) return Unexpected(ErrNotFound);
    return f_->localizedAnswer;
  }
  Result<tmdb::SeasonDetails> GetSeasonDetails(const Context&, int64_t, int64_t s) override {
    f_->detailCalls.push_back(Sprintf("season %d", s));
    if (!f_->seasonDetails) return Unexpected(ErrNotFound);
    return *f_->seasonDetails;
  }
  Result<tmdb::SearchOutcome> SearchID(const Context&, const tmdb::SearchInput& in) override {
    ++f_->tmdbSearch;
    {
      // The lock ends with this inner block, before enter. Waiting in the probe with the mutex
      // held would keep a second search from getting far enough to overlap.
      std::lock_guard lock(f_->mu);
      f_->searchYears.push_back(in.SearchYear);
    }
    f_->enter();
    f_->leave();
    return f_->searchAnswer;
  }
  Result<tmdb::AniListMetadataResult> FetchAniListMetadata(const Context&, int64_t) override {
    ++f_->anilist;
    return tmdb::AniListMetadataResult{};
  }

 private:
  Fakes* f_;
};

class fakeIMDB final : public IMDBClient, public imdbEpisodeClient {
 public:
  explicit fakeIMDB(Fakes* f) : f_(f) {}
  Result<imdb::Info> GetInfo(const Context&, std::string_view id, std::string_view, bool) override {
    ++f_->imdbInfo;
    f_->enter();
    f_->leave();
    auto it = f_->infoByID.find(metautil::ParseIMDbNumeric(id));
    // An id missing from the map is not an error: the shared infoAnswer stands in, so tests with
    // one title need not fill the map.
    return it != f_->infoByID.end() ? it->second : f_->infoAnswer;
  }
  Result<imdb::SearchResult> Search(const Context&, const imdb::SearchInput&) override {
    ++f_->imdbSearch;
    // Thrown before enter, so no probe entry is left without its leave.
    if (!f_->imdbSearchThrows.empty()) throw std::runtime_error(f_->imdbSearchThrows);
    f_->enter();
    f_->leave();
    return f_->imdbAnswer;
  }
  Result<imdb::EpisodeLookup> GetEpisodeInfo(const Context&, std::string_view, bool) override {
    ++f_->imdbEpisode;
    return f_->episodeAnswer;
  }

 private:
  Fakes* f_;
};

class fakeTVDB final : public TVDBClient {
 public:
  explicit fakeTVDB(Fakes* f) : f_(f) {}
  Result<tvdb::ExternalMatch> GetByExternalID(const Context&, std::string_view, std::string_view, bool) override {
    ++f_->tvdbLookup;
    f_->enter();
    f_->leave();
    return f_->tvdbAnswer;
  }
  Result<tvdb::EpisodeTranslation> GetEpisodeTranslation(const Context&, int64_t, std::string_view) override {
    return tvdb::EpisodeTranslation{};
  }
  Result<tvdb::EpisodesResult> GetEpisodes(const Context&, int64_t, const tvdb::EpisodeQuery&) override {
    // Answers not found whatever a test sets; episodes are served through GetEpisodesWithLanguage.
    return Unexpected(ErrNotFound);
  }
  Result<tvdb::EpisodesResult> GetEpisodesWithLanguage(const Context&, int64_t, const tvdb::EpisodeQuery&,
                                                       std::string_view) override {
    if (!f_->tvdbEpisodes) return Unexpected(ErrNotFound);
    return *f_->tvdbEpisodes;
  }
  Result<tvdb::SeriesMetadata> GetSeriesMetadata(const Context&, int64_t) override { return f_->seriesAnswer; }
  Result<tvdb::SeriesMetadata> GetSeriesMetadataWithLanguage(const Context&, int64_t id, std::string_view) override {
    ++f_->tvdbSeries;
    tvdb::SeriesMetadata s = f_->seriesAnswer;
    // The answer takes the id that was asked for, so a test sets names and dates in seriesAnswer
    // and need not repeat the id there.
    s.TVDBID = id;
    return s;
  }

 private:
  Fakes* f_;
};

class fakeTVmaze final : public TVmazeClient {
 public:
  explicit fakeTVmaze(Fakes* f) : f_(f) {}
  Result<tvmaze::EpisodeData> GetEpisodeByDate(const Context&, int64_t, std::string_view) override {
    return Unexpected(ErrNotFound);
  }
  Result<tvmaze::EpisodeData> GetEpisodeByNumber(const Context&, int64_t, int64_t, int64_t,
                                                 const tvmaze::EpisodeLookupContext&) override {
    return Unexpected(ErrNotFound);
  }
  Result<tvmaze::SearchResult> Search(const Context&, const tvmaze::SearchInput&) override {
    ++f_->tvmazeSearch;
    f_->enter();
    f_->leave();
    return f_->tvmazeAnswer;
  }

 private:
  Fakes* f_;
};

class ExternalIDsTest : public ::testing::Test {
 protected:
  // Each call makes new client objects over the same Fakes and data root, so counts and stored
  // records carry over from one service to the next within a test.
  std::shared_ptr<Service> service(bool withTMDB = true) {
    auto t = std::make_shared<fakeTMDB>(&fakes);
    std::vector<Option> opts = {WithIMDBClient(std::make_shared<fakeIMDB>(&fakes)),
                                WithTVDBClient(std::make_shared<fakeTVDB>(&fakes)),
                                WithTVmazeClient(std::make_shared<fakeTVmaze>(&fakes)), WithAniListClient(t)};
    // Without this option the TMDB answers in Fakes go unused by the service, while the AniList
    // side of the same fake stays connected.
    if (withTMDB) opts.push_back(WithTMDBClient(t));
    return testsupport::NewTestService(root, nullptr, opts, logger);
  }
  // A film release: the path holds a year and no season or episode mark, and no ids are set, so
  // whatever ids come back stem from the test's own setup or from the fakes.
  api::PreparedMetadata movie() {
    api::PreparedMetadata m;
    m.SourcePath = "/media/Some.Movie.2019.1080p.BluRay.x264-GRP.mkv";
    m.Release = ParseReleaseInfo(m.SourcePath);
    return m;
  }
  api::PreparedMetadata show() {
    api::PreparedMetadata m;
    m.SourcePath = "/media/Some.Show.S01E02.1080p.WEB-DL-GRP.mkv";
    m.Release = ParseReleaseInfo(m.SourcePath);
    // The numbers are set by hand to agree with S01E02 in the path, since the parser's result goes
    // into Release and not into these fields.
    m.SeasonInt = 1;
    m.EpisodeInt = 2;
    return m;
  }

  // Owns the repository the service writes to. Reading back through root.repo() shows what was
  // stored, apart from what was returned.
  DataRoot root;
  Fakes fakes;
  std::shared_ptr<metautil::testing::RecordingLogger> logger = std::make_shared<metautil::testing::RecordingLogger>();
};

// The TMDB and IMDb searches of a stage run side by side; the year stages stop at the first
// that names both ids.
TEST_F(ExternalIDsTest, StagedSearchesRunSideBySide) {
  // Sized for the two searches of the first stage. Later stages ask TMDB alone, so the peak of two
  // can come from that stage only.
  OverlapProbe probe(2);
  fakes.probe = &probe;
  // A category but no TMDB id: the search succeeds without naming a film, which keeps the stages
  // going for TMDB.
  fakes.searchAnswer.Category = "MOVIE";
  fakes.imdbAnswer.Candidates = {{133093, " The Matrix ", 1999, "movie", "plot", "", 0.9}};
  auto svc = service();
  // First stage: TMDB finds nothing, IMDb names its id; second stage: only TMDB is asked.
  fakes.imdbAnswer.IMDbID = 133093;
  auto got = svc->ResolveExternalIDs(Context::Background(), movie());
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(probe.peak(), 2) << "the two searches of the first stage overlapped";
  EXPECT_EQ(fakes.imdbSearch.load(), 1);
  EXPECT_EQ(fakes.tmdbSearch.load(), 4);
  // The release year comes first, then one year later, one year earlier, and last 0, a search
  // without a year. TMDB names no id in any of them, so it is asked all four times.
  EXPECT_EQ(fakes.searchYears, (std::vector<int64_t>{2019, 2020, 2018, 0}));
  EXPECT_EQ(got->ExternalIDs.IMDBID, 133093);
  EXPECT_EQ(got->ExternalIDs.SourceIMDB, "imdb_search");
  ASSERT_EQ(got->ExternalIDCandidates.IMDB.size(), 1u);
  // The fake's title had spaces at both ends; candidates are trimmed before they are returned.
  EXPECT_EQ(got->ExternalIDCandidates.IMDB[0].Title, "The Matrix");
}

// A pass's fetches run side by side: TMDB, IMDb, the TVDB lookup and the TVmaze search of a
// TV release all overlap; answers fill the ids with their source labels.
TEST_F(ExternalIDsTest, FetchPassRunsSideBySide) {
  // One place for each of the four calls expected to overlap. The follow-up TVDB series request
  // does not enter the probe, since it can start only once the lookup has given an id.
  OverlapProbe probe(4);
  fakes.probe = &probe;
  fakes.fetchAnswer.Title = "Some Show";
  fakes.fetchAnswer.TMDBType = "Scripted";
  fakes.infoAnswer.IMDbID = "tt0000604";
  fakes.infoAnswer.Title = "Some Show";
  fakes.infoAnswer.Type = "tvSeries";
  fakes.tvdbAnswer = {812, "Some Show"};
  fakes.seriesAnswer.Name = "Some Show";
  fakes.seriesAnswer.FirstAired = "2010-09-01";
  fakes.tvmazeAnswer.SelectedID = 77;
  // Makes one default candidate, whose id and name are then filled in. The id equals SelectedID,
  // which ties the choice to its candidate.
  fakes.tvmazeAnswer.Candidates = {{}};
  fakes.tvmazeAnswer.Candidates[0].ID = 77;
  fakes.tvmazeAnswer.Candidates[0].Name = " Some Show ";
  auto svc = service();
  api::PreparedMetadata m = show();
  // With both ids given there is nothing to search for, so the pass goes straight to fetching; the
  // TVDB and TVmaze ids are still unknown and have to be looked up.
  m.ExternalIDOverrides.TMDBID = 1399;
  m.ExternalIDOverrides.IMDBID = 604;
  auto got = svc->ResolveExternalIDs(Context::Background(), m);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(probe.peak(), 4);
  EXPECT_EQ(fakes.tmdbSearch.load() + fakes.imdbSearch.load(), 0) << "overridden ids are not searched";
  EXPECT_EQ(got->ExternalIDs.SourceTMDB, "override");
  EXPECT_EQ(got->ExternalIDs.TVDBID, 812);
  EXPECT_EQ(got->ExternalIDs.SourceTVDB, "tvdb");
  EXPECT_EQ(got->ExternalIDs.TVmazeID, 77);
  EXPECT_EQ(got->ExternalIDs.SourceTVmaze, "tvmaze");
  ASSERT_TRUE(got->ExternalMetadata.TVDB);
  // Taken from the first-aired date: 2010-09-01 gives 2010.
  EXPECT_EQ(got->ExternalMetadata.TVDB->Year, 2010);
  ASSERT_TRUE(got->ExternalMetadata.TVmaze);
  EXPECT_EQ(got->ExternalMetadata.TVmaze->Name, "Some Show");
  EXPECT_EQ(got->ExternalIDs.Category, "TV");

  auto stored = root.repo()->GetExternalIDs(Context::Background(), m.SourcePath);
  ASSERT_TRUE(stored) << stored.error().Message();
  EXPECT_EQ(stored->TVDBID, 812);
  auto records = root.repo()->GetExternalMetadata(Context::Background(), m.SourcePath);
  ASSERT_TRUE(records) << records.error().Message();
  ASSERT_TRUE(records->TMDB);
  // The fake's answer sets no id, so 1399 in the stored record is the id that was asked for.
  EXPECT_EQ(records->TMDB->TMDBID, 1399);
}

// Where seeded ids come from, in order of precedence, and what the overrides block.
TEST_F(ExternalIDsTest, SeedingOrderAndOverrides) {
  struct Case {
    const char* name;
    // Changes a fresh film release before it is resolved; the fields after it are the ids and
    // source labels expected back, with 0 and an empty label for none.
    std::function<void(api::PreparedMetadata&)> setup;
    int64_t tmdb, imdb, tvmaze;
    const char *tmdbSource, *imdbSource, *tvmazeSource;
  };
  auto tracker = [](int64_t tmdb, int64_t imdb) {
    api::TrackerMetadata t;
    t.TMDBID = tmdb;
    t.IMDBID = imdb;
    return t;
  };
  const std::vector<Case> cases = {
      {"tracker beats report",
       [&](api::PreparedMetadata& m) {
         // Sources are weighed for each id by itself. The first tracker has no ids and is passed
         // over, the second gives TMDB 603 ahead of the report's 604, and since no tracker has an
         // IMDb id the report's 133093 is used.
         m.TrackerData = {tracker(0, 0), tracker(603, 0)};
         m.DarodIrarTMDBID = 604;
         m.DarodIrarIMDBID = 133093;
       },
       603, 133093, 0, "tracker", "darodirar", ""},
      {"cleared override blocks sources",
       [&](api::PreparedMetadata& m) {
         m.TrackerData = {tracker(603, 133093)};
         // A zero override is a value, not an absence: it empties the id, keeps the tracker's
         // 133093 out and leaves its own label, override_clear.
         m.ExternalIDOverrides.IMDBID = 0;
         m.ExternalIDOverrides.TVmazeID = 0;
         // The scene id still comes through beside the zero TVmaze override: the case expects 55
         // with the label scene.
         m.SceneTVmazeID = 55;
         m.ExternalIDs.TVmazeID = 0;
       },
       603, 0, 55, "tracker", "override_clear", "scene"},
      {"arr source label",
       [&](api::PreparedMetadata& m) {
         m.ArrTMDBID = 11;
         // The label is this text trimmed, so the spaces must not show up in the source of the id.
         m.ArrSource = " radarr ";
       },
       11, 0, 0, "radarr", "", ""},
      {"tracker ids skipped without a source lookup",
       [&](api::PreparedMetadata& m) {
         // With this option the tracker's 603 is ignored although it is present, and the report's
         // 604 takes its place.
         m.Options.SkipAutoTorrent = true;
         m.TrackerData = {tracker(603, 0)};
         m.DarodIrarTMDBID = 604;
       },
       604, 0, 0, "darodirar", "", ""},
  };
  for (const auto& c : cases) {
    fakes.searchAnswer = {};
    // The cases share one data root and one path, so what an earlier case stored must not seed a
    // later one: the third expects TVmaze 0 right after the second ended with 55.
    auto svc = service();
    api::PreparedMetadata m = movie();
    c.setup(m);
    auto got = svc->ResolveExternalIDs(Context::Background(), m);
    ASSERT_TRUE(got) << c.name << ": " << got.error().Message();
    EXPECT_EQ(got->ExternalIDs.TMDBID, c.tmdb) << c.name;
    EXPECT_EQ(got->ExternalIDs.IMDBID, c.imdb) << c.name;
    EXPECT_EQ(got->ExternalIDs.TVmazeID, c.tvmaze) << c.name;
    EXPECT_EQ(got->ExternalIDs.SourceTMDB, c.tmdbSource) << c.name;
    EXPECT_EQ(got->ExternalIDs.SourceIMDB, c.imdbSource) << c.name;
    EXPECT_EQ(got->ExternalIDs.SourceTVmaze, c.tvmazeSource) << c.name;
  }
}

// Without a TMDB key no TMDB client is made; the lookup says the key is missing, and says nothing
// of it once a client is there.
TEST_F(ExternalIDsTest, AMissingTMDBKeyIsSaid) {
  // Guards the premise: the test means nothing if the default configuration already holds a key.
  ASSERT_TRUE(strings::TrimSpace(root.cfg().MainSettings.TMDBAPI).empty());
  auto without = service(false)->ResolveExternalIDs(Context::Background(), movie());
  ASSERT_TRUE(without) << without.error().Message();
  // Exactly one, so a warning repeated by later stages or passes would fail here too.
  EXPECT_EQ(std::count(without->LookupWarnings.begin(), without->LookupWarnings.end(),
                       std::string(tmdb::kMissingKeyWarning)),
            1)
      << strings::Join(without->LookupWarnings, "; ");
  auto with = service()->ResolveExternalIDs(Context::Background(), movie());
  ASSERT_TRUE(with) << with.error().Message();
  EXPECT_EQ(std::count(with->LookupWarnings.begin(), with->LookupWarnings.end(), std::string(tmdb::kMissingKeyWarning)),
            0);
}

// Stored ids are reused only when stored for exactly this path: letter case counts.
TEST_F(ExternalIDsTest, StoredIDsBelongToTheirExactPath) {
  // No TMDB client, so the id can come from the stored data alone, and the 0 expected further down
  // cannot be hidden by a search.
  auto svc = service(false);
  api::PreparedMetadata m = movie();
  // Marks the ids already on the release as usable; the path comparison then decides whether they
  // are taken, label included.
  m.StoredDataFresh = true;
  m.ExternalIDs.SourcePath = m.SourcePath;
  m.ExternalIDs.TMDBID = 603;
  m.ExternalIDs.SourceTMDB = "tmdb_search";
  auto same = svc->ResolveExternalIDs(Context::Background(), m);
  ASSERT_TRUE(same);
  EXPECT_EQ(same->ExternalIDs.TMDBID, 603);
  EXPECT_EQ(same->ExternalIDs.SourceTMDB, "tmdb_search");

  // Differs from the release's own path in the case of the first folder only, which is enough for
  // 603 to be dropped.
  m.ExternalIDs.SourcePath = "/MEDIA/Some.Movie.2019.1080p.BluRay.x264-GRP.mkv";
  auto other = svc->ResolveExternalIDs(Context::Background(), m);
  ASSERT_TRUE(other);
  EXPECT_EQ(other->ExternalIDs.TMDBID, 0);
}

// An IMDb episode id becomes its series' id, and the second pass fetches the series.
TEST_F(ExternalIDsTest, EpisodeIDBecomesTheSeries) {
  imdb::Info episode;
  episode.IMDbID = "tt0000604";
  episode.Title = "Pilot";
  episode.Type = "tvEpisode";
  imdb::Info series;
  series.IMDbID = "tt0000700";
  series.Title = "Some Show";
  series.Type = "tvSeries";
  fakes.infoByID = {{604, episode}, {700, series}};
  // The link from 604 to its parent: the episode lookup names tt0000700, which replaces the id
  // that was first fetched.
  fakes.episodeAnswer.Series.SeriesID = "tt0000700";
  auto svc = service(false);
  api::PreparedMetadata m = show();
  m.ExternalIDOverrides.IMDBID = 604;
  auto got = svc->ResolveExternalIDs(Context::Background(), m);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->ExternalIDs.IMDBID, 700);
  // The label changes with the id: even an id given by the user is replaced when it turns out to
  // be an episode.
  EXPECT_EQ(got->ExternalIDs.SourceIMDB, "imdb_episode_parent");
  ASSERT_TRUE(got->ExternalMetadata.IMDB);
  EXPECT_EQ(got->ExternalMetadata.IMDB->Title, "Some Show");
  // One fetch for the episode in the first pass and one for the series in the second.
  EXPECT_EQ(fakes.imdbInfo.load(), 2);
}

// A film loses a TVDB id even when the user gave it; a failing fetch is a warning, never a
// failure of the step.
TEST_F(ExternalIDsTest, MovieDropsTVDBAndFailuresWarn) {
  fakes.tmdbFetchErr = errors::New("tmdb: status 500");
  auto svc = service();
  api::PreparedMetadata m = movie();
  // The path reads as a film, so this id is dropped in spite of being an override, and no TVDB
  // record is made.
  m.ExternalIDOverrides.TVDBID = 812;
  m.ExternalIDOverrides.TMDBID = 603;
  auto got = svc->ResolveExternalIDs(Context::Background(), m);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->ExternalIDs.TVDBID, 0);
  EXPECT_FALSE(got->ExternalMetadata.TVDB);
  EXPECT_FALSE(got->ExternalMetadata.TMDB);
  EXPECT_EQ(fakes.tmdbFetch.load(), 2) << "tried in both passes";
  // The provider's error text follows the step's own prefix unchanged, so the log tells which
  // service failed and why.
  EXPECT_TRUE(logger->Has(api::LogLevel::kWarn, "metadata: tmdb metadata lookup failed: tmdb: status 500"));
}

// A fetch that fails keeps the record the release already held for the same id, and stores it;
// a record of another id is not kept.
TEST_F(ExternalIDsTest, AFailedFetchKeepsTheRecordHeldForTheSameID) {
  fakes.tmdbFetchErr = errors::New("tmdb: status 500");
  auto svc = service();
  api::PreparedMetadata m = movie();
  m.ExternalIDOverrides.TMDBID = 603;
  // The held record is tied to the release's own path, as a record from an earlier run would be.
  m.ExternalMetadata.SourcePath = m.SourcePath;
  m.ExternalMetadata.TMDB = api::TMDBMetadata{};
  m.ExternalMetadata.TMDB->TMDBID = 603;
  m.ExternalMetadata.TMDB->Title = "Held Title";
  auto got = svc->ResolveExternalIDs(Context::Background(), m);
  ASSERT_TRUE(got) << got.error().Message();
  ASSERT_TRUE(got->ExternalMetadata.TMDB);
  EXPECT_EQ(got->ExternalMetadata.TMDB->Title, "Held Title");
  auto stored = root.repo()->GetExternalMetadata(Context::Background(), m.SourcePath);
  ASSERT_TRUE(stored) << stored.error().Message();
  ASSERT_TRUE(stored->TMDB);
  EXPECT_EQ(stored->TMDB->Title, "Held Title");

  // The release still carries the record of 603, and the repository now holds it as well. Neither
  // may be passed off as the record of 604 when that fetch fails.
  m.ExternalIDOverrides.TMDBID = 604;
  auto other = svc->ResolveExternalIDs(Context::Background(), m);
  ASSERT_TRUE(other) << other.error().Message();
  EXPECT_FALSE(other->ExternalMetadata.TMDB);
}

// A provider whose call raises an exception has failed as one that answers an error has: it is
// warned of in its own words and the resolution goes on with the others' answers.
TEST_F(ExternalIDsTest, AProviderThatThrowsFailsAlone) {
  fakes.tmdbFetchThrows = "tmdb reply of an unknown shape";
  fakes.imdbSearchThrows = "imdb page of an unknown shape";
  fakes.searchAnswer.TMDBID = 603;
  fakes.searchAnswer.Category = "MOVIE";
  fakes.infoAnswer.Title = "The Matrix";
  auto svc = service();
  auto got = svc->ResolveExternalIDs(Context::Background(), movie());
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->ExternalIDs.TMDBID, 603) << "the TMDB search beside the throwing IMDb search still answered";
  EXPECT_FALSE(got->ExternalMetadata.TMDB);
  // The words "worker panicked" tell an exception from an error that was returned; the exception's
  // own text follows them.
  EXPECT_TRUE(logger->Has(api::LogLevel::kWarn,
                          "metadata: tmdb metadata lookup failed: worker panicked: tmdb reply of an unknown shape"));
  // Names the stage that failed by its year, here the release year of the first search.
  EXPECT_TRUE(logger->Has(api::LogLevel::kWarn,
                          "metadata: imdb search failed (year=2019): worker panicked: imdb page of an unknown shape"));
}

// A tracker that wants Brazilian-Portuguese texts gets them stored with the TMDB record; others
// make no such request.
TEST_F(ExternalIDsTest, PortugueseTextsForTheTrackersThatNeedThem) {
  fakes.fetchAnswer.Title = "The Matrix";
  fakes.localizedAnswer = json::Value::parse(R"({"title":"Matrix","overview":"Um hacker."})");
  auto svc = service();
  api::PreparedMetadata m = movie();
  m.ExternalIDOverrides.TMDBID = 603;
  m.Trackers = {"BLU"};
  ASSERT_TRUE(svc->ResolveExternalIDs(Context::Background(), m));
  EXPECT_TRUE(fakes.localizedTypes.empty());
  // The same release again, now with a tracker that needs the texts. Its stored record has none
  // yet, so this run has to request them.
  m.Trackers = {"BLU", "BT"};
  auto got = svc->ResolveExternalIDs(Context::Background(), m);
  ASSERT_TRUE(got) << got.error().Message();
  // A single entry: the texts are requested once in the whole resolution, for the main title data.
  EXPECT_EQ(fakes.localizedTypes, std::vector<std::string>{"main:pt-BR"});
  ASSERT_TRUE(got->ExternalMetadata.TMDB);
  EXPECT_EQ(got->ExternalMetadata.TMDB->Localized.at("pt-BR").Title, "Matrix");
  auto stored = root.repo()->GetExternalMetadata(Context::Background(), m.SourcePath);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->TMDB->Localized.at("pt-BR").Overview, "Um hacker.");
}

// A daily show: TMDB maps the date, and the episode details of those numbers give the texts.
TEST_F(ExternalIDsTest, DailyEpisodeFromTheDate) {
  fakes.daily = std::pair<int64_t, int64_t>{2, 45};
  fakes.episodeDetails = tmdb::EpisodeDetails{};
  fakes.episodeDetails->Name = " The Night ";
  fakes.episodeDetails->Overview = "What happened.";
  fakes.episodeDetails->AirDate = "2021-03-04";
  auto svc = service();
  api::PreparedMetadata m;
  m.SourcePath = "/tv/Talk.Show.2021.03.04.720p.WEB-GRP.mkv";
  // No season or episode number is given, so both must come from this date by way of the TMDB id
  // below.
  m.DailyEpisodeDate = "2021-03-04";
  m.ExternalIDOverrides.TMDBID = 77;
  auto got = svc->ResolveExternalIDs(Context::Background(), m);
  ASSERT_TRUE(got) << got.error().Message();
  // The pair 2 and 45 is written with a letter and two digits, giving S02 and E45.
  EXPECT_EQ(got->SeasonStr, "S02");
  EXPECT_EQ(got->EpisodeStr, "E45");
  EXPECT_TRUE(got->TMDBDateMatch);
  EXPECT_EQ(got->EpisodeTitle, "The Night");
  EXPECT_EQ(got->EpisodeOverview, "What happened.");
  EXPECT_EQ(got->EpisodeYear, 2021);
  EXPECT_EQ(got->ExternalIDs.Category, "TV");
  // The order matters: the date must be mapped first, because the details request is made with the
  // numbers it returns.
  EXPECT_EQ(fakes.detailCalls, (std::vector<std::string>{"daily 2021-03-04", "episode S02E45"}));
}

// A season pack: TVDB gives the schedule, episode list and alias name but no episode; the
// season's details give the texts. An English TVDB name that is generic ends empty.
TEST_F(ExternalIDsTest, SeasonPackAndTVDBEpisodes) {
  tvdb::EpisodesResult eps;
  // The series answer itself is left empty, so the name, the year 2005 and the year's source label
  // can come from this alias alone.
  eps.SeriesAlias = "Some Show (2005)";
  eps.Data.AirsDays = {"Monday"};
  eps.Data.AirsTime = " 21:00 ";
  // One episode, season 2 number 1, with a generic name but a usable overview and air date. The
  // pack must ignore it and the single episode must match it.
  eps.Data.Episodes = {{11, 2, 1, 0, "", "Episode 7", "ov", 2006, "2006-01-02", ""}};
  fakes.tvdbEpisodes = eps;
  fakes.seasonDetails = tmdb::SeasonDetails{};
  fakes.seasonDetails->Name = "Season 2";
  fakes.seasonDetails->Overview = "The second season.";
  auto svc = service();
  api::PreparedMetadata pack = show();
  pack.TVPack = true;
  pack.SeasonInt = 2;
  // Clears the episode that show() had set; a pack stands for the season as a whole.
  pack.EpisodeInt = 0;
  pack.ExternalIDOverrides.TMDBID = 1;
  pack.ExternalIDOverrides.TVDBID = 812;
  auto got = svc->ResolveExternalIDs(Context::Background(), pack);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->TVDBAirsDays, std::vector<std::string>{"Monday"});
  EXPECT_EQ(got->TVDBAirsTime, "21:00");
  ASSERT_TRUE(got->ExternalMetadata.TVDB);
  EXPECT_EQ(got->ExternalMetadata.TVDB->Name, "Some Show");
  EXPECT_EQ(got->ExternalMetadata.TVDB->Year, 2005);
  EXPECT_EQ(got->ExternalMetadata.TVDB->YearSource, "extended_alias");
  EXPECT_EQ(got->ExternalMetadata.TVDB->Episodes.size(), 1u);
  EXPECT_EQ(got->EpisodeTitle, "Season 2");
  EXPECT_EQ(got->EpisodeOverview, "The second season.");
  EXPECT_TRUE(got->TVDBAiredDate.empty()) << "a pack matches no episode";

  // Takes the season texts away, so the single episode below cannot borrow them.
  fakes.seasonDetails.reset();
  fakes.episodeDetails = tmdb::EpisodeDetails{};
  // Only the name is set. The title can then be traced to TMDB and the overview "ov" to TVDB,
  // which shows that each text is chosen by itself.
  fakes.episodeDetails->Name = "A Real Name";
  api::PreparedMetadata single = show();
  single.SeasonInt = 2;
  single.EpisodeInt = 1;
  single.ExternalIDOverrides.TMDBID = 1;
  single.ExternalIDOverrides.TVDBID = 812;
  auto one = svc->ResolveExternalIDs(Context::Background(), single);
  ASSERT_TRUE(one) << one.error().Message();
  EXPECT_EQ(one->TVDBAiredDate, "2006-01-02");
  EXPECT_EQ(one->EpisodeYear, 2006);
  EXPECT_EQ(one->EpisodeOverview, "ov");
  EXPECT_EQ(one->EpisodeTitle, "A Real Name") << "a generic TVDB name is not taken for an unknown language";
}

TEST(TVRulesTest, TextsAndEpisodes) {
  for (const char* english : {"EN", "en_US", "English", "eng"}) EXPECT_TRUE(isEnglishLanguage(english)) << english;
  // A region may follow the two-letter code but not the three-letter one, and an empty language
  // does not count as English.
  for (const char* other : {"eng-US", "fr", ""}) EXPECT_FALSE(isEnglishLanguage(other)) << other;
  // Placeholders become empty: a number in words or digits, with or without a hash sign, TBD, and
  // plain blanks.
  for (const char* generic : {"Episode Twelve", "episode #3", "TBD", " "}) EXPECT_EQ(sanitizeEpisodeTitle(generic), "");
  // A real title after the number keeps the whole text, number included.
  EXPECT_EQ(sanitizeEpisodeTitle("Episode 3: The Return"), "Episode 3: The Return");
  // The key ignores letter case and punctuation, so a text made of punctuation alone has an empty
  // key.
  EXPECT_EQ(titleIdentityKey("Some Show (US)"), titleIdentityKey("some show us"));
  EXPECT_EQ(titleIdentityKey("!!"), "");
  auto alias = parseTVDBAliasNameYear("Some Show (2005)");
  EXPECT_EQ(alias.Name, "Some Show");
  EXPECT_EQ(alias.Year, 2005);
  // A bare year has no name before it, so it is not split.
  EXPECT_FALSE(parseTVDBAliasNameYear("2005").Found);

  // Two seasons of twelve episodes, so running numbers go from 1 to 24 and the ids spell out where
  // each entry sits.
  std::vector<api::IMDBEpisode> list;
  for (int64_t s = 1; s <= 2; ++s) {
    for (int64_t e = 1; e <= 12; ++e) {
      api::IMDBEpisode ep;
      ep.Season = s;
      ep.EpisodeText = std::to_string(e);
      ep.ID = Sprintf("s%de%d", s, e);
      list.push_back(ep);
    }
  }
  // With season 0 the number counts through the seasons: 13 less the 12 of season one is the first
  // of season two.
  EXPECT_EQ(findIMDBEpisode(list, 0, 13, "")->ID, "s2e1");
  // One past the 24 episodes in the list, so nothing is found.
  EXPECT_FALSE(findIMDBEpisode(list, 0, 25, ""));
  // Index 5 is the sixth episode of season one, far from the season 2 episode 3 asked for next, so
  // the numbers cannot give the same hit.
  list[5].ReleaseDate = {2020, 1, 2};
  EXPECT_EQ(findIMDBEpisode(list, 2, 3, "2020-01-02")->ID, "s1e6") << "a date hit wins";

  api::PreparedMetadata m;
  m.Release.Title = "Some Show";
  EXPECT_TRUE(episodeTitleMatchesSeriesTitle("SOME-SHOW", {}, m));
  // The texts are equal apart from case, so the refusal comes from the key's length of three.
  m.Release.Title = "Abc";
  EXPECT_FALSE(episodeTitleMatchesSeriesTitle("abc", {}, m)) << "keys under six bytes never match";
}

TEST(SearchInputsTest, TitlesAndYears) {
  struct Case {
    const char* text;
    const char* title;
    int64_t year;
  };
  // Dots become spaces and the year is taken out while later words stay. A leading year goes
  // together with its dash, brackets after the title are cut off, and a text of dots alone gives
  // an empty title and year 0.
  for (const auto& c : std::vector<Case>{{"Show.Name.2019.1080p.WEB", "Show Name 1080p WEB", 2019},
                                         {"2019 - Title", "Title", 2019},
                                         {"Title (2008) [Remux]", "Title", 2008},
                                         {".", "", 0}}) {
    auto [title, year] = deriveSearchTitleYear(c.text);
    EXPECT_EQ(title, c.title) << c.text;
    EXPECT_EQ(year, c.year) << c.text;
  }
  api::PreparedMetadata m;
  m.SourcePath = "/x/Film.2019.mkv";
  m.Release.Year = 2019;
  // The arr year wins over the year parsed from the release.
  m.ArrYear = 2018;
  EXPECT_EQ(resolveSearchYear(m), 2018);
  // A daily date gives year 0, meaning no year, although the arr and release years are still set.
  m.DailyEpisodeDate = "2024-03-05";
  EXPECT_EQ(resolveSearchYear(m), 0);
  m.ReleaseNameOverrides.ManualYear = 0;
  EXPECT_EQ(resolveSearchYear(m), 0);
}

TEST(CategoryTest, TVDetectionAndPreference) {
  struct Case {
    const char* path;
    bool tv;
  };
  // Only the path is set, so the verdict rests on its text. A Series folder is enough even with
  // backslashes and a film-like name, while a bare number after a group tag counts as TV only
  // under the SubsPlease folder.
  for (const auto& c : std::vector<Case>{{"D:\\Media\\Series\\Some.Film.2019.1080p", true},
                                         {"/m/Show.1x02.mkv", true},
                                         {"/m/Show.2021.03.04.mkv", true},
                                         {"/m/Show.S01.mkv", true},
                                         {"/m/[Group] Show - 05 (1080p).mkv", false},
                                         {"/m/SubsPlease/[Group] Show - 05 (1080p).mkv", true},
                                         {"/m/Some.Film.2019.mkv", false}}) {
    api::PreparedMetadata m;
    m.SourcePath = c.path;
    EXPECT_EQ(isLikelyTV(m), c.tv) << c.path;
  }
  api::PreparedMetadata m;
  m.Release.Category = "TV";
  // The report outranks the category parsed from the release, and letter case does not matter.
  m.DarodIrarCategory = "movie";
  EXPECT_EQ(resolveCategoryPreference(m), "MOVIE");
  EXPECT_FALSE(shouldUseTVDBForCategory(m, {}));
  // The user's override outranks both and settles the preference as TV, but the report's movie is
  // still present, and that alone keeps TVDB off.
  m.ReleaseNameOverrides.Category = "tv";
  EXPECT_EQ(resolveCategoryPreference(m), "TV");
  EXPECT_FALSE(shouldUseTVDBForCategory(m, {})) << "MOVIE anywhere outweighs TV";
}

}  // namespace
}  // namespace pomex::metadata
