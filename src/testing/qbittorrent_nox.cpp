/*
 * Runs qbittorrent-nox as a child process on loopback ports and starts it again when it loses a
 * port or exits early. The constructor prepares the login lines and calls start(), which picks two
 * ports, writes the profile and runs the program on a thread that sets a flag when the run ends.
 * WaitReady() judges the start by that flag, the program's log and an HTTP request, and goes
 * through stop() and start() for a new try. stop() has to come before another start(), which
 * replaces the cancel function the running program is ended with.
 */
#include "testing/qbittorrent_nox.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <random>
#include <sstream>

#include <httplib.h>

#include "base/format.h"
#include "base/process.h"
#include "base/strings.h"

namespace pomex::testing {

namespace fs = std::filesystem;

namespace {

// The stored password names neither the iteration count nor the digest, so these values must be
// the ones qBittorrent uses when it checks a login.
constexpr int kPBKDF2Iterations = 100000;
constexpr int kSaltBytes = 16;
constexpr int kKeyBytes = 64;
// Ports below this are left to the system's services.
constexpr int kLowestPort = 10000;
constexpr int kHighestPort = 65535;
constexpr int kPortPicks = 200;
// Lines of the program's log shown when it never gets ready.
constexpr size_t kLogTailBytes = 4000;

// Base64 gives four characters for every three bytes begun, and EVP_EncodeBlock adds a NUL, which
// the resize cuts off. A 16-byte salt needs a buffer of 25 and returns 24 characters.
std::string base64Of(const unsigned char* data, int n) {
  std::string out(4 * ((n + 2) / 3) + 1, '\0');
  int len = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, n);
  out.resize(static_cast<size_t>(len));
  return out;
}

// Binds 127.0.0.1:port (0: any) for the socket type and returns the port bound, or 0.
int bindLoopback(int type, int port) {
  // Close-on-exec keeps a child process started meanwhile on another thread from inheriting the
  // socket and holding the port.
  int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  int bound = 0;
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    bound = ntohs(addr.sin_port);
  }
  ::close(fd);
  // The socket is closed by now: the port was free a moment ago but is not reserved for the
  // caller.
  return bound;
}

// The range the system picks ephemeral ports from.
std::pair<int, int> ephemeralPorts() {
  std::ifstream in("/proc/sys/net/ipv4/ip_local_port_range");
  int low = 0;
  int high = 0;
  // Falls back to the usual Linux range when the file is missing or makes no sense.
  if (!(in >> low >> high) || low <= 0 || high < low) return {32768, 60999};
  return {low, high};
}

// A file that does not exist reads as empty text, which WaitReady() counts on until the program
// has created its log.
std::string fileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

// Numbers the ports below and above the ephemeral range in one row and draws from it. With 32768
// to 60999 there are 22768 below and 4536 above: draw 0 is port 10000, draw 22768 is 61000 and
// draw 27303 is 65535.
int FreeLoopbackPort() {
  const auto [low, high] = ephemeralPorts();
  const int below = std::max(0, low - kLowestPort);
  const int above = std::max(0, kHighestPort - high);
  if (below + above > 0) {
    std::mt19937 rng(std::random_device{}() ^ static_cast<unsigned>(::getpid()));
    std::uniform_int_distribution<int> pick(0, below + above - 1);
    for (int i = 0; i < kPortPicks; ++i) {
      const int n = pick(rng);
      const int port = n < below ? kLowestPort + n : high + 1 + (n - below);
      // A failed bind returns 0, which never equals a port picked here, so a port in use for
      // either TCP or UDP leads to another draw.
      if (bindLoopback(SOCK_STREAM, port) == port && bindLoopback(SOCK_DGRAM, port) == port) return port;
    }
  }
  // No room outside the ephemeral range: any free port, as a last resort.
  return bindLoopback(SOCK_STREAM, 0);
}

std::string QbittorrentPasswordHash(std::string_view password) {
  unsigned char salt[kSaltBytes];
  RAND_bytes(salt, kSaltBytes);
  unsigned char key[kKeyBytes];
  PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt, kSaltBytes, kPBKDF2Iterations,
                    EVP_sha512(), kKeyBytes, key);
  return "@ByteArray(" + base64Of(salt, kSaltBytes) + ":" + base64Of(key, kKeyBytes) + ")";
}

// The login lines are made once and kept, so a restart writes the same login with new ports.
// Without a username the password is ignored.
QbittorrentNox::QbittorrentNox(const fs::path& profile_root, Options options)
    : root_(profile_root),
      auth_(options.username.empty()
                ? "WebUI\\LocalHostAuth=false\n"
                : Sprintf("WebUI\\LocalHostAuth=true\nWebUI\\Username=%s\nWebUI\\Password_PBKDF2=\"%s\"\n",
                          options.username, QbittorrentPasswordHash(options.password))) {
  start();
}

QbittorrentNox::~QbittorrentNox() { stop(); }

fs::path QbittorrentNox::logPath() const { return root_ / "qBittorrent" / "data" / "logs" / "qbittorrent.log"; }

