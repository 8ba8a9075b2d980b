// Packing a JAM base: the live messages, renumbered from 1, in three new files
// that replace the old ones.
//
// A pack must never leave a torn base, whenever it is killed. It builds the three
// new files completely under temporary names ("<base>.jdt.<pid>.pk" and so on),
// syncs them, then writes the marker "<base>.jpk" (holding the pid) and renames the
// files over the old ones: .jdt, .jdx, then .jhr last, so that the locked header
// file stays the one the name leads to until the very end and other writers keep
// failing their lock. The marker goes when all three are in place. recover_pack
// completes the renames when it finds the marker (the new files were complete), or
// removes the temporary files when there is none (the old base was never touched).
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "bases/jam/jam_base.h"
#include "config/areas.h"
#include "config/settings.h"
#include "package/log.h"
#include "platform/process.h"
#include "util/text.h"

namespace vorla::jam {

namespace {

const char* const kExtensions[] = {"jdt", "jdx", "jhr"};  // the order of the renames

std::string temp_name(const std::string& base, const char* ext, const std::string& pid) {
  return base + "." + ext + "." + pid + ".pk";
}

// Temporary files of packs of base, of any process.
std::vector<std::string> pack_leftovers(const std::string& base) {
  std::vector<std::string> found;
  std::string dir = platform::dir_part(base);
  for (const platform::DirEntry& e : platform::find(dir, platform::file_part(base) + ".j??.*.pk"))
    found.push_back(dir + e.name);
  return found;
}

struct Kept {
  IndexRecord record;
  MessageHeader header;
  std::uint64_t sub_offset = 0;
};

class Progress {
 public:
  Progress(const std::string& tag, std::uint64_t records) {
    chat_ = settings().chat;
    show_ = chat_ && platform::stdout_is_terminal();
    if (!chat_) return;
    std::string line = strfmt("\npacking JAM base (%s) ", to_upper(tag).c_str());
    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
    if (line.size() < 70) step_ = std::max<std::uint64_t>(1, records / (70 - line.size()));
    dot_ = platform::locale_is_utf8() ? "\xC2\xB7" : "\xFA";
  }
  void tick() {
    if (show_ && ++count_ >= step_) {
      std::fputs(dot_, stdout);
      std::fflush(stdout);
      count_ = 0;
    }
  }
  bool chat() const { return chat_; }

