/*
 * Checks the English display name of a language from input text to result, and two of the internal
 * steps on their own, with tables of inputs and wanted results. A last test calls the lookup from
 * eight threads at once.
 */
#include "languageutil/language.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace pomex::languageutil {
namespace {

TEST(NormalizeLanguageDisplayTest, Table) {
  struct Case {
    std::string_view in, want;
  };
  // Only the first word of a name is kept, so "nds" (Low German) gives "Low". Separators alone and
  // unknown words both give "".
  const Case cases[] = {
      {"en", "English"},
      {"en-US", "English"},
      {"EN", "English"},
      {"eng", "English"},
      {"English", "English"},
      {" english ", "English"},
      {"pt-BR", "Portuguese"},
      {"pt_BR", "Portuguese"},
      {"English, French", "English"},
      {"fre", "French"},
      {"ger", "German"},
      {"deu", "German"},
      {"spa", "Spanish"},
      {"ja", "Japanese"},
      {"jpn", "Japanese"},
      {"iw", "Hebrew"},
      {"Japanese", "Japanese"},
      {"nb", "Norwegian"},
      {"nds", "Low"},
      {"Norwegian Bokmål", "Norwegian"},
      {"", ""},
      {"   ", ""},
      {"-_,", ""},
      {" - , _ ", ""},
      {"und", ""},
      {"xyzzyx", ""},
      {"notalanguage", ""},
      {"Klingonese", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(NormalizeLanguageDisplay(c.in), c.want) << c.in;
}

TEST(NormalizeLanguageTokenTest, Table) {
  struct Case {
    std::string_view in, want;
  };
  // A tab inside the text does not split it, though a blank does; leading separators are skipped,
  // so ",,fr,de" gives "fr".
  const Case cases[] = {
      {" PT-br ", "pt"}, {"en_US", "en"}, {",,fr,de", "fr"}, {"Old\tNorse x", "old\tnorse"}, {"", ""}, {"--", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(internal::normalizeLanguageToken(c.in), c.want) << c.in;
}

TEST(BaseDisplayNameTest, Table) {
  struct Case {
    std::string_view in, want;
  };
  const Case cases[] = {
      {"Brazilian Portuguese", "Brazilian"}, {"english", "English"}, {"  ÉWE  x", "Éwe"}, {"", ""}, {" \t", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(internal::baseDisplayName(c.in), c.want) << c.in;
}

TEST(NormalizeLanguageDisplayTest, ConcurrentFirstUse) {
  // Sized before the threads start, so each one writes its own element and nothing is reallocated.
  std::vector<std::string> got(8);
  {
    // The inner scope joins the threads before the results are read.
    std::vector<std::jthread> threads;
    for (size_t i = 0; i < got.size(); ++i) {
      threads.emplace_back([&got, i] { got[i] = NormalizeLanguageDisplay("Spanish"); });
    }
  }
  for (const std::string& g : got) EXPECT_EQ(g, "Spanish");
}

}  // namespace
}  // namespace pomex::languageutil
