#include "trackers/trackerauth/service.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/strings.h"
#include "trackers/trackerauth/backend.h"
#include "trackers/trackerauth/challenges.h"

namespace pomex::trackerauth {
namespace {

using api::TrackerAuthCapability;
using api::TrackerAuthStatus;

TEST(IsManagedCapability, FlagsAndKinds) {
  struct Case {
    const char* name;
    TrackerAuthCapability cap;
    bool want;
  };
  auto with = [](auto set) {
    TrackerAuthCapability c;
    set(c);
    return c;
  };
  const Case cases[] = {
      {"nothing", {}, false},
      {"api key only", with([](auto& c) {
         c.RequiresAPIKey = true;
         c.RequiresPasskey = true;
         c.AuthKind = "api_key";
       }),
       false},
      {"cookie file", with([](auto& c) { c.SupportsCookieFile = true; }), true},
      {"login", with([](auto& c) { c.SupportsLogin = true; }), true},
      {"auto login", with([](auto& c) { c.SupportsAutoLogin = true; }), true},
      {"totp", with([](auto& c) { c.SupportsTOTP = true; }), true},
      {"manual 2fa", with([](auto& c) { c.SupportsManual2FA = true; }), true},
      {"kind refresh, mixed case and blanks", with([](auto& c) { c.AuthKind = "  Cookie-REFRESH "; }), true},
      {"kind 2fa inside", with([](auto& c) { c.AuthKind = "login_2FA_manual"; }), true},
      {"kind without either", with([](auto& c) { c.AuthKind = "cookies"; }), false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsManagedCapability(c.cap), c.want) << c.name;
}

TEST(IsReadyStatus, StatesAndPendingCode) {
  struct Case {
    std::string state;
    bool needs2FA;
    bool want;
  };
  const Case cases[] = {
      {"configured", false, true},    {" has_cookies\t", false, true}, {"has_cookies", true, false},
      {"Configured", false, false},   {"missing", false, false},       {"", false, false},
      {"configured_x", false, false},
  };
  for (const Case& c : cases) {
    TrackerAuthStatus s;
    s.State = c.state;
    s.Needs2FA = c.needs2FA;
    EXPECT_EQ(IsReadyStatus(s), c.want) << "state=" << c.state << " needs2FA=" << c.needs2FA;
  }
}

// A reader over a text handing out at most `chunk` bytes per call, failing after `failAfter`.
Reader textReader(std::string text, size_t chunk, std::optional<size_t> failAfter = std::nullopt) {
  auto pos = std::make_shared<size_t>(0);
  return [text = std::move(text), chunk, failAfter, pos](char* buf, size_t n) -> pomex::Result<size_t> {
    if (failAfter && *pos >= *failAfter) return Unexpected(errors::New("disk on fire"));
    size_t k = std::min({n, chunk, text.size() - *pos});
    std::copy_n(text.data() + *pos, k, buf);
    *pos += k;
    return k;
  };
}

TEST(ReadCookieImportContent, LimitsAndFailures) {
  const size_t limit = static_cast<size_t>(kMaxCookieImportBytes);
  auto exact = ReadCookieImportContent(textReader(std::string(limit, 'a'), 4096));
  ASSERT_TRUE(exact.has_value()) << exact.error().Message();
  EXPECT_EQ(exact->size(), limit);

  auto over = ReadCookieImportContent(textReader(std::string(limit + 1, 'a'), 100000));
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().Message(), "tracker auth: cookie file content exceeds 1048576 byte limit");

  auto small = ReadCookieImportContent(textReader("# Netscape HTTP Cookie File\n", 3));
  ASSERT_TRUE(small.has_value());
  EXPECT_EQ(*small, "# Netscape HTTP Cookie File\n");

  auto missing = ReadCookieImportContent(Reader());
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().Message(), "tracker auth: cookie file content is required");

  auto failed = ReadCookieImportContent(textReader("abcdef", 2, 4));
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().Message(), "tracker auth: read cookie file content: disk on fire");
}

// Records what reaches the site side and answers from a script.
struct recordingBackend : Backend {
  std::mutex mu;
  std::vector<std::string> calls;
  std::set<std::string> failValidate;
  std::atomic<int> running{0};
  std::atomic<int> maxRunning{0};

