// VERSION9 indexes: the compiled ver9idx (every net of every zone with its zone,
// region and sorted nodes, each with its hub) and ver9inc (the 17-byte file records
// of nodelist/index_format.h). docs/formats/nodelist.md describes the bytes.
//
// ver9idx is written under a name of its own, fsynced and renamed over the old
// one, before ver9inc, the file the check trusts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nodelist/nodelist_state.h"
#include "platform/fs.h"

namespace vorla {

// Header, 64 bytes.
inline constexpr std::size_t kV9Header = 64;
inline constexpr std::size_t kV9Version = 0;   // 2 bytes, signed: 1
inline constexpr std::size_t kV9Magic = 2;     // 4 bytes: 0xB9060796
inline constexpr std::size_t kV9Nets = 6;      // 4 bytes, signed: net records
inline constexpr std::size_t kV9Nodes = 10;    // 4 bytes, signed: 3-byte records
inline constexpr std::size_t kV9MaxHubs = 14;  // 2 bytes: most hubs of one net
inline constexpr std::size_t kV9Time = 16;     // 4 bytes: time of compilation
inline constexpr std::uint16_t kV9FormatVersion = 1;
inline constexpr std::uint32_t kV9MagicNumber = 0xB9060796u;

// Net record, 12 bytes: net, zone, region, node count (2 bytes each, unsigned),
// file offset of the net's first node record (4 bytes).
inline constexpr std::size_t kV9NetRecord = 12;
inline constexpr std::size_t kV9NetNet = 0;
inline constexpr std::size_t kV9NetZone = 2;
inline constexpr std::size_t kV9NetRegion = 4;
inline constexpr std::size_t kV9NetCount = 6;
inline constexpr std::size_t kV9NetFirst = 8;

// Node record and hub record, 3 bytes: node number (2 bytes), hub index (1 byte).
inline constexpr std::size_t kV9NodeRecord = 3;
inline constexpr std::size_t kV9MaxHubsPerNet = 255;

// Compiles the nodelist files names (in dir) into the bytes of a ver9idx. A file
// that does not begin (after its leading comment lines) with a Zone line is read as
// if "Zone,<default zone>" and "Region,<default region>" stood before it; with no
// defaults (65535) that is refused after logging "no default zone/reg defined for
// nodelist `%s'\n" at level 0. A file that cannot be read prints the system error
// on standard error and logs "v9 compile, can't open nodelist file `%s'\n" at level
// 0. A net listed twice in one zone (a Zone line and a Host or Region line of the
// same number) is one net, its nodes merged; a node listed twice in a net keeps its
// first line. Prints "compiling:`%s'\n" per file and "%d nets, %d nodes       \n"
// on standard output. Returns nothing on failure. now is the compile time stored;
// crcs, when given, receives the CRC-32 of each file as it was compiled.
std::optional<std::string> v9_compile(const std::vector<std::string>& names, const std::string& dir,
                                      std::uint16_t default_zone, std::uint16_t default_region,
                                      std::uint32_t now,
                                      std::vector<std::uint32_t>* crcs = nullptr);

// Compiles and writes ver9idx, then ver9inc, of the entry's dir and ext. false when
// a nodelist could not be compiled: no index file is written and the caller makes
// that fatal. An index file that cannot be written is fatal here: "v9_build: error
// writing version 9 index file `%s'\n", "v9: error writing v9 index file `%s'\n".
bool v9_build(const std::vector<std::string>& names, const std::string& dir, const std::string& ext,
              std::uint16_t default_zone, std::uint16_t default_region);

// A ver9idx that passed every check: the magic number and version; the size exactly
// 64 + 12 x nets + 3 x node records (in 64 bits); nets sorted by net then zone with
// no net and zone twice; each net's node records inside the node table, sorted by
// node with no node twice; and every hub index naming a record inside the table.
class V9Index {
 public:
  // The checked index of bytes, or nothing.
  static std::optional<V9Index> parse(std::string bytes);

  // -1: net not found (also net 0); -2: net found, node not; 0 listed; 1 listed,
  // found among several nets of that number (zone 0 only). zone 0 means any zone:
  // the nets of that number are tried in ascending zone order. The out values are
  // those of the net record the node is listed under, and its hub's node number (0
  // for none); each pointer may be null.
  int search(std::uint16_t zone, std::uint16_t net, std::uint16_t node, std::uint16_t* out_zone,
             std::uint16_t* out_region, std::uint16_t* out_hub) const;

  std::size_t net_count() const { return nets_; }

 private:
  std::string bytes_;
  std::size_t nets_ = 0;
  std::size_t records_ = 0;
};

// Reads and checks the ver9idx at path; nothing when it cannot be read or fails a
// check. Logs nothing.
std::optional<V9Index> v9_load(const std::string& path);

// What one VERSION9 entry's last look-up loaded.
struct V9Loaded {
  platform::FileIdentity id;
  std::chrono::steady_clock::time_point checked;  // of id
  std::optional<V9Index> index;                   // nothing: the file failed a check
};

// Whether the VERSION9 block lists the address (zone 0: any zone), with out set.
// An inactive block logs "v9 nodelist `%s' is inactive, ignored\n" (level 4) and
// answers false. An entry whose index is missing or damaged logs
// "is_v9_listed: error opening v9 nodelist:`%s'\n" at level 0 and ends the search
// of the block with false.
bool is_v9_listed(NodelistBlock& block, const FidoAddress& address, V9Listing& out);

}  // namespace vorla
