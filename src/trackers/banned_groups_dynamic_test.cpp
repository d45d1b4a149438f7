/*
 * Exercises the refresh of per-tracker banned-group lists at three levels. Some tests call
 * refreshDynamic with a scripted fetch function, so they can watch which trackers are fetched,
 * what is logged and what ends up in a temporary cache folder. Others run the real fetch functions
 * against a local fake HTTP server, and the rest feed literals straight to the decoding, naming,
 * endpoint and pattern helpers. Cache age is read from file modification times, so the tests
 * backdate files instead of waiting. That has to be done after the last write to a file, because
 * writing makes it new again.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>

#include "endpoints/endpoints.h"
#include "testing/fake_server.h"
#include "testing/temp_dir.h"
#include "trackers/banned_groups.h"
#include "trackers/banned_groups_internal.h"

namespace pomex::trackers {
namespace banned_groups_dynamic_test {

namespace fs = std::filesystem;
using pomex::testing::FakeResponse;
using pomex::testing::FakeServer;
using pomex::testing::RecordedRequest;

// Keeps log lines in memory so a test can compare them exactly. Every level other than kWarn is
// recorded with the prefix DEBUG, so an expected "DEBUG" line proves only that the message was not
// a warning.
class LinesLogger final : public api::Logger {
 public:
  // Accepts every level, because most of the lines checked here are below warning and would be
  // lost if the logger reported them as disabled.
  bool Enabled(api::LogLevel) const override { return true; }
  void Log(api::LogLevel level, std::string_view message) override {
    std::lock_guard lock(mu_);
    lines_.push_back(std::string(level == api::LogLevel::kWarn ? "WARN " : "DEBUG ") + std::string(message));
  }
  std::vector<std::string> Lines() {
    std::lock_guard lock(mu_);
    // Returns a copy made under the lock, so the caller can go on reading it while more lines are
    // logged.
    return lines_;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> lines_;
};

// Builds a configuration with a single tracker entry. The map key, address and API key are stored
// exactly as given, which lets callers pass padded or differently cased values to test the
// trimming and matching done later.
config::Config settingsFor(const std::string& tracker, const std::string& url, const std::string& key) {
  config::Config cfg;
  config::TrackerConfig tc;
  tc.URL = url;
  tc.APIKey = key;
  cfg.Trackers.Trackers[tracker] = tc;
  return cfg;
}

// Backdates a file by setting its access and modification times to whole seconds before now. The
// file must already exist, since utimensat fails on a missing path. ASSERT_EQ returns only from
// this helper: the calling test is marked as failed but carries on.
void setModifiedAgo(const std::string& path, std::chrono::seconds ago) {
  const auto when = std::chrono::system_clock::now() - ago;
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count();
  struct timespec times[2] = {{secs, 0}, {secs, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Builds one reply of the paged API. Both arguments are pasted in unescaped, so data must be valid
// JSON and cursor must not contain quotes. For example, page("[]", "c1") gives {"data": [],
// "meta": {"next_cursor": "c1"}}; an empty cursor gives an empty meta object, which marks the last
// page.
std::string page(const std::string& data, const std::string& cursor) {
  std::string meta = cursor.empty() ? "{}" : R"({"next_cursor": ")" + cursor + R"("})";
  return R"({"data": )" + data + R"(, "meta": )" + meta + "}";
}

TEST(DynamicBannedGroups, RefreshPicksThePublishingTrackersOnce) {
  testing::TempDir dir;
  FileBannedGroupChecker checker((dir.Path() / "banned").string());
  std::vector<std::string> fetched;
  auto fetch = [&](const Context&, std::string_view id, const config::Config&) -> Result<dynamicBannedGroups> {
    fetched.emplace_back(id);
    // "Bad" and "bad" differ only in case, yet the log line below expects groups=3: it counts the
    // names as fetched, before any merging.
    return dynamicBannedGroups{{"Bad", "bad", "Worse"}, {}};
  };
  LinesLogger logger;
  // Four ids lead to one fetch: " aither " is trimmed and upper-cased into a duplicate of AITHER,
  // BLU has no dynamic list, and the empty id is dropped.
  ASSERT_TRUE(refreshDynamic(checker, Context::Background(), {}, {"AITHER", " aither ", "BLU", ""}, &logger, fetch));
  EXPECT_EQ(fetched, std::vector<std::string>{"AITHER"});
  EXPECT_EQ(logger.Lines(),
            std::vector<std::string>{"DEBUG trackers: banned groups cache refreshed tracker=AITHER groups=3"});
  // The fetched spelling is "Worse", so this lookup also shows that matching ignores case.
  EXPECT_TRUE(checker.IsBanned("AITHER", "worse").value());
  EXPECT_EQ(uniqueBannedGroupTrackers({" lst", "LST", "", "spd"}), (std::vector<std::string>{"LST", "SPD"}));
  for (const char* id : {"AITHER", " lst ", "lume", "SPD"}) EXPECT_TRUE(usesDynamicBannedGroups(id)) << id;
  EXPECT_FALSE(usesDynamicBannedGroups("BLU"));
}

TEST(DynamicBannedGroups, FreshFilesAreNotFetchedAgain) {
  testing::TempDir dir;
  FileBannedGroupChecker checker((dir.Path() / "banned").string());
  int fetches = 0;
  auto fetch = [&](const Context&, std::string_view, const config::Config&) -> Result<dynamicBannedGroups> {
    ++fetches;
    return dynamicBannedGroups{{"fetched"}, {}};
  };
  const std::string path = checker.cachePath("LST");
  dir.WriteFile("banned/LST_banned_groups.json", R"({"banned_groups": "old"})");
  EXPECT_TRUE(checker.IsBanned("LST", "old").value());  // now loaded

  setModifiedAgo(path, std::chrono::hours(23));
  // Changes the file behind the checker's back while the old set is still held in memory. Only a
  // dropped in-memory set can make "edited" visible later.
  dir.WriteFile("banned/LST_banned_groups.json", R"({"banned_groups": "edited"})");
  // The rewrite moved the modification time to now, so the file is aged again. 23 hours is still
  // within the maximum age, while the 25 hours used further down is past it.
  setModifiedAgo(path, std::chrono::hours(23));
  LinesLogger logger;
  ASSERT_TRUE(refreshDynamic(checker, Context::Background(), {}, {"LST"}, &logger, fetch));
  EXPECT_EQ(fetches, 0);
  EXPECT_EQ(logger.Lines(),
            std::vector<std::string>{"DEBUG trackers: banned groups refresh skipped tracker=LST decision=cache_fresh"});
  EXPECT_TRUE(checker.IsBanned("LST", "edited").value());  // the loaded set was invalidated

  setModifiedAgo(path, std::chrono::hours(25));
  // The file is now stale, so the fetched list replaces it on disk and in memory, and "edited" is
  // no longer banned. The null logger shows that logging is optional.
  ASSERT_TRUE(refreshDynamic(checker, Context::Background(), {}, {"LST"}, nullptr, fetch));
  EXPECT_EQ(fetches, 1);
  EXPECT_TRUE(checker.IsBanned("LST", "fetched").value());
  EXPECT_FALSE(checker.IsBanned("LST", "edited").value());
  // The refresh has just rewritten the file, which makes it fresh again. A missing file counts as
  // not fresh, so a tracker without a cache is fetched on its first refresh.
  EXPECT_TRUE(bannedGroupsCacheFresh(path, kBannedGroupsCacheMaxAge));
  EXPECT_FALSE(bannedGroupsCacheFresh(path + ".missing", kBannedGroupsCacheMaxAge));
}

TEST(DynamicBannedGroups, FailuresKeepTheOldFileAndCancellationStops) {
  testing::TempDir dir;
  FileBannedGroupChecker checker((dir.Path() / "banned").string());
  dir.WriteFile("banned/AITHER_banned_groups.json", R"({"banned_groups": "kept"})");
  // At 48 hours the file is stale, so the fetch really runs and its failure is what leaves the old
  // content in place.
  setModifiedAgo(checker.cachePath("AITHER"), std::chrono::hours(48));
  // Fails in two ways. LST wraps the skip sentinel, which the refresh logs quietly as missing
  // configuration; AITHER returns an ordinary error, which becomes a warning with
  // decision=cache_fallback.
  auto failing = [](const Context&, std::string_view id, const config::Config&) -> Result<dynamicBannedGroups> {
    if (id == "LST") return Unexpected(Errorf("fetch banned groups LST: %w", ErrBannedGroupsRefreshSkipped));
    return Unexpected(
        errors::New("fetch banned groups AITHER: Get \"https://x/?api_token=0123456789abcdef0123456789abcdef\""));
  };
  LinesLogger logger;
  // Fetch failures are logged per tracker and do not fail the refresh as a whole. LST is still
  // handled after AITHER has failed.
  ASSERT_TRUE(refreshDynamic(checker, Context::Background(), {}, {"AITHER", "LST"}, &logger, failing));
  auto lines = logger.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(
      lines[0].starts_with("WARN trackers: banned groups refresh failed tracker=AITHER decision=cache_fallback "
                           "err=fetch banned groups AITHER"))
      << lines[0];
  // The error text carries a token in its URL query. The token must be removed before the message
  // reaches the log.
  EXPECT_EQ(lines[0].find("0123456789abcdef0123456789abcdef"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[1], "DEBUG trackers: banned groups refresh skipped tracker=LST decision=missing_config");
  EXPECT_EQ(dir.ReadFile("banned/AITHER_banned_groups.json"), R"({"banned_groups": "kept"})");

  auto [ctx, cancel] = WithCancel(Context::Background());
  cancel();
  // Unlike a failed fetch, cancellation is returned to the caller as an error.
  auto st = refreshDynamic(checker, ctx, {}, {"AITHER"}, nullptr, failing);
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().Message(), "trackers: refresh banned groups canceled: context canceled");
  // Refreshing nothing, or for trackers without lists, never looks at the context.
  EXPECT_TRUE(refreshDynamic(checker, ctx, {}, {"BLU"}, nullptr, failing).has_value());

  // A cache folder that cannot be made stops the refresh.
  dir.WriteFile("blocked", "a file");
  // "blocked" is a regular file, so no directory can be created beneath it. The fetch succeeds and
  // the write fails, and that error is returned instead of being logged and passed over.
  FileBannedGroupChecker blocked((dir.Path() / "blocked" / "banned").string());
  auto ok = [](const Context&, std::string_view, const config::Config&) -> Result<dynamicBannedGroups> {
    return dynamicBannedGroups{{"x"}, {}};
  };
  auto written = refreshDynamic(blocked, Context::Background(), {}, {"SPD"}, nullptr, ok);
  ASSERT_FALSE(written.has_value());
  EXPECT_TRUE(written.error().Message().starts_with(
      "trackers: write banned groups cache SPD: create banned groups cache dir: "))
      << written.error().Message();
}

TEST(DynamicBannedGroups, PagedSiteAPI) {
  FakeServer server;
  std::atomic<int> calls{0};
  // Serves three linked pages chosen by the cursor in the query. Together they cover the item
  // shapes: plain string, padded name, no name at all, alternative field, and nested attributes.
  server.Handle("GET", "/api/blacklists/releasegroups", [&](const RecordedRequest& r) {
    ++calls;
    const std::string cursor = r.QueryValue("cursor");
    if (cursor.empty()) return FakeResponse::JSON(page(R"(["One", {"name": " Two "}, {"id": 3}])", "c1"));
    // The next cursor is sent as " c2 " with spaces; the third request must carry it trimmed.
    if (cursor == "c1")
      return FakeResponse::JSON(page(R"([{"releaseGroup": "Three"}, {"attributes": {"name": "Four"}}])", " c2 "));
    // A name that is present but null ends the search for a name, so "Hidden" is not picked up
    // from group. The second item has no name field and does fall back to group.
    return FakeResponse::JSON(page(R"([{"name": null, "group": "Hidden"}, {"group": "Five"}])", ""));
  });
  // The extra path must be dropped from the site address and the key trimmed. The lower-case entry
  // must still be found when AITHER is asked for.
  auto cfg = settingsFor("aither", server.BaseURL() + "/some/path", " secret-key ");
  auto got = fetchDynamicBannedGroups(Context::Background(), "AITHER", cfg);
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_EQ(got->names, (std::vector<std::string>{"One", "Two", "Three", "Four", "Five"}));
  // The pages hold 3, 2 and 2 items. Two of the seven yield no name, which leaves the five names
  // above.
  EXPECT_EQ(got->raw.size(), 7u);  // unnamed items are kept too
  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].raw_query, "per_page=100");
  EXPECT_EQ(requests[1].raw_query, "cursor=c1&per_page=100");
  EXPECT_EQ(requests[2].raw_query, "cursor=c2&per_page=100");
  EXPECT_EQ(requests[0].Header("Authorization"), "Bearer secret-key");
  EXPECT_EQ(requests[0].Header("Accept"), "application/json");
  EXPECT_EQ(requests[0].Header("Content-Type"), "application/json");
}

TEST(DynamicBannedGroups, RepeatedCursorAndPageLimit) {
  FakeServer server;
  // Every reply points to the same cursor. The first request has none and receives c1, the second
  // sends c1 and receives it again, and the fetch stops there with an error after two requests.
  server.Handle("GET", "/api/bannedReleaseGroups",
                [](const RecordedRequest&) { return FakeResponse::JSON(page(R"(["A"])", "c1")); });
  auto cfg = settingsFor("LST", server.BaseURL(), "k");
  auto got = fetchDynamicBannedGroups(Context::Background(), "LST", cfg);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().Message(), "fetch banned groups LST: repeated cursor \"c1\"");
  EXPECT_EQ(server.RequestCount(), 2u);

  // Through the refresh: the old file stays.
  testing::TempDir dir;
  FileBannedGroupChecker checker((dir.Path() / "banned").string());
  dir.WriteFile("banned/LST_banned_groups.json", R"({"banned_groups": "old"})");
  setModifiedAgo(checker.cachePath("LST"), std::chrono::hours(30));
  // The repeated cursor is an ordinary fetch failure to the refresh, so the call still succeeds.
  // The names from the pages already read are not written, because a partial list would replace a
  // complete one.
  ASSERT_TRUE(checker.RefreshDynamic(Context::Background(), cfg, {"LST"}, nullptr));
  EXPECT_EQ(dir.ReadFile("banned/LST_banned_groups.json"), R"({"banned_groups": "old"})");

  FakeServer endless;
  std::atomic<int> n{0};
  // Each reply carries a new cursor, so the check for repeats never triggers and only the page
  // limit can end the loop. The counter is atomic because the handler may run on a different
  // thread from the test.
  endless.Handle("GET", "/api/bannedReleaseGroups",
                 [&](const RecordedRequest&) { return FakeResponse::JSON(page("[]", "c" + std::to_string(++n))); });
  auto limited = fetchDynamicBannedGroups(Context::Background(), "LST", settingsFor("LST", endless.BaseURL(), "k"));
  ASSERT_FALSE(limited.has_value());
  EXPECT_EQ(limited.error().Message(), "fetch banned groups LST: exceeded 1000 pages");
  // The limit is exact: page 1000 is still requested, and page 1001 is not.
  EXPECT_EQ(endless.RequestCount(), 1000u);
}

TEST(DynamicBannedGroups, AuthorizationForms) {
  FakeServer server;
  // Refuses the Bearer form and accepts the bare key, which forces the second authorization
  // attempt used for SPD.
  server.Handle("GET", "/api/torrent/release-group/blacklist", [](const RecordedRequest& r) {
    if (r.Header("Authorization") != "bare") return FakeResponse::JSON(R"({"error": "no"})", 401);
    return FakeResponse::JSON(R"(["Spd"])");
  });
  server.Handle("GET", "/api/blacklists/releasegroups",
                [](const RecordedRequest&) { return FakeResponse::JSON("{}", 401); });
  auto spd = fetchDynamicBannedGroups(Context::Background(), "spd", settingsFor("SPD", server.BaseURL() + "/", "bare"));
  ASSERT_TRUE(spd.has_value()) << spd.error().Message();
  EXPECT_EQ(spd->names, std::vector<std::string>{"Spd"});
  // One refused request with "Bearer bare", then one accepted with "bare". The order matters, as
  // the next check confirms.
  ASSERT_EQ(server.RequestCount(), 2u);
  EXPECT_EQ(server.Requests()[0].Header("Authorization"), "Bearer bare");

  server.ClearRequests();
  auto aither = fetchDynamicBannedGroups(Context::Background(), "AITHER", settingsFor("AITHER", server.BaseURL(), "k"));
  ASSERT_FALSE(aither.has_value());
  EXPECT_EQ(aither.error().Message(), "fetch banned groups AITHER: status 401");
  // AITHER has a single authorization form, so a 401 ends the fetch with no second request.
  EXPECT_EQ(server.RequestCount(), 1u);

  // No key: a quiet skip without a request.
  server.ClearRequests();
  // A key made only of spaces is trimmed to nothing and treated as missing. The error wraps the
  // skip sentinel, so callers can tell it from a real failure with errors::Is.
  auto missing = fetchDynamicBannedGroups(Context::Background(), "LST", settingsFor("LST", server.BaseURL(), " "));
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(errors::Is(missing.error(), ErrBannedGroupsRefreshSkipped));
  EXPECT_EQ(server.RequestCount(), 0u);
  LinesLogger logger;
  testing::TempDir dir;
  FileBannedGroupChecker checker((dir.Path() / "banned").string());
  ASSERT_TRUE(
      checker.RefreshDynamic(Context::Background(), settingsFor("LST", server.BaseURL(), ""), {"LST"}, &logger));
  EXPECT_EQ(logger.Lines(), std::vector<std::string>{
                                "DEBUG trackers: banned groups refresh skipped tracker=LST decision=missing_config"});
  EXPECT_EQ(server.RequestCount(), 0u);
  // A skipped tracker writes nothing, and not even the cache folder is created.
  EXPECT_FALSE(fs::exists(dir.Path() / "banned"));
}

TEST(DynamicBannedGroups, ResponseDecoding) {
  // The text ["a"] takes 5 bytes, and spaces fill the rest up to exactly 4194304. Trailing
  // whitespace is legal JSON, so only the size can decide the outcome: the cap itself is accepted
  // and one more byte is refused.
  auto exact = "[\"a\"]" + std::string(static_cast<size_t>(kBannedGroupsMaxResponseBytes) - 5, ' ');
  ASSERT_EQ(exact.size(), 4194304u);
  EXPECT_TRUE(decodeBannedGroupsJSON(exact).has_value());
  auto over = decodeBannedGroupsJSON(exact + " ");
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().Message(), "response body exceeds 4194304 bytes");

  // Two complete values in one body are an error, even though the first one is valid by itself.
  auto trailing = decodeBannedGroupsJSON(R"({"data": []} {"data": []})");
  ASSERT_FALSE(trailing.has_value());
  EXPECT_EQ(trailing.error().Message(), "decode banned groups response: trailing JSON value");
  // A closing brace inside a string does not end the object, and whitespace after the value does
  // not count as a trailing value.
  EXPECT_TRUE(decodeBannedGroupsJSON("{\"a\": \"}\"}\n\t ").has_value());
  EXPECT_FALSE(decodeBannedGroupsJSON("{} x").has_value());
  EXPECT_FALSE(decodeBannedGroupsJSON("").has_value());

  // Over HTTP the cap is the client's read cap: a longer body is cut and refused.
  FakeServer server;
  // This body is 5 bytes over the cap. The message must name the size limit, not report broken
  // JSON from a body that was cut short.
  server.Respond("GET", "/api/bannedReleaseGroups",
                 FakeResponse::JSON("[\"a\"]" + std::string(static_cast<size_t>(kBannedGroupsMaxResponseBytes), ' ')));
  auto got = fetchDynamicBannedGroups(Context::Background(), "LST", settingsFor("LST", server.BaseURL(), "k"));
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().Message(), "decode banned groups LST: response body exceeds 4194304 bytes");
  // Registering the same route again replaces the earlier reply. An empty body is a decoding
  // failure, not an empty list of groups.
  server.Respond("GET", "/api/bannedReleaseGroups", FakeResponse::JSON(""));
  auto empty = fetchDynamicBannedGroups(Context::Background(), "LST", settingsFor("LST", server.BaseURL(), "k"));
  ASSERT_FALSE(empty.has_value());
  EXPECT_TRUE(empty.error().Message().starts_with("decode banned groups LST: ")) << empty.error().Message();
}

TEST(DynamicBannedGroups, PageShapesAndNames) {
  // Parses first and then splits the page into items and cursor. Each body must therefore be valid
  // JSON, since value() is called on the parse result without a check.
  auto items = [](std::string_view body) { return bannedGroupsPageItems(json::Parse(body).value()); };
  EXPECT_EQ(items(R"(["a", "b"])")->items.size(), 2u);
  // A data field that is present but null is accepted, and the cursor is trimmed.
  EXPECT_EQ(items(R"({"data": null, "meta": {"next_cursor": " n "}})")->cursor, "n");
  // An object without data but with a name counts as a page holding that one item. With neither,
  // as on the next line, the page is rejected.
  EXPECT_EQ(items(R"({"name": "Solo"})")->items.size(), 1u);
  EXPECT_EQ(items(R"({"other": 1})").error().Message(), "unmarshal banned groups page: missing data");
  EXPECT_TRUE(
      items(R"("text")").error().Message().starts_with("unmarshal banned groups page: json: cannot unmarshal string"));
  EXPECT_TRUE(items(R"({"data": 5})").error().Message().starts_with("unmarshal banned groups page: "));

  // Shows which field wins. A name of the wrong type, such as 5, is passed over in favour of
  // group, but a null or blank name ends the search with an empty result, even when another field
  // or the nested attributes hold a usable one.
  const std::pair<const char*, const char*> names[] = {
      {R"(" Plain ")", "Plain"},
      {R"({"name": "N", "group": "G"})", "N"},
      {R"({"name": 5, "group": "G"})", "G"},
      {R"({"name": null, "group": "G"})", ""},
      {R"({"release_group": "R"})", "R"},
      {R"({"releaseGroup": "RG"})", "RG"},
      {R"({"attributes": {"group": "Inner"}})", "Inner"},
      {R"({"name": " ", "attributes": {"name": "Inner"}})", ""},
      {R"(7)", ""},
  };
  for (const auto& [item, want] : names) EXPECT_EQ(bannedGroupName(json::Parse(item).value()), want) << item;
}

TEST(DynamicBannedGroups, Endpoints) {
  config::Config cfg;
  // Only the announce address is set, so the site address is derived from it. Scheme, host and
  // port are kept; the path with its passkey and the query must not end up in the endpoint.
  cfg.Trackers.Trackers["aither"].AnnounceURL = "https://tracker.example:8443/announce/0123passkey?x=1";
  cfg.Trackers.Trackers["Lst"].MyAnnounceURL = "not a url";
  // All the trailing slashes are removed, otherwise the joined endpoint would contain empty path
  // segments.
  cfg.Trackers.Trackers["SPD"].URL = "https://spd.example///";
  EXPECT_EQ(bannedGroupsEndpoint("AITHER", cfg), "https://tracker.example:8443/api/blacklists/releasegroups");
  // Without a usable address, the UNIT3D default site address.
  auto lst = bannedGroupsEndpoint("lst", cfg);
  ASSERT_TRUE(lst);
  EXPECT_TRUE(lst->starts_with("https://")) << *lst;
  EXPECT_TRUE(lst->ends_with("/api/bannedReleaseGroups")) << *lst;
  EXPECT_EQ(bannedGroupsEndpoint("SPD", cfg), "https://spd.example/api/torrent/release-group/blacklist");
  EXPECT_EQ(bannedGroupsEndpoint("SPD", config::Config{}),
            endpoints::Base("spd_site") + "/api/torrent/release-group/blacklist");
  EXPECT_FALSE(bannedGroupsEndpoint("BLU", cfg));
  // LUME does have a dynamic list, but it comes from the TRaSH guide document, so there is no site
  // endpoint to build for it.
  EXPECT_FALSE(bannedGroupsEndpoint("LUME", cfg));

  // Surrounding spaces, path, query and fragment are dropped, while the user part stays with the
  // host. Input without scheme and host gives an empty string.
  EXPECT_EQ(webBaseURL(" https://user@host.example/path/?q#f "), "https://user@host.example");
  EXPECT_EQ(webBaseURL("/relative/path"), "");
  EXPECT_EQ(webBaseURL(""), "");
  cfg.Trackers.Trackers["aither"].APIKey = " k ";
  EXPECT_EQ(bannedGroupAPIKey("AITHER", cfg), "k");
  EXPECT_EQ(bannedGroupAPIKey("BLU", cfg), "");
  // SPD gets the Bearer form first and the bare key second; LST gets only the Bearer form. The
  // tracker id is normalized here too.
  EXPECT_EQ(bannedGroupsAuthValues(" spd ", "k"), (std::vector<std::string>{"Bearer k", "k"}));
  EXPECT_EQ(bannedGroupsAuthValues("LST", "k"), (std::vector<std::string>{"Bearer k"}));
}

TEST(DynamicBannedGroups, TRaSHGuidePatterns) {
  // Turns guide patterns into plain names. Simple alternatives are split, a leading character
  // class is expanded ([AB]x gives Ax and Bx), and an escaped dot becomes a dot. A plus sign
  // inside alternatives prevents the split: ^(One|Two+)$ only loses its anchors, parentheses and
  // bar, which leaves the single name OneTwo+.
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"^(Alpha|Beta)$", {"Alpha", "Beta"}},
      {"\\b(Gamma)\\b", {"Gamma"}},
      {"[AB]x", {"Ax", "Bx"}},
      {"\\b(Mr\\.Deadpool)\\b", {"Mr.Deadpool"}},
      {"\\b(Tigole+)\\b", {"Tigole+"}},
      {"^(One|Two+)$", {"OneTwo+"}},
      {"   ", {}},
      {"^()$", {}},
  };
  for (const auto& [pattern, want] : cases) EXPECT_EQ(trashGuideReleaseGroupNames(pattern), want) << pattern;
  // Word boundaries, brackets, parentheses and bars are removed without putting anything in their
  // place, so (x|y) becomes xy. Runs of spaces shrink to one and the ends are trimmed.
  EXPECT_EQ(stripTRaSHReleaseGroupPattern("  \\b[Grp]\\b  (x|y)  z "), "Grp xy z");
}

TEST(DynamicBannedGroups, TRaSHGuideDocumentDecoding) {
  auto decode = [](std::string_view text) { return decodeTRaSHGuideSpecifications(json::Parse(text).value()); };
  auto ok = decode(R"({"specifications": [null, {"implementation": "ReleaseGroupSpecification", "negate": false,
                        "fields": {"value": "^(X)$"}}, {"implementation": "Other"}]})");
  ASSERT_TRUE(ok.has_value()) << ok.error().Message();
  // The null entry keeps its place as an empty specification, which is why the release group
  // pattern is found at index 1.
  ASSERT_EQ(ok->size(), 3u);
  EXPECT_EQ((*ok)[1].value, "^(X)$");
  EXPECT_TRUE(decode("null")->empty());
  EXPECT_TRUE(decode(R"({"name": "no specifications"})")->empty());
  // One value of the wrong type anywhere in the specifications rejects the whole document. Null or
  // absent specifications, by contrast, decode to an empty list.
  for (const char* bad : {R"([])", R"({"specifications": {}})", R"({"specifications": [{"implementation": 5}]})",
                          R"({"specifications": [{"fields": {"value": ["x"]}}]})", R"({"specifications": ["x"]})"})
    EXPECT_FALSE(decode(bad).has_value()) << bad;

  FakeServer server;
  server.Respond("GET", "/lq.json", FakeResponse::JSON(R"({"specifications": [{"implementation": 7}]})"));
  auto got = fetchTRaSHGuideBannedGroups(Context::Background(), server.URL("/lq.json"));
  ASSERT_FALSE(got.has_value());
  EXPECT_TRUE(got.error().Message().starts_with("decode TRaSH banned groups: json: cannot unmarshal number"))
      << got.error().Message();
  // This address fails while the request is being built, which has its own message prefix,
  // distinct from the decoding and status errors.
  auto unbuilt = fetchTRaSHGuideBannedGroups(Context::Background(), "not an address");
  ASSERT_FALSE(unbuilt.has_value());
  EXPECT_TRUE(unbuilt.error().Message().starts_with("build TRaSH banned groups request: "))
      << unbuilt.error().Message();
}

// Wraps specifications in a minimal guide document. The text is inserted as it is and must be a
// valid JSON array.
std::string customFormat(const std::string& specs) { return R"({"name": "LQ", "specifications": )" + specs + "}"; }

TEST(DynamicBannedGroups, TRaSHGuideThroughTheRefresh) {
  FakeServer server;
  // The title specification must be ignored. "alpha" and "ALPHA" come from different patterns and
  // have to merge into one group.
  server.Respond("GET", std::string(kTRaSHLowQualityGroupsPath), FakeResponse::JSON(customFormat(R"([
      {"implementation": "ReleaseGroupSpecification", "fields": {"value": "^(Beta|alpha)$"}},
      {"implementation": "ReleaseTitleSpecification", "fields": {"value": "^(Ignored)$"}},
      {"implementation": "ReleaseGroupSpecification", "fields": {"value": "\\b(ALPHA|Gamma)\\b"}}])")));
  testing::TempDir dir;
  // Points the guide's base address at the fake server through an overrides file, because
  // RefreshDynamic takes no address argument. The overrides are held outside the checker, so the
  // test resets them as its last step.
  const std::string overrides = dir.WriteFile("endpoints.json", R"({"trash_guides": ")" + server.BaseURL() + R"("})");
  ASSERT_TRUE(endpoints::LoadFile(overrides).has_value());

  FileBannedGroupChecker checker((dir.Path() / "banned").string());
  // Works with an empty configuration: the guide list needs no tracker entry and no API key.
  ASSERT_TRUE(checker.RefreshDynamic(Context::Background(), {}, {"lume"}, nullptr));
  ASSERT_EQ(server.RequestCount(), 1u);
  EXPECT_EQ(server.Requests()[0].Header("Accept"), "application/json");
  EXPECT_TRUE(checker.IsBanned("LUME", "gamma").value());
  const std::string file = dir.ReadFile("banned/LUME_banned_groups.json");
  // The names are sorted without regard to case, although Beta comes first in the pattern, and the
  // first spelling, "alpha", is kept over "ALPHA". They are stored as one comma-separated string.
  EXPECT_NE(file.find("\"banned_groups\": \"alpha, Beta, Gamma\""), std::string::npos) << file;
  EXPECT_NE(file.find("\"name\": \"alpha\""), std::string::npos) << file;

  // The file is fresh now: the next refresh makes no request and the file keeps answering.
  FileBannedGroupChecker other((dir.Path() / "banned").string());
  ASSERT_TRUE(other.RefreshDynamic(Context::Background(), {}, {"LUME"}, nullptr));
  EXPECT_EQ(server.RequestCount(), 1u);
  // This checker was created after the file was written and made no request, so its answer must
  // come from disk.
  EXPECT_TRUE(other.IsBanned("LUME", "beta").value());

  // A document without release-group specifications fails and keeps the previous file.
  server.Respond("GET", std::string(kTRaSHLowQualityGroupsPath),
                 FakeResponse::JSON(customFormat(R"([{"implementation": "SourceSpecification", "fields": {}}])")));
  auto none = fetchTRaSHGuideBannedGroups(Context::Background(), server.URL(kTRaSHLowQualityGroupsPath));
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().Message(), "TRaSH banned groups contained no release groups");
  // The file has to be aged past the limit first; otherwise the refresh would skip it as fresh and
  // the failing document would not be requested.
  setModifiedAgo(checker.cachePath("LUME"), std::chrono::hours(26));
  LinesLogger logger;
  ASSERT_TRUE(checker.RefreshDynamic(Context::Background(), {}, {"LUME"}, &logger));
  EXPECT_EQ(dir.ReadFile("banned/LUME_banned_groups.json"), file);
  ASSERT_EQ(logger.Lines().size(), 1u);
  EXPECT_TRUE(logger.Lines()[0].ends_with("err=TRaSH banned groups contained no release groups")) << logger.Lines()[0];

  // The body is not JSON, yet the error reports the status, so the status is checked before any
  // decoding.
  server.Respond("GET", std::string(kTRaSHLowQualityGroupsPath), FakeResponse::Text("gone", 404));
  auto missing = fetchTRaSHGuideBannedGroups(Context::Background(), server.URL(kTRaSHLowQualityGroupsPath));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().Message(), "fetch TRaSH banned groups: status 404");
  endpoints::ResetOverrides();
}

}  // namespace banned_groups_dynamic_test
}  // namespace pomex::trackers
