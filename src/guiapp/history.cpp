// The history of stored releases. The list and the overview are read straight from the shared
// repository, so they work while the core is unavailable, and never wait on a torrent client: the
// client reader follows what the clients hold and writes it there. Only a deletion goes through
// the core.
#include "guiapp/history_internal.h"

#include <algorithm>

#include "core/history.h"

#include "api/helpers.h"
#include "base/error.h"
#include "base/format.h"
#include "base/strings.h"
#include "db/upload_clients.h"
#include "guiapp/app.h"
#include "guiapp/bind_internal.h"
#include "guiapp/shown_text.h"
#include "guiapp/upload_client_answers_internal.h"

namespace pomex::guiapp::internal {

Status HistoryController::requireHistoryRepo() const {
  if (!rt_.repository()) return Unexpected(errors::New("history repository not initialized"));
  return OkStatus();
}

Result<std::vector<api::HistoryEntry>> HistoryController::listHistoryFromRepo(const Context& ctx) {
  POMEX_RETURN_IF_ERROR(requireHistoryRepo());
  if (ctx.Done()) return Unexpected(Errorf("gui: list history canceled: %w", ctx.Err()));
  return core::listHistoryEntries(ctx, *rt_.repository(), wrapGUIError);
}

Result<api::HistoryOverview> HistoryController::getHistoryOverviewFromRepo(const Context& ctx,
                                                                           const std::string& sourcePath) {
  POMEX_RETURN_IF_ERROR(requireHistoryRepo());
  if (ctx.Done()) return Unexpected(Errorf("gui: get history overview canceled: %w", ctx.Err()));
  std::string path(strings::TrimSpace(sourcePath));
  if (path.empty()) return Unexpected(ErrInvalidInput);
  return core::loadHistoryOverview(ctx, *rt_.repository(), path, wrapGUIError);
}

Result<std::vector<api::HistoryEntry>> HistoryController::ListHistory() {
  POMEX_RETURN_IF_ERROR(requireHistoryRepo());
  if (beforeRead_) beforeRead_("");
  auto [ctx, cancel] = WithTimeout(rt_.runtimeContext(), kReleaseWorkTimeout);
  Result<std::vector<api::HistoryEntry>> entries = listHistoryFromRepo(ctx);
  cancel();
  return entries;
}

Result<api::HistoryOverview> HistoryController::GetHistoryOverview(const std::string& sourcePath) {
  POMEX_RETURN_IF_ERROR(requireHistoryRepo());
  if (strings::TrimSpace(sourcePath).empty()) return Unexpected(errors::New("source path is required"));
  if (beforeRead_) beforeRead_(strings::TrimSpace(sourcePath));
  auto [ctx, cancel] = WithTimeout(rt_.runtimeContext(), kReleaseWorkTimeout);
  Result<api::HistoryOverview> overview = getHistoryOverviewFromRepo(ctx, sourcePath);
  if (overview) markStoredClients(ctx, *overview);
  cancel();
  return overview;
}

void HistoryController::markStoredClients(const Context& ctx, api::HistoryOverview& o) const {
  Result<std::vector<db::StoredClientAnswers>> kept =
      db::ListUploadClientAnswers(ctx, *rt_.repository(), std::string(strings::TrimSpace(o.SourcePath)));
  // Without them the overview says what is stored, with no word on how old.
  if (!kept) return;
  for (const db::StoredClientAnswers& k : *kept) {
    // What is said lands on the record it is about, found by its id, wherever it is shown.
    auto mark = [&](const std::function<void(api::UploadRecord&)>& f) {
      for (api::UploadRecord& u : o.UploadHistory)
        if (u.ID == k.RecordID) f(u);
      for (api::TrackerUploadStanding& s : o.UploadStandings)
        if (s.Standing.ID == k.RecordID) f(s.Standing);
    };
    // Its torrent can be handed to the clients again from its row, with the settings as they are now.
    const StoredHandOverOffer offer = storedHandOverOffer(k);
    mark([&](api::UploadRecord& u) {
      u.CanHandToClient = offer.can;
      u.HandOverMend = offer.mend;
    });
    if (!clientsRead_ || clientsRead_(k.RecordID)) continue;
    std::vector<std::string> clients;
    for (const api::ClientInjection& c : k.Clients)
      if (std::find(clients.begin(), clients.end(), c.Client) == clients.end()) clients.push_back(c.Client);
    const std::string words = clientsNotReadWords(clients);
    mark([&](api::UploadRecord& u) { u.ClientsNotRead = words; });
  }
}

Status HistoryController::DeleteHistoryRelease(const std::string& sourcePath) {
  if (!rt_.currentCore()) return Unexpected(errAppNotInitialized());
  std::string path(strings::TrimSpace(sourcePath));
  if (path.empty()) return Unexpected(errors::New("source path is required"));
  auto [ctx, cancel] = WithTimeout(rt_.runtimeContext(), kReleaseWorkTimeout);
  std::shared_ptr<api::Core> core = rt_.currentCore();
  if (!core) {
    cancel();
    return Unexpected(errAppNotInitialized());
  }
  Status deleted = core->DeleteHistoryRelease(ctx, path);
  cancel();
  if (!deleted) return Unexpected(Errorf("delete history release: %w", deleted.error()));
  return OkStatus();
}

namespace {
// An empty history is an empty list, never null.
void historyAsList(json::Value& r) {
  if (r.is_null()) r = json::Value::array();
}

// Each stored upload's reason in the words the live row and the Upload step say it, beside the
// text as stored.
void overviewWithShownReasons(json::Value& r) {
  if (!r.is_object() || !r.contains("UploadHistory") || !r["UploadHistory"].is_array()) return;
  for (json::Value& u : r["UploadHistory"]) {
    const json::Value* reason = u.is_object() && u.contains("Reason") ? &u["Reason"] : nullptr;
    u["ShownReason"] = reason && reason->is_string() ? storedReasonWords(reason->get<std::string>()) : "";
  }
}
}  // namespace

void HistoryController::bindMethods(MethodTable& t) {
  t.add("ListHistory", *this, &HistoryController::ListHistory, {false, &historyAsList});
  t.add("GetHistoryOverview", *this, &HistoryController::GetHistoryOverview, {true, &overviewWithShownReasons});
  t.add("DeleteHistoryRelease", *this, &HistoryController::DeleteHistoryRelease);
}

}  // namespace pomex::guiapp::internal
