/*
 * Turns the lines of NODELIST and VERSION9 blocks into stored entries and sees to it that the
 * index files on disk fit the nodelist files each entry names. A line is cut into words, its
 * directory checked and its templates resolved to file names; then the indexes are checked and, if
 * they fail, rebuilt. The entry joins its block in nodelists() only after that, and a step that
 * cannot be completed is fatal. rebuild_block repeats the selection and the build for entries
 * already stored, without checking first, and drops what they had loaded.
 */
#include "nodelist/nodelist_blocks.h"

#include <cstdio>

#include "config/block_parsers.h"
#include "config/paths.h"
#include "config/settings.h"
#include "nodelist/ndl_index.h"
#include "nodelist/nodelist_files.h"
#include "nodelist/v9_index.h"
#include "package/fatal.h"
#include "package/log.h"
#include "util/text.h"

namespace vorla {

namespace {

constexpr std::size_t kExtWidth = 3;
constexpr std::size_t kDirWidth = 127;

// Decides whether the word after the extension is a number or already the directory. A directory
// written only with digits and dashes, such as "2024", is therefore taken for a zone; an empty
// word goes on to the directory check.
bool digits_and_dashes(const std::string& word) {
  if (word.empty()) return false;
  for (char c : word)
    if (!(c >= '0' && c <= '9') && c != '-') return false;
  return true;
}

void chat_and_log(int level, const char* text) {
  debug_log(level, text);
  if (settings().chat) {
    std::fputs(text, stdout);
    std::fflush(stdout);
  }
}

// The files of the templates, or fatal with the line's location.
std::vector<std::string> select_files(const std::string& location, const std::string& dir,
                                      const std::string& templates) {
  std::vector<std::string> names;
  switch (find_nodelist_files(dir, templates, names)) {
    case FileSelection::kOk:
      break;
    case FileSelection::kTooMany:
      fatal(strfmt("%s more than %zu nodelist file templates: `%s'\n", location.c_str(),
                   kMaxNodelistFiles, templates.c_str()));
    case FileSelection::kNotFound:
      fatal(strfmt("%s nodelist file(s) template not found: `%s'\n", location.c_str(),
                   templates.c_str()));
  }
  return names;
}

// The directory word, checked and normalised, or fatal.
std::string checked_dir(const std::string& location, const std::string& word) {
  std::string dir = cut(word, kDirWidth);
  if (!check_dir(dir)) fatal(strfmt("%s path not found : `%s'\n", location.c_str(), dir.c_str()));
  return dir;
}

// nodeidx holds whole records, each naming one of the files.
bool nodeidx_sound(const std::string& path, std::size_t files) {
  std::string idx;
  // index_up_to_date tests only that nodeidx exists, so a cut-off file is found here: 25 bytes are
  // two records and a half. An empty file passes, as nodelists without Zone, Region and Host lines
  // produce one.
  if (!platform::read_file(path, idx) || idx.size() % kNodeIdxRecord != 0) return false;
  const auto* p = reinterpret_cast<const std::uint8_t*>(idx.data());
  for (std::size_t at = 0; at < idx.size(); at += kNodeIdxRecord) {
    IdxRecord r = decode_idx(p + at);
    // These are the bounds load_index applies, so an index that the look-up would refuse is
    // rebuilt at configuration time instead. With two files chosen, file numbers 0 and 3 fail;
    // kinds above 2 are ignored in both places.
    if (r.kind <= kIdxHost && (r.file < 1 || r.file > files || r.offset < 0)) return false;
  }
  return true;
}

bool ndl_current(const NodelistEntry& e) {
  std::string idx = index_file(e, "nodeidx");
  if (!index_up_to_date(idx, index_file(e, "nodeinc"), e.dir, e.names, "ndl",
                        "checking nodelist indexes...  "))
    return false;
  // Runs after index_up_to_date, which has shown that nodeinc has one record per chosen file;
  // names.size() is thus the right limit for file numbers.
  if (nodeidx_sound(idx, e.names.size())) return true;
  debug_logf(3, "ndl: index file `%s' is damaged\n", idx.c_str());
  return false;
}

bool v9_current(const NodelistEntry& e) {
  std::string idx = index_file(e, "ver9idx");
  if (!index_up_to_date(idx, index_file(e, "ver9inc"), e.dir, e.names, "v9",
                        "checking v9 nodelist indexes...  "))
    return false;
  // The load serves only as a test here; its result is not kept in the entry.
  if (v9_load(idx)) return true;
  debug_logf(3, "v9: index file `%s' is damaged\n", idx.c_str());
  return false;
}

}  // namespace

// The words are extension, optional default zone and directory; the rest of the line is the
// templates. "ndl 2 /nodelist/ nodelist.*" gives extension "ndl", zone 2 and the template
// "nodelist.*".
ParsedLine parse_nodelist_block_line(const LineInput& in) {
  std::string rest = in.line, word;
  NodelistEntry e;
  cut_word(rest, word);
  e.ext = cut(word, kExtWidth);
  // Emptied before the next cut so that a line that has run out cannot pass off the previous word
  // as the next one.
  word.clear();
  cut_word(rest, word);
  if (digits_and_dashes(word)) {
    long zone = 0;
    read_number_word(word, zone);
    // Zone 0 works as no default: map_records then uses the main address's zone.
    e.default_zone = static_cast<std::uint16_t>(zone);
    word.clear();
    cut_word(rest, word);
  }
  e.dir = checked_dir(in.location, word);
  e.templates = rest;
  e.names = select_files(in.location, e.dir, e.templates);
  if (!ndl_current(e)) {
    chat_and_log(1, "rebuilding nodelist indexes\n");
    if (!ndl_build(e.names, e.dir, e.ext)) fatal("ndl error: nodelist rebuild failed\n");
    debug_logf(4, "ndl: done rebuilding nodelist indexes\n");
  } else {
    debug_logf(3, "ndl: index files are ok and up-to-date\n");
  }
  // Entries keep the order of their lines, which is the order in which is_listed tries them.
  nodelists()
      .find_or_create(NodelistKindOfBlock::kNodelist, in.tag)
      .entries.push_back(std::move(e));
  return std::nullopt;
}

ParsedLine parse_version9_block_line(const LineInput& in) {
  std::string rest = in.line, word;
  NodelistEntry e;
  // 0xFFFF marks zone and region as not given and reaches v9_build in that form.
  e.default_zone = e.default_region = 0xFFFF;
  cut_word(rest, word);
  e.ext = cut(word, kExtWidth);
  word.clear();
  cut_word(rest, word);
  if (digits_and_dashes(word)) {
    long zone = 0, region = 0;
    read_number_word(word, zone);
    word.clear();
    cut_word(rest, word);
    // A zone makes the region obligatory: in "v9 2 /nodelist/ nodelist.*" the directory stands
    // where the region is expected, which is fatal.
    if (!read_number_word(word, region))
      fatal(strfmt("%s default region incorrect or missing  : `%s'", in.location.c_str(),
                   word.c_str()));
    e.default_zone = static_cast<std::uint16_t>(zone);
    e.default_region = static_cast<std::uint16_t>(region);
    word.clear();
    cut_word(rest, word);
  }
  e.dir = checked_dir(in.location, word);
  e.templates = rest;
  e.names = select_files(in.location, e.dir, e.templates);
  if (!v9_current(e)) {
    debug_logf(1, "rebuilding v9 nodelist indexes\n");
    if (!v9_build(e.names, e.dir, e.ext, e.default_zone, e.default_region))
      fatal("v9 error: nodelist rebuild failed\n");
  } else {
    debug_logf(3, "v9: index files are ok and up-to-date\n");
  }
  std::fputs("end of argument parsing\n", stdout);
  std::fflush(stdout);
  nodelists()
      .find_or_create(NodelistKindOfBlock::kVersion9, in.tag)
      .entries.push_back(std::move(e));
  return std::nullopt;
}

void rebuild_block(NodelistKindOfBlock kind, NodelistBlock& block) {
  debug_logf(4, "rebndl: rebuilding nodelist block `%s'\n", block.tag.c_str());
  for (NodelistEntry& e : block.entries) {
    std::vector<std::string> names;
    // The templates are resolved again, so nodelist files that appeared since the configuration
    // was read are picked up.
    if (find_nodelist_files(e.dir, e.templates, names) != FileSelection::kOk)
      fatal(strfmt("NdlReBuild error: nodelist file template not found: `%s'\n",
                   e.templates.c_str()));
    // Stored before the build because later look-ups compare long names in nodeinc with e.names;
    // both must come from the same selection.
    e.names = names;
    bool ok = kind == NodelistKindOfBlock::kNodelist
                  ? ndl_build(e.names, e.dir, e.ext)
                  : v9_build(e.names, e.dir, e.ext, e.default_zone, e.default_region);
    if (!ok) fatal("rebndl error: nodelist rebuild failed\n");
    // Without loaded data the next look-up reads the new index files at once instead of waiting
    // until a recheck is due.
    e.ndl.reset();
    e.v9.reset();
  }
}

}  // namespace vorla
