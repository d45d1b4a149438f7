#include "testing/qbittorrent_nox.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

#include <httplib.h>

#include "base/format.h"
#include "base/process.h"

namespace pomex::testing {

namespace fs = std::filesystem;

namespace {

constexpr int kPBKDF2Iterations = 100000;
constexpr int kSaltBytes = 16;
constexpr int kKeyBytes = 64;

std::string base64Of(const unsigned char* data, int n) {
  std::string out(4 * ((n + 2) / 3) + 1, '\0');
  int len = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, n);
  out.resize(static_cast<size_t>(len));
  return out;
}

}  // namespace

int FreeLoopbackPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

std::string QbittorrentPasswordHash(std::string_view password) {
  unsigned char salt[kSaltBytes];
  RAND_bytes(salt, kSaltBytes);
  unsigned char key[kKeyBytes];
  PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt, kSaltBytes, kPBKDF2Iterations, EVP_sha512(),
                    kKeyBytes, key);
  return "@ByteArray(" + base64Of(salt, kSaltBytes) + ":" + base64Of(key, kKeyBytes) + ")";
}

QbittorrentNox::QbittorrentNox(const fs::path& profile_root, Options options)
    : web_port_(FreeLoopbackPort()), peer_port_(FreeLoopbackPort()) {
  fs::path conf = profile_root / "qBittorrent" / "config";
  fs::create_directories(conf);
  std::string auth = options.username.empty()
                         ? "WebUI\\LocalHostAuth=false\n"
                         : Sprintf("WebUI\\LocalHostAuth=true\nWebUI\\Username=%s\nWebUI\\Password_PBKDF2=\"%s\"\n",
                                   options.username, QbittorrentPasswordHash(options.password));
  std::ofstream(conf / "qBittorrent.conf")
      << Sprintf("[LegalNotice]\nAccepted=true\n\n"
                 "[BitTorrent]\nSession\\Port=%d\nSession\\Interface=lo\nSession\\InterfaceName=lo\n"
                 "Session\\InterfaceAddress=127.0.0.1\nSession\\DHTEnabled=false\nSession\\LSDEnabled=false\n"
                 "Session\\PeXEnabled=false\nSession\\AddTorrentPaused=false\n\n"
                 "[Preferences]\nConnection\\UPnP=false\nWebUI\\Address=127.0.0.1\nWebUI\\Port=%d\n%s"
                 "WebUI\\HostHeaderValidation=false\nWebUI\\CSRFProtection=false\nGeneral\\Locale=en\n",
                 peer_port_, web_port_, auth);
  auto [ctx, cancel] = WithCancel(Context::Background());
  cancel_ = cancel;
  ProcessOptions po;
  po.argv = {"qbittorrent-nox", "--profile=" + profile_root.string(), Sprintf("--webui-port=%d", web_port_)};
  po.env = {{"HOME", profile_root.string()}};
  runner_ = std::jthread([po, ctx = ctx] { (void)RunProcess(ctx, po); });
}

QbittorrentNox::~QbittorrentNox() { cancel_(); }

std::string QbittorrentNox::BaseURL() const { return Sprintf("http://127.0.0.1:%d", web_port_); }

bool QbittorrentNox::WaitReady() const {
  auto until = std::chrono::steady_clock::now() + kQbitStartLimit;
  httplib::Client c("127.0.0.1", web_port_);
  c.set_connection_timeout(std::chrono::seconds(1));
  while (std::chrono::steady_clock::now() < until) {
    // Any answer (403 behind a login) means the Web UI is up.
    if (auto r = c.Get("/api/v2/app/version"); r && (r->status == 200 || r->status == 403)) return true;
    std::this_thread::sleep_for(kQbitPoll);
  }
  return false;
}

}  // namespace pomex::testing
