// Internal to the platform layer: where the package expects a file, only a
// regular file is taken.
//
// A device, FIFO or directory opened as a file can make a call run without end
// (/dev/zero as a timestamp file or an included configuration never ends; a FIFO
// waits for a writer), and a signal is acted on only once the call is complete.
// So every open of an expected file is made with O_NONBLOCK, which keeps a FIFO
// from waiting, and is checked here before anything is read.
#pragma once

struct stat;

namespace vorla::platform {

// true: fd is a regular file (its O_NONBLOCK left on: it has no effect on regular
// files), its status in *out when out is given. false: fd was something else (or
// fstat failed) and is closed, errno EISDIR for a directory, else EINVAL.
bool keep_if_regular(int fd, struct stat* out = nullptr);

}  // namespace vorla::platform
