#pragma once
// File requests of the Drive client: reading one file's metadata, listing by query,
// the ordering of candidate root folders, search-query escaping and the multipart
// upload body.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "sync/google_drive/client.h"

namespace qmrx::sync::google_drive {

inline constexpr std::string_view MULTIPART_BOUNDARY = "nrak_udswwkva_4z6l4i6k5y";

// Drive ids enter a request path only when they are made of [A-Za-z0-9_-]; any other
// id is refused (kind Other) and never sent.
bool is_valid_drive_id(std::string_view id);
// "/drive/v3/files/{id}" and "/upload/drive/v3/files/{id}".
DriveResult<std::string> drive_file_path(std::string_view id);
DriveResult<std::string> drive_upload_path(std::string_view id);

DriveResult<DriveFile> get_drive_file(const DriveClient& client, std::string_view file_id);

// Every file matching the query, all pages; a failing page fails the whole listing.
DriveResult<std::vector<DriveFile>> list_drive_files(const DriveClient& client, std::string_view query);

// Less-than of the stable sort of candidate root folders: marked (qmrxRoot) first,
// then without createdTime first, then createdTime and id compared byte by byte.
bool root_folder_first(const DriveFile& a, const DriveFile& b);

// Makes a text safe between single quotes of a Drive search query.
std::string drive_query_escape(std::string_view text);
// "'{id}' in parents" for each identifier, in order.
std::vector<std::string> parent_clauses(const std::vector<std::string>& folder_ids);

struct MultipartBody {
  std::string boundary;
  std::string bytes;

  // The request's Content-Type: "multipart/related; boundary={}".
  std::string content_type() const;
};

// The metadata as compact JSON with sorted keys, then the content unchanged, each part
// with its own Content-Type. The fixed boundary is used unless the content contains it;
// then a fresh random one is.
MultipartBody multipart_related_body(const nlohmann::json& metadata, std::string_view media_type,
                                     std::string_view content);

// "text/plain" for valid UTF-8 without a zero byte among the first 8192 bytes (an
// empty content counts as text), otherwise "application/octet-stream".
std::string_view upload_media_type(std::string_view content);

}  // namespace qmrx::sync::google_drive
