// Every tracker's own request headers, as its duplicate search and lookups send them, through a
// redirect to another origin (another port on loopback): only the headers that cannot carry a
// credential arrive there, and none of the site's secrets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "authmaterial/authmaterial.h"
#include "cookies/store.h"
#include "db/repository.h"
#include "httpclient/client.h"
#include "testing/fake_server.h"
#include "testing/temp_dir.h"
#include "trackers/dupechecking/test_fixture.h"
#include "trackers/home_registrars.h"
#include "trackers/impl/ant/dupe.h"
#include "trackers/impl/ar/dupe.h"
#include "trackers/impl/asc/dupe.h"
#include "trackers/impl/avistaz/dupe.h"
#include "trackers/impl/bhd/dupe.h"
#include "trackers/impl/bjs/dupe.h"
#include "trackers/impl/bt/dupe.h"
#include "trackers/impl/btn/dupe.h"
#include "trackers/impl/czt/dupe.h"
#include "trackers/impl/dc/dupe.h"
#include "trackers/impl/ff/dupe.h"
#include "trackers/impl/fl/dupe.h"
#include "trackers/impl/gpw/dupe.h"
#include "trackers/impl/hdb/dupe.h"
#include "trackers/impl/hds/dupe.h"
#include "trackers/impl/hdt/dupe.h"
#include "trackers/impl/is/dupe.h"
#include "trackers/impl/mtv/dupe.h"
#include "trackers/impl/nbl/dupe.h"
#include "trackers/impl/ptp/description.h"
#include "trackers/impl/ptp/dupe.h"
#include "trackers/impl/ptp/home.h"
#include "trackers/impl/pts/dupe.h"
#include "trackers/impl/rtf/dupe.h"
#include "trackers/impl/spd/dupe.h"
#include "trackers/impl/thr/dupe.h"
#include "trackers/impl/tl/dupe.h"
#include "trackers/impl/unit3d/dupe.h"
#include "trackers/trackerdata/client.h"
#include "trackers/trackerdata/sources.h"

namespace pomex::trackers {
namespace {

using dupechecking::HandlerDeps;
using dupechecking::HandlerPtr;
using dupechecking::testfixture::film1080;
using dupechecking::testfixture::siteFixture;
using pomex::testing::FakeResponse;
using pomex::testing::FakeServer;
using pomex::testing::RecordedRequest;

const std::string kSecret = "SECRET7f3a";

// Set by the client on every hop, or noted by the test server: not the caller's.
bool hopsOwn(std::string_view name) {
  for (std::string_view own :
       {"Host", "Referer", "Accept-Encoding", "REMOTE_ADDR", "REMOTE_PORT", "LOCAL_ADDR", "LOCAL_PORT"}) {
    if (httpclient::HeaderNameEqual(name, own)) return true;
  }
  return false;
}

bool credentialFree(std::string_view name) {
  for (std::string_view kept : httpclient::kCrossOriginHeaders) {
    if (httpclient::HeaderNameEqual(name, kept)) return true;
  }
  return false;
}

// What the other origin got of what the site was sent: the credential-free headers with their
// values, none of the others, and no secret in any header.
void expectOnlyCredentialFreeHeaders(const RecordedRequest& sent, const RecordedRequest& arrived) {
  for (const auto& [name, value] : sent.headers) {
    if (hopsOwn(name)) continue;
    if (credentialFree(name)) {
      EXPECT_EQ(arrived.Header(name), value) << name;
    } else {
      EXPECT_FALSE(arrived.HasHeader(name)) << name << ": " << arrived.Header(name);
    }
  }
  for (const auto& [name, value] : arrived.headers) {
    EXPECT_EQ(value.find(kSecret), std::string::npos) << name << ": " << value;
  }
}

// The site answers everything with a redirect to the same path and query on another port.
void redirectEverything(FakeServer& site, FakeServer& elsewhere) {
  site.Handle("*", "/*",
              [&elsewhere](const RecordedRequest& r) { return FakeResponse::Redirect(elsewhere.URL(r.target), 302); });
  elsewhere.Respond("*", "/*", FakeResponse::JSON("{}"));
}

// Each site request went once to the other origin, in order.
void expectEveryHopClean(const FakeServer& site, const FakeServer& elsewhere) {
  auto sent = site.Requests();
  auto arrived = elsewhere.Requests();
  ASSERT_FALSE(sent.empty()) << "the site was never asked";
  ASSERT_EQ(sent.size(), arrived.size());
  for (size_t i = 0; i < sent.size(); ++i) {
    SCOPED_TRACE(sent[i].method + " " + sent[i].path);
    EXPECT_EQ(arrived[i].path, sent[i].path);
    expectOnlyCredentialFreeHeaders(sent[i], arrived[i]);
  }
}

// Every credential a tracker's settings can hold, and its session cookies in the store.
class TrackerRedirectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fx.cfg.MainSettings.DBPath = dir.Join("db.sqlite").string();
    auto opened = db::OpenContext(ctx, fx.cfg.MainSettings.DBPath);
    ASSERT_TRUE(opened && (*opened)->MigrateContext(ctx));
    repo = *opened;
    ASSERT_TRUE(authmaterial::BootstrapAuthFile(fx.cfg.MainSettings.DBPath, "alice", "a long enough password"));
    redirectEverything(fx.srv, elsewhere);
  }
  config::TrackerConfig& configure(const std::string& id) {
    config::TrackerConfig& tc = fx.site(id);
    tc.APIKey = kSecret + "-api";
    tc.PTPAPIUser = kSecret + "-user";
    tc.PTPAPIKey = kSecret + "-key";
    tc.Username = "tester";
    tc.Password = kSecret + "-password";
    tc.Passkey = kSecret + "-passkey";
    tc.BhdRSSKey = kSecret + "-rss";
    web::Cookie session;
    session.name = "session";
    session.value = kSecret + "-cookie";
    EXPECT_TRUE(cookies::SaveTrackerHTTPCookies(&ctx, fx.cfg.MainSettings.DBPath, id, {session}));
    return tc;
  }

