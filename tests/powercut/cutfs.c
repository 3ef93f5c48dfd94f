// cutfs: a FUSE file system for power-cut tests.
//
//   cutfs BACKING MOUNTPOINT
//
// Every operation passes through to the folder BACKING. While a log is open,
// each operation that changes the tree or a file's bytes, and each flush, is
// appended to it with what a replay needs (powercut.py reads it and builds
// the state a power cut after any of them leaves, under two models, which
// its header states). The process returns once the mount is ready and
// serves until it is unmounted.
//
// The mount keeps one device for its whole life, so a test runs the
// commands that come after a cut on the same mount, at the same paths and
// with the inode numbers the files had before the cut (a program that
// records (device, inode) pairs on disk sees what it would see after a real
// power cut): the control file ".cutfs-control" at the root of the mount,
// hidden from listings, reads "changes N" (the number of changes made through
// the mount so far) and takes one command per write:
//   log PATH            start the log (truncated) at PATH, outside the mount
//   nolog               end it
//   mark TEXT           a marker in the log (a command ended, ...)
//   serve DIR MAP       serve DIR instead, reporting for each backing inode
//                       listed in MAP ("backing reported mtime_ns ctime_ns"
//                       lines) the inode number and times given there, until
//                       the file changes; inodes not in MAP report their
//                       backing number with bit 40 set, so that they never
//                       meet a listed one
//
// What passes and what does not:
// - Locks (fcntl record locks, open file description locks, flock) are not
//   implemented here on purpose: the kernel then keeps them itself on the
//   mount's inodes, so they work between processes of this machine exactly
//   as on a local file system. Hard links share one inode of the mount.
// - O_TMPFILE fails with EOPNOTSUPP: the kernel's unnamed-file request has no
//   handler in this libfuse.
// - FICLONE fails with EOPNOTSUPP in the kernel (FUSE has no shared extents);
//   copy_file_range is done here as a read and a write and logged as the
//   write of the bytes copied.
// - fallocate: modes 0 and FALLOC_FL_KEEP_SIZE; others fail with EOPNOTSUPP.
// - Extended attributes, device nodes and FIFOs are refused.
// - The kernel caches names, attributes and pages (every change goes
//   through the mount) and writes file bytes back later: a write may reach
//   the log after a rename or truncation made after it, but always before
//   the fsync or fdatasync that covers it, which is all a replay needs
//   (bytes not flushed are lost under both models; the log still ends with
//   each file's bytes as they are). A test that reads the backing folder
//   calls syncfs on the mount first; syncfs is no flush here (FUSE does
//   not pass it on). "serve" drops every name the kernel was given. One
//   thread serves the mount.
// - fsync and fdatasync are logged, not passed on: the backing folder's own
//   durability is not what is tested.

#define FUSE_USE_VERSION 34
#define _GNU_SOURCE

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fuse_lowlevel.h>
#include <inttypes.h>
#include <limits.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <unistd.h>

#define CONTROL_NAME ".cutfs-control"
#define CONTROL_ID ((fuse_ino_t)2)
#define UNLISTED_BIT (UINT64_C(1) << 40)
#define TIMEOUT 86400.0

// ---------------------------------------------------------------- log records
// Little-endian; each record: u32 length of the whole record, u8 kind, then
// its fields (u64 inode numbers as the backing folder gives them, strings as
// u32 length and bytes). After each record that changes inodes come TIMES
// records with their times after the change.
enum {
  R_CREATE = 1,    // parent, ino, mode, name
  R_MKDIR = 2,     // parent, ino, mode, name
  R_SYMLINK = 3,   // parent, ino, name, target
  R_LINK = 4,      // ino, newparent, name
  R_UNLINK = 5,    // parent, ino, name
  R_RMDIR = 6,     // parent, ino, name
  R_RENAME = 7,    // parent, newparent, flags, ino, replaced ino (0: none), name, newname
  R_WRITE = 8,     // ino, offset, bytes
  R_TRUNCATE = 9,  // ino, size
  R_FALLOCATE = 10,  // ino, mode, offset, length
  R_FSYNC = 11,    // ino, datasync
  R_FSYNCDIR = 12, // ino
  R_CHMOD = 13,    // ino, mode
  R_MARK = 14,     // text
  R_TIMES = 15,    // ino, mtime_ns, ctime_ns, size
};

static int log_fd = -1;
static unsigned char *log_buf;
static size_t log_len, log_cap = 1 << 20;

// A record is built in `rec`, then copied into the buffer.
static unsigned char *rec;
static size_t rec_len, rec_cap;

