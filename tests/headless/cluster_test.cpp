// Tiled renders split over many processes: a Slurm job array on a real
// single-node Slurm started by the test, and GNU parallel on this machine.
// The stitched tiles must equal one process's stitched tiles pixel for pixel,
// and agree with one big one-shot image in the interior/exterior classes.
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support.h"

namespace
{

// Renders one small tiled view through a Slurm job array and through GNU parallel, then hands the
// tiles to compare_with_references. The references are rendered by the first test that needs them
// and shared by the later one. The slurm fixture brings up its daemons in order of dependence,
// waits until each service answers, and stops them in reverse. Both tests check the exit status
// and the run's own output before they compare pixels.
const std::vector<std::string> tiled = {"--tile", "2x2", "--size", "128x72", "--view",
                                        "-0.75", "0.1", "1.2"};
// The same view at the size of the stitched grid: 2x2 tiles of 128x72 make 256x144.
const std::vector<std::string> big = {"--one-shot", "--size", "256x144", "--view",
                                      "-0.75", "0.1", "1.2"};

std::string script(const char *name)
{
    return std::string(OL_SOURCE_DIR) + "/scripts/" + name;
}

// Strips newlines and spaces from the end only, so that command output can be compared or put into
// a configuration line. An empty string stays empty.
std::string trim(std::string s)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
    {
        s.pop_back();
    }
    return s;
}

// A TCP port nobody listens on right now.
int free_port()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    int port = -1;
    // The port in the address is still 0 here, which lets the kernel choose a free one;
    // getsockname reads the choice back. If either call fails, the result stays -1, which SetUp
    // asserts against.
    if (bind(fd, (struct sockaddr *)&a, sizeof(a)) == 0 &&
        getsockname(fd, (struct sockaddr *)&a, &len) == 0)
    {
        port = ntohs(a.sin_port);
    }
    close(fd);
    return port;
}

// What every comparison starts from: the tiled render by one process and the
// big one-shot, stitched and decoded once for all tests.
struct references
{
    bool ok = false;
    std::string dir;
    ppm single, oneshot;
};

// Renders on the first call and returns the same object afterwards. Failure is reported through ok
// alone, so callers must check it before they use the images.
const references &reference()
{
    static references r;
    // A failed attempt leaves ok false but dir set. It is returned as it stands, so a broken
    // reference is not rendered again for the next test.
    if (r.ok || !r.dir.empty())
    {
        return r;
    }
    r.dir = make_temp_dir("reference");
    std::vector<std::string> args = tiled;
    args.insert(args.end(), {"--output", r.dir + "/t"});
    run_result t = run_program(args, r.dir, no_display, 300);
    std::vector<std::string> oargs = big;
    oargs.insert(oargs.end(), {"--output", r.dir + "/o"});
    run_result o = run_program(oargs, r.dir, no_display, 300);
    if (t.status != 0 || o.status != 0 || !stitch(r.dir + "/t", r.dir + "/single.png"))
    {
        return r;
    }
    r.single = decode(r.dir + "/single.png");
    // A one-shot image is a single tile, frame 0, row 0, column 0, so it is read directly without
    // stitching.
    r.oneshot = read_ppm(r.dir + "/o_0000_00_00.ppm");
    r.ok = r.single.ok && r.oneshot.ok;
    return r;
}

// The tiles under `prefix`, stitched, against both references.
void compare_with_references(const std::string &prefix)
{
    const references &ref = reference();
    // A failed ASSERT returns from this function only, not from the test that called it. Both
    // tests therefore call it as their last step.
    ASSERT_TRUE(ref.ok) << "reference renders failed in " << ref.dir;
    std::string err;
    ASSERT_TRUE(stitch(prefix, prefix + "_stitched.png", 0, &err)) << err << list_files(prefix.substr(0, prefix.rfind('/'))).size();
    ppm stitched = decode(prefix + "_stitched.png");
    ASSERT_TRUE(stitched.ok);
    ASSERT_EQ(256, stitched.width);
    ASSERT_EQ(144, stitched.height);
    // Compared as a bool, so that a mismatch does not print the two pixel buffers.
    EXPECT_TRUE(stitched.pixels == ref.single.pixels)
        << "the distributed tiles differ from one process's tiles";
    // Each tile has its own completion tracker, so tiles and the big image
    // may end at slightly different iteration counts near the boundary.
    std::string where;
    long differ = class_differences(stitched, ref.oneshot, &where);
    long pixels = 256L * 144;
    printf("[ stitched vs one-shot ] %ld of %ld pixels in another class:%s\n", differ, pixels,
           where.c_str());
    EXPECT_GE(differ, 0);
    // At most 5 pixels in 1000 may differ. Of 36864 pixels that allows 184, since 184000 <=
    // 184320, and 185 fail. The check above keeps a negative count from passing here.
    EXPECT_LE(differ * 1000, pixels * 5) << where;
}

