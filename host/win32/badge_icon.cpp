#include "host/win32/taskbar_badge.h"

#include "host/badge_label.h"

// GDI+ needs the COM property types that the lean Windows header leaves out.
#include <objidl.h>

#include <gdiplus.h>

namespace tolvane::host::win32 {
namespace {

using namespace Gdiplus;
using namespace Gdiplus::DllExports;

constexpr int kSide = 32;
constexpr ARGB kDiscColour = 0xFFD74127;
constexpr ARGB kTextColour = 0xFFFFFFFF;

// GDI+ is started on first use and stays up for the life of the process; a failed start is tried again
// with the next badge.
bool startGdiplus() {
  static ULONG_PTR token = 0;
  if (token != 0) return true;
  GdiplusStartupInput input;
  return GdiplusStartup(&token, &input, nullptr) == Ok;
}

// Segoe UI where it is installed, else Tahoma (older systems, wine), else the generic sans-serif face: the
// count is never left out for want of one font.
GpFontFamily* badgeFontFamily() {
  GpFontFamily* family = nullptr;
  for (const wchar_t* name : {L"Segoe UI", L"Tahoma"}) {
    if (GdipCreateFontFamilyFromName(name, nullptr, &family) == Ok) return family;
  }
  GpFontFamily* generic = nullptr;
  if (GdipGetGenericFontFamilySansSerif(&generic) != Ok) return nullptr;
  GdipCloneFontFamily(generic, &family);
  return family;
}

void drawText(GpGraphics* graphics, const std::wstring& text) {
  GpFontFamily* family = badgeFontFamily();
  if (family == nullptr) return;
  const REAL em = text.size() == 1 ? 17.0f : text.size() == 2 ? 14.0f : 11.0f;
  GpFont* font = nullptr;
  GpSolidFill* brush = nullptr;
  GpStringFormat* format = nullptr;
  GdipCreateFont(family, em, FontStyleBold, UnitPixel, &font);
  GdipCreateSolidFill(kTextColour, &brush);
  GdipCreateStringFormat(0, LANG_NEUTRAL, &format);
  if (font != nullptr && brush != nullptr && format != nullptr) {
    GdipSetStringFormatAlign(format, StringAlignmentCenter);
    GdipSetStringFormatLineAlign(format, StringAlignmentCenter);
    GdipSetStringFormatFlags(format, StringFormatFlagsNoWrap | StringFormatFlagsNoClip);
    const RectF layout(0.0f, 0.5f, static_cast<REAL>(kSide), static_cast<REAL>(kSide));
    GdipDrawString(graphics, text.c_str(), static_cast<INT>(text.size()), font, &layout, format, brush);
  }
  if (format != nullptr) GdipDeleteStringFormat(format);
  if (brush != nullptr) GdipDeleteBrush(brush);
  if (font != nullptr) GdipDeleteFont(font);
  GdipDeleteFontFamily(family);
}

}  // namespace

HICON renderBadgeIcon(std::int64_t count) {
  const std::string label = badgeLabel(count);
  if (label.empty() || !startGdiplus()) return nullptr;
  GpBitmap* bitmap = nullptr;
  if (GdipCreateBitmapFromScan0(kSide, kSide, 0, PixelFormat32bppPARGB, nullptr, &bitmap) != Ok) return nullptr;
  GpGraphics* graphics = nullptr;
  if (GdipGetImageGraphicsContext(bitmap, &graphics) == Ok) {
    GdipSetSmoothingMode(graphics, SmoothingModeAntiAlias);
    GdipSetPixelOffsetMode(graphics, PixelOffsetModeHighQuality);
    GdipSetCompositingQuality(graphics, CompositingQualityHighQuality);
    GdipSetTextRenderingHint(graphics, TextRenderingHintAntiAliasGridFit);
    GdipGraphicsClear(graphics, 0);
    GpSolidFill* disc = nullptr;
    if (GdipCreateSolidFill(kDiscColour, &disc) == Ok) {
      GdipFillEllipse(graphics, disc, 1.0f, 1.0f, 30.0f, 30.0f);
      GdipDeleteBrush(disc);
    }
    drawText(graphics, std::wstring(label.begin(), label.end()));
    GdipDeleteGraphics(graphics);
  }
  HICON icon = nullptr;
  if (GdipCreateHICONFromBitmap(bitmap, &icon) != Ok) icon = nullptr;
  GdipDisposeImage(bitmap);
  return icon;
}

}  // namespace tolvane::host::win32
