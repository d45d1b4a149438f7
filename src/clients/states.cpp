// The clients' answers of earlier injections, read again: what a row says a client holds is what
// the client says now, not what it said at the hand-over.
#include <map>

#include "base/strings.h"
#include "clients/internal.h"
#include "clients/service.h"
#include "redaction/redaction.h"

namespace pomex::clients {

using namespace internal;

namespace {

// Held for another tracker is a fact of the other tracker's torrent; an answer without a hash
// names nothing to ask for.
bool readAgain(const api::ClientInjection& a) { return !a.Hash.empty() && a.State != api::kClientStateHeld; }

// The client's answer now of a torrent it was handed as `was`, from what it lists.
api::ClientInjection answerNow(const api::ClientInjection& was, const std::vector<qbittorrent::Torrent>& listed) {
  for (const qbittorrent::Torrent& t : listed) {
    if (!strings::EqualFold(t.Hash, was.Hash) || strings::TrimSpace(t.State).empty()) continue;
    api::ClientInjection now = qbitAnswer(was.Client, t, was.SavePath);
    now.Hash = was.Hash;
    now.SavePath = was.SavePath;
    now.HashCheck = was.HashCheck;
    if (!was.Warning.empty()) {
      now.State = std::string(api::kClientStateError);
      now.Message = was.Warning;
      now.Warning = was.Warning;
    }
    return now;
  }
  // Never listed yet (a torrent the client fetches from its address): still only taken.
  if (was.ClientState.empty()) return was;
  api::ClientInjection gone = was;
  gone.State = std::string(api::kClientStateError);
  gone.ClientState.clear();
  gone.Message = std::string(kQbitTorrentGone);
  return gone;
}

}  // namespace

std::vector<api::ClientInjection> Service::ReadInjected(const Context& ctx,
                                                        std::vector<api::ClientInjection> answers) const {
  return ReadInjectedNow(ctx, std::move(answers)).Answers;
}

api::ClientReading Service::ReadInjectedNow(const Context& ctx, std::vector<api::ClientInjection> answers) const {
  api::Logger& log = *logger_;
  std::vector<bool> read(answers.size(), true);
  // One list request per client, for every hash it was handed.
  std::map<std::string, std::vector<size_t>> byClient;
  for (size_t i = 0; i < answers.size(); ++i) {
    if (readAgain(answers[i])) byClient[answers[i].Client].push_back(i);
  }
  for (const auto& [name, indexes] : byClient) {
    auto it = cfg_.TorrentClients.find(name);
    if (it == cfg_.TorrentClients.end() || !isQbitKind(clientKind(it->second))) continue;
    for (size_t i : indexes) read[i] = false;
    Result<std::unique_ptr<qbittorrent::Client>> api = qbitFor(name, it->second, kStateReadTimeout);
    if (!api) continue;
    auto [reqCtx, cancel] = WithTimeout(ctx, kStateReadTimeout);
    qbittorrent::TorrentInfoOptions opts;
    for (size_t i : indexes) opts.Hashes.push_back(answers[i].Hash);
    auto listed = (*api)->GetTorrentsCtx(reqCtx, opts);
    cancel();
    if (!listed) {
      log.Warnf("clients: %s torrent states not read again: %s", name,
                redaction::RedactValue(listed.error().Message()));
      continue;
    }
    for (size_t i : indexes) {
      answers[i] = answerNow(answers[i], *listed);
      read[i] = true;
    }
  }
  api::ClientReading out;
  out.Answers = std::move(answers);
  out.Read = std::move(read);
  return out;
}

}  // namespace pomex::clients
