// The entry point of kernwell-window.so, the one symbol it exports.
#include "shell/shell.h"

extern "C" __attribute__((visibility("default"))) int kernwell_run_window() {
  return kw::app::run_window();
}
