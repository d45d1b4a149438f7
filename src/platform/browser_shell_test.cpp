/*
 * Exercises BrowserShell over real sockets, signals and files. Run blocks, so each serving test
 * puts it on a std::async thread, waits for the start hook to fulfil a promise, and only then
 * reads the address, sends HTTP requests or raises a signal. Running collects what the hooks saw;
 * RunKeeping wraps the same steps for shells that keep their address in a folder. The remaining
 * tests call ReadKeptAddress and IsOpenableURL directly with tables of good and bad input.
 */
#include "platform/browser_shell.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <sstream>

#include "httpclient/client.h"
#include "platform/assets.h"

namespace pomex::platform {
namespace {

using std::chrono_literals::operator""s;

// What the hooks write on the Run thread and the test reads on its own. The future is declared
// last and so destroyed first; coming from std::async, it waits for Run to end while the other
// members still exist.
struct Running {
  std::ostringstream out;
  std::promise<Context> started;
  std::atomic<int> shutdowns{0};
  std::atomic<bool> runtime_done_at_shutdown{false};
  std::string served;  // the origin on_serving was given, before the start hook
  std::future<Status> run;
};

// The hooks hold r by reference, so r must outlive the run they are given to.
RunOptions OptionsFor(Running& r) {
  static constexpr AssetEntry kFiles[] = {{"index.html", "<title>pomex</title>"}};
  RunOptions o;
  o.title = "pomex";
  o.assets = std::make_shared<TableAssets>(kFiles);
  o.on_serving = [&r](std::string_view origin) { r.served = std::string(origin); };
  // A promise takes one value, so each Running serves for a single Run; a second start hook on it
  // would throw.
  o.on_startup = [&r](const Context& ctx) { r.started.set_value(ctx); };
  o.on_shutdown = [&r](const Context& ctx) {
    // Records whether the context was already cancelled when the hook ran, which checks the order
    // in Run and not just that both happened.
    r.runtime_done_at_shutdown = ctx.Done();
    ++r.shutdowns;
  };
  return o;
}

TEST(BrowserShellTest, ServesBoundMethodsUntilClosed) {
  Running r;
  BrowserShellOptions opts;
  opts.out = &r.out;
  // Signal handlers belong to the whole process, so tests that stop the shell with Close() leave
  // them alone.
  opts.handle_signals = false;
  BrowserShell shell(opts);
  shell.Bind("Add", [](const JSON& args, JSON& result) {
    result = args.at(0).get<int>() + args.at(1).get<int>();
    return OkStatus();
  });
  RunOptions ro = OptionsFor(r);
  r.run = std::async(std::launch::async, [&] { return shell.Run(ro); });
  auto started = r.started.get_future();
  // Run sets its server before it calls the start hook, so Address() has a value from here on.
  ASSERT_EQ(started.wait_for(10s), std::future_status::ready);
  Context runtime = started.get();
  EXPECT_FALSE(runtime.Done());

  const std::string address = shell.Address();
  ASSERT_FALSE(address.empty());
  // The address has the form origin + "/?token=" + token, and 6 is the length of "token=". The
  // origin is what stands before "/?token=", the same text on_serving was given.
  const std::string token = address.substr(address.find("token=") + 6);
  const std::string origin = address.substr(0, address.find("/?token="));
  EXPECT_EQ(r.served, origin);
  // Methods bound after Run starts are served too.
  shell.Bind("Late", [](const JSON&, JSON& result) {
    result = "late";
    return OkStatus();
  });

  httpclient::ClientOptions copts;
  copts.total_timeout = 10s;
  httpclient::Client client(copts);
  // One method was bound before Run and one during it, so both ways into the server are covered.
  // The server wraps what a handler leaves in result: 2 + 3 comes back as {"result":5}.
  for (auto [method, body, want] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"Add", "[2,3]", R"({"result":5})"}, {"Late", "[]", R"({"result":"late"})"}}) {
    auto req = httpclient::Request::Post(origin + "/bridge/call/" + method, body, "application/json");
    req.AddHeader(std::string(kTokenHeader), token);
    auto res = client.Do(Context::Background(), req);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, want);
  }
  auto info = httpclient::Request::Get(origin + std::string(kInfoPath));
  info.AddHeader(std::string(kTokenHeader), token);
  auto info_res = client.Do(Context::Background(), info);
  ASSERT_TRUE(info_res);
  EXPECT_EQ(info_res->body, R"({"mode":"browser"})");

  EXPECT_TRUE(errors::Is(shell.OpenDirectoryDialog(runtime, "Pick").error(), ErrNoNativeDialogs));
  EXPECT_TRUE(errors::Is(shell.OpenFileDialog(runtime, {}).error(), ErrNoNativeDialogs));
  EXPECT_TRUE(errors::Is(shell.SaveFileDialog(runtime, {}).error(), ErrNoNativeDialogs));
  EXPECT_TRUE(errors::Is(shell.ShowMessageDialog({"pomex", "text"}).error(), ErrNoNativeDialogs));

  shell.Close();
  ASSERT_EQ(r.run.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(r.run.get());
  EXPECT_EQ(r.shutdowns, 1);
  EXPECT_TRUE(r.runtime_done_at_shutdown);
  EXPECT_EQ(r.out.str(), "pomex: serving on " + address + "\n");
  // Run drops its server on the way out, so the address is empty again.
  EXPECT_EQ(shell.Address(), "");
}

