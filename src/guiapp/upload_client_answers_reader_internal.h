// The one reader of what the torrent clients hold of the program's uploads. Read calls (the
// history, the overview, a job's snapshot, the steps) answer from what is stored and never wait on
// a client: this reader asks the clients in the background, writes what it learnt only over what
// it read, and announces each change so that open pages follow.
//
// A round asks every client once, whatever the number of records: the answers of every source are
// read in one reading, which lists each client's torrents with one request. Rounds come after a
// hand-over while an answer is no state yet (for kUploadClientFollowLimit at the most), once after
// the program starts for every stored record, and at most every shownInterval for a release a
// page reads.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "api/results.h"
#include "base/time.h"
#include "guiapp/app_internal.h"
#include "guiapp/upload_jobs.h"

namespace pomex::guiapp::internal {

// The event that says a release's stored uploads changed after the clients were read; its payload
// names the release ({"SourcePath"}).
inline constexpr std::string_view kUploadRecordsEvent = "upload:records";

struct ClientReaderPace {
  // While an answer is no state yet (checking, or not listed yet): a round this often.
  Duration unsettledInterval = kUploadClientFollowInterval;
  // A release a page reads is read again at most this often...
  Duration shownInterval = std::chrono::seconds(5);
  // ...for this long after the page's last read: a page reads a release when it opens it and
  // after its steps, and then shows it for as long as the user works on it.
  Duration shownWindow = std::chrono::minutes(10);
  // An answer is followed for this long after its hand-over at the most.
  Duration followLimit = kUploadClientFollowLimit;
};

// Answers a source keeps, and where what the clients say now goes.
struct FollowedAnswers {
  // Names the answers across rounds ("record:12", "job:<id>:<tracker>").
  std::string key;
  std::string sourcePath;
  // The stored upload record the answers are kept with; 0 for none (a job's own).
  int64_t recordID = 0;
  std::vector<api::ClientInjection> asked;
  // Told what the clients say now, when it differs from asked; answers the release whose stored
  // uploads changed ("" when none did).
  std::function<std::string(std::vector<api::ClientInjection> now)> answer;
};

// Whether an answer is no state yet: a check that outlasted the hand-over's reads, or a torrent
// the client has not listed yet.
bool unsettledAnswers(const std::vector<api::ClientInjection>& answers);

// The latest stored upload of each release and tracker that keeps clients' answers: its record
// follows what they say now (its outcome too), written only over the record as it was read.
std::function<std::vector<FollowedAnswers>()> storedUploadsSource(AppRuntime& rt);

class ClientAnswersReader {
 public:
  // Every answer the source keeps now; the reader picks those a round reads.
  using Source = std::function<std::vector<FollowedAnswers>()>;
  // Reads the clients; the runtime's reading when empty (tests count what it asks).
  using Reading = std::function<api::ClientReading(const Context&, std::vector<api::ClientInjection>)>;

  explicit ClientAnswersReader(AppRuntime& rt);
  ~ClientAnswersReader();
  ClientAnswersReader(const ClientAnswersReader&) = delete;
  ClientAnswersReader& operator=(const ClientAnswersReader&) = delete;

  // Sources are added before the first round.
  void addSource(Source source);
  // A page reads the release at sourcePath ("" for every release): a round soon when it is due.
  void shown(std::string_view sourcePath);
  // Something to follow was handed over: a round now.
  void kick();
  // Ends the rounds and waits for the one under way; a later shown or kick starts them again,
  // with a reading of everything first.
  void stop();
  void setPace(const ClientReaderPace& pace);
  void setReading(Reading reading);
  // Whether the answers kept with the stored record were read since the program started, by a
  // round or by this run's hand-over: until then what it shows of the clients is older.
  bool readSinceStart(int64_t recordID) const;
  // A hand-over of this run wrote these records' answers: they are what the clients say now.
  void handedOver(const std::vector<int64_t>& recordIDs);
  // The rounds done so far.
  int64_t rounds() const;
  // Asks for a round over every answer now and waits until one begun after this call has ended;
  // false when the deadline passed first.
  bool roundAfterNow(Duration deadline);

 private:
  void startLocked();
  void run(std::stop_token stop);
  using Clock = std::chrono::steady_clock;
  // One round over the releases due (all: every answer); answers when the next is due (nullopt:
  // only when told).
  std::optional<Clock::time_point> round(const Context& ctx, bool all, const std::set<std::string>& due);

  AppRuntime& rt_;
  mutable std::mutex mu_;
  mutable std::condition_variable_any cv_;
  std::vector<Source> sources_;
  ClientReaderPace pace_;
  Reading reading_;
  bool kicked_ = false;
  bool readAll_ = true;
  bool stopped_ = false;
  // A page's last read of each release (cleaned path, "" for all), and when the reader last
  // read it for a page.
  std::map<std::string, Clock::time_point> shownAt_, readAt_;
  // When each unsettled answer was first seen: it is followed for followLimit from there.
  std::map<std::string, Clock::time_point> unsettledSince_;
  // The stored records whose answers were read since the start (kept in memory only).
  std::set<int64_t> readRecords_;
  int64_t begun_ = 0, rounds_ = 0;
  std::jthread thread_;
};

}  // namespace pomex::guiapp::internal
