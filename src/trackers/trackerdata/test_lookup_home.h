// For a tracker's lookup tests: its home's lookup registered, and a client whose lookup of that
// tracker asks a loopback site.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "testing/fake_server.h"
#include "trackers/home_registrars.h"
#include "trackers/trackerdata/client.h"
#include "trackers/trackerdata/sources.h"

namespace pomex::trackers::trackerdata {

using LookupHomeFunc = void (*)(const HomeRegistrars&);

class lookupHomeEnvironment final : public ::testing::Environment {
 public:
  explicit lookupHomeEnvironment(LookupHomeFunc registerHome) : registerHome_(registerHome) {}
  void SetUp() override {
    HomeRegistrars r;
    r.lookupSources = &LookupSources();
    registerHome_(r);
  }

 private:
  LookupHomeFunc registerHome_;
};

// Called from a namespace-scope initialiser of the tracker's lookup_test.cpp.
inline ::testing::Environment* AddLookupHomeEnvironment(LookupHomeFunc registerHome) {
  return ::testing::AddGlobalTestEnvironment(new lookupHomeEnvironment(registerHome));
}

class LookupTest : public ::testing::Test {
 protected:
  // A client whose lookup of tracker asks path on the loopback server.
  Client client(const std::string& tracker, const std::string& path, DescriptionCleaners cleaners = {}) {
    ClientOptions o;
    o.lookupURLs = {{tracker, server.URL(path)}};
    o.cleaners = std::move(cleaners);
    return client(std::move(o));
  }
  // A client with the addresses the homes give.
  Client client(ClientOptions o = {}) {
    o.imagePolicy = web::AddressPolicy::PublicOnly().AllowLoopback();
    return Client(cfg, nullptr, o);
  }
  pomex::testing::FakeServer server;
  config::Config cfg;
  Context ctx;
};

}  // namespace pomex::trackers::trackerdata
