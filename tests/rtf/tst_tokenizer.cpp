/*
 * Turns RTF byte strings into tokens and checks them against tables of expected results. A helper
 * drives the tokenizer until it reports the end and renders what it got as short strings, so a row
 * pairs input bytes with a readable list. A second table looks words up by name and checks the
 * entry found, and a last test checks where tokens start in the input. Qt Test calls a slot ending
 * in _data first, then runs its partner once per row.
 */
#include "rtf/RtfControlWords.h"
#include "rtf/RtfTokenizer.h"

#include <QTest>

using namespace tesmo::rtf;

namespace {

// One line per token: { } \word[param] 'hh T:text S:symbol B:binary, with !long and !hex marks.
QStringList tokens(const QByteArray &input)
{
  // The view is built with an explicit size, so a NUL byte inside the input does not end it early.
  RtfTokenizer tokenizer(std::string_view(input.constData(), static_cast<std::size_t>(input.size())));
  QStringList out;
  // The bound stops a tokenizer that fails to reach End from hanging the test; the marker added
  // after the loop then makes the comparison fail.
  for (int guard = 0; guard < 10000; ++guard) {
    const RtfToken t = tokenizer.next();
    QString s;
    switch (t.type) {
    case RtfToken::End: return out;
    case RtfToken::GroupOpen: s = QStringLiteral("{"); break;
    case RtfToken::GroupClose: s = QStringLiteral("}"); break;
    case RtfToken::ControlWord:
      s = QLatin1Char('\\') + QString::fromLatin1(t.word.data(), static_cast<qsizetype>(t.word.size()));
      // Written only when present, so a word without a parameter and the same word with 0 give
      // different strings.
      if (t.hasParameter)
        s += QString::number(t.parameter);
      if (t.overlong)
        s += QStringLiteral("!long");
      break;
    case RtfToken::ControlSymbol:
      s = QStringLiteral("S:") + (t.symbol == '\n' ? QStringLiteral("LF") : QString(QLatin1Char(t.symbol)));
      break;
    case RtfToken::HexByte:
      // Two lowercase hex digits padded with zero: byte 0xC8 becomes 'c8 and byte 4 becomes '04,
      // whatever case the input used.
      s = QStringLiteral("'%1").arg(t.byte, 2, 16, QLatin1Char('0'));
      if (t.badHex)
        s += QStringLiteral("!hex");
      break;
    case RtfToken::Text:
      // The size-based conversion keeps NUL characters, and the replacement makes them visible in
      // the expected list.
      s = QStringLiteral("T:") + QString::fromLatin1(t.text.data(), static_cast<qsizetype>(t.text.size())).replace(QChar(0), QLatin1String("<NUL>"));
      break;
    case RtfToken::Binary:
      s = QStringLiteral("B:") + QString::fromLatin1(t.text.data(), static_cast<qsizetype>(t.text.size()));
      break;
    }
    out.append(s);
  }
  out.append(QStringLiteral("<no end>"));
  return out;
}

} // namespace

class TokenizerTest : public QObject {
  Q_OBJECT

private Q_SLOTS:
  void tokenStream_data();
  void tokenStream();
  void controlWordTable_data();
  void controlWordTable();
  void offsetsPointAtTokens();
};

