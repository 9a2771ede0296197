// EXR writer: the colour image as half-float R, G, B in linear light, the raw
// result channels as 32-bit floats, and the metadata block as attributes.
// OpenEXR's C interface is used, so the writer needs no C++ exceptions.
#include "record_exr.h"

#include <errno.h>
#include <fcntl.h>
#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <Imath/half.h>
#include <openexr.h>

#include "logging.h"
#include "record.h"

// The file the library writes through: our own descriptor, so that the
// library never opens, renames or deletes anything by name.
struct exr_sink
{
    // Opened and closed by record_exr_write. It must stay open until exr_finish returns, since
    // finishing still writes through it.
    int fd;
};

// The library names the offset of every write, so pwrite is used and the descriptor's own file
// position never matters. A short write is continued from where it stopped; the result is the full
// size, or -1 once the error callback has been told.
static int64_t exr_sink_write(exr_const_context_t ctxt, void *userdata, const void *buffer,
                              uint64_t size, uint64_t offset, exr_stream_error_func_ptr_t error_cb)
{
    struct exr_sink *sink = (struct exr_sink *)userdata;
    const char *p = (const char *)buffer;
    uint64_t done = 0;
    while (done < size)
    {
        ssize_t n = pwrite(sink->fd, p + done, (size_t)(size - done), (off_t)(offset + done));
        // An interrupted call wrote nothing, so the same bytes are tried again at the same offset.
        if (n < 0 && errno == EINTR)
        {
            continue;
        }
        if (n <= 0)
        {
            // A return of 0 sets no errno, so ENOSPC supplies the message for that case.
            error_cb(ctxt, EXR_ERR_WRITE_IO, "write failed: %s", strerror(n < 0 ? errno : ENOSPC));
            return -1;
        }
        done += (uint64_t)n;
    }
    return (int64_t)size;
}

// Library messages go to the debug log only; record_exr_write and record_exr_read log the one
// ERROR line that names the file.
static void exr_log_error(exr_const_context_t ctxt, exr_result_t code, const char *message)
{
    (void)ctxt;
    log_message(LOG_DEBUG, "exr: %s (%d)\n", message, (int)code);
}

// The value of metadata key `key` in the block equals `value`.
static bool comment_says(const char *comment, const char *key, const char *value)
{
    struct record_entry e;
    size_t k = strlen(key), v = strlen(value);
    for (const char *pos = comment; record_next_entry(&pos, &e);)
    {
        if (e.key_length == k && memcmp(e.key, key, k) == 0)
        {
            // The first entry with the key decides, even if a later one differs. Comparing lengths
            // first keeps a longer value that merely starts with `value` from matching.
            return e.value_length == v && memcmp(e.value, value, v) == 0;
        }
    }
    return false;
}

// The attribute name of a metadata key: the key itself, but for "version",
// which OpenEXR reserves for an integer (the multi-part version of a part);
// readers built on its C core refuse a string under that name.
static const char *exr_attribute_name(const char *key)
{
    return strcmp(key, "version") == 0 ? "orbitlantern.version" : key;
}

// One string attribute per metadata entry; the view line becomes the standard
// "comments" attribute. An attribute the library refuses is left out.
static void exr_add_metadata(exr_context_t ctxt, int part, const char *comment)
{
    struct record_entry e;
    for (const char *pos = comment; record_next_entry(&pos, &e);)
    {
        // Entries point into the block and have no NUL of their own, while the library wants C
        // strings, hence the copies. When either allocation fails the entry is skipped.
        char *key = (char *)malloc(e.key_length + 1);
        char *value = (char *)malloc(e.value_length + 1);
        if (key && value)
        {
            memcpy(key, e.key, e.key_length);
            key[e.key_length] = 0;
            memcpy(value, e.value, e.value_length);
            value[e.value_length] = 0;
            bool view = strcmp(key, "orbitlantern") == 0;
            // record_next_entry split this line at its first blank, so key and value are joined
            // again. exr_read_metadata looks for exactly this prefix, the 12 letters and one
            // blank.
            if (view)
            {
                // "orbitlantern X + Y i @ R", as the first line of the block reads.
                char *line = (char *)malloc(e.key_length + 1 + e.value_length + 1);
                if (line)
                {
                    memcpy(line, e.key, e.key_length);
                    line[e.key_length] = ' ';
                    // The extra byte copies the NUL that already ends `value`.
                    memcpy(line + e.key_length + 1, value, e.value_length + 1);
                }
                free(value);
                // If `line` could not be allocated, `value` becomes null here and the test below
                // skips the attribute.
                value = line;
            }
            if (value &&
                exr_attr_set_string(ctxt, part, view ? "comments" : exr_attribute_name(key),
                                    value) != EXR_ERR_SUCCESS)
            {
                log_message(LOG_DEBUG, "exr: attribute %s left out\n", key);
            }
        }
        free(key);
        free(value);
    }
}

