/*
 * Drives the duplicate-check service through fake handlers, a fake banned-group checker and a
 * filter that keeps everything, so no test needs a real site. A test fills a HandlerMap,
 * serviceWith turns it into a service, and Check runs the handlers on the service's workers.
 * Progress updates go through a reporter attached to the context, which must outlive the call
 * because the reporters point at locals of the test. What the workers share with a test is guarded
 * by a mutex or atomic, since searches overlap.
 */
#include "trackers/dupechecking/service.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>

#include "trackers/banned_groups.h"
#include "trackers/dupechecking/common.h"

namespace pomex::trackers::dupechecking {
namespace {

using SearchFn = std::function<Result<SearchResult>(const Context&, const std::string&)>;

// Hands each search to a stored function and drops the metadata, so a test decides by tracker id
// and context alone. Several workers may be in such a function at once, so whatever it captures
// needs its own locking.
class fakeHandler final : public searchHandler {
 public:
  explicit fakeHandler(SearchFn fn) : fn_(std::move(fn)) {}
  Result<SearchResult> Search(const Context& ctx, const api::PreparedMetadata&, const std::string& id) const override {
    return fn_(ctx, id);
  }

 private:
  SearchFn fn_;
};

// Matches the group in lower case and without a dash, so the BAN case also pins how the service
// turns a release tag into a group name. ERR stands for a checker that fails, with a key in its
// message that must not reach the result.
class fakeBanned final : public trackers::BannedGroupChecker {
 public:
  Result<bool> IsBanned(std::string_view tracker, std::string_view group) override {
    if (tracker == "ERR") return Unexpected(errors::New("read https://x.example/list?api_key=sekrit failed"));
    return tracker == "BAN" && group == "grp";
  }
  Status RefreshDynamic(const Context&, const config::Config&, const std::vector<std::string>&, api::Logger*) override {
    ++refreshes;
    return {};
  }
  // Counts the refreshes of the dynamic lists; the test reads it once Check has returned.
  int refreshes = 0;
};

SearchResult entries(std::vector<std::string> names, std::vector<std::string> notes = {}) {
  return SearchResult{stringsToDupeEntries(names), std::move(notes)};
}

// A filter that keeps everything, so service tests do not depend on the filter rules.
filterResult keepAll(const std::vector<api::DupeEntry>& raw, const api::PreparedMetadata&, std::string_view,
                     const config::Config&, api::Logger*) {
  return {raw, {}};
}

// A null checker is a deliberate choice here, not a missing option, and a short drain lets a
// cancel test finish quickly.
std::shared_ptr<Service> serviceWith(HandlerMap handlers, std::shared_ptr<fakeBanned> banned = nullptr,
                                     std::chrono::milliseconds drain = kCancelDrainTimeout) {
  ServiceOptions opts;
  opts.handlers = std::make_shared<const HandlerMap>(std::move(handlers));
  opts.banned = std::move(banned);
  // Marks the banned option as given even when it is null; the service then runs with no checker.
  opts.bannedSet = true;
  opts.filter = keepAll;
  opts.cancelDrainTimeout = drain;
  return NewServiceWithOptions(nullptr, config::Config{}, std::move(opts));
}

// The lambda owns a copy of r and returns a fresh copy per call, so one handler can answer
// repeatedly.
HandlerPtr returning(SearchResult r) {
  return std::make_shared<fakeHandler>([r](const Context&, const std::string&) -> Result<SearchResult> { return r; });
}

api::PreparedMetadata release() {
  api::PreparedMetadata m;
  m.SourcePath = "/media/Movie.2020.1080p";
  return m;
}

// Records updates in the order they arrive. The mutex is needed because updates may come from
// worker threads. The attached reporter holds this object's address, so the log must live until
// the check has ended.
struct progressLog {
  std::mutex mu;
  std::vector<api::DupeProgressUpdate> updates;
  Context attach(const Context& ctx) {
    return api::WithDupeProgressReporter(ctx, [this](const api::DupeProgressUpdate& u) {
      std::lock_guard lock(mu);
      updates.push_back(u);
    });
  }
  // Copies under the lock, so the caller can compare the list without holding it. The caller must
  // not already hold mu, which is not recursive.
  std::vector<std::string> statuses(std::string_view tracker) {
    std::lock_guard lock(mu);
    std::vector<std::string> out;
    for (const auto& u : updates) {
      if (u.Tracker == tracker) out.push_back(u.Status);
    }
    return out;
  }
};

// A source path of spaces counts as missing and is an error, while a list with only blank tracker
// names is a success with a note and no results.
TEST(DupeService, InputsAndEmptyLists) {
  auto svc = serviceWith({});
  api::PreparedMetadata blank;
  blank.SourcePath = "   ";
  progressLog log;
  auto missing = svc->Check(log.attach(Context::Background()), blank, {"BLU"});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().Message(), "dupechecking: missing source path");

