/*
 * Shows the front end in a WebKitGTK view fed by a loopback BridgeServer, and moves shell calls
 * from other threads onto the GTK thread. Run builds server, window and view, publishes them as
 * server_ and state_ under mu_, blocks in gtk_main and clears both on its way out. The other
 * methods copy one of those shared pointers under the lock and use the copy after releasing it, so
 * an open dialog does not hold the mutex. While nothing is published, pickers and snapshots fail
 * with "not running" and Emit drops its event.
 */
#include "platform/window/window_shell.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <future>
#include <nlohmann/json.hpp>

#include "base/format.h"
#include "platform/browser_shell.h"

namespace pomex::platform::window {

// What one Run shares with its GTK signal handlers and with calls in progress. The handlers get a
// raw pointer to it, which stays valid because Run keeps a shared_ptr until after it has dealt
// with the window. GTK owns the widgets: holding a State does not keep them alive.
struct WindowShell::State {
  GtkWidget* window = nullptr;
  GtkWidget* view = nullptr;
  std::string origin;
  std::function<void(std::vector<std::string>)> on_file_drop;
  std::function<void()> on_page_loaded;
  std::shared_ptr<BridgeServer> server;
};

namespace {

// Runs fn on the GTK thread and waits for its answer (dialogs must run there).
template <class T>
T OnGtkThread(std::function<T()> fn) {
  // A packaged_task stores an exception thrown by fn in the future, so it comes out of get() in
  // the caller instead of unwinding through GLib's C frames.
  std::packaged_task<T()> task(std::move(fn));
  auto future = task.get_future();
  auto* heap = new std::packaged_task<T()>(std::move(task));
  // Called on the thread that is running the loop, this runs the callback at once and get() finds
  // the answer ready. With the loop running on another thread, the callback is queued there and
  // get() blocks until it has run.
  g_main_context_invoke(
      nullptr,
      +[](gpointer data) -> gboolean {
        auto* t = static_cast<std::packaged_task<T()>*>(data);
        (*t)();
        delete t;
        return G_SOURCE_REMOVE;
      },
      heap);
  return future.get();
}

// Turns each FileFilter into one GTK filter holding all its patterns. For "*.yaml;*.yml" the first
// ";" is at 6, giving "*.yaml"; start becomes 7, no further ";" is found, and the rest, "*.yml",
// is the last piece.
void AddFilters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  for (const FileFilter& f : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.display_name.c_str());
    size_t start = 0;
    // With "<=" a trailing ";" leads to one more round with start equal to the size. There substr
    // yields an empty text, which is skipped below, and the missing ";" ends the loop.
    while (start <= f.pattern.size()) {
      size_t semi = f.pattern.find(';', start);
      std::string pattern = f.pattern.substr(start, semi == std::string::npos ? std::string::npos : semi - start);
      // "*.*" means every file, also those without a dot in their names.
      if (pattern == "*.*") pattern = "*";
      if (!pattern.empty()) gtk_file_filter_add_pattern(filter, pattern.c_str());
      if (semi == std::string::npos) break;
      start = semi + 1;
    }
    // The new filter has a floating reference that the chooser takes over, so it is not released
    // here.
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

// GTK hands over both the list and its strings: each name is copied and freed, then the list nodes
// go. A null list gives an empty vector.
std::vector<std::string> ChosenPaths(GtkFileChooser* chooser) {
  std::vector<std::string> out;
  GSList* names = gtk_file_chooser_get_filenames(chooser);
  for (GSList* it = names; it; it = it->next) {
    out.emplace_back(static_cast<char*>(it->data));
    g_free(it->data);
  }
  g_slist_free(names);
  return out;
}

// One request shape for all the pickers. Callers fill it by position, so the order of the fields
// must match their brace lists.
struct DialogSpec {
  GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
  bool multiple = false;
  std::string title, directory, filename;
  std::vector<FileFilter> filters;
};

// Runs one native picker to its end and returns the chosen paths; cancelling or closing it gives
// an empty list. Must run on the GTK thread, where the nested loop keeps the main window
// responsive meanwhile.
std::vector<std::string> RunDialog(GtkWidget* parent, const DialogSpec& spec) {
  const char* accept = spec.action == GTK_FILE_CHOOSER_ACTION_SAVE ? "_Save" : "_Open";
  GtkFileChooserNative* native =
      gtk_file_chooser_native_new(spec.title.c_str(), parent ? GTK_WINDOW(parent) : nullptr, spec.action, accept, "_Cancel");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
  gtk_file_chooser_set_select_multiple(chooser, spec.multiple);
  if (!spec.directory.empty()) gtk_file_chooser_set_current_folder(chooser, spec.directory.c_str());
  // The suggested file name is used for saving alone; open and folder dialogs ignore
  // spec.filename.
  if (spec.action == GTK_FILE_CHOOSER_ACTION_SAVE) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (!spec.filename.empty()) gtk_file_chooser_set_current_name(chooser, spec.filename.c_str());
  }
  AddFilters(chooser, spec.filters);
  std::vector<std::string> out;
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(native)) == GTK_RESPONSE_ACCEPT) out = ChosenPaths(chooser);
  // A native dialog is a plain object, not a widget that GTK owns, so its creator drops the
  // reference, after the paths have been read from it.
  g_object_unref(native);
  return out;
}

