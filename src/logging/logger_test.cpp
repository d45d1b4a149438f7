/*
 * Exercises the logger through its public interface and checks what reaches the console streams,
 * the kept entries, the subscriber queues and the log file. A typical test builds a logger,
 * attaches in-memory writers before the first line is logged, logs, and then compares text or
 * entries. Tests that need a real file work under a temporary data root and read the file back.
 * The last test swaps the in-memory writers for a pipe that stays unread, so the console stalls
 * while the file and the kept entries must go on. Expected lines share one timestamp pattern,
 * because the clock differs on each run.
 */
#include "logging/logger.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "base/regex.h"
#include "testing/temp_dir.h"

namespace pomex::logging {
namespace {

namespace fs = std::filesystem;

// Collects console output in memory. The lock matters in the concurrent test, where four threads
// log through one writer, and Text returns a copy so that the caller holds no reference into a
// string that may still grow.
class CaptureWriter final : public Writer {
 public:
  Status Write(std::string_view data) override {
    std::lock_guard lock(mu_);
    text_ += data;
    return {};
  }
  std::string Text() const {
    std::lock_guard lock(mu_);
    return text_;
  }

 private:
  mutable std::mutex mu_;
  std::string text_;
};

// A pair of capture writers, one for each console stream. Attach must run before the first log
// call, or that line goes to the writers the logger was built with and is missing from the
// captured text.
struct Console {
  std::shared_ptr<CaptureWriter> out = std::make_shared<CaptureWriter>();
  std::shared_ptr<CaptureWriter> err = std::make_shared<CaptureWriter>();
  void Attach(Logger& logger) { logger.SetConsoleOutput(out, err); }
};

// The date and time prefix of a line.
constexpr std::string_view kStamp = R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )";

// A whole-text pattern: the prefix, then rest (a pattern too).
Regexp Line(std::string_view rest) { return Regexp::MustCompile("^" + std::string(kStamp) + std::string(rest) + "$"); }

// The mask drops the file type bits, so a regular file with st_mode 0100600 gives 0600. When stat
// fails, the test is marked failed and the zeroed struct yields 0.
mode_t ModeOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 0777;
}

TEST(LoggerTest, LevelFilterAndStreams) {
  Logger logger(Level::kInfo);
  Console console;
  console.Attach(logger);
  logger.Tracef("core: trace %d", 1);
  logger.Debugf("core: debug %d", 2);
  logger.Infof("core: info %d", 3);
  logger.Warnf("core: warn %s", "x");
  logger.Errorf("core: error %v", 5);
  // The pattern covers the whole text, so this also proves that the trace, debug, warn and error
  // lines did not reach standard output.
  EXPECT_TRUE(Line("INFO: core: info 3\n").MatchString(console.out->Text())) << console.out->Text();
  EXPECT_TRUE(Line("WARN: core: warn x\n" + std::string(kStamp) + "ERROR: core: error 5\n")
                  .MatchString(console.err->Text()))
      << console.err->Text();
  // Filtered lines use up no id: trace and debug are dropped before recording, so the info line,
  // third to be logged, gets ID 1.
  const auto entries = logger.Recent(0);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].ID, 1);
  EXPECT_EQ(entries[0].Level, "info");
  EXPECT_EQ(entries[0].Message, "core: info 3");
  EXPECT_EQ(entries[2].Level, "error");
}

TEST(LoggerTest, TraceEmitsEverything) {
  Logger logger(Level::kTrace);
  Console console;
  console.Attach(logger);
  logger.Tracef("a");
  logger.Debugf("b");
  EXPECT_EQ(logger.Recent(0).size(), 2u);
  EXPECT_NE(console.out->Text().find("TRACE: a\n"), std::string::npos);
  EXPECT_NE(console.out->Text().find("DEBUG: b\n"), std::string::npos);
}