// sRGB-encoded byte to linear light, as EXR readers expect colour.
static float srgb_to_linear(int byte)
{
    // The sRGB curve is linear near black and a power above it. Byte 10 is 0.0392, below the
    // limit, and gives 0.0392 / 12.92 = 0.0030; byte 11 is 0.0431 and takes the power, giving
    // about 0.0033; byte 255 gives 1.
    double c = byte / 255.0;
    return (float)(c <= 0.04045 ? c / 12.92 : pow((c + 0.055) / 1.055, 2.4));
}

// The order carries meaning. Values up to channel_b are the half-float colours, and a later value
// minus channel_iters is that channel's index among the 4 floats of a result pixel.
// exr_channel_names must keep the same order.
enum exr_channel
{
    channel_r,
    channel_g,
    channel_b,
    channel_iters,
    channel_de,
    channel_angle,
    channel_glitch,
    channel_count
};

// Used both to name channels when writing and to recognise them by name when encoding or decoding.
static const char *const exr_channel_names[channel_count] = {"R",  "G",     "B",     "iters",
                                                             "de", "angle", "glitch"};

// Lines of one chunk converted for the encoder, top row first.
struct exr_chunk_data
{
    uint16_t *rgb; // 3 halves a pixel
    float *result; // 4 floats a pixel, copied from the result texture
};

