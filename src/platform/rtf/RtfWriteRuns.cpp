// The writer's character runs: their words, text, hidden text, fields and kept pieces, and the
// runs of one paragraph in order (RtfWriterImpl.h).

#include "RtfWriterImpl.h"

#include "RtfWriter.h"

#include "DocumentModel.h"
#include "RtfCellPadding.h"
#include "RtfKeptGroups.h"
#include "RtfLists.h"
#include "RtfShading.h"
#include "RtfStyles.h"
#include "RtfCodepage.h"
#include "RtfObjects.h"
#include "RtfPicture.h"
#include "Units.h"

#include <QBuffer>
#include <QColor>
#include <QFile>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QPixmap>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>
#include <QUrl>

#include <iconv.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace tesmo::rtf::writer {

namespace {

// Whether two runs are written with the same words (writeRunKeywords), in the same field.
bool keywordsAlike(const RunProperties &a, const RunProperties &b)
{
  return a.instruction == b.instruction && a.bold == b.bold && a.italic == b.italic && a.strike == b.strike &&
         a.doubleStrike == b.doubleStrike && a.caps == b.caps && a.expand == b.expand && a.offset == b.offset &&
         a.underline == b.underline && a.valign == b.valign && a.font == b.font && a.halfPoints == b.halfPoints &&
         a.color == b.color && a.background == b.background && a.highlight == b.highlight;
}

} // namespace


bool Writer::isDefault(const RunProperties &p) const
{
  return p.font == 0 && p.halfPoints == m_defaultHalfPoints && p.bold == m_defaultBold
      && p.italic == m_defaultItalic && !p.strike && !p.caps && !p.expand && !p.offset
      && p.underline == QTextCharFormat::NoUnderline
      && p.valign == QTextCharFormat::AlignNormal && p.color == 0 && p.background == 0 && !p.language
      && !p.noProof;
}

void Writer::writeRunKeywords(const RunProperties &p)
{
  if (p.font != 0)
    keyword("f", p.font);
  if (p.halfPoints != m_defaultHalfPoints)
    keyword("fs", p.halfPoints);
  if (p.bold != m_defaultBold)
    p.bold ? keyword("b") : keyword("b", 0);
  if (p.italic != m_defaultItalic)
    p.italic ? keyword("i") : keyword("i", 0);
  switch (p.underline) {
  case QTextCharFormat::NoUnderline:
  case QTextCharFormat::SpellCheckUnderline: break;
  case QTextCharFormat::SingleUnderline: keyword("ul"); break;
  case QTextCharFormat::DashUnderline: keyword("uldash"); break;
  case QTextCharFormat::DotLine: keyword("uld"); break;
  case QTextCharFormat::DashDotLine: keyword("uldashd"); break;
  case QTextCharFormat::DashDotDotLine: keyword("uldashdd"); break;
  case QTextCharFormat::WaveUnderline: keyword("ulwave"); break;
  }
  if (p.doubleStrike)
    keyword("striked", 1);
  else if (p.strike)
    keyword("strike");
  if (p.caps == 1)
    keyword("caps");
  else if (p.caps == 2)
    keyword("scaps");
  if (p.expand) {
    keyword("expnd", p.expand / 5);
    keyword("expndtw", p.expand);
  }
  if (p.offset > 0)
    keyword("up", p.offset);
  else if (p.offset < 0)
    keyword("dn", -p.offset);
  if (p.valign == QTextCharFormat::AlignSuperScript)
    keyword("super");
  else if (p.valign == QTextCharFormat::AlignSubScript)
    keyword("sub");
  if (p.color != 0)
    keyword("cf", p.color);
  if (p.language > 0)
    keyword("lang", p.language);
  if (p.noProof)
    keyword("noproof");
  if (p.background != 0) {
    keyword("chcbpat", p.background);
    keyword("cb", p.background);
    if (p.highlight)
      keyword("highlight", p.background);
  }
}

void Writer::writeRun(const QTextFragment &fragment, const RunProperties &p)
{
  if (p.kind == RunProperties::Picture) {
    // Adjacent identical pictures share one fragment: one picture per character.
    const QTextImageFormat image = fragment.charFormat().toImageFormat();
    for (int i = 0; i < fragment.length(); ++i)
      writeImage(image);
    return;
  }
  if (p.kind == RunProperties::Kept) {
    writeKeptRun({fragment});
    return;
  }
  if (p.footnoteMark) {
    openGroup();
    writeRunKeywords(p);
    keyword("chftn");
    closeGroup();
    return;
  }
  if (p.kind == RunProperties::Hidden) {
    writeHidden({fragment}, p);
    return;
  }
  writeText(fragment.text(), p);
}

