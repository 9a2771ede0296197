// Runs the real orbitlantern binary as a user would and collects what it
// prints and writes.
#pragma once

#include <string>
#include <vector>

struct run_result
{
    int status;        // exit status, or 128 + signal number
    std::string out;   // standard output
    std::string err;   // standard error
};

// Runs the binary with `args` in directory `dir` (created if missing), with
// the environment changes `env` ("NAME=value" sets, "NAME=" with nothing after
// the sign removes NAME). Kills it after `timeout` seconds (status then 124).
run_result run_program(const std::vector<std::string> &args, const std::string &dir,
                       const std::vector<std::string> &env = {}, double timeout = 300);

// The same for any command (argv[0] looked up in PATH).
run_result run_command(const std::vector<std::string> &command, const std::string &dir,
                       const std::vector<std::string> &env = {}, double timeout = 300);

// A fresh empty directory under the system's temporary directory.
std::string make_temp_dir(const char *tag);

// The names of the regular files in `dir`, sorted.
std::vector<std::string> list_files(const std::string &dir);

// The whole content of a file ("" when it cannot be read).
std::string read_file(const std::string &path);

// Number of lines of `text` equal to `line` (without its newline).
int count_lines(const std::string &text, const std::string &line);
