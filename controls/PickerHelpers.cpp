#include "controls/PickerHelpers.h"

#include <QFont>
#include <QFontMetrics>
#include <algorithm>

#include "platform/os/sysutils.h"
#include "platform/ui/graphics.h"

namespace {

int liveGlyphs = 0;

// Steps over one character starting at `pos`: two bytes for a lead byte that
// has a byte after it, else one.
std::size_t CharLength(std::string_view text, std::size_t pos) {
  return os::IsLeadByte(text[pos]) && pos + 1 < text.size() ? 2 : 1;
}

}  // namespace

TGlyph::TGlyph(QImage image) : image_(std::move(image)) { ++liveGlyphs; }

TGlyph::~TGlyph() { --liveGlyphs; }

int TGlyph::LiveCount() { return liveGlyphs; }

QImage PaintOnBackground(const QImage& source, const QColor& background) {
  // Compared as 32-bit colours so that two palette entries of the same
  // colour are both background, as when the picture is painted by colour.
  QImage picture = source.convertToFormat(QImage::Format_RGB32);
  if (picture.isNull()) return picture;
  const QRgb key = picture.pixel(0, picture.height() - 1);
  const QRgb fill = background.rgb();
  for (int y = 0; y < picture.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
    std::replace(line, line + picture.width(), key, fill);
  }
  return picture;
}

std::string GlyphResourceName(const char* baseName) {
  std::string name = baseName;
  if (ui::NewStyleControls) name += "95";
  return name;
}

void LoadGlyphEntries(const char* const* names, std::size_t kinds, std::unique_ptr<TGlyph>* entries,
                      const QColor& color, const QColor& highlight) {
  for (std::size_t i = 0; i < kinds * 2; ++i) entries[i].reset();
  // The source image is a value: it is released on every way out, an
  // exception from a missing bitmap included.
  QImage source;
  for (std::size_t kind = 0; kind < kinds; ++kind) {
    source = ui::LoadBitmapResource(GlyphResourceName(names[kind]).c_str());
    entries[kind * 2] = std::make_unique<TGlyph>(PaintOnBackground(source, color));
    entries[kind * 2 + 1] = std::make_unique<TGlyph>(PaintOnBackground(source, highlight));
  }
}

int FontHeight(const QFont& font) {
  // QFontMetrics without a paint device measures for the screen.
  return QFontMetrics(font).height();
}

int AdjustedItemHeight(int fontHeight, int minimum) { return std::max(fontHeight, minimum); }

std::string JoinPath(const std::string& dir, const std::string& name) {
  if (!dir.empty() && !EndsWithBackslash(dir)) return dir + '\\' + name;
  return dir + name;
}

std::size_t LastCharPos(std::string_view path) {
  std::size_t last = std::string_view::npos;
  for (std::size_t pos = 0; pos < path.size(); pos += CharLength(path, pos)) last = pos;
  return last;
}

bool EndsWithBackslash(std::string_view path) {
  const std::size_t last = LastCharPos(path);
  return last != std::string_view::npos && path[last] == '\\';
}

std::size_t NextBackslash(std::string_view path, std::size_t from) {
  for (std::size_t pos = from; pos < path.size(); pos += CharLength(path, pos)) {
    if (path[pos] == '\\') return pos;
  }
  return std::string_view::npos;
}

int CountBackslashes(std::string_view path) {
  int count = 0;
  for (std::size_t pos = NextBackslash(path); pos != std::string_view::npos;
       pos = NextBackslash(path, pos + 1)) {
    ++count;
  }
  return count;
}

std::size_t NthBackslash(std::string_view path, int n) {
  if (n < 1) return std::string_view::npos;
  std::size_t pos = NextBackslash(path);
  while (pos != std::string_view::npos && --n > 0) pos = NextBackslash(path, pos + 1);
  return pos;
}

std::string FinalName(std::string_view path) { return os::ExtractFileName(std::string(path)); }
