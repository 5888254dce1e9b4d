/* Preloaded into a program under test (LD_PRELOAD) to make one byte range of one file unreadable,
 * the way a disk with a bad sector is: a pread that reaches the range stops short before it, and a
 * pread that starts inside it fails with EIO. The file is named by the end of its path in
 * OBRENTA_BAD_FILE; the range by OBRENTA_BAD_OFFSET and OBRENTA_BAD_LENGTH. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

typedef ssize_t (*pread_fn)(int, void*, size_t, off_t);

static int names_bad_file(int fd)
{
    const char* wanted = getenv("OBRENTA_BAD_FILE");
    if (!wanted || !*wanted)
        return 0;
    char link[64];
    char path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, sizeof path - 1);
    if (n <= 0)
        return 0;
    path[n] = '\0';
    const size_t len = strlen(path), wlen = strlen(wanted);
    return len >= wlen && strcmp(path + len - wlen, wanted) == 0;
}

static ssize_t failing_pread(pread_fn real, int fd, void* buf, size_t count, off_t offset)
{
    if (names_bad_file(fd)) {
        const off_t bad = (off_t)strtoll(getenv("OBRENTA_BAD_OFFSET") ? getenv("OBRENTA_BAD_OFFSET") : "0", 0, 10);
        const off_t length = (off_t)strtoll(getenv("OBRENTA_BAD_LENGTH") ? getenv("OBRENTA_BAD_LENGTH") : "0", 0, 10);
        if (offset >= bad && offset < bad + length) {
            errno = EIO;
            return -1;
        }
        if (offset < bad && offset + (off_t)count > bad)
            count = (size_t)(bad - offset);
    }
    return real(fd, buf, count, offset);
}

ssize_t pread(int fd, void* buf, size_t count, off_t offset)
{
    static pread_fn real;
    if (!real)
        real = (pread_fn)dlsym(RTLD_NEXT, "pread");
    return failing_pread(real, fd, buf, count, offset);
}

ssize_t pread64(int fd, void* buf, size_t count, off_t offset)
{
    static pread_fn real;
    if (!real)
        real = (pread_fn)dlsym(RTLD_NEXT, "pread64");
    return failing_pread(real, fd, buf, count, offset);
}
