#include "rtf/RtfShapes.h"

#include "rtf/RtfReader.h"
#include "rtf/RtfTokenizer.h"
#include "rtf/Units.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>
#include <QUrl>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

namespace tesmo::rtf {

namespace {

constexpr double kEmuPerPixel = 9525.0;
constexpr double kMaxSide = 4096; // pixels: a larger shape is shown at this size

// What the group says of the shape it describes (its outermost shape: nested ones are part of
// its text).
struct ShapeScan {
  bool drawingObject = false; // {\*\do …}
  bool groupOfShapes = false;
  int left = 0, top = 0, right = 0, bottom = 0; // twips, \shpleft…
  bool hasRect = false;
  int doWidth = 0, doHeight = 0; // \dpxsize, \dpysize
  bool doHollow = false, doRectangle = false, doEllipse = false, doTextBox = false;
  int doLineWidth = 15;        // twips
  int doLineRgb[3] = {0, 0, 0};
  int doMargin = 0;            // \dptxbxmar, twips
  QHash<QByteArray, QByteArray> properties; // {\sp{\sn name}{\sv value}}, raw values
  QByteArray text;    // the text box's RTF
  QByteArray result;  // the \shprslt's RTF
};

QByteArray trimmed(std::string_view s)
{
  return QByteArray(s.data(), static_cast<qsizetype>(s.size())).trimmed();
}

ShapeScan scan(const QByteArray &rtf)
{
  ShapeScan shape;
  const std::string_view input(rtf.constData(), static_cast<std::size_t>(rtf.size()));
  RtfTokenizer tokenizer(input);
  struct Frame {
    std::string_view destination;
    std::size_t contentStart = 0;
  };
  std::vector<Frame> stack;
  bool pendingDestination = false;
  QByteArray name;     // the \sn being read
  QByteArray lastName; // the last \sn read, which the next \sv belongs to
  // Inside a text or a result, words belong to what stands in it, not to this shape.
  const auto inContent = [&stack] {
    return std::any_of(stack.begin(), stack.end(), [](const Frame &f) {
      return f.destination == "shptxt" || f.destination == "shprslt" || f.destination == "dptxbx" ||
             f.destination == "dptxbxtext" || f.destination == "sv";
    });
  };
  bool first = true;
  for (RtfToken token = tokenizer.next(); token.type != RtfToken::End; token = tokenizer.next()) {
    switch (token.type) {
    case RtfToken::GroupOpen:
      stack.push_back({{}, tokenizer.position()});
      pendingDestination = true;
      break;
    case RtfToken::GroupClose: {
      if (stack.empty())
        return shape;
      const Frame frame = stack.back();
      stack.pop_back();
      const std::size_t end = std::max(frame.contentStart, token.offset);
      const std::string_view content = input.substr(frame.contentStart, end - frame.contentStart);
      const bool nested = inContent();
      if (frame.destination == "sn" && !nested)
        lastName = name.trimmed();
      else if (frame.destination == "sv" && !nested && !lastName.isEmpty() && !shape.properties.contains(lastName))
        shape.properties.insert(lastName, trimmed(content));
      else if ((frame.destination == "shptxt" || frame.destination == "dptxbxtext" || frame.destination == "dptxbx") &&
               !nested && shape.text.isEmpty())
        shape.text = QByteArray(content.data(), static_cast<qsizetype>(content.size()));
      else if (frame.destination == "shprslt" && !nested && shape.result.isEmpty())
        shape.result = QByteArray(content.data(), static_cast<qsizetype>(content.size()));
      pendingDestination = false;
      break;
    }
    case RtfToken::ControlSymbol:
      if (token.symbol != '*')
        pendingDestination = false;
      break;
    case RtfToken::ControlWord: {
      const std::string_view word = token.word;
      if (pendingDestination && !stack.empty()) {
        stack.back().destination = word;
        stack.back().contentStart = tokenizer.position();
        pendingDestination = false;
        if (first) {
          shape.drawingObject = word == "do";
          first = false;
        }
        if (word == "sn")
          name.clear();
        if (word == "shpgrp" && !inContent())
          shape.groupOfShapes = true;
        if (word == "dptxbx" && !inContent())
          shape.doTextBox = true;
        break;
      }
      if (inContent())
        break;
      const int value = token.parameter;
      const auto once = [&](int &field) {
        if (token.hasParameter)
          field = value;
      };
      if (word == "shpleft") {
        once(shape.left);
        shape.hasRect = true;
      } else if (word == "shptop")
        once(shape.top);
      else if (word == "shpright")
        once(shape.right);
      else if (word == "shpbottom")
        once(shape.bottom);
      else if (word == "dpxsize")
        once(shape.doWidth);
      else if (word == "dpysize")
        once(shape.doHeight);
      else if (word == "dplinehollow")
        shape.doHollow = true;
      else if (word == "dplinew")
        once(shape.doLineWidth);
      else if (word == "dplinecor")
        once(shape.doLineRgb[0]);
      else if (word == "dplinecog")
        once(shape.doLineRgb[1]);
      else if (word == "dplinecob")
        once(shape.doLineRgb[2]);
      else if (word == "dptxbxmar")
        once(shape.doMargin);
      else if (word == "dptxbx")
        shape.doTextBox = true;
      else if (word == "dprect")
        shape.doRectangle = true;
      else if (word == "dpellipse")
        shape.doEllipse = true;
      break;
    }
    case RtfToken::Text:
      if (!stack.empty() && stack.back().destination == "sn")
        name.append(token.text.data(), static_cast<qsizetype>(token.text.size()));
      break;
    default:
      break;
    }
  }
  return shape;
}

// A small document of the piece's RTF, with the piece's own font and colour tables.
QByteArray subDocument(const KeptRtf &kept, const QByteArray &content)
{
  QByteArray out = "{\\rtf1\\ansi\\deff0{\\fonttbl";
  const auto appendText = [&out](const QString &text) {
    for (const QChar c : text) {
      const char16_t u = c.unicode();
      if (u < 128 && u >= 32 && u != '\\' && u != '{' && u != '}' && u != ';')
        out.append(static_cast<char>(u));
      else if (u < 256 && u >= 32 && u != ';')
        out.append("\\'").append(QByteArray::number(u, 16).rightJustified(2, '0'));
    }
  };
  for (qsizetype i = 0; i < kept.fonts.size(); ++i) {
    out.append("{\\f").append(QByteArray::number(i)).append("\\fnil ");
    appendText(kept.fonts.at(i));
    out.append(";}");
  }
  out.append("}{\\colortbl;");
  for (const QString &name : kept.colors) {
    const QColor color(name);
    if (name.isEmpty() || !color.isValid())
      out.append(';');
    else
      out.append("\\red").append(QByteArray::number(color.red())).append("\\green").append(QByteArray::number(color.green()))
          .append("\\blue").append(QByteArray::number(color.blue())).append(';');
  }
  out.append("}\n").append(content).append("\n}");
  return out;
}

// Shapes inside a shape's text are drawn too, to a small depth.
thread_local int t_depth = 0;

struct DepthGuard {
  DepthGuard() { ++t_depth; }
  ~DepthGuard() { --t_depth; }
};

// The first picture a piece of RTF shows.
QImage firstPicture(const KeptRtf &kept, const QByteArray &content)
{
  QTextDocument doc;
  (void)readRtf(subDocument(kept, content), &doc, Threads::One);
  for (QTextBlock block = doc.begin(); block.isValid(); block = block.next())
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextCharFormat format = it.fragment().charFormat();
      if (!format.isImageFormat())
        continue;
      const QVariant image = doc.resource(QTextDocument::ImageResource, QUrl(format.toImageFormat().name()));
      if (image.canConvert<QImage>() && !image.value<QImage>().isNull())
        return image.value<QImage>();
    }
  return QImage();
}

// An Office colour value: 0x00bbggrr.
QColor officeColor(const QByteArray &value, const QColor &fallback)
{
  bool ok = false;
  const long long v = value.toLongLong(&ok);
  if (!ok || v < 0 || v > 0xffffff)
    return fallback;
  return QColor(static_cast<int>(v & 0xff), static_cast<int>((v >> 8) & 0xff), static_cast<int>((v >> 16) & 0xff));
}

double emuProperty(const ShapeScan &shape, const char *name, double fallbackEmu)
{
  bool ok = false;
  const double v = shape.properties.value(name).toDouble(&ok);
  return (ok && v >= 0 && v < 1e9 ? v : fallbackEmu) / kEmuPerPixel;
}

} // namespace

