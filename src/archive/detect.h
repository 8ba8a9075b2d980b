// Recognising an existing archive by its signature, and the names of arcmail.
#pragma once

#include <string>
#include <string_view>

#include "archive/archivers.h"

namespace vorla {

// The first archiver of the list whose signature is found in the file at path, or
// nullptr. The file is opened once and read only at each signature's position.
// A file that cannot be opened logs "error opening archive `%s'\n" at level 0 and
// prints the system error. A signature that lies outside the file or cannot be
// read is no match ("detect_arctype: read error\n" at level 4) and the search
// goes on with the next archiver. Each position is logged at level 4
// ("detect_arctype: seeking %ld bytes backward\n" / "... forward\n").
const ArchiverDef* detect_arctype(const std::string& path);

// The signature test on bytes already in memory (the whole file): the same rule.
const ArchiverDef* detect_arctype_in(std::string_view data);

// Exactly 8 hex digits, '.', and 3 characters whose first two are SU, MO, TU, WE,
// TH, FR or SA without regard to case.
bool is_arcmail_name(std::string_view name);

}  // namespace vorla
