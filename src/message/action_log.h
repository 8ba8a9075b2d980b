// The action line: the one-line header of the message in memory that the log shows
// before the first action taken on it.
#pragma once

namespace vorla {

// Writes "%d %s (%s) -> %s (%s)\n" at level 1 (number of the message in memory,
// sender name and address, addressee name and address) unless the message's
// kStatusHeaderLogged bit says it was written already; then sets that bit. Every
// operation that acts on the message in memory calls it first. The bit belongs to
// the message record, so the next message read starts without it.
void log_action();

}  // namespace vorla
