#pragma once
// Fixtures of the backup tests: archives built byte by byte (so hostile ones can lie in
// any field), and an independent zip reader (Python's zipfile) to check what the writer
// produced. Folder trees are compared with support/file_tree.h.

#include <sys/stat.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/file_tree.h"
#include "support/temp_dir.h"

namespace qmrx::testing {

struct RawEntry {
  std::string name;
  std::string data;  // the uncompressed bytes
  bool deflate = false;
  std::uint16_t flags = 0;
  std::uint8_t host = 3;  // Unix
  std::uint32_t external = 0;
  std::optional<std::uint32_t> crc;            // a lying CRC
  std::optional<std::uint64_t> declared_size;  // a lying uncompressed size
  std::optional<std::string> local_name;       // a local header that names another entry
  std::optional<std::uint16_t> method;         // a compression method of its own
  std::optional<std::size_t> data_of;          // the directory points at this earlier entry's data
  std::optional<std::string> body;             // stored bytes of its own (damaged data)
};

inline void put16(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
inline void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}
inline void put64(std::string& out, std::uint64_t v) {
  put32(out, static_cast<std::uint32_t>(v));
  put32(out, static_cast<std::uint32_t>(v >> 32));
}

inline std::string raw_deflate(const std::string& data) {
  z_stream z{};
  deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, data.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// A classic zip archive (ZIP64 end records once there are more than 65,535 entries).
inline std::string build_zip(const std::vector<RawEntry>& entries) {
  std::string archive;
  std::string central;
  std::vector<std::uint32_t> offsets;
  for (const RawEntry& e : entries) {
    const std::string body = e.body.value_or(e.deflate ? raw_deflate(e.data) : e.data);
    const auto crc = e.crc.value_or(static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size()))));
    const auto size = static_cast<std::uint32_t>(e.declared_size.value_or(e.data.size()));
    const std::uint16_t method = e.method.value_or(e.deflate ? 8 : 0);
    const std::string& local_name = e.local_name.value_or(e.name);
    offsets.push_back(e.data_of ? offsets.at(*e.data_of) : static_cast<std::uint32_t>(archive.size()));
    const std::uint32_t offset = offsets.back();

    if (!e.data_of) {
      put32(archive, 0x04034b50);
      put16(archive, 20);
      put16(archive, e.flags);
      put16(archive, method);
      put16(archive, 0);     // time
      put16(archive, 0x21);  // 1980-01-01
      put32(archive, crc);
      put32(archive, static_cast<std::uint32_t>(body.size()));
      put32(archive, size);
      put16(archive, static_cast<std::uint32_t>(local_name.size()));
      put16(archive, 0);
      archive += local_name;
      archive += body;
    }

    put32(central, 0x02014b50);
    put16(central, (static_cast<std::uint32_t>(e.host) << 8) | 20);
    put16(central, 20);
    put16(central, e.flags);
    put16(central, method);
    put16(central, 0);
    put16(central, 0x21);
    put32(central, crc);
    put32(central, static_cast<std::uint32_t>(body.size()));
    put32(central, size);
    put16(central, static_cast<std::uint32_t>(e.name.size()));
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    put32(central, e.external);
    put32(central, offset);
    central += e.name;
  }
  const std::uint64_t cd_offset = archive.size();
  archive += central;
  const std::uint64_t count = entries.size();
  if (count > 0xFFFF) {
    const std::uint64_t zip64_offset = archive.size();
    put32(archive, 0x06064b50);
    put64(archive, 44);
    put16(archive, 45);
    put16(archive, 45);
    put32(archive, 0);
    put32(archive, 0);
    put64(archive, count);
    put64(archive, count);
    put64(archive, central.size());
    put64(archive, cd_offset);
    put32(archive, 0x07064b50);
    put32(archive, 0);
    put64(archive, zip64_offset);
    put32(archive, 1);
  }
  put32(archive, 0x06054b50);
  put16(archive, 0);
  put16(archive, 0);
  put16(archive, count > 0xFFFF ? 0xFFFF : static_cast<std::uint32_t>(count));
  put16(archive, count > 0xFFFF ? 0xFFFF : static_cast<std::uint32_t>(count));
  put32(archive, static_cast<std::uint32_t>(central.size()));
  put32(archive, static_cast<std::uint32_t>(cd_offset));
  put16(archive, 0);
  return archive;
}

// One line per entry as Python's zipfile reads the archive:
// name, method, Unix mode (octal), date and time, host system, flag bits, extra length.
inline std::string independent_listing(const std::filesystem::path& archive) {
  TempDir scratch;
  write_file(scratch / "list.py",
             "import sys, zipfile\n"
             "with zipfile.ZipFile(sys.argv[1]) as z:\n"
             "    assert z.testzip() is None\n"
             "    for i in z.infolist():\n"
             "        d = '%04d-%02d-%02d %02d:%02d:%02d' % i.date_time\n"
             "        sys.stdout.buffer.write(('%s|%d|%o|%s|%d|%d|%d\\n' % (i.filename, i.compress_type,\n"
             "            i.external_attr >> 16, d, i.create_system, i.flag_bits & 0x800, len(i.extra))).encode())\n");
  const std::string python = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
  const std::string command = python + " '" + (scratch / "list.py").string() + "' '" + archive.string() + "' 2>&1";
  std::string output;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    ::pclose(pipe);
  }
  return output;
}

}  // namespace qmrx::testing
