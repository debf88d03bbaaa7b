#pragma once
// A command from the UI to the sync worker. Construct one from any of its alternatives:
// `send_worker_command(handle, WorkerCommand::SignOut{.revoke = true})`.

#include <cstdint>
#include <variant>

#include "sync/worker/worker_settings.h"

namespace qmrx::sync {

struct WorkerCommand {
  // "Sign in with Google" and "Switch account".
  struct SignIn {};
  struct CancelSignIn {};
  struct SignOut {
    // Also revoke the program's access at Google.
    bool revoke = false;
  };
  struct SyncNow {};
  struct SetPaused {
    bool paused = false;
  };
  // After every change the program makes in the notes folder and every watcher batch.
  struct LocalChanged {};
  struct UpdateSettings {
    WorkerSettings settings;
  };
  // The large-deletion dialog's "Allow and sync".
  struct AllowDeletion {};
  struct ResolveConflict {
    // Row id of the conflict record.
    std::int64_t id = 0;
  };
  struct Shutdown {};

  using Variant = std::variant<SignIn, CancelSignIn, SignOut, SyncNow, SetPaused, LocalChanged, UpdateSettings,
                               AllowDeletion, ResolveConflict, Shutdown>;

  template <class T>
    requires std::is_constructible_v<Variant, T&&>
  WorkerCommand(T&& command) : value(std::forward<T>(command)) {}  // NOLINT: implicit by design

  template <class T>
  bool is() const {
    return std::holds_alternative<T>(value);
  }

  Variant value;
};

}  // namespace qmrx::sync
