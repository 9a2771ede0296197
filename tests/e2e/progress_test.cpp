// The progress line of batch runs: drawn in place on a terminal (the program
// runs on a pseudo-terminal here), absent without one, and forced on or off.
#include <errno.h>
#include <sys/poll.h> // not <poll.h>: the program has a header of that name
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "run_program.h"

namespace {

double now()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + 1e-9 * ts.tv_nsec;
}

struct pty_result
{
    int status = -1;
    std::string output; // standard output and error together, as the terminal got them
};

// Runs the binary in `dir` with a pseudo-terminal as its standard input,
// output and error, and collects everything it writes. `columns` gives the
// terminal a width (0: the terminal reports none).
pty_result run_on_pty(const std::vector<std::string> &args, const std::string &dir,
                      unsigned short columns = 0, double timeout = 300)
{
    pty_result r;
    int master = -1;
    struct winsize size;
    memset(&size, 0, sizeof(size));
    size.ws_col = columns;
    size.ws_row = columns ? 24 : 0;
    pid_t pid = forkpty(&master, NULL, NULL, &size);
    if (pid < 0)
    {
        return r;
    }
    if (pid == 0)
    {
        if (chdir(dir.c_str()) != 0)
        {
            _exit(126);
        }
        std::vector<std::string> copy = args;
        std::vector<char *> argv;
        std::string binary = OL_BINARY;
        argv.push_back(&binary[0]);
        for (std::string &a : copy)
        {
            argv.push_back(&a[0]);
        }
        argv.push_back(NULL);
        execv(binary.c_str(), argv.data());
        _exit(127);
    }
    double t0 = now();
    for (;;)
    {
        struct pollfd p = {master, POLLIN, 0};
        int ready = poll(&p, 1, 100);
        if (ready > 0)
        {
            char buf[4096];
            ssize_t n = read(master, buf, sizeof(buf));
            if (n > 0)
            {
                r.output.append(buf, (size_t)n);
                continue;
            }
            if (n < 0 && errno == EINTR)
            {
                continue;
            }
            break; // EIO: the program closed the terminal
        }
        if (now() - t0 > timeout)
        {
            kill(pid, SIGKILL);
            break;
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    close(master);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

// The pieces of terminal output between carriage returns and newlines, with
// the erase-to-end-of-line sequences taken out.
std::vector<std::string> segments(const std::string &text)
{
    std::vector<std::string> out;
    std::string cur;
    for (size_t k = 0; k < text.size(); ++k)
    {
        if (text.compare(k, 3, "\033[K") == 0)
        {
            k += 2;
            continue;
        }
        if (text[k] == '\r' || text[k] == '\n')
        {
            if (!cur.empty())
            {
                out.push_back(cur);
            }
            cur.clear();
            continue;
        }
        cur += text[k];
    }
    if (!cur.empty())
    {
        out.push_back(cur);
    }
    return out;
}

// The status lines among the segments, and their shares of finished pixels.
struct status_lines
{
    std::vector<std::string> lines;
    std::vector<double> shares;
};

status_lines statuses(const std::vector<std::string> &segs)
{
    status_lines s;
    for (const std::string &seg : segs)
    {
        size_t at = seg.find(" % done");
        if (at == std::string::npos)
        {
            continue;
        }
        size_t start = seg.rfind(' ', at - 1);
        while (start > 0 && seg[start - 1] == ' ')
        {
            start -= 1;
        }
        s.lines.push_back(seg);
        s.shares.push_back(atof(seg.substr(start, at - start).c_str()));
    }
    return s;
}

bool starts_with(const std::string &s, const std::string &head)
{
    return s.compare(0, head.size(), head) == 0;
}

} // namespace

TEST(Progress, TerminalShowsTheShareRisingToAHundred)
{
    std::string dir = make_temp_dir("progress");
    // Seahorse valley takes long enough for several redraws.
    pty_result r = run_on_pty(
        {"--one-shot", "--size", "320x180", "--view", "-0.7436", "0.1318", "0.004"}, dir);
    ASSERT_EQ(0, r.status) << r.output;
    std::vector<std::string> segs = segments(r.output);
    status_lines s = statuses(segs);
    ASSERT_GE(s.shares.size(), 3u) << r.output;
    EXPECT_EQ(0.0, s.shares.front());
    EXPECT_EQ(100.0, s.shares.back());
    bool between = false;
    for (size_t k = 1; k < s.shares.size(); ++k)
    {
        EXPECT_GE(s.shares[k], s.shares[k - 1]) << s.lines[k];
        between = between || (s.shares[k] > 0 && s.shares[k] < 100);
    }
    EXPECT_TRUE(between) << r.output;
    for (const std::string &l : s.lines)
    {
        EXPECT_TRUE(starts_with(l, "image 1/1  pass 1  ")) << l;
        EXPECT_NE(std::string::npos, l.find(" live  elapsed 0:")) << l;
        EXPECT_EQ(std::string::npos, l.find("left")) << "no estimate for a single image";
    }
    // Log and result lines start clean lines: the status line is erased first.
    int result = 0, saved = 0;
    for (const std::string &seg : segs)
    {
        result += starts_with(seg, ",ok,fp32,");
        saved += starts_with(seg, "NOTICE\tsaved: orbitlantern_");
    }
    EXPECT_EQ(1, result) << r.output;
    EXPECT_EQ(1, saved) << r.output;
    // The last status line stays, and the terminal's cursor is below it.
    size_t last = r.output.rfind("100.0 % done");
    ASSERT_NE(std::string::npos, last);
    size_t end = r.output.find("\033[K", last);
    ASSERT_NE(std::string::npos, end);
    EXPECT_EQ("\033[K\r\n", r.output.substr(end));
    EXPECT_EQ(1u, list_files(dir).size());
}

TEST(Progress, SequencesCountImagesAndEstimateTheTimeLeft)
{
    std::string dir = make_temp_dir("progress-zoom");
    pty_result r = run_on_pty(
        {"--zoom", "2", "--tile", "2", "--size", "32x18", "--view", "-0.75", "0", "1.5"}, dir);
    ASSERT_EQ(0, r.status) << r.output;
    status_lines s = statuses(segments(r.output));
    // Every image begins at 0 % and ends at 100 %, in order.
    std::vector<std::string> heads = {
        "image 1/8 (frame 1/2, tile 1/4)", "image 2/8 (frame 1/2, tile 2/4)",
        "image 3/8 (frame 1/2, tile 3/4)", "image 4/8 (frame 1/2, tile 4/4)",
        "image 5/8 (frame 2/2, tile 1/4)", "image 6/8 (frame 2/2, tile 2/4)",
        "image 7/8 (frame 2/2, tile 3/4)", "image 8/8 (frame 2/2, tile 4/4)"};
    size_t k = 0;
    for (size_t image = 0; image < heads.size(); ++image)
    {
        SCOPED_TRACE(heads[image]);
        ASSERT_LT(k, s.lines.size());
        EXPECT_TRUE(starts_with(s.lines[k], heads[image] + "  pass 1  ")) << s.lines[k];
        EXPECT_EQ(0.0, s.shares[k]);
        // no estimate before the first image has finished
        EXPECT_EQ(image > 0, s.lines[k].find("  left ~") != std::string::npos) << s.lines[k];
        while (k < s.lines.size() && s.shares[k] < 100)
        {
            EXPECT_TRUE(starts_with(s.lines[k], heads[image])) << s.lines[k];
            k += 1;
        }
        ASSERT_LT(k, s.lines.size());
        EXPECT_TRUE(starts_with(s.lines[k], heads[image])) << s.lines[k];
        EXPECT_NE(std::string::npos, s.lines[k].find("100.0 % done  0 live")) << s.lines[k];
        k += 1;
    }
    EXPECT_EQ(s.lines.size(), k);
    EXPECT_NE(std::string::npos, s.lines.back().find("  left ~0:00")) << s.lines.back();
    EXPECT_EQ(8u, list_files(dir).size());
}

TEST(Progress, NoneWithoutATerminalUnlessForced)
{
    std::vector<std::string> args = {"--one-shot", "--size", "64x36", "--view",
                                     "-0.75",      "0",      "1.5"};
    run_result plain = run_program(args, make_temp_dir("progress-none"));
    ASSERT_EQ(0, plain.status) << plain.err;
    EXPECT_EQ(std::string::npos, plain.err.find("% done")) << plain.err;
    EXPECT_EQ(std::string::npos, plain.err.find('\r'));

    // Forced into a file: whole lines, nothing redrawn in place.
    std::vector<std::string> forced_args = args;
    forced_args.push_back("--progress");
    run_result forced = run_program(forced_args, make_temp_dir("progress-forced"));
    ASSERT_EQ(0, forced.status) << forced.err;
    EXPECT_EQ(1,
              count_lines(forced.err, "image 1/1  pass 1    0.0 % done  2304 live  elapsed 0:00"))
        << forced.err;
    EXPECT_NE(std::string::npos, forced.err.find("  100.0 % done  0 live  elapsed ")) << forced.err;
    EXPECT_EQ(std::string::npos, forced.err.find('\r'));
    EXPECT_EQ(std::string::npos, forced.err.find('\033'));

    // Turned off on a terminal.
    std::vector<std::string> off_args = args;
    off_args.push_back("--no-progress");
    std::string dir = make_temp_dir("progress-off");
    pty_result off = run_on_pty(off_args, dir);
    ASSERT_EQ(0, off.status) << off.output;
    EXPECT_EQ(std::string::npos, off.output.find("% done")) << off.output;
    EXPECT_NE(std::string::npos, off.output.find(",ok,fp32,"));
    EXPECT_EQ(1u, list_files(dir).size());
}

TEST(Progress, ImageOutOfTimeEndsWithTheShareItReached)
{
    // Inside a bulb of period 513: nothing escapes and the cycle is too long
    // to be proven interior, so only the time limit ends the image, with every
    // pixel still live.
    run_result r = run_program({"--one-shot", "--timeout", "1", "--size", "64x36", "--view",
                                "-0.7499757294735966", "0.0061237218110378", "1e-6", "--progress"},
                               make_temp_dir("progress-timeout"), {}, 60);
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ(std::string::npos, r.err.find("100.0 % done")) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("    0.0 % done  2304 live  timed out  elapsed 0:0"))
        << r.err;
}

TEST(Progress, LineIsCutToTheTerminalWidth)
{
    // A wrapped line could not be redrawn in place.
    std::string dir = make_temp_dir("progress-narrow");
    pty_result r = run_on_pty(
        {"--zoom", "2", "--tile", "2", "--size", "32x18", "--view", "-0.75", "0", "1.5"}, dir, 40);
    ASSERT_EQ(0, r.status) << r.output;
    int shown = 0;
    for (const std::string &seg : segments(r.output))
    {
        if (starts_with(seg, "image "))
        {
            shown += 1;
            EXPECT_EQ(39u, seg.size()) << seg;
        }
    }
    EXPECT_GE(shown, 16) << r.output;
}
