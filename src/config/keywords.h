// The configuration keywords: their table and the one handler that carries out a
// keyword line, shared by the file reader and DefKeyWord.
#pragma once

#include <string>

namespace vorla {

// Indexes of the keyword table; the order is the table's and fixed.
enum Keyword : int {
  kKwMainAddress,
  kKwData,
  kKwEnd,  // "#END#"
  kKwLogFile,
  kKwTemplatePath,
  kKwTimeZone,
  kKwSharing,
  kKwDebug,
  kKwFidoArea,
  kKwBinkArea,
  kKwSquishArea,
  kKwTextArea,
  kKwPktArea,
  kKwJamArea,
  kKwChat,
  kKwIgnoreBsy,
  kKwFlagDir,
  kKwTouchEchomail,
  kKwUseRegExp,
  kKwCompressFile,
  kKwLogInclude,
  kKwLogExclude,
  kKwRxIgnoreCase,
  kKwTimestampPath,
  kKwDupeBasePath,
  kKwDupesMaxOpen,
  kKwDupesMaxMsg,
  kKeywordCount
};

// Index of a keyword (compared without regard to case), or -1.
int find_keyword(const std::string& word);
// The keyword as the table spells it; "" for an index out of range.
const char* keyword_name(int index);

// Carries out one keyword with its argument (already trimmed). location is the
// prefix of every message: "file -- line #n," or the call prefix of DefKeyWord.
// Returns false, changing nothing, when the index has no handler (DATA, #END#,
// TIMEZONE, out of range): the caller reports the unknown keyword. Every error of
// a handler is fatal (FatalError) after its message has been printed and logged.
bool apply_keyword(int index, const std::string& argument, const std::string& location);

// The work of DefKeyWord: applies keyword (any case) with its value as a
// configuration line would, prefix naming the place. Fatal "%s unknown keyword:
// `%s'\n" (prefix, keyword) when no keyword has that name or it is not one a
// script may set.
void define_keyword(const std::string& keyword, const std::string& value,
                    const std::string& prefix);

}  // namespace vorla
