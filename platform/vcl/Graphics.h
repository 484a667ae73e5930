// Pictures: bitmaps loaded from the program's resources and image lists of equal-sized
// images.
#pragma once
#include <windows.h>
#include <commctrl.h>

#include <string>

#include "platform/vcl/Controls.h"

namespace kc::vcl {

// A device-independent bitmap; owns its handle.
class Bitmap {
public:
    Bitmap() = default;
    ~Bitmap();
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;

    // Loads a named bitmap resource of the program; false when there is none.
    bool LoadFromResourceName(const std::wstring& name);
    HBITMAP Handle() const { return bitmap_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    // Draws the bitmap unscaled with its top-left corner at (x, y).
    void Draw(HDC dc, int x, int y) const;

private:
    HBITMAP bitmap_ = nullptr;
    int width_ = 0;
    int height_ = 0;
};

// Images of one size, drawn by index.
class ImageList : public Component {
public:
    ImageList(Component* owner, std::string name, int width, int height);
    ~ImageList() override;
    // Adds every image of a bitmap resource (a strip of images side by side); the
    // number of images added.
    int AddFromResource(const std::wstring& name);
    int Count() const;
    int ImageWidth() const { return width_; }
    int ImageHeight() const { return height_; }
    void Draw(HDC dc, int index, int x, int y) const;

    std::vector<std::string> ClassChain() const override
    {
        return {"TImageList", "TDragImageList", "TCustomImageList", "TComponent", "TPersistent"};
    }

private:
    HIMAGELIST list_;
    int width_, height_;
};

} // namespace kc::vcl
