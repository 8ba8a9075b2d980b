// The data block registry: block types, the tag registry and the blocks themselves.
//
// Each of the 42 block types keeps its own list of blocks in creation order; the tag
// registry maps each tag (at most once, without regard to case) to its type.
#pragma once

#include <string>

namespace vorla {

constexpr int kBlockTypeCount = 42;

// Index of a type name (without regard to case), or -1.
int find_block_type(const std::string& name);
// The type's name as the table spells it; "" for an index out of range.
const char* block_type_name(int type);
// True for the 25 types whose lines are parsed; the others are reserved.
bool block_type_has_parser(int type);

// 1 when no registry entry has the tag.
bool is_tag_free(const std::string& tag);
// Registers tag for type before a parser stores a line: nothing when it is held
// with the same type; fatal "duplicate block name" when held with another type.
void register_block_tag(int type, const std::string& tag, const std::string& location);
// Type of the first registry entry with the tag, or -1.
int block_type_of_tag(const std::string& tag);

// Runs the type's line parser on one data line. REQUIRES: block_type_has_parser.
// Fatal on every error, naming location.
void parse_block_line(int type, const std::string& tag, const std::string& line,
                      const std::string& location);

}  // namespace vorla
