/*
 * Asks the user for a folder through the desktop portal and turns to zenity only when the portal
 * fails. The portal answers in two steps: the method call returns at once with a request object,
 * and the choice arrives later as a Response signal on that object. The code therefore works out
 * the object's path beforehand, subscribes, makes the call and then runs a private main loop until
 * on_response has filled the PortalReply and quits it.
 */
#include "platform/folder_chooser.h"

#include <gio/gio.h>

#include <cstdlib>
#include <memory>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/program.h"
#include "util/uuid.h"

namespace qmrx::platform {
namespace {

// These deleters let unique_ptr give back its GLib reference on every return path.
struct ObjectUnref {
  void operator()(gpointer p) const { g_object_unref(p); }
};
struct VariantUnref {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
struct LoopUnref {
  void operator()(GMainLoop* l) const { g_main_loop_unref(l); }
};
struct ContextUnref {
  void operator()(GMainContext* c) const { g_main_context_unref(c); }
};

// Frees the error after copying its text; a null error gets a general message.
Error gio_error(GError* error) {
  std::string message = error && error->message ? error->message : "unknown D-Bus error";
  if (error) g_error_free(error);
  return Error(std::move(message));
}

// The error_code overload keeps an unreadable path from throwing; it counts as no folder, and the
// picker opens without a start.
bool is_folder(const std::optional<std::filesystem::path>& path) {
  std::error_code ec;
  return path && std::filesystem::is_directory(*path, ec);
}

// Shared by portal_choose_folder and its signal callback. Both run on the calling thread, because
// the loop there dispatches the callback, so no lock is needed.
struct PortalReply {
  GMainLoop* loop = nullptr;
  bool answered = false;
  guint32 response = 2;
  std::optional<std::filesystem::path> folder;
};

void on_response(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                 gpointer data) {
  auto* reply = static_cast<PortalReply*>(data);
  GVariant* results = nullptr;
  g_variant_get(parameters, "(u@a{sv})", &reply->response, &results);
  std::unique_ptr<GVariant, VariantUnref> owned(results);
  const gchar** uris = nullptr;
  // "^a&s" allocates only the array; the strings still belong to results, so `owned` must outlive
  // their use and g_free releases the array alone. Only the first address is used.
  if (reply->response == 0 && g_variant_lookup(results, "uris", "^a&s", &uris) && uris && uris[0]) {
    std::unique_ptr<GFile, ObjectUnref> file(g_file_new_for_uri(uris[0]));
    // Null when the address has no local path; the folder then stays unset although the response
    // is 0.
    if (gchar* path = g_file_get_path(file.get())) {
      reply->folder = std::filesystem::path(path);
      g_free(path);
    }
  }
  g_free(uris);
  reply->answered = true;
  g_main_loop_quit(reply->loop);
}

// "/org/freedesktop/portal/desktop/request/SENDER/TOKEN", SENDER without ":" and with "_" for ".".
std::string request_path(std::string_view unique_name, std::string_view token) {
  // For example, ":1.42" becomes "1_42".
  std::string sender(unique_name.starts_with(':') ? unique_name.substr(1) : unique_name);
  for (char& c : sender) {
    if (c == '.') c = '_';
  }
  return "/org/freedesktop/portal/desktop/request/" + sender + "/" + std::string(token);
}

}  // namespace

Result<std::optional<std::filesystem::path>> portal_choose_folder(const std::string& title,
                                                                  const std::optional<std::filesystem::path>& start) {
  // Never let GIO start a session bus of its own.
  if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) return fail(Error("no D-Bus session bus"));
  // GDBus delivers a signal to the context that was the thread's default at subscription, so this
  // one must be pushed before subscribing. `pop` is declared after `context` and so is destroyed
  // first, taking it off the thread before its reference goes.
  std::unique_ptr<GMainContext, ContextUnref> context(g_main_context_new());
  g_main_context_push_thread_default(context.get());
  struct PopContext {
    GMainContext* c;
    ~PopContext() { g_main_context_pop_thread_default(c); }
  } pop{context.get()};

