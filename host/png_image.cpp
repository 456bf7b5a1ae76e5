// The PNG writer of render.h, on stb_image_write.
#include "host/render.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace talvenor {

bool writePng(const std::string& path, const Image& image, std::string& error)
{
    if (image.width <= 0 || image.height <= 0) {
        error = "the image is empty";
        return false;
    }
    if (stbi_write_png(path.c_str(), image.width, image.height, 3, image.rgb.data(), image.width * 3) == 0) {
        error = "cannot write the PNG file";
        return false;
    }
    return true;
}

} // namespace talvenor
