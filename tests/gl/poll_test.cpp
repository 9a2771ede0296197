// The poller's order of decisions: time budget first, events only at their
// rate, view changes abort, recolouring requests display, pacing of displays.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <vector>

#include <gtest/gtest.h>

#include "filename.h"
#include "gl_context.h"
#include "interact.h"
#include "poll.h"
#include "record.h"
#include "points.h"
#include "render_options.h"
#include "shader.h"
#include "stopwatch.h"
#include "vram.h"
#include "../unit/capture.h"

namespace
{

// What the injected window event does inside the poller's event processing,
// standing in for the input callbacks.
struct injected
{
    bool quit = false;
    bool screenshot = false;
    bool zoom = false;
    bool deep = false; // go to a perturbation view
    bool press = false; // the left button goes down at the window centre
    int resize_width = 0, resize_height = 0; // the window was resized to this
    int seen = 0;
} inject;

void on_window_moved(GLFWwindow *, int, int)
{
    inject.seen += 1;
    if (inject.zoom)
    {
        interact_zoom(1);
    }
    if (inject.deep)
    {
        mpfr_t x, y, r;
        mpfr_inits2(120, x, y, r, (mpfr_ptr)0);
        mpfr_set_d(x, -0.75, MPFR_RNDN);
        mpfr_set_d(y, 0.1, MPFR_RNDN);
        mpfr_set_d(r, 1e-30, MPFR_RNDN);
        interact_set_view(x, y, r);
        mpfr_clears(x, y, r, (mpfr_ptr)0);
        interact.updated = true;
    }
    if (inject.press)
    {
        inject.press = false;
        interact_press(b_left, 64, 36, false, false, false,
                       (double)counter_now() / (double)counter_frequency());
    }
    if (inject.resize_width > 0)
    {
        interact_resize(inject.resize_width, inject.resize_height);
    }
    interact.quit = interact.quit || inject.quit;
    interact.save_screenshot = interact.save_screenshot || inject.screenshot;
}

struct poller_fixture : testing::Test
{
    struct render_options o;
    struct poll *poll = NULL;

    void SetUp() override
    {
        render_options_init(&o);
        o.width = o.win_width = 128;
        o.height = o.win_height = 72;
        mpfr_set_d(o.centerx, -0.75, MPFR_RNDN);
        mpfr_set_d(o.centery, 0, MPFR_RNDN);
        mpfr_set_d(o.radius, 1.5, MPFR_RNDN);
        interact_begin(128, 72, o.centerx, o.centery, o.radius, 0, false);
        glfwSetWindowShouldClose(gl_test_window, GL_FALSE);
        glfwSetWindowPosCallback(gl_test_window, on_window_moved);
        inject = injected();
    }

    void TearDown() override
    {
        glfwSetWindowPosCallback(gl_test_window, NULL);
        glfwSetWindowShouldClose(gl_test_window, GL_FALSE);
        poll_delete(poll);
        interact_end();
        render_options_end(&o);
    }

    // Moves the window, so that the next look at the events runs the
    // injected callback; polls until something other than continue comes
    // back (bounded, events arrive asynchronously).
    enum poll_result poll_after_event()
    {
        static int x = 0;
        x = (x + 7) % 200;
        glfwSetWindowPos(gl_test_window, 10 + x, 10);
        enum poll_result r = poll_continue;
        for (int k = 0; k < 200 && (r == poll_continue || inject.seen == 0); ++k)
        {
            usleep(5000);
            r = poll_ui(poll, false);
        }
        return r;
    }
};

} // namespace