TEST(BrowserShellTest, StopSignalsEndTheRun) {
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    Running r;
    BrowserShellOptions opts;
    opts.out = &r.out;
    BrowserShell shell(opts);
    RunOptions ro = OptionsFor(r);
    r.run = std::async(std::launch::async, [&] { return shell.Run(ro); });
    auto started = r.started.get_future();
    // Run installs its handlers before the start hook. Raising the signal without this wait could
    // meet the default action and end the test process.
    ASSERT_EQ(started.wait_for(10s), std::future_status::ready);
    ::raise(sig);
    ASSERT_EQ(r.run.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(r.run.get());
    EXPECT_EQ(r.shutdowns, 1);
  }
}

// A private folder for one test, removed with it.
class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the six X characters in place, so it needs a writable string. If it fails,
    // path_ stays empty and the destructor removes nothing.
    std::string tmpl = (std::filesystem::temp_directory_path() / "pomex-shell-XXXXXX").string();
    if (::mkdtemp(tmpl.data())) path_ = tmpl;
  }
  ~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Runs a shell that keeps its address in dir until it serves, and answers what it printed; the
// shell is closed when the returned guard goes.
struct KeptRun {
  Running r;
  std::unique_ptr<BrowserShell> shell;
  std::string address;
  // The Run thread uses both the shell and r, so it must have ended before either is destroyed. A
  // test may have closed and waited already: wait() leaves the future valid, and doing both again
  // does no harm.
  ~KeptRun() {
    if (!shell) return;
    shell->Close();
    if (r.run.valid()) r.run.wait();
  }
};

std::unique_ptr<KeptRun> RunKeeping(const std::string& dir) {
  // Kept on the heap so that r stays at one address: the hooks and the output pointer refer to it
  // after this function has returned.
  auto k = std::make_unique<KeptRun>();
  BrowserShellOptions opts;
  opts.out = &k->r.out;
  opts.handle_signals = false;
  opts.keep_dir = dir;
  k->shell = std::make_unique<BrowserShell>(opts);
  RunOptions ro = OptionsFor(k->r);
  // The options are captured by value because ro is a local and the run goes on after the return.
  k->r.run = std::async(std::launch::async, [&shell = *k->shell, ro] { return shell.Run(ro); });
  auto started = k->r.started.get_future();
  // An ASSERT returns without a value, which a function with a result cannot do, so a timeout is
  // recorded here and the function carries on.
  EXPECT_EQ(started.wait_for(10s), std::future_status::ready);
  k->address = k->shell->Address();
  return k;
}

std::string PortOf(const std::string& address) {
  size_t colon = address.rfind(':');
  return address.substr(colon + 1, address.find('/', colon) - colon - 1);
}

