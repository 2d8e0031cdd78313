// What the drive combo box and the directory list box share: their glyph
// sets (each picture pre-painted on the control's background and on the
// selection background), the text-height and item-height rule, and path
// helpers that never take the trail byte of a double-byte character for a
// backslash.
//
// Building (controls/CMakeLists.txt):
//   include(${CMAKE_CURRENT_SOURCE_DIR}/bitmaps/bitmaps.cmake)   # target nfc_bitmaps
//   add PickerHelpers.cpp to the `controls` library and link it
//     PUBLIC platform_ui platform_os nfc_bitmaps Qt6::Widgets
//   qb_add_gtest(picker_helpers_test SOURCES tests/picker_helpers_test.cpp
//                LIBS controls QT)
// nfc_bitmaps puts the sixteen NFC_ bitmaps into the Qt resource system under
// ":/bitmaps/NAME.bmp"; its resource object is linked straight into every
// executable that links it, so nothing has to be initialised by hand.
#pragma once

#include <QColor>
#include <QImage>
#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

class QFont;

// One picture of a glyph set. Only a glyph set creates and frees them; the
// count of live ones lets tests tell a rebuild that frees from one that leaks.
class TGlyph {
 public:
  explicit TGlyph(QImage image);
  ~TGlyph();
  TGlyph(const TGlyph&) = delete;
  TGlyph& operator=(const TGlyph&) = delete;

  const QImage& Image() const { return image_; }
  int Width() const { return image_.width(); }
  int Height() const { return image_.height(); }

  static int LiveCount();

 private:
  QImage image_;
};

// The picture of `source` with every pixel of exactly the key colour (the
// bottom-left pixel's) replaced by `background`; all other pixels unchanged.
QImage PaintOnBackground(const QImage& source, const QColor& background);

// The resource name of a kind's picture: the base name, with "95" appended
// when ui::NewStyleControls is set.
std::string GlyphResourceName(const char* baseName);

// Builds the entries of a glyph set from a control's name table; `entries`
// holds 2 * kinds slots, entry (k, selected) at k * 2 + selected. Frees the
// old entries first. When a bitmap cannot be loaded the exception propagates
// and the entries built so far stay.
void LoadGlyphEntries(const char* const* names, std::size_t kinds, std::unique_ptr<TGlyph>* entries,
                      const QColor& color, const QColor& highlight);

// A control's glyph set: one row per item kind, one column each for the
// unselected and the selected state. The control owns it and is its only user.
template <std::size_t Kinds>
class TGlyphSet {
 public:
  using NameTable = std::array<const char*, Kinds>;

  TGlyphSet() = default;
  TGlyphSet(const TGlyphSet&) = delete;
  TGlyphSet& operator=(const TGlyphSet&) = delete;

  // Discards the set and builds it anew: column false painted on `color`
  // (the control's Color), column true on `highlight` (clHighlight).
  void LoadGlyphs(const NameTable& names, const QColor& color, const QColor& highlight) {
    LoadGlyphEntries(names.data(), Kinds, entries_.data(), color, highlight);
  }
  void FreeGlyphs() {
    for (auto& entry : entries_) entry.reset();
  }

  // The entry of `kind` and state; null when empty or out of range.
  const TGlyph* Entry(std::size_t kind, bool selected) const {
    return kind < Kinds ? entries_[kind * 2 + (selected ? 1 : 0)].get() : nullptr;
  }

 private:
  std::array<std::unique_ptr<TGlyph>, Kinds * 2> entries_;
};

// Height in pixels of a character cell of `font` on the screen (ascent plus
// descent, internal leading included).
int FontHeight(const QFont& font);
// The item height a control with `minimum` takes for a font of `fontHeight`.
int AdjustedItemHeight(int fontHeight, int minimum);

// `dir` and `name` joined with one backslash; none is added when `dir` is
// empty or already ends with a backslash. `name` is used unchanged.
std::string JoinPath(const std::string& dir, const std::string& name);

// Path searches under the double-byte rule: a lead byte and the byte after it
// are one character, never a separator. Positions are byte offsets;
// std::string::npos means none.
//
// Offset of the last character (of its lead byte for a pair).
std::size_t LastCharPos(std::string_view path);
// True when the last character is a backslash of its own.
bool EndsWithBackslash(std::string_view path);
// The first backslash at or after `from`, which must start a character.
std::size_t NextBackslash(std::string_view path, std::size_t from = 0);
int CountBackslashes(std::string_view path);
// Backslash number `n`, counting from 1.
std::size_t NthBackslash(std::string_view path, int n);
// The text after the last backslash or colon; the whole path when it has
// neither.
std::string FinalName(std::string_view path);
