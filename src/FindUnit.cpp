#include "FindUnit.h"
#include "CommonCtrls.h"
#include "TesmoApplication.h"
#include "richedit/DocumentSearch.h"
#include "richedit/TRichEdit.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

using tesmo::richedit::DocumentSearch;
using tesmo::richedit::SearchMatch;
using tesmo::richedit::SearchOptions;

namespace {

QString notFoundText(const QString &text)
{
  return QStringLiteral("Tesmo ne trouve pas « %1 ».").arg(text);
}

void showPlain(QWidget *parent, const QString &title, const QString &text)
{
  QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, parent);
  FitCaption(box);
  box.exec();
}

bool askYesNo(QWidget *parent, const QString &text, const QString &question)
{
  QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Confirmation"), text, QMessageBox::Yes | QMessageBox::No,
                  parent);
  box.setInformativeText(question);
  box.setDefaultButton(QMessageBox::Yes);
  FitCaption(box);
  return box.exec() == QMessageBox::Yes;
}

void selectMatch(TRichEdit *editor, const SearchMatch &match)
{
  QTextCursor cursor(editor->document());
  cursor.setPosition(match.start);
  cursor.setPosition(match.end(), QTextCursor::KeepAnchor);
  editor->setTextCursor(cursor);
  editor->ensureCursorVisible();
}

} // namespace

TFindDialog::TFindDialog(QWidget *parent, std::function<TRichEdit *()> editor)
    : QDialog(parent), m_editor(std::move(editor))
{
  setObjectName(QStringLiteral("FindDialog"));
  setModal(false);
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setSizeGripEnabled(false);

  auto *findLabel = new QLabel(QStringLiteral("&Rechercher :"), this);
  FindText = new QLineEdit(this);
  FindText->setObjectName(QStringLiteral("FindText"));
  findLabel->setBuddy(FindText);
  ReplaceLabel = new QLabel(QStringLiteral("Remplacer &par :"), this);
  ReplaceText = new QLineEdit(this);
  ReplaceText->setObjectName(QStringLiteral("ReplaceText"));
  ReplaceLabel->setBuddy(ReplaceText);

  MatchCase = new QCheckBox(QStringLiteral("Respecter la &casse"), this);
  MatchCase->setObjectName(QStringLiteral("MatchCase"));
  WholeWord = new QCheckBox(QStringLiteral("&Mot entier"), this);
  WholeWord->setObjectName(QStringLiteral("WholeWord"));
  RegularExpression = new QCheckBox(QStringLiteral("E&xpressions régulières"), this);
  RegularExpression->setObjectName(QStringLiteral("RegularExpression"));

  auto *direction = new QGroupBox(QStringLiteral("Direction"), this);
  direction->setObjectName(QStringLiteral("Direction"));
  DirectionUp = new QRadioButton(QStringLiteral("Vers le &haut"), direction);
  DirectionUp->setObjectName(QStringLiteral("DirectionUp"));
  DirectionDown = new QRadioButton(QStringLiteral("Vers le &bas"), direction);
  DirectionDown->setObjectName(QStringLiteral("DirectionDown"));
  DirectionDown->setChecked(true);
  auto *directionLayout = new QVBoxLayout(direction);
  directionLayout->addWidget(DirectionUp);
  directionLayout->addWidget(DirectionDown);

  FindNextButton = new QPushButton(QStringLiteral("&Suivant"), this);
  FindNextButton->setObjectName(QStringLiteral("FindNextButton"));
  FindNextButton->setDefault(true);
  ReplaceButton = new QPushButton(QStringLiteral("R&emplacer"), this);
  ReplaceButton->setObjectName(QStringLiteral("ReplaceButton"));
  ReplaceAllButton = new QPushButton(QStringLiteral("Remplacer &tout"), this);
  ReplaceAllButton->setObjectName(QStringLiteral("ReplaceAllButton"));
  CloseButton = new QPushButton(QStringLiteral("Fermer"), this);
  CloseButton->setObjectName(QStringLiteral("CloseButton"));
  for (QPushButton *b : {ReplaceButton, ReplaceAllButton, CloseButton})
    b->setAutoDefault(false);

  auto *fields = new QGridLayout;
  fields->addWidget(findLabel, 0, 0);
  fields->addWidget(FindText, 0, 1);
  fields->addWidget(ReplaceLabel, 1, 0);
  fields->addWidget(ReplaceText, 1, 1);
  auto *options = new QVBoxLayout;
  options->addWidget(MatchCase);
  options->addWidget(WholeWord);
  options->addWidget(RegularExpression);
  options->addStretch();
  auto *optionRow = new QHBoxLayout;
  optionRow->addLayout(options);
  optionRow->addWidget(direction);
  auto *left = new QVBoxLayout;
  left->addLayout(fields);
  left->addLayout(optionRow);
  auto *buttons = new QVBoxLayout;
  for (QPushButton *b : {FindNextButton, ReplaceButton, ReplaceAllButton, CloseButton})
    buttons->addWidget(b);
  buttons->addStretch();
  auto *layout = new QHBoxLayout(this);
  layout->addLayout(left, 1);
  layout->addLayout(buttons);
  FindText->setMinimumWidth(260);

  connect(FindNextButton, &QPushButton::clicked, this, [this] { FindNext(); });
  connect(ReplaceButton, &QPushButton::clicked, this, [this] { Replace(); });
  connect(ReplaceAllButton, &QPushButton::clicked, this, [this] { ReplaceAll(); });
  connect(CloseButton, &QPushButton::clicked, this, &QDialog::hide);
  connect(FindText, &QLineEdit::textChanged, this, &TFindDialog::UpdateButtons);
  // F3 finds the next one from the dialog too, as from the main window.
  auto *next = new QShortcut(QKeySequence(Qt::Key_F3), this);
  connect(next, &QShortcut::activated, this, [this] {
    if (FindNextButton->isEnabled())
      FindNext();
  });
}

