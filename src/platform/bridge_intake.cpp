#include "platform/bridge_intake_internal.h"

#include <fcntl.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include "base/format.h"
#include "base/strings.h"

namespace pomex::platform::internal {

namespace {

// A chunk-size or chunk-end line; real ones are a few bytes.
constexpr size_t kMaxChunkLineBytes = 4096;
// The body is kept in pieces of this size, so that the server thread can let go of what it
// has read while it reads the rest.
constexpr size_t kBodyPieceBytes = size_t{64} << 10;
// Framing alone past this many times the body limit is no real client's.
constexpr size_t kMaxFramingFactor = 2;
// Content-Length digits; more could overflow.
constexpr size_t kMaxLengthDigits = 18;
// Bytes one connection may be read or sent in one turn before the others get theirs.
constexpr size_t kReadBytes = size_t{64} << 10;
constexpr int kReadsPerTurn = 16;
constexpr size_t kSendBytes = size_t{256} << 10;
constexpr int kSendsPerTurn = 16;
constexpr auto kPollRetry = std::chrono::milliseconds(1);
constexpr int kMaxPollMillis = 60'000;

constexpr std::string_view kContinueAnswer = "HTTP/1.1 100 Continue\r\n\r\n";
constexpr std::string_view kTimeoutAnswer =
    "HTTP/1.1 408 Request Timeout\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
constexpr std::string_view kMalformedAnswer =
    "HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
constexpr std::string_view kHeadTooLargeAnswer =
    "HTTP/1.1 431 Request Header Fields Too Large\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";

std::optional<uint64_t> ParseLength(std::string_view digits) {
  if (digits.empty() || digits.size() > kMaxLengthDigits) return std::nullopt;
  uint64_t n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  return n;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A short answer sent on the way out. The socket was only ever read from, so a few bytes fit.
bool SendNow(int fd, std::string_view text) {
  ssize_t n = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  return n == static_cast<ssize_t>(text.size());
}

void CloseSocket(int fd) {
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
}

template <typename T>
void EraseEmpty(std::vector<std::unique_ptr<T>>& v) {
  std::erase_if(v, [](const std::unique_ptr<T>& p) { return p == nullptr; });
}

// What a connection holds toward the memory budget.
size_t Held(const IntakeConnection& c) {
  switch (c.phase) {
    case IntakeConnection::Phase::kReceiving:
      return c.reader.buffered();
    case IntakeConnection::Phase::kAnswering:
      return c.unsent.size() - c.unsent_at;
    case IntakeConnection::Phase::kClosing:
      return 0;
  }
  return 0;
}

size_t RequestBytes(const ReceivedRequest& r) {
  size_t n = r.head.size();
  for (const std::string& piece : r.body) n += piece.size();
  return n;
}

// Which connections go first when the intake must let some go; kKeep for one it keeps.
constexpr int kKeep = -1;

// At the connection cap: first one that is closing anyway, then one that has sent nothing (a
// new one before one kept open after an answer), then one whose head has not passed the check
// yet. A request whose head passed, and an answer being sent, are never let go to make room:
// a flood of idle clients cannot push out the user's own request.
int RankForRoom(const IntakeConnection& c) {
  switch (c.phase) {
    case IntakeConnection::Phase::kClosing:
      return 0;
    case IntakeConnection::Phase::kAnswering:
      return kKeep;
    case IntakeConnection::Phase::kReceiving:
      if (!c.reader.started()) return c.reader.admitted_before() ? 2 : 1;
      return c.reader.admitted() ? kKeep : 3;
  }
  return kKeep;
}

// Over the memory budget: first heads that have not passed the check, then the answers their
// clients have been slowest to take, then requests whose head passed.
int RankForMemory(const IntakeConnection& c) {
  if (Held(c) == 0) return kKeep;
  switch (c.phase) {
    case IntakeConnection::Phase::kReceiving:
      return c.reader.admitted() ? 2 : 0;
    case IntakeConnection::Phase::kAnswering:
      return 1;
    case IntakeConnection::Phase::kClosing:
      return kKeep;
  }
  return kKeep;
}

}  // namespace

void ReturnFreedMemory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

BudgetHold::BudgetHold(std::shared_ptr<std::atomic<size_t>> counter, size_t bytes)
    : counter_(std::move(counter)), bytes_(bytes) {
  if (counter_) *counter_ += bytes_;
}

BudgetHold::BudgetHold(BudgetHold&& other) noexcept
    : counter_(std::move(other.counter_)), bytes_(std::exchange(other.bytes_, 0)) {}

BudgetHold& BudgetHold::operator=(BudgetHold&& other) noexcept {
  if (this != &other) {
    Release();
    counter_ = std::move(other.counter_);
    bytes_ = std::exchange(other.bytes_, 0);
  }
  return *this;
}

void BudgetHold::Release() {
  if (counter_) *counter_ -= bytes_;
  counter_.reset();
  bytes_ = 0;
}

RequestReader::RequestReader(size_t max_head_bytes, size_t max_body_bytes, const HeadCheck* check)
    : max_head_(max_head_bytes), max_body_(max_body_bytes), check_(check && *check ? check : nullptr) {}

RequestReader::Outcome RequestReader::Add(std::string_view bytes) {
  if (outcome_ == Outcome::kComplete) {
    kept_.append(bytes);
    return outcome_;
  }
  while (outcome_ == Outcome::kNeedMore && Step(bytes)) {
  }
  if (outcome_ == Outcome::kComplete) kept_.append(bytes);
  return outcome_;
}

ReceivedRequest RequestReader::Take() {
  ReceivedRequest out = std::move(req_);
  req_ = ReceivedRequest{};
  outcome_ = Outcome::kNeedMore;
  stage_ = Stage::kHead;
  body_held_ = 0;
  payload_ = 0;
  remaining_ = 0;
  trailer_bytes_ = 0;
  line_.clear();
  continue_wanted_ = false;
  admitted_ = false;
  return out;
}

RequestReader::Outcome RequestReader::Resume() {
  std::string kept = std::exchange(kept_, std::string());
  return Add(kept);
}

bool RequestReader::TakeContinue() { return std::exchange(continue_wanted_, false); }

bool RequestReader::started() const { return stage_ != Stage::kHead || !req_.head.empty(); }

size_t RequestReader::buffered() const { return req_.head.size() + body_held_ + line_.size() + kept_.size(); }

// One step of the request; false when it needs more bytes or has reached an outcome.
bool RequestReader::Step(std::string_view& in) {
  switch (stage_) {
    case Stage::kHead:
      return ReadHead(in);
    case Stage::kBody:
    case Stage::kChunkData: {
      if (remaining_ == 0) {
        if (stage_ == Stage::kChunkData) {
          stage_ = Stage::kChunkEnd;
          return true;
        }
        stage_ = Stage::kDone;
        outcome_ = Outcome::kComplete;
        return false;
      }
      if (in.empty()) return false;
      size_t n = static_cast<size_t>(std::min<uint64_t>(remaining_, in.size()));
      KeepBody(in.substr(0, n));
      payload_ += n;
      remaining_ -= n;
      in.remove_prefix(n);
      return true;
    }
    case Stage::kChunkSize:
      if (!ReadLine(in, kMaxChunkLineBytes)) return false;
      return ChunkSizeLine();
    case Stage::kChunkEnd:
      if (!ReadLine(in, kMaxChunkLineBytes)) return false;
      if (line_ != "\r\n") {
        outcome_ = Outcome::kMalformed;
        return false;
      }
      KeepBody(line_);
      line_.clear();
      stage_ = Stage::kChunkSize;
      return true;
    case Stage::kTrailer: {
      if (!ReadLine(in, max_head_)) return false;
      trailer_bytes_ += line_.size();
      if (trailer_bytes_ > max_head_) {
        outcome_ = Outcome::kHeadTooLarge;
        return false;
      }
      KeepBody(line_);
      bool last = line_ == "\r\n";
      line_.clear();
      if (!last) return true;
      stage_ = Stage::kDone;
      outcome_ = Outcome::kComplete;
      return false;
    }
    case Stage::kDone:
      return false;
  }
  return false;
}

bool RequestReader::ReadHead(std::string_view& in) {
  std::string& head = req_.head;
  std::string_view part = in.substr(0, max_head_ - head.size());
  size_t from = head.size() >= 3 ? head.size() - 3 : 0;
  head.append(part);
  size_t end = head.find("\r\n\r\n", from);
  if (end == std::string::npos) {
    in.remove_prefix(part.size());
    if (head.size() >= max_head_) outcome_ = Outcome::kHeadTooLarge;
    return false;
  }
  size_t past = head.size() - (end + 4);
  head.resize(end + 4);
  in.remove_prefix(part.size() - past);
  if (!ParseHead()) {
    outcome_ = Outcome::kMalformed;
    return false;
  }
  // Before "100 Continue" and before any byte of the body.
  if (check_ && !(*check_)(req_.head)) {
    outcome_ = Outcome::kRefused;
    continue_wanted_ = false;
    return false;
  }
  admitted_ = admitted_before_ = true;
  return true;
}

// Reads what frames the body. Of a repeated header the first counts, as for the server thread.
bool RequestReader::ParseHead() {
  std::string_view head(req_.head);
  head.remove_suffix(2);  // the blank line; every line left ends in CRLF
  std::optional<std::string_view> length, coding, expect;
  size_t expect_at = 0, expect_size = 0;
  size_t pos = head.find("\r\n") + 2;  // past the request line
  while (pos < head.size()) {
    size_t eol = head.find("\r\n", pos);
    std::string_view line = head.substr(pos, eol - pos);
    size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
      std::string_view name = line.substr(0, colon);
      std::string_view value = strings::Trim(line.substr(colon + 1), " \t");
      if (!length && strings::EqualFold(name, "Content-Length")) {
        length = value;
      } else if (!coding && strings::EqualFold(name, "Transfer-Encoding")) {
        coding = value;
      } else if (!expect && strings::EqualFold(name, "Expect")) {
        expect = value;
        expect_at = pos;
        expect_size = eol + 2 - pos;
      }
    }
    pos = eol + 2;
  }
  bool has_body = false;
  if (coding) {
    if (!strings::EqualFold(*coding, "chunked")) return false;
    stage_ = Stage::kChunkSize;
    has_body = true;
  } else {
    std::optional<uint64_t> n = length ? ParseLength(*length) : std::optional<uint64_t>(0);
    if (!n) return false;
    remaining_ = *n;
    stage_ = Stage::kBody;
    has_body = *n > 0;
    if (*n > max_body_) DropBody();
  }
  if (expect && has_body && strings::EqualFold(*expect, "100-continue")) {
    continue_wanted_ = true;
    req_.head.erase(expect_at, expect_size);
  }
  return true;
}

// Reads up to the end of a line into line_; false until the line is whole, or when it is too long.
bool RequestReader::ReadLine(std::string_view& in, size_t limit) {
  size_t nl = in.find('\n');
  size_t take = nl == std::string_view::npos ? in.size() : nl + 1;
  if (line_.size() + take > limit) {
    outcome_ = Outcome::kMalformed;
    return false;
  }
  line_.append(in.substr(0, take));
  in.remove_prefix(take);
  return nl != std::string_view::npos;
}

bool RequestReader::ChunkSizeLine() {
  std::string_view line = strings::TrimSuffix(strings::TrimSuffix(line_, "\n"), "\r");
  uint64_t size = 0;
  size_t digits = 0;
  for (; digits < line.size() && HexDigit(line[digits]) >= 0; ++digits) {
    if (digits == 15) {  // past any body this server would keep
      outcome_ = Outcome::kMalformed;
      return false;
    }
    size = size * 16 + static_cast<uint64_t>(HexDigit(line[digits]));
  }
  std::string_view rest = strings::TrimLeft(line.substr(digits), " \t");
  if (digits == 0 || (!rest.empty() && rest.front() != ';')) {
    outcome_ = Outcome::kMalformed;
    return false;
  }
  if (payload_ + size > max_body_) DropBody();
  KeepBody(line_);
  line_.clear();
  remaining_ = size;
  stage_ = size == 0 ? Stage::kTrailer : Stage::kChunkData;
  return true;
}

void RequestReader::KeepBody(std::string_view bytes) {
  if (req_.body_dropped) return;
  body_held_ += bytes.size();
  while (!bytes.empty()) {
    if (req_.body.empty() || req_.body.back().size() >= kBodyPieceBytes) {
      // A small body stays small; a large one grows a piece at a time.
      bool large = !req_.body.empty();
      req_.body.emplace_back();
      if (large) req_.body.back().reserve(kBodyPieceBytes);
    }
    std::string& piece = req_.body.back();
    size_t n = std::min(kBodyPieceBytes - piece.size(), bytes.size());
    piece.append(bytes.substr(0, n));
    bytes.remove_prefix(n);
  }
  if (body_held_ > kMaxFramingFactor * max_body_) DropBody();
}

void RequestReader::DropBody() {
  req_.body.clear();
  body_held_ = 0;
  req_.body_dropped = true;
}

IntakeConnection::IntakeConnection(int fd, std::shared_ptr<std::atomic<size_t>> open, size_t max_head,
                                   size_t max_body, const HeadCheck* check)
    : fd(fd), reader(max_head, max_body, check), since(std::chrono::steady_clock::now()), open_(std::move(open)) {
  ++*open_;
}

IntakeConnection::~IntakeConnection() {
  CloseSocket(fd);
  --*open_;
}

Result<std::unique_ptr<Intake>> Intake::Start(IntakeLimits limits, IntakeGate gate, Handler handler) {
  int wake[2];
  if (::pipe2(wake, O_NONBLOCK | O_CLOEXEC) != 0)
    return Unexpected(Errorf("bridge: cannot make a wake-up pipe: %s", std::strerror(errno)));
  std::unique_ptr<Intake> intake(
      new Intake(std::move(limits), std::move(gate), std::move(handler), wake[0], wake[1]));
  try {
    intake->thread_ = std::thread([p = intake.get()] { p->Run(); });
  } catch (const std::exception& e) {
    return Unexpected(Errorf("bridge: cannot start the intake thread: %s", e.what()));
  }
  return intake;
}

Intake::Intake(IntakeLimits limits, IntakeGate gate, Handler handler, int wake_read, int wake_write)
    : limits_(std::move(limits)),
      gate_(std::move(gate)),
      handler_(std::move(handler)),
      wake_read_(wake_read),
      wake_write_(wake_write) {
  read_buffer_.resize(kReadBytes);
}

Intake::~Intake() {
  Stop();
  ::close(wake_read_);
  ::close(wake_write_);
}

void Intake::Add(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
    CloseSocket(fd);
    return;
  }
  {
    std::lock_guard lock(mu_);
    if (!stop_) {
      accepted_.push_back(fd);
      fd = -1;
    }
  }
  if (fd >= 0) {
    CloseSocket(fd);
    return;
  }
  Wake();
}