void QbittorrentNox::start() {
  web_port_ = FreeLoopbackPort();
  // The first port is not held open after its check, so the second draw could land on it again.
  do {
    peer_port_ = FreeLoopbackPort();
  } while (peer_port_ == web_port_);
  fs::path conf = root_ / "qBittorrent" / "config";
  fs::create_directories(conf);
  // A log left by an earlier start must not speak for this one.
  std::error_code ec;
  fs::remove(logPath(), ec);
  // The temporary stream is closed at the end of this statement, so the profile is on disk before
  // the program starts. On a restart it replaces the old file and its ports.
  std::ofstream(conf / "qBittorrent.conf") << Sprintf(
      "[LegalNotice]\nAccepted=true\n\n"
      "[BitTorrent]\nSession\\Port=%d\nSession\\Interface=lo\nSession\\InterfaceName=lo\n"
      "Session\\InterfaceAddress=127.0.0.1\nSession\\DHTEnabled=false\nSession\\LSDEnabled=false\n"
      "Session\\PeXEnabled=false\nSession\\AddTorrentPaused=false\n\n"
      "[Preferences]\nConnection\\UPnP=false\nConnection\\ResolvePeerCountries=false\n"
      "WebUI\\Address=127.0.0.1\nWebUI\\Port=%d\n%s"
      "WebUI\\HostHeaderValidation=false\nWebUI\\CSRFProtection=false\nGeneral\\Locale=en\n",
      peer_port_, web_port_, auth_);
  auto [ctx, cancel] = WithCancel(Context::Background());
  cancel_ = cancel;
  // Each start needs a new flag: the run ended by stop() has set the old one, and WaitReady()
  // would take that for an exit of the new program.
  exited_ = std::make_shared<std::atomic<bool>>(false);
  ProcessOptions po;
  po.argv = {"qbittorrent-nox", "--profile=" + root_.string(), Sprintf("--webui-port=%d", web_port_)};
  po.env = {{"HOME", root_.string()}};
  // The thread works on its own copies and a shared flag and does not touch the object's members,
  // which start() and stop() change.
  runner_ = std::jthread([po, ctx = ctx, exited = exited_] {
    (void)RunProcess(ctx, po);
    exited->store(true);
  });
}

// Cancelling comes first, as the join would otherwise wait until the program ends by itself.
void QbittorrentNox::stop() {
  cancel_();
  if (runner_.joinable()) runner_.join();
}

std::string QbittorrentNox::BaseURL() const { return Sprintf("http://127.0.0.1:%d", web_port_); }

// One deadline covers all the starts together. The constructor's start counts as the first, so
// there are at most four restarts.
bool QbittorrentNox::WaitReady() {
  const auto until = std::chrono::steady_clock::now() + kQbitStartLimit;
  int attempt = 1;
  std::string why = "it did not get ready within the time limit";
  while (std::chrono::steady_clock::now() < until) {
    const std::string log = fileText(logPath());
    // The program ends when its Web UI port is taken, and runs on without a peer port.
    const bool lost =
        strings::Contains(log, "Web UI: Unable to bind") || strings::Contains(log, "Failed to listen on IP");
    // A lost port is looked for as well as an exit, and named first as the reason, because a
    // program that could not bind its Web UI port may already have ended too.
    if (lost || exited_->load()) {
      why = lost ? "a port it was given was taken" : "it exited";
      if (attempt == kQbitStartAttempts) break;
      ++attempt;
      stop();
      start();
      // The log text read above belongs to the stopped run, so the next round reads it afresh and
      // compares it with the new ports.
      continue;
    }
    // The closing newline makes sure that the line is complete, so a port is not matched by the
    // first digits of a longer one.
    const bool listening =
        strings::Contains(log, Sprintf("Web UI: Now listening on IP: 127.0.0.1, port: %d\n", web_port_)) &&
        strings::Contains(log,
                          Sprintf("Successfully listening on IP. IP: \"127.0.0.1\". Port: \"TCP/%d\"\n", peer_port_));
    // The request is made only after the program's own log names the port, since another test's
    // program could be the one answering there.
    if (listening) {
      httplib::Client c("127.0.0.1", web_port_);
      c.set_connection_timeout(std::chrono::seconds(1));
      // Any answer (403 behind a login) means the Web UI is up.
      if (auto r = c.Get("/api/v2/app/version"); r && (r->status == 200 || r->status == 403)) return true;
    }
    std::this_thread::sleep_for(kQbitPoll);
  }
  // Reads the log again so that the message shows its latest state, cut to the last 4000 bytes.
  const std::string log = fileText(logPath());
  std::cerr << "qbittorrent-nox (start " << attempt << " of " << kQbitStartAttempts << ", Web UI port " << web_port_
            << ", peer port " << peer_port_ << ") is not ready: " << why << "; its log ends:\n"
            << (log.size() > kLogTailBytes ? log.substr(log.size() - kLogTailBytes) : log) << "\n";
  return false;
}

}  // namespace pomex::testing
