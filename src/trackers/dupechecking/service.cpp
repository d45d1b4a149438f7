/*
 * Checks one release for duplicates on several trackers at once. Check cleans the id list,
 * refreshes the banned groups and starts detached workers that take ids from a shared state and
 * run checkTracker on them. checkTracker turns skips, failures and exceptions into results, so one
 * tracker's trouble does not end the check. The calling thread collects the results as they
 * finish, then merges rule skips with a common cause and sorts by tracker. The service must be
 * owned by a shared_ptr, because the workers keep it alive through shared_from_this.
 */
#include "trackers/dupechecking/service.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "api/progress.h"
#include "base/format.h"
#include "base/strings.h"
#include "base/time.h"
#include "httpclient/client.h"
#include "logging/sanitize.h"
#include "redaction/redaction.h"
#include "trackers/banned_groups.h"
#include "trackers/dupechecking/common.h"
#include "trackers/trackerdata/client.h"

namespace pomex::trackers::dupechecking {

namespace {

// Redacts the exception text first, since it ends up in results and logs. Blank text leaves the
// prefix alone, without a colon.
std::string crashText(std::string_view prefix, std::string_view what) {
  std::string v(strings::TrimSpace(redaction::RedactValue(what)));
  return v.empty() ? std::string(prefix) : std::string(prefix) + ": " + v;
}

std::string panicFailureMessage(std::string_view what) { return crashText("dupe search panicked", what); }
std::string panicProgressMessage(std::string_view what) { return crashText("dupe progress reporter panicked", what); }

// Keeps the first appearance of each id in the order given: " dc ", "SPD", "DC" and "" become DC,
// SPD.
std::vector<std::string> dedupeTrackers(const std::vector<std::string>& ids) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const std::string& raw : ids) {
    std::string id = normalizeTracker(raw);
    if (id.empty() || !seen.insert(id).second) continue;
    out.push_back(std::move(id));
  }
  return out;
}

// A skip-code note: NUL, the marker, the code, NUL (longer than 16 bytes).
std::pair<std::vector<std::string>, std::string> splitSkipCodeNotes(const std::vector<std::string>& notes) {
  std::vector<std::string> rest;
  std::string code;
  for (const std::string& n : notes) {
    // The length test comes first, so front() and back() are not called on an empty note.
    bool isCode = n.size() > 16 && n.front() == '\0' && n.back() == '\0' &&
                  std::string_view(n).substr(1).starts_with(kSkipCodeMarker);
    if (!isCode) {
      rest.push_back(n);
      continue;
    }
    std::string_view inner = std::string_view(n).substr(1 + kSkipCodeMarker.size());
    inner.remove_suffix(1);
    std::string c(strings::TrimSpace(inner));
    // The first code that is not blank wins. Later code notes are still taken out of the list, so
    // their NUL bytes do not reach the texts shown.
    if (code.empty()) code = c;
  }
  return {rest, code};
}

std::string bannedGroupCheckFailureMessage(const Error& err) {
  std::string text(strings::TrimSpace(redaction::RedactValue(err.Message())));
  if (text.empty()) text = "unknown error";
  return "banned group check failed: " + text +
         "; mode=non-interactive dupe check; action=fix banned-group cache or dynamic banned-group configuration, "
         "then retry";
}

// What one check's workers share with the collector; it outlives a cancelled check.
struct checkState {
  // Guards next, results, workersLeft and canceled. The ids are filled in before a worker starts
  // and stay unchanged, so only the position in them moves.
  std::mutex mu;
  // Signals three different events: a new result, a cancellation and a worker ending. Each waiter
  // therefore tests its own condition again after waking.
  std::condition_variable cv;
  std::vector<std::string> ids;
  size_t next = 0;  // the next id to hand out
  std::deque<api::DupeCheckResult> results;
  int workersLeft = 0;
  bool canceled = false;
};

}  // namespace

// Status is tested before HasDupes, because a failed or skipped result carries no dupes and would
// otherwise read "no dupes found".
std::string dupeProgressMessage(const api::DupeCheckResult& r) {
  if (r.Status == "failed") return strings::TrimSpace(r.Error).empty() ? "dupe search failed" : r.Error;
  if (r.Status == "skipped") return strings::TrimSpace(r.SkipReason).empty() ? "skipped" : r.SkipReason;
  if (!r.HasDupes) return "no dupes found";
  return Sprintf("%d dupes found", static_cast<int64_t>(r.Filtered.size()));
}