TEST_F(poller_fixture, Core33PollTimeBudgetComesFirst)
{
    poll = poll_new(&gl_test_context, true, &o, 0, 1000, NULL, NULL);
    // A poller whose budget was never set does not time out.
    EXPECT_TRUE(isinf(poll->timeout));
    EXPECT_NE(poll_timeout, poll_ui(poll, false));
    poll_set_timeout(poll, 0.2);
    EXPECT_NE(poll_timeout, poll_ui(poll, false));
    usleep(250000);
    interact.updated = true; // a pending view change is not even looked at
    EXPECT_EQ(poll_timeout, poll_ui(poll, false));
    EXPECT_TRUE(interact.updated);
    poll_set_timeout(poll, 100);
    EXPECT_NE(poll_timeout, poll_ui(poll, false));
}

TEST_F(poller_fixture, Core33PollEventsAndDisplaysArePaced)
{
    // Events at most every 10 s: between looks only the watches are read, so
    // a pending request stays unseen; displays come every 0.2 s.
    poll = poll_new(&gl_test_context, true, &o, 10, 0.2, NULL, NULL);
    interact.updated = true;
    int displays = 0, continues = 0;
    for (int k = 0; k < 50; ++k)
    {
        enum poll_result r = poll_ui(poll, false);
        displays += r == poll_display;
        continues += r == poll_continue;
        usleep(10000);
    }
    EXPECT_EQ(50, displays + continues);
    EXPECT_GE(displays, 1);
    EXPECT_LE(displays, 4);
    EXPECT_TRUE(interact.updated);
}

TEST_F(poller_fixture, Core33PollRecolouringDisplaysWithoutAbort)
{
    poll = poll_new(&gl_test_context, true, &o, 0, 1000, NULL, NULL);
    usleep(1000);
    EXPECT_EQ(poll_continue, poll_ui(poll, false));
    interact.weight = 2; // as a digit key would set it
    usleep(1000);
    EXPECT_EQ(poll_display, poll_ui(poll, false));
    EXPECT_EQ(2, o.weight);
    usleep(1000);
    EXPECT_EQ(poll_continue, poll_ui(poll, false));
    interact.show_glitches = true;
    usleep(1000);
    EXPECT_EQ(poll_display, poll_ui(poll, false));
    EXPECT_TRUE(o.show_glitches);
    interact.weight = NAN; // never equal to itself: always a change
    usleep(1000);
    EXPECT_EQ(poll_display, poll_ui(poll, false));
    usleep(1000);
    EXPECT_EQ(poll_display, poll_ui(poll, false));
}

TEST_F(poller_fixture, Core33PollViewChangeAbortsWithTheNewView)
{
    poll = poll_new(&gl_test_context, true, &o, 0, 1000, NULL, NULL);
    inject.zoom = true;
    inject.quit = true;
    EXPECT_EQ(poll_abort, poll_after_event());
    // The new view is already in the options, and the quit request has set
    // the close flag, so the run loop ends right after.
    EXPECT_EQ(1.5 * 0.7071067811865476, mpfr_get_d(o.radius, MPFR_RNDN));
    EXPECT_FALSE(interact.updated);
    EXPECT_TRUE(glfwWindowShouldClose(gl_test_window));
    // With the flag set every look at the events aborts.
    inject = injected();
    usleep(1000);
    EXPECT_EQ(poll_abort, poll_ui(poll, false));
}

TEST_F(poller_fixture, Core33PollMovingViewWaitsForTheImagesFirstStep)
{
    // A held button zooms on; while the image under way has had no iteration
    // step its next view waits, and is taken once the step has run.
    poll = poll_new(&gl_test_context, true, &o, 0, 1000, NULL, NULL);
    poll->first_step_due = true;
    inject.press = true;
    EXPECT_EQ(poll_continue, poll_after_event());
    EXPECT_GE(inject.seen, 1);
    EXPECT_TRUE(poll->view_waits);
    EXPECT_EQ(1.5, mpfr_get_d(o.radius, MPFR_RNDN));
    poll->first_step_due = false;
    usleep(1000);
    EXPECT_EQ(poll_abort, poll_ui(poll, false));
    EXPECT_FALSE(poll->view_waits);
    EXPECT_LE(mpfr_get_d(o.radius, MPFR_RNDN), 1.5 * 0.7071067811865476);
    EXPECT_TRUE(mpfr_equal_p(o.radius, interact.radius));
    interact_release(b_left, 64, 36);
    // A change of view that is no motion (a click, a key) never waits.
    poll->first_step_due = true;
    inject = injected();
    inject.zoom = true;
    EXPECT_EQ(poll_abort, poll_after_event());
    EXPECT_TRUE(mpfr_equal_p(o.radius, interact.radius));
}