  void record(std::string line) {
    std::lock_guard lock(mu);
    calls.push_back(std::move(line));
  }
  TrackerAuthStatus statusOf(const std::string& id, std::string state) {
    TrackerAuthStatus s;
    s.TrackerID = id;
    s.State = std::move(state);
    return s;
  }
  pomex::Result<std::vector<TrackerAuthCapability>> Capabilities(const Context&) override {
    record("capabilities");
    return std::vector<TrackerAuthCapability>{};
  }
  pomex::Result<TrackerAuthStatus> Status(const Context&, const std::string& id) override {
    record("status " + id);
    return statusOf(id, "missing");
  }
  pomex::Result<TrackerAuthStatus> ImportCookies(const Context&, const std::string& id, const std::string& file,
                                                 const std::string& content) override {
    record("import " + id + " " + file + " " + std::to_string(content.size()));
    return statusOf(id, "has_cookies");
  }
  pomex::Result<TrackerAuthStatus> Validate(const Context&, const std::string& id) override {
    int now = ++running;
    int prev = maxRunning.load();
    while (now > prev && !maxRunning.compare_exchange_weak(prev, now)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    --running;
    record("validate " + id);
    if (failValidate.contains(id)) return Unexpected(errors::New("bad session " + id));
    return statusOf(id, "configured");
  }
  pomex::Result<TrackerAuthStatus> Login(const Context&, const std::string& id,
                                         const api::TrackerAuthLoginRequest& req) override {
    record("login " + id + " " + req.Code);
    TrackerAuthStatus s = statusOf(id, "needs_2fa");
    s.Needs2FA = true;
    s.ChallengeID = SharedChallenges().Create(id);
    return s;
  }
  pomex::Result<TrackerAuthStatus> Complete2FA(const Context&, const Challenge& ch, const std::string& code) override {
    record("2fa " + ch.TrackerID + " " + code);
    return statusOf(ch.TrackerID, "configured");
  }
  pomex::Result<TrackerAuthStatus> Delete(const Context&, const std::string& id) override {
    record("delete " + id);
    return statusOf(id, "missing");
  }
};

class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override { backend = std::make_shared<recordingBackend>(); }
  std::shared_ptr<Service> svc(config::Config cfg = {}) { return NewServiceWithBackend(cfg, nullptr, backend); }

  std::shared_ptr<recordingBackend> backend;
  Context ctx = Context::Background();
};

// The testing hook replaces the given backend for services built while it is set.
TEST_F(ServiceTest, TestingFactoryReplacesTheGivenBackend) {
  auto other = std::make_shared<recordingBackend>();
  SetBackendFactoryForTesting([other](const config::Config&, std::shared_ptr<api::Logger>) { return other; });
  auto hooked = svc();
  SetBackendFactoryForTesting(nullptr);
  auto plain = svc();
  ASSERT_TRUE(hooked->Status(ctx, "ptp").has_value());
  ASSERT_TRUE(plain->Status(ctx, "btn").has_value());
  EXPECT_EQ(other->calls, (std::vector<std::string>{"status PTP"}));
  EXPECT_EQ(backend->calls, (std::vector<std::string>{"status BTN"}));
}

TEST_F(ServiceTest, BlankIDsAreRefusedBeforeTheSite) {
  auto s = svc();
  const std::string want = "tracker auth: tracker id is required";
  EXPECT_EQ(s->Status(ctx, " \t").error().Message(), want);
  EXPECT_EQ(s->ImportCookies(ctx, "", "c.txt", "x").error().Message(), want);
  EXPECT_EQ(s->Validate(ctx, " ").error().Message(), want);
  EXPECT_EQ(s->Login(ctx, "", {}).error().Message(), want);
  EXPECT_EQ(s->Delete(ctx, "").error().Message(), want);
  EXPECT_EQ(s->Submit2FA(ctx, " ", "123456").error().Message(), "tracker auth: challenge id is required");
  EXPECT_EQ(s->Submit2FA(ctx, "abc", "  ").error().Message(), "tracker auth: 2FA code is required");
  EXPECT_TRUE(backend->calls.empty());
}

TEST_F(ServiceTest, IDsReachTheSiteNormalised) {
  auto s = svc();
  ASSERT_TRUE(s->Status(ctx, " ptp ").has_value());
  ASSERT_TRUE(s->Validate(ctx, "Btn").has_value());
  ASSERT_TRUE(s->Delete(ctx, "mtv").has_value());
  api::TrackerAuthLoginRequest req;
  req.Code = "654321";
  ASSERT_TRUE(s->Login(ctx, "ar", req).has_value());
  EXPECT_EQ(backend->calls, (std::vector<std::string>{"status PTP", "validate BTN", "delete MTV", "login AR 654321"}));
}

