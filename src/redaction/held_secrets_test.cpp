/*
 * Checks masking by value from end to end: a test holds values under a source name, passes texts
 * through RedactValue and compares the result. The held values live in one registry for the whole
 * process, so the fixture notes the sources it registers and forgets them after the test;
 * otherwise a value of one test would be masked in the next. The last two tests cover the bounds
 * on what is held, and changes made while other threads mask.
 */
#include "redaction/held_secrets.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "redaction/redaction.h"

namespace pomex::redaction {
namespace {

// The views point at string literals, so a table may be passed on freely; name serves only to
// label a failure.
struct HeldCase {
  std::string_view name;
  std::string_view in;
  std::string_view want;
};

class HeldSecretsTest : public ::testing::Test {
 protected:
  // Forgetting is holding an empty list. A source already gone returns early without a rebuild, so
  // a name noted twice, or forgotten by the test itself, does no harm here.
  void TearDown() override {
    for (const std::string& s : sources_) ForgetSecretValues(s);
  }
  // Notes the name before holding, and it stays noted when no value passes the length bounds. A
  // test may then call HoldSecretValues directly on the same source and still be cleaned up.
  void Hold(const std::string& source, const std::vector<std::string>& values) {
    sources_.push_back(source);
    HoldSecretValues(source, values);
  }
  static void Expect(const std::vector<HeldCase>& cases) {
    for (const HeldCase& c : cases) EXPECT_EQ(RedactValue(c.in), c.want) << c.name << "\n  input: " << c.in;
  }

