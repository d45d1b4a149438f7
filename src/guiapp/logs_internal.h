// The log-stream controller: the session's log, the live log streams, each forwarding its new
// lines as "log:stream:<id>" events, and the stored exclusions.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/sync.h"
#include "guiapp/app_internal.h"
#include "logging/logger.h"

namespace pomex::guiapp::internal {

// Queue capacity a live log stream asks of the logger (0 means the logger's default of 200).
inline constexpr int64_t kLogStreamQueueSize = 0;
inline constexpr std::string_view kLogStreamEventPrefix = "log:stream:";
inline constexpr std::string_view kLogExclusionsSection = "log_exclusions";

// Trimmed, blanks dropped, exact duplicates dropped, first order kept; never absent.
std::vector<std::string> normalizePatterns(const std::vector<std::string>& patterns);
// "<unix nanoseconds>-<random hex>", or the nanoseconds alone when the random source fails.
std::string randomLogStreamID();

struct logStreamSession {
  std::string id;
  std::string eventName;
  int64_t subID = 0;
  // Cancelled to ask the stream's task to end; cancelling twice is harmless.
  std::shared_ptr<std::pair<Context, CancelFunc>> stop;
  std::shared_ptr<Event> done;
};

class LogStreamController : public AppController {
 public:
  using AppController::AppController;
  ~LogStreamController();

  Result<std::string> GetLogPath();
  Result<std::vector<logging::Entry>> GetRecentLogs(int64_t limit);
  Result<std::string> StartLogStream();
  Status StopLogStream(const std::string& id);
  Result<std::vector<std::string>> GetLogExclusions();
  Status UpdateLogExclusions(const std::vector<std::string>& patterns);

  // The first step of shut-down; does not wait for the tasks.
  void stopAllLogStreams();
  // Ids of the streams in the table (for tests and diagnostics).
  std::vector<std::string> logStreamIDs() const;

  void bindMethods(MethodTable& t) override;

 private:
  void startStreamLocked(const Context& ctx, const std::shared_ptr<logStreamSession>& stream);
  static void stopStreamLocked(const std::shared_ptr<logStreamSession>& stream);

  mutable std::mutex streamMu_;
  std::map<std::string, std::shared_ptr<logStreamSession>> streams_;
  // Stream tasks; declared last so they are joined before the fields they use go away.
  WaitGroup streamWG_;
};

}  // namespace pomex::guiapp::internal
