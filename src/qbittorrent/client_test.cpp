#include "qbittorrent/client.h"

#include <gtest/gtest.h>

#include <atomic>

#include "base/strings.h"
#include "qbittorrent/errors/errors.h"
#include "testing/fake_server.h"
#include "testing/temp_dir.h"

namespace pomex::qbittorrent {
namespace {

using testing::FakeResponse;
using testing::FakeServer;

Config cfgFor(const FakeServer& s, int64_t attempts = 1) {
  Config c;
  c.Host = s.BaseURL();
  c.Username = "admin";
  c.Password = "secret";
  c.RetryAttempts = attempts;
  c.Timeout = 5;
  return c;
}

FakeResponse loginOK() {
  FakeResponse r = FakeResponse::Text("Ok.");
  r.Header("Set-Cookie", "SID=abc; HttpOnly; path=/");
  return r;
}

TEST(ErrorsTest, WrapKeepsTheCauseAndReadsAsMessageAndCause) {
  EXPECT_FALSE(errors::Wrap(Error(), "could not get export"));
  Error e = errors::Wrap(ErrTorrentNotFound, "could not get export");
  EXPECT_EQ(e.Message(), "could not get export: torrent not found");
  EXPECT_TRUE(pomex::errors::Is(e, ErrTorrentNotFound));
  Error made = errors::New("x %d", 3);
  ASSERT_NE(errors::StackOf(made), nullptr);
  EXPECT_FALSE(errors::StackOf(made)->StackTrace().empty());
  size_t n = errors::StackOf(made)->StackTrace().size();
  EXPECT_EQ(errors::StackOf(errors::PopStack(made))->StackTrace().size(), n - 1);
  EXPECT_EQ(errors::PopStack(made).Message(), "x 3");
}

TEST(PrepareTest, FormFieldsOfTheOptions) {
  struct Case {
    const char* name;
    TorrentAddOptions opts;
    std::map<std::string, std::string> want;
  };
  TorrentAddOptions up;
  up.UpLimit = 100;
  TorrentAddOptions ratio;
  ratio.RatioLimit = 1.5;
  TorrentAddOptions lower;
  lower.ContentLayout = "subfolder";
  TorrentAddOptions full;
  full.Paused = true;
  full.SkipChecking = true;
  full.ContentLayout = "NoSubfolder";
  full.SavePath = "/data/";
  full.Category = "movies";
  full.Tags = "a,b";
  full.FirstLastPiecePrio = true;
  const std::map<std::string, std::string> base = {{"paused", "false"}, {"stopped", "false"}, {"firstLastPiecePrio", "false"}};
  auto with = [&](std::map<std::string, std::string> extra) {
    auto m = base;
    for (auto& [k, v] : extra) m[k] = v;
    return m;
  };
  std::vector<Case> cases = {
      {"empty", {}, base},
      {"up limit in bytes", up, with({{"upLimit", "102400"}})},
      {"ratio with two decimals", ratio, with({{"ratioLimit", "1.50"}})},
      {"layout compared exactly", lower, base},
      {"full",
       full,
       {{"paused", "true"},
        {"stopped", "true"},
        {"skip_checking", "true"},
        {"root_folder", "false"},
        {"contentLayout", "NoSubfolder"},
        {"savepath", "/data/"},
        {"autoTMM", "false"},
        {"category", "movies"},
        {"tags", "a,b"},
        {"firstLastPiecePrio", "true"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.opts.Prepare(), c.want) << c.name;
}

TEST(LoginTest, AnswersOfTheLoginEndpoint) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    bool cookie;
    std::string wantErr;  // "" for success
    const Error* sentinel;
  };
  std::vector<Case> cases = {
      {"Fails. with a cookie", 200, "Fails.", true, "bad credentials", &ErrBadCredentials},
      {"Ok. without cookie", 200, "Ok.", false, "", nullptr},
      {"204 with cookie, empty body", 204, "", true, "", nullptr},
      {"200 empty without cookie", 200, "", false, "bad credentials", &ErrBadCredentials},
      {"banned", 403, "Forbidden", false, "User's IP is banned for too many failed login attempts", &ErrIPIsBanned},
      {"server error", 500, "", false, "login error; status code: 500: unexpected status code", &ErrUnexpectedStatus},
  };
  for (const Case& c : cases) {
    FakeServer s;
    FakeResponse r = FakeResponse::Text(c.body, c.status);
    if (c.cookie) r.Header("Set-Cookie", "SID=x; path=/");
    s.Respond("POST", "/api/v2/auth/login", r);
    Client client(cfgFor(s));
    Status st = client.LoginCtx(Context::Background());
    if (c.wantErr.empty()) {
      EXPECT_TRUE(st) << c.name << ": " << st.error().Message();
    } else {
      ASSERT_FALSE(st) << c.name;
      EXPECT_EQ(st.error().Message(), c.wantErr) << c.name;
      EXPECT_TRUE(pomex::errors::Is(st.error(), *c.sentinel)) << c.name;
    }
    ASSERT_EQ(s.RequestCount(), 1u) << c.name;
    EXPECT_EQ(s.Requests()[0].FormValue("username"), "admin");
    EXPECT_EQ(s.Requests()[0].FormValue("password"), "secret");
  }
}

TEST(LoginTest, NoRequestWithAnAPIKeyOrWithoutCredentials) {
  FakeServer s;
  Config withKey = cfgFor(s);
  withKey.APIKey = "k";
  EXPECT_TRUE(Client(withKey).LoginCtx(Context::Background()));
  Config none = cfgFor(s);
  none.Username.clear();
  none.Password.clear();
  EXPECT_TRUE(Client(none).LoginCtx(Context::Background()));
  EXPECT_EQ(s.RequestCount(), 0u);
}

TEST(RequestTest, AddressesJoinThePathPrefixAndSortTheQuery) {
  Config c;
  c.Host = "http://127.0.0.1:8080/qbit//";
  Client client(c);
  std::map<std::string, std::string> q = {{"sort", "added_on"}, {"hash", "a b"}};
  EXPECT_EQ(client.buildUrl("torrents/info", &q), "http://127.0.0.1:8080/qbit/api/v2/torrents/info?hash=a+b&sort=added_on");
  EXPECT_EQ(client.buildUrl("/", nullptr), "http://127.0.0.1:8080/qbit/api/v2/");
  EXPECT_EQ(client.buildUrl("../v2/./auth/login", nullptr), "http://127.0.0.1:8080/qbit/api/v2/auth/login");
}

TEST(RequestTest, AServerErrorIsSentOnceAndNamesTheAttempt) {
  FakeServer s;
  s.Respond("POST", "/api/v2/auth/login", loginOK());
  s.Respond("GET", "/api/v2/torrents/info", FakeResponse::Text("", 502));
  Client client(cfgFor(s, 5));
  Result<std::vector<Torrent>> r = client.GetTorrentsCtx(Context::Background(), {});
  ASSERT_FALSE(r);
  std::string url = s.URL("/api/v2/torrents/info");
  EXPECT_EQ(r.error().Message(), "get torrents error: error making get request: " + url +
                                     ": error making request: All attempts fail:\n#1: unrecoverable status: 502");
  EXPECT_EQ(s.RequestCount(), 2u);  // the login, then one GET
}

TEST(RequestTest, ARefusedConnectionIsTriedFiveTimesWithGrowingWaits) {
  int port;
  {
    FakeServer gone;
    port = gone.Port();
  }
  Config c;
  c.Host = Sprintf("http://127.0.0.1:%d", port);
  c.APIKey = "key";  // no login in the way
  std::vector<std::string> notices;
  c.Log = [&](std::string_view line) { notices.emplace_back(line); };
  Client client(c);
  std::vector<std::chrono::milliseconds> waits;
  client.SetSleeper([&](std::chrono::milliseconds d) { waits.push_back(d); });
  Result<std::string> r = client.ExportTorrentCtx(Context::Background(), "abc");
  ASSERT_FALSE(r);
  ASSERT_EQ(waits.size(), 4u);
  for (size_t i = 0; i < waits.size(); ++i) {
    auto base = kRetryBaseDelay * (1 << i);
    EXPECT_GE(waits[i], base) << i;
    EXPECT_LT(waits[i], base + kRetryMaxJitter) << i;
  }
  std::string text = r.error().Message();
  for (int i = 1; i <= 5; ++i) EXPECT_TRUE(strings::Contains(text, Sprintf("\n#%d: ", i))) << text;
  EXPECT_FALSE(strings::Contains(text, "#6"));
  EXPECT_EQ(notices.size(), 5u);
  EXPECT_TRUE(strings::HasPrefix(notices[0], "\"")) << notices[0];
  EXPECT_TRUE(strings::Contains(notices[0], ": attempt 0 - " + c.Host + "/api/v2/torrents/export?hash=abc\n"));
}

TEST(RequestTest, A403ReloginsAndFailsTheOnlyAttempt) {
  FakeServer s;
  s.Respond("POST", "/api/v2/auth/login", loginOK());
  s.Respond("GET", "/api/v2/torrents/properties", FakeResponse::Text("Forbidden", 403));
  Client client(cfgFor(s, 1));
  Result<TorrentProperties> r = client.GetTorrentPropertiesCtx(Context::Background(), "h");
  ASSERT_FALSE(r);
  EXPECT_TRUE(strings::HasSuffix(r.error().Message(), "All attempts fail:\n#1: qbit re-login")) << r.error().Message();
  int logins = 0;
  for (const auto& req : s.Requests()) logins += req.path == "/api/v2/auth/login";
  EXPECT_EQ(logins, 2);  // before the request (no cookie yet) and after the 403
}

TEST(RequestTest, WithAnAPIKeyA403IsTheAnswerAndOnlyTheBearerIsSent) {
  FakeServer s;
  s.Respond("GET", "/api/v2/torrents/trackers", FakeResponse::Text("Forbidden", 403));
  Config c = cfgFor(s, 5);
  c.APIKey = "tok";
  c.BasicUser = "u";
  c.BasicPass = "p";
  Client client(c);
  Result<std::vector<TorrentTracker>> r = client.GetTorrentTrackersCtx(Context::Background(), "h");
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_TRUE(r->empty());
  ASSERT_EQ(s.RequestCount(), 1u);
  EXPECT_EQ(s.Requests()[0].HeaderValues("Authorization"), std::vector<std::string>{"Bearer tok"});
}

TEST(RequestTest, BasicAuthenticationWithoutKey) {
  FakeServer s;
  s.Respond("GET", "/api/v2/app/webapiVersion", FakeResponse::Text("2.8.19"));
  Config c = cfgFor(s);
  c.Username.clear();
  c.Password.clear();
  c.BasicUser = "u";
  c.BasicPass = "p";
  Client client(c);
  Result<std::string> v = client.GetWebAPIVersionCtx(Context::Background());
  ASSERT_TRUE(v);
  EXPECT_EQ(*v, "2.8.19");
  EXPECT_EQ(s.Requests()[0].Header("Authorization"), "Basic dTpw");
}

TEST(RequestTest, ACancelledRequestMakesOneAttemptWithoutWaiting) {
  FakeServer s;
  Config c = cfgFor(s, 5);
  c.APIKey = "k";
  Client client(c);
  int waits = 0;
  client.SetSleeper([&](std::chrono::milliseconds) { ++waits; });
  auto [ctx, cancel] = WithCancel(Context::Background());
  cancel();
  Result<std::string> r = client.ExportTorrentCtx(ctx, "h");
  ASSERT_FALSE(r);
  EXPECT_EQ(waits, 0);
  EXPECT_TRUE(strings::Contains(r.error().Message(), "#1: ")) << r.error().Message();
  EXPECT_FALSE(strings::Contains(r.error().Message(), "#2: "));
}

TEST(OperationsTest, TorrentListQueryAndFilterTranslation) {
  struct Case {
    std::string version;
    std::string filter;
    std::string sent;
  };
  std::vector<Case> cases = {{"2.11.2", "running", "resumed"}, {"4.6.0", "running", "running"},
                             {"2.8.19", "stopped", "paused"},  {"4.6.0", "paused", "stopped"},
                             {"4.6.0", "downloading", "downloading"}};
  for (const Case& c : cases) {
    FakeServer s;
    s.Respond("POST", "/api/v2/auth/login", loginOK());
    s.Respond("GET", "/api/v2/app/webapiVersion", FakeResponse::Text(c.version));
    s.Respond("GET", "/api/v2/torrents/info",
              FakeResponse::JSON(R"([{"hash":"AB","name":"Rel","size":12,"num_complete":3,"state":"uploading",
                "tracker":"http://t/a","comment":"c","content_path":"/d/Rel","save_path":"/d","category":"x"}])"));
    Client client(cfgFor(s));
    TorrentInfoOptions o;
    o.Filter = c.filter;
    Result<std::vector<Torrent>> r = client.GetTorrentsCtx(Context::Background(), o);
    ASSERT_TRUE(r) << r.error().Message();
    ASSERT_EQ(r->size(), 1u);
    EXPECT_EQ((*r)[0].Hash, "AB");
    EXPECT_EQ((*r)[0].NumComplete, 3);
    EXPECT_EQ((*r)[0].ContentPath, "/d/Rel");
    EXPECT_EQ(s.LastRequest()->QueryValue("filter"), c.sent) << c.version << " " << c.filter;
  }
  FakeServer s;
  s.Respond("POST", "/api/v2/auth/login", loginOK());
  s.Respond("GET", "/api/v2/torrents/info", FakeResponse::JSON("[]"));
  Client client(cfgFor(s));
  TorrentInfoOptions o;
  o.Hashes = {"a", "b"};
  o.Limit = 1;
  ASSERT_TRUE(client.GetTorrentsCtx(Context::Background(), o));
  EXPECT_EQ(s.LastRequest()->query, (testing::Pairs{{"hashes", "a|b"}, {"limit", "1"}}));
}

TEST(OperationsTest, NotFoundAnswers) {
  FakeServer s;
  s.Respond("POST", "/api/v2/auth/login", loginOK());
  s.Respond("GET", "/api/v2/torrents/properties", FakeResponse::Text("", 404));
  s.Respond("GET", "/api/v2/torrents/trackers", FakeResponse::Text("", 404));
  s.Respond("GET", "/api/v2/torrents/export", FakeResponse::Text("", 404));
  Client client(cfgFor(s));
  Result<TorrentProperties> p = client.GetTorrentPropertiesCtx(Context::Background(), "abc");
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().Message(), "could not get torrent properties; torrent hash 'abc' was not found: torrent not found");
  Result<std::vector<TorrentTracker>> t = client.GetTorrentTrackersCtx(Context::Background(), "abc");
  ASSERT_TRUE(t);
  EXPECT_TRUE(t->empty());
  Result<std::string> e = client.ExportTorrentCtx(Context::Background(), "abc");
  ASSERT_FALSE(e);
  EXPECT_TRUE(pomex::errors::Is(e.error(), ErrTorrentNotFound));
  EXPECT_EQ(e.error().Message(), "could not get export; torrent hash not found: abc: torrent not found");
}

TEST(OperationsTest, AddAnswers) {
  struct Case {
    const char* name;
    int status;
    std::string contentType;
    std::string body;
    std::string wantErrSuffix;  // "" for success
    const Error* sentinel;
    int64_t successes;
  };
  std::vector<Case> cases = {
      {"json", 200, "application/json", R"({"success_count":1,"pending_count":0,"failure_count":0,"added_torrent_ids":["x"]})", "", nullptr, 1},
      {"plain Ok.", 200, "text/plain; charset=UTF-8", "Ok.", "", nullptr, 1},
      {"plain Fails.", 200, "text/plain; charset=UTF-8", "Fails.", " | server answered \"Fails.\": torrent(s) failed to be added", &ErrCannotAddTorrent, 0},
      {"204 without type", 204, "", "", " | unexpected content-type: : unexpected Content-Type", &ErrUnexpectedContentType, 0},
      {"conflict", 409, "text/plain", "", " | conflicts detected: torrent(s) failed to be added", &ErrCannotAddTorrent, 0},
      {"invalid", 415, "text/plain", "", " | torrent file not valid: torrent(s) failed to be added", &ErrCannotAddTorrent, 0},
      {"teapot", 418, "text/plain", "", " | unexpected status code: 418: unexpected status code", &ErrUnexpectedStatus, 0},
  };
  testing::TempDir dir;
  std::string file = dir.WriteFile("a.torrent", "d4:infod4:name1:aee").string();
  for (const Case& c : cases) {
    for (bool byURL : {false, true}) {
      FakeServer s;
      s.Respond("POST", "/api/v2/auth/login", loginOK());
      FakeResponse r = FakeResponse::Text(c.body, c.status);
      r.content_type = c.contentType;
      s.Respond("POST", "/api/v2/torrents/add", r);
      Client client(cfgFor(s));
      std::map<std::string, std::string> fields = {{"category", "tv"}};
      Result<TorrentAddResponse> got = byURL ? client.AddTorrentFromUrlCtx(Context::Background(), "http://t/dl/1", fields)
                                             : client.AddTorrentFromFileCtx(Context::Background(), file, fields);
      std::string what = byURL ? "could not add torrent: url: http://t/dl/1" : "could not add torrent: file: " + file;
      if (c.wantErrSuffix.empty()) {
        ASSERT_TRUE(got) << c.name << ": " << got.error().Message();
        EXPECT_EQ(got->SuccessCount, c.successes);
      } else {
        ASSERT_FALSE(got) << c.name;
        EXPECT_EQ(got.error().Message(), what + c.wantErrSuffix) << c.name;
        EXPECT_TRUE(pomex::errors::Is(got.error(), *c.sentinel)) << c.name;
      }
      const auto req = *s.LastRequest();
      if (byURL) {
        EXPECT_EQ(req.FormValue("urls"), "http://t/dl/1");
        EXPECT_EQ(fields["urls"], "http://t/dl/1");
      } else {
        const testing::RecordedPart* part = req.Part("torrents");
        ASSERT_NE(part, nullptr);
        EXPECT_EQ(part->content, "d4:infod4:name1:aee");
        ASSERT_EQ(part->file_name.size(), 16u);
        for (char ch : part->file_name) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(ch)));
        ASSERT_NE(req.Part("category"), nullptr);
        EXPECT_EQ(req.Part("category")->content, "tv");
      }
    }
  }
}

