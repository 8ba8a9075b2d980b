// Nodelist look-ups: 100,000 questions "listed?" and "which uplink?" over a real
// nodelist (NODELIST.299 by default), answered by the package's NODELIST and
// VERSION9 blocks, which keep what they loaded between look-ups and check only the
// files' identities, beside the floor of the designed cost: reading the index files
// (and the nodelist segment) for every look-up. Both must give identical answers.
//
// Usage: bench_nodelist [nodelist file] [look-ups]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "address/address.h"
#include "address/uplinks.h"
#include "config/blocks.h"
#include "config/settings.h"
#include "nodelist/index_format.h"
#include "nodelist/ndl_index.h"
#include "nodelist/nodelist_line.h"
#include "nodelist/nodelist_state.h"
#include "nodelist/v9_index.h"
#include "package/fatal.h"
#include "util/endian.h"

using namespace vorla;

namespace {

// The designed NODELIST look-up: open nodeinc and nodeidx, read the records one by
// one up to the net, open the nodelist, seek to the net's line and read its lines.
std::uint16_t designed_is_listed(const NodelistEntry& e, const FidoAddress& a) {
  std::FILE* inc = std::fopen((e.dir + "nodeinc." + e.ext).c_str(), "rb");
  std::FILE* idx = std::fopen((e.dir + "nodeidx." + e.ext).c_str(), "rb");
  std::uint16_t answer = kNotListed;
  // A missing index file stops the run, as going on would pass for a "not listed" answer.
  if (!inc || !idx) std::abort();
  // State of the nodelist file being walked: zone_ok says whether its records now count for a's
  // zone, gated that its first usable record was not a zone.
  bool zone_ok = false, gated = false;
  std::uint8_t file = 0;
  std::uint16_t zone = 0;
  std::uint8_t rec[kNodeIdxRecord];
  while (std::fread(rec, 1, sizeof rec, idx) == sizeof rec) {
    IdxRecord r = decode_idx(rec);
    if (r.kind > kIdxHost) continue;
    // File numbers start at 1, so the first record always enters here. A file that opens with a
    // host has no zone line to go by and takes the default zone, or else the main address's zone;
    // one that opens with a zone waits for the test below.
    if (r.file != file) {
      file = r.file;
      gated = r.kind != kIdxZone;
      zone = e.default_zone ? e.default_zone : settings().main_address.zone;
      zone_ok = gated && zone == a.zone;
    }
    // In a gated file a zone record must also equal the assumed zone. With an assumed zone of 2, a
    // later zone 3 record shuts out its nets even when zone 3 is asked for.
    if (r.kind == kIdxZone)
      zone_ok = static_cast<std::uint16_t>(r.number) == a.zone &&
                (!gated || static_cast<std::uint16_t>(r.number) == zone);
    // A zone record can pass this test too, since its number also serves as a net number: 2:2/0 is
    // answered by the record of zone 2.
    if (!zone_ok || static_cast<std::uint16_t>(r.number) != a.net) continue;
    // Node 0 is the net's own line, so the index record alone proves it listed, and 0 means listed
    // with no hub above it.
    if (a.node == 0) {
      answer = 0;
      break;
    }
    std::uint8_t irec[kIncRecord];
    // Records have a fixed size and r.file counts from 1, hence the minus one.
    std::fseek(inc, static_cast<long>(kIncRecord) * (r.file - 1), SEEK_SET);
    if (std::fread(irec, 1, sizeof irec, inc) != sizeof irec) std::abort();
    std::FILE* nl = std::fopen((e.dir + decode_inc(irec).name).c_str(), "rb");
    if (!nl) std::abort();
    std::fseek(nl, r.offset, SEEK_SET);
    char* buf = nullptr;
    std::size_t cap = 0;
    ssize_t n;
    std::uint16_t uplink = 0;
    while ((n = getline(&buf, &cap, nl)) > 0) {
      std::string_view line(buf, static_cast<std::size_t>(n));
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
      if (!line.empty() && line.front() == '\x1A') break;
      NodelistLine l = parse_nodelist_line(line);
      // The offset leads to the net's own opening line, which is passed over; the next line that
      // opens another segment ends the net.
      if (opens_segment(l.kind)) {
        if (l.number == a.net) continue;
        break;
      }
      // Set before the comparison, so a hub answers with its own number. Under hub 20, node 21
      // gives 20; a node ahead of the first hub gives 0.
      if (l.kind == NodelistKind::kHub) uplink = l.number;
      if ((l.kind == NodelistKind::kHub || l.kind == NodelistKind::kNode ||
           l.kind == NodelistKind::kPvt) &&
          l.number == a.node) {
        answer = uplink;
        break;
      }
    }
    std::free(buf);
    std::fclose(nl);
    // Only the first index record that matches the net is followed; if the node is not under it,
    // the answer stays kNotListed.
    break;
  }
  std::fclose(idx);
  std::fclose(inc);
  return answer;
}

// The designed VERSION9 look-up: load the whole index for every look-up.
bool designed_v9(const NodelistEntry& e, const FidoAddress& a, V9Listing& out) {
  std::optional<V9Index> index = v9_load(e.dir + "ver9idx." + e.ext);
  if (!index) std::abort();
  return index->search(a.zone, a.net, a.node, &out.zone, &out.region, &out.hub) >= 0;
}

// The addresses asked: every node of the list in turn (and node 0 of its net),
// with every fifth one made unlisted.
std::vector<FidoAddress> questions(const std::string& text, std::size_t count) {
  std::vector<FidoAddress> listed;
  NodelistLines lines(text);
  std::string_view line;
  std::size_t offset = 0;
  std::uint16_t zone = 1, net = 0;
  while (lines.next(line, offset)) {
    NodelistLine l = parse_nodelist_line(line);
    // A zone line sets the zone here and, if it opens a segment, the net below as well, so the
    // lines after it belong to the net of the same number.
    if (l.kind == NodelistKind::kZone) zone = l.number;
    if (opens_segment(l.kind)) net = l.number;
    if (l.kind >= NodelistKind::kNode && l.kind <= NodelistKind::kDown &&
        l.kind != NodelistKind::kOther)
      listed.emplace_back(zone, net, opens_segment(l.kind) ? 0 : l.number, 0);
  }
  std::vector<FidoAddress> out;
  // Starts over at the top of the list when count exceeds it; the list must hold at least one
  // address.
  for (std::size_t i = 0; out.size() < count; ++i) {
    FidoAddress a = listed[i % listed.size()];
    // The sum is cut to 16 bits: node 150 becomes 30150, node 40000 becomes 4464.
    if (i % 5 == 4) a.node = static_cast<std::uint16_t>(a.node + 30000);
    out.push_back(a);
  }
  return out;
}

template <class F>
double seconds(F&& f) {
  auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  std::string source = argc > 1 ? argv[1] : VORLA_BENCH_NODELIST;
  std::size_t count = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 100000;
  namespace fs = std::filesystem;
  // The process id keeps the directories of simultaneous runs apart.
  fs::path dir = fs::temp_directory_path() / ("vorla-bench-nl-" + std::to_string(getpid()));
  fs::create_directories(dir);
  fs::copy_file(source, dir / "NODELIST.001", fs::copy_options::overwrite_existing);
  std::string text;
  {
    std::ifstream in(dir / "NODELIST.001", std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), {});
  }
  settings().chat = false;
  // Must be set before the look-ups, as the designed one falls back on this zone when an entry has
  // no default zone.
  settings().main_address = FidoAddress(2, 5020, 1, 0);
  // The index builds report on standard output.
  std::fflush(stdout);
  int saved_out = ::dup(STDOUT_FILENO);
  std::FILE* null = std::fopen("/dev/null", "w");
  ::dup2(fileno(null), STDOUT_FILENO);
  try {
    parse_block_line(kBtNodelist, "NDL", "ndl " + dir.string() + "/ NODELIST", "bench,");
    parse_block_line(kBtVersion9, "V9", "v9 " + dir.string() + "/ NODELIST", "bench,");
  } catch (const FatalError& e) {
    std::fprintf(stderr, "%s", e.what());
    return 1;
  }
  // Empties the buffer while output still goes to /dev/null; otherwise the build reports would
  // appear ahead of the results.
  std::fflush(stdout);
  ::dup2(saved_out, STDOUT_FILENO);
  std::fclose(null);
  NodelistState& s = nodelists();
  const NodelistEntry& ndl = s.nodelist_blocks[0]->entries[0];
  const NodelistEntry& v9 = s.v9_blocks[0]->entries[0];
  std::vector<FidoAddress> qs = questions(text, count);

