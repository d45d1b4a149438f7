// A call's round trip through the bridge server while clients that never finish a request
// hold connections open, each sending one more byte of its head every second; and while
// clients that hold the token take a large answer a few kilobytes at a time.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "platform/bridge_server.h"

namespace {

using pomex::platform::BridgeServer;

constexpr std::string_view kToken = "0123456789abcdef0123456789abcdef";
constexpr auto kTrickleInterval = std::chrono::milliseconds(1000);
// The slow readers' answer, and how much each of them takes how often.
constexpr size_t kSlowAnswerBytes = 6'900'000;
constexpr size_t kSlowReadBytes = 4096;
constexpr auto kSlowReadInterval = std::chrono::milliseconds(100);

int Connect(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A server that answers Echo; null (the benchmark skipped) when it cannot start.
std::unique_ptr<BridgeServer> StartServer(benchmark::State& state) {
  pomex::platform::BridgeServerOptions options;
  options.token = std::string(kToken);
  auto started = BridgeServer::Start(std::move(options));
  if (!started) {
    state.SkipWithError(started.error().Message().c_str());
    return nullptr;
  }
  std::unique_ptr<BridgeServer> server = std::move(*started);
  server->Bind("Echo", [](const pomex::platform::JSON& args, pomex::platform::JSON& result) {
    result = args;
    return pomex::OkStatus();
  });
  return server;
}

// range(0) clients, each of which has sent the bytes.
std::vector<int> ConnectClients(benchmark::State& state, int port, std::string_view bytes) {
  std::vector<int> fds;
  for (int64_t i = 0; i < state.range(0); ++i) {
    int fd = Connect(port);
    if (fd < 0) {
      state.SkipWithError("connect failed");
      break;
    }
    ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    fds.push_back(fd);
  }
  return fds;
}

// Runs each() every interval until it is stopped.
class Every {
 public:
  Every(std::chrono::milliseconds interval, std::function<void()> each)
      : thread_([this, interval, each = std::move(each)](std::stop_token stop) {
          while (!stop.stop_requested()) {
            each();
            std::unique_lock lock(mu_);
            cv_.wait_for(lock, stop, interval, [] { return false; });
          }
        }) {}

 private:
  std::mutex mu_;
  std::condition_variable_any cv_;
  std::jthread thread_;
};

// Times one Echo call per iteration, each on a fresh connection, as a page's first call after
// the other clients came.
void TimeCalls(benchmark::State& state, const BridgeServer& server) {
  const httplib::Headers auth = {{std::string(pomex::platform::kTokenHeader), std::string(kToken)}};
  for (auto _ : state) {
    httplib::Client client("127.0.0.1", server.port());
    client.set_read_timeout(60, 0);
    auto res = client.Post("/bridge/call/Echo", auth, "[1]", "application/json");
    if (!res || res->status != 200) {
      state.SkipWithError("the call did not answer");
      break;
    }
  }
}

void BM_CallBesideSlowClients(benchmark::State& state) {
  std::unique_ptr<BridgeServer> server = StartServer(state);
  if (!server) return;
  const std::string partial =
      "POST /bridge/call/Echo HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server->port()) + "\r\nX-Slow: ";
  std::vector<int> slow = ConnectClients(state, server->port(), partial);
  {
    Every trickle(kTrickleInterval, [&] {
      for (int fd : slow) ::send(fd, "a", 1, MSG_NOSIGNAL);
    });
    TimeCalls(state, *server);
  }
  server->Stop();
  for (int fd : slow) ::close(fd);
}

// Under the server's connection cap: past it every new call's connection closes a slow one.
BENCHMARK(BM_CallBesideSlowClients)->Arg(0)->Arg(60)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CallBesideSlowReaders(benchmark::State& state) {
  std::unique_ptr<BridgeServer> server = StartServer(state);
  if (!server) return;
  server->Bind("Big", [](const pomex::platform::JSON&, pomex::platform::JSON& result) {
    result = std::string(kSlowAnswerBytes, 'x');
    return pomex::OkStatus();
  });
  const std::string request = "POST /bridge/call/Big HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server->port()) +
                              "\r\n" + std::string(pomex::platform::kTokenHeader) + ": " + std::string(kToken) +
                              "\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n[]";
  std::vector<int> slow = ConnectClients(state, server->port(), request);
  {
    std::vector<char> buf(kSlowReadBytes);
    Every reader(kSlowReadInterval, [&] {
      for (int fd : slow) ::recv(fd, buf.data(), buf.size(), MSG_DONTWAIT);
    });
    TimeCalls(state, *server);
  }
  server->Stop();
  for (int fd : slow) ::close(fd);
}

// Twice as many slow readers as there are call threads.
BENCHMARK(BM_CallBesideSlowReaders)
    ->Arg(0)
    ->Arg(2 * static_cast<int64_t>(pomex::platform::kConcurrentCalls))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
