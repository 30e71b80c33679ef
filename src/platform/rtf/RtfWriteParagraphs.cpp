// The writer's paragraphs: their words, the formatting a named style brings undone, and one
// paragraph with its runs and end (RtfWriterImpl.h).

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

// Whether Qt shows a paragraph of that alignment (left, right or neither) at the right: its
// left and right mirror in a right-to-left paragraph unless they are absolute.
bool shownAtRight(Qt::Alignment h, Qt::LayoutDirection direction)
{
  const bool mirrored = direction == Qt::RightToLeft && !(h & Qt::AlignAbsolute);
  return (h & Qt::AlignRight) ? !mirrored : mirrored;
}

} // namespace

void Writer::writeParagraphProperties(const QTextBlockFormat &bf, bool inList)
{
  if (bf.layoutDirection() == Qt::RightToLeft)
    keyword("rtlpar");
  else if (m_rightToLeftAround)
    keyword("ltrpar"); // not the direction of a right-to-left section or document
  // A paragraph without space between it and its neighbours of the same style names its style
  // (which readers compare) and gives every length itself, over what the style would give.
  const bool contextual = bf.boolProperty(model::ContextualSpace);
  if (contextual)
    keyword("s", bf.intProperty(model::ParagraphStyleNumber));
  const Qt::Alignment h = bf.alignment() & Qt::AlignHorizontal_Mask;
  if (h & Qt::AlignHCenter)
    keyword("qc");
  else if (h & Qt::AlignJustify)
    keyword("qj");
  else if (shownAtRight(h, bf.layoutDirection()))
    keyword("qr"); // \ql and \qr are the sides they name in either direction, as Word and LibreOffice show them


  const double firstLine = inList && bf.hasProperty(model::ListFirstLineOffset)
      ? bf.doubleProperty(model::ListFirstLineOffset) : bf.textIndent();
  const double spaceBefore = bf.hasProperty(model::ContextualSpaceBefore) ? bf.doubleProperty(model::ContextualSpaceBefore)
                                                                          : bf.topMargin();
  const double spaceAfter = bf.hasProperty(model::ContextualSpaceAfter) ? bf.doubleProperty(model::ContextualSpaceAfter)
                                                                        : bf.bottomMargin();
  if (const int fi = units::pixelsToWholeTwips(firstLine); fi || contextual)
    keyword("fi", fi);
  // \li and \ri are the start and end: a right-to-left paragraph's right and left margins.
  const bool rightToLeft = bf.layoutDirection() == Qt::RightToLeft;
  if (const int li = units::pixelsToWholeTwips(rightToLeft ? bf.rightMargin() : bf.leftMargin()); li || contextual)
    keyword("li", li);
  if (const int ri = units::pixelsToWholeTwips(rightToLeft ? bf.leftMargin() : bf.rightMargin()); ri || contextual)
    keyword("ri", ri);
  if (const int sb = units::pixelsToWholeTwips(spaceBefore); sb || contextual)
    keyword("sb", sb);
  if (const int sa = units::pixelsToWholeTwips(spaceAfter); sa || contextual)
    keyword("sa", sa);
  if (contextual)
    keyword("contextualspace");

  // A multiple shown as LibreOffice's fixed line of the paragraph's fonts is written as read.
  const int lineHeightType = bf.hasProperty(model::LineMultipleRead) ? int(QTextBlockFormat::ProportionalHeight)
                                                                     : bf.lineHeightType();
  switch (lineHeightType) {
  case QTextBlockFormat::ProportionalHeight:
    if (bf.hasProperty(model::LineMultipleRead)) {
      if (const int percent = int(std::lround(bf.doubleProperty(model::LineMultipleRead))); percent > 0 && percent != 100) {
        keyword("sl", std::lround(percent * 240 / 100.0));
        keyword("slmult", 1);
      }
      break;
    }
    if (const int percent = int(std::lround(bf.lineHeight())); percent > 0 && percent != 100) {
      keyword("sl", std::lround(percent * 240 / 100.0));
      keyword("slmult", 1);
    }
    break;
  case QTextBlockFormat::FixedHeight:
    keyword("sl", -units::pixelsToWholeTwips(bf.lineHeight()));
    keyword("slmult", 0);
    break;
  case QTextBlockFormat::MinimumHeight:
    keyword("sl", units::pixelsToWholeTwips(bf.lineHeight()));
    keyword("slmult", 0);
    break;
  default: break;
  }

  rawRtf(bf.property(model::KeptParagraphRtf).toByteArray());
}

// A block that goes on with the paragraph of the block before it (one paragraph read as
// several blocks): the two are written as one paragraph.
static bool continuesParagraph(const QTextBlock &block)
{
  if (!block.isValid() || !block.charFormat().boolProperty(model::ContinuedParagraph) || !block.previous().isValid())
    return false;
  const QTextDocument *doc = block.document();
  if (doc->frameAt(block.position()) != doc->frameAt(block.previous().position()))
    return false;
  const QTextTable *table = tableAt(doc, block.position());
  return !table || table->cellAt(block.position()) == table->cellAt(block.previous().position());
}

