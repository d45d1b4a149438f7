#include "platform/bridge_intake_internal.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace pomex::platform::internal {
namespace {

constexpr size_t kHeadLimit = 256;
constexpr size_t kBodyLimit = 16;

std::string Joined(const std::deque<std::string>& pieces) {
  std::string out;
  for (const std::string& p : pieces) out += p;
  return out;
}

struct Fed {
  RequestReader::Outcome outcome = RequestReader::Outcome::kNeedMore;
  int continues = 0;  // times "100 Continue" was asked for
};

// Feeds the input in one piece, or a byte at a time.
Fed Feed(RequestReader& reader, std::string_view input, bool bytewise) {
  Fed fed;
  if (!bytewise) {
    fed.outcome = reader.Add(input);
    fed.continues += reader.TakeContinue();
    return fed;
  }
  for (char ch : input) {
    fed.outcome = reader.Add(std::string_view(&ch, 1));
    fed.continues += reader.TakeContinue();
  }
  return fed;
}

// Each case is read once in one piece and once a byte at a time: where a piece ends must not
// change where the request does.
TEST(RequestReaderTest, FindsWhereEachRequestEnds) {
  using Outcome = RequestReader::Outcome;
  struct Case {
    std::string name;
    std::string input;
    Outcome outcome;
    std::string head = "";       // handed on
    std::string body = "";       // handed on, framing included
    bool dropped = false;
    bool wants_continue = false;
    std::string next_head = "";  // of a second, pipelined request
  };
  const std::string get = "GET / HTTP/1.1\r\nHost: h\r\n\r\n";
  const std::string post = "POST /c HTTP/1.1\r\nContent-Length: 5\r\n\r\n";
  const std::string chunked = "POST /c HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n";
  const std::vector<Case> cases = {
      {"no body", get, Outcome::kComplete, get},
      {"length", post + "hello", Outcome::kComplete, post, "hello"},
      {"length in any case", "POST /c HTTP/1.1\r\ncontent-LENGTH:  2 \r\n\r\n[]", Outcome::kComplete,
       "POST /c HTTP/1.1\r\ncontent-LENGTH:  2 \r\n\r\n", "[]"},
      {"pipelined", post + "hello" + get, Outcome::kComplete, post, "hello", false, false, get},
      {"body cut short", post + "hel", Outcome::kNeedMore},
      {"head cut short", "GET / HTTP/1.1\r\nHost: h\r\n", Outcome::kNeedMore},
      {"chunked", chunked + "5;name=v\r\nhello\r\n2\r\n[]\r\n0\r\n\r\n", Outcome::kComplete, chunked,
       "5;name=v\r\nhello\r\n2\r\n[]\r\n0\r\n\r\n"},
      {"chunked with a trailer", chunked + "1\r\nx\r\n0\r\nT: v\r\n\r\n" + get, Outcome::kComplete, chunked,
       "1\r\nx\r\n0\r\nT: v\r\n\r\n", false, false, get},
      {"chunked before length", "POST /c HTTP/1.1\r\nContent-Length: 99\r\nTransfer-Encoding: Chunked\r\n\r\n0\r\n\r\n",
       Outcome::kComplete, "POST /c HTTP/1.1\r\nContent-Length: 99\r\nTransfer-Encoding: Chunked\r\n\r\n",
       "0\r\n\r\n"},
      {"chunk cut short", chunked + "5\r\nhel", Outcome::kNeedMore},
      {"length past the limit", "POST /c HTTP/1.1\r\nContent-Length: 17\r\n\r\n" + std::string(17, 'x') + get,
       Outcome::kComplete, "POST /c HTTP/1.1\r\nContent-Length: 17\r\n\r\n", "", true, false, get},
      {"chunks past the limit", chunked + "a\r\n0123456789\r\n7\r\n0123456\r\n0\r\n\r\n", Outcome::kComplete, chunked,
       "", true},
      {"continue asked",
       "POST /c HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\n[]", Outcome::kComplete,
       "POST /c HTTP/1.1\r\nContent-Length: 2\r\n\r\n", "[]", false, true},
      {"continue asked without a body", "GET / HTTP/1.1\r\nExpect: 100-continue\r\n\r\n", Outcome::kComplete,
       "GET / HTTP/1.1\r\nExpect: 100-continue\r\n\r\n"},
      {"length not a number", "POST /c HTTP/1.1\r\nContent-Length: 5x\r\n\r\nhello", Outcome::kMalformed},
      {"negative length", "POST /c HTTP/1.1\r\nContent-Length: -1\r\n\r\n", Outcome::kMalformed},
      {"unknown coding", "POST /c HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n", Outcome::kMalformed},
      {"chunk size not hex", chunked + "zz\r\n", Outcome::kMalformed},
      {"chunk without its line end", chunked + "2\r\n[]xx\r\n", Outcome::kMalformed},
      {"chunk size line too long", chunked + "1" + std::string(5000, ' '), Outcome::kMalformed},
      {"head too large", "GET / HTTP/1.1\r\nX: " + std::string(kHeadLimit, 'a'), Outcome::kHeadTooLarge},
  };
  for (const Case& c : cases) {
    for (bool bytewise : {false, true}) {
      SCOPED_TRACE(c.name + (bytewise ? ", a byte at a time" : ", in one piece"));
      RequestReader reader(kHeadLimit, kBodyLimit);
      auto [outcome, continues] = Feed(reader, c.input, bytewise);
      ASSERT_EQ(outcome, c.outcome);
      if (outcome == Outcome::kNeedMore) {
        EXPECT_TRUE(reader.started());
      }
      if (outcome != Outcome::kComplete) continue;
      EXPECT_EQ(continues, c.wants_continue ? 1 : 0);
      ReceivedRequest got = reader.Take();
      EXPECT_EQ(got.head, c.head);
      EXPECT_EQ(Joined(got.body), c.body);
      EXPECT_EQ(got.body_dropped, c.dropped);
      if (c.next_head.empty()) {
        EXPECT_EQ(reader.Resume(), Outcome::kNeedMore);
        EXPECT_FALSE(reader.started());
        EXPECT_EQ(reader.buffered(), 0u);
      } else {
        ASSERT_EQ(reader.Resume(), Outcome::kComplete);
        EXPECT_EQ(reader.Take().head, c.next_head);
      }
    }
  }
}


// The check the heads below must pass: they name the token.
bool CarriesToken(std::string_view head) { return head.find("\r\nX-Token: yes\r\n") != std::string_view::npos; }

TEST(RequestReaderTest, AHeadTheCheckRefusesEndsTheRequestThere) {
  using Outcome = RequestReader::Outcome;
  const HeadCheck check = CarriesToken;
  const std::string refused = "POST /c HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\n";
  const std::string passed = "POST /c HTTP/1.1\r\nX-Token: yes\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\n";
  struct Case {
    std::string name;
    std::string input;
    Outcome outcome;
    bool admitted;
    bool wants_continue;
  };
  const std::vector<Case> cases = {
      {"refused, its body sent along", refused + "hello", Outcome::kRefused, false, false},
      {"refused, a request pipelined after it", "GET / HTTP/1.1\r\n\r\n" + passed + "hello", Outcome::kRefused, false,
       false},
      {"passed, its body still coming", passed + "he", Outcome::kNeedMore, true, true},
      {"framing is read before the check", "POST /c HTTP/1.1\r\nContent-Length: x\r\n\r\n", Outcome::kMalformed, false,
       false},
  };
  for (const Case& c : cases) {
    for (bool bytewise : {false, true}) {
      SCOPED_TRACE(c.name + (bytewise ? ", a byte at a time" : ", in one piece"));
      RequestReader reader(kHeadLimit, kBodyLimit, &check);
      size_t head_bytes = c.input.find("\r\n\r\n") + 4;
      auto [outcome, continues] = Feed(reader, c.input, bytewise);
      EXPECT_EQ(outcome, c.outcome);
      EXPECT_EQ(reader.admitted(), c.admitted);
      EXPECT_EQ(continues, c.wants_continue ? 1 : 0);
      if (c.outcome == Outcome::kRefused) {
        // Nothing past the head was taken, and nothing more is.
        EXPECT_LE(reader.buffered(), head_bytes);
        EXPECT_EQ(reader.Add(std::string(1000, 'x')), Outcome::kRefused);
        EXPECT_LE(reader.buffered(), head_bytes);
        EXPECT_FALSE(reader.admitted_before());
      }
    }
  }
  // The next request on a connection starts unchecked; the connection remembers that one passed.
  RequestReader reader(kHeadLimit, kBodyLimit, &check);
  ASSERT_EQ(reader.Add("GET / HTTP/1.1\r\nX-Token: yes\r\n\r\n"), Outcome::kComplete);
  reader.Take();
  EXPECT_FALSE(reader.admitted());
  EXPECT_TRUE(reader.admitted_before());
}

constexpr std::string_view kRefusal = "HTTP/1.1 403 Forbidden\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
constexpr std::string_view kShortAnswer = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";

bool SendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

struct Read {
  std::string bytes;
  bool closed = false;
};

// Reads until the peer closes, up to limit bytes, or until the time allowed is up.
Read ReadFor(int fd, std::chrono::milliseconds allowed, size_t limit = SIZE_MAX) {
  Read out;
  auto until = std::chrono::steady_clock::now() + allowed;
  std::vector<char> buf(size_t{64} << 10);
  while (out.bytes.size() < limit) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(std::max<int64_t>(left.count(), 0))) <= 0) break;
    ssize_t n = ::recv(fd, buf.data(), std::min(buf.size(), limit - out.bytes.size()), 0);
    if (n <= 0) {
      out.closed = true;  // an orderly close, or a reset
      break;
    }
    out.bytes.append(buf.data(), static_cast<size_t>(n));
  }
  return out;
}

