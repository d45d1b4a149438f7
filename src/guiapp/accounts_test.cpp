/*
 * Drives the tracker-account methods by name with JSON arguments and checks both the answer and
 * the operation that reached the site side. A scripted backend stands where the sites would be;
 * its record of calls sits in a shared object, so it outlives any single backend the factory
 * builds. The fixture sets that factory for the whole process in SetUp and must clear it in
 * TearDown. The dialog tests add a started app and a shell whose file answers are queued before
 * the call that uses them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "guiapp/accounts_internal.h"
#include "guiapp/app_fixture_for_test.h"
#include "trackers/trackerauth/backend.h"
#include "trackers/trackerauth/challenges.h"
#include "trackers/trackerauth/service.h"

namespace pomex::guiapp {
namespace {

using testing::AppFixture;

// The site side of the tracker-account service, scripted: records what reaches it, with the
// settings each service instance was built from.
struct scriptedBackend : trackerauth::Backend {
  // Held by pointer and apart from the backend, because the factory may build several backends in
  // one test and all of them have to write to the same record.
  struct Shared {
    std::mutex mu;
    std::vector<std::string> calls;
    Error fail;  // answered by every operation when set
  };
  scriptedBackend(std::shared_ptr<Shared> shared, std::string preferred)
      : shared(std::move(shared)), preferred(std::move(preferred)) {}

  std::shared_ptr<Shared> shared;
  std::string preferred;  // PreferredTracker of the settings this instance saw

  // The line is recorded before the failure is looked at, so a refused operation still shows in
  // the calls. Message carries the preferred tracker this instance was built with, which lets a
  // test tell one instance's settings from another's.
  pomex::Result<api::TrackerAuthStatus> answer(std::string line, const std::string& id, std::string state) {
    std::lock_guard lock(shared->mu);
    shared->calls.push_back(std::move(line));
    if (shared->fail) return Unexpected(shared->fail);
    api::TrackerAuthStatus s;
    s.TrackerID = id;
    s.State = std::move(state);
    s.Message = preferred;
    return s;
  }
  pomex::Result<std::vector<api::TrackerAuthCapability>> Capabilities(const Context&) override {
    std::lock_guard lock(shared->mu);
    shared->calls.push_back("capabilities");
    if (shared->fail) return Unexpected(shared->fail);
    api::TrackerAuthCapability c;
    c.TrackerID = "PTP";
    c.SupportsLogin = true;
    return std::vector<api::TrackerAuthCapability>{c};
  }
  pomex::Result<api::TrackerAuthStatus> Status(const Context&, const std::string& id) override {
    return answer("status " + id, id, "missing");
  }
  pomex::Result<api::TrackerAuthStatus> ImportCookies(const Context&, const std::string& id, const std::string& file,
                                                      const std::string& content) override {
    return answer("import " + id + " " + file + " " + content, id, "has_cookies");
  }
  pomex::Result<api::TrackerAuthStatus> Validate(const Context&, const std::string& id) override {
    return answer("validate " + id, id, "configured");
  }
  pomex::Result<api::TrackerAuthStatus> Login(const Context&, const std::string& id,
                                              const api::TrackerAuthLoginRequest& req) override {
    // The lock inside answer is released again before the challenge is made. A failed login
    // creates none; a successful one puts it in the process-wide store, where a later call finds
    // it even through a different backend.
    auto s = answer("login " + id + " " + req.Code, id, "needs_2fa");
    if (s) {
      s->Needs2FA = true;
      s->ChallengeID = trackerauth::SharedChallenges().Create(id);
    }
    return s;
  }
  pomex::Result<api::TrackerAuthStatus> Complete2FA(const Context&, const trackerauth::Challenge& ch,
                                                    const std::string& code) override {
    // The tracker comes from the stored challenge: the page sends back only the challenge id and
    // the code.
    return answer("2fa " + ch.TrackerID + " " + code, ch.TrackerID, "configured");
  }
  pomex::Result<api::TrackerAuthStatus> Delete(const Context&, const std::string& id) override {
    return answer("delete " + id, id, "missing");
  }
};

class AccountsTest : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    shared = std::make_shared<scriptedBackend::Shared>();
    // The lambda holds its own reference to the record, not the fixture. PreferredTracker is read
    // when a backend is built, so an instance keeps the value of that moment.
    trackerauth::SetBackendFactoryForTesting([s = shared](const config::Config& cfg, std::shared_ptr<api::Logger>) {
      return std::make_shared<scriptedBackend>(s, cfg.Trackers.PreferredTracker);
    });
  }
  void TearDown() override {
    // The factory is global; left in place, it would answer the tests that run next in this
    // process.
    trackerauth::SetBackendFactoryForTesting(nullptr);
    AppFixture::TearDown();
  }
  // Returns a copy taken under the lock. Callers that use back() need at least one recorded call,
  // since back() on an empty vector is undefined.
  std::vector<std::string> calls() {
    std::lock_guard lock(shared->mu);
    return shared->calls;
  }
  // Goes through the JSON library so that quotes and backslashes in a value are escaped: {"btn",
  // "c.json"} becomes ["btn","c.json"]. It makes strings only, so the login cases write their
  // object argument by hand.
  static std::string Args(std::initializer_list<std::string> values) {
    json::Value a = json::Value::array();
    for (const std::string& v : values) a.push_back(v);
    return a.dump();
  }

  std::shared_ptr<scriptedBackend::Shared> shared;
};

TEST_F(AccountsTest, MethodsWorkWithTheCoreDisabled) {
  MakeApp(errors::New("trackers.PTP.url is required"));
  // The backend echoes the id it is given, so " ptp " coming back as "PTP" shows that trimming and
  // upper-casing happen before the backend is reached.
  Answer a = Call("GetTrackerAuthStatus", "[\" ptp \"]");
  ASSERT_TRUE(a.status.has_value()) << a.error();
  EXPECT_EQ(a.result["trackerID"], "PTP");
  EXPECT_EQ(a.result["state"], "missing");
  Answer caps = Call("ListTrackerAuthCapabilities");
  ASSERT_TRUE(caps.status.has_value()) << caps.error();
  EXPECT_EQ(caps.result[0]["trackerID"], "PTP");
}

TEST_F(AccountsTest, EachMethodReachesItsOperation) {
  MakeApp();
  app->startup(Context::Background());
  struct Case {
    const char* method;
    std::string args;
    std::string call;
    std::string state;
  };
  // Ids go in as lower case and are expected in upper case. Submitting a 2FA code is left to its
  // own test, because it needs a challenge id from an earlier login.
  const Case cases[] = {
      {"GetTrackerAuthStatus", Args({"btn"}), "status BTN", "missing"},
      {"ImportTrackerAuthCookieContent", Args({"btn", "c.json", "[{}]"}), "import BTN c.json [{}]", "has_cookies"},
      {"TestTrackerAuth", Args({"mtv"}), "validate MTV", "configured"},
      {"LoginTrackerAuth", "[\"ar\", {\"code\": \"123456\"}]", "login AR 123456", "needs_2fa"},
      {"DeleteTrackerAuth", Args({"ptp"}), "delete PTP", "missing"},
  };
  for (const Case& c : cases) {
    Answer a = Call(c.method, c.args);
    ASSERT_TRUE(a.status.has_value()) << c.method << ": " << a.error();
    EXPECT_EQ(a.result["state"], c.state) << c.method;
    // Compares the last recorded line only; an extra operation ahead of it would not fail the
    // case.
    EXPECT_EQ(calls().back(), c.call) << c.method;
  }
}

TEST_F(AccountsTest, ServiceFailuresAreWrappedBesideAnEmptyStatus) {
  MakeApp();
  shared->fail = errors::New("tracker auth: unknown tracker XYZ");
  // LoginTrackerAuth gets one argument here and still reaches the backend's error, so its login
  // request may be left out.
  for (const char* method : {"GetTrackerAuthStatus", "TestTrackerAuth", "DeleteTrackerAuth", "LoginTrackerAuth"}) {
    Answer a = Call(method, "[\"xyz\"]");
    EXPECT_EQ(a.error(), "gui: tracker auth: unknown tracker XYZ") << method;
    // A failed call answers with a status object whose fields are blank, so the page can read them
    // without a check for null.
    EXPECT_EQ(a.result["trackerID"], "") << method;
    EXPECT_EQ(a.result["state"], "") << method;
  }
  Answer caps = Call("ListTrackerAuthCapabilities");
  EXPECT_EQ(caps.error(), "gui: tracker auth: unknown tracker XYZ");
  // The service's own checks come through the same way.
  shared->fail = Error();
  // Two blanks trim to nothing, which counts as no id at all.
  EXPECT_EQ(Call("GetTrackerAuthStatus", "[\"  \"]").error(), "gui: tracker auth: tracker id is required");
  // 1048577 is one byte over the limit of 1048576, the smallest content that is refused.
  EXPECT_EQ(Call("ImportTrackerAuthCookieContent", Args({"ptp", "c.txt", std::string(1048577, 'x')})).error(),
            "gui: tracker auth: cookie file content exceeds 1048576 byte limit");
  EXPECT_EQ(Call("SubmitTrackerAuth2FA", Args({"nope", "1"})).error(),
            "gui: tracker auth: no active manual 2FA challenge");
}

TEST_F(AccountsTest, WithoutATestingBackendTheSitesBackendAnswers) {
  // Undoes what SetUp installed, so the service falls back to its own backend, which knows which
  // tracker ids exist.
  trackerauth::SetBackendFactoryForTesting(nullptr);
  MakeApp();
  Answer a = Call("GetTrackerAuthStatus", "[\"PTP\"]");
  ASSERT_TRUE(a.status.has_value()) << a.error();
  EXPECT_EQ(a.result["trackerID"], "PTP");
  EXPECT_EQ(Call("GetTrackerAuthStatus", "[\"nope\"]").error(), "gui: tracker auth: unknown tracker NOPE");
}

TEST_F(AccountsTest, ChallengeSurvivesFromOneCallToTheNext) {
  MakeApp();
  Answer login = Call("LoginTrackerAuth", "[\"btn\", {\"code\": \"\"}]");
  ASSERT_TRUE(login.status.has_value()) << login.error();
  ASSERT_TRUE(login.result["needs2FA"].get<bool>());
  // This id is all that links the two calls. The second one names no tracker, so the "BTN"
  // recorded at the end can only come from the stored challenge.
  const std::string challenge = login.result["challengeID"];
  Answer done = Call("SubmitTrackerAuth2FA", Args({challenge, "654321"}));
  ASSERT_TRUE(done.status.has_value()) << done.error();
  EXPECT_EQ(done.result["state"], "configured");
  EXPECT_EQ(calls().back(), "2fa BTN 654321");
}

TEST_F(AccountsTest, ASettingsSaveShowsOnTheNextCall) {
  MakeApp();
  config::Config cfg = app->runtime().currentConfig();
  cfg.Trackers.PreferredTracker = "first";
  // Swaps the settings in the running app. The scripted backend copied its value when built, so
  // "second" can appear below only if a new backend is made after the swap.
  app->runtime().replaceRuntime(core, logger, cfg);
  EXPECT_EQ(Call("GetTrackerAuthStatus", "[\"PTP\"]").result["message"], "first");
  cfg.Trackers.PreferredTracker = "second";
  app->runtime().replaceRuntime(core, logger, cfg);
  EXPECT_EQ(Call("GetTrackerAuthStatus", "[\"PTP\"]").result["message"], "second");
}

class CookieDialogTest : public AccountsTest {
 protected:
  void SetUp() override {
    AccountsTest::SetUp();
    MakeApp();
    app->startup(Context::Background());
  }
};

TEST_F(CookieDialogTest, NeedsTheWindow) {
  // An object never bound to a window has nothing to show the dialog in.
  auto lone = App::FromParts(AppParts{});
  // The controller is called directly instead of by method name, so its error arrives without the
  // "gui: " prefix the other tests expect.
  internal::AccountsController accounts(lone->runtime());
  auto r = accounts.ImportTrackerAuthCookies("PTP");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "app context not ready");
  EXPECT_TRUE(calls().empty());
}

TEST_F(CookieDialogTest, ImportsTheChosenFileUnderItsBaseName) {
  // The folders and the blank in the name matter: only "ptp cookies.txt" may reach the backend,
  // with no part of the path before it.
  const std::filesystem::path file = root.Root() / "exports" / "browser" / "ptp cookies.txt";
  std::filesystem::create_directories(file.parent_path());
  { std::ofstream(file) << "# Netscape HTTP Cookie File"; }
  shell->QueueFileAnswer(file.string());
  Answer a = Call("ImportTrackerAuthCookies", "[\"ptp\"]");
  ASSERT_TRUE(a.status.has_value()) << a.error();
  EXPECT_EQ(a.result["state"], "has_cookies");
  EXPECT_EQ(calls().back(), "import PTP ptp cookies.txt # Netscape HTTP Cookie File");

  auto opts = shell->last_open_options();
  // Stops the test here, as the lines below read through the optional; the filter count is
  // asserted for the same reason before it is indexed.
  ASSERT_TRUE(opts.has_value());
  EXPECT_EQ(opts->title, "Import tracker cookies");
  EXPECT_EQ(opts->default_directory, "");
  EXPECT_EQ(opts->default_filename, "");
  ASSERT_EQ(opts->filters.size(), 2u);
  EXPECT_EQ(opts->filters[0].display_name, "Cookie files (*.txt;*.json)");
  EXPECT_EQ(opts->filters[0].pattern, "*.txt;*.json");
  EXPECT_EQ(opts->filters[1].display_name, "All files");
  EXPECT_EQ(opts->filters[1].pattern, "*.*");
}

TEST_F(CookieDialogTest, CancelOrNoChoiceAnswersTheCurrentStatus) {
  // Two ways of choosing nothing: the error with which the dialog reports a cancel, and a path of
  // blanks only. Both must end in a status read, not in an import or an error.
  const Result<std::string> answers[] = {Unexpected(errors::New("dialog: shellItem is nil")), std::string("  ")};
  for (const auto& answer : answers) {
    shell->QueueFileAnswer(answer);
    Answer a = Call("ImportTrackerAuthCookies", "[\"mtv\"]");
    ASSERT_TRUE(a.status.has_value()) << a.error();
    EXPECT_EQ(a.result["state"], "missing");
    EXPECT_EQ(calls().back(), "status MTV");
  }
}

TEST_F(CookieDialogTest, FailuresOfTheDialogAndTheFile) {
  // Any wording other than the cancel's is a real failure and is reported as one.
  shell->QueueFileAnswer(Unexpected(errors::New("portal crashed")));
  Answer broken = Call("ImportTrackerAuthCookies", "[\"PTP\"]");
  EXPECT_EQ(broken.error(), "gui: open tracker cookie dialog: portal crashed");
  EXPECT_EQ(broken.result["state"], "");

  // This path is never created, so the open itself fails.
  const std::string missing = (root.Root() / "gone.txt").string();
  shell->QueueFileAnswer(missing);
  EXPECT_EQ(Call("ImportTrackerAuthCookies", "[\"PTP\"]").error(),
            "gui: read tracker cookie file: open " + missing + ": no such file or directory");

  // A directory can be opened but not read, so the error comes from the later step and carries the
  // reader's own words as well.
  shell->QueueFileAnswer(root.Root().string());
  EXPECT_EQ(Call("ImportTrackerAuthCookies", "[\"PTP\"]").error(),
            "gui: read tracker cookie file: tracker auth: read cookie file content: read " + root.Root().string() +
                ": is a directory");

  // One byte past the limit again, this time from disk. The inner block closes the stream, so the
  // whole file is written before the dialog hands out its path.
  const std::filesystem::path big = root.Root() / "big.txt";
  { std::ofstream(big) << std::string(1048577, '#'); }
  shell->QueueFileAnswer(big.string());
  Answer tooBig = Call("ImportTrackerAuthCookies", "[\"PTP\"]");
  EXPECT_EQ(tooBig.error(),
            "gui: read tracker cookie file: tracker auth: cookie file content exceeds 1048576 byte limit");
  EXPECT_EQ(tooBig.result["state"], "");
  // Nothing reached the store.
  for (const std::string& c : calls()) EXPECT_FALSE(c.starts_with("import")) << c;
}

TEST(AccountsBinding, MethodsAreBound) {
  // Needs no fixture: the names come from a throwaway app that is never started. The check is for
  // presence only, so further methods may be bound.
  std::vector<std::string> names = App::BoundMethodNames();
  for (const char* m : {"ListTrackerAuthCapabilities", "GetTrackerAuthStatus", "ImportTrackerAuthCookies",
                        "ImportTrackerAuthCookieContent", "TestTrackerAuth", "LoginTrackerAuth", "SubmitTrackerAuth2FA",
                        "DeleteTrackerAuth", "GetTrackerIcon"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), m), names.end()) << m;
  }
}

}  // namespace
}  // namespace pomex::guiapp