// A single-node Slurm of our own: munged, slurmctld and slurmd on this
// machine, everything in one temporary directory, stopped in every case.
struct slurm : testing::Test
{
    std::string dir;
    // Each stays -1 until its daemon is spawned. TearDown also runs after a failed ASSERT in
    // SetUp, so it can meet any of them unset.
    pid_t munged = -1, slurmctld = -1, slurmd = -1;
    // Points the Slurm client commands at our configuration. It is empty until slurm.conf has been
    // written.
    std::vector<std::string> env;

    void SetUp() override
    {
        // The daemons live in the system directories, which a plain PATH may lack.
        const char *path = getenv("PATH");
        // This changes the test process's own environment and is not undone in TearDown. The old
        // PATH stays behind the added directories.
        setenv("PATH", (std::string("/usr/sbin:/sbin:") + (path ? path : "/usr/bin:/bin")).c_str(), 1);
        dir = make_temp_dir("slurm");
        ASSERT_NE("", dir);
        mkdir((dir + "/state").c_str(), 0700);
        mkdir((dir + "/spool").c_str(), 0700);
        mkdir((dir + "/out").c_str(), 0755);
        std::string key = dir + "/munge.key";
        // The key path is passed as $0 and expanded inside quotes, so the shell does not parse it
        // as part of the script.
        run_result k = run_command({"sh", "-c", "head -c 1024 /dev/urandom > \"$0\" && chmod 400 \"$0\"", key},
                                   dir);
        ASSERT_EQ(0, k.status) << k.err;
        std::string socket = dir + "/munge.socket";
        munged = spawn({"munged", "--foreground", "--force", "--key-file=" + key,
                        "--socket=" + socket, "--pid-file=" + dir + "/munged.pid",
                        "--log-file=" + dir + "/munged.log", "--seed-file=" + dir + "/munge.seed"},
                       dir + "/munged.out");
        ASSERT_GT(munged, 0);
        bool munge_ok = false;
        // A running process is not proof enough, so a credential is made and decoded through our
        // socket every 100 ms until that works, for up to 20 seconds.
        for (double t0 = seconds_now(); !munge_ok && seconds_now() - t0 < 20; usleep(100000))
        {
            run_result m = run_command(
                {"sh", "-c", "munge -S \"$0\" -n | unmunge -S \"$0\"", socket}, dir, {}, 10);
            munge_ok = m.out.find("STATUS:          Success") != std::string::npos;
        }
        ASSERT_TRUE(munge_ok) << read_file(dir + "/munged.out");

        std::string host = trim(run_command({"hostname", "-s"}, dir).out);
        long memory_kb = 0;
        std::ifstream meminfo("/proc/meminfo");
        std::string word;
        // Skips word by word to the label; the next word is the amount in kB.
        while (meminfo >> word && word != "MemTotal:")
        {
        }
        meminfo >> memory_kb;
        int ctld_port = free_port(), d_port = free_port();
        ASSERT_GT(ctld_port, 0);
        ASSERT_GT(d_port, 0);
        std::string conf = dir + "/slurm.conf";
        std::ofstream f(conf);
        // CR_Core hands out single cores, so several array tasks can share the one node.
        // RealMemory is in megabytes and set to 80 percent of the total, to stay below what the
        // node itself reports: 16384000 kB gives 16000, then 12800.
        f << "ClusterName=orbitlantern\n"
          << "SlurmctldHost=" << host << "\n"
          << "SlurmUser=root\nSlurmdUser=root\n"
          << "AuthType=auth/munge\nCredType=cred/munge\n"
          << "AuthInfo=socket=" << socket << "\n"
          << "StateSaveLocation=" << dir << "/state\n"
          << "SlurmdSpoolDir=" << dir << "/spool\n"
          << "SlurmctldPidFile=" << dir << "/slurmctld.pid\n"
          << "SlurmdPidFile=" << dir << "/slurmd.pid\n"
          << "SlurmctldLogFile=" << dir << "/slurmctld.log\n"
          << "SlurmdLogFile=" << dir << "/slurmd.log\n"
          << "SlurmctldPort=" << ctld_port << "\nSlurmdPort=" << d_port << "\n"
          << "ProctrackType=proctrack/linuxproc\nTaskPlugin=task/none\n"
          << "JobAcctGatherType=jobacct_gather/none\n"
          << "SelectType=select/cons_tres\nSelectTypeParameters=CR_Core\n"
          << "MpiDefault=none\nReturnToService=2\n"
          << "NodeName=" << host << " CPUs=" << sysconf(_SC_NPROCESSORS_ONLN)
          << " RealMemory=" << memory_kb / 1024 * 8 / 10 << "\n"
          << "PartitionName=debug Nodes=" << host << " Default=YES MaxTime=INFINITE State=UP\n";
        // Closing flushes the buffered text, so the daemons started next read a complete file.
        f.close();
        env = {"SLURM_CONF=" + conf};
        slurmctld = spawn({"slurmctld", "-D", "-f", conf}, dir + "/slurmctld.out", env);
        ASSERT_GT(slurmctld, 0);
        usleep(500000);
        slurmd = spawn({"slurmd", "-D", "-f", conf}, dir + "/slurmd.out", env);
        ASSERT_GT(slurmd, 0);
        bool idle = false;
        std::string state;
        // Only the exact word counts. A node that does not respond is shown as "idle*" and keeps
        // the loop waiting, for up to 60 seconds.
        for (double t0 = seconds_now(); !idle && seconds_now() - t0 < 60; usleep(250000))
        {
            state = trim(run_command({"sinfo", "-h", "-o", "%T"}, dir, env, 10).out);
            idle = state == "idle";
        }
        ASSERT_TRUE(idle) << "node state '" << state << "'\n"
                          << read_file(dir + "/slurmctld.log") << read_file(dir + "/slurmd.log");
    }

