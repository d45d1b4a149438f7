#include "trackers/impl/commonhttp/login.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "base/format.h"
#include "base/json.h"
#include "base/strings.h"
#include "base/tracker_id.h"
#include "redaction/held_secrets.h"
#include "trackers/impl/commonhttp/errors.h"
#include "trackers/impl/commonhttp/forms.h"
#include "trackers/impl/commonhttp/login_challenges.h"
#include "trackers/impl/commonhttp/site_client.h"
#include "web/html_form.h"
#include "web/url.h"

namespace pomex::trackers::impl::commonhttp {

namespace {

Error stepError(LoginStep step, Error text) { return errors::Make<LoginStepError>(step, std::move(text)); }

bool wholeFor(LoginRecipe::Read read, int status) {
  switch (read) {
    case LoginRecipe::Read::kWhole:
      return true;
    case LoginRecipe::Read::kWholeOn2xx:
      return status >= 200 && status <= 299;
    case LoginRecipe::Read::kWholeOn2xxOr3xx:
      return status >= 200 && status <= 399;
    case LoginRecipe::Read::kNone:
      return false;
  }
  return false;
}

Result<std::string> readBody(const httpclient::Response& resp, LoginRecipe::Read read, const LoginRecipe& recipe) {
  if (read == LoginRecipe::Read::kNone) return std::string();
  if (wholeFor(read, resp.status)) {
    if (resp.body_truncated || static_cast<int64_t>(resp.body.size()) > recipe.maxBytes) {
      const std::string& text = recipe.texts.tooLarge;
      if (!strings::Contains(text, "%")) return Unexpected(errors::New(text));
      return Unexpected(Errorf(text.c_str(), recipe.maxBytes));
    }
    return resp.body;
  }
  return resp.body.substr(0, static_cast<size_t>(kLoginPreviewBytes));
}

httpclient::Request prepare(httpclient::Request req, const LoginRecipe& recipe,
                            const std::shared_ptr<web::CookieJar>& jar, const LoginOptions& options,
                            std::string_view base) {
  req.redirect = recipe.followRedirects ? httpclient::RedirectPolicy::Follow() : httpclient::RedirectPolicy::Never();
  if (recipe.followRedirects && recipe.sameOriginRedirects) {
    auto origin = web::ParseURL(base);
    req.redirect->check = [origin](const Context&, const httpclient::RedirectHop& hop) -> Status {
      if (!origin || !web::SameOrigin(hop.next, *origin)) return Unexpected(httpclient::ErrUseLastResponse);
      return OkStatus();
    };
  }
  req.cookie_jar = jar;
  req.max_body_bytes = recipe.maxBytes + 1;
  req.total_timeout = options.timeout;
  req.connect_timeout = options.timeout;
  if (recipe.userAgent) req.headers.Set("User-Agent", std::string(kLoginUserAgent));
  return req;
}

void setField(std::vector<std::pair<std::string, std::string>>& fields, const std::string& name, std::string value) {
  for (auto& f : fields) {
    if (f.first == name) {
      f.second = std::move(value);
      return;
    }
  }
  fields.emplace_back(name, std::move(value));
}

}  // namespace

std::optional<LoginStep> FailedLoginStep(const Error& err) {
  if (const auto* e = errors::As<LoginStepError>(err)) return e->step();
  return std::nullopt;
}

LoginTexts AdapterLoginTexts(std::string_view tracker) {
  std::string t(tracker);
  return LoginTexts{
      .pageBuild = "trackers: " + t + " build login page request: %w",
      .pageSend = "trackers: " + t + " login page request: %w",
      .pageRead = "trackers: " + t + " read login page: %w",
      .pageStatus = "trackers: " + t + " login page failed status=%d",
      .pageToken = "trackers: " + t + " %s token not found",
      .postBuild = "trackers: " + t + " build login request: %w",
      .postSend = "trackers: " + t + " login request: %w",
      .postRead = "trackers: " + t + " read login response: %w",
      .baseURL = "trackers: " + t + " parse base URL: %w",
      .tooLarge = "response exceeds %d bytes",
  };
}

LoginTexts AccountLoginTexts(std::string_view tracker) {
  std::string t(tracker);
  return LoginTexts{
      .pageBuild = "trackers: " + t + " login page request build: %w",
      .pageSend = "trackers: " + t + " login page request: %w",
      .pageRead = "trackers: " + t + " read login page response: %w",
      .pageStatus = "",
      .pageToken = "trackers: " + t + " %s token not found",
      .postBuild = "trackers: " + t + " login request build: %w",
      .postSend = "trackers: " + t + " login request: %w",
      .postRead = "%w",
      .baseURL = "trackers: " + t + " parse base URL: %w",
      .tooLarge = "trackers: auth response body exceeds %d bytes",
  };
}

std::vector<web::Cookie> UsableCookies(const std::vector<web::Cookie>& cookies) {
  std::vector<web::Cookie> out;
  for (const auto& c : cookies) {
    if (!strings::TrimSpace(c.name).empty() && !strings::TrimSpace(c.value).empty()) out.push_back(c);
  }
  return out;
}

std::string JoinSiteURL(std::string_view base, std::string_view path) {
  std::string trimmedBase(strings::TrimRight(base, "/"));
  auto b = web::ParseURL(trimmedBase + "/");
  std::string_view rel = path;
  while (!rel.empty() && rel.front() == '/') rel.remove_prefix(1);
  if (b && !b->scheme.empty() && !b->host.empty()) {
    if (auto r = web::ParseURL(rel)) return web::ResolveReference(*b, *r).String();
  }
  return trimmedBase + std::string(path);
}

Result<LoginReply> RunLogin(const Context& ctx, const httpclient::Client& client, const LoginRecipe& recipe,
                            std::string_view base, const LoginCredentials& credentials, const LoginOptions& options) {
  const LoginTexts& texts = recipe.texts;
  auto jar = options.jar
                 ? options.jar
                 : (recipe.cookies == LoginRecipe::Cookies::kJar ? std::make_shared<web::CookieJar>() : nullptr);
  LoginReply out;
  out.jar = jar;

  web::HTMLDocument page;
  if (!recipe.pagePath.empty()) {
    out.loginPageURL = JoinSiteURL(base, recipe.pagePath);
    if (!web::ParseURL(out.loginPageURL))
      return Unexpected(stepError(LoginStep::kPageBuild,
                                  Errorf(texts.pageBuild.c_str(), errors::New("invalid URL " + out.loginPageURL))));
    auto resp = client.Do(ctx, prepare(httpclient::Request::Get(out.loginPageURL), recipe, jar, options, base));
    if (!resp) return Unexpected(stepError(LoginStep::kPageSend, Errorf(texts.pageSend.c_str(), resp.error())));
    auto body = readBody(*resp, recipe.pageRead, recipe);
    if (!body) return Unexpected(stepError(LoginStep::kPageRead, Errorf(texts.pageRead.c_str(), body.error())));
    if (!texts.pageStatus.empty() && (resp->status < 200 || resp->status > 299))
      return Unexpected(stepError(LoginStep::kPageStatus, Errorf(texts.pageStatus.c_str(), resp->status)));
    page = web::ParseHTML(*body);
  }

  std::vector<std::pair<std::string, std::string>> fields;
  if (recipe.hiddenFields && page) fields = web::HiddenFields(page.get());
  for (const LoginField& f : recipe.fields) {
    switch (f.source) {
      case LoginField::Source::kFixed:
        setField(fields, f.name, f.value);
        break;
      case LoginField::Source::kUsername:
        setField(fields, f.name, std::string(strings::TrimSpace(credentials.username)));
        break;
      case LoginField::Source::kPassword:
        setField(fields, f.name, std::string(strings::TrimSpace(credentials.password)));
        break;
      case LoginField::Source::kPageToken: {
        auto token = page ? web::TokenByName(page.get(), f.value) : std::nullopt;
        if (!token || token->empty())
          return Unexpected(stepError(LoginStep::kPageToken, errors::New(Sprintf(texts.pageToken.c_str(), f.value))));
        setField(fields, f.name, *token);
        break;
      }
      case LoginField::Source::kCode: {
        std::string code(strings::TrimSpace(credentials.code));
        if (code.empty()) {
          ChallengeManager& challenges = options.challenges ? *options.challenges : SharedChallenges();
          std::string id = challenges.Create(recipe.tracker, options.challengeOwner, &ctx);
          return Unexpected(NewNeeds2FA(recipe.tracker, id, "2FA required"));
        }
        setField(fields, f.name, std::move(code));
        break;
      }
    }
  }
  if (recipe.sortFields)
    std::stable_sort(fields.begin(), fields.end(), [](auto& a, auto& b) { return a.first < b.first; });

  std::string postURL = JoinSiteURL(base, recipe.postPath);
  if (!web::ParseURL(postURL))
    return Unexpected(
        stepError(LoginStep::kPostBuild, Errorf(texts.postBuild.c_str(), errors::New("invalid URL " + postURL))));
  httpclient::Request post;
  if (recipe.body == LoginRecipe::Body::kJSON) {
    json::Value doc = json::Value::object();
    for (const auto& [k, v] : fields) doc[k] = v;
    post = httpclient::Request::Post(postURL, doc.dump(), "application/json");
  } else {
    FormFields form;
    for (auto& [k, v] : fields) form.Add(k, v);
    post = httpclient::Request::Post(postURL, BuildURLEncodedForm(form));
  }
  post = prepare(std::move(post), recipe, jar, options, base);
  if (recipe.refererLoginPage && !out.loginPageURL.empty()) post.headers.Set("Referer", out.loginPageURL);
  auto resp = client.Do(ctx, post);
  if (!resp) return Unexpected(stepError(LoginStep::kPostSend, Errorf(texts.postSend.c_str(), resp.error())));
  auto body = readBody(*resp, recipe.replyRead, recipe);
  if (!body) return Unexpected(stepError(LoginStep::kPostRead, Errorf(texts.postRead.c_str(), body.error())));
  out.status = resp->status;
  out.finalURL = resp->url.empty() ? postURL : resp->url;
  out.location = resp->Header("Location");
  out.body = std::move(*body);
  if (jar) {
    auto u = web::ParseURL(std::string(strings::TrimRight(base, "/")) + "/");
    if (!u) return Unexpected(Errorf(texts.baseURL.c_str(), errors::New("invalid URL")));
    out.cookies = UsableCookies(jar->Cookies(*u));
  } else {
    const auto now = std::chrono::system_clock::now();
    std::vector<web::Cookie> got;
    for (const std::string& h : resp->headers.Values("Set-Cookie")) {
      if (auto c = web::ParseSetCookie(h, now)) got.push_back(std::move(*c));
    }
    out.cookies = UsableCookies(got);
  }
  // The session the site handed over is a secret from now on, stored or not: a page that echoes
  // it (the check of the new session, a refusal) never shows it in a log or a message.
  std::vector<std::string> received;
  for (const web::Cookie& c : out.cookies) received.push_back(c.value);
  redaction::HoldSecretValues("login " + NormalizeTrackerID(recipe.tracker), received);
  if (recipe.judge) POMEX_RETURN_IF_ERROR(recipe.judge(out));
  return out;
}

Result<LoginReply> RunLogin(const Context& ctx, const LoginRecipe& recipe, std::string_view base,
                            const LoginCredentials& credentials, const LoginOptions& options) {
  return RunLogin(ctx, NewSiteClient({.timeout = options.timeout}), recipe, base, credentials, options);
}

}  // namespace pomex::trackers::impl::commonhttp
