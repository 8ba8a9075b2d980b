/*
 * Appends the text of a message to a plain file picked by the area's path pattern, and presents
 * such an area as a base that can be selected and added to but yields no messages. The selected
 * base's add and the table row's direct add function both end in add_text_msg. That looks the area
 * up by tag, filters the text into one buffer and then tries the candidate names until one opens.
 */
#include "bases/text_area.h"

#include <memory>

#include "bases/fido_base.h"
#include "config/areas.h"
#include "message/lines.h"
#include "package/log.h"
#include "platform/fs.h"
#include "util/text.h"

namespace vorla {

namespace {

// For net 2, node 5020, point 1234 the names are "2_5020.1234" and "25020.123": the second loses
// the underscore as well as the extra digit.
std::vector<std::string> address_names(const std::string& dir, const FidoAddress& a) {
  std::string point = std::to_string(a.point);
  return {
      dir + strfmt("%u_%u.%s", unsigned{a.net}, unsigned{a.node}, point.c_str()),
      dir + strfmt("%u%u.%s", unsigned{a.net}, unsigned{a.node}, cut(point, 3).c_str()),
  };
}

}  // namespace

std::vector<std::string> text_area_file_names(const std::string& tag, const std::string& path,
                                              const ActiveMessage& message) {
  std::string dir = platform::dir_part(path);
  std::string name = platform::file_part(path);
  // The last dot splits the name, so "#.txt" gives base "#" and extension "txt"; without a dot the
  // extension stays empty.
  std::size_t dot = name.rfind('.');
  std::string base = dot == std::string::npos ? name : name.substr(0, dot);
  std::string extension = dot == std::string::npos ? std::string() : name.substr(dot + 1);
  if (base == "#")
    return {dir + strfmt("%d.%s", get_highwater(tag, dir, extension), extension.c_str())};
  if (base == ">") return address_names(dir, message.to_address);
  if (base == "<") return address_names(dir, message.from_address);
  return {path};
}

int add_text_msg(const std::string& tag, const ActiveMessage& message, const TextLines& text) {
  const TextAreaDef* def = find_text_area(tag);
  if (!def) {
    debug_logf(0, "add_msg: error opening textarea file : `%s'\n", tag.c_str());
    return 0;
  }
  std::string data;
  for (const std::string& line : text) {
    // Applies to the whole text, not just its start or end.
    if ((!line.empty() && line[0] == kSoh) || line.rfind("SEEN-BY", 0) == 0) continue;
    data += line;
    // Added after whatever line end the line already has, so a line ending in CR is written with
    // CR LF.
    data += '\n';
  }
  platform::File file;
  std::string name;
  for (const std::string& candidate : text_area_file_names(tag, def->path, message)) {
    // Kept outside the loop so that the messages below name the file opened or, when none opens,
    // the last one tried.
    name = candidate;
    if (file.open(name, platform::File::kAppend)) break;
  }
  if (!file.is_open()) {
    debug_logf(0, "add_msg: error opening textarea file : `%s'\n", name.c_str());
    return 0;
  }
  // A text with nothing left after filtering skips the write and still counts as success.
  if (!data.empty() && !file.append(data.data(), data.size())) {
    debug_logf(0, "add_msg: error writing textarea file : `%s'\n", name.c_str());
    return 0;
  }
  file.close();
  debug_logf(1, "   written to file: `%s'  in Area : %s\n", name.c_str(), tag.c_str());
  return 1;
}

namespace {

// A text area as the current area: nothing to read, nothing to write back.
class TextBase final : public MessageBase {
 public:
  BaseStatus select(const AreaContext& context, std::size_t& count) override {
    // Needed by add, which finds its area by this tag alone.
    tag_ = context.tag;
    count = 0;
    return BaseStatus::Ok();
  }
  BaseStatus read_next(const std::string&, HeldMessage&, ReadResult&) override {
    return BaseStatus::End();
  }
  void rewind() override {}
  BaseStatus add(const ActiveMessage& message, const TextLines& text, long& number) override {
    // Success gives 1 for every message, not a position in the area; 0 becomes an I/O error
    // carrying the tag.
    number = add_text_msg(tag_, message, text);
    return number != 0 ? BaseStatus::Ok() : BaseStatus::Make(BaseCode::kIoError, tag_);
  }
  BaseStatus update(const ActiveMessage&, const TextLines&) override {
    return BaseStatus::Make(BaseCode::kNotSupported);
  }
  BaseStatus kill() override { return BaseStatus::Make(BaseCode::kNotSupported); }
  void close(bool) override {}

 private:
  std::string tag_;
};

long add_to_text_area(const std::string& tag, const ActiveMessage& message,
                      const TextLines& text) {
  return add_text_msg(tag, message, text);
}

}  // namespace

BaseKind text_base_kind() {
  BaseKind row;
  row.kind = kTextArea;
  row.name = "text";
  row.open = [] { return std::unique_ptr<MessageBase>(std::make_unique<TextBase>()); };
  row.add_to_area = &add_to_text_area;
  return row;
}

}  // namespace vorla
