// Linked shader programs kept across runs as program binaries (design in
// program_cache.h). A file holds a header line, the whole key it was written
// for, the binary's format and bytes and a checksum of them; a reader takes
// it only when all of that matches, and the driver has the last word.
#include "program_cache.h"

#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "logging.h"
#include "shader.h"

static const char magic[] = "orbitlantern program binary 1\n";

// No program binary comes near this; a larger file is not one of ours.
static const uint64_t largest_file = (uint64_t)256 << 20;

static uint64_t fnv1a(const void *data, size_t length, uint64_t h)
{
    const unsigned char *p = (const unsigned char *)data;
    for (size_t k = 0; k < length; ++k)
    {
        h = (h ^ p[k]) * 0x100000001b3ull;
    }
    return h;
}

static const uint64_t fnv_basis = 0xcbf29ce484222325ull;

bool program_cache_dir(char *out, size_t size)
{
    const char *xdg = getenv("XDG_CACHE_HOME");
    const char *home = getenv("HOME");
    int n;
    // a relative XDG_CACHE_HOME is to be ignored, as the XDG directory
    // specification says
    if (xdg && xdg[0] == '/')
    {
        n = snprintf(out, size, "%s/orbitlantern/programs", xdg);
    }
    else if (home && home[0] == '/')
    {
        n = snprintf(out, size, "%s/.cache/orbitlantern/programs", home);
    }
    else
    {
        return false;
    }
    return n > 0 && (size_t)n < size;
}

// The cache file of `key` in `dir`.
static bool file_of(char *out, size_t size, const char *dir, const char *key, size_t length)
{
    int n = snprintf(out, size, "%s/%016llx.bin", dir,
                     (unsigned long long)fnv1a(key, length, fnv_basis));
    return n > 0 && (size_t)n < size;
}

// Makes `dir` and the missing directories above it, each readable by the
// user only; true when it is a directory in the end.
static bool make_dirs(const char *dir)
{
    char path[4096];
    size_t n = strlen(dir);
    if (n >= sizeof(path))
    {
        return false;
    }
    memcpy(path, dir, n + 1);
    for (size_t k = 1; k <= n; ++k)
    {
        if (path[k] == '/' || path[k] == 0)
        {
            char c = path[k];
            path[k] = 0;
            if (mkdir(path, 0700) != 0 && errno != EEXIST)
            {
                return false;
            }
            path[k] = c;
        }
    }
    struct stat st;
    return stat(dir, &st) == 0 && S_ISDIR(st.st_mode);
}

bool program_cache_usable(void)
{
    if (program_binaries < 0)
    {
        GLint formats = 0;
        if (GLEW_VERSION_4_1 || GLEW_ARB_get_program_binary)
        {
            glGetIntegerv(GL_NUM_PROGRAM_BINARY_FORMATS, &formats);
            GL_CHECK();
        }
        program_binaries = formats > 0 ? 1 : 0;
        log_message(LOG_DEBUG, "program binaries: %s\n",
                    program_binaries ? "cached" : "not supported by the driver");
    }
    return program_binaries == 1;
}

// Reads exactly `size` bytes; false at an error or the end of the file.
static bool read_all(int fd, void *data, size_t size)
{
    char *p = (char *)data;
    while (size > 0)
    {
        ssize_t got = read(fd, p, size);
        if (got <= 0)
        {
            if (got < 0 && errno == EINTR)
            {
                continue;
            }
            return false;
        }
        p += got;
        size -= (size_t)got;
    }
    return true;
}

static bool write_all(int fd, const void *data, size_t size)
{
    const char *p = (const char *)data;
    while (size > 0)
    {
        ssize_t put = write(fd, p, size);
        if (put < 0)
        {
            if (errno == EINTR)
            {
                continue;
            }
            return false;
        }
        p += put;
        size -= (size_t)put;
    }
    return true;
}

