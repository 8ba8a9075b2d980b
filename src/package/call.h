// The calling convention shared by every exported function, free of the REXX API.
//
// The REXX glue turns the interpreter's arguments into a Call, runs the core handler
// and copies Call::result back. Handlers use the prologue helpers below; every
// violation they detect is fatal (it throws FatalError after printing and logging).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "util/text.h"

namespace vorla {

// Access to the calling script's variables. The glue implements it on top of
// RexxVariablePool; unit tests supply a map.
class VariablePool {
 public:
  virtual ~VariablePool() = default;
  // RXSHV_SYFET of one name. Returns the pool's result code (0 on success) and
  // stores the return flags; value is set only on success.
  virtual int fetch(const std::string& name, std::string& value, int& flags) = 0;
  // RXSHV_SET of one exact (upper-case) name. Returns the pool result; flags gets
  // the return flags (RXSHV_BADN is 0x08).
  virtual int set(const std::string& name, const std::string& value, int& flags) = 0;
  // RXSHV_NEXTV. Returns the pool result; on success name and value are the next
  // variable of the caller's pool.
  virtual int next(std::string& name, std::string& value, int& flags) = 0;
};

constexpr int kShvBadName = 0x08;

// One call of an exported function.
struct Call {
  std::string name;                              // name under which it was called
  std::vector<std::optional<std::string>> args;  // nullopt marks an omitted argument
  VariablePool* pool = nullptr;                  // may be null in unit tests
  std::string result;                            // the result string (<= 255 characters)
  int rc = 0;                                    // 0: valid call; 1: incorrect call

  // "REXX (%s)," with the name.
  std::string prefix() const;
  std::size_t argc() const { return args.size(); }
  bool has(std::size_t i) const { return i < args.size() && args[i].has_value(); }
  // The raw text of argument i, empty when omitted or absent.
  const std::string& raw(std::size_t i) const;
};

// Argument count checks. On violation: "%s argument count\n" with the prefix, on
// standard error after a bell, logged at level 0, fatal.
void require_args(const Call& c, std::size_t exact);
void require_args(const Call& c, std::size_t min, std::size_t max);
// ReadMsg's variant: the bell is part of the message text.
void require_args_bell_variant(const Call& c, std::size_t exact);
// Every given argument must be present: "%s argument invalid or missing\n", fatal.
void require_present(const Call& c);

// Copies argument i with the bound (characters kept), cuts blanks and tabs at both
// ends, removes one pair of enclosing equal quotes. Omitted arguments give "".
std::string clean_arg(const Call& c, std::size_t i, std::size_t bound = 255);
// clean_arg followed by macro expansion.
std::string prepare_arg(const Call& c, std::size_t i, std::size_t bound = 255);

// Cuts blanks and tabs at both ends.
std::string trim_blanks(const std::string& s);
// strip_quotes, which removes one pair of enclosing quotes, is in util/text.h.

// Lines of a stem (or the literal text when the argument is not a stem): each line
// ends with a carriage return.
std::vector<std::string> get_stem_string(Call& c, const std::string& stem);
// Writes a stem; returns false (and sets c.rc = 1) when the pool rejects the name.
bool put_stem(Call& c, const std::string& stem, const std::vector<std::string>& values);

}  // namespace vorla