// Keeps the view on the front end: other http(s) pages open in the default browser, and
// everything else (a dropped file turned into a file:// load, for one) is refused.
gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
  auto* state = static_cast<WindowShell::State*>(data);
  // FALSE leaves other decisions, such as those about responses, to WebKit's default handling. The
  // cast below is valid for these two types only.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitURIRequest* request = webkit_navigation_action_get_request(webkit_navigation_policy_decision_get_navigation_action(nav));
  std::string uri = webkit_uri_request_get_uri(request);
  // The "/" matters: a bare prefix test with an origin on port 80 would also accept port 8080. A
  // new-window request does not pass here even for the own origin, so no second view is opened.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      (uri == state->origin || uri.starts_with(state->origin + "/"))) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  webkit_policy_decision_ignore(decision);
  if (IsOpenableURL(uri)) g_app_info_launch_default_for_uri(uri.c_str(), nullptr, nullptr);
  return TRUE;
}

// WebKit signals several stages of a load; the hook runs at the last one, and again after each
// later load such as a reload.
void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* state = static_cast<WindowShell::State*>(data);
  if (event == WEBKIT_LOAD_FINISHED && state->on_page_loaded) state->on_page_loaded();
}

// Takes over drops that contain files. The page is told first through the bridge, then the hook
// runs, still on the GTK thread, so a slow hook freezes the window.
void OnDragDataReceived(GtkWidget* widget, GdkDragContext* context, gint x, gint y, GtkSelectionData* data, guint,
                        guint time, gpointer user) {
  auto* state = static_cast<WindowShell::State*>(user);
  gchar** uris = gtk_selection_data_get_uris(data);
  std::vector<std::string> paths;
  for (gchar** u = uris; u && *u; ++u) {
    gchar* path = g_filename_from_uri(*u, nullptr, nullptr);
    if (path) {
      paths.emplace_back(path);
      g_free(path);
    }
  }
  g_strfreev(uris);
  if (paths.empty()) return;  // not files: let the page handle it
  // Stops the web view's own handler from acting on the same drop as well.
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  // TRUE reports success; FALSE tells the source not to delete its data, as it would after a move.
  gtk_drag_finish(context, TRUE, FALSE, time);
  if (state->server) state->server->Emit(kFileDropEvent, JSON{{"x", x}, {"y", y}, {"paths", paths}});
  if (state->on_file_drop) state->on_file_drop(paths);
}

