// Independent readers of the PNG and EXR files the program writes: libpng and
// OpenEXR's C++ library, used directly.
#include "image_readers.h"

#include <math.h>
#include <png.h>
#include <stdio.h>

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfStringAttribute.h>
#include <exception>
#include <openexr.h>

// Decodes PNG and EXR files into plain structs whose pixels and metadata the tests compare with a
// PPM. Both readers report failure through ok in the returned struct. png_chunk_text searches the
// texts that read_png collected, and linear_to_srgb_byte turns read_exr's linear samples into
// comparable bytes.
png_image_file read_png(const std::string &path)
{
    png_image_file image;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
    {
        return image;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, NULL, NULL, NULL);
    png_infop info = png_create_info_struct(png);
    png_infop end = png_create_info_struct(png);
    std::vector<png_bytep> rows;
    // With no error callback given, libpng reports a fatal error by jumping back here, so this
    // must be set before the first read call.
    if (setjmp(png_jmpbuf(png)))
    {
        png_destroy_read_struct(&png, &info, &end);
        fclose(f);
        image.ok = false;
        return image;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    image.width = (int)png_get_image_width(png, info);
    image.height = (int)png_get_image_height(png, info);
    image.bit_depth = png_get_bit_depth(png, info);
    image.colour_type = png_get_color_type(png, info);
    image.pixels.resize((size_t)image.width * image.height * 3);
    rows.resize(image.height);
    for (int y = 0; y < image.height; ++y)
    {
        // Each row pointer aims into the one pixel buffer, so rows land tightly packed: at width
        // 32, row 2 starts at byte 192.
        rows[y] = &image.pixels[(size_t)y * image.width * 3];
    }
    // The buffer holds three bytes per pixel, so other layouts are not decoded. Their text is
    // still read, and ok ends up false.
    bool rgb8 = image.bit_depth == 8 && image.colour_type == PNG_COLOR_TYPE_RGB;
    if (rgb8)
    {
        png_read_image(png, rows.data());
    }
    // Text chunks stored after the image data go into end, so visiting info and then end keeps
    // file order.
    png_read_end(png, end);
    for (png_infop i : {info, end})
    {
        png_textp text = NULL;
        int n = png_get_text(png, i, &text, NULL);
        for (int k = 0; k < n; ++k)
        {
            image.texts.emplace_back(
                text[k].key,
                std::string(text[k].text, text[k].compression == PNG_TEXT_COMPRESSION_NONE
                                              ? text[k].text_length
                                              : text[k].itxt_length));
        }
    }
    png_destroy_read_struct(&png, &info, &end);
    fclose(f);
    image.ok = rgb8;
    return image;
}

std::string png_chunk_text(const png_image_file &image, const std::string &key)
{
    for (const auto &t : image.texts)
    {
        if (t.first == key)
        {
            return t.second;
        }
    }
    return "";
}

exr_image_file read_exr(const std::string &path)
{
    exr_image_file image;
    try
    {
        Imf::InputFile file(path.c_str());
        const Imf::Header &header = file.header();
        Imath::Box2i dw = header.dataWindow();
        // Data window bounds are inclusive: 0 to 127 is 128 pixels.
        image.width = dw.max.x - dw.min.x + 1;
        image.height = dw.max.y - dw.min.y + 1;
        Imf::FrameBuffer fb;
        size_t pixels = (size_t)image.width * image.height;
        for (Imf::ChannelList::ConstIterator c = header.channels().begin();
             c != header.channels().end(); ++c)
        {
            image.channel_types[c.name()] = c.channel().type == Imf::HALF    ? 1
                                            : c.channel().type == Imf::FLOAT ? 2
                                                                             : 0;
            // NaN keeps a sample that was never filled from passing as a real zero.
            image.channels[c.name()].assign(pixels, NAN);
        }
        for (auto &c : image.channels)
        {
            // OpenEXR addresses samples by absolute window coordinates, so the base is moved back
            // by the window's origin. With width 10 and origin (2, 3) it moves 32 floats, and
            // pixel (2, 3) lands at index 0.
            char *base = (char *)c.second.data() -
                         ((size_t)dw.min.y * image.width + dw.min.x) * sizeof(float);
            // Asking for FLOAT makes the library convert half channels while reading.
            fb.insert(c.first.c_str(),
                      Imf::Slice(Imf::FLOAT, base, sizeof(float), sizeof(float) * image.width));
        }
        file.setFrameBuffer(fb);
        file.readPixels(dw.min.y, dw.max.y);
        for (Imf::Header::ConstIterator a = header.begin(); a != header.end(); ++a)
        {
            const Imf::StringAttribute *s =
                dynamic_cast<const Imf::StringAttribute *>(&a.attribute());
            // The cast gives null for attributes of other types, which are skipped.
            if (s)
            {
                image.strings[a.name()] = s->value();
            }
        }
        image.ok = true;
    } catch (const std::exception &e)
    {
        image.error = e.what();
        image.ok = false;
    }
    // This second pass also runs after a failed read, and its messages leave ok unchanged.
    exr_context_initializer_t init = EXR_DEFAULT_CONTEXT_INITIALIZER;
    init.user_data = &image.core_errors;
    // A C callback cannot capture, so the list is reached through user_data.
    init.error_handler_fn = [](exr_const_context_t ctxt, exr_result_t code, const char *message) {
        void *errors = NULL;
        exr_get_user_data(ctxt, &errors);
        ((std::vector<std::string> *)errors)->push_back(std::to_string((int)code) + ": " + message);
    };
    exr_context_t ctxt = NULL;
    if (exr_start_read(&ctxt, path.c_str(), &init) == EXR_ERR_SUCCESS)
    {
        exr_finish(&ctxt);
    }
    return image;
}

int linear_to_srgb_byte(float linear)
{
    double c = linear;
    // Linear 0.5 gives about 0.7354, hence byte 188. Nothing is clamped, so inputs above 1 give
    // results over 255.
    double s = c <= 0.0031308 ? 12.92 * c : 1.055 * pow(c, 1 / 2.4) - 0.055;
    return (int)lround(s * 255);
}