    void TearDown() override
    {
        // scancel talks to the controller, so it has to run while that is still up.
        if (slurmctld > 0)
        {
            // Jobs still running end with the daemons.
            run_command({"scancel", "--user=root"}, dir, env, 10);
        }
        // The reverse of the start order: munged goes last because the two Slurm daemons
        // authenticate through it.
        stop(slurmd);
        stop(slurmctld);
        stop(munged);
    }
};

} // namespace

TEST_F(slurm, JobArrayRendersTheTilesOfOneProcess)
{
    std::vector<std::string> submit = {script("slurm-render.sh"), "-s", "--wait", "3",
                                       dir + "/out/t"};
    submit.insert(submit.end(), tiled.begin(), tiled.end());
    // A copy, so that the empty DISPLAY applies to the submission only and TearDown still uses the
    // plain environment.
    std::vector<std::string> senv = env;
    senv.push_back("DISPLAY=");
    run_result r = run_command(submit, dir, senv, 300);
    std::string logs;
    // Gathered before the first assertion, so that a failure message can show what the tasks
    // logged.
    for (int task = 0; task < 3; ++task)
    {
        logs += read_file(dir + "/out/t_task_" + std::to_string(task) + ".log");
    }
    ASSERT_EQ(0, r.status) << r.err << logs << read_file(dir + "/slurmd.log");
    // atoi gives 0 for text that does not begin with a number, so this asks for a job id at the
    // start of the output.
    EXPECT_NE(0, atoi(r.out.c_str())) << "job id expected: " << r.out;
    // Three tasks over four tiles, dealt along the curve (0,0), (0,1), (1,1),
    // (1,0) in (column, row): task 0 took the top row, task 2 the bottom right.
    std::string task0 = read_file(dir + "/out/t_task_0.log");
    std::string task2 = read_file(dir + "/out/t_task_2.log");
    // File names put the row before the column: 00_00 and 00_01 are the top row, 01_01 is the
    // bottom right tile.
    EXPECT_EQ(1, count_lines(task0, "NOTICE\tsaved: " + dir + "/out/t_0000_00_00.ppm")) << logs;
    EXPECT_EQ(1, count_lines(task0, "NOTICE\tsaved: " + dir + "/out/t_0000_00_01.ppm")) << logs;
    EXPECT_EQ(1, count_lines(task2, "NOTICE\tsaved: " + dir + "/out/t_0000_01_01.ppm")) << logs;
    compare_with_references(dir + "/out/t");
}

TEST(Parallel, WorkersOnLocalhostRenderTheTilesOfOneProcess)
{
    std::string dir = make_temp_dir("parallel");
    // "2/:" runs up to two jobs at once on this machine without ssh. Each value after ":::"
    // replaces {}, giving parts 0/4 to 3/4, and the first failure ends the whole run.
    std::vector<std::string> command = {"parallel", "--will-cite", "--halt", "now,fail=1",
                                        "--sshlogin", "2/:", OL_BINARY};
    command.insert(command.end(), tiled.begin(), tiled.end());
    command.insert(command.end(), {"--part", "{}/4", "--output", dir + "/t", ":::", "0", "1", "2", "3"});
    run_result r = run_command(command, dir, no_display, 300);
    ASSERT_EQ(0, r.status) << r.err;
    // Counted before the comparison, which writes its stitched PNG into the same directory.
    EXPECT_EQ(4u, list_files(dir).size());
    compare_with_references(dir + "/t");
}
