#include "platform/bridge_server.h"

#include <openssl/crypto.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <httplib.h>
#include <list>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <shared_mutex>
#include <thread>

#include "base/format.h"
#include "base/random.h"
#include "base/json.h"
#include "base/strings.h"
#include "platform/assets.h"

namespace pomex::platform {

namespace {

constexpr std::string_view kLoopbackHost = "127.0.0.1";
constexpr size_t kTokenBytes = 32;
// Each open event stream holds a thread of its own for as long as its page is open.
constexpr size_t kServerThreads = kConcurrentCalls + kMaxEventStreams;
constexpr size_t kMaxCallBodyBytes = size_t{64} << 20;
// Every thread that allocates gets a malloc arena of its own (up to eight per core), and each
// arena keeps what a large call freed: resident memory then grows with the thread count. Two
// make concurrent large calls (and the program's worker pools) wait on each other's
// allocations; four keep most of the speed.
constexpr int kMallocArenas = 4;
// After a call whose arguments or result reached this size, freed memory goes back to the system.
constexpr size_t kReleaseMemoryAfterBytes = size_t{1} << 20;
// Events kept per stream before the oldest are dropped.
constexpr size_t kMaxQueuedEvents = 4096;
// A comment line on an idle stream, so a closed page is noticed and its thread freed.
constexpr auto kEventHeartbeat = std::chrono::seconds(15);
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

// Hands the memory freed by a large call back to the system; the arenas keep it otherwise.
void ReleaseBridgeCallMemory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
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
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_header("X-Frame-Options", "DENY");
  res.set_header("Referrer-Policy", "no-referrer");
  res.set_header("Content-Security-Policy", std::string(kContentSecurityPolicy));
}

}  // namespace

struct BridgeServer::Impl {
  BridgeServerOptions options;
  httplib::Server server;
  int port = 0;
  std::thread listener;
  std::atomic<bool> stopping{false};
  std::mutex stop_mu;

  mutable std::shared_mutex methods_mu;
  std::map<std::string, MethodHandler, std::less<>> methods;

  mutable std::mutex subs_mu;
  std::condition_variable subs_cv;  // signalled when a stream ends
  std::list<std::shared_ptr<Subscriber>> subs;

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
    if (ConstantTimeEqual(CookieValue(req.get_header_value("Cookie"), kTokenCookie), options.token))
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

  httplib::Server::HandlerResponse Gate(const httplib::Request& req, httplib::Response& res) {
    SetCommonHeaders(res);
    TokenSource source = HostAllowed(req) ? Authorised(req) : TokenSource::kNone;
    if (source == TokenSource::kNone) {
      res.status = 403;
      // The refused request's body is never read, so the connection cannot carry another.
      res.set_header("Connection", "close");
      res.set_content(std::string(kForbiddenText), "text/plain; charset=utf-8");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (source == TokenSource::kQuery)
      res.set_header("Set-Cookie",
                     Sprintf("%s=%s; Path=/; HttpOnly; SameSite=Strict", kTokenCookie, options.token));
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
        if (bytes >= kReleaseMemoryAfterBytes) ReleaseBridgeCallMemory();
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
        if (too_large || res.status == 413)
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
    auto sub = std::make_shared<Subscriber>();
    {
      std::lock_guard lock(subs_mu);
      while (subs.size() >= kMaxEventStreams) {
        std::shared_ptr<Subscriber> oldest = subs.front();
        subs.pop_front();
        std::lock_guard old_lock(oldest->mu);
        oldest->closed = true;
        oldest->cv.notify_all();
      }
      subs.push_back(sub);
    }
    if (stopping) {
      std::lock_guard lock(sub->mu);
      sub->closed = true;
    }
    res.set_header("Cache-Control", "no-store");
    res.set_header("X-Accel-Buffering", "no");
    bool greeted = false;
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, sub, greeted](size_t, httplib::DataSink& sink) mutable {
          if (!greeted) {
            greeted = true;
            static constexpr std::string_view kHello = ": connected\n\n";
            return sink.write(kHello.data(), kHello.size());
          }
          std::deque<std::string> batch;
          bool closed = false;
          {
            std::unique_lock lock(sub->mu);
            sub->cv.wait_for(lock, kEventHeartbeat, [&] { return sub->closed || !sub->queue.empty(); });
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
          if (batch.empty()) {
            static constexpr std::string_view kBeat = ": ping\n\n";
            return sink.write(kBeat.data(), kBeat.size());
          }
          return true;
        },
        [this, sub](bool) { Remove(sub); });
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
  httplib::Server& svr = p->server;
  svr.new_task_queue = [] { return new httplib::ThreadPool(kServerThreads); };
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
  impl_->server.stop();
  if (impl_->listener.joinable()) impl_->listener.join();
}

int BridgeServer::port() const { return impl_->port; }
const std::string& BridgeServer::token() const { return impl_->options.token; }
std::string BridgeServer::Address() const { return Sprintf("%s/?token=%s", impl_->origin(), impl_->options.token); }
std::string BridgeServer::Origin() const { return impl_->origin(); }
size_t BridgeServer::subscriber_count() const {
  std::lock_guard lock(impl_->subs_mu);
  return impl_->subs.size();
}

}  // namespace pomex::platform
