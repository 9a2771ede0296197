// Interactive mode driven with real input events (xdotool) under the X
// server: zoom, pan, recolour, screenshot and quit, and an idle CPU while a
// finished image is shown.
#include <fcntl.h>
#include <math.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <mpfr.h>

#include "image_readers.h"
#include "ppm.h"
#include "run_program.h"

namespace
{

double now()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + 1e-9 * ts.tv_nsec;
}

// One interactive run of the program with its output captured in files, on
// an X server of its own, so that windows of other tests running at the same
// time cannot catch its pointer events.
struct session
{
    pid_t pid = -1;
    pid_t xserver = -1;
    std::string display;
    std::string dir, out_path, err_path;
    std::string window;

    bool start_xserver()
    {
        int fds[2];
        if (pipe(fds) != 0)
        {
            return false;
        }
        // A display number of this process's own, rather than the first free
        // one: tests that start servers at the same moment would otherwise
        // race for the same number. A number in use makes the server exit,
        // and the caller tries again with the next one.
        static int attempts = 0;
        std::string number =
            ":" + std::to_string(200 + (getpid() * 37 + 101 * attempts++) % 700);
        xserver = fork();
        if (xserver == 0)
        {
            close(fds[0]);
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", number.c_str(), "-displayfd", fd.c_str(), "-screen", "0",
                   "640x480x24", "-nolisten", "tcp", (char *)NULL);
            _exit(127);
        }
        close(fds[1]);
        char buf[32] = {0};
        ssize_t n = read(fds[0], buf, sizeof(buf) - 1);
        close(fds[0]);
        if (n <= 0)
        {
            return false;
        }
        display = ":" + std::to_string(atoi(buf));
        // Ready once a client can connect.
        for (double t0 = now(); now() - t0 < 20;)
        {
            if (system(("DISPLAY=" + display + " xdotool getdisplaygeometry >/dev/null 2>&1").c_str()) == 0)
            {
                return true;
            }
            usleep(50000);
        }
        return false;
    }

    void stop_xserver()
    {
        if (xserver > 0)
        {
            kill(xserver, SIGTERM);
            waitpid(xserver, NULL, 0);
            xserver = -1;
        }
    }

    // Starts the X server and the program; a second and third attempt on a
    // new server when the program could not open its window (a display
    // number taken by a server of another test at the same time).
    bool start(const std::vector<std::string> &args)
    {
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            if (try_start(args))
            {
                return true;
            }
            if (pid > 0)
            {
                kill(pid, SIGKILL);
                waitpid(pid, NULL, 0);
                pid = -1;
            }
            stop_xserver();
        }
        return false;
    }

    bool try_start(const std::vector<std::string> &args)
    {
        if (!start_xserver())
        {
            return false;
        }
        dir = make_temp_dir("interactive");
        std::string capture = make_temp_dir("interactive-streams");
        out_path = capture + "/stdout";
        err_path = capture + "/stderr";
        pid = fork();
        if (pid == 0)
        {
            if (chdir(dir.c_str()) != 0)
            {
                _exit(126);
            }
            int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out, 1);
            dup2(err, 2);
            setenv("DISPLAY", display.c_str(), 1);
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
        // Wait for the window to be mapped.
        for (double t0 = now(); now() - t0 < 90;)
        {
            // By process as well as by name: a display number that another
            // server has taken would show that server's windows.
            std::string id = shell("DISPLAY=" + display + " xdotool search --all --pid " +
                                   std::to_string(pid) +
                                   " --name '^orbitlantern( - |$)' 2>/dev/null | head -n 1");
            if (!id.empty())
            {
                window = id;
                return true;
            }
            int status;
            if (waitpid(pid, &status, WNOHANG) == pid)
            {
                pid = -1; // the program ended before its window appeared
                return false;
            }
            usleep(50000);
        }
        return false;
    }

    static std::string shell(const std::string &command)
    {
        FILE *p = popen(command.c_str(), "r");
        std::string s;
        char buf[256];
        size_t n;
        while ((n = fread(buf, 1, sizeof(buf), p)) > 0)
        {
            s.append(buf, n);
        }
        pclose(p);
        while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
        {
            s.pop_back();
        }
        return s;
    }

    int xdotool(const std::string &args)
    {
        return system(("DISPLAY=" + display + " xdotool " + args).c_str());
    }

    int result_lines()
    {
        std::string out = read_file(out_path);
        return (int)std::count(out.begin(), out.end(), '\n');
    }

    // Waits until `n` result lines (finished images) have been printed.
    bool wait_results(int n, double timeout = 60)
    {
        for (double t0 = now(); now() - t0 < timeout;)
        {
            if (result_lines() >= n)
            {
                return true;
            }
            usleep(20000);
        }
        return false;
    }

    // Waits for the screenshot file with sequence number `k`.
    std::string wait_screenshot(int k, double timeout = 30, const char *ext = "ppm")
    {
        char tail[32];
        snprintf(tail, sizeof(tail), "_%04d.%s", k, ext);
        for (double t0 = now(); now() - t0 < timeout;)
        {
            for (const std::string &f : list_files(dir))
            {
                if (f.size() > strlen(tail) && f.compare(f.size() - strlen(tail), strlen(tail), tail) == 0)
                {
                    usleep(100000); // let the writer finish the file
                    return dir + "/" + f;
                }
            }
            usleep(20000);
        }
        return "";
    }

    // CPU seconds the process has used so far.
    double cpu_seconds()
    {
        std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
        size_t close = stat.rfind(')');
        std::vector<std::string> fields;
        size_t pos = close + 2;
        while (pos < stat.size())
        {
            size_t end = stat.find(' ', pos);
            if (end == std::string::npos)
            {
                end = stat.size();
            }
            fields.push_back(stat.substr(pos, end - pos));
            pos = end + 1;
        }
        // utime and stime are fields 14 and 15 of the line (11 and 12 here).
        return (atof(fields[11].c_str()) + atof(fields[12].c_str())) / sysconf(_SC_CLK_TCK);
    }

    int wait_exit(double timeout = 30)
    {
        int status = 0;
        for (double t0 = now(); now() - t0 < timeout;)
        {
            if (waitpid(pid, &status, WNOHANG) == pid)
            {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            usleep(20000);
        }
        return -1;
    }

    ~session()
    {
        if (pid > 0)
        {
            kill(pid, SIGKILL);
            waitpid(pid, NULL, 0);
        }
        stop_xserver();
    }
};

