/*
 * Keeps stored client answers up to date from one background thread that works in rounds. A round
 * collects entries from the sources, picks those that are due, asks the clients about them in a
 * single reading, hands each changed answer back to its entry and then announces the releases
 * affected. Rounds are started by a kick, a shown release or a waiting caller, and repeat on a
 * timer while answers are unsettled or a release stays shown. The shared state is guarded by mu_,
 * which is released while sources and clients are read.
 */
#include "guiapp/upload_client_answers_reader_internal.h"

#include "base/format.h"
#include "db/upload_clients.h"
#include "guiapp/shown_text.h"
#include "guiapp/upload_client_answers_internal.h"
#include "pathutil/pathutil.h"

namespace pomex::guiapp::internal {

bool unsettledAnswers(const std::vector<api::ClientInjection>& answers) {
  for (const api::ClientInjection& c : answers) {
    // Without a hash the answer is not followed, whatever its state.
    if (!c.Hash.empty() && (c.State == api::kClientStateChecking || c.State == api::kClientStateAdded)) return true;
  }
  return false;
}

namespace {

std::string releaseKey(std::string_view sourcePath) {
  // An empty path stays empty: in round() the key "" makes every entry due.
  return sourcePath.empty() ? std::string() : pathutil::Clean(std::string(sourcePath));
}

// A stored record is read and written within this.
constexpr std::chrono::seconds kStoredRecordsTimeout{30};

}  // namespace

std::function<std::vector<FollowedAnswers>()> storedUploadsSource(AppRuntime& rt) {
  // The runtime is captured by reference here and in each answer function, so it must outlive
  // both.
  return [&rt]() -> std::vector<FollowedAnswers> {
    std::shared_ptr<db::SQLiteRepository> repo = rt.repository();
    if (!repo) return {};
    auto [ctx, cancel] = WithTimeout(rt.runtimeContext(), kStoredRecordsTimeout);
    Result<std::vector<db::StoredClientAnswers>> stored = db::ListUploadClientAnswers(ctx, *repo, "");
    cancel();
    if (!stored) {
      // A failure while the program stops is expected and is not logged.
      if (auto log = rt.currentLogger(); log && !rt.runtimeContext().Done())
        log->Warnf("gui: stored client answers: %s", shownWords(stored.error()));
      return {};
    }
    std::vector<FollowedAnswers> out;
    for (db::StoredClientAnswers& s : *stored) {
      // These copies are taken before the capture below moves `s` away.
      std::string key = Sprintf("record:%d", s.RecordID);
      std::string path = s.SourcePath;
      std::vector<api::ClientInjection> asked = s.Clients;
      const int64_t recordID = s.RecordID;
      out.push_back({std::move(key), std::move(path), recordID, std::move(asked),
                     [&rt, read = std::move(s)](std::vector<api::ClientInjection> now) -> std::string {
                       // The repository is fetched again because the clients were read in between
                       // and it may be gone by now.
                       std::shared_ptr<db::SQLiteRepository> repo = rt.repository();
                       if (!repo) return "";
                       std::optional<db::FollowedClientsOutcome> outcome =
                           followedUploadOutcome(read.Status, read.Reason, read.ClientReason, read.Clients, now);
                       auto [ctx, cancel] = WithTimeout(rt.runtimeContext(), kStoredRecordsTimeout);
                       // The new answers are passed on even when `outcome` is empty, since answers
                       // can change without changing the stored status or words.
                       Result<bool> written = db::FollowUploadRecordClients(ctx, *repo, read, now, outcome);
                       cancel();
                       if (!written) {
                         if (auto log = rt.currentLogger())
                           log->Warnf("gui: upload record of %s after reading the clients: %s", read.Tracker,
                                      shownWords(written.error()));
                         return "";
                       }
                       // A returned path makes round() announce the release; "" keeps it quiet.
                       return *written ? read.SourcePath : "";
                     }});
    }
    return out;
  };
}

ClientAnswersReader::ClientAnswersReader(AppRuntime& rt) : rt_(rt) {}

// The thread uses this object's members, so it has to be joined before they are destroyed.
ClientAnswersReader::~ClientAnswersReader() { stop(); }

void ClientAnswersReader::addSource(Source source) {
  std::lock_guard lock(mu_);
  sources_.push_back(std::move(source));
}

void ClientAnswersReader::setPace(const ClientReaderPace& pace) {
  std::lock_guard lock(mu_);
  pace_ = pace;
  cv_.notify_all();
}

void ClientAnswersReader::setReading(Reading reading) {
  std::lock_guard lock(mu_);
  reading_ = std::move(reading);
}

// The caller must hold mu_. The thread is created on first need, and not while stop() is joining
// the old one.
void ClientAnswersReader::startLocked() {
  if (stopped_ || thread_.joinable()) return;
  thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
}

void ClientAnswersReader::shown(std::string_view sourcePath) {
  std::lock_guard lock(mu_);
  const std::string key = releaseKey(sourcePath);
  const Clock::time_point now = Clock::now();
  shownAt_[key] = now;
  auto read = readAt_.find(key);
  // With a shownInterval of 10 s, a release read 4 s ago does not start a round, while one read 10
  // s ago or never does.
  if (read == readAt_.end() || read->second + pace_.shownInterval <= now) kicked_ = true;
  startLocked();
  cv_.notify_all();
}

void ClientAnswersReader::kick() {
  std::lock_guard lock(mu_);
  kicked_ = true;
  startLocked();
  cv_.notify_all();
}

void ClientAnswersReader::stop() {
  std::jthread running;
  {
    std::lock_guard lock(mu_);
    stopped_ = true;
    // The thread is moved out and joined without the lock, because run() needs mu_ to finish. It
    // must not be called from within a round, as a thread cannot join itself.
    running = std::move(thread_);
    cv_.notify_all();
  }
  if (running.joinable()) {
    running.request_stop();
    running.join();
  }
  std::lock_guard lock(mu_);
  // The next start reads everything again: what changed while no round ran is not lost.
  stopped_ = false;
  readAll_ = true;
  kicked_ = false;
}

bool ClientAnswersReader::readSinceStart(int64_t recordID) const {
  std::lock_guard lock(mu_);
  return readRecords_.contains(recordID);
}

void ClientAnswersReader::handedOver(const std::vector<int64_t>& recordIDs) {
  std::lock_guard lock(mu_);
  // Marking these as read keeps the next round from announcing them as read for the first time.
  readRecords_.insert(recordIDs.begin(), recordIDs.end());
}

int64_t ClientAnswersReader::rounds() const {
  std::lock_guard lock(mu_);
  return rounds_;
}

bool ClientAnswersReader::roundAfterNow(Duration deadline) {
  std::unique_lock lock(mu_);
  // A round already running may have read before this call, so it does not count. With begun_ 5
  // and rounds_ 4, the target is 6: the running round brings rounds_ to 5, the next one to 6.
  const int64_t after = begun_ + 1;
  kicked_ = true;
  readAll_ = true;
  startLocked();
  cv_.notify_all();
  return cv_.wait_for(lock, deadline, [&] { return rounds_ >= after; });
}

void ClientAnswersReader::run(std::stop_token stop) {
  // The round's reading ends with the program's stop.
  auto [ctx, cancel] = WithCancel(rt_.runtimeContext());
  // A stop request cancels the context, so a reading under way can end early.
  std::stop_callback onStop(stop, [&cancel] { cancel(); });
  std::optional<Clock::time_point> next;
  while (!stop.stop_requested()) {
    bool all = false;
    std::set<std::string> due;
    {
      std::unique_lock lock(mu_);
      auto woken = [&] { return stop.stop_requested() || kicked_; };
      if (next) {
        cv_.wait_until(lock, stop, *next, woken);
      } else {
        // With nothing followed or shown there is no deadline, and the thread sleeps until kicked
        // or stopped.
        cv_.wait(lock, stop, woken);
      }
      if (stop.stop_requested()) break;
      // The flags are taken before the reading starts, so a kick that arrives during the round
      // leads to another one.
      kicked_ = false;
      ++begun_;
      all = std::exchange(readAll_, false);
      const Clock::time_point now = Clock::now();
      for (auto it = shownAt_.begin(); it != shownAt_.end();) {
        if (it->second + pace_.shownWindow <= now) {
          // Forgetting the read time too makes a release shown again later count as never read, so
          // it is read at once.
          readAt_.erase(it->first);
          it = shownAt_.erase(it);
          continue;
        }
        auto read = readAt_.find(it->first);
        if (read == readAt_.end() || read->second + pace_.shownInterval <= now) {
          due.insert(it->first);
          // Stamped as the round begins, so the interval runs from start to start.
          readAt_[it->first] = now;
        }
        ++it;
      }
    }
    next = round(ctx, all, due);
    std::lock_guard lock(mu_);
    ++rounds_;
    // A shown release keeps the rounds going at its pace while its page reads it.
    const Clock::time_point now = Clock::now();
    for (const auto& [key, at] : shownAt_) {
      auto read = readAt_.find(key);
      Clock::time_point when = read == readAt_.end() ? now : read->second + pace_.shownInterval;
      // The earliest time wins. With an interval of 10 s and a window of 30 s, a release shown and
      // read at 0 is read again at 10 and 20; 30 is no longer inside the window.
      if (when < at + pace_.shownWindow && (!next || when < *next)) next = when;
    }
    cv_.notify_all();
  }
  cancel();
}

std::optional<ClientAnswersReader::Clock::time_point> ClientAnswersReader::round(const Context& ctx, bool all,
                                                                                 const std::set<std::string>& due) {
  // A program that stops reads nothing more.
  if (ctx.Done()) return std::nullopt;
  std::vector<Source> sources;
  Reading reading;
  ClientReaderPace pace;
  {
    std::lock_guard lock(mu_);
    // Copied so that the callbacks run without mu_; sources added meanwhile join the next round.
    sources = sources_;
    reading = reading_;
    pace = pace_;
  }
  std::vector<FollowedAnswers> kept;
  for (const Source& s : sources) {
    std::vector<FollowedAnswers> more = s();
    std::move(more.begin(), more.end(), std::back_inserter(kept));
  }
  const Clock::time_point now = Clock::now();
  std::vector<FollowedAnswers> asked;
  bool following = false;
  {
    std::lock_guard lock(mu_);
    std::map<std::string, Clock::time_point> since;
    for (FollowedAnswers& f : kept) {
      bool read = all || due.contains("") || due.contains(releaseKey(f.sourcePath));
      if (unsettledAnswers(f.asked)) {
        auto it = unsettledSince_.find(f.key);
        Clock::time_point first = it == unsettledSince_.end() ? now : it->second;
        // Kept even past the follow limit, or the next round would take the entry for a new one
        // and follow it afresh.
        since[f.key] = first;
        // With a limit of 60 s, an entry first seen unsettled at 100 is followed until just before
        // 160; after that it is read only when due or when all are.
        if (first + pace.followLimit > now) {
          read = true;
          following = true;
        }
      }
      if (read) asked.push_back(std::move(f));
    }
    // Answers that settled, or went, are no longer followed.
    unsettledSince_ = std::move(since);
  }
  if (asked.empty()) return following ? std::optional(now + pace.unsettledInterval) : std::nullopt;

  // Every answer in one reading: each client is asked once.
  std::vector<api::ClientInjection> all_answers;
  for (const FollowedAnswers& f : asked) all_answers.insert(all_answers.end(), f.asked.begin(), f.asked.end());
  api::ClientReading reply = reading ? reading(ctx, std::move(all_answers)) : rt_.readClients(ctx, std::move(all_answers));
  // A cancelled reading may be incomplete, so nothing from it is stored.
  if (ctx.Done()) return std::nullopt;
  const std::vector<api::ClientInjection>& answered = reply.Answers;
  std::set<std::string> changed;
  // Replies are matched by position: entries with 2 and 1 answers take replies 0 to 1 and 2. The
  // order of `asked` must not change after the answers are joined.
  size_t at = 0;
  for (FollowedAnswers& f : asked) {
    const size_t n = f.asked.size();
    // A reply that is too short leaves this entry and the later ones as they were.
    if (answered.size() < at + n) break;
    std::vector<api::ClientInjection> now_answers(answered.begin() + static_cast<std::ptrdiff_t>(at),
                                                  answered.begin() + static_cast<std::ptrdiff_t>(at + n));
    bool allRead = true;
    for (size_t i = at; i < at + n; ++i) allRead = allRead && reply.read(i);
    at += n;
    // A record whose clients answered for it for the first time since the start no longer says
    // it was not read: its pages hear of it though the clients say what they said before. A
    // client that could not be reached read nothing.
    bool firstRead = false;
    if (f.recordID > 0 && allRead) {
      std::lock_guard lock(mu_);
      firstRead = readRecords_.insert(f.recordID).second;
    }
    if (firstRead) changed.insert(f.sourcePath);
    // Unchanged answers are not written back, though a first reading is still announced.
    if (now_answers == f.asked || !f.answer) continue;
    if (std::string release = f.answer(std::move(now_answers)); !release.empty()) changed.insert(release);
  }
  if (rt_.started()) {
    // Sent after all answers are handed back, and once per release however many of its records
    // changed.
    for (const std::string& release : changed)
      rt_.emit(rt_.runtimeContext(), kUploadRecordsEvent, json::Value{{"SourcePath", release}});
  }
  // Counted from now, not from the round's start, so a slow reading does not eat up the pause.
  return following ? std::optional(Clock::now() + pace.unsettledInterval) : std::nullopt;
}

}  // namespace pomex::guiapp::internal
