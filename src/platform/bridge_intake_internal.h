// The bridge server's front stage: one thread that waits on every connection between requests
// and receives each request whole (head and body, within a deadline and size limits) before a
// call thread sees it. A client that sends slowly, or stops halfway, costs a socket and a buffer
// here, never a thread, and is cut when its time is up.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/error.h"

namespace pomex::platform::internal {

// One request as received: what the server thread parses, and nothing past it.
struct ReceivedRequest {
  std::string head;               // request line and header lines, through the blank line
  std::deque<std::string> body;   // the body as sent (chunk framing included), in pieces
  bool body_dropped = false;      // the body was past the limit: it was read to its end and let go
};

// Finds where one HTTP/1.1 request ends in bytes that arrive piece by piece: the head ends at
// the first blank line; the body is chunked when Transfer-Encoding says so, else as long as
// Content-Length says, else empty. A body past the limit is still read to its end (so that the
// answer reaches the client), but not kept.
class RequestReader {
 public:
  enum class Outcome { kNeedMore, kComplete, kMalformed, kHeadTooLarge };

  RequestReader(size_t max_head_bytes, size_t max_body_bytes);

  // Takes the next bytes of the connection. Once the request is complete, the bytes after it
  // are kept for the next request; once it is malformed, nothing more is taken.
  Outcome Add(std::string_view bytes);
  // The complete request; the reader starts on the next one, which Resume reads from the bytes
  // kept.
  ReceivedRequest Take();
  Outcome Resume();

  // True once, when a head has asked for "100 Continue" before it sends its body. The Expect
  // line is left out of the head handed on, so that the server thread does not answer it again.
  bool TakeContinue();
  // Some byte of the current request has arrived.
  bool started() const;
  // Bytes held: the request so far and any kept after it.
  size_t buffered() const;

 private:
  enum class Stage { kHead, kBody, kChunkSize, kChunkData, kChunkEnd, kTrailer, kDone };

  bool Step(std::string_view& in);
  bool ReadHead(std::string_view& in);
  bool ParseHead();
  bool ReadLine(std::string_view& in, size_t limit);
  bool ChunkSizeLine();
  void KeepBody(std::string_view bytes);
  void DropBody();

  size_t max_head_;
  size_t max_body_;
  Outcome outcome_ = Outcome::kNeedMore;
  Stage stage_ = Stage::kHead;
  ReceivedRequest req_;
  size_t body_held_ = 0;     // bytes in req_.body
  uint64_t payload_ = 0;     // body bytes without chunk framing
  uint64_t remaining_ = 0;   // of the body (Content-Length) or of the current chunk
  size_t trailer_bytes_ = 0;
  std::string line_;         // a chunk-size, chunk-end or trailer line being read
  bool continue_wanted_ = false;
  std::string kept_;         // bytes past the complete request
};

// A connection between requests, or receiving one.
struct IntakeConnection {
  IntakeConnection(int fd, std::shared_ptr<std::atomic<size_t>> open, size_t max_head, size_t max_body);
  ~IntakeConnection();  // closes the socket
  IntakeConnection(const IntakeConnection&) = delete;
  IntakeConnection& operator=(const IntakeConnection&) = delete;

  const int fd;
  RequestReader reader;
  // When it began waiting for its current request: the deadline and the eviction order count
  // from here.
  std::chrono::steady_clock::time_point since;
  size_t served = 0;  // requests answered on it, for the server's keep-alive limit

 private:
  std::shared_ptr<std::atomic<size_t>> open_;
};

struct IntakeLimits {
  size_t max_connections = 0;      // open at once, those being answered included
  size_t max_head_bytes = 0;
  size_t max_body_bytes = 0;
  size_t max_buffered_bytes = 0;   // held for all incomplete requests together
  std::chrono::milliseconds idle{0};      // to wait for the first byte of a request
  std::chrono::milliseconds deadline{0};  // to receive a whole request
};

class Intake {
 public:
  // Called on the intake's thread with each complete request; must not block.
  using Handler = std::function<void(std::unique_ptr<IntakeConnection>, ReceivedRequest)>;

  static Result<std::unique_ptr<Intake>> Start(IntakeLimits limits, Handler handler);
  ~Intake();  // Stop
  Intake(const Intake&) = delete;
  Intake& operator=(const Intake&) = delete;

  // A connection just accepted; from any thread. The intake owns the socket from here on.
  void Add(int fd);
  // A connection whose answer has been sent, to wait for its next request; from any thread.
  void Return(std::unique_ptr<IntakeConnection> conn);
  // Closes every connection waiting here and ends the thread. Later Adds and Returns close
  // the connection. Idempotent.
  void Stop();

  // Connections open, waiting here or being answered.
  size_t open() const { return open_->load(); }

 private:
  Intake(IntakeLimits limits, Handler handler, int wake_read, int wake_write);

  void Run();
  void Wake();
  void TakeIncoming();
  void Receive(std::unique_ptr<IntakeConnection>& slot);
  void Settle(std::unique_ptr<IntakeConnection>& slot, RequestReader::Outcome outcome);
  void Expire(std::chrono::steady_clock::time_point now);
  void KeepWithinBudget();
  std::vector<std::unique_ptr<IntakeConnection>>::iterator LongestWaiting(bool holding_bytes);
  std::chrono::steady_clock::time_point ExpiresAt(const IntakeConnection& c) const;

  const IntakeLimits limits_;
  const Handler handler_;
  const int wake_read_;
  const int wake_write_;
  std::shared_ptr<std::atomic<size_t>> open_ = std::make_shared<std::atomic<size_t>>(0);

  std::mutex mu_;  // guards the next four
  std::vector<int> accepted_;
  std::vector<std::unique_ptr<IntakeConnection>> returned_;
  bool stop_ = false;
  bool stopped_ = false;

  std::mutex stop_mu_;
  std::thread thread_;
  // Touched only by the intake's thread.
  std::vector<std::unique_ptr<IntakeConnection>> waiting_;
  std::vector<char> read_buffer_;
};

}  // namespace pomex::platform::internal
