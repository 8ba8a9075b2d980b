// The package object: the one owner of the package's state.
//
// Everything that lives from InitVorla to the end (settings, data blocks, areas,
// the log, package-wide variables), the current area with its base, the message in
// memory and the caches of the run are members of one Package. The glue uses the
// process's own package for every call; a test makes a fresh one and uses it
// instead of resetting subsystems one by one.
//
// Each subsystem reaches its part through the accessor its own header declares
// (settings(), areas(), area_block(), held_message(), ...); those accessors are
// defined here, over the package in use, so that no lower layer includes this
// header.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "archive/arcnames.h"
#include "archive/archivers.h"
#include "bases/area_block.h"
#include "bases/fido_base.h"
#include "config/areas.h"
#include "config/blocks.h"
#include "config/reader.h"
#include "config/settings.h"
#include "files/dupe_cache.h"
#include "message/active_message.h"
#include "nodelist/nodelist_state.h"
#include "package/globals.h"
#include "package/log.h"
#include "package/state.h"

namespace vorla {

struct Package {
  PackageState state;
  DebugLog log;  // destroyed after everything that may still log
  Settings settings;
  ReaderState reader;
  BlockStore blocks;
  AreaLists areas;
  std::vector<TimestampEntry> timestamp_list;
  std::string timestamp_path;
  GlobalState globals;
  std::vector<HighwaterEntry> highwater;
  DupeCache dupes;
  NodelistState nodelists;
  NodelistLookup* nodelist_lookup = nullptr;  // what the uplink questions ask
  HeldMessage held;
  std::vector<ArchiverDef> archivers;
  std::vector<ArcnameEntry> arcnames;
  AreaBlock area;  // holds the open base: closed first
};

// The package in use.
Package& package();

// Uses p from now on; nullptr goes back to the process's own package.
// REQUIRES: p outlives its use.
void use_package(Package* p);

// A fresh package in use for a scope (tests): the one in use before comes back at
// the end of the scope.
class ScopedPackage {
 public:
  ScopedPackage();
  ~ScopedPackage();
  ScopedPackage(const ScopedPackage&) = delete;
  ScopedPackage& operator=(const ScopedPackage&) = delete;
  Package& get() { return *fresh_; }
  // Replaces the package of the scope with another fresh one.
  void renew();

 private:
  std::unique_ptr<Package> fresh_;
  Package* previous_;
};

}  // namespace vorla
