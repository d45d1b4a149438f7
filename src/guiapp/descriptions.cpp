// Duplicate checks inside the call, preparation previews, tracker dry runs on a core of their own,
// the description builder and the Blu-ray playlist choice.
#include "guiapp/descriptions_internal.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "api/helpers.h"
#include "api/progress.h"
#include "base/format.h"
#include "base/strings.h"
#include "guiapp/app.h"
#include "guiapp/bind_internal.h"
#include "guiapp/media_internal.h"
#include "guiapp/progress_throttle.h"
#include "guiapp/release_steps_internal.h"
#include "guiapp/run_cores_internal.h"
#include "guiapp/shown_text.h"
#include "guishared/runtime.h"
#include "redaction/redaction.h"
#include "services/bdinfo/progress.h"

namespace pomex::guiapp::internal {

namespace {

// Event names the front end listens for. A change here has to be made there too.
constexpr std::string_view kBDInfoProgressEvent = "bdinfo:progress";
constexpr std::string_view kUploadProgressEvent = "upload:progress";
// Reading what an upload sent reads the database only.
constexpr std::chrono::seconds kSentDescriptionsReadTimeout{20};

// The copy shares nothing with the caller's maps. A tracker without answers keeps its empty entry.
std::map<std::string, std::map<std::string, std::string>> cloneQuestionnaireAnswers(
    const std::map<std::string, std::map<std::string, std::string>>& answers) {
  std::map<std::string, std::map<std::string, std::string>> out;
  for (const auto& [tracker, fields] : answers) out[tracker] = fields;
  return out;
}

// The label in front of a progress line ("STREAM" of "STREAM: 3/12"), so that successive lines
// of one counter coalesce while other lines keep their place.
std::string bdinfoLineKind(std::string_view line) {
  // Cut at the first colon, so "A: B: 1" gives "A". A line without a colon is its own kind, and
  // two such lines coalesce only when equal after trimming.
  std::string_view t = strings::TrimSpace(line);
  size_t colon = t.find(':');
  return std::string(colon == std::string_view::npos ? t : t.substr(0, colon));
}

// Updates that agree in these three fields coalesce, whatever else differs. The control character
// between them keeps "ab" + "c" apart from "a" + "bc".
std::string uploadProgressKind(const api::UploadProgressUpdate& u) {
  return Sprintf("%s\x1f%s\x1f%s", u.Tracker, u.Task, u.Status);
}

// The Blu-ray line forwarder: blank lines dropped, the others sent as they came.
Context withBDInfoForwarder(const Context& ctx, const std::string& path,
                            const std::shared_ptr<ProgressThrottle>& throttle) {
  // The reporter lives in the context and may be called after the throttle is gone. Holding it
  // weakly turns a late line into a no-op and avoids extending the throttle's life.
  std::weak_ptr<ProgressThrottle> weak = throttle;
  return services::bdinfo::WithProgressReporter(ctx, [weak, path](const std::string& line) {
    if (strings::TrimSpace(line).empty()) return;
    std::shared_ptr<ProgressThrottle> t = weak.lock();
    if (!t) return;
    json::Value payload = json::Value::object();
    payload["path"] = path;
    payload["line"] = line;
    t->Offer(kBDInfoProgressEvent, bdinfoLineKind(line), std::move(payload));
  });
}

Context withUploadForwarder(const Context& ctx, const std::shared_ptr<ProgressThrottle>& throttle) {
  // Weak for the same reason as in the Blu-ray forwarder: an update that arrives late is dropped.
  std::weak_ptr<ProgressThrottle> weak = throttle;
  return api::WithUploadProgressReporter(ctx, [weak](const api::UploadProgressUpdate& update) {
    if (std::shared_ptr<ProgressThrottle> t = weak.lock())
      t->Offer(kUploadProgressEvent, uploadProgressKind(update), update.ToJSON());
  });
}

// What a build was made from, as one text: the same inputs read back the same cards.
std::string buildInputs(const api::ExternalIDOverrides& overrides, const api::ReleaseNameOverrides& nameOverrides,
                        const std::vector<std::string>& trackers, const std::vector<std::string>& ignoreDupesFor) {
  // Brought to upper case and sorted, so {"blu", "ant"} and {"ANT", "BLU"} count as the same
  // choice and a kept build is found again.
  std::vector<std::string> ignored;
  for (const std::string& t : normalizeTrackerList(ignoreDupesFor)) ignored.push_back(strings::ToUpper(t));
  std::sort(ignored.begin(), ignored.end());
  // A JSON array keeps the four parts in fixed places, so a name moving from one list to the other
  // changes the text.
  json::Value all = json::Value::array({overrides.ToJSON(), nameOverrides.ToJSON(), trackerSetOf(trackers), ignored});
  return all.dump();
}

}  // namespace

// Runs the check on the current core and answers when it is done. A missing core is reported ahead
// of an empty path, as in the other methods here that make both checks.
Result<api::DupeCheckSummary> DescriptionsController::CheckDupes(const std::string& path,
                                                                 const api::ExternalIDOverrides& overrides,
                                                                 const api::ReleaseNameOverrides& nameOverrides,
                                                                 const std::vector<std::string>& trackers) {
  if (!rt_.currentCore()) return Unexpected(errAppNotInitialized());
  std::string sourcePath = media::trimmed(path);
  if (sourcePath.empty()) return Unexpected(media::errPathRequired());
  // The lambda borrows the arguments by reference, which holds because its result is what this
  // method returns.
  return media::onCurrentCore(rt_, [&](const Context& ctx, api::Core& core) {
    api::Request req =
        media::mediaRequest(sourcePath, buildBaseUploadOptions(rt_.currentConfig()), overrides, nameOverrides);
    req.Trackers = trackers;
    return media::wrapGUIResult(core.CheckDupes(ctx, std::move(req)));
  });
}

// Sets up its own time limit and core instead of going through onCurrentCore, because the Blu-ray
// progress lines need a throttle that lives exactly as long as the call.
Result<api::PreparationPreview> DescriptionsController::FetchPreparation(
    const std::string& path, const api::ExternalIDOverrides& overrides, const api::ReleaseNameOverrides& nameOverrides,
    const std::vector<std::string>& trackers, const std::vector<std::string>& ignoreDupesFor) {
  if (!rt_.currentCore()) return Unexpected(errAppNotInitialized());
  std::string sourcePath = media::trimmed(path);
  if (sourcePath.empty()) return Unexpected(media::errPathRequired());
  auto [timed, cancel] = WithTimeout(rt_.runtimeContext(), kReleaseWorkTimeout);
  // The sender keeps its own copy of the timed context, and the events go out under it.
  auto throttle =
      std::make_shared<ProgressThrottle>([this, timed = timed](std::string_view name, const json::Value& payload) {
        media::mediaEmit(rt_, timed, name, payload);
      });
  // Close comes before cancel, so that whatever the throttle still sends goes out under a live
  // context. The guard covers the early return below as well.
  media::OnExit release([&cancel, &throttle] {
    throttle->Close();
    cancel();
  });
  // Fetched again, since a settings swap may have removed the core after the first check. The
  // shared pointer keeps this one alive until the preview is done, even if it is replaced
  // meanwhile.
  std::shared_ptr<api::Core> core = rt_.currentCore();
  if (!core) return Unexpected(errAppNotInitialized());
  api::Request req =
      media::mediaRequest(sourcePath, buildBaseUploadOptions(rt_.currentConfig()), overrides, nameOverrides);
  req.Trackers = trackers;
  req.IgnoreDupesFor = normalizeTrackerList(ignoreDupesFor);
  Context ctx = withBDInfoForwarder(timed, sourcePath, throttle);
  return media::wrapGUIResult(core->FetchPreparationPreview(ctx, std::move(req)));
}

// A fixed value to compare against with errors::Is: it tells the user's own cancel from a failure,
// and its text is what the user reads.
const Error ErrDryRunCanceled = errors::New("Dry run canceled: nothing was sent to the trackers.");

// Performs the dry run on a core built for this one call and closed again afterwards. The work
// sits in an inner lambda so that its guards have finished before the outcome is logged and
// worded.
Result<api::TrackerDryRunPreview> DescriptionsController::FetchTrackerDryRun(
    const std::string& path, const api::ExternalIDOverrides& overrides, const api::ReleaseNameOverrides& nameOverrides,
    const std::vector<std::string>& trackers, const std::vector<std::string>& ignoreDupesFor,
    const std::map<std::string, std::map<std::string, std::string>>& questionnaireAnswers,
    const std::vector<api::DescriptionBuilderGroup>& descriptionGroups, bool debug, bool noSeed,
    const std::string& runLogLevel) {
  // Every way out that fails is logged once, after the run core is closed.
  auto run = [&]() -> Result<api::TrackerDryRunPreview> {
    // Config and core are taken together in one snapshot. A settings swap during the run therefore
    // cannot mix the old config with the new core.
    POMEX_ASSIGN_OR_RETURN(appRuntimeSnapshot snap, rt_.requireRuntime());
    std::string sourcePath = media::trimmed(path);
    if (sourcePath.empty()) return Unexpected(media::errPathRequired());

    auto [timed, cancel] = WithTimeout(rt_.runtimeContext(), kReleaseWorkTimeout);
    // Files the cancel function under the trimmed path, the same key CancelTrackerDryRun looks up.
    std::shared_ptr<void> held = dryRuns_.hold(sourcePath, cancel);
    // The entry is dropped first, so a cancel that arrives now does not count a run that is
    // already over.
    media::OnExit release([&cancel, &held] {
      held.reset();
      cancel();
    });
    // Catches a context that ended before any work began, and spares building a core. The error
    // wraps the context's own, so it is logged as blocked and not taken for the user's cancel.
    if (timed.Done()) return Unexpected(Errorf("gui: tracker dry-run preview canceled: %w", timed.Err()));

    POMEX_ASSIGN_OR_RETURN(runOptions opts, rt_.buildRunOptions(debug, noSeed, runLogLevel));
    if (std::shared_ptr<logging::Logger> l = rt_.currentLogger())
      l->Debugf("gui: tracker dry-run request path=%s debug=%t no_seed=%t run_log_level=%s", sourcePath, opts.Debug,
                opts.NoSeed, opts.RunLogLevel);

    POMEX_ASSIGN_OR_RETURN(RunCore runCore, rt_.buildRunCoreFromSnapshot(opts, snap));
    // Guards run in reverse order of declaration: the throttle closes first, then the core and its
    // logger, then the hold is dropped and the context canceled. The core goes before the logger,
    // as it may still write while closing.
    media::OnExit closeRun([&runCore] {
      if (runCore.core) (void)runCore.core->Close();
      if (runCore.logger) (void)runCore.logger->Close();
    });
    // Checked after the guard is set, so a logger that came without a core is still closed.
    if (!runCore.core) return Unexpected(errors::New("run core unavailable"));

    api::UploadOptions options = buildRunUploadOptions(snap.cfg, opts);
    // Set last, so that no run option can turn this into a real upload.
    options.DryRun = true;
    api::Request req = media::mediaRequest(sourcePath, options, overrides, nameOverrides);
    req.Trackers = trackers;
    req.IgnoreDupesFor = normalizeTrackerList(ignoreDupesFor);
    // An empty list leaves the request's field untouched, and the core builds its preview without
    // groups from the caller.
    if (!descriptionGroups.empty()) req.DescriptionGroups = api::CloneDescriptionBuilderGroups(descriptionGroups);
    req.TrackerQuestionnaireAnswers = cloneQuestionnaireAnswers(questionnaireAnswers);

    // Has to come before the preview: it passes on what the snapshot's core has prepared for this
    // request to the run core. If it fails, the dry run ends here.
    if (Status seeded = guishared::SeedRunCorePreparedMeta(timed, snap.core.get(), runCore.core.get(), req); !seeded)
      return Unexpected(wrapGUIError(seeded.error()));

    auto throttle =
        std::make_shared<ProgressThrottle>([this, timed = timed](std::string_view name, const json::Value& payload) {
          media::mediaEmit(rt_, timed, name, payload);
        });
    // Declared last and therefore run first, while the timed context is still live and the run
    // core still open.
    media::OnExit flush([&throttle] { throttle->Close(); });
    // Both reporters feed the same throttle. Their event names keep upload updates and Blu-ray
    // lines apart.
    Context ctx = withBDInfoForwarder(withUploadForwarder(timed, throttle), sourcePath, throttle);
    Result<api::TrackerDryRunPreview> out = runCore.core->FetchTrackerDryRunPreview(ctx, std::move(req));
    // The user's Cancel (not the program's stop, nor the time limit) ended the run: that is its
    // outcome, whatever step it stopped.
    if (!out && timed.Done() && errors::Is(timed.Err(), ErrCanceled) && !rt_.runtimeContext().Done()) {
      if (std::shared_ptr<logging::Logger> l = rt_.currentLogger())
        l->Infof("gui: tracker dry-run canceled path=%s", sourcePath);
      // Replaces the core's error. A preview that was finished when the cancel came is not lost:
      // this branch needs a failed result. A run stopped by the time limit does not get here
      // either, because its context error is not ErrCanceled.
      return Unexpected(ErrDryRunCanceled);
    }
    return media::wrapGUIResult(std::move(out));
  };
  // All guards have run when this returns, so the warning below goes to the program's logger, not
  // to the run's closed one.
  Result<api::TrackerDryRunPreview> result = run();
  // The user's cancel was already logged as information inside the run and is no warning.
  if (!result && !errors::Is(result.error(), ErrDryRunCanceled)) {
    if (std::shared_ptr<logging::Logger> l = rt_.currentLogger())
      l->Warnf("gui: tracker dry-run blocked err=%s", redaction::RedactValue(result.error().Message()));
  }
  // The panel shows the failure as the step's note does: a record lost to a restart names its mend.
  if (!result) return Unexpected(withShownMend(result.error()));
  return result;
}

// Asks the runs to stop and returns without waiting for them: the pending FetchTrackerDryRun call
// reports the outcome. Finding no run for the path is not an error.
Status DescriptionsController::CancelTrackerDryRun(const std::string& path) {
  std::string sourcePath = media::trimmed(path);
  if (sourcePath.empty()) return Unexpected(media::errPathRequired());
  // Stops all runs held under this path, since more than one may be in progress.
  if (size_t stopped = dryRuns_.cancelAll(sourcePath); stopped > 0) {
    if (std::shared_ptr<logging::Logger> l = rt_.currentLogger())
      l->Infof("gui: tracker dry-run cancel requested path=%s runs=%d", sourcePath, int64_t(stopped));
  }
  return OkStatus();
}

// Builds the cards on the core and keeps the result together with its inputs, so that
// ReadDescriptionBuilder can show it again without building.
Result<api::DescriptionBuilderPreview> DescriptionsController::FetchDescriptionBuilder(
    const std::string& path, const api::ExternalIDOverrides& overrides, const api::ReleaseNameOverrides& nameOverrides,
    const std::vector<std::string>& trackers, const std::vector<std::string>& ignoreDupesFor) {
  if (!rt_.currentCore()) return Unexpected(errAppNotInitialized());
  if (strings::TrimSpace(path).empty()) return Unexpected(media::errPathRequired());
  return media::onCurrentCore(rt_, [&](const Context& ctx, api::Core& core) {
    api::Request req = media::mediaRequest(path, buildBaseUploadOptions(rt_.currentConfig()), overrides, nameOverrides);
    req.Trackers = trackers;
    req.IgnoreDupesFor = normalizeTrackerList(ignoreDupesFor);
    auto built = media::wrapGUIResult(core.FetchDescriptionBuilderPreview(ctx, std::move(req)));
    // Taken after the core has finished, so a long build does not block readers of other paths. A
    // failed build also removes the earlier one, and the next read does not show cards that could
    // not be made again.
    std::lock_guard lock(builtMu_);
    std::string key(strings::TrimSpace(path));
    if (built)
      built_[key] = keptBuild{buildInputs(overrides, nameOverrides, trackers, ignoreDupesFor), *built};
    else
      built_.erase(key);
    return built;
  });
}

// Never builds. It answers with what an upload sent, with the kept build, with both merged, or
// with an empty preview that carries just the path.
Result<api::DescriptionBuilderPreview> DescriptionsController::ReadDescriptionBuilder(
    const std::string& path, const api::ExternalIDOverrides& overrides, const api::ReleaseNameOverrides& nameOverrides,
    const std::vector<std::string>& trackers, const std::vector<std::string>& ignoreDupesFor) {
  if (!rt_.currentCore()) return Unexpected(errAppNotInitialized());
  std::string key(strings::TrimSpace(path));
  if (key.empty()) return Unexpected(media::errPathRequired());
  // The descriptions an upload sent are the step's result while its row stands: what went out.
  std::optional<api::DescriptionBuilderPreview> sent = sentDescriptions(key, trackers);
  // Locked after the sent descriptions were fetched, because that step reads the database and
  // renders text.
  std::lock_guard lock(builtMu_);
  auto it = built_.find(key);
  // A build made from other inputs counts as absent but is not erased: asking with its inputs
  // again brings it back.
  if (it == built_.end() || it->second.inputs != buildInputs(overrides, nameOverrides, trackers, ignoreDupesFor)) {
    if (sent) return *sent;
    api::DescriptionBuilderPreview none;
    none.SourcePath = key;
    return none;
  }
  if (!sent) return it->second.preview;
  // The trackers nothing was sent to yet keep the cards built for them.
  for (const api::DescriptionBuilderGroup& g : it->second.preview.Groups) {
    // A copy, so the kept build stays whole. If BLU was sent and the kept group covers BLU and
    // ANT, the copy shrinks to ANT and follows the sent groups. A group left with no tracker is
    // skipped.
    api::DescriptionBuilderGroup rest = g;
    std::erase_if(rest.Trackers, [&](const std::string& t) {
      return std::ranges::any_of(sent->Groups, [&](const api::DescriptionBuilderGroup& s) {
        return std::ranges::any_of(s.Trackers, [&](const std::string& st) { return strings::EqualFold(st, t); });
      });
    });
    if (!rest.Trackers.empty()) sent->Groups.push_back(std::move(rest));
  }
  return *sent;
}

// Any obstacle, from a missing repository to a failed read, gives nullopt, and the caller then
// falls back to the kept build. The failure itself is not reported.
std::optional<api::DescriptionBuilderPreview> DescriptionsController::sentDescriptions(
    const std::string& path, const std::vector<std::string>& trackers) {
  std::shared_ptr<db::SQLiteRepository> repo = rt_.repository();
  if (!repo) return std::nullopt;
  // The limit spans the database read and the rendering of all texts below, as both use this
  // context.
  auto [ctx, cancel] = WithTimeout(rt_.runtimeContext(), kSentDescriptionsReadTimeout);
  media::OnExit release([&cancel] { cancel(); });
  auto rows = repo->ListStepResults(ctx, path);
  if (!rows) return std::nullopt;
  auto row = rows->find(std::string(kStepDescription));
  if (row == rows->end()) return std::nullopt;
  const std::vector<std::string> wanted = trackerSetOf(trackers);
  api::DescriptionBuilderPreview out;
  out.SourcePath = path;
  std::shared_ptr<api::Core> core = rt_.currentCore();
  for (const TrackerOutcome& o : outcomesOf(row->second.Detail)) {
    // Skips trackers that have no sent text and those the caller did not ask for. The names are
    // compared exactly.
    if (o.Sent.empty() || std::ranges::find(wanted, o.Tracker) == wanted.end()) continue;
    api::DescriptionBuilderGroup g;
    // Each tracker gets a group of its own, keyed by its name in lower case: BLU becomes "blu".
    g.GroupKey = strings::ToLower(o.Tracker);
    g.Trackers = {o.Tracker};
    g.Description = g.RawDescription = o.Sent;
    g.HasOverride = o.Edited;
    // Without a core, or when rendering fails, the group keeps its text and goes out without HTML.
    if (core) {
      if (auto html = core->RenderDescription(ctx, o.Sent); html) g.DescriptionHTML = g.RawDescriptionHTML = *html;
    }
    out.Groups.push_back(std::move(g));
  }
  // No group at all means nothing was sent for these trackers, which the caller must not confuse
  // with an empty result.
  if (out.Groups.empty()) return std::nullopt;
  return out;
}

Result<std::string> DescriptionsController::RenderDescription(const std::string& raw) {
  if (!rt_.currentCore()) return Unexpected(errAppNotInitialized());
  return media::onCurrentCore(
      rt_, [&](const Context& ctx, api::Core& core) { return media::wrapGUIResult(core.RenderDescription(ctx, raw)); });
}

// Stores an edited description through the core and, once that has worked, brings the kept build
// in line, so a later read shows the edit without a rebuild.
Result<api::DescriptionBuilderGroup> DescriptionsController::SaveDescriptionOverride(
    const std::string& path, const std::string& groupKey, const std::string& raw,
    const std::vector<std::string>& trackers, const api::ExternalIDOverrides& overrides,
    const api::ReleaseNameOverrides& nameOverrides) {
  if (!rt_.currentCore()) return Unexpected(errAppNotInitialized());
  if (strings::TrimSpace(path).empty()) return Unexpected(media::errPathRequired());
  return media::onCurrentCore(rt_, [&](const Context& ctx, api::Core& core) {
    // Default options, not the configured ones: the request only has to identify the release and
    // the group.
    api::Request req = media::mediaRequest(path, api::UploadOptions{}, overrides, nameOverrides);
    req.DescriptionOverrideGroup = media::trimmed(groupKey);
    req.Trackers = trackers;
    auto saved = media::wrapGUIResult(core.SaveDescriptionOverride(ctx, std::move(req), raw));
    if (saved) {
      // A kept build shows the saved edit from now on, in place of the group it replaces.
      std::lock_guard lock(builtMu_);
      // Looks up the path alone and leaves the kept inputs as they are, so the build is still
      // found under the same inputs. A saved group with no counterpart in the build is not added.
      if (auto it = built_.find(std::string(strings::TrimSpace(path))); it != built_.end()) {
        for (api::DescriptionBuilderGroup& g : it->second.preview.Groups)
          if (strings::EqualFold(g.GroupKey, saved->GroupKey)) g = *saved;
      }
    }
    // A failed save arrives here with the kept build unchanged.
    return saved;
  });
}

Result<api::PlaylistListing> DescriptionsController::DiscoverPlaylists(const std::string& path) {
  if (!rt_.currentCore()) return Unexpected(errAppNotInitialized());
  if (strings::TrimSpace(path).empty()) return Unexpected(media::errPathRequired());
  return media::onCurrentCore(rt_, [&](const Context& ctx, api::Core& core) {
    return media::wrapGUIResult(core.DiscoverPlaylists(ctx, path));
  });
}

// Checks the choice first and stores it only when there is no objection to it.
Status DescriptionsController::SavePlaylistSelection(const std::string& path, const std::vector<std::string>& playlists,
                                                     bool useAll) {
  if (!rt_.currentCore()) return Unexpected(errAppNotInitialized());
  if (strings::TrimSpace(path).empty()) return Unexpected(media::errPathRequired());
  // A choice the Playlists step would refuse is not stored: the choice before it stands.
  if (std::vector<std::string> why = playlistChoiceRefusals(std::string(strings::TrimSpace(path)), playlists, useAll);
      !why.empty()) {
    // The text lists the reasons, while the wrapped error lets callers recognize a refusal without
    // reading the words.
    return Unexpected(errors::Wrapped(playlistChoiceNotStoredWords(why), {errPlaylistChoiceRefused()}));
  }
  return media::onCurrentCore(rt_, [&](const Context& ctx, api::Core& core) {
    return media::wrapGUIStatus(core.SavePlaylistSelection(ctx, path, playlists, useAll));
  });
}

Result<api::PlaylistSelection> DescriptionsController::LoadPlaylistSelection(const std::string& path) {
  if (!rt_.currentCore()) return Unexpected(errAppNotInitialized());
  if (strings::TrimSpace(path).empty()) return Unexpected(media::errPathRequired());
  return media::onCurrentCore(rt_, [&](const Context& ctx, api::Core& core) {
    return media::wrapGUIResult(core.LoadPlaylistSelection(ctx, path));
  });
}

// Argument i of a call decodes into parameter i, so reordering a method's parameters changes what
// the front end must send. None of these passes an Answer, so a failure comes with a null result
// and the calls wait for the complete start.
void DescriptionsController::bindMethods(MethodTable& t) {
  t.add("CheckDupes", *this, &DescriptionsController::CheckDupes);
  t.add("FetchPreparation", *this, &DescriptionsController::FetchPreparation);
  t.add("FetchTrackerDryRun", *this, &DescriptionsController::FetchTrackerDryRun);
  t.add("CancelTrackerDryRun", *this, &DescriptionsController::CancelTrackerDryRun);
  t.add("FetchDescriptionBuilder", *this, &DescriptionsController::FetchDescriptionBuilder);
  t.add("ReadDescriptionBuilder", *this, &DescriptionsController::ReadDescriptionBuilder);
  t.add("RenderDescription", *this, &DescriptionsController::RenderDescription);
  t.add("SaveDescriptionOverride", *this, &DescriptionsController::SaveDescriptionOverride);
  t.add("DiscoverPlaylists", *this, &DescriptionsController::DiscoverPlaylists);
  t.add("SavePlaylistSelection", *this, &DescriptionsController::SavePlaylistSelection);
  t.add("LoadPlaylistSelection", *this, &DescriptionsController::LoadPlaylistSelection);
}

}  // namespace pomex::guiapp::internal
