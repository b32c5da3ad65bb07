// A fault shim, preloaded into the dynamically linked program: it counts
// the file-service calls the program makes on chosen paths, and fails,
// shortens or stops at one of them, as the environment asks.
//
//   TOLMAR_FAULT_PATH   only calls on a path that holds this text, or on a
//                       descriptor opened on such a path, count (getcwd
//                       always counts); unset: every call counts
//   TOLMAR_FAULT_CALL   the kind of call that is faulted (kind_names below)
//   TOLMAR_FAULT_NTH    which call of that kind, counting from 1
//   TOLMAR_FAULT_ERRNO  what it fails with: a name (EIO, ENOSPC, ...) or a
//                       number; EINTR fails that one call, the next passes
//   TOLMAR_FAULT_SHORT  1: a read or write takes half the bytes asked
//   TOLMAR_FAULT_STOP   1: the process stops itself (SIGSTOP) just before
//                       the call, which goes on once it is continued
//   TOLMAR_FAULT_COUNT  a file that holds the count of calls of each kind,
//                       kept current after every call, so that it is right
//                       however the process ends
//
// A refused close still closes the descriptor, as Linux does.
//
// The old __xstat family is left out: glibc 2.36 keeps it only for programs
// built against older versions, and no program built here can call it.

#define _GNU_SOURCE
// The shim gives the plain and the 64-bit entry points alike, so it takes
// the plain declarations whatever the build asks of the program (which on
// a 32-bit target calls the 64-bit ones, and the *_time64 ones below).
#undef _FILE_OFFSET_BITS
#undef _TIME_BITS
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/xattr.h>
#include <unistd.h>

// The order is the index into both `kind_names` and `counts`, so a new kind needs its name at the
// same place in that table. Several entry points share a kind and so share one numbering: read,
// pread and readv count as `kRead`, fsync and fdatasync as `kFsync`, and the whole stat family,
// statx included, as `kStat`.
enum kind {
  kOpen,
  kRead,
  kWrite,
  kLseek,
  kFtruncate,
  kClose,
  kFlock,
  kFsync,
  kUnlink,
  kStat,
  kGetcwd,
  kFcntl,
  kOpendir,
  kSetxattr,
  kGetxattr,
  kRemovexattr,
  kKinds,
  // One past the last real kind. `decide` is never given this value, so a `fault_kind` left at it
  // matches no call and the shim only counts.
  kNoKind = kKinds
};

// The words serve twice: `init` compares TOLMAR_FAULT_CALL with them, and `write_counts` puts them
// at the head of each line. `read_counts` in fault_injection.h splits those lines at blanks, so a
// name must not hold one.
static const char* const kind_names[kKinds] = {"open",    "read",      "write",     "lseek",       "ftruncate", "close",
                                               "flock",   "fsync",     "unlink",    "stat",        "getcwd",    "fcntl",
                                               "opendir", "fsetxattr", "fgetxattr", "fremovexattr"};

// The answer of `decide` to a wrapper. `kShorten` is given for `kRead` and `kWrite` alone, which
// is why the wrappers of the other kinds test for `kFail` and treat the rest as a pass.
enum action { kPass, kFail, kShorten };

// --- The real functions ---------------------------------------------------

static int (*real_open)(const char*, int, ...);
static int (*real_openat)(int, const char*, int, ...);
static ssize_t (*real_read)(int, void*, size_t);
static ssize_t (*real_pread)(int, void*, size_t, off_t);
static ssize_t (*real_readv)(int, const struct iovec*, int);
static ssize_t (*real_write)(int, const void*, size_t);
static ssize_t (*real_pwrite)(int, const void*, size_t, off_t);
static ssize_t (*real_writev)(int, const struct iovec*, int);
static off_t (*real_lseek)(int, off_t, int);
static int (*real_ftruncate)(int, off_t);
static int (*real_close)(int);
static int (*real_flock)(int, int);
static int (*real_fsync)(int);
static int (*real_fdatasync)(int);
static int (*real_unlink)(const char*);
static int (*real_unlinkat)(int, const char*, int);
static int (*real_stat)(const char*, struct stat*);
static int (*real_lstat)(const char*, struct stat*);
static int (*real_fstat)(int, struct stat*);
static int (*real_fstatat)(int, const char*, struct stat*, int);
static int (*real_statx)(int, const char*, int, unsigned int, struct statx*);
static char* (*real_getcwd)(char*, size_t);
static int (*real_fcntl)(int, int, ...);
static DIR* (*real_opendir)(const char*);
// The 64-bit forms have pointers of their own because on a 32-bit target `off_t` and `struct stat`
// differ in size from `off64_t` and `struct stat64`; passing one through the other would garble
// the arguments.
static ssize_t (*real_pread64)(int, void*, size_t, off64_t);
static ssize_t (*real_pwrite64)(int, const void*, size_t, off64_t);
static off64_t (*real_lseek64)(int, off64_t, int);
static int (*real_ftruncate64)(int, off64_t);
static int (*real_stat64)(const char*, struct stat64*);
static int (*real_lstat64)(const char*, struct stat64*);
static int (*real_fstat64)(int, struct stat64*);
static int (*real_fstatat64)(int, const char*, struct stat64*, int);
static int (*real_fcntl64)(int, int, ...);
#if !defined(__LP64__)
// 32-bit glibc's calls for 64-bit time; their structures are opaque here.
static int (*real_stat_time64)(const char*, void*);
static int (*real_lstat_time64)(const char*, void*);
static int (*real_fstat_time64)(int, void*);
static int (*real_fstatat_time64)(int, const char*, void*, int);
static int (*real_fcntl_time64)(int, int, ...);
#endif
static int (*real_dup)(int);
static int (*real_dup2)(int, int);
static int (*real_dup3)(int, int, int);
static int (*real_fsetxattr)(int, const char*, const void*, size_t, int);
static ssize_t (*real_fgetxattr)(int, const char*, void*, size_t);
static int (*real_fremovexattr)(int, const char*);

