/*
 * Wraps GDI bitmaps and common-control image lists. Bitmap owns one handle loaded from a resource
 * and releases it on reload and on destruction. ImageList loads a resource strip through a
 * temporary Bitmap and lets the image list cut it into images of the list's width.
 */
#include "platform/vcl/Graphics.h"

namespace kc::vcl {

Bitmap::~Bitmap()
{
    if (bitmap_)
        DeleteObject(bitmap_);
}

bool Bitmap::LoadFromResourceName(const std::wstring& name)
{
    HANDLE h = LoadImageW(ModuleInstance(), name.c_str(), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION);
    if (!h)
        return false;
    // The old bitmap is released only after the new one has loaded, so a failed load keeps the
    // previous picture.
    if (bitmap_)
        DeleteObject(bitmap_);
    bitmap_ = static_cast<HBITMAP>(h);
    BITMAP info{};
    GetObjectW(bitmap_, sizeof(info), &info);
    width_ = info.bmWidth;
    height_ = info.bmHeight;
    return true;
}

void Bitmap::Draw(HDC dc, int x, int y) const
{
    if (!bitmap_)
        return;
    // The bitmap is selected into a memory DC for the copy, then deselected before the DC is
    // deleted.
    HDC mem = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(mem, bitmap_);
    BitBlt(dc, x, y, width_, height_, mem, 0, 0, SRCCOPY);
    SelectObject(mem, old);
    DeleteDC(mem);
}

ImageList::ImageList(Component* owner, std::string name, int width, int height)
    : Component(owner, std::move(name))
    , list_(ImageList_Create(width, height, ILC_COLOR32, 1, 1))
    , width_(width)
    , height_(height)
{
}

ImageList::~ImageList()
{
    if (list_)
        ImageList_Destroy(list_);
}

int ImageList::AddFromResource(const std::wstring& name)
{
    Bitmap strip;
    if (!strip.LoadFromResourceName(name))
        return 0;
    const int before = Count();
    ImageList_Add(list_, strip.Handle(), nullptr);
    // Counts the difference, so a 64-wide strip in a 16-wide list adds 4 images and a failed add
    // gives 0.
    return Count() - before;
}

int ImageList::Count() const
{
    return list_ ? ImageList_GetImageCount(list_) : 0;
}

void ImageList::Draw(HDC dc, int index, int x, int y) const
{
    if (index >= 0 && index < Count())
        ImageList_Draw(list_, index, dc, x, y, ILD_NORMAL);
}

} // namespace kc::vcl