void TFindDialog::Open(bool replaceMode)
{
  m_replaceMode = replaceMode;
  setWindowTitle(replaceMode ? QStringLiteral("Remplacer") : QStringLiteral("Rechercher"));
  ReplaceLabel->setVisible(replaceMode);
  ReplaceText->setVisible(replaceMode);
  ReplaceButton->setVisible(replaceMode);
  ReplaceAllButton->setVisible(replaceMode);
  if (TRichEdit *editor = m_editor()) {
    const QString selected = editor->textCursor().selectedText();
    // One line at most: a selection across paragraphs or line breaks is not a text to find.
    if (!selected.isEmpty() && !selected.contains(QChar::ParagraphSeparator)
        && !selected.contains(QChar::LineSeparator) && !selected.contains(QChar::ObjectReplacementCharacter))
      FindText->setText(selected);
  }
  UpdateButtons();
  adjustSize();
  show();
  raise();
  activateWindow();
  FindText->setFocus();
  FindText->selectAll();
}

void TFindDialog::UpdateButtons()
{
  const bool ready = m_editor() && !FindText->text().isEmpty();
  for (QPushButton *b : {FindNextButton, ReplaceButton, ReplaceAllButton})
    if (b->isEnabled() != ready)
      b->setEnabled(ready);
}

DocumentSearch TFindDialog::search() const
{
  SearchOptions options;
  options.matchCase = MatchCase->isChecked();
  options.wholeWord = WholeWord->isChecked();
  options.regularExpression = RegularExpression->isChecked();
  options.backward = DirectionUp->isChecked();
  return DocumentSearch(FindText->text(), options);
}

bool TFindDialog::searchValid(const DocumentSearch &search)
{
  if (search.isValid())
    return true;
  if (!FindText->text().isEmpty())
    showPlain(this, ApplicationTitle(), search.errorString());
  return false;
}

void TFindDialog::notFound()
{
  const QString text = notFoundText(FindText->text());
  Q_EMIT Hint(text);
  showPlain(this, ApplicationTitle(), text);
}

bool TFindDialog::FindNext()
{
  TRichEdit *editor = m_editor();
  const DocumentSearch finder = search();
  if (!editor || !searchValid(finder))
    return false;
  const QTextDocument *document = editor->document();
  const QTextCursor cursor = editor->textCursor();
  const bool backward = finder.options().backward;
  const int from = backward ? cursor.selectionStart() : cursor.selectionEnd();
  if (const auto match = finder.find(document, from)) {
    selectMatch(editor, *match);
    return true;
  }
  const int end = document->characterCount() - 1;
  if (backward ? from >= end : from <= 0) {
    notFound();
    return false;
  }
  // At the end (or the start) of the document: go on from the other end if the user wants.
  const QString text = notFoundText(FindText->text());
  Q_EMIT Hint(text);
  if (!askYesNo(this, text,
                backward ? QStringLiteral("Continuer à partir de la fin du document ?")
                         : QStringLiteral("Continuer à partir du début du document ?")))
    return false;
  if (m_editor() != editor)
    return false; // the window went away while the question was asked
  if (const auto match = finder.find(document, backward ? end : 0)) {
    selectMatch(editor, *match);
    return true;
  }
  notFound();
  return false;
}

bool TFindDialog::Replace()
{
  TRichEdit *editor = m_editor();
  const DocumentSearch finder = search();
  if (!editor || !searchValid(finder))
    return false;
  // The selection is replaced only when it is exactly a match.
  const QTextCursor cursor = editor->textCursor();
  if (cursor.hasSelection()) {
    SearchOptions options = finder.options();
    options.backward = false;
    const DocumentSearch forward(FindText->text(), options);
    const auto match = forward.find(editor->document(), cursor.selectionStart(), cursor.selectionEnd());
    if (match && match->start == cursor.selectionStart() && match->end() == cursor.selectionEnd()) {
      int after = 0;
      {
        const TRichEdit::Command command(editor);
        after = forward.replace(editor->document(), *match, ReplaceText->text());
      }
      QTextCursor moved(editor->document());
      moved.setPosition(finder.options().backward ? match->start : after);
      editor->setTextCursor(moved);
    }
  }
  return FindNext();
}

int TFindDialog::ReplaceAll()
{
  TRichEdit *editor = m_editor();
  const DocumentSearch finder = search();
  if (!editor || !searchValid(finder))
    return 0;
  int count = 0;
  {
    const TRichEdit::Command command(editor);
    count = finder.replaceAll(editor->document(), ReplaceText->text());
  }
  if (count == 0) {
    notFound();
    return 0;
  }
  const QString text = count == 1 ? QStringLiteral("Tesmo a remplacé 1 occurrence de « %1 ».").arg(FindText->text())
                                  : QStringLiteral("Tesmo a remplacé %1 occurrences de « %2 ».")
                                        .arg(QString::number(count), FindText->text());
  Q_EMIT Hint(text);
  showPlain(this, ApplicationTitle(), text);
  return count;
}
