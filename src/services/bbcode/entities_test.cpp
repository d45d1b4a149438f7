#include <gtest/gtest.h>

#include "services/bbcode/entities.h"

namespace pomex::services::bbcode {
namespace {

TEST(EntitiesTest, Decoding) {
  const std::pair<const char*, const char*> cases[] = {
      {"&lt;&gt;&amp;&quot;&#39;", "<>&\"'"},
      {"&amp", "&"},
      {"&ampx", "&x"},
      {"&notit;", "\u00acit;"},
      {"&notin;", "\u2209"},
      {"&NotNestedGreaterGreater;", "\u2aa2\u0338"},
      {"&#x41;&#65;&#X42", "AAB"},
      {"&#128;", "\u20ac"},
      {"&#0;", "\ufffd"},
      {"&#xD800;", "\ufffd"},
      {"&#99999999999;", "\ufffd"},
      {"&#;&#x;&unknown;&", "&#;&#x;&unknown;&"},
      {"&colon;", ":"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(DecodeEntities(in), want) << in;
  EXPECT_EQ(htmlEntitiesEnd() - htmlEntitiesBegin(), 2231);
}

}  // namespace
}  // namespace pomex::services::bbcode
