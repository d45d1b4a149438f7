#include "base/json.h"
#include "base/json_parse_error.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>

#include "testing/tools.h"

namespace pomex::json {
namespace {

struct StringCase {
  std::string input;
  std::string want;
};

TEST(JSONMarshalTest, StringsAreEscapedAsGoDoes) {
  const std::vector<StringCase> cases = {
      {"plain", R"("plain")"},
      {"<a&b>", R"("\u003ca\u0026b\u003e")"},
      {"quote\" back\\ slash/", R"("quote\" back\\ slash/")"},
      {"\n\r\t\b\f", R"("\n\r\t\b\f")"},
      {std::string("\x00\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\x7f\""},
      {"line\u2028para\u2029", R"("line\u2028para\u2029")"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
      {"bad\xff", R"("bad\ufffd")"},
      {"\xc3", R"("\ufffd")"},                       // truncated sequence
      {"\xe2\x82", R"("\ufffd\ufffd")"},             // each stray byte on its own
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},   // UTF-8 encoded surrogate
      {"\xc0\xaf", R"("\ufffd\ufffd")"},             // overlong
      {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},          // a real U+FFFD stays as it is
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Marshal(Value(c.input)), c.want) << c.input;
  }
}

TEST(JSONMarshalTest, EscapeHTMLCanBeTurnedOff) {
  EXPECT_EQ(Marshal(Value("<a&b>"), {.escape_html = false}), R"("<a&b>")");
  EXPECT_EQ(Marshal(Value("\u2028"), {.escape_html = false}), R"("\u2028")");
  Value obj = Value::object();
  obj["<k>"] = "&";
  EXPECT_EQ(Marshal(obj), R"({"\u003ck\u003e":"\u0026"})");
}

TEST(JSONMarshalTest, NumbersAsGoFloat64Text) {
  const std::vector<std::pair<double, std::string>> cases = {
      {0.1, "0.1"},
      {100, "100"},
      {3.0, "3"},
      {1e21, "1e+21"},
      {1e20, "100000000000000000000"},
      {1e-7, "1e-7"},
      {1e-6, "0.000001"},
      {1.5e300, "1.5e+300"},
      {-1.5e-300, "-1.5e-300"},
      {1.2345e-10, "1.2345e-10"},
      {-0.0, "-0"},
      {0.0, "0"},
      {123456789.125, "123456789.125"},
      {0.30000000000000004, "0.30000000000000004"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {5e-324, "5e-324"},
  };
  for (const auto& [f, want] : cases) {
    EXPECT_EQ(Marshal(Value(f)), want) << want;
    EXPECT_EQ(FormatNumber(f), want);
  }
  EXPECT_EQ(Marshal(Value(int64_t{-42})), "-42");
  EXPECT_EQ(Marshal(Value(std::numeric_limits<int64_t>::min())), "-9223372036854775808");
  EXPECT_EQ(Marshal(Value(std::numeric_limits<uint64_t>::max())), "18446744073709551615");
}

TEST(JSONMarshalTest, NonFiniteFloats) {
  EXPECT_EQ(Marshal(Value(std::nan(""))), "null");
  auto r = MarshalChecked(Value::array({1, std::numeric_limits<double>::infinity()}));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "json: unsupported value: +Inf");
  EXPECT_EQ(MarshalChecked(Value(-std::numeric_limits<double>::infinity())).error().Message(),
            "json: unsupported value: -Inf");
  EXPECT_EQ(*MarshalChecked(Value::array({1, "x"})), R"([1,"x"])");
}

Value Nested() {
  Value v = Value::object();
  v["zeta"] = 1;
  v["alpha"] = Value::array({true, false, nullptr});
  v["mid"] = Value::object();
  v["mid"]["b"] = "x";
  v["mid"]["a"] = Value::array();
  v["empty"] = Value::object();
  v["null"] = nullptr;
  return v;
}

TEST(JSONMarshalTest, CompactKeepsInsertionOrder) {
  EXPECT_EQ(Marshal(Nested()),
            R"({"zeta":1,"alpha":[true,false,null],"mid":{"b":"x","a":[]},"empty":{},"null":null})");
  EXPECT_EQ(Marshal(Value(nullptr)), "null");
  EXPECT_EQ(Marshal(Value::binary({0x66, 0x6f, 0x6f, 0x62})), R"("Zm9vYg==")");
}

TEST(JSONMarshalTest, IndentLikeGo) {
  EXPECT_EQ(MarshalIndent(Nested(), "", "  "),
            "{\n"
            "  \"zeta\": 1,\n"
            "  \"alpha\": [\n"
            "    true,\n"
            "    false,\n"
            "    null\n"
            "  ],\n"
            "  \"mid\": {\n"
            "    \"b\": \"x\",\n"
            "    \"a\": []\n"
            "  },\n"
            "  \"empty\": {},\n"
            "  \"null\": null\n"
            "}");
  // The first line carries no prefix, the following ones do.
  Value small = Value::object();
  small["a"] = 1;
  EXPECT_EQ(MarshalIndent(small, ">", "\t"), "{\n>\t\"a\": 1\n>}");
  EXPECT_EQ(MarshalIndent(Value::array(), "", "  "), "[]");
  EXPECT_EQ(MarshalIndent(Value("<"), "", "  "), R"("\u003c")");
}

TEST(JSONMarshalTest, WellFormedForPython) {
  POMEX_REQUIRE_TOOL(python, "python3");
  Value v = Nested();
  v["text"] = std::string("<\x01\xff\u2028\"\\\n", 8);
  v["floats"] = Value::array({1e-7, 1.5e300, -0.0, 0.1});
  for (const std::string& text : {Marshal(v), MarshalIndent(v, "", "  ")}) {
    FILE* p = popen((python + " -c 'import json,sys; json.load(sys.stdin)'").c_str(), "w");
    ASSERT_NE(p, nullptr);
    fwrite(text.data(), 1, text.size(), p);
    EXPECT_EQ(pclose(p), 0) << text;
  }
}

TEST(JSONParseTest, RoundTripsAndKeepsOrder) {
  const std::string text = R"({"b":1,"a":[1.5,-2,"x\u00e9\n",true,null],"c":{}})";
  auto v = Parse(text);
  ASSERT_TRUE(v) << v.error().Message();
  EXPECT_EQ(Marshal(*v), R"({"b":1,"a":[1.5,-2,"xé\n",true,null],"c":{}})");
  EXPECT_TRUE((*v)["b"].is_number_integer());
  EXPECT_TRUE(Parse("  [ 1 , 2 ]\n\t")) << "blank space around values";
}

TEST(JSONParseTest, Numbers) {
  EXPECT_TRUE(Parse("18446744073709551615")->is_number_unsigned());
  EXPECT_TRUE(Parse("18446744073709551616")->is_number_float());
  EXPECT_TRUE(Parse("1e3")->is_number_float());
  EXPECT_TRUE(Parse("7", {.float_numbers = true})->is_number_float());
  EXPECT_EQ(Parse("-0.5e-2")->get<double>(), -0.005);
  EXPECT_EQ(Parse("1e400").error().Message(),
            "json: cannot unmarshal number 1e400 into Go value of type float64");
}

// Past a double's range: too small reads as zero of its sign, too large is refused, wherever
// the number stands in the text.
TEST(JSONParseTest, NumbersOutOfRange) {
  struct Case {
    const char* number;
    bool refused;
    bool negative = false;
  } cases[] = {
      {"1e-400", false},
      {"-1e-400", false, true},
      {"0.000001e-320", false},
      {"123e-330", false},
      {"1E-99999999999999999999999", false},
      {"2.4703282292062327e-324", false},
      {"1e400", true},
      {"-1.5e309", true},
      {"0.001e312", true},
      {"1e99999999999999999999999", true},
  };
  const std::string whole = "1" + std::string(310, '0');  // an integer past every integer type
  std::vector<Case> all(std::begin(cases), std::end(cases));
  all.push_back({whole.c_str(), true});
  for (const Case& c : all) {
    SCOPED_TRACE(c.number);
    const std::string text = std::string(R"({"a":[1,{"b":)") + c.number + "}]}";
    auto v = Parse(text);
    if (c.refused) {
      ASSERT_FALSE(v);
      EXPECT_EQ(v.error().Message(),
                std::string("json: cannot unmarshal number ") + c.number + " into Go value of type float64");
      continue;
    }
    ASSERT_TRUE(v) << v.error().Message();
    const Value& b = (*v)["a"][1]["b"];
    ASSERT_TRUE(b.is_number_float());
    EXPECT_EQ(b.get<double>(), 0.0);
    EXPECT_EQ(std::signbit(b.get<double>()), c.negative);
  }
  // The smallest double still reads as itself.
  EXPECT_EQ(Parse("5e-324")->get<double>(), std::numeric_limits<double>::denorm_min());
}

TEST(JSONParseTest, StringDecodingLikeGo) {
  const std::vector<StringCase> cases = {
      {R"("\ud83d\ude00")", "\xf0\x9f\x98\x80"},
      {R"("\ud83dx")", "\xef\xbf\xbdx"},                     // lone high surrogate
      {R"("\ude00")", "\xef\xbf\xbd"},                        // lone low surrogate
      {R"("\ud83d\u0041")", "\xef\xbf\xbd" "A"},              // high surrogate then a non-low
      {"\"a\xff\"", "a\xef\xbf\xbd"},                         // invalid UTF-8 replaced
      {R"("\/\"\\\b\f\n\r\t")", "/\"\\\b\f\n\r\t"},
  };
  for (const auto& c : cases) {
    auto v = Parse(c.input);
    ASSERT_TRUE(v) << c.input << ": " << v.error().Message();
    EXPECT_EQ(v->get<std::string>(), c.want) << c.input;
  }
}

TEST(JSONParseTest, ErrorsUseGoText) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "unexpected end of JSON input"},
      {"   ", "unexpected end of JSON input"},
      {"{\"a\":", "unexpected end of JSON input"},
      {"[1,2", "unexpected end of JSON input"},
      {"\"abc", "unexpected end of JSON input"},
      {"x", "invalid character 'x' looking for beginning of value"},
      {"[1,]", "invalid character ']' looking for beginning of value"},
      {"{\"a\" 1}", "invalid character '1' after object key"},
      {"{\"a\":1 \"b\":2}", "invalid character '\"' after object key:value pair"},
      {"{,}", "invalid character ',' looking for beginning of object key string"},
      {"{\"a\":1,}", "invalid character '}' looking for beginning of object key string"},
      {"[1 2]", "invalid character '2' after array element"},
      {"{} x", "invalid character 'x' after top-level value"},
      {"01", "invalid character '1' after top-level value"},
      {"tru", "unexpected end of JSON input"},
      {"trUe", "invalid character 'U' in literal true (expecting 'u')"},
      {"nul1", "invalid character '1' in literal null (expecting 'l')"},
      {"-", "unexpected end of JSON input"},
      {"-a", "invalid character 'a' in numeric literal"},
      {"1.", "unexpected end of JSON input"},
      {"1.x", "invalid character 'x' after decimal point in numeric literal"},
      {"1e+", "unexpected end of JSON input"},
      {"1ex", "invalid character 'x' in exponent of numeric literal"},
      {"\"a\nb\"", "invalid character '\\n' in string literal"},
      {"\"\\x\"", "invalid character 'x' in string escape code"},
      {"\"\\u12g4\"", "invalid character 'g' in \\u hexadecimal character escape"},
      {"'a'", "invalid character '\\'' looking for beginning of value"},
      {"\x01", "invalid character '\\x01' looking for beginning of value"},
  };
  for (const auto& [input, want] : cases) {
    auto v = Parse(input);
    ASSERT_FALSE(v) << input;
    EXPECT_EQ(v.error().Message(), want) << input;
  }
  auto bad = Parse("[1, x]");
  const auto* syntax = errors::As<SyntaxError>(bad.error());
  ASSERT_NE(syntax, nullptr);
  EXPECT_EQ(syntax->offset(), 4u);
}

