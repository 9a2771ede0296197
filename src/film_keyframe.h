// The keyframes of a zoom film: each one an image of the render engine (a
// strip of the exponential map, or the flat square of the innermost disc),
// rendered once with every perturbation keyframe sharing one reference and
// its orbit, and written as an EXR file with the raw channels and the film's
// metadata, named by its index.
#pragma once

struct context;
struct film;
struct filename;
struct options;
struct progress;
struct record;
struct render;
struct render_options;

// Sets the keyframe k's image in `o`: its size, whether it is a strip of the
// exponential map, and its view (the method follows). False after an ERROR
// line when no method can hold the view.
bool film_keyframe_options(const struct film *f, int k, struct render_options *o);

// The width and height of keyframe k.
void film_keyframe_size(const struct film *f, int k, int *width, int *height);

// The file name of keyframe k (PREFIX_NNNN.exr, or with the run's time stamp
// without --output); the caller frees it.
char *film_keyframe_name(const struct filename *names, int k);

// The name of keyframe k under the prefix: PREFIX_NNNN.exr; the caller frees it.
char *film_keyframe_name_prefix(const char *prefix, int k);

// Newly allocated metadata lines "# film.KEY VALUE" of the film (its view,
// start, speed, frame size, samples and keyframe count) and of `kind` ("keyframe"
// or "frame") number `index` of `count`; the caller frees them. Null after an
// ERROR line.
char *film_metadata(const struct film *f, const char *kind, long index, long count);

// The film.* lines ("key value\n") that make a keyframe one of its film's:
// the view, depth, frame size, samples and number of keyframes, from a
// keyframe's metadata block (read from `source`). Newly allocated; null after
// an ERROR line when one is missing.
char *film_keyframe_identity(const char *block, const char *source);
// True when the block is that of keyframe k of the film of `identity`; false
// after an ERROR line naming `name` and what differs.
bool film_keyframe_is(const char *block, const char *identity, int k, const char *name);

// Before anything is rendered: every keyframe name of this part that exists
// must be a complete keyframe of this film (kept) unless --overwrite, so that
// a re-run never destroys results. False after a FATAL line.
bool film_keyframe_outputs_free(const struct options *options, const struct film *f,
                                const struct filename *names);

// The --film run: plans the film from the view and the options and refuses
// what cannot make it (a start radius below the view's, a film or keyframe
// file that exists, a film that cannot be written or encoded), renders this
// part's keyframes and, when the run is not split into parts, assembles the
// film from them. False after an ERROR or FATAL line.
bool film_make(struct context *window, const struct options *options, struct render *render,
               struct render_options *render_options, struct filename *names,
               struct record *record, struct progress *progress, int max_size);

// Renders the keyframes of this part of the run (--part) that are not there
// yet, one image at a time through the render engine, and writes each as an
// EXR file. False after an ERROR line when one could not be written or the
// run was stopped; the film must then not be assembled.
bool film_keyframe_run(struct context *window, const struct options *options,
                       const struct film *f, struct render *render,
                       struct render_options *render_options, struct filename *names,
                       struct record *record, struct progress *progress);
