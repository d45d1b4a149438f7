// Questionnaires: the fixed questions an adapter asks before an upload (a synopsis, tags, a
// category, an upload name, a consent) and the answers that come back in the release's
// TrackerQuestionnaireAnswers under the tracker id and the question's key. An adapter writes
// its questions as data, asks the open ones, and lets non-blank answers fill its form fields.
//
//   auto answers = QuestionnaireAnswers::For(meta, kTrackerID);
//   ApplyAnswers(fields, answers, {{"overview", "sinopse"}, {"tags", "tags"}});
//   QuestionnaireBuilder q(kTrackerID);
//   q.AskIf(Blank(fields, "sinopse"), overviewQuestion, answers.Raw("overview"));
//   sub.questionnaire = q.Build();  // none when nothing is open
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/prepared_metadata.h"
#include "api/results.h"

namespace pomex::trackers::impl::commonhttp {

inline constexpr std::string_view kQuestionText = "text";
inline constexpr std::string_view kQuestionTextarea = "textarea";
inline constexpr std::string_view kQuestionSelect = "select";

// The stored answers of one tracker; a missing map or key reads as empty.
class QuestionnaireAnswers {
 public:
  // The map stored under the tracker id, trimmed and upper-cased, matched exactly.
  static QuestionnaireAnswers For(const api::PreparedMetadata& meta, std::string_view tracker);

  // Whether the tracker has an answer map at all.
  bool Present() const { return answers_ != nullptr; }
  const std::map<std::string, std::string>* Map() const { return answers_; }
  // The answer as stored; "" when there is none.
  std::string Raw(std::string_view key) const;
  std::string Trimmed(std::string_view key) const;
  // The trimmed answer when it is not blank, else fallback as given.
  std::string Or(std::string_view key, std::string_view fallback) const;

 private:
  const std::map<std::string, std::string>* answers_ = nullptr;
};

// One question as the adapter asks it; the value is given when it is asked.
struct Question {
  std::string key;
  std::string label;
  std::string kind = std::string(kQuestionText);
  std::vector<std::string> options;
  std::string placeholder;
  std::string help;
  bool required = true;
};

api::TrackerQuestionnaireField QuestionField(const Question& question, std::string value);

// The questions of one tracker in the order they are asked.
class QuestionnaireBuilder {
 public:
  explicit QuestionnaireBuilder(std::string_view tracker);
  QuestionnaireBuilder& Ask(const Question& question, std::string value);
  QuestionnaireBuilder& AskIf(bool open, const Question& question, std::string value);
  bool Empty() const { return questionnaire_.Fields.empty(); }
  // None when nothing was asked.
  std::optional<api::TrackerQuestionnaire> Build() const;
  // The questionnaire even without a question (adapters that always show theirs).
  api::TrackerQuestionnaire BuildAlways() const { return questionnaire_; }

 private:
  api::TrackerQuestionnaire questionnaire_;
};

// Whether the questionnaire asks a required question under key (an upload waits for it).
bool RequiresAnswer(const std::optional<api::TrackerQuestionnaire>& questionnaire, std::string_view key);

// Whether the field is missing or blank after trimming.
bool Blank(const std::map<std::string, std::string>& fields, std::string_view name);

// An answer that fills a form field.
struct AnswerBinding {
  std::string key;    // the question's key
  std::string field;  // the form field it fills
};
// Every answer that is not blank after trimming replaces its field, as stored.
void ApplyAnswers(std::map<std::string, std::string>& fields, const QuestionnaireAnswers& answers,
                  const std::vector<AnswerBinding>& bindings);

// The upload-name question of adapters that let the user rename a release.
inline constexpr std::string_view kNameOverrideKey = "name_override";
Question NameOverrideQuestion();

}  // namespace pomex::trackers::impl::commonhttp
