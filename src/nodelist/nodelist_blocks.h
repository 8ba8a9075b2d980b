// The data lines of NODELIST and VERSION9 blocks, and rebuilding their indexes.
//
// The line handlers themselves are the block parsers of the two types
// (parse_nodelist_block_line and parse_version9_block_line, config/block_parsers.h):
// they choose the files, check the index and rebuild it when it is not up to date,
// and append the entry to the block in nodelists().
#pragma once

#include "nodelist/nodelist_state.h"

namespace vorla {

// Chooses the files of every entry of the block afresh and rebuilds its indexes
// without checking them first. Logs "rebndl: rebuilding nodelist block `%s'\n" at
// level 4. Fatal: "NdlReBuild error: nodelist file template not found: `%s'\n"
// (the templates text) and "rebndl error: nodelist rebuild failed\n".
void rebuild_block(NodelistKindOfBlock kind, NodelistBlock& block);

}  // namespace vorla
