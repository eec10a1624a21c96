#include "ui/win32/logo.h"

#include <objidl.h>
#include <gdiplus.h>

#include <array>
#include <cstring>

#include "platform/win/system_library.h"

namespace actualiza {

namespace {

struct Gdi {
  HGDIOBJ object;
  ~Gdi() { ::DeleteObject(object); }
};

void Polygon(HDC dc, std::initializer_list<POINT> points, COLORREF fill, COLORREF edge) {
  Gdi brush{::CreateSolidBrush(fill)};
  Gdi pen{::CreatePen(PS_SOLID, 1, edge)};
  HGDIOBJ old_brush = ::SelectObject(dc, brush.object);
  HGDIOBJ old_pen = ::SelectObject(dc, pen.object);
  ::Polygon(dc, points.begin(), static_cast<int>(points.size()));
  ::SelectObject(dc, old_brush);
  ::SelectObject(dc, old_pen);
}

void Ellipse(HDC dc, int cx, int cy, int radius, COLORREF fill, COLORREF edge) {
  Gdi brush{::CreateSolidBrush(fill)};
  Gdi pen{::CreatePen(PS_SOLID, 1, edge)};
  HGDIOBJ old_brush = ::SelectObject(dc, brush.object);
  HGDIOBJ old_pen = ::SelectObject(dc, pen.object);
  ::Ellipse(dc, cx - radius, cy - radius, cx + radius + 1, cy + radius + 1);
  ::SelectObject(dc, old_brush);
  ::SelectObject(dc, old_pen);
}

// Draws the logo with its top-left corner at (x, y).
void DrawLogo(HDC dc, int x, int y) {
  const COLORREF outline = RGB(20, 30, 60);
  auto at = [x, y](int px, int py) { return POINT{x + px, y + py}; };
  // The box: front, top and right side in perspective, and a band across the front.
  Polygon(dc, {at(6, 14), at(36, 14), at(36, 50), at(6, 50)}, RGB(40, 90, 170), outline);
  Polygon(dc, {at(6, 14), at(18, 4), at(48, 4), at(36, 14)}, RGB(110, 160, 225), outline);
  Polygon(dc, {at(36, 14), at(48, 4), at(48, 40), at(36, 50)}, RGB(25, 60, 120), outline);
  Polygon(dc, {at(6, 22), at(36, 22), at(36, 29), at(6, 29)}, RGB(240, 190, 40), outline);
  // The disc leaning on the box: a silver ring with a lighter shine and a hole.
  Ellipse(dc, x + 46, y + 38, 14, RGB(175, 185, 205), RGB(90, 95, 110));
  Ellipse(dc, x + 44, y + 36, 8, RGB(225, 230, 240), RGB(225, 230, 240));
  Ellipse(dc, x + 46, y + 38, 4, RGB(150, 160, 185), RGB(90, 95, 110));
  Ellipse(dc, x + 46, y + 38, 2, RGB(255, 255, 255), RGB(90, 95, 110));
}

// A top-down 32-bit DIB section of the given size filled with `background`, selected into a new
// memory DC.
struct Canvas {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ old = nullptr;
  UINT32* pixels = nullptr;

  Canvas(int width, int height, COLORREF background) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    dc = ::CreateCompatibleDC(nullptr);
    bitmap = ::CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    pixels = static_cast<UINT32*>(bits);
    old = ::SelectObject(dc, bitmap);
    RECT all{0, 0, width, height};
    Gdi brush{::CreateSolidBrush(background)};
    ::FillRect(dc, &all, static_cast<HBRUSH>(brush.object));
  }
  // Releases the DC and hands over the bitmap.
  HBITMAP Take() {
    ::GdiFlush();
    ::SelectObject(dc, old);
    ::DeleteDC(dc);
    dc = nullptr;
    HBITMAP taken = bitmap;
    bitmap = nullptr;
    return taken;
  }
  ~Canvas() {
    if (dc != nullptr) {
      ::SelectObject(dc, old);
      ::DeleteDC(dc);
    }
    if (bitmap != nullptr) ::DeleteObject(bitmap);
  }
};

}  // namespace

HBITMAP MakeLogoBitmap(COLORREF background) {
  Canvas canvas(kLogoWidth, kLogoHeight, background);
  DrawLogo(canvas.dc, 0, 0);
  return canvas.Take();
}

namespace {

// The flat calls of the system's picture library, loaded from the system folder once (the
// program does not import it: it is not among the libraries the system always takes from there).
struct PictureCalls {
  using Startup = int(WINAPI*)(ULONG_PTR*, const Gdiplus::GdiplusStartupInput*, void*);
  using Shutdown = void(WINAPI*)(ULONG_PTR);
  using CreateBitmapFromStream = int(WINAPI*)(IStream*, void**);
  using GetImageSize = int(WINAPI*)(void*, UINT*);
  using CreateHbitmapFromBitmap = int(WINAPI*)(void*, HBITMAP*, DWORD);
  using DisposeImage = int(WINAPI*)(void*);

