/*
 * Checks the formatter's text against literal strings that give Go's output. The table tests build
 * a list of cases through C, which formats while the list is being built, and Check compares the
 * results afterwards in one pass. Errorf, FormatFloat, the quoting functions and DurationString
 * are called directly, because they need error chains or other argument lists. The small types at
 * the top exist to reach particular branches of MakeArg, and the expected text depends on their
 * names and namespace.
 */
#include "base/format.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pomex {
namespace {

using namespace std::chrono_literals;

// The String() member sends this type through the HasStringMethod branch of MakeArg. Its demangled
// name, with the anonymous namespace, is part of an expected string below, so renaming or moving
// it changes that case.
struct Celsius {
  int degrees;
  std::string String() const { return std::to_string(degrees) + "C"; }
};

// An enum with a free String function: %v prints "red", while %d does not use the method and
// PrintEnum falls back to the integer 1.
enum class Color { kNone, kRed };
// It has to stay in the namespace of Color, since the formatter finds it by argument-dependent
// lookup.
std::string String(Color c) { return c == Color::kRed ? "red" : "none"; }

// With no String function this enum takes the plain enum branch and prints its underlying value,
// so kA gives "7" even with %v.
enum class Plain : int16_t { kA = 7 };

// Holds owned strings only, so a case stays valid after the temporaries passed as arguments are
// gone.
struct Case {
  std::string format;
  std::string got;
  std::string want;
};

// The expected text comes first because the arguments are a trailing pack. A string literal binds
// here as a character array, not as a pointer, so it reaches the array branch of MakeArg.
template <class... A>
Case C(std::string want, std::string_view format, const A&... args) {
  return {std::string(format), Sprintf(format, args...), std::move(want)};
}

void Check(const std::vector<Case>& cases) {
  // EXPECT_EQ does not stop the test, so one run reports each wrong case, and the format string
  // tells which one it was.
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << "format " << c.format;
}

// Shared by several tests. Its Go type name, *errors.errorString, shows up in the expected text
// wherever a bad verb or an extra argument is reported.
const Error kBoom = errors::New("boom");

// The width counts the sign, so "%+08d" of 42 is a plus and seven digits. A minus flag or a
// precision turns zero padding off: "%08.3d" of 7 gives five spaces and "007". Precision 0 prints
// nothing for the value 0. The smallest int64_t is included because its magnitude does not fit in
// the signed type.
TEST(SprintfTest, Integers) {
  Check({
      C("42", "%d", 42),
      C("   42", "%5d", 42),
      C("42   |", "%-5d|", 42),
      C("00042", "%05d", 42),
      C("-00042", "%06d", -42),
      C("+0000042", "%+08d", 42),
      C("42      |", "%-08d|", 42),
      C("+5", "%+d", 5),
      C(" 5", "% d", 5),
      C("5", "%+v", 5),
      C("ff", "%x", 255),
      C("FF", "%X", 255),
      C("0xff", "%#x", 255),
      C("0XFF", "%#X", 255),
      C("-ff", "%x", -255),
      C("10", "%o", 8),
      C("010", "%#o", 8),
      C("0o10", "%O", 8),
      C("101", "%b", 5),
      C("007", "%.3d", 7),
      C("     007", "%08.3d", 7),
      C("", "%.0d", 0),
      C("     |", "%5.0d|", 0),
      C("A", "%c", 65),
      C("世", "%c", 0x4E16),
      C("'A'", "%q", 65),
      C("'\\n'", "%q", 10),
      C("U+0041", "%U", 65),
      C("U+1F600", "%U", 0x1F600),
      C("U+4E16 '世'", "%#U", 0x4E16),
      C("18446744073709551615", "%d", std::numeric_limits<uint64_t>::max()),
      C("-9223372036854775808", "%d", std::numeric_limits<int64_t>::min()),
      C("-5", "%v", int8_t{-5}),
      C("ff", "%x", uint8_t{255}),
      C("97", "%d", 'a'),
      C("é", "%c", U'é'),
  });
}

// %v uses the shortest digits and changes to an exponent below 1e-4 and, in these cases, from 1e6
// on: 123456 stays plain while 123456789 becomes 1.23456789e+08. A float keeps its own precision,
// so 0.1f is "0.1", but the same value widened to double prints 0.10000000149011612.
TEST(SprintfTest, Floats) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Infinity is padded with spaces even under the zero flag, so "%06.2f" gives two spaces and
  // "+Inf". Among the finite values, exact ties go to the even digit: 2.5 becomes "2" and 3.5
  // becomes "4".
  const double inf = std::numeric_limits<double>::infinity();
  Check({
      C("1e+06", "%v", 1e6),
      C("1.5", "%v", 1.5),
      C("0.0001", "%v", 0.0001),
      C("1e-05", "%v", 0.00001),
      C("1.23456789e+08", "%v", 123456789.0),
      C("123456", "%v", 123456.0),
      C("1e+21", "%v", 1e21),
      C("1e+20", "%v", 1e20),
      C("100", "%v", 100.0),
      C("0", "%v", 0.0),
      C("-0", "%v", -0.0),
      C("0.3333333333333333", "%v", 1.0 / 3),
      C("5e-324", "%v", 5e-324),
      C("1.7976931348623157e+308", "%v", std::numeric_limits<double>::max()),
      C("0.1", "%v", 0.1f),
      C("1e+06", "%v", 1e6f),
      C("0.10000000149011612", "%v", static_cast<double>(0.1f)),
      C("NaN", "%v", nan),
      C("NaN", "%+v", nan),  // %+v drops the plus flag
      C("+NaN", "%+.1f", nan),
      C("+Inf", "%v", inf),
      C("-Inf", "%v", -inf),
      C("  +Inf", "%06.2f", inf),
      C("3.141590", "%f", 3.14159),
      C("3.14", "%.2f", 3.14159),
      C("2.67", "%.2f", 2.675),  // 2.675 is 2.67499999... in binary
      C("  3.1", "%5.1f", 3.14159),
      C("3.14    |", "%-8.2f|", 3.14159),
      C("-0003.14", "%08.2f", -3.14159),
      C("003.14", "%06.2f", 3.14159),
      C("+2.0", "%+.1f", 2.0),
      C(" 2.0", "% .1f", 2.0),
      C("2", "%.0f", 2.5),
      C("4", "%.0f", 3.5),
      C("0.1", "%.1f", 0.05),
      C("1.234568e+03", "%e", 1234.5678),
      C("1.23e+03", "%.2e", 1234.5678),
      C("1.000000E-10", "%E", 1e-10),
      C("0.000000e+00", "%e", 0.0),
      C("100000", "%g", 100000.0),
      C("1e+06", "%g", 1e6),
      C("1e-05", "%g", 1e-5),
      C("3.14", "%.3g", 3.14159),
      C("1.23e+03", "%.3g", 1234.0),
      C("100", "%.3g", 100.0),
      C("  3.14", "%6.3v", 3.14159),
      C("1.00000", "%#g", 1.0),
      C("1.00000e+06", "%#g", 1e6),
      C("123456.", "%#g", 123456.0),
      C("1.", "%#.0f", 1.0),
      C("0x1p+00", "%x", 1.0),
      C("0x1.8p+00", "%x", 1.5),
      C("-0X1.8P+01", "%X", -3.0),
  });
}

