// Builds an application object over a fake shell, a fake core, a real logger and a real
// repository in a temporary data root.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "base/json.h"
#include "guiapp/app.h"
#include "guiapp/app_internal.h"
#include "guiapp/fake_core_for_test.h"
#include "platform/fake/fake_shell.h"
#include "testing/temp_dir.h"

namespace pomex::guiapp::testing {

// A bound method's arguments as the front end sends them: one JSON array.
inline std::string Args(std::initializer_list<json::Value> values) {
  json::Value arr = json::Value::array();
  for (const auto& v : values) arr.push_back(v);
  return json::Marshal(arr);
}

class AppFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    shell = std::make_shared<platform::fake::FakeShell>();
    core = std::make_shared<FakeCore>();
    logger = std::make_shared<logging::Logger>(logging::Level::kDebug);
    logger->SetConsoleOutput(std::make_shared<NullWriter>(), std::make_shared<NullWriter>());
    auto repoResult =
        db::OpenWithLoggerContext(Context::Background(), root.DBPath().string(), std::make_shared<api::NopLogger>());
    ASSERT_TRUE(repoResult.has_value()) << repoResult.error().Message();
    repo = *repoResult;
    ASSERT_TRUE(repo->MigrateContext(Context::Background()).has_value());
  }

  void TearDown() override {
    if (app) app->shutdown(Context::Background());
  }

  // An object with a core, or, when coreInitErr is set, with the core disabled.
  void MakeApp(Error coreInitErr = Error(), bool withRepo = true, bool withLogger = true) {
    AppParts parts;
    parts.cfg.MainSettings.DBPath = root.DBPath().string();
    if (coreInitErr) {
      parts.coreInitErr = coreInitErr;
    } else {
      parts.core = core;
    }
    if (withLogger) parts.logger = logger;
    if (withRepo) parts.repo = repo;
    app = App::FromParts(std::move(parts));
    app->Attach(shell);
  }

  // Calls a bound method with JSON arguments and parses the answer.
  struct Answer {
    Status status;
    json::Value result;
    std::string error() const { return status ? std::string() : status.error().Message(); }
  };
  Answer Call(std::string_view method, std::string_view args = "[]") {
    std::string out;
    Answer a;
    a.status = shell->Call(method, args, out);
    a.result = json::Value::parse(out);
    return a;
  }

  struct NullWriter : logging::Writer {
    Status Write(std::string_view) override { return OkStatus(); }
  };

  pomex::testing::TempDataRoot root;
  std::shared_ptr<platform::fake::FakeShell> shell;
  std::shared_ptr<FakeCore> core;
  std::shared_ptr<logging::Logger> logger;
  std::shared_ptr<db::SQLiteRepository> repo;
  std::shared_ptr<App> app;
};

}  // namespace pomex::guiapp::testing
