// Flow files and outbound paths are outside input: written by any mailer or
// tosser, damaged on disk, or not flow files at all. Parses the input as a flow
// file and checks that every byte belongs to exactly one entry, in order, and that
// the reader always advances; then reads the input as an outbound path.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "address/address.h"
#include "outbound/flow_file.h"
#include "outbound/outbound_names.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::size_t pos = 0;
  for (const vorla::outbound::FlowEntry& e : vorla::outbound::parse_flow(bytes)) {
    check(e.offset == pos);
    check(e.offset + e.length <= e.next && e.next <= size);
    check(e.next > e.offset);  // never stuck, whatever the bytes
    std::string_view line = bytes.substr(e.offset, e.length);
    check(line.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos);
    check(vorla::outbound::flow_path(line).size() + (vorla::outbound::flow_prefix(line) ? 1 : 0) ==
          line.size());
    pos = e.next;
  }
  check(pos == size);
  vorla::FidoAddress a;
  (void)vorla::outbound::address_of_flow_path(bytes, a);
  (void)vorla::outbound::bsy_name(bytes);
  (void)vorla::outbound::flavour_of_file(bytes);
  return 0;
}
