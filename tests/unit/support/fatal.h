// Running core code as the REXX entry point does: a fatal error is printed and
// logged once (report_fatal), then passed on to the test.
#pragma once

#include "package/fatal.h"

namespace testing_support {

template <class Body>
void reporting(Body&& body) {
  try {
    body();
  } catch (const vorla::FatalError& e) {
    vorla::report_fatal(e);
    throw;
  }
}

}  // namespace testing_support