double meta_double(const ppm &image, const char *key)
{
    return atof(ppm_meta(image, key).c_str());
}

// The view line ("# orbitlantern X + Y i @ R") of a one-shot render of the
// parameter file `path` at `size`; empty when the run or its image failed.
std::string loaded_view(const std::string &path, const char *size)
{
    std::string again = make_temp_dir("loaded-again");
    run_result r = run_program({"--one-shot", "--size", size, path}, again);
    std::vector<std::string> files = list_files(again);
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ(1u, files.size());
    ppm copy = files.size() == 1 ? read_ppm(again + "/" + files[0]) : ppm();
    return copy.comments.empty() ? "" : copy.comments[0];
}


} // namespace

TEST(Interactive, MouseAndKeysSteerTheView)
{
    // Centred on the tip of a filament (0 + 1 i), so that every view below
    // still shows boundary and converges.
    session s;
    ASSERT_TRUE(s.start({"--size", "128x72", "--view", "0", "1", "1.5"}))
        << "display " << s.display << ": " << read_file(s.err_path);
    ASSERT_TRUE(s.wait_results(1)) << read_file(s.err_path);
    int images = 1;

    // While the finished image is shown and nothing happens, no CPU is used.
    usleep(300000);
    double cpu0 = s.cpu_seconds();
    sleep(1);
    EXPECT_LT(s.cpu_seconds() - cpu0, 0.05);

    // A wheel step with Ctrl zooms by 2^5 about the pointer, here the centre.
    s.xdotool("mousemove --window " + s.window + " 64 36 keydown ctrl click 4 keyup ctrl");
    ASSERT_TRUE(s.wait_results(++images)) << read_file(s.err_path);
    s.xdotool("key --window " + s.window + " s");
    ppm shot = read_ppm(s.wait_screenshot(0));
    ASSERT_TRUE(shot.ok);
    double radius = 1.5 / 32;
    EXPECT_NEAR(radius, meta_double(shot, "view.radius"), 1e-15);
    EXPECT_NEAR(0, meta_double(shot, "view.real"), 1e-15);
    EXPECT_NEAR(1, meta_double(shot, "view.imag"), 1e-15);

    // A left click zooms in about the pointer: the clicked point stays put.
    s.xdotool("mousemove --window " + s.window + " 96 18 click 1");
    ASSERT_TRUE(s.wait_results(++images)) << read_file(s.err_path);
    s.xdotool("key --window " + s.window + " s");
    shot = read_ppm(s.wait_screenshot(1));
    ASSERT_TRUE(shot.ok);
    double g = 0.7071067811865476;
    double px = radius * (2 * 96.0 - 128) / 72, py = 1 + radius * (72 - 2 * 18.0) / 72;
    EXPECT_NEAR(radius * g, meta_double(shot, "view.radius"), 1e-15);
    EXPECT_NEAR(px * (1 - g), meta_double(shot, "view.real"), 1e-15);
    EXPECT_NEAR(1 * g + py * (1 - g), meta_double(shot, "view.imag"), 1e-15);
    radius *= g;
    double cx = meta_double(shot, "view.real"), cy = meta_double(shot, "view.imag");

    // The right arrow pans by 10 window pixels' worth of the plane.
    s.xdotool("key --window " + s.window + " Right");
    ASSERT_TRUE(s.wait_results(++images)) << read_file(s.err_path);
    s.xdotool("key --window " + s.window + " s");
    shot = read_ppm(s.wait_screenshot(2));
    EXPECT_NEAR(cx + 10 * 2 * radius / 72, meta_double(shot, "view.real"), 1e-15);
    EXPECT_NEAR(cy, meta_double(shot, "view.imag"), 1e-15);

    // A digit key recolours without recomputing: no new result line.
    s.xdotool("key --window " + s.window + " 3");
    usleep(500000);
    s.xdotool("key --window " + s.window + " s");
    shot = read_ppm(s.wait_screenshot(3));
    EXPECT_EQ("-2.0000000000000000e+00", ppm_meta(shot, "colour.weight"));
    EXPECT_EQ(images, s.result_lines());

    s.xdotool("key --window " + s.window + " q");
    EXPECT_EQ(0, s.wait_exit());

    // The screenshot loads back as a parameter file with exactly its view.
    EXPECT_EQ(shot.comments[0], loaded_view(s.wait_screenshot(3), "32x18"));
}

