/* replay [--walk | --info] SCRIPT
 *
 * Issues the requests of a script that trace_to_script made from a traced
 * cmdbuild run, in their order, and nothing else: no parsing, no buffers
 * beyond one for what read requests bring in, no work between two requests.
 * Its time is what the run's requests cost on their own, the limit that a
 * build making the same requests can come to. Run it in a copy of the traced
 * run's directory, in the state that run found (the same files present), with
 * standard error where the run's went.
 *
 * What it does beyond the requests: the loader and the C library start it,
 * and it reads its script, a megabyte a read, on a descriptor of its own
 * (opened, then moved above the run's descriptors). --walk does only that,
 * going through the script without issuing a request, to measure it.
 * --info prints what the script's header says, as "key value" lines.
 *
 * Each result is compared with the traced one. It ends with the traced run's
 * exit status when all agree, and otherwise says on standard error which
 * request first disagreed and ends with 125. */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "bench/replay_script.h"

enum { EXIT_USAGE = 2, EXIT_DISAGREES = 125 };

struct Replay {
  int fds[REPLAY_MAX_FDS]; /* the traced run's descriptor -> this process's */
  char* buffer;
  uint64_t disagreements;
  uint64_t firstIndex;
  uint16_t firstOp;
  int64_t firstGot;
  int64_t firstTraced;
};

static int descriptor(const struct Replay* replay, int32_t fd) {
  if (fd == REPLAY_CWD) return AT_FDCWD;
  return fd >= 0 && fd < REPLAY_MAX_FDS ? replay->fds[fd] : -1;
}

/* A request's result as the script keeps it: the value, or minus errno. */
static int64_t outcome(int64_t value) { return value < 0 ? -(int64_t)errno : value; }

static void remember(struct Replay* replay, int32_t tracedFd, int fd) {
  if (tracedFd >= 0 && tracedFd < REPLAY_MAX_FDS) replay->fds[tracedFd] = fd;
}

/* The C library's look-up of the locale's character set, as cmdbuild makes it. */
static void lookUpLocale(void) {
  if (setlocale(LC_CTYPE, "") != NULL) (void)nl_langinfo(CODESET);
  setlocale(LC_CTYPE, "C");
}

static int64_t issue(struct Replay* replay, const struct ReplayRequest* r, const char* path,
                     const char* data) {
  const int fd = descriptor(replay, r->fd);
  const size_t count = r->a;
  int64_t got;
  struct stat status;
  switch (r->op) {
    case REPLAY_OPENAT:
      got = outcome(openat(fd, path, (int)r->a, (mode_t)r->b));
      if (got >= 0 && r->result >= 0) remember(replay, (int32_t)r->result, (int)got);
      return got;
    case REPLAY_FSTATAT:
      return outcome(fstatat(fd, path, &status, (int)r->a));
    case REPLAY_READ:
      return outcome(read(fd, replay->buffer, count));
    case REPLAY_PREAD:
      return outcome(pread(fd, replay->buffer, count, (off_t)r->b));
    case REPLAY_WRITE:
      return outcome(write(fd, data, count));
    case REPLAY_PWRITE:
      return outcome(pwrite(fd, data, count, (off_t)r->b));
    case REPLAY_LSEEK:
      return outcome(lseek(fd, (off_t)r->b, (int)r->a));
    case REPLAY_FTRUNCATE:
      return outcome(ftruncate(fd, (off_t)r->b));
    case REPLAY_FCNTL:
      return outcome(fcntl(fd, (int)r->a, (long)r->b));
    case REPLAY_FLOCK:
      return outcome(flock(fd, (int)r->a));
    case REPLAY_FSYNC:
      return outcome(fsync(fd));
    case REPLAY_FDATASYNC:
      return outcome(fdatasync(fd));
    case REPLAY_CLOSE:
      got = outcome(close(fd));
      remember(replay, r->fd, -1);
      return got;
    case REPLAY_UNLINK:
      return outcome(unlink(path));
    case REPLAY_UNLINKAT:
      return outcome(unlinkat(fd, path, (int)r->a));
    case REPLAY_GETDENTS64:
      return outcome(getdents64(fd, replay->buffer, count));
    case REPLAY_LOCALE:
      lookUpLocale();
      return 0;
    case REPLAY_TCGETS: {
      struct termios mode;
      return outcome(tcgetattr(fd, &mode));
    }
    default:
      return INT64_MIN;
  }
}

/* A descriptor that an open request returns may be numbered otherwise than
 * in the trace (a wrapper such as time -o can leave one more open); what
 * must agree is whether it opened, or else the errno. */
static int agrees(const struct ReplayRequest* r, int64_t got) {
  if (r->op == REPLAY_OPENAT && got >= 0 && r->result >= 0) return 1;
  return got == r->result;
}

static void note(struct Replay* replay, uint64_t index, const struct ReplayRequest* r,
                 int64_t got) {
  if (agrees(r, got)) return;
  if (replay->disagreements++ > 0) return;
  replay->firstIndex = index;
  replay->firstOp = r->op;
  replay->firstGot = got;
  replay->firstTraced = r->result;
}

static int damaged(const char* what) {
  dprintf(STDERR_FILENO, "replay: %s\n", what);
  return EXIT_USAGE;
}

/* The script, read in chunks into one buffer that a record never straddles
 * once `have` has made room for it. Read rather than mapped: a mapped
 * script of millions of records costs a page fault every few of them. */