static void rec_put(const void *p, size_t n) {
  if (rec_len + n > rec_cap) {
    while (rec_len + n > rec_cap) rec_cap = rec_cap ? rec_cap * 2 : 4096;
    rec = realloc(rec, rec_cap);
    if (!rec) abort();
  }
  memcpy(rec + rec_len, p, n);
  rec_len += n;
}
static void rec_u8(uint8_t v) { rec_put(&v, 1); }
static void rec_u32(uint32_t v) { rec_put(&v, 4); }
static void rec_u64(uint64_t v) { rec_put(&v, 8); }
static void rec_str(const char *s, size_t n) {
  rec_u32((uint32_t)n);
  rec_put(s, n);
}
static void rec_begin(uint8_t kind) {
  rec_len = 0;
  rec_u32(0);
  rec_u8(kind);
}
static void write_all(const unsigned char *p, size_t n) {
  size_t done = 0;
  while (done < n) {
    ssize_t k = write(log_fd, p + done, n - done);
    if (k < 0) {
      if (errno == EINTR) continue;
      fprintf(stderr, "cutfs: log write: %s\n", strerror(errno));
      abort();
    }
    done += (size_t)k;
  }
}

static void log_flush(void) {
  write_all(log_buf, log_len);
  log_len = 0;
}

static void rec_end(void) {
  uint32_t total = (uint32_t)rec_len;
  memcpy(rec, &total, 4);
  if (log_len + rec_len > log_cap) log_flush();
  if (rec_len > log_cap) {
    write_all(rec, rec_len);
    return;
  }
  memcpy(log_buf + log_len, rec, rec_len);
  log_len += rec_len;
}

static int logging(void) { return log_fd >= 0; }

static int64_t ns(struct timespec t) { return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec; }

// ---------------------------------------------------------------- inodes
struct node {
  struct node *next;  // in its hash bucket (current generation only)
  uint64_t nlookup;
  int fd;             // O_PATH of the backing inode
  ino_t ino;
  unsigned generation;
  int listed;         // in the table
};

#define BUCKETS 4096
static struct node *table[BUCKETS];
static struct node root = {.fd = -1};
static unsigned generation;

// The names given to the kernel since the last "serve", which drops them.
struct given {
  fuse_ino_t parent;
  char *name;
};
static struct given *given;
static size_t given_len, given_cap;
static struct fuse_session *session;

static void remember_name(fuse_ino_t parent, const char *name) {
  if (given_len == given_cap) {
    given_cap = given_cap ? given_cap * 2 : 1024;
    given = realloc(given, given_cap * sizeof *given);
    if (!given) abort();
  }
  given[given_len].parent = parent;
  given[given_len].name = strdup(name);
  if (!given[given_len].name) abort();
  ++given_len;
}

static void drop_given_names(void) {
  for (size_t i = given_len; i-- > 0;) {
    fuse_lowlevel_notify_inval_entry(session, given[i].parent, given[i].name, strlen(given[i].name));
    free(given[i].name);
  }
  given_len = 0;
  fuse_lowlevel_notify_inval_inode(session, FUSE_ROOT_ID, -1, 0);
}

static struct node *node_of(fuse_ino_t id) { return id == FUSE_ROOT_ID ? &root : (struct node *)(uintptr_t)id; }
static fuse_ino_t id_of(struct node *n) { return n == &root ? FUSE_ROOT_ID : (fuse_ino_t)(uintptr_t)n; }

static struct node *table_find(ino_t ino) {
  for (struct node *n = table[ino % BUCKETS]; n; n = n->next)
    if (n->ino == ino) return n;
  return NULL;
}

static void table_remove(struct node *n) {
  if (!n->listed) return;
  struct node **p = &table[n->ino % BUCKETS];
  while (*p != n) p = &(*p)->next;
  *p = n->next;
  n->listed = 0;
}

static void table_clear(void) {
  for (size_t b = 0; b < BUCKETS; ++b) {
    for (struct node *n = table[b], *next; n; n = next) {
      next = n->next;
      n->listed = 0;
      n->next = NULL;
    }
    table[b] = NULL;
  }
}

// ---------------------------------------------------------------- reported inode numbers and times
struct mapped {
  uint64_t backing, reported;
  int64_t mtime, ctime;
  int touched;
};
static struct mapped *map;
static size_t map_len;

static int mapped_cmp(const void *a, const void *b) {
  const struct mapped *x = a, *y = b;
  return x->backing < y->backing ? -1 : x->backing > y->backing;
}

static struct mapped *map_find(uint64_t backing) {
  if (!map_len) return NULL;
  struct mapped key = {.backing = backing};
  return bsearch(&key, map, map_len, sizeof *map, mapped_cmp);
}

// Served from a map: a file made here since is not the listed one that had
// its number; a file changed here reports its own times from then on.
static void map_forget(uint64_t backing) {
  struct mapped *m = map_find(backing);
  if (m) m->backing = UINT64_MAX, qsort(map, map_len, sizeof *map, mapped_cmp), --map_len;
}
static void map_touch(uint64_t backing) {
  struct mapped *m = map_find(backing);
  if (m) m->touched = 1;
}