TEST(Interactive, TitleShowsProgressAndScreenshotsFollowTheFormat)
{
    session s;
    ASSERT_TRUE(s.start({"--size", "128x72", "--view", "0", "1", "1.5", "--format", "png"}))
        << "display " << s.display << ": " << read_file(s.err_path);
    ASSERT_TRUE(s.wait_results(1)) << read_file(s.err_path);
    // The finished image's title is set after its result line.
    std::string title;
    for (double t0 = now(); now() - t0 < 10; usleep(50000))
    {
        title = session::shell("DISPLAY=" + s.display + " xdotool getwindowname " + s.window);
        if (title.find("100.0 % done") != std::string::npos)
        {
            break;
        }
    }
    if (title.find("100.0 % done") == std::string::npos)
    {
        int status = s.wait_exit(0.1);
        ADD_FAILURE() << "window " << s.window << ", program status " << status
                      << " (-1: running), log:\n"
                      << read_file(s.err_path);
    }
    // the view's depth and method, then the progress
    EXPECT_EQ(0u, title.find("orbitlantern - @ 1.50e+00 fp32 - pass 1  100.0 % done  0 live  "
                             "elapsed 0:"))
        << title;
    EXPECT_EQ(std::string::npos, title.find("image")) << "no image count when interactive";

    s.xdotool("key --window " + s.window + " s");
    std::string path = s.wait_screenshot(0, 30, "png");
    ASSERT_FALSE(path.empty());
    png_image_file shot = read_png(path);
    ASSERT_TRUE(shot.ok);
    EXPECT_EQ(128, shot.width);
    EXPECT_EQ(72, shot.height);
    EXPECT_EQ("0.0000000000000000e+00 + 1.0000000000000000e+00 i @ 1.5000000000000000e+00",
              png_chunk_text(shot, "Title"));
    // screenshots carry no pass count
    EXPECT_EQ("0", png_chunk_text(shot, "calc.perturb.refcount"));
    s.xdotool("key --window " + s.window + " q");
    EXPECT_EQ(0, s.wait_exit());
    // No progress line on standard error in interactive mode.
    EXPECT_EQ(std::string::npos, read_file(s.err_path).find("% done"));
}

TEST(Interactive, NoProgressKeepsThePlainTitle)
{
    session s;
    ASSERT_TRUE(s.start({"--size", "128x72", "--view", "0", "1", "1.5", "--no-progress"}))
        << "display " << s.display << ": " << read_file(s.err_path);
    ASSERT_TRUE(s.wait_results(1)) << read_file(s.err_path);
    usleep(300000);
    EXPECT_EQ("orbitlantern",
              session::shell("DISPLAY=" + s.display + " xdotool getwindowname " + s.window));
    s.xdotool("key --window " + s.window + " q");
    EXPECT_EQ(0, s.wait_exit());
}

namespace
{

// The view an interactive screenshot records.
struct shown_view
{
    double x, y, r;
};

shown_view view_of(const ppm &shot)
{
    return {meta_double(shot, "view.real"), meta_double(shot, "view.imag"),
            meta_double(shot, "view.radius")};
}

} // namespace