// A document that may hold secrets is reported by place and kind, never by the text the parser
// was reading (which nlohmann quotes after "last read").
TEST(JSONParseErrorTextTest, PlaceAndKindWithoutTheText) {
  const StringCase cases[] = {
      {R"({"session":"zqcanary9103)", "syntax error at line 1, column 25: invalid string: missing closing quote"},
      {"{\"s\":\"zq\tc9104\"}",
       "syntax error at line 1, column 9: invalid string: control character U+0009 (HT) must be escaped to \\u0009 "
       "or \\t"},
      {"{\n \"s\": \"zq\nc9105\"}",
       "syntax error at line 3, column 0: invalid string: control character U+000A (LF) must be escaped to \\u000A "
       "or \\n"},
      {R"({"s":"zq\qc9106"})", "syntax error at line 1, column 10: invalid string: forbidden character after backslash"},
      {R"({"a":"b"} zqcanary9107)", "syntax error at line 1, column 11: invalid literal"},
      {R"([{"name":"s","value":"x"})", "syntax error at line 1, column 26: unexpected end of input; expected ']'"},
  };
  for (const StringCase& c : cases) {
    try {
      nlohmann::json parsed = nlohmann::json::parse(c.input);
      ADD_FAILURE() << "parsed: " << parsed.dump();
    } catch (const std::exception& e) {
      EXPECT_EQ(ParseErrorText(e), c.want) << c.input << "\n  nlohmann: " << e.what();
    }
  }
  // Other failures keep their own words.
  try {
    std::string text = nlohmann::json::parse("[1]").get<std::string>();
    ADD_FAILURE() << text;
  } catch (const std::exception& e) {
    EXPECT_EQ(ParseErrorText(e), e.what());
  }
}