TEST_F(ServiceTest, CookieContentLimits) {
  auto s = svc();
  EXPECT_EQ(s->ImportCookies(ctx, "PTP", "c.txt", " \n\t").error().Message(),
            "tracker auth: cookie file content is required");
  EXPECT_EQ(s->ImportCookies(ctx, "PTP", "c.txt", std::string(kMaxCookieImportBytes + 1, 'x')).error().Message(),
            "tracker auth: cookie file content exceeds 1048576 byte limit");
  EXPECT_TRUE(backend->calls.empty());
  ASSERT_TRUE(s->ImportCookies(ctx, "ptp", "c.json", std::string(kMaxCookieImportBytes, 'x')).has_value());
  EXPECT_EQ(backend->calls, (std::vector<std::string>{"import PTP c.json 1048576"}));
}

TEST_F(ServiceTest, CapabilitiesRefuseCollidingConfiguredIDs) {
  config::Config cfg;
  cfg.Trackers.Trackers["PTP"];
  cfg.Trackers.Trackers["ptp "];
  auto r = svc(cfg)->Capabilities(ctx);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "tracker auth: duplicate tracker config id \"ptp \" conflicts with \"PTP\"");

  config::Config fine;
  fine.Trackers.Trackers["PTP"];
  fine.Trackers.Trackers["BTN"];
  EXPECT_TRUE(svc(fine)->Capabilities(ctx).has_value());
}

TEST_F(ServiceTest, ValidateManyKeepsInputOrderAndReportsTheFirstFailureInThatOrder) {
  auto s = svc();
  std::vector<std::string> ids{"a", "b", "c", "d", "e", "f", "g", "h", "i"};
  auto all = s->ValidateMany(ctx, ids);
  ASSERT_TRUE(all.has_value()) << all.error().Message();
  ASSERT_EQ(all->size(), ids.size());
  for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ((*all)[i].TrackerID, strings::ToUpper(ids[i]));
  EXPECT_LE(backend->maxRunning.load(), static_cast<int>(kValidateManyWorkers));

  backend->failValidate = {"D", "G"};
  auto failed = s->ValidateMany(ctx, ids);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().Message(), "tracker auth: validate D: bad session D");

  auto blank = s->ValidateMany(ctx, {"A", "  "});
  ASSERT_FALSE(blank.has_value());
  EXPECT_EQ(blank.error().Message(), "tracker auth: validate unknown: tracker auth: tracker id is required");

  auto none = s->ValidateMany(ctx, {});
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
}

TEST_F(ServiceTest, ChallengesOutliveTheServiceThatStartedThem) {
  auto first = svc()->Login(ctx, "btn", {});
  ASSERT_TRUE(first.has_value());
  ASSERT_TRUE(first->Needs2FA);
  // A new instance, as every front-end call builds one.
  auto done = svc()->Submit2FA(ctx, " " + first->ChallengeID + " ", " 123456 ");
  ASSERT_TRUE(done.has_value()) << done.error().Message();
  EXPECT_EQ(done->TrackerID, "BTN");
  EXPECT_EQ(backend->calls.back(), "2fa BTN 123456");
  // Completed challenges are gone.
  EXPECT_EQ(svc()->Submit2FA(ctx, first->ChallengeID, "1").error().Message(),
            "tracker auth: no active manual 2FA challenge");
}

TEST(ChallengeManager, ExpiresAfterItsLifetime) {
  auto now = std::chrono::system_clock::time_point{} + std::chrono::hours(1000);
  ChallengeManager m(kChallengeTTL, [&] { return now; });
  std::string id = m.Create("PTP");
  now += kChallengeTTL - std::chrono::seconds(1);
  auto live = m.Lookup(id);
  ASSERT_TRUE(live.has_value());
  EXPECT_EQ(live->TrackerID, "PTP");
  now += std::chrono::seconds(1);
  // Gone at exactly its lifetime.
  EXPECT_TRUE(errors::Is(m.Lookup(id).error(), ErrNoActiveChallenge));
  EXPECT_NE(m.Create("A"), m.Create("A"));
}

}  // namespace
}  // namespace pomex::trackerauth
