/*
 * Keeps descriptors 0 to 2 occupied and turns a stream's write failure into an errno value.
 */
#include "io/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace vrfb::io {

void holdStandardDescriptors() {
  // Descriptor 1 is read-only, so output to it fails rather than vanishing.
  const int modes[3] = {O_RDONLY, O_RDONLY, O_WRONLY};
  for (int fd = 0; fd < 3; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int held = ::open("/dev/null", modes[fd]);
    if (held >= 0 && held != fd) {
      ::dup2(held, fd);
      ::close(held);
    }
  }
}

int streamFailure(std::FILE* stream) {
  const int earlier = errno;
  errno = 0;
  if (std::fflush(stream) != 0) return errno != 0 ? errno : EIO;
  if (std::ferror(stream) == 0) return 0;
  // The error flag carries no reason, so errno from entry serves.
  return earlier != 0 ? earlier : EIO;
}

}  // namespace vrfb::io
