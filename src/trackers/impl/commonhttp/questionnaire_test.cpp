#include "trackers/impl/commonhttp/questionnaire.h"

#include <gtest/gtest.h>

namespace pomex::trackers::impl::commonhttp {
namespace {

api::PreparedMetadata qnMeta(std::map<std::string, std::map<std::string, std::string>> answers) {
  api::PreparedMetadata meta;
  meta.TrackerQuestionnaireAnswers = std::move(answers);
  return meta;
}

TEST(QuestionnaireTest, AnswersOfOneTracker) {
  api::PreparedMetadata meta = qnMeta({{"BJS", {{"overview", "  Uma sinopse  "}, {"tags", "   "}}}, {"bjs", {}}});
  auto bjs = QuestionnaireAnswers::For(meta, " bjs ");
  ASSERT_TRUE(bjs.Present()) << "the id is trimmed and upper-cased, then matched exactly";
  EXPECT_EQ(bjs.Raw("overview"), "  Uma sinopse  ");
  EXPECT_EQ(bjs.Trimmed("overview"), "Uma sinopse");
  EXPECT_EQ(bjs.Or("overview", "fallback"), "Uma sinopse");
  EXPECT_EQ(bjs.Or("tags", " drama "), " drama ") << "a blank answer gives the fallback as given";
  EXPECT_EQ(bjs.Or("missing", "x"), "x");

  auto none = QuestionnaireAnswers::For(meta, "BT");
  EXPECT_FALSE(none.Present());
  EXPECT_EQ(none.Raw("overview"), "");
  EXPECT_EQ(none.Or("overview", "fb"), "fb");
  EXPECT_FALSE(QuestionnaireAnswers::For(api::PreparedMetadata{}, "BJS").Present());
}

TEST(QuestionnaireTest, OpenQuestionsInOrderAndNoneWhenNothingIsOpen) {
  Question overview;
  overview.key = "overview";
  overview.label = "Sinopse";
  overview.kind = kQuestionTextarea;
  Question genre;
  genre.key = "genre";
  genre.label = "Gêneros";
  genre.placeholder = "Drama, Action";
  struct qnCase {
    std::string name;
    bool overviewOpen, genreOpen;
    std::vector<std::string> keys;
  };
  for (const qnCase& c : std::vector<qnCase>{{"both", true, true, {"overview", "genre"}},
                                             {"genre only", false, true, {"genre"}},
                                             {"none", false, false, {}}}) {
    QuestionnaireBuilder q("ASC");
    q.AskIf(c.overviewOpen, overview, "").AskIf(c.genreOpen, genre, "Drama");
    auto built = q.Build();
    ASSERT_EQ(built.has_value(), !c.keys.empty()) << c.name;
    EXPECT_EQ(q.BuildAlways().Tracker, "ASC") << c.name;
    std::vector<std::string> keys;
    if (built) {
      for (const auto& f : built->Fields) keys.push_back(f.Key);
    }
    EXPECT_EQ(keys, c.keys) << c.name;
    EXPECT_EQ(RequiresAnswer(built, "genre"), c.genreOpen) << c.name;
  }

  api::TrackerQuestionnaireField f = QuestionField(genre, "Drama");
  EXPECT_EQ(f.Kind, "text");
  EXPECT_EQ(f.Placeholder, "Drama, Action");
  EXPECT_EQ(f.Value, "Drama");
  EXPECT_TRUE(f.Required);
  Question optional = genre;
  optional.required = false;
  EXPECT_FALSE(RequiresAnswer(QuestionnaireBuilder("ASC").Ask(optional, "").Build(), "genre"));
  EXPECT_FALSE(RequiresAnswer(std::nullopt, "genre"));
}

TEST(QuestionnaireTest, NonBlankAnswersFillTheirFields) {
  api::PreparedMetadata meta = qnMeta({{"BT", {{"overview", " Sinopse do usuário "}, {"tags", "  "}}}});
  std::map<std::string, std::string> fields = {{"sinopse", ""}, {"tags", "acao"}};
  ApplyAnswers(fields, QuestionnaireAnswers::For(meta, "BT"), {{"overview", "sinopse"}, {"tags", "tags"}});
  EXPECT_EQ(fields["sinopse"], " Sinopse do usuário ");
  EXPECT_EQ(fields["tags"], "acao") << "a blank answer keeps the field";
  EXPECT_FALSE(Blank(fields, "sinopse"));
  EXPECT_TRUE(Blank(fields, "diretor"));
  fields["diretor"] = " \t";
  EXPECT_TRUE(Blank(fields, "diretor"));
}

}  // namespace
}  // namespace pomex::trackers::impl::commonhttp