TEST(Interactive, EveryDocumentedInputActsAsDescribed)
{
    // The tip of a filament again; every step keeps boundary in view. The
    // window is 128 x 72, so its centre is (64, 36).
    session s;
    ASSERT_TRUE(s.start({"--size", "128x72", "--view", "0", "1", "1.5", "--verbose", "debug"}))
        << "display " << s.display << ": " << read_file(s.err_path);
    ASSERT_TRUE(s.wait_results(1)) << read_file(s.err_path);
    const double g = 0.7071067811865476; // one zoom step: 1 / sqrt 2
    const double px = 2.0 / 72;          // window pixels to view units, times the radius
    shown_view v = {0, 1, 1.5};
    int images = 1, shots = 0;
    const std::string w = "--window " + s.window + " ";

    struct step
    {
        const char *what;
        std::string input;              // xdotool arguments
        bool recomputes;                // a new image follows
        double zoom;                    // radius factor
        double dx, dy;                  // centre shift in window pixels (right, up)
    } steps[] = {
        {"Shift multiplies the left-click step by 5", "mousemove " + w + "64 36 keydown shift click 1 keyup shift", true, pow(g, 5), 0, 0},
        {"right click zooms out", "mousemove " + w + "64 36 click 3", true, 1 / g, 0, 0},
        {"wheel down zooms out", "mousemove " + w + "64 36 click 5", true, 1 / g, 0, 0},
        {"wheel up zooms in", "mousemove " + w + "64 36 click 4", true, g, 0, 0},
        {"Ctrl multiplies a wheel step by 10", "mousemove " + w + "64 36 keydown ctrl click 5 keyup ctrl", true, pow(g, -10), 0, 0},
        {"middle click recentres on the pointer", "mousemove " + w + "96 18 click 2", true, 1, 32, 18},
        {"Page Up zooms in about the centre", "key " + w + "Page_Up", true, g, 0, 0},
        {"Page Down zooms out about the centre", "key " + w + "Page_Down", true, 1 / g, 0, 0},
        {"Left pans left", "key " + w + "Left", true, 1, -10, 0},
        {"Up pans up", "key " + w + "Up", true, 1, 0, 10},
        {"Down pans down", "key " + w + "Down", true, 1, 0, -10},
        {"Ctrl multiplies a pan by 10", "key " + w + "ctrl+Right", true, 1, 100, 0},
        {"Shift multiplies a pan by 5", "key " + w + "shift+Up", true, 1, 0, 50},
        {"holding a key pans once", "keydown " + w + "Right sleep 1.5 keyup " + w + "Right", true, 1, 10, 0},
        {"horizontal scroll and the fourth and fifth buttons do nothing", "mousemove " + w + "64 36 click 6 click 7 click 8 click 9", false, 1, 0, 0},
    };
    for (const step &t : steps)
    {
        SCOPED_TRACE(t.what);
        int repeats_before = count_lines(read_file(s.err_path), "DEBUG\tkey 262 repeat ignored");
        ASSERT_EQ(0, s.xdotool(t.input));
        if (t.recomputes)
        {
            ASSERT_TRUE(s.wait_results(++images)) << read_file(s.err_path);
        }
        else
        {
            usleep(1000000);
        }
        // no second image from one input
        usleep(300000);
        EXPECT_EQ(images, s.result_lines());
        double r = v.r * t.zoom;
        v = {v.x + t.dx * px * r, v.y + t.dy * px * r, r};
        ASSERT_EQ(0, s.xdotool("key " + w + "s"));
        ppm shot = read_ppm(s.wait_screenshot(shots++));
        ASSERT_TRUE(shot.ok);
        shown_view got = view_of(shot);
        EXPECT_NEAR(v.r, got.r, 1e-13 * v.r);
        EXPECT_NEAR(v.x, got.x, 1e-13);
        EXPECT_NEAR(v.y, got.y, 1e-13);
        v = got;
        if (t.input.find("keydown " + w + "Right") == 0)
        {
            // the key really was repeated by the X server while it was held
            EXPECT_GT(count_lines(read_file(s.err_path), "DEBUG\tkey 262 repeat ignored"),
                      repeats_before);
        }
    }

    // Digits set the weight (0 is 5, 1 is -4) and E toggles the glitch
    // display: recoloured, not recomputed.
    struct
    {
        const char *key, *weight, *glitches;
    } colours[] = {
        {"0", "5.0000000000000000e+00", "no"},
        {"1", "-4.0000000000000000e+00", "no"},
        {"e", "-4.0000000000000000e+00", "yes"},
        {"e", "-4.0000000000000000e+00", "no"},
    };
    for (auto &c : colours)
    {
        SCOPED_TRACE(c.key);
        ASSERT_EQ(0, s.xdotool("key " + w + c.key));
        usleep(300000);
        ASSERT_EQ(0, s.xdotool("key " + w + "s"));
        ppm shot = read_ppm(s.wait_screenshot(shots++));
        ASSERT_TRUE(shot.ok);
        EXPECT_EQ(c.weight, ppm_meta(shot, "colour.weight"));
        EXPECT_EQ(c.glitches, ppm_meta(shot, "colour.showglitches"));
        EXPECT_EQ(images, s.result_lines());
    }
    std::string err = read_file(s.err_path);
    EXPECT_EQ(1, count_lines(err, "NOTICE\tshow glitches: yes"));
    EXPECT_EQ(1, count_lines(err, "NOTICE\tshow glitches: no"));

    // Escape quits like Q (xdotool may then fail to deliver the key release to
    // the window that is gone, so its status is not looked at).
    s.xdotool("key " + w + "Escape");
    EXPECT_EQ(0, s.wait_exit());
}

TEST(Interactive, ZoomingOutBeyondEveryMethodKeepsTheView)
{
    // 1e150 is within double precision's range; 32 times more is beyond every
    // method's: the zoom is refused with a warning and the view stays.
    session s;
    ASSERT_TRUE(s.start({"--size", "128x72", "--view", "0", "0", "1e150"}))
        << "display " << s.display << ": " << read_file(s.err_path);
    ASSERT_TRUE(s.wait_results(1)) << read_file(s.err_path);
    const std::string w = "--window " + s.window + " ";
    ASSERT_EQ(0, s.xdotool("mousemove " + w + "64 36 keydown ctrl click 5 keyup ctrl"));
    usleep(1000000);
    EXPECT_EQ(1, s.result_lines());
    EXPECT_EQ(1, count_lines(read_file(s.err_path),
                             "WARN\tview radius 3.1999999999999976e+151 is too large for every "
                             "render method (at most 2^500 across the wider side)"))
        << read_file(s.err_path);
    // The next zoom starts from the view still shown.
    ASSERT_EQ(0, s.xdotool("mousemove " + w + "64 36 click 4"));
    ASSERT_TRUE(s.wait_results(2)) << read_file(s.err_path);
    ASSERT_EQ(0, s.xdotool("key " + w + "s"));
    ppm shot = read_ppm(s.wait_screenshot(0));
    ASSERT_TRUE(shot.ok);
    EXPECT_NEAR(1e150 * 0.7071067811865476, meta_double(shot, "view.radius"), 1e136);
    s.xdotool("key " + w + "q");
    EXPECT_EQ(0, s.wait_exit());
}

