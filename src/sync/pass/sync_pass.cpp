#include "sync/pass/sync_pass.h"

namespace qmrx::sync {

void sync_pass(SyncWorker& worker) {
  if (!worker.signed_in() || worker.settings.paused) return;
}

}  // namespace qmrx::sync
