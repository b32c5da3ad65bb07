// The floor that a whole small run is measured against: a log opened, one
// record appended to it and flushed with fdatasync, and nothing more. A run
// that adds a record cannot cost less.
//
//   append_floor LOG

#include <fcntl.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  static const char record[] = " 21           ALPHA BETA    12-22-2026    16:52:21\r\n";
  const int fd = open(argv[1], O_WRONLY | O_APPEND);
  if (fd < 0) return 1;
  if (write(fd, record, strlen(record)) != (ssize_t)strlen(record)) return 1;
  if (fdatasync(fd) != 0) return 1;
  return close(fd) != 0;
}