  auto none = svc->Check(log.attach(Context::Background()), release(), {"", "  "});
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->Results.empty());
  EXPECT_EQ(none->Notes, std::vector<std::string>{"no trackers configured for dupe checking"});
  // The same log was attached to both calls, so this shows that neither the error nor the empty
  // list reported progress.
  EXPECT_TRUE(log.updates.empty());
}

// " ptp" and "PTP" trim and upper-case to one tracker, so three inputs give two results, sorted by
// name whatever the order asked for.
TEST(DupeService, DedupesSortsAndReportsProgress) {
  HandlerMap handlers;
  handlers["PTP"] = returning(entries({"A"}));
  handlers["BTN"] = returning(entries({}));
  auto svc = serviceWith(handlers);
  progressLog log;
  auto sum = svc->Check(log.attach(Context::Background()), release(), {" ptp", "PTP", "btn"});
  ASSERT_TRUE(sum.has_value()) << sum.error().Message();
  ASSERT_EQ(sum->Results.size(), 2u);
  EXPECT_EQ(sum->Results[0].Tracker, "BTN");
  EXPECT_EQ(sum->Results[1].Tracker, "PTP");
  EXPECT_TRUE(sum->Results[1].HasDupes);
  // The exact list also shows that the doubled tracker was queued and searched once.
  EXPECT_EQ(log.statuses("PTP"), (std::vector<std::string>{"queued", "running", "completed"}));
  // Taken only after the call to statuses, which locks the same mutex and would otherwise
  // deadlock.
  std::lock_guard lock(log.mu);
  const auto& last = log.updates.back();
  EXPECT_EQ(last.Completed, 2);
  EXPECT_EQ(last.Total, 2);
  int dupes = 0;
  for (const auto& u : log.updates) {
    if (u.Tracker == "PTP" && u.Status == "completed") {
      EXPECT_EQ(u.Message, "1 dupes found");
      ++dupes;
    }
    if (u.Tracker == "BTN" && u.Status == "completed") {
      EXPECT_EQ(u.Message, "no dupes found");
    }
  }
  EXPECT_EQ(dupes, 1);
}

