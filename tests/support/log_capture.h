#pragma once
// The lines one logger writes while a `LogCapture` lives, at its level and above; the
// logger's sinks and level are as before afterwards.

#include <spdlog/sinks/ringbuffer_sink.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "util/log.h"

namespace qmrx::testing {

class LogCapture {
 public:
  explicit LogCapture(std::string_view target, spdlog::level::level_enum level = spdlog::level::warn)
      : logger_(log::get(target)), level_(logger_->level()) {
    sink_->set_pattern("%v");
    logger_->sinks().push_back(sink_);
    logger_->set_level(level);
  }
  ~LogCapture() {
    logger_->sinks().pop_back();
    logger_->set_level(level_);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // The messages written so far (the last 64), oldest first.
  std::vector<std::string> lines() const { return sink_->last_formatted(); }

 private:
  std::shared_ptr<spdlog::logger> logger_;
  spdlog::level::level_enum level_;
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_ = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64);
};

}  // namespace qmrx::testing
