/* Preloaded into a program under test (LD_PRELOAD) to record, in order, the calls that make a
 * saved file durable and put it in place: fsync of a file or folder (by the path its descriptor
 * names), linkat, rename and renameat. One line per call is appended to the file named by
 * OBRENTA_SYNC_LOG; the calls themselves go through unchanged. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static void note(const char* what, const char* a, const char* b)
{
    const char* log = getenv("OBRENTA_SYNC_LOG");
    if (!log || !*log)
        return;
    FILE* f = fopen(log, "a");
    if (!f)
        return;
    fprintf(f, "%s %s %s\n", what, a ? a : "-", b ? b : "-");
    fclose(f);
}

static void path_of(int fd, char* out, size_t size)
{
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, out, size - 1);
    out[n > 0 ? n : 0] = '\0';
}

int fsync(int fd)
{
    static int (*real)(int);
    if (!real)
        real = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
    char path[4096];
    path_of(fd, path, sizeof path);
    note("fsync", path, 0);
    return real(fd);
}

int linkat(int olddirfd, const char* oldpath, int newdirfd, const char* newpath, int flags)
{
    static int (*real)(int, const char*, int, const char*, int);
    if (!real)
        real = (int (*)(int, const char*, int, const char*, int))dlsym(RTLD_NEXT, "linkat");
    const int r = real(olddirfd, oldpath, newdirfd, newpath, flags);
    if (r == 0)
        note("link", newpath, 0);
    return r;
}

int rename(const char* oldpath, const char* newpath)
{
    static int (*real)(const char*, const char*);
    if (!real)
        real = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
    const int r = real(oldpath, newpath);
    if (r == 0)
        note("rename", oldpath, newpath);
    return r;
}

int renameat(int olddirfd, const char* oldpath, int newdirfd, const char* newpath)
{
    static int (*real)(int, const char*, int, const char*);
    if (!real)
        real = (int (*)(int, const char*, int, const char*))dlsym(RTLD_NEXT, "renameat");
    const int r = real(olddirfd, oldpath, newdirfd, newpath);
    if (r == 0)
        note("rename", oldpath, newpath);
    return r;
}
