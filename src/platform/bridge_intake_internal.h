// The bridge server's front stage: one thread that waits on every connection between requests,
// receives each request whole (head and body, within a deadline and size limits) before a call
// thread sees it, and sends each answer the call thread could not hand to the socket at once.
// A head is checked as soon as it is complete, so a refused client never gets a body kept. A
// client that sends or reads slowly, or stops halfway, costs a socket and a buffer here, never a
// thread, and is cut when its time is up.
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

// After letting go of a buffer at least this large, freed memory goes back to the system.
inline constexpr size_t kReturnMemoryAfterBytes = size_t{1} << 20;
// Hands memory freed by large requests and answers back to the system; malloc keeps it otherwise.
void ReturnFreedMemory();

// Counts a complete request's bytes in the intake's memory budget until a call thread takes it.
class BudgetHold {
 public:
  BudgetHold() = default;
  BudgetHold(std::shared_ptr<std::atomic<size_t>> counter, size_t bytes);
  BudgetHold(BudgetHold&& other) noexcept;
  BudgetHold& operator=(BudgetHold&& other) noexcept;
  ~BudgetHold() { Release(); }
  void Release();

 private:
  std::shared_ptr<std::atomic<size_t>> counter_;
  size_t bytes_ = 0;
};

// One request as received: what the server thread parses, and nothing past it.
struct ReceivedRequest {
  std::string head;               // request line and header lines, through the blank line
  std::deque<std::string> body;   // the body as sent (chunk framing included), in pieces
  bool body_dropped = false;      // the body was past the limit: it was read to its end and let go
  BudgetHold hold;                // released when a call thread takes the request
};

// Says whether a complete head (without its Expect line) may go on to its body and a call
// thread. Called on the intake's thread; must not block.
using HeadCheck = std::function<bool(std::string_view head)>;

// Finds where one HTTP/1.1 request ends in bytes that arrive piece by piece: the head ends at
// the first blank line; the body is chunked when Transfer-Encoding says so, else as long as
// Content-Length says, else empty. A body past the limit is still read to its end (so that the
// answer reaches the client), but not kept. A head the check refuses ends the request there:
// not one byte after it is taken.
class RequestReader {
 public:
  enum class Outcome { kNeedMore, kComplete, kMalformed, kHeadTooLarge, kRefused };

  // check may be null (every head passes); it must outlive the reader.
  RequestReader(size_t max_head_bytes, size_t max_body_bytes, const HeadCheck* check = nullptr);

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
  // The current request's head is complete and passed the check.
  bool admitted() const { return admitted_; }
  // Some head read here passed the check.
  bool admitted_before() const { return admitted_before_; }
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
  const HeadCheck* check_;
  Outcome outcome_ = Outcome::kNeedMore;
  Stage stage_ = Stage::kHead;
  ReceivedRequest req_;
  size_t body_held_ = 0;     // bytes in req_.body
  uint64_t payload_ = 0;     // body bytes without chunk framing
  uint64_t remaining_ = 0;   // of the body (Content-Length) or of the current chunk
  size_t trailer_bytes_ = 0;
  std::string line_;         // a chunk-size, chunk-end or trailer line being read
  bool continue_wanted_ = false;
  bool admitted_ = false;
  bool admitted_before_ = false;
  std::string kept_;         // bytes past the complete request
};

// A connection between requests, receiving one, sending the rest of an answer, or closing.
struct IntakeConnection {
  IntakeConnection(int fd, std::shared_ptr<std::atomic<size_t>> open, size_t max_head, size_t max_body,
                   const HeadCheck* check);
  ~IntakeConnection();  // closes the socket
  IntakeConnection(const IntakeConnection&) = delete;
  IntakeConnection& operator=(const IntakeConnection&) = delete;

  enum class Phase {
    kReceiving,  // waiting for a request, or for the rest of one
    kAnswering,  // sending what its answer's call thread left unsent
    kClosing,    // refused or done: its answer went out, and what the client still sends is dropped
  };