static void report(struct stat *st) {
  if (generation == 0) return;
  struct mapped *m = map_find(st->st_ino);
  if (!m) {
    st->st_ino |= UNLISTED_BIT;
    return;
  }
  st->st_ino = m->reported;
  if (!m->touched) {
    st->st_mtim.tv_sec = m->mtime / 1000000000, st->st_mtim.tv_nsec = m->mtime % 1000000000;
    st->st_ctim.tv_sec = m->ctime / 1000000000, st->st_ctim.tv_nsec = m->ctime % 1000000000;
  }
}

static void log_times_fd(int fd) {
  if (!logging()) return;
  struct stat st;
  if (fstatat(fd, "", &st, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW) != 0) return;
  rec_begin(R_TIMES);
  rec_u64(st.st_ino);
  rec_u64((uint64_t)ns(st.st_mtim));
  rec_u64((uint64_t)ns(st.st_ctim));
  rec_u64((uint64_t)st.st_size);
  rec_end();
}

// Changes made through the mount since it started (the control file reads
// "changes N"), so that a test can tell whether a command changed anything.
static uint64_t changes;

static void touched(int fd) {
  ++changes;
  if (generation == 0) return;
  struct stat st;
  if (fstatat(fd, "", &st, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW) == 0) map_touch(st.st_ino);
}

// ---------------------------------------------------------------- helpers
static char *proc_path(int fd, char buf[64]) {
  snprintf(buf, 64, "/proc/self/fd/%d", fd);
  return buf;
}

static int attr_of(int fd, const char *name, struct stat *st) {
  if (fstatat(fd, name ? name : "", st, (name ? 0 : AT_EMPTY_PATH) | AT_SYMLINK_NOFOLLOW) != 0) return -errno;
  report(st);
  return 0;
}