// Serves as idle callback, signal callback and "destroy" handler. The level check is needed
// because destroying the window after gtk_main has returned gets here with no loop left to quit.
gboolean QuitLoop(gpointer) {
  if (gtk_main_level() > 0) gtk_main_quit();
  return G_SOURCE_REMOVE;
}

}  // namespace

// A variable set to an empty text counts as unset. No connection is tried, so Run can still fail
// after a true answer.
bool HaveDisplay() {
  auto set = [](const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
  };
  return set("DISPLAY") || set("WAYLAND_DISPLAY");
}

WindowShell::WindowShell(WindowShellOptions options) : options_(std::move(options)) {}
WindowShell::~WindowShell() = default;

// Stores the handler for the next Run and also passes it to a running server. A second Bind of a
// name replaces the stored one. The server gets its copies first, since the insertion moves both
// arguments away.
void WindowShell::Bind(std::string name, MethodHandler handler) {
  std::lock_guard lock(mu_);
  if (server_) server_->Bind(name, handler);
  methods_.insert_or_assign(std::move(name), std::move(handler));
}

Status WindowShell::Run(const RunOptions& options) {
  // Unlike gtk_init, this reports a missing display instead of ending the process. It comes first,
  // so a failure leaves nothing to undo.
  if (!gtk_init_check(nullptr, nullptr)) return Unexpected(errors::New("window shell: cannot open a display"));
  BridgeServerOptions sopts;
  sopts.assets = options.assets;
  sopts.token = options_.token;
  sopts.mode = std::string(kWindowMode);
  POMEX_ASSIGN_OR_RETURN(std::unique_ptr<BridgeServer> started, BridgeServer::Start(std::move(sopts)));
  auto state = std::make_shared<State>();
  state->server = std::move(started);
  state->origin = state->server->Origin();
  state->on_file_drop = options.on_file_drop;
  state->on_page_loaded = options_.on_page_loaded;
  {
    // Replaying the methods and publishing the server under one lock leaves no gap: a concurrent
    // Bind is either in the map already or finds server_ set.
    std::lock_guard lock(mu_);
    for (const auto& [name, handler] : methods_) state->server->Bind(name, handler);
    server_ = state->server;
    state_ = state;
  }

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  state->window = window;
  gtk_window_set_title(GTK_WINDOW(window), options.title.c_str());
  // Both sizes must be positive; 1200 by 0 leaves the choice to GTK. The minimum below follows the
  // same rule.
  if (options.width > 0 && options.height > 0) gtk_window_set_default_size(GTK_WINDOW(window), options.width, options.height);
  if (options.min_width > 0 && options.min_height > 0) {
    GdkGeometry geometry{};
    geometry.min_width = options.min_width;
    geometry.min_height = options.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  GtkWidget* view = webkit_web_view_new();
  state->view = view;
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(view, "decide-policy", G_CALLBACK(OnDecidePolicy), state.get());
  g_signal_connect(view, "load-changed", G_CALLBACK(OnLoadChanged), state.get());
  // The front end asks for no device or notification access; refuse whatever a page asks.
  g_signal_connect(view, "permission-request", G_CALLBACK(+[](WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
                     webkit_permission_request_deny(request);
                     return TRUE;
                   }),
                   nullptr);
  if (options.enable_file_drop) g_signal_connect(view, "drag-data-received", G_CALLBACK(OnDragDataReceived), state.get());
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) { QuitLoop(nullptr); }), nullptr);
  // GLib calls these from the loop, not inside the signal handler, so QuitLoop may use GTK.
  guint sigint = g_unix_signal_add(SIGINT, QuitLoop, nullptr);
  guint sigterm = g_unix_signal_add(SIGTERM, QuitLoop, nullptr);

  auto [runtime, cancel] = WithCancel(Context::Background());
  if (options.on_serving) options.on_serving(state->origin);
  if (options.on_startup) options.on_startup(runtime);
  // Loaded after both hooks, so the page's first call finds the start-up work done. Address()
  // carries the token in its query, which the origin given to on_serving lacks.
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), state->server->Address().c_str());
  gtk_widget_show_all(window);
  gtk_main();

  g_source_remove(sigint);
  g_source_remove(sigterm);
  // Cancelled before the server stops, so work tied to the runtime context can give up early;
  // on_shutdown later receives this same, cancelled context.
  cancel();
  state->server->Stop();
  {
    std::lock_guard lock(mu_);
    server_.reset();
    state_.reset();
  }
  if (GTK_IS_WIDGET(window)) gtk_widget_destroy(window);
  while (gtk_events_pending()) gtk_main_iteration();
  if (options.on_shutdown) options.on_shutdown(runtime);
  return OkStatus();
}