// --- What the environment asks ----------------------------------------------

static int ready;
// NULL means that every path and descriptor matches; the table of tracked descriptors is then not
// needed for matching and is not filled.
static const char* wanted_path;
static enum kind fault_kind = kNoKind;
// Counting starts at 1, so the 0 that stands when TOLMAR_FAULT_NTH is unset equals no count and
// faults nothing.
static long fault_nth;
static int fault_errno = EIO;
static int fault_short;
static int fault_stop;
static const char* count_path;
// Opened at the first count and kept open for the rest of the run; -1 until then.
static int count_fd = -1;
static long counts[kKinds];

// Descriptors opened on a matching path, with the path (for the *at calls).
#define kMaxTracked 4096
// Indexed by descriptor number. Each entry is NULL or a string that this table owns and `track`
// frees. A descriptor of 4096 or above is never entered, so it does not match when a path is
// wanted.
static char* tracked[kMaxTracked];

struct error_name {
  const char* name;
  int number;
};

// Names that TOLMAR_FAULT_ERRNO may use. A test that wants another errno by name needs a row here,
// since `init` otherwise reads the word as a number.
static const struct error_name error_names[] = {
    {"EIO", EIO},
    {"ENOSPC", ENOSPC},
    {"EACCES", EACCES},
    {"EINTR", EINTR},
    {"ENOENT", ENOENT},
    {"EPERM", EPERM},
    {"EROFS", EROFS},
    {"EDQUOT", EDQUOT},
    {"EFBIG", EFBIG},
    {"EBUSY", EBUSY},
    {"EMFILE", EMFILE},
    {"ENFILE", ENFILE},
    {"ENOMEM", ENOMEM},
    {"EISDIR", EISDIR},
    {"ENOTDIR", ENOTDIR},
    {"ELOOP", ELOOP},
    {"ERANGE", ERANGE},
    {"ENOLCK", ENOLCK},
    {"EAGAIN", EAGAIN},
    {"EINVAL", EINVAL},
    {"EBADF", EBADF},
    {"ENXIO", ENXIO},
    {"ENODEV", ENODEV},
    {"ENAMETOOLONG", ENAMETOOLONG},
    {"EOPNOTSUPP", EOPNOTSUPP},
    {"E2BIG", E2BIG},
    {"ENODATA", ENODATA},
};

// RTLD_NEXT searches the libraries loaded after this one, so it finds the function that the shim's
// own definition hides. A plain call by name from here would come back to the wrapper and be
// counted, or call itself without end.
static void* next_symbol(const char* name) { return dlsym(RTLD_NEXT, name); }

