#include "metadata/metautil/provider.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "redaction/held_secrets.h"

namespace pomex::metadata::metautil {
namespace {

TEST(ProviderTest, FailureBodyIsCappedRedactedAndTrimmed) {
  std::string body = "  {\"api_key\":\"abcdef\",\"status_message\":\"Invalid API key\"}\n";
  std::string text = FailureBodyText(body);
  EXPECT_EQ(text.find("abcdef"), std::string::npos) << text;
  EXPECT_NE(text.find("Invalid API key"), std::string::npos) << text;
  EXPECT_FALSE(text.starts_with(" "));

  std::string longBody(kFailureBodyQuoteBytes, 'x');
  longBody += "TAIL";
  EXPECT_EQ(FailureBodyText(longBody).size(), kFailureBodyQuoteBytes);

  // A held value across the cut is masked before the cut, so no first part of it shows.
  redaction::HoldSecretValues("provider test", {"zqcanary7031"});
  const std::string across = std::string(kFailureBodyQuoteBytes - 6, 'x') + " zqcanary7031 more";
  EXPECT_EQ(FailureBodyText(across).find("zqcan"), std::string::npos);
  redaction::ForgetSecretValues("provider test");

  // Only the quote is masked: a reply that is one JSON value as a whole is never read whole
  // (which would write it again with its keys sorted and "<" escaped).
  const std::string whole = "{\"z\":\"<b>" + std::string(kFailureBodyQuoteBytes, 'x') + "\",\"a\":1}";
  const std::string quoted = FailureBodyText(whole);
  EXPECT_TRUE(quoted.starts_with("{\"z\":\"<b>xxx")) << quoted.substr(0, 40);
  EXPECT_EQ(quoted.size(), kFailureBodyQuoteBytes);
}

TEST(ProviderTest, EscapesEveryJSONStringCharacter) {
  struct Case {
    std::string in;
    std::string want;
  } cases[] = {
      {"plain", "plain"},
      {"say \"hi\"", "say \\\"hi\\\""},
      {"back\\slash", "back\\\\slash"},
      {"line\nbreak\ttab", "line\\nbreak\\ttab"},
      {std::string("nul\0byte", 8), "nul\\u0000byte"},
      {"\x01", "\\u0001"},
      {"<&>", "<&>"},
      {"ação", "ação"},
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeJSONStringContent(c.in), c.want) << c.in;
}

TEST(ProviderTest, LookupWarningsTravelInTheContext) {
  auto warnings = std::make_shared<LookupWarnings>();
  Context ctx = WithLookupWarnings(Context::Background(), warnings);
  std::vector<std::jthread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&ctx, i] {
      AddLookupWarning(ctx, "TMDB refused the API key");
      AddLookupWarning(ctx, "warning " + std::to_string(i % 2));
    });
  }
  threads.clear();
  auto list = warnings->List();
  EXPECT_EQ(list.size(), 3u);
  EXPECT_EQ(std::count(list.begin(), list.end(), "TMDB refused the API key"), 1);
  // A context without a list takes warnings silently.
  AddLookupWarning(Context::Background(), "dropped");
  EXPECT_EQ(warnings->List().size(), 3u);
}

}  // namespace
}  // namespace pomex::metadata::metautil