void Intake::Return(std::unique_ptr<IntakeConnection> conn, std::string unsent, bool close) {
  conn->since = std::chrono::steady_clock::now();
  conn->phase = unsent.empty() ? IntakeConnection::Phase::kReceiving : IntakeConnection::Phase::kAnswering;
  conn->unsent = std::move(unsent);
  conn->unsent_at = 0;
  conn->close_after = close;
  {
    std::lock_guard lock(mu_);
    if (stop_) return;  // closes it
    returned_.push_back(std::move(conn));
  }
  Wake();
}

void Intake::Stop() {
  std::lock_guard stop_lock(stop_mu_);
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  if (!thread_.joinable()) return;
  Wake();
  thread_.join();
  std::vector<int> accepted;
  Slots returned;
  {
    std::lock_guard lock(mu_);
    accepted.swap(accepted_);
    returned.swap(returned_);
  }
  for (int fd : accepted) CloseSocket(fd);
}

void Intake::Wake() {
  char byte = 1;
  // A full pipe already holds a wake-up.
  [[maybe_unused]] ssize_t n = ::write(wake_write_, &byte, 1);
}

std::chrono::steady_clock::time_point Intake::ExpiresAt(const IntakeConnection& c) const {
  switch (c.phase) {
    case IntakeConnection::Phase::kReceiving:
      return c.since + (c.reader.started() ? limits_.deadline : limits_.idle);
    case IntakeConnection::Phase::kAnswering:
      return c.since + limits_.answer;
    case IntakeConnection::Phase::kClosing:
      return c.since + limits_.linger;
  }
  return c.since;
}

