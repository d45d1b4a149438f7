/*
 * Serves the front end through a BridgeServer and blocks until told to stop. Run picks the port
 * and token from the options or the kept file, starts the server, hands it the bound methods and
 * sleeps on a self-pipe. A stop signal or Close() writes a byte there, and Run then cancels the
 * runtime context, stops the server and calls the shut-down hook. The mutex guards the method
 * table and the server pointer, which is set only while Run serves; Bind, Emit and Address look at
 * it to tell whether there is a server to use.
 */
#include "platform/browser_shell.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>

#include "base/files.h"
#include "base/format.h"
#include "base/json.h"

namespace pomex::platform {

const Error ErrNoNativeDialogs = errors::New("native dialogs are unavailable in browser mode");

namespace {

// The write end of the running shell's self-pipe, for the signal handler.
std::atomic<int> g_signal_fd{-1};

// A signal handler may not lock or allocate, so this does no more than an atomic load and a
// write(); Run does the actual stopping once the byte wakes it.
void OnStopSignal(int) {
  int fd = g_signal_fd.load();
  if (fd >= 0) {
    char byte = 's';
    // The pipe is non-blocking, so a full one makes this fail instead of hang. The bytes already
    // in it wake Run just as well, so the result is dropped.
    [[maybe_unused]] ssize_t n = ::write(fd, &byte, 1);
  }
}

class SignalScope {
 public:
  SignalScope(bool enabled, int fd) : enabled_(enabled) {
    if (!enabled_) return;
    // The descriptor is published before the handlers go in, so the first signal already finds it.
    // The destructor goes the other way round: old handlers back first, then the descriptor
    // cleared.
    g_signal_fd.store(fd);
    struct sigaction sa {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, &old_int_);
    ::sigaction(SIGTERM, &sa, &old_term_);
  }
  ~SignalScope() {
    if (!enabled_) return;
    ::sigaction(SIGINT, &old_int_, nullptr);
    ::sigaction(SIGTERM, &old_term_, nullptr);
    g_signal_fd.store(-1);
  }
  SignalScope(const SignalScope&) = delete;
  SignalScope& operator=(const SignalScope&) = delete;

