// The work of the REXX functions of the nodelist subsystem, NdlReBuild and
// ActiveNodelists (handlers in package/functions/nodelists.cpp).
#pragma once

#include <string>

namespace vorla {

// NdlReBuild: rebuilds the indexes of every NODELIST and VERSION9 block, or (all
// false) of those whose tag is tag (cut to a block tag's width, compared without
// regard to case). Each rebuild is logged at level 1 ("rebuilding nodelist
// indexes\n") and, with CHAT, printed on standard output.
void rebuild_nodelists(bool all, const std::string& tag);

// ActiveNodelists: text is a list of block tags, each optionally signed. A word
// "+TAG" or "TAG" switches its block on, "-TAG" off; a block switches by the first
// word naming it, and every unsigned word before that one switches it off. Fatal
// "%s syntax `%s'\n" (prefix, text) for an empty list, "%s nodelist or v9 block
// undefined : `%s'\n" for a word that names no block (after the switching).
void activate_nodelists(const std::string& text, const std::string& prefix);

}  // namespace vorla
