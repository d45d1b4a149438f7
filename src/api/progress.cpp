/*
 * Gives the four progress records their JSON keys and carries a reporter for each kind through a
 * context. A caller stores its function in a context, and code that is handed that context emits
 * updates, which run the function on the spot. The two sides meet through one private key per
 * kind, so the functions here are the only way to store or reach a reporter. There is no queue and
 * no lock, so a reporter called by parallel work has to guard its own state.
 */
#include "api/progress.h"

#include "api/record_json.h"

namespace pomex::api {

// The record comes in by non-const reference, so a visitor can fill the fields as well as read
// them.
template <class V>
void JSONFields(MetadataProgressUpdate& s, V& v) {
  v("path", s.Path);
  v("phase", s.Phase);
  v("message", s.Message);
  v("status", s.Status);
  v("level", s.Level);
  v("timestamp", s.Timestamp);
  // Only a counted read carries these.
  v.OmitEmpty("completed", s.Completed);
  v.OmitEmpty("total", s.Total);
  v.OmitEmpty("bytesRead", s.BytesRead);
  v.OmitEmpty("bytesTotal", s.BytesTotal);
}
POMEX_API_RECORD_JSON(MetadataProgressUpdate)

template <class V>
void JSONFields(DupeProgressUpdate& s, V& v) {
  v("sourcePath", s.SourcePath);
  v("tracker", s.Tracker);
  v("status", s.Status);
  v("message", s.Message);
  v("completed", s.Completed);
  v("total", s.Total);
  v("result", s.Result);
}
POMEX_API_RECORD_JSON(DupeProgressUpdate)

template <class V>
void JSONFields(UploadProgressUpdate& s, V& v) {
  v("sourcePath", s.SourcePath);
  v("tracker", s.Tracker);
  v("task", s.Task);
  v("status", s.Status);
  v("message", s.Message);
  v("completedPieces", s.CompletedPieces);
  v("totalPieces", s.TotalPieces);
  v("percent", s.Percent);
  v("hashRateMiB", s.HashRateMiB);
  v("timestamp", s.Timestamp);
  // From here on the fields belong to particular updates and are left out when empty. Torrent has
  // no entry because its download URL may carry a passkey; a listener that needs it must take it
  // from the update in process.
  v.OmitEmpty("clients", s.Clients);
  v.OmitEmpty("warning", s.Warning);
  v.OmitEmpty("sentUnanswered", s.SentUnanswered);
  v.OmitEmpty("bannedGroup", s.BannedGroup);
  v.OmitEmpty("turnedAway", s.TurnedAway);
  v.OmitEmpty("description", s.Description);
  v.OmitEmpty("descriptionEdited", s.DescriptionEdited);
}
POMEX_API_RECORD_JSON(UploadProgressUpdate)

template <class V>
void JSONFields(DVDMenuProgressUpdate& s, V& v) {
  v("phase", s.Phase);
  v("message", s.Message);
  v("discoveredMenus", s.DiscoveredMenus);
  v("visitedStates", s.VisitedStates);
  v("visitedButtons", s.VisitedButtons);
  v("capturedCount", s.CapturedCount);
  v("warningCount", s.WarningCount);
}
POMEX_API_RECORD_JSON(DVDMenuProgressUpdate)

namespace {
// Keys only this file can name, one per kind, so the reporters never mix.
const ContextKey<MetadataProgressReporter> kMetadataProgressKey;
const ContextKey<DupeProgressReporter> kDupeProgressKey;
const ContextKey<UploadProgressReporter> kUploadProgressKey;
const ContextKey<DVDMenuProgressReporter> kDVDMenuProgressKey;

template <class F>
Context WithReporter(const Context& ctx, const ContextKey<F>& key, F reporter) {
  // An empty function is not stored, so a reporter that ctx already carries stays in force:
  // passing none does not silence it.
  if (!reporter) return ctx;
  return WithValue(ctx, key, std::move(reporter));
}

// The reporter runs inside the emitter's call, so a slow one holds up the work and an exception it
// throws passes through to the emitter.
template <class F, class U>
void Emit(const Context& ctx, const ContextKey<F>& key, const U& update) {
  const F* reporter = ctx.Value(key);
  // Calling an empty std::function throws std::bad_function_call, hence the second test besides
  // the one for a missing key.
  if (reporter == nullptr || !*reporter) return;
  (*reporter)(update);
}
}  // namespace

Context WithMetadataProgressReporter(const Context& ctx, MetadataProgressReporter reporter) {
  return WithReporter(ctx, kMetadataProgressKey, std::move(reporter));
}
Context WithDupeProgressReporter(const Context& ctx, DupeProgressReporter reporter) {
  return WithReporter(ctx, kDupeProgressKey, std::move(reporter));
}
Context WithUploadProgressReporter(const Context& ctx, UploadProgressReporter reporter) {
  return WithReporter(ctx, kUploadProgressKey, std::move(reporter));
}
Context WithDVDMenuProgressReporter(const Context& ctx, DVDMenuProgressReporter reporter) {
  return WithReporter(ctx, kDVDMenuProgressKey, std::move(reporter));
}

void EmitMetadataProgress(const Context& ctx, const MetadataProgressUpdate& update) {
  Emit(ctx, kMetadataProgressKey, update);
}
void EmitDupeProgress(const Context& ctx, const DupeProgressUpdate& update) {
  Emit(ctx, kDupeProgressKey, update);
}
void EmitUploadProgress(const Context& ctx, const UploadProgressUpdate& update) {
  Emit(ctx, kUploadProgressKey, update);
}
// Works just as the Emit functions do, despite its different name.
void ReportDVDMenuProgress(const Context& ctx, const DVDMenuProgressUpdate& update) {
  Emit(ctx, kDVDMenuProgressKey, update);
}

}  // namespace pomex::api
