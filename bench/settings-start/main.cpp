// The program's start up to the point where it prints its address, in a fresh process each time,
// over a data root that holds a number of sealed tracker keys.
//
//   settings-start seed <root> <count>       a data root (login, settings) with count sealed keys
//   settings-start plain <root> <count> <f>   a settings file f with count keys in the clear (the
//                                             root is scratch space)
//   settings-start start <root> [<f>]         the settings and core part of one start, in this
//                                             process (importing f when given)
//   settings-start program <pomex> <root> [<f>]  the program itself until it prints its address,
//                                             then until its first bound call answers
// The last two print "start-ms <milliseconds it took>"; program also prints "ready-ms <ms>": the
// window is up at its address while the settings are still opened, and its first call (the
// settings screen's) answers once the stored settings are read, the sealed values still closed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "authmaterial/authmaterial.h"
#include "config/config.h"
#include "config/export.h"
#include "configstore/configstore.h"
#include "core/core.h"
#include "db/dataroot.h"
#include "guiapp/app.h"
#include "guishared/tracker_registry.h"
#include "guishared/wiring.h"

namespace {

using namespace pomex;

int fail(std::string_view what, const Error& err) {
  std::fprintf(stderr, "settings-start: %.*s: %s\n", static_cast<int>(what.size()), what.data(), err.Message().c_str());
  return 1;
}

// Settings with a key for the given trackers (all of them when ids is null).
Result<config::Config> withKeys(const std::vector<std::string>* ids, const std::string& db) {
  POMEX_ASSIGN_OR_RETURN(config::Config cfg, config::LoadEmbeddedDefaultConfig());
  cfg.MainSettings.DBPath = db;
  for (auto& [id, entry] : cfg.Trackers.Trackers) {
    if (!ids || std::find(ids->begin(), ids->end(), id) != ids->end()) entry.APIKey = "tracker-key-" + id;
  }
  // The shipped client lacks its address and login, and without a valid client the start would skip
  // the core: a watch folder holds no secret.
  for (auto& [name, client] : cfg.TorrentClients) {
    client.Type = "watch";
    client.WatchFolder = "/tmp";
  }
  return cfg;
}

// The first count trackers whose settings keep an API key (sites that log in otherwise drop it
// when stored), found by storing a key for every tracker in the data root and reading them back.
Result<std::vector<std::string>> keptKeys(size_t count, const std::string& db) {
  POMEX_RETURN_IF_ERROR(authmaterial::BootstrapAuthFile(db, "bench", "a long enough password"));
  POMEX_ASSIGN_OR_RETURN(config::Config all, withKeys(nullptr, db));
  POMEX_RETURN_IF_ERROR(configstore::SaveToDBPath(Context::Background(), all, db));
  POMEX_ASSIGN_OR_RETURN(config::Config back, configstore::LoadFromDBPath(Context::Background(), db));
  std::vector<std::string> ids;
  for (const auto& [id, entry] : back.Trackers.Trackers) {
    if (ids.size() < count && !entry.APIKey.empty()) ids.push_back(id);
  }
  if (ids.size() < count)
    return Unexpected(Errorf("only %d trackers keep an API key", static_cast<int64_t>(ids.size())));
  return ids;
}

int seed(size_t count, const std::string& file) {
  auto db = db::DefaultPath();
  if (!db) return fail("default path", db.error());
  auto ids = keptKeys(count, *db);
  if (!ids) return fail("trackers", ids.error());
  auto cfg = withKeys(&*ids, *db);
  if (!cfg) return fail("defaults", cfg.error());
  if (!file.empty()) {
    cfg->MainSettings.DBPath.clear();  // the start that imports it keeps its settings in its own root
    if (auto st = config::ExportToPlaintextYAML(&*cfg, file); !st) return fail("export", st.error());
    return 0;
  }
  if (auto st = configstore::SaveToDBPath(Context::Background(), *cfg, *db); !st) return fail("save", st.error());
  auto back = configstore::LoadFromDBPath(Context::Background(), *db);
  if (!back) return fail("load", back.error());
  size_t kept = 0;
  for (const auto& [id, entry] : back->Trackers.Trackers) kept += entry.APIKey.empty() ? 0 : 1;
  if (kept != count)
    return fail("seed", Errorf("%d keys stored, not %d", static_cast<int64_t>(kept), static_cast<int64_t>(count)));
  return 0;
}

// The same steps the program takes, ending where it would print its address.
int start(const std::string& file) {
  const auto began = std::chrono::steady_clock::now();
  guishared::RegisterTrackerHomes();
  guiapp::StartupSteps steps;
  steps.bootstrap = guiapp::BootstrapStoredSettings;
  Error invalid;
  steps.validate = [&invalid](const config::Config& cfg) {
    Status st = cfg.Validate();
    if (!st) invalid = st.error();
    return st;
  };
  steps.newCore = [](const Context& ctx, const config::Config& cfg, std::shared_ptr<logging::Logger> logger,
                     std::shared_ptr<db::SQLiteRepository> repo) -> Result<std::shared_ptr<api::Core>> {
    core::CoreOptions opts = guishared::NewCoreOptions(cfg, std::move(logger), std::move(repo), false);
    POMEX_ASSIGN_OR_RETURN(std::shared_ptr<core::Core> c, core::NewWithContext(ctx, std::move(opts)));
    return std::shared_ptr<api::Core>(std::move(c));
  };
  auto app = guiapp::NewAppWithContext(Context::Background(), file, !file.empty(), steps);
  const auto took = std::chrono::steady_clock::now() - began;
  if (!app) return fail("start", app.error());
  // A start whose settings fail validation skips the core and would measure less than a real one.
  if (invalid) return fail("validate", invalid);
  // The core logs to standard output too; this line is the one run.sh reads.
  std::printf("start-ms %.1f\n", std::chrono::duration<double, std::milli>(took).count());
  (*app)->shutdown(Context::Background());
  return 0;
}

// Calls one bound method at the printed address ("http://127.0.0.1:<port>/?token=<token>") and
// waits for its whole answer; whether it came back with status 200.
bool callOnce(const std::string& address, std::string_view method) {
  const size_t colon = address.find(':', address.find("//"));
  const size_t token_at = address.find("token=");
  if (colon == std::string::npos || token_at == std::string::npos) return false;
  const int port = std::atoi(address.c_str() + colon + 1);
  std::string token = address.substr(token_at + 6);
  token = token.substr(0, token.find_first_of("&\r\n "));
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) {
    const std::string request =
        "POST /bridge/call/" + std::string(method) + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
        "\r\nX-Pomex-Token: " + token +
        "\r\nContent-Type: application/json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n[]";
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
      char buf[4096];
      for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) answer.append(buf, static_cast<size_t>(n));
    }
  }
  ::close(fd);
  return answer.starts_with("HTTP/1.1 200");
}