void TokenizerTest::tokenStream_data()
{
  QTest::addColumn<QByteArray>("input");
  QTest::addColumn<QStringList>("expected");

  const QString longWord = QString(32, QLatin1Char('a'));
  QTest::newRow("plain text") << QByteArray("Hello world") << QStringList{"T:Hello world"};
  QTest::newRow("groups and words") << QByteArray("{\\rtf1\\ansi x}")
                                    << QStringList{"{", "\\rtf1", "\\ansi", "T:x", "}"};
  QTest::newRow("space after word is its delimiter") << QByteArray("\\b bold") << QStringList{"\\b", "T:bold"};
  QTest::newRow("only one delimiter space") << QByteArray("\\b  two") << QStringList{"\\b", "T: two"};
  QTest::newRow("negative parameter") << QByteArray("\\fi-360\\li720") << QStringList{"\\fi-360", "\\li720"};
  QTest::newRow("minus without digits is text") << QByteArray("\\b-x") << QStringList{"\\b", "T:-x"};
  QTest::newRow("parameter ends at non-digit") << QByteArray("\\fs24x") << QStringList{"\\fs24", "T:x"};
  // The digits run far past 32 bits, so the value stops at 2147483647 instead of wrapping. The
  // trailing blank is the delimiter and yields no token.
  QTest::newRow("parameter clamped high") << QByteArray("\\fs99999999999999999999 ")
                                          << QStringList{"\\fs2147483647"};
  QTest::newRow("parameter clamped low") << QByteArray("\\li-99999999999999999999") << QStringList{"\\li-2147483648"};
  QTest::newRow("int32 limits exact") << QByteArray("\\a2147483647\\b-2147483648")
                                      << QStringList{"\\a2147483647", "\\b-2147483648"};
  // 32 letters is the longest word without the !long mark.
  QTest::newRow("control word of 32 letters") << (QByteArray("\\") + longWord.toLatin1() + "1 x")
                                              << QStringList{"\\" + longWord + "1", "T:x"};
  // Of 40 letters the first 32 are kept and the other 8 dropped, yet the parameter 7 after them is
  // still read.
  QTest::newRow("control word over 32 letters") << QByteArray("\\" + QByteArray(40, 'b') + "7 x")
                                                << QStringList{"\\" + QString(32, QLatin1Char('b')) + "7!long", "T:x"};
  QTest::newRow("control symbols") << QByteArray("\\~\\-\\_\\*\\\\\\{\\}")
                                   << QStringList{"S:~", "S:-", "S:_", "S:*", "S:\\", "S:{", "S:}"};
  // Backslash followed by CR LF gives one LF symbol, not two, so a Windows line end makes a single
  // paragraph.
  QTest::newRow("backslash newline is a paragraph") << QByteArray("a\\\nb\\\r\nc")
                                                    << QStringList{"T:a", "S:LF", "T:b", "S:LF", "T:c"};
  // Bare line breaks end the text token before them but leave no token of their own.
  QTest::newRow("line breaks are not text") << QByteArray("ab\r\ncd\ne") << QStringList{"T:ab", "T:cd", "T:e"};
  QTest::newRow("hex lower and upper") << QByteArray("\\'e9\\'C8") << QStringList{"'e9", "'c8"};
  QTest::newRow("hex takes two digits only") << QByteArray("\\'4142") << QStringList{"'41", "T:42"};
  QTest::newRow("bad hex no digit") << QByteArray("\\'zz") << QStringList{"'00!hex", "T:zz"};
  // The one valid digit is kept as the value 4, and the z that stopped the scan stays in the input
  // as text.
  QTest::newRow("bad hex one digit") << QByteArray("\\'4z") << QStringList{"'04!hex", "T:z"};
  QTest::newRow("hex cut by the end") << QByteArray("\\'4") << QStringList{"'04!hex"};
  // After the delimiter blank the next 4 bytes, {}\x, are taken raw; the last brace is outside the
  // count and closes a group again.
  QTest::newRow("bin data is opaque") << QByteArray("\\bin4 {}\\x}") << QStringList{"B:{}\\x", "}"};
  QTest::newRow("bin capped at the end") << QByteArray("\\bin100 abc") << QStringList{"B:abc"};
  QTest::newRow("bin absurd length") << QByteArray("\\bin99999999999999 ab") << QStringList{"B:ab"};
  // A negative or absent length gives an empty binary token, and reading goes on with ordinary
  // text right after the delimiter.
  QTest::newRow("bin negative length") << QByteArray("\\bin-5 ab") << QStringList{"B:", "T:ab"};
  QTest::newRow("bin without length") << QByteArray("\\bin ab") << QStringList{"B:", "T:ab"};
  QTest::newRow("lone backslash at end") << QByteArray("ab\\") << QStringList{"T:ab"};
  // The explicit length 3 is needed because the constructor would otherwise stop at the NUL.
  QTest::newRow("NUL bytes stay text") << QByteArray("a\0b", 3) << QStringList{"T:a<NUL>b"};
  QTest::newRow("empty input") << QByteArray() << QStringList{};
  QTest::newRow("unbalanced braces tokenized as they are") << QByteArray("}}{") << QStringList{"}", "}", "{"};
}