  Startup startup = SystemCall<Startup>(L"gdiplus.dll", "GdiplusStartup");
  Shutdown shutdown = SystemCall<Shutdown>(L"gdiplus.dll", "GdiplusShutdown");
  CreateBitmapFromStream create_bitmap =
      SystemCall<CreateBitmapFromStream>(L"gdiplus.dll", "GdipCreateBitmapFromStream");
  GetImageSize get_width = SystemCall<GetImageSize>(L"gdiplus.dll", "GdipGetImageWidth");
  GetImageSize get_height = SystemCall<GetImageSize>(L"gdiplus.dll", "GdipGetImageHeight");
  CreateHbitmapFromBitmap create_hbitmap =
      SystemCall<CreateHbitmapFromBitmap>(L"gdiplus.dll", "GdipCreateHBITMAPFromBitmap");
  DisposeImage dispose = SystemCall<DisposeImage>(L"gdiplus.dll", "GdipDisposeImage");

  bool complete() const {
    return startup != nullptr && shutdown != nullptr && create_bitmap != nullptr &&
           get_width != nullptr && get_height != nullptr && create_hbitmap != nullptr &&
           dispose != nullptr;
  }
};

}  // namespace

DecodedPicture DecodePicture(const std::string& encoded, COLORREF background) {
  DecodedPicture decoded;
  if (encoded.empty()) return decoded;
  static const PictureCalls calls;
  if (!calls.complete()) return decoded;
  ULONG_PTR token = 0;
  Gdiplus::GdiplusStartupInput input;
  if (calls.startup(&token, &input, nullptr) != Gdiplus::Ok) return decoded;
  // The stream owns a copy of the bytes and frees it when released.
  HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, encoded.size());
  IStream* stream = nullptr;
  if (memory != nullptr) {
    void* bytes = ::GlobalLock(memory);
    if (bytes != nullptr) std::memcpy(bytes, encoded.data(), encoded.size());
    ::GlobalUnlock(memory);
    if (bytes == nullptr || ::CreateStreamOnHGlobal(memory, TRUE, &stream) != S_OK) {
      ::GlobalFree(memory);
      stream = nullptr;
    }
  }
  if (stream != nullptr) {
    void* picture = nullptr;
    if (calls.create_bitmap(stream, &picture) == Gdiplus::Ok && picture != nullptr) {
      UINT width = 0;
      UINT height = 0;
      HBITMAP bitmap = nullptr;
      // Opaque, in the colour of the background the picture is drawn on.
      const DWORD back = 0xFF000000u | (DWORD{GetRValue(background)} << 16) |
                         (DWORD{GetGValue(background)} << 8) | GetBValue(background);
      if (calls.get_width(picture, &width) == Gdiplus::Ok &&
          calls.get_height(picture, &height) == Gdiplus::Ok && width > 0 && height > 0 &&
          calls.create_hbitmap(picture, &bitmap, back) == Gdiplus::Ok) {
        decoded = {bitmap, static_cast<int>(width), static_cast<int>(height)};
      }
      calls.dispose(picture);
    }
    stream->Release();
  }
  calls.shutdown(token);
  return decoded;
}

HICON LogoIcon() {
  static HICON icon = [] {
    // The publisher's icon, when the packer wrote one into the program (icon group 1), so that
    // the windows and the taskbar show what Explorer shows for the file.
    if (HANDLE own = ::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1), IMAGE_ICON, 0,
                                  0, LR_DEFAULTSIZE | LR_SHARED)) {
      return static_cast<HICON>(own);
    }
    // Drawn over a key colour that the picture never uses; the key's pixels become the mask.
    const COLORREF key = RGB(255, 0, 255);
    const UINT32 key_pixel = 0x00FF00FF;
    constexpr int kSide = kLogoWidth;
    Canvas color(kSide, kSide, key);
    DrawLogo(color.dc, 0, (kSide - kLogoHeight) / 2);
    ::GdiFlush();
    // The mask is monochrome, one bit per pixel, rows of whole 16-bit words; 1 is transparent.
    constexpr int kRowBytes = (kSide + 15) / 16 * 2;
    std::array<BYTE, kRowBytes * kSide> mask_bits{};
    for (int y = 0; y < kSide; ++y) {
      for (int x = 0; x < kSide; ++x) {
        UINT32& pixel = color.pixels[y * kSide + x];
        if ((pixel & 0x00FFFFFF) == key_pixel) {
          pixel = 0;
          mask_bits[y * kRowBytes + x / 8] |= static_cast<BYTE>(0x80 >> (x % 8));
        }
      }
    }
    HBITMAP color_bitmap = color.Take();
    HBITMAP mask_bitmap = ::CreateBitmap(kSide, kSide, 1, 1, mask_bits.data());
    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmColor = color_bitmap;
    info.hbmMask = mask_bitmap;
    HICON made = ::CreateIconIndirect(&info);
    ::DeleteObject(color_bitmap);
    ::DeleteObject(mask_bitmap);
    return made;
  }();
  return icon;
}

}  // namespace actualiza