// A paragraph that names its style (\s) takes the style's formatting in readers, its character
// formatting in the document's own state: what the style sets is set back to the document's
// defaults, from which every run is written, and a left alignment is stated (the paragraph's
// words give the rest).
void Writer::undoStyleFormatting(const QTextBlockFormat &bf)
{
  const int style = bf.intProperty(model::ParagraphStyleNumber);
  if (!m_stylesheetRead) {
    m_stylesheetRead = true;
    m_stylesheet.read(KeptRtf::load(m_doc->rootFrame()->frameFormat(), model::DocumentStylesheetRtf).rtf.toStdString());
  }
  const StyleFormat *f = m_stylesheet.paragraphStyle(style);
  if (!f)
    return;
  const Qt::Alignment h = bf.alignment() & Qt::AlignHorizontal_Mask;
  if (f->alignment && !(h & (Qt::AlignHCenter | Qt::AlignJustify | Qt::AlignRight)) &&
      !((h & Qt::AlignTrailing) && !(h & Qt::AlignAbsolute)))
    keyword("ql");
  if (f->font)
    keyword("f", 0);
  if (f->halfPoints)
    keyword("fs", m_defaultHalfPoints);
  if (f->bold)
    m_defaultBold ? keyword("b") : keyword("b", 0);
  if (f->italic)
    m_defaultItalic ? keyword("i") : keyword("i", 0);
  if (f->strike)
    keyword("strike", 0);
  if (f->hidden)
    keyword("v", 0);
  if (f->underline)
    keyword("ulnone");
  if (f->foreground)
    keyword("cf", 0);
  if (f->background)
    keyword("cb", 0);
  if (f->caps)
    keyword("caps", 0);
  if (f->smallCaps)
    keyword("scaps", 0);
}

void Writer::writeBlock(const QTextBlock &block, bool inTable, const char *terminator)
{
  if (m_progress)
    m_progress->store(int(qint64(block.position()) * 1000 / std::max(1, m_doc->characterCount())),
                      std::memory_order_relaxed);
  if (terminator && qstrcmp(terminator, "par") == 0 && continuesParagraph(block.next()))
    terminator = nullptr;
  if (continuesParagraph(block)) {
    writeFragments(block);
    if (terminator)
      keyword(terminator);
    m_out += "\r\n";
    m_lineStart = m_out.size();
    m_needDelimiter = false;
    return;
  }

  // Paragraphs share a few formats: each one's words are made once and then copied.
  const int index = block.blockFormatIndex();
  if (index >= int(m_paragraphs.size()))
    m_paragraphs.resize(index + 1);
  ParagraphProperties &p = m_paragraphs[index];
  if (!p.computed) {
    const QTextBlockFormat bf = block.blockFormat();
    p.computed = true;
    p.pageBefore = bf.pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore;
    p.pageAfter = bf.pageBreakPolicy() & QTextFormat::PageBreak_AlwaysAfter;
    // Written once into a scratch writer, so that the words come out as keyword() makes them.
    Writer scratch(m_doc, /*scratch=*/true);
    scratch.m_rightToLeftAround = m_rightToLeftAround;
    scratch.writeParagraphProperties(bf, block.textList() != nullptr);
    p.words = scratch.m_out.take();
  }

  // A page break in a cell is the paragraph's own word: a \page there would end the cell's
  // paragraph, or stand before the table.
  if (p.pageBefore && !inTable)
    keyword("page");
  const QTextBlockFormat bf = block.blockFormat();
  keyword("pard");
  if (inTable)
    keyword("intbl");
  if (inTable && m_tableLevel > 1)
    keyword("itap", m_tableLevel);
  if (p.pageBefore && inTable)
    keyword("pagebb");
  if (block.textList())
    rawRtf(m_lists->paragraphWords(block));
  rawRtf(p.words);
  if (bf.boolProperty(model::ContextualSpace))
    undoStyleFormatting(bf);
  if (bf.hasProperty(QTextFormat::BackgroundBrush) || bf.hasProperty(model::ParagraphBorders))
    writeShadingAndBorders(bf, "cbpat", false);

  m_skipSection = startsSection(block);
  writeFragments(block);
  m_skipSection = false;
  if (p.pageAfter && !inTable)
    keyword("page");
  if (const QTextBlock next = block.next(); terminator && qstrcmp(terminator, "par") == 0 && next.isValid() && startsSection(next)) {
    // A section break ends this paragraph in place of \par and carries the next section's settings.
    writeKept(next.begin().fragment().charFormat(), model::KeptRtf);
    terminator = nullptr;
  }
  if (terminator)
    keyword(terminator);
  m_out += "\r\n";
  m_lineStart = m_out.size();
  m_needDelimiter = false;
}

} // namespace tesmo::rtf::writer
