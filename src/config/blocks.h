// The data block registry: block types, the tag registry and the blocks themselves.
//
// Each of the 42 block types keeps its own list of blocks in creation order; the tag
// registry maps each tag (at most once, without regard to case) to its type.
//
// A tag is identified by its first 19 characters: the registry and the blocks store
// it cut to that width, and every look-up by tag cuts the tag it is given the same
// way before comparing without regard to case. Blocks and registrations live for the
// process; only DefDataBlock removes a registration (unregister_block_tag), and the
// block it named stays.
#pragma once

#include <array>
#include <memory>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "config/block_items.h"

namespace vorla {

constexpr int kBlockTypeCount = 42;

// The block types, by their index in the type table.
enum BlockType : int {
  kBtAddress,
  kBtAddressAttr,
  kBtAddressName,
  kBtAddressPacker,
  kBtAlias,
  kBtAttribute,
  kBtBinkSemaphor,
  kBtCondition,
  kBtDate,
  kBtDateAddress,
  kBtDayOfWeek,
  kBtEvent,
  kBtFdSemaphor,
  kBtFileAge,
  kBtFileAreas,
  kBtFiles,
  kBtLengthAddress,
  kBtPktLength,
  kBtMacro,
  kBtMessageAge,
  kBtMessageLength,
  kBtName,
  kBtNodelist,
  kBtNodelist4D,
  kBtPasswordAddress,
  kBtPasswordName,
  kBtPath,
  kBtPoint,
  kBtProcessAge,
  kBtReaddressList,
  kBtReaddressName,
  kBtRename,
  kBtRouting,
  kBtStrings,
  kBtSubject,
  kBtSubjectAddress,
  kBtSystem,
  kBtTextString,
  kBtTimeSlot,
  kBtVersion9,
  kBtKludge,
  kBtEchoName,
};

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
// A new registration is appended and logged at level 4 ("Tag defined: ...").
void register_block_tag(int type, const std::string& tag, const std::string& location);
// Type of the first registry entry with the tag, or -1.
int block_type_of_tag(const std::string& tag);
// Removes the registration of tag, if any, so that it may be registered again,
// also with another type. The block it named keeps its items. Returns whether a
// registration was removed.
bool unregister_block_tag(const std::string& tag);
// The registered tags, as stored, in registration order: of one type, or of every
// type when type is -1.
std::vector<std::string> registered_tags(int type = -1);

// Runs the type's line parser on one data line: converts the tag as the type wants
// it (upper case for most criteria types), registers it, parses the line and
// appends the item to the type's block with that tag, which the first accepted line
// creates. Fatal on every refused line, naming location; the refusals of the
// parsers print "\a" + message on standard error and log it at level 0.
// REQUIRES: block_type_has_parser(type).
void parse_block_line(int type, const std::string& tag, const std::string& line,
                      const std::string& location);

// The items of a block, one vector of the type's item record.
using BlockItems =
    std::variant<std::vector<AddressItem>, std::vector<AddressNameItem>,
                 std::vector<AddressPackerItem>, std::vector<AttributeItem>,
                 std::vector<DateItem>, std::vector<DayOfWeekItem>, std::vector<TextItem>,
                 std::vector<FileAgeItem>, std::vector<FilesItem>, std::vector<KludgeItem>,
                 std::vector<LengthItem>, std::vector<MessageAgeItem>,
                 std::vector<PasswordAddressItem>, std::vector<PasswordNameItem>,
                 std::vector<PathItem>, std::vector<ReaddressItem>, std::vector<RoutingItem>,
                 std::vector<SystemItem>>;

// One block: a tag and the items of its lines in line order (at least one).
//
// Item records per type: ADDRESS AddressItem, ADDRESSNAME AddressNameItem,
// ADDRESSPACKER AddressPackerItem, ATTRIBUTE AttributeItem, DATE DateItem,
// DAYOFWEEK DayOfWeekItem, ECHONAME / NAME / SUBJECT / TEXTSTRING TextItem, FILEAGE
// FileAgeItem, FILES FilesItem, KLUDGE KludgeItem, LENGTHADDRESS / MESSAGELENGTH /
// PKTLENGTH LengthItem, MESSAGEAGE MessageAgeItem, PASSWORDADDRESS
// PasswordAddressItem, PASSWORDNAME PasswordNameItem, PATH PathItem, READDRESSLIST
// ReaddressItem, ROUTING RoutingItem, SYSTEM SystemItem.
struct DataBlock {
  int type = -1;
  std::string tag;  // (19) upper case for the types that convert it, else as given
  BlockItems items;

  // The items as records of type Item; an empty list when the block holds another
  // record type (a caller asking the wrong question gets no items, never a crash).
  template <class Item>
  const std::vector<Item>& items_as() const {
    static const std::vector<Item> none;
    const auto* v = std::get_if<std::vector<Item>>(&items);
    return v ? *v : none;
  }
  std::size_t size() const;
};

// The block of the type with the tag (without regard to case), or nullptr.
const DataBlock* find_block(int type, const std::string& tag);
// The blocks of one type in creation order (empty for an index out of range).
std::vector<const DataBlock*> blocks_of_type(int type);

// Forgets every block and registration (tests).
void clear_blocks();

// The registry of tags and the blocks of every type: the state behind the calls
// above, owned by the package object (package/package.h).
struct BlockRegistration {
  std::string tag;
  int type;
};

// Blocks are held by pointer so that a DataBlock* handed out stays valid while
// later blocks are created.
struct BlockStore {
  std::vector<BlockRegistration> registry;
  std::array<std::vector<std::unique_ptr<DataBlock>>, kBlockTypeCount> blocks;
};

BlockStore& block_store();

// The work of DefDataBlock for one block: defines (or, when the tag is already
// registered, resets and defines anew; logged at level 4) the block of type
// type_name and tag from the lines next_line gives until it returns false, each
// through the line parser of the type as a configuration line would be. Fatal
// "%s unknown data type: `%s'\n" (location, type_name) when the type is unknown
// or has no parser. A line the parser rejects is fatal as in the configuration.
void define_block(const std::string& type_name, const std::string& tag,
                  const std::string& location,
                  const std::function<bool(std::string& line)>& next_line);

// The work of GetBlockList: the registered tags, the last registered first; of
// the type named *type_name, or of every type when type_name is null. Fatal "%s
// incorrect block type `%s'\n" (prefix, the name) when no type has that name.
std::vector<std::string> listed_block_tags(const std::string* type_name,
                                           const std::string& prefix);

}  // namespace vorla
