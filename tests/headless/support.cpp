// Helpers of the tests that run the program without a display: daemons and X
// servers that die with the test, file comparisons and the stitcher.
#include "support.h"

#include <fcntl.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

// Starts and stops helper processes and compares images for the headless tests. Background
// children are forked with a parent-death signal, polled against a monotonic clock, and have to be
// reaped through stop(), which the X server start also uses when a try fails. Image checks run
// external commands through run_command and then compare pixels by colour class. The entries of
// this list have empty values, which spawn() takes as a request to unset the variable.
const std::vector<std::string> no_display = {"DISPLAY=", "WAYLAND_DISPLAY="};

// Reads the monotonic clock, so setting the system time can't stretch or cut short the timeouts
// measured with it; 12 s and 500000000 ns give 12.5.
double seconds_now()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + 1e-9 * ts.tv_nsec;
}

static void apply_env(const std::vector<std::string> &env)
{
    for (const std::string &e : env)
    {
        // Splits at the first '=', so a value may hold more of them: "A=b=c" sets A to "b=c".
        size_t eq = e.find('=');
        std::string name = e.substr(0, eq), value = e.substr(eq + 1);
        if (value.empty())
        {
            unsetenv(name.c_str());
        }
        else
        {
            setenv(name.c_str(), value.c_str(), 1);
        }
    }
}

pid_t spawn(const std::vector<std::string> &argv, const std::string &log,
            const std::vector<std::string> &env)
{
    // Taken before the fork so the child can compare it with its own parent later.
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0)
    {
        // Dies with the test, even when the test is killed.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The death signal covers only a parent that exits after the prctl call. If the test was
        // already gone by then, the child has been reparented and must leave by itself.
        if (getppid() != parent)
        {
            _exit(1);
        }
        int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int in = open("/dev/null", O_RDONLY);
        dup2(in, 0);
        dup2(out, 1);
        dup2(out, 2);
        apply_env(env);
        // execvp wants writable char pointers and a closing NULL; they point into this copy, which
        // must stay unchanged until the call.
        std::vector<std::string> copy = argv;
        std::vector<char *> args;
        for (std::string &a : copy)
        {
            args.push_back(&a[0]);
        }
        args.push_back(NULL);
        execvp(args[0], args.data());
        // Reached only if execvp fails; _exit keeps the child from running the test's own exit
        // handlers.
        _exit(127);
    }
    return pid;
}

void stop(pid_t pid, double grace)
{
    // kill() treats 0 and negative numbers as process groups or, for -1, every process it may
    // signal, so a failed spawn must not get that far.
    if (pid <= 0)
    {
        return;
    }
    kill(pid, SIGTERM);
    int status;
    for (double t0 = seconds_now(); seconds_now() - t0 < grace;)
    {
        if (waitpid(pid, &status, WNOHANG) == pid)
        {
            return;
        }
        usleep(20000);
    }
    kill(pid, SIGKILL);
    // SIGKILL can't be caught, so this blocking wait just collects the exit status and leaves no
    // zombie.
    waitpid(pid, &status, 0);
}

// True when a client can connect to the local socket of X display n.
static bool display_answers(int n)
{
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
    {
        return false;
    }
    struct sockaddr_un address;
    memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    snprintf(address.sun_path, sizeof(address.sun_path), "/tmp/.X11-unix/X%d", n);
    bool ok = connect(fd, (struct sockaddr *)&address, sizeof(address)) == 0;
    close(fd);
    return ok;
}

// One attempt: starts Xvfb on a display it chooses itself, and returns the
// display once the server is alive and takes connections, else "".
static std::string start_xvfb_once(pid_t *pid)
{
    int fds[2];
    if (pipe(fds) != 0)
    {
        return "";
    }
    pid_t parent = getpid();
    *pid = fork();
    if (*pid == 0)
    {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
        {
            _exit(1);
        }
        close(fds[0]);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        std::string fd = std::to_string(fds[1]);
        // With -displayfd the server picks a free display and writes its number to the pipe's
        // write end, which stays open across the exec.
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24", "-nolisten",
               "tcp", (char *)NULL);
        _exit(127);
    }
    // The parent's copy of the write end has to go first: otherwise read() would never see end of
    // file when the server dies without writing.
    close(fds[1]);
    char buf[32] = {0};
    ssize_t n = read(fds[0], buf, sizeof(buf) - 1);
    close(fds[0]);
    // The zeroed last byte ends the string; "57\n" gives 57, while end of file or an error gives
    // -1, which skips the loop and goes straight to stop().
    int display = n > 0 ? atoi(buf) : -1;
    for (double t0 = seconds_now(); display >= 0 && seconds_now() - t0 < 5;)
    {
        int status;
        // A server that has exited is reaped here, so its pid is replaced by -1 and can't be
        // signalled later.
        if (waitpid(*pid, &status, WNOHANG) == *pid)
        {
            *pid = -1;
            return "";
        }
        if (display_answers(display))
        {
            return ":" + std::to_string(display);
        }
        usleep(20000);
    }
    stop(*pid);
    *pid = -1;
    return "";
}

std::string start_xvfb(pid_t *pid)
{
    // a server that died at once or never answered gets two more tries
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        std::string display = start_xvfb_once(pid);
        if (!display.empty())
        {
            return display;
        }
    }
    return "";
}

bool stitch(const std::string &prefix, const std::string &out, int frame, std::string *err)
{
    run_result r = run_command({std::string(OL_SOURCE_DIR) + "/scripts/stitch.sh", prefix, out,
                                std::to_string(frame)},
                               "/", {}, 300);
    if (err)
    {
        *err = r.err;
    }
    return r.status == 0;
}

ppm decode(const std::string &path)
{
    std::string copy = path + ".decoded.ppm";
    run_result r = run_command({"vips", "copy", path, copy}, "/", {}, 120);
    ppm image;
    if (r.status == 0)
    {
        image = read_ppm(copy);
    }
    // Runs after a failed conversion too, so no partial copy is left behind.
    unlink(copy.c_str());
    return image;
}

static bool exterior(const unsigned char *p)
{
    // Equal channels count as exterior, so (90,90,90) is exterior and (200,120,40) interior.
    return p[0] == p[1] && p[1] == p[2];
}

long class_differences(const ppm &a, const ppm &b, std::string *where)
{
    if (a.width != b.width || a.height != b.height || !a.ok || !b.ok)
    {
        // Kept apart from 0, which means that two readable images of one size agree everywhere.
        return -1;
    }
    long n = 0;
    long in_out = 0;
    for (long k = 0; k < (long)a.width * a.height; ++k)
    {
        bool ea = exterior(&a.pixels[k * 3]), eb = exterior(&b.pixels[k * 3]);
        n += ea != eb;
        in_out += !ea && eb;
        // n already includes this pixel, so the first eight differences are listed; at width 640,
        // k = 1290 prints as (10,2).
        if (where && ea != eb && n <= 8)
        {
            char s[64];
            snprintf(s, sizeof(s), " (%ld,%ld) %s", k % a.width, k / a.width,
                     ea ? "exterior/interior" : "interior/exterior");
            *where += s;
        }
    }
    // Each difference goes one way or the other, so 5 in all with 2 interior in the first leave 3
    // exterior in the first.
    if (where)
    {
        *where += "; interior in the first only: " + std::to_string(in_out) +
                  ", exterior in the first only: " + std::to_string(n - in_out);
    }
    return n;
}
