/*
 * Turns an address into the paths of its files in an outbound, reads an address back from such a
 * path, and translates between flavour letters, names and bits. bink_place builds directories,
 * base name and busy flag purely as strings; make_bink_place then has the directories made.
 * address_of_flow_path goes the other way using only the last three components of the path and the
 * main address, without knowing the bink area.
 */
#include "outbound/outbound_names.h"

#include <cctype>

#include "address/aka.h"
#include "config/areas.h"
#include "config/settings.h"
#include "message/attributes.h"
#include "outbound/outbound_dirs.h"
#include "platform/fs.h"
#include "util/text.h"

namespace vorla::outbound {

namespace {

// The outbound path without its trailing separators ("" stays "" and means the
// current directory; "." is used then so that the zone directory is a real name).
std::string trimmed_outbound(const std::string& path) {
  // The loop below keeps a lone "/", so the root directory does not turn into the current one.
  std::string p = platform::native_path(path);
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  if (p.empty()) p = ".";
  return p;
}

bool all_hex(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// Callers check all_hex and the length first: stoul throws on text without a leading number, which
// is also why all_hex refuses an empty string. At most eight digits come in here, and those fit an
// unsigned long.
unsigned long hex_value(std::string_view s) { return std::stoul(std::string(s), nullptr, 16); }

}  // namespace

std::string_view flavour_name_of_letter(char letter) {
  switch (ascii_upper(letter)) {
    case 'C': return "Crash";
    case 'D': return "Direct";
    case 'H': return "Hold";
    case 'I': return "Immediate";
    default: return "Normal";
  }
}

std::uint16_t flavour_of_letter(char letter) {
  switch (ascii_upper(letter)) {
    case 'C': return kFlavourCrash;
    case 'D': return kFlavourDirect;
    case 'H': return kFlavourHold;
    case 'I': return kFlavourImmediate;
    default: return kFlavourNormal;
  }
}

std::uint16_t flavour_of_file(std::string_view path) {
  std::string name = platform::file_part(platform::native_path(path));
  std::size_t dot = name.rfind('.');
  // A name without a dot, or ending in one, has no letter to read. Otherwise one character
  // decides: "00010002.hut" gives 'h' and so Hold.
  if (dot == std::string::npos || dot + 1 >= name.size()) return kFlavourNormal;
  return flavour_of_letter(name[dot + 1]);
}

char flavour_letter(std::uint16_t flavour, char normal) {
  if (flavour & kFlavourHold) return 'H';
  if (flavour & kFlavourImmediate) return 'I';
  if (flavour & kFlavourCrash) return 'C';
  if (flavour & kFlavourDirect) return 'D';
  return normal;
}

std::string outbound_domain(const FidoAddress& address, const BinkAreaDef& area) {
  FidoAddress own;
  match_aka(area.system, address, own);
  if (!own.domain().empty()) return own.domain();
  return settings().main_address.domain();
}

// Example without MultiDomain and NoMainZone: path "/out/", main zone 2, address 1:5/10.3. The
// zone differs, so zone_dir is "/out.001"; point_dir is "/out.001/0005000a.pnt", base adds
// "/00000003" and flag is that base with ".bsy". In main zone 2 the directory would stay "/out".
OutboundPlace bink_place(const FidoAddress& address, const BinkAreaDef& area) {
  OutboundPlace place;
  std::string dir = trimmed_outbound(area.path);
  std::uint16_t default_zone = settings().main_address.zone;
  if (area.multi_domain) {
    FidoAddress own;
    match_aka(area.system, address, own);
    std::string domain = own.domain().empty() ? settings().main_address.domain() : own.domain();
    default_zone = own.zone;
    dir += "/" + domain;
  }
  if (address.zone != default_zone || area.no_main_zone)
    dir += strfmt(".%03x", static_cast<unsigned>(address.zone));
  place.zone_dir = dir;
  std::string netnode = strfmt("%04X%04X", static_cast<unsigned>(address.net),
                               static_cast<unsigned>(address.node));
  if (address.point == 0) {
    place.base = dir + "/" + netnode;
  } else {
    place.point_dir = dir + "/" + to_lower(netnode) + ".pnt";
    place.base = place.point_dir + strfmt("/%08X", static_cast<unsigned>(address.point));
  }
  place.flag = bsy_name(place.base + ".");
  return place;
}

bool make_bink_place(const FidoAddress& address, const BinkAreaDef& area, OutboundPlace& out) {
  out = bink_place(address, area);
  // ensure_directory makes one level only, so the zone directory has to come before the point
  // directory inside it, and with MultiDomain the outbound directory itself must exist already.
  // out is filled in even when this fails.
  if (!ensure_directory(out.zone_dir)) return false;
  return out.point_dir.empty() || ensure_directory(out.point_dir);
}

std::string brake_base(const FidoAddress& address, const BinkAreaDef& area) {
  // No separator is put between path and domain: the configured path must bring its own trailing
  // '/'.
  return platform::native_path(area.path) + outbound_domain(address, area) +
         strfmt(".%u.%u.%u.%u", static_cast<unsigned>(address.zone),
                static_cast<unsigned>(address.net), static_cast<unsigned>(address.node),
                static_cast<unsigned>(address.point));
}

// Only the file name is lowered, the directory keeps its case: "/Out/0001000A.OUT" gives
// "/Out/0001000a.bsy". Packet and flow files of one address differ only after the dot, so they
// share one flag.
std::string bsy_name(std::string_view path) {
  std::string native = platform::native_path(path);
  std::string dir = platform::dir_part(native);
  std::string name = platform::file_part(native);
  std::size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.erase(dot);
  return dir + to_lower(name) + ".bsy";
}

bool address_of_flow_path(std::string_view path, FidoAddress& out) {
  std::string native = platform::native_path(path);
  std::string file = platform::file_part(native);
  // The trailing '/' is cut below so that file_part yields the directory's name.
  std::string parent_path = platform::dir_part(native);
  while (parent_path.size() > 1 && parent_path.back() == '/') parent_path.pop_back();
  std::string parent = platform::file_part(parent_path);
  std::string grand_path = platform::dir_part(parent_path);
  while (grand_path.size() > 1 && grand_path.back() == '/') grand_path.pop_back();
  std::string grand = platform::file_part(grand_path);

  auto stem = [](const std::string& name) { return name.substr(0, name.find('.')); };
  auto extension = [](const std::string& name) {
    std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
  };
  // Filled apart from out, which therefore stays unchanged when the path is refused.
  FidoAddress a;
  a.zone = settings().main_address.zone;
  std::string netnode, zone_dir;
  // The parent's extension decides the layout. For "/out.001/0005000a.pnt/00000003.flo" the file
  // name gives point 3, the parent gives net 5 and node 10, and the zone is read one level higher,
  // from "out.001".
  if (iequals(extension(parent), "pnt")) {
    std::string point = stem(file);
    if (point.size() != 8 || !all_hex(point)) return false;
    a.point = static_cast<std::uint16_t>(hex_value(point));
    netnode = stem(parent);
    zone_dir = grand;
  } else {
    netnode = stem(file);
    zone_dir = parent;
  }
  if (netnode.size() != 8 || !all_hex(netnode)) return false;
  a.net = static_cast<std::uint16_t>(hex_value(netnode.substr(0, 4)));
  a.node = static_cast<std::uint16_t>(hex_value(netnode.substr(4, 4)));
  std::string zone = extension(zone_dir);
  // An extension of three or four hex digits is the zone; any other (an outbound
  // named "binkd.out") is the directory of the main zone.
  if ((zone.size() == 3 || zone.size() == 4) && all_hex(zone))
    a.zone = static_cast<std::uint16_t>(hex_value(zone));
  out = a;
  return true;
}

}  // namespace vorla::outbound
