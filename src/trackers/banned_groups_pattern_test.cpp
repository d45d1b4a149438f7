#include "trackers/banned_groups_pattern.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

#include "base/regex.h"
#include "base/strings.h"

namespace pomex::trackers {
namespace banned_groups_pattern_test {

std::optional<std::vector<std::string>> expand(std::string_view pattern) {
  auto parsed = parsePattern(pattern);
  if (!parsed) return std::nullopt;
  return expandTRaSHReleaseGroupRegexp(*simplifyPattern(*parsed));
}

// Every text over the alphabet up to maxLen characters.
std::vector<std::string> universe(std::string_view alphabet, size_t maxLen) {
  std::vector<std::string> all{""};
  std::vector<std::string> layer{""};
  for (size_t len = 1; len <= maxLen; ++len) {
    std::vector<std::string> next;
    for (const auto& prefix : layer)
      for (char c : alphabet) next.push_back(prefix + c);
    all.insert(all.end(), next.begin(), next.end());
    layer = std::move(next);
  }
  return all;
}

// The expansion of a finite pattern is the set of texts RE2 matches in full. Case-insensitive
// parts expand to one case form only, so there every expanded text must match and every match
// must be an expanded text ignoring case.
bool hasFoldedLiteral(const patternNode& n) {
  if (n.op == patternOp::kLiteral && n.fold) return true;
  for (const auto& s : n.subs)
    if (hasFoldedLiteral(*s)) return true;
  return false;
}

void expectSameLanguageAsRE2(std::string_view pattern, std::string_view alphabet, size_t maxLen) {
  auto parsed = parsePattern(pattern);
  ASSERT_TRUE(parsed.has_value()) << pattern;
  // (?i) parts, and classes that are one letter in two cases ([aA]), keep one case form.
  const bool fold = hasFoldedLiteral(**parsed);
  auto re = Regexp::Compile("^(?:" + std::string(pattern) + ")$");
  ASSERT_TRUE(re.has_value()) << pattern;
  auto texts = expand(pattern);
  ASSERT_TRUE(texts.has_value()) << pattern;
  std::set<std::string> exact(texts->begin(), texts->end());
  std::set<std::string> folded;
  for (const auto& t : *texts) {
    folded.insert(strings::ToLower(t));
    EXPECT_TRUE(re->MatchString(t)) << "pattern " << pattern << " expanded to \"" << t << "\"";
  }
  for (const std::string& text : universe(alphabet, maxLen)) {
    const bool byRE2 = re->MatchString(text);
    if (fold) {
      if (byRE2) {
        EXPECT_TRUE(folded.contains(strings::ToLower(text))) << "pattern " << pattern << " text " << text;
      }
    } else {
      EXPECT_EQ(byRE2, exact.contains(text)) << "pattern " << pattern << " text \"" << text << "\"";
    }
  }
}

TEST(BannedGroupPattern, MatchesWhatRE2Matches) {
  const char* patterns[] = {
      "Alpha|Beta", "(Alpha|Beta)",   "ab|ac|a",     "a(b|c)d?",     "[AB]x",     "[a-c]{2}",
      "(a|b){2,3}", "x{0,2}y",        "(?:ab){1,2}", "a{0}b",        "a{1}b",     "[^\\x00-`b-\\x{10FFFF}]",
      "(?i)ab",     "(?i:a)B",        "a(?i)b|c",    "[[:digit:]]a", "\\d\\.a",   "a\\-b",
      "[a\\]]",     "[]a]",           "a|b|c",       "(?P<g>ab)c",   "(?<g>a)|b", "\\x41\\x{42}",
      "\\Qa.b\\E",  "(ab|ac)(ba|ca)", "a??b",        "(a|)b",        "()a",       "[-a]b",
  };
  for (const char* p : patterns) expectSameLanguageAsRE2(p, "abcdxyAB.-1]", 4);
}

TEST(BannedGroupPattern, RandomPatternsMatchWhatRE2Matches) {
  // Small finite patterns over a three-letter alphabet, built from every construct the
  // expansion handles.
  std::mt19937 rng(20241215);
  std::function<std::string(int)> gen = [&](int depth) -> std::string {
    int pick = static_cast<int>(rng() % (depth > 2 ? 3 : 9));
    switch (pick) {
      case 0:
        return std::string(1, "abA"[rng() % 3]);
      // Not [aA]: Debian's RE2 fails to match "A" once such a case-pair class is merged with
      // another class in an alternation ([a-b]|[aA]), which Go's parser gets right.
      case 1:
        return rng() % 2 ? "[bA]" : "[aB]";
      case 2:
        return "[a-b]";
      case 3:
        return gen(depth + 1) + gen(depth + 1);
      case 4:
        return "(" + gen(depth + 1) + "|" + gen(depth + 1) + ")";
      case 5:
        return "(?:" + gen(depth + 1) + ")?";
      case 6:
        return "(?:" + gen(depth + 1) + "){" + std::to_string(rng() % 2) + "," + std::to_string(1 + rng() % 2) + "}";
      case 7:
        return "(?i:" + gen(depth + 1) + ")";
      default:
        return gen(depth + 1) + "|" + gen(depth + 1);
    }
  };
  for (int i = 0; i < 300; ++i) {
    std::string p = gen(0);
    auto texts = expand(p);
    if (!texts) continue;  // grew past the bounds
    expectSameLanguageAsRE2(p, "abAB", 4);
  }
}

TEST(BannedGroupPattern, ExpansionOrderAndBounds) {
  EXPECT_EQ(expand("^(Alpha|Beta)$"), (std::vector<std::string>{"Alpha", "Beta"}));
  EXPECT_EQ(expand("\\b(Gamma)\\b"), (std::vector<std::string>{"Gamma"}));
  EXPECT_EQ(expand("[AB]x"), (std::vector<std::string>{"Ax", "Bx"}));
  EXPECT_EQ(expand("Mr\\.Deadpool"), (std::vector<std::string>{"Mr.Deadpool"}));
  EXPECT_EQ(expand("a.b"), (std::vector<std::string>{"a.b"}));  // any character stands as a dot
  EXPECT_EQ(expand("x?"), (std::vector<std::string>{"", "x"}));
  EXPECT_EQ(expand("(?i)grp"), (std::vector<std::string>{"GRP"}));  // the smallest case form
  EXPECT_EQ(expand("[Gg]rp"), (std::vector<std::string>{"Grp"}));   // a case pair reads as one letter
  // x{2,3} of two texts: four two-copy and eight three-copy texts.
  auto twelve = expand("(a|b){2,3}");
  ASSERT_TRUE(twelve);
  EXPECT_EQ(twelve->size(), 12u);
  EXPECT_EQ(twelve->front(), "aa");

  EXPECT_FALSE(expand("a+"));
  EXPECT_FALSE(expand("a*b"));
  EXPECT_FALSE(expand("a{2,}"));
  EXPECT_FALSE(expand("\\pL"));
  EXPECT_FALSE(expand("[^a]"));
  // A range of 17 characters expands; of 18 it does not.
  EXPECT_EQ(expand("[a-q]")->size(), 17u);
  EXPECT_FALSE(expand("[a-r]"));
  // Single letters of an alternation merge into one class, so a run of 26 is too wide.
  EXPECT_FALSE(expand("a|b|c|d|e|f|g|h|i|j|k|l|m|n|o|p|q|r|s|t|u|v|w|x|y|z"));
  EXPECT_FALSE(expand("Xa|Xb|Xc|Xd|Xe|Xf|Xg|Xh|Xi|Xj|Xk|Xl|Xm|Xn|Xo|Xp|Xq|Xr"));
  // 2^9 = 512 combinations are allowed, 2^10 are not.
  EXPECT_EQ(expand("[ab][ab][ab][ab][ab][ab][ab][ab][ab]")->size(), 512u);
  EXPECT_FALSE(expand("[ab][ab][ab][ab][ab][ab][ab][ab][ab][ab]"));
  EXPECT_FALSE(expand("[0-9][0-9][0-9]"));
  // Nested counted repetitions stop at the text bound instead of building huge texts.
  EXPECT_FALSE(expand("((a{1000}){1000}){1000}"));
  // Patterns come from the network: deep nesting fails instead of exhausting the stack.
  EXPECT_FALSE(parsePattern(std::string(300, '(') + "a" + std::string(300, ')')).has_value());
  EXPECT_TRUE(parsePattern(std::string(200, '(') + "a" + std::string(200, ')')).has_value());
  EXPECT_FALSE(expand("(((((){0,1000}){0,1000}){0,1000}){0,1000}){0,1000}"));
}

TEST(BannedGroupPattern, ParseErrors) {
  const char* bad[] = {"(a",      "a)", "*a",  "a**",     "[a",    "[z-a]", "a{2,1}",
                       "a{1001}", "\\", "\\1", "(?P<>a)", "(?x)a", "(?i-)a"};
  for (const char* p : bad) {
    EXPECT_FALSE(parsePattern(p).has_value()) << p;
    EXPECT_FALSE(Regexp::Compile(p).has_value()) << "RE2 agrees that " << p << " is invalid";
  }
  auto err = parsePattern("(a");
  ASSERT_FALSE(err);
  EXPECT_EQ(err.error().Message(), "error parsing regexp: missing closing ): `(a`");
}

}  // namespace banned_groups_pattern_test
}  // namespace pomex::trackers