// Always through the loop: a direct call from another thread before the loop runs would find no
// loop to quit and be lost.
void WindowShell::Close() { g_idle_add(QuitLoop, nullptr); }

// When nothing is running, done is called at once on the caller's thread; otherwise it is called
// later on the GTK thread.
void WindowShell::TakeSnapshot(std::function<void(Result<Snapshot>)> done) {
  std::shared_ptr<State> state;
  {
    std::lock_guard lock(mu_);
    state = state_;
  }
  if (!state) {
    done(Unexpected(errors::New("window shell: not running")));
    return;
  }
  // Travels as a raw pointer through both C callbacks. The completion callback puts it in a
  // unique_ptr, which frees it on the failure and the success path alike.
  struct Pending {
    std::shared_ptr<State> state;
    std::function<void(Result<Snapshot>)> done;
  };
  auto* pending = new Pending{state, std::move(done)};
  g_main_context_invoke(
      nullptr,
      +[](gpointer data) -> gboolean {
        auto* p = static_cast<Pending*>(data);
        webkit_web_view_get_snapshot(
            WEBKIT_WEB_VIEW(p->state->view), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
            +[](GObject* source, GAsyncResult* result, gpointer user) {
              std::unique_ptr<Pending> p(static_cast<Pending*>(user));
              GError* error = nullptr;
              cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
              if (!surface) {
                std::string message = error ? error->message : "unknown error";
                if (error) g_error_free(error);
                p->done(Unexpected(Errorf("window shell: snapshot: %s", message)));
                return;
              }
              // Finishes pending drawing before the pixels are read directly from memory.
              cairo_surface_flush(surface);
              Snapshot shot;
              shot.width = cairo_image_surface_get_width(surface);
              shot.height = cairo_image_surface_get_height(surface);
              const int stride = cairo_image_surface_get_stride(surface);
              const unsigned char* data = cairo_image_surface_get_data(surface);
              // Rows can be padded: at width 3 and stride 16, row 2 starts at byte 32 and its 12
              // pixel bytes are copied without the 4 behind them. Null data leaves pixels empty
              // while the size is still reported.
              for (int y = 0; data && y < shot.height; ++y) {
                const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
                shot.pixels.insert(shot.pixels.end(), row, row + shot.width);
              }
              cairo_surface_destroy(surface);
              p->done(std::move(shot));
            },
            p);
        return G_SOURCE_REMOVE;
      },
      pending);
}

void WindowShell::Emit(const Context&, std::string_view name, const JSON& payload) {
  std::shared_ptr<BridgeServer> server;
  {
    std::lock_guard lock(mu_);
    server = server_;
  }
  if (server) server->Emit(name, payload);
}

namespace {
// Captures state and spec by value for the GTK thread, then blocks the caller until the user has
// answered.
Result<std::vector<std::string>> Ask(std::shared_ptr<WindowShell::State> state, DialogSpec spec) {
  if (!state) return Unexpected(errors::New("window shell: not running"));
  return OnGtkThread<std::vector<std::string>>([state, spec] { return RunDialog(state->window, spec); });
}
// Turns a cancelled dialog's empty list into the empty text that Shell promises.
std::string First(const std::vector<std::string>& v) { return v.empty() ? std::string() : v.front(); }
}  // namespace

