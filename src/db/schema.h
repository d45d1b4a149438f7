// The statements that make the tables and indexes of db.sqlite.
#pragma once

#include <string_view>
#include <vector>

namespace pomex::db::schema {

// The baseline, in the order its step runs them (failures are numbered from 1).
const std::vector<std::string_view>& BaselineStatements();

// A const at namespace scope is private to its source file by default; extern here gives the
// definitions in schema.cpp external linkage, so they link from other files.
extern const std::string_view kCreateSchemaMigrations;

// Run each table statement before the index statements that name it.
extern const std::string_view kCreateDVDDarodIrar;
extern const std::string_view kIndexDVDDarodIrarVOBSet;
extern const std::string_view kIndexFileMetadataUpdatedAt;
extern const std::string_view kIndexUploadRecordsSourceCreated;
// This index and the next need uploaded_images, whose own statement is available only through
// BaselineStatements.
extern const std::string_view kIndexUploadedImagesSourceScope;
extern const std::string_view kIndexUploadedImagesUnique;
extern const std::string_view kCreateScreenshotSlots;
extern const std::string_view kIndexScreenshotSlotsSourceOrder;
extern const std::string_view kIndexScreenshotSlotsSourceKey;
extern const std::string_view kCreateScreenshotSlotVariants;
extern const std::string_view kIndexScreenshotSlotVariantsSourceSlot;
extern const std::string_view kIndexScreenshotSlotVariantsSourceScopeHost;
// Three forms of one table: this one tolerates an existing table, the next two do not. Only the
// last has trackers in its key, so copying rows into it must supply or default that column.
extern const std::string_view kCreateDescriptionOverrides;
extern const std::string_view kCreateDescriptionOverridesPlain;
extern const std::string_view kCreateDescriptionOverridesWithTrackers;
extern const std::string_view kIndexDescriptionOverridesSourcePath;
extern const std::string_view kCreateDroppedDescriptionEdits;
extern const std::string_view kCreateReleaseStepResults;
extern const std::string_view kCreateTrackerCookies;
extern const std::string_view kIndexTrackerCookiesTrackerID;
extern const std::string_view kIndexTrackerCookiesCreatedAt;
extern const std::string_view kCreateTrackerAuthState;
extern const std::string_view kIndexTrackerAuthStateTrackerID;
extern const std::string_view kIndexTrackerAuthStateUpdatedAt;
// The statements from here to the next index pair are also in the baseline; running them again is
// harmless because of IF NOT EXISTS.
extern const std::string_view kCreateExternalIDs;
extern const std::string_view kIndexExternalIDsSourcePath;
extern const std::string_view kCreateExternalMetadata;
extern const std::string_view kIndexExternalMetadataSourcePath;
// Fails if the table exists, so move the old one aside first.
extern const std::string_view kCreateTrackerRuleFailuresPlain;
extern const std::string_view kIndexTrackerRuleFailuresSourcePath;
extern const std::string_view kIndexTrackerRuleFailuresTracker;

}  // namespace pomex::db::schema
