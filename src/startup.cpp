// The command line: the options record, its parser, the reconciliation of the
// parsed options, and the texts the program prints about itself.
#include "startup.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "parse.h"
#include "utility.h"
#include "version.h"

// Builds the program's settings from the command line and prints its help, version and banner
// texts. The record passes through options_init for defaults, parse_command_line to overlay what
// argv says, options_reconcile to settle rules that span several options, and options_end to free
// the view numbers. It must be initialised before parsing, because the view_supplied flag tells
// the code whether the three MPFR numbers already exist. The read helpers log a fatal message for
// a bad value and return false, and the parser passes that straight up. File names and prefixes
// are kept as pointers into argv, so argv has to outlive the record.
void options_init(struct options *o)
{
    // Clears every flag and pointer first, so the lines below only name defaults that differ from
    // zero. It has to come before them and before colour_init, or it would wipe what they store.
    memset(o, 0, sizeof(*o));
    o->width = 1280;
    o->height = 720;
    o->win_width = 1280;
    o->win_height = 720;
    o->weight = 0.0;
    o->max_glitch = 0.02;
    o->sharpness = 0.01;
    o->timeout = 0.0;
    o->render_de = true;
    o->series_approx = true;
    o->rebase = true;
    o->bla = true;
    o->show_glitches = false;
    o->log_level = LOG_NOTICE;
    o->format = record_ppm;
    // Neither 0 nor 1, so an untouched setting stays distinct from --no-progress and --progress,
    // which store 0 and 1.
    o->progress = -1;
    // Part 0 of 1 covers the whole run, since every image index is 0 modulo 1.
    o->part_index = 0;
    o->part_count = 1;
    colour_init(&o->colour);
}

// The numbers hold MPFR memory only while view_supplied is true, so that flag decides whether they
// may be cleared. Resetting it makes a second call do nothing instead of clearing them twice.
void options_end(struct options *o)
{
    if (o->view_supplied)
    {
        mpfr_clear(o->centerx);
        mpfr_clear(o->centery);
        mpfr_clear(o->radius);
        o->view_supplied = false;
    }
}

// The match is exact and case-sensitive: a shortened name or a joined form such as
// "--size=640x480" does not match "--size".
static bool is(const char *arg, const char *name)
{
    return strcmp(arg, name) == 0;
}

// Old spellings keep working: the parser warns here and then handles the option just like its new
// name.
static void deprecated(const char *old_name, const char *new_name)
{
    log_message(LOG_WARN, "deprecated: %s  use %s instead\n", old_name, new_name);
}

// Reads "WxH" into two ints; true when both numbers were converted.
static bool scan_dimensions(const char *value, int *w, int *h)
{
    // A failed scan can still have stored the width: "640xabc" writes 640 and converts one number.
    // Callers must not use the outputs after false.
    return sscanf(value, "%dx%d", w, h) == 2;
}

// A value for the colouring and convergence settings must be a number: NaN or
// infinity would give meaningless colours or a pass that never converges.
static bool finite_value(const char *option, const char *value, double *out)
{
    // atof understands "nan" and "inf", so the test on the result is what keeps them out. The
    // output is written only on success, which leaves the previous setting in place after an
    // error.
    double v = atof(value);
    if (!isfinite(v))
    {
        log_message(LOG_FATAL, "%s: invalid value: %s\n", option, value);
        return false;
    }
    *out = v;
    return true;
}