// Works chunk by chunk from the top of the image: converts the chunk's lines into the buffers of
// `d`, tells the encoder where each channel lies in them, then runs it. The header must already be
// written. The first failure ends the loop, and the cleanup below it runs either way.
static bool exr_write_chunks(exr_context_t ctxt, int part, int width, int height,
                             const unsigned char *rgb, const float *result)
{
    int32_t lines = 1;
    // The number of lines in a chunk follows from the compression. A value below 1 is refused
    // because the loop advances by it.
    if (exr_get_scanlines_per_chunk(ctxt, part, &lines) != EXR_ERR_SUCCESS || lines < 1)
    {
        return false;
    }
    // Only 256 inputs exist, so the power function runs once per byte value instead of three times
    // per pixel.
    uint16_t linear[256];
    for (int k = 0; k < 256; ++k)
    {
        linear[k] = imath_float_to_half(srgb_to_linear(k));
    }
    // Room for one full chunk; the same buffers are refilled for each chunk.
    size_t pixels = (size_t)width * (size_t)lines;
    struct exr_chunk_data d;
    d.rgb = (uint16_t *)malloc(pixels * 3 * sizeof(uint16_t));
    d.result = (float *)malloc(pixels * 4 * sizeof(float));
    bool ok = d.rgb && d.result;
    exr_encode_pipeline_t encoder = EXR_ENCODE_PIPELINE_INITIALIZER;
    // The first chunk initialises the encoder and later ones only update it; it is destroyed at
    // the end only if it was set up.
    bool initialised = false;
    for (int y0 = 0; ok && y0 < height; y0 += lines)
    {
        // The last chunk may be shorter: with 40 rows and 16 lines a chunk, the chunks start at 0,
        // 16 and 32 and the last holds 8 lines.
        int n = height - y0 < lines ? height - y0 : lines;
        for (int y = 0; y < n; ++y)
        {
            // The read-backs hold the bottom row first.
            size_t source = (size_t)(height - 1 - (y0 + y)) * (size_t)width;
            // Both offsets count pixels. For height 40, y0 = 16 and y = 0, the source row is 40 -
            // 1 - 16 = 23 and the target row is 0.
            size_t target = (size_t)y * (size_t)width;
            for (size_t k = 0; k < (size_t)width * 3; ++k)
            {
                d.rgb[target * 3 + k] = linear[rgb[source * 3 + k]];
            }
            memcpy(d.result + target * 4, result + source * 4, (size_t)width * 4 * sizeof(float));
        }
        exr_chunk_info_t chunk;
        ok = exr_write_scanline_chunk_info(ctxt, part, y0, &chunk) == EXR_ERR_SUCCESS;
        if (ok)
        {
            ok = (initialised
                      ? exr_encoding_update(ctxt, part, &chunk, &encoder)
                      : exr_encoding_initialize(ctxt, part, &chunk, &encoder)) == EXR_ERR_SUCCESS;
        }
        if (!ok)
        {
            break;
        }
        // Channels are matched by name because the encoder's list need not follow the enum's
        // order, and de or glitch may not have been added to the file.
        for (int c = 0; c < encoder.channel_count; ++c)
        {
            exr_coding_channel_info_t *ch = &encoder.channels[c];
            int which = 0;
            while (which < channel_count && strcmp(ch->channel_name, exr_channel_names[which]) != 0)
            {
                which += 1;
            }
            if (which <= channel_b)
            {
                ch->user_bytes_per_element = 2;
                ch->user_data_type = EXR_PIXEL_HALF;
                // The colours are interleaved, so the next value of the same channel is 3 halves,
                // or 6 bytes, further on; for width 100 a line takes 600 bytes.
                ch->user_pixel_stride = 3 * 2;
                ch->user_line_stride = width * 3 * 2;
                ch->encode_from_ptr = (const uint8_t *)(d.rgb + which);
            }
            else
            {
                ch->user_bytes_per_element = 4;
                ch->user_data_type = EXR_PIXEL_FLOAT;
                ch->user_pixel_stride = 4 * 4;
                ch->user_line_stride = width * 4 * 4;
                // The start is shifted by the channel's place in the pixel: angle is 5 - 3 = 2
                // floats in, and the next angle follows 16 bytes later.
                ch->encode_from_ptr = (const uint8_t *)(d.result + (which - channel_iters));
            }
        }
        if (!initialised)
        {
            // Chosen after the loop above, because the choice depends on the data types and
            // strides set there. The later chunks have the same layout and keep the routines.
            ok = exr_encoding_choose_default_routines(ctxt, part, &encoder) == EXR_ERR_SUCCESS;
            initialised = true;
        }
        ok = ok && exr_encoding_run(ctxt, part, &encoder) == EXR_ERR_SUCCESS;
    }
    if (initialised)
    {
        exr_encoding_destroy(ctxt, &encoder);
    }
    free(d.rgb);
    free(d.result);
    return ok;
}

// Defines the part, its channels and attributes, and writes header and pixels.
static bool exr_write_all(exr_context_t ctxt, int width, int height, const unsigned char *rgb,
                          const float *result, const char *comment)
{
    int part = 0;
    if (exr_add_part(ctxt, NULL, EXR_STORAGE_SCANLINE, &part) != EXR_ERR_SUCCESS ||
        exr_initialize_required_attr_simple(ctxt, part, width, height, EXR_COMPRESSION_ZIP) !=
            EXR_ERR_SUCCESS)
    {
        return false;
    }
    // These two channels are stored only when the metadata says the run computed them; iters and
    // angle are always added.
    bool de = comment_says(comment, "calc.distanceestimate", "yes");
    bool glitch = comment_says(comment, "calc.perturb", "yes");
    for (int c = 0; c < channel_count; ++c)
    {
        if ((c == channel_de && !de) || (c == channel_glitch && !glitch))
        {
            continue;
        }
        exr_pixel_type_t type = c <= channel_b ? EXR_PIXEL_HALF : EXR_PIXEL_FLOAT;
        if (exr_add_channel(ctxt, part, exr_channel_names[c], type, EXR_PERCEPTUALLY_LOGARITHMIC, 1,
                            1) != EXR_ERR_SUCCESS)
        {
            return false;
        }
    }
    // Channels and attributes have to be defined before the header is written, and pixel chunks
    // can only follow it.
    exr_add_metadata(ctxt, part, comment);
    if (exr_write_header(ctxt) != EXR_ERR_SUCCESS)
    {
        return false;
    }
    return exr_write_chunks(ctxt, part, width, height, rgb, result);
}

