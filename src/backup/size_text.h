#pragma once
// Sizes as the restore dialog lists them: "512 B", "1.5 KB", "12.0 MB", "5120.0 GB".

#include <cstdint>
#include <string>

namespace qmrx::backup {

std::string size_text(std::uint64_t bytes);

}  // namespace qmrx::backup
