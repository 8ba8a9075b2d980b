// Line parsers of the file types: FILEAGE and FILES.
//
// Both lines may start with a directory word: "#" alone names the flag directory
// (FLAGDIR), "#" followed by a path names that directory, which must exist. The
// file words that follow are stored with the directory in front.
#include "config/block_parsers.h"
#include "config/paths.h"
#include "config/settings.h"
#include "package/fatal.h"
#include "package/log.h"
#include "platform/fs.h"
#include "util/text.h"

namespace vorla {

namespace {

// The messages differ between the two types only in their line ends.
struct FileMessages {
  const char* no_path;
  const char* no_file;
};
constexpr FileMessages kFileAgeMessages = {"%s path doesn't exist : `%s'",
                                           "%s no filename defined"};
constexpr FileMessages kFilesMessages = {"%s path doesn't exist : `%s'\n",
                                         "%s no filename defined\n"};

// Takes the directory word off the front of rest when there is one. Returns whether
// the line named a directory; dir is then the flag directory or the checked path.
bool take_directory(const LineInput& in, std::string& rest, std::string& dir,
                    const FileMessages& messages) {
  if (rest.empty() || rest.front() != '#') return false;
  std::string word;
  cut_word(rest, word);
  if (word == "#") {
    dir = settings().flag_dir;
    return true;
  }
  std::string path = word.substr(1);
  std::string checked = path;
  if (!check_dir(checked))
    fatal(strfmt(messages.no_path, in.location.c_str(), path.c_str()));
  dir = checked;
  return true;
}

// Does some file match the path (wildcards allowed)?
bool any_file_matches(const std::string& path) {
  std::string native = platform::native_path(path);
  return !platform::find(platform::dir_part(native), platform::file_part(native)).empty();
}

}  // namespace

ParsedLine parse_fileage_line(const LineInput& in) {
  std::string rest = in.line, word;
  cut_word(rest, word);
  FileAgeItem item;
  if (!read_age_word(word, item.age))
    fatal(strfmt("%s syntax in age : `%s' -- should be days:mins", in.location.c_str(),
                 word.c_str()));
  std::string dir;
  take_directory(in, rest, dir, kFileAgeMessages);
  if (rest.empty()) fatal(strfmt(kFileAgeMessages.no_file, in.location.c_str()));
  in.register_tag();
  while (cut_word(rest, word)) item.files.push_back(cut(dir + word, kFilePathWidth));
  return item;
}

ParsedLine parse_files_line(const LineInput& in) {
  std::string rest = in.line, word;
  std::string dir;
  bool have_dir = take_directory(in, rest, dir, kFilesMessages);
  if (rest.empty()) fatal(strfmt(kFilesMessages.no_file, in.location.c_str()));
  FilesItem item;
  while (cut_word(rest, word)) {
    bool negated = !word.empty() && word.front() == '!';
    std::string bare = negated ? word.substr(1) : word;
    FileEntry entry;
    if (!have_dir)
      entry.path = cut(word, kFilePathWidth);
    else
      entry.path = cut((negated ? "!" : "") + dir + bare, kFilePathWidth);
    entry.regex = compile_item_regex(bare, in.location, "%s regular expression syntax : `%s' (%s)\n");
    if (entry.regex) entry.directory = cut(dir, kFilePathWidth);
    if (!negated && !entry.regex && !any_file_matches(entry.path))
      debug_logf(4, "warning! DATA FILES: file `%s' doesn't exist\n", entry.path.c_str());
    item.entries.push_back(std::move(entry));
  }
  return item;
}

}  // namespace vorla
