/*
 * Shows saved accounts as a scrolling list of clickable rows. A change of the typed e-mail or of
 * the saved list leads to rebuild(), which filters the accounts into shown_ and replaces the row
 * widgets. The list's height and outline are then worked out from shown_. Taps and removals are
 * only passed on through callbacks; the list does not change the accounts itself.
 */
#include "presentation/screens/login/account_suggestions_overlay.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/locales/translate.h"
#include "presentation/screens/login/login_controller.h"
#include "presentation/theme/field_decoration.h"
#include "presentation/theme/icons.h"
#include "presentation/theme/palette.h"
#include "presentation/widgets/elided_label.h"

namespace tolvane {
namespace {

constexpr int kRowHeight = 48;
constexpr int kMaxHeight = 240;

// One account's row. The remove button is a child widget that handles its own clicks, so removing
// an account does not also select it.
class SuggestionRow : public QWidget {
 public:
  SuggestionRow(const SavedAccount& account, std::function<void()> onTap, std::function<void()> onRemove,
                QWidget* parent)
      : QWidget(parent), onTap_(std::move(onTap)) {
    setFixedHeight(kRowHeight);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 6, 0);
    row->setSpacing(10);
    auto* badge = new QLabel(account.email.isEmpty() ? QStringLiteral("?") : account.email.left(1).toUpper(), this);
    badge->setObjectName(QStringLiteral("SuggestionBadge"));
    badge->setTextFormat(Qt::PlainText);
    badge->setAlignment(Qt::AlignCenter);
    badge->setFixedSize(30, 30);
    badge->setFont(themeFont(13, 700));
    badge->setStyleSheet(
        QStringLiteral("color: white; background: %1; border-radius: 15px;").arg(palette::seed().name()));
    row->addWidget(badge);
    auto* email = new ElidedLabel(account.email, 1, this);
    email->setObjectName(QStringLiteral("SuggestionEmail"));
    email->setFont(themeFont(14));
    email->setColor(palette::cardText());
    row->addWidget(email, 1, Qt::AlignVCenter);
    auto* remove = new QToolButton(this);
    remove->setObjectName(QStringLiteral("SuggestionRemove"));
    remove->setAccessibleName(translate(QStringLiteral("remove")));
    remove->setToolTip(translate(QStringLiteral("remove")));
    remove->setAutoRaise(true);
    // Clicking the button leaves the keyboard focus in the e-mail field. Losing that focus would
    // make the login screen close the list.
    remove->setFocusPolicy(Qt::NoFocus);
    remove->setIcon(icons::icon(icons::close, palette::muted(), 16));
    remove->setIconSize(QSize(16, 16));
    remove->setStyleSheet(
        QStringLiteral("QToolButton { border: none; border-radius: 13px; padding: 5px; }"
                       "QToolButton:hover { background: rgba(0,0,0,18); }"));
    connect(remove, &QToolButton::clicked, this, [onRemove] { onRemove(); });
    row->addWidget(remove);
  }

 protected:
  // The row paints its own light background in every state, under its dark text.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Inside the list's rounded outline.
    QWidget* list = window();
    // The list is found by its object name, so the name set in the overlay's constructor must stay
    // the same as this one. The window is the fallback.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
      if (w->objectName() == QLatin1String("AccountSuggestions")) {
        list = w;
        break;
      }
    }
    QPainterPath outline;
    // The list's rectangle in this row's coordinates, so the rounding cuts only rows that touch
    // the list's corners. The 1 px inset spares the outline, and the radius is the outline's 10
    // less that pixel.
    outline.addRoundedRect(QRectF(mapFrom(list, QPoint(0, 0)), list->size()).adjusted(1, 1, -1, -1), 9, 9);
    p.setClipPath(outline);
    p.fillRect(rect(), underMouse() ? palette::argb(0xFFF1F3F7) : palette::card());
  }
  // Accepting the press makes the row receive the matching release, on which the tap is decided.
  void mousePressEvent(QMouseEvent* e) override { e->accept(); }
  void mouseReleaseEvent(QMouseEvent* e) override {
    // A release outside the row does nothing, so a press can be cancelled by dragging away.
    if (rect().contains(e->position().toPoint()) && onTap_) onTap_();
  }

 private:
  std::function<void()> onTap_;
};

}  // namespace