// Merges rule skips that share a rule, or share a reason where no rules are named, into one row
// listing the trackers. With DC skipped by rules a and b, SPD by a and TL by b, the rows are "DC,
// SPD" for a and "DC, TL" for b, and no single rows remain. Merged rows come first, then the
// untouched results in their old order.
std::vector<api::DupeCheckResult> groupRuleSkippedResults(const std::vector<api::DupeCheckResult>& results) {
  if (results.size() < 2) return results;
  auto isRuleSkip = [](const api::DupeCheckResult& r) {
    return r.Skipped && strings::HasPrefix(strings::ToLower(strings::TrimSpace(r.SkipReason)), "rule check failed");
  };
  std::map<std::string, std::vector<size_t>> byRule, byReason;
  for (size_t i = 0; i < results.size(); ++i) {
    const auto& r = results[i];
    if (!isRuleSkip(r)) continue;
    if (!r.SkipRules.empty()) {
      for (const std::string& rule : r.SkipRules) {
        std::string key = strings::ToLower(strings::TrimSpace(rule));
        if (!key.empty()) byRule[key].push_back(i);
      }
    } else {
      byReason[strings::ToLower(strings::TrimSpace(r.SkipReason))].push_back(i);
    }
  }
  std::vector<api::DupeCheckResult> out;
  std::set<size_t> used;
  auto build = [&](const std::map<std::string, std::vector<size_t>>& groups, bool setRule) {
    for (const auto& [key, positions] : groups) {
      // The set drops repeats, so a result naming the same rule twice does not count as two
      // trackers. It is also sorted, so the earliest result supplies the merged row's other
      // fields.
      std::set<size_t> unique(positions.begin(), positions.end());
      if (unique.size() < 2) continue;
      api::DupeCheckResult merged = results[*unique.begin()];
      std::vector<std::string> names;
      for (size_t i : unique) names.emplace_back(strings::TrimSpace(results[i].Tracker));
      std::sort(names.begin(), names.end());
      merged.Tracker = strings::Join(names, ", ");
      // The row keeps only the rule it was grouped by, in its lower-case form; the reason text is
      // still the earliest result's.
      if (setRule) merged.SkipRules = {key};
      used.insert(unique.begin(), unique.end());
      out.push_back(std::move(merged));
    }
  };
  build(byRule, true);
  build(byReason, false);
  for (size_t i = 0; i < results.size(); ++i) {
    if (isRuleSkip(results[i]) && used.contains(i)) continue;
    out.push_back(results[i]);
  }
  return out;
}

// Stops exceptions thrown by the progress receiver. From a worker thread one would end the
// process, and from Check it would abandon the collection, so it is logged and the check goes on.
void Service::emitDupeProgress(const Context& ctx, const api::DupeProgressUpdate& update) const {
  try {
    api::EmitDupeProgress(ctx, update);
  } catch (const std::exception& e) {
    if (f_.logger) {
      f_.logger->Warnf("dupechecking: progress reporter panicked for %s %s: %s", update.Tracker, update.Status,
                       panicProgressMessage(e.what()));
    }
  } catch (...) {
    if (f_.logger) {
      f_.logger->Warnf("dupechecking: progress reporter panicked for %s %s: %s", update.Tracker, update.Status,
                       panicProgressMessage(""));
    }
  }
}

