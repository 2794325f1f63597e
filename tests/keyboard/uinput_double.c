/* A stand-in for the kernel's /dev/uinput, preloaded into the program under
 * test.  Opens of /dev/uinput go to the file named by UINPUT_DOUBLE_PATH
 * instead -- its absence or its permissions give the real open's errors --
 * and every set-up ioctl and every input_event written on such a descriptor
 * is appended to UINPUT_DOUBLE_LOG, one line each, with the milliseconds
 * since the device was created:
 *
 *   open PATH
 *   evbit N | keybit N | setup NAME BUSTYPE VERSION | create | destroy
 *   event MS TYPE CODE VALUE
 *   close
 *
 * Nothing is passed to the file itself. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/uinput.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#define MAX_FDS 1024
static char g_ours[MAX_FDS];
static struct timespec g_created;

static void Record(const char* fmt, ...) {
    const char* log = getenv("UINPUT_DOUBLE_LOG");
    if (!log) return;
    char line[256];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(line, sizeof line - 1, fmt, ap);
    va_end(ap);
    if (n < 0) return;
    if (n > (int)sizeof line - 2) n = sizeof line - 2;
    line[n++] = '\n';
    static int (*real_open)(const char*, int, ...);
    static ssize_t (*real_write)(int, const void*, size_t);
    static int (*real_close)(int);
    if (!real_open) real_open = dlsym(RTLD_NEXT, "open");
    if (!real_write) real_write = dlsym(RTLD_NEXT, "write");
    if (!real_close) real_close = dlsym(RTLD_NEXT, "close");
    int fd = real_open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    if (real_write(fd, line, (size_t)n) < 0) { /* the test will miss the line */ }
    real_close(fd);
}

static long SinceCreated(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - g_created.tv_sec) * 1000 + (now.tv_nsec - g_created.tv_nsec) / 1000000;
}

static int Ours(int fd) { return fd >= 0 && fd < MAX_FDS && g_ours[fd]; }

static int OpenAs(const char* path, int flags, mode_t mode, int (*real)(const char*, int, ...)) {
    const char* stand = getenv("UINPUT_DOUBLE_PATH");
    if (!stand || !path || strcmp(path, "/dev/uinput") != 0) return real(path, flags, mode);
    int fd = real(stand, flags, mode);
    if (fd >= 0 && fd < MAX_FDS) {
        g_ours[fd] = 1;
        Record("open %s", path);
    }
    return fd;
}

#define OPEN_WRAPPER(name)                                                     \
    int name(const char* path, int flags, ...) {                               \
        static int (*real)(const char*, int, ...);                             \
        if (!real) real = dlsym(RTLD_NEXT, #name);                             \
        mode_t mode = 0;                                                       \
        if (flags & (O_CREAT | O_TMPFILE)) {                                   \
            va_list ap;                                                        \
            va_start(ap, flags);                                               \
            mode = va_arg(ap, mode_t);                                         \
            va_end(ap);                                                        \
        }                                                                      \
        return OpenAs(path, flags, mode, real);                                \
    }
OPEN_WRAPPER(open)
OPEN_WRAPPER(open64)

/* What the fortified open() calls. */
int __open_2(const char* path, int flags) { return open(path, flags); }
int __open64_2(const char* path, int flags) { return open64(path, flags); }

int ioctl(int fd, unsigned long request, ...) {
    static int (*real)(int, unsigned long, ...);
    if (!real) real = dlsym(RTLD_NEXT, "ioctl");
    va_list ap;
    va_start(ap, request);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    if (!Ours(fd)) return real(fd, request, arg);
    if (request == UI_SET_EVBIT) {
        Record("evbit %ld", (long)(intptr_t)arg);
    } else if (request == UI_SET_KEYBIT) {
        Record("keybit %ld", (long)(intptr_t)arg);
    } else if (request == UI_DEV_SETUP) {
        const struct uinput_setup* s = arg;
        Record("setup %.*s %u %u", UINPUT_MAX_NAME_SIZE, s->name, s->id.bustype, s->id.version);
    } else if (request == UI_DEV_CREATE) {
        clock_gettime(CLOCK_MONOTONIC, &g_created);
        Record("create");
    } else if (request == UI_DEV_DESTROY) {
        Record("destroy");
    } else {
        Record("ioctl %#lx", request);
    }
    return 0;
}

ssize_t write(int fd, const void* buf, size_t count) {
    static ssize_t (*real)(int, const void*, size_t);
    if (!real) real = dlsym(RTLD_NEXT, "write");
    if (!Ours(fd)) return real(fd, buf, count);
    if (count % sizeof(struct input_event) != 0) {
        Record("bad-write %zu", count);
        errno = EINVAL;
        return -1;
    }
    const struct input_event* ev = buf;
    for (size_t i = 0; i < count / sizeof *ev; ++i)
        Record("event %ld %u %u %d", SinceCreated(), ev[i].type, ev[i].code, ev[i].value);
    return (ssize_t)count;
}

int close(int fd) {
    static int (*real)(int);
    if (!real) real = dlsym(RTLD_NEXT, "close");
    if (Ours(fd)) {
        g_ours[fd] = 0;
        Record("close");
    }
    return real(fd);
}