 private:
  bool chat_ = false, show_ = false;
  std::uint64_t step_ = 1, count_ = 0;
  const char* dot_ = "";
};

bool read_whole(platform::File& file, std::string& out, const char* low_memo_line) {
  std::int64_t size = file.size();
  if (size < 0) {
    jam_error() = kErrRead;
    return false;
  }
  try {
    out.resize(static_cast<std::size_t>(size));
  } catch (const std::exception&) {
    debug_log(0, low_memo_line);
    jam_error() = kErrPack;
    return false;
  }
  if (!file.read_at(0, out.data(), out.size())) {
    jam_error() = kErrRead;
    return false;
  }
  return true;
}

// Writes data as a new file name with the owner and mode of like, synced.
bool write_temp(const std::string& name, const std::string& data, const platform::File& like) {
  platform::File t;
  if (!t.open(name, platform::File::kCreateExclusive)) return false;
  bool ok = platform::copy_owner_and_mode(like, t) && t.write_at(0, data.data(), data.size()) &&
            t.sync();
  t.close();
  if (!ok) platform::remove_file(name);
  return ok;
}

bool pack_locked(const std::string& tag, JamFiles& files, const BaseHeader& old_base) {
  const std::string& base = files.base;
  std::string jhr, jdx, jdt;
  if (!read_whole(files.jdt, jdt, "jam_pack error: low memo allocating txt_buf\n") ||
      !read_whole(files.jhr, jhr, "jam_pack error: low memo allocating hdr_buf\n") ||
      !read_whole(files.jdx, jdx, "jam_pack error: low memo allocating idx\n"))
    return false;
  const std::uint64_t records = jdx.size() / kIndexRecordSize;
  const std::uint32_t first = old_base.base();
  Progress progress(tag, records);

  // Which messages stay, and the number each gets.
  std::vector<Kept> kept;
  std::vector<std::uint32_t> renumbered(records, 0);
  const auto* ip = reinterpret_cast<const std::uint8_t*>(jdx.data());
  const auto* hp = reinterpret_cast<const std::uint8_t*>(jhr.data());
  for (std::uint64_t i = 0; i < records; ++i) {
    progress.tick();
    IndexRecord r = decode_index_record(ip + i * kIndexRecordSize);
    if (r.empty()) continue;
    const std::uint64_t off = r.header_offset;
    if (off < kBaseHeaderSize || off + kMessageHeaderSize > jhr.size()) {
      jam_error() = kErrRead;
      debug_logf(0, "jam_pack: index record %llu points outside the header file\n",
                 static_cast<unsigned long long>(i));
      return false;
    }
    MessageHeader h = decode_message_header(hp + off);
    if (!h.signature_ok() || h.revision != kRevision) {
      jam_error() = h.signature_ok() ? kErrRevision : kErrSignature;
      debug_logf(0, "jam_pack: bad message header at %llu\n", static_cast<unsigned long long>(off));
      return false;
    }
    if (h.attribute & attr::kDeleted) continue;
    if (off + kMessageHeaderSize + h.subfield_len > jhr.size() ||
        static_cast<std::uint64_t>(h.text_offset) + h.text_len > jdt.size()) {
      jam_error() = kErrRead;
      debug_logf(0, "jam_pack: message at %llu runs past the end of its file\n",
                 static_cast<unsigned long long>(off));
      return false;
    }
    kept.push_back({r, h, off + kMessageHeaderSize});
    renumbered[i] = static_cast<std::uint32_t>(kept.size());
  }
  auto link = [&](std::uint32_t old_number) -> std::uint32_t {
    if (old_number < first || old_number - first >= records) return 0;
    return renumbered[old_number - first];
  };

  // The new files.
  std::string new_jhr(kBaseHeaderSize, '\0'), new_jdx, new_jdt;
  for (std::size_t k = 0; k < kept.size(); ++k) {
    MessageHeader h = kept[k].header;
    h.message_number = static_cast<std::uint32_t>(k + 1);
    h.reply_to = link(h.reply_to);
    h.reply_1st = link(h.reply_1st);
    h.reply_next = link(h.reply_next);
    h.text_offset = static_cast<std::uint32_t>(new_jdt.size());
    new_jdt.append(jdt, kept[k].header.text_offset, h.text_len);
    IndexRecordBytes ib =
        encode_index_record({kept[k].record.to_crc, static_cast<std::uint32_t>(new_jhr.size())});
    new_jdx.append(reinterpret_cast<const char*>(ib.data()), ib.size());
    MessageHeaderBytes hb = encode_message_header(h);
    new_jhr.append(reinterpret_cast<const char*>(hb.data()), hb.size());
    new_jhr.append(jhr, kept[k].sub_offset, h.subfield_len);
  }
  BaseHeader nb = old_base;
  nb.active_msgs = static_cast<std::uint32_t>(kept.size());
  nb.mod_counter += 1;  // readers cache on it: raised, never set back
  nb.base_msg_num = 1;
  BaseHeaderBytes bb = encode_base_header(nb);
  new_jhr.replace(0, bb.size(), reinterpret_cast<const char*>(bb.data()), bb.size());

  const std::string pid = std::to_string(platform::process_id());
  const std::string* data[] = {&new_jdt, &new_jdx, &new_jhr};
  const platform::File* like[] = {&files.jdt, &files.jdx, &files.jhr};
  auto discard = [&] {
    for (const char* ext : kExtensions) platform::remove_file(temp_name(base, ext, pid));
    platform::remove_file(temp_name(base, "jpk", pid));
  };
  for (int i = 0; i < 3; ++i) {
    if (!write_temp(temp_name(base, kExtensions[i], pid), *data[i], *like[i])) {
      jam_error() = kErrWrite;
      debug_logf(0, "jam_pack: error writing %s: %s\n", temp_name(base, kExtensions[i], pid).c_str(),
                 platform::last_error_text().c_str());
      discard();
      return false;
    }
  }
  // From here on the new base is complete: the marker makes a crash finish it.
  const std::string marker = pack_marker_name(base);
  if (!write_temp(temp_name(base, "jpk", pid), pid + "\n", files.jhr) ||
      !platform::rename_over(temp_name(base, "jpk", pid), marker)) {
    jam_error() = kErrWrite;
    debug_logf(0, "jam_pack: error writing %s\n", marker.c_str());
    discard();
    return false;
  }
  for (const char* ext : kExtensions) {
    if (!platform::rename_over(temp_name(base, ext, pid), base + "." + ext)) {
      // The marker stays: the next selection completes the pack.
      jam_error() = kErrWrite;
      debug_logf(0, "jam_pack: error renaming %s\n", temp_name(base, ext, pid).c_str());
      return false;
    }
  }
  platform::remove_file(marker);

  if (progress.chat()) {
    std::string line = strfmt("JAM area: %s.  Original size= %d. Packed size= %d.\n",
                              tag.c_str(), static_cast<int>(jdt.size()),
                              static_cast<int>(new_jdt.size()));
    std::fputs(" done.\n", stdout);
    std::fputs(line.c_str(), stdout);
    std::fputs("\n", stdout);
    std::fflush(stdout);
    debug_log(1, line);
  }
  return true;
}

}  // namespace

void recover_pack(const std::string& base, bool discard_leftovers) {
  const std::string marker = pack_marker_name(base);
  const bool has_marker = platform::exists_exactly(marker);
  std::vector<std::string> leftovers;
  if (discard_leftovers || has_marker) leftovers = pack_leftovers(base);
  if (!has_marker && leftovers.empty()) return;
  platform::File jhr;
  if (!jhr.open(base + ".jhr", platform::File::kReadWrite)) return;
  // A live pack or writer holds the lock: its files are not ours to touch.
  if (!jhr.lock(0, 1)) return;
  if (!platform::names_open_file(base + ".jhr", jhr)) return;
  if (has_marker) {
    std::string pid;
    platform::read_file(marker, pid);
    while (!pid.empty() && (pid.back() == '\n' || pid.back() == '\r')) pid.pop_back();
    for (const char* ext : kExtensions) {
      std::string temp = temp_name(base, ext, pid);
      if (!pid.empty() && platform::exists(temp) && !platform::rename_over(temp, base + "." + ext)) {
        debug_logf(0, "JAM base `%s': cannot finish an interrupted pack: %s\n", base.c_str(),
                   platform::last_error_text().c_str());
        return;  // marker kept: tried again next time
      }
    }
    platform::remove_file(marker);
    debug_logf(0, "JAM base `%s': an interrupted pack was finished\n", base.c_str());
    leftovers = pack_leftovers(base);
  }
  for (const std::string& name : leftovers) {
    platform::remove_file(name);
    debug_logf(3, "JAM base `%s': removed `%s' of an interrupted pack\n", base.c_str(),
               name.c_str());
  }
}

bool jam_pack(const std::string& tag) {
  jam_error() = kErrNone;
  std::string path;
  if (!get_area_path(tag, path)) return false;
  recover_pack(path);
  JamFiles files;
  open_jam(path, files);
  LockResult locked = lock_base(files);
  if (locked == LockResult::kReplaced) {
    // Packed by another program between our open and our lock: pack what is there now.
    open_jam(path, files);
    locked = lock_base(files);
  }
  if (locked != LockResult::kLocked) {
    jam_error() = kErrLock;
    return false;
  }
  // Read under the lock, so that no add can slip in between.
  BaseHeader bh;
  if (!read_base_header(files, bh)) {
    unlock_base(files);
    return false;
  }
  bool ok;
  if (files.jdx.size() == 0 && files.jhr.size() == static_cast<std::int64_t>(kBaseHeaderSize)) {
    debug_log(3, "jam_pack: nothing to do\n");
    ok = true;
  } else {
    ok = pack_locked(tag, files, bh);
  }
  unlock_base(files);
  files.close();
  return ok && jam_error() == kErrNone;
}

}  // namespace vorla::jam
