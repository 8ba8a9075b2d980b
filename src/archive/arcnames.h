// Arcmail names: "XXXXXXXX.DDn", eight hex digits of the destination, the weekday
// code and a running character, and the choice of the archive a packet goes into.
//
// The archive being filled for a destination in a directory is remembered for the
// run (the cache, owned by the package object); across runs the flow file is the
// memory. A remembered archive is used again only on the same weekday, for the
// same archiver, while it is not empty and would stay under the size limit: after
// binkd sent an archive and truncated it ("#"), a new name is chosen, and the
// empty archive is deleted.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "address/address.h"
#include "archive/archivers.h"

namespace vorla {

struct ArcnameEntry {
  FidoAddress address;  // zone, net, node, point
  std::string dir;      // the archive's directory (262)
  std::string name;     // the archive's name (12)
  std::string day;      // the weekday code of the name ("MO")
  std::string archiver; // the archiver that fills it
};

std::vector<ArcnameEntry>& arcname_cache();

// The time the names are made for: now, unless a test set a clock.
std::time_t arcmail_now();
// nullptr puts back the real clock (tests).
void set_arcmail_clock(std::time_t (*clock)());

// The weekday code of today: "SU", "MO", ... "SA" (local time).
std::string today_code();

// "%08X" of the CRC-32 register (started at 0xFFFFFFFF, no final complement) over
// format_address of the destination: 2:451/12 gives "D20034EC".
std::string arcmail_stem(const FidoAddress& destination);

// What a packet needs to choose its archive.
struct ArcnameRequest {
  FidoAddress address;
  std::string dir;        // the archive's directory, ending with '/'
  std::string packet;     // the packet's path
  std::string flow;       // the flow file's path
  const ArchiverDef* archiver = nullptr;
  std::uint64_t max_size = 0;  // 0: no limit
  std::int32_t ratio = 32;     // tenths
};

// The archive for the packet: from the cache, else the last fitting arcmail
// line of today's flow file, else a new name (make_new_arcname), which the cache
// then remembers; a non-empty archive of today for the destination that no flow
// line names (left by a killed run) is used again before a new name is made.
// is_new says the name was just made. "" when no name is free
// ("make_new_arcname error: extention set exhausted for node %s\n" at level 0).
// Every step is logged at level 4 with the designed texts.
std::string get_arcname(const ArcnameRequest& request, bool& is_new);

// Whether archive + packet × 10 / ratio stays within max_size (64-bit arithmetic).
// Missing files log at level 0 and answer false.
bool is_size_ok(const std::string& archive, const std::string& packet, std::uint64_t max_size,
                std::int32_t ratio);

// The next running character for names matching pattern ("XXXXXXXX.DD?") in dir:
// one past the highest used ('9' is followed by 'a'), else the first free or empty
// one (an empty file is deleted), else 0 when all of '0'-'9', 'a'-'y' are taken.
char get_last_char(const std::string& dir, const std::string& pattern);

}  // namespace vorla