// Hidden text side by side, written alike, is read back as one: one group.
void Writer::writeHidden(const std::vector<QTextFragment> &fragments, const RunProperties &p)
{
  QString hidden;
  for (const QTextFragment &fragment : fragments) {
    const QString own = fragment.charFormat().property(model::HiddenText).toString();
    for (int i = 0; i < fragment.length(); ++i)
      hidden += own;
  }
  if (writesNothing(hidden))
    return; // nor would anything be read back
  openGroup();
  keyword("v");
  writeRunKeywords(p);
  text(hidden);
  closeGroup();
}

// Kept pieces side by side are read back as one piece, in the format of the first, or, when one
// of them stands only directly in the document, outside any run's group: they are written so,
// in one group. Text typed with a piece's format is text, and ends the pieces before it.
void Writer::writeKeptRun(const std::vector<QTextFragment> &fragments)
{
  struct Piece {
    const QTextFragment *fragment;
    qsizetype at; // in the fragment's text
  };
  std::vector<Piece> pieces;
  const auto writePieces = [&] {
    if (pieces.empty())
      return;
    bool plain = false;
    for (const Piece &piece : pieces)
      plain = plain || runProperties(*piece.fragment).plain;
    if (!plain) {
      openGroup();
      writeRunKeywords(runProperties(*pieces.front().fragment));
    }
    for (const Piece &piece : pieces)
      writeKept(piece.fragment->charFormat(), model::KeptRtf, /*inParagraph=*/true);
    if (!plain)
      closeGroup();
    pieces.clear();
  };
  for (const QTextFragment &fragment : fragments) {
    const QString s = fragment.text();
    const RunProperties &p = runProperties(fragment);
    qsizetype textStart = -1;
    for (qsizetype i = 0; i <= s.size(); ++i) {
      const bool object = i < s.size() && s.at(i) == QChar::ObjectReplacementCharacter;
      if ((object || i == s.size()) && textStart >= 0) {
        writePieces();
        openGroup();
        writeRunKeywords(p);
        text(QStringView(s).sliced(textStart, i - textStart));
        closeGroup();
        textStart = -1;
      }
      if (object && !m_skipSection)
        pieces.push_back(Piece{&fragment, i});
      else if (!object && i < s.size() && textStart < 0)
        textStart = i;
      m_skipSection = false; // only the block's first character is the break
    }
  }
  writePieces();
  m_skipSection = false;
}

void Writer::writeText(const QString &s, const RunProperties &p)
{
  if (writesNothing(s))
    return; // not even the group it would stand in
  if (const SymbolFont symbol = symbolFontOf(m_fonts.value(p.font)); symbol != SymbolFont::None) {
    // In a symbol font the characters go back as the font's own bytes.
    openGroup();
    writeRunKeywords(p);
    for (QChar c : s) {
      const char16_t u = c.unicode();
      const unsigned char byte = symbolFontByte(symbol, u);
      if (byte >= 0x80) {
        hexChar(byte);
      } else if (byte) {
        text(QString(QChar(byte)));
      } else if ((u >= 0x20 && u < 0x100 && u != 0xA0 && u != 0xAD) || cp1252Byte(u)) {
        // Not in the font: as \uN, which readers take for the character, where a byte would be
        // read as one of the font's.
        breakLongLine();
        appendUnicode(m_out, u, '?');
        m_needDelimiter = false;
      } else {
        text(QString(c));
      }
    }
    closeGroup();
    return;
  }
  const bool rightToLeft = p.direction == 2 || (p.direction == 0 && hasRightToLeftText(s));
  if (p.plain && !rightToLeft) {
    text(s);
    return;
  }
  openGroup();
  writeTextWords(p, rightToLeft);
  text(s);
  closeGroup();
}

// The words a run of text is written with, in the group writeText opens.
void Writer::writeTextWords(const RunProperties &p, bool rightToLeft)
{
  writeRunKeywords(p);
  // Readers take right-to-left text's font, size and style from the associated words after
  // \rtlch (LibreOffice reads them before it as the regular ones); \ltrch then marks a
  // left-to-right run, as Word writes it.
  if (p.associated() || rightToLeft) {
    keyword("rtlch");
    if (p.associated()) {
      if (p.assocFont >= 0)
        keyword("af", p.assocFont);
      if (p.assocHalfPoints > 0)
        keyword("afs", p.assocHalfPoints);
      if (p.assocBold >= 0)
        p.assocBold ? keyword("ab") : keyword("ab", 0);
      if (p.assocItalic >= 0)
        p.assocItalic ? keyword("ai") : keyword("ai", 0);
    } else {
      keyword("af", p.font);
      keyword("afs", p.halfPoints);
      if (p.bold)
        keyword("ab");
      if (p.italic)
        keyword("ai");
    }
    if (!rightToLeft)
      keyword("ltrch");
  } else if (p.direction == 1) {
    keyword("ltrch");
  }
  static constexpr const char *kKinds[] = {nullptr, "loch", "hich", "dbch"};
  if (p.charKind >= 1 && p.charKind <= 3)
    keyword(kKinds[p.charKind]);
}

