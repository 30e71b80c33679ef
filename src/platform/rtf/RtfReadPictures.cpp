// The reader's pictures and objects: the groups kept whole, what a shape or an object shows
// (RtfReaderImpl.h).
#include "rtf/RtfReaderImpl.h"


#include "rtf/DocumentModel.h"
#include "rtf/RtfBuildQueue.h"
#include "rtf/RtfCellPadding.h"
#include "rtf/RtfCodepage.h"
#include "rtf/RtfControlWords.h"
#include "rtf/RtfDocumentBuilder.h"
#include "rtf/RtfKeptGroups.h"
#include "rtf/RtfLists.h"
#include "rtf/RtfObjects.h"
#include "rtf/RtfPicture.h"
#include "rtf/RtfShading.h"
#include "rtf/RtfShapes.h"
#include "rtf/RtfStyles.h"
#include "rtf/RtfTabs.h"
#include "rtf/RtfTokenizer.h"
#include "rtf/Units.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QTextDocument>
#include <QTextImageFormat>
#include <QUrl>

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <limits>
#include <thread>
#include <vector>

namespace tesmo::rtf::detail {

// ---------------------------------------------------------------------------------------------
// Pictures and objects

// The group that starts there, and with withFallback the {\nonshppict …} right after it; nothing
// kept when a group does not close.
void Reader::keepPictureGroups(std::size_t start, bool withFallback)
{
  const auto groupEnd = [this](std::size_t from) -> std::size_t {
    RtfTokenizer tokenizer(m_input.substr(from));
    int depth = 0;
    for (RtfToken token = tokenizer.next(); token.type != RtfToken::End; token = tokenizer.next()) {
      if (token.type == RtfToken::GroupOpen)
        ++depth;
      else if (token.type == RtfToken::GroupClose && --depth == 0)
        return from + token.offset + 1;
    }
    return std::string_view::npos;
  };
  m_pictureGroups = {};
  std::size_t end = groupEnd(start);
  if (end == std::string_view::npos)
    return;
  if (withFallback) {
    const std::size_t next = m_input.find_first_not_of(" \r\n\t", end);
    if (next != std::string_view::npos && m_input.substr(next).starts_with("{\\nonshppict")) {
      const std::size_t fallbackEnd = groupEnd(next);
      if (fallbackEnd == std::string_view::npos)
        return;
      end = fallbackEnd;
    }
  }
  m_pictureGroups = m_input.substr(start, end - start);
  m_shownAtPictureGroups = m_shown;
}

// Whether the groups kept whole for the picture just read hold nothing else the body shows:
// only the picture, the group's end and the older copy Word writes beside it (a damaged file's
// text in them would be shown and written twice).
bool Reader::pictureGroupsHoldOnlyThePicture() const
{
  if (m_shown != m_shownAtPictureGroups)
    return false;
  const std::size_t pictureEnd = m_tokenizer.position();
  const std::size_t groupsEnd = static_cast<std::size_t>(m_pictureGroups.data() - m_input.data()) + m_pictureGroups.size();
  if (pictureEnd > groupsEnd)
    return false;
  std::string_view rest = m_input.substr(pictureEnd, groupsEnd - pictureEnd);
  const auto skipBlanks = [&rest] {
    const std::size_t at = rest.find_first_not_of(" \r\n\t");
    rest.remove_prefix(at == std::string_view::npos ? rest.size() : at);
  };
  skipBlanks();
  if (!rest.starts_with('}'))
    return false;
  rest.remove_prefix(1);
  skipBlanks();
  return rest.empty() || rest.starts_with("{\\nonshppict");
}

void Reader::finishPicture()
{
  const int number = ++m_pictureCount;
  QImage image;
  QTextImageFormat format = m_pict.finish(number, &image, &m_imageBudget);
  // The picture of the group kept: both its forms go back as they came.
  if (!m_pictureGroups.empty() && top().dest == Dest::Body && !m_object.active &&
      m_pictureGroups.data() == m_input.data() + top().groupStart && pictureGroupsHoldOnlyThePicture()) {
    format.setProperty(model::PictureRtf, keptTextAsUnicode(m_pictureGroups, {top().codepage, top().dbcsCodepage, top().uc}, *this, m_decoder));
    format.setProperty(model::PictureReadSize, QSizeF(format.width(), format.height()));
  }
  m_pictureGroups = {};
  if (m_pict.unreadable())
    warn(QStringLiteral("Données d'image illisibles (image n° %1)").arg(number));
  m_builder.addResource(QUrl(format.name()), image);
  if (m_object.active && m_object.inResult) {
    if (!m_object.hasPicture) {
      m_object.hasPicture = true;
      m_object.picture = format;
    }
    return;
  }
  // A shape's picture is shown; the shape itself, kept whole, holds it for the writer.
  if (top().dest == Dest::ShapeResult)
    format.setProperty(model::ObjectResultText, true);
  insertObject(format);
  m_afterShapePicture = true;
}

void Reader::showShape(std::string_view group, const KeptContext &context)
{
  KeptRtfBuilder builder(*this, m_decoder);
  builder.append(group, context);
  const std::optional<ShapeLook> look = shapeLook(builder.take());
  if (!look)
    return;
  const qint64 bytes = look->image.sizeInBytes();
  if (bytes > m_imageBudget)
    return;
  m_imageBudget -= bytes;
  const QString name = QStringLiteral("%1:%2").arg(QLatin1String(model::kPictureScheme)).arg(++m_pictureCount);
  m_builder.addResource(QUrl(name), look->image);
  QTextImageFormat format;
  format.setName(name);
  format.setWidth(look->width);
  format.setHeight(look->height);
  // The kept group before it holds the shape for the writer.
  format.setProperty(model::ObjectResultText, true);
  insertObject(format);
}

void Reader::finishObject(std::string_view group)
{
  QTextImageFormat format;
  if (m_object.hasPicture) {
    format = m_object.picture;
  } else {
    const int number = ++m_pictureCount;
    QImage image;
    format = PictureReader::placeholder(number, m_object.width, m_object.height, &image, &m_imageBudget);
    m_builder.addResource(QUrl(format.name()), image);
  }
  format.setProperty(model::ObjectClass, m_object.classText);
  QByteArray kept;
  for (QString &problem : describeObject(QByteArrayView(group.data(), qsizetype(group.size())), &format,
                                         m_documentCodepage, &kept))
    warn(std::move(problem));
  // Its text beyond ASCII as \uN: the object is written back into files of another code page.
  format.setProperty(model::ObjectRtf, keptTextAsUnicode(std::string_view(kept.constData(), std::size_t(kept.size())),
                                                         {top().codepage, top().dbcsCodepage, top().uc}, *this, m_decoder));
  ++m_shown;
  flushKept();
  flushRun();
  beginContent();
  if (m_object.resultPosition >= 0)
    m_builder.insertObjectAt(m_object.resultPosition, format);
  else
    m_builder.insertObject(format);
  m_object = ObjectState();
}

} // namespace tesmo::rtf::detail