std::string Get(std::string_view path) { return "GET " + std::string(path) + " HTTP/1.1\r\nX-Token: yes\r\n\r\n"; }

std::string PostHead(size_t length, bool token = true) {
  return "POST /c HTTP/1.1\r\n" + std::string(token ? "X-Token: yes\r\n" : "") +
         "Content-Length: " + std::to_string(length) + "\r\n\r\n";
}

// An intake over socket pairs, its complete requests collected for the test to answer.
class IntakeTest : public ::testing::Test {
 protected:
  struct Call {
    std::unique_ptr<IntakeConnection> conn;
    ReceivedRequest request;
  };

  static IntakeLimits Limits() {
    IntakeLimits limits;
    limits.max_connections = 16;
    limits.max_head_bytes = 4096;
    limits.max_body_bytes = size_t{16} << 20;
    limits.max_buffered_bytes = size_t{64} << 20;
    limits.idle = std::chrono::seconds(60);
    limits.deadline = std::chrono::seconds(60);
    limits.answer = std::chrono::seconds(60);
    limits.linger = std::chrono::seconds(60);
    return limits;
  }

  void Start(IntakeLimits limits) {
    auto started = Intake::Start(limits, IntakeGate{CarriesToken, std::string(kRefusal)},
                                 [this](std::unique_ptr<IntakeConnection> conn, ReceivedRequest request) {
                                   std::lock_guard lock(mu_);
                                   calls_.push_back(Call{std::move(conn), std::move(request)});
                                   cv_.notify_all();
                                 });
    ASSERT_TRUE(started) << started.error().Message();
    intake_ = std::move(*started);
  }

