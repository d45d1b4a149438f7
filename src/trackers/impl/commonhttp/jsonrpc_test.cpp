#include "trackers/impl/commonhttp/jsonrpc.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/strings.h"
#include "testing/fake_server.h"

namespace pomex::trackers::impl::commonhttp {
namespace {

using testing::FakeResponse;

constexpr std::string_view kRPCKey = "rpc-secret-key-0123456789";

JSONRPCCall rpcCall(const testing::FakeServer& server, std::string method = "getTorrentsSearch") {
  JSONRPCCall call;
  call.url = server.URL("/");
  call.id = "zq-btn-upload";
  call.method = method;
  call.secrets = {std::string(kRPCKey)};
  call.texts = JSONRPCTextsFor("trackers: BTN API", method);
  return call;
}

json::Value rpcParams() { return json::Value::array({std::string(kRPCKey), {{"searchstr", "Show"}}, 50}); }

TEST(JSONRPCTest, RequestShapeResultAndErrorMembers) {
  testing::FakeServer server;
  server.Respond("POST", "/",
                 FakeResponse::JSON(R"({"id":"zq-btn-upload","result":{"torrents":{"7":{}}},"error":{}})"));
  auto reply = CallJSONRPC(Context::Background(), rpcCall(server), rpcParams());
  ASSERT_TRUE(reply) << reply.error().Message();
  EXPECT_EQ(reply->status, 200);
  ASSERT_NE(reply->Result(), nullptr);
  EXPECT_TRUE((*reply->Result())["torrents"].contains("7"));
  EXPECT_FALSE(reply->ErrorObject()) << "an empty error object is no error";

  auto req = server.LastRequest();
  ASSERT_TRUE(req);
  EXPECT_EQ(req->Header("Content-Type"), "application/json");
  EXPECT_FALSE(req->HasHeader("Cookie"));
  EXPECT_EQ(req->body,
            std::string(R"({"id":"zq-btn-upload","jsonrpc":"2.0","method":"getTorrentsSearch","params":[")") +
                std::string(kRPCKey) + R"(",{"searchstr":"Show"},50]})");

  server.Respond("POST", "/", FakeResponse::JSON(R"({"error":{"code":-32001,"message":"Invalid API Key"}})"));
  auto refused = CallJSONRPC(Context::Background(), rpcCall(server), rpcParams());
  ASSERT_TRUE(refused) << refused.error().Message();
  EXPECT_EQ(refused->Result(), nullptr);
  ASSERT_TRUE(refused->ErrorObject());
  EXPECT_EQ(refused->ErrorObject()->code, -32001);
  EXPECT_EQ(refused->ErrorObject()->message, "Invalid API Key");
}

TEST(JSONRPCTest, FailuresByStep) {
  struct rpcCase {
    std::string name;
    FakeResponse reply;
    bool rejectDuplicates;
    JSONRPCStep step;
    std::string message;
  };
  const std::string big(kMaxJSONRPCReplyBytes - 2, ' ');
  std::vector<rpcCase> cases = {
      {"status", FakeResponse::JSON("{}", 502), false, JSONRPCStep::kStatus,
       "trackers: BTN API getTorrentsSearch failed status=502"},
      {"one byte past the cap", FakeResponse::JSON("{}" + big + " "), false, JSONRPCStep::kTooLarge,
       "trackers: BTN API decode getTorrentsSearch response: response body exceeds 1048576 bytes"},
      {"not JSON", FakeResponse::JSON("<html>"), false, JSONRPCStep::kDecode,
       "trackers: BTN API decode getTorrentsSearch response: unmarshal response body: line 1, column 1: unexpected "
       "character looking for beginning of value"},
      {"not an object", FakeResponse::JSON("[1]"), false, JSONRPCStep::kShape,
       "trackers: BTN API decode getTorrentsSearch response: unmarshal response body: reply is not an object"},
      {"duplicate torrent id", FakeResponse::JSON(R"({"result":{"torrents":{"101":{},"101":{}}}})"), true,
       JSONRPCStep::kDecode,
       R"(trackers: BTN API decode getTorrentsSearch response: duplicate JSON object key "101" at "result.torrents")"},
      {"duplicate at the top", FakeResponse::JSON(R"({"result":1,"result":2})"), true, JSONRPCStep::kDecode,
       R"(trackers: BTN API decode getTorrentsSearch response: duplicate JSON object key "result")"},
      {"duplicate inside a list", FakeResponse::JSON(R"({"a":[{"x":1},{"x":1,"x":2}]})"), true, JSONRPCStep::kDecode,
       R"(trackers: BTN API decode getTorrentsSearch response: duplicate JSON object key "x" at "a[1]")"},
  };
  for (const rpcCase& c : cases) {
    testing::FakeServer server;
    server.Respond("POST", "/", c.reply);
    JSONRPCCall call = rpcCall(server);
    call.rejectDuplicateNames = c.rejectDuplicates;
    auto got = CallJSONRPC(Context::Background(), call, rpcParams());
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(FailedJSONRPCStep(got.error()), c.step) << c.name;
    EXPECT_EQ(got.error().Message(), c.message) << c.name;
  }
}

