#include "platform/browser_shell.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <future>
#include <nlohmann/json.hpp>
#include <sstream>

#include "httpclient/client.h"
#include "platform/assets.h"

namespace pomex::platform {
namespace {

using std::chrono_literals::operator""s;

struct Running {
  std::ostringstream out;
  std::promise<Context> started;
  std::atomic<int> shutdowns{0};
  std::atomic<bool> runtime_done_at_shutdown{false};
  std::string served;  // the origin on_serving was given, before the start hook
  std::future<Status> run;
};

RunOptions OptionsFor(Running& r) {
  static constexpr AssetEntry kFiles[] = {{"index.html", "<title>pomex</title>"}};
  RunOptions o;
  o.title = "pomex";
  o.assets = std::make_shared<TableAssets>(kFiles);
  o.on_serving = [&r](std::string_view origin) { r.served = std::string(origin); };
  o.on_startup = [&r](const Context& ctx) { r.started.set_value(ctx); };
  o.on_shutdown = [&r](const Context& ctx) {
    r.runtime_done_at_shutdown = ctx.Done();
    ++r.shutdowns;
  };
  return o;
}

TEST(BrowserShellTest, ServesBoundMethodsUntilClosed) {
  Running r;
  BrowserShellOptions opts;
  opts.out = &r.out;
  opts.handle_signals = false;
  BrowserShell shell(opts);
  shell.Bind("Add", [](const JSON& args, JSON& result) {
    result = args.at(0).get<int>() + args.at(1).get<int>();
    return OkStatus();
  });
  RunOptions ro = OptionsFor(r);
  r.run = std::async(std::launch::async, [&] { return shell.Run(ro); });
  auto started = r.started.get_future();
  ASSERT_EQ(started.wait_for(10s), std::future_status::ready);
  Context runtime = started.get();
  EXPECT_FALSE(runtime.Done());

  const std::string address = shell.Address();
  ASSERT_FALSE(address.empty());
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
    ASSERT_EQ(started.wait_for(10s), std::future_status::ready);
    ::raise(sig);
    ASSERT_EQ(r.run.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(r.run.get());
    EXPECT_EQ(r.shutdowns, 1);
  }
}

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
