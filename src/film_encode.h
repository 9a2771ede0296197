// Encoding of a film's frames: through FFmpeg's libraries into a video file
// (H.264 in MP4 by default, or the lossless FFV1), or as PNG frames written by
// the program's own PNG writer. A video is written under a temporary name and
// takes its own name only when its last frame and trailer are written, so a
// film that failed or was cut short is never found under the name asked for.
#pragma once

#include <stdint.h>

// How the frames of a film are stored.
enum film_codec
{
    film_codec_h264 = 0, // H.264, 4:2:0, in the container the file name says (MP4)
    film_codec_ffv1 = 1, // FFV1, lossless RGB (Matroska, AVI, NUT)
    film_codec_png = 2   // one PNG file a frame: NAME_NNNNNN.png
};

// Reads a codec name ("h264", "ffv1", "png"); false (and *codec untouched)
// for any other text.
bool film_codec_parse(const char *name, enum film_codec *codec);
// The codec's name, as film_codec_parse reads it.
const char *film_codec_name(enum film_codec codec);

struct AVFormatContext;
struct AVCodecContext;
struct AVStream;
struct AVFrame;
struct AVPacket;
struct SwsContext;
struct film_av;

struct film_encode
{
    enum film_codec codec;
    struct film_av *av;             // FFmpeg's functions, loaded by begin (owned)
    int width, height;              // frame size
    char *name;                     // the film (a prefix for PNG frames), owned
    char *partial;                  // the name a video is written under until it is whole, owned
    struct AVFormatContext *format; // the container
    struct AVCodecContext *encoder;
    struct AVStream *stream;
    struct AVFrame *picture;        // one frame in the encoder's pixel format
    struct AVPacket *packet;
    struct SwsContext *scale;       // RGB to the encoder's pixel format
    bool file_open;                 // the partial file exists and is open
    bool header;                    // the container's header is written
    int64_t frames;                 // frames handed over so far
};

// Names of the PNG frames: NAME_NNNNNN.png for frame `frame` (from 0). The
// caller frees the text.
char *film_encode_png_name(const char *name, int64_t frame);

// Opens the film `name` for width x height frames at `fps` frames a second,
// with `title` (may be null) as the video's title: the container follows the
// name's extension, the encoder is opened and the header written to the
// temporary name NAME.partial. For PNG frames only the size is checked.
// False after an ERROR line naming what failed (no encoder, a container that
// cannot hold the codec, odd sizes for H.264, a file that cannot be created);
// the record is then ended.
bool film_encode_begin(struct film_encode *e, const char *name, enum film_codec codec, int width,
                       int height, double fps, const char *title);
// Encodes one frame: `rgb` is width x height pixels of 3 bytes, bottom row
// first as read back from the GPU. `comment` is the frame's metadata block,
// written into PNG frames (ignored for videos). False after an ERROR line.
bool film_encode_frame(struct film_encode *e, const unsigned char *rgb, const char *comment);
// Drains the encoder, writes the trailer, closes the file and gives it its
// name. False after an ERROR line; the temporary file is then removed.
bool film_encode_finish(struct film_encode *e);
// Releases everything in reverse order and removes a video that was not
// finished; safe on a zeroed record, on a half-built one and when called twice.
void film_encode_end(struct film_encode *e);
