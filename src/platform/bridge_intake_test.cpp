#include "platform/bridge_intake_internal.h"

#include <gtest/gtest.h>

#include <string>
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
      Outcome outcome = Outcome::kNeedMore;
      int continues = 0;
      if (bytewise) {
        for (char ch : c.input) {
          outcome = reader.Add(std::string_view(&ch, 1));
          continues += reader.TakeContinue();
        }
      } else {
        outcome = reader.Add(c.input);
        continues += reader.TakeContinue();
      }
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

}  // namespace
}  // namespace pomex::platform::internal