Result<std::string> WindowShell::OpenFileDialog(const Context&, const OpenDialogOptions& o) {
  std::shared_ptr<State> state;
  {
    std::lock_guard lock(mu_);
    state = state_;
  }
  POMEX_ASSIGN_OR_RETURN(auto paths, Ask(state, {GTK_FILE_CHOOSER_ACTION_OPEN, false, o.title, o.default_directory,
                                                 o.default_filename, o.filters}));
  return First(paths);
}

Result<std::vector<std::string>> WindowShell::OpenMultipleFilesDialog(const Context&, const OpenDialogOptions& o) {
  std::shared_ptr<State> state;
  {
    std::lock_guard lock(mu_);
    state = state_;
  }
  return Ask(state, {GTK_FILE_CHOOSER_ACTION_OPEN, true, o.title, o.default_directory, o.default_filename, o.filters});
}

Result<std::string> WindowShell::OpenDirectoryDialog(const Context&, std::string_view title) {
  std::shared_ptr<State> state;
  {
    std::lock_guard lock(mu_);
    state = state_;
  }
  POMEX_ASSIGN_OR_RETURN(auto paths, Ask(state, {GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, false, std::string(title), "", "", {}}));
  return First(paths);
}

Result<std::string> WindowShell::SaveFileDialog(const Context&, const SaveDialogOptions& o) {
  std::shared_ptr<State> state;
  {
    std::lock_guard lock(mu_);
    state = state_;
  }
  POMEX_ASSIGN_OR_RETURN(auto paths, Ask(state, {GTK_FILE_CHOOSER_ACTION_SAVE, false, o.title, o.default_directory,
                                                 o.default_filename, o.filters}));
  return First(paths);
}

namespace {
void RunMessageDialog(GtkWidget* parent, const MessageDialogOptions& o) {
  // The message goes through "%s" so that a percent sign in it is not read as a format.
  GtkWidget* dialog = gtk_message_dialog_new(parent ? GTK_WINDOW(parent) : nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO,
                                             GTK_BUTTONS_CLOSE, "%s", o.message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), o.title.c_str());
  gtk_dialog_run(GTK_DIALOG(dialog));
  // gtk_dialog_run leaves the dialog in place. After destroying it, pending events are worked off
  // so that it also disappears when no main loop follows.
  gtk_widget_destroy(dialog);
  while (gtk_events_pending()) gtk_main_iteration();
}
}  // namespace

// With a window up, the dialog is modal to it and runs on the GTK thread while the caller waits.
// Without one, it runs right here, so the caller must be on the thread that owns GTK.
Status WindowShell::ShowMessageDialog(const MessageDialogOptions& o) {
  std::shared_ptr<State> state;
  {
    std::lock_guard lock(mu_);
    state = state_;
  }
  if (state) {
    OnGtkThread<bool>([state, o] {
      RunMessageDialog(state->window, o);
      return true;
    });
    return OkStatus();
  }
  if (!gtk_init_check(nullptr, nullptr)) return Unexpected(errors::New("window shell: cannot open a display"));
  RunMessageDialog(nullptr, o);
  return OkStatus();
}

// A URL that IsOpenableURL refuses is dropped silently, and a failed launch is not reported
// either. The text is copied to the heap because the view may be gone when the callback runs.
void WindowShell::OpenURL(const Context&, std::string_view url) {
  if (!IsOpenableURL(url)) return;
  std::string copy(url);
  auto* heap = new std::string(std::move(copy));
  g_main_context_invoke(
      nullptr,
      +[](gpointer data) -> gboolean {
        auto* u = static_cast<std::string*>(data);
        g_app_info_launch_default_for_uri(u->c_str(), nullptr, nullptr);
        delete u;
        return G_SOURCE_REMOVE;
      },
      heap);
}

}  // namespace pomex::platform::window