// Opens the file, lets the library write through the descriptor, then finishes and closes. Both
// pixel arrays hold the bottom row first. A null `comment` counts as an empty block, which leaves
// out de, glitch and the metadata attributes.
bool record_exr_write(const char *name, int width, int height, const unsigned char *rgb,
                      const float *result, const char *comment)
{
    struct exr_sink sink;
    // An existing file is emptied here, so whether it may be replaced has to be settled before the
    // call.
    sink.fd = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (sink.fd < 0)
    {
        log_message(LOG_ERROR, "couldn't open output file: %s\n", name);
        return false;
    }
    exr_context_initializer_t init = EXR_DEFAULT_CONTEXT_INITIALIZER;
    init.error_handler_fn = exr_log_error;
    init.user_data = &sink;
    init.write_fn = exr_sink_write;
    exr_context_t ctxt = NULL;
    bool ok = exr_start_write(&ctxt, name, EXR_WRITE_FILE_DIRECTLY, &init) == EXR_ERR_SUCCESS;
    ok = ok && exr_write_all(ctxt, width, height, rgb, result, comment ? comment : "");
    // Finishing writes the chunk offset table, the last bytes of the file.
    if (ctxt)
    {
        // exr_finish stands before `ok` in the expression so that it runs after a failure too and
        // releases the context; the close below is ordered the same way.
        ok = exr_finish(&ctxt) == EXR_ERR_SUCCESS && ok;
    }
    ok = close(sink.fd) == 0 && ok;
    if (!ok)
    {
        log_message(LOG_ERROR, "error writing to file: %s\n", name);
        return false;
    }
    log_message(LOG_NOTICE, "saved: %s\n", name);
    return true;
}

// The pointers are reset after being freed, so a second call does nothing harmful. Both areas must
// come from malloc's family, as those of record_exr_read do.
void record_exr_image_free(struct exr_image *image)
{
    free(image->result);
    free(image->comment);
    image->result = NULL;
    image->comment = NULL;
    image->width = image->height = 0;
}

// Appends "# KEY VALUE\n" to the growing block; false when out of memory.
static bool block_add(char **block, size_t *used, const char *key, const char *value,
                      size_t value_length)
{
    size_t k = strlen(key);
    // Two bytes for "# ", one for the blank and two for the newline and NUL. Key "a" with value
    // "b" makes "# a b\n", 6 characters in 7 bytes.
    char *grown = (char *)realloc(*block, *used + 2 + k + 1 + value_length + 2);
    if (!grown)
    {
        // A failed realloc leaves the old block intact and still owned by the caller, who frees
        // it.
        return false;
    }
    *block = grown;
    char *p = grown + *used;
    memcpy(p, "# ", 2);
    memcpy(p + 2, key, k);
    p[2 + k] = ' ';
    memcpy(p + 3 + k, value, value_length);
    p[3 + k + value_length] = '\n';
    // `used` doesn't count this NUL, so the next entry is written over it.
    p[4 + k + value_length] = 0;
    *used += 4 + k + value_length;
    return true;
}