// A deep view whose exponent textures do not fit beside the image's in all
// the memory there is keeps the view shown, with a warning; with the memory
// it goes ahead.
TEST_F(poller_fixture, PollDeepViewBeyondTheMemoryStays)
{
    ASSERT_TRUE(FP64);
    int sets = points_state_sets();
    vram_host_limit = points_engine_bytes(128, 72, DE, sets) + points_deep_bytes(128, 72, sets) / 2;
    poll = poll_new(&gl_test_context, true, &o, 0, 1000, NULL, NULL);
    inject.deep = true;
    enum poll_result r = poll_continue;
    std::string log = capture_log(LOG_WARN, [&] { r = poll_after_event(); });
    EXPECT_EQ(poll_continue, r);
    EXPECT_EQ(0u, log.find("WARN\ta deep view at 128x72 needs ")) << log;
    EXPECT_NE(std::string::npos, log.find("\nWARN\tthe view stays as it was\n")) << log;
    EXPECT_EQ(1.5, mpfr_get_d(o.radius, MPFR_RNDN));
    EXPECT_EQ(1.5, mpfr_get_d(interact.radius, MPFR_RNDN));
    vram_host_limit = 0;
    inject.seen = 0;
    EXPECT_EQ(poll_abort, poll_after_event());
    EXPECT_EQ(render_method_fpxx, o.method);
    EXPECT_EQ(1e-30, mpfr_get_d(o.radius, MPFR_RNDN));
}

// A new window size restarts the image at that size; one whose textures
// cannot be had in all the memory there is keeps the image's size, with a
// warning, and the window shows it stretched.
TEST_F(poller_fixture, Core33PollWindowSizeWithinTheMemory)
{
    poll = poll_new(&gl_test_context, true, &o, 0, 1000, NULL, NULL);
    glfwSetWindowSize(gl_test_window, 96, 48);
    inject.resize_width = 96;
    inject.resize_height = 48;
    EXPECT_EQ(poll_abort, poll_after_event());
    EXPECT_EQ(96, o.width);
    EXPECT_EQ(48, o.height);
    EXPECT_EQ(96, o.win_width);
    EXPECT_EQ(48, o.win_height);
    EXPECT_EQ(1.5, mpfr_get_d(o.radius, MPFR_RNDN));

    vram_host_limit = points_engine_bytes(96, 48, DE, points_state_sets());
    glfwSetWindowSize(gl_test_window, 200, 100);
    inject = injected();
    inject.resize_width = 200;
    inject.resize_height = 100;
    enum poll_result r = poll_continue;
    std::string log = capture_log(LOG_WARN, [&] { r = poll_after_event(); });
    vram_host_limit = 0;
    glfwSetWindowSize(gl_test_window, 64, 64);
    EXPECT_EQ(poll_continue, r);
    EXPECT_EQ(0u, log.find("WARN	a 200x100 image in a 200x100 window needs ")) << log;
    EXPECT_NE(std::string::npos, log.find(" the image stays 96x48\n")) << log;
    EXPECT_EQ(96, o.width);
    EXPECT_EQ(48, o.height);
    EXPECT_EQ(200, o.win_width);
    EXPECT_EQ(100, o.win_height);
}