// Runs the steps in order: rules, banned group, search, filter. Rules and bans come first so that
// a tracker skipped by them is sent no search. The status starts as "completed", and each early
// return sets another.
api::DupeCheckResult Service::checkTracker(const Context& ctx, const std::string& id,
                                           const api::PreparedMetadata& meta) const {
  api::DupeCheckResult result;
  result.Tracker = id;
  result.CheckedAt = Time::Now().UTC();
  result.Status = "completed";
  // Builds a fresh result instead of reusing the half-filled one, so entries or notes gathered
  // before the exception are not reported. Only the tracker and the start time carry over.
  auto crashed = [&](std::string_view what) {
    api::DupeCheckResult failed;
    failed.Tracker = result.Tracker;
    failed.CheckedAt = result.CheckedAt;
    failed.Status = "failed";
    failed.Error = panicFailureMessage(what);
    failed.Notes = {failed.Error};
    f_.logger->Warnf("dupechecking: %s search panicked for %s: %s", id, meta.SourcePath, failed.Error);
    return failed;
  };
  try {
    ruleSkip rules = skipReason(id, meta);
    if (!rules.reason.empty()) {
      result.Skipped = true;
      result.SkipReason = rules.reason;
      result.SkipRules = rules.rules;
      result.Status = "skipped";
      result.Notes.push_back(rules.reason);
      f_.logger->Debugf("dupechecking: skipped %s for %s due to rules: %s", id, meta.SourcePath, rules.reason);
      return result;
    }

    std::string group = trackers::NormalizeBannedReleaseGroup(meta.Tag);
    if (!group.empty() && f_.banned) {
      std::string upper = normalizeTracker(id);
      auto banned = f_.banned->IsBanned(upper, group);
      // A lookup that fails makes the tracker "failed" instead of letting the search go on, so a
      // ban that could not be checked is not passed over in silence.
      if (!banned) {
        Error err = Errorf("dupechecking: %s banned group: %w", upper, banned.error());
        result.Status = "failed";
        result.Error = bannedGroupCheckFailureMessage(err);
        result.Notes.push_back(result.Error);
        f_.logger->Warnf("dupechecking: %s banned group check failed for %s: %s", id, meta.SourcePath,
                         redaction::RedactValue(err.Message()));
        return result;
      }
      if (*banned) {
        std::string reason = Sprintf("group %s is banned on %s", group, upper);
        result.Skipped = true;
        result.SkipReason = reason;
        result.SkipCode = "banned_group";
        result.Status = "skipped";
        result.Notes.push_back(reason);
        f_.logger->Debugf("dupechecking: skipped %s for %s due to banned group: %s", id, meta.SourcePath, reason);
        return result;
      }
    }

    // The missing-map test below comes first, so the empty iterator made here is neither compared
    // nor followed. The lookup is exact, and Check passes ids already normalized like the map's
    // keys.
    auto handler = f_.handlers ? f_.handlers->find(id) : HandlerMap::const_iterator();
    if (!f_.handlers || handler == f_.handlers->end()) {
      result.Skipped = true;
      result.SkipReason = "dupe search not implemented for tracker " + normalizeTracker(id);
      result.Status = "skipped";
      result.Notes.push_back(result.SkipReason);
      f_.logger->Warnf("dupechecking: no handler for %s (%s)", id, meta.SourcePath);
      return result;
    }

    auto found = handler->second->Search(ctx, meta, id);
    if (!found) {
      // The message is sanitized before it is copied to the error, the notes and the log; if
      // nothing is left, a fixed text stands in.
      std::string msg(strings::TrimSpace(logging::SanitizeMessage(found.error().Message())));
      if (msg.empty()) msg = "dupe search failed";
      result.Status = "failed";
      result.Error = msg;
      result.Notes.push_back("dupe search failed: " + msg);
      f_.logger->Warnf("dupechecking: %s search failed for %s: %s", id, meta.SourcePath, msg);
      return result;
    }

    // Skip codes are split off first, so the reason is parsed from plain notes and the code
    // travels only in SkipCode. A code without a skip reason is not reported.
    auto [notes, code] = splitSkipCodeNotes(found->notes);
    auto [reason, skipped] = parseSkipReason(notes);
    if (skipped) {
      result.Skipped = true;
      result.SkipReason = reason;
      result.SkipCode = code;
      result.Status = "skipped";
    }
    result.Notes.insert(result.Notes.end(), notes.begin(), notes.end());
    result.Raw = trimEntries(std::move(found->entries));
    // Links such as download addresses can carry the user's passkey; results are shown and
    // cached, so secrets in them are redacted here for every search.
    for (api::DupeEntry& e : result.Raw) {
      e.Download = redaction::RedactValue(e.Download);
      e.Link = redaction::RedactValue(e.Link);
    }
    // A search that marks itself skipped still reports its raw entries, but they are not filtered,
    // so Filtered stays empty.
    if (skipped) {
      f_.logger->Debugf("dupechecking: handler marked skipped for %s (%s): %s", id, meta.SourcePath, reason);
      return result;
    }
    const dupeFilter& filter = f_.filter ? f_.filter : dupeFilter(FilterDupes);
    // The filter runs after the redaction above, so the download and link addresses it sees are
    // the redacted ones.
    filterResult filtered = filter(result.Raw, meta, id, f_.cfg, f_.logger.get());
    result.Filtered = std::move(filtered.kept);
    result.Match = std::move(filtered.match);
    result.HasDupes = !result.Filtered.empty();
    f_.logger->Debugf("dupechecking: %s checked for %s raw=%d filtered=%d dupes=%t", id, meta.SourcePath,
                      static_cast<int64_t>(result.Raw.size()), static_cast<int64_t>(result.Filtered.size()),
                      result.HasDupes);
    return result;
  } catch (const std::exception& e) {
    return crashed(e.what());
  } catch (...) {
    return crashed("");
  }
}