// Width and precision count characters, not bytes: "%5s" of a two-character Japanese word adds
// three spaces, and "%.1s" keeps its whole three-byte first character. %q escapes invalid bytes
// and unprintable characters, and "%#q" uses backquotes unless the text holds one.
TEST(SprintfTest, Strings) {
  // std::string, a view, a C pointer and a literal each reach MakeArg as a different type, so all
  // four are printed once.
  std::string s = "hi";
  std::string_view sv = "view";
  const char* cs = "cstr";
  Check({
      C("hi", "%s", s),
      C("view", "%v", sv),
      C("cstr", "%s", cs),
      C("lit", "%s", "lit"),
      C("\"a\\\"b\\n\\xff\"", "%q", "a\"b\n\xff"),
      C("6869", "%x", "hi"),
      C("6869", "%X", "hi"),
      C("68 69", "% x", "hi"),
      C("0x6869", "%#x", "hi"),
      C("0x68 0x69", "%# x", "hi"),
      C("  6869", "%6x", "hi"),
      C("ab        |", "%-10s|", "ab"),
      C("        ab|", "%10s|", "ab"),
      C("   日本|", "%5s|", "日本"),
      C("he", "%.2s", "hello"),
      C("日", "%.1s", "日本"),
      C("      abcd|", "%10.4v|", "abcdefgh"),
      C("\"日本\"", "%q", "日本"),
      C("\"\\u65e5\\u672c\"", "%+q", "日本"),
      C("`ab`", "%#q", "ab"),
      C("\"a`b\"", "%#q", "a`b"),
      C("\"\\u00a0\"", "%q", "\u00a0"),
      C("\"\\u200b\"", "%q", "\u200b"),
      C("\"\\x7f\\x00\\t\"", "%q", std::string("\x7f\0\t", 3)),
      C("\"😀\"", "%q", "\U0001F600"),
      C("\"\\U000e0001\"", "%q", "\U000E0001"),
      C("\"\"", "%q", ""),
      C("", "%x", ""),
      C("\"hi\"", "%#v", "hi"),
  });
}

