#include "platform/bridge_server.h"

#include <netdb.h>
#include <openssl/crypto.h>
#include <poll.h>
#include <sys/socket.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <httplib.h>
#include <list>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <shared_mutex>
#include <thread>
#include <utility>
#include <vector>

#include "base/format.h"
#include "base/random.h"
#include "base/json.h"
#include "base/strings.h"
#include "platform/assets.h"
#include "platform/bridge_intake_internal.h"

namespace pomex::platform {

namespace {

constexpr std::string_view kLoopbackHost = "127.0.0.1";
constexpr size_t kTokenBytes = 32;
// Each open event stream holds a thread of its own for as long as its page is open.
constexpr size_t kServerThreads = kConcurrentCalls + kMaxEventStreams;
constexpr size_t kMaxCallBodyBytes = size_t{64} << 20;
// A request line and its headers; a page's are a few kilobytes.
constexpr size_t kMaxRequestHeadBytes = size_t{64} << 10;
// What requests being received or waiting for a call thread, and answers being sent, may hold
// together. Past it heads without the token let go first, then the answers taken slowest, then
// the requests that have waited longest. Room for a few of the largest calls at once.
constexpr size_t kMaxReceivingBytes = 4 * kMaxCallBodyBytes;
// After a connection's last answer, what its client still sends is read and dropped this long,
// so that closing does not reset the connection before the client has read the answer (a
// refused client may still be sending its body).
constexpr auto kLinger = std::chrono::seconds(1);
// Every thread that allocates gets a malloc arena of its own (up to eight per core), and each
// arena keeps what a large call freed: resident memory then grows with the thread count. Two
// make concurrent large calls (and the program's worker pools) wait on each other's
// allocations; four keep most of the speed.
constexpr int kMallocArenas = 4;
// How often a waiting event stream looks whether its page is still there.
constexpr auto kStreamPeerCheck = std::chrono::milliseconds(100);
// Events kept per stream before the oldest are dropped.
constexpr size_t kMaxQueuedEvents = 4096;
constexpr time_t kKeepAliveSeconds = 2;
// How long Stop waits for open event streams to finish sending.
constexpr auto kStreamDrainTimeout = std::chrono::seconds(2);
constexpr auto kStartPoll = std::chrono::milliseconds(2);
constexpr int kStartPolls = 2500;

constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; "
    "object-src 'none'; base-uri 'none'; frame-ancestors 'none'; form-action 'self'";

constexpr std::string_view kForbiddenText =
    "forbidden: open pomex through the address it printed at start-up\n";

constexpr std::pair<std::string_view, std::string_view> kCommonHeaders[] = {
    {"X-Content-Type-Options", "nosniff"},
    {"X-Frame-Options", "DENY"},
    {"Referrer-Policy", "no-referrer"},
    {"Content-Security-Policy", kContentSecurityPolicy},
};

bool ConstantTimeEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size() || a.empty()) return false;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string CookieValue(std::string_view header, std::string_view name) {
  while (!header.empty()) {
    size_t semi = header.find(';');
    std::string_view part = header.substr(0, semi);
    header = semi == std::string_view::npos ? std::string_view() : header.substr(semi + 1);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
    size_t eq = part.find('=');
    if (eq != std::string_view::npos && part.substr(0, eq) == name) return std::string(part.substr(eq + 1));
  }
  return {};
}

// "application/json", with or without parameters ("; charset=utf-8"), in any letter case.
bool IsJSONContentType(std::string_view value) {
  std::string_view media = strings::TrimSpace(value.substr(0, value.find(';')));
  return strings::EqualFold(media, "application/json");
}

void BoundMallocArenasOnce() {
#if defined(__GLIBC__)
  static std::once_flag once;
  std::call_once(once, [] {
    // An explicit choice in the environment wins.
    if (std::getenv("MALLOC_ARENA_MAX") == nullptr) mallopt(M_ARENA_MAX, kMallocArenas);
  });
#endif
}

struct Subscriber {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::string> queue;  // formatted event frames
  bool closed = false;
};

void SetCommonHeaders(httplib::Response& res) {
  for (auto [name, value] : kCommonHeaders) res.set_header(std::string(name), std::string(value));
}

// The gate's refusal whole, as the intake sends it for a head refused before its body.
std::string ForbiddenAnswer() {
  std::string out = "HTTP/1.1 403 Forbidden\r\nConnection: close\r\n";
  for (auto [name, value] : kCommonHeaders) out += Sprintf("%s: %s\r\n", name, value);
  out += Sprintf("Content-Type: text/plain; charset=utf-8\r\nContent-Length: %d\r\n\r\n%s",
                 static_cast<int64_t>(kForbiddenText.size()), kForbiddenText);
  return out;
}

std::vector<std::string> SplitSkippingEmpty(std::string_view text, char by) {
  std::vector<std::string> parts;
  httplib::detail::split(text.data(), text.data() + text.size(), by,
                         [&](const char* b, const char* e) { parts.emplace_back(b, e); });
  return parts;
}

// What the gate reads of a request, from its head alone, read as httplib reads a request: the
// request line split on spaces, the path and every header value percent-decoded, a header
// line without a colon or a value left out. So the check at the head and the gate after it
// agree. Nothing for a request line httplib would refuse.
std::optional<httplib::Request> RequestOfHead(std::string_view head) {
  size_t eol = head.find("\r\n");
  if (eol == std::string_view::npos) return std::nullopt;
  std::vector<std::string> line = SplitSkippingEmpty(head.substr(0, eol), ' ');
  if (line.size() != 3) return std::nullopt;
  httplib::Request req;
  req.method = line[0];
  req.target = line[1];
  req.version = line[2];
  std::vector<std::string> target = SplitSkippingEmpty(req.target, '?');
  if (target.size() > 2) return std::nullopt;
  if (!target.empty()) req.path = httplib::detail::decode_url(target[0], false);
  if (target.size() == 2) httplib::detail::parse_query_text(target[1], req.params);
  for (size_t pos = eol + 2; pos < head.size();) {
    size_t end = head.find("\r\n", pos);
    if (end == std::string_view::npos) end = head.size();
    std::string_view field = strings::TrimRight(head.substr(pos, end - pos), " \t");
    pos = end + 2;
    size_t colon = field.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view value = strings::TrimLeft(field.substr(colon + 1), " \t");
    if (value.empty()) continue;
    req.headers.emplace(std::string(field.substr(0, colon)), httplib::detail::decode_url(std::string(value), false));
  }
  return req;
}

// Set on a call thread while it answers a request whose body was past the limit and dropped.
thread_local bool t_body_dropped = false;

void SocketAddress(int fd, bool peer, std::string& ip, int& port) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  auto* sa = reinterpret_cast<sockaddr*>(&addr);
  if ((peer ? ::getpeername(fd, sa, &len) : ::getsockname(fd, sa, &len)) != 0) return;
  std::array<char, NI_MAXHOST> host{};
  std::array<char, NI_MAXSERV> service{};
  if (::getnameinfo(sa, len, host.data(), host.size(), service.data(), service.size(),
                    NI_NUMERICHOST | NI_NUMERICSERV) != 0)
    return;
  ip = host.data();
  port = std::atoi(service.data());
}

