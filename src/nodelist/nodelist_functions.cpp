/*
 * Rebuilds nodelist indexes by tag, and switches blocks on or off from a list of signed words.
 * Rebuilding walks the registered tags and hands each matching block to rebuild_block().
 * Activation parses the whole list first, lets the blocks of both kinds apply it through
 * switch_block(), and then checks that each word names a block.
 */
#include "nodelist/nodelist_functions.h"

#include <cstdio>

#include "config/blocks.h"
#include "config/macros.h"
#include "config/settings.h"
#include "nodelist/nodelist_blocks.h"
#include "package/fatal.h"
#include "package/log.h"
#include "util/text.h"

namespace vorla {

namespace {

// written keeps the word as typed for the error message, while name has the sign removed for
// comparing with tags. A word that is only a sign gets an empty name.
struct Word {
  std::string written;
  std::string name;
  char sign = 0;  // '+', '-' or 0
};

// Switches one block by the list: the first word naming it decides; every unsigned
// word before that one switches it off.
void switch_block(NodelistBlock& block, const std::vector<Word>& words) {
  // With "A -B C", block A goes on at once, B goes off, and C is first switched off by the
  // unsigned A and then on by its own word. With "+A" alone the other blocks keep their state.
  for (const Word& w : words) {
    if (iequals(cut(w.name, kBlockTagWidth), block.tag)) {
      block.active = w.sign != '-';
      return;
    }
    if (!w.sign) block.active = false;
  }
}

}  // namespace

void rebuild_nodelists(bool all, const std::string& tag) {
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

void activate_nodelists(const std::string& text, const std::string& prefix) {
  std::vector<Word> words;
  for (const std::string& w : split_words(text)) {
    Word word{w, w, 0};
    if (!w.empty() && (w[0] == '+' || w[0] == '-')) {
      word.sign = w[0];
      word.name = w.substr(1);
    }
    words.push_back(word);
  }
  if (words.empty()) fatal(strfmt("%s syntax `%s'\n", prefix.c_str(), text.c_str()));
  NodelistState& state = nodelists();
  for (auto& block : state.v9_blocks) switch_block(*block, words);
  for (auto& block : state.nodelist_blocks) switch_block(*block, words);
  for (const Word& w : words) {
    if (!state.find(NodelistKindOfBlock::kVersion9, w.name) &&
        !state.find(NodelistKindOfBlock::kNodelist, w.name))
      fatal(strfmt("%s nodelist or v9 block undefined : `%s'\n", prefix.c_str(),
                   w.written.c_str()));
  }
}

}  // namespace vorla
