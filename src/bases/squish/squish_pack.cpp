// Packing a squish base: the messages of the index, in index order, copied into a
// new data file without free space, with a new index beside it.
//
// Both new files are written under temporary names and synced before either is
// renamed; the new data file is locked before it takes the base's name, so no
// other writer can use it before its index is in place too. The data file is
// renamed first: a leftover temporary data file means the base is the old one
// (the temporaries are removed), a leftover temporary index alone means the new
// data file is in place and its index is complete (it is renamed to finish).
#include <cstdio>
#include <unordered_set>

#include "bases/squish/squish_error.h"
#include "bases/squish/squish_store.h"
#include "package/log.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "util/text.h"

namespace vorla::squish {

namespace {

// Creates a temporary of the pack, replacing one left by an earlier pack (the
// lock of the base is held, so no other pack can be writing it).
bool create_temporary(const std::string& name, const platform::File& like, platform::File& file) {
  if (!file.open(name, platform::File::kCreateExclusive)) {
    platform::remove_file(name);
    if (!file.open(name, platform::File::kCreateExclusive)) return false;
  }
  return platform::copy_owner_and_mode(like, file);
}

}  // namespace

bool SquishStore::pack(const std::string& tag, bool chat) {
  set_squish_error(kSqOk);
  if (!begin_change()) return false;
  bool ok = false;
  platform::File new_data, new_index;
  do {
    BaseHeader old;
    if (!read_base(old)) break;
    std::int64_t old_size = data_.size();
    std::vector<IndexRecord> records;
    if (!read_index(old.num_msg, records)) break;
    if (records.size() != old.num_msg) {
      set_squish_error(kSqiRead);
      break;
    }

    const bool progress = chat && platform::stdout_is_terminal();
    std::size_t step = 1;
    if (chat) {
      std::string line = strfmt("\npacking squish base (%s) ", to_upper(tag).c_str());
      std::fputs(line.c_str(), stdout);
      std::fflush(stdout);
      if (line.size() < 70) step = std::max<std::size_t>(1, records.size() / (70 - line.size()));
    }
    const char* dot = platform::locale_is_utf8() ? "\xC2\xB7" : "\xFA";

    BaseHeader packed = old;
    packed.num_msg = packed.high_msg = 0;
    packed.first_frame = packed.last_frame = packed.first_free = packed.last_free = 0;
    packed.end_frame = kBaseHeaderSize;
    std::string frames;
    std::vector<IndexRecord> kept;
    std::unordered_set<std::uint32_t> seen;
    bool failed = false;
    std::size_t handled = 0;
    for (std::size_t i = 0; i < records.size() && !failed; ++i) {
      if (progress && ++handled >= step) {
        std::fputs(dot, stdout);
        std::fflush(stdout);
        handled = 0;
      }
      IndexRecord r = records[i];
      // Two records naming one frame: the message is copied once.
      if (!seen.insert(r.offset).second) {
        debug_logf(2, "sqpack: frame %08X indexed twice, copied once\n", r.offset);
        continue;
      }
      FrameHeader frame;
      if (!read_frame(r.offset, kFrameMessage, frame)) {
        failed = true;
        break;
      }
      std::string body(frame.msg_length, '\0');
      if (!data_.read_at(std::uint64_t{r.offset} + kFrameHeaderSize, body.data(), body.size())) {
        set_squish_error(kSqReadCtrl);
        failed = true;
        break;
      }
      std::uint64_t at = kBaseHeaderSize + frames.size();
      if (at + kFrameHeaderSize + body.size() > 0xFFFFFFFFu) {
        set_squish_error(kSqiWrite);
        failed = true;
        break;
      }
      FrameHeader copy = frame;
      copy.prev = packed.last_frame;
      copy.next = 0;
      copy.frame_length = frame.msg_length;
      copy.type = kFrameMessage;
      if (packed.last_frame != 0) {
        // The previous frame's next link: this one.
        std::size_t prev_at = packed.last_frame - kBaseHeaderSize;
        FrameHeader prev = decode_frame_header(reinterpret_cast<const std::uint8_t*>(frames.data() + prev_at));
        prev.next = static_cast<std::uint32_t>(at);
        FrameHeaderBytes pb = encode_frame_header(prev);
        frames.replace(prev_at, pb.size(), reinterpret_cast<const char*>(pb.data()), pb.size());
      }
      FrameHeaderBytes fb = encode_frame_header(copy);
      frames.append(reinterpret_cast<const char*>(fb.data()), fb.size());
      frames.append(body);
      packed.last_frame = static_cast<std::uint32_t>(at);
      if (packed.first_frame == 0) packed.first_frame = packed.last_frame;
      r.offset = packed.last_frame;
      kept.push_back(r);
    }
    if (failed) break;
    packed.num_msg = packed.high_msg = static_cast<std::uint32_t>(kept.size());
    packed.end_frame = static_cast<std::uint32_t>(kBaseHeaderSize + frames.size());

    std::string index_bytes;
    for (const IndexRecord& r : kept) {
      IndexRecordBytes b = encode_index_record(r);
      index_bytes.append(reinterpret_cast<const char*>(b.data()), b.size());
    }
    BaseHeaderBytes hb = encode_base_header(packed);
    if (!create_temporary(pack_data_name(stem_), data_, new_data) ||
        !new_data.write_at(0, hb.data(), hb.size()) ||
        (!frames.empty() && !new_data.write_at(kBaseHeaderSize, frames.data(), frames.size())) ||
        !new_data.sync()) {
      debug_logf(0, "sqpack: error writing `%s': %s\n", pack_data_name(stem_).c_str(),
                 platform::last_error_text().c_str());
      set_squish_error(kSqdRead);
      new_data.close();
      platform::remove_file(pack_data_name(stem_));
      break;
    }
    if (!create_temporary(pack_index_name(stem_), index_, new_index) ||
        (!index_bytes.empty() && !new_index.write_at(0, index_bytes.data(), index_bytes.size())) ||
        !new_index.sync()) {
      debug_logf(0, "sqpack: error writing `%s': %s\n", pack_index_name(stem_).c_str(),
                 platform::last_error_text().c_str());
      set_squish_error(kSqiWrite);
      new_data.close();
      new_index.close();
      platform::remove_file(pack_data_name(stem_));
      platform::remove_file(pack_index_name(stem_));
      break;
    }
    // Locked before it bears the base's name: writers wait for the index too.
    if (!new_data.lock(0, 1) || !platform::rename_over(pack_data_name(stem_), data_.path())) {
      debug_logf(0, "sqpack: error renaming `%s': %s\n", pack_data_name(stem_).c_str(),
                 platform::last_error_text().c_str());
      set_squish_error(kSqdWrite);
      new_data.close();
      platform::remove_file(pack_data_name(stem_));
      platform::remove_file(pack_index_name(stem_));
      break;
    }
    if (!platform::rename_over(pack_index_name(stem_), index_.path())) {
      // The new data file is in place and the complete index waits beside it: the
      // next writer or reader that gets the lock renames it.
      debug_logf(0, "sqpack: error renaming `%s': %s\n", pack_index_name(stem_).c_str(),
                 platform::last_error_text().c_str());
      set_squish_error(kSqiWrite);
      break;
    }
    if (chat) {
      std::fputs(" done.\n", stdout);
      std::fflush(stdout);
      std::string line = strfmt("Squish area: %s.  Original size= %lld. Packed size= %llu.\n",
                                tag.c_str(), static_cast<long long>(old_size),
                                static_cast<unsigned long long>(packed.end_frame));
      std::fprintf(stderr, "%s\n", line.c_str());
      std::fflush(stderr);
      debug_log(1, line);
    }
    ok = true;
  } while (false);
  end_change(ok);
  // The old files are gone from the directory; the lock of the new data file goes
  // with it once the marker says the change is done.
  new_data.close();
  new_index.close();
  return ok;
}

}  // namespace vorla::squish
