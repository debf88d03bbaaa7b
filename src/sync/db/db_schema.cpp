/*
 * Holds the SQL that builds the sync database and hands it out as a list of migrations, each
 * pairing a script with the statement that records its version. Nothing is run here: a caller
 * applies the entries in list order. The data is constant and lasts for the whole program, so the
 * span and the views in it stay valid.
 */
#include "sync/db/db_schema.h"

namespace qmrx::sync {

namespace {

// The script holds many statements and so needs execute_batch, as prepare accepts only one. No
// CREATE has IF NOT EXISTS, so running it on a database that already has these tables fails at the
// first one.
constexpr std::string_view kVersion1 = R"sql(
CREATE TABLE meta (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
CREATE TABLE entries (
  uid TEXT PRIMARY KEY,
  kind TEXT NOT NULL CHECK (kind IN ('file','folder')),
  local_path TEXT NOT NULL,
  remote_id TEXT NOT NULL UNIQUE,
  base_parent_id TEXT NOT NULL,
  base_name TEXT NOT NULL,
  base_sha256 TEXT,
  base_md5 TEXT,
  base_size INTEGER,
  remote_version INTEGER,
  remote_modified TEXT,
  last_synced_at TEXT NOT NULL
);
CREATE INDEX entries_local_path ON entries(local_path);
CREATE TABLE remote_items (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  parent_id TEXT,
  is_folder INTEGER NOT NULL,
  mime TEXT NOT NULL,
  md5 TEXT,
  size INTEGER,
  version INTEGER,
  modified TEXT,
  trashed INTEGER NOT NULL DEFAULT 0,
  app_uid TEXT,
  device TEXT
);
CREATE INDEX remote_items_parent ON remote_items(parent_id);
CREATE TABLE local_cache (
  path TEXT PRIMARY KEY,
  size INTEGER NOT NULL,
  mtime_ns INTEGER NOT NULL,
  sha256 TEXT NOT NULL,
  md5 TEXT NOT NULL
);
CREATE TABLE local_moves (
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  from_path TEXT NOT NULL,
  to_path TEXT NOT NULL,
  at TEXT NOT NULL
);
CREATE TABLE pending_ops (
  op_id TEXT PRIMARY KEY,
  kind TEXT NOT NULL,
  path TEXT NOT NULL,
  remote_id TEXT,
  uid TEXT,
  attempts INTEGER NOT NULL DEFAULT 0,
  last_error TEXT,
  created_at TEXT NOT NULL
);
CREATE TABLE conflicts (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  kind TEXT NOT NULL,
  path TEXT NOT NULL,
  copy_path TEXT,
  detail TEXT,
  device TEXT,
  created_at TEXT NOT NULL,
  resolved_at TEXT
);
CREATE TABLE tombstones (
  remote_id TEXT PRIMARY KEY,
  path TEXT NOT NULL,
  origin TEXT NOT NULL,
  deleted_at TEXT NOT NULL
);
CREATE TABLE sync_log (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  at TEXT NOT NULL,
  level TEXT NOT NULL,
  message TEXT NOT NULL
);
)sql";

constexpr Migration kMigrations[] = {
    {1, kVersion1, "PRAGMA user_version = 1"},
};

}  // namespace

std::span<const Migration> schema_migrations() { return kMigrations; }

}  // namespace qmrx::sync