// What a call thread reads a request from: the bytes the intake received whole, then nothing,
// so that reading never waits on the client. An answer goes to the socket as far as the socket
// takes it at once; the rest is kept for the intake, which sends it, so that a client that
// reads slowly holds no call thread. An event stream, which holds a thread of its own for as
// long as it is open anyway, writes to the socket itself, each write within the write time-out.
class ReceivedRequestStream final : public httplib::Stream {
 public:
  ReceivedRequestStream(int fd, internal::ReceivedRequest request, std::chrono::milliseconds write_timeout)
      : fd_(fd), request_(std::move(request)), write_timeout_(write_timeout) {}

  bool is_readable() const override { return head_at_ < request_.head.size() || !request_.body.empty(); }

  // Straight to the socket: room to write within the time-out, and the client still there.
  // Kept for the intake: the client still there.
  bool is_writable() const override {
    if (!direct_) return PeerOpen();
    return WaitWritable(std::chrono::steady_clock::now() + write_timeout_) && PeerOpen();
  }

  // From here on writes go to the socket and wait for it.
  void WriteDirectly() { direct_ = true; }
  // What the socket did not take at once.
  std::string TakeUnsent() { return std::exchange(unsent_, std::string()); }

  ssize_t read(char* ptr, size_t size) override {
    if (head_at_ < request_.head.size()) {
      size_t n = std::min(size, request_.head.size() - head_at_);
      std::memcpy(ptr, request_.head.data() + head_at_, n);
      head_at_ += n;
      return static_cast<ssize_t>(n);
    }
    if (request_.body.empty()) return 0;
    // A piece is let go as soon as it has been read.
    const std::string& piece = request_.body.front();
    size_t n = std::min(size, piece.size() - piece_at_);
    std::memcpy(ptr, piece.data() + piece_at_, n);
    piece_at_ += n;
    if (piece_at_ == piece.size()) {
      request_.body.pop_front();
      piece_at_ = 0;
    }
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (direct_) return WriteWithin(ptr, size, std::chrono::steady_clock::now() + write_timeout_);
    size_t sent = 0;
    // Once some is kept, the rest follows it, in order.
    while (unsent_.empty() && sent < size) {
      ssize_t n = ::send(fd_, ptr + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        sent += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      return -1;  // the client has gone
    }
    unsent_.append(ptr + sent, size - sent);
    return static_cast<ssize_t>(size);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { SocketAddress(fd_, true, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { SocketAddress(fd_, false, ip, port); }
  socket_t socket() const override { return fd_; }

 private:
  // All of it by the deadline, or a failure: a client that takes a write only a little at a
  // time cannot stretch it without end.
  ssize_t WriteWithin(const char* ptr, size_t size, std::chrono::steady_clock::time_point until) {
    if (!unsent_.empty()) {
      std::string kept = TakeUnsent();
      if (WriteWithin(kept.data(), kept.size(), until) < 0) return -1;
    }
    size_t sent = 0;
    while (sent < size) {
      ssize_t n = ::send(fd_, ptr + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        sent += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && WaitWritable(until)) continue;
      return -1;
    }
    return static_cast<ssize_t>(size);
  }

  bool WaitWritable(std::chrono::steady_clock::time_point until) const {
    pollfd p{fd_, POLLOUT, 0};
    int ready;
    do {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      ready = ::poll(&p, 1, static_cast<int>(std::max<int64_t>(left.count(), 0)));
    } while (ready < 0 && errno == EINTR);
    return ready > 0 && (p.revents & POLLOUT) != 0;
  }

  // A readable socket is a closed one when a peek finds no byte; the next request's bytes
  // may be waiting too.
  bool PeerOpen() const {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) return true;
    char byte;
    ssize_t n = ::recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return n > 0 || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR));
  }

  int fd_;
  internal::ReceivedRequest request_;
  size_t head_at_ = 0;
  size_t piece_at_ = 0;
  std::chrono::milliseconds write_timeout_;
  bool direct_ = false;
  std::string unsent_;
};

// The stream the call thread is answering on, so that an event stream can write to it directly.
thread_local ReceivedRequestStream* t_answering = nullptr;

// The listening thread runs each accepted connection's task at once: it only hands the socket on.
class HandOverQueue final : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override { fn(); }
  void shutdown() override {}
};

