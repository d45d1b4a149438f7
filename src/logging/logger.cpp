#include "logging/logger.h"

#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <nlohmann/json.hpp>
#include <thread>

#include "base/files.h"
#include "base/format.h"
#include "base/strings.h"
#include "logging/sanitize.h"
#include "paths/dataroot.h"

namespace pomex::logging {

namespace {

// The interface's levels are passed through by number.
static_assert(static_cast<int64_t>(api::LogLevel::kError) == static_cast<int64_t>(Level::kError));
static_assert(static_cast<int64_t>(api::LogLevel::kWarn) == static_cast<int64_t>(Level::kWarn));
static_assert(static_cast<int64_t>(api::LogLevel::kInfo) == static_cast<int64_t>(Level::kInfo));
static_assert(static_cast<int64_t>(api::LogLevel::kDebug) == static_cast<int64_t>(Level::kDebug));
static_assert(static_cast<int64_t>(api::LogLevel::kTrace) == static_cast<int64_t>(Level::kTrace));

// Year/month/day hours:minutes:seconds in local time, then one blank.
constexpr std::string_view kLinePrefixLayout = "2006/01/02 15:04:05 ";

// The prefixed line, ending with a line feed.
std::string FormatLine(const Time& now, std::string_view text);

// Writes its lines from a thread of its own, so that a console nobody reads (a full pipe, a
// stopped terminal) never holds up the threads that log: past kConsoleBacklogBytes of waiting
// lines, lines are dropped, and once writing goes on again one line says how many.
class FDWriter final : public Writer {
 public:
  explicit FDWriter(int fd) : state_(std::make_shared<State>(fd)) {}
  ~FDWriter() override {
    {
      std::lock_guard lock(state_->mu);
      state_->stopping = true;
    }
    state_->wake.notify_all();
    state_->Drain(true);
  }
  Status Write(std::string_view data) override {
    state_->Queue(data);
    return {};
  }
  void Flush() override { state_->Drain(false); }

 private:
  struct Item {
    std::string text;
    int64_t lost = 0;  // a notice for this many dropped lines instead of a text
  };

  struct State : std::enable_shared_from_this<State> {
    explicit State(int fd) : fd(fd) {}

    void Queue(std::string_view data) {
      std::unique_lock lock(mu);
      if (!started) {
        started = true;
        try {
          thread = std::thread([self = shared_from_this()] { self->Run(); });
        } catch (const std::exception&) {
          started = false;
          lock.unlock();
          WriteOut(data);  // no thread to hand it to: the old blocking write
          return;
        }
      }
      if (!items.empty() && queued_bytes + data.size() > kConsoleBacklogBytes) {
        if (items.back().lost > 0) {
          ++items.back().lost;
        } else {
          items.push_back(Item{{}, 1});
        }
        return;
      }
      queued_bytes += data.size();
      items.push_back(Item{std::string(data), 0});
      lock.unlock();
      wake.notify_one();
    }

    void Run() {
      std::unique_lock lock(mu);
      while (true) {
        wake.wait(lock, [this] { return stopping || !items.empty(); });
        if (items.empty()) break;
        Item item = std::move(items.front());
        items.pop_front();
        queued_bytes -= item.text.size();
        busy = true;
        lock.unlock();
        if (item.lost > 0) {
          WriteOut(FormatLine(Time::Now(), std::string(LineWord(Level::kWarn)) + ": " +
                                               Sprintf("logging: %d console lines lost", item.lost)));
        } else {
          WriteOut(item.text);
        }
        lock.lock();
        busy = false;
        ++progress;
        drained.notify_all();
      }
    }

    // Waits while the queue moves; a console that takes no line for kConsoleStallTimeout is
    // given up on. On finish the thread is joined when it is done, else left to the process.
    void Drain(bool finish) {
      std::unique_lock lock(mu);
      // A console given up on is not waited for again until it takes a line.
      while ((!items.empty() || busy) && !(stalled && progress == stalled_at)) {
        const uint64_t before = progress;
        drained.wait_for(lock, kConsoleStallTimeout, [&] { return (items.empty() && !busy) || progress != before; });
        if (progress == before && (!items.empty() || busy)) {
          stalled = true;
          stalled_at = progress;
        }
      }
      if (!finish || !thread.joinable()) return;
      const bool done = items.empty() && !busy;
      lock.unlock();
      if (done) {
        thread.join();
      } else {
        thread.detach();
      }
    }

    void WriteOut(std::string_view data) const {
      size_t done = 0;
      while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
          if (errno == EINTR) continue;
          return;  // a console that fails loses the line; logging goes on
        }
        done += static_cast<size_t>(n);
      }
    }

    const int fd;
    std::mutex mu;  // guards the fields below
    std::condition_variable wake;
    std::condition_variable drained;
    std::deque<Item> items;
    size_t queued_bytes = 0;
    uint64_t progress = 0;
    uint64_t stalled_at = 0;
    bool stalled = false;
    bool busy = false;
    bool stopping = false;
    bool started = false;
    std::thread thread;
  };

  std::shared_ptr<State> state_;
};