// Fills the pointers and reads the settings once. The wrappers reach it too, not just the
// constructor, because another library's constructor may open or read a file before this library's
// own has run.
static void init(void) {
  if (ready) return;
  // Set before the lookups, so that a wrapped call made while they run does not start them again.
  ready = 1;
  *(void**)&real_open = next_symbol("open");
  *(void**)&real_openat = next_symbol("openat");
  *(void**)&real_read = next_symbol("read");
  *(void**)&real_pread = next_symbol("pread");
  *(void**)&real_readv = next_symbol("readv");
  *(void**)&real_write = next_symbol("write");
  *(void**)&real_pwrite = next_symbol("pwrite");
  *(void**)&real_writev = next_symbol("writev");
  *(void**)&real_lseek = next_symbol("lseek");
  *(void**)&real_ftruncate = next_symbol("ftruncate");
  *(void**)&real_close = next_symbol("close");
  *(void**)&real_flock = next_symbol("flock");
  *(void**)&real_fsync = next_symbol("fsync");
  *(void**)&real_fdatasync = next_symbol("fdatasync");
  *(void**)&real_unlink = next_symbol("unlink");
  *(void**)&real_unlinkat = next_symbol("unlinkat");
  *(void**)&real_stat = next_symbol("stat");
  *(void**)&real_lstat = next_symbol("lstat");
  *(void**)&real_fstat = next_symbol("fstat");
  *(void**)&real_fstatat = next_symbol("fstatat");
  *(void**)&real_statx = next_symbol("statx");
  *(void**)&real_getcwd = next_symbol("getcwd");
  *(void**)&real_fcntl = next_symbol("fcntl");
  *(void**)&real_opendir = next_symbol("opendir");
  *(void**)&real_pread64 = next_symbol("pread64");
  *(void**)&real_pwrite64 = next_symbol("pwrite64");
  *(void**)&real_lseek64 = next_symbol("lseek64");
  *(void**)&real_ftruncate64 = next_symbol("ftruncate64");
  *(void**)&real_stat64 = next_symbol("stat64");
  *(void**)&real_lstat64 = next_symbol("lstat64");
  *(void**)&real_fstat64 = next_symbol("fstat64");
  *(void**)&real_fstatat64 = next_symbol("fstatat64");
  *(void**)&real_fcntl64 = next_symbol("fcntl64");
#if !defined(__LP64__)
  *(void**)&real_stat_time64 = next_symbol("__stat64_time64");
  *(void**)&real_lstat_time64 = next_symbol("__lstat64_time64");
  *(void**)&real_fstat_time64 = next_symbol("__fstat64_time64");
  *(void**)&real_fstatat_time64 = next_symbol("__fstatat64_time64");
  *(void**)&real_fcntl_time64 = next_symbol("__fcntl_time64");
#endif
  *(void**)&real_dup = next_symbol("dup");
  *(void**)&real_dup2 = next_symbol("dup2");
  *(void**)&real_dup3 = next_symbol("dup3");
  *(void**)&real_fsetxattr = next_symbol("fsetxattr");
  *(void**)&real_fgetxattr = next_symbol("fgetxattr");
  *(void**)&real_fremovexattr = next_symbol("fremovexattr");

  wanted_path = getenv("TOLMAR_FAULT_PATH");
  // An empty setting is treated as unset. Left as an empty text it would match every path, but
  // `fd_matches` would still ask for a tracked descriptor.
  if (wanted_path != NULL && wanted_path[0] == '\0') wanted_path = NULL;
  const char* call = getenv("TOLMAR_FAULT_CALL");
  if (call != NULL) {
    // A word that matches no kind leaves `fault_kind` at `kNoKind`, so the calls are counted and
    // none is faulted.
    for (int k = 0; k < kKinds; ++k) {
      if (strcmp(call, kind_names[k]) == 0) fault_kind = (enum kind)k;
    }
  }
  const char* nth = getenv("TOLMAR_FAULT_NTH");
  fault_nth = nth != NULL ? strtol(nth, NULL, 10) : 0;
  const char* error = getenv("TOLMAR_FAULT_ERRNO");
  if (error != NULL) {
    // The number is read first and a name found in the table then replaces it: "28" stays 28,
    // while "ENOSPC" first gives 0 and then the value of ENOSPC. With nothing set, EIO stands.
    fault_errno = (int)strtol(error, NULL, 10);
    for (size_t i = 0; i < sizeof error_names / sizeof error_names[0]; ++i) {
      if (strcmp(error, error_names[i].name) == 0) fault_errno = error_names[i].number;
    }
  }
  const char* shortened = getenv("TOLMAR_FAULT_SHORT");
  fault_short = shortened != NULL && strcmp(shortened, "1") == 0;
  const char* stop = getenv("TOLMAR_FAULT_STOP");
  fault_stop = stop != NULL && strcmp(stop, "1") == 0;
  count_path = getenv("TOLMAR_FAULT_COUNT");
}

// Reads the environment at load, before the program's main can change it.
__attribute__((constructor)) static void init_at_load(void) { init(); }

// --- Paths and descriptors ------------------------------------------------------

static int path_matches(const char* path) { return wanted_path == NULL || strstr(path, wanted_path) != NULL; }

