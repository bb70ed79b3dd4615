/*
 * Measures a shown window widget by widget and returns a line for each text that does not fit,
 * control that is cut off and pair of controls that overlap. layoutFaults runs a Walk, whose visit
 * goes down the tree in window coordinates and narrows two rectangles on the way: what can be
 * seen, and where a control must lie whole. Text goes through textOverflow, which picks a helper
 * by widget kind and gives an empty string for a fit. Controls are compared in pairs after the
 * walk, so overlaps come last in the list.
 */
#include "layout_check.h"

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTextDocument>
#include <QToolButton>

#include "presentation/widgets/elided_label.h"

namespace tolvane::test {
namespace {

QString place(const QRect& r) {
  return QStringLiteral("(%1,%2 %3x%4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// simplified() turns line breaks into spaces, which keeps a fault on one line. Text over 40
// characters is cut to 39 and an ellipsis, and an empty field gives its placeholder.
QString shownText(const QWidget* w) {
  QString text;
  if (auto* e = qobject_cast<const ElidedLabel*>(w)) text = e->text();
  if (auto* l = qobject_cast<const QLabel*>(w)) text = l->text();
  if (auto* b = qobject_cast<const QAbstractButton*>(w)) text = b->text();
  if (auto* e = qobject_cast<const QLineEdit*>(w)) text = e->text().isEmpty() ? e->placeholderText() : e->text();
  text = text.simplified();
  return text.size() > 40 ? text.left(39) + QChar(0x2026) : text;
}

QString describe(const QWidget* w, const QRect& r) {
  QString name = QString::fromLatin1(w->metaObject()->className());
  if (!w->objectName().isEmpty()) name += QLatin1Char('#') + w->objectName();
  const QString text = shownText(w);
  if (!text.isEmpty()) name += QStringLiteral(" \"%1\"").arg(text);
  return name + QLatin1Char(' ') + place(r);
}

// Widgets that show or take something as a whole: their insides are their own business.
bool isWholeControl(const QWidget* w) {
  return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLabel*>(w) ||
         qobject_cast<const QLineEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
         qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSlider*>(w) ||
         qobject_cast<const QProgressBar*>(w) || qobject_cast<const ElidedLabel*>(w);
}

// A dialog or menu can be a child object and still be a window of its own, so windows are left
// out.
QList<QWidget*> visibleChildren(const QWidget* w) {
  QList<QWidget*> shown;
  for (QObject* o : w->children()) {
    auto* child = qobject_cast<QWidget*>(o);
    if (child && !child->isWindow() && child->isVisible()) shown.append(child);
  }
  return shown;
}

// Searches nested layouts too. The loop condition also tests `layout`, so the recursion may pass
// the null that an item without a layout returns.
bool managedBy(const QLayout* layout, const QWidget* w) {
  for (int i = 0; layout && i < layout->count(); ++i) {
    QLayoutItem* item = layout->itemAt(i);
    if (item->widget() == w || managedBy(item->layout(), w)) return true;
  }
  return false;
}

bool isViewport(const QWidget* w) {
  auto* area = qobject_cast<const QAbstractScrollArea*>(w->parentWidget());
  return area && area->viewport() == w;
}

// Text that needs more room than `room`.
QString overflow(const QSize& need, const QRect& room) {
  // An exact fit passes; one dimension too large is enough to fail, so 70x16 in 60x30 gives "needs
  // 70x16 but has 60x30".
  if (need.width() <= room.width() && need.height() <= room.height()) return {};
  return QStringLiteral("needs %1x%2 but has %3x%4")
      .arg(need.width())
      .arg(need.height())
      .arg(room.width())
      .arg(room.height());
}

QString labelOverflow(const QLabel* label) {
  if (label->text().isEmpty()) return {};
  const QFontMetrics metrics(label->font());
  QRect room = label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(), -label->margin());
  int indent = label->indent();
  // QLabel works out a negative indent itself: half the width of an x if it has a frame, otherwise
  // none. With an x 7 pixels wide, that takes 3 off the width.
  if (indent < 0 && label->frameWidth() > 0) indent = metrics.horizontalAdvance(QLatin1Char('x')) / 2;
  if (indent > 0) room.setWidth(room.width() - indent);
  const bool rich = label->textFormat() == Qt::RichText ||
                    (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
  if (rich) {
    QTextDocument document;
    document.setDefaultFont(label->font());
    // The default document margin of 4 would add 8 to both width and height and report text that
    // fits.
    document.setDocumentMargin(0);
    document.setHtml(label->text());
    if (label->wordWrap()) document.setTextWidth(room.width());
    return overflow(document.size().toSize(), room);
  }
  if (!label->wordWrap()) return overflow(metrics.size(Qt::TextExpandTabs, label->text()), room);
  // Laid out from the top left: a centred layout's half pixels would round the size up.
  const QRect wrapped =
      metrics.boundingRect(QRect(0, 0, room.width(), 1 << 20),
                           Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap | Qt::TextExpandTabs, label->text());
  return overflow(wrapped.size(), room);
}

// An elided label cuts its last line to fit, so only its lines' height and their cut widths can overflow.
QString elidedOverflow(const ElidedLabel* label) {
  const QFontMetrics metrics(label->font());
  const QStringList lines = label->linesFor(label->width());
  int widest = 0;
  for (const QString& line : lines) widest = std::max(widest, metrics.horizontalAdvance(line));
  const int height = static_cast<int>(lines.size()) * metrics.lineSpacing();
  return overflow(QSize(widest, height), label->rect());
}

QString buttonOverflow(const QAbstractButton* button) {
  const auto* tool = qobject_cast<const QToolButton*>(button);
  const bool textShown = !button->text().isEmpty() &&
                         (!tool || tool->toolButtonStyle() != Qt::ToolButtonIconOnly || button->icon().isNull());
  if (!textShown) return {};
  const QFontMetrics metrics(button->font());
  QSize need = metrics.size(Qt::TextShowMnemonic, button->text());
  const bool iconBeside =
      !button->icon().isNull() && (!tool || tool->toolButtonStyle() == Qt::ToolButtonTextBesideIcon);
  // A 60x16 caption with a 20x20 icon needs 84x20. A tool button that puts its text under the icon
  // is measured by its text alone.
  if (iconBeside)
    need = QSize(need.width() + button->iconSize().width() + 4, std::max(need.height(), button->iconSize().height()));
  // initStyleOption is protected in the button classes, so the option is filled here. The style
  // uses it to give the room inside a push button's frame or beside a check box's or radio
  // button's indicator.
  QStyleOptionButton option;
  option.initFrom(button);
  option.text = button->text();
  option.icon = button->icon();
  option.iconSize = button->iconSize();
  QRect room = button->contentsRect();
  if (auto* push = qobject_cast<const QPushButton*>(button)) {
    if (push->isFlat()) option.features |= QStyleOptionButton::Flat;
    room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
  } else if (qobject_cast<const QCheckBox*>(button)) {
    room = button->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, button);
  } else if (qobject_cast<const QRadioButton*>(button)) {
    room = button->style()->subElementRect(QStyle::SE_RadioButtonContents, &option, button);
  }
  return overflow(need, room);
}

// A text field scrolls its text sideways and elides its placeholder: only a line that is cut in height
// overflows.
QString lineEditOverflow(const QLineEdit* edit) {
  QStyleOptionFrame option;
  option.initFrom(edit);
  option.rect = edit->rect();
  option.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
  const QRect room =
      edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit).marginsRemoved(edit->textMargins());
  return overflow(QSize(0, QFontMetrics(edit->font()).height()), room);
}

// Elided labels are tried first, so they are measured by their cut lines. Combo boxes, spin boxes,
// sliders and progress bars have no measure here.
QString textOverflow(const QWidget* w) {
  if (auto* e = qobject_cast<const ElidedLabel*>(w)) return elidedOverflow(e);
  if (auto* l = qobject_cast<const QLabel*>(w)) return labelOverflow(l);
  if (auto* b = qobject_cast<const QAbstractButton*>(w)) return buttonOverflow(b);
  if (auto* e = qobject_cast<const QLineEdit*>(w)) return lineEditOverflow(e);
  return {};
}

// `rect` serves the cut-off check and the messages, `visible` the overlaps. `visible` is empty for
// a row scrolled out of sight, and an empty rectangle intersects nothing.
struct Control {
  QWidget* widget;
  QRect rect;     // in window coordinates
  QRect visible;  // the part its containers do not cut off
  int layer;
};

class Walk {
 public:
  explicit Walk(QWidget& window) : window_(window) {}

