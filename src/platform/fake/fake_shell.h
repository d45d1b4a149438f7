// A window shell for tests: methods are called directly, events and dialogs are recorded.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/shell.h"

namespace pomex::platform::fake {

struct EmittedEvent {
  std::string name;
  std::string payload;  // compact JSON
};

class FakeShell : public Shell {
 public:
  FakeShell();

  void Bind(std::string name, MethodHandler handler) override;
  // Journals "run", calls the start hook, runs the while-running hook (the front end's part),
  // then journals "shutdown" and calls the shut-down hook. Returns the configured run error
  // instead, without calling any hook, when one was set.
  Status Run(const RunOptions& options) override;
  // Journals "close" (once); the while-running hook may wait for it.
  void Close() override;
  void Emit(const Context& runtime, std::string_view name, const JSON& payload) override;
  Result<std::string> OpenFileDialog(const Context& runtime, const OpenDialogOptions& options) override;
  Result<std::vector<std::string>> OpenMultipleFilesDialog(const Context& runtime,
                                                           const OpenDialogOptions& options) override;
  Result<std::string> OpenDirectoryDialog(const Context& runtime, std::string_view title) override;
  Result<std::string> SaveFileDialog(const Context& runtime, const SaveDialogOptions& options) override;
  void OpenURL(const Context& runtime, std::string_view url) override;
  // Records the message (its title also joins dialog_titles) and journals "message".
  Status ShowMessageDialog(const MessageDialogOptions& options) override;

  // ---- For tests ----

  // Calls a bound method as the front end would; args is a JSON array text ("[]", "[\"x\", 2]").
  // The answer is written into result as compact JSON. An unknown name fails.
  Status Call(std::string_view name, std::string_view args_json, std::string& result_json);
  std::vector<std::string> BoundNames() const;
  bool IsBound(std::string_view name) const;

  void SetRunError(Error err) { run_error_ = std::move(err); }
  // The origin Run hands to on_serving (journaled as "serving"); none set: on_serving is not called.
  void SetServingOrigin(std::string origin) { serving_origin_ = std::move(origin); }
  // Whether Close was called within the timeout.
  bool WaitClosed(std::chrono::milliseconds timeout) const;
  void SetWhileRunning(std::function<void()> fn) { while_running_ = std::move(fn); }
  // Runs on the emitting thread before an event is recorded (a test may block it there).
  void SetBeforeEmit(std::function<void(std::string_view name)> fn);
  // The runtime context handed to the start hook; cancelled when the window "closes".
  const Context& runtime() const { return runtime_; }
  const RunOptions& last_run_options() const { return run_options_; }

  // Lines such as "run", "startup", "shutdown", in order; callers may add their own.
  void Journal(std::string line);
  std::vector<std::string> journal() const;

  std::vector<EmittedEvent> events() const;
  std::vector<EmittedEvent> events_named(std::string_view name) const;
  // Waits until an event of that name has been emitted `count` times in all.
  bool WaitForEvents(std::string_view name, size_t count, std::chrono::milliseconds timeout) const;

  // Dialog answers are queued per dialog kind; an empty queue answers as a cancel would.
  void QueueFileAnswer(Result<std::string> answer);
  void QueueFilesAnswer(Result<std::vector<std::string>> answer);
  void QueueDirectoryAnswer(Result<std::string> answer);
  void QueueSaveAnswer(Result<std::string> answer);
  std::optional<OpenDialogOptions> last_open_options() const;
  std::optional<SaveDialogOptions> last_save_options() const;
  std::vector<std::string> dialog_titles() const;
  std::vector<std::string> opened_urls() const;
  std::vector<MessageDialogOptions> messages() const;

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::map<std::string, MethodHandler, std::less<>> methods_;
  std::vector<std::string> journal_;
  std::vector<EmittedEvent> events_;
  std::deque<Result<std::string>> file_answers_;
  std::deque<Result<std::vector<std::string>>> files_answers_;
  std::deque<Result<std::string>> dir_answers_;
  std::deque<Result<std::string>> save_answers_;
  std::optional<OpenDialogOptions> last_open_;
  std::optional<SaveDialogOptions> last_save_;
  std::vector<std::string> dialog_titles_;
  std::vector<std::string> urls_;
  std::vector<MessageDialogOptions> messages_;
  std::string serving_origin_;
  Error run_error_;
  bool closed_ = false;
  std::function<void()> while_running_;
  std::function<void(std::string_view)> before_emit_;
  RunOptions run_options_;
  Context runtime_;
  CancelFunc cancel_runtime_;
};

}  // namespace pomex::platform::fake