TEST(Interactive, ColourKeysRecolourWithoutComputingAgain)
{
    // P / Shift+P palettes, D density, L slope shading, M method, C held
    // cycles the offset; with --samples the still view goes on sampling
    session s;
    ASSERT_TRUE(s.start({"--size", "128x72", "--samples", "3"}))
        << "display " << s.display << ": " << read_file(s.err_path);
    ASSERT_TRUE(s.wait_results(1)) << read_file(s.err_path);
    const std::string w = "--window " + s.window + " ";
    struct
    {
        const char *input, *key, *value;
    } steps[] = {
        {"key " "p", "colour.palette", "lantern"},
        {"key " "p", "colour.palette", "fire"},
        {"key " "shift+p", "colour.palette", "lantern"},
        {"key " "d", "colour.density", "1.25"},
        {"key " "l", "colour.slope", "1"},
        {"key " "m", "colour.method", "decomposition"},
        {"key " "l", "colour.slope", "0"},
    };
    int shots = 0;
    for (auto &t : steps)
    {
        SCOPED_TRACE(t.input);
        std::string input = t.input;
        ASSERT_EQ(0, s.xdotool(input.substr(0, 4) + w + input.substr(4)));
        usleep(300000);
        ASSERT_EQ(0, s.xdotool("key " + w + "s"));
        ppm shot = read_ppm(s.wait_screenshot(shots++));
        ASSERT_TRUE(shot.ok);
        EXPECT_EQ(t.value, ppm_meta(shot, t.key));
        EXPECT_EQ("3", ppm_meta(shot, "colour.samples"));
        EXPECT_EQ(1, s.result_lines()) << "a colour key recolours, it does not render";
    }
    ASSERT_EQ(0, s.xdotool("keydown " + w + "c"));
    usleep(800000);
    ASSERT_EQ(0, s.xdotool("keyup " + w + "c"));
    usleep(200000);
    ASSERT_EQ(0, s.xdotool("key " + w + "s"));
    ppm shot = read_ppm(s.wait_screenshot(shots++));
    ASSERT_TRUE(shot.ok);
    double offset = atof(ppm_meta(shot, "colour.offset").c_str());
    EXPECT_GT(offset, 0.05) << "held for 0.8 s at 0.25 cycles a second";
    EXPECT_LT(offset, 0.5);
    EXPECT_EQ(1, s.result_lines());
    s.xdotool("key " + w + "q");
    EXPECT_EQ(0, s.wait_exit());
}

// The explorer: frames that move the old image, held and dragged buttons,
// the resizable window, history, saved locations and the nearest minibrot.

#include "../oracle/nucleus_oracle.h"
#include "utility.h"
#include "x11_grab.h"

namespace
{

// Waits until the program's log has a line that contains `text`.
bool wait_log(session &s, const std::string &text, double timeout = 60)
{
    for (double t0 = now(); now() - t0 < timeout; usleep(20000))
    {
        if (read_file(s.err_path).find(text) != std::string::npos)
        {
            return true;
        }
    }
    return false;
}

// The share of a frame's pixels that are the neutral fill (0.5 grey) or the
// interior colour that a cleared result shows (orange, 1 0.7 0): what a frame
// shows where it has nothing of the image.
double background_share(const x11_frame &f)
{
    size_t n = 0;
    for (size_t k = 0; k + 2 < f.rgb.size(); k += 3)
    {
        const unsigned char *p = &f.rgb[k];
        bool grey = abs(p[0] - 128) <= 2 && abs(p[1] - 128) <= 2 && abs(p[2] - 128) <= 2;
        bool orange = p[0] == 255 && abs(p[1] - 179) <= 2 && p[2] == 0;
        n += grey || orange;
    }
    return f.rgb.empty() ? 1 : (double)n / (double)(f.rgb.size() / 3);
}

// Grabs the window every 2 ms for `seconds`; returns the largest background
// share of any frame grabbed and counts the grabs.
double worst_background(const x11_grabber &x, const std::string &window, double seconds, int *grabs)
{
    double worst = 0;
    *grabs = 0;
    for (double t0 = now(); now() - t0 < seconds; usleep(2000))
    {
        x11_frame f = x.grab(window);
        if (f.width > 0)
        {
            worst = std::max(worst, background_share(f));
            *grabs += 1;
        }
    }
    return worst;
}

// The first line of a screenshot's metadata, the view with all its digits.
std::string shot_view(session &s, int k)
{
    ppm shot = read_ppm(s.wait_screenshot(k));
    return shot.ok && !shot.comments.empty() ? shot.comments[0] : "";
}

// The three numbers of a "# orbitlantern X + Y i @ R" line.
struct line_view
{
    std::string x, y, r;
    bool ok = false;
};

line_view parse_view_line(const std::string &line)
{
    line_view v;
    char x[4096], y[4096], r[256];
    if (line.size() < sizeof(x) &&
        sscanf(line.c_str(), "# orbitlantern %4095s + %4095s i @ %255s", x, y, r) == 3)
    {
        v = {x, y, r, true};
    }
    return v;
}

// Takes a screenshot numbered `k` once at least `*results` images are
// finished and no more follow for half a second (a drag finishes images of
// the views it passes through), and returns the view it records; *results
// becomes the count of finished images.
std::string view_after(session &s, int *results, int k)
{
    if (!s.wait_results(*results))
    {
        return "";
    }
    for (double t0 = now(), still = now(); now() - t0 < 60 && now() - still < 0.5; usleep(20000))
    {
        if (s.result_lines() > *results)
        {
            *results = s.result_lines();
            still = now();
        }
    }
    s.xdotool("key --window " + s.window + " s");
    return shot_view(s, k);
}

} // namespace