void Intake::Run() {
  std::vector<pollfd> fds;
  for (;;) {
    auto now = std::chrono::steady_clock::now();
    fds.assign(1, pollfd{wake_read_, POLLIN, 0});
    int timeout = -1;
    for (const auto& c : waiting_) {
      short events = c->phase == IntakeConnection::Phase::kAnswering ? POLLOUT : POLLIN;
      fds.push_back(pollfd{c->fd, events, 0});
      auto left = std::chrono::ceil<std::chrono::milliseconds>(ExpiresAt(*c) - now).count();
      int wait = static_cast<int>(std::clamp<int64_t>(left, 0, kMaxPollMillis));
      timeout = timeout < 0 ? wait : std::min(timeout, wait);
    }
    int ready = ::poll(fds.data(), fds.size(), timeout);
    if (ready < 0 && errno != EINTR) std::this_thread::sleep_for(kPollRetry);
    if (fds[0].revents != 0) {
      char drain[256];
      while (::read(wake_read_, drain, sizeof drain) > 0) {
      }
    }
    {
      std::lock_guard lock(mu_);
      if (stop_) break;
    }
    if (ready > 0) {
      // waiting_ keeps its length until the slots emptied here are erased.
      for (size_t i = 0; i < waiting_.size(); ++i) {
        if (fds[i + 1].revents == 0) continue;
        switch (waiting_[i]->phase) {
          case IntakeConnection::Phase::kReceiving:
            Receive(waiting_[i]);
            break;
          case IntakeConnection::Phase::kAnswering:
            Send(waiting_[i]);
            break;
          case IntakeConnection::Phase::kClosing:
            Drain(waiting_[i]);
            break;
        }
      }
      EraseEmpty(waiting_);
    }
    TakeIncoming();
    Expire(std::chrono::steady_clock::now());
    KeepWithinBudget();
    if (std::exchange(freed_large_, false)) ReturnFreedMemory();
  }
  waiting_.clear();
}

