// PackPkt: the packets of a pkt area handed to the outbound of a bink area, as
// arcmail archives or as packets attached themselves.
//
// No packet is ever lost: in archive mode a packet is deleted only after its
// archiver returned 0, the archive exists, is not empty and is of the expected
// kind, the archive is fsynced and its flow line is there. A packet whose turn
// fails in any way stays in the pkt area for the next run (logged).
#pragma once

#include <string>
#include <vector>

#include "address/address.h"

namespace vorla {

// The destination of the packet at path from its header (zone at offset 48, net
// 22, node 2, point 52). A stone-age header without a zone there takes the zone
// at offset 36, else the main address's zone. false when the file cannot be
// opened or is shorter than 58 bytes (logged at level 3).
bool get_pkt_to(const std::string& path, FidoAddress& out);

// Appends line (without line end; CR LF is added) to the flow file unless a line
// naming the same file (prefixes '^' '#' ignored, without regard to case) is
// there; creates the file when needed and syncs it. true when the line is there
// afterwards (added now or before); false when it could not be written (logged at
// level 0). added says it was written now.
bool update_flo(const std::string& flow, const std::string& line, bool& added);

// PackPkt (handler in package/functions/archives.cpp): args are the 2 to 4
// arguments, each present: the pkt area tag, the bink area tag, an ADDRESSPACKER
// block tag or the option, the option ("nomove", any case). Fatal, with prefix
// first: "%s PKT area undefined: `%s'\n", "%s binkarea undefined: `%s'\n", "%s no
// such Data AddressPacker block: `%s'\n" (with 4 arguments), and
// "read_compress_block error: packer undefined : `%s'\n".
void pack_pkt(const std::vector<std::string>& args, const std::string& prefix);

}  // namespace vorla