TEST(LoggerTest, MessagesAreSanitised) {
  testing::ScopedEnv home("HOME", "/home/tester");
  Logger logger(Level::kInfo);
  Console console;
  console.Attach(logger);
  logger.Infof("trackers: reply %s from %s", R"({"passkey":"abc","ok":true})", "/home/tester/x.mkv");
  // The JSON reply is parsed and written out again, not just masked in place: "passkey" came first
  // in the input, but "ok" comes first here. The same sanitised text must show up in the kept
  // entry and on the console.
  const std::string want = R"(trackers: reply {"ok":true,"passkey":"[REDACTED]"} from [local path])";
  EXPECT_EQ(logger.Recent(1).at(0).Message, want);
  EXPECT_NE(console.out->Text().find("INFO: " + want + "\n"), std::string::npos);
}

TEST(LoggerTest, RingKeepsNewestThousand) {
  Logger logger(Level::kInfo);
  Console console;
  console.Attach(logger);
  // One entry more than the buffer holds. Entry 1 is pushed out, so the kept ids run from 2 to
  // 1001 and the newest three are 999 to 1001.
  for (int i = 1; i <= 1001; ++i) logger.Infof("n %d", i);
  auto all = logger.Recent(0);
  ASSERT_EQ(all.size(), 1000u);
  EXPECT_EQ(all.front().ID, 2);
  EXPECT_EQ(all.back().ID, 1001);
  EXPECT_EQ(all.back().Message, "n 1001");
  auto last = logger.Recent(3);
  ASSERT_EQ(last.size(), 3u);
  EXPECT_EQ(last[0].ID, 999);
  EXPECT_EQ(last[2].ID, 1001);
  EXPECT_EQ(logger.Recent(5000).size(), 1000u);
  EXPECT_EQ(logger.Recent(-1).size(), 1000u);
}

TEST(LoggerTest, SubscribersDropWhenFull) {
  Logger logger(Level::kInfo);
  Console console;
  console.Attach(logger);
  // Takes ID 1 before anyone subscribes. A new subscriber gets no backlog, which is why the first
  // entry popped below is "m 1" with ID 2.
  logger.Infof("before");
  auto slow = logger.Subscribe(0);
  auto big = logger.Subscribe(1000);
  EXPECT_EQ(slow.id, 1);
  EXPECT_EQ(big.id, 2);
  EXPECT_EQ(slow.queue->capacity(), 200u);
  // The slow queue keeps m 1 to m 200 and loses m 201 to m 250; what is dropped is the new entry,
  // not the oldest one. The larger queue is not affected by its full neighbour.
  for (int i = 1; i <= 250; ++i) logger.Infof("m %d", i);
  EXPECT_EQ(slow.queue->size(), 200u);
  EXPECT_EQ(big.queue->size(), 250u);
  auto first = slow.queue->Pop();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->Message, "m 1");
  EXPECT_EQ(first->ID, 2);

  // Room again: new entries arrive, the dropped ones never do.
  logger.Infof("after");
  std::optional<Entry> last;
  // One pop left 199 entries and "after" made it 200 again, so the 200th pop here must return
  // "after". It also leaves the queue empty for the closed check below.
  for (int i = 0; i < 200; ++i) last = slow.queue->Pop();
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ(last->Message, "after");

  logger.Unsubscribe(slow.id);
  EXPECT_TRUE(slow.queue->closed());
  EXPECT_FALSE(slow.queue->Pop().has_value());
  logger.Unsubscribe(99);
  logger.Infof("later");
  // 250 numbered entries plus "after" and "later". The unknown id 99 removed nobody.
  EXPECT_EQ(big.queue->size(), 252u);
  // Ids are not reused: 1 was given back, yet the next subscriber gets 3.
  EXPECT_EQ(logger.Subscribe(0).id, 3);
}

