// The npm package fidonet-jam, an independent JAM reader, as a test peer: it is
// installed once into the build directory with npm (tests skip when npm or the
// registry cannot be had) and reads a base through a small node script that
// prints every live message.
#pragma once

#include <string>
#include <vector>

#include "e2e/jam_files.h"

namespace e2e {

// Installs fidonet-jam when it is not there yet. false with why set when it
// cannot be had (no node or npm, no registry).
bool have_fidonet_jam(std::string& why);

// The live messages of the base at path as fidonet-jam reads them (its index and
// headers; messages with the deleted bit left out), in index order. ok false when
// the peer failed to read the base; error then holds its output.
std::vector<vorla::jam_testing::ReadMessage> peer_messages(const std::string& path, bool& ok,
                                                          std::string& error);

// Fails the calling test unless the peer reads exactly what jam_files.h reads
// from the base at path: numbers, attributes, index checksums, subfields, texts.
void expect_peer_reads_the_same(const std::string& path);

}  // namespace e2e