// With a wanted path, only descriptors entered by `track` match. Those the process was started
// with, and those made by calls not wrapped here, such as pipe or socket, stay uncounted.
static int fd_matches(int fd) {
  if (wanted_path == NULL) return 1;
  return fd >= 0 && fd < kMaxTracked && tracked[fd] != NULL;
}

// Takes a copy of `path`, or clears the entry when it is NULL. The old entry is freed before the
// copy is made, so `path` must not be the entry of `fd` itself.
static void track(int fd, const char* path) {
  if (fd < 0 || fd >= kMaxTracked) return;
  free(tracked[fd]);
  tracked[fd] = path != NULL ? strdup(path) : NULL;
}

static void untrack(int fd) { track(fd, NULL); }

// An untracked source clears the target's entry as well: the target number now stands for another
// file, and a name left from its earlier use would make its calls count wrongly.
static void track_copy(int from, int to) {
  if (to < 0 || to >= kMaxTracked) return;
  track(to, from >= 0 && from < kMaxTracked ? tracked[from] : NULL);
}

/// The full path that `path`, taken from the directory `dirfd`, names; a
/// descriptor's own entry in /proc names the path it was opened on.
static void resolve(int dirfd, const char* path, char* out, size_t size) {
  // If descriptor 7 was opened on /tmp/w/LOG.TXT, the path "/proc/self/fd/7" is matched as
  // /tmp/w/LOG.TXT. Without this, reopening a file through its descriptor would go uncounted. A
  // descriptor that is not tracked falls through and is matched by the /proc text itself.
  static const char kOwnDescriptors[] = "/proc/self/fd/";
  if (strncmp(path, kOwnDescriptors, sizeof kOwnDescriptors - 1) == 0) {
    const long fd = strtol(path + sizeof kOwnDescriptors - 1, NULL, 10);
    if (fd >= 0 && fd < kMaxTracked && tracked[fd] != NULL) {
      snprintf(out, size, "%s", tracked[fd]);
      return;
    }
  }
  if (path[0] == '/') {
    snprintf(out, size, "%s", path);
    return;
  }
  char base[PATH_MAX] = "";
  if (dirfd == AT_FDCWD) {
    // Goes to the real function, so that the shim's own lookup does not add to the program's
    // getcwd count.
    if (real_getcwd(base, sizeof base) == NULL) base[0] = '\0';
  } else if (dirfd >= 0 && dirfd < kMaxTracked && tracked[dirfd] != NULL) {
    snprintf(base, sizeof base, "%s", tracked[dirfd]);
  } else {
    // A directory that is not tracked is looked up by its link in /proc. readlink writes no end
    // mark, so one byte is held back for it; a failed readlink gives -1 and leaves the base empty.
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd);
    const ssize_t length = readlink(link, base, sizeof base - 1);
    base[length > 0 ? length : 0] = '\0';
  }
  // The parts are joined as they stand: "../x" taken from /tmp/w becomes "/tmp/w/../x". Links and
  // dots are not resolved, so the wanted text has to appear in this spelling.
  snprintf(out, size, "%s/%s", base, path);
}

// --- Counting and deciding ------------------------------------------------------

