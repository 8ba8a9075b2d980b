/*
 * Puts each *.PKT file of a pkt area into the flow file of the system its header names. pack_pkt
 * turns the tags into a Job and calls one_packet for each file, which reads the destination, picks
 * the settings by address and derives the flow and busy names from them. Under the busy flag the
 * packet is then either listed itself (attach_packet) or added to an archive that is listed
 * (pack_packet). Both modes end in update_flo, which keeps a file from being listed twice, and a
 * packet that fails is left for another run.
 */
#include "archive/packpkt.h"

#include <cerrno>
#include <cstdio>

#include "archive/arcnames.h"
#include "archive/archivers.h"
#include "archive/detect.h"
#include "bases/pkt/packet_names.h"
#include "config/areas.h"
#include "config/blocks.h"
#include "config/settings.h"
#include "message/attribute_functions.h"
#include "message/attributes.h"
#include "outbound/busy_flags.h"
#include "outbound/flow_file.h"
#include "outbound/outbound_names.h"
#include "package/fatal.h"
#include "package/log.h"
#include "platform/atomic_file.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "util/endian.h"
#include "util/text.h"

namespace vorla {

namespace {

// The per-packet settings of an ADDRESSPACKER entry.
struct PackSettings {
  std::string archiver;    // "" packet mode
  std::string attributes;  // attribute names, each optionally with '!'
  std::uint64_t max_size = 0;
  // Counts only where the archiver's own ratio is 0.
  std::int32_t ratio = 32;
};

// The first item whose pattern fits the address wins, so the order of items matters. Without a
// block or a match s keeps its defaults, and the empty archiver then means packet mode.
void read_aptag(const DataBlock* block, const FidoAddress& address, PackSettings& s) {
  if (block == nullptr) return;
  for (const AddressPackerItem& item : block->items_as<AddressPackerItem>()) {
    if (!comp_aadrs(address, item.pattern)) continue;
    s.archiver = item.archiver;
    s.attributes = item.attributes;
    // A negative size must not reach the cast: -1 would become 18446744073709551615 instead of 0.
    s.max_size = item.max_size > 0 ? static_cast<std::uint64_t>(item.max_size) : 0;
    debug_logf(4, "read_aptag: arcname: `%s' flags: `%s' maxlen=%lu\n", s.archiver.c_str(),
               s.attributes.c_str(), static_cast<unsigned long>(s.max_size));
    return;
  }
}

// flags is the starting value and the names are applied on top of it in order, so each mode can
// pass its own default for what happens to the file after sending.
AttributeWords words_for(const std::string& attributes, std::uint16_t flags) {
  AttributeWords w;
  w.flags = flags;
  for (const std::string& name : split_words(attributes)) apply_attribute_name(name, w);
  return w;
}

// The order of the tests is the precedence when several are set: Hold with Crash gives 'H', Imm
// with Crash gives 'I', and nothing set gives 'F'.
char flavour_letter_of(const AttributeWords& w) {
  if (w.attributes & kAttrHold) return 'H';
  if (w.flags & kFlagImm) return 'I';
  if (w.attributes & kAttrCrash) return 'C';
  if (w.flags & kFlagDir) return 'D';
  return 'F';
}

// '^' asks the mailer to delete the file once sent, '#' to truncate it. Kfs is tested first, so an
// archive that has both flags gets '^'.
std::string prefix_of(const AttributeWords& w) {
  if (w.flags & kFlagKfs) return "^";
  if (w.flags & kFlagTfs) return "#";
  return "";
}

// A fresh packet name in dir, for a packet the name cache may still append to.
bool rename_away(const std::string& dir, std::string& name) {
  for (int attempt = 0; attempt < 1000; ++attempt) {
    std::string fresh = strfmt("%08X.PKT", unique_serial());
    if (platform::rename_file(dir + name, dir + fresh)) {
      debug_logf(4, "PackPkt: `%s' renamed to `%s' before it is attached\n", name.c_str(),
                 fresh.c_str());
      // The caller builds the flow line from name, so it has to follow the file.
      name = fresh;
      return true;
    }
    // Only a name already taken is worth another serial; any other error would just repeat.
    if (platform::last_error() != EEXIST) break;
  }
  report_system_error("rename", dir + name, platform::last_error_text());
  return false;
}

// What stays the same for all packets of one run. pkt and bink are set before the first packet is
// handled, while block may stay null.
struct Job {
  const PktAreaDef* pkt = nullptr;
  const BinkAreaDef* bink = nullptr;
  const DataBlock* block = nullptr;
  bool nomove = false;
};

void chat(const std::string& text) {
  if (settings().chat) std::printf("%s", text.c_str());
}

// Packet mode: the packet is attached as it is.
void attach_packet(const Job& job, std::string name, const PackSettings& s,
                   const FidoAddress& to, const std::string& flow) {
  std::vector<pkt::PacketNameEntry>& names = pkt::packet_name_cache();
  for (auto it = names.begin(); it != names.end(); ++it) {
    if (iequals(it->name, name) && iequals(it->directory, job.pkt->path)) {
      if (!rename_away(job.pkt->path, name)) return;
      // Dropped only after the rename worked, so the cache no longer points at a packet being
      // sent. The erase invalidates the iterator, hence the break.
      names.erase(it);
      break;
    }
  }
  AttributeWords w = words_for(s.attributes, kFlagKfs);
  // The packet keeps the spelling it has on disk: binkd opens the path as written.
  std::string line = prefix_of(w) + platform::absolute_path(job.pkt->path + name);
  bool added = false;
  // A line that was there before also returns true but leaves added false, so the attach is
  // announced only once.
  if (update_flo(flow, line, added) && added) {
    std::string text = strfmt("   Created pkt attach for %s\n", format_address(to).c_str());
    debug_log(1, text);
    chat(text);
  }
}

// Archive mode. The packet is deleted only when every step before it held.
void pack_packet(const Job& job, const std::string& name, const PackSettings& s,
                 const FidoAddress& to, const std::string& base, const std::string& flow) {
  const std::string packet = job.pkt->path + name;
  const ArchiverDef* def = find_archiver(s.archiver);
  if (def == nullptr)
    fatal(strfmt("read_compress_block error: packer undefined : `%s'\n", s.archiver.c_str()));
  // The archiver's own ratio wins: 50 stays 50, while 0 falls back to s.ratio, which is 32.
  std::int32_t ratio = def->ratio != 0 ? def->ratio : s.ratio;
  debug_logf(4, "read_compress_block: got ratio:%d, addstr:`%s'\n", ratio, def->add.text.c_str());
  std::string program;
  if (!check_command(*def, true, program)) {
    debug_logf(0, "PackPkt: `%s' stays, archiver %s cannot run\n", packet.c_str(), def->name.c_str());
    return;
  }
  AttributeWords w = words_for(s.attributes, kFlagTfs);
  ArcnameRequest req;
  req.address = to;
  // With nomove the archive is built beside the packets, otherwise in the directory part of the
  // outbound base.
  req.dir = job.nomove ? job.pkt->path : platform::dir_part(base);
  req.packet = packet;
  req.flow = flow;
  req.archiver = def;
  req.max_size = s.max_size;
  req.ratio = ratio;
  bool is_new = false;
  std::string arcname = get_arcname(req, is_new);
  if (arcname.empty()) {
    debug_logf(0, "PackPkt error: extention list full, skipping `%s'\n", packet.c_str());
    return;
  }
  // Absolute because the packer runs in the pkt area, not in our working directory. This one
  // spelling is used for the command, the checks and the flow line.
  std::string archive = platform::absolute_path(req.dir + to_upper(arcname));
  if (is_new) {
    std::string text = strfmt("   Create arcmail attach for %s\n", format_address(to).c_str());
    debug_log(1, text);
    chat(text);
  }
  // Must be asked before the packer runs: afterwards an archive made now looks the same as an
  // older one.
  bool existed = platform::exists(archive);
  std::vector<std::string> argv = build_command(def->add, program, archive, {name});
  debug_logf(4, "PackPkt: executing: `%s %s'\n", program.c_str(),
             command_text(std::vector<std::string>(argv.begin() + 1, argv.end())).c_str());
  int rc = platform::run_program(argv, job.pkt->path);
  std::string text = "PackPkt: adding to archive: " + archive;
  platform::DirEntry e;
  bool made = platform::stat_entry(archive, e) && !e.is_dir && e.size > 0;
  if (rc != 0) {
    debug_log(0, text + strfmt(" - error: packer reported %d\n", rc));
    return;
  }
  // Compares pointers: the first archiver in the list whose signature fits must be the very
  // definition that packed the file.
  if (!made || detect_arctype(archive) != def) {
    debug_log(0, text + strfmt(" - error: no %s archive made\n", def->name.c_str()));
    // Only a file this run created may go; an archive that was there before can hold earlier
    // packets.
    if (!existed && made) platform::remove_file(archive);
    return;
  }
  // Both the contents and the directory entry must be on disk before the packet is deleted, or a
  // crash could lose the mail.
  if (!platform::sync_path(archive) || !platform::sync_path(platform::dir_part(archive))) {
    debug_log(0, text + " - error: archive cannot be synced\n");
    return;
  }
  bool added = false;
  // added is ignored here: when a packet joins an archive already listed, finding the old line is
  // success too.
  if (!update_flo(flow, prefix_of(w) + archive, added)) {
    debug_log(0, text + " - error: no flow line, packet kept\n");
    return;
  }
  debug_log(2, text + " - ok\n");
  if (!platform::remove_file(packet)) report_system_error("delete", packet, platform::last_error_text());
}

void one_packet(const Job& job, const std::string& file) {
  std::string name = file;
  std::string path = job.pkt->path + name;
  FidoAddress to;
  if (!get_pkt_to(path, to)) {
    debug_logf(0, "PackPkt: error reading pkt header, file `%s'\n", path.c_str());
    return;
  }
  PackSettings s;
  read_aptag(job.block, to, s);
  // Starts from 0, so the flavour comes from the configured names alone; each mode works out its
  // own words again with its default flag.
  AttributeWords flavour_words = words_for(s.attributes, 0);
  char letter = flavour_letter_of(flavour_words);
  std::string base, flow, busy;
  if (job.bink->brake_outbound) {
    base = outbound::brake_base(to, *job.bink);
    std::string fname(outbound::flavour_name_of_letter(letter));
    flow = base + "." + fname + ".List";
    busy = base + "." + fname + ".Busy";
  } else {
    outbound::OutboundPlace place;
    if (!outbound::make_bink_place(to, *job.bink, place)) return;
    base = place.base;
    // For example, 'H' gives base.HLO and the default 'F' gives base.FLO.
    flow = base + "." + std::string(1, letter) + "LO";
    busy = place.flag;
  }
  // Taken before the flow file or an archive is touched. Any result but kTaken leaves the packet
  // where it is.
  outbound::BusyResult b = outbound::set_bsy(busy);
  if (b != outbound::BusyResult::kTaken) {
    if (b == outbound::BusyResult::kBusy)
      debug_logf(1, "Skipping busy system: %s\n", format_address(to).c_str());
    return;
  }
  if (s.archiver.empty())
    attach_packet(job, name, s, to, flow);
  else
    pack_packet(job, name, s, to, base, flow);
  // The early returns of both modes end up here, so a failed packet still releases the system.
  outbound::clear_bsy(busy);
}

}  // namespace

bool get_pkt_to(const std::string& path, FidoAddress& out) {
  platform::File f;
  if (!f.open(path, platform::File::kRead)) {
    debug_logf(3, "get_pkt_to: error opening  file: `%s'\n", path.c_str());
    return false;
  }
  // The full fixed header is demanded although the last field used ends at byte 54, so a cut-off
  // header is refused.
  std::uint8_t h[58];
  if (!f.read_at(0, h, sizeof h)) {
    debug_logf(3, "get_pkt_to: error reading pkt file: `%s'\n", path.c_str());
    return false;
  }
  std::uint16_t zone = DecodeFixed16(h + 48);
  if (zone == 0) zone = DecodeFixed16(h + 36);
  if (zone == 0) zone = settings().main_address.zone;
  out = FidoAddress(zone, DecodeFixed16(h + 22), DecodeFixed16(h + 2), DecodeFixed16(h + 52));
  return true;
}

bool update_flo(const std::string& flow, const std::string& line, bool& added) {
  added = false;
  platform::File f;
  if (!f.open(flow, platform::File::kOpenOrCreate)) {
    debug_logf(0, "update_FLO: error opening `%s'\n", flow.c_str());
    return false;
  }
  std::int64_t size = f.size();
  if (size < 0) return false;
  std::string bytes(static_cast<std::size_t>(size), '\0');
  if (size > 0 && !f.read_at(0, bytes.data(), bytes.size())) {
    debug_logf(0, "update_FLO: error opening `%s'\n", flow.c_str());
    return false;
  }
  std::string_view want = outbound::flow_path(line);
  for (const outbound::FlowEntry& e : outbound::parse_flow(bytes)) {
    std::string_view have = outbound::flow_path(std::string_view(bytes).substr(e.offset, e.length));
    if (iequals(have, want)) {
      debug_logf(4, "update_FLO: entry already exists: `%s'\n", line.c_str());
      return true;
    }
  }
  std::string text = line + "\r\n";
  // An unfinished last line is closed first, or the new path would be glued to the old entry.
  if (!bytes.empty() && bytes.back() != '\n' && bytes.back() != '\r') text = "\r\n" + text;
  if (!f.write_at(static_cast<std::uint64_t>(size), text.data(), text.size()) || !f.sync()) {
    debug_logf(0, "update_FLO: error writing `%s'\n", flow.c_str());
    // Cuts back to the old length, so no half-written path stays behind for a mailer to read.
    f.truncate(static_cast<std::uint64_t>(size));
    return false;
  }
  // An empty file may have just been created, so its directory entry needs syncing as well.
  if (size == 0) platform::sync_path(platform::dir_part(flow));
  added = true;
  return true;
}

void pack_pkt(const std::vector<std::string>& args, const std::string& prefix) {
  Job job;
  std::string pkt_tag = cut(trim_blanks(args.at(0)), 19);
  std::string bink_tag = cut(trim_blanks(args.at(1)), 19);
  job.pkt = find_pkt_area(pkt_tag);
  // job.pkt is used unchecked from here on, which relies on fatal not returning; the same holds
  // for job.bink.
  if (job.pkt == nullptr) fatal(strfmt("%s PKT area undefined: `%s'\n", prefix.c_str(), pkt_tag.c_str()));
  job.bink = find_bink_area(bink_tag);
  if (job.bink == nullptr) fatal(strfmt("%s binkarea undefined: `%s'\n", prefix.c_str(), bink_tag.c_str()));
  std::string option;
  if (args.size() >= 3) {
    std::string tag = cut(trim_blanks(args[2]), 19);
    // The third argument is tried as a block tag first. If no block has it, it is the option when
    // it comes last, but an error when a fourth argument follows.
    job.block = find_block(kBtAddressPacker, tag);
    if (job.block != nullptr) {
      if (args.size() == 4) option = trim_blanks(args[3]);
    } else if (args.size() == 4) {
      fatal(strfmt("%s no such Data AddressPacker block: `%s'\n", prefix.c_str(), tag.c_str()));
    } else {
      option = tag;
    }
  }
  job.nomove = iequals(option, "nomove");
  for (const platform::DirEntry& e : platform::find(job.pkt->path, "*.PKT")) {
    one_packet(job, e.name);
    outbound::touch_busy_flags();
  }
}

}  // namespace vorla
