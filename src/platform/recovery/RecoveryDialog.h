#pragma once
// The question asked at start-up about the copies left by an instance that no longer runs.

#include "recovery/Recovery.h"

#include <QList>

class QWidget;

namespace tesmo::recovery {

struct RecoveryAnswer {
  enum Choice { Recover, Later, Discard } choice = Later;
  QList<int> chosen; // the copies (indexes into the list asked about) the choice applies to
};

// Lists each document (its name, the time of its copy), all ticked, with "Récupérer",
// "Plus tard" and "Supprimer": the first and the last act on the ticked documents, the others
// are asked about again at the next start.
RecoveryAnswer AskAboutLeftCopies(const QList<LeftCopy> &copies, QWidget *parent);

} // namespace tesmo::recovery
