#include "logging/logger.h"

#include <unistd.h>

#include <cerrno>
#include <nlohmann/json.hpp>

#include "base/files.h"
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

class FDWriter final : public Writer {
 public:
  explicit FDWriter(int fd) : fd_(fd) {}
  Status Write(std::string_view data) override {
    std::lock_guard lock(mu_);
    size_t done = 0;
    while (done < data.size()) {
      const ssize_t n = ::write(fd_, data.data() + done, data.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        return Unexpected(files::MakePathError("write", "/dev/fd/" + std::to_string(fd_), errno));
      }
      done += static_cast<size_t>(n);
    }
    return {};
  }

 private:
  std::mutex mu_;
  const int fd_;
};

// The prefixed line, ending with a line feed.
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
