#pragma once
// UTF-8 helpers: strict validation, lossy decoding with the standard replacement of
// maximal invalid subparts, and code-point iteration.

#include <cstddef>
#include <string>
#include <string_view>

namespace qmrx::utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;

bool is_valid(std::string_view bytes);

// Valid UTF-8 with each maximal invalid subpart replaced by U+FFFD; `lossy` tells
// whether anything was replaced.
std::string decode_lossy(std::string_view bytes, bool* lossy = nullptr);

// Decodes the code point at `pos` and advances `pos` past it. An invalid sequence
// yields U+FFFD and advances over its maximal subpart.
char32_t next(std::string_view text, std::size_t& pos);

void append(std::string& out, char32_t code_point);
std::string encode(char32_t code_point);

std::u32string to_u32(std::string_view text);
std::string from_u32(std::u32string_view text);

std::size_t char_count(std::string_view text);

// The largest character boundary at or before `byte_index`.
std::size_t floor_boundary(std::string_view text, std::size_t byte_index);

// The byte offset of the `char_index`-th character (the text's size past the end).
std::size_t byte_offset(std::string_view text, std::size_t char_index);

}  // namespace qmrx::utf8