  void run() {
    const QRect all(QPoint(0, 0), window_.size());
    visit(&window_, 0, all, all);
    for (int i = 0; i < controls_.size(); ++i) {
      for (int j = i + 1; j < controls_.size(); ++j) {
        const Control& a = controls_[i];
        const Control& b = controls_[j];
        // Edges that touch pass: a button 100 wide at x 10 ends at 109, so its neighbour may start
        // at 110.
        if (a.layer != b.layer || !a.visible.intersects(b.visible)) continue;
        faults << QStringLiteral("overlap: %1 and %2").arg(describe(a.widget, a.rect), describe(b.widget, b.rect));
      }
    }
  }

  QStringList faults;

 private:
  // `clip`: what the containers above show; `bounds`: where a control must lie whole (a scroll area's
  // viewport lifts it, since scrolling may cut the content).
  void visit(QWidget* container, int layer, const QRect& clip, const QRect& bounds) {
    for (QWidget* child : visibleChildren(container)) {
      const QRect rect(child->mapTo(&window_, QPoint(0, 0)), child->size());
      const bool leaf = visibleChildren(child).isEmpty();
      const bool control = isWholeControl(child) || (leaf && !paintsParentBackground(child));
      if (control) {
        controls_.append({child, rect, rect & clip, layer});
        if (!bounds.contains(rect))
          faults
              << QStringLiteral("cut off: %1 lies outside its container %2").arg(describe(child, rect), place(bounds));
        const QString text = textOverflow(child);
        if (!text.isEmpty()) faults << QStringLiteral("clipped text: %1 %2").arg(describe(child, rect), text);
        continue;
      }
      if (leaf) continue;
      // In a container with a layout, a child the layout does not hold was placed by hand and
      // starts a new layer. Without a layout, siblings share the container's layer and may not
      // overlap.
      const bool panel = container->layout() && !managedBy(container->layout(), child);
      // Below a viewport the bounds open to about a million pixels each way, then narrow again to
      // the content widget's own rectangle, so a row hanging out of its list is still reported.
      // `clip` keeps the viewport's limit, so rows out of sight overlap nothing.
      const QRect inner = isViewport(child) ? QRect(-(1 << 20), -(1 << 20), 1 << 21, 1 << 21) : bounds & rect;
      visit(child, panel ? ++layers_ : layer, clip & rect, inner);
    }
  }

  static bool paintsParentBackground(const QWidget* w) {
    // Only an exact match with the parent's rectangle counts as background; a leaf one pixel
    // smaller is treated as a control.
    return w->parentWidget() && w->geometry() == w->parentWidget()->rect();
  }

  QWidget& window_;
  QList<Control> controls_;
  int layers_ = 0;
};

}  // namespace

// The window must be shown and laid out first: a hidden one has no visible children and gives an
// empty list, the same answer as a window without faults.
QStringList layoutFaults(QWidget& window) {
  Walk walk(window);
  walk.run();
  return walk.faults;
}

}  // namespace tolvane::test
