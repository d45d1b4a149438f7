#include "guiapp/job_table_internal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>
#include <vector>

namespace pomex::guiapp {
namespace {

using namespace std::chrono_literals;
using internal::JobKind;
using internal::JobTable;
using internal::kJobCompleted;
using internal::kJobQueued;
using internal::kJobRunning;
using internal::RunJob;
using internal::SnapshotThrottle;

constexpr auto kJobTableWait = 60s;

struct stepJob : RunJob {
  using RunJob::RunJob;
  int64_t step = 0;
  bool isTerminalLocked() const override { return status == kJobCompleted; }
  int64_t snapshotLocked() const { return step; }
  json::Value snapshotJSONLocked() const override {
    json::Value v = json::Value::object();
    v["status"] = status;
    v["step"] = step;
    return v;
  }
};

// A job kind whose events are recorded and whose clock the test moves.
class JobTableTest : public ::testing::Test {
 protected:
  JobKind Kind(SnapshotThrottle throttle, size_t finishedLimit = 0, Duration retention = Duration::zero()) {
    JobKind kind;
    kind.eventPrefix = "test:job:";
    kind.throttle = throttle;
    kind.finishedLimit = finishedLimit;
    kind.retention = retention;
    kind.emit = [this](const Context&, std::string_view name, const json::Value& payload) {
      std::lock_guard lock(mu);
      events.emplace_back(std::string(name), payload);
    };
    kind.now = [this] {
      std::lock_guard lock(mu);
      return now;
    };
    kind.eventsOn = [] { return true; };
    return kind;
  }

  void Advance(Duration d) {
    std::lock_guard lock(mu);
    now = now.Add(d);
  }

  // The steps the events carried, in order.
  std::vector<int64_t> Steps() {
    std::lock_guard lock(mu);
    std::vector<int64_t> out;
    for (const auto& [_, payload] : events) out.push_back(payload.at("step").get<int64_t>());
    return out;
  }

  bool WaitForStep(int64_t step) {
    for (auto deadline = std::chrono::steady_clock::now() + kJobTableWait; std::chrono::steady_clock::now() < deadline;
         std::this_thread::sleep_for(1ms)) {
      std::lock_guard lock(mu);
      if (!events.empty() && events.back().second.at("step") == step) return true;
    }
    return false;
  }

  static void Progress(stepJob& job, int64_t step) {
    job.applyProgress(Context::Background(), [&] {
      job.step = step;
      return true;
    });
  }

  static void SetStatus(stepJob& job, std::string_view status) {
    {
      std::lock_guard lock(job.mu);
      job.status = std::string(status);
      if (status == kJobCompleted) {
        job.finishedAt = job.now();
        job.cancel.reset();
      }
    }
    job.emitSnapshot(Context::Background());
  }

  // Starts a job whose task runs, then raises an exception with these words; returns once the
  // task has ended.
  static void StartThrowing(JobTable<stepJob>& table, const std::shared_ptr<stepJob>& job, std::string words) {
    std::promise<void> ended;
    table.start(job, Context::Background(), [job, &ended, words](const Context&, const Context&) {
      SetStatus(*job, kJobRunning);
      struct signalOnExit {
        std::promise<void>& p;
        ~signalOnExit() { p.set_value(); }
      } signal{ended};
      throw std::runtime_error(words);
    });
    ASSERT_EQ(ended.get_future().wait_for(kJobTableWait), std::future_status::ready);
  }

