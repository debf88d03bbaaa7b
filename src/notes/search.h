#pragma once
// Plain-text search, line by line, in the open note or in every note of the notes folder.
// Each search runs on its own thread and reports hits in batches over a channel; positions
// are counted in characters (Unicode scalar values), never bytes.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "util/channel.h"

namespace qmrx::notes {

inline constexpr std::size_t MAX_SEARCH_HITS = 10000;
inline constexpr std::size_t SEARCH_BATCH_HITS = 200;
// A larger file is not searched; a file of exactly this size is.
inline constexpr std::uint64_t MAX_SEARCH_FILE_BYTES = 32ull * 1024 * 1024;
inline constexpr std::size_t BINARY_SNIFF_BYTES = 8192;
// A note is first read in pieces of this size (at least BINARY_SNIFF_BYTES) into one small
// buffer, looking only for whether it holds the keyword at all.
inline constexpr std::size_t SEARCH_PIECE_BYTES = 128 * 1024;
inline constexpr std::size_t HIT_LINE_CHARS = 240;

struct SearchScope {
  // The open note, searched in its editor text (unsaved changes included); the disk is not read.
  struct File {
    std::string path;
    std::string text;
  };
  // Every note below `root`; a note whose relative path is a key of `unsaved` is searched
  // in that text instead of its file.
  struct Folder {
    std::filesystem::path root;
    std::map<std::string, std::string> unsaved;
  };
  std::variant<File, Folder> value;
};

struct SearchHit {
  std::string path;
  // The line without trailing carriage returns, cut to its first 240 characters.
  std::string line_text;
  std::uint64_t line = 0;    // 1-based
  std::uint64_t column = 0;  // 1-based, in characters
  std::uint64_t offset = 0;  // 0-based character index in the whole text
  std::uint64_t length = 0;  // the keyword's length in characters
  bool operator==(const SearchHit&) const = default;
};

struct SearchMsg {
  struct Batch {
    std::uint64_t search_id = 0;
    std::vector<SearchHit> hits;
  };
  struct Done {
    std::uint64_t search_id = 0;
    std::uint64_t total = 0;
    std::uint64_t files_searched = 0;
    bool cancelled = false;
    bool limit_reached = false;
  };
  std::variant<Batch, Done> value;
};

using SearchChannel = ChannelPtr<SearchMsg>;
using SearchRepaint = std::function<void()>;
using CancelFlag = std::shared_ptr<std::atomic<bool>>;

struct SearchRequest {
  SearchChannel sender;
  std::string keyword;  // as typed, not trimmed
  SearchScope scope;
  SearchRepaint repaint;
  CancelFlag cancel;
  std::uint64_t search_id = 0;
  bool ignore_case = false;
};

struct SearchHandle {
  CancelFlag cancel;
  std::uint64_t search_id = 0;
};

// Starts a thread "search" and returns at once; the caller stops it by setting `cancel`.
SearchHandle spawn_search_thread(std::uint64_t search_id, SearchScope scope, std::string keyword, bool ignore_case,
                                 SearchChannel sender, SearchRepaint repaint);

// The thread body: zero or more `Batch` messages, then exactly one `Done`.
void run_search(SearchRequest request);

// Appends the occurrences of `keyword` in `text` (non-overlapping, within lines), at most
// `limit` of them.
void search_lines(std::string_view path, std::string_view text, std::string_view keyword, bool ignore_case,
                  std::vector<SearchHit>& hits, std::size_t limit);

bool has_binary_extension(std::string_view name);

}  // namespace qmrx::notes