// Answers an error only for a blank source path, a failed banned-group refresh or a cancellation;
// a single tracker's failure is a result in the summary. An empty id list is a success with a
// note.
Result<api::DupeCheckSummary> Service::Check(const Context& ctx, api::PreparedMetadata meta,
                                             std::vector<std::string> trackerIDs) {
  if (strings::TrimSpace(meta.SourcePath).empty()) {
    return Unexpected(errors::New("dupechecking: missing source path"));
  }
  std::vector<std::string> ids = dedupeTrackers(trackerIDs);
  const int64_t n = static_cast<int64_t>(ids.size());
  api::DupeCheckSummary summary;
  summary.SourcePath = meta.SourcePath;
  if (n == 0) {
    f_.logger->Infof("dupechecking: no trackers configured for %s", meta.SourcePath);
    summary.Notes.push_back("no trackers configured for dupe checking");
    return summary;
  }
  // Runs once, before any worker starts, and under the same condition as the lookup in
  // checkTracker: a release without a usable group needs neither.
  if (!trackers::NormalizeBannedReleaseGroup(meta.Tag).empty() && f_.banned) {
    auto refreshed = f_.banned->RefreshDynamic(ctx, f_.cfg, ids, f_.logger.get());
    if (!refreshed) return Unexpected(Errorf("dupechecking: banned groups refresh: %w", refreshed.error()));
  }
  // All "queued" updates go out before the threads exist, so no tracker is reported running before
  // it was queued.
  for (const std::string& id : ids) {
    api::DupeProgressUpdate u;
    u.SourcePath = meta.SourcePath;
    u.Tracker = id;
    u.Status = "queued";
    u.Message = "queued";
    u.Total = n;
    emitDupeProgress(ctx, u);
  }

  auto state = std::make_shared<checkState>();
  state->ids = ids;
  // At least one worker, as n is above zero here, and no more than there are ids: two ids start
  // two threads even when the limit is four.
  const int workers = static_cast<int>(std::min<int64_t>(n, kMaxDupeWorkers));
  // Set before the first thread starts, otherwise a wait for zero could succeed while workers were
  // still to come.
  state->workersLeft = workers;
  // Holds the state by value, so it stays valid after Check returns. The flag is set under the
  // mutex so the collector cannot miss it between testing and sleeping.
  ContextRegistration wake = ctx.OnDone([state] {
    std::lock_guard lock(state->mu);
    state->canceled = true;
    state->cv.notify_all();
  });
  // Keeps the service alive for detached workers that outlast the caller's own pointer.
  std::shared_ptr<const Service> self = shared_from_this();
  // Moves the metadata out of meta, so everything below must read it through shared.
  auto shared = std::make_shared<const api::PreparedMetadata>(std::move(meta));
  for (int w = 0; w < workers; ++w) {
    // Detached: a cancelled check stops waiting after the drain time; a late worker only
    // touches the shared state.
    std::thread([self, state, shared, ctx, n] {
      for (;;) {
        std::string id;
        {
          std::lock_guard lock(state->mu);
          // Tested before each id, so a cancelled check hands out no more work, while a search
          // already running is left to return by itself. The break also releases the lock, which
          // the worker takes again after the loop.
          if (ctx.Done() || state->next >= state->ids.size()) break;
          id = state->ids[state->next++];
        }
        api::DupeProgressUpdate u;
        u.SourcePath = shared->SourcePath;
        u.Tracker = id;
        u.Status = "running";
        u.Message = "searching";
        u.Total = n;
        // Sent without the lock, so a slow progress receiver does not hold up the other workers.
        self->emitDupeProgress(ctx, u);
        api::PreparedMetadata own = *shared;
        api::DupeCheckResult r = self->checkTracker(ctx, id, own);
        std::lock_guard lock(state->mu);
        state->results.push_back(std::move(r));
        state->cv.notify_all();
      }
      std::lock_guard lock(state->mu);
      --state->workersLeft;
      state->cv.notify_all();
    }).detach();
  }

  // Gives the workers a limited time to end, then returns the cancellation error whether or not
  // they did. A time-out of zero or less means the default. It takes the mutex itself, so the
  // caller must not hold it.
  auto drainAndFail = [&]() -> Result<api::DupeCheckSummary> {
    std::unique_lock lock(state->mu);
    auto drain =
        f_.cancelDrainTimeout.count() > 0 ? f_.cancelDrainTimeout : std::chrono::milliseconds(kCancelDrainTimeout);
    if (!state->cv.wait_for(lock, drain, [&] { return state->workersLeft == 0; })) {
      f_.logger->Warnf("dupechecking: timed out waiting for canceled workers for %s", shared->SourcePath);
    }
    return Unexpected(Errorf("context canceled: %w", ctx.Err()));
  };

  // Expects exactly one result per id, which holds because checkTracker also answers when a search
  // throws. Results arrive in the order they finish, so Completed counts finished trackers and is
  // no position in the list.
  for (int64_t k = 1; k <= n; ++k) {
    api::DupeCheckResult r;
    {
      std::unique_lock lock(state->mu);
      state->cv.wait(lock, [&] { return !state->results.empty() || state->canceled; });
      // Cancellation wins over results already waiting: they are dropped together with the
      // summary.
      if (state->canceled || ctx.Done()) {
        // drainAndFail locks the same mutex, which is not recursive, and the workers need it to
        // finish.
        lock.unlock();
        return drainAndFail();
      }
      r = std::move(state->results.front());
      state->results.pop_front();
    }
    summary.Results.push_back(r);
    api::DupeProgressUpdate u;
    u.SourcePath = shared->SourcePath;
    u.Tracker = r.Tracker;
    u.Status = r.Status;
    u.Message = dupeProgressMessage(r);
    u.Completed = k;
    u.Total = n;
    // Moved last, because the tracker, status and message above are read from r, and the summary
    // already holds its own copy.
    u.Result = std::move(r);
    emitDupeProgress(ctx, u);
  }
  {
    std::unique_lock lock(state->mu);
    // The last result arrives before its worker has counted itself out, so this waits until all
    // workers have left their loops.
    state->cv.wait(lock, [&] { return state->workersLeft == 0; });
  }
  // Merging comes before sorting so that joined rows are placed by their joined name: "DC, SPD"
  // falls between "DC" and "FL". Progress updates have already gone out tracker by tracker, so
  // merged rows appear only in the summary.
  summary.Results = groupRuleSkippedResults(summary.Results);
  std::stable_sort(summary.Results.begin(), summary.Results.end(),
                   [](const api::DupeCheckResult& a, const api::DupeCheckResult& b) { return a.Tracker < b.Tracker; });
  return summary;
}