// A container passes the verb, with its flags and width, to each element, so "%03d" pads inside
// the brackets and a bad verb is reported per element. An empty optional and a nil Error both
// become the nil argument. A byte vector is the exception: %s prints it as text and %x as one run
// of digits. Map entries come out in key order, so b given before a still prints second.
TEST(SprintfTest, BoolErrorOptionalContainers) {
  Check({
      C("true", "%t", true),
      C("false", "%v", false),
      C(" true", "%5t", true),
      C("boom", "%v", kBoom),
      C("boom", "%s", kBoom),
      C("\"boom\"", "%q", kBoom),
      C("626f6f6d", "%x", kBoom),
      C("<nil>", "%v", Error()),
      C("%!s(<nil>)", "%s", Error()),
      C("&{%!d(string=boom)}", "%d", kBoom),
      C("<nil>", "%v", std::optional<int>()),
      C("5", "%d", std::optional<int>(5)),
      C("x", "%s", std::optional<std::string>("x")),
      C("[1 2]", "%v", std::vector<int>{1, 2}),
      C("[]", "%d", std::vector<int>{}),
      C("[001 002]", "%03d", std::vector<int>{1, 2}),
      C("[\"a\" \"b\"]", "%q", std::vector<std::string>{"a", "b"}),
      C("[6869 61]", "%x", std::vector<std::string>{"hi", "a"}),
      C("[[1] [2 3]]", "%v", std::vector<std::vector<int>>{{1}, {2, 3}}),
      C("[true false]", "%v", std::vector<bool>{true, false}),
      C("[boom <nil>]", "%v", std::vector<Error>{kBoom, Error()}),
      C("[%!d(string=a)]", "%d", std::vector<std::string>{"a"}),
      C("[1 2]", "%v", std::vector<uint8_t>{1, 2}),
      C("hi", "%s", std::vector<uint8_t>{'h', 'i'}),
      C("01ab", "%x", std::vector<uint8_t>{1, 0xab}),
      C("map[a:1 b:2]", "%v", std::map<std::string, int>{{"b", 2}, {"a", 1}}),
      C("map[]", "%v", std::map<std::string, int>{}),
      C("map[1:[x]]", "%v", std::map<int, std::vector<std::string>>{{1, {"x"}}}),
  });
}

// Durations are reduced to whole nanoseconds before printing, so 1.5 seconds held as a double
// still gives "1.5s" and %d shows the nanosecond count. A bad verb on a duration shows that count,
// but on Celsius it shows the String() text.
TEST(SprintfTest, DurationsAndStringers) {
  Check({
      C("1m23.456s", "%v", 83456ms),
      C("48h0m0s", "%v", 48h),
      C("1.5µs", "%v", 1500ns),
      C("0s", "%v", 0s),
      C("-2ms", "%s", -2ms),
      C("1h30m0s", "%v", 90min),
      C("1.000000001s", "%v", 1000000001ns),
      C("   1s", "%5v", 1s),
      C("1000000000", "%d", 1s),
      C("%!t(time.Duration=1000000000)", "%t", 1s),
      C("1.5s", "%v", std::chrono::duration<double>(1.5)),
      C("21C", "%v", Celsius{21}),
      C("\"21C\"", "%q", Celsius{21}),
      C("[1C 2C]", "%v", std::vector<Celsius>{{1}, {2}}),
      C("%!d(pomex::(anonymous namespace)::Celsius=21C)", "%d", Celsius{21}),
      C("red", "%v", Color::kRed),
      C("1", "%d", Color::kRed),
      C("7", "%v", Plain::kA),
  });
}