TEST(JSONRPCTest, ReplyExactlyAtTheCapIsReadAndDuplicatesPassWhenAllowed) {
  testing::FakeServer server;
  std::string atCap = R"({"result":{"x":1,"x":2}})";
  atCap += std::string(kMaxJSONRPCReplyBytes - atCap.size(), ' ');
  server.Respond("POST", "/", FakeResponse::JSON(atCap));
  auto reply = CallJSONRPC(Context::Background(), rpcCall(server), rpcParams());
  ASSERT_TRUE(reply) << reply.error().Message();
  EXPECT_EQ((*reply->Result())["x"], 2) << "without the check the decoder keeps the last member";
}

TEST(JSONRPCTest, TheKeyNeverReachesAnErrorText) {
  // A closed port: the transport error names the URL, which here carries the key.
  JSONRPCCall call;
  call.url = "http://127.0.0.1:1/" + std::string(kRPCKey);
  call.method = "getTorrentById";
  call.secrets = {std::string(kRPCKey)};
  call.texts = JSONRPCTextsFor("trackers: BTN API", call.method);
  auto got = CallJSONRPC(Context::Background(), call, rpcParams());
  ASSERT_FALSE(got);
  EXPECT_EQ(FailedJSONRPCStep(got.error()), JSONRPCStep::kSend);
  EXPECT_TRUE(strings::HasPrefix(got.error().Message(), "trackers: BTN API getTorrentById request: "))
      << got.error().Message();
  EXPECT_EQ(got.error().Message().find(kRPCKey), std::string::npos) << got.error().Message();
  EXPECT_NE(got.error().Message().find("[REDACTED]"), std::string::npos) << got.error().Message();

  auto [ctx, cancel] = WithCancel(Context::Background());
  cancel();
  testing::FakeServer server;
  auto canceled = CallJSONRPC(ctx, rpcCall(server), rpcParams());
  ASSERT_FALSE(canceled);
  EXPECT_TRUE(errors::Is(canceled.error(), ErrCanceled)) << canceled.error().Message();
}

TEST(JSONRPCTest, DuplicateNameWalkerPaths) {
  EXPECT_FALSE(FindDuplicateJSONNames(R"({"a":{"b":1},"c":{"b":2}})"));
  EXPECT_FALSE(FindDuplicateJSONNames("not json"));
  EXPECT_EQ(FindDuplicateJSONNames(R"({"a":{"b":{"c":1,"c":1}}})").Message(),
            R"(duplicate JSON object key "c" at "a.b")");
  EXPECT_EQ(FindDuplicateJSONNames(R"([{"k":1,"k":2}])").Message(), R"(duplicate JSON object key "k" at "[0]")");
}

}  // namespace
}  // namespace pomex::trackers::impl::commonhttp