// Fills each option not given with its default. A null logger becomes one that does nothing, so
// the code can log without testing for null.
std::shared_ptr<Service> NewServiceWithOptions(std::shared_ptr<api::Logger> logger, const config::Config& cfg,
                                               ServiceOptions options) {
  Service::Fields f;
  f.cfg = cfg;
  f.logger = logger ? std::move(logger) : std::make_shared<api::NopLogger>();
  f.http = options.http ? options.http : httpclient::New(kDupeHTTPTimeout);
  trackers::trackerdata::ClientOptions tdOpts;
  tdOpts.http = f.http;
  f.tracker = std::make_shared<trackers::trackerdata::Client>(cfg, f.logger, tdOpts);
  // bannedSet tells a checker left out on purpose from one not mentioned: set with a null checker,
  // it turns the banned-group steps off.
  f.banned = options.bannedSet ? options.banned : trackers::NewBannedGroupChecker(cfg.MainSettings.DBPath);
  if (options.handlers) {
    f.handlers = options.handlers;
  } else {
    // Reads the registry at this moment, so the trackers' searches must be registered before the
    // service is made. The searches share the service's HTTP client and tracker-data client.
    f.handlers = std::make_shared<const HandlerMap>(buildHandlers(HandlerDeps{cfg, f.logger, f.http, f.tracker}));
  }
  f.filter = options.filter ? std::move(options.filter) : dupeFilter(FilterDupes);
  f.cancelDrainTimeout = options.cancelDrainTimeout;
  return std::make_shared<Service>(std::move(f));
}

std::shared_ptr<Service> NewService(std::shared_ptr<api::Logger> logger, const config::Config& cfg) {
  return NewServiceWithOptions(std::move(logger), cfg, {});
}

}  // namespace pomex::trackers::dupechecking