 private:
  bool enabled_;
  struct sigaction old_int_ {};
  struct sigaction old_term_ {};
};

// A kept address file is a port and a token; anything larger is not one.
constexpr size_t kMaxKeptAddressBytes = 4096;
constexpr size_t kTokenDigits = 64;
constexpr int64_t kMaxPort = 65535;

bool IsToken(std::string_view text) {
  if (text.size() != kTokenDigits) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// A signal interrupts poll itself with EINTR; the retry then returns at once, because the handler
// has put a byte in the pipe.
void WaitReadable(int fd) {
  pollfd p{fd, POLLIN, 0};
  while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
  }
}

}  // namespace

bool IsOpenableURL(std::string_view url) {
  auto lower_prefix = [&](std::string_view prefix) {
    if (url.size() <= prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
      if (static_cast<char>(std::tolower(static_cast<unsigned char>(url[i]))) != prefix[i]) return false;
    return true;
  };
  if (url.find_first_of("\r\n") != std::string_view::npos) return false;
  return lower_prefix("http://") || lower_prefix("https://");
}

std::optional<KeptAddress> ReadKeptAddress(const std::string& dir) {
  const std::filesystem::path file = std::filesystem::path(dir) / kKeptAddressFile;
  struct stat st {};
  // lstat describes a link itself rather than its target, so a symbolic link fails the
  // regular-file test.
  if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  // 077 covers the group and other bits: 0640 leaves 040 and is refused, 0600 leaves 0 and passes.
  if (st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) return std::nullopt;
  Result<std::string> text = files::ReadFile(file, kMaxKeptAddressBytes);
  if (!text) return std::nullopt;
  Result<json::Value> doc = json::Parse(*text);
  if (!doc || !doc->is_object()) return std::nullopt;
  Result<int64_t> port = json::ReadInt(*doc, "port");
  Result<std::string> token = json::ReadString(*doc, "token");
  if (!port || !token || *port <= 0 || *port > kMaxPort || !IsToken(*token)) return std::nullopt;
  return KeptAddress{static_cast<int>(*port), *token};
}

Status WriteKeptAddress(const std::string& dir, const KeptAddress& kept) {
  const std::filesystem::path file = std::filesystem::path(dir) / kKeptAddressFile;
  json::Value doc = json::Value::object();
  doc["port"] = kept.port;
  doc["token"] = kept.token;
  return files::WriteFileAtomic(file, json::Marshal(doc) + "\n", kKeptAddressFileMode);
}

BrowserShell::BrowserShell(BrowserShellOptions options) : options_(std::move(options)) {
  // Non-blocking mode also lets Run's drain loop end on an empty pipe. A constructor has no status
  // to return, so a failure is kept as -1 and reported by Run.
  if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
}

BrowserShell::~BrowserShell() {
  for (int fd : wake_)
    if (fd >= 0) ::close(fd);
}

void BrowserShell::Bind(std::string name, MethodHandler handler) {
  std::lock_guard lock(mu_);
  // The server gets its copy first, because the next line moves the handler away. The table keeps
  // it for a server that starts later.
  if (server_) server_->Bind(name, handler);
  methods_.insert_or_assign(std::move(name), std::move(handler));
}

Status BrowserShell::Run(const RunOptions& options) {
  if (wake_[0] < 0) return Unexpected(errors::New("browser shell: cannot create its wake-up pipe"));
  std::optional<KeptAddress> kept;
  if (!options_.keep_dir.empty()) kept = ReadKeptAddress(options_.keep_dir);
  BridgeServerOptions sopts;
  sopts.assets = options.assets;
  sopts.port = options_.port;
  sopts.token = options_.token;
  sopts.mode = std::string(kBrowserMode);
  // The kept token belongs to the kept port: a page that finds whatever listens there now hands
  // it the token, so it never opens this program at another port.
  const bool kept_port = kept && (sopts.port == 0 || sopts.port == kept->port);
  if (kept_port) {
    sopts.port = kept->port;
    if (sopts.token.empty()) sopts.token = kept->token;
  }
  Result<std::unique_ptr<BridgeServer>> started = BridgeServer::Start(sopts);
  // Only a caller who left the port open gets this second try; a port asked for by number that
  // cannot be had ends Run with the error.
  if (!started && kept_port && options_.port == 0) {
    // Another program took the port meanwhile: serve elsewhere under a new token; an open page
    // says to open the address printed below.
    sopts.port = 0;
    sopts.token = options_.token;
    started = BridgeServer::Start(std::move(sopts));
  }
  if (!started) return Unexpected(started.error());
  std::shared_ptr<BridgeServer> server = std::move(*started);
  std::ostream& out = options_.out ? *options_.out : std::cout;
  // The file is rewritten only when the pair has changed, and a failed write is reported without
  // ending the run.
  if (!options_.keep_dir.empty() && (!kept || kept->port != server->port() || kept->token != server->token())) {
    if (Status st = WriteKeptAddress(options_.keep_dir, {server->port(), server->token()}); !st)
      out << "pomex: the next start may serve at another address: " << st.error().Message() << std::endl;
  }
  {
    std::lock_guard lock(mu_);
    // Copying the table and publishing the server under one lock means a concurrent Bind lands
    // either in the table before this loop or directly on the server, so none is lost.
    for (const auto& [name, handler] : methods_) server->Bind(name, handler);
    server_ = server;
  }
  SignalScope signals(options_.handle_signals, wake_[1]);

  auto [runtime, cancel] = WithCancel(Context::Background());
  if (options.on_serving) options.on_serving(server->Origin());
  if (options.on_startup) options.on_startup(runtime);
  out << "pomex: serving on " << server->Address() << std::endl;

  WaitReadable(wake_[0]);
  char drain[64];
  // Leftover bytes would end a later Run at once, so the pipe is emptied whatever the bytes are.
  while (::read(wake_[0], drain, sizeof drain) > 0) {
  }
  // Cancelled before Stop, which waits for calls in flight, so that work watching this context can
  // give up early.
  cancel();
  server->Stop();
  {
    std::lock_guard lock(mu_);
    server_.reset();
  }
  if (options.on_shutdown) options.on_shutdown(runtime);
  return OkStatus();
}

void BrowserShell::Close() {
  if (wake_[1] < 0) return;
  char byte = 'c';
  [[maybe_unused]] ssize_t n = ::write(wake_[1], &byte, 1);
}

std::string BrowserShell::Address() const {
  std::lock_guard lock(mu_);
  return server_ ? server_->Address() : std::string();
}

void BrowserShell::Emit(const Context&, std::string_view name, const JSON& payload) {
  std::shared_ptr<BridgeServer> server;
  {
    std::lock_guard lock(mu_);
    // The copied pointer keeps the server alive if Run drops its own meanwhile, and lets the event
    // go out without holding the lock. With no server the event is dropped.
    server = server_;
  }
  if (server) server->Emit(name, payload);
}

Result<std::string> BrowserShell::OpenFileDialog(const Context&, const OpenDialogOptions&) {
  return Unexpected(ErrNoNativeDialogs);
}

Result<std::vector<std::string>> BrowserShell::OpenMultipleFilesDialog(const Context&, const OpenDialogOptions&) {
  return Unexpected(ErrNoNativeDialogs);
}

Result<std::string> BrowserShell::OpenDirectoryDialog(const Context&, std::string_view) {
  return Unexpected(ErrNoNativeDialogs);
}

Result<std::string> BrowserShell::SaveFileDialog(const Context&, const SaveDialogOptions&) {
  return Unexpected(ErrNoNativeDialogs);
}

Status BrowserShell::ShowMessageDialog(const MessageDialogOptions&) { return Unexpected(ErrNoNativeDialogs); }

void BrowserShell::OpenURL(const Context& runtime, std::string_view url) {
  if (!IsOpenableURL(url)) return;
  Emit(runtime, kOpenURLEvent, JSON{{"url", std::string(url)}});
}

}  // namespace pomex::platform