// What a run of text is written as before its characters (writeText), for telling runs that
// read back as one: nothing for a plain run, the words of its group else.
const QByteArray &Writer::textSignature(const RunProperties &p, bool rightToLeft)
{
  QByteArray &signature = p.signature[rightToLeft];
  if (!signature.isNull())
    return signature;
  Writer scratch(m_doc, /*scratch=*/true);
  scratch.m_defaultHalfPoints = m_defaultHalfPoints;
  scratch.m_defaultBold = m_defaultBold;
  scratch.m_defaultItalic = m_defaultItalic;
  if (symbolFontOf(m_fonts.value(p.font)) != SymbolFont::None) {
    scratch.m_out += "symbol";
    scratch.writeRunKeywords(p);
  } else if (!p.plain || rightToLeft) {
    scratch.m_out += "group";
    scratch.writeTextWords(p, rightToLeft);
  }
  signature = scratch.m_out.take();
  if (signature.isNull())
    signature = QByteArray("", 0);
  return signature;
}

void Writer::openField(const QByteArray &instruction)
{
  openGroup();
  keyword("field");
  destination("fldinst");
  text(QString::fromUtf8(instruction));
  closeGroup();
  openGroup();
  keyword("fldrslt");
}

void Writer::closeField()
{
  closeGroup(); // fldrslt
  closeGroup(); // field
}

// True when the block holds a kept object or group: text and pictures shown from an object's
// or a shape's result are inside its own group and are not written again.
static bool holdsKeptObject(const QTextBlock &block)
{
  for (auto it = block.begin(); !it.atEnd(); ++it)
    if (it.fragment().charFormat().hasProperty(model::ObjectRtf) || it.fragment().charFormat().hasProperty(model::KeptRtf))
      return true;
  return false;
}

void Writer::writeFragments(const QTextBlock &block)
{
  QByteArray openInstruction;
  const bool keptObject = holdsKeptObject(block);
  // Runs of formats that are written alike are one run of the file, as they will be once read.
  QString text;
  RunProperties textProperties;
  bool textRightToLeft = false;
  const auto writePendingText = [&] {
    if (!text.isEmpty())
      writeText(text, textProperties);
    text.clear();
  };
  for (auto it = block.begin(); !it.atEnd(); ++it) {
    const QTextFragment fragment = it.fragment();
    if (keptObject && fragment.charFormat().boolProperty(model::ObjectResultText))
      continue;
    const RunProperties &p = runProperties(fragment);
    const bool plainText = p.kind == RunProperties::Text && !p.footnoteMark;
    // Runs of text that are written alike, their direction's words too (writeText).
    const bool rightToLeft = plainText && (p.direction == 2 || (p.direction == 0 && hasRightToLeftText(fragment.text())));
    if (!text.isEmpty() &&
        !(plainText && p.instruction == textProperties.instruction &&
          textSignature(p, rightToLeft) == textSignature(textProperties, textRightToLeft)))
      writePendingText();
    const QByteArray &instruction = p.instruction;
    if (instruction != openInstruction) {
      if (!openInstruction.isEmpty())
        closeField();
      if (!instruction.isEmpty())
        openField(instruction);
      openInstruction = instruction;
    }
    if (plainText) {
      if (text.isEmpty()) {
        textProperties = p;
        textRightToLeft = rightToLeft;
      }
      text += fragment.text();
      continue;
    }
    if (p.kind == RunProperties::Kept || p.kind == RunProperties::Hidden) {
      // Side by side, they are read back as one: written together (writeKeptRun, writeHidden).
      std::vector<QTextFragment> together{fragment};
      for (auto next = ++QTextBlock::iterator(it); !next.atEnd(); ++next) {
        const QTextFragment following = next.fragment();
        if (keptObject && following.charFormat().boolProperty(model::ObjectResultText))
          break;
        const RunProperties &q = runProperties(following);
        if (q.kind != p.kind || q.instruction != instruction || (p.kind == RunProperties::Hidden && !keywordsAlike(p, q)))
          break;
        together.push_back(following);
        it = next;
      }
      if (p.kind == RunProperties::Kept)
        writeKeptRun(together);
      else
        writeHidden(together, p);
      continue;
    }
    writeRun(fragment, p);
  }
  writePendingText();
  if (!openInstruction.isEmpty())
    closeField();
}

} // namespace tesmo::rtf::writer
