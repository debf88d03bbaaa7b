#pragma once
// Random UUIDs (version 4) from the system's random source.

#include <string>

namespace qmrx {

// "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx", lower case.
std::string uuid_v4();
// The same 32 lower-case hexadecimal digits without hyphens.
std::string uuid_v4_simple();

}  // namespace qmrx
