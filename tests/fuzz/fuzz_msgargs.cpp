// Feeds arbitrary key arguments to get_new_msgarg, the reader of the arguments of
// CreateMail, Bounce, ChangeMail, CopyArea and Move, and builds the new message
// from what it read the way those functions do.
//
// Input: byte 0 chooses the base record (bit 0: the sample message, else the empty
// defaults of CreateMail), whether the target is echomail (bit 1) and whether the
// source was echomail (bit 2); the rest is split at line feeds into at most ten
// arguments, any bytes. One block of each type the keys name, a template and a
// stem are set up once in a scratch directory, which is also the working
// directory. Path separators of the input are replaced, so that "-h" only ever
// names files in that directory: a template name can never reach a device or a
// file of the system. Every designed refusal is a FatalError; a field or a line
// longer than its limit, anything else escaping, a crash or a sanitizer report is
// a finding. Run with -close_fd_mask=2 to keep the designed messages off the
// terminal.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "address/address.h"
#include "config/blocks.h"
#include "config/settings.h"
#include "message/active_message.h"
#include "message/attributes.h"
#include "message/transfer.h"
#include "package/call.h"
#include "package/fatal.h"

namespace {

class StemPool : public vorla::VariablePool {
 public:
  std::map<std::string, std::string> vars = {
      {"LINES.0", "3"}, {"LINES.1", "first"}, {"LINES.2", std::string(400, 'x')}, {"LINES.3", ""}};
  int fetch(const std::string& name, std::string& value, int& flags) override {
    flags = 0;
    auto it = vars.find(name);
    if (it == vars.end()) return 1;
    value = it->second;
    return 0;
  }
  int set(const std::string&, const std::string&, int& flags) override {
    flags = 0;
    return 0;
  }
  int next(std::string&, std::string&, int& flags) override {
    flags = 2;
    return 2;
  }
};

StemPool g_pool;

void define(int type, const char* tag, const std::string& line) {
  vorla::parse_block_line(type, tag, line, "fuzz,");
}

vorla::ActiveMessage sample_message() {
  using namespace vorla;
  ActiveMessage m;
  parse_address("2:5020/1.5@fidonet", m.from_address);
  parse_address("1:234/56", m.to_address);
  m.from_name = "Vasya Pupkin";
  m.to_name = "Petya Ivanov";
  m.subject = "secret";
  m.attributes = kAttrPrivate | kAttrLocal;
  m.flags_attributes = kFlagDir;
  return m;
}

const vorla::TextLines kSampleText = {
    "\x01INTL 1:234/56 2:5020/1\r", "\x01" "FMPT 5\r", "\x01" "FLAGS DIR ODD\r",
    "\x01MSGID: 2:5020/1.5 12345678\r", "Hello Petya!\r", "--- \r",
    " * Origin: Somewhere (2:5020/1.5)\r", "SEEN-BY: 5020/1\r",
    "\x01Via 2:5020/1 @20240101.000000.UTC vorlA 1.32\r"};

void check_lines(const vorla::TextLines& lines) {
  for (const std::string& line : lines)
    if (line.size() > vorla::kMaxLineLength) abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  using namespace vorla;
  const char* tmp = getenv("TMPDIR");
  std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/vorla-fuzz-msgargs-XXXXXX";
  if (!mkdtemp(dir.data()) || chdir(dir.c_str()) != 0) abort();
  if (std::FILE* f = std::fopen("hello.tpl", "wb")) {
    std::fputs("Template line %TONAME%\nsecond\r\n", f);
    std::fputs(std::string(600, 'T').c_str(), f);
    std::fclose(f);
  }
  settings().template_path = "";
  parse_address("2:5020/1@fidonet", settings().main_address);
  settings().main_address_set = true;

  define(kBtName, "NM", "Vasya Pupkin");
  define(kBtAddress, "ADR", "2:5020/*.*");
  define(kBtAddressName, "AN", "1:234/* Someone Else");
  define(kBtSystem, "SYS", "2:5020/1 fidonet 2");
  define(kBtSystem, "SYS", "1:234/1 othernet 1 3");
  define(kBtSubject, "SUBJ", std::string(100, 'S'));
  define(kBtTextString, "TS", std::string(255, 'L'));
  define(kBtAttribute, "AT", "private !sent dir");
  define(kBtAttribute, "AT", "crash");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vorla;
  if (size == 0) return 0;
  const std::uint8_t mode = data[0];
  std::vector<std::string> arguments(1);
  for (std::size_t i = 1; i < size; ++i) {
    char c = static_cast<char>(data[i]);
    if (c == '\n') {
      if (arguments.size() == 10) break;
      arguments.emplace_back();
      continue;
    }
    if (c == '/' || c == '\\') c = '_';
    arguments.back() += c;
  }

  const ActiveMessage base = (mode & 1) ? sample_message() : ActiveMessage();
  NewMailArgs args = (mode & 1) ? args_from_message(base) : NewMailArgs();
  Call call;
  call.name = "Move";
  call.pool = &g_pool;
  try {
    get_new_msgarg(call, arguments, args);
  } catch (const FatalError&) {
    return 0;
  }
  if (args.to_name.size() > 35 || args.from_name.size() > 35 || args.subject.size() > 71 ||
      args.origin_text.size() > 63 || args.tear_text.size() > 63 || args.area_tag.size() > 63)
    abort();
  check_lines(args.text_lines);
  check_lines(args.template_lines);

  ActiveMessage m = make_message(base, args);
  if (!address_given(m.from_address)) m.from_address = settings().main_address;
  if (!address_given(m.to_address)) m.to_address = settings().main_address;
  TextLines text = build_text((mode & 1) ? kSampleText : new_kludges(m, mode & 2), args, m.from_address);
  check_lines(text);
  const TransferTarget target{(mode & 2) != 0, false, "SYS"};
  readjust_kludges(base, m, text, target, (mode & 4) != 0, {"fuzz", "fuzz", true});
  check_lines(text);
  return 0;
}