  // Sized before the timing starts, so the loops only store answers and both sides pay the same
  // for it.
  std::vector<std::uint16_t> kept(qs.size()), floor(qs.size());
  std::vector<V9Listing> kept9(qs.size()), floor9(qs.size());
  std::vector<char> kept9_ok(qs.size()), floor9_ok(qs.size());
  std::vector<std::uint16_t> up(qs.size()), up_floor(qs.size());

  double t_ndl = seconds([&] {
    for (std::size_t i = 0; i < qs.size(); ++i) kept[i] = s.nodelist_lookup(0, qs[i]);
  });
  double t_ndl_floor = seconds([&] {
    for (std::size_t i = 0; i < qs.size(); ++i) floor[i] = designed_is_listed(ndl, qs[i]);
  });
  double t_v9 = seconds([&] {
    for (std::size_t i = 0; i < qs.size(); ++i) kept9_ok[i] = s.v9_lookup(0, qs[i], kept9[i]);
  });
  double t_v9_floor = seconds([&] {
    for (std::size_t i = 0; i < qs.size(); ++i) floor9_ok[i] = designed_v9(v9, qs[i], floor9[i]);
  });
  // The uplink: VERSION9 first, then NODELIST (find_uplink), beside the same order
  // done the designed way.
  double t_up = seconds([&] {
    for (std::size_t i = 0; i < qs.size(); ++i) up[i] = find_uplink(qs[i]);
  });
  double t_up_floor = seconds([&] {
    for (std::size_t i = 0; i < qs.size(); ++i) {
      V9Listing l;
      // NODELIST is asked only when VERSION9 does not find the address; a hub of 0 from VERSION9
      // stands as the answer.
      up_floor[i] = designed_v9(v9, qs[i], l) ? l.hub : designed_is_listed(ndl, qs[i]);
    }
  });