void Intake::TakeIncoming() {
  std::vector<int> accepted;
  Slots returned;
  {
    std::lock_guard lock(mu_);
    accepted.swap(accepted_);
    returned.swap(returned_);
  }
  for (auto& conn : returned) {
    waiting_.push_back(std::move(conn));
    Slot& slot = waiting_.back();
    // An answer left unsent goes out when the socket takes more.
    if (slot->phase == IntakeConnection::Phase::kAnswering) continue;
    if (slot->close_after) {
      Close(slot, {});
      continue;
    }
    Resume(slot);
  }
  EraseEmpty(waiting_);
  for (int fd : accepted) Admit(fd);
}

void Intake::Admit(int fd) {
  const IntakeConnection* looked_at = nullptr;
  while (open_->load() >= limits_.max_connections) {
    auto victim = FirstToGo(RankForRoom);
    if (victim == waiting_.end()) break;
    // One that seems to have sent nothing may have bytes not read yet: they decide its rank.
    IntakeConnection& c = **victim;
    if (c.phase == IntakeConnection::Phase::kReceiving && !c.reader.started() && &c != looked_at) {
      looked_at = &c;
      Receive(*victim);
      if (!*victim) waiting_.erase(victim);
      continue;
    }
    waiting_.erase(victim);
  }
  if (open_->load() >= limits_.max_connections) {
    CloseSocket(fd);  // every connection is being answered or carries a request that passed
    return;
  }
  waiting_.push_back(std::make_unique<IntakeConnection>(fd, open_, limits_.max_head_bytes, limits_.max_body_bytes,
                                                        &gate_.check));
  // What it has sent already counts for its rank when the next connection needs room.
  Receive(waiting_.back());
  if (!waiting_.back()) waiting_.pop_back();
}

