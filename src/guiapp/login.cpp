// The local login material beside the database: its status for the front end, and its creation.
#include "guiapp/login_internal.h"

#include <sys/stat.h>

#include <cerrno>
#include <nlohmann/json.hpp>

#include "authmaterial/authmaterial.h"
#include "base/files.h"
#include "base/format.h"
#include "base/strings.h"
#include "guiapp/app.h"
#include "guiapp/bind_internal.h"
#include "redaction/redaction.h"

namespace pomex::guiapp {

namespace {

constexpr std::string_view kMsgNoDBPath = "Database path is not configured.";
// Set as soon as a database path is known, before the disk is looked at, so it stays the answer
// unless a later step finds a file.
constexpr std::string_view kMsgNoFile =
    "No web-auth.json exists yet; create a local login to enable secret encryption.";
// Covers a file that exists but yields no material, such as a record with a password hash and no
// user name.
constexpr std::string_view kMsgUnusable = "web-auth.json exists but is not usable for secret encryption.";
constexpr std::string_view kMsgEnabled = "Secret encryption is enabled for this installation.";

// Returned without wrapGUIError, so the front end sees it without the "gui: " prefix that the user
// name error below gets.
const Error kErrDBPathNotConfigured = errors::New("database path is not configured");
// Material without a user name seals nothing: the settings would then be stored in the clear.
const Error kErrUsernameRequired = errors::New("web auth: user name is required");

}  // namespace

// The keys come out in the order they are set here, and login_test.cpp compares both their names
// and that order.
json::Value internal::WebAuthStatus::ToJSON() const {
  json::Value v = json::Value::object();
  v["path"] = Path;
  v["exists"] = Exists;
  v["usable"] = Usable;
  v["canCreate"] = CanCreate;
  v["username"] = Username;
  v["allowUnencryptedExport"] = AllowUnencryptedExport;
  v["browseRoot"] = BrowseRoot;
  v["allowUnrestrictedBrowse"] = AllowUnrestrictedBrowse;
  v["encryptionEnabled"] = EncryptionEnabled;
  v["message"] = Message;
  return v;
}

}  // namespace pomex::guiapp

namespace pomex::guiapp::internal {

// Begins with the answer for a missing file and corrects it as stat, the material and the record
// each tell more. A missing or unusable login is a normal status; an error means the state could
// not be determined.
Result<WebAuthStatus> LoginController::GetWebAuthStatus() {
  const std::string dbPath(strings::TrimSpace(rt_.currentConfig().MainSettings.DBPath));
  WebAuthStatus status;
  if (dbPath.empty()) {
    status.Message = std::string(kMsgNoDBPath);
    return status;
  }
  status.Path = authmaterial::AuthFilePath(dbPath);
  status.CanCreate = true;
  status.Message = std::string(kMsgNoFile);

  struct stat st {};
  // Just ENOENT counts as "no file yet". Anything else, such as ENOTDIR when the database path
  // lies below a regular file, is an error, since creation must not be offered on a guess.
  if (::stat(status.Path.c_str(), &st) != 0) {
    if (errno != ENOENT) {
      return Unexpected(
          Errorf("web auth status: stat auth file: %w", files::MakePathError("stat", status.Path, errno)));
    }
  } else {
    status.Exists = true;
    status.CanCreate = false;
  }

  Result<authmaterial::Material> material = authmaterial::LoadFromDBPath(dbPath);
  if (!material) {
    // ErrMaterialUnavailable covers both an absent file and one without usable material; stat's
    // result tells the two apart. Other failures, such as text that does not parse, go back as
    // errors.
    if (!errors::Is(material.error(), authmaterial::ErrMaterialUnavailable)) {
      return Unexpected(Errorf("web auth status: %w", material.error()));
    }
    if (status.Exists) status.Message = std::string(kMsgUnusable);
    return status;
  }
  // Set again whatever stat found, because the file may have been written between the two calls.
  status.Exists = true;
  status.Usable = true;
  status.CanCreate = false;
  status.Username = std::string(strings::TrimSpace(material->Username));
  status.AllowUnencryptedExport = material->AllowUnencryptedExport;
  // The browse policy lives in the record, not in the material, hence the second load. If it
  // fails, the status still says usable, with an empty browse root, unrestricted browsing off and
  // creation refused.
  Result<authmaterial::Record> record = authmaterial::LoadRecordFromDBPath(dbPath);
  if (record) {
    status.BrowseRoot = record->BrowseRoot;
    status.AllowUnrestrictedBrowse = record->AllowUnrestrictedBrowse;
    // Material the program generated for itself stands until the user creates a login, which
    // replaces it once.
    status.CanCreate = record->Pending && record->Pending->Stage == authmaterial::kGeneratedStage;
  } else if (std::shared_ptr<logging::Logger> logger = rt_.currentLogger()) {
    logger->Debugf("gui: web auth browse policy record unavailable db_path=%s error=%s",
                   redaction::RedactValue(dbPath), redaction::RedactValue(record.error().Message()));
  }
  status.EncryptionEnabled = true;
  status.Message = std::string(kMsgEnabled);
  return status;
}

// Checks the path, then the user name, and leaves the password rules and the refusal of an
// existing login to BootstrapAuthFile. The user name is passed on untrimmed.
Result<WebAuthStatus> LoginController::CreateWebAuth(const std::string& username, const std::string& password) {
  const std::string dbPath(strings::TrimSpace(rt_.currentConfig().MainSettings.DBPath));
  if (dbPath.empty()) return Unexpected(kErrDBPathNotConfigured);
  if (strings::TrimSpace(username).empty()) return Unexpected(wrapGUIError(kErrUsernameRequired));
  if (Status created = authmaterial::BootstrapAuthFile(dbPath, username, password); !created) {
    return Unexpected(wrapGUIError(created.error()));
  }
  // Reads the status back from disk, so the answer describes what was stored. An error here can
  // therefore follow a creation that succeeded.
  return GetWebAuthStatus();
}

void LoginController::bindMethods(MethodTable& t) {
  // An empty status travels beside every error.
  t.add("GetWebAuthStatus", *this, &LoginController::GetWebAuthStatus, bind::kZeroOnError);
  t.add("CreateWebAuth", *this, &LoginController::CreateWebAuth, bind::kZeroOnError);
}

}  // namespace pomex::guiapp::internal