  const int fd;
  RequestReader reader;
  Phase phase = Phase::kReceiving;
  // When its current phase began: the deadlines and the eviction order count from here.
  std::chrono::steady_clock::time_point since;
  size_t served = 0;  // requests answered on it, for the server's keep-alive limit
  std::string unsent;      // of the answer, while answering
  size_t unsent_at = 0;
  bool close_after = false;  // once the answer has gone out

 private:
  std::shared_ptr<std::atomic<size_t>> open_;
};

struct IntakeLimits {
  size_t max_connections = 0;      // open at once, those being answered included
  size_t max_head_bytes = 0;
  size_t max_body_bytes = 0;
  // Held together by requests being received, requests waiting for a call thread and answers
  // being sent.
  size_t max_buffered_bytes = 0;
  std::chrono::milliseconds idle{0};      // to wait for the first byte of a request
  std::chrono::milliseconds deadline{0};  // to receive a whole request
  std::chrono::milliseconds answer{0};    // to send what an answer's call thread left unsent
  std::chrono::milliseconds linger{0};    // to drop what a client sends after its last answer
};

// What the intake asks of a head, and the whole answer (status line to body) to a head refused.
struct IntakeGate {
  HeadCheck check;  // none: every head passes
  std::string refusal;
};

class Intake {
 public:
  // Called on the intake's thread with each complete request; must not block.
  using Handler = std::function<void(std::unique_ptr<IntakeConnection>, ReceivedRequest)>;

  static Result<std::unique_ptr<Intake>> Start(IntakeLimits limits, IntakeGate gate, Handler handler);
  ~Intake();  // Stop
  Intake(const Intake&) = delete;
  Intake& operator=(const Intake&) = delete;

  // A connection just accepted; from any thread. The intake owns the socket from here on.
  void Add(int fd);
  // A connection back from its call thread, with what its answer could not send at once; from
  // any thread. The intake sends that, then waits for the next request, or closes the
  // connection when close is set.
  void Return(std::unique_ptr<IntakeConnection> conn, std::string unsent = {}, bool close = false);
  // Closes every connection waiting here and ends the thread. Later Adds and Returns close
  // the connection. Idempotent.
  void Stop();

  // Connections open, waiting here or being answered.
  size_t open() const { return open_->load(); }
  // Bytes the budget counts: of requests being received or waiting for a call thread, and of
  // answers being sent. As of the intake's last turn.
  size_t held() const { return held_.load() + queued_->load(); }

 private:
  using Slot = std::unique_ptr<IntakeConnection>;
  using Slots = std::vector<Slot>;

  Intake(IntakeLimits limits, IntakeGate gate, Handler handler, int wake_read, int wake_write);

  void Run();
  void Wake();
  void TakeIncoming();
  void Admit(int fd);
  void Resume(Slot& slot);
  void Receive(Slot& slot);
  void Drain(Slot& slot);
  void Send(Slot& slot);
  void Settle(Slot& slot, RequestReader::Outcome outcome);
  void Close(Slot& slot, std::string_view answer);
  void Expire(std::chrono::steady_clock::time_point now);
  void KeepWithinBudget();
  Slots::iterator FirstToGo(int (*rank)(const IntakeConnection&));
  std::chrono::steady_clock::time_point ExpiresAt(const IntakeConnection& c) const;

  const IntakeLimits limits_;
  const IntakeGate gate_;
  const Handler handler_;
  const int wake_read_;
  const int wake_write_;
  std::shared_ptr<std::atomic<size_t>> open_ = std::make_shared<std::atomic<size_t>>(0);
  std::shared_ptr<std::atomic<size_t>> queued_ = std::make_shared<std::atomic<size_t>>(0);
  std::atomic<size_t> held_{0};

  std::mutex mu_;  // guards the next four
  std::vector<int> accepted_;
  Slots returned_;
  bool stop_ = false;
  bool stopped_ = false;

  std::mutex stop_mu_;
  std::thread thread_;
  // Touched only by the intake's thread.
  Slots waiting_;
  std::vector<char> read_buffer_;
  bool freed_large_ = false;  // a large buffer was let go this turn
};

}  // namespace pomex::platform::internal
