// NODELIST indexes: building nodeidx and nodeinc, checking them against the chosen
// nodelist files, and the look-up "is this address listed, under which hub?".
//
// Index files are never rewritten in place: each is written under a name of its
// own (with this process's id), fsynced and renamed over the old one, nodeidx
// first and nodeinc, the file the check trusts, last. A reader sees the old or the
// new file, never a short one, and a crash between the two renames leaves a
// nodeinc that no longer matches the nodelists, so the next check rebuilds.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "address/address.h"
#include "nodelist/index_format.h"
#include "nodelist/nodelist_state.h"
#include "platform/fs.h"

namespace vorla {

inline constexpr std::uint16_t kNotListed = 0xFFFF;

// "%s<base>.%s" with the entry's directory and extension ("nodeidx", "nodeinc",
// "ver9idx", "ver9inc").
std::string index_file(const NodelistEntry& entry, const char* base);

// Writes nodeidx and nodeinc of dir and ext for the nodelist files names (in dir).
// Prints per file "%s:\n", "         found %d zones, %d regions, %d hosts, %d hubs,
// %d nodes\n" and "         Pvt:%d Hold:%d Down:%d\n" on standard output and logs
// each at level 1. Lines with fewer than two commas log "ndl_build: error parsing
// string `%s'\n", numbers that are not 1 to 5 digits up to 65535 log "ndl_build:
// incorrect number in `%s'\n" (level 3); both are skipped. Returns false, with the
// old index files left as they were, after logging at level 0 "ndl_build: error
// opening nodelist file `%s'\n" (a file that cannot be read, or of 2 GiB or more)
// or "ndl_build: error creating index file `%s'\n".
bool ndl_build(const std::vector<std::string>& names, const std::string& dir,
               const std::string& ext);

// The index check shared by NODELIST ("ndl") and VERSION9 ("v9") entries: the
// index file exists, the inc file's records name the chosen files in order, each
// file exists and has the stored CRC-32. prefix starts the per-record messages
// ("%s: nodeinc record is of incorrect size\n", "%s: the number of nodelist files
// in config and indexfile don`t match\n", "%s: nodelist names changed: old:`%s'
// new:`%s'\n" at level 2, "%s: incorrect filename stored in nodeinc : `%s'\n",
// "%s: CRC don`t match (%s)\n"); chat_text is printed before the records are read
// when CHAT is on ("done\n" after them). Stops at the first failing step, having
// logged it (level 3 unless said otherwise); true when every step passed.
bool index_up_to_date(const std::string& idx_path, const std::string& inc_path,
                      const std::string& dir, const std::vector<std::string>& names,
                      const char* prefix, const char* chat_text);

// Whether a stored inc record names the file: the stored 12 characters equal the
// name's first 12 without regard to case, and for a longer name the length byte is
// its length.
bool inc_names_file(const IncRecord& record, const std::string& name);

// What one NODELIST entry's last look-up loaded.
struct NdlFile {
  std::string path;
  platform::FileIdentity id;
  std::chrono::steady_clock::time_point checked;  // of id
  bool loaded = false;
  bool good = false;  // read whole, with the CRC that nodeinc stores
  std::string text;
  // Net segments parsed so far, by the offset of the net's line: the nodes found
  // (node number, uplink), sorted by node.
  std::unordered_map<std::int32_t, std::vector<std::pair<std::uint16_t, std::uint16_t>>> segments;
};

struct NdlLoaded {
  platform::FileIdentity idx_id;
  platform::FileIdentity inc_id;
  std::chrono::steady_clock::time_point checked;  // of idx_id and inc_id
  bool good = false;                              // both files read and every record valid
  std::vector<IdxRecord> records;
  std::vector<IncRecord> inc;
  std::vector<NdlFile> files;
  // The first Region or Host record each zone and net is found under, by
  // zone << 16 | net, worked out for main_zone as the zone of a file that has no
  // Zone line before its first record and whose entry gives no default zone.
  std::uint16_t main_zone = 0;
  std::unordered_map<std::uint32_t, std::size_t> first_record;
};

// The uplink of the address in the NODELIST block: 0xFFFF when the block is
// inactive or none of its entries lists the address (zone, net and node are used);
// otherwise 0 for a node listed directly under its net or region and for node 0 of
// a listed net or region, the hub's node number for a node listed after a Hub line,
// the hub's own number for a hub. Nodes listed Hold or Down are not found.
// Never fatal: a missing or damaged index, a nodelist named by the index that is
// missing or has changed since the index was built, are logged at level 0 and
// answer "not listed" for that entry; the next configuration read rebuilds.
std::uint16_t is_listed(NodelistBlock& block, const FidoAddress& address);

}  // namespace vorla
