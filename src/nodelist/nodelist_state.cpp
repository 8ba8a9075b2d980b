/*
 * Finds and creates blocks by tag in the two lists of the state, and passes look-ups by list
 * position on to the index code of each kind. All tag searches go through index_of(), so they
 * share one rule for width and case.
 */
#include "nodelist/nodelist_state.h"

#include "nodelist/ndl_index.h"
#include "nodelist/v9_index.h"
#include "util/text.h"

namespace vorla {

namespace {

int index_of(const std::vector<std::unique_ptr<NodelistBlock>>& list, const std::string& tag) {
  // The key is cut to the same 19 characters as a stored tag; otherwise a longer tag would never
  // match and find_or_create() would add a new block each time.
  std::string key = cut(tag, 19);
  for (std::size_t i = 0; i < list.size(); ++i)
    if (iequals(list[i]->tag, key)) return static_cast<int>(i);
  return -1;
}

}  // namespace

NodelistBlock* NodelistState::find(NodelistKindOfBlock kind, const std::string& tag) {
  auto& list = blocks(kind);
  int i = index_of(list, tag);
  return i < 0 ? nullptr : list[static_cast<std::size_t>(i)].get();
}

NodelistBlock& NodelistState::find_or_create(NodelistKindOfBlock kind, const std::string& tag) {
  if (NodelistBlock* b = find(kind, tag)) return *b;
  auto block = std::make_unique<NodelistBlock>();
  block->tag = to_upper(cut(tag, 19));
  // The list holds pointers, so its growth leaves references to earlier blocks valid until
  // clear().
  blocks(kind).push_back(std::move(block));
  return *blocks(kind).back();
}

bool NodelistState::v9_lookup(std::size_t index, const FidoAddress& address, V9Listing& out) {
  return is_v9_listed(*v9_blocks.at(index), address, out);
}

std::uint16_t NodelistState::nodelist_lookup(std::size_t index, const FidoAddress& address) {
  return is_listed(*nodelist_blocks.at(index), address);
}

int NodelistState::v9_block_index(const std::string& tag) const { return index_of(v9_blocks, tag); }

int NodelistState::nodelist_block_index(const std::string& tag) const {
  return index_of(nodelist_blocks, tag);
}

void NodelistState::clear() {
  nodelist_blocks.clear();
  v9_blocks.clear();
}


}  // namespace vorla