  std::size_t differ = 0, listed = 0;
  for (std::size_t i = 0; i < qs.size(); ++i) {
    differ += kept[i] != floor[i];
    differ += kept9_ok[i] != floor9_ok[i];
    // The fields are compared only when both sides found the address; a disagreement on that is
    // already counted above. One question can thus add at most 3 to differ.
    if (kept9_ok[i] && floor9_ok[i])
      differ += kept9[i].zone != floor9[i].zone || kept9[i].region != floor9[i].region ||
                kept9[i].hub != floor9[i].hub;
    differ += up[i] != up_floor[i];
    listed += kept[i] != kNotListed;
  }
  std::printf("%zu look-ups over %s (%zu listed by the NODELIST block)\n", qs.size(),
              source.c_str(), listed);
  std::printf("%-22s %12s %12s %14s %14s %8s\n", "", "kept_s", "floor_s", "kept/s", "floor/s",
              "ratio");
  // The ratio is floor time over kept time, so above 1 the package is faster: 0.5 s against 2.0 s
  // prints 4.0.
  auto row = [&](const char* what, double kept_s, double floor_s) {
    std::printf("%-22s %12.3f %12.3f %14.0f %14.0f %8.1f\n", what, kept_s, floor_s,
                qs.size() / kept_s, qs.size() / floor_s, floor_s / kept_s);
  };
  row("NODELIST listed", t_ndl, t_ndl_floor);
  row("VERSION9 listed", t_v9, t_v9_floor);
  row("uplink (both)", t_up, t_up_floor);
  std::printf("answers that differ: %zu\n", differ);
  fs::remove_all(dir);
  return differ == 0 ? 0 : 1;
}