void TokenizerTest::tokenStream()
{
  QFETCH(QByteArray, input);
  QFETCH(QStringList, expected);
  QCOMPARE(tokens(input), expected);
}

void TokenizerTest::controlWordTable_data()
{
  QTest::addColumn<QString>("name");
  QTest::addColumn<bool>("known");
  // The enum travels as an int. In rows with known set to false the 0 is a filler, since the test
  // compares the kind only when an entry was found.
  QTest::addColumn<int>("kind");

  QTest::newRow("first in order") << QStringLiteral("aftncn") << true << int(WordKind::Skip);
  QTest::newRow("toggle") << QStringLiteral("b") << true << int(WordKind::Toggle);
  QTest::newRow("value") << QStringLiteral("fs") << true << int(WordKind::Value);
  QTest::newRow("destination") << QStringLiteral("fonttbl") << true << int(WordKind::Destination);
  QTest::newRow("symbol") << QStringLiteral("emdash") << true << int(WordKind::Symbol);
  QTest::newRow("skipped destination") << QStringLiteral("themedata") << true << int(WordKind::Skip);
  // Longer RTF words such as pntext start with pn too, so the lookup has to match the whole name.
  QTest::newRow("prefix of a word is not the word") << QStringLiteral("pn") << true << int(WordKind::Destination);
  QTest::newRow("longer than any word") << QStringLiteral("pntextzzz") << false << 0;
  QTest::newRow("unknown") << QStringLiteral("qwerty") << false << 0;
  QTest::newRow("case matters") << QStringLiteral("PAR") << false << 0;
  QTest::newRow("empty") << QString() << false << 0;
}

void TokenizerTest::controlWordTable()
{
  QFETCH(QString, name);
  QFETCH(bool, known);
  QFETCH(int, kind);
  const QByteArray latin = name.toLatin1();
  // The view borrows the bytes of latin, which therefore has to be a named variable that outlives
  // the call.
  const ControlWordInfo *info = lookupControlWord(std::string_view(latin.constData(), static_cast<std::size_t>(latin.size())));
  QCOMPARE(info != nullptr, known);
  if (info) {
    QCOMPARE(int(info->kind), kind);
    // Comparing the name as well catches a lookup that lands on another entry of the same kind.
    QCOMPARE(QString::fromLatin1(info->name.data(), static_cast<qsizetype>(info->name.size())), name);
  }
}

void TokenizerTest::offsetsPointAtTokens()
{
  const QByteArray input("{\\b x}\\'41");
  RtfTokenizer tokenizer(std::string_view(input.constData(), static_cast<std::size_t>(input.size())));
  QList<std::size_t> offsets;
  for (RtfToken t = tokenizer.next(); t.type != RtfToken::End; t = tokenizer.next())
    offsets.append(t.offset);
  // The blank at offset 3 is the delimiter of \b, so the text x starts at 4, the closing brace at
  // 5 and the hex escape at 6. The parentheses keep the commas from splitting the macro's
  // arguments.
  QCOMPARE(offsets, (QList<std::size_t>{0, 1, 4, 5, 6}));
}

QTEST_MAIN(TokenizerTest)
#include "tst_tokenizer.moc"