TEST(Explorer, NoFrameShowsAClearedImage)
{
    // A minibrot of period 30492 at 1e-109, a few seconds to render at this
    // size; its picture is nearly all exterior and boundary.
    session s;
    ASSERT_TRUE(s.start({"--size", "128x72", std::string(OL_SOURCE_DIR) +
                                                 "/bench/views/minibrot-p30492.olq",
                         "--verbose", "debug"}))
        << "display " << s.display << ": " << read_file(s.err_path);
    ASSERT_TRUE(s.wait_results(1, 120)) << read_file(s.err_path);
    x11_grabber x(s.display);
    ASSERT_TRUE(x.ok());
    const std::string w = "--window " + s.window + " ";
    double finished = background_share(x.grab(s.window));
    EXPECT_LT(finished, 0.2);

    // A click zooms in off the minibrot: every frame until the new image is
    // finished shows the old one moved, then the new one.
    ASSERT_EQ(0, s.xdotool("mousemove " + w + "40 20 click 1"));
    double worst = background_share(x.grab(s.window));
    EXPECT_EQ(1, s.result_lines()) << "the image was finished before the frames were looked at";
    int grabs = 0;
    worst = std::max(worst, worst_background(x, s.window, 1.5, &grabs));
    EXPECT_GT(grabs, 100);
    EXPECT_LT(worst, 0.5) << "a frame was mostly fill or cleared";
    std::string err = read_file(s.err_path);
    EXPECT_NE(std::string::npos, err.find(": old image moved\n"));

    // A held button zooms on with frames of the moving view.
    ASSERT_EQ(0, s.xdotool("mousemove " + w + "30 50 mousedown 1"));
    worst = worst_background(x, s.window, 1.5, &grabs);
    ASSERT_EQ(0, s.xdotool("mouseup 1"));
    EXPECT_LT(worst, 0.5) << "a frame was mostly fill or cleared";
    s.xdotool("key " + w + "q");
    EXPECT_EQ(0, s.wait_exit());
    // frames of several views in that second and a half
    err = read_file(s.err_path);
    size_t moved = 0;
    for (size_t p = 0; (p = err.find(": old image moved\n", p)) != std::string::npos; ++p)
    {
        ++moved;
    }
    EXPECT_GE(moved, 4u);
}

TEST(Explorer, BackspaceReturnsThroughEveryViewExactly)
{
    session s;
    ASSERT_TRUE(s.start({"--size", "128x72", "--view", "0", "1", "1.5"}))
        << "display " << s.display << ": " << read_file(s.err_path);
    const std::string w = "--window " + s.window + " ";
    std::vector<std::string> views;
    int results = 1, shots = 0;
    views.push_back(view_after(s, &results, shots++));
    // five changes of view, each by another input; the middle button drags,
    // and so does the left one with Space held
    const std::string changes[] = {
        "mousemove " + w + "40 20 click 1",
        "key " + w + "ctrl+Right",
        "mousemove " + w + "64 36 click 5",
        "mousemove " + w + "40 30 mousedown 2 mousemove " + w + "60 40 mousemove " + w +
            "80 50 sleep 0.2 mouseup 2",
        "mousemove " + w + "80 50 keydown " + w + "space mousedown 1 mousemove " + w +
            "70 45 mousemove " + w + "60 40 sleep 0.2 mouseup 1 keyup " + w + "space",
    };
    for (const std::string &c : changes)
    {
        SCOPED_TRACE(c);
        ASSERT_EQ(0, s.xdotool(c));
        ++results;
        views.push_back(view_after(s, &results, shots++));
        ASSERT_NE("", views.back()) << read_file(s.err_path);
        EXPECT_NE(views[views.size() - 2], views.back());
    }
    // the drags moved the view by the pointer's 40 x 20 and -20 x -10 pixels
    line_view before = parse_view_line(views[3]), dragged = parse_view_line(views[4]),
              panned = parse_view_line(views[5]);
    ASSERT_TRUE(before.ok && dragged.ok && panned.ok);
    double pixel = 2 * atof(before.r.c_str()) / 72;
    EXPECT_NEAR(-40, (atof(dragged.x.c_str()) - atof(before.x.c_str())) / pixel, 0.01);
    EXPECT_NEAR(20, (atof(dragged.y.c_str()) - atof(before.y.c_str())) / pixel, 0.01);
    EXPECT_NEAR(20, (atof(panned.x.c_str()) - atof(dragged.x.c_str())) / pixel, 0.01);
    EXPECT_NEAR(-10, (atof(panned.y.c_str()) - atof(dragged.y.c_str())) / pixel, 0.01);
    EXPECT_EQ(before.r, panned.r);
    // Backspace goes back through them in order, to the last digit.
    for (int k = (int)views.size() - 2; k >= 0; --k)
    {
        SCOPED_TRACE(k);
        ASSERT_EQ(0, s.xdotool("key " + w + "BackSpace"));
        ++results;
        EXPECT_EQ(views[(size_t)k], view_after(s, &results, shots++));
    }
    // and says so when there is nothing left
    ASSERT_EQ(0, s.xdotool("key " + w + "BackSpace"));
    EXPECT_TRUE(wait_log(s, "NOTICE\tno earlier view\n", 30));
    usleep(300000);
    EXPECT_EQ(results, s.result_lines());
    s.xdotool("key " + w + "q");
    EXPECT_EQ(0, s.wait_exit());
}