TEST(OperationsTest, AddByEmptyURLSendsNothingAndRecheckAndSetLocationJoinHashes) {
  FakeServer s;
  s.Respond("POST", "/api/v2/auth/login", loginOK());
  s.Respond("POST", "/api/v2/torrents/recheck", FakeResponse::Text(""));
  Client client(cfgFor(s));
  std::map<std::string, std::string> fields;
  Result<TorrentAddResponse> r = client.AddTorrentFromUrlCtx(Context::Background(), "", fields);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ErrNoTorrentURLProvided);
  EXPECT_EQ(s.RequestCount(), 0u);
  ASSERT_TRUE(client.RecheckCtx(Context::Background(), {"a", "b"}));
  EXPECT_EQ(s.LastRequest()->FormValue("hashes"), "a|b");
  // The login cookie is reused: one login for both requests.
  ASSERT_TRUE(client.RecheckCtx(Context::Background(), {"c"}));
  EXPECT_EQ(s.LastRequest()->Header("Cookie"), "SID=abc");
  s.Respond("POST", "/api/v2/torrents/setLocation", FakeResponse::Text(""));
  ASSERT_TRUE(client.SetLocationCtx(Context::Background(), {"a", "b"}, "/media/films"));
  EXPECT_EQ(s.LastRequest()->FormValue("hashes"), "a|b");
  EXPECT_EQ(s.LastRequest()->FormValue("location"), "/media/films");
  s.Respond("POST", "/api/v2/torrents/recheck", FakeResponse::Text("", 500));
  Status bad = client.RecheckCtx(Context::Background(), {"a", "b"});
  ASSERT_FALSE(bad);
  EXPECT_TRUE(strings::HasPrefix(bad.error().Message(), "could not recheck torrents; hashes: [a b]: error making post request: "));
}

