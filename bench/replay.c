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
 * and it maps its script (open, fstat, mmap, close) and touches the script's
 * pages as it goes. --walk does only that, going through the script without
 * issuing a request, to measure it. --info prints what the script's header
 * says, as "key value" lines.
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
#include <sys/mman.h>
#include <sys/stat.h>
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
  const size_t count = (size_t)r->a;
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
      return outcome(lseek(fd, (off_t)r->a, (int)r->b));
    case REPLAY_FTRUNCATE:
      return outcome(ftruncate(fd, (off_t)r->a));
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

enum Mode { ISSUE, WALK, INFO };

/* Goes through every request of the script at `bytes`; issues them unless
 * walking. Returns the exit status. */
static int run(const char* bytes, size_t size, enum Mode mode) {
  const int walk = mode == WALK;
  const struct ReplayHeader* header = (const struct ReplayHeader*)bytes;
  if (size < sizeof *header || memcmp(header->magic, REPLAY_MAGIC, REPLAY_MAGIC_BYTES) != 0)
    return damaged("not a script of requests");
  if (mode == INFO) {
    printf("requests %llu\nbuffer_bytes %llu\nexit_status %d\n",
           (unsigned long long)header->requests, (unsigned long long)header->bufferBytes,
           (int)header->exitStatus);
    return 0;
  }

  struct Replay replay = {0};
  for (int fd = 0; fd < REPLAY_MAX_FDS; ++fd) replay.fds[fd] = fd <= 2 ? fd : -1;
  replay.buffer = malloc(header->bufferBytes > 0 ? header->bufferBytes : 1);
  if (replay.buffer == NULL) return damaged("no memory for the read buffer");

  volatile unsigned char touched = 0;
  size_t at = sizeof *header;
  for (uint64_t index = 0; index < header->requests; ++index) {
    if (size - at < sizeof(struct ReplayRequest)) return damaged("script cut short");
    const struct ReplayRequest* r = (const struct ReplayRequest*)(bytes + at);
    const uint64_t pathSpace = replayPadded(r->pathBytes);
    const uint64_t dataSpace = replayPadded(r->dataBytes);
    at += sizeof *r;
    if (size - at < pathSpace + dataSpace) return damaged("script cut short");
    const char* path = r->pathBytes > 0 ? bytes + at : NULL;
    const char* data = bytes + at + pathSpace;
    at += pathSpace + dataSpace;
    if (walk) {
      for (uint64_t i = 0; i < r->dataBytes; i += 64) touched = (unsigned char)data[i];
      continue;
    }
    const int64_t got = issue(&replay, r, path, data);
    if (got == INT64_MIN) return damaged("a request of an unknown kind");
    note(&replay, index, r, got);
  }
  if (walk) {
    (void)touched;
    return 0;
  }

  if (replay.disagreements > 0) {
    dprintf(STDERR_FILENO,
            "replay: %llu requests gave other results than traced; the first, #%llu (kind %u), "
            "gave %lld where the trace has %lld\n",
            (unsigned long long)replay.disagreements, (unsigned long long)replay.firstIndex,
            (unsigned)replay.firstOp, (long long)replay.firstGot, (long long)replay.firstTraced);
    return EXIT_DISAGREES;
  }
  return header->exitStatus;
}

int main(int argc, char** argv) {
  enum Mode mode = ISSUE;
  if (argc == 3 && strcmp(argv[1], "--walk") == 0) mode = WALK;
  if (argc == 3 && strcmp(argv[1], "--info") == 0) mode = INFO;
  if (argc != 2 && mode == ISSUE) {
    dprintf(STDERR_FILENO, "usage: replay [--walk | --info] SCRIPT\n");
    return EXIT_USAGE;
  }
  const int fd = open(argv[argc - 1], O_RDONLY | O_CLOEXEC);
  struct stat status;
  if (fd < 0 || fstat(fd, &status) != 0 || status.st_size <= 0) {
    dprintf(STDERR_FILENO, "replay: cannot read %s\n", argv[argc - 1]);
    return EXIT_USAGE;
  }
  const size_t size = (size_t)status.st_size;
  const char* bytes = mmap(NULL, size, PROT_READ, MAP_PRIVATE, fd, 0);
  close(fd);
  if (bytes == MAP_FAILED) return damaged("cannot map the script");
  return run(bytes, size, mode);
}
