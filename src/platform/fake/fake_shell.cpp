/*
 * A Shell for tests that opens no window and serves nothing. Run calls the hooks in order on the
 * caller's thread, with the test's own while_running_ step where a real shell would block. Dialogs
 * answer from queues the test fills beforehand, while events, URLs, messages and titles are
 * recorded for it to read. One mutex guards the records, and the condition variable wakes those
 * waiting for events or for Close. Hooks and bound handlers are called with the mutex released, so
 * they can call back into the shell.
 */
#include "platform/fake/fake_shell.h"

#include <nlohmann/json.hpp>

#include "base/format.h"
#include "base/json.h"

namespace pomex::platform::fake {

// The context exists before Run, and Run cancels it without making a new one, so the hooks of a
// second Run would get a context that is already done.
FakeShell::FakeShell() {
  auto [ctx, cancel] = WithCancel(Context::Background());
  runtime_ = ctx;
  cancel_runtime_ = cancel;
}

void FakeShell::Bind(std::string name, MethodHandler handler) {
  std::lock_guard lock(mu_);
  methods_[std::move(name)] = std::move(handler);
}

Status FakeShell::Run(const RunOptions& options) {
  Journal("run");
  // A prepared error ends Run before any hook, leaving just "run" in the journal.
  if (run_error_) return Unexpected(run_error_);
  run_options_ = options;
  if (options.on_serving && !serving_origin_.empty()) {
    Journal("serving");
    options.on_serving(serving_origin_);
  }
  if (options.on_startup) options.on_startup(runtime_);
  // Written after its hook has returned, whereas "serving" and "shutdown" come before theirs.
  // Lines a hook causes therefore land before "startup" but after the other two.
  Journal("startup");
  // Run does not wait for Close(): it goes on to shut down as soon as this returns.
  if (while_running_) while_running_();
  Journal("shutdown");
  cancel_runtime_();
  if (options.on_shutdown) options.on_shutdown(runtime_);
  return OkStatus();
}

void FakeShell::Close() {
  std::lock_guard lock(mu_);
  // A repeated Close adds no second "close" line.
  if (closed_) return;
  closed_ = true;
  journal_.push_back("close");
  cv_.notify_all();
}

bool FakeShell::WaitClosed(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  // The condition is checked before waiting, so an earlier Close() counts. The answer is false
  // only if the shell is still open at the timeout.
  return cv_.wait_for(lock, timeout, [this] { return closed_; });
}

void FakeShell::SetBeforeEmit(std::function<void(std::string_view name)> fn) {
  std::lock_guard lock(mu_);
  before_emit_ = std::move(fn);
}

void FakeShell::Emit(const Context&, std::string_view name, const JSON& payload) {
  std::function<void(std::string_view)> hook;
  {
    std::lock_guard lock(mu_);
    hook = before_emit_;
  }
  // Runs before the event is recorded, so a test can hold an event back or act while it is not yet
  // visible.
  if (hook) hook(name);
  {
    std::lock_guard lock(mu_);
    events_.push_back({std::string(name), json::Marshal(payload)});
  }
  cv_.notify_all();
}

namespace {
// Takes the oldest queued answer, or the fallback when none is left; the dialogs pass a success
// with an empty string or list. T is deduced from both arguments, so the fallback must be spelled
// as the queue's exact element type.
template <class T>
T PopOr(std::deque<T>& queue, T fallback) {
  if (queue.empty()) return fallback;
  T front = std::move(queue.front());
  queue.pop_front();
  return front;
}
}  // namespace

Result<std::string> FakeShell::OpenFileDialog(const Context&, const OpenDialogOptions& options) {
  std::lock_guard lock(mu_);
  // Single-file and multiple-file dialogs share this record, so the later call of either kind
  // replaces it.
  last_open_ = options;
  dialog_titles_.push_back(options.title);
  return PopOr(file_answers_, Result<std::string>(std::string()));
}

Result<std::vector<std::string>> FakeShell::OpenMultipleFilesDialog(const Context&,
                                                                    const OpenDialogOptions& options) {
  std::lock_guard lock(mu_);
  last_open_ = options;
  dialog_titles_.push_back(options.title);
  return PopOr(files_answers_, Result<std::vector<std::string>>(std::vector<std::string>()));
}

Result<std::string> FakeShell::OpenDirectoryDialog(const Context&, std::string_view title) {
  std::lock_guard lock(mu_);
  dialog_titles_.emplace_back(title);
  return PopOr(dir_answers_, Result<std::string>(std::string()));
}

Result<std::string> FakeShell::SaveFileDialog(const Context&, const SaveDialogOptions& options) {
  std::lock_guard lock(mu_);
  last_save_ = options;
  dialog_titles_.push_back(options.title);
  return PopOr(save_answers_, Result<std::string>(std::string()));
}

void FakeShell::OpenURL(const Context&, std::string_view url) {
  std::lock_guard lock(mu_);
  // Recorded as given, whatever its scheme; IsOpenableURL is not applied here.
  urls_.emplace_back(url);
}

Status FakeShell::ShowMessageDialog(const MessageDialogOptions& options) {
  {
    std::lock_guard lock(mu_);
    dialog_titles_.push_back(options.title);
    messages_.push_back(options);
  }
  // Journal takes the mutex itself, so the block above has to release it first.
  Journal("message");
  return OkStatus();
}

// Calls a bound method as the page would, with JSON text both ways. An unknown name, or arguments
// that are not an array ("{}" rather than "[]"), gives an error and leaves result_json untouched.
Status FakeShell::Call(std::string_view name, std::string_view args_json, std::string& result_json) {
  MethodHandler handler;
  {
    std::lock_guard lock(mu_);
    auto it = methods_.find(name);
    if (it == methods_.end()) return Unexpected(Errorf("unknown method %s", name));
    handler = it->second;
  }
  Result<json::Value> args = json::Parse(args_json);
  if (!args || !args->is_array()) return Unexpected(Errorf("arguments of %s must be a JSON array", name));
  JSON result;
  Status status = handler(*args, result);
  // Filled in even when the handler returns an error, so the status has to be checked first.
  result_json = json::Marshal(result);
  return status;
}

std::vector<std::string> FakeShell::BoundNames() const {
  std::lock_guard lock(mu_);
  std::vector<std::string> names;
  for (const auto& [name, _] : methods_) names.push_back(name);
  return names;
}

bool FakeShell::IsBound(std::string_view name) const {
  std::lock_guard lock(mu_);
  return methods_.find(name) != methods_.end();
}

void FakeShell::Journal(std::string line) {
  std::lock_guard lock(mu_);
  journal_.push_back(std::move(line));
}

// Like the other readers, returns a copy made under the lock, so a test can walk it while other
// threads go on recording.
std::vector<std::string> FakeShell::journal() const {
  std::lock_guard lock(mu_);
  return journal_;
}

std::vector<EmittedEvent> FakeShell::events() const {
  std::lock_guard lock(mu_);
  return events_;
}

std::vector<EmittedEvent> FakeShell::events_named(std::string_view name) const {
  std::lock_guard lock(mu_);
  std::vector<EmittedEvent> out;
  for (const auto& e : events_)
    if (e.name == name) out.push_back(e);
  return out;
}

bool FakeShell::WaitForEvents(std::string_view name, size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  // Counts from the beginning of the record, not from this call: with two such events already
  // there, a count of 3 waits for one more, and 2 returns at once.
  return cv_.wait_for(lock, timeout, [&] {
    size_t n = 0;
    for (const auto& e : events_)
      if (e.name == name) ++n;
    return n >= count;
  });
}

// Each kind of dialog has its own queue, used in the order filled. An answer may also be an error,
// which the dialog then returns.
void FakeShell::QueueFileAnswer(Result<std::string> answer) {
  std::lock_guard lock(mu_);
  file_answers_.push_back(std::move(answer));
}
void FakeShell::QueueFilesAnswer(Result<std::vector<std::string>> answer) {
  std::lock_guard lock(mu_);
  files_answers_.push_back(std::move(answer));
}
void FakeShell::QueueDirectoryAnswer(Result<std::string> answer) {
  std::lock_guard lock(mu_);
  dir_answers_.push_back(std::move(answer));
}
void FakeShell::QueueSaveAnswer(Result<std::string> answer) {
  std::lock_guard lock(mu_);
  save_answers_.push_back(std::move(answer));
}
std::optional<OpenDialogOptions> FakeShell::last_open_options() const {
  std::lock_guard lock(mu_);
  return last_open_;
}
std::optional<SaveDialogOptions> FakeShell::last_save_options() const {
  std::lock_guard lock(mu_);
  return last_save_;
}
std::vector<std::string> FakeShell::dialog_titles() const {
  std::lock_guard lock(mu_);
  return dialog_titles_;
}
std::vector<MessageDialogOptions> FakeShell::messages() const {
  std::lock_guard lock(mu_);
  return messages_;
}
std::vector<std::string> FakeShell::opened_urls() const {
  std::lock_guard lock(mu_);
  return urls_;
}

}  // namespace pomex::platform::fake
