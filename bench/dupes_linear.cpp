// Checks per second of the package's dupe cache and of the linear reference
// (linear_dupes.h) on a base that holds KEYS records: dupes_linear DIR KEYS CHECKS.
//
// Both load the same base file of KEYS records and answer the same checks, half
// of them duplicates of records in the base, half new messages, each of which
// drops the oldest record (DUPESMAXMSG is KEYS). The reference runs a share of
// the checks only (it is slow); rates are checks per second. Prints
// "<package rate> <linear rate> <ratio>" and fails when an answer differs.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "config/settings.h"
#include "linear_dupes.h"
#include "files/dupe_cache.h"
#include "files/dupe_format.h"

namespace {

struct Msg {
  std::uint32_t hkey, mkey;
  std::string msgid;
};

Msg message(std::uint32_t n) {
  std::mt19937 rng(n);
  return {static_cast<std::uint32_t>(rng()), static_cast<std::uint32_t>(rng()),
          "2:5020/" + std::to_string(n % 1000) + " " + std::to_string(10000000 + n)};
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: dupes_linear DIR KEYS CHECKS\n");
    return 2;
  }
  std::string dir = std::string(argv[1]) + "/";
  const std::uint32_t keys = static_cast<std::uint32_t>(std::atol(argv[2]));
  const std::uint32_t checks = static_cast<std::uint32_t>(std::atol(argv[3]));
  const std::uint32_t linear_checks = checks / 50 > 0 ? checks / 50 : 1;

  // The same base file for both.
  for (const char* sub : {"ours", "linear"}) {
    std::string path = dir + sub + "/BENCH.dup";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
      std::perror(path.c_str());
      return 1;
    }
    for (std::uint32_t i = 0; i < keys; ++i) {
      Msg m = message(i);
      vorla::DupeRecord r = vorla::make_dupe_record(m.hkey, m.mkey, m.msgid);
      std::fwrite(r.data(), 1, r.size(), f);
    }
    std::fclose(f);
  }
  // Even checks repeat a message of the base (from its newer half, which the new
  // messages have not pushed out yet), odd checks bring new ones.
  std::vector<Msg> stream;
  std::mt19937 rng(7);
  for (std::uint32_t i = 0; i < checks; ++i)
    stream.push_back(i % 2 ? message(keys + i) : message(keys / 2 + rng() % (keys / 2)));

  vorla::settings().dupebase_path = dir + "ours/";
  vorla::settings().dupes_max_msg = static_cast<int>(keys);
  // The first check of each loads the base; it is left out of the timing.
  const Msg loaded = message(keys - 1);
  if (vorla::dupe_cache().is_dupe("BENCH", loaded.hkey, loaded.mkey, loaded.msgid) != 1) return 1;
  std::vector<int> answers;
  auto t0 = std::chrono::steady_clock::now();
  for (const Msg& m : stream) answers.push_back(vorla::dupe_cache().is_dupe("BENCH", m.hkey, m.mkey, m.msgid));
  double ours = seconds_since(t0);

  linear_dupes::Cache linear;
  linear.dir = dir + "linear/";
  linear.max_msg = static_cast<int>(keys);
  if (linear.is_dupe("BENCH", loaded.hkey, loaded.mkey, loaded.msgid) != 1) return 1;
  t0 = std::chrono::steady_clock::now();
  for (std::uint32_t i = 0; i < linear_checks; ++i) {
    const Msg& m = stream[i];
    if (linear.is_dupe("BENCH", m.hkey, m.mkey, m.msgid) != answers[i]) {
      std::fprintf(stderr, "check %u: answers differ\n", i);
      return 1;
    }
  }
  double theirs = seconds_since(t0);
  double ours_rate = checks / ours, linear_rate = linear_checks / theirs;
  std::printf("%.0f %.0f %.1f\n", ours_rate, linear_rate, ours_rate / linear_rate);
  return 0;
}