// Mistakes are reported inside the text instead of failing the call. A bad verb keeps its width,
// as in "%!d(string=   hi)". A width argument that is not an integer is still consumed, so the
// next argument is the one printed, and a negative one means left alignment: -5 pads 42 on the
// right to five columns. Using explicit indexes out of order gives no EXTRA report.
TEST(SprintfTest, MalformedAndArgumentErrors) {
  Check({
      C("%!d(string=hi)", "%d", "hi"),
      C("%!d(string=   hi)", "%5d", "hi"),
      C("%!s(int=3)", "%s", 3),
      C("%!s(int64=3)", "%s", int64_t{3}),
      C("%!f(int=3)", "%f", 3),
      C("%!d(bool=true)", "%d", true),
      C("%!t(int=1)", "%t", 1),
      C("%!z(int=3)", "%z", 3),
      C("%!d(MISSING)", "%d"),
      C("1 %!d(MISSING)", "%d %d", 1),
      C("hi%!(EXTRA int=3)", "hi", 3),
      C("1%!(EXTRA string=x, float64=2.5)", "%d", 1, "x", 2.5),
      C("%!(EXTRA *errors.errorString=boom, <nil>)", "", kBoom, Error()),
      C("abc%!(NOVERB)", "abc%"),
      C("%!w(*errors.errorString=&{boom})", "%w", kBoom),
      C("%!w(int=1)", "%w", 1),
      C("2 1", "%[2]d %[1]d", 1, 2),
      C("%!d(BADINDEX)", "%[3]d", 1),
      C("   42", "%*d", 5, 42),
      C("42   |", "%-*d|", 5, 42),
      C("42   |", "%*d|", -5, 42),
      C("3.14", "%.*f", 2, 3.14159),
      C("%!(BADWIDTH)42", "%*d", "x", 42),
      C("%", "%%"),
      C("%", "%5%"),
      C("50%", "%d%%", 50),
      C("int", "%T", 3),
      C("string", "%T", "s"),
      C("[]int", "%T", std::vector<int>{}),
      C("map[string]int64", "%T", std::map<std::string, int64_t>{}),
      C("time.Duration", "%T", 1s),
      C("<nil>", "%T", Error()),
  });
}

// With one %w the free Unwrap returns the cause itself; with two, the causes are read from the
// member Unwrap, which returns a list, and errors::Is finds either of them.
TEST(ErrorfTest, WrapsEveryPercentWCause) {
  Error cause = errors::New("disk full");
  Error err = Errorf("save %s: %w", "a.txt", cause);
  EXPECT_EQ(err.Message(), "save a.txt: disk full");
  EXPECT_TRUE(errors::Is(err, cause));
  EXPECT_EQ(errors::Unwrap(err), cause);

  Error other = errors::New("timeout");
  Error both = Errorf("%w; %w", cause, other);
  EXPECT_EQ(both.Message(), "disk full; timeout");
  EXPECT_TRUE(errors::Is(both, cause));
  EXPECT_TRUE(errors::Is(both, other));
  EXPECT_EQ(both.Unwrap().size(), 2u);
}

// Only %w links a cause, so the %v message carries the same text with no chain behind it.
TEST(ErrorfTest, PercentVDoesNotWrapAndNilPrintsGoForm) {
  Error cause = errors::New("disk full");
  Error err = Errorf("save: %v", cause);
  EXPECT_EQ(err.Message(), "save: disk full");
  EXPECT_FALSE(errors::Is(err, cause));

  // A nil error under %w still produces a real error with a message, but adds no cause to it.
  Error nil_wrap = Errorf("save: %w", Error());
  EXPECT_EQ(nil_wrap.Message(), "save: %!w(<nil>)");
  EXPECT_TRUE(errors::Unwrap(nil_wrap).IsNil());
  EXPECT_FALSE(nil_wrap.IsNil());

  // An argument that is not an error is reported as a bad verb with its type, and the call still
  // returns an error.
  EXPECT_EQ(Errorf("%w", 3).Message(), "%!w(int=3)");
  EXPECT_EQ(Errorf("plain").Message(), "plain");
}

