/*
 * Reads the desktop's colour scheme with one blocking D-Bus call and maps the number in the reply
 * to a preference. The smart pointers release the GLib objects on each return path, and gio_error
 * turns a failed call's GError into the error returned.
 */
#include "platform/portal.h"

#include <gio/gio.h>

#include <cstdlib>
#include <memory>

namespace qmrx::platform {

namespace {

// Limits the Read call only; connecting to the bus is not covered by it.
constexpr int kTimeoutMs = 500;

struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
struct ObjectUnref {
  void operator()(gpointer p) const { g_object_unref(p); }
};
struct VariantUnref {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};

// Takes ownership of the error and frees it on return; a null one gets a fixed text.
Error gio_error(GError* error) {
  std::unique_ptr<GError, ErrorFree> owned(error);
  return Error(error && error->message ? error->message : "unknown D-Bus error");
}

}  // namespace

Result<ColorSchemePreference> portal_color_scheme() {
  // Without a session bus address GIO would try to launch one through X11; never do that.
  if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) return fail(Error("no D-Bus session bus"));

  GError* error = nullptr;
  std::unique_ptr<GDBusConnection, ObjectUnref> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
  if (!bus) return fail(gio_error(error).context("connecting to the session bus"));

  std::unique_ptr<GVariant, VariantUnref> reply(g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
      "org.freedesktop.portal.Settings", "Read",
      g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, kTimeoutMs, nullptr, &error));
  if (!reply) return fail(gio_error(error).context("reading the portal's colour scheme"));

  // The value arrives as (v) holding a uint32, some portals wrap it in one more variant.
  std::unique_ptr<GVariant, VariantUnref> value(nullptr);
  g_variant_get(reply.get(), "(v)", &value);
  while (value && g_variant_is_of_type(value.get(), G_VARIANT_TYPE_VARIANT)) {
    // The inner value comes with its own reference and is fetched before reset releases the outer
    // one. A reply holding a variant around uint32 1 goes round once and ends as PreferDark.
    value.reset(g_variant_get_variant(value.get()));
  }
  if (!value || !g_variant_is_of_type(value.get(), G_VARIANT_TYPE_UINT32)) {
    return fail(Error("the portal's colour scheme is not a number"));
  }
  // 0 and numbers without a case here count as no preference, not as an error.
  switch (g_variant_get_uint32(value.get())) {
    case 1: return ColorSchemePreference::PreferDark;
    case 2: return ColorSchemePreference::PreferLight;
    default: return ColorSchemePreference::NoPreference;
  }
}

}  // namespace qmrx::platform