// One check with nine trackers, each ending in its own way, which also shows that a failing
// tracker leaves the others' results intact.
TEST(DupeService, PerTrackerOutcomes) {
  HandlerMap handlers;
  // The NUL bytes are built as one-character strings because a "\0" inside a literal would end the
  // text there when it is converted to std::string.
  std::string code = std::string(1, '\0') + "pomex-skip-code:x" + std::string(1, '\0');
  // The "Skip:" note makes the result skipped, and the coded note supplies SkipCode and is then
  // removed from the visible notes.
  handlers["SKIP"] = returning(entries({"A"}, {"plain", code, "Skip: login required"}));
  // A code without a "Skip:" note skips nothing: the search completes and its entry counts as a
  // dupe.
  handlers["CODEONLY"] = returning(entries({"A"}, {code}));
  // A blank error message is replaced by "dupe search failed". The note puts the same words in
  // front of the error, hence the doubled text expected below.
  handlers["FAIL"] = std::make_shared<fakeHandler>(
      [](const Context&, const std::string&) -> Result<SearchResult> { return Unexpected(errors::New("  ")); });
  handlers["LEAK"] = std::make_shared<fakeHandler>([](const Context&, const std::string&) -> Result<SearchResult> {
    return Unexpected(errors::New("GET https://t.example/api?passkey=abcdef123456 failed"));
  });
  // An exception out of a handler must stay inside its tracker: it becomes a failed result that
  // carries the exception's text.
  handlers["CRASH"] = std::make_shared<fakeHandler>(
      [](const Context&, const std::string&) -> Result<SearchResult> { throw std::runtime_error("boom"); });
  handlers["WARN"] = returning(entries({"A"}));
  handlers["BAN"] = returning(entries({"A"}));
  handlers["ERR"] = returning(entries({"A"}));
  auto banned = std::make_shared<fakeBanned>();
  auto svc = serviceWith(handlers, banned);
  api::PreparedMetadata m = release();
  // The checker is expected to see this as "grp", without the dash and in lower case.
  m.Tag = "-GRP";
  api::RuleFailure warning;
  warning.Rule = "Size";
  // A failure with this severity does not block, so the WARN search still runs and completes.
  warning.Severity = "warning";
  m.TrackerRuleFailures["WARN"] = {warning};

  auto sum = svc->Check(Context::Background(), m,
                        {"SKIP", "CODEONLY", "FAIL", "LEAK", "CRASH", "WARN", "BAN", "ERR", "MANUAL"});
  ASSERT_TRUE(sum.has_value()) << sum.error().Message();
  EXPECT_EQ(banned->refreshes, 1);
  std::map<std::string, api::DupeCheckResult> by;
  for (const auto& r : sum->Results) by[r.Tracker] = r;
  // Nine distinct names mean that each tracker kept a result of its own. It is asserted before the
  // look-ups because operator[] would quietly add an empty result for a missing name.
  ASSERT_EQ(by.size(), 9u);

  EXPECT_EQ(by["SKIP"].Status, "skipped");
  EXPECT_EQ(by["SKIP"].SkipReason, "login required");
  EXPECT_EQ(by["SKIP"].SkipCode, "x");
  EXPECT_EQ(by["SKIP"].Notes, (std::vector<std::string>{"plain", "Skip: login required"}));
  EXPECT_TRUE(by["SKIP"].Filtered.empty());

  EXPECT_EQ(by["CODEONLY"].Status, "completed");
  EXPECT_EQ(by["CODEONLY"].SkipCode, "");
  EXPECT_TRUE(by["CODEONLY"].HasDupes);

  EXPECT_EQ(by["FAIL"].Status, "failed");
  EXPECT_EQ(by["FAIL"].Error, "dupe search failed");
  EXPECT_EQ(by["FAIL"].Notes, std::vector<std::string>{"dupe search failed: dupe search failed"});

  EXPECT_EQ(by["LEAK"].Status, "failed");
  EXPECT_EQ(by["LEAK"].Error.find("abcdef123456"), std::string::npos) << by["LEAK"].Error;

  EXPECT_EQ(by["CRASH"].Status, "failed");
  EXPECT_EQ(by["CRASH"].Error, "dupe search panicked: boom");

  EXPECT_EQ(by["WARN"].Status, "completed");
  EXPECT_FALSE(by["WARN"].Skipped);

  EXPECT_EQ(by["BAN"].Status, "skipped");
  EXPECT_EQ(by["BAN"].SkipReason, "group grp is banned on BAN");
  EXPECT_EQ(by["BAN"].SkipCode, "banned_group");

  EXPECT_EQ(by["ERR"].Status, "failed");
  EXPECT_TRUE(by["ERR"].Error.starts_with("banned group check failed: dupechecking: ERR banned group: "));
  EXPECT_EQ(by["ERR"].Error.find("sekrit"), std::string::npos) << by["ERR"].Error;

  // MANUAL has no entry in the handler map, which gives a skip and not a failure.
  EXPECT_EQ(by["MANUAL"].SkipReason, "dupe search not implemented for tracker MANUAL");
}