TEST_F(poller_fixture, Core33PollBatchIgnoresTheInteractiveState)
{
    poll = poll_new(&gl_test_context, false, &o, 0, 1000, NULL, NULL);
    inject.zoom = true;
    interact.weight = 3;
    EXPECT_EQ(poll_continue, poll_after_event());
    EXPECT_EQ(1.5, mpfr_get_d(o.radius, MPFR_RNDN));
    EXPECT_EQ(0, o.weight);
    glfwSetWindowShouldClose(gl_test_window, GL_TRUE);
    usleep(1000);
    EXPECT_EQ(poll_abort, poll_ui(poll, false));
}

TEST_F(poller_fixture, Core33PollScreenshotsAfterTheSwap)
{
    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof(cwd)));
    char dir[] = "/tmp/orbitlantern-poll-XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    ASSERT_EQ(0, chdir(dir));
    // The colour image the screenshot reads: a small texture on unit 0.
    GLuint tex;
    glGenTextures(1, &tex);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, tex);
    std::vector<unsigned char> rgba(128 * 72 * 4, 200);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 128, 72, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    struct filename filename;
    filename_begin(&filename);
    struct record record;
    record_begin(&record);
    poll = poll_new(&gl_test_context, true, &o, 0, 1000, &filename, &record);
    inject.screenshot = true;
    EXPECT_EQ(poll_display, poll_after_event());
    EXPECT_TRUE(poll->save_screenshot);
    poll_swap_buffers(poll);
    EXPECT_FALSE(poll->save_screenshot);
    poll->save_screenshot = true;
    poll_swap_buffers(poll);
    char *first = filename_name(&filename, "ppm", 0, -1, -1);
    char *second = filename_name(&filename, "ppm", 1, -1, -1);
    EXPECT_EQ(0, access(first, R_OK)) << first;
    EXPECT_EQ(0, access(second, R_OK)) << second;
    EXPECT_EQ(2, poll->screenshot_count);
    unlink(first);
    unlink(second);
    free(first);
    free(second);
    record_end(&record);
    glDeleteTextures(1, &tex);
    ASSERT_EQ(0, chdir(cwd));
    rmdir(dir);
}

TEST_F(poller_fixture, Core33PollScreenshotsNeverReplaceAFile)
{
    char dir[] = "/tmp/orbitlantern-shots-XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    GLuint tex;
    glGenTextures(1, &tex);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, tex);
    std::vector<unsigned char> rgba(16 * 9 * 4, 100);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 16, 9, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    o.width = 16;
    o.height = 9;
    struct filename filename;
    filename_begin(&filename);
    std::string prefix = std::string(dir) + "/shot";
    filename.prefix = prefix.c_str();
    // Numbers 0 and 1 are taken, by anything.
    const std::string taken[] = {prefix + "_0000.ppm", prefix + "_0001.ppm"};
    for (const std::string &name : taken)
    {
        FILE *f = fopen(name.c_str(), "wb");
        ASSERT_TRUE(f);
        fputs("mine\n", f);
        fclose(f);
    }
    struct record record;
    record_begin(&record);
    poll = poll_new(&gl_test_context, true, &o, 0, 1000, &filename, &record);
    poll->save_screenshot = true;
    poll_swap_buffers(poll);
    poll->save_screenshot = true;
    poll_swap_buffers(poll);
    EXPECT_EQ(4, poll->screenshot_count);
    for (const std::string &name : taken)
    {
        FILE *f = fopen(name.c_str(), "rb");
        char line[16] = {0};
        ASSERT_TRUE(f && fgets(line, sizeof(line), f));
        fclose(f);
        EXPECT_STREQ("mine\n", line) << name;
        unlink(name.c_str());
    }
    for (const char *tail : {"_0002.ppm", "_0003.ppm"})
    {
        std::string name = prefix + tail;
        EXPECT_EQ(filename_complete, filename_check(name.c_str(), 16, 9)) << name;
        unlink(name.c_str());
    }
    record_end(&record);
    glDeleteTextures(1, &tex);
    rmdir(dir);
}
