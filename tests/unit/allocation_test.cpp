// Allocation failures: GMP and MPFR running out of memory end the program with
// a FATAL line and exit status 1 instead of an abort.
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <gmp.h>
#include <mpfr.h>
#include <gtest/gtest.h>

#include "allocation.h"
#include "logging.h"

namespace {

struct child_result
{
    int status; // exit status, or minus the signal that ended it
    std::string err;
};

// The address space the process has mapped, in bytes (0 when unknown).
size_t mapped_bytes(void)
{
    FILE *f = fopen("/proc/self/statm", "r");
    unsigned long pages = 0;
    if (f)
    {
        if (fscanf(f, "%lu", &pages) != 1)
        {
            pages = 0;
        }
        fclose(f);
    }
    return (size_t)pages * (size_t)sysconf(_SC_PAGESIZE);
}

// In a child process with our allocation functions, `limit` set (a request
// above it fails) or, with `address_space`, the address space lowered to what
// is mapped plus 64 MB: makes a number of 2^30 bits (128 MB of limbs).
child_result huge_number_in_child(size_t limit, bool address_space)
{
    int out[2];
    EXPECT_EQ(0, pipe(out));
    fflush(NULL);
    pid_t pid = fork();
    if (pid == 0)
    {
        close(out[0]);
        dup2(out[1], 2);
        log_target = stderr;
        allocation_mp_install();
        allocation_mp_limit = limit;
        if (address_space)
        {
            size_t room = mapped_bytes() + ((size_t)64 << 20);
            struct rlimit r = {room, room};
            setrlimit(RLIMIT_AS, &r);
        }
        mpfr_t x;
        mpfr_init2(x, (mpfr_prec_t)1 << 30);
        mpfr_set_ui(x, 1, MPFR_RNDN);
        mpfr_clear(x);
        _exit(0);
    }
    close(out[1]);
    child_result r;
    char buffer[512];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof(buffer))) > 0)
    {
        r.err.append(buffer, (size_t)n);
    }
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    return r;
}

} // namespace

TEST(Allocation, ArbitraryPrecisionOutOfMemoryIsFatal)
{
    struct
    {
        const char *name;
        size_t limit;
        bool address_space;
    } cases[] = {
        {"a request above the lowered limit", (size_t)1 << 20, false},
#if !defined(__SANITIZE_ADDRESS__)
        // AddressSanitizer needs far more address space than it maps, so the
        // sanitized build checks the same path through the limit alone.
        {"the address space running out", 0, true},
#endif
    };
    for (auto c : cases)
    {
        SCOPED_TRACE(c.name);
        child_result r = huge_number_in_child(c.limit, c.address_space);
        EXPECT_EQ(1, r.status) << r.err;
        const std::string head = "FATAL\tout of memory: couldn't allocate ";
        const std::string tail = " bytes for arbitrary-precision numbers\n";
        ASSERT_EQ(0u, r.err.find(head)) << r.err;
        ASSERT_GT(r.err.size(), head.size() + tail.size()) << r.err;
        EXPECT_EQ(tail, r.err.substr(r.err.size() - tail.size())) << r.err;
        size_t bytes = strtoull(r.err.c_str() + head.size(), NULL, 10);
        EXPECT_GE(bytes, (size_t)1 << 27) << r.err;
    }
    // a request within the limit is served
    child_result fine = huge_number_in_child((size_t)1 << 28, false);
    EXPECT_EQ(0, fine.status) << fine.err;
    EXPECT_EQ("", fine.err);
}