struct Script {
  int fd;
  char* buffer;
  size_t start; /* the next record */
  size_t end;   /* the end of what has been read */
};

enum { SCRIPT_BUFFER_BYTES = 1 << 20 };

/* Makes `bytes` bytes of the script available at its start; 0 when the
 * script ends first or a record is larger than the buffer. */
static int have(struct Script* script, size_t bytes) {
  if (bytes > SCRIPT_BUFFER_BYTES) return 0;
  while (script->end - script->start < bytes) {
    if (script->start > 0) {
      memmove(script->buffer, script->buffer + script->start, script->end - script->start);
      script->end -= script->start;
      script->start = 0;
    }
    const ssize_t got =
        read(script->fd, script->buffer + script->end, SCRIPT_BUFFER_BYTES - script->end);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return 0;
    script->end += (size_t)got;
  }
  return 1;
}

enum Mode { ISSUE, WALK, INFO };

static int report(const struct Replay* replay, int exitStatus) {
  if (replay->disagreements == 0) return exitStatus;
  dprintf(STDERR_FILENO,
          "replay: %llu requests gave other results than traced; the first, #%llu (kind %u), "
          "gave %lld where the trace has %lld\n",
          (unsigned long long)replay->disagreements, (unsigned long long)replay->firstIndex,
          (unsigned)replay->firstOp, (long long)replay->firstGot, (long long)replay->firstTraced);
  return EXIT_DISAGREES;
}

/* Goes through the `requests` records of the script; issues them unless
 * walking. Returns 0, or EXIT_USAGE when the script is damaged. */
static int replayAll(struct Script* script, struct Replay* replay, uint64_t requests,
                     enum Mode mode) {
  for (uint64_t index = 0; index < requests; ++index) {
    if (!have(script, sizeof(struct ReplayRequest))) return damaged("script cut short");
    const struct ReplayRequest* r = (const struct ReplayRequest*)(script->buffer + script->start);
    const size_t pathSpace = replayPadded(r->pathBytes);
    const size_t record = sizeof *r + pathSpace + replayPadded(replayDataBytes(r));
    if (!have(script, record)) return damaged("script cut short");
    r = (const struct ReplayRequest*)(script->buffer + script->start);
    const char* path = r->pathBytes > 0 ? (const char*)(r + 1) : NULL;
    const char* data = (const char*)(r + 1) + pathSpace;
    script->start += record;
    if (mode == WALK) continue;
    const int64_t got = issue(replay, r, path, data);
    if (got == INT64_MIN) return damaged("a request of an unknown kind");
    note(replay, index, r, got);
  }
  return 0;
}

/* Reads the script's header, then replays it. Returns the exit status. */
static int run(struct Script* script, enum Mode mode) {
  struct ReplayHeader header;
  if (!have(script, sizeof header)) return damaged("not a script of requests");
  memcpy(&header, script->buffer, sizeof header);
  script->start = sizeof header;
  if (memcmp(header.magic, REPLAY_MAGIC, REPLAY_MAGIC_BYTES) != 0)
    return damaged("not a script of requests");
  if (mode == INFO) {
    printf("requests %llu\nbuffer_bytes %llu\nexit_status %d\n",
           (unsigned long long)header.requests, (unsigned long long)header.bufferBytes,
           (int)header.exitStatus);
    return 0;
  }

  struct Replay replay = {0};
  for (int fd = 0; fd < REPLAY_MAX_FDS; ++fd) replay.fds[fd] = fd <= 2 ? fd : -1;
  replay.buffer = malloc(header.bufferBytes > 0 ? header.bufferBytes : 1);
  if (replay.buffer == NULL) return damaged("no memory for the read buffer");
  const int failed = replayAll(script, &replay, header.requests, mode);
  free(replay.buffer);
  if (failed != 0) return failed;
  return mode == WALK ? 0 : report(&replay, header.exitStatus);
}

/* The script is read on a descriptor above every one its requests name, so
 * that the replay's opens are numbered as the run's were. Where the limit
 * of open files does not reach that high, it stays where it is; the
 * replay still maps every descriptor it gets to the run's. */
static int setAside(int fd) {
  const int high = fcntl(fd, F_DUPFD_CLOEXEC, REPLAY_MAX_FDS);
  if (high < 0) return fd;
  close(fd);
  return high;
}

int main(int argc, char** argv) {
  enum Mode mode = ISSUE;
  if (argc == 3 && strcmp(argv[1], "--walk") == 0) mode = WALK;
  if (argc == 3 && strcmp(argv[1], "--info") == 0) mode = INFO;
  if (argc != 2 && mode == ISSUE) {
    dprintf(STDERR_FILENO, "usage: replay [--walk | --info] SCRIPT\n");
    return EXIT_USAGE;
  }
  struct Script script = {.fd = open(argv[argc - 1], O_RDONLY | O_CLOEXEC)};
  if (script.fd < 0) {
    dprintf(STDERR_FILENO, "replay: cannot read %s\n", argv[argc - 1]);
    return EXIT_USAGE;
  }
  script.fd = setAside(script.fd);
  /* 8-byte records in a buffer from malloc, which aligns to 16. */
  script.buffer = malloc(SCRIPT_BUFFER_BYTES);
  if (script.buffer == NULL) return damaged("no memory for the script");
  const int status = run(&script, mode);
  free(script.buffer);
  return status;
}