// Failures with the default severity block a tracker before its handler is needed, so the empty
// map does not matter. B and A share rule and reason except for letter case and merge into "A, B";
// C fails another rule and stays alone.
TEST(DupeService, RuleSkipsMergeByRuleAndReason) {
  auto svc = serviceWith({});
  api::PreparedMetadata m = release();
  auto fail = [](std::string rule, std::string reason) {
    api::RuleFailure f;
    f.Rule = std::move(rule);
    f.Reason = std::move(reason);
    return f;
  };
  m.TrackerRuleFailures["B"] = {fail("Resolution", "too low")};
  m.TrackerRuleFailures["A"] = {fail("resolution", "too low")};
  m.TrackerRuleFailures["C"] = {fail("Size", "small")};
  auto sum = svc->Check(Context::Background(), m, {"B", "A", "C"});
  ASSERT_TRUE(sum.has_value());
  ASSERT_EQ(sum->Results.size(), 2u);
  EXPECT_EQ(sum->Results[0].Tracker, "A, B");
  EXPECT_EQ(sum->Results[0].SkipRules, std::vector<std::string>{"resolution"});
  EXPECT_EQ(sum->Results[1].Tracker, "C");

  // Without SkipRules the grouping falls back to the reason text, again ignoring case, and the
  // merged result gets no invented rule.
  api::DupeCheckResult x, y;
  x.Tracker = "X";
  y.Tracker = "Y";
  x.Skipped = y.Skipped = true;
  x.SkipReason = "Rule check failed: Odd";
  y.SkipReason = "rule check failed: odd";
  auto merged = groupRuleSkippedResults({x, y});
  ASSERT_EQ(merged.size(), 1u);
  EXPECT_EQ(merged[0].Tracker, "X, Y");
  EXPECT_TRUE(merged[0].SkipRules.empty());
  EXPECT_EQ(groupRuleSkippedResults({x}).size(), 1u);
}

// Four trackers search at once: each handler waits until all four are inside their search,
// which only returns when they overlap; a slow one does not hold up the others' results.
TEST(DupeService, FourTrackersSearchInParallel) {
  std::mutex mu;
  std::condition_variable cv;
  int inside = 0;
  int maxInside = 0;
  std::atomic<int> finishedBeforeSlow{0};
  std::atomic<bool> slowDone{false};
  // Runs on several workers at once, so inside and maxInside change only under mu.
  auto overlap = [&](const Context& ctx, const std::string& id) -> Result<SearchResult> {
    {
      std::unique_lock lock(mu);
      ++inside;
      maxInside = std::max(maxInside, inside);
      cv.notify_all();
      // Waits on maxInside, which never falls, and not on inside: a handler that wakes late would
      // find inside already lowered by those that left. The fifth tracker passes straight through.
      // The time limit turns missing overlap into a failed expectation instead of a hang.
      cv.wait_for(lock, std::chrono::seconds(10), [&] { return maxInside >= 4; });
    }
    if (id == "SLOW") {
      // Held until the three others have delivered their results.
      std::unique_lock lock(mu);
      cv.wait_for(lock, std::chrono::seconds(10), [&] { return finishedBeforeSlow.load() >= 3 || ctx.Done(); });
      slowDone = true;
    }
    std::lock_guard lock(mu);
    --inside;
    return entries({});
  };
  HandlerMap handlers;
  // Five trackers, one more than may search at once, so the limit itself is put to the test.
  for (const char* id : {"A", "B", "C", "SLOW", "E"}) handlers[id] = std::make_shared<fakeHandler>(overlap);
  auto svc = serviceWith(handlers);
  Context ctx = api::WithDupeProgressReporter(Context::Background(), [&](const api::DupeProgressUpdate& u) {
    if (u.Completed > 0 && u.Tracker != "SLOW" && !slowDone) {
      // Without the lock, the increment and notify could fall between the slow handler's check and
      // its sleep, and the wake-up would be lost.
      std::lock_guard lock(mu);
      ++finishedBeforeSlow;
      cv.notify_all();
    }
  });
  auto sum = svc->Check(ctx, release(), {"A", "B", "C", "SLOW", "E"});
  ASSERT_TRUE(sum.has_value());
  EXPECT_EQ(sum->Results.size(), 5u);
  EXPECT_EQ(maxInside, 4);  // never more than four at once
  EXPECT_GE(finishedBeforeSlow.load(), 3);
}