  Context ctx;
  pomex::testing::TempDir dir;
  std::shared_ptr<db::SQLiteRepository> repo;
  siteFixture fx;
  FakeServer elsewhere;
};

// BHDTV and TVC ask no site: their searches are manual.
TEST_F(TrackerRedirectTest, DupeSearchesKeepTheirCredentialsHome) {
  struct Case {
    const char* id;
    HandlerPtr (*make)(const HandlerDeps&);
    const char* endpoint = "";  // a fixed address of the endpoint table instead of the site's
    bool tv = false;
  };
  const Case cases[] = {
      {"ANT", impl::ant::NewDupeSearch}, {"AR", impl::ar::NewDupeSearch},
      {"ASC", impl::asc::NewDupeSearch, "asc_site"}, {"AZ", impl::avistaz::NewDupeSearch},
      {"BHD", impl::bhd::NewDupeSearch}, {"BJS", impl::bjs::NewDupeSearch},
      {"BT", impl::bt::NewDupeSearch},   {"BTN", impl::btn::NewDupeSearch, "btn_api", true},
      {"CZT", impl::czt::NewDupeSearch, "czt_site"}, {"DC", impl::dc::NewDupeSearch},
      {"FF", impl::ff::NewDupeSearch},   {"FL", impl::fl::NewDupeSearch},
      {"GPW", impl::gpw::NewDupeSearch}, {"HDB", impl::hdb::NewDupeSearch},
      {"HDS", impl::hds::NewDupeSearch}, {"HDT", impl::hdt::NewDupeSearch},
      {"IS", impl::is::NewDupeSearch},   {"MTV", impl::mtv::NewDupeSearch, "mtv_site"},
      {"NBL", impl::nbl::NewDupeSearch}, {"PTP", impl::ptp::NewDupeSearch},
      {"PTS", impl::pts::NewDupeSearch}, {"RTF", impl::rtf::NewDupeSearch, "rtf_site"},
      {"SPD", impl::spd::NewDupeSearch}, {"THR", impl::thr::NewDupeSearch},
      {"TL", impl::tl::NewDupeSearch},   {"BLU", impl::unit3d::NewDupeSearch},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    fx.srv.ClearRequests();
    elsewhere.ClearRequests();
    configure(c.id);
    if (*c.endpoint) fx.endpoint(c.endpoint);
    api::PreparedMetadata meta = film1080();
    if (c.tv) meta.ExternalIDs.Category = "TV";
    HandlerDeps deps = fx.deps();
    trackerdata::ClientOptions o;
    o.http = deps.http;
    deps.tracker = std::make_shared<trackerdata::Client>(fx.cfg, deps.logger, o);
    HandlerPtr search = c.make(deps);
    ASSERT_TRUE(search);
    (void)search->Search(ctx, meta, c.id);
    expectEveryHopClean(fx.srv, elsewhere);
  }
}

