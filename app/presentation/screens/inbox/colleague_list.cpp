/*
 * Shows a filtered list of colleagues that follows an observable user list, and builds row widgets
 * for such lists. A change of users, loading or query leads to rebuild(), which throws the old
 * rows away, filters again and shows one of three stacked pages: shimmer, list or empty text. Rows
 * come from the caller's factory; colleagueRow() with colleagueNameBlock() offers a ready-made one
 * around optional leading and trailing widgets.
 */
#include "presentation/screens/inbox/colleague_list.h"

#include "core/locales/translate.h"
#include "presentation/screens/calendar/event_draft.h"
#include "presentation/theme/field_decoration.h"
#include "presentation/theme/palette.h"
#include "presentation/widgets/shimmering_loader.h"
#include "presentation/widgets/tap_row.h"

#include <QHBoxLayout>

#include <QLabel>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tolvane {

ColleagueList::ColleagueList(const Users& users, const Observable<bool>& loading, RowFactory rows, int maxHeight,
                             QWidget* parent)
    : QWidget(parent), users_(&users), loading_(&loading), factory_(std::move(rows)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  pages_ = new QStackedWidget(this);
  pages_->setMaximumHeight(maxHeight);
  layout->addWidget(pages_);
  placeholder_ = new ShimmeringLoader(0, 12, QColor(), pages_);
  placeholder_->setObjectName(QStringLiteral("ColleaguesLoading"));
  // Capped at maxHeight so the minimum does not exceed the stack's maximum: 400 gives 200, 150
  // gives 150.
  placeholder_->setMinimumHeight(std::min(maxHeight, 200));
  scroll_ = new QScrollArea(pages_);
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  scroll_->setMinimumHeight(std::min(maxHeight, 200));
  auto* host = new QWidget(scroll_);
  listLayout_ = new QVBoxLayout(host);
  listLayout_->setContentsMargins(0, 0, 4, 0);
  listLayout_->setSpacing(4);
  // Stays last because rebuild() inserts row i at index i, before it; it keeps a short list at the
  // top.
  listLayout_->addStretch(1);
  scroll_->setWidget(host);
  empty_ = new QLabel(translate(QStringLiteral("No contacts found")), pages_);
  empty_->setObjectName(QStringLiteral("ColleaguesEmpty"));
  empty_->setAlignment(Qt::AlignCenter);
  empty_->setMinimumHeight(80);
  empty_->setStyleSheet(QStringLiteral("color: %1;").arg(palette::muted().name()));
  pages_->addWidget(placeholder_);
  pages_->addWidget(scroll_);
  pages_->addWidget(empty_);
  watch(&users, this, [this] { rebuild(); });
  watch(&loading, this, [this] { rebuild(); });
  rebuild();
}

void ColleagueList::setQuery(const QString& text) {
  // "  Ann " becomes "ann", and a query of spaces becomes empty.
  query_ = text.trimmed().toLower();
  rebuild();
}

void ColleagueList::rebuild() {
  for (QWidget* row : rows_) {
    row->hide();  // gone from the list now, not only once deleted
    listLayout_->removeWidget(row);
    // Deleted later, since a tap on this very row may have caused the rebuild.
    row->deleteLater();
  }
  rows_.clear();
  const QList<TeamChatUserModel> all = users_ ? users_->value() : QList<TeamChatUserModel>{};
  shown_ = filterMembers(all, query_);
  // Tests the unfiltered list: a reload with users present keeps the rows, and a query that
  // matches none of them shows the empty text even while loading.
  if (loading_ && loading_->value() && all.isEmpty()) {
    pages_->setCurrentWidget(placeholder_);
    return;
  }
  if (shown_.isEmpty()) {
    pages_->setCurrentWidget(empty_);
    return;
  }
  QWidget* host = scroll_->widget();
  for (int i = 0; i < shown_.size(); ++i) {
    QWidget* row = factory_(shown_[i], host);
    row->setProperty("userId", shown_[i].id);
    listLayout_->insertWidget(i, row);
    rows_ << row;
  }
  pages_->setCurrentWidget(scroll_);
}

bool ColleagueList::isShowingPlaceholder() const { return pages_->currentWidget() == placeholder_; }
bool ColleagueList::isShowingEmptyText() const { return pages_->currentWidget() == empty_; }

QWidget* colleagueNameBlock(const TeamChatUserModel& user, QWidget* parent) {
  auto* block = new QWidget(parent);
  // Lets clicks through to the row behind, which handles the tap.
  block->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* column = new QVBoxLayout(block);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(2);
  const QString dot = user.isOnline()
                          ? QStringLiteral("<span style='color:%1'>●</span>&nbsp;").arg(palette::success().name())
                          : QString();
  // Rich text is needed for the coloured dot, so the name is escaped: "A<b" shows as typed.
  auto* name = new QLabel(dot + user.name.toHtmlEscaped(), block);
  name->setObjectName(QStringLiteral("ColleagueName"));
  name->setTextFormat(Qt::RichText);
  name->setFont(themeFont(14, 500));
  name->setStyleSheet(QStringLiteral("color: white;"));
  column->addWidget(name);
  if (user.email && !user.email->isEmpty()) {
    auto* email = new QLabel(*user.email, block);
    email->setTextFormat(Qt::PlainText);
    email->setFont(themeFont(12));
    email->setStyleSheet(QStringLiteral("color: %1;").arg(palette::muted().name()));
    column->addWidget(email);
  }
  return block;
}

QWidget* colleagueRow(const TeamChatUserModel& user, bool selected, QWidget* leading, QWidget* trailing,
                      std::function<void()> onTap, QWidget* parent) {
  // The fill is chosen once, when the row is built, so showing a changed selection takes a new
  // row.
  const QColor fill = selected ? palette::withOpacity(palette::white(), 0.12) : palette::withOpacity(palette::white(), 0.04);
  auto* row = new TapRow(std::move(onTap), fill, palette::withOpacity(palette::white(), 0.14), 12, parent);
  row->setObjectName(QStringLiteral("ColleagueRow"));
  row->setProperty("selected", selected);
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(12, 8, 12, 8);
  line->setSpacing(10);
  if (leading) line->addWidget(leading);
  // Stretch 1 gives the name the spare width and pushes trailing to the far edge.
  line->addWidget(colleagueNameBlock(user, row), 1);
  if (trailing) line->addWidget(trailing);
  return row;
}

}  // namespace tolvane