// The binary of the file `path` if it was written for exactly `key`: its
// format in *format, its bytes (malloc'd) in *binary, their count in *size.
static bool read_entry(const char *path, const char *key, size_t length, GLenum *format,
                       void **binary, uint64_t *size)
{
    // a link planted in the cache is not followed
    int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
    {
        return false;
    }
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (uint64_t)st.st_size <= largest_file;
    char head[sizeof(magic) - 1];
    uint64_t key_length = 0;
    ok = ok && read_all(fd, head, sizeof(head)) && memcmp(head, magic, sizeof(head)) == 0 &&
         read_all(fd, &key_length, sizeof(key_length)) && key_length == length;
    char *stored = ok ? (char *)malloc(length ? length : 1) : NULL;
    ok = stored && read_all(fd, stored, length) && memcmp(stored, key, length) == 0;
    free(stored);
    uint32_t fmt = 0;
    uint64_t bytes = 0, sum = 0;
    ok = ok && read_all(fd, &fmt, sizeof(fmt)) && read_all(fd, &bytes, sizeof(bytes)) &&
         bytes > 0 &&
         (uint64_t)st.st_size == sizeof(head) + sizeof(key_length) + length + sizeof(fmt) +
                                     sizeof(bytes) + bytes + sizeof(sum);
    void *data = ok ? malloc((size_t)bytes) : NULL;
    ok = data && read_all(fd, data, (size_t)bytes) && read_all(fd, &sum, sizeof(sum)) &&
         sum == fnv1a(data, (size_t)bytes, fnv1a(&fmt, sizeof(fmt), fnv_basis));
    close(fd);
    if (!ok)
    {
        free(data);
        return false;
    }
    *format = (GLenum)fmt;
    *binary = data;
    *size = bytes;
    return true;
}

GLuint program_cache_load(const char *name, const char *key, size_t length)
{
    char dir[4096], path[4200];
    if (!program_cache_usable() || !program_cache_dir(dir, sizeof(dir)) ||
        !file_of(path, sizeof(path), dir, key, length))
    {
        return 0;
    }
    GLenum format = 0;
    void *binary = NULL;
    uint64_t size = 0;
    if (!read_entry(path, key, length, &format, &binary, &size))
    {
        if (access(path, F_OK) == 0)
        {
            log_message(LOG_DEBUG, "%s: cached program not taken: %s\n", name, path);
        }
        return 0;
    }
    GLuint program = glCreateProgram();
    GL_CHECK();
    // a binary the driver refuses (another driver version, another GPU)
    // leaves the program unlinked, and sets GL_INVALID_ENUM for a format it
    // does not know: that is read here, not logged as a fault
    glProgramBinary(program, format, binary, (GLsizei)size);
    glGetError();
    free(binary);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    GL_CHECK();
    if (linked != GL_TRUE)
    {
        log_message(LOG_DEBUG, "%s: the driver refused the cached program\n", name);
        glDeleteProgram(program);
        GL_CHECK();
        return 0;
    }
    log_message(LOG_DEBUG, "%s: program from the cache\n", name);
    return program;
}

void program_cache_store(GLuint program, const char *name, const char *key, size_t length)
{
    char dir[4096], path[4200], temp[4300];
    if (!program_cache_usable() || !program_cache_dir(dir, sizeof(dir)) ||
        !file_of(path, sizeof(path), dir, key, length))
    {
        return;
    }
    GLint bytes = 0;
    glGetProgramiv(program, GL_PROGRAM_BINARY_LENGTH, &bytes);
    GL_CHECK();
    void *binary = bytes > 0 ? malloc((size_t)bytes) : NULL;
    GLenum format = 0;
    GLsizei got = 0;
    if (binary)
    {
        glGetProgramBinary(program, bytes, &got, &format, binary);
        GL_CHECK();
    }
    int n = snprintf(temp, sizeof(temp), "%s.%ld.tmp", path, (long)getpid());
    int fd = -1;
    if (got > 0 && n > 0 && (size_t)n < sizeof(temp) && make_dirs(dir))
    {
        fd = open(temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    }
    if (fd < 0)
    {
        log_message(LOG_DEBUG, "%s: program not cached in %s\n", name, dir);
        free(binary);
        return;
    }
    uint64_t key_length = length, size = (uint64_t)got;
    uint32_t fmt = (uint32_t)format;
    uint64_t sum = fnv1a(binary, (size_t)got, fnv1a(&fmt, sizeof(fmt), fnv_basis));
    bool ok = write_all(fd, magic, sizeof(magic) - 1) &&
              write_all(fd, &key_length, sizeof(key_length)) && write_all(fd, key, length) &&
              write_all(fd, &fmt, sizeof(fmt)) && write_all(fd, &size, sizeof(size)) &&
              write_all(fd, binary, (size_t)got) && write_all(fd, &sum, sizeof(sum));
    ok = close(fd) == 0 && ok;
    free(binary);
    if (!ok || rename(temp, path) != 0)
    {
        unlink(temp);
        log_message(LOG_DEBUG, "%s: program not cached in %s\n", name, dir);
    }
}
