// The REXX functions of the nodelist subsystem: NdlReBuild and ActiveNodelists.
#include <cstdio>

#include "config/blocks.h"
#include "config/macros.h"
#include "config/settings.h"
#include "nodelist/nodelist_blocks.h"
#include "package/call.h"
#include "package/fatal.h"
#include "package/handlers.h"
#include "package/log.h"
#include "util/text.h"

namespace vorla {

namespace {

constexpr std::size_t kArgumentBound = 255;

struct Word {
  std::string written;
  std::string name;
  char sign = 0;  // '+', '-' or 0
};

// Switches one block by the list: the first word naming it decides; every unsigned
// word before that one switches it off.
void switch_block(NodelistBlock& block, const std::vector<Word>& words) {
  for (const Word& w : words) {
    if (iequals(cut(w.name, kBlockTagWidth), block.tag)) {
      block.active = w.sign != '-';
      return;
    }
    if (!w.sign) block.active = false;
  }
}

}  // namespace

void fn_NdlReBuild(Call& call) {
  // Rebuilds the indexes of one or every NODELIST and VERSION9 block.
  require_args(call, 0, 1);
  const bool all = !call.has(0);
  const std::string tag = cut(call.raw(0), kArgumentBound);
  NodelistState& state = nodelists();
  for (const std::string& registered : registered_tags()) {
    int type = block_type_of_tag(registered);
    if (type != kBtNodelist && type != kBtVersion9) continue;
    if (!all && !iequals(registered, cut(tag, kBlockTagWidth))) continue;
    debug_log(1, "rebuilding nodelist indexes\n");
    if (settings().chat) {
      std::fputs("rebuilding nodelist indexes\n", stdout);
      std::fflush(stdout);
    }
    NodelistKindOfBlock kind =
        type == kBtNodelist ? NodelistKindOfBlock::kNodelist : NodelistKindOfBlock::kVersion9;
    if (NodelistBlock* block = state.find(kind, registered)) rebuild_block(kind, *block);
  }
}

void fn_ActiveNodelists(Call& call) {
  // Switches NODELIST and VERSION9 blocks on and off.
  require_args(call, 1);
  std::string text = expand_macros(trim_blanks(cut(call.raw(0), kArgumentBound)));
  std::vector<Word> words;
  for (const std::string& w : split_words(text)) {
    Word word{w, w, 0};
    if (!w.empty() && (w[0] == '+' || w[0] == '-')) {
      word.sign = w[0];
      word.name = w.substr(1);
    }
    words.push_back(word);
  }
  if (words.empty()) fatal(strfmt("%s syntax `%s'\n", call.prefix().c_str(), text.c_str()));
  NodelistState& state = nodelists();
  for (auto& block : state.v9_blocks) switch_block(*block, words);
  for (auto& block : state.nodelist_blocks) switch_block(*block, words);
  for (const Word& w : words) {
    if (!state.find(NodelistKindOfBlock::kVersion9, w.name) &&
        !state.find(NodelistKindOfBlock::kNodelist, w.name))
      fatal(strfmt("%s nodelist or v9 block undefined : `%s'\n", call.prefix().c_str(),
                   w.written.c_str()));
  }
}

}  // namespace vorla