// The string attributes as a metadata block, the view line first.
static char *exr_read_metadata(exr_context_t ctxt)
{
    // The result is allocated and belongs to the caller; it is null when the attribute count can't
    // be read or memory runs out.
    int32_t count = 0;
    if (exr_get_attribute_count(ctxt, 0, &count) != EXR_ERR_SUCCESS)
    {
        return NULL;
    }
    // Starts as an empty string, so a file without string attributes yields an empty block rather
    // than null.
    char *block = (char *)calloc(1, 1);
    size_t used = 0;
    const exr_attribute_t *comments = NULL;
    // The prefix is 13 characters, and the longer length required here means that something
    // follows it. Any other "comments" text is ignored.
    if (exr_get_attribute_by_name(ctxt, 0, "comments", &comments) == EXR_ERR_SUCCESS &&
        comments->type == EXR_ATTR_STRING && comments->string->length > 13 &&
        memcmp(comments->string->str, "orbitlantern ", 13) == 0)
    {
        const exr_attr_string_t *v = comments->string;
        if (!block || !block_add(&block, &used, "orbitlantern", v->str + 13,
                                 (size_t)v->length - 13))
        {
            free(block);
            return NULL;
        }
    }
    for (int32_t k = 0; block && k < count; ++k)
    {
        const exr_attribute_t *a = NULL;
        // "comments" is passed over here whatever it holds: the view line has been added already,
        // and a foreign text doesn't belong in the block.
        if (exr_get_attribute_by_index(ctxt, 0, EXR_ATTR_LIST_FILE_ORDER, k, &a) !=
                EXR_ERR_SUCCESS ||
            a->type != EXR_ATTR_STRING || strcmp(a->name, "comments") == 0)
        {
            continue;
        }
        // Undoes the renaming by exr_attribute_name, so the block has the key it was written with.
        const char *key = strcmp(a->name, "orbitlantern.version") == 0 ? "version" : a->name;
        // a value with a line break would end the entry early: keep its first line
        const char *nl = (const char *)memchr(a->string->str, '\n', (size_t)a->string->length);
        size_t n = nl ? (size_t)(nl - a->string->str) : (size_t)a->string->length;
        if (!block_add(&block, &used, key, a->string->str, n))
        {
            free(block);
            return NULL;
        }
    }
    return block;
}

// Decodes every chunk's iters, de, angle and glitch into `result`, top row first.
static bool exr_read_chunks(exr_context_t ctxt, int width, int height, int min_y, float *result)
{
    // Mirrors exr_write_chunks, but decodes straight into `result` without a chunk buffer. The
    // caller passes `result` zeroed, so a channel the file lacks reads as 0.
    int32_t lines = 1;
    if (exr_get_scanlines_per_chunk(ctxt, 0, &lines) != EXR_ERR_SUCCESS || lines < 1)
    {
        return false;
    }
    exr_decode_pipeline_t decoder = EXR_DECODE_PIPELINE_INITIALIZER;
    bool initialised = false, ok = true;
    // `y` runs in the file's own coordinates, which start at min_y and not necessarily at 0.
    for (int y = min_y; ok && y < min_y + height; y += lines)
    {
        exr_chunk_info_t chunk;
        ok = exr_read_scanline_chunk_info(ctxt, 0, y, &chunk) == EXR_ERR_SUCCESS;
        if (ok)
        {
            ok = (initialised ? exr_decoding_update(ctxt, 0, &chunk, &decoder)
                              : exr_decoding_initialize(ctxt, 0, &chunk, &decoder)) ==
                 EXR_ERR_SUCCESS;
        }
        if (!ok)
        {
            break;
        }
        int row = chunk.start_y - min_y;
        for (int c = 0; c < decoder.channel_count; ++c)
        {
            exr_coding_channel_info_t *ch = &decoder.channels[c];
            int which = channel_iters;
            // The search starts at iters, so R, G and B run through to channel_count and are
            // skipped like unknown channels.
            while (which < channel_count && strcmp(ch->channel_name, exr_channel_names[which]) != 0)
            {
                which += 1;
            }
            if (which == channel_count || ch->x_samples != 1 || ch->y_samples != 1)
            {
                // A null target makes the library leave the channel out. Subsampled channels are
                // skipped too, since they don't hold one value per pixel.
                ch->decode_to_ptr = NULL;
                continue;
            }
            ch->user_bytes_per_element = 4;
            ch->user_data_type = EXR_PIXEL_FLOAT;
            ch->user_pixel_stride = 4 * 4;
            ch->user_line_stride = width * 4 * 4;
            // Unlike in the writer, the target moves on with every chunk, so it has to be set
            // again after each update.
            ch->decode_to_ptr =
                (uint8_t *)(result + (size_t)row * (size_t)width * 4 + (which - channel_iters));
        }
        if (!initialised)
        {
            // As when encoding, the routines depend on the layout just set, so they are chosen
            // after it and only once.
            ok = exr_decoding_choose_default_routines(ctxt, 0, &decoder) == EXR_ERR_SUCCESS;
            initialised = true;
        }
        ok = ok && exr_decoding_run(ctxt, 0, &decoder) == EXR_ERR_SUCCESS;
    }
    if (initialised)
    {
        exr_decoding_destroy(ctxt, &decoder);
    }
    return ok;
}