// The node of the entry `name` in `parent`, its lookup count raised by one.
static int do_lookup(struct node *parent, const char *name, struct fuse_entry_param *e) {
  memset(e, 0, sizeof *e);
  int fd = openat(parent->fd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -errno;
  struct stat st;
  if (fstatat(fd, "", &st, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW) != 0) {
    int err = errno;
    close(fd);
    return -err;
  }
  struct node *n = table_find(st.st_ino);
  if (n) {
    close(fd);
  } else {
    n = calloc(1, sizeof *n);
    if (!n) {
      close(fd);
      return -ENOMEM;
    }
    n->fd = fd;
    n->ino = st.st_ino;
    n->generation = generation;
    n->next = table[st.st_ino % BUCKETS];
    table[st.st_ino % BUCKETS] = n;
    n->listed = 1;
  }
  ++n->nlookup;
  remember_name(id_of(parent), name);
  report(&st);
  e->ino = id_of(n);
  e->attr = st;
  e->attr_timeout = TIMEOUT;
  e->entry_timeout = TIMEOUT;
  e->generation = generation;
  return 0;
}

static void reply_entry_or_err(fuse_req_t req, struct node *parent, const char *name) {
  struct fuse_entry_param e;
  int err = do_lookup(parent, name, &e);
  if (err) fuse_reply_err(req, -err);
  else fuse_reply_entry(req, &e);
}

static uint64_t ino_at(int dirfd, const char *name) {
  struct stat st;
  if (fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return 0;
  return st.st_ino;
}

static uint64_t ino_of_fd(int fd) {
  struct stat st;
  if (fstatat(fd, "", &st, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW) != 0) return 0;
  return st.st_ino;
}

// ---------------------------------------------------------------- the control file
static int control_command(const char *text, size_t len) {
  char *line = strndup(text, len);
  if (!line) return -ENOMEM;
  char *end = line + strlen(line);
  while (end > line && (end[-1] == '\n' || end[-1] == '\r')) *--end = '\0';
  int err = 0;
  if (strncmp(line, "log ", 4) == 0) {
    if (logging()) log_flush(), close(log_fd);
    log_fd = open(line + 4, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (log_fd < 0) err = -errno;
  } else if (strcmp(line, "nolog") == 0) {
    if (logging()) {
      log_flush();
      if (close(log_fd) != 0) err = -errno;
      log_fd = -1;
    }
  } else if (strncmp(line, "mark ", 5) == 0) {
    if (logging()) {
      rec_begin(R_MARK);
      rec_str(line + 5, strlen(line + 5));
      rec_end();
    }
  } else if (strncmp(line, "serve ", 6) == 0) {
    char *dir = line + 6;
    char *sp = strrchr(dir, ' ');
    if (!sp) {
      err = -EINVAL;
    } else {
      *sp = '\0';
      const char *map_path = sp + 1;
      int fd = open(dir, O_PATH | O_DIRECTORY | O_CLOEXEC);
      FILE *f = fd >= 0 ? fopen(map_path, "r") : NULL;
      if (fd < 0 || !f) {
        err = -errno;
        if (fd >= 0) close(fd);
      } else {
        size_t cap = 1024, n = 0;
        struct mapped *m = malloc(cap * sizeof *m);
        unsigned long long b, r;
        long long mt, ct;
        while (m && fscanf(f, "%llu %llu %lld %lld", &b, &r, &mt, &ct) == 4) {
          if (n == cap) m = realloc(m, (cap *= 2) * sizeof *m);
          if (!m) break;
          m[n++] = (struct mapped){b, r, mt, ct, 0};
        }
        fclose(f);
        if (!m) {
          close(fd);
          err = -ENOMEM;
        } else {
          qsort(m, n, sizeof *m, mapped_cmp);
          free(map);
          map = m;
          map_len = n;
          close(root.fd);
          root.fd = fd;
          root.ino = ino_of_fd(fd);
          // New lookups make new nodes, and the kernel forgets the old
          // tree's names.
          ++generation;
          table_clear();
          drop_given_names();
        }
      }
    }
  } else {
    err = -EINVAL;
  }
  if (err) fprintf(stderr, "cutfs: control '%s': %s\n", line, strerror(-err));
  free(line);
  return err;
}

static void control_attr(struct stat *st) {
  memset(st, 0, sizeof *st);
  st->st_ino = CONTROL_ID;
  st->st_mode = S_IFREG | 0600;
  st->st_nlink = 1;
}

// ---------------------------------------------------------------- operations
static void op_init(void *userdata, struct fuse_conn_info *conn) {
  (void)userdata;
  conn->want &= ~(FUSE_CAP_POSIX_LOCKS | FUSE_CAP_FLOCK_LOCKS | FUSE_CAP_READDIRPLUS |
                  FUSE_CAP_READDIRPLUS_AUTO | FUSE_CAP_SPLICE_READ | FUSE_CAP_SPLICE_WRITE | FUSE_CAP_SPLICE_MOVE |
                  FUSE_CAP_EXPORT_SUPPORT | FUSE_CAP_CACHE_SYMLINKS | FUSE_CAP_HANDLE_KILLPRIV);
  conn->want |= FUSE_CAP_ATOMIC_O_TRUNC | FUSE_CAP_WRITEBACK_CACHE;
  if (conn->capable & FUSE_CAP_NO_OPENDIR_SUPPORT) conn->want |= FUSE_CAP_NO_OPENDIR_SUPPORT;
}

static void op_lookup(fuse_req_t req, fuse_ino_t parent, const char *name) {
  if (parent == FUSE_ROOT_ID && strcmp(name, CONTROL_NAME) == 0) {
    struct fuse_entry_param e = {.ino = CONTROL_ID};
    control_attr(&e.attr);
    fuse_reply_entry(req, &e);
    return;
  }
  struct fuse_entry_param e;
  int err = do_lookup(node_of(parent), name, &e);
  if (err == -ENOENT) {
    // A name that is not there: the kernel keeps that too.
    memset(&e, 0, sizeof e);
    e.entry_timeout = TIMEOUT;
    remember_name(parent, name);
    fuse_reply_entry(req, &e);
  } else if (err) {
    fuse_reply_err(req, -err);
  } else {
    fuse_reply_entry(req, &e);
  }
}

static void forget_one(fuse_ino_t id, uint64_t nlookup) {
  if (id == FUSE_ROOT_ID || id == CONTROL_ID) return;
  struct node *n = node_of(id);
  if (n->nlookup > nlookup) {
    n->nlookup -= nlookup;
    return;
  }
  table_remove(n);
  close(n->fd);
  free(n);
}

static void op_forget(fuse_req_t req, fuse_ino_t ino, uint64_t nlookup) {
  forget_one(ino, nlookup);
  fuse_reply_none(req);
}

static void op_forget_multi(fuse_req_t req, size_t count, struct fuse_forget_data *forgets) {
  for (size_t i = 0; i < count; ++i) forget_one(forgets[i].ino, forgets[i].nlookup);
  fuse_reply_none(req);
}

static void op_getattr(fuse_req_t req, fuse_ino_t ino, struct fuse_file_info *fi) {
  (void)fi;
  struct stat st;
  if (ino == CONTROL_ID) {
    control_attr(&st);
    fuse_reply_attr(req, &st, TIMEOUT);
    return;
  }
  int err = attr_of(node_of(ino)->fd, NULL, &st);
  if (err) fuse_reply_err(req, -err);
  else fuse_reply_attr(req, &st, TIMEOUT);
}

static void op_setattr(fuse_req_t req, fuse_ino_t ino, struct stat *attr, int to_set, struct fuse_file_info *fi) {
  struct stat st;
  if (ino == CONTROL_ID) {
    control_attr(&st);
    fuse_reply_attr(req, &st, TIMEOUT);
    return;
  }
  struct node *n = node_of(ino);
  char p[64];
  proc_path(n->fd, p);
  if (to_set & FUSE_SET_ATTR_MODE) {
    if (chmod(p, attr->st_mode & 07777) != 0) goto fail;
    if (logging()) {
      rec_begin(R_CHMOD);
      rec_u64(n->ino);
      rec_u32(attr->st_mode & 07777);
      rec_end();
    }
  }
  if (to_set & (FUSE_SET_ATTR_UID | FUSE_SET_ATTR_GID)) {
    uid_t u = (to_set & FUSE_SET_ATTR_UID) ? attr->st_uid : (uid_t)-1;
    gid_t g = (to_set & FUSE_SET_ATTR_GID) ? attr->st_gid : (gid_t)-1;
    if (fchownat(n->fd, "", u, g, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW) != 0) goto fail;
  }
  if (to_set & FUSE_SET_ATTR_SIZE) {
    int r = fi ? ftruncate((int)fi->fh, attr->st_size) : truncate(p, attr->st_size);
    if (r != 0) goto fail;
    if (logging()) {
      rec_begin(R_TRUNCATE);
      rec_u64(n->ino);
      rec_u64((uint64_t)attr->st_size);
      rec_end();
    }
  }
  if (to_set & (FUSE_SET_ATTR_ATIME | FUSE_SET_ATTR_MTIME)) {
    struct timespec tv[2] = {{.tv_nsec = UTIME_OMIT}, {.tv_nsec = UTIME_OMIT}};
    if (to_set & FUSE_SET_ATTR_ATIME_NOW) tv[0].tv_nsec = UTIME_NOW;
    else if (to_set & FUSE_SET_ATTR_ATIME) tv[0] = attr->st_atim;
    if (to_set & FUSE_SET_ATTR_MTIME_NOW) tv[1].tv_nsec = UTIME_NOW;
    else if (to_set & FUSE_SET_ATTR_MTIME) tv[1] = attr->st_mtim;
    if (utimensat(AT_FDCWD, p, tv, 0) != 0) goto fail;
  }
  touched(n->fd);
  log_times_fd(n->fd);
  int err = attr_of(n->fd, NULL, &st);
  if (err) fuse_reply_err(req, -err);
  else fuse_reply_attr(req, &st, TIMEOUT);
  return;
fail:
  fuse_reply_err(req, errno);
}

static void op_readlink(fuse_req_t req, fuse_ino_t ino) {
  char buf[PATH_MAX + 1];
  ssize_t n = readlinkat(node_of(ino)->fd, "", buf, sizeof buf - 1);
  if (n < 0) {
    fuse_reply_err(req, errno);
    return;
  }
  buf[n] = '\0';
  fuse_reply_readlink(req, buf);
}

// A new entry `name` in `parent`, made by `make`: logged, then looked up.
static void made_entry(fuse_req_t req, struct node *parent, const char *name, uint8_t kind, mode_t mode,
                       const char *target) {
  uint64_t ino = ino_at(parent->fd, name);
  if (generation) map_forget(ino);
  touched(parent->fd);
  if (logging()) {
    rec_begin(kind);
    rec_u64(parent->ino);
    rec_u64(ino);
    if (kind != R_SYMLINK) rec_u32(mode);
    rec_str(name, strlen(name));
    if (kind == R_SYMLINK) rec_str(target, strlen(target));
    rec_end();
    log_times_fd(parent->fd);
    int fd = openat(parent->fd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) log_times_fd(fd), close(fd);
  }
  if (req) reply_entry_or_err(req, parent, name);
}

static void op_mknod(fuse_req_t req, fuse_ino_t parent, const char *name, mode_t mode, dev_t rdev) {
  (void)rdev;
  if (!S_ISREG(mode)) {
    fuse_reply_err(req, EPERM);
    return;
  }
  struct node *p = node_of(parent);
  if (mknodat(p->fd, name, mode, 0) != 0) {
    fuse_reply_err(req, errno);
    return;
  }
  made_entry(req, p, name, R_CREATE, mode, NULL);
}

static void op_mkdir(fuse_req_t req, fuse_ino_t parent, const char *name, mode_t mode) {
  struct node *p = node_of(parent);
  if (mkdirat(p->fd, name, mode) != 0) {
    fuse_reply_err(req, errno);
    return;
  }
  made_entry(req, p, name, R_MKDIR, mode, NULL);
}

static void op_symlink(fuse_req_t req, const char *link, fuse_ino_t parent, const char *name) {
  struct node *p = node_of(parent);
  if (symlinkat(link, p->fd, name) != 0) {
    fuse_reply_err(req, errno);
    return;
  }
  made_entry(req, p, name, R_SYMLINK, 0, link);
}

static void removed(fuse_req_t req, fuse_ino_t parent, const char *name, int flags, uint8_t kind) {
  struct node *p = node_of(parent);
  if (parent == FUSE_ROOT_ID && strcmp(name, CONTROL_NAME) == 0) {
    fuse_reply_err(req, EPERM);
    return;
  }
  uint64_t ino = ino_at(p->fd, name);
  int fd = openat(p->fd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (unlinkat(p->fd, name, flags) != 0) {
    int err = errno;
    if (fd >= 0) close(fd);
    fuse_reply_err(req, err);
    return;
  }
  touched(p->fd);
  if (fd >= 0) touched(fd);
  if (logging()) {
    rec_begin(kind);
    rec_u64(p->ino);
    rec_u64(ino);
    rec_str(name, strlen(name));
    rec_end();
    log_times_fd(p->fd);
    if (fd >= 0 && kind == R_UNLINK) log_times_fd(fd);
  }
  if (fd >= 0) close(fd);
  fuse_reply_err(req, 0);
}

static void op_unlink(fuse_req_t req, fuse_ino_t parent, const char *name) {
  removed(req, parent, name, 0, R_UNLINK);
}

static void op_rmdir(fuse_req_t req, fuse_ino_t parent, const char *name) {
  removed(req, parent, name, AT_REMOVEDIR, R_RMDIR);
}

static void op_rename(fuse_req_t req, fuse_ino_t parent, const char *name, fuse_ino_t newparent, const char *newname,
                      unsigned int flags) {
  struct node *p = node_of(parent), *np = node_of(newparent);
  if ((parent == FUSE_ROOT_ID && strcmp(name, CONTROL_NAME) == 0) ||
      (newparent == FUSE_ROOT_ID && strcmp(newname, CONTROL_NAME) == 0)) {
    fuse_reply_err(req, EPERM);
    return;
  }
  if (flags & ~(RENAME_NOREPLACE | RENAME_EXCHANGE)) {
    fuse_reply_err(req, EINVAL);
    return;
  }
  uint64_t moved = ino_at(p->fd, name);
  int replaced_fd = openat(np->fd, newname, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  uint64_t replaced = replaced_fd >= 0 ? ino_of_fd(replaced_fd) : 0;
  if (renameat2(p->fd, name, np->fd, newname, flags) != 0) {
    int err = errno;
    if (replaced_fd >= 0) close(replaced_fd);
    fuse_reply_err(req, err);
    return;
  }
  touched(p->fd);
  touched(np->fd);
  int moved_fd = openat(np->fd, newname, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (moved_fd >= 0) touched(moved_fd);
  if (replaced_fd >= 0) touched(replaced_fd);
  if (logging()) {
    rec_begin(R_RENAME);
    rec_u64(p->ino);
    rec_u64(np->ino);
    rec_u32(flags);
    rec_u64(moved);
    rec_u64(replaced);
    rec_str(name, strlen(name));
    rec_str(newname, strlen(newname));
    rec_end();
    log_times_fd(p->fd);
    if (np != p) log_times_fd(np->fd);
    if (moved_fd >= 0) log_times_fd(moved_fd);
    if (replaced_fd >= 0) log_times_fd(replaced_fd);
  }
  if (moved_fd >= 0) close(moved_fd);
  if (replaced_fd >= 0) close(replaced_fd);
  fuse_reply_err(req, 0);
}

static void op_link(fuse_req_t req, fuse_ino_t ino, fuse_ino_t newparent, const char *newname) {
  struct node *n = node_of(ino), *np = node_of(newparent);
  char p[64];
  if (linkat(AT_FDCWD, proc_path(n->fd, p), np->fd, newname, AT_SYMLINK_FOLLOW) != 0) {
    fuse_reply_err(req, errno);
    return;
  }
  touched(np->fd);
  touched(n->fd);
  if (logging()) {
    rec_begin(R_LINK);
    rec_u64(n->ino);
    rec_u64(np->ino);
    rec_str(newname, strlen(newname));
    rec_end();
    log_times_fd(np->fd);
    log_times_fd(n->fd);
  }
  reply_entry_or_err(req, np, newname);
}

static int backing_flags(int flags) { return (flags & ~(O_NOFOLLOW | O_CREAT | O_EXCL | O_APPEND)) | O_CLOEXEC; }

static void log_truncate_open(struct node *n, int flags, int fd) {
  if (!(flags & O_TRUNC) || (flags & O_ACCMODE) == O_RDONLY) return;
  touched(fd);
  if (logging()) {
    rec_begin(R_TRUNCATE);
    rec_u64(n->ino);
    rec_u64(0);
    rec_end();
    log_times_fd(fd);
  }
}

static void op_open(fuse_req_t req, fuse_ino_t ino, struct fuse_file_info *fi) {
  if (ino == CONTROL_ID) {
    fi->fh = UINT64_MAX;
    fi->direct_io = 1;
    fuse_reply_open(req, fi);
    return;
  }
  struct node *n = node_of(ino);
  char p[64];
  int fd = open(proc_path(n->fd, p), backing_flags(fi->flags));
  if (fd < 0) {
    fuse_reply_err(req, errno);
    return;
  }
  log_truncate_open(n, fi->flags, fd);
  fi->fh = (uint64_t)fd;
  fi->keep_cache = 1;
  fuse_reply_open(req, fi);
}

static void op_create(fuse_req_t req, fuse_ino_t parent, const char *name, mode_t mode, struct fuse_file_info *fi) {
  struct node *p = node_of(parent);
  if (!S_ISREG(mode)) {
    fuse_reply_err(req, EPERM);
    return;
  }
  const int existed = ino_at(p->fd, name) != 0;
  int fd = openat(p->fd, name, backing_flags(fi->flags) | O_CREAT | (fi->flags & O_EXCL), mode & 07777);
  if (fd < 0) {
    fuse_reply_err(req, errno);
    return;
  }
  if (!existed) made_entry(NULL, p, name, R_CREATE, mode, NULL);
  struct fuse_entry_param e;
  int err = do_lookup(p, name, &e);
  if (err) {
    close(fd);
    fuse_reply_err(req, -err);
    return;
  }
  if (existed) log_truncate_open(node_of(e.ino), fi->flags, fd);
  fi->fh = (uint64_t)fd;
  fi->keep_cache = 1;
  fuse_reply_create(req, &e, fi);
}

static void op_read(fuse_req_t req, fuse_ino_t ino, size_t size, off_t off, struct fuse_file_info *fi) {
  if (ino == CONTROL_ID) {
    char text[64];
    int n = snprintf(text, sizeof text, "changes %" PRIu64 "\n", changes);
    if (off >= n) fuse_reply_buf(req, NULL, 0);
    else fuse_reply_buf(req, text + off, (size_t)n - (size_t)off < size ? (size_t)n - (size_t)off : size);
    return;
  }
  char *buf = malloc(size ? size : 1);
  if (!buf) {
    fuse_reply_err(req, ENOMEM);
    return;
  }
  ssize_t n = pread((int)fi->fh, buf, size, off);
  if (n < 0) fuse_reply_err(req, errno);
  else fuse_reply_buf(req, buf, (size_t)n);
  free(buf);
}

static void log_write(struct node *n, int fd, const char *buf, size_t size, off_t off) {
  touched(fd);
  if (!logging()) return;
  rec_begin(R_WRITE);
  rec_u64(n->ino);
  rec_u64((uint64_t)off);
  rec_str(buf, size);
  rec_end();
  log_times_fd(fd);
}

static void op_write(fuse_req_t req, fuse_ino_t ino, const char *buf, size_t size, off_t off,
                     struct fuse_file_info *fi) {
  if (ino == CONTROL_ID) {
    int err = control_command(buf, size);
    if (err) fuse_reply_err(req, -err);
    else fuse_reply_write(req, size);
    return;
  }
  ssize_t n = pwrite((int)fi->fh, buf, size, off);
  if (n < 0) {
    fuse_reply_err(req, errno);
    return;
  }
  log_write(node_of(ino), (int)fi->fh, buf, (size_t)n, off);
  fuse_reply_write(req, (size_t)n);
}

static void op_release(fuse_req_t req, fuse_ino_t ino, struct fuse_file_info *fi) {
  if (ino != CONTROL_ID) close((int)fi->fh);
  fuse_reply_err(req, 0);
}

static void op_fsync(fuse_req_t req, fuse_ino_t ino, int datasync, struct fuse_file_info *fi) {
  (void)fi;
  if (ino != CONTROL_ID && logging()) {
    rec_begin(R_FSYNC);
    rec_u64(node_of(ino)->ino);
    rec_u32((uint32_t)datasync);
    rec_end();
  }
  fuse_reply_err(req, 0);
}

// Folders need no open: a listing opens the folder for each batch and
// starts at the offset the kernel gives.
static void op_opendir(fuse_req_t req, fuse_ino_t ino, struct fuse_file_info *fi) {
  (void)ino, (void)fi;
  fuse_reply_err(req, ENOSYS);
}

static void op_readdir(fuse_req_t req, fuse_ino_t ino, size_t size, off_t off, struct fuse_file_info *fi) {
  (void)fi;
  int fd = openat(node_of(ino)->fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR *dir = fd >= 0 ? fdopendir(fd) : NULL;
  char *buf = dir ? malloc(size) : NULL;
  if (!buf) {
    int err = errno ? errno : ENOMEM;
    if (dir) closedir(dir);
    else if (fd >= 0) close(fd);
    fuse_reply_err(req, err);
    return;
  }
  if (off) seekdir(dir, off);
  size_t used = 0;
  for (struct dirent *entry; (entry = readdir(dir));) {
    struct stat st = {.st_ino = entry->d_ino, .st_mode = (mode_t)(entry->d_type << 12)};
    report(&st);
    size_t need = fuse_add_direntry(req, buf + used, size - used, entry->d_name, &st, entry->d_off);
    if (need > size - used) break;
    used += need;
  }
  fuse_reply_buf(req, buf, used);
  free(buf);
  closedir(dir);
}

static void op_fsyncdir(fuse_req_t req, fuse_ino_t ino, int datasync, struct fuse_file_info *fi) {
  (void)datasync, (void)fi;
  if (logging()) {
    rec_begin(R_FSYNCDIR);
    rec_u64(node_of(ino)->ino);
    rec_end();
  }
  fuse_reply_err(req, 0);
}

static void op_statfs(fuse_req_t req, fuse_ino_t ino) {
  (void)ino;
  struct statvfs s;
  if (fstatvfs(root.fd, &s) != 0) {
    // An O_PATH descriptor: ask through its path.
    char p[64];
    if (statvfs(proc_path(root.fd, p), &s) != 0) {
      fuse_reply_err(req, errno);
      return;
    }
  }
  fuse_reply_statfs(req, &s);
}

static void op_fallocate(fuse_req_t req, fuse_ino_t ino, int mode, off_t offset, off_t length,
                         struct fuse_file_info *fi) {
  if (mode & ~FALLOC_FL_KEEP_SIZE) {
    fuse_reply_err(req, EOPNOTSUPP);
    return;
  }
  if (fallocate((int)fi->fh, mode, offset, length) != 0) {
    fuse_reply_err(req, errno);
    return;
  }
  touched((int)fi->fh);
  if (logging()) {
    rec_begin(R_FALLOCATE);
    rec_u64(node_of(ino)->ino);
    rec_u32((uint32_t)mode);
    rec_u64((uint64_t)offset);
    rec_u64((uint64_t)length);
    rec_end();
    log_times_fd((int)fi->fh);
  }
  fuse_reply_err(req, 0);
}

static void op_copy_file_range(fuse_req_t req, fuse_ino_t ino_in, off_t off_in, struct fuse_file_info *fi_in,
                               fuse_ino_t ino_out, off_t off_out, struct fuse_file_info *fi_out, size_t len,
                               int flags) {
  (void)ino_in;
  if (flags) {
    fuse_reply_err(req, EINVAL);
    return;
  }
  if (len > (1 << 20)) len = 1 << 20;
  char *buf = malloc(len ? len : 1);
  if (!buf) {
    fuse_reply_err(req, ENOMEM);
    return;
  }
  ssize_t n = pread((int)fi_in->fh, buf, len, off_in);
  if (n > 0) n = pwrite((int)fi_out->fh, buf, (size_t)n, off_out);
  if (n < 0) {
    fuse_reply_err(req, errno);
  } else {
    if (n > 0) log_write(node_of(ino_out), (int)fi_out->fh, buf, (size_t)n, off_out);
    fuse_reply_write(req, (size_t)n);
  }
  free(buf);
}

static const struct fuse_lowlevel_ops ops = {
    .init = op_init,
    .lookup = op_lookup,
    .forget = op_forget,
    .forget_multi = op_forget_multi,
    .getattr = op_getattr,
    .setattr = op_setattr,
    .readlink = op_readlink,
    .mknod = op_mknod,
    .mkdir = op_mkdir,
    .symlink = op_symlink,
    .unlink = op_unlink,
    .rmdir = op_rmdir,
    .rename = op_rename,
    .link = op_link,
    .open = op_open,
    .create = op_create,
    .read = op_read,
    .write = op_write,
    .release = op_release,
    .fsync = op_fsync,
    .opendir = op_opendir,
    .readdir = op_readdir,
    .fsyncdir = op_fsyncdir,
    .statfs = op_statfs,
    .fallocate = op_fallocate,
    .copy_file_range = op_copy_file_range,
};

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: cutfs BACKING MOUNTPOINT\n");
    return 2;
  }
  log_buf = malloc(log_cap);
  root.fd = open(argv[1], O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (!log_buf || root.fd < 0) {
    fprintf(stderr, "cutfs: %s: %s\n", argv[1], strerror(errno));
    return 1;
  }
  root.ino = ino_of_fd(root.fd);
  char *fuse_argv[] = {argv[0], "-o", "default_permissions,fsname=cutfs,subtype=cutfs", NULL};
  struct fuse_args args = FUSE_ARGS_INIT(3, fuse_argv);
  struct fuse_session *se = fuse_session_new(&args, &ops, sizeof ops, NULL);
  if (!se) return 1;
  session = se;
  if (fuse_session_mount(se, argv[2]) != 0) {
    fuse_session_destroy(se);
    return 1;
  }
  // Returns in the parent once the mount is there.
  if (fuse_daemonize(0) != 0) return 1;
  int rc = fuse_session_loop(se);
  if (logging()) log_flush(), close(log_fd);
  fuse_session_unmount(se);
  fuse_session_destroy(se);
  return rc ? 1 : 0;
}
