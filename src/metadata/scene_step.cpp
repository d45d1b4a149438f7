/*
 * Runs the scene detector for one record and decides what its answer does to the stored facts. A
 * success, an empty one included, goes through applySceneResult, which is how a true "not found"
 * clears old facts. A failed lookup keeps the record and adds a warning, an NFO failure still
 * applies the match it carries, and a context error fails the step.
 */
#include "base/format.h"
#include "metadata/internal.h"
#include "metadata/srrdb.h"
#include "redaction/redaction.h"

namespace pomex::metadata {

Result<api::PreparedMetadata> applySceneDetectionWith(const Context& ctx, SceneDetector* detector, api::Logger& logger,
                                                      api::PreparedMetadata meta) {
  // Without a detector the record passes through unchanged.
  if (!detector) return meta;
  auto found = detector->Detect(ctx, meta);
  SceneResult result;
  if (found) {
    result = *found;
  } else {
    const Error& err = found.error();
    if (isSceneContextError(ctx, err)) return Unexpected(Errorf("metadata: scene detect: %w", err));
    if (const auto* nfo = errors::As<sceneNFOError>(err)) {
      logger.Warnf("metadata: scene nfo side effect failed: %s", redaction::RedactValue(err.Message()));
      // The error brings the match along; if that holds no data, the record stays as it was.
      if (!sceneResultHasData(nfo->result())) return meta;
      result = nfo->result();
    } else if (errors::As<sceneLookupError>(err)) {
      // srrDB could not answer: the stored scene facts stand and the user is told.
      logger.Warnf("metadata: scene detect failed, scene fields kept: %s", redaction::RedactValue(err.Message()));
      addLookupWarning(meta, kSceneLookupWarning);
      return meta;
    } else {
      logger.Debugf("metadata: scene detect skipped: %s", redaction::RedactValue(err.Message()));
      return meta;
    }
  }
  applySceneResult(&meta, result);
  // The id found only fills an empty slot, so an id already on the record stands.
  if (meta.ExternalIDs.IMDBID == 0 && result.IMDBID > 0) meta.ExternalIDs.IMDBID = result.IMDBID;
  if (meta.Scene)
    logger.Debugf("metadata: scene release detected name=%q imdb=%d renamed=%t", meta.SceneName, meta.SceneIMDB,
                  meta.SceneRenamed);
  if (!meta.SceneNFOPath.empty()) {
    if (meta.SceneNFONew) logger.Debugf("metadata: scene nfo downloaded %s", meta.SceneNFOPath);
    else logger.Debugf("metadata: scene nfo found %s", meta.SceneNFOPath);
  }
  return meta;
}

Result<api::PreparedMetadata> Service::applySceneDetection(const Context& ctx, api::PreparedMetadata meta) {
  return applySceneDetectionWith(ctx, scene_.get(), logger(), std::move(meta));
}

}  // namespace pomex::metadata
