// Names in a Binkley-style outbound (and the Brake-style names beside it): the one
// rule that turns an address into its zone directory and base name, flavours of
// flow and packet files, busy-flag names, and the address a path stands for
// (docs/formats/outbound.md).
//
// binkd, the mailer that shares the outbound on Linux, finds a node's mail only in
// lower-case directories and respects only lower-case busy flags, while the files
// inside may have any case. So zone directories are ".%03x", point directories
// "%04x%04x.pnt" and busy flags "%04x%04x.bsy", all lower case, and packet and flow
// files keep their upper-case hexadecimal names. Only names this package makes are
// ever put in a case: a path from the configuration is used as it is.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "address/address.h"

namespace vorla {
struct BinkAreaDef;
}

namespace vorla::outbound {

// "Crash", "Direct", "Hold", "Immediate" for C, D, H, I (either case), else "Normal".
std::string_view flavour_name_of_letter(char letter);
// The flavour bit (message/attributes.h) of the letter: kFlavourCrash, ... and
// kFlavourNormal for any other letter.
std::uint16_t flavour_of_letter(char letter);
// flavour_of_letter of the first character after the last '.' of the file name
// of path (kFlavourNormal when it has none).
std::uint16_t flavour_of_file(std::string_view path);
// The flavour letter of the intermediate files: H, I, C, D by the bits of flavour
// in that order, else normal (the letter given: 'O' for packets, 'F' for lists).
char flavour_letter(std::uint16_t flavour, char normal);

// Where an address lives in a bink area.
struct OutboundPlace {
  std::string zone_dir;   // without trailing '/'
  std::string point_dir;  // "" for a node
  std::string base;       // zone_dir + "/%04X%04X", or point_dir + "/%08X"
  std::string flag;       // the busy flag: the base with a lower-case name + ".bsy"
};

// The domain this system uses for address in area: the domain of the own address
// that the area's SYSTEM block chooses for the zone (match_aka), else the main
// address's domain.
std::string outbound_domain(const FidoAddress& address, const BinkAreaDef& area);

// The zone directory, base name and busy flag of address in area. The zone
// directory is the outbound path without its trailing '/'; with MultiDomain
// followed by "/" and the domain; followed by "." and the zone in lower-case hex
// ("%03x") unless the zone is the default zone of that directory: the main
// address's zone without MultiDomain, the zone of the domain's first own address
// with it (as binkd reads its domains). NoMainZone always gives the extension.
// Creates nothing.
OutboundPlace bink_place(const FidoAddress& address, const BinkAreaDef& area);
// bink_place, making sure the zone and point directories exist. false (logged at
// level 0: "outbound: error making dir: `%s' (%s)\n") when one cannot be made.
bool make_bink_place(const FidoAddress& address, const BinkAreaDef& area, OutboundPlace& out);

// The Brake-style base name: outbound path + domain + ".%u.%u.%u.%u" (zone, net,
// node, point in decimal). The files are base + "." + flavour name + ".Mail",
// ".List" and ".Busy".
std::string brake_base(const FidoAddress& address, const BinkAreaDef& area);

// The busy flag of a packet or flow file: its directory, its name up to the last
// '.' in lower case, ".bsy".
std::string bsy_name(std::string_view path);

// The address a flow or packet file of an outbound stands for, from its path:
// point files "<zonedir>/<netnode>.pnt/<point>", node files "<zonedir>/<netnode>".
// The zone is the zone directory's extension read as hex, the main address's zone
// when it has none. false when the names are not hexadecimal.
bool address_of_flow_path(std::string_view path, FidoAddress& out);

}  // namespace vorla::outbound