std::optional<ShapeLook> shapeLook(const KeptRtf &kept)
{
  if (t_depth >= 3)
    return std::nullopt;
  const DepthGuard guard;
  const ShapeScan shape = scan(kept.rtf);
  if (shape.groupOfShapes)
    return std::nullopt;
  const double widthTwips = shape.drawingObject ? double(shape.doWidth) : double(shape.right) - double(shape.left);
  const double heightTwips = shape.drawingObject ? double(shape.doHeight) : double(shape.bottom) - double(shape.top);
  // Whole pixels: both layouts then give its line the same height.
  double width = std::round(std::min(units::twipsToPixels(std::abs(widthTwips)), kMaxSide));
  double height = std::round(std::min(units::twipsToPixels(std::abs(heightTwips)), kMaxSide));

  // What it shows.
  QImage picture;
  const QByteArray pib = shape.properties.value("pib");
  if (!shape.drawingObject && !pib.isEmpty())
    picture = firstPicture(kept, pib);
  const bool textBox = !shape.text.isEmpty() && (shape.drawingObject ? shape.doTextBox : true);
  const int shapeType = shape.properties.value("shapeType", "1").toInt();
  if (picture.isNull() && !textBox && !shape.result.isEmpty())
    picture = firstPicture(kept, shape.result);
  const bool rectangle = shape.drawingObject ? shape.doRectangle || shape.doTextBox : shapeType == 1 || shapeType == 202;
  const bool ellipse = shape.drawingObject ? shape.doEllipse : shapeType == 3;
  if (picture.isNull() && !textBox && !rectangle && !ellipse)
    return std::nullopt; // lines, arrows, free forms: nothing an inline picture shows well
  if (width < 1 || height < 1) {
    if (picture.isNull())
      return std::nullopt;
    width = std::min<double>(picture.width(), kMaxSide);
    height = std::min<double>(picture.height(), kMaxSide);
  }

  ShapeLook look;
  look.width = width;
  look.height = height;
  look.image = QImage(static_cast<int>(width), static_cast<int>(height), QImage::Format_ARGB32_Premultiplied);
  look.image.fill(Qt::transparent);
  QPainter painter(&look.image);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const QRectF bounds(0, 0, width, height);
  if (!picture.isNull()) {
    painter.drawImage(bounds, picture);
    return look;
  }

  // The frame: its fill and line as the shape gives them (a text box is white, lined in black).
  QColor fill = Qt::white;
  QColor line = Qt::black;
  double lineWidth = 1;
  bool filled = true, lined = true;
  if (shape.drawingObject) {
    filled = false;
    lined = !shape.doHollow;
    line = QColor(std::clamp(shape.doLineRgb[0], 0, 255), std::clamp(shape.doLineRgb[1], 0, 255), std::clamp(shape.doLineRgb[2], 0, 255));
    lineWidth = std::max(1.0, units::twipsToPixels(std::clamp(shape.doLineWidth, 0, 1440)));
  } else {
    filled = shape.properties.value("fFilled", "1") != "0";
    lined = shape.properties.value("fLine", "1") != "0";
    fill = officeColor(shape.properties.value("fillColor"), fill);
    line = officeColor(shape.properties.value("lineColor"), line);
    lineWidth = std::clamp(std::round(emuProperty(shape, "lineWidth", 9525)), 1.0, 48.0);
  }
  if (filled) {
    painter.fillRect(bounds, fill);
  }
  if (lined) {
    QPen pen(line, lineWidth);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const double inset = lineWidth / 2;
    const QRectF edge = bounds.adjusted(inset, inset, -inset, -inset);
    if (ellipse) {
      painter.setRenderHint(QPainter::Antialiasing);
      painter.drawEllipse(edge);
    } else {
      painter.drawRect(edge);
    }
  }
  // Text needs fonts, which only a GUI application has (the engine also reads without one).
  if (!textBox || !qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
    return look;

  // The text, within the box's inner margins.
  double left, top, right, bottom;
  if (shape.drawingObject) {
    left = top = right = bottom = units::twipsToPixels(std::clamp(shape.doMargin, 0, 1440));
  } else {
    left = emuProperty(shape, "dxTextLeft", 91440);
    right = emuProperty(shape, "dxTextRight", 91440);
    top = emuProperty(shape, "dyTextTop", 45720);
    bottom = emuProperty(shape, "dyTextBottom", 45720);
  }
  const QRectF inner = bounds.adjusted(left, top, -right, -bottom);
  if (inner.width() < 1 || inner.height() < 1)
    return look;
  QTextDocument doc;
  (void)readRtf(subDocument(kept, shape.text), &doc, Threads::One);
  doc.setDocumentMargin(0);
  doc.setTextWidth(inner.width());
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.translate(inner.topLeft());
  doc.drawContents(&painter, QRectF(QPointF(0, 0), inner.size()));
  return look;
}

} // namespace tesmo::rtf
