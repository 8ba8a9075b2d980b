// The nodelist subsystem's run-time state: the NODELIST and VERSION9 blocks with
// their entries, and the indexes loaded for look-ups. One object, reached through
// nodelists(), which also installs it as the look-up that address/uplinks.h asks.
//
// Loaded indexes are kept between look-ups. A look-up compares the identity
// (device, inode, size, modification time) of each file it would read with the one
// it loaded, and loads again what changed, so a nodelist or an index that was
// replaced or removed is seen at once: at the latest kRecheckInterval after the
// change. Within that interval of its last check a file is not asked again; one
// stat costs more than a whole look-up in memory.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "address/address.h"
#include "address/uplinks.h"

namespace vorla {

inline constexpr std::chrono::milliseconds kRecheckInterval{1};

// True, and last set to now, when last is kRecheckInterval or more ago.
inline bool recheck_due(std::chrono::steady_clock::time_point& last) {
  auto now = std::chrono::steady_clock::now();
  if (now - last < kRecheckInterval) return false;
  last = now;
  return true;
}

struct NdlLoaded;  // nodelist/ndl_index.h
struct V9Loaded;   // nodelist/v9_index.h

// One data line of a NODELIST or VERSION9 block: one set of nodelist files.
struct NodelistEntry {
  std::string ext;                   // (3) extension of the index files
  std::uint16_t default_zone = 0;    // NODELIST: 0 none; VERSION9: 65535 none
  std::uint16_t default_region = 0;  // NODELIST: 0; VERSION9: 65535 none
  std::string dir;                   // directory of nodelists and indexes, ending '/'
  std::string templates;             // the file templates as written
  std::vector<std::string> names;    // the files chosen at the last check or rebuild

  std::shared_ptr<NdlLoaded> ndl;  // what the last NODELIST look-up loaded
  std::shared_ptr<V9Loaded> v9;    // what the last VERSION9 look-up loaded
};

enum class NodelistKindOfBlock { kNodelist, kVersion9 };

struct NodelistBlock {
  std::string tag;     // (19) upper case
  bool active = true;  // changed only by ActiveNodelists
  std::vector<NodelistEntry> entries;
};

class NodelistState final : public NodelistLookup {
 public:
  std::vector<std::unique_ptr<NodelistBlock>> nodelist_blocks;  // definition order
  std::vector<std::unique_ptr<NodelistBlock>> v9_blocks;        // definition order

  // Benchmarks only: forget every loaded index before each look-up, as a design
  // that reads the index files for every look-up does.
  bool reload_every_lookup = false;

  std::vector<std::unique_ptr<NodelistBlock>>& blocks(NodelistKindOfBlock kind) {
    return kind == NodelistKindOfBlock::kNodelist ? nodelist_blocks : v9_blocks;
  }
  // The block of that kind with the tag (without regard to case), or nullptr.
  NodelistBlock* find(NodelistKindOfBlock kind, const std::string& tag);
  // The block with the tag, created (active, no entries) at the end when missing.
  NodelistBlock& find_or_create(NodelistKindOfBlock kind, const std::string& tag);

  // NodelistLookup.
  std::size_t v9_block_count() const override { return v9_blocks.size(); }
  bool v9_lookup(std::size_t index, const FidoAddress& address, V9Listing& out) override;
  std::size_t nodelist_block_count() const override { return nodelist_blocks.size(); }
  std::uint16_t nodelist_lookup(std::size_t index, const FidoAddress& address) override;
  int v9_block_index(const std::string& tag) const override;
  int nodelist_block_index(const std::string& tag) const override;

  // Forgets every block (tests).
  void clear();
};

// The one state object; installs it as the nodelist look-up on every call.
NodelistState& nodelists();

}  // namespace vorla
