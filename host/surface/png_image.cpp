// The PNG writer of render.h, on stb_image_write, through a safely written
// file.
#include "host/surface/render.h"

#include "host/files/file_system.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace talvenor {

namespace {

// The callback returns nothing, so a failed write cannot stop the encoder; writePng asks the file
// about it afterwards.
void writePiece(void* context, void* data, int size)
{
    static_cast<OutputFile*>(context)->write(data, static_cast<size_t>(size));
}

} // namespace

bool writePng(const std::string& path, const Image& image, std::string& error)
{
    if (image.width <= 0 || image.height <= 0) {
        error = "the image is empty";
        return false;
    }
    return writeFileSafely(
        path,
        [&](OutputFile& file) {
            // Rows are width * 3 bytes without padding, 2400 for 800 pixels. Success needs both
            // the encoder's result and a file with no failed write.
            return stbi_write_png_to_func(
                       writePiece, &file, image.width, image.height, 3, image.rgb.data(), image.width * 3) != 0 &&
                   !file.failed();
        },
        error);
}

} // namespace talvenor