TEST(LoggerTest, ServesTheSharedInterface) {
  Logger logger(Level::kWarn);
  Console console;
  console.Attach(logger);
  // Calls through the base class reach the logger by way of the virtual Enabled and Log, so this
  // covers the path taken by code that knows just the shared interface.
  api::Logger& shared = logger;
  EXPECT_FALSE(shared.Enabled(api::LogLevel::kInfo));
  EXPECT_TRUE(shared.Enabled(api::LogLevel::kError));
  shared.Infof("dropped %d", 1);
  shared.Warnf("core: kept %d", 2);
  ASSERT_EQ(logger.Recent(0).size(), 1u);
  EXPECT_EQ(logger.Recent(0)[0].Message, "core: kept 2");
  EXPECT_EQ(logger.Recent(0)[0].Level, "warn");
}

TEST(LoggerTest, EntryJSON) {
  Entry e;
  e.ID = 7;
  // The last two arguments are nanoseconds and the zone offset in seconds: 120000000 prints as .12
  // without trailing zeros, and 3600 as +01:00.
  e.Time = Time::Date(2024, 5, 6, 7, 8, 9, 120000000, 3600);
  e.Level = "warn";
  e.Message = "m";
  EXPECT_EQ(json::Marshal(e.ToJSON()),
            R"({"id":7,"time":"2024-05-06T07:08:09.12+01:00","level":"warn","message":"m"})");
}

TEST(NewWithLevelTest, LevelWords) {
  // The override wins over the level word and is accepted with blanks around it and in mixed case.
  // The empty override in the next call falls back to the level word, where "WARNING" counts as
  // warn.
  auto logger = NewWithLevel("info", false, 0, 0, "", " Trace ");
  ASSERT_TRUE(logger.has_value());
  EXPECT_EQ((*logger)->level(), Level::kTrace);
  logger = NewWithLevel("WARNING", false, 0, 0, "", "");
  ASSERT_TRUE(logger.has_value());
  EXPECT_EQ((*logger)->level(), Level::kWarn);
  logger = NewWithLevel("loud", false, 0, 0, "", "");
  ASSERT_FALSE(logger.has_value());
  EXPECT_EQ(logger.error().Message(), R"(logging: logging: unknown level "loud")");
}

TEST(NewWithLevelTest, FileLimitsMustBePositive) {
  testing::TempDataRoot root;
  const std::string db = root.DBPath().string();
  struct Case {
    int64_t mb, files;
  };
  // maxBytesPerFile gives 0 for each of these pairs, and a zero byte limit is reported before a
  // bad file count. That is why {20, 0} and {5, -2} expect the message about bytes too.
  for (const Case c : {Case{20, 0}, Case{0, 3}, Case{-1, 3}, Case{5, -2}}) {
    auto logger = NewWithLevel("info", true, c.mb, c.files, db, "");
    ASSERT_FALSE(logger.has_value());
    EXPECT_EQ(logger.error().Message(), "logging: max bytes per file must be greater than zero");
  }
  // Bad limits must be refused before anything is created on disk.
  EXPECT_FALSE(fs::exists(root.Root() / "logs"));
  // File logging off ignores the limits.
  EXPECT_TRUE(NewWithLevel("info", false, 0, 0, db, "").has_value());
}