// Parse's own refusals told by place: what it stopped at may be a secret's first character.
TEST(JSONParseErrorTextTest, PlacedSyntaxErrorsGiveThePlaceOnly) {
  const StringCase cases[] = {
      {"zqcanary", "line 1, column 1: unexpected character looking for beginning of value"},
      {"{\"a\": 1,\n \"b\": zq}", "line 2, column 7: unexpected character looking for beginning of value"},
      {"{\"a\":\r\"x\"\r} Zq", "line 3, column 3: unexpected character after top-level value"},
      {"'zq'", "line 1, column 1: unexpected character looking for beginning of value"},
      {"trUe", "line 1, column 3: unexpected character in literal true (expecting 'u')"},
      {"[1,", "line 1, column 4: unexpected end of JSON input"},
  };
  for (const StringCase& c : cases) {
    auto v = Parse(c.input);
    ASSERT_FALSE(v) << c.input;
    const Error placed = PlacedSyntaxError(c.input, v.error());
    EXPECT_EQ(placed.Message(), c.want) << c.input;
    ASSERT_NE(errors::As<SyntaxError>(placed), nullptr);
    EXPECT_EQ(errors::As<SyntaxError>(placed)->offset(), errors::As<SyntaxError>(v.error())->offset());
  }
  const Error other = errors::New("json: cannot unmarshal number 1e400 into Go value of type float64");
  EXPECT_EQ(PlacedSyntaxError("1e400", other), other);
}

