// Runs the real orbitlantern binary as a user would and collects what it
// prints and writes.
#include "run_program.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

// Runs a child process with its output sent to files, polls it until it ends or its time is up,
// and hands back its status and text. run_program only puts the binary's path in front of the
// arguments; run_command does the work. It takes a private directory from make_temp_dir for the
// two streams and reads them with read_file once the child has been reaped. list_files and
// count_lines let a test examine the working directory and the captured text afterwards.
run_result run_program(const std::vector<std::string> &args, const std::string &dir,
                       const std::vector<std::string> &env, double timeout)
{
    std::vector<std::string> command = {OL_BINARY};
    command.insert(command.end(), args.begin(), args.end());
    return run_command(command, dir, env, timeout);
}

run_result run_command(const std::vector<std::string> &command, const std::string &dir,
                       const std::vector<std::string> &env, double timeout)
{
    // The result is ignored because the directory may exist already; one that cannot be entered
    // shows up as exit status 126 from the child.
    mkdir(dir.c_str(), 0755);
    // The captured streams live apart from `dir`, which may be unwritable.
    std::string capture = make_temp_dir("streams");
    // With files instead of pipes the child cannot block on a full pipe while the parent only
    // polls.
    std::string out_path = capture + "/stdout", err_path = capture + "/stderr";
    pid_t pid = fork();
    if (pid == 0)
    {
        if (chdir(dir.c_str()) != 0)
        {
            _exit(126);
        }
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int in = open("/dev/null", O_RDONLY);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        for (const std::string &e : env)
        {
            // Split at the first '=', so "A=b=c" sets A to "b=c".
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
        std::vector<char *> argv;
        // execvp wants writable, null-terminated strings, and `argv` points into this copy, so it
        // has to live until the call.
        std::vector<std::string> copy = command;
        for (std::string &a : copy)
        {
            argv.push_back(&a[0]);
        }
        argv.push_back(NULL);
        // Returns only on failure; PATH is searched as changed by `env` above.
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    struct timespec start, now;
    clock_gettime(CLOCK_MONOTONIC, &start);
    bool killed = false;
    for (;;)
    {
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid)
        {
            break;
        }
        clock_gettime(CLOCK_MONOTONIC, &now);
        double t = (now.tv_sec - start.tv_sec) + 1e-9 * (now.tv_nsec - start.tv_nsec);
        // The signal is sent once; the loop then goes on until waitpid has reaped the child, which
        // leaves no zombie.
        if (t > timeout && !killed)
        {
            kill(pid, SIGKILL);
            killed = true;
        }
        usleep(10000);
    }
    run_result result;
    // Tested first, since a child ended by SIGKILL would otherwise report 128 + 9 = 137.
    if (killed)
    {
        result.status = 124;
    }
    else if (WIFEXITED(status))
    {
        result.status = WEXITSTATUS(status);
    }
    else
    {
        result.status = 128 + WTERMSIG(status);
    }
    result.out = read_file(out_path);
    result.err = read_file(err_path);
    unlink(out_path.c_str());
    unlink(err_path.c_str());
    rmdir(capture.c_str());
    return result;
}

std::string make_temp_dir(const char *tag)
{
    const char *tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/orbitlantern-" + tag + "-XXXXXX";
    // mkdtemp replaces the X's in place, so it needs a writable buffer with its own terminator.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back(0);
    if (!mkdtemp(buf.data()))
    {
        return "";
    }
    return std::string(buf.data());
}

std::vector<std::string> list_files(const std::string &dir)
{
    std::vector<std::string> names;
    DIR *d = opendir(dir.c_str());
    if (!d)
    {
        return names;
    }
    while (struct dirent *e = readdir(d))
    {
        std::string name = e->d_name;
        struct stat st;
        // The dot test also drops "." and ".."; stat follows links, so a link to a regular file is
        // listed.
        if (name[0] != '.' && stat((dir + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode))
        {
            names.push_back(name);
        }
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

std::string read_file(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

int count_lines(const std::string &text, const std::string &line)
{
    int n = 0;
    size_t pos = 0;
    while (pos < text.size())
    {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
        {
            end = text.size();
        }
        n += text.compare(pos, end - pos, line) == 0 && end - pos == line.size();
        // Steps over the newline, or past the end after an unterminated last line: "a\n\na" holds
        // two lines "a" and one empty line.
        pos = end + 1;
    }
    return n;
}
