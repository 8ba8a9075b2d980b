// Feeds arbitrary criteria to select, the parser of every Select call's argument.
//
// Input: byte 0 chooses the side (bit 0), whether a message is in memory (bit 1)
// and whether USEREGEXP is on while selecting (bit 2); the rest is the criterion,
// any bytes. A sample netmail message and one block of each criteria type (some
// with expressions) are set up once, in a scratch flag directory with two files, so
// that block mode reaches every comparer and direct mode every data reader. Every
// designed refusal is a FatalError; an answer other than 0 or 1, anything else
// escaping, a crash or a sanitizer report is a finding. The designed messages go
// to standard error: run with -close_fd_mask=2 to keep them off the terminal.
//
// Direct FILES and FILEAGE criteria list directories the input names; nothing is
// ever written.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "address/address.h"
#include "select/select.h"
#include "config/blocks.h"
#include "config/settings.h"
#include "message/active_message.h"
#include "message/attributes.h"
#include "package/fatal.h"
#include "package/state.h"

namespace {

void define(int type, const char* tag, const std::string& line) {
  vorla::parse_block_line(type, tag, line, "fuzz,");
}

void fill_message() {
  using namespace vorla;
  clear_active_message();
  HeldMessage& held = held_message();
  ActiveMessage& m = held.message;
  parse_address("2:5020/1.5", m.from_address);
  parse_address("2:5030/7", m.to_address);
  m.from_name = "Vasya Pupkin";
  m.to_name = "Petya Ivanov";
  m.subject = "secret";
  m.attributes = kAttrPrivate | kAttrLocal;
  m.flags_attributes = kFlagDir;
  m.time = 1710504000 - 10 * 86400;
  held.text_lines = {"AREA:SU.GENERAL\r", "\x01MSGID: 2:5020/1.5 12345678\r", "Hello Petya!\r",
                     "SEEN-BY: 5020/1\r", "--- \r"};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  using namespace vorla;
  const char* tmp = getenv("TMPDIR");
  std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/vorla-fuzz-select-XXXXXX";
  if (!mkdtemp(dir.data())) abort();
  dir += "/";
  for (const char* name : {"old.flg", "new.flg"})
    if (std::FILE* f = std::fopen((dir + name).c_str(), "wb")) std::fclose(f);
  settings().flag_dir = dir;
  set_select_time(1710504000);

  define(kBtAddress, "ADR", "2:5020/*.*");
  define(kBtAddressName, "AN", "2:5020/1.* Vasya Pupkin");
  define(kBtAttribute, "AT", "private !sent dir");
  define(kBtDate, "DT", "*.3.* Fri");
  define(kBtDayOfWeek, "DW", "Sat Sun");
  define(kBtEchoName, "EN", "%%TONAME%%");
  define(kBtFileAge, "FA", "0:30 # *.flg");
  define(kBtFiles, "FI", "# old.flg !busy.flg");
  define(kBtKludge, "KL", "MSGID: !PID:");
  define(kBtMessageAge, "MA", "7 2:5020/*.*");
  define(kBtMessageLength, "ML", "16k");
  define(kBtName, "NM", "Vasya Pupkin");
  define(kBtPasswordAddress, "PA", "secret 2:5020/1.5");
  define(kBtPasswordName, "PN", "secret Vasya Pupkin");
  define(kBtReaddressList, "RL", "2:5020/* 2:5020/1");
  define(kBtRouting, "RT", "crash 2:5020/1 2:5030/* 2:*/*.*");
  define(kBtSubject, "SU", "Re: %SUBJ%");
  define(kBtSystem, "SY", "2:5020/1 fidonet 2");
  define(kBtTextString, "TS", "Hello Petya!");
  define(kBtPath, "PT", dir);
  define(kBtPktLength, "PK", "2m 2:*/*.*");
  settings().use_regexp = true;
  define(kBtName, "RX", "^Vas.*(kin|ov)$");
  define(kBtKludge, "RK", "MS.ID !^X");
  define(kBtFiles, "RF", "#" + dir + " ^o !\\.bsy$");
  define(kBtTextString, "RT2", "[Hh]ello");
  settings().use_regexp = false;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorla;
  if (size == 0) return 0;
  const int side = data[0] & 1;
  const bool message = (data[0] & 2) == 0;
  settings().use_regexp = (data[0] & 4) != 0;
  fill_message();
  state().current_message = message ? 1 : 0;
  std::string criterion(reinterpret_cast<const char*>(data) + 1, size - 1);
  try {
    int rc = select(criterion, "REXX (Select),", side);
    if (rc != 0 && rc != 1) abort();
  } catch (const FatalError&) {
  }
  settings().use_regexp = false;
  return 0;
}