static void write_counts(void) {
  if (count_path == NULL) return;
  // The real open keeps this file out of the counts and out of `tracked`. O_TRUNC drops the counts
  // of an earlier run, and O_CLOEXEC keeps the descriptor from a program started by exec.
  if (count_fd < 0) count_fd = real_open(count_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  // A count file that cannot be opened does not disturb the program under test; the next counted
  // call tries again.
  if (count_fd < 0) return;
  char text[1024];
  size_t length = 0;
  for (int k = 0; k < kKinds; ++k) {
    // A line takes at most 12 letters, a blank, 19 digits and a line end, 33 bytes, so 16 kinds
    // need at most 528 of the 1024. Check this sum when kinds are added or names grow, as `length`
    // is not tested against the buffer.
    length += (size_t)snprintf(text + length, sizeof text - length, "%s %ld\n", kind_names[k], counts[k]);
  }
  // The whole table is written over the old one from offset 0 and the file is then cut to its
  // length, so it holds one line for each kind rather than a growing log.
  real_pwrite(count_fd, text, length, 0);
  real_ftruncate(count_fd, (off_t)length);
}

/// Counts one call of `kind` that touches a wanted path, and says what
/// becomes of it.
static enum action decide(enum kind kind) {
  // Counted before the comparison, so the first call is number 1. With the kind "write" and the
  // number 3, writes 1 and 2 pass, write 3 is faulted and write 4 passes again: a run meets at
  // most one fault.
  ++counts[kind];
  // Written out before the process can stop or the call fail, so the file already includes the
  // faulted call if the process is killed while stopped.
  write_counts();
  if (kind != fault_kind || counts[kind] != fault_nth) return kPass;
  // Tested first, so a stop wins over a shortening or an errno set along with it. raise returns
  // once the process is continued, and the call then runs in full.
  if (fault_stop) {
    raise(SIGSTOP);
    return kPass;
  }
  // Only reads and writes have a byte count to halve; a shortening set on another kind lets the
  // call pass, rather than failing it.
  if (fault_short) return kind == kRead || kind == kWrite ? kShorten : kPass;
  return kFail;
}

// Matches on the full path, so "LOG.TXT" opened from /tmp/w counts for the wanted text "/tmp/w". A
// null path is neither counted nor faulted and goes to the real function as it is.
static enum action decide_path(enum kind kind, int dirfd, const char* path) {
  init();
  if (path == NULL) return kPass;
  char full[PATH_MAX + 256];
  resolve(dirfd, path, full, sizeof full);
  return path_matches(full) ? decide(kind) : kPass;
}

static enum action decide_fd(enum kind kind, int fd) {
  init();
  return fd_matches(fd) ? decide(kind) : kPass;
}

// Sets errno last, after `decide` has written the count file, since those calls may change it. The
// -1 is what the wrappers returning a number hand on.
static int fail(void) {
  errno = fault_errno;
  return -1;
}

// --- Opening --------------------------------------------------------------------

static int takes_mode(int flags) { return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE; }

// The one way for every open and creat form, so that all are numbered together. The full path
// serves for matching and tracking only; the real call gets the caller's own `dirfd` and `path`.
static int open_at(int dirfd, const char* path, int flags, mode_t mode) {
  init();
  char full[PATH_MAX + 256];
  resolve(dirfd, path, full, sizeof full);
  // Kept in a variable because it is needed twice: to count the call, and after it to choose
  // whether the new descriptor is tracked.
  const int counted = path_matches(full);
  if (counted && decide(kOpen) == kFail) return fail();
  const int fd = dirfd == AT_FDCWD ? real_open(path, flags, mode) : real_openat(dirfd, path, flags, mode);
  if (fd >= 0) {
    if (counted && wanted_path != NULL) {
      track(fd, full);
    } else {
      // The number may have been used before and closed by a way that did not pass through `close`
      // here, so an old name is cleared even when the new file is of no interest.
      untrack(fd);
    }
  }
  return fd;
}

/* The mode that an open call takes after its flags, where they ask for one. */
#define TAKE_MODE(flags, mode)            \
  do {                                    \
    if (takes_mode(flags)) {              \
      va_list args;                       \
      va_start(args, flags);              \
      (mode) = (mode_t)va_arg(args, int); \
      va_end(args);                       \
    }                                     \
  } while (0)

int open(const char* path, int flags, ...) {
  mode_t mode = 0;
  // The mode is fetched only when the caller passed one. O_TMPFILE includes the bit of
  // O_DIRECTORY, so `takes_mode` compares all its bits; a plain directory open thus reads no mode.
  TAKE_MODE(flags, mode);
  return open_at(AT_FDCWD, path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  mode_t mode = 0;
  TAKE_MODE(flags, mode);
  // open64 implies O_LARGEFILE. As the call ends in the plain open, the flag must be added by
  // hand, or a 32-bit program would be refused files too large for a 32-bit offset.
  return open_at(AT_FDCWD, path, flags | O_LARGEFILE, mode);
}

int openat(int dirfd, const char* path, int flags, ...) {
  mode_t mode = 0;
  TAKE_MODE(flags, mode);
  return open_at(dirfd, path, flags, mode);
}

int openat64(int dirfd, const char* path, int flags, ...) {
  mode_t mode = 0;
  TAKE_MODE(flags, mode);
  return open_at(dirfd, path, flags | O_LARGEFILE, mode);
}

int __open_2(const char* path, int flags);
// glibc's headers turn an open without a mode into this call when _FORTIFY_SOURCE is on. Unless it
// is wrapped, such opens would be neither counted nor tracked; no mode comes with it, hence the 0.
int __open_2(const char* path, int flags) { return open_at(AT_FDCWD, path, flags, 0); }
int __open64_2(const char* path, int flags);
int __open64_2(const char* path, int flags) { return open_at(AT_FDCWD, path, flags | O_LARGEFILE, 0); }
int __openat_2(int dirfd, const char* path, int flags);
int __openat_2(int dirfd, const char* path, int flags) { return open_at(dirfd, path, flags, 0); }
int __openat64_2(int dirfd, const char* path, int flags);
int __openat64_2(int dirfd, const char* path, int flags) { return open_at(dirfd, path, flags | O_LARGEFILE, 0); }

int creat(const char* path, mode_t mode) { return open_at(AT_FDCWD, path, O_WRONLY | O_CREAT | O_TRUNC, mode); }
int creat64(const char* path, mode_t mode) {
  return open_at(AT_FDCWD, path, O_WRONLY | O_CREAT | O_TRUNC | O_LARGEFILE, mode);
}

// The descriptor inside the stream is not tracked: calls on it by number do not match a wanted
// path, while *at calls from it still find the directory's name through /proc.
DIR* opendir(const char* path) {
  if (decide_path(kOpendir, AT_FDCWD, path) == kFail) {
    errno = fault_errno;
    return NULL;
  }
  return real_opendir(path);
}

// The dup calls have no kind and are never faulted. They are wrapped so that a copy of a tracked
// descriptor goes on being counted under the same path.
int dup(int fd) {
  init();
  const int copy = real_dup(fd);
  if (copy >= 0) track_copy(fd, copy);
  return copy;
}

int dup2(int fd, int to) {
  init();
  const int copy = real_dup2(fd, to);
  // With equal numbers dup2 changes nothing, and `track` would free the very string it is about to
  // copy.
  if (copy >= 0 && copy != fd) track_copy(fd, copy);
  return copy;
}

int dup3(int fd, int to, int flags) {
  init();
  const int copy = real_dup3(fd, to, flags);
  if (copy >= 0) track_copy(fd, copy);
  return copy;
}

// --- Reading and writing --------------------------------------------------------

static size_t half(size_t count) { return count >= 2 ? count / 2 : count; }

ssize_t read(int fd, void* into, size_t count) {
  switch (decide_fd(kRead, fd)) {
    case kFail: return fail();
    // A read of 100 bytes asks for 50. A count of 1 stays 1, because asking for 0 would look like
    // the end of the file to the caller.
    case kShorten: return real_read(fd, into, half(count));
    case kPass: break;
  }
  return real_read(fd, into, count);
}

ssize_t pread(int fd, void* into, size_t count, off_t offset) {
  switch (decide_fd(kRead, fd)) {
    case kFail: return fail();
    // The offset is left alone: the short read covers the first half of the range asked for, and
    // the caller goes on from there.
    case kShorten: return real_pread(fd, into, half(count), offset);
    case kPass: break;
  }
  return real_pread(fd, into, count, offset);
}

ssize_t pread64(int fd, void* into, size_t count, off64_t offset) {
  switch (decide_fd(kRead, fd)) {
    case kFail: return fail();
    case kShorten: return real_pread64(fd, into, half(count), offset);
    case kPass: break;
  }
  return real_pread64(fd, into, count, offset);
}

/// The first half of the bytes of `parts`, as parts of their own.
static int halve(const struct iovec* parts, int count, struct iovec* out, int room) {
  // Parts of 10, 6 and 20 bytes make 36, so 18 are wanted: the first two go whole, which leaves 2,
  // and the third is cut to 2. Three parts are used.
  size_t total = 0;
  for (int i = 0; i < count; ++i) total += parts[i].iov_len;
  size_t left = half(total);
  int used = 0;
  // `room` bounds the copy. If the first half spans more parts than fit, fewer bytes than half are
  // taken, which is still a short transfer.
  for (int i = 0; i < count && left > 0 && used < room; ++i) {
    // The descriptions are copied, so cutting a length leaves the caller's array as it was; the
    // buffers they point to are the caller's own.
    out[used] = parts[i];
    if (out[used].iov_len > left) out[used].iov_len = left;
    left -= out[used].iov_len;
    ++used;
  }
  return used;
}

ssize_t readv(int fd, const struct iovec* parts, int count) {
  switch (decide_fd(kRead, fd)) {
    case kFail: return fail();
    case kShorten: {
      struct iovec first[64];
      // `halve` is an argument of the call, so it has filled `first` before the real readv is
      // entered.
      return real_readv(fd, first, halve(parts, count, first, 64));
    }
    case kPass: break;
  }
  return real_readv(fd, parts, count);
}

ssize_t write(int fd, const void* bytes, size_t count) {
  switch (decide_fd(kWrite, fd)) {
    case kFail: return fail();
    // A write of 7 bytes passes on 3 and returns what the real call took. A write of a single byte
    // cannot be shortened and goes through whole.
    case kShorten: return real_write(fd, bytes, half(count));
    case kPass: break;
  }
  return real_write(fd, bytes, count);
}

ssize_t pwrite(int fd, const void* bytes, size_t count, off_t offset) {
  switch (decide_fd(kWrite, fd)) {
    case kFail: return fail();
    case kShorten: return real_pwrite(fd, bytes, half(count), offset);
    case kPass: break;
  }
  return real_pwrite(fd, bytes, count, offset);
}

ssize_t pwrite64(int fd, const void* bytes, size_t count, off64_t offset) {
  switch (decide_fd(kWrite, fd)) {
    case kFail: return fail();
    case kShorten: return real_pwrite64(fd, bytes, half(count), offset);
    case kPass: break;
  }
  return real_pwrite64(fd, bytes, count, offset);
}

ssize_t writev(int fd, const struct iovec* parts, int count) {
  switch (decide_fd(kWrite, fd)) {
    case kFail: return fail();
    case kShorten: {
      struct iovec first[64];
      return real_writev(fd, first, halve(parts, count, first, 64));
    }
    case kPass: break;
  }
  return real_writev(fd, parts, count);
}

// --- Positions, sizes, locks, flushes -----------------------------------------------

off_t lseek(int fd, off_t offset, int whence) {
  if (decide_fd(kLseek, fd) == kFail) return fail();
  return real_lseek(fd, offset, whence);
}

off64_t lseek64(int fd, off64_t offset, int whence) {
  if (decide_fd(kLseek, fd) == kFail) return fail();
  return real_lseek64(fd, offset, whence);
}

int ftruncate(int fd, off_t length) {
  if (decide_fd(kFtruncate, fd) == kFail) return fail();
  return real_ftruncate(fd, length);
}

int ftruncate64(int fd, off64_t length) {
  if (decide_fd(kFtruncate, fd) == kFail) return fail();
  return real_ftruncate64(fd, length);
}

int close(int fd) {
  // Decided before the close, while the entry in `tracked` that tells whether this descriptor
  // counts is still there.
  const enum action action = decide_fd(kClose, fd);
  const int result = real_close(fd);
  // Cleared whatever the outcome, since the kernel may give the number to the next file opened.
  if (fd >= 0 && fd < kMaxTracked) untrack(fd);
  // Comes after the real close so that errno holds the fault's value when the caller looks.
  if (action == kFail) return fail();
  return result;
}

int flock(int fd, int operation) {
  if (decide_fd(kFlock, fd) == kFail) return fail();
  return real_flock(fd, operation);
}

int fsync(int fd) {
  if (decide_fd(kFsync, fd) == kFail) return fail();
  return real_fsync(fd);
}

int fdatasync(int fd) {
  // Shares its numbering with fsync: after one fsync, the first fdatasync is call 2 of the kind
  // "fsync".
  if (decide_fd(kFsync, fd) == kFail) return fail();
  return real_fdatasync(fd);
}

/// A fcntl call through `real`, one of glibc's entry points for it; the
/// argument, where the command takes one, is a word.
static int fcntl_through(int (*real)(int, int, ...), int fd, int command, void* argument) {
  if (decide_fd(kFcntl, fd) == kFail) return fail();
  const int result = real(fd, command, argument);
  // For these two commands the result is a new descriptor for the same file. Other commands return
  // flags or other values, which must not be taken for a descriptor number.
  if (result >= 0 && (command == F_DUPFD || command == F_DUPFD_CLOEXEC)) track_copy(fd, result);
  return result;
}

/* The word after the command of a fcntl call. */
#define TAKE_ARGUMENT(command, argument) \
  do {                                   \
    va_list args;                        \
    va_start(args, command);             \
    (argument) = va_arg(args, void*);    \
    va_end(args);                        \
  } while (0)

int fcntl(int fd, int command, ...) {
  void* argument;
  TAKE_ARGUMENT(command, argument);
  return fcntl_through(real_fcntl, fd, command, argument);
}

int fcntl64(int fd, int command, ...) {
  void* argument;
  TAKE_ARGUMENT(command, argument);
  return fcntl_through(real_fcntl64, fd, command, argument);
}

// --- Names ------------------------------------------------------------------------

int unlink(const char* path) {
  if (decide_path(kUnlink, AT_FDCWD, path) == kFail) return fail();
  return real_unlink(path);
}

int unlinkat(int dirfd, const char* path, int flags) {
  // Removing a directory with AT_REMOVEDIR comes this way too and counts as an unlink.
  if (decide_path(kUnlink, dirfd, path) == kFail) return fail();
  return real_unlinkat(dirfd, path, flags);
}

int stat(const char* path, struct stat* info) {
  // Forms by path and by descriptor are numbered together: after a stat of a wanted path, an fstat
  // on a descriptor opened there is call 2.
  if (decide_path(kStat, AT_FDCWD, path) == kFail) return fail();
  return real_stat(path, info);
}

int stat64(const char* path, struct stat64* info) {
  if (decide_path(kStat, AT_FDCWD, path) == kFail) return fail();
  return real_stat64(path, info);
}

int lstat(const char* path, struct stat* info) {
  if (decide_path(kStat, AT_FDCWD, path) == kFail) return fail();
  return real_lstat(path, info);
}

int lstat64(const char* path, struct stat64* info) {
  if (decide_path(kStat, AT_FDCWD, path) == kFail) return fail();
  return real_lstat64(path, info);
}

int fstat(int fd, struct stat* info) {
  if (decide_fd(kStat, fd) == kFail) return fail();
  return real_fstat(fd, info);
}

int fstat64(int fd, struct stat64* info) {
  if (decide_fd(kStat, fd) == kFail) return fail();
  return real_fstat64(fd, info);
}

/// An *at call on an empty path with AT_EMPTY_PATH asks about the descriptor.
static enum action decide_at(enum kind kind, int dirfd, const char* path, int flags) {
  // Otherwise `resolve` would join the directory's path to the empty name and match that text,
  // where the question is whether the descriptor itself is tracked.
  if ((flags & AT_EMPTY_PATH) != 0 && path != NULL && path[0] == '\0') return decide_fd(kind, dirfd);
  return decide_path(kind, dirfd, path);
}

int fstatat(int dirfd, const char* path, struct stat* info, int flags) {
  if (decide_at(kStat, dirfd, path, flags) == kFail) return fail();
  return real_fstatat(dirfd, path, info, flags);
}

int fstatat64(int dirfd, const char* path, struct stat64* info, int flags) {
  if (decide_at(kStat, dirfd, path, flags) == kFail) return fail();
  return real_fstatat64(dirfd, path, info, flags);
}

#if !defined(__LP64__)
// --- 32-bit glibc's calls for 64-bit time ------------------------------------------

int __stat64_time64(const char* path, void* info);
// A 32-bit program built for 64-bit time calls this name in place of stat. `info` is handed on
// untouched, so its layout need not be known here.
int __stat64_time64(const char* path, void* info) {
  if (decide_path(kStat, AT_FDCWD, path) == kFail) return fail();
  return real_stat_time64(path, info);
}

int __lstat64_time64(const char* path, void* info);
int __lstat64_time64(const char* path, void* info) {
  if (decide_path(kStat, AT_FDCWD, path) == kFail) return fail();
  return real_lstat_time64(path, info);
}

int __fstat64_time64(int fd, void* info);
int __fstat64_time64(int fd, void* info) {
  if (decide_fd(kStat, fd) == kFail) return fail();
  return real_fstat_time64(fd, info);
}

int __fstatat64_time64(int dirfd, const char* path, void* info, int flags);
int __fstatat64_time64(int dirfd, const char* path, void* info, int flags) {
  if (decide_at(kStat, dirfd, path, flags) == kFail) return fail();
  return real_fstatat_time64(dirfd, path, info, flags);
}

int __fcntl_time64(int fd, int command, ...);
int __fcntl_time64(int fd, int command, ...) {
  void* argument;
  TAKE_ARGUMENT(command, argument);
  // Goes through the same helper as fcntl, so a descriptor duplicated by this entry point is
  // tracked as well.
  return fcntl_through(real_fcntl_time64, fd, command, argument);
}
#endif

int statx(int dirfd, const char* path, int flags, unsigned int mask, struct statx* info) {
  if (decide_at(kStat, dirfd, path, flags) == kFail) return fail();
  return real_statx(dirfd, path, flags, mask, info);
}

// --- Extended attributes ----------------------------------------------------------

int fsetxattr(int fd, const char* name, const void* value, size_t size, int flags) {
  // Attribute calls are wrapped in their descriptor forms alone; one made by path is not counted.
  if (decide_fd(kSetxattr, fd) == kFail) return fail();
  return real_fsetxattr(fd, name, value, size, flags);
}

ssize_t fgetxattr(int fd, const char* name, void* value, size_t size) {
  // A call that only asks for the size counts like any other: when a program asks for the size and
  // then fetches the value, the fetch is number 2.
  if (decide_fd(kGetxattr, fd) == kFail) return fail();
  return real_fgetxattr(fd, name, value, size);
}

int fremovexattr(int fd, const char* name) {
  if (decide_fd(kRemovexattr, fd) == kFail) return fail();
  return real_fremovexattr(fd, name);
}

char* getcwd(char* buffer, size_t size) {
  init();
  // There is no path to match, so this goes to `decide` directly. With ERANGE as the error, a
  // caller that retries with a larger buffer is refused once and gets its answer the next time.
  if (decide(kGetcwd) == kFail) {
    errno = fault_errno;
    return NULL;
  }
  return real_getcwd(buffer, size);
}