TEST(Explorer, SavedLocationLoadsBackToTheLastDigit)
{
    // a perturbation depth, where the centre has more bits than a double
    session s;
    ASSERT_TRUE(s.start({"--size", "128x72", "--view", "-1.7497591451303665",
                         "0.0000000000000000000000000123", "3e-24"}))
        << "display " << s.display << ": " << read_file(s.err_path);
    const std::string w = "--window " + s.window + " ";
    ASSERT_TRUE(s.wait_results(1)) << read_file(s.err_path);
    ASSERT_EQ(0, s.xdotool("mousemove " + w + "50 30 click 1"));
    int results = 2;
    std::string shown = view_after(s, &results, 0);
    ASSERT_EQ(0, s.xdotool("key " + w + "k"));
    ASSERT_TRUE(wait_log(s, "_0001.kfr\n", 30)) << read_file(s.err_path);
    std::string kfr_path;
    for (const std::string &f : list_files(s.dir))
    {
        if (f.size() > 4 && f.compare(f.size() - 4, 4, ".kfr") == 0)
        {
            kfr_path = s.dir + "/" + f;
        }
    }
    ASSERT_NE("", kfr_path);
    std::string kfr = read_file(kfr_path);
    s.xdotool("key " + w + "q");
    EXPECT_EQ(0, s.wait_exit());

    // The file holds the view shown exactly: its decimals, read at any
    // precision that holds them, are the numbers shown at theirs.
    line_view v = parse_view_line(shown);
    ASSERT_TRUE(v.ok) << shown;
    char re[4096] = "", im[4096] = "", zoom[256] = "";
    ASSERT_EQ(1, sscanf(strstr(kfr.c_str(), "Re: "), "Re: %4095s", re)) << kfr;
    ASSERT_EQ(1, sscanf(strstr(kfr.c_str(), "Im: "), "Im: %4095s", im)) << kfr;
    ASSERT_EQ(1, sscanf(strstr(kfr.c_str(), "Zoom: "), "Zoom: %255s", zoom)) << kfr;
    mpfr_t r, x, y, kx, ky;
    mpfr_init2(r, 53);
    mpfr_set_str(r, v.r.c_str(), 10, MPFR_RNDN);
    mpfr_inits2(53, x, y, (mpfr_ptr)0);
    mpfr_set_str(x, v.x.c_str(), 10, MPFR_RNDN);
    mpfr_set_str(y, v.y.c_str(), 10, MPFR_RNDN);
    // the precision the interactive view gives a centre at this depth
    mpfr_prec_t p = max(53, view_bits(x, y, r, 72));
    ASSERT_GT(p, 53);
    mpfr_set_prec(x, p);
    mpfr_set_prec(y, p);
    mpfr_set_str(x, v.x.c_str(), 10, MPFR_RNDN);
    mpfr_set_str(y, v.y.c_str(), 10, MPFR_RNDN);
    mpfr_inits2(8 * p, kx, ky, (mpfr_ptr)0);
    mpfr_set_str(kx, re, 10, MPFR_RNDN);
    mpfr_set_str(ky, im, 10, MPFR_RNDN);
    mpfr_neg(ky, ky, MPFR_RNDN);
    EXPECT_TRUE(mpfr_equal_p(x, kx)) << shown << "\n" << kfr;
    EXPECT_TRUE(mpfr_equal_p(y, ky)) << shown << "\n" << kfr;

    // Loaded back, the program renders that view: the centre exactly, at the
    // precision its reader gives, and the radius exactly.
    std::string loaded = loaded_view(kfr_path, "128x72");
    line_view l = parse_view_line(loaded);
    ASSERT_TRUE(l.ok) << loaded;
    EXPECT_EQ(v.r, l.r);
    mpfr_t lx, ly;
    mpfr_inits2(precision_for_radius(r), lx, ly, (mpfr_ptr)0);
    ASSERT_GE(mpfr_get_prec(lx), p);
    mpfr_set_str(lx, l.x.c_str(), 10, MPFR_RNDN);
    mpfr_set_str(ly, l.y.c_str(), 10, MPFR_RNDN);
    EXPECT_TRUE(mpfr_equal_p(x, lx)) << loaded;
    EXPECT_TRUE(mpfr_equal_p(y, ly)) << loaded;
    mpfr_clears(r, x, y, kx, ky, lx, ly, (mpfr_ptr)0);
}

