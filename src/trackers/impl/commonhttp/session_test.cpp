/*
 * Exercises the cookie session against an in-memory store, token probing on literal HTML, and the
 * number modes of JSON text. Each session test fills the store before Load and keeps its own
 * pointer to it, so it can read afterwards what the session asked for and wrote.
 */
#include "trackers/impl/commonhttp/session.h"

#include <gtest/gtest.h>

#include <map>

#include "trackers/impl/commonhttp/page_probe.h"

namespace pomex::trackers::impl::commonhttp {
namespace {

// Records the requested domain without filtering by it, so any filtering a test sees was done by
// the session. Saving replaces the tracker's whole list, and saves counts the calls, which shows
// whether Save reached the store at all.
class memoryStore final : public CookieStore {
 public:
  std::map<std::string, std::vector<web::Cookie>> saved;
  int saves = 0;
  std::string lastDomain;
  Result<std::vector<web::Cookie>> LoadCookies(const Context&, const std::string& tracker,
                                               const std::string& domain) override {
    lastDomain = domain;
    return saved[tracker];
  }
  Status SaveCookies(const Context&, const std::string& tracker, const std::vector<web::Cookie>& cookies) override {
    ++saves;
    saved[tracker] = cookies;
    return OkStatus();
  }
};

// Sets no expiry, so Adopt keeps such a cookie whatever the clock says.
web::Cookie cookie(std::string name, std::string value, std::string domain) {
  web::Cookie c;
  c.name = std::move(name);
  c.value = std::move(value);
  c.domain = std::move(domain);
  return c;
}

TEST(CookieSessionTest, LoadsForTheHostRollsBackAndNeverSavesEmpty) {
  auto store = std::make_shared<memoryStore>();
  store->saved["HDB"] = {cookie("uid", "1", ".hdbits.org"), cookie("other", "2", "example.org"),
                         cookie("sub", "3", "www.hdbits.org")};
  auto session = CookieSession::Load(Context(), store, "HDB", "www.hdbits.org");
  ASSERT_TRUE(session);
  EXPECT_EQ(store->lastDomain, "www.hdbits.org");
  std::vector<std::string> names;
  for (const auto& c : session->Jar()->All()) names.push_back(c.name);
  EXPECT_EQ(names, (std::vector<std::string>{"uid", "sub"}));

  session->Snapshot();
  // Stands in for a failed login that wiped the good cookies and left a bad one; Rollback must
  // bring back the two loaded cookies and drop "bad".
  session->Jar()->Clear();
  session->Jar()->Set(cookie("bad", "login", "hdbits.org"));
  session->Rollback();
  EXPECT_EQ(session->Jar()->Size(), 2u);

  // With an empty jar Save still succeeds, but the store isn't called and its three seeded cookies
  // survive.
  session->Jar()->Clear();
  ASSERT_TRUE(session->Save(Context()));
  EXPECT_EQ(store->saves, 0);
  EXPECT_EQ(store->saved["HDB"].size(), 3u);

  // Cookies of another host picked up on the way, and blank values, are never saved as the tracker's.
  session->Jar()->Set(cookie("elsewhere", "x", "example.org"));
  session->Jar()->Set(cookie("blank", " ", "hdbits.org"));
  ASSERT_TRUE(session->Save(Context()));
  EXPECT_EQ(store->saves, 0);
  session->Adopt({cookie("fresh", "v", "")});
  ASSERT_TRUE(session->Save(Context()));
  ASSERT_EQ(store->saved["HDB"].size(), 1u);
  EXPECT_EQ(store->saved["HDB"][0].name, "fresh");
  EXPECT_EQ(store->saved["HDB"][0].domain, "www.hdbits.org");
}

TEST(CookieSessionTest, ExpiredStoredCookiesAreLeftOut) {
  // A fixed time keeps the result independent of the machine's clock; one cookie ends a second
  // before it, the other an hour after.
  auto now = std::chrono::system_clock::time_point(std::chrono::hours(500000));
  auto store = std::make_shared<memoryStore>();
  web::Cookie old = cookie("old", "1", "site.example");
  old.expires = now - std::chrono::seconds(1);
  web::Cookie live = cookie("live", "2", "site.example");
  live.expires = now + std::chrono::hours(1);
  store->saved["X"] = {old, live};
  auto session = CookieSession::Load(Context(), store, "X", "site.example", [now] { return now; });
  ASSERT_TRUE(session);
  auto kept = session->Cookies();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].name, "live");
}

TEST(PageTokenTest, HiddenInputsAndMetaTags) {
  // Mixes double-quoted, single-quoted and unquoted attributes, and upper-case names, to show that
  // the probe accepts each form.
  std::string page = R"(<form><input type="hidden" name="auth" value="abc123"><input name='csrf' value='x y'>
<INPUT NAME=plain VALUE=v1></form><meta name="csrf-token" content="meta-tok">)";
  EXPECT_EQ(ProbeToken(page, "auth"), "abc123");
  EXPECT_EQ(ProbeToken(page, "csrf"), "x y");
  EXPECT_EQ(ProbeToken(page, "plain"), "v1");
  EXPECT_EQ(ProbeToken(page, "csrf-token"), "meta-tok");
  EXPECT_EQ(ProbeToken(page, "missing"), std::nullopt);
  // Only the head of the page is read.
  std::string late = std::string(300, ' ') + R"(<input name="auth" value="late">)";
  // The input starts after 300 spaces, so a limit of 200 stops short of it, while the full length
  // reaches it.
  EXPECT_EQ(ProbeToken(late, "auth", 200), std::nullopt);
  EXPECT_EQ(ProbeToken(late, "auth", late.size()), "late");
  // An input of that name without a value does not hide a later one that has it.
  EXPECT_EQ(ProbeToken(R"(<input name="t"><input name="t" value="2">)", "t"), "2");
}

// The mode affects numbers only: the string "77" passes unchanged under kInteger, and true and
// null give nullopt in either mode. 1e6 is parsed as a float because of its exponent, so kShortest
// writes "1e+06" although the value is whole.
TEST(JSONScalarTextTest, ExplicitNumberModes) {
  struct Case {
    std::string json;
    NumberText mode;
    std::optional<std::string> want;
  } cases[] = {
      {"123", NumberText::kInteger, "123"},        {"123.0", NumberText::kInteger, "123"},
      {"12.5", NumberText::kInteger, std::nullopt}, {"12.5", NumberText::kShortest, "12.5"},
      {"1e6", NumberText::kShortest, "1e+06"},      {R"("77")", NumberText::kInteger, "77"},
      {"true", NumberText::kShortest, std::nullopt}, {"null", NumberText::kInteger, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(JSONScalarText(c.json, c.mode), c.want);
  }
}

}  // namespace
}  // namespace pomex::trackers::impl::commonhttp
