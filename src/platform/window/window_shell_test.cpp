/*
 * Drives WindowShell against a real display: one test loads a small page and checks its bridge
 * call, its painted pixels and the order of the hooks; the other answers a message dialog shown
 * without Run. Both skip unless POMEX_WINDOW_TEST is set and a display is named. GTK blocks the
 * test thread in each, so a helper has to end the wait: a watchdog thread in the first, a timer in
 * the second.
 */
#include "platform/window/window_shell.h"

#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <nlohmann/json.hpp>
#include <cstdlib>
#include <set>
#include <thread>

#include "platform/assets.h"

namespace pomex::platform::window {
namespace {

using std::chrono_literals::operator""s;

// Upper bound for the page to call and paint; after it the watchdog closes the window and the
// expectations report what is missing.
constexpr auto kWindowTestLimit = std::chrono::seconds(90);

// Runs only where a display exists (CTest starts it under xvfb-run).
TEST(WindowShellTest, OpensThePageCallsTheBridgeAndPaints) {
  if (!std::getenv("POMEX_WINDOW_TEST") || !HaveDisplay()) GTEST_SKIP() << "needs a display (xvfb-run)";
  // The box and the ground have clearly different colours for the snapshot check. The page has no
  // title, so its script sends the fallback 'page' as first argument.
  static constexpr AssetEntry kFiles[] = {
      {"index.html",
       "<!doctype html><html><head><link rel=stylesheet href=app.css><script src=app.js defer></script></head>"
       "<body><div id=box>pomex</div></body></html>"},
      {"app.css", "html,body{margin:0;height:100%;background:#c03020}#box{width:50%;height:50%;background:#2040d0}"},
      {"app.js",
       "fetch('/bridge/call/Ready',{method:'POST',headers:{'Content-Type':'application/json'},"
       "body:JSON.stringify([document.title||'page',location.search])});"},
  };

  // The flags are atomic because the watchdog polls them while callbacks set them; the texts
  // beside them are written under mu.
  std::atomic<bool> ready_called{false};
  std::string ready_args;
  std::mutex mu;
  std::atomic<bool> snapshot_ok{false};
  std::string snapshot_error;
  std::atomic<int> startups{0}, shutdowns{0};

  // The options are copied into the shell when it is built, so the hook reaches the shell through
  // this pointer, set before Run.
  WindowShell* self = nullptr;
  WindowShellOptions wopts;
  wopts.on_page_loaded = [&] {
    self->TakeSnapshot([&](Result<Snapshot> shot) {
      if (!shot) {
        std::lock_guard lock(mu);
        snapshot_error = shot.error().Message();
      } else {
        // A blank view would give a single colour; the box on its ground gives at least two.
        std::set<uint32_t> colours(shot->pixels.begin(), shot->pixels.end());
        snapshot_ok = shot->width > 0 && colours.size() >= 2;
      }
    });
  };
  WindowShell shell(wopts);
  self = &shell;
  shell.Bind("Ready", [&](const JSON& args, JSON& result) {
    {
      std::lock_guard lock(mu);
      ready_args = args.dump();
    }
    ready_called = true;
    result = true;
    return OkStatus();
  });

  RunOptions ro;
  ro.title = "pomex";
  ro.width = 1200;
  ro.height = 820;
  ro.min_width = 900;
  ro.min_height = 700;
  ro.enable_file_drop = true;
  ro.assets = std::make_shared<TableAssets>(kFiles);
  std::string served;
  ro.on_serving = [&](std::string_view origin) {
    EXPECT_EQ(startups, 0) << "the origin comes before the start hook";
    served = std::string(origin);
  };
  ro.on_startup = [&](const Context&) { ++startups; };
  ro.on_shutdown = [&](const Context& ctx) {
    // The runtime context must already be cancelled when the shut-down hook runs.
    EXPECT_TRUE(ctx.Done());
    ++shutdowns;
  };

  std::atomic<bool> finished{false};
  // Waits in steps of 100 ms for both the call and a good snapshot, or for the limit, then closes
  // the window. If Run has returned by itself, there is nothing to close.
  std::thread watchdog([&] {
    auto until = std::chrono::steady_clock::now() + kWindowTestLimit;
    while (!finished && !(ready_called && snapshot_ok) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!finished) shell.Close();
  });
  Status ran = shell.Run(ro);
  // Set before the join; otherwise a Run that failed early would keep the watchdog waiting for the
  // full limit.
  finished = true;
  watchdog.join();

  ASSERT_TRUE(ran) << ran.error().Message();
  EXPECT_EQ(startups, 1);
  EXPECT_EQ(shutdowns, 1);
  // The served origin must come without a query, so the token is not handed to on_serving.
  EXPECT_TRUE(served.starts_with("http://127.0.0.1:") && served.find('?') == std::string::npos) << served;
  EXPECT_TRUE(ready_called) << "the page never reached the bridge";
  EXPECT_TRUE(snapshot_ok) << snapshot_error;
  // The page's fetch carried no token of its own: the cookie set by the first load let it in.
  EXPECT_TRUE(ready_args.starts_with(R"(["page","?token=)")) << ready_args;
}

// A refused start has no window: the message opens the display itself and waits for the user.
TEST(WindowShellTest, MessageDialogBeforeRun) {
  if (!std::getenv("POMEX_WINDOW_TEST") || !HaveDisplay()) GTEST_SKIP() << "needs a display (xvfb-run)";
  // GTK must be up before the timer lists windows; the shell's own later call to gtk_init_check
  // does no harm.
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  struct Seen {
    std::string title, text;
    int polls = 0;
  } seen;
  // Stands in for the user: reads the dialog once it is up, then closes it.
  g_timeout_add(
      50,
      +[](gpointer data) -> gboolean {
        auto* seen = static_cast<Seen*>(data);
        // The list belongs to the caller, its widgets do not, so just the list is freed.
        GList* windows = gtk_window_list_toplevels();
        GtkWidget* dialog = nullptr;
        for (GList* it = windows; it; it = it->next) {
          if (GTK_IS_MESSAGE_DIALOG(it->data) && gtk_widget_get_visible(GTK_WIDGET(it->data)))
            dialog = GTK_WIDGET(it->data);
        }
        g_list_free(windows);
        // Polls every 50 ms and gives up after 1200 rounds, about 60 seconds.
        if (!dialog) return ++seen->polls < 1200 ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
        seen->title = gtk_window_get_title(GTK_WINDOW(dialog));
        gchar* text = nullptr;
        // g_object_get returns a copy of the text, which has to be freed.
        g_object_get(dialog, "text", &text, nullptr);
        seen->text = text ? text : "";
        g_free(text);
        // This response ends gtk_dialog_run, which lets ShowMessageDialog return.
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CLOSE);
        return G_SOURCE_REMOVE;
      },
      &seen);
  WindowShell shell;
  Status shown =
      shell.ShowMessageDialog({"pomex", "pomex is already running for this data root at http://127.0.0.1:1"});
  ASSERT_TRUE(shown) << shown.error().Message();
  EXPECT_EQ(seen.title, "pomex");
  EXPECT_EQ(seen.text, "pomex is already running for this data root at http://127.0.0.1:1");
}

}  // namespace
}  // namespace pomex::platform::window
