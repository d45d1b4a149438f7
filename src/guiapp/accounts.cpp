// The tracker-account methods: each builds a fresh tracker-authentication service from the live
// settings and logger, so a settings save takes effect on the next call. None needs the core.
#include "guiapp/accounts_internal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>

#include "base/files.h"
#include "base/format.h"
#include "base/strings.h"
#include "guiapp/app.h"
#include "guiapp/bind_internal.h"
#include "guiapp/media_internal.h"
#include "guiapp/settings_internal.h"
#include "guishared/wiring.h"
#include "trackers/trackerauth/service.h"

namespace pomex::guiapp::internal {

namespace {

constexpr std::string_view kCookieDialogTitle = "Import tracker cookies";

// The callers below that use the result in a single expression rely on the temporary shared_ptr
// living until the end of that expression, which keeps the service alive for the whole call.
std::shared_ptr<trackerauth::Service> newTrackerAuthService(const AppRuntime& app) {
  return guishared::NewTrackerAuthService(app.currentConfig(), app.currentLogger());
}

// Closes the descriptor on every way out.
class fdGuard {
 public:
  // Takes ownership of fd. The result of a failed open (-1) may be passed in as it is, and the
  // destructor then closes nothing.
  explicit fdGuard(int fd) : fd_(fd) {}
  ~fdGuard() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same number twice, and by the second close that number could belong to
  // a file opened elsewhere in the process.
  fdGuard(const fdGuard&) = delete;
  fdGuard& operator=(const fdGuard&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Reads the chosen file through a reader callback and hands its text to the service. Failures to
// open or read get the "gui: read tracker cookie file" prefix here; failures of the import itself
// go through wrapGUIResult instead.
Result<api::TrackerAuthStatus> importTrackerAuthCookieFile(const Context& ctx, trackerauth::Service& svc,
                                                           const std::string& trackerID, const std::string& path) {
  fdGuard fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    // errno has to be taken here, before another library call can overwrite it.
    return Unexpected(Errorf("gui: read tracker cookie file: %w", files::MakePathError("open", path, errno)));
  }
  // The lambda holds fd and path by reference, so it must not outlive this function. It may return
  // fewer bytes than n, and 0 means the end of the file.
  trackerauth::Reader reader = [&](char* buf, size_t n) -> Result<size_t> {
    for (;;) {
      ssize_t got = ::read(fd.get(), buf, n);
      if (got >= 0) return static_cast<size_t>(got);
      // A read interrupted by a signal before it got any data is repeated; any other error ends
      // the import.
      if (errno != EINTR) return Unexpected(files::MakePathError("read", path, errno));
    }
  };
  Result<std::string> content = trackerauth::ReadCookieImportContent(reader);
  if (!content) return Unexpected(Errorf("gui: read tracker cookie file: %w", content.error()));
  // The service tells a JSON export from a Netscape file by the name; the folders stay here.
  const std::string baseName = std::filesystem::path(path).filename().string();
  return media::wrapGUIResult(svc.ImportCookies(ctx, trackerID, baseName, std::move(*content)));
}

}  // namespace

Result<std::vector<api::TrackerAuthCapability>> AccountsController::ListTrackerAuthCapabilities() {
  return media::wrapGUIResult(newTrackerAuthService(rt_)->Capabilities(Context::Background()));
}

Result<api::TrackerAuthStatus> AccountsController::GetTrackerAuthStatus(const std::string& trackerID) {
  return media::wrapGUIResult(newTrackerAuthService(rt_)->Status(Context::Background(), trackerID));
}

// Imports cookies from a file picked in a dialog, which needs a ready runtime context and a
// window. Closing the dialog without a choice is no error: the tracker's present status is
// returned, so the caller gets a status either way.
Result<api::TrackerAuthStatus> AccountsController::ImportTrackerAuthCookies(const std::string& trackerID) {
  Result<Context> ctx = rt_.readyRuntimeContext();
  if (!ctx) return Unexpected(ctx.error());
  std::shared_ptr<platform::Shell> shell = rt_.shell();
  // Without a window there is nothing to show the dialog in: the runtime is not ready either.
  if (!shell) return Unexpected(errors::New("app context not ready"));

  platform::OpenDialogOptions options;
  options.title = std::string(kCookieDialogTitle);
  // With "All files" a name with any extension can be chosen, so the code after the dialog cannot
  // count on .txt or .json.
  options.filters = {{"Cookie files (*.txt;*.json)", "*.txt;*.json"}, {"All files", "*.*"}};
  Result<std::string> chosen = shell->OpenFileDialog(*ctx, options);
  if (!chosen) {
    if (isDialogCancelledErr(chosen.error())) return GetTrackerAuthStatus(trackerID);
    return Unexpected(Errorf("gui: open tracker cookie dialog: %w", chosen.error()));
  }
  // Trimming serves only this test. The path goes on unchanged, since spaces at its ends can be
  // part of a file name.
  if (strings::TrimSpace(*chosen).empty()) return GetTrackerAuthStatus(trackerID);
  // Built after the dialog closes, so settings saved while it was open are already used.
  std::shared_ptr<trackerauth::Service> svc = newTrackerAuthService(rt_);
  return importTrackerAuthCookieFile(*ctx, *svc, trackerID, *chosen);
}

// Takes the cookie text directly, with no dialog and no file to read. The name still matters,
// because the service tells the format by it.
Result<api::TrackerAuthStatus> AccountsController::ImportTrackerAuthCookieContent(const std::string& trackerID,
                                                                                  const std::string& fileName,
                                                                                  const std::string& content) {
  return media::wrapGUIResult(
      newTrackerAuthService(rt_)->ImportCookies(rt_.runtimeContext(), trackerID, fileName, content));
}

Result<api::TrackerAuthStatus> AccountsController::TestTrackerAuth(const std::string& trackerID) {
  return media::wrapGUIResult(newTrackerAuthService(rt_)->Validate(rt_.runtimeContext(), trackerID));
}

Result<api::TrackerAuthStatus> AccountsController::LoginTrackerAuth(const std::string& trackerID,
                                                                    const api::TrackerAuthLoginRequest& request) {
  return media::wrapGUIResult(newTrackerAuthService(rt_)->Login(rt_.runtimeContext(), trackerID, request));
}

// Takes the challenge's ID instead of a tracker's. The service that handled the login is not kept
// by this controller, so the ID is what ties the code to that login here.
Result<api::TrackerAuthStatus> AccountsController::SubmitTrackerAuth2FA(const std::string& challengeID,
                                                                        const std::string& code) {
  return media::wrapGUIResult(newTrackerAuthService(rt_)->Submit2FA(rt_.runtimeContext(), challengeID, code));
}

Result<api::TrackerAuthStatus> AccountsController::DeleteTrackerAuth(const std::string& trackerID) {
  return media::wrapGUIResult(newTrackerAuthService(rt_)->Delete(rt_.runtimeContext(), trackerID));
}

// The registered names are plain strings, so renaming a method in C++ does not change the name it
// is registered under.
void AccountsController::bindMethods(MethodTable& t) {
  // Every account answer carries a status, an empty one beside an error.
  t.add("ListTrackerAuthCapabilities", *this, &AccountsController::ListTrackerAuthCapabilities, bind::kZeroOnError);
  t.add("GetTrackerAuthStatus", *this, &AccountsController::GetTrackerAuthStatus, bind::kZeroOnError);
  t.add("ImportTrackerAuthCookies", *this, &AccountsController::ImportTrackerAuthCookies, bind::kZeroOnError);
  t.add("ImportTrackerAuthCookieContent", *this, &AccountsController::ImportTrackerAuthCookieContent,
        bind::kZeroOnError);
  t.add("TestTrackerAuth", *this, &AccountsController::TestTrackerAuth, bind::kZeroOnError);
  t.add("LoginTrackerAuth", *this, &AccountsController::LoginTrackerAuth, bind::kZeroOnError);
  t.add("SubmitTrackerAuth2FA", *this, &AccountsController::SubmitTrackerAuth2FA, bind::kZeroOnError);
  t.add("DeleteTrackerAuth", *this, &AccountsController::DeleteTrackerAuth, bind::kZeroOnError);
}

}  // namespace pomex::guiapp::internal
