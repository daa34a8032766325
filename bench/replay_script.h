/* The script of requests that bench/replay issues: the requests a traced run
 * of cmdbuild made on its files, in order, with the results they gave.
 *
 * Shared by trace_to_script (C++, which writes it) and replay (C, which reads
 * it), so it is plain C. A script is a header, then one record per request,
 * each followed by its path (NUL-terminated) and its data (the bytes a write
 * request wrote), each padded to a multiple of 8 bytes so that every record
 * starts aligned. Records are small: a large library's script holds
 * millions, and reading them is the replay's own cost. Numbers are in the
 * machine's own byte order: a script is made and replayed on the same
 * machine.
 *
 * Descriptors in a record are the traced run's numbers; the replay maps each
 * to the descriptor its own request returned. REPLAY_CWD stands for the
 * current directory (AT_FDCWD). A result is the value the request returned,
 * or minus its errno when it failed. */
#ifndef CMDBUILD_BENCH_REPLAY_SCRIPT_H
#define CMDBUILD_BENCH_REPLAY_SCRIPT_H

#include <stdint.h>

#define REPLAY_MAGIC "CMDRPLY2"
#define REPLAY_MAGIC_BYTES 8

enum { REPLAY_CWD = -100, REPLAY_MAX_FDS = 1024, REPLAY_ALIGN = 8 };

/* What a, b and the path mean for each request. */
enum ReplayOp {
  REPLAY_OPENAT = 1, /* fd: directory, path, a: flags, b: mode; result: the new descriptor */
  REPLAY_FSTATAT,    /* fd: directory, path, a: flags */
  REPLAY_READ,       /* fd, a: count */
  REPLAY_PREAD,      /* fd, a: count, b: offset */
  REPLAY_WRITE,      /* fd, a: count of the data that follows */
  REPLAY_PWRITE,     /* fd, a: count of the data that follows, b: offset */
  REPLAY_LSEEK,      /* fd, a: whence, b: offset */
  REPLAY_FTRUNCATE,  /* fd, b: length */
  REPLAY_FCNTL,      /* fd, a: command, b: argument */
  REPLAY_FLOCK,      /* fd, a: operation */
  REPLAY_FSYNC,      /* fd */
  REPLAY_FDATASYNC,  /* fd */
  REPLAY_CLOSE,      /* fd */
  REPLAY_UNLINK,     /* path */
  REPLAY_UNLINKAT,   /* fd: directory, path, a: flags */
  REPLAY_GETDENTS64, /* fd, a: count */
  /* The C library's look-up of the character set of the locale the
   * environment names (setlocale for LC_CTYPE, then back to "C"): the files
   * it reads are the C library's, so the script holds the step, not them. */
  REPLAY_LOCALE,
  REPLAY_TCGETS /* fd: whether it is a terminal, as isatty asks (ioctl TCGETS) */
};

struct ReplayHeader {
  char magic[REPLAY_MAGIC_BYTES];
  uint64_t requests;
  uint64_t bufferBytes; /* the largest count of a read-type request */
  int32_t exitStatus;   /* how the traced run ended */
  uint32_t reserved;
};

struct ReplayRequest {
  uint16_t op;
  uint16_t pathBytes; /* with the NUL; 0 when the request names no path */
  int32_t fd;
  int32_t result;
  uint32_t a;
  int64_t b;
};

/* Bytes a path or data of `bytes` takes in the script. */
static inline uint64_t replayPadded(uint64_t bytes) {
  return (bytes + REPLAY_ALIGN - 1) / REPLAY_ALIGN * REPLAY_ALIGN;
}

/* The bytes of data that follow a request's path. */
static inline uint32_t replayDataBytes(const struct ReplayRequest* request) {
  return request->op == REPLAY_WRITE || request->op == REPLAY_PWRITE ? request->a : 0;
}

#endif
