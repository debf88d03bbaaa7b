#include "support/sync_sim/sim_run.h"

#include <fmt/format.h>

namespace qmrx::testing::sim {

void Scenario::inject_faults() {
  // A file's bytes altered on the way, Drive's checksum unchanged: nothing may write them.
  if (altered_downloads_.chance(0.2)) {
    FailureScript altered;
    altered.altered_content = true;
    altered.after = static_cast<int>(altered_downloads_.pick(3));
    const int times = 1 + static_cast<int>(altered_downloads_.pick(3));
    fake_.fail("GET", "/drive/v3/files/", altered, times, "alt=media");
    log(fmt::format("fault: download altered on the way x{} after {}", times, altered.after));
    reach("download altered on the way");
    return;
  }
  FailureScript script;
  std::string description;
  int times = 1 + static_cast<int>(pick(3));
  // A write carried out whose reply is lost matters most: those aim at writes mostly.
  double at_writes = 0.5;
  switch (pick(7)) {
    case 0:
      script.status = 429;
      script.retry_after = "1";
      description = "429 with Retry-After";
      break;
    case 1:
      script.status = chance(0.5) ? 500 : 503;
      times = 1 + static_cast<int>(pick(7));  // past the client's five attempts now and then
      description = fmt::format("{}", script.status);
      break;
    case 2:
      script.drop_connection = true;
      description = "dropped connection";
      break;
    case 3:
      fake_.expire_access_tokens();
      log("fault: access tokens expired");
      return;
    case 4:
      fake_.expire_page_tokens();
      log("fault: change page tokens expired");
      return;
    case 5:
      // Carried out on Drive, but the reply never arrives.
      script.drop_reply = true;
      description = "lost reply";
      at_writes = 0.85;
      break;
    default:
      // Carried out, and the reply breaks off half-way.
      script.truncate_body = true;
      description = "reply cut short";
      at_writes = 0.75;
      break;
  }
  const Target target = chance(at_writes) ? kWrites[pick(std::size(kWrites))] : kReads[pick(std::size(kReads))];
  // Fail a request a little later in the pass, not always the first.
  script.after = static_cast<int>(pick(6));
  fake_.fail(target.method, target.prefix, script, times);
  log(fmt::format("fault: {} x{} on {} {} after {}", description, times, *target.method ? target.method : "any",
                  target.prefix, script.after));
}

}  // namespace qmrx::testing::sim