  void TearDown() override {
    if (intake_) intake_->Stop();
    calls_.clear();
    for (int fd : clients_) ::close(fd);
  }

  // The client's end of a new connection; the intake owns the other.
  int Connect() {
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return -1;
    clients_.push_back(sv[0]);
    intake_->Add(sv[1]);
    return sv[0];
  }

  std::optional<Call> NextCall(std::chrono::milliseconds allowed = std::chrono::seconds(10)) {
    std::unique_lock lock(mu_);
    if (!cv_.wait_for(lock, allowed, [&] { return !calls_.empty(); })) return std::nullopt;
    Call call = std::move(calls_.front());
    calls_.erase(calls_.begin());
    return call;
  }

  bool NoCall() {
    std::lock_guard lock(mu_);
    return calls_.empty();
  }

  // Polls until the condition holds, for at most ten seconds.
  template <typename F>
  static bool Eventually(F&& condition) {
    for (int i = 0; i < 1000; ++i) {
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
  }

  std::unique_ptr<Intake> intake_;
  std::vector<int> clients_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Call> calls_;
};

TEST_F(IntakeTest, ARefusedHeadIsAnsweredAndClosedWithNothingKept) {
  Start(Limits());
  constexpr size_t kBody = size_t{4} << 20;
  const std::string body(kBody, 'x');

  int refused = Connect();
  ASSERT_TRUE(SendAll(refused, "POST /c HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 60000000\r\n\r\n"));
  // The refusal and the close, with no "100 Continue" before them.
  Read answer = ReadFor(refused, std::chrono::seconds(10));
  EXPECT_EQ(answer.bytes, kRefusal);
  EXPECT_TRUE(answer.closed);
  // A client that sends its body anyway has it read and dropped.
  ASSERT_TRUE(SendAll(refused, body));
  EXPECT_EQ(intake_->held(), 0u);
  EXPECT_TRUE(NoCall());

  // The same head with the token is told to go on, and its body is kept and counted.
  int passed = Connect();
  ASSERT_TRUE(SendAll(passed, "POST /c HTTP/1.1\r\nX-Token: yes\r\nExpect: 100-continue\r\nContent-Length: " +
                                  std::to_string(2 * kBody) + "\r\n\r\n"));
  const std::string_view go_on = "HTTP/1.1 100 Continue\r\n\r\n";
  EXPECT_EQ(ReadFor(passed, std::chrono::seconds(10), go_on.size()).bytes, go_on);
  ASSERT_TRUE(SendAll(passed, body));
  EXPECT_TRUE(Eventually([&] { return intake_->held() >= kBody / 2; })) << intake_->held();
}

// At the cap the intake lets go of a connection that has sent nothing, then one kept open after
// an answer, then one whose head has not passed, and never one whose head has.
TEST_F(IntakeTest, AtTheCapSilentClientsGoFirstAndARequestThatPassedStays) {
  IntakeLimits limits = Limits();
  limits.max_connections = 4;
  Start(limits);
  int passed = Connect();
  ASSERT_TRUE(SendAll(passed, PostHead(5) + "[1,"));
  int partial = Connect();
  ASSERT_TRUE(SendAll(partial, "POST /c HTTP/1.1\r\nHost: h\r\n"));
  int silent = Connect();
  int kept_open = Connect();
  ASSERT_TRUE(SendAll(kept_open, Get("/")));
  auto call = NextCall();
  ASSERT_TRUE(call);
  intake_->Return(std::move(call->conn), std::string(kShortAnswer));
  ASSERT_EQ(ReadFor(kept_open, std::chrono::seconds(10), kShortAnswer.size()).bytes, kShortAnswer);

  // Each newcomer sends a head without the token, and makes room for itself.
  std::vector<int> newcomers;
  for (int i = 0; i < 8; ++i) {
    newcomers.push_back(Connect());
    ASSERT_TRUE(SendAll(newcomers.back(), "GET / HTTP/1.1\r\n"));
  }
  struct Expected {
    std::string name;
    int fd;
    bool closed;
  };
  const std::vector<Expected> expected = {
      {"silent", silent, true},         {"kept open", kept_open, true}, {"partial head", partial, true},
      {"request that passed", passed, false}, {"newest", newcomers.back(), false},
  };
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.name);
    EXPECT_EQ(ReadFor(e.fd, e.closed ? std::chrono::seconds(10) : std::chrono::milliseconds(0)).closed, e.closed);
  }
  // The request that passed is still whole when the rest of it comes.
  ASSERT_TRUE(SendAll(passed, "2]"));
  auto done = NextCall();
  ASSERT_TRUE(done);
  EXPECT_EQ(Joined(done->request.body), "[1,2]");
}