// httplib's listening loop and request handling, with the intake in front: an accepted socket
// goes to the intake, and a call thread answers each request the intake has received whole.
class BridgeHTTPServer final : public httplib::Server {
 public:
  std::function<void(int)> accepted;

  // httplib listens with a backlog of five: a burst of connections past that waits a second
  // or more for the client to retry. Listening again on the bound socket raises it.
  void WidenBacklog() { ::listen(svr_sock_, SOMAXCONN); }

  struct Answered {
    bool sent = false;    // answered, though some of it may be left in unsent
    bool again = false;   // the connection may carry another request
    std::string unsent;   // of the answer, for the intake to send
  };

  // Answers one request.
  Answered Answer(internal::IntakeConnection& conn, internal::ReceivedRequest request) {
    bool dropped = request.body_dropped;
    auto write_timeout = std::chrono::seconds(write_timeout_sec_) + std::chrono::microseconds(write_timeout_usec_);
    ReceivedRequestStream stream(conn.fd, std::move(request),
                                 std::chrono::ceil<std::chrono::milliseconds>(write_timeout));
    bool last = ++conn.served >= keep_alive_max_count_;
    bool closed = false;
    struct Answering {
      Answering(ReceivedRequestStream* s, bool dropped) {
        t_answering = s;
        t_body_dropped = dropped;
      }
      ~Answering() {
        t_answering = nullptr;
        t_body_dropped = false;
      }
    } answering(&stream, dropped);
    bool sent = process_request(stream, last, closed, nullptr);
    return Answered{sent, sent && !closed && !last, stream.TakeUnsent()};
  }