// The bit size decides which neighbours the shortest text must be told apart from, so 0.1 is tried
// at both 32 and 64. In the 'b' form the mantissa is a whole number: 4503599627370496 is 2 to the
// 52nd, which the exponent -52 scales back to 1.
TEST(FormatFloatTest, MatchesStrconv) {
  struct {
    double f;
    char fmt;
    int prec;
    int bits;
    const char* want;
  } cases[] = {
      {1e21, 'f', -1, 64, "1000000000000000000000"},
      {0.1, 'g', -1, 32, "0.1"},
      {0.1, 'g', -1, 64, "0.1"},
      {3.0, 'e', -1, 64, "3e+00"},
      {123.456, 'e', 2, 64, "1.23e+02"},
      {100, 'g', 3, 64, "100"},
      {1e-7, 'g', -1, 64, "1e-07"},
      {2.5, 'f', 0, 64, "2"},
      {1.5, 'x', -1, 64, "0x1.8p+00"},
      {1.0, 'b', -1, 64, "4503599627370496p-52"},
      {-1.0, 'f', 2, 64, "-1.00"},
      {std::numeric_limits<double>::infinity(), 'g', -1, 64, "+Inf"},
      {1e23, 'g', -1, 64, "1e+23"},
      {0.000001234, 'g', 2, 64, "1.2e-06"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatFloat(c.f, c.fmt, c.prec, c.bits), c.want) << c.f << " " << c.fmt << " " << c.prec;
  }
}

TEST(QuoteTest, EscapesLikeStrconv) {
  EXPECT_EQ(Quote("\a\b\f\r\v\\"), "\"\\a\\b\\f\\r\\v\\\\\"");
  // The explicit length is needed because a bare literal would end at its first NUL and quote as
  // an empty string.
  EXPECT_EQ(Quote(std::string("\0", 1)), "\"\\x00\"");
  EXPECT_EQ(Quote("\u2028"), "\"\\u2028\"");
  EXPECT_EQ(Quote("\U0010FFFF"), "\"\\U0010ffff\"");
  EXPECT_EQ(Quote("\xef\xbf\xbd"), "\"\xef\xbf\xbd\"");  // a real U+FFFD is printable
  // A three-byte sequence cut after two bytes is not one bad character: each byte gets its own \x
  // escape.
  EXPECT_EQ(Quote("\xe2\x82"), "\"\\xe2\\x82\"");
  EXPECT_EQ(QuoteToASCII("☺"), "\"\\u263a\"");
  // Only the quote that delimits the result is escaped, so a rune literal leaves the double quote
  // as it is.
  EXPECT_EQ(QuoteRune('\''), "'\\''");
  EXPECT_EQ(QuoteRune('"'), "'\"'");
}

// Below one second the unit shrinks to ms, µs or ns; from a minute up the smaller units stay. A
// negative value gets one sign for the whole text.
TEST(DurationStringTest, MatchesGo) {
  using std::chrono::nanoseconds;
  EXPECT_EQ(DurationString(0ns), "0s");
  EXPECT_EQ(DurationString(1ns), "1ns");
  EXPECT_EQ(DurationString(1100ns), "1.1µs");
  EXPECT_EQ(DurationString(2200us), "2.2ms");
  EXPECT_EQ(DurationString(3300ms), "3.3s");
  EXPECT_EQ(DurationString(-(4min + 5s)), "-4m5s");
  EXPECT_EQ(DurationString(4min + 5001ms), "4m5.001s");
  EXPECT_EQ(DurationString(5h + 6min + 7001ms), "5h6m7.001s");
  // The minimum has no positive counterpart in int64_t, so its magnitude must be taken unsigned:
  // the seconds end in 808 here and in 807 for the maximum.
  EXPECT_EQ(DurationString(nanoseconds(std::numeric_limits<int64_t>::min())), "-2562047h47m16.854775808s");
  EXPECT_EQ(DurationString(nanoseconds(std::numeric_limits<int64_t>::max())), "2562047h47m16.854775807s");
}

}  // namespace
}  // namespace pomex