// Started again over the same folder, the program serves at the address it printed before;
// where another program holds that port it serves elsewhere under a new token, and the kept one
// opens nothing there (a page that reconnected to that other program gave it the old token).
TEST(BrowserShellTest, ServesAtTheKeptAddressWhenItCan) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string file = dir.path() + "/" + std::string(kKeptAddressFile);
  std::string first;
  {
    // The block ends the run: the guard closes the shell and waits, which frees the port for the
    // next start.
    auto run = RunKeeping(dir.path());
    first = run->address;
    ASSERT_FALSE(first.empty());
    // The address line follows the start hook: what it printed is read once the run has ended.
    run->shell->Close();
    run->r.run.wait();
    EXPECT_EQ(run->r.out.str(), "pomex: serving on " + first + "\n");
  }
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // st_mode also carries the file type, so only the permission bits are compared.
  EXPECT_EQ(st.st_mode & 0777, kKeptAddressFileMode);
  std::optional<KeptAddress> kept = ReadKeptAddress(dir.path());
  ASSERT_TRUE(kept);
  EXPECT_EQ(first, "http://127.0.0.1:" + std::to_string(kept->port) + "/?token=" + kept->token);
  {
    auto run = RunKeeping(dir.path());
    // Equal addresses mean that both the port and the token came back from the file.
    EXPECT_EQ(run->address, first);
  }
  // Another program listens on the kept port now.
  BridgeServerOptions other;
  // With this port taken and none asked for in the options, Run fails at its first start and tries
  // again with port 0.
  other.port = kept->port;
  auto squatter = BridgeServer::Start(other);
  ASSERT_TRUE(squatter) << squatter.error().Message();
  {
    auto run = RunKeeping(dir.path());
    ASSERT_FALSE(run->address.empty());
    EXPECT_NE(PortOf(run->address), std::to_string(kept->port));
    const std::string token = run->address.substr(run->address.find("token=") + 6);
    EXPECT_NE(token, kept->token);
    // The pair differs from the kept one, so Run has replaced the file, and a third start would
    // look for the new address.
    std::optional<KeptAddress> moved = ReadKeptAddress(dir.path());
    ASSERT_TRUE(moved);
    EXPECT_EQ(std::to_string(moved->port), PortOf(run->address));
    EXPECT_EQ(moved->token, token);

    const std::string origin = run->address.substr(0, run->address.find("/?token="));
    httpclient::ClientOptions copts;
    copts.total_timeout = 10s;
    httpclient::Client client(copts);
    // Answers the HTTP status, or -1 when there was no response. The new token is tried first: its
    // 200 shows that the server answers at this origin.
    auto status = [&](const std::string& with) {
      auto info = httpclient::Request::Get(origin + std::string(kInfoPath));
      info.AddHeader(std::string(kTokenHeader), with);
      auto res = client.Do(Context::Background(), info);
      return res ? res->status : -1;
    };
    EXPECT_EQ(status(token), 200);
    EXPECT_NE(status(kept->token), 200) << "the old token opens the program at its new port";
  }
}

// A kept address is used only when it is whole and private: anything else starts afresh.
TEST(BrowserShellTest, KeptAddressesThatCannotBeTrustedAreIgnored) {
  const std::string token(64, 'a');
  // The bad cases mostly change one thing about this text or its mode, so a refusal points at the
  // one check concerned.
  const std::string good = R"({"port":41234,"token":")" + token + R"("})";
  struct Case {
    std::string name;
    std::string text;
    mode_t mode;
    bool usable;
  };
  for (const Case& c : std::vector<Case>{
           {"whole and private", good, 0600, true},
           {"readable by the group", good, 0640, false},
           {"readable by anyone", good, 0644, false},
           {"short token", R"({"port":41234,"token":"abc"})", 0600, false},
           {"upper-case token", R"({"port":41234,"token":")" + std::string(64, 'A') + R"("})", 0600, false},
           {"port zero", R"({"port":0,"token":")" + token + R"("})", 0600, false},
           {"port past the range", R"({"port":70000,"token":")" + token + R"("})", 0600, false},
           {"port as text", R"({"port":"41234","token":")" + token + R"("})", 0600, false},
           {"not JSON", "port=41234", 0600, false},
           {"empty", "", 0600, false},
       }) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string file = dir.path() + "/" + std::string(kKeptAddressFile);
    std::ofstream(file) << c.text;
    // The mode a new file gets depends on the umask, so it is set explicitly after writing.
    ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
    std::optional<KeptAddress> kept = ReadKeptAddress(dir.path());
    ASSERT_EQ(kept.has_value(), c.usable);
    if (kept) {
      EXPECT_EQ(kept->port, 41234);
      EXPECT_EQ(kept->token, token);
    }
  }
  // A link is not followed: whatever it points at is not the program's own file.
  TempDir dir;
  const std::string target = dir.path() + "/elsewhere.json";
  // The target is whole and private, so being reached through a link is the only reason left to
  // refuse it.
  std::ofstream(target) << good;
  ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
  ASSERT_EQ(::symlink(target.c_str(), (dir.path() + "/" + std::string(kKeptAddressFile)).c_str()), 0);
  EXPECT_FALSE(ReadKeptAddress(dir.path()));
  TempDir empty;
  EXPECT_FALSE(ReadKeptAddress(empty.path()));
}

// The cases cover a scheme in capitals, other schemes, a prefix with nothing after it, a line
// break behind a good prefix, and empty text.
TEST(BrowserShellTest, OnlyWebURLsAreOpenable) {
  struct Case {
    std::string url;
    bool ok;
  };
  for (const Case& c : std::vector<Case>{{"https://example.org/x", true},
                                         {"HTTP://example.org", true},
                                         {"javascript:alert(1)", false},
                                         {"file:///etc/passwd", false},
                                         {"https://", false},
                                         {"https://a\r\nb", false},
                                         {"", false}})
    EXPECT_EQ(IsOpenableURL(c.url), c.ok) << c.url;
}

}  // namespace
}  // namespace pomex::platform