 private:
  bool process_and_close_socket(socket_t sock) override {
    accepted(sock);
    return true;
  }
};

}  // namespace

struct BridgeServer::Impl {
  ~Impl() { Halt(); }

  BridgeServerOptions options;
  BridgeHTTPServer server;
  int port = 0;
  std::thread listener;
  std::atomic<bool> stopping{false};
  std::mutex stop_mu;
  bool halted = false;
  std::unique_ptr<internal::Intake> intake;
  // Declared after the intake: its threads hand connections back to it until they are joined.
  std::unique_ptr<httplib::ThreadPool> calls;

  mutable std::shared_mutex methods_mu;
  std::map<std::string, MethodHandler, std::less<>> methods;

  mutable std::mutex subs_mu;
  std::condition_variable subs_cv;  // signalled when a stream ends
  std::list<std::shared_ptr<Subscriber>> subs;

  std::string token_cookie;  // named once the port is known

  std::string host_value() const { return Sprintf("%s:%d", kLoopbackHost, port); }
  std::string origin() const { return Sprintf("http://%s:%d", kLoopbackHost, port); }

  // Host must name our own address and port: a page from elsewhere that rebinds a name to
  // 127.0.0.1 sends its own name. A cross-origin Origin is refused too.
  bool HostAllowed(const httplib::Request& req) const {
    if (req.get_header_value("Host") != host_value()) return false;
    if (req.has_header("Origin") && req.get_header_value("Origin") != origin()) return false;
    return true;
  }

  enum class TokenSource { kNone, kQuery, kCookie, kHeader };

  // The token in the query opens only the page itself, which turns it into the cookie: the
  // address may end up in a history, a log or a link, and must not reach methods or events.
  TokenSource Authorised(const httplib::Request& req) const {
    if (ConstantTimeEqual(CookieValue(req.get_header_value("Cookie"), token_cookie), options.token))
      return TokenSource::kCookie;
    if (ConstantTimeEqual(req.get_header_value(std::string(kTokenHeader).c_str()), options.token))
      return TokenSource::kHeader;
    if (IsPageLoad(req) && req.has_param("token") && ConstantTimeEqual(req.get_param_value("token"), options.token))
      return TokenSource::kQuery;
    return TokenSource::kNone;
  }

  bool IsPageLoad(const httplib::Request& req) const {
    if (req.method != "GET" || req.path.starts_with("/bridge/") || !options.assets) return false;
    return AssetFor(req.path) == "index.html";
  }

  // The gate's check on a head as soon as it is in: a refused client has no byte of its body
  // read or kept, and is answered as the gate answers it.
  bool HeadAdmitted(std::string_view head) const {
    std::optional<httplib::Request> req = RequestOfHead(head);
    return req && HostAllowed(*req) && Authorised(*req) != TokenSource::kNone;
  }

