// Message area definitions: the six area keywords, the records they create, the
// lookups by tag that every other subsystem uses, and the timestamp list.
//
// Each kind keeps its own list in definition order. The lists are deques so that a
// reference to a definition stays valid when DefKeyWord adds an area later. Tags are
// stored in upper case, at most 19 characters, and compared without regard to case.
// Directory paths have been through check_dir and end with '/' ("" is the current
// directory); squish and JAM paths are base names without extension.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace vorla {

// The kind numbers are stored in the area block and index the area dispatch.
enum AreaKind : int {
  kFidoArea = 0,    // FIDOAREA: a directory of *.MSG files
  kSquishArea = 1,  // SQUISHAREA: base.sqd and base.sqi
  kBinkArea = 2,    // BINKAREA: an outbound directory
  kPktArea = 3,     // PKTAREA: a directory of packets
  kTextArea = 4,    // TEXTAREA: a text file messages are appended to
  kJamArea = 5,     // JAMAREA: base.jhr, base.jdt and base.jdx
};

constexpr std::size_t kAreaTagLength = 19;

// A fido, squish or JAM area.
struct MsgAreaDef {
  std::string path;    // directory (fido) or base name without extension
  std::string tag;
  std::string system;  // tag of a SYSTEM block, "" for none
  bool echomail = false;
};

struct BinkAreaDef {
  std::string path;
  std::string tag;
  std::string system;
  std::string password;  // tag of a PASSWORDADDRESS block, "" for none
  bool no_main_zone = false;
  bool multi_domain = false;
  bool brake_outbound = false;
};

enum BoxKind : int { kNoBox = 0, kBBox = 1, kTBox = 2 };

struct PktAreaDef {
  std::string path;
  std::string tag;
  std::string system;
  std::string password;
  std::string pkt_length;  // tag of a PKTLENGTH block, "" for none
  bool echomail = false;
  int box_kind = kNoBox;
};

struct TextAreaDef {
  std::string path;  // checked directory followed by the file name
  std::string tag;
};

struct AreaLists {
  std::deque<MsgAreaDef> fido;
  std::deque<MsgAreaDef> squish;
  std::deque<BinkAreaDef> bink;
  std::deque<PktAreaDef> pkt;
  std::deque<TextAreaDef> text;
  std::deque<MsgAreaDef> jam;
};

AreaLists& areas();

// One entry per fido, squish and JAM definition, in definition order, added with
// timestamp 0. The area cursor reads and writes the timestamps; the timestamp file
// holds the list as 24-byte records.
struct TimestampEntry {
  std::string tag;
  std::uint32_t timestamp = 0;
};
std::vector<TimestampEntry>& timestamp_list();

// Forgets every area and the timestamp list (tests; the process keeps its areas).
void reset_areas();

// The keyword handlers (argument text as the reader or DefKeyWord passes it).
// Every error is fatal after its message, naming location.
void def_fido_area(const std::string& argument, const std::string& location);
void def_squish_area(const std::string& argument, const std::string& location);
void def_bink_area(const std::string& argument, const std::string& location);
void def_text_area(const std::string& argument, const std::string& location);
void def_pkt_area(const std::string& argument, const std::string& location);
void def_jam_area(const std::string& argument, const std::string& location);

// Kind of the area with the tag, or -1. Kinds are searched in the order fido, bink,
// pkt, squish, JAM, text; the first definition with the tag wins.
int get_area_kind(const std::string& tag);
// System tag of the fido, bink, pkt, squish or JAM area with the tag (same order);
// false (system untouched) when none has it. Text areas have no system.
bool get_area_system(const std::string& tag, std::string& system);
// Path of the area of any kind with the tag (same order, text last); false (path
// untouched) when none has it.
bool get_area_path(const std::string& tag, std::string& path);

// Definitions by kind and tag, nullptr when absent. find_msg_area takes kFidoArea,
// kSquishArea or kJamArea.
const MsgAreaDef* find_msg_area(int kind, const std::string& tag);
const BinkAreaDef* find_bink_area(const std::string& tag);
const PktAreaDef* find_pkt_area(const std::string& tag);

// Is the area tag of kind an echomail area? The flag of its definition, looked for
// among the definitions of kind (a squish tag also among the JAM and packet areas,
// a JAM tag among the packet areas). Outbound and text areas never are.
bool is_echo_area(int kind, const std::string& tag);
const TextAreaDef* find_text_area(const std::string& tag);
// The tags of every area of kind, in definition order.
std::vector<std::string> area_tags(int kind);

// The path word rule of the definitions: "." and "./" (or ".\") mean the current
// directory (""), a leading "./" is removed.
std::string area_path_word(const std::string& word);
// Base name of a squish or JAM area: an absolute path word (starting with a
// separator) as it is (127 characters at most), otherwise the home path (63)
// followed by the word (63). Backslashes become '/'. No directory check.
std::string area_base_name(const std::string& word);

// The work of GetAreaList: the tags of every area but the text areas, the last
// defined first (the last JAM area first, the first *.MSG area last).
std::vector<std::string> listed_area_tags();

}  // namespace vorla
