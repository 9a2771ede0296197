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
    int fd;
};

static int64_t exr_sink_write(exr_const_context_t ctxt, void *userdata, const void *buffer,
                              uint64_t size, uint64_t offset, exr_stream_error_func_ptr_t error_cb)
{
    struct exr_sink *sink = (struct exr_sink *)userdata;
    const char *p = (const char *)buffer;
    uint64_t done = 0;
    while (done < size)
    {
        ssize_t n = pwrite(sink->fd, p + done, (size_t)(size - done), (off_t)(offset + done));
        if (n < 0 && errno == EINTR)
        {
            continue;
        }
        if (n <= 0)
        {
            error_cb(ctxt, EXR_ERR_WRITE_IO, "write failed: %s", strerror(n < 0 ? errno : ENOSPC));
            return -1;
        }
        done += (uint64_t)n;
    }
    return (int64_t)size;
}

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
        char *key = (char *)malloc(e.key_length + 1);
        char *value = (char *)malloc(e.value_length + 1);
        if (key && value)
        {
            memcpy(key, e.key, e.key_length);
            key[e.key_length] = 0;
            memcpy(value, e.value, e.value_length);
            value[e.value_length] = 0;
            bool view = strcmp(key, "orbitlantern") == 0;
            if (view)
            {
                // "orbitlantern X + Y i @ R", as the first line of the block reads.
                char *line = (char *)malloc(e.key_length + 1 + e.value_length + 1);
                if (line)
                {
                    memcpy(line, e.key, e.key_length);
                    line[e.key_length] = ' ';
                    memcpy(line + e.key_length + 1, value, e.value_length + 1);
                }
                free(value);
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
    double c = byte / 255.0;
    return (float)(c <= 0.04045 ? c / 12.92 : pow((c + 0.055) / 1.055, 2.4));
}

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

static const char *const exr_channel_names[channel_count] = {"R",  "G",     "B",     "iters",
                                                             "de", "angle", "glitch"};

// Lines of one chunk converted for the encoder, top row first.
struct exr_chunk_data
{
    uint16_t *rgb; // 3 halves a pixel
    float *result; // 4 floats a pixel, copied from the result texture
};

static bool exr_write_chunks(exr_context_t ctxt, int part, int width, int height,
                             const unsigned char *rgb, const float *result)
{
    int32_t lines = 1;
    if (exr_get_scanlines_per_chunk(ctxt, part, &lines) != EXR_ERR_SUCCESS || lines < 1)
    {
        return false;
    }
    uint16_t linear[256];
    for (int k = 0; k < 256; ++k)
    {
        linear[k] = imath_float_to_half(srgb_to_linear(k));
    }
    size_t pixels = (size_t)width * (size_t)lines;
    struct exr_chunk_data d;
    d.rgb = (uint16_t *)malloc(pixels * 3 * sizeof(uint16_t));
    d.result = (float *)malloc(pixels * 4 * sizeof(float));
    bool ok = d.rgb && d.result;
    exr_encode_pipeline_t encoder = EXR_ENCODE_PIPELINE_INITIALIZER;
    bool initialised = false;
    for (int y0 = 0; ok && y0 < height; y0 += lines)
    {
        int n = height - y0 < lines ? height - y0 : lines;
        for (int y = 0; y < n; ++y)
        {
            // The read-backs hold the bottom row first.
            size_t source = (size_t)(height - 1 - (y0 + y)) * (size_t)width;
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
                ch->encode_from_ptr = (const uint8_t *)(d.result + (which - channel_iters));
            }
        }
        if (!initialised)
        {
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
    exr_add_metadata(ctxt, part, comment);
    if (exr_write_header(ctxt) != EXR_ERR_SUCCESS)
    {
        return false;
    }
    return exr_write_chunks(ctxt, part, width, height, rgb, result);
}

bool record_exr_write(const char *name, int width, int height, const unsigned char *rgb,
                      const float *result, const char *comment)
{
    struct exr_sink sink;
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
