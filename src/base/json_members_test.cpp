#include "base/json_members.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace pomex::json {
namespace {

struct MembersCase {
  const char* name;
  std::string text;
  std::vector<std::string_view> paths;
  std::string want;  // Marshal of what is built
};

TEST(JSONMembersTest, BuildsOnlyTheMembersOnThePaths) {
  const std::vector<MembersCase> cases = {
      {"scalars kept, others left out", R"({"success":false,"message":"no","data":"x","other":[1,2],"n":{"a":1}})",
       {"success", "message", "data"}, R"({"success":false,"message":"no","data":"x"})"},
      {"a list named by a path is empty", R"({"success":false,"data":["",""," "]})", {"success", "data"},
       R"({"success":false,"data":[]})"},
      {"an object named by a path is empty", R"({"data":{"name":["taken"]}})", {"data"}, R"({"data":{}})"},
      {"nested member", R"({"data":{"id":7,"name":"n","x":[1]},"id":1})", {"data.id"}, R"({"data":{"id":7}})"},
      {"a text on the way keeps its kind", R"({"data":"long text"})", {"data.id"}, R"({"data":""})"},
      {"keys fold as Find folds them", R"({"Success":true,"DATA":"a"})", {"success", "data"},
       R"({"Success":true,"DATA":"a"})"},
      {"a repeated key keeps its last value", R"({"data":"a","data":"b"})", {"data"}, R"({"data":"b"})"},
      {"a list at the top is empty", R"(["","",{"success":true}])", {"success"}, "[]"},
      {"a scalar at the top keeps its kind", R"("text")", {"data"}, R"("")"},
      {"a number at the top stays", "12", {"data"}, "12"},
      {"escapes in dropped texts", R"({"x":"a\"b\\c\u00e9\ud83d\ude00","data":"\u0041"})", {"data"},
       R"({"data":"A"})"},
      {"both a member and one inside it", R"({"data":{"id":3}})", {"data", "data.id"}, R"({"data":{"id":3}})"},
      // One path names the member whole and another goes into it: it comes back as the reply
      // holds it, whatever its kind, in either order of the paths.
      {"a text named whole and gone into", R"({"data":"queued","x":1})", {"data", "data.id"}, R"({"data":"queued"})"},
      {"the same, the paths the other way", R"({"data":"queued"})", {"data.id", "data"}, R"({"data":"queued"})"},
      {"a number named whole and gone into", R"({"data":12})", {"data.id", "data"}, R"({"data":12})"},
      {"an object keeps only the inner path", R"({"data":{"id":"7","name":"n"}})", {"data", "data.id"},
       R"({"data":{"id":"7"}})"},
      {"a list named whole and gone into is empty", R"({"data":[{"id":1}]})", {"data", "data.id"},
       R"({"data":[]})"},
      {"deeper: a text two levels in", R"({"a":{"b":"t","c":"u"}})", {"a.b", "a.b.c"}, R"({"a":{"b":"t"}})"},
  };
  for (const MembersCase& c : cases) {
    auto got = ParseMembers(c.text, c.paths);
    ASSERT_TRUE(got) << c.name << ": " << got.error().Message();
    EXPECT_EQ(Marshal(*got), c.want) << c.name;
  }
}

// The whole text is read: a fault past the members taken fails as Parse fails.
TEST(JSONMembersTest, FailsWhereParseFails) {
  const std::vector<std::string> texts = {
      R"({"success":true,"data":"x","rest":[1,2,}])",
      R"({"success":true,"rest":"unclosed)",
      R"({"success":true,"rest":"bad \q escape"})",
      R"({"success":true,"rest":[tru]})",
      R"({"success":true} trailing)",
      R"({"success":true,"rest":{"a" 1}})",
      std::string(R"({"rest":")") + '\x01' + R"("})",
      std::string(10001, '[') + std::string(10001, ']'),
      "",
  };
  const std::vector<std::string_view> paths = {"success", "data"};
  for (const std::string& text : texts) {
    auto want = Parse(text);
    auto got = ParseMembers(text, paths);
    ASSERT_FALSE(want) << text;
    ASSERT_FALSE(got) << text;
    EXPECT_EQ(got.error().Message(), want.error().Message()) << text;
    const auto* a = errors::As<SyntaxError>(want.error());
    const auto* b = errors::As<SyntaxError>(got.error());
    ASSERT_EQ(a == nullptr, b == nullptr) << text;
    if (a) {
      EXPECT_EQ(b->offset(), a->offset()) << text;
    }
  }
}

// Without a path every member is left out but the kind of the top.
TEST(JSONMembersTest, NoPathKeepsTheKindAlone) {
  auto got = ParseMembers(R"({"a":1,"b":[2]})", {});
  ASSERT_TRUE(got);
  EXPECT_EQ(Marshal(*got), "{}");
}

}  // namespace
}  // namespace pomex::json