TEST(JSONParseTest, DepthIsBounded) {
  std::string deep(kMaxNestingDepth, '[');
  deep += std::string(kMaxNestingDepth, ']');
  auto parsed = Parse(deep);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(Marshal(*parsed), deep);
  std::string deeper(kMaxNestingDepth + 1, '[');
  deeper += std::string(kMaxNestingDepth + 1, ']');
  EXPECT_EQ(Parse(deeper).error().Message(), "exceeded max depth");
}

TEST(JSONParseTest, RepeatedKeyTakesLastValue) {
  auto v = Parse(R"({"a":1,"b":2,"a":3})");
  ASSERT_TRUE(v);
  EXPECT_EQ(Marshal(*v), R"({"a":3,"b":2})");
}

TEST(JSONFindTest, CaseInsensitiveAndLastWins) {
  auto v = Parse(R"({"Name":"exact","other":1,"NAME":"upper","\u212a":"kelvin","ß":"s"})");
  ASSERT_TRUE(v);
  // Go assigns every matching member in turn, so the last match is what a field holds.
  EXPECT_EQ(GetString(*v, "name"), "upper");
  EXPECT_EQ(FindExact(*v, "Name")->get<std::string>(), "exact");
  EXPECT_EQ(FindExact(*v, "name"), nullptr);
  EXPECT_EQ(GetString(*v, "k"), "kelvin");  // KELVIN SIGN folds to K
  EXPECT_EQ(GetString(*v, "ß"), "s");
  EXPECT_FALSE(Has(*v, "missing"));
  EXPECT_EQ(Find(Value::array({1}), "a"), nullptr);
  EXPECT_EQ(FoldKey("aBc\u00e9"), "ABC\u00c9");
}

