/*
 * Asks in a modal dialog what to do with the recovery copies left behind, and returns the button
 * pressed together with the rows ticked. It changes no copy itself: the caller gets a choice and
 * indexes into the list it passed in. The rows are built in the order of that list and read back
 * by position after the dialog closes.
 */
#include "recovery/RecoveryDialog.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tesmo::recovery {

namespace {

// Judged by the start of the caption alone: such a name is shown whole, with no folder, instead of
// being split as a path.
bool isUntitled(const QString &name) { return name.startsWith(QStringLiteral("Sans Nom")); }

} // namespace

RecoveryAnswer AskAboutLeftCopies(const QList<LeftCopy> &copies, QWidget *parent)
{
  QDialog dialog(parent);
  dialog.setObjectName(QStringLiteral("RecoveryDialog"));
  dialog.setWindowTitle(QStringLiteral("Tesmo"));
  dialog.setModal(true);
  auto *column = new QVBoxLayout(&dialog);
  auto *text = new QLabel(
      QStringLiteral("Tesmo s'est arrêté sans que ces documents aient été enregistrés. Leurs copies de secours "
                     "peuvent être récupérées : chaque document s'ouvre alors tel que vous l'avez laissé, et "
                     "son fichier n'est remplacé que lorsque vous l'enregistrez.\n"
                     "Les documents cochés sont récupérés ou supprimés ; les autres vous seront proposés au "
                     "prochain démarrage."),
      &dialog);
  text->setWordWrap(true);
  column->addWidget(text);

  auto *list = new QTreeWidget(&dialog);
  list->setObjectName(QStringLiteral("RecoveryList"));
  list->setRootIsDecorated(false);
  list->setHeaderLabels({QStringLiteral("Document"), QStringLiteral("Dossier"), QStringLiteral("Copie du")});
  for (const LeftCopy &copy : copies) {
    const QString &name = copy.info.name;
    // For a caption "/home/a/lettre.rtf" the columns show "lettre.rtf" and "/home/a"; the tooltip
    // keeps the full name.
    const QFileInfo file(name);
    auto *item = new QTreeWidgetItem(list);
    item->setText(0, isUntitled(name) ? name : file.fileName());
    item->setText(1, isUntitled(name) ? QStringLiteral("(sans fichier)")
                                      : QDir::toNativeSeparators(file.absolutePath()));
    item->setText(2, copy.info.time.toLocalTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")));
    item->setToolTip(0, name);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(0, Qt::Checked);
  }
  list->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  column->addWidget(list);

  auto *buttons = new QDialogButtonBox(&dialog);
  QPushButton *recover = buttons->addButton(QStringLiteral("&Récupérer"), QDialogButtonBox::AcceptRole);
  recover->setObjectName(QStringLiteral("Recover"));
  QPushButton *later = buttons->addButton(QStringLiteral("&Plus tard"), QDialogButtonBox::RejectRole);
  later->setObjectName(QStringLiteral("Later"));
  // A button box emits neither accepted nor rejected for a destructive button, so its click has to
  // be connected by hand below.
  QPushButton *discard = buttons->addButton(QStringLiteral("&Supprimer"), QDialogButtonBox::DestructiveRole);
  discard->setObjectName(QStringLiteral("Discard"));
  recover->setDefault(true);
  column->addWidget(buttons);

  // The handlers write here by reference while exec() runs; the ticks are read only afterwards.
  RecoveryAnswer answer;
  QObject::connect(recover, &QPushButton::clicked, &dialog, [&] {
    answer.choice = RecoveryAnswer::Recover;
    dialog.accept();
  });
  QObject::connect(discard, &QPushButton::clicked, &dialog, [&] {
    answer.choice = RecoveryAnswer::Discard;
    dialog.accept();
  });
  QObject::connect(later, &QPushButton::clicked, &dialog, &QDialog::reject);
  // At least 560 wide: a hint of 400 gives 560, one of 700 stays 700.
  dialog.resize(std::max(dialog.sizeHint().width(), 560), dialog.sizeHint().height());
  // "Plus tard" and Escape both end here, with Later and no indexes.
  if (dialog.exec() != QDialog::Accepted)
    return RecoveryAnswer{};
  // Row i is copies[i] only while the list stays unsorted. With rows 0 and 2 ticked of three,
  // chosen is {0, 2}; with none ticked it is empty, though the choice is still Recover or Discard.
  for (int i = 0; i < list->topLevelItemCount(); ++i) {
    if (list->topLevelItem(i)->checkState(0) == Qt::Checked)
      answer.chosen.append(i);
  }
  return answer;
}

} // namespace tesmo::recovery
