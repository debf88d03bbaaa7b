/*
 * Reports one failure along two routes: a line of text, sent either through the logger or straight
 * to standard error, then a box drawn by the caller's function, whose failure leaves only a debug
 * line.
 */
#include "app/fatal_error.h"

#include <cstdio>

#include "app/app.h"
#include "util/log.h"

namespace qmrx::app {

void report_fatal_error(const std::string& message, const WarningBox& show_box) {
  const auto logger = log::get(log::target::startup);
  if (logger->should_log(spdlog::level::err)) {
    logger->error("{}", message);
    // Flushed at once, so the line is not left in a buffer if the process ends soon after.
    logger->flush();
  } else {
    std::fprintf(stderr, "%s\n", message.c_str());
  }
  if (!show_box(kProductName, message)) logger->debug("no message box program could show the message");
}

}  // namespace qmrx::app
