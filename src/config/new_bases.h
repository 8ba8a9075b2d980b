// Empty JAM bases, created when an area definition names a base whose files are all
// missing (squish bases: bases/squish/squish_base.h).
//
// The base header written here is the fixed-size record that starts the header
// file of a JAM base (1024 bytes); its layout is spelled out in new_bases.cpp.
// Files that exist already are left alone; new files are created exclusively
// through the platform layer.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace vorla {

constexpr std::size_t kJamBaseHeaderSize = 1024;

// The header of a new JAM base: signature "JAM\0", date created, password checksum
// 0xFFFFFFFF, base message number 1, everything else 0.
std::vector<std::uint8_t> new_jam_base_header(std::uint32_t date_created);

// Creates path.jdt and path.jdx empty and path.jhr with a new header dated now, each
// only when missing. Fatal "create_new_jambase: error creating %s" or "... error
// wriing %s" on failure.
void create_new_jambase(const std::string& path);

}  // namespace vorla
