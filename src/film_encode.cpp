// Encoding of a film's frames through FFmpeg's libraries, in the shape of
// their own examples (encode_video.c, mux.c): the container and the encoder
// are opened once, every frame is converted and sent, the encoder is drained
// with a null frame, the trailer written, and everything freed in reverse
// order. Every return code is checked and turned into one log line.
#include "film_encode.h"

#include <dlfcn.h>
#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/macros.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "allocation.h"
#include "logging.h"
#include "record_png.h"

// Turns rendered RGB frames into a film file, or into numbered PNG files when the codec is PNG,
// which uses none of FFmpeg. A film passes through begin, one call per frame, then finish, with
// the state between calls held in the film_encode record. A frame is converted into one reused
// picture, sent to the encoder, and the packets that come out go to the muxer. The output grows
// under a ".partial" name and takes its real name only once it is complete and closed. Failure
// paths lead to film_encode_end, which tolerates a record that is only partly set up.
static const char *const codec_names[3] = {"h264", "ffv1", "png"};

// The match is exact and case-sensitive, and `*codec` is left untouched when nothing matches. The
// table index is cast straight to the enum, so codec_names must stay in the order of enum
// film_codec's values.
bool film_codec_parse(const char *name, enum film_codec *codec)
{
    for (int k = 0; k < 3; ++k)
    {
        if (strcmp(name, codec_names[k]) == 0)
        {
            *codec = (enum film_codec)k;
            return true;
        }
    }
    return false;
}

const char *film_codec_name(enum film_codec codec)
{
    // Indexes the table unchecked: `codec` must be one of the three values film_codec_parse can
    // give.
    return codec_names[codec];
}

// FFmpeg's libraries are opened when a film is first encoded, not linked:
// linked, they and their own dependencies (over a hundred libraries) cost
// every run of the program about 50 ms before main. The names are those of
// the versions the program was built with (their ABI), and the functions'
// types come from the headers.
enum
{
    // These values index both av_library_names and the handles in av_open, so the two lists must
    // keep the same order. libavutil comes first because the other three depend on it.
    lib_avutil,
    lib_swscale,
    lib_avcodec,
    lib_avformat,
    lib_count
};
// The major version is pasted into the file name from the headers: a LIBAVCODEC_VERSION_MAJOR of
// 60 gives "libavcodec.so.60". A library of another major version could lay out its structs
// differently from what was compiled here, so it must not be picked up.
static const char *const av_library_names[lib_count] = {
    "libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR),
    "libswscale.so." AV_STRINGIFY(LIBSWSCALE_VERSION_MAJOR),
    "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR),
    "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR),
};

// Every FFmpeg function the encoder calls, with the library that has it.
#define FILM_AV_FUNCTIONS(X)                                                                       \
    X(lib_avutil, av_d2q)                                                                          \
    X(lib_avutil, av_dict_free)                                                                    \
    X(lib_avutil, av_dict_set)                                                                     \
    X(lib_avutil, av_frame_alloc)                                                                  \
    X(lib_avutil, av_frame_free)                                                                   \
    X(lib_avutil, av_frame_get_buffer)                                                             \
    X(lib_avutil, av_frame_make_writable)                                                          \
    X(lib_avutil, av_log_set_callback)                                                             \
    X(lib_avutil, av_opt_set)                                                                      \
    X(lib_avutil, av_strerror)                                                                     \
    X(lib_swscale, sws_freeContext)                                                                \
    X(lib_swscale, sws_getCoefficients)                                                            \
    X(lib_swscale, sws_getContext)                                                                 \
    X(lib_swscale, sws_scale)                                                                      \
    X(lib_swscale, sws_setColorspaceDetails)                                                       \
    X(lib_avcodec, av_packet_alloc)                                                                \
    X(lib_avcodec, av_packet_free)                                                                 \
    X(lib_avcodec, av_packet_rescale_ts)                                                           \
    X(lib_avcodec, avcodec_alloc_context3)                                                         \
    X(lib_avcodec, avcodec_find_encoder)                                                           \
    X(lib_avcodec, avcodec_free_context)                                                           \
    X(lib_avcodec, avcodec_open2)                                                                  \
    X(lib_avcodec, avcodec_parameters_from_context)                                                \
    X(lib_avcodec, avcodec_receive_packet)                                                         \
    X(lib_avcodec, avcodec_send_frame)                                                             \
    X(lib_avformat, av_guess_format)                                                               \
    X(lib_avformat, av_interleaved_write_frame)                                                    \
    X(lib_avformat, av_write_trailer)                                                              \
    X(lib_avformat, avformat_alloc_output_context2)                                                \
    X(lib_avformat, avformat_free_context)                                                         \
    X(lib_avformat, avformat_new_stream)                                                           \
    X(lib_avformat, avformat_query_codec)                                                          \
    X(lib_avformat, avformat_write_header)                                                         \
    X(lib_avformat, avio_closep)                                                                   \
    X(lib_avformat, avio_open)

