#pragma once
#include <memory>
#include <string>

#include "platform/render/Image.h"

namespace plat {

// A texture: an image loaded from the built-in resources by path ("UI/Start_logo_en").
class Texture {
public:
    explicit Texture(Image image, std::string name = {}) : _image(std::move(image)), _name(std::move(name)) {}
    // Nothing, with one error line naming the path and the problem, on a missing or bad file.
    static std::shared_ptr<Texture> Load(const std::string& resourcePath);
    static Result<std::shared_ptr<Texture>> FromPngBytes(const std::string& bytes, std::string name);

    const Image& GetImage() const { return _image; }
    Image& GetImage() { return _image; }
    int Width() const { return _image.Width(); }
    int Height() const { return _image.Height(); }
    const std::string& Name() const { return _name; }

private:
    Image _image;
    std::string _name;
};

}  // namespace plat
