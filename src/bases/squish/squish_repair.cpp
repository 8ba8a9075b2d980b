// The repair after a change that was cut short (a crash, a kill -9, a failed
// write): the index, up to the header's count, is the truth; the message chain,
// the free chain and the header are rebuilt from it.
//
// Every change keeps these true at every instant: a frame is complete before an
// index record names it, an add writes its record before the header counts it, a
// delete moves the later records up before the header stops counting the last
// one. So the first "count" records name exactly the messages, a delete cut short
// leaving one record twice. Frames of a base tile the data file from 256 to the
// end of data; every tile no record names is free space. A base whose frames do
// not tile (another program's, or damaged) keeps those of its free frames that
// still read as free; the rest is lost space, never a message.
#include <algorithm>
#include <unordered_set>

#include "bases/squish/squish_error.h"
#include "bases/squish/squish_store.h"
#include "package/log.h"
#include "util/endian.h"

namespace vorla::squish {

namespace {

struct Tile {
  std::uint32_t offset;
  FrameHeader frame;
};

}  // namespace

bool SquishStore::repair() {
  debug_logf(1, "squish base `%s': repairing after a change that did not finish\n",
             base_.c_str());
  int saved_error = squish_error();
  BaseHeader base;
  if (!read_base(base)) return false;
  std::int64_t file_size = data_.size();
  if (file_size < static_cast<std::int64_t>(kBaseHeaderSize)) return false;
  const auto size = static_cast<std::uint64_t>(file_size);

  std::vector<IndexRecord> records;
  if (!read_index(base.num_msg, records)) return false;

  // The messages: records naming a readable message frame, each frame once.
  std::vector<Tile> kept;
  std::vector<IndexRecord> kept_records;
  std::unordered_set<std::uint32_t> named;
  std::uint64_t end = base.end_frame >= kBaseHeaderSize && base.end_frame <= size
                          ? base.end_frame
                          : size;
  std::uint32_t next_umsgid = base.next_umsgid;
  for (const IndexRecord& r : records) {
    FrameHeader frame;
    if (r.offset == 0 || r.umsgid == 0xFFFFFFFFu || named.count(r.offset) ||
        !read_frame(r.offset, kFrameAnyMessage, frame)) {
      debug_logf(1, "squish base `%s': index record of frame %08X dropped\n", base_.c_str(),
                 r.offset);
      continue;
    }
    named.insert(r.offset);
    kept.push_back({r.offset, frame});
    // The hash follows the to name (a write back may have stopped before it).
    IndexRecord fixed = r;
    std::uint8_t to[kNameWidth];
    if (data_.read_at(std::uint64_t{r.offset} + kFrameHeaderSize + 40, to, sizeof to)) {
      std::string name = DecodeText(to, kNameWidth);
      if (name.size() == kNameWidth) name.pop_back();
      fixed.hash = (r.hash & 0x80000000u) | squish_hash(name);
    }
    kept_records.push_back(fixed);
    end = std::max<std::uint64_t>(end, std::uint64_t{r.offset} + kFrameHeaderSize + frame.frame_length);
    if (r.umsgid >= next_umsgid && r.umsgid < 0xFFFFFFFFu) next_umsgid = r.umsgid + 1;
  }

  // The free frames: the tiles nobody names, or the old free chain where the
  // frames do not tile.
  std::vector<Tile> free_tiles;
  bool tiled = true;
  std::vector<Tile> tiles;
  for (std::uint64_t at = kBaseHeaderSize; at < end;) {
    std::uint8_t b[kFrameHeaderSize];
    if (at + kFrameHeaderSize > size || !data_.read_at(at, b, sizeof b)) {
      tiled = false;
      break;
    }
    FrameHeader frame = decode_frame_header(b);
    std::uint64_t next = at + kFrameHeaderSize + frame.frame_length;
    if (frame.id != kFrameId || next > size) {
      tiled = false;
      break;
    }
    tiles.push_back({static_cast<std::uint32_t>(at), frame});
    at = next;
    if (at > end) end = at;
  }
  if (tiled) {
    std::size_t starts = 0;
    for (const Tile& t : tiles) {
      if (named.count(t.offset))
        ++starts;
      else
        free_tiles.push_back(t);
    }
    tiled = starts == named.size();
  }
  if (!tiled) {
    free_tiles.clear();
    std::unordered_set<std::uint32_t> seen;
    std::uint32_t offset = base.first_free;
    FrameHeader frame;
    while (offset != 0 && !named.count(offset) && seen.insert(offset).second &&
           read_frame(offset, kFrameFree, frame)) {
      free_tiles.push_back({offset, frame});
      offset = frame.next;
    }
  }

  // Links, in index order and in file order.
  for (std::size_t i = 0; i < kept.size(); ++i) {
    FrameHeader frame = kept[i].frame;
    frame.prev = i > 0 ? kept[i - 1].offset : 0;
    frame.next = i + 1 < kept.size() ? kept[i + 1].offset : 0;
    if (frame.prev != kept[i].frame.prev || frame.next != kept[i].frame.next)
      if (!write_frame(kept[i].offset, frame)) return false;
  }
  for (std::size_t i = 0; i < free_tiles.size(); ++i) {
    FrameHeader frame = free_tiles[i].frame;
    frame.type = kFrameFree;
    frame.prev = i > 0 ? free_tiles[i - 1].offset : 0;
    frame.next = i + 1 < free_tiles.size() ? free_tiles[i + 1].offset : 0;
    if (frame.prev != free_tiles[i].frame.prev || frame.next != free_tiles[i].frame.next ||
        free_tiles[i].frame.type != kFrameFree)
      if (!write_frame(free_tiles[i].offset, frame)) return false;
  }

  std::vector<std::uint8_t> bytes;
  bytes.reserve(kept_records.size() * kIndexRecordSize);
  for (const IndexRecord& r : kept_records) {
    IndexRecordBytes b = encode_index_record(r);
    bytes.insert(bytes.end(), b.begin(), b.end());
  }
  wrote_ = true;
  if (!bytes.empty() && !index_.write_at(0, bytes.data(), bytes.size())) {
    set_squish_error(kSqiWrite);
    return false;
  }
  if (index_.size() > static_cast<std::int64_t>(bytes.size()) && !index_.truncate(bytes.size())) {
    set_squish_error(kSqiWrite);
    return false;
  }

  base.num_msg = base.high_msg = static_cast<std::uint32_t>(kept.size());
  base.first_frame = kept.empty() ? 0 : kept.front().offset;
  base.last_frame = kept.empty() ? 0 : kept.back().offset;
  base.first_free = free_tiles.empty() ? 0 : free_tiles.front().offset;
  base.last_free = free_tiles.empty() ? 0 : free_tiles.back().offset;
  base.end_frame = static_cast<std::uint32_t>(end);
  base.next_umsgid = next_umsgid;
  if (!write_base(base)) return false;
  debug_logf(1, "squish base `%s': %u messages, %zu free frames\n", base_.c_str(), base.num_msg,
             free_tiles.size());
  set_squish_error(saved_error);
  return true;
}

}  // namespace vorla::squish
