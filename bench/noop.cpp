// A REXX external function that does nothing: the interpreter floor of the benchmark.
#define INCL_RXFUNC
#include <rexxsaa.h>

extern "C" __attribute__((visibility("default"))) APIRET APIENTRY Noop(PCSZ, ULONG, PRXSTRING,
                                                                      PCSZ, PRXSTRING ret) {
  ret->strlength = 0;
  return 0;
}
