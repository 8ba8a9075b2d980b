/*
 * Directs every accessor of the subsystems to one Package: the one set through in_use, or the
 * process's own when that is null. The lookup is repeated on each call, so switching packages
 * redirects all accessors at once, but references obtained earlier still point into the old
 * package.
 */
#include "package/package.h"

#include "bases/timestamps.h"

namespace vorla {

namespace {

Package*& in_use() {
  static Package* p = nullptr;
  return p;
}

Package& own() {
  // Never destroyed: the clean-up at process exit may still use it.
  static Package* p = new Package;
  return *p;
}

}  // namespace

Package& package() { return in_use() ? *in_use() : own(); }

void use_package(Package* p) { in_use() = p; }

// previous_ reads in_use before the body changes it, so nested scopes must end in reverse order.
ScopedPackage::ScopedPackage() : fresh_(std::make_unique<Package>()), previous_(in_use()) {
  in_use() = fresh_.get();
}

// The switch back comes before fresh_ is destroyed, so accessors called during that destruction
// reach the previous package.
ScopedPackage::~ScopedPackage() { in_use() = previous_; }

// previous_ is left alone, so the end of the scope still restores the package from before it.
// References into the replaced package become invalid.
void ScopedPackage::renew() {
  fresh_ = std::make_unique<Package>();
  in_use() = fresh_.get();
}

// The accessors of the subsystems, over the package in use.
PackageState& state() { return package().state; }
DebugLog& debug_log_state() { return package().log; }
Settings& settings() { return package().settings; }
ReaderState& reader_state() { return package().reader; }
BlockStore& block_store() { return package().blocks; }
AreaLists& areas() { return package().areas; }
std::vector<TimestampEntry>& timestamp_list() { return package().timestamp_list; }
std::string& timestamp_file_path() { return package().timestamp_path; }
GlobalState& global_state() { return package().globals; }
std::vector<HighwaterEntry>& highwater_cache() { return package().highwater; }
HeldMessage& held_message() { return package().held; }
AreaBlock& area_block() { return package().area; }
DupeCache& dupe_cache() { return package().dupes; }
std::vector<ArchiverDef>& archivers() { return package().archivers; }
std::vector<ArcnameEntry>& arcname_cache() { return package().arcnames; }
NodelistLookup*& nodelist_lookup_slot() { return package().nodelist_lookup; }
NodelistState& nodelists() {
  Package& p = package();
  // Each call also points the lookup slot at this package's nodelists, replacing whatever was set
  // there. Until the first call the slot stays null unless set through nodelist_lookup_slot.
  p.nodelist_lookup = &p.nodelists;
  return p.nodelists;
}

}  // namespace vorla
