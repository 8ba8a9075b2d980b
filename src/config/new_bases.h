// Empty squish bases, created when an area definition names a base whose files are
// all missing (empty JAM bases: bases/jam/jam_base.h).
//
// The base header written here is the fixed-size record that starts the data file
// of a squish base (256 bytes); its layout is spelled out in new_bases.cpp. Files
// that exist already are left alone; new files are created exclusively through the
// platform layer.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace vorla {

constexpr std::size_t kSquishBaseHeaderSize = 256;

// The header of a new squish base: length 256, next UMSGID 1, end of data 256,
// frame header size 28, everything else 0.
std::vector<std::uint8_t> new_squish_base_header();

// Creates path.sqi empty and path.sqd with a new header, each only when missing.
// Fatal "create_new_sqbase: error creating %s" or "... error wriing %s" (after the
// system error for the file) on failure.
void create_new_sqbase(const std::string& path);

}  // namespace vorla