// One function pointer for each entry of the list above, named like the function, so a call reads
// e->av->av_frame_alloc(). decltype takes the type from the header without evaluating the name, so
// no link-time reference to FFmpeg arises. To call a further function, add it to the list with its
// library.
struct film_av
{
#define FILM_AV_POINTER(library, function) decltype(&::function) function;
    FILM_AV_FUNCTIONS(FILM_AV_POINTER)
#undef FILM_AV_POINTER
};

// Opens FFmpeg's libraries and finds its functions; null after an ERROR
// line. The libraries stay loaded for the rest of the run (a second film
// finds them there): some of their dependencies register exit handlers and
// must not be unloaded.
static struct film_av *av_open(void)
{
    void *handles[lib_count];
    for (int k = 0; k < lib_count; ++k)
    {
        // RTLD_NOW resolves the library's symbols here, so an unusable library fails before any
        // file is created rather than in the middle of a film. RTLD_LOCAL keeps its symbols out of
        // the program's own lookups.
        handles[k] = dlopen(av_library_names[k], RTLD_NOW | RTLD_LOCAL);
        if (!handles[k])
        {
            // dlerror may return null, hence the fallback text in the message.
            const char *why = dlerror();
            log_message(LOG_ERROR, "film: couldn't load FFmpeg's library %s: %s\n",
                        av_library_names[k], why ? why : "unknown error");
            return NULL;
        }
    }
    struct film_av *av = (struct film_av *)allocation_array(1, sizeof(*av), "FFmpeg's functions");
    if (!av)
    {
        return NULL;
    }
    // The lookups run through the whole list, but only the first missing function is kept for the
    // message, with the index of its library.
    const char *missing = NULL;
    int in = 0;
#define FILM_AV_LOAD(library, function)                                                            \
    av->function = (decltype(&::function))dlsym(handles[library], #function);                      \
    if (!av->function && !missing)                                                                 \
    {                                                                                              \
        missing = #function;                                                                       \
        in = library;                                                                              \
    }
    FILM_AV_FUNCTIONS(FILM_AV_LOAD)
#undef FILM_AV_LOAD
    if (missing)
    {
        log_message(LOG_ERROR, "film: FFmpeg's library %s has no %s\n", av_library_names[in],
                    missing);
        free(av);
        return NULL;
    }
    return av;
}

// FFmpeg's own messages go through the log: its errors as warnings (the
// program says what failed in its own ERROR line), the rest at DEBUG.
static void av_log_line(void *ptr, int level, const char *format, va_list args)
{
    // FFmpeg's levels grow as messages matter less, so "greater than warning" means info and
    // below. Those are dropped before any formatting unless the log shows DEBUG, which keeps
    // chatty encoders cheap.
    if (level > AV_LOG_WARNING && log_level < LOG_DEBUG)
    {
        return;
    }
    // FFmpeg's own format; the context's name (its class's item_name) first
    const AVClass *c = ptr ? *(const AVClass *const *)ptr : NULL;
    // A non-null `ptr` points to a struct whose first member is its AVClass pointer. The class or
    // its item_name may be null, in which case the line goes out without the bracketed prefix.
    const char *item = c && c->item_name ? c->item_name(ptr) : NULL;
    char line[1024];
    int n = vsnprintf(line, sizeof(line), format, args);
    // vsnprintf returns the length the whole text would have needed, not what it stored: 2000 for
    // a long message gives m = 1023, the last index of the buffer. A negative return becomes an
    // empty line.
    size_t m = n < 0 ? 0 : (size_t)n < sizeof(line) ? (size_t)n : sizeof(line) - 1;
    line[m] = 0;
    // log_message gets its own newline below, so trailing ones are cut: "abc\n" goes from m = 4 to
    // 3. A message of nothing but line ends becomes empty and is dropped.
    while (m > 0 && (line[m - 1] == '\n' || line[m - 1] == '\r'))
    {
        line[--m] = 0;
    }
    if (m == 0)
    {
        return;
    }
    // Three levels come out: errors and worse as WARN, warnings as INFO, the rest as DEBUG.
    log_message(level <= AV_LOG_ERROR     ? LOG_WARN
                : level <= AV_LOG_WARNING ? LOG_INFO
                                          : LOG_DEBUG,
                "ffmpeg: %s%s%s%s\n", item ? "[" : "", item ? item : "", item ? "] " : "", line);
}

// Logs a failed call with FFmpeg's text for its code; returns false.
static bool av_failed(const struct film_encode *e, const char *what, const char *name, int code)
{
    // Needs e->av, so it can only be called once av_open has succeeded. The constant false result
    // lets callers write `return av_failed(...)` or `r >= 0 || av_failed(...)`.
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    e->av->av_strerror(code, text, sizeof(text));
    log_message(LOG_ERROR, "film: couldn't %s %s: %s\n", what, name, text);
    return false;
}

// The record keeps its own copy, so the caller's string need not outlive film_encode_begin. Null
// when the allocation fails; film_encode_end frees it.
static char *copy_text(const char *text)
{
    size_t n = strlen(text) + 1;
    char *copy = (char *)allocation_array(n, 1, "a file name");
    if (copy)
    {
        memcpy(copy, text, n);
    }
    return copy;
}

// Name "zoom" and frame 7 give "zoom_000007.png"; numbers of more than six digits simply grow
// wider. The caller frees the result, which is null when the allocation fails.
char *film_encode_png_name(const char *name, int64_t frame)
{
    // The addition is at most 26 bytes: an underscore, 20 characters for the longest 64-bit
    // number, ".png" and the terminator.
    size_t n = strlen(name) + 32;
    char *text = (char *)allocation_array(n, 1, "a file name");
    if (text)
    {
        snprintf(text, n, "%s_%06lld.png", name, (long long)frame);
    }
    return text;
}

// Sends `picture` (null to drain) and writes every packet the encoder has.
static bool encode(struct film_encode *e, AVFrame *picture)
{
    // One frame in doesn't mean one packet out: the encoder may hold frames back for reordering or
    // threading and release several later. That is why the loop below takes packets until there
    // are none, and why the film needs a final call with null.
    int r = e->av->avcodec_send_frame(e->encoder, picture);
    if (r < 0)
    {
        return av_failed(e, "encode a frame of", e->name, r);
    }
    for (;;)
    {
        r = e->av->avcodec_receive_packet(e->encoder, e->packet);
        // EAGAIN means the encoder wants another frame before it can give more; EOF means it has
        // been drained. Both are the normal ends of this loop.
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
        {
            return true;
        }
        if (r < 0)
        {
            return av_failed(e, "encode a frame of", e->name, r);
        }
        // The encoder counts in frames, but writing the header may have given the stream a finer
        // time base, so timestamps must be converted. At 30 frames a second, pts 2 becomes 1024 in
        // a stream of 1/15360 s ticks. Without this the film would play at the wrong speed.
        e->av->av_packet_rescale_ts(e->packet, e->encoder->time_base, e->stream->time_base);
        e->packet->stream_index = e->stream->index;
        // the muxer takes the packet's data and leaves it blank
        r = e->av->av_interleaved_write_frame(e->format, e->packet);
        if (r < 0)
        {
            return av_failed(e, "write to", e->name, r);
        }
    }
}

// The encoder for the codec, set up for the frames; null after an ERROR line.
static bool open_encoder(struct film_encode *e, double fps)
{
    // PNG never gets here, as film_encode_begin returns before, so anything but H.264 means FFV1.
    enum AVCodecID id = e->codec == film_codec_h264 ? AV_CODEC_ID_H264 : AV_CODEC_ID_FFV1;
    const AVCodec *codec = e->av->avcodec_find_encoder(id);
    if (!codec)
    {
        log_message(LOG_ERROR, "film: this FFmpeg has no %s encoder\n",
                    film_codec_name(e->codec));
        return false;
    }
    // The query returns 1 for yes, 0 for no and a negative code when the container can't tell;
    // only a clear yes is accepted.
    if (e->av->avformat_query_codec(e->format->oformat, id, FF_COMPLIANCE_NORMAL) != 1)
    {
        log_message(LOG_ERROR, "film: a %s file cannot hold %s video: %s (use %s)\n",
                    e->format->oformat->name, film_codec_name(e->codec), e->name,
                    e->codec == film_codec_h264 ? ".mp4 or .mkv" : ".mkv");
        return false;
    }
    // The stream belongs to e->format and is freed with it, so film_encode_end only clears the
    // pointer. The encoder context is separate and has its own free.
    e->stream = e->av->avformat_new_stream(e->format, NULL);
    e->encoder = e->av->avcodec_alloc_context3(codec);
    if (!e->stream || !e->encoder)
    {
        log_message(LOG_ERROR, "film: couldn't allocate the %s encoder\n",
                    film_codec_name(e->codec));
        return false;
    }
    AVCodecContext *c = e->encoder;
    c->width = e->width;
    c->height = e->height;
    // Turns the rate into a fraction with a denominator of at most 1000000: 30 becomes 30/1 and
    // 23.976 becomes 2997/125. The time base is its inverse, so one tick is one frame and the
    // frame index can serve as pts.
    AVRational rate = e->av->av_d2q(fps, 1000000);
    c->framerate = rate;
    c->time_base = av_inv_q(rate);
    e->stream->time_base = c->time_base;
    e->stream->avg_frame_rate = rate;
    // Zero lets libavcodec choose the number of threads.
    c->thread_count = 0;
    if (e->codec == film_codec_h264)
    {
        // 4:2:0 in the video range with BT.709 colours: what players expect
        c->pix_fmt = AV_PIX_FMT_YUV420P;
        c->color_range = AVCOL_RANGE_MPEG;
        c->colorspace = AVCOL_SPC_BT709;
        c->color_primaries = AVCOL_PRI_BT709;
        c->color_trc = AVCOL_TRC_BT709;
        // crf is a private option of the encoder, and which H.264 encoder was found depends on the
        // FFmpeg build. One that lacks the option still works, so a failure is only logged. Both
        // options must be set before avcodec_open2.
        int r = e->av->av_opt_set(c->priv_data, "crf", "18", 0);
        if (r < 0)
        {
            log_message(LOG_INFO, "film: the H.264 encoder takes no crf setting, using its default\n");
        }
        e->av->av_opt_set(c->priv_data, "preset", "medium", 0);
    }
    else
    {
        // the frames' own RGB, bit for bit
        c->pix_fmt = AV_PIX_FMT_BGR0;
        c->colorspace = AVCOL_SPC_RGB;
    }
    if (e->format->oformat->flags & AVFMT_GLOBALHEADER)
    {
        // Such containers, mp4 among them, store the codec's headers once for the whole file
        // rather than in the stream. The encoder has to know this before it is opened.
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    int r = e->av->avcodec_open2(c, codec, NULL);
    if (r < 0)
    {
        return av_failed(e, "open the encoder for", e->name, r);
    }
    // Must follow avcodec_open2, which fills in the codec headers copied here, and precede
    // avformat_write_header, which writes them.
    r = e->av->avcodec_parameters_from_context(e->stream->codecpar, c);
    if (r < 0)
    {
        return av_failed(e, "describe the video stream of", e->name, r);
    }
    e->picture = e->av->av_frame_alloc();
    e->packet = e->av->av_packet_alloc();
    if (!e->picture || !e->packet)
    {
        log_message(LOG_ERROR, "film: couldn't allocate a frame of %s\n", e->name);
        return false;
    }
    // av_frame_get_buffer sizes the planes from these three fields, so they have to be set first.
    e->picture->format = c->pix_fmt;
    e->picture->width = c->width;
    e->picture->height = c->height;
    r = e->av->av_frame_get_buffer(e->picture, 0);
    if (r < 0)
    {
        return av_failed(e, "allocate a frame of", e->name, r);
    }
    // Source and destination have the same size, so only the pixel format changes; the filter
    // matters just where 4:2:0 reduces the chroma.
    e->scale = e->av->sws_getContext(c->width, c->height, AV_PIX_FMT_RGB24, c->width, c->height,
                                     c->pix_fmt, SWS_BICUBIC, NULL, NULL, NULL);
    if (!e->scale)
    {
        log_message(LOG_ERROR, "film: couldn't set up the colour conversion for %s\n", e->name);
        return false;
    }
    if (e->codec == film_codec_h264)
    {
        // The conversion must agree with the BT.709 tags set on the encoder, or players would show
        // shifted colours. The 1 marks the RGB source as full range and the 0 the output as video
        // range, so black 0 becomes luma 16 and white 255 becomes 235. The last three values leave
        // brightness, contrast and saturation neutral (1 << 16 is 1.0).
        const int *bt709 = e->av->sws_getCoefficients(SWS_CS_ITU709);
        e->av->sws_setColorspaceDetails(e->scale, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
    }
    return true;
}

// On success the caller goes on to film_encode_frame and film_encode_finish, or to film_encode_end
// to abandon the film. On failure the record has already been released.
bool film_encode_begin(struct film_encode *e, const char *name, enum film_codec codec, int width,
                       int height, double fps, const char *title)
{
    // Whatever the record held is overwritten, not freed, so it must not be in use. The zeros are
    // what lets the failure paths below call film_encode_end at any stage.
    memset(e, 0, sizeof(*e));
    e->codec = codec;
    e->width = width;
    e->height = height;
    e->name = copy_text(name);
    if (!e->name)
    {
        return false;
    }
    // Written as !(fps > 0) so that a NaN rate is refused as well as zero and negative ones.
    if (width <= 0 || height <= 0 || !(fps > 0))
    {
        log_message(LOG_ERROR, "film: invalid frames %dx%d at %g a second for %s\n", width,
                    height, fps, name);
        film_encode_end(e);
        return false;
    }
    // PNG needs no container, encoder or temporary name. e->av stays null, which makes
    // film_encode_end skip the FFmpeg part.
    if (codec == film_codec_png)
    {
        return true;
    }
    // 4:2:0 keeps one chroma sample for each 2x2 block of pixels, so 1921x1080 is refused. FFV1
    // stores full RGB here and takes odd sizes.
    if (codec == film_codec_h264 && (width % 2 != 0 || height % 2 != 0))
    {
        log_message(LOG_ERROR, "film: H.264 needs an even width and height, not %dx%d: %s\n",
                    width, height, name);
        film_encode_end(e);
        return false;
    }
    e->av = av_open();
    if (!e->av)
    {
        film_encode_end(e);
        return false;
    }
    // The callback is global to libavutil, not tied to this film. It uses nothing of the record,
    // so it stays valid after film_encode_end.
    e->av->av_log_set_callback(av_log_line);
    size_t n = strlen(name) + 16;
    e->partial = (char *)allocation_array(n, 1, "a file name");
    if (!e->partial)
    {
        film_encode_end(e);
        return false;
    }
    snprintf(e->partial, n, "%s.partial", name);
    // the container from the film's own name; it is written (and reopened
    // by muxers that move the index to the front) under the other
    const AVOutputFormat *container = e->av->av_guess_format(NULL, name, NULL);
    // The type is guessed from `name` because the ".partial" ending would tell FFmpeg nothing. The
    // context still gets the partial path, the one that exists on disk while writing.
    int r = container
                ? e->av->avformat_alloc_output_context2(&e->format, container, NULL, e->partial)
                : AVERROR_MUXER_NOT_FOUND;
    if (r < 0 || !e->format)
    {
        log_message(LOG_ERROR, "film: no container for %s (name it .mp4 or .mkv)\n", name);
        film_encode_end(e);
        return false;
    }
    if (title)
    {
        e->av->av_dict_set(&e->format->metadata, "title", title, 0);
    }
    e->av->av_dict_set(&e->format->metadata, "encoder", "orbitlantern", 0);
    if (!open_encoder(e, fps))
    {
        film_encode_end(e);
        return false;
    }
    // Formats with AVFMT_NOFILE do their own input and output and must not be given a file.
    // file_open records that there is one to close, and to delete if the film is abandoned.
    if (!(e->format->oformat->flags & AVFMT_NOFILE))
    {
        r = e->av->avio_open(&e->format->pb, e->partial, AVIO_FLAG_WRITE);
        if (r < 0)
        {
            av_failed(e, "create", e->partial, r);
            film_encode_end(e);
            return false;
        }
        e->file_open = true;
    }
    AVDictionary *options = NULL;
    if (strcmp(e->format->oformat->name, "mp4") == 0 || strcmp(e->format->oformat->name, "mov") == 0)
    {
        // the index at the front, so that the film plays while it downloads
        e->av->av_dict_set(&options, "movflags", "+faststart", 0);
    }
    r = e->av->avformat_write_header(e->format, &options);
    // avformat_write_header leaves the options it didn't use in the dictionary, so it is freed
    // whether or not the call succeeded.
    e->av->av_dict_free(&options);
    if (r < 0)
    {
        av_failed(e, "write the header of", e->partial, r);
        film_encode_end(e);
        return false;
    }
    // From here frames are accepted and a trailer is due; film_encode_frame and film_encode_finish
    // both test this flag.
    e->header = true;
    log_message(LOG_INFO, "film: %s, %dx%d at %g frames a second, %s in %s\n", name, width,
                height, fps, film_codec_name(codec), e->format->oformat->name);
    return true;
}

// `rgb` holds 3 bytes a pixel without row padding. `comment` goes into PNG files only; the film
// codecs ignore it.
bool film_encode_frame(struct film_encode *e, const unsigned char *rgb, const char *comment)
{
    if (e->codec == film_codec_png)
    {
        char *frame_name = film_encode_png_name(e->name, e->frames);
        bool ok = frame_name && record_png_write(frame_name, e->width, e->height, rgb, comment);
        free(frame_name);
        // The number advances even when the write failed, so a later frame keeps the number of its
        // place in the sequence.
        e->frames += 1;
        return ok;
    }
    if (!e->header)
    {
        return false;
    }
    // The encoder may still hold a reference to the buffer of an earlier frame. This call gives
    // the picture a fresh buffer in that case; drawing into the shared one would alter a frame not
    // yet encoded.
    int r = e->av->av_frame_make_writable(e->picture);
    if (r < 0)
    {
        return av_failed(e, "prepare a frame of", e->name, r);
    }
    // the read-back is bottom row first: start at the top row, step backwards
    int stride = -3 * e->width;
    // For 4x3 pixels the stride is -12 and the start is rgb + 24, so rows are read at offsets 24,
    // 12 and 0. The cast to size_t comes first to keep the product from overflowing int on large
    // frames.
    const uint8_t *top = rgb + (size_t)3 * e->width * (size_t)(e->height - 1);
    const uint8_t *planes[1] = {top};
    int strides[1] = {stride};
    e->av->sws_scale(e->scale, planes, strides, 0, e->height, e->picture->data,
                     e->picture->linesize);
    // Counts in the encoder's time base of one tick a frame, so it must rise by one per frame.
    e->picture->pts = e->frames;
    e->frames += 1;
    return encode(e, e->picture);
}

// The record is released on every path, whatever the result, so the film can't be continued or
// finished again.
bool film_encode_finish(struct film_encode *e)
{
    if (e->codec == film_codec_png)
    {
        film_encode_end(e);
        return true;
    }
    if (!e->header)
    {
        film_encode_end(e);
        return false;
    }
    // The null frame flushes what the encoder held back. Those packets must be written before the
    // trailer, which completes the file's index.
    bool ok = encode(e, NULL);
    if (ok)
    {
        int r = e->av->av_write_trailer(e->format);
        ok = r >= 0 || av_failed(e, "write the end of", e->partial, r);
    }
    e->header = false;
    if (e->file_open)
    {
        // Closing flushes the last buffered bytes, so a full disk may show only here; that is why
        // the result is checked before the rename. `&& ok` comes last so that a close error is
        // logged even after an earlier failure.
        int r = e->av->avio_closep(&e->format->pb);
        e->file_open = false;
        ok = (r >= 0 || av_failed(e, "close", e->partial, r)) && ok;
    }
    // rename replaces an existing film of that name in one step, so until then an older one
    // remains intact.
    if (ok && rename(e->partial, e->name) != 0)
    {
        log_message(LOG_ERROR, "film: couldn't rename %s to %s: %s\n", e->partial, e->name,
                    strerror(errno));
        ok = false;
    }
    if (!ok)
    {
        unlink(e->partial);
    }
    else
    {
        // Has to come before film_encode_end, which frees the name.
        log_message(LOG_NOTICE, "saved: %s (%lld frames)\n", e->name, (long long)e->frames);
    }
    film_encode_end(e);
    return ok;
}

// Serves both as the last step of film_encode_finish and as the way to abandon a film midway.
// Pointers are cleared after being freed, so a second call does nothing.
void film_encode_end(struct film_encode *e)
{
    // nothing of FFmpeg's was made without its functions
    if (e->av)
    {
        e->av->sws_freeContext(e->scale);
        e->av->av_packet_free(&e->packet);
        e->av->av_frame_free(&e->picture);
        e->av->avcodec_free_context(&e->encoder);
        if (e->format)
        {
            // Still set only when film_encode_finish hasn't closed the file; a finished film is
            // therefore never deleted here.
            if (e->file_open)
            {
                // an unfinished film: nothing under either name
                e->av->avio_closep(&e->format->pb);
                unlink(e->partial);
                e->file_open = false;
            }
            // Also frees the stream and the metadata, so it comes after the encoder and the file
            // are dealt with.
            e->av->avformat_free_context(e->format);
        }
    }
    e->scale = NULL;
    e->format = NULL;
    e->stream = NULL;
    e->header = false;
    // Comes after the FFmpeg calls above, since they go through this table. Only the table is
    // freed; the libraries stay loaded.
    free(e->av);
    e->av = NULL;
    free(e->partial);
    e->partial = NULL;
    free(e->name);
    e->name = NULL;
}