// PTP's lookups: the group id for the upload form, and the tracker-data lookup with its
// description page.
TEST_F(TrackerRedirectTest, PTPLookupsKeepTheirCredentialsHome) {
  config::TrackerConfig& tc = configure("PTP");
  (void)impl::ptp::lookupGroupID(ctx, fx.srv.BaseURL(), tc, film1080());
  expectEveryHopClean(fx.srv, elsewhere);

  // The other origin answers as the site would, so that the lookup goes on to the description.
  fx.srv.ClearRequests();
  elsewhere.ClearRequests();
  elsewhere.Handle("GET", "/torrents.php", [](const RecordedRequest& r) {
    if (r.QueryValue("action") == "get_description") return FakeResponse::Text("text");
    return FakeResponse::JSON(R"({"Movies":[{"ImdbId":"55","Torrents":[{"Id":"12","ReleaseName":"Film.2020-GRP"}]}]})");
  });
  HomeRegistrars lookups;
  lookups.lookupSources = &trackerdata::LookupSources();
  impl::ptp::RegisterHome(lookups);
  trackerdata::ClientOptions o;
  o.lookupURLs = {{"PTP", fx.srv.URL("/torrents.php")}};
  trackerdata::Client client(fx.cfg, nullptr, o);
  api::PreparedMetadata file;
  file.FileList = {"f.mkv"};
  auto found = client.Lookup(ctx, "PTP", "12", file, "film.2020", false, false);
  ASSERT_TRUE(found) << found.error().Message();
  EXPECT_EQ(found->Description, "text");
  EXPECT_GE(fx.srv.RequestCount(), 2u);
  expectEveryHopClean(fx.srv, elsewhere);
}

// The headers the adapters' uploads, downloads and other lookups set, as their code sets them,
// for the requests that no search above makes.
TEST_F(TrackerRedirectTest, UploadAndLookupHeadersKeepTheirCredentialsHome) {
  const std::string key = kSecret + "-key";
  struct Case {
    const char* where;
    std::string method;
    httpclient::Headers headers;
  };
  const Case cases[] = {
      {"ANT lookup", "GET", {{"X-Api-Key", key}}},
      {"AvistaZ upload form",
       "POST",
       {{"Referer", fx.srv.URL("/upload?token=" + key)},
        {"X-Requested-With", "XMLHttpRequest"},
        {"Accept", "application/json"},
        {"Origin", fx.srv.BaseURL()},
        {"Cookie", "session=" + key}}},
      {"DC upload", "POST", {{"X-Api-Key", key}}},
      {"PTP description", "GET", {{"User-Agent", "pomex"}, {"ApiUser", key}, {"ApiKey", key}}},
      {"RTF upload and token", "POST", {{"Accept", "application/json"}, {"Authorization", key}}},
      {"SPD upload and download", "POST", {{"Accept", "application/json"}, {"Authorization", key}}},
      {"UNIT3D tracker data", "GET", {{"Authorization", "Bearer " + key}, {"Accept", "application/json"}}},
      {"banned groups list", "GET", {{"Authorization", key}}},
      {"cookie sessions", "GET", {{"User-Agent", "pomex"}, {"Cookie", "uid=1; pass=" + key}}},
  };
  httpclient::Client client;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    fx.srv.ClearRequests();
    elsewhere.ClearRequests();
    httpclient::Request req = httpclient::Request::Get(fx.srv.URL("/api?x=1"));
    req.method = c.method;
    req.headers = c.headers;
    if (c.method == "POST") req.SetBody("field=" + key, "application/x-www-form-urlencoded");
    auto resp = client.Do(ctx, req);
    ASSERT_TRUE(resp) << resp.error().Message();
    expectEveryHopClean(fx.srv, elsewhere);
  }
}

}  // namespace
}  // namespace pomex::trackers
