// The loopback server that carries the bridge between the front end and the program: bound
// method calls over POST, events as a server-sent event stream, and the front-end files. It
// answers only requests that carry the per-run token and name the loopback address as Host,
// and checks both as soon as a request's head is in, before any of its body is read. The
// token in the address opens the page and becomes a cookie there, named for the program's
// port; calls and events carry the cookie or the token header. Calls must be sent as
// application/json. One thread receives each request whole before a call thread answers it,
// and sends what of an answer its client does not take at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/shell.h"

namespace pomex::platform {

// Cookie that carries the token once a request has presented it in the query: this prefix and
// the server's port. Browsers keep cookies per host, not per port, so two programs on
// 127.0.0.1 each need a cookie of their own.
inline constexpr std::string_view kTokenCookiePrefix = "pomex_token_";
// Header that carries the token for programmatic clients.
inline constexpr std::string_view kTokenHeader = "X-Pomex-Token";
inline constexpr std::string_view kCallPathPrefix = "/bridge/call/";
inline constexpr std::string_view kEventsPath = "/bridge/events";
inline constexpr std::string_view kInfoPath = "/bridge/info";
// Calls served at once beside the event streams; more wait for a thread. One page makes a
// handful at a time (a browser opens at most six connections to a host), and one may run for
// minutes.
inline constexpr size_t kConcurrentCalls = 8;
// Open event streams. The tabs of one browser share one stream, so this is room for many
// browsers (profiles, people's windows) at once; each stream holds a server thread. An open
// stream is never ended to make room: a new one past this many is refused with a far retry,
// and a stream whose page has gone frees its place as soon as that is seen, within moments.
inline constexpr size_t kMaxEventStreams = 16;
// Sent on every open stream at this pace whether or not events flow, with {"every": ms}: the
// tabs sharing a stream hear from its holder through it, and a page that is gone is found out.
inline constexpr std::string_view kStreamBeatEvent = "bridge:beat";
inline constexpr std::chrono::milliseconds kStreamBeat{1000};
// How soon a browser opens a stream again after it broke (a restarted program is found then).
inline constexpr std::chrono::milliseconds kStreamRetry{2000};
// The only event of a stream refused past kMaxEventStreams; the browser tries again after
// kStreamRefusedRetry.
inline constexpr std::string_view kStreamRefusedEvent = "bridge:full";
inline constexpr std::chrono::milliseconds kStreamRefusedRetry{60000};
// A request's head and body must have arrived this long after its connection was opened, or
// had its last answer; a connection that has not sent a whole request holds no call thread,
// and is answered 408 and closed then. A page sends each request at once.
inline constexpr std::chrono::seconds kRequestDeadline{10};
// Connections open at once. Past this one is closed to make room, so that clients that never
// finish cannot use up the process's files: first one that has sent nothing, then one whose
// request head has not shown the token, never one whose head did.
inline constexpr size_t kMaxOpenConnections = 256;
// An answer its call thread could not hand to the socket at once is sent by the server's
// receiving thread, so a client that reads slowly holds no call thread; one that has not taken
// the whole answer this long after its call ended is cut off.
inline constexpr std::chrono::seconds kAnswerDeadline{30};

struct BridgeServerOptions {
  std::shared_ptr<const Assets> assets;  // none: only the bridge is served
  std::string token;                     // empty: a fresh random token
  int port = 0;                          // 0: any free port; another listener there fails Start
  std::string mode;                      // reported by GET /bridge/info ("browser", "window")
  // The pace of the streams' beats (tests slow it to show that a page gone is noticed without one).
  std::chrono::milliseconds stream_beat = kStreamBeat;
};

class BridgeServer {
 public:
  ~BridgeServer();
  BridgeServer(const BridgeServer&) = delete;
  BridgeServer& operator=(const BridgeServer&) = delete;

  // Binds 127.0.0.1 and starts serving on threads of its own. The first start in a process
  // also bounds glibc's malloc arenas for the whole process (unless MALLOC_ARENA_MAX is set):
  // large calls on many threads otherwise leave gigabytes resident.
  static Result<std::unique_ptr<BridgeServer>> Start(BridgeServerOptions options);

  // Safe at any time, from any thread; a later Bind of the same name replaces the handler.
  void Bind(std::string name, MethodHandler handler);

  // Queues the event for every open event stream. Streams that fall far behind lose events
  // rather than let memory grow without bound.
  void Emit(std::string_view name, const JSON& payload);

  // Ends the event streams and stops serving; waits for the server threads. Idempotent.
  void Stop();

  int port() const;
  const std::string& token() const;
  // "http://127.0.0.1:<port>/?token=<token>": the address that opens the front end.
  std::string Address() const;
  // "http://127.0.0.1:<port>"
  std::string Origin() const;
  // The name of the cookie that carries the token: kTokenCookiePrefix and the port.
  std::string TokenCookie() const;
  // Open event streams, for tests and diagnostics.
  size_t subscriber_count() const;
  // Bytes held for requests being received or waiting for a call thread, and for answers
  // being sent, as the memory budget counts them; for tests and diagnostics.
  size_t held_bytes() const;

  struct Impl;

 private:
  explicit BridgeServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// kTokenCookiePrefix followed by the port.
std::string TokenCookieName(int port);

// 32 random bytes from the secure random source, as 64 lower-case hexadecimal digits.
Result<std::string> NewBridgeToken();

}  // namespace pomex::platform