  GError* error = nullptr;
  std::unique_ptr<GDBusConnection, ObjectUnref> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
  if (!bus) return fail(gio_error(error).context("connecting to the session bus"));

  // The portal puts this token, sent as handle_token, at the end of the request path, which is how
  // the path can be known before the call. A fresh token for each call keeps answers to different
  // requests apart.
  std::string token = "qmrx" + uuid_v4_simple();
  const std::string handle = request_path(g_dbus_connection_get_unique_name(bus.get()), token);
  std::unique_ptr<GMainLoop, LoopUnref> loop(g_main_loop_new(context.get(), FALSE));
  PortalReply reply;
  reply.loop = loop.get();
  // Subscribed before the call, so a quick answer is not missed.
  const guint subscription = g_dbus_connection_signal_subscribe(
      bus.get(), "org.freedesktop.portal.Desktop", "org.freedesktop.portal.Request", "Response", handle.c_str(),
      nullptr, G_DBUS_SIGNAL_FLAGS_NO_MATCH_RULE, on_response, &reply, nullptr);

  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  g_variant_builder_add(&options, "{sv}", "directory", g_variant_new_boolean(TRUE));
  g_variant_builder_add(&options, "{sv}", "modal", g_variant_new_boolean(TRUE));
  if (is_folder(start)) {
    const std::string folder = start->string();
    // A byte string with its terminating NUL.
    g_variant_builder_add(&options, "{sv}", "current_folder", g_variant_new_bytestring(folder.c_str()));
  }
  // The 5000 ms limit covers only the return of the request object, not the user's choice. With
  // NO_AUTO_START a portal service that is not running gives an error instead of being launched.
  std::unique_ptr<GVariant, VariantUnref> call(g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
      "org.freedesktop.portal.FileChooser", "OpenFile", g_variant_new("(ssa{sv})", "", title.c_str(), &options),
      G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr, &error));
  if (!call) {
    // The callback holds a pointer to the local `reply`, so the subscription must end before this
    // function returns.
    g_dbus_connection_signal_unsubscribe(bus.get(), subscription);
    return fail(gio_error(error).context("asking the desktop portal for a folder"));
  }
  // Quitting a loop that is not yet running has no effect, so running it after the answer had come
  // would wait forever.
  if (!reply.answered) g_main_loop_run(loop.get());
  g_dbus_connection_signal_unsubscribe(bus.get(), subscription);
  // Response 0 with a local path gives the folder; 1, a cancel, and 0 without a local path give
  // none. Other codes are errors, which send choose_folder on to zenity.
  if (reply.response == 0 && reply.folder) return reply.folder;
  if (reply.response == 0 || reply.response == 1) return std::optional<std::filesystem::path>();
  return fail(Error("the desktop portal could not show its folder picker"));
}

Result<std::optional<std::filesystem::path>> zenity_choose_folder(const std::string& title,
                                                                  const std::optional<std::filesystem::path>& start,
                                                                  const std::string& program) {
  std::vector<std::string> args{program, "--file-selection", "--directory", "--title=" + title};
  // A trailing "/" makes zenity open the folder itself rather than select it in its parent.
  if (is_folder(start)) args.push_back("--filename=" + (*start / "").string());
  return chooser_answer(run_program(std::move(args)), program + " could not show its folder picker");
}

Result<std::optional<std::filesystem::path>> choose_folder(const std::string& title,
                                                           const std::optional<std::filesystem::path>& start) {
  // The test is for success, not for a folder: a cancel is a success holding none, so it returns
  // here and no second picker opens. A portal error is dropped, and zenity's result stands.
  if (auto chosen = portal_choose_folder(title, start)) return chosen;
  return zenity_choose_folder(title, start);
}

}  // namespace qmrx::platform
