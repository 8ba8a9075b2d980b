// Package-wide settings set by configuration keywords (and DefKeyWord at run time).
#pragma once

#include <string>

#include "address/address.h"

namespace vorla {

struct Settings {
  FidoAddress main_address;     // MAINADDRESS; always carries a domain once set
  bool main_address_set = false;
  std::string template_path;    // TEMPLATEPATH; ends with '/' once set
  bool sharing = false;         // SHARING
  bool chat = true;             // CHAT
  bool ignore_bsy = false;      // IGNOREBSY
  std::string flag_dir;         // FLAGDIR
  bool touch_echomail = true;   // TOUCHECHOMAIL (stored only)
  bool use_regexp = false;      // USEREGEXP: patterns read afterwards are regexes
  bool rx_ignore_case = false;  // RXIGNORECASE: regexes compiled afterwards fold case
  std::string compress_file;    // COMPRESSFILE (at most 255 characters)
  std::string timestamp_path;   // TIMESTAMPPATH
  std::string dupebase_path;    // DUPEBASEPATH
  int dupes_max_open = 15;      // DUPESMAXOPEN
  int dupes_max_msg = 100;      // DUPESMAXMSG
};

Settings& settings();

}  // namespace vorla