TEST(JSONGetTest, ZeroValuesAndNullLists) {
  auto v = Parse(R"({"s":"x","i":7,"b":true,"f":2.5,"l":["a","b"],"nl":null,"ns":null,
                    "wrong":"7","mixed":["a",1]})");
  ASSERT_TRUE(v);
  EXPECT_EQ(GetString(*v, "s"), "x");
  EXPECT_EQ(GetInt(*v, "i"), 7);
  EXPECT_TRUE(GetBool(*v, "b"));
  EXPECT_EQ(GetFloat(*v, "f"), 2.5);
  EXPECT_EQ(GetFloat(*v, "i"), 7.0);
  EXPECT_EQ(GetStringList(*v, "l"), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(GetStringList(*v, "nl").empty());
  EXPECT_TRUE(Has(*v, "nl"));
  EXPECT_EQ(GetString(*v, "ns"), "");
  EXPECT_EQ(GetString(*v, "missing"), "");
  EXPECT_EQ(GetInt(*v, "wrong"), 0);
  EXPECT_TRUE(GetStringList(*v, "mixed").empty());
}

TEST(JSONGetTest, StrictReadersReportKindMismatch) {
  auto v = Parse(R"({"n":"7","s":7,"f":1.5,"l":"x","e":["a",true],"big":18446744073709551615})");
  ASSERT_TRUE(v);
  EXPECT_EQ(ReadInt(*v, "n").error().Message(),
            "json: cannot unmarshal string into Go struct field n of type int");
  EXPECT_EQ(ReadString(*v, "s").error().Message(),
            "json: cannot unmarshal number into Go struct field s of type string");
  EXPECT_EQ(ReadInt(*v, "f").error().Message(),
            "json: cannot unmarshal number 1.5 into Go struct field f of type int");
  EXPECT_EQ(ReadInt(*v, "big").error().Message(),
            "json: cannot unmarshal number 18446744073709551615 into Go struct field big of type int");
  EXPECT_EQ(ReadStringList(*v, "l").error().Message(),
            "json: cannot unmarshal string into Go struct field l of type []string");
  EXPECT_EQ(ReadStringList(*v, "e").error().Message(),
            "json: cannot unmarshal bool into Go struct field e of type string");
  EXPECT_EQ(ReadBool(*v, "missing").value(), false);
}

TEST(JSONGetTest, UnsignedStoredIntegersDecodeWhenTheyFit) {
  // nlohmann's own parser stores every non-negative literal as unsigned.
  Value v = Value::parse(R"({"n":42,"zero":0})");
  ASSERT_TRUE(v["n"].is_number_unsigned());
  EXPECT_EQ(ReadInt(v, "n").value(), 42);
  EXPECT_EQ(ReadInt(v, "zero").value(), 0);
}

