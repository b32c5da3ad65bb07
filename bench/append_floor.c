// The floor that a whole small run is measured against: a log opened, one
// record appended to it and flushed with fdatasync, and nothing more. A run
// that adds a record cannot cost less. Built with APPEND_FLOOR_LOADS_MODULE,
// it calls the empty function of a module first, so that the loader must
// load that module at its start.
//
//   append_floor LOG

#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#if defined(APPEND_FLOOR_LOADS_MODULE)
void append_floor_module_entry(void);
#endif

int main(int argc, char** argv) {
  if (argc != 2) return 2;
#if defined(APPEND_FLOOR_LOADS_MODULE)
  append_floor_module_entry();
#endif
  static const char record[] = " 21           ALPHA BETA    12-22-2026    16:52:21\r\n";
  const int fd = open(argv[1], O_WRONLY | O_APPEND);
  if (fd < 0) return 1;
  if (write(fd, record, strlen(record)) != (ssize_t)strlen(record)) return 1;
  if (fdatasync(fd) != 0) return 1;
  return close(fd) != 0;
}