// Runs the program without a display over the root and times it until its address line, then
// until the settings it shows answer.
int program(const char* pomex, const std::string& file) {
  int out[2];
  if (::pipe(out) != 0) return fail("pipe", errors::New("cannot create a pipe"));
  const auto began = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::close(out[0]);
    ::close(out[1]);
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    if (file.empty()) {
      ::execl(pomex, pomex, static_cast<char*>(nullptr));
    } else {
      ::execl(pomex, pomex, "-config", file.c_str(), static_cast<char*>(nullptr));
    }
    ::_exit(127);
  }
  ::close(out[1]);
  std::string seen;
  bool served = false;
  char buf[4096];
  for (ssize_t n; !served && (n = ::read(out[0], buf, sizeof buf)) > 0;) {
    seen.append(buf, static_cast<size_t>(n));
    const size_t marker = seen.find("pomex: serving on ");
    served = marker != std::string::npos && seen.find('\n', marker) != std::string::npos;
  }
  const auto took = std::chrono::steady_clock::now() - began;
  // The program goes on logging to its output while the call waits: keep the pipe from filling.
  std::thread drain([fd = out[0]] {
    char rest[4096];
    while (::read(fd, rest, sizeof rest) > 0) {
    }
  });
  bool answered = false;
  if (served) {
    const size_t at = seen.find("pomex: serving on ") + std::string_view("pomex: serving on ").size();
    answered = callOnce(seen.substr(at, seen.find('\n', at) - at), "GetConfig");
  }
  const auto ready = std::chrono::steady_clock::now() - began;
  ::kill(child, SIGTERM);
  drain.join();
  ::close(out[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!served) return fail("program", errors::New("no address printed: " + seen));
  if (!answered) return fail("program", errors::New("its first call was not answered"));
  std::printf("start-ms %.1f\n", std::chrono::duration<double, std::milli>(took).count());
  std::printf("ready-ms %.1f\n", std::chrono::duration<double, std::milli>(ready).count());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc > 2 ? argv[1] : "";
  // The data root lives under XDG_CONFIG_HOME, as the program finds it.
  if (mode == "program" && argc > 3) {
    ::setenv("XDG_CONFIG_HOME", argv[3], 1);
    return program(argv[2], argc > 4 ? argv[4] : "");
  }
  if (argc > 2) ::setenv("XDG_CONFIG_HOME", argv[2], 1);
  if (mode == "seed" && argc == 4) return seed(std::strtoul(argv[3], nullptr, 10), "");
  if (mode == "plain" && argc == 5) return seed(std::strtoul(argv[3], nullptr, 10), argv[4]);
  if (mode == "start") return start(argc > 3 ? argv[3] : "");
  std::fprintf(stderr, "usage: settings-start seed|plain|start|program ...\n");
  return 2;
}