TEST_F(IntakeTest, ANewcomerIsTurnedAwayWhenEveryRequestHasPassed) {
  IntakeLimits limits = Limits();
  limits.max_connections = 2;
  Start(limits);
  int a = Connect();
  int b = Connect();
  ASSERT_TRUE(SendAll(a, PostHead(2) + "["));
  ASSERT_TRUE(SendAll(b, PostHead(2) + "["));
  int late = Connect();
  EXPECT_TRUE(ReadFor(late, std::chrono::seconds(10)).closed);
  EXPECT_FALSE(ReadFor(a, std::chrono::milliseconds(0)).closed);
  EXPECT_FALSE(ReadFor(b, std::chrono::milliseconds(0)).closed);
}

// An answer handed back unsent is sent by the intake: the thread that made it is free at once,
// others are served meanwhile, and the next request on the same connection waits its turn.
TEST_F(IntakeTest, AnAnswerASlowClientHasNotTakenHoldsNoThreadAndKeepsTheOrder) {
  Start(Limits());
  int slow = Connect();
  ASSERT_TRUE(SendAll(slow, Get("/1") + Get("/2")));
  auto first = NextCall();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->request.head, Get("/1"));
  const std::string big(size_t{8} << 20, 'x');
  const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(big.size()) + "\r\n\r\n" + big;
  intake_->Return(std::move(first->conn), answer);

  int other = Connect();
  ASSERT_TRUE(SendAll(other, Get("/other")));
  auto next = NextCall();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->request.head, Get("/other"));
  EXPECT_TRUE(NoCall());  // the slow client's second request waits for its first answer

  Read got = ReadFor(slow, std::chrono::seconds(30), answer.size());
  EXPECT_TRUE(got.bytes == answer) << got.bytes.size();
  auto second = NextCall();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->request.head, Get("/2"));
}