// A NaN would come back unchanged, as both comparisons are false for it; the callers run
// finite_value first, so none arrives here.
static double clamp(double v, double lo, double hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

// Gives x the wanted precision whether or not it already owns memory. mpfr_set_prec needs an
// initialised number, while mpfr_init2 on an initialised one would leak its old storage. Both
// leave x as NaN, so the caller has to assign a value next.
static void set_number(mpfr_t x, bool initialised, mpfr_prec_t bits)
{
    if (initialised)
    {
        mpfr_set_prec(x, bits);
    }
    else
    {
        mpfr_init2(x, bits);
    }
}

// Reads the radius first, because it determines how many bits the centre needs, then parses both
// coordinates at that precision. Ownership is the delicate part: until view_supplied is true,
// options_end ignores the three numbers, so each failing exit must clear whatever this call
// initialised.
static bool read_view(struct options *o, const char *sx, const char *sy, const char *sr)
{
    // A second --view reuses the numbers of the first one.
    bool initialised = o->view_supplied;
    // 53 bits, the precision of a double, are enough for the radius, as it only carries a scale;
    // the centre is what needs many digits.
    set_number(o->radius, initialised, 53);
    int r_ok = mpfr_set_str(o->radius, sr, 10, MPFR_RNDN);
    if (r_ok != 0 || !radius_is_valid(o->radius))
    {
        log_message(LOG_FATAL, "--view: invalid radius: %s\n", sr);
        // On a first --view nobody else would free the radius. On a repeated one view_supplied is
        // still true, so options_end will free all three numbers and clearing here would free the
        // radius twice.
        if (!initialised)
        {
            mpfr_clear(o->radius);
        }
        return false;
    }
    mpfr_prec_t bits = precision_for_radius(o->radius);
    // Tested before the centre is allocated, so an extremely small radius cannot ask for huge
    // numbers, and the radius is the only thing to undo.
    if (bits > parse_max_precision)
    {
        log_message(LOG_FATAL, "--view: radius %s needs %ld bits of precision, more than %ld\n",
                    sr, (long)bits, (long)parse_max_precision);
        if (!initialised)
        {
            mpfr_clear(o->radius);
        }
        return false;
    }
    set_number(o->centerx, initialised, bits);
    set_number(o->centery, initialised, bits);
    int x_ok = mpfr_set_str(o->centerx, sx, 10, MPFR_RNDN);
    int y_ok = mpfr_set_str(o->centery, sy, 10, MPFR_RNDN);
    // A centre far from 0 needs more bits to tell its pixels apart: read it
    // again at that precision, within the same cap.
    int extra = x_ok == 0 && y_ok == 0 ? center_extra_bits(o->centerx, o->centery) : 0;
    // The cap applies to the sum, so a radius that passed the check above can still be refused
    // together with a centre far from 0.
    mpfr_prec_t more = bits + extra;
    if (more > parse_max_precision)
    {
        // The message names the coordinate with the larger absolute value.
        const char *far = mpfr_cmpabs(o->centerx, o->centery) >= 0 ? sx : sy;
        log_message(LOG_FATAL, "--view: centre %s needs %ld bits of precision, more than %ld\n",
                    far, (long)more, (long)parse_max_precision);
        // All three numbers are initialised by now, on a first or a repeated --view, so they are
        // cleared unconditionally. The flag must drop with them, or options_end would clear them
        // again.
        mpfr_clear(o->radius);
        mpfr_clear(o->centerx);
        mpfr_clear(o->centery);
        o->view_supplied = false;
        return false;
    }
    if (extra > 0)
    {
        // mpfr_set_prec discards the value, and widening the rounded number could not bring back
        // lost digits anyway, so both strings are parsed afresh.
        mpfr_set_prec(o->centerx, more);
        mpfr_set_prec(o->centery, more);
        x_ok = mpfr_set_str(o->centerx, sx, 10, MPFR_RNDN);
        y_ok = mpfr_set_str(o->centery, sy, 10, MPFR_RNDN);
    }
    const char *bad = NULL;
    // mpfr_set_str also accepts texts for NaN and infinity, hence the extra mpfr_number_p test.
    // When both coordinates are bad, the message names X.
    if (x_ok != 0 || !mpfr_number_p(o->centerx))
    {
        bad = sx;
    }
    else if (y_ok != 0 || !mpfr_number_p(o->centery))
    {
        bad = sy;
    }
    if (bad)
    {
        log_message(LOG_FATAL, "--view: invalid coordinate: %s\n", bad);
        if (!initialised)
        {
            mpfr_clear(o->radius);
            mpfr_clear(o->centerx);
            mpfr_clear(o->centery);
        }
        return false;
    }
    // Set last, once all three numbers are valid; from here on options_end is responsible for
    // freeing them.
    o->view_supplied = true;
    return true;
}

// Looks the word up in a fixed table and only stores the level. A level added to the table must
// also be added to the hint text below and to the usage text.
static bool read_level(struct options *o, const char *value)
{
    static const struct
    {
        const char *name;
        enum log_level_t level;
    } levels[] = {{"fatal", LOG_FATAL},   {"error", LOG_ERROR}, {"warn", LOG_WARN},
                  {"notice", LOG_NOTICE}, {"info", LOG_INFO},   {"debug", LOG_DEBUG}};
    for (const auto &l : levels)
    {
        if (is(value, l.name))
        {
            o->log_level = l.level;
            return true;
        }
    }
    log_message(LOG_FATAL, "--verbose: invalid level: %s\n", value);
    log_message(LOG_NOTICE, "--verbose: valid levels: fatal error warn notice info debug\n");
    return false;
}

static bool read_format(struct options *o, const char *value)
{
    if (!record_format_parse(value, &o->format))
    {
        log_message(LOG_FATAL, "--format: invalid format: %s\n", value);
        log_message(LOG_NOTICE, "--format: valid formats: ppm png exr\n");
        return false;
    }
    return true;
}

// Accepts "4x3" as 4 columns by 3 rows, and a lone "5" as 5 by 5.
static bool read_tile(struct options *o, const char *value)
{
    o->tile = true;
    // Any x selects the two-number form, so "4x" is reported as invalid rather than read as a 4 by
    // 4 grid.
    if (strchr(value, 'x'))
    {
        if (!scan_dimensions(value, &o->tile_width, &o->tile_height))
        {
            log_message(LOG_FATAL, "--tile: invalid dimensions: %s\n", value);
            return false;
        }
        if (o->tile_width < 1 || o->tile_height < 1)
        {
            log_message(LOG_FATAL, "--tile: dimensions must be positive: %s\n", value);
            return false;
        }
        return true;
    }
    o->tile_width = o->tile_height = atoi(value);
    // atoi returns 0 for text without a leading number, so such values are rejected here as well.
    if (o->tile_width < 1)
    {
        log_message(LOG_FATAL, "--tile: dimension must be positive: %s\n", value);
        return false;
    }
    return true;
}

// Reads "I/N" with 0 <= I < N.
static bool read_part(struct options *o, const char *value)
{
    int index = 0, count = 0;
    char end = 0;
    // The trailing %c catches leftovers: "1/4" converts two items and passes, while "1/4x"
    // converts three and is refused. "4/4" fails too, as the last of four parts is 3. The record
    // is changed only after all checks hold.
    if (sscanf(value, "%d/%d%c", &index, &count, &end) != 2 || count < 1 || index < 0 ||
        index >= count)
    {
        log_message(LOG_FATAL, "--part: expected I/N with 0 <= I < N: %s\n", value);
        return false;
    }
    o->part_index = index;
    o->part_count = count;
    return true;
}

// The prefix's directory must exist: workers on other machines write into it.
static bool read_output(struct options *o, const char *value)
{
    size_t length = strlen(value);
    const char *slash = strrchr(value, '/');
    // The empty test must come first, since value[length - 1] would otherwise read before the
    // string. The limit of 900 also keeps the directory part within the 1000-byte buffer below. A
    // trailing slash would leave no file name to build on.
    if (length == 0 || length > 900 || value[length - 1] == '/')
    {
        log_message(LOG_FATAL, "--output: expected a file name prefix: %s\n", value);
        return false;
    }
    // A prefix without a slash refers to the current directory, so there is nothing to look up.
    if (slash)
    {
        char dir[1000];
        // Copies the part before the last slash: "out/run" gives "out". For "/run" that part would
        // be empty, so one character is kept and the root directory "/" is tested.
        snprintf(dir, sizeof(dir), "%.*s", slash == value ? 1 : (int)(slash - value), value);
        struct stat st;
        if (stat(dir, &st) != 0 || !S_ISDIR(st.st_mode))
        {
            log_message(LOG_FATAL, "--output: no such directory: %s\n", dir);
            return false;
        }
    }
    o->output = value;
    return true;
}

// Shared by --size and --geometry; the option name is passed in only so that the messages can name
// it.
static bool read_size(const char *option, const char *value, int *w, int *h)
{
    if (!scan_dimensions(value, w, h))
    {
        log_message(LOG_FATAL, "%s: invalid dimensions: %s\n", option, value);
        return false;
    }
    if (*w < 1 || *h < 1)
    {
        log_message(LOG_FATAL, "%s: dimensions must be positive: %s\n", option, value);
        return false;
    }
    return true;
}

// Walks argv from left to right, so a later option overrides an earlier one: "--de --no-de" leaves
// distance estimates off. Each branch advances i by the values it used, and the loop adds one for
// the option itself. After false the record may be partly filled, but options_end can still
// release it.
bool parse_command_line(struct options *o, int argc, char **argv)
{
    for (int i = 1; i < argc; ++i)
    {
        const char *arg = argv[i];
        // The value following an option, or null when the arguments ran out.
        const char *value = i + 1 < argc ? argv[i + 1] : NULL;
        // Ends the parse at once, so "--help --size 0x0" succeeds, whereas "--size 0x0 --help"
        // fails on the size before help is seen.
        if (is(arg, "-h") || is(arg, "-?") || is(arg, "-help") || is(arg, "--help"))
        {
            o->help = true;
            return true;
        }
        if (is(arg, "-v") || is(arg, "-V") || is(arg, "-version") || is(arg, "--version"))
        {
            o->version = true;
            return true;
        }
        if (is(arg, "--view"))
        {
            // Three values must follow: with i = 1, argc has to be at least 5. They are taken as
            // they stand, so a negative coordinate is not mistaken for an option.
            if (i + 3 >= argc)
            {
                log_message(LOG_FATAL, "%s: argument expected\n", "--view");
                return false;
            }
            if (!read_view(o, argv[i + 1], argv[i + 2], argv[i + 3]))
            {
                return false;
            }
            i += 3;
            continue;
        }
        if (is(arg, "--verbose"))
        {
            if (!value)
            {
                log_message(LOG_FATAL, "%s: argument expected\n", arg);
                return false;
            }
            if (!read_level(o, value))
            {
                return false;
            }
            i += 1;
            continue;
        }
        if (is(arg, "--de"))
        {
            o->render_de = true;
            continue;
        }
        if (is(arg, "-no-de") || is(arg, "--no-de"))
        {
            if (is(arg, "-no-de"))
            {
                deprecated("-no-de", "--no-de");
            }
            o->render_de = false;
            continue;
        }
        if (is(arg, "--no-approx"))
        {
            o->series_approx = false;
            continue;
        }
        if (is(arg, "--no-rebase"))
        {
            o->rebase = false;
            continue;
        }
        if (is(arg, "--no-bla"))
        {
            o->bla = false;
            continue;
        }
        if (is(arg, "-glitch") || is(arg, "--glitch"))
        {
            if (is(arg, "-glitch"))
            {
                deprecated("-glitch", "--glitch");
            }
            o->show_glitches = true;
            // Recorded for both --glitch and --no-glitch, because show_glitches alone cannot tell
            // an explicit --no-glitch from the default.
            o->glitches_given = true;
            continue;
        }
        if (is(arg, "--no-glitch"))
        {
            o->show_glitches = false;
            o->glitches_given = true;
            continue;
        }
        if (is(arg, "--interactive"))
        {
            o->interactive = true;
            continue;
        }
        if (is(arg, "-bench") || is(arg, "--one-shot"))
        {
            if (is(arg, "-bench"))
            {
                deprecated("-bench", "--one-shot");
            }
            o->oneshot = true;
            continue;
        }
        if (is(arg, "-tile") || is(arg, "--tile"))
        {
            if (is(arg, "-tile"))
            {
                deprecated("-tile", "--tile");
            }
            if (!value)
            {
                o->tile = true;
                log_message(LOG_FATAL, "%s: argument expected\n", arg);
                return false;
            }
            if (!read_tile(o, value))
            {
                return false;
            }
            i += 1;
            continue;
        }
        if (is(arg, "-zoom") || is(arg, "--zoom"))
        {
            if (is(arg, "-zoom"))
            {
                deprecated("-zoom", "--zoom");
            }
            o->zoom = true;
            if (!value)
            {
                log_message(LOG_FATAL, "%s: argument expected\n", arg);
                return false;
            }
            o->zoom_frames = atoi(value);
            if (o->zoom_frames < 1)
            {
                log_message(LOG_FATAL, "--zoom: frame count must be positive: %s\n", value);
                return false;
            }
            i += 1;
            continue;
        }
        if (is(arg, "--overhead"))
        {
            o->overhead = true;
            continue;
        }
        if (is(arg, "--part") || is(arg, "--output"))
        {
            if (!value)
            {
                log_message(LOG_FATAL, "%s: argument expected\n", arg);
                return false;
            }
            // The two options share the check for a missing value; the name then picks the reader.
            if (is(arg, "--part") ? !read_part(o, value) : !read_output(o, value))
            {
                return false;
            }
            i += 1;
            continue;
        }
        if (is(arg, "--overwrite"))
        {
            o->overwrite = true;
            continue;
        }
        if (is(arg, "--geometry"))
        {
            if (!value)
            {
                log_message(LOG_FATAL, "%s: argument expected\n", arg);
                return false;
            }
            if (!read_size("--geometry", value, &o->win_width, &o->win_height))
            {
                return false;
            }
            // Set only after the value has been accepted; options_reconcile uses it to decide
            // which size is copied to the other.
            o->geometry = true;
            i += 1;
            continue;
        }
        if (is(arg, "-size") || is(arg, "--size"))
        {
            if (is(arg, "-size"))
            {
                deprecated("-size", "--size");
            }
            if (!value)
            {
                log_message(LOG_FATAL, "%s: argument expected\n", arg);
                return false;
            }
            if (!read_size("--size", value, &o->width, &o->height))
            {
                return false;
            }
            o->size = true;
            i += 1;
            continue;
        }
        if (is(arg, "-weight") || is(arg, "--weight"))
        {
            if (is(arg, "-weight"))
            {
                deprecated("-weight", "--weight");
            }
            if (!value)
            {
                log_message(LOG_FATAL, "%s: argument expected\n", arg);
                return false;
            }
            if (!finite_value("--weight", value, &o->weight))
            {
                return false;
            }
            o->weight_given = true;
            i += 1;
            continue;
        }
        if (is(arg, "--max-glitch"))
        {
            if (!value)
            {
                log_message(LOG_FATAL, "%s: argument expected\n", arg);
                return false;
            }
            if (!finite_value("--max-glitch", value, &o->max_glitch))
            {
                return false;
            }
            // Out-of-range percentages are pulled in without a message: 250 becomes 100 and -5
            // becomes 0.
            o->max_glitch = clamp(o->max_glitch, 0, 100);
            i += 1;
            continue;
        }
        if (is(arg, "--sharpness"))
        {
            if (!value)
            {
                log_message(LOG_FATAL, "%s: argument expected\n", arg);
                return false;
            }
            if (!finite_value("--sharpness", value, &o->sharpness))
            {
                return false;
            }
            o->sharpness = clamp(o->sharpness, 0, 1);
            i += 1;
            continue;
        }
        if (is(arg, "--timeout"))
        {
            if (!value)
            {
                log_message(LOG_FATAL, "%s: argument expected\n", arg);
                return false;
            }
            // Zero and negative values are accepted on purpose of the record's rule that they
            // select the mode's default.
            o->timeout = atof(value);
            i += 1;
            continue;
        }
        if (is(arg, "--format"))
        {
            if (!value)
            {
                log_message(LOG_FATAL, "%s: argument expected\n", arg);
                return false;
            }
            if (!read_format(o, value))
            {
                return false;
            }
            o->format_given = true;
            i += 1;
            continue;
        }
        if (is(arg, "--progress") || is(arg, "--no-progress"))
        {
            o->progress = is(arg, "--progress");
            continue;
        }
        if (is(arg, "--recolour"))
        {
            if (!value)
            {
                log_message(LOG_FATAL, "%s: argument expected\n", arg);
                return false;
            }
            o->recolour = value;
            i += 1;
            continue;
        }
        // Colour options are parsed by their own module, which is asked only after every name
        // above has failed to match.
        int used = colour_option(&o->colour, argc, argv, i);
        if (used < 0)
        {
            return false;
        }
        if (used > 0)
        {
            // The count includes the option itself, and the loop already steps over one argument:
            // for a count of 2, i moves on by 1 here and by 1 in the loop.
            i += used - 1;
            continue;
        }
        // An argument that nothing above claimed becomes the file to load; there is room for one,
        // so a second is an error.
        if (o->file_to_load)
        {
            log_message(LOG_FATAL, "unexpected argument: %s\n", arg);
            return false;
        }
        o->file_to_load = arg;
    }
    return true;
}

// Call it once parsing has succeeded. It both checks and changes the record: it picks the default
// mode and fills in whichever size was not given.
bool options_reconcile(struct options *o)
{
    // Tile and zoom count as one mode because they can be combined: "--tile 2 --zoom 10" gives 1,
    // while "--interactive --tile 2" gives 2 and is refused.
    int modes = o->interactive + o->oneshot + (o->tile || o->zoom) + (o->recolour != NULL);
    if (modes > 1)
    {
        log_message(LOG_FATAL, "incompatible argument combination\n");
        log_message(LOG_FATAL, "at most one of --interactive --one-shot (--tile || -zoom) can be used\n");
        if (o->recolour)
        {
            log_message(LOG_FATAL, "--recolour colours an EXR file and renders nothing\n");
        }
        return false;
    }
    if (modes == 0)
    {
        o->interactive = true;
    }
    // Has to follow the default above: "--part 0/4" with no mode has just become interactive and
    // must be refused. "--part 0/1" passes, as it leaves nothing out.
    if (o->interactive && o->part_count > 1)
    {
        log_message(LOG_FATAL, "--part needs --one-shot, --tile or --zoom\n");
        return false;
    }
    // At most one of the two warnings appears, and neither stops the run. The second also shows
    // when no glitch option was given, since show_glitches starts out false.
    if (o->tile && !o->render_de)
    {
        log_message(LOG_WARN, "tiling with --no-de is prone to seams at tile boundaries\n");
    }
    else if (o->tile && !o->show_glitches)
    {
        log_message(LOG_WARN, "tiling with --no-glitch is prone to seams at tile boundaries\n");
    }
    // One given size serves for both: "--size 640x480" also makes the window 640 by 480. With both
    // given each keeps its own value, and with neither the equal defaults stay.
    if (o->size && !o->geometry)
    {
        o->win_width = o->width;
        o->win_height = o->height;
    }
    else if (o->geometry && !o->size)
    {
        o->width = o->win_width;
        o->height = o->win_height;
    }
    return true;
}

// The list is kept by hand, so a new option or changed default has to be entered here too. The
// colour options are appended from the colour module, which keeps their text beside their parser.
void print_usage(const char *progname)
{
    static const char *const lines[] = {
        "Arguments:",
        "",
        "    --help              show this usage message and exit",
        "    --version           show the version string and exit",
        "",
        "    --view X Y R        set view coordinates to X + i Y @ R",
        "",
        "    --verbose level     set the log message verbosity",
        "                        valid levels (from quiet to noisy) are:",
        "                        fatal error warn notice info debug",
        "    --geometry WxH      set window size (default --size)",
        "    --size WxH          set image size (default --geometry)",
        "    --de                compute distance estimates (default)",
        "    --no-de             don't compute distance estimates",
        "    --no-approx         don't compute series approximation",
        "                        sometimes that optimisation breaks glitch fixing",
        "    --no-rebase         don't rebase deviations onto the reference start",
        "                        (one reference a pass, glitches cured by more passes)",
        "    --no-bla            don't take bilinear approximation steps",
        "                        (rebasing with plain iterations: slower)",
        "",
        "    --weight W          how dark to make the boundary (default 0.0)",
        "    --glitch            highlight glitches in ugly colours",
        "    --no-glitch         try to mask glitches (default)",
        "    --max-glitch G      percentage of glitches allowed (default 0.02)",
        "                        lower value gives better image at higher cost",
        "    --sharpness S       how sharp to make visible interior (default 0.01)",
        "                        lower value gives better image at higher cost",
        "    --timeout T         timeout after T seconds",
        "    --format F          file format of saved images: ppm (default), png or exr",
        "    --progress          show a progress line on standard error",
        "                        (default when standard error is a terminal)",
        "    --no-progress       don't show progress on standard error or in the title",
        "",
        "    --interactive       start in interactive mode (default)",
        "    --one-shot          render one image and exit",
        "    --tile N[xM]        render a large image as NxM tiles",
        "                        M defaults to N if it isn't specified",
        "                        final image size is (W*N)x(H*M)",
        "    --zoom F            render a zoom-in sequence of F frames",
        "                        can be combined with --tile",
        "    --overhead          quit after startup without rendering anything",
        "                        might be useful for benchmarking",
        "    --part I/N          render only part I of N of the batch images",
        "                        (0 <= I < N); the N parts make up the whole run",
        "    --output PREFIX     name files PREFIX_FFFF_RR_CC.EXT (batch) and",
        "                        PREFIX_NNNN.EXT (screenshots); the directory",
        "                        must exist",
        "    --overwrite         replace existing files; without it a complete",
        "                        image of the right size is kept and not rendered",
        "                        again, and any other file stops the run",
        "",
        "Only use at most one of: --interactive --oneshot (--tile --zoom)",
        "",
        "If a filename argument is given, it will be loaded to set the",
        "viewing parameters.",
    };
    fprintf(stdout, "%s [argument]* [filename]\n", progname);
    for (const char *line : lines)
    {
        fprintf(stdout, "%s\n", line);
    }
    int count = 0;
    const char *const *colour_lines = colour_usage_lines(&count);
    for (int k = 0; k < count; ++k)
    {
        fprintf(stdout, "%s\n", colour_lines[k]);
    }
}

// Goes to standard output rather than through the log, so the verbosity setting does not affect
// it.
void print_version(void)
{
    fprintf(stdout, "%s\n", orbitlantern_version);
}

// Logged at INFO, which is noisier than the default NOTICE level, so the banner is meant for runs
// with --verbose info or debug.
void print_banner(void)
{
    log_message(LOG_INFO, "orbitlantern -- GPU-based Mandelbrot Set explorer\n");
    log_message(LOG_INFO, "Copyright (C) 2026 the orbitlantern developers\n");
    log_message(LOG_INFO, "This program comes with ABSOLUTELY NO WARRANTY, to the extent permitted by law\n");
    log_message(LOG_INFO, "Version %s\n", orbitlantern_version);
}