TEST(VersionTest, DottedVersionsCompareNumerically) {
  EXPECT_EQ(CompareVersions(*ParseVersion("2.10.0"), *ParseVersion("2.9.9")), 1);
  EXPECT_EQ(CompareVersions(*ParseVersion("4.6"), *ParseVersion("4.6.0")), 0);
  EXPECT_FALSE(ParseVersion("x.1"));
  EXPECT_FALSE(ParseVersion(""));
}

}  // namespace
}  // namespace pomex::qbittorrent

namespace pomex::qbittorrent {
namespace {

TEST(RequestTest, AFailedReloginFailsTheAttemptAndTheNextOneLogsInAgain) {
  FakeServer s;
  std::atomic<int> logins{0};
  s.Handle("POST", "/api/v2/auth/login", [&](const testing::RecordedRequest&) {
    // The first login works, the re-login after the 403 does not, the next works again.
    return ++logins == 2 ? FakeResponse::Text("", 500) : loginOK();
  });
  std::atomic<int> calls{0};
  s.Handle("GET", "/api/v2/torrents/info", [&](const testing::RecordedRequest&) {
    return ++calls <= 2 ? FakeResponse::Text("Forbidden", 403) : FakeResponse::JSON("[]");
  });
  Client client(cfgFor(s, 3));
  client.SetSleeper([](std::chrono::milliseconds) {});
  Result<std::vector<Torrent>> r = client.GetTorrentsCtx(Context::Background(), {});
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(logins.load(), 3);
  EXPECT_EQ(calls.load(), 3);

  FakeServer never;
  never.Respond("GET", "/api/v2/torrents/info", FakeResponse::Text("Forbidden", 403));
  never.Respond("POST", "/api/v2/auth/login", FakeResponse::Text("", 500));
  Client c2(cfgFor(never, 1));
  Result<std::vector<Torrent>> failed = c2.GetTorrentsCtx(Context::Background(), {});
  ASSERT_FALSE(failed);
  // The login before the request already fails: the request is not sent.
  EXPECT_EQ(failed.error().Message(), "get torrents error: qbit re-login failed: login error; status code: 500: unexpected status code");
}

TEST(RequestTest, WithoutCredentialsRequestsGoOutWithoutLoginOrCookie) {
  FakeServer s;
  s.Respond("GET", "/api/v2/torrents/info", FakeResponse::JSON("[]"));
  Config c = cfgFor(s);
  c.Username.clear();
  c.Password.clear();
  Client client(c);
  ASSERT_TRUE(client.GetTorrentsCtx(Context::Background(), {}));
  ASSERT_EQ(s.RequestCount(), 1u);
  EXPECT_FALSE(s.Requests()[0].HasHeader("Cookie"));
}

TEST(OperationsTest, UnexpectedStatusesOfEveryOperation) {
  FakeServer s;
  s.Respond("POST", "/api/v2/auth/login", loginOK());
  s.Respond("*", "/api/v2/*", FakeResponse::Text("", 418));
  s.Respond("POST", "/api/v2/auth/login", loginOK());
  Client client(cfgFor(s));
  Context ctx = Context::Background();
  struct Case {
    const char* name;
    Error err;
    std::string want;
  };
  std::vector<Case> cases = {
      {"version", client.GetWebAPIVersionCtx(ctx).error(), "could not get webapi version; status code: 418: unexpected status code"},
      {"list", client.GetTorrentsCtx(ctx, {}).error(), "could not get torrents; status code: 418: unexpected status code"},
      {"properties", client.GetTorrentPropertiesCtx(ctx, "h").error(), "could not get torrent properties; status code: 418: unexpected status code"},
      {"trackers", client.GetTorrentTrackersCtx(ctx, "h").error(), "could not get torrent trackers; status code: 418: unexpected status code"},
      {"recheck", client.RecheckCtx(ctx, {"h"}).error(), "could not recheck torrents; hashes: [h] | status code: 418: unexpected status code"},
      {"set location", client.SetLocationCtx(ctx, {"h"}, "/m").error(), "could not set location; hashes: [h] | status code: 418: unexpected status code"},
      {"export", client.ExportTorrentCtx(ctx, "h").error(), "could not get export; torrent hash: h | status code: 418: unexpected status code"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.err.Message(), c.want) << c.name;
    EXPECT_TRUE(pomex::errors::Is(c.err, ErrUnexpectedStatus)) << c.name;
  }
  s.Respond("*", "/api/v2/*", FakeResponse::Text("not json", 200));
  s.Respond("POST", "/api/v2/auth/login", loginOK());
  EXPECT_TRUE(strings::HasPrefix(client.GetTorrentsCtx(ctx, {}).error().Message(), "could not unmarshal body: "));
  EXPECT_TRUE(strings::HasPrefix(client.GetTorrentPropertiesCtx(ctx, "h").error().Message(), "could not unmarshal body: "));
  s.Respond("*", "/api/v2/*", FakeResponse::Text("", 204));
  s.Respond("POST", "/api/v2/auth/login", loginOK());
  EXPECT_TRUE(client.RecheckCtx(ctx, {"h"}));
  Result<std::string> empty = client.ExportTorrentCtx(ctx, "h");
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, "");
  FakeResponse accepted = FakeResponse::JSON(R"({"success_count":0,"pending_count":1})", 202);
  s.Respond("POST", "/api/v2/torrents/add", accepted);
  std::map<std::string, std::string> fields;
  Result<TorrentAddResponse> pending = client.AddTorrentFromUrlCtx(ctx, "magnet:?xt=x", fields);
  ASSERT_TRUE(pending) << pending.error().Message();
  EXPECT_EQ(pending->PendingCount, 1);
  Result<TorrentAddResponse> noFile = client.AddTorrentFromFileCtx(ctx, "/nonexistent/x.torrent", {});
  ASSERT_FALSE(noFile);
  EXPECT_TRUE(strings::HasPrefix(noFile.error().Message(),
                                 "could not add torrent; filePath: /nonexistent/x.torrent: error opening file /nonexistent/x.torrent: "))
      << noFile.error().Message();
}

}  // namespace
}  // namespace pomex::qbittorrent

namespace pomex::qbittorrent {
namespace {

TEST(RequestTest, CredentialsInTheHostStayOutOfErrorsAndNotices) {
  FakeServer s;
  s.Respond("POST", "/api/v2/auth/login", loginOK());
  s.Respond("GET", "/api/v2/torrents/info", FakeResponse::Text("", 503));
  Config c = cfgFor(s, 1);
  c.Host = "http://proxyuser:s3cretpw@127.0.0.1:" + std::to_string(s.Port());
  std::vector<std::string> notices;
  c.Log = [&](std::string_view l) { notices.emplace_back(l); };
  Client client(c);
  Result<std::vector<Torrent>> r = client.GetTorrentsCtx(Context::Background(), {});
  ASSERT_FALSE(r);
  EXPECT_FALSE(strings::Contains(r.error().Message(), "s3cretpw")) << r.error().Message();
  EXPECT_TRUE(strings::Contains(r.error().Message(), "http://127.0.0.1:")) << r.error().Message();
  for (const std::string& n : notices) EXPECT_FALSE(strings::Contains(n, "s3cretpw")) << n;
  EXPECT_FALSE(notices.empty());
}

}  // namespace
}  // namespace pomex::qbittorrent