TEST(Explorer, TheImageFollowsTheWindowSizeAndFullScreen)
{
    session s;
    ASSERT_TRUE(s.start({"--size", "128x72", "--view", "0", "1", "1.5"}))
        << "display " << s.display << ": " << read_file(s.err_path);
    ASSERT_TRUE(s.wait_results(1)) << read_file(s.err_path);
    const std::string w = "--window " + s.window + " ";
    struct
    {
        const char *input;
        int width, height;
    } sizes[] = {
        {"windowsize %s 200 100", 200, 100},
        {"windowsize %s 96 54", 96, 54},
        {"windowsize %s 300 150", 300, 150},
        // the session's X screen
        {"key --window %s F11", 640, 480},
        {"key --window %s F11", 300, 150},
    };
    int results = 1, shots = 0;
    for (auto &z : sizes)
    {
        char input[128];
        snprintf(input, sizeof(input), z.input, s.window.c_str());
        SCOPED_TRACE(input);
        ASSERT_EQ(0, s.xdotool(input));
        ASSERT_TRUE(s.wait_results(++results)) << read_file(s.err_path);
        ASSERT_EQ(0, s.xdotool("key " + w + "s"));
        ppm shot = read_ppm(s.wait_screenshot(shots++));
        ASSERT_TRUE(shot.ok);
        EXPECT_EQ(z.width, shot.width);
        EXPECT_EQ(z.height, shot.height);
        // the same view: its height in the plane stays
        EXPECT_EQ("1.5000000000000000e+00", ppm_meta(shot, "view.radius"));
    }
    s.xdotool("key " + w + "q");
    EXPECT_EQ(0, s.wait_exit());
    std::string err = read_file(s.err_path);
    EXPECT_EQ(std::string::npos, err.find("ERROR")) << err;
    EXPECT_EQ(std::string::npos, err.find("FATAL")) << err;
}

TEST(Explorer, NearestMinibrotEndsOnTheNucleusOrNothingMoves)
{
    const char *seahorse_x = "-0.743643887037158704752191506114774";
    const char *seahorse_y = "0.131825904205311970493132056385139";
    struct
    {
        const char *what, *x, *y, *r;
        unsigned period; // 0: no minibrot in the view
    } cases[] = {
        {"period-4 island at 1e-2", "-1.94", "0", "0.01", 4},
        {"seahorse valley at 1e-12", seahorse_x, seahorse_y, "1e-12", 998},
        {"seahorse valley at 1e-30 (perturbation)", seahorse_x, seahorse_y, "1e-30", 8007},
        {"far exterior", "1.5", "1.5", "0.1", 0},
    };
    for (auto &c : cases)
    {
        SCOPED_TRACE(c.what);
        session s;
        ASSERT_TRUE(s.start({"--size", "128x72", "--view", c.x, c.y, c.r}))
            << "display " << s.display << ": " << read_file(s.err_path);
        const std::string w = "--window " + s.window + " ";
        int results = 1;
        std::string start = view_after(s, &results, 0);
        ASSERT_EQ(0, s.xdotool("mousemove " + w + "64 36 key " + w + "n"));
        if (c.period == 0)
        {
            ASSERT_TRUE(wait_log(s, "NOTICE\tno minibrot found in the view\n"));
            usleep(300000);
            EXPECT_EQ(1, s.result_lines());
            EXPECT_EQ(start, view_after(s, &results, 1));
            s.xdotool("key " + w + "q");
            EXPECT_EQ(0, s.wait_exit());
            continue;
        }
        char arrived[64];
        snprintf(arrived, sizeof(arrived), "NOTICE\tarrived at the minibrot of period %u\n",
                 c.period);
        ASSERT_TRUE(wait_log(s, arrived)) << read_file(s.err_path);
        // the view the flight ended at (its image may take a while)
        s.xdotool("key " + w + "s");
        std::string end = shot_view(s, 1);
        s.xdotool("key " + w + "q");
        EXPECT_EQ(0, s.wait_exit());
        line_view v = parse_view_line(end);
        ASSERT_TRUE(v.ok) << end;

        // The oracle's Newton iteration starts from the pointer's point.
        mpfr_t cx, cy, r, px, py;
        mpfr_inits2(256, cx, cy, px, py, (mpfr_ptr)0);
        mpfr_init2(r, 53);
        mpfr_set_str(cx, c.x, 10, MPFR_RNDN);
        mpfr_set_str(cy, c.y, 10, MPFR_RNDN);
        mpfr_set_str(r, c.r, 10, MPFR_RNDN);
        pixel_coordinate(px, py, 128, 72, cx, cy, r, 64, 36);
        char *x0 = NULL, *y0 = NULL;
        mpfr_asprintf(&x0, "%Re", px);
        mpfr_asprintf(&y0, "%Re", py);
        oracle::nucleus n;
        oracle::find_nucleus(n, x0, y0, c.period, 1024);
        mpfr_free_str(x0);
        mpfr_free_str(y0);
        ASSERT_TRUE(n.converged);
        mpfr_t ex, ey;
        mpfr_inits2(1024, ex, ey, (mpfr_ptr)0);
        mpfr_set_str(ex, v.x.c_str(), 10, MPFR_RNDN);
        mpfr_set_str(ey, v.y.c_str(), 10, MPFR_RNDN);
        EXPECT_LT(oracle::distance_in_sizes(n, ex, ey), 0.01) << end;
        // a view four times the minibrot's size
        EXPECT_NEAR(4, atof(v.r.c_str()) / mpfr_get_d(n.size, MPFR_RNDN), 1e-6) << end;
        oracle::clear_nucleus(n);
        mpfr_clears(cx, cy, r, px, py, ex, ey, (mpfr_ptr)0);
    }
}