TEST_F(IntakeTest, AClientThatDoesNotTakeItsAnswerInTimeIsCut) {
  IntakeLimits limits = Limits();
  limits.answer = std::chrono::milliseconds(200);
  Start(limits);
  int slow = Connect();
  ASSERT_TRUE(SendAll(slow, Get("/")));
  auto call = NextCall();
  ASSERT_TRUE(call);
  const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 8388608\r\n\r\n" + std::string(size_t{8} << 20, 'x');
  intake_->Return(std::move(call->conn), answer);
  EXPECT_TRUE(Eventually([&] { return intake_->open() == 0; }));
  Read got = ReadFor(slow, std::chrono::seconds(10));
  EXPECT_TRUE(got.closed);
  EXPECT_LT(got.bytes.size(), answer.size());
}

// A complete request that waits for a call thread counts in the budget until one takes it.
TEST_F(IntakeTest, RequestsWaitingForAThreadCountInTheBudget) {
  // The budget is checked after each turn, which reads at most a megabyte of a connection: the
  // second request cannot be complete before a check finds it over.
  constexpr size_t kWaiting = size_t{5} << 19;
  constexpr size_t kSecond = size_t{2} << 20;
  IntakeLimits limits = Limits();
  limits.max_buffered_bytes = size_t{3} << 20;
  Start(limits);
  int waiting = Connect();
  ASSERT_TRUE(SendAll(waiting, PostHead(kWaiting) + std::string(kWaiting, 'x')));
  auto call = NextCall();
  ASSERT_TRUE(call);
  EXPECT_GE(intake_->held(), kWaiting);

  // The second fits the budget alone, but not beside the first.
  const std::string second = PostHead(kSecond) + std::string(kSecond, 'y');
  int squeezed = Connect();
  SendAll(squeezed, second);
  EXPECT_TRUE(ReadFor(squeezed, std::chrono::seconds(10)).closed);
  EXPECT_TRUE(NoCall());

  // Once a thread has taken the first, there is room again.
  call->request.hold.Release();
  EXPECT_TRUE(Eventually([&] { return intake_->held() < kWaiting; })) << intake_->held();
  int fits = Connect();
  ASSERT_TRUE(SendAll(fits, second));
  auto taken = NextCall();
  ASSERT_TRUE(taken);
  EXPECT_EQ(Joined(taken->request.body).size(), kSecond);
}

}  // namespace
}  // namespace pomex::platform::internal