TEST(NewWithLevelTest, WritesAndRotatesTheLogFile) {
  testing::TempDataRoot root;
  const std::string db = root.DBPath().string();
  // 1 MiB over 3000 files: 349 bytes per file.
  auto logger = NewWithLevel("debug", true, 1, 3000, db, "");
  ASSERT_TRUE(logger.has_value()) << logger.error().Message();
  Console console;
  console.Attach(**logger);
  const fs::path logs = root.Root() / "logs";
  EXPECT_EQ(ModeOf(logs), 0700u);
  EXPECT_EQ(ModeOf(logs / "pomex.log"), 0600u);

  (*logger)->Debugf("db: first %s", "line");
  std::string text;
  {
    std::ifstream in(logs / "pomex.log");
    text.assign(std::istreambuf_iterator<char>(in), {});
  }
  EXPECT_TRUE(Line("DEBUG: db: first line\n").MatchString(text)) << text;
  const std::string body(100, 'x');
  // Each line takes 127 bytes: 20 for the stamp, 6 for "INFO: ", 100 for the body and the newline.
  // Two of them fit beside the 42-byte debug line, and later files hold two each, so twelve lines
  // cause five rotations, enough for copy .3 to exist.
  for (int i = 0; i < 12; ++i) (*logger)->Infof("%s", body);
  EXPECT_TRUE(fs::exists(logs / "pomex.log.1"));
  EXPECT_TRUE(fs::exists(logs / "pomex.log.3"));
  EXPECT_LE(fs::file_size(logs / "pomex.log"), 349u);

  ASSERT_TRUE((*logger)->Close().has_value());
  // The size is taken after Close, so an unchanged size shows that the next line skipped the file,
  // while the kept entries still receive it.
  const auto size = fs::file_size(logs / "pomex.log");
  (*logger)->Infof("after close");
  EXPECT_EQ(fs::file_size(logs / "pomex.log"), size);
  EXPECT_EQ((*logger)->Recent(1).at(0).Message, "after close");
  auto path = LogPath(db);
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(*path, (logs / "pomex.log").string());
}

TEST(NewWithLevelTest, ConcurrentLinesStayWhole) {
  testing::TempDataRoot root;
  // 64 MiB over two files leaves 32 MiB for each, far above what 800 short lines need. No rotation
  // happens, so one file can be checked for the full count.
  auto logger = NewWithLevel("info", true, 64, 2, root.DBPath().string(), "");
  ASSERT_TRUE(logger.has_value());
  Console console;
  console.Attach(**logger);
  constexpr int kThreads = 4;
  constexpr int kLines = 200;
  {
    // The threads are joined when this vector goes out of scope, so the block must end before the
    // file is read.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < kLines; ++i) (*logger)->Infof("worker %d line %d", t, i);
      });
    }
  }
  std::ifstream in(root.Root() / "logs" / "pomex.log");
  std::string line;
  int count = 0;
  const Regexp want = Line(R"(INFO: worker \d line \d+)");
  while (std::getline(in, line)) {
    ++count;
    EXPECT_TRUE(want.MatchString(line)) << line;
  }
  EXPECT_EQ(count, kThreads * kLines);
  const auto entries = (*logger)->Recent(0);
  ASSERT_EQ(entries.size(), static_cast<size_t>(kThreads * kLines));
  // Ids must be consecutive in buffer order even with four threads logging, so taking an id and
  // appending the entry have to happen as one step under the lock. The 800 entries stay below the
  // buffer's cap, so none has been pushed out.
  for (size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(entries[i].ID, static_cast<int64_t>(i + 1));
}


