// A torrent client that did not take a torrent, named in the failure of the injection.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "api/results.h"
#include "base/error.h"

namespace pomex::api {

// The failure of an injection at one client: the failure, unchanged in its text, with the name
// of the client that gave it and the answers of the clients asked before it. The screen says
// which client refused the torrent and why, and what the others answered.
class ClientRefusal final : public ErrorNode {
 public:
  ClientRefusal(std::string client, Error cause, std::vector<ClientInjection> answered)
      : Client(std::move(client)), Cause(std::move(cause)), Answered(std::move(answered)) {}
  std::string Message() const override { return Cause.Message(); }
  std::vector<Error> Unwrap() const override { return {Cause}; }

  std::string Client;
  Error Cause;
  std::vector<ClientInjection> Answered;
};

// The root cause of an error, the words a client's refusal is shown with ("bad credentials").
inline std::string RootCauseText(const Error& err) {
  Error cur = err;
  for (Error next = errors::Unwrap(cur); next; next = errors::Unwrap(cur)) cur = next;
  return cur ? cur.Message() : std::string();
}

// Every client's answer to a failed injection: those asked before the refusal, then the refusing
// one as an "error" with its reason. A failure not made at a client is one unnamed answer.
inline std::vector<ClientInjection> RefusedInjectionAnswers(const Error& err) {
  ClientInjection refused;
  refused.State = std::string(kClientStateError);
  std::vector<ClientInjection> out;
  if (const auto* r = errors::As<ClientRefusal>(err)) {
    out = r->Answered;
    refused.Client = r->Client;
    refused.Message = RootCauseText(r->Cause);
  } else {
    refused.Message = err.Message();
  }
  out.push_back(std::move(refused));
  return out;
}

}  // namespace pomex::api