  httplib::Server::HandlerResponse Gate(const httplib::Request& req, httplib::Response& res) {
    SetCommonHeaders(res);
    TokenSource source = HostAllowed(req) ? Authorised(req) : TokenSource::kNone;
    if (source == TokenSource::kNone) {
      res.status = 403;
      // A refused client is given no further request on the connection.
      res.set_header("Connection", "close");
      res.set_content(std::string(kForbiddenText), "text/plain; charset=utf-8");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (source == TokenSource::kQuery)
      res.set_header("Set-Cookie",
                     Sprintf("%s=%s; Path=/; HttpOnly; SameSite=Strict", token_cookie, options.token));
    return httplib::Server::HandlerResponse::Unhandled;
  }

  static void AnswerCall(httplib::Response& res, int status, const json::Value& body) {
    res.status = status;
    res.set_header("Cache-Control", "no-store");
    res.set_content(json::Marshal(body), "application/json");
  }

  // Reads and drops a refused call's body, so that the connection stays usable. Returns false
  // when the body could not be read to its end.
  static bool DiscardBody(const httplib::Request& req, const httplib::ContentReader& reader) {
    auto drop = [](const char*, size_t) { return true; };
    if (req.is_multipart_form_data())
      return reader([](const httplib::MultipartFormData&) { return true; }, drop);
    return reader(drop);
  }

  // reader is null for a call without a body; httplib never reads the body itself, so a form
  // or multipart body is not taken apart before it is refused.
  void HandleCall(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader* reader) {
    // Declared first, so it runs once the body and the arguments are gone.
    struct ReleaseAfterLargeCall {
      size_t bytes = 0;
      ~ReleaseAfterLargeCall() {
        if (bytes >= internal::kReturnMemoryAfterBytes) internal::ReturnFreedMemory();
      }
    } release;
    std::string name = req.matches[1];
    std::string type = req.get_header_value("Content-Type");
    if (!IsJSONContentType(type)) {
      if (reader && !DiscardBody(req, *reader)) res.set_header("Connection", "close");
      std::string why = type.empty() ? Sprintf("arguments of %s must be sent as application/json", name)
                                     : Sprintf("arguments of %s must be sent as application/json, not %q", name, type);
      AnswerCall(res, 415, json::Value{{"error", why}});
      return;
    }
    std::string body;
    if (reader) {
      bool too_large = false;
      bool read = (*reader)([&](const char* data, size_t n) {
        if (body.size() + n > kMaxCallBodyBytes) {
          too_large = true;
          return false;
        }
        body.append(data, n);
        return true;
      });
      release.bytes = body.size();
      if (!read) {
        res.set_header("Connection", "close");
        if (too_large || res.status == 413 || t_body_dropped)
          AnswerCall(res, 413, json::Value{{"error", Sprintf("arguments of %s exceed %d bytes", name,
                                                              static_cast<int64_t>(kMaxCallBodyBytes))}});
        else
          AnswerCall(res, 400, json::Value{{"error", Sprintf("arguments of %s could not be read", name)}});
        return;
      }
    }
    MethodHandler handler;
    {
      std::shared_lock lock(methods_mu);
      auto it = methods.find(name);
      if (it != methods.end()) handler = it->second;
    }
    if (!handler) {
      AnswerCall(res, 404, json::Value{{"error", Sprintf("unknown method %q", name)}});
      return;
    }
    json::Value args = json::Value::array();
    if (!body.empty()) {
      Result<json::Value> parsed = json::Parse(body);
      std::string().swap(body);
      if (!parsed || !parsed->is_array()) {
        AnswerCall(res, 400, json::Value{{"error", ArgumentsError(name, parsed)}});
        return;
      }
      args = std::move(*parsed);
    }
    JSON result;
    Status status;
    try {
      status = handler(args, result);
    } catch (const std::exception& e) {
      status = Unexpected(Errorf("%s: %s", name, e.what()));
    }
    json::Value answer = json::Value::object();
    if (!status) answer["error"] = status.error().Message();
    answer["result"] = std::move(result);
    AnswerCall(res, 200, answer);
    release.bytes += res.body.size();
  }

  // "arguments of X must be a JSON array", and why not: the parser's reason and where it
  // stopped, or the kind of value that was sent.
  static std::string ArgumentsError(std::string_view name, const Result<json::Value>& parsed) {
    std::string prefix = Sprintf("arguments of %s must be a JSON array", name);
    if (parsed) return Sprintf("%s: got %s", prefix, json::KindName(*parsed));
    if (const auto* syntax = errors::As<json::SyntaxError>(parsed.error()))
      return Sprintf("%s: %s at byte offset %d", prefix, syntax->Message(), static_cast<int64_t>(syntax->offset()));
    return Sprintf("%s: %s", prefix, parsed.error().Message());
  }

  void HandleEvents(httplib::Response& res) {
    if (t_answering) t_answering->WriteDirectly();
    res.set_header("Cache-Control", "no-store");
    res.set_header("X-Accel-Buffering", "no");
    auto sub = std::make_shared<Subscriber>();
    bool admitted = false;
    {
      std::lock_guard lock(subs_mu);
      if (subs.size() < kMaxEventStreams) {
        subs.push_back(sub);
        admitted = true;
      }
    }
    if (!admitted) {
      // Ending an open stream instead would have its browser open another at once, which ends
      // the next: with more browsers than places they take turns for ever.
      res.set_content(Sprintf("retry: %d\nevent: %s\ndata: {}\n\n", static_cast<int64_t>(kStreamRefusedRetry.count()),
                              kStreamRefusedEvent),
                      "text/event-stream");
      return;
    }
    if (stopping) {
      std::lock_guard lock(sub->mu);
      sub->closed = true;
    }
    const std::chrono::milliseconds every = options.stream_beat;
    const std::string beat = Sprintf("event: %s\ndata: {\"every\":%d}\n\n", kStreamBeatEvent,
                                     static_cast<int64_t>(every.count()));
    bool greeted = false;
    auto next_beat = std::chrono::steady_clock::now() + every;
    res.set_chunked_content_provider(
        "text/event-stream",
        [sub, beat, every, greeted, next_beat](size_t, httplib::DataSink& sink) mutable {
          if (!greeted) {
            greeted = true;
            const std::string hello = Sprintf(": connected\nretry: %d\n\n", static_cast<int64_t>(kStreamRetry.count()));
            return sink.write(hello.data(), hello.size());
          }
          std::deque<std::string> batch;
          bool closed = false;
          {
            std::unique_lock lock(sub->mu);
            const auto until = std::min(next_beat, std::chrono::steady_clock::now() + kStreamPeerCheck);
            sub->cv.wait_until(lock, until, [&] { return sub->closed || !sub->queue.empty(); });
            closed = sub->closed;
            batch.swap(sub->queue);
          }
          // What was queued before the stream closed is still delivered.
          for (const std::string& frame : batch)
            if (!sink.write(frame.data(), frame.size())) return false;
          if (closed) {
            sink.done();
            return true;
          }
          // The beat keeps its pace while events flow: the tabs take its absence for a holder
          // that stopped. A page that has gone fails this write, which ends its stream.
          if (auto now = std::chrono::steady_clock::now(); now >= next_beat) {
            next_beat = now + every;
            return sink.write(beat.data(), beat.size());
          }
          // A page that closed its stream gives its place up now, not at a later failed write.
          return !sink.is_writable || sink.is_writable();
        },
        [this, sub](bool) { Remove(sub); });
  }

  // A complete request from the intake, on a call thread. The connection goes back to the
  // intake for its next request, or is closed when the job ends.
  struct Job {
    std::unique_ptr<internal::IntakeConnection> conn;
    internal::ReceivedRequest request;
  };

  void Serve(Job& job) {
    // A request that has its thread no longer waits in the intake's budget.
    job.request.hold.Release();
    // Requests still queued when the server stops are not answered.
    if (!server.is_running()) return;
    BridgeHTTPServer::Answered answered;
    try {
      answered = server.Answer(*job.conn, std::move(job.request));
    } catch (const std::exception&) {
      answered = {};
    }
    // The intake sends what the socket did not take, then waits for the next request or closes.
    if (answered.sent) intake->Return(std::move(job.conn), std::move(answered.unsent), !answered.again);
  }

  // Stops listening, closes the connections that wait for a request, and waits for the call
  // threads. Idempotent.
  void Halt() {
    if (halted) return;
    halted = true;
    stopping = true;
    server.stop();
    if (listener.joinable()) listener.join();
    if (intake) intake->Stop();
    if (calls) calls->shutdown();
  }

  void Remove(const std::shared_ptr<Subscriber>& sub) {
    {
      std::lock_guard lock(subs_mu);
      subs.remove(sub);
    }
    subs_cv.notify_all();
  }

  // The file a GET of path is answered with: routes of the single-page application (no
  // extension) get the page itself. Nothing for a path that is not clean.
  std::optional<std::string> AssetFor(std::string_view request_path) const {
    std::string path(request_path.substr(request_path.empty() ? 0 : 1));
    if (path.empty() || path.ends_with('/')) path += "index.html";
    if (!IsCleanAssetPath(path)) return std::nullopt;
    size_t last = path.rfind('/');
    bool looks_like_file = path.find('.', last == std::string::npos ? 0 : last) != std::string::npos;
    if (!options.assets->Exists(path) && !looks_like_file) path = "index.html";
    return path;
  }

  void HandleAsset(const httplib::Request& req, httplib::Response& res) {
    if (!options.assets) {
      res.status = 404;
      return;
    }
    std::optional<std::string> path = AssetFor(req.path);
    if (!path) {
      res.status = 404;
      return;
    }
    Result<std::string> data = options.assets->ReadFile(*path);
    if (!data) {
      res.status = 404;
      res.set_content("not found\n", "text/plain; charset=utf-8");
      return;
    }
    // Hashed bundle names never change content; the page itself must always be fresh.
    res.set_header("Cache-Control", path->starts_with("assets/") ? "public, max-age=31536000, immutable" : "no-cache");
    res.set_content(std::move(*data), std::string(ContentTypeFor(*path)));
  }
};

std::string TokenCookieName(int port) { return Sprintf("%s%d", kTokenCookiePrefix, port); }

Result<std::string> NewBridgeToken() {
  auto token = random::Hex(kTokenBytes);
  if (!token) return Unexpected(errors::New("bridge: secure random source failed"));
  return *token;
}

BridgeServer::BridgeServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

BridgeServer::~BridgeServer() { Stop(); }

Result<std::unique_ptr<BridgeServer>> BridgeServer::Start(BridgeServerOptions options) {
  if (options.token.empty()) {
    POMEX_ASSIGN_OR_RETURN(options.token, NewBridgeToken());
  }
  BoundMallocArenasOnce();
  auto impl = std::make_unique<Impl>();
  impl->options = std::move(options);
  Impl* p = impl.get();
  BridgeHTTPServer& svr = p->server;
  try {
    p->calls = std::make_unique<httplib::ThreadPool>(kServerThreads);
  } catch (const std::exception& e) {
    return Unexpected(Errorf("bridge: %s", e.what()));
  }
  internal::IntakeLimits limits;
  limits.max_connections = kMaxOpenConnections;
  limits.max_head_bytes = kMaxRequestHeadBytes;
  limits.max_body_bytes = kMaxCallBodyBytes;
  limits.max_buffered_bytes = kMaxReceivingBytes;
  limits.idle = std::chrono::seconds(kKeepAliveSeconds);
  limits.deadline = kRequestDeadline;
  limits.answer = kAnswerDeadline;
  limits.linger = kLinger;
  internal::IntakeGate gate;
  gate.check = [p](std::string_view head) { return p->HeadAdmitted(head); };
  gate.refusal = ForbiddenAnswer();
  auto intake = internal::Intake::Start(limits, std::move(gate),
                                        [p](std::unique_ptr<internal::IntakeConnection> conn,
                                            internal::ReceivedRequest request) {
                                          auto job = std::make_shared<Impl::Job>(
                                              Impl::Job{std::move(conn), std::move(request)});
                                          p->calls->enqueue([p, job] { p->Serve(*job); });
                                        });
  if (!intake) return Unexpected(intake.error());
  p->intake = std::move(*intake);
  svr.accepted = [p](int fd) { p->intake->Add(fd); };
  svr.new_task_queue = [] { return new HandOverQueue; };
  // httplib's default shares the port with any socket of ours that asks (SO_REUSEPORT), so a
  // second program could listen on a port the first serves and take half its connections.
  // Only a port left in TIME_WAIT is taken over, which a program restarted on its kept port needs.
  svr.set_socket_options([](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  svr.set_payload_max_length(kMaxCallBodyBytes);
  svr.set_keep_alive_timeout(kKeepAliveSeconds);
  svr.set_pre_routing_handler([p](const httplib::Request& req, httplib::Response& res) { return p->Gate(req, res); });
  // Calls with a body come through the content reader, so httplib never parses a form body.
  static constexpr const char* kCallRoute = R"(/bridge/call/([A-Za-z0-9_]+))";
  svr.Post(kCallRoute, [p](const httplib::Request& req, httplib::Response& res,
                           const httplib::ContentReader& reader) { p->HandleCall(req, res, &reader); });
  svr.Post(kCallRoute, [p](const httplib::Request& req, httplib::Response& res) { p->HandleCall(req, res, nullptr); });
  svr.Get(std::string(kEventsPath), [p](const httplib::Request&, httplib::Response& res) { p->HandleEvents(res); });
  svr.Get(std::string(kInfoPath), [p](const httplib::Request&, httplib::Response& res) {
    res.set_header("Cache-Control", "no-store");
    res.set_content(json::Marshal(json::Value{{"mode", p->options.mode}}), "application/json");
  });
  svr.Get(R"(/.*)", [p](const httplib::Request& req, httplib::Response& res) { p->HandleAsset(req, res); });

  try {
    if (p->options.port > 0) {
      if (!svr.bind_to_port(std::string(kLoopbackHost), p->options.port))
        return Unexpected(Errorf("bridge: cannot listen on %s:%d", kLoopbackHost, p->options.port));
      p->port = p->options.port;
    } else {
      p->port = svr.bind_to_any_port(std::string(kLoopbackHost));
      if (p->port <= 0) return Unexpected(Errorf("bridge: cannot listen on %s", kLoopbackHost));
    }
    p->token_cookie = TokenCookieName(p->port);
    svr.WidenBacklog();
    p->listener = std::thread([p] { p->server.listen_after_bind(); });
    // stop() is a no-op until the loop runs, so a quick Stop would otherwise hang the join.
    for (int i = 0; i < kStartPolls && !svr.is_running(); ++i) std::this_thread::sleep_for(kStartPoll);
    if (!svr.is_running()) {
      svr.stop();
      p->listener.join();
      return Unexpected(errors::New("bridge: server did not start"));
    }
  } catch (const std::exception& e) {
    return Unexpected(Errorf("bridge: %s", e.what()));
  }
  return std::unique_ptr<BridgeServer>(new BridgeServer(std::move(impl)));
}

void BridgeServer::Bind(std::string name, MethodHandler handler) {
  std::unique_lock lock(impl_->methods_mu);
  impl_->methods.insert_or_assign(std::move(name), std::move(handler));
}

void BridgeServer::Emit(std::string_view name, const JSON& payload) {
  // One frame, shared by every stream. Names never hold line breaks; a payload is compact JSON.
  std::string clean_name;
  for (char c : name)
    if (c != '\n' && c != '\r') clean_name.push_back(c);
  std::string frame = Sprintf("event: %s\ndata: %s\n\n", clean_name, json::Marshal(payload));
  std::vector<std::shared_ptr<Subscriber>> targets;
  {
    std::lock_guard lock(impl_->subs_mu);
    targets.assign(impl_->subs.begin(), impl_->subs.end());
  }
  for (const auto& sub : targets) {
    {
      std::lock_guard lock(sub->mu);
      if (sub->queue.size() >= kMaxQueuedEvents) sub->queue.pop_front();
      sub->queue.push_back(frame);
    }
    sub->cv.notify_one();
  }
}

void BridgeServer::Stop() {
  if (!impl_) return;
  std::lock_guard stop_lock(impl_->stop_mu);
  if (impl_->stopping.exchange(true)) return;
  {
    std::unique_lock lock(impl_->subs_mu);
    for (const auto& sub : impl_->subs) {
      std::lock_guard sub_lock(sub->mu);
      sub->closed = true;
      sub->cv.notify_all();
    }
    // The server cuts open streams short when it stops; let them send what is queued first.
    impl_->subs_cv.wait_for(lock, kStreamDrainTimeout, [&] { return impl_->subs.empty(); });
  }
  impl_->Halt();
}

int BridgeServer::port() const { return impl_->port; }
const std::string& BridgeServer::token() const { return impl_->options.token; }
std::string BridgeServer::Address() const { return Sprintf("%s/?token=%s", impl_->origin(), impl_->options.token); }
std::string BridgeServer::Origin() const { return impl_->origin(); }
std::string BridgeServer::TokenCookie() const { return impl_->token_cookie; }
size_t BridgeServer::held_bytes() const { return impl_->intake->held(); }
size_t BridgeServer::subscriber_count() const {
  std::lock_guard lock(impl_->subs_mu);
  return impl_->subs.size();
}

}  // namespace pomex::platform