// A pipe standing for a console nobody reads until the test reads it.
class UnreadPipe {
 public:
  UnreadPipe() { EXPECT_EQ(::pipe2(fds_, O_CLOEXEC), 0); }
  ~UnreadPipe() {
    for (int fd : fds_)
      if (fd >= 0) ::close(fd);
  }
  int WriteEnd() const { return fds_[1]; }
  // What arrives until the text holds marker, or the limit passes.
  std::string ReadUntil(std::string_view marker, std::chrono::milliseconds limit) {
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (text.find(marker) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      // Polling in slices of 100 ms keeps read from blocking on an empty pipe and lets the loop
      // look at the deadline again.
      pollfd p{fds_[0], POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char buf[65536];
      const ssize_t n = ::read(fds_[0], buf, sizeof buf);
      if (n > 0) text.append(buf, static_cast<size_t>(n));
    }
    return text;
  }

 private:
  int fds_[2] = {-1, -1};
};

TEST(ConsoleTest, AnUnreadConsoleLosesConsoleLinesButNeverHoldsUpLogging) {
  testing::TempDataRoot root;
  auto logger = NewWithLevel("info", true, 64, 2, root.DBPath().string(), "");
  ASSERT_TRUE(logger.has_value()) << logger.error().Message();
  UnreadPipe pipe;
  auto console = NewFDWriter(pipe.WriteEnd());
  (*logger)->SetConsoleOutput(console, console);

  // Far more than the pipe and the backlog hold together.
  constexpr int kThreads = 4;
  // 6000 lines of about 165 bytes come to nearly 1 MB, against a backlog of 256 KiB plus the
  // pipe's own buffer, so lines are certain to be dropped.
  constexpr int kLines = 1500;
  const std::string body(120, 'x');
  // Logging runs in a task of its own so that the test can give up waiting if a log call blocks on
  // the full pipe.
  auto logged = std::async(std::launch::async, [&] {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < kLines; ++i) {
          if (i % 2 == 0) {
            (*logger)->Infof("worker %d line %d %s", t, i, body);
          } else {
            (*logger)->Warnf("worker %d line %d %s", t, i, body);
          }
        }
      });
    }
  });
  // A future from std::async waits for its task when destroyed, so leaving with a stuck logger
  // would hang the test. Reading for a marker that no line contains drains the pipe for the full
  // 30 seconds and lets the threads finish.
  if (logged.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    (void)pipe.ReadUntil("\x01", std::chrono::seconds(30));  // lets a stuck logger go
    logged.wait();
    FAIL() << "logging waited for the console";
  }
  // Closing waits for the console only as long as it takes lines.
  auto closed = std::async(std::launch::async, [&] { return (*logger)->Close(); });
  if (closed.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    (void)pipe.ReadUntil("\x01", std::chrono::seconds(30));
    FAIL() << "closing waited for the console";
  }
  EXPECT_TRUE(closed.get().has_value());

  // The log file has every line.
  {
    std::ifstream in(root.Root() / "logs" / "pomex.log");
    std::string line;
    int count = 0;
    while (std::getline(in, line)) count += line.find(" worker ") != std::string::npos;
    EXPECT_EQ(count, kThreads * kLines);
  }

  // Once the console is read again, it says how many lines it lost, and takes new ones.
  std::string text = pipe.ReadUntil("after the stall", std::chrono::seconds(1));
  (*logger)->Infof("after the stall");
  // The read before this one could not find its marker yet; it spent a second emptying the pipe,
  // so that the new line finds room in the backlog instead of being dropped itself.
  text += pipe.ReadUntil("after the stall", std::chrono::seconds(60));
  const Regexp worker = Line(R"((INFO|WARN): worker \d line \d+ x+)");
  const Regexp lost = Line(R"(WARN: logging: (\d+) console lines lost)");
  int64_t shown = 0, dropped = 0, notices = 0;
  std::string last;
  for (std::string_view rest = text; !rest.empty();) {
    const size_t end = rest.find('\n');
    // Lines may be lost only as a whole. Text without a final newline means that a line was cut.
    ASSERT_NE(end, std::string_view::npos) << "cut line: " << rest;
    const std::string line(rest.substr(0, end));
    rest.remove_prefix(end + 1);
    if (worker.MatchString(line)) {
      ++shown;
    } else if (auto m = lost.FindStringSubmatch(line); !m.empty()) {
      ++notices;
      dropped += std::stoll(m[1]);
    } else {
      EXPECT_TRUE(Line("INFO: after the stall").MatchString(line)) << line;
    }
    last = line;
  }
  EXPECT_GT(notices, 0);
  EXPECT_GT(shown, 0);
  // Each worker line is either shown or counted in a notice, so the two must add up to 6000. A
  // line lost silently or counted twice breaks the sum.
  EXPECT_EQ(shown + dropped, kThreads * kLines);
  EXPECT_TRUE(Line("INFO: after the stall").MatchString(last)) << last;
  // Every entry was recorded for the front end, too.
  EXPECT_EQ((*logger)->Recent(1).at(0).ID, kThreads * kLines + 1);
}

}  // namespace
}  // namespace pomex::logging
