// The *.MSG back end behind the message-base interface: the cursor state of an
// area and its row of the base table.
#include <memory>

#include "bases/fido_base.h"
#include "bases/timestamps.h"
#include "config/areas.h"
#include "package/log.h"

namespace vorla {

namespace {

long add_to_fido_area(const std::string& tag, const ActiveMessage& message,
                      const TextLines& text) {
  FidoHeader header;  // all fields the message does not carry are zero
  message_to_header(message, header);
  return create_fido_msg(tag, header, text);
}

class FidoBase final : public MessageBase {
 public:
  BaseStatus select(const AreaContext& context, std::size_t& count) override {
    dir_ = context.path;
    tag_ = context.tag;
    current_ = 0;
    count = select_fido_area(state_, dir_, context.timestamp);
    return BaseStatus::Ok();
  }

  BaseStatus read_next(const std::string& prefix, HeldMessage& held,
                       ReadResult& result) override {
    current_ = 0;
    while (state_.next < state_.files.size()) {
      const FidoFileEntry& entry = state_.files[state_.next++];
      std::string& path = path_;  // kept: its storage serves every message
      path.assign(dir_).append(entry.name);
      debug_logf(4, "read_msg (fido): about to read fido msg file: `%s'\n", path.c_str());
      // Read into the header kept for the write back and into the lines of the
      // text before: their storage is used again.
      FidoHeader& header = state_.stored_header;
      TextLines text = std::move(held.spare_lines);
      if (!read_fido_msg(path, header, text, &state_.read_identity)) {
        held.spare_lines = std::move(text);
        debug_logf(0, "%s error reading fido msg file : `%s'\n", prefix.c_str(), path.c_str());
        continue;
      }
      current_ = static_cast<long>(state_.next);
      debug_logf(4, "read_msg (fido): fido msg %ld read ok\n", current_);
      header_to_message(header, held.message);
      held.text_lines = std::move(text);
      result.number = current_;
      result.stamp = local_timestamp(static_cast<std::time_t>(state_.read_identity.mtime_sec));
      return BaseStatus::Ok();
    }
    debug_logf(3, "%s end of fido area found\n", prefix.c_str());
    return BaseStatus::End();
  }

  void rewind() override {
    state_.next = 0;
    current_ = 0;
  }

  BaseStatus add(const ActiveMessage& message, const TextLines& text, long& number) override {
    number = add_to_fido_area(tag_, message, text);
    return number != 0 ? BaseStatus::Ok() : BaseStatus::Make(BaseCode::kIoError, dir_);
  }

  BaseStatus update(const ActiveMessage& message, const TextLines& text) override {
    if (!update_fido_msg(state_, dir_, current_, message, text))
      return BaseStatus::Make(BaseCode::kIoError, message_file());
    return BaseStatus::Ok();
  }

  BaseStatus kill() override {
    return kill_fido_msg(state_, dir_, current_) ? BaseStatus::Ok()
                                                 : BaseStatus::Make(BaseCode::kIoError);
  }

  void close(bool) override { state_ = FidoState(); }

  std::string message_file() const override {
    if (current_ <= 0 || static_cast<std::size_t>(current_) > state_.files.size()) return "";
    return dir_ + state_.files[static_cast<std::size_t>(current_) - 1].name;
  }

 private:
  FidoState state_;
  std::string dir_;
  std::string tag_;
  std::string path_;
  long current_ = 0;  // number of the message read last; 0 when none is held
};

}  // namespace

BaseKind fido_base_kind() {
  BaseKind row;
  row.kind = kFidoArea;
  row.name = "fido";
  row.open = [] { return std::unique_ptr<MessageBase>(std::make_unique<FidoBase>()); };
  row.add_to_area = &add_to_fido_area;
  row.pack = &renumber_fido_area;
  row.remove_added = [](const std::string& tag, long number) {
    return remove_fido_msg(tag, static_cast<int>(number));
  };
  row.add_failure_line = "add_msg error: failed to add mail to fido area\n";
  row.numbered = true;
  return row;
}

}  // namespace vorla