// Back to waiting for the next request, which the client may have sent already.
void Intake::Resume(Slot& slot) {
  slot->phase = IntakeConnection::Phase::kReceiving;
  slot->since = std::chrono::steady_clock::now();
  Settle(slot, slot->reader.Resume());
}

void Intake::Receive(Slot& slot) {
  for (int i = 0; i < kReadsPerTurn; ++i) {
    ssize_t n = ::recv(slot->fd, read_buffer_.data(), read_buffer_.size(), 0);
    if (n > 0) {
      RequestReader::Outcome outcome =
          slot->reader.Add(std::string_view(read_buffer_.data(), static_cast<size_t>(n)));
      Settle(slot, outcome);
      // Bytes past a complete request wait in the socket until its answer has been sent.
      if (!slot || outcome != RequestReader::Outcome::kNeedMore) return;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    // Closed by the client, or broken.
    if (Held(*slot) >= kReturnMemoryAfterBytes) freed_large_ = true;
    slot.reset();
    return;
  }
}

// What a closing client still sends is read and dropped, so that closing the socket does not
// reset the connection before the client has read its answer.
void Intake::Drain(Slot& slot) {
  for (int i = 0; i < kReadsPerTurn; ++i) {
    ssize_t n = ::recv(slot->fd, read_buffer_.data(), read_buffer_.size(), 0);
    if (n > 0) continue;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    slot.reset();
    return;
  }
}

void Intake::Send(Slot& slot) {
  IntakeConnection& c = *slot;
  for (int i = 0; i < kSendsPerTurn && c.unsent_at < c.unsent.size(); ++i) {
    size_t n = std::min(kSendBytes, c.unsent.size() - c.unsent_at);
    ssize_t sent = ::send(c.fd, c.unsent.data() + c.unsent_at, n, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      c.unsent_at += static_cast<size_t>(sent);
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (Held(c) >= kReturnMemoryAfterBytes) freed_large_ = true;
    slot.reset();
    return;
  }
  if (c.unsent_at < c.unsent.size()) return;
  if (c.unsent.capacity() >= kReturnMemoryAfterBytes) freed_large_ = true;
  std::string().swap(c.unsent);
  c.unsent_at = 0;
  if (c.close_after) {
    Close(slot, {});
    return;
  }
  Resume(slot);
}

void Intake::Settle(Slot& slot, RequestReader::Outcome outcome) {
  bool continue_wanted = slot->reader.TakeContinue();
  switch (outcome) {
    case RequestReader::Outcome::kNeedMore:
      if (continue_wanted && !SendNow(slot->fd, kContinueAnswer)) slot.reset();
      return;
    case RequestReader::Outcome::kComplete: {
      ReceivedRequest request = slot->reader.Take();
      request.hold = BudgetHold(queued_, RequestBytes(request));
      handler_(std::move(slot), std::move(request));
      slot.reset();
      return;
    }
    case RequestReader::Outcome::kMalformed:
      Close(slot, kMalformedAnswer);
      return;
    case RequestReader::Outcome::kHeadTooLarge:
      Close(slot, kHeadTooLargeAnswer);
      return;
    case RequestReader::Outcome::kRefused:
      Close(slot, gate_.refusal);
      return;
  }
}

// Sends the last answer, if any, ends the connection's sending side and lets go of everything
// it held; what the client sends from here on is dropped until it closes or the linger ends.
void Intake::Close(Slot& slot, std::string_view answer) {
  if (Held(*slot) >= kReturnMemoryAfterBytes) freed_large_ = true;
  if (!answer.empty() && !SendNow(slot->fd, answer)) {
    slot.reset();
    return;
  }
  ::shutdown(slot->fd, SHUT_WR);
  IntakeConnection& c = *slot;
  c.reader = RequestReader(limits_.max_head_bytes, limits_.max_body_bytes, &gate_.check);
  std::string().swap(c.unsent);
  c.unsent_at = 0;
  c.phase = IntakeConnection::Phase::kClosing;
  c.since = std::chrono::steady_clock::now();
}

void Intake::Expire(std::chrono::steady_clock::time_point now) {
  for (auto& slot : waiting_) {
    if (now < ExpiresAt(*slot)) continue;
    if (Held(*slot) >= kReturnMemoryAfterBytes) freed_large_ = true;
    // A client that sent nothing is let go quietly, as an idle connection is; one that reads its
    // answer too slowly, or lingers, too.
    if (slot->phase == IntakeConnection::Phase::kReceiving && slot->reader.started())
      Close(slot, kTimeoutAnswer);
    else
      slot.reset();
  }
  EraseEmpty(waiting_);
}

void Intake::KeepWithinBudget() {
  size_t own = 0;
  for (const auto& slot : waiting_) own += Held(*slot);
  while (own + queued_->load() > limits_.max_buffered_bytes) {
    auto victim = FirstToGo(RankForMemory);
    if (victim == waiting_.end()) break;
    size_t held = Held(**victim);
    own -= held;
    if (held >= kReturnMemoryAfterBytes) freed_large_ = true;
    waiting_.erase(victim);
  }
  held_.store(own);
}

// Of the connections the rank lets go, the one of the lowest rank that has been in its phase
// longest.
Intake::Slots::iterator Intake::FirstToGo(int (*rank)(const IntakeConnection&)) {
  auto first = waiting_.end();
  int first_rank = kKeep;
  for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
    int r = rank(**it);
    if (r == kKeep) continue;
    if (first == waiting_.end() || r < first_rank || (r == first_rank && (*it)->since < (*first)->since)) {
      first = it;
      first_rank = r;
    }
  }
  return first;
}

}  // namespace pomex::platform::internal