  std::mutex mu;
  std::vector<std::pair<std::string, json::Value>> events;
  Time now = Time::Date(2026, 12, 15, 10, 0, 0);
};

// A job whose task raises an exception fails with its masked message, which is logged and sent;
// the table's other jobs and the program go on.
TEST_F(JobTableTest, AJobWhoseTaskThrowsFailsAloneSayingWhy) {
  JobKind kind = Kind({});
  std::vector<std::string> warned;
  kind.warn = [&](std::string_view line) {
    std::lock_guard lock(mu);
    warned.emplace_back(line);
  };
  JobTable<stepJob> table(std::move(kind));
  std::shared_ptr<stepJob> broken = table.newJob();
  std::shared_ptr<stepJob> fine = table.newJob();
  StartThrowing(table, broken, "tracker answered nonsense for passkey=0123456789abcdef0123");
  table.start(fine, Context::Background(), [this, fine](const Context&, const Context&) {
    SetStatus(*fine, kJobRunning);
    Progress(*fine, 7);
    SetStatus(*fine, kJobCompleted);
  });
  table.stopAll();
  {
    std::lock_guard lock(broken->mu);
    EXPECT_EQ(broken->status, internal::kJobFailed);
    EXPECT_EQ(broken->errorMessage, "job failed: worker panicked: tracker answered nonsense for passkey=[REDACTED]");
    EXPECT_FALSE(broken->finishedAt.IsZero());
    EXPECT_FALSE(broken->cancel.has_value());
  }
  {
    std::lock_guard lock(fine->mu);
    EXPECT_EQ(fine->status, kJobCompleted);
    EXPECT_EQ(fine->step, 7);
  }
  std::lock_guard lock(mu);
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_EQ(warned[0], "gui: job test:job:" + broken->id + ": " + broken->errorMessage);
  bool sent = false;
  for (const auto& [name, payload] : events) sent = sent || (name == "test:job:" + broken->id && payload.at("status") == "failed");
  EXPECT_TRUE(sent) << "the failure reached the front end";
}

// A job whose failure cannot even be told (the warning itself throws) still ends failed with its
// words; the shut-down waits for every task without throwing, and the table goes on.
TEST_F(JobTableTest, AFaultWhileTellingAFailureEndsNothingElse) {
  JobKind kind = Kind({});
  std::atomic<int> warnings{0};
  kind.warn = [&](std::string_view) {
    ++warnings;
    throw std::runtime_error("log file gone");
  };
  JobTable<stepJob> table(std::move(kind));
  std::shared_ptr<stepJob> broken = table.newJob();
  StartThrowing(table, broken, "nonsense reply");
  EXPECT_NO_THROW(table.stopAll());
  {
    std::lock_guard lock(broken->mu);
    EXPECT_EQ(broken->status, internal::kJobFailed);
    EXPECT_EQ(broken->errorMessage, "job failed: worker panicked: nonsense reply");
    EXPECT_FALSE(broken->cancel.has_value());
  }
  EXPECT_GE(warnings.load(), 1);
  std::shared_ptr<stepJob> after = table.newJob();
  table.start(after, Context::Background(), [this, after](const Context&, const Context&) {
    SetStatus(*after, kJobRunning);
    Progress(*after, 3);
    SetStatus(*after, kJobCompleted);
  });
  EXPECT_NO_THROW(table.stopAll());
  std::lock_guard lock(after->mu);
  EXPECT_EQ(after->status, kJobCompleted);
  EXPECT_EQ(after->step, 3);
}

TEST_F(JobTableTest, ProgressEventsFollowTheKindsThrottle) {
  struct Case {
    std::string name;
    SnapshotThrottle throttle;
    // Run in order inside the job's task: a positive number is a progress step, a negative one
    // moves the clock on by that many milliseconds.
    std::vector<int64_t> script;
    // The steps the events carry: queued and running carry 0, the end carries the last step.
    std::vector<int64_t> wantSteps;
  } cases[] = {
      {"every event goes out", {}, {1, -10, 2, 3}, {0, 0, 1, 2, 3, 3}},
      // The running event opens the window: a step 100 ms later is dropped, one 200 ms later
      // goes out, and one 50 ms after that is dropped again.
      {"dropped inside the window that status events restart",
       {150ms, false, true},
       {-100, 1, -100, 2, -50, 3},
       {0, 0, 2, 3}},
      // Status events leave the window alone: the first step goes out at once and opens it, the
      // second is dropped 100 ms later, the third goes out as the window closes.
      {"dropped inside the window of the last progress event",
       {150ms, false, false},
       {-100, 1, -100, 2, -50, 3},
       {0, 0, 1, 3, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    events.clear();
    JobTable<stepJob> table(Kind(c.throttle));
    std::shared_ptr<stepJob> job = table.newJob();
    job->status = std::string(kJobQueued);
    table.start(job, Context::Background(), [this, &c, job](const Context&, const Context&) {
      SetStatus(*job, kJobRunning);
      for (int64_t s : c.script) {
        if (s > 0) {
          Progress(*job, s);
        } else {
          Advance(std::chrono::milliseconds(-s));
        }
      }
      SetStatus(*job, kJobCompleted);
    });
    table.stopAll();
    EXPECT_EQ(Steps(), c.wantSteps);
  }
}

TEST_F(JobTableTest, AHeldProgressEventGoesOutOnceTheWindowHasPassed) {
  JobTable<stepJob> table(Kind({150ms, true, false}));
  std::shared_ptr<stepJob> job = table.newJob();
  job->status = std::string(kJobQueued);
  Event release;
  Event progressed;
  table.start(job, Context::Background(), [this, job, &release, &progressed](const Context&, const Context&) {
    SetStatus(*job, kJobRunning);
    for (int64_t s = 1; s <= 20; ++s) Progress(*job, s);
    progressed.Set();
    release.Wait();
    SetStatus(*job, kJobCompleted);
  });
  // The first step goes out, the others wait while the clock stands still.
  ASSERT_TRUE(WaitForStep(1));
  progressed.Wait();
  EXPECT_EQ(Steps(), (std::vector<int64_t>{0, 0, 1}));
  Advance(200ms);
  ASSERT_TRUE(WaitForStep(20)) << "the latest held step is sent once";
  EXPECT_EQ(Steps(), (std::vector<int64_t>{0, 0, 1, 20}));
  release.Set();
  table.stopAll();
  EXPECT_EQ(Steps(), (std::vector<int64_t>{0, 0, 1, 20, 20}));
}

TEST_F(JobTableTest, FinishedJobsArePrunedToTheLimitAndExpire) {
  JobTable<stepJob> table(Kind({}, /*finishedLimit=*/2, /*retention=*/1h));
  std::vector<std::string> ids;
  for (int i = 0; i < 3; ++i) {
    Advance(1s);
    std::shared_ptr<stepJob> job = table.newJob();
    job->status = std::string(kJobQueued);
    ids.push_back(table.start(job, Context::Background(),
                              [job](const Context&, const Context&) { SetStatus(*job, kJobCompleted); }));
    table.stopAll();  // waits for the task, which retires the job
  }
  // A running job is never pruned.
  std::shared_ptr<stepJob> running = table.newJob();
  running->status = std::string(kJobQueued);
  std::string runningID = table.start(running, Context::Background(), [running](const Context& jobCtx, const Context&) {
    jobCtx.Wait();
    SetStatus(*running, kJobCompleted);
  });
  EXPECT_EQ(table.get(ids[0]), nullptr) << "the earliest finished job makes room";
  EXPECT_NE(table.get(ids[1]), nullptr);
  EXPECT_NE(table.get(ids[2]), nullptr);
  EXPECT_NE(table.get(runningID), nullptr);

  // The second job ended two seconds after the start, the third one second later.
  Advance(1h - 1s - 1ms);
  EXPECT_NE(table.get(ids[1]), nullptr);
  Advance(1ms);
  EXPECT_EQ(table.get(ids[1]), nullptr);
  EXPECT_NE(table.get(ids[2]), nullptr);
  Advance(1s);
  EXPECT_EQ(table.get(ids[2]), nullptr);
  EXPECT_NE(table.get(runningID), nullptr) << "an unfinished job does not expire";
  table.stopAll();
}

TEST_F(JobTableTest, StopAllCancelsWaitsAndEmptiesTheTableWhenTheKindSaysSo) {
  for (bool drop : {false, true}) {
    SCOPED_TRACE(drop ? "dropped" : "kept");
    JobKind kind = Kind({});
    kind.dropAllOnStop = drop;
    JobTable<stepJob> table(std::move(kind));
    std::shared_ptr<stepJob> job = table.newJob();
    job->status = std::string(kJobQueued);
    std::string id = table.start(job, Context::Background(), [job](const Context& jobCtx, const Context&) {
      jobCtx.Wait();
      SetStatus(*job, kJobCompleted);
    });
    table.stopAll();
    {
      std::lock_guard lock(job->mu);
      EXPECT_EQ(job->status, kJobCompleted) << "the task ran to its end before stopAll returned";
    }
    EXPECT_EQ(table.get(id) == nullptr, drop);
    job->cancelRun();  // the run's cancel function is gone: nothing happens
  }
}

TEST_F(JobTableTest, SnapshotAndCancelFindTheJobByItsTrimmedID) {
  JobKind kind = Kind({});
  kind.blankID = errors::New("job id is required");
  kind.notFound = errors::New("test job not found");
  JobTable<stepJob> table(std::move(kind));
  std::shared_ptr<stepJob> job = table.newJob();
  job->status = std::string(kJobQueued);
  job->step = 7;
  std::promise<void> ended;
  std::string id = table.start(job, Context::Background(), [job, &ended](const Context& jobCtx, const Context&) {
    jobCtx.Wait();
    SetStatus(*job, kJobCompleted);
    ended.set_value();
  });

  Result<int64_t> snap = table.snapshot("  " + id + "\t");
  ASSERT_TRUE(snap.has_value()) << snap.error().Message();
  EXPECT_EQ(*snap, 7);
  EXPECT_EQ(table.snapshot(" ").error().Message(), "job id is required");
  EXPECT_EQ(table.snapshot("nope").error().Message(), "test job not found");
  EXPECT_EQ(table.cancel("").error().Message(), "job id is required");
  EXPECT_EQ(table.cancel("nope").error().Message(), "test job not found");

  ASSERT_TRUE(table.cancel(" " + id).has_value());
  EXPECT_EQ(ended.get_future().wait_for(kJobTableWait), std::future_status::ready) << "the cancel reached the run";
  table.stopAll();
}

TEST_F(JobTableTest, WithoutABlankIDErrorABlankIDIsNotFound) {
  JobKind kind = Kind({});
  kind.notFound = errors::New("test job not found");
  JobTable<stepJob> table(std::move(kind));
  EXPECT_EQ(table.snapshot("").error().Message(), "test job not found");
  EXPECT_EQ(table.cancel("  ").error().Message(), "test job not found");
}

}  // namespace
}  // namespace pomex::guiapp
