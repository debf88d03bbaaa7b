/*
 * Hands folders and files to the desktop through GIO. A regular file is first offered to the file
 * manager over D-Bus; if that call fails for whatever reason, its parent folder is opened instead,
 * so a failed D-Bus call is not reported to the caller. Errors come only from the folder route,
 * with the path added as context.
 */
#include "ui/file_manager.h"

#include <fmt/format.h>
#include <gio/gio.h>

#include <cstdlib>
#include <memory>
#include <system_error>

namespace qmrx::ui {

namespace {

struct Free {
  void operator()(gchar* p) const { g_free(p); }
};
struct Unref {
  void operator()(gpointer p) const { g_object_unref(p); }
};

// Takes ownership of the error: its message is copied before it is freed, so the caller must not
// touch the pointer afterwards. Null gives "unknown error".
Error take_error(GError* error) {
  Error result(error && error->message ? error->message : "unknown error");
  if (error) g_error_free(error);
  return result;
}

std::unique_ptr<gchar, Free> uri_of(const std::filesystem::path& path) {
  GError* error = nullptr;
  std::unique_ptr<gchar, Free> uri(g_filename_to_uri(path.c_str(), nullptr, &error));
  if (error) g_error_free(error);
  return uri;
}

// org.freedesktop.FileManager1.ShowItems, the desktop's "show this file" call.
bool show_item(const std::filesystem::path& file) {
  if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) return false;
  auto uri = uri_of(file);
  if (!uri) return false;
  GError* error = nullptr;
  std::unique_ptr<GDBusConnection, Unref> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
  if (!bus) {
    if (error) g_error_free(error);
    return false;
  }
  // The ^as part of the format reads strings up to a null pointer, so the closing nullptr is
  // required.
  const gchar* uris[] = {uri.get(), nullptr};
  // Blocks the calling thread for at most 2000 ms, after which the caller falls back to opening
  // the folder. The call consumes the floating parameter variant, so only the reply needs an
  // unref.
  GVariant* reply = g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
      "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
  if (!reply) {
    if (error) g_error_free(error);
    return false;
  }
  g_variant_unref(reply);
  return true;
}

}  // namespace

Result<void> open_folder(const std::filesystem::path& folder) {
  // g_filename_to_uri refuses relative paths, so the folder is made absolute first.
  auto uri = uri_of(std::filesystem::absolute(folder));
  if (!uri) return fail(Error("not a local path").context(fmt::format("opening {}", folder.string())));
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.get(), nullptr, &error)) {
    return fail(take_error(error).context(fmt::format("opening {}", folder.string())));
  }
  return {};
}

Result<void> reveal_in_file_manager(const std::filesystem::path& path) {
  std::error_code ec;
  // With an error code the test does not throw; a path that cannot be examined counts as no file
  // and falls through to the cases below.
  if (std::filesystem::is_regular_file(path, ec)) {
    if (show_item(std::filesystem::absolute(path))) return {};
    return open_folder(path.parent_path());
  }
  if (std::filesystem::is_directory(path, ec)) return open_folder(path);
  if (!path.has_parent_path()) return fail(Error("no folder to open").context(fmt::format("opening {}", path.string())));
  return open_folder(path.parent_path());
}

}  // namespace qmrx::ui