// The controller must not be null, and onSelect and onRemove must be callable, since they are
// called unchecked; onDismiss may be empty. rowsLayout_ is built on rows_, so rows_ has to stay
// declared before it.
AccountSuggestionsOverlay::AccountSuggestionsOverlay(LoginController* controller,
                                                     std::function<void(const SavedAccount&)> onSelect,
                                                     std::function<void(const QString&)> onRemove,
                                                     std::function<void()> onDismiss, QWidget* parent)
    : QWidget(parent),
      controller_(controller),
      onSelect_(std::move(onSelect)),
      onRemove_(std::move(onRemove)),
      onDismiss_(std::move(onDismiss)),
      scroll_(new QScrollArea(this)),
      rows_(new QWidget),
      rowsLayout_(new QVBoxLayout(rows_)) {
  setObjectName(QStringLiteral("AccountSuggestions"));
  setMaximumHeight(kMaxHeight);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(1, 1, 1, 1);
  outer->addWidget(scroll_);
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The scroll area takes ownership of rows_, which was made without a parent. Its layout is
  // already installed by now, as setWidget() needs.
  scroll_->setWidget(rows_);
  // The list's white comes from its own painting and the rows': the viewport and the rows' holder (which
  // setWidget made opaque) would fill themselves with the dark theme's colour.
  scroll_->viewport()->setAutoFillBackground(false);
  rows_->setAutoFillBackground(false);
  rowsLayout_->setContentsMargins(0, 0, 0, 0);
  rowsLayout_->setSpacing(0);
  watch(&controller_->email, this, [this] { rebuild(); });
  // With no account left the owner is asked to close the list, and nothing here is touched after
  // the callback.
  watch(&controller_->savedAccounts, this, [this] {
    if (controller_->savedAccounts.isEmpty()) {
      if (onDismiss_) onDismiss_();
      return;
    }
    rebuild();
  });
  rebuild();
}

void AccountSuggestionsOverlay::rebuild() {
  shown_ = filterSuggestions(controller_->savedAccounts.value(), controller_->email());
  // takeAt() hands over the layout item but not its widget, so both are disposed of. The widget
  // goes through deleteLater() so that a row whose own click led here is not destroyed while still
  // handling it.
  while (QLayoutItem* item = rowsLayout_->takeAt(0)) {
    if (item->widget()) item->widget()->deleteLater();
    delete item;
  }
  for (int i = 0; i < shown_.size(); ++i) {
    // Lines go only between rows, so n rows have n - 1 of them, as heightForWidth() counts.
    if (i > 0) {
      auto* line = new QFrame(rows_);
      line->setFixedHeight(1);
      line->setStyleSheet(QStringLiteral("background: #E6E9EF; border: none;"));
      rowsLayout_->addWidget(line);
    }
    // A copy, so the callbacks keep their account after shown_ is replaced.
    const SavedAccount account = shown_[i];
    rowsLayout_->addWidget(new SuggestionRow(
        account, [this, account] { onSelect_(account); }, [this, email = account.email] { onRemove_(email); }, rows_));
  }
  updateGeometry();
}

int AccountSuggestionsOverlay::heightForWidth(int) const {
  const int n = static_cast<int>(shown_.size());
  if (n == 0) return 0;
  // Rows, the lines between them and the 1 px margins at top and bottom. Three rows give 144 + 2 +
  // 2 = 148; five give 246, which is cut to 240 and scrolls.
  return std::min(kMaxHeight, n * kRowHeight + (n - 1) + 2);
}

QSize AccountSuggestionsOverlay::sizeHint() const {
  return {300, heightForWidth(300)};
}

void AccountSuggestionsOverlay::paintEvent(QPaintEvent*) {
  // With no match there is no outline either, so an empty frame is not left under the field.
  if (shown_.isEmpty()) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(palette::argb(0xFFD9DEE6), 1));
  p.setBrush(Qt::white);
  // The half-pixel inset centres the 1 px pen on whole pixels, which keeps the line sharp.
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}

}  // namespace tolvane
