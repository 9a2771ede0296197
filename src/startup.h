// The command line: the options record, its parser, the reconciliation of the
// parsed options, and the texts the program prints about itself.
#pragma once

#include <mpfr.h>

#include "colour.h"
#include "logging.h"
#include "record.h"

struct options
{
    bool size;               // an image size was given
    int width, height;       // image size (one tile's size when tiling)
    bool geometry;           // a window size was given
    int win_width, win_height;
    double weight;           // boundary darkness for colouring
    bool weight_given;       // --weight was given (a loaded image's weight yields)
    bool glitches_given;     // --glitch or --no-glitch was given
    struct colour colour;    // palette, method, shading, samples
    const char *recolour;    // EXR file to colour again (points into argv), or null
    double max_glitch;       // percent of glitched pixels tolerated
    double sharpness;        // convergence parameter (lower is sharper)
    double timeout;          // seconds per batch image; <= 0: mode default
    bool render_de;          // compute distance estimates
    bool series_approx;      // use the series approximation
    bool rebase;             // perturbation rebases deviations (--no-rebase clears)
    bool bla;                // rebasing takes bilinear steps (--no-bla clears)
    bool show_glitches;      // colour glitched pixels visibly
    enum log_level_t log_level; // verbosity applied after parsing
    bool version;
    bool help;
    bool interactive;
    bool oneshot;
    bool tile;
    int tile_width, tile_height; // tile columns and rows
    bool zoom;
    int zoom_frames;
    bool overhead;           // start up and shut down without rendering
    enum record_format format; // file format of saved images
    bool format_given;       // --format was given (--recolour writes PNG otherwise)
    int progress;            // progress display: 1 forced on, 0 off, -1 when stderr is a terminal
    int part_index, part_count; // render only the batch images whose index is part_index mod part_count
    const char *output;      // file name prefix instead of the time stamp (points into argv)
    bool overwrite;          // replace existing output files
    const char *file_to_load; // parameter file (points into argv)
    bool view_supplied;      // the three numbers below are set
    mpfr_t centerx, centery, radius;
};

// Zero-fills the record and stores the defaults.
void options_init(struct options *o);
// Releases the view numbers when a view was read.
void options_end(struct options *o);

// Reads argv[1..argc-1] into o. Returns false after one FATAL line naming the
// first bad argument; stops early (returning true) at --help or --version.
bool parse_command_line(struct options *o, int argc, char **argv);

// Applies the rules between options after a successful parse: the mode count
// (false after two FATAL lines when more than one mode was asked for), the
// tiling warnings and the image and window sizes.
bool options_reconcile(struct options *o);

// Writes the usage text to standard output.
void print_usage(const char *progname);
// Writes the version string and a newline to standard output.
void print_version(void);
// Logs the four banner lines at INFO.
void print_banner(void);
