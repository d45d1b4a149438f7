#include "trackers/impl/commonhttp/questionnaire.h"

#include "base/strings.h"

namespace pomex::trackers::impl::commonhttp {

QuestionnaireAnswers QuestionnaireAnswers::For(const api::PreparedMetadata& meta, std::string_view tracker) {
  QuestionnaireAnswers out;
  auto it = meta.TrackerQuestionnaireAnswers.find(strings::ToUpper(strings::TrimSpace(tracker)));
  if (it != meta.TrackerQuestionnaireAnswers.end()) out.answers_ = &it->second;
  return out;
}

std::string QuestionnaireAnswers::Raw(std::string_view key) const {
  if (answers_ == nullptr) return "";
  auto it = answers_->find(std::string(key));
  return it == answers_->end() ? "" : it->second;
}

std::string QuestionnaireAnswers::Trimmed(std::string_view key) const {
  return std::string(strings::TrimSpace(Raw(key)));
}

std::string QuestionnaireAnswers::Or(std::string_view key, std::string_view fallback) const {
  std::string answer = Trimmed(key);
  return answer.empty() ? std::string(fallback) : answer;
}

api::TrackerQuestionnaireField QuestionField(const Question& question, std::string value) {
  api::TrackerQuestionnaireField f;
  f.Key = question.key;
  f.Label = question.label;
  f.Kind = question.kind;
  f.Options = question.options;
  f.Value = std::move(value);
  f.Placeholder = question.placeholder;
  f.Help = question.help;
  f.Required = question.required;
  return f;
}

QuestionnaireBuilder::QuestionnaireBuilder(std::string_view tracker) { questionnaire_.Tracker = std::string(tracker); }

QuestionnaireBuilder& QuestionnaireBuilder::Ask(const Question& question, std::string value) {
  questionnaire_.Fields.push_back(QuestionField(question, std::move(value)));
  return *this;
}

QuestionnaireBuilder& QuestionnaireBuilder::AskIf(bool open, const Question& question, std::string value) {
  return open ? Ask(question, std::move(value)) : *this;
}

std::optional<api::TrackerQuestionnaire> QuestionnaireBuilder::Build() const {
  if (Empty()) return std::nullopt;
  return questionnaire_;
}

bool RequiresAnswer(const std::optional<api::TrackerQuestionnaire>& questionnaire, std::string_view key) {
  if (!questionnaire) return false;
  for (const api::TrackerQuestionnaireField& f : questionnaire->Fields) {
    if (f.Key == key && f.Required) return true;
  }
  return false;
}

bool Blank(const std::map<std::string, std::string>& fields, std::string_view name) {
  auto it = fields.find(std::string(name));
  return it == fields.end() || strings::TrimSpace(it->second).empty();
}

void ApplyAnswers(std::map<std::string, std::string>& fields, const QuestionnaireAnswers& answers,
                  const std::vector<AnswerBinding>& bindings) {
  for (const AnswerBinding& b : bindings) {
    std::string answer = answers.Raw(b.key);
    if (!strings::TrimSpace(answer).empty()) fields[b.field] = std::move(answer);
  }
}

Question NameOverrideQuestion() {
  Question q;
  q.key = std::string(kNameOverrideKey);
  q.label = "Upload Name";
  return q;
}

}  // namespace pomex::trackers::impl::commonhttp
