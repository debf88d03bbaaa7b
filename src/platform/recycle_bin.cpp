/*
 * Hands the path to GIO's trash call and returns GIO's message when that fails.
 */
#include "platform/recycle_bin.h"

#include <gio/gio.h>

#include <memory>

namespace qmrx::platform {

Result<void> move_to_recycle_bin(const std::filesystem::path& path) {
  std::unique_ptr<GFile, decltype(&g_object_unref)> file(g_file_new_for_path(path.c_str()), &g_object_unref);
  GError* error = nullptr;
  if (g_file_trash(file.get(), nullptr, &error)) return {};
  // The text is copied into the string because g_error_free releases the original.
  std::string message = error != nullptr ? error->message : "cannot move to trash";
  if (error != nullptr) g_error_free(error);
  return fail(std::move(message));
}

}  // namespace qmrx::platform