// Seven trackers for four workers: the cancel comes while four searches are open, one of which
// never looks at its context. Check must still return, with the cancel error and no summary.
TEST(DupeService, CancelStopsWithinDrainTime) {
  std::atomic<int> started{0};
  // A well-behaved search: it blocks until the context is cancelled and returns the context's
  // error.
  auto blocking = [&](const Context& ctx, const std::string&) -> Result<SearchResult> {
    ++started;
    ctx.Wait();
    return Unexpected(ctx.Err());
  };
  // Ignores cancellation: it returns only when the test lets it, after the check has given up.
  struct StuckGate {
    std::promise<void> release;
    std::promise<void> returned;
  };
  // Shared ownership, because the stuck handler is still running when Check has returned.
  auto gate = std::make_shared<StuckGate>();
  // The future is shared because std::function needs a copyable callable and std::future can only
  // be moved.
  auto stuck = [&started, gate, released = gate->release.get_future().share()](
                   const Context&, const std::string&) -> Result<SearchResult> {
    ++started;
    released.wait();
    gate->returned.set_value();
    return entries({});
  };
  std::future<void> stuckReturned = gate->returned.get_future();
  HandlerMap handlers;
  for (const char* id : {"A", "B", "C", "D", "E", "F"}) handlers[id] = std::make_shared<fakeHandler>(blocking);
  handlers["STUCK"] = std::make_shared<fakeHandler>(stuck);
  // Bounds the wait for the stuck search to 200 ms instead of the default 5 s.
  auto svc = serviceWith(handlers, nullptr, std::chrono::milliseconds(200));
  auto [ctx, cancel] = WithCancel(Context::Background());
  std::thread canceller([&, cancel = cancel] {
    while (started.load() < 4) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    cancel();
  });
  auto sum = svc->Check(ctx, release(), {"STUCK", "A", "B", "C", "D", "E", "F"});
  // Joined before the first ASSERT, which would leave the test early; destroying a joinable thread
  // ends the program.
  canceller.join();
  ASSERT_FALSE(sum.has_value());
  EXPECT_EQ(sum.error().Message(), "context canceled: context canceled");
  EXPECT_TRUE(errors::Is(sum.error(), ErrCanceled));
  EXPECT_EQ(started.load(), 4);  // no id was handed out after the cancel
  gate->release.set_value();
  // Passes only if STUCK was among the four started searches, and keeps the test from ending while
  // that handler still waits.
  EXPECT_EQ(stuckReturned.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

// The reporter throws on every update, yet the search result must arrive as usual.
TEST(DupeService, ProgressReporterCrashIsContained) {
  HandlerMap handlers;
  handlers["A"] = returning(entries({"x"}));
  auto svc = serviceWith(handlers);
  Context ctx = api::WithDupeProgressReporter(Context::Background(),
                                              [](const api::DupeProgressUpdate&) { throw std::runtime_error("no"); });
  auto sum = svc->Check(ctx, release(), {"A"});
  ASSERT_TRUE(sum.has_value());
  EXPECT_EQ(sum->Results.size(), 1u);
}

}  // namespace
}  // namespace pomex::trackers::dupechecking