struct Inner {
  std::string label;
  Value ToJSON() const {
    Value v = Value::object();
    v["label"] = label;
    return v;
  }
  static Result<Inner> FromJSON(const Value& v) {
    if (Error err = CheckObject(v, "Inner")) return std::unexpected(err);
    Inner in;
    POMEX_RETURN_IF_ERROR(ReadInto(v, "label", in.label));
    return in;
  }
};

struct Record {
  std::string name = "default";
  std::optional<int64_t> id;
  std::vector<std::string> tags;
  std::vector<std::string> nil_tags;
  std::vector<Inner> children;
  std::optional<Inner> extra;
  std::map<std::string, int64_t> counts;
  Value ToJSON() const {
    Value v = Value::object();
    v["name"] = name;
    v["id"] = OptionalToJSON(id);
    v["tags"] = ListToJSON(tags);
    v["nilTags"] = NilListToJSON(nil_tags);
    v["children"] = ListToJSON(children);
    v["extra"] = OptionalToJSON(extra);
    v["counts"] = ToValue(counts);
    return v;
  }
  static Result<Record> FromJSON(const Value& v) {
    if (Error err = CheckObject(v, "Record")) return std::unexpected(err);
    Record r;
    POMEX_RETURN_IF_ERROR(ReadInto(v, "name", r.name));
    POMEX_RETURN_IF_ERROR(ReadInto(v, "id", r.id));
    POMEX_RETURN_IF_ERROR(ReadInto(v, "tags", r.tags));
    POMEX_RETURN_IF_ERROR(ReadInto(v, "nilTags", r.nil_tags));
    POMEX_RETURN_IF_ERROR(ReadInto(v, "children", r.children));
    POMEX_RETURN_IF_ERROR(ReadInto(v, "extra", r.extra));
    POMEX_RETURN_IF_ERROR(ReadInto(v, "counts", r.counts));
    return r;
  }
};

TEST(JSONRecordTest, PatternRoundTrips) {
  Record r;
  r.name = "x";
  r.children = {{"one"}, {"two"}};
  r.counts = {{"b", 2}, {"a", 1}};
  EXPECT_EQ(Marshal(r.ToJSON()),
            R"({"name":"x","id":null,"tags":[],"nilTags":null,"children":[{"label":"one"},)"
            R"({"label":"two"}],"extra":null,"counts":{"a":1,"b":2}})");
  r.id = 5;
  r.extra = Inner{"e"};
  auto back = Record::FromJSON(*Parse(Marshal(r.ToJSON())));
  ASSERT_TRUE(back) << back.error().Message();
  EXPECT_EQ(back->id, 5);
  ASSERT_EQ(back->children.size(), 2u);
  EXPECT_EQ(back->children[1].label, "two");
  EXPECT_EQ(back->extra->label, "e");
  EXPECT_EQ(back->counts.at("b"), 2);
}

TEST(JSONRecordTest, MissingAndNullKeepDefaults) {
  auto r = Record::FromJSON(*Parse(R"({"NAME":null,"Tags":null,"ID":3})"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->name, "default");
  EXPECT_TRUE(r->tags.empty());
  EXPECT_EQ(r->id, 3);
  EXPECT_TRUE(Record::FromJSON(Value(nullptr)));
  EXPECT_EQ(Record::FromJSON(Value::array()).error().Message(),
            "json: cannot unmarshal array into Go value of type Record");
  EXPECT_EQ(Record::FromJSON(*Parse(R"({"children":[{"label":1}]})")).error().Message(),
            "json: cannot unmarshal number into Go struct field label of type string");
  EXPECT_EQ(Record::FromJSON(*Parse(R"({"children":{}})")).error().Message(),
            "json: cannot unmarshal object into Go struct field children of type []struct");
}

}  // namespace
}  // namespace pomex::json
