/*
 * Takes configuration lines for typed, tagged blocks and keeps the resulting items for later
 * look-up. A line enters through parse_block_line, directly or from define_block, which picks the
 * table entry of the type, registers the tag, runs the parser and appends its item to the block.
 * The registry and the block lists live in one shared store but are separate: the registry decides
 * which type a tag belongs to, while blocks are found by type and tag together. Removing a
 * registration therefore leaves the block in place.
 */
#include "config/blocks.h"

#include <array>
#include <functional>
#include <memory>

#include "config/block_parsers.h"
#include "package/fatal.h"
#include "package/log.h"
#include "util/text.h"

namespace vorla {

namespace {

// Adding a type means adding a row here, a BlockType value at the same position and a higher
// kBlockTypeCount. With a null parser, parse_block_line ignores the type's lines and define_block
// refuses the type.
struct TypeEntry {
  const char* name;
  BlockParser parser;  // nullptr: a reserved type
  bool upper_tag;      // the type stores its tags in capitals
  bool late_register;  // the parser registers the tag itself, once the line is known good
};

// In index order; the index is the BlockType value.
constexpr std::array<TypeEntry, kBlockTypeCount> kTypes = {{
    {"ADDRESS", parse_address_line, true, false},
    {"ADDRESSATTR", nullptr, false, false},
    {"ADDRESSNAME", parse_addressname_line, false, false},
    {"ADDRESSPACKER", parse_addresspacker_line, false, false},
    {"ALIAS", nullptr, false, false},
    {"ATTRIBUTE", parse_attribute_line, true, false},
    {"BINKSEMAPHOR", nullptr, false, false},
    {"CONDITION", nullptr, false, false},
    {"DATE", parse_date_line, false, false},
    {"DATEADDRESS", nullptr, false, false},
    {"DAYOFWEEK", parse_dayofweek_line, false, false},
    {"EVENT", nullptr, false, false},
    {"FDSEMAPHOR", nullptr, false, false},
    {"FILEAGE", parse_fileage_line, true, true},
    {"FILEAREAS", nullptr, false, false},
    {"FILES", parse_files_line, true, false},
    {"LENGTHADDRESS", parse_length_address_line, false, false},
    {"PKTLENGTH", parse_length_address_line, false, false},
    {"MACRO", nullptr, false, false},
    {"MESSAGEAGE", parse_messageage_line, true, false},
    {"MESSAGELENGTH", parse_messagelength_line, false, false},
    {"NAME", parse_name_line, false, false},
    {"NODELIST", parse_nodelist_block_line, true, false},
    {"NODELIST4D", nullptr, false, false},
    {"PASSWORDADDRESS", parse_passwordaddress_line, true, false},
    {"PASSWORDNAME", parse_passwordname_line, false, false},
    {"PATH", parse_path_line, false, false},
    {"POINT", nullptr, false, false},
    {"PROCESSAGE", nullptr, false, false},
    {"READDRESSLIST", parse_readdresslist_line, true, true},
    {"READDRESSNAME", nullptr, false, false},
    {"RENAME", nullptr, false, false},
    {"ROUTING", parse_routing_line, true, false},
    {"STRINGS", nullptr, false, false},
    {"SUBJECT", parse_subject_line, false, false},
    {"SUBJECTADDRESS", nullptr, false, false},
    {"SYSTEM", parse_system_line, false, false},
    {"TEXTSTRING", parse_textstring_line, false, false},
    {"TIMESLOT", nullptr, false, false},
    {"VERSION9", parse_version9_block_line, true, false},
    {"KLUDGE", parse_kludge_line, true, false},
    {"ECHONAME", parse_echoname_line, false, false},
}};

// Guards each use of a caller's type as an index into kTypes or the block lists.
bool valid_type(int type) { return type >= 0 && type < kBlockTypeCount; }

BlockStore& store() { return block_store(); }

std::string tag_key(const std::string& tag) { return cut(tag, kBlockTagWidth); }

// The pointer goes into the registry vector, so use it before the next registration or removal,
// either of which may move the entries.
BlockRegistration* find_registration(const std::string& tag) {
  std::string key = tag_key(tag);
  for (auto& r : store().registry)
    if (iequals(r.tag, key)) return &r;
  return nullptr;
}

// Searches the list of one type only, without asking the registry, so a block whose tag was
// unregistered is still found.
DataBlock* find_mutable_block(int type, const std::string& tag) {
  if (!valid_type(type)) return nullptr;
  std::string key = tag_key(tag);
  for (auto& b : store().blocks[type])
    if (iequals(b->tag, key)) return b.get();
  return nullptr;
}

void append_item(int type, const std::string& tag, BlockItem&& item) {
  DataBlock* block = find_mutable_block(type, tag);
  if (!block) {
    // A new BlockItems holds the first alternative, a vector of AddressItem. It must be switched
    // to the item's own vector before the push below, or get_if would give null for other records
    // and the item would be lost.
    auto created = std::make_unique<DataBlock>();
    created->type = type;
    created->tag = tag_key(tag);
    // The first item decides the record type of the block's list.
    std::visit([&](auto& it) { created->items = std::vector<std::decay_t<decltype(it)>>{}; },
               item);
    // Taken before the move, which leaves created null; the block itself doesn't move when the
    // list grows.
    block = created.get();
    store().blocks[type].push_back(std::move(created));
  }
  std::visit(
      [&](auto& it) {
        using Item = std::decay_t<decltype(it)>;
        // A block's record type follows from its type alone, so this always holds.
        if (auto* v = std::get_if<std::vector<Item>>(&block->items)) v->push_back(std::move(it));
      },
      item);
}

}  // namespace

// The position in the table is the type's number, which is why kTypes must keep the order of
// BlockType.
int find_block_type(const std::string& name) {
  for (int i = 0; i < kBlockTypeCount; ++i)
    if (iequals(kTypes[i].name, name)) return i;
  return -1;
}

const char* block_type_name(int type) { return valid_type(type) ? kTypes[type].name : ""; }

bool block_type_has_parser(int type) { return valid_type(type) && kTypes[type].parser; }

bool is_tag_free(const std::string& tag) { return find_registration(tag) == nullptr; }

void register_block_tag(int type, const std::string& tag, const std::string& location) {
  if (const BlockRegistration* r = find_registration(tag)) {
    // The usual case from a block's second line on, since the tag is registered again for each
    // line.
    if (r->type == type) return;
    fatal(strfmt("%s duplicate block name `%s'\n", location.c_str(), tag.c_str()));
  }
  store().registry.push_back({tag_key(tag), type});
  debug_logf(4, "Tag defined: `%s' (%s)\n", tag_key(tag).c_str(), block_type_name(type));
}

int block_type_of_tag(const std::string& tag) {
  const BlockRegistration* r = find_registration(tag);
  return r ? r->type : -1;
}

// A tag has at most one entry, so the search ends with the first hit; returning at once also
// avoids using the iterator that erase has made invalid.
bool unregister_block_tag(const std::string& tag) {
  auto& reg = store().registry;
  std::string key = tag_key(tag);
  for (auto it = reg.begin(); it != reg.end(); ++it) {
    if (iequals(it->tag, key)) {
      reg.erase(it);
      return true;
    }
  }
  return false;
}

std::vector<std::string> registered_tags(int type) {
  std::vector<std::string> tags;
  for (const auto& r : store().registry)
    if (type < 0 || r.type == type) tags.push_back(r.tag);
  return tags;
}

// Called by parse_block_line before parsing, or by the parsers of the late_register types once
// their checks have passed.
void LineInput::register_tag() const { register_block_tag(type, tag, location); }

void parse_block_line(int type, const std::string& tag, const std::string& line,
                      const std::string& location) {
  // Must come before the table look-up, since it also turns away a type out of range.
  if (!block_type_has_parser(type)) return;
  const TypeEntry& entry = kTypes[type];
  LineInput in;
  in.type = type;
  // Types that convert get the tag already cut to its width. The others pass it on whole, so
  // messages show it in full, and it is cut when registered or stored.
  in.tag = entry.upper_tag ? to_upper(cut(tag, kBlockTagWidth)) : tag;
  in.line = line;
  in.location = location;
  // Checked before registration, so that an empty tag never enters the registry.
  if (in.tag.empty())
    fatal(strfmt("%s incorrect data block name : `%s'", location.c_str(), in.tag.c_str()));
  // Registering first means that a tag held by another type is refused before its line is parsed.
  if (!entry.late_register) in.register_tag();
  ParsedLine item = entry.parser(in);
  // A parser may return no item; then nothing is appended and no block is created, though the tag
  // stays registered.
  if (item) append_item(type, in.tag, std::move(*item));
}

// Counts the items whichever record type the block holds, so callers needn't know it.
std::size_t DataBlock::size() const {
  return std::visit([](const auto& v) { return v.size(); }, items);
}

const DataBlock* find_block(int type, const std::string& tag) {
  return find_mutable_block(type, tag);
}

// The list is a snapshot: blocks created later are missing from it, but its pointers stay good
// until clear_blocks.
std::vector<const DataBlock*> blocks_of_type(int type) {
  std::vector<const DataBlock*> list;
  if (!valid_type(type)) return list;
  for (const auto& b : store().blocks[type]) list.push_back(b.get());
  return list;
}

// Destroys the blocks, so pointers from find_block and blocks_of_type must not be used afterwards.
void clear_blocks() {
  store().registry.clear();
  for (auto& list : store().blocks) list.clear();
}

void define_block(const std::string& type_name, const std::string& tag,
                  const std::string& location,
                  const std::function<bool(std::string& line)>& next_line) {
  // The type is settled before the old registration is touched, so an unknown type name doesn't
  // cost the tag its registration.
  int type = find_block_type(type_name);
  if (type < 0 || !block_type_has_parser(type))
    fatal_nl(strfmt("%s unknown data type: `%s'\n", location.c_str(), type_name.c_str()));
  // Frees the tag so that it can move to another type; otherwise register_block_tag would stop at
  // the first line with a duplicate name. The new registration comes with the first line, so if
  // next_line gives none the tag stays free.
  if (unregister_block_tag(tag))
    debug_logf(4, "%s tag %s has already been defined, reset\n", location.c_str(), tag.c_str());
  std::string line;
  while (next_line(line)) parse_block_line(type, tag, line, location);
}

std::vector<std::string> listed_block_tags(const std::string* type_name,
                                           const std::string& prefix) {
  int type = -1;
  if (type_name) {
    type = find_block_type(*type_name);
    // Without this check the -1 of an unknown name would reach registered_tags, where it asks for
    // the tags of every type.
    if (type < 0)
      fatal(strfmt("%s incorrect block type `%s'\n", prefix.c_str(), type_name->c_str()));
  }
  // The last registered tag comes first.
  std::vector<std::string> tags = registered_tags(type);
  return std::vector<std::string>(tags.rbegin(), tags.rend());
}

}  // namespace vorla
