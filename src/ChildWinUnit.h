#pragma once
// The document window: one rich-text editor with a paragraph ruler above it.

#include <QWidget>

class QFrame;
class QPageLayout;
class TRichEdit;
class TRulerMarker;

// Property set on a document window whose close query has already agreed (while the main
// window closes): its close then asks nothing more.
inline constexpr char kCloseAgreed[] = "closeAgreed";

class TMDIChildForm : public QWidget {
  Q_OBJECT
public:
  explicit TMDIChildForm(QWidget *parent = nullptr);
  ~TMDIChildForm() override;

  TRichEdit *EditMDI = nullptr;
  QFrame *Ruler = nullptr;
  TRulerMarker *FirstInd = nullptr;
  TRulerMarker *LeftInd = nullptr;
  QFrame *RulerLine = nullptr;
  TRulerMarker *RightInd = nullptr;
  QFrame *Bevel1 = nullptr;

  // The caption is the document's file name exactly as given (Save writes to it); the title
  // shown is that name, whatever it holds.
  QString Caption() const { return m_caption; }
  void setCaption(const QString &caption);

  // The document's paper and margins (page setup): one undo step, and the document is modified.
  void SetPageLayout(const QPageLayout &layout);

  // The view's scale in percent, 25 to 500: text, pictures, objects and the ruler's scale grow
  // together; the document does not change.
  static constexpr int kMinZoom = 25, kMaxZoom = 500;
  int Zoom() const { return m_zoom; }
  void SetZoom(int percent);
  // The next step up (direction > 0) or down from percent.
  static int NextZoom(int percent, int direction);
  // A marker's Left at the view's zoom from its Left at 100 %, and back.
  int ZoomedLeft(TRulerMarker *marker, int left) const;
  int UnzoomedLeft(TRulerMarker *marker, int left) const;

public Q_SLOTS:
  void FormCreate();
  void FormShow();
  void FormResize();
  void FormPaint();
  void EditMDIChange();
  void EditMDISelectionChange();
  void RulerResize();
  void BuildRulerTicks();
  void ApplyEditMargins();
  // Ruler markers (dragging)
  void RulerItemMouseDown(TRulerMarker *sender, Qt::MouseButton button, int x);
  void RulerItemMouseMove(TRulerMarker *sender, int x);
  void FirstIndMouseUp(TRulerMarker *sender);
  void LeftIndMouseUp(TRulerMarker *sender);
  void RightIndMouseUp(TRulerMarker *sender);

  // Where the synchronisation shows a marker: its indent's place, kept on the ruler.
  int MarkerPlace(TRulerMarker *marker);
  int KeptOnRuler(TRulerMarker *marker, int left) const;
  // A marker is being dragged, grabbed this many pixels from its left edge.
  bool rulerDragging() const { return RulerDragging; }
  int rulerDragOffset() const { return RulerDragOffset; }

protected:
  void closeEvent(QCloseEvent *event) override; // FormCloseQuery, then FormClose
  void resizeEvent(QResizeEvent *event) override;
  void paintEvent(QPaintEvent *event) override;
  void showEvent(QShowEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

public:
  bool FormCloseQuery();

private:
  bool viewportDrop(QEvent *event);
  QString m_caption;
  int m_zoom = 100;           // the view's scale, percent
  bool RulerDragging = false; // from the press on a marker until its release
  int RulerDragOffset = 0;
  bool m_shown = false; // FormShow has run
};
