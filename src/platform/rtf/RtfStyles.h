#pragma once
// The stylesheet's formatting: paragraph styles (\s) and character styles (\cs), each with what
// it sets and the style it is based on (\sbasedon). The reader gives a paragraph or a run the
// formatting of the style it names, then the text's own words on top; \plain goes back to the
// paragraph style's characters. (The stylesheet group itself is kept and written back as it
// came, elsewhere.)

#include <QFont>
#include <QHash>

class QTextDocument;

#include <optional>
#include <string_view>
#include <utility>

namespace tesmo::rtf {

// What a style sets; unset properties come from the style it is based on, or the defaults.
struct StyleFormat {
  // Characters
  std::optional<int> font, halfPoints, foreground, background;
  std::optional<bool> bold, italic, strike, caps, smallCaps, hidden;
  std::optional<int> underline; // a QTextCharFormat::UnderlineStyle
  // Paragraphs
  std::optional<int> alignment; // 0 left, 1 right, 2 centre, 3 justified
  std::optional<int> leftIndent, firstIndent, rightIndent, spaceBefore, spaceAfter; // twips
  std::optional<bool> contextualSpace; // no space between paragraphs of the style

  void inherit(const StyleFormat &base); // takes what base sets and this does not
};

class StyleSheet {
public:
  // Reads a whole {\stylesheet …} group.
  void read(std::string_view group);
  bool isEmpty() const { return m_styles.isEmpty(); }

  // The formatting of a paragraph style (\sN) or a character style (\csN), its bases
  // included; nullptr for a style the sheet does not define.
  const StyleFormat *paragraphStyle(int number) const;
  const StyleFormat *characterStyle(int number) const;

private:
  struct Style {
    StyleFormat own;
    int basedOn = -1;
    bool character = false;
  };
  StyleFormat resolve(const Style &style, bool character, int depth) const;
  const StyleFormat *resolvedStyle(bool character, int number) const;

  QHash<qint64, Style> m_styles;          // by styleKey(character, number)
  mutable QHash<qint64, StyleFormat> m_resolved;  // the same, their bases merged in
};

// Takes away the space between two paragraphs one after the other, in the same frame or cell,
// of the same style and both with \contextualspace: the first's space after and the second's
// space before, as LibreOffice shows them. Each paragraph keeps its own space to be written back.
void applyContextualSpacing(QTextDocument *document);

// Gives each paragraph whose fonts Qt sets taller than LibreOffice does the line height
// LibreOffice gives it (LineMultipleRead). Needs the fonts: nothing without a GUI application.
void matchLineHeights(QTextDocument *document);

// A font's single line as LibreOffice sets it, in pixels, and whether Qt's layout sets it
// taller (adding the line gap to the Windows ascent and descent); 0 without the font's tables.
std::pair<double, bool> libreOfficeLineHeight(const QFont &font);

} // namespace tesmo::rtf