std::string FormatLine(const Time& now, std::string_view text) {
  std::string line = now.Format(kLinePrefixLayout);
  line += text;
  if (line.empty() || line.back() != '\n') line += '\n';
  return line;
}

Result<std::string> resolveLogPath(std::string_view db_path) {
  auto dir = paths::Subdir(db_path, kLogsFolderName);
  if (!dir) return Unexpected(Errorf("logging: create log dir: %w", dir.error()));
  return *dir + "/" + std::string(kLogFileName);
}

}  // namespace

json::Value Entry::ToJSON() const {
  json::Value v = json::Value::object();
  v["id"] = ID;
  v["time"] = Time.FormatRFC3339Nano();
  v["level"] = Level;
  v["message"] = Message;
  return v;
}

std::shared_ptr<Writer> NewFDWriter(int fd) { return std::make_shared<FDWriter>(fd); }

Logger::Logger(Level level)
    : level_(level), console_out_(NewFDWriter(STDOUT_FILENO)), console_err_(NewFDWriter(STDERR_FILENO)) {}

Logger::~Logger() = default;

void Logger::Emit(Level level, std::string_view message) {
  if (!Emits(level)) return;
  const std::string sanitized = SanitizeMessage(message);
  std::string text(LineWord(level));
  text += ": ";
  text += sanitized;
  const std::string line = FormatLine(Time::Now(), text);

  std::shared_ptr<Writer> console;
  {
    std::lock_guard lock(console_mu_);
    console = level <= Level::kWarn ? console_err_ : console_out_;
  }
  // Logging never fails its caller: write errors are dropped.
  if (console) (void)console->Write(line);
  if (file_) (void)file_->Write(line);
  Record(level, sanitized);
}

void Logger::Record(Level level, const std::string& message) {
  std::lock_guard lock(mu_);
  Entry entry;
  entry.ID = ++next_id_;
  entry.Time = Time::Now();
  entry.Level = String(level);
  entry.Message = message;
  for (auto& [id, queue] : subs_) queue->TryPush(entry);
  if (tap_) tap_(entry);
  buffer_.push_back(std::move(entry));
  while (static_cast<int64_t>(buffer_.size()) > kBufferCap) buffer_.pop_front();
}

std::vector<Entry> Logger::Recent(int64_t count) const {
  std::lock_guard lock(mu_);
  const auto size = static_cast<int64_t>(buffer_.size());
  const int64_t n = count <= 0 || count > size ? size : count;
  return std::vector<Entry>(buffer_.end() - n, buffer_.end());
}

void Logger::SetTap(Tap tap) {
  std::lock_guard lock(mu_);
  tap_ = std::move(tap);
  if (tap_)
    for (const Entry& e : buffer_) tap_(e);
}

Logger::Subscription Logger::Subscribe(int64_t queue_size) {
  if (queue_size <= 0) queue_size = kDefaultSubscriberQueue;
  auto queue = std::make_shared<EntryQueue>(static_cast<size_t>(queue_size));
  std::lock_guard lock(mu_);
  const int64_t id = ++sub_id_;
  subs_[id] = queue;
  return Subscription{id, std::move(queue)};
}

void Logger::Unsubscribe(int64_t id) {
  std::shared_ptr<EntryQueue> queue;
  {
    std::lock_guard lock(mu_);
    auto it = subs_.find(id);
    if (it == subs_.end()) return;
    queue = std::move(it->second);
    subs_.erase(it);
  }
  queue->Close();
}

void Logger::SetConsoleOutput(std::shared_ptr<Writer> out, std::shared_ptr<Writer> err) {
  std::lock_guard lock(console_mu_);
  if (out) console_out_ = std::move(out);
  if (err) console_err_ = std::move(err);
}

Status Logger::Close() {
  std::shared_ptr<Writer> out, err;
  {
    std::lock_guard lock(console_mu_);
    out = console_out_;
    err = console_err_;
  }
  if (out) out->Flush();
  if (err && err != out) err->Flush();
  if (!file_) return {};
  if (auto st = file_->Close(); !st) return Unexpected(pomex::Errorf("close logger: %w", st.error()));
  return {};
}

Result<std::string> LogPath(std::string_view db_path) { return resolveLogPath(db_path); }

Result<std::shared_ptr<Logger>> NewWithLevel(std::string_view level_word, bool file_enabled,
                                             int64_t max_total_size_mb, int64_t max_files,
                                             std::string_view db_path, std::string_view level_override) {
  std::string_view word = strings::TrimSpace(level_override);
  if (word.empty()) word = level_word;
  POMEX_ASSIGN_OR_RETURN(const Level level, ParseLevel(word));
  auto logger = std::make_shared<Logger>(level);
  if (file_enabled) {
    // The limits are checked before anything is created on disk.
    const int64_t max_bytes = maxBytesPerFile(max_total_size_mb, max_files);
    if (max_bytes <= 0) return Unexpected(RotatingWriter::Open("", max_bytes, max_files).error());
    POMEX_ASSIGN_OR_RETURN(std::string path, resolveLogPath(db_path));
    POMEX_ASSIGN_OR_RETURN(logger->file_, RotatingWriter::Open(std::move(path), max_bytes, max_files));
  }
  return logger;
}

}  // namespace pomex::logging
