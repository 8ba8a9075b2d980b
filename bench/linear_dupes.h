// The dupe bases as first designed, kept as the reference that the package's dupe
// cache (src/files/dupe_cache.h) is measured against in bench/ and checked against
// in the unit tests. It is never part of the package.
//
// A base is an array of 40-byte records scanned from its start on every check,
// grown by 20 records at a time; when full, its first record is dropped by moving
// all the others down. The cache keeps the bases in loading order and, when full,
// writes back and drops the first one loaded. A write back opens the file without
// truncating it and writes the records over it from the start.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <string>
#include <vector>

namespace linear_dupes {

struct Record {
  std::uint32_t header_key;
  std::uint32_t msgid_key;
  char text[32];
};

inline void encode(const Record& r, unsigned char* p) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(r.header_key >> (8 * i));
  for (int i = 0; i < 4; ++i) p[4 + i] = static_cast<unsigned char>(r.msgid_key >> (8 * i));
  std::memcpy(p + 8, r.text, 32);
}

inline Record decode(const unsigned char* p) {
  Record r;
  r.header_key = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
  r.msgid_key = p[4] | (p[5] << 8) | (p[6] << 16) | (static_cast<std::uint32_t>(p[7]) << 24);
  std::memcpy(r.text, p + 8, 32);
  return r;
}

struct Base {
  std::string area;
  std::string path;
  Record* records = nullptr;
  int count = 0;
  int capacity = 0;
};

class Cache {
 public:
  int max_open = 15;
  int max_msg = 100;
  std::string dir;  // ends with '/'

  ~Cache() {
    for (Base& b : bases_) std::free(b.records);
  }

  // 1 duplicate, 0 new (recorded); -1 when the file cannot be opened or read.
  int is_dupe(const std::string& tag, std::uint32_t hkey, std::uint32_t mkey,
              const std::string& msgid) {
    Base* base = nullptr;
    for (Base& b : bases_)
      if (strcasecmp(b.area.c_str(), tag.c_str()) == 0) base = &b;
    if (!base) {
      Base b;
      b.area = tag;
      b.path = dir + tag + ".dup";
      std::FILE* f = std::fopen(b.path.c_str(), "r+b");
      if (!f) f = std::fopen(b.path.c_str(), "w+b");
      if (!f) return -1;
      std::fseek(f, 0, SEEK_END);
      long n = std::ftell(f) / 40;
      std::fseek(f, 0, SEEK_SET);
      if (n > 0) {
        b.records = static_cast<Record*>(std::malloc(n * sizeof(Record)));
        unsigned char raw[40];
        for (long i = 0; i < n; ++i) {
          if (std::fread(raw, 1, 40, f) != 40) {
            std::fclose(f);
            return -1;
          }
          b.records[i] = decode(raw);
        }
      }
      std::fclose(f);
      b.count = b.capacity = static_cast<int>(n);
      if (static_cast<int>(bases_.size()) >= max_open) {
        flush_db(bases_.front());
        std::free(bases_.front().records);
        bases_.erase(bases_.begin());
      }
      bases_.push_back(b);
      base = &bases_.back();
    }
    for (int i = 0; i < base->count; ++i) {
      const Record& r = base->records[i];
      if (r.header_key == hkey && r.msgid_key == mkey && std::strncmp(r.text, msgid.c_str(), 30) == 0)
        return 1;
    }
    int at;
    if (base->count < max_msg) {
      if (base->count == base->capacity) {
        base->capacity += 20;
        base->records =
            static_cast<Record*>(std::realloc(base->records, base->capacity * sizeof(Record)));
      }
      at = base->count++;
    } else {
      std::memmove(base->records, base->records + 1, (base->count - 1) * sizeof(Record));
      at = base->count - 1;
    }
    Record& r = base->records[at];
    std::memset(&r, 0, sizeof r);
    r.header_key = hkey;
    r.msgid_key = mkey;
    std::strncpy(r.text, msgid.c_str(), 30);
    r.text[31] = 0;
    return 0;
  }

  bool flush_db(const Base& b) {
    std::FILE* f = std::fopen(b.path.c_str(), "r+b");  // without truncating
    if (!f) f = std::fopen(b.path.c_str(), "wb");
    if (!f) return false;
    unsigned char raw[40];
    bool ok = true;
    for (int i = 0; i < b.count && ok; ++i) {
      encode(b.records[i], raw);
      ok = std::fwrite(raw, 1, 40, f) == 40;
    }
    return std::fclose(f) == 0 && ok;
  }

  void flush_dupes() {
    for (Base& b : bases_) {
      flush_db(b);
      std::free(b.records);
    }
    bases_.clear();
  }

 private:
  std::vector<Base> bases_;
};

}  // namespace linear_dupes