 private:
  std::vector<std::string> sources_;
};

TEST_F(HeldSecretsTest, MaskedByValueInEveryWrittenForm) {
  // The second value holds "&" and "<", which a view may decode, so it is also kept in the raw
  // pattern as written. The third is trimmed to the nine bytes of "zqpadded9", one above the
  // minimum.
  Hold("settings", {"zqcanary7001", "p@ss w0rd&<x>", "  zqpadded9 ", R"(zq"quoted"1)"});
  Expect({
      {"under no secret name", "Authorization zqcanary7001 User-Agent pomex", "Authorization [REDACTED] User-Agent pomex"},
      {"inside a longer word", "keyzqcanary7001suffix", "key[REDACTED]suffix"},
      {"held trimmed", "got zqpadded9.", "got [REDACTED]."},
      {"query escaped", "q=p%40ss+w0rd%26%3Cx%3E&n=1", "q=[REDACTED]&n=1"},
      {"path escaped", "/u/p@ss%20w0rd&%3Cx%3E/x", "/u/[REDACTED]/x"},
      {"JSON escaped in a block", R"(reply {"note":"p@ss w0rd\u0026\u003cx\u003e","n":1})",
       R"(reply {"n":1,"note":"[REDACTED]"})"},
      {"HTML escaped", "<td>p@ss w0rd&amp;&lt;x&gt;</td>", "<td>[REDACTED]</td>"},
      {"HTML quotes either way", "<td>zq&#34;quoted&#34;1</td><td>zq&quot;quoted&quot;1</td>",
       "<td>[REDACTED]</td><td>[REDACTED]</td>"},
      {"nothing held in it", "Authorization Basic words", "Authorization Basic words"},
  });
}

// A site that dumps the bytes it got echoes a value in hexadecimal or in UTF-16LE.
TEST_F(HeldSecretsTest, MaskedInHexAndUTF16) {
  // Twelve bytes become 24 hex digits, 35 characters with colons between them, 24 bytes of raw
  // UTF-16LE, or 84 when each NUL is written as a six-character escape. Each is a literal of its
  // own in the joined pattern.
  Hold("settings", {"zqcanary7001"});
  using namespace std::string_literals;
  // The literal is broken before each digit because "\0" followed by "7" would be read as the
  // single octal escape "\07". The suffix applies to the joined literal and keeps its NUL bytes.
  const std::string utf16 = "z\0q\0c\0a\0n\0a\0r\0y\0" "7\0" "0\0" "0\0" "1\0"s;
  const std::pair<std::string, std::string> cases[] = {
      {"hex 7a7163616e61727937303031 end", "hex [REDACTED] end"},
      {"HEX 7A7163616E61727937303031 end", "HEX [REDACTED] end"},
      {"mixed 7a7163616E61727937303031 end", "mixed [REDACTED] end"},
      {"colons 7a:71:63:61:6e:61:72:79:37:30:30:31 end", "colons [REDACTED] end"},
      {"COLONS 7A:71:63:61:6E:61:72:79:37:30:30:31 end", "COLONS [REDACTED] end"},
      {"raw " + utf16 + " end", "raw [REDACTED] end"},
      {"escaped z\\u0000q\\u0000c\\u0000a\\u0000n\\u0000a\\u0000r\\u0000y\\u00007\\u00000\\u00000\\u00001\\u0000 end",
       "escaped [REDACTED] end"},
      {"all escaped \\u007a\\u0000\\u0071\\u0000\\u0063\\u0000\\u0061\\u0000\\u006e\\u0000\\u0061\\u0000\\u0072"
       "\\u0000\\u0079\\u0000\\u0037\\u0000\\u0030\\u0000\\u0030\\u0000\\u0031\\u0000 end",
       "all escaped [REDACTED] end"},
      {R"(json {"echo":"z\u0000q\u0000c\u0000a\u0000n\u0000a\u0000r\u0000y\u00007\u00000\u00000\u00001\u0000"})",
       R"(json {"echo":"[REDACTED]"})"},
      {"other hex 7a7163616e61727937303032 stays", "other hex 7a7163616e61727937303032 stays"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(RedactValue(in), want) << in;
}

TEST_F(HeldSecretsTest, ShortValuesAreLeftToThePatterns) {
  // "abc1234" has seven bytes and is dropped; "abcd1234" has eight, exactly kMinHeldSecretBytes,
  // and is held.
  Hold("cookies T", {"1", "true", "dark", "abc1234", "abcd1234"});
  EXPECT_EQ(RedactValue("1 true dark abc1234 abcd1234"), "1 true dark abc1234 [REDACTED]");
  // A value within the mask itself is never held: the mask would be masked again on every pass.
  Hold("cookies U", {"REDACTED", "redacted", "ReDaCtEd]"});
  // Once lowered, the three values above are parts of the lowered mask, so nothing is kept for
  // that source. "abc" is not held either: it is masked for the name beside it.
  EXPECT_EQ(RedactValue("token=abc"), "token=[REDACTED]");
  EXPECT_EQ(RedactValue(RedactValue("token=abc")), "token=[REDACTED]");
}

TEST_F(HeldSecretsTest, AValueHoldingAnotherIsMaskedWhole) {
  Hold("a", {"zqcanary"});
  Hold("b", {"zqcanary7001"});
  // Both values sit in one alternation, matched longest first. Were the shorter one to win, "7001"
  // would be left standing after the mask.
  EXPECT_EQ(RedactValue("x zqcanary7001 y zqcanary z"), "x [REDACTED] y [REDACTED] z");
}

TEST_F(HeldSecretsTest, ASourceReplacesAndForgetsOnlyItsOwnValues) {
  Hold("settings", {"zqoldkey0001"});
  Hold("cookies BLU", {"zqcookie0001"});
  EXPECT_EQ(RedactValue("zqoldkey0001 zqcookie0001"), "[REDACTED] [REDACTED]");
  // The new list replaces the source's whole set, so the old key shows in clear again below while
  // the other source's cookie stays masked.
  HoldSecretValues("settings", {"zqnewkey0001"});
  EXPECT_EQ(RedactValue("zqoldkey0001 zqnewkey0001 zqcookie0001"), "zqoldkey0001 [REDACTED] [REDACTED]");
  ForgetSecretValues("cookies BLU");
  EXPECT_EQ(RedactValue("zqnewkey0001 zqcookie0001"), "[REDACTED] zqcookie0001");
  HoldSecretValues("settings", {});
  EXPECT_EQ(RedactValue("zqnewkey0001"), "zqnewkey0001");
  // The count spans all sources, so zero also depends on earlier tests having left none behind.
  EXPECT_EQ(HeldSecretFormCount(), 0u);
}

// Decoded JSON texts lose held values too, also one that reads as a number.
TEST_F(HeldSecretsTest, DecodedValues) {
  // The eight digits are just long enough to be held. In the document they are a string and get
  // masked, while the bare number 12 stays a number.
  Hold("login X", {"12345678", "zqcanary7001"});
  const json::Value in = json::Value::parse(R"({"n":"12345678","list":["a zqcanary7001 b"],"id":12})");
  EXPECT_EQ(json::Marshal(RedactPrivateInfo(in)), R"({"id":12,"list":["a [REDACTED] b"],"n":"[REDACTED]"})");
}

// The forms a client, a page or a log writes a value in, other than the ones above.
TEST_F(HeldSecretsTest, MaskedInTheFormsPagesAndClientsWrite) {
  // The plus in the third value adds a second form with a blank in its place, as a query reads it.
  // The fourth encodes to Base64 with both "+" and "/", or "-" and "_" in the URL-safe alphabet.
  Hold("settings", {"zqcanary7001", "p@ss/w0rd:zq9", "zqbasic+key/7001", "zq>>>???7001"});
  // In the Base64 of "bob:zqcanary7001" the value starts at decoded byte 4, so the mask starts at
  // character 4 / 3 * 4 = 4 and widens left over "Ym9i" to cover the user name too. In the
  // URL-safe case the slashes are Base64 characters as well, so the token starts at "/t/" and the
  // value is found only when decoding from character 3; the "-" and "_" in the match then stop the
  // widening at the slashes, which keeps the path.
  Expect({
      {"lower-case percent escapes", "u=p%40ss%2fw0rd%3azq9&n=1", "u=[REDACTED]&n=1"},
      {"percent escapes that leave the slash", "/login/p%40ss/w0rd%3Azq9/next", "/login/[REDACTED]/next"},
      {"one character as a decimal entity", "<td>zqcan&#97;ry7001</td>", "<td>[REDACTED]</td>"},
      {"one character as a hex entity", "<td>zqcanary&#x37;001</td>", "<td>[REDACTED]</td>"},
      {"hex entity in capitals", "zqcanary7&#X30;01 seen", "[REDACTED] seen"},
      {"a named entity for punctuation", "p@ss/w0rd&colon;zq9", "[REDACTED]"},
      {"every character as an entity",
       "&#122;&#113;&#99;&#97;&#110;&#97;&#114;&#121;&#55;&#48;&#48;&#49;", "[REDACTED]"},
      {"one character as a JSON escape", R"(msg: \u007aqcanary7001 done)", "msg: [REDACTED] done"},
      {"split by a tag", "<p>zqcan</b>ary7001</p>", "<p>[REDACTED]</p>"},
      {"split by a line wrap", "token\nzqcan\nary7001\nend", "token\n[REDACTED]\nend"},
      {"a plus of the value escaped", "k=zqbasic%2Bkey%2F7001&x", "k=[REDACTED]&x"},
      {"Base64 of user:password without its scheme", "sent Ym9iOnpxY2FuYXJ5NzAwMQ== back", "sent [REDACTED] back"},
      {"Base64 of TRACKER:key", "X-Auth: QkxVOnpxY2FuYXJ5NzAwMQ==", "X-Auth: [REDACTED]"},
      {"Base64 of the value alone", "v=enFjYW5hcnk3MDAx;", "v=[REDACTED];"},
      {"Base64 after another user", "YWRtaW46enFjYW5hcnk3MDAx", "[REDACTED]"},
      {"Base64 escaped in a query", "k=Ym9iOnpxY2FuYXJ5NzAwMQ%3D%3D&x=1", "k=[REDACTED]&x=1"},
      {"Base64 with its plus and slash", "v enE+Pj4/Pz83MDAx v", "v [REDACTED] v"},
      {"URL-safe Base64", "/t/enE-Pj4_Pz83MDAx/x", "/t/[REDACTED]/x"},
      {"Base64 after a short name, padded", "dTp6cT4+Pj8/PzcwMDE=.", "[REDACTED]."},
      {"words around are kept", "zqcanar y", "zqcanar y"},
  });
}

// A held value in any letter case, in Base64 of any case, in JavaScript escapes and percent-encoded
// twice; a value is joined across tags and line wraps but never across the blanks of a text.
TEST_F(HeldSecretsTest, MaskedInAnyCaseAndEscapeButNotAcrossBlanks) {
  Hold("settings", {"zqcanary7001", "darkknight08", "p@ss w0rd:zq9", "zq two blanks"});
  // Letter case needs no forms of its own: the pattern takes each ASCII letter in both cases, also
  // when run over decoded Base64. In "%2537001" the "%25" reads as "%", which makes "%37", the
  // character "7", with "001" after it.
  Expect({
      {"upper case", "key ZQCANARY7001 sent", "key [REDACTED] sent"},
      {"mixed case", "key ZqCaNaRy7001.", "key [REDACTED]."},
      {"mixed case in an entity page", "<td>Zq&#67;anary7001</td>", "<td>[REDACTED]</td>"},
      {"Base64 of the upper-cased value", "v=WlFDQU5BUlk3MDAx;", "v=[REDACTED];"},
      {"Base64 of user:value in mixed case", "Basic-ish Ym9iOlpxQ2FOYVJ5NzAwMQ== end", "Basic-ish [REDACTED] end"},
      {"one character as a JavaScript escape", R"(var k = "zqc\x61nary7001";)", R"(var k = "[REDACTED]";)"},
      {"every character as a JavaScript escape", R"('\x7a\x71\x63\x61\x6e\x61\x72\x79\x37\x30\x30\x31')",
       "'[REDACTED]'"},
      {"percent-encoded twice", "u=zqcanary%2537001&x=1", "u=[REDACTED]&x=1"},
      {"percent-encoded twice beside plain escapes", "u=%257Aqcanary%2537%3001&x", "u=[REDACTED]&x"},
      {"twice-encoded in capitals", "u=ZQCANARY%2537001", "u=[REDACTED]"},
      {"a value with a blank as a query writes it", "q=p%40ss+w0rd%3Azq9&n", "q=[REDACTED]&n"},
      {"a value with two blanks in a query", "/s?q=zq+two+blanks&n", "/s?q=[REDACTED]&n"},
      {"split by an indented line wrap", "token\n    zqcan\n    ary7001\nend", "token\n    [REDACTED]\nend"},
      {"split by a tag", "<b>dark</b><i>knight08</i>", "<b>[REDACTED]</i>"},
  });
  // The words of a path or a sentence that only read as a value once their blanks are dropped.
  Expect({
      {"a path with blanks", "/media/dark knight 08/file.mkv", "/media/dark knight 08/file.mkv"},
      {"a path with escaped blanks", "file:///media/dark%20knight%2008/file.mkv", "file:///media/dark%20knight%2008/file.mkv"},
      {"a path with pluses", "/media/dark+knight+08/file.mkv", "/media/dark+knight+08/file.mkv"},
      {"a query with pluses", "search?q=dark+knight+08&x=1", "search?q=dark+knight+08&x=1"},
      {"split in the stripped text", "Key zqcan ary7001 User-Agent", "Key zqcan ary7001 User-Agent"},
      {"a tab between", "dark\tknight08", "dark\tknight08"},
      {"a value's own blank is not dropped", "p@ssw0rd:zq9", "p@ssw0rd:zq9"},
  });
}

// A value whose own text reads as an escape ("%41", "&amp;") is masked as it is written too.
TEST_F(HeldSecretsTest, AValueHoldingEscapesIsMaskedAsWritten) {
  // Read through a view, "%41" would turn into "A" and the entity into "&", so the raw pattern
  // keeps the value's own spelling. The query-escaped text decodes once to exactly that spelling.
  Hold("cookies X", {"zq%41bc&amp;def"});
  Expect({
      {"as written", "cookie zq%41bc&amp;def!", "cookie [REDACTED]!"},
      {"query escaped", "c=zq%2541bc%26amp%3Bdef", "c=[REDACTED]"},
  });
}

// At the bounds every holder keeps its newest values, and the drop is told once. No other test
// of this program reaches the bounds.
TEST_F(HeldSecretsTest, BoundedWithEveryHolderKeepingItsNewest) {
  std::vector<std::string> notices;
  SetHeldSecretsNotice([&notices](std::string_view line) { notices.emplace_back(line); });
  Hold("first", {"zqfirst0001"});
  std::vector<std::string> flood;
  // Later values count as newer, so back() is the newest and front() the oldest. Counting from
  // 100000 keeps the numbers at six digits, so no value is a part of another.
  for (size_t i = 0; i < kMaxHeldSecretForms + 100; ++i) flood.push_back("zqflood" + std::to_string(100000 + i));
  // Each value here has five written forms, so 8192 forms have room for 1638 of the 8293 values.
  // The first round takes the newest value of each source, which is why "first" survives the
  // flood.
  Hold("flood", flood);
  EXPECT_LE(HeldSecretFormCount(), kMaxHeldSecretForms);
  // A rebuild that gave up on reaching the bound would pass the check above with nothing held;
  // this one wants the room to be used.
  EXPECT_GT(HeldSecretFormCount(), kMaxHeldSecretForms / 2);
  EXPECT_EQ(RedactValue("zqfirst0001 " + flood.back()), "[REDACTED] [REDACTED]");
  EXPECT_EQ(RedactValue(flood.front()), flood.front()) << "the oldest of the flood is the one left out";
  // A source added when the bounds are already reached still gets its turn in the first round, at
  // the cost of the oldest flood value kept so far.
  Hold("late", {"zqlatecomer1"});
  EXPECT_EQ(RedactValue("zqlatecomer1 zqfirst0001 " + flood.back()), "[REDACTED] [REDACTED] [REDACTED]");
  flood.push_back("zqflood-newest");
  // Values held before keep their sequence numbers and only the added one gets a new, higher one,
  // so it moves to the front.
  Hold("flood", flood);
  EXPECT_EQ(RedactValue("zqflood-newest"), "[REDACTED]");
  // The callback refers to the local vector, while TearDown rebuilds after that vector is gone. It
  // is removed before the ASSERT, which may leave the body early.
  SetHeldSecretsNotice(nullptr);
  // Several rebuilds above left values out, but a flag that is never cleared lets only the first
  // of them in the process send the notice.
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].find("zqflood"), std::string::npos) << notices[0];
}

// Holders change their values while other threads mask texts.
TEST_F(HeldSecretsTest, ChangesWhileOthersMask) {
  Hold("steady", {"zqsteady0001"});
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    // Each masking call keeps its own shared pointer to the matcher, so a swap cannot destroy one
    // in use. The steady value is in each snapshot the writer builds from, so it must be masked
    // throughout.
    threads.emplace_back([] {
      for (int i = 0; i < 300; ++i) EXPECT_EQ(RedactValue("a zqsteady0001 b"), "a [REDACTED] b");
    });
  }
  threads.emplace_back([] {
    // The remainder changes at each step, so no call repeats the set before it and returns early:
    // each one builds a new matcher.
    for (int i = 0; i < 300; ++i) HoldSecretValues("changing", {"zqchanging" + std::to_string(i % 7) + "xx"});
  });
  for (std::thread& th : threads) th.join();
  // This source was held without the fixture's Hold, so TearDown does not know it. Forgetting it
  // has to wait for the join, or the writer could hold it again.
  ForgetSecretValues("changing");
}

}  // namespace
}  // namespace pomex::redaction