// True when the part has a float channel named `name`.
static bool has_float_channel(exr_context_t ctxt, const char *name)
{
    const exr_attr_chlist_t *list = NULL;
    if (exr_get_channels(ctxt, 0, &list) != EXR_ERR_SUCCESS || !list)
    {
        return false;
    }
    for (int k = 0; k < list->num_channels; ++k)
    {
        if (strcmp(list->entries[k].name.str, name) == 0)
        {
            // A channel of this name with another pixel type counts as absent.
            return list->entries[k].pixel_type == EXR_PIXEL_FLOAT;
        }
    }
    return false;
}

// Checks the layout first, then allocates and decodes, and last turns the rows over. On success
// the caller owns both areas and frees them with record_exr_image_free; on failure the image is
// left empty.
bool record_exr_read(const char *name, struct exr_image *image)
{
    // Cleared before anything can fail, so that every early exit leaves an empty image that can be
    // freed.
    image->width = image->height = 0;
    image->result = NULL;
    image->comment = NULL;
    exr_context_initializer_t init = EXR_DEFAULT_CONTEXT_INITIALIZER;
    init.error_handler_fn = exr_log_error;
    exr_context_t ctxt = NULL;
    if (exr_start_read(&ctxt, name, &init) != EXR_ERR_SUCCESS)
    {
        log_message(LOG_ERROR, "couldn't read EXR file: %s\n", name);
        // A failed start may still leave a context, which has to be released.
        if (ctxt)
        {
            exr_finish(&ctxt);
        }
        return false;
    }
    const char *problem = NULL;
    int parts = 0;
    exr_storage_t storage = EXR_STORAGE_LAST_TYPE;
    exr_attr_box2i_t window;
    // The chunk reader handles scan lines of part 0 only, so tiled, deep and multi-part files are
    // turned away here.
    if (exr_get_count(ctxt, &parts) != EXR_ERR_SUCCESS || parts != 1 ||
        exr_get_storage(ctxt, 0, &storage) != EXR_ERR_SUCCESS || storage != EXR_STORAGE_SCANLINE)
    {
        problem = "not a one-part scan-line image";
    }
    else if (exr_get_data_window(ctxt, 0, &window) != EXR_ERR_SUCCESS ||
             window.max.x < window.min.x || window.max.y < window.min.y ||
             (int64_t)window.max.x - window.min.x >= 65536 ||
             (int64_t)window.max.y - window.min.y >= 65536)
    {
        problem = "no usable data window";
    }
    else if (!has_float_channel(ctxt, "iters"))
    {
        problem = "no float channel iters (not written by this program)";
    }
    if (!problem)
    {
        // Both window limits are inclusive: 0 to 1919 is 1920 pixels. The check above keeps each
        // side at 65536 or less, after subtracting in 64 bits because the limits could overflow an
        // int.
        image->width = window.max.x - window.min.x + 1;
        image->height = window.max.y - window.min.y + 1;
        size_t floats = (size_t)image->width * (size_t)image->height * 4;
        image->result = (float *)calloc(floats, sizeof(float));
        image->comment = exr_read_metadata(ctxt);
        if (!image->result || !image->comment)
        {
            problem = "out of memory";
        }
        else if (!exr_read_chunks(ctxt, image->width, image->height, window.min.y,
                                  image->result))
        {
            problem = "damaged or truncated pixel data";
        }
    }
    // The context is finished on both paths, before `problem` is looked at; nothing below needs
    // it.
    exr_finish(&ctxt);
    if (problem)
    {
        log_message(LOG_ERROR, "couldn't read EXR file: %s: %s\n", name, problem);
        record_exr_image_free(image);
        return false;
    }
    // The GPU's result texture holds the bottom row first.
    size_t row = (size_t)image->width * 4;
    // Swaps rows in place from the outside in. With 5 rows, 0 and 4 then 1 and 3 change places,
    // and the middle row stays.
    for (int a = 0, b = image->height - 1; a < b; ++a, --b)
    {
        float *ra = image->result + (size_t)a * row, *rb = image->result + (size_t)b * row;
        for (size_t k = 0; k < row; ++k)
        {
            float t = ra[k];
            ra[k] = rb[k];
            rb[k] = t;
        }
    }
    return true;
}
