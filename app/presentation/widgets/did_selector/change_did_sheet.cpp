/*
 * Builds a sheet of selectable lines from a user record and reports the pick once it is confirmed.
 * A user record goes through applyUser, which regroups the lines, checks that the marked line is
 * still on offer and has rebuild draw the tiles anew; the constructor does this with the user at
 * hand, and refreshLines again after the profile request. A click on a tile moves only selected_,
 * while opened_ stays fixed as the measure of whether there is a change to confirm.
 */
#include "presentation/widgets/did_selector/change_did_sheet.h"

#include "core/locales/translate.h"
#include "core/utils/app_logger.h"
#include "presentation/theme/icons.h"
#include "presentation/theme/palette.h"
#include "presentation/widgets/loading_indicator.h"
#include "services/authentication_service.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tolvane {

namespace {

// The tile is made without a parent; the layout that receives it puts it under the list's widget.
QWidget* lineTile(const QString& label, bool selected, bool blocked, std::function<void()> tap) {
  auto* tile = new QPushButton;
  tile->setCursor(Qt::PointingHandCursor);
  tile->setObjectName(QStringLiteral("didTile"));
  tile->setProperty("selectedLine", selected);
  // HexArgb keeps the alpha, which the default colour name would drop; a selected tile is told
  // apart by a 0.12 fill against 0.04 and a stronger border.
  tile->setStyleSheet(QStringLiteral("QPushButton#didTile{text-align:left;padding:10px 12px;border-radius:10px;"
                                     "color:white;background:%1;border:1px solid %2;}")
                          .arg(palette::withOpacity(palette::white(), selected ? 0.12 : 0.04).name(QColor::HexArgb),
                               palette::withOpacity(palette::white(), selected ? 0.35 : 0.08).name(QColor::HexArgb)));
  auto* row = new QHBoxLayout(tile);
  row->setContentsMargins(12, 8, 12, 8);
  auto* phone = new QLabel(icons::glyph(icons::phone));
  phone->setFont(icons::font(18));
  row->addWidget(phone);
  auto* text = new QLabel(label);
  // Labels can contain queue names, so markup in them must show as typed instead of being
  // rendered.
  text->setTextFormat(Qt::PlainText);
  text->setStyleSheet(QStringLiteral("color:white;"));
  row->addWidget(text, 1);
  if (blocked) {
    auto* mark = new QLabel(translate(QStringLiteral("faxBlocked")));
    mark->setStyleSheet(QStringLiteral("color:%1;").arg(palette::error().name()));
    row->addWidget(mark);
  }
  auto* check = new QLabel(selected ? icons::glyph(icons::check) : QString());
  check->setFont(icons::font(18));
  // The column keeps its width without a check mark, so the contents do not shift between selected
  // and unselected tiles.
  check->setFixedWidth(20);
  row->addWidget(check);
  tile->setMinimumHeight(44);
  QObject::connect(tile, &QPushButton::clicked, tile, std::move(tap));
  return tile;
}

}  // namespace

// Hands out the address of the service's own observable, so each later read sees the record that
// the profile request has put there.
DidSelectorSource DidSelectorSource::fromAuth() {
  return {&AuthService::instance().user, [](QPointer<QObject> boundTo) -> QCoro::Task<> {
            co_await AuthService::instance().getMyProfile(boundTo);
          }};
}

ChangeDidSheet::ChangeDidSheet(DidModel line, std::function<void(DidModel)> choose, DidSelectorMode mode,
                               DidSelectorSource source, QWidget* parent)
    : SheetFrame(QStringLiteral("ChangeDidSheet"), {.background = palette::raisedSurface(), .cornerRadius = 16}, parent),
      opened_(line),
      selected_(line),
      choose_(std::move(choose)),
      mode_(mode),
      source_(std::move(source)) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(16, 8, 16, 16);
  auto* handle = new QWidget;
  handle->setFixedSize(40, 4);
  handle->setStyleSheet(QStringLiteral("background:%1;border-radius:2px;")
                            .arg(palette::withOpacity(palette::white(), 0.3).name(QColor::HexArgb)));
  outer->addWidget(handle, 0, Qt::AlignHCenter);
  auto* header = new QHBoxLayout;
  auto* title = new QLabel(translate(QStringLiteral("Available Lines")));
  title->setStyleSheet(QStringLiteral("color:white;font-size:16px;font-weight:600;"));
  header->addWidget(title);
  spinner_ = new Loader(16, palette::success());
  spinner_->hide();
  header->addWidget(spinner_);
  header->addStretch();
  outer->addLayout(header);
  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setStyleSheet(QStringLiteral("background:transparent;"));
  auto* body = new QWidget;
  list_ = new QVBoxLayout(body);
  list_->setContentsMargins(0, 0, 0, 0);
  list_->setSpacing(6);
  scroll->setWidget(body);
  outer->addWidget(scroll, 1);
  outer->addSpacing(24);
  auto* button = new QPushButton(translate(QStringLiteral("Select Line")));
  button->setMinimumHeight(44);
  connect(button, &QPushButton::clicked, this, &ChangeDidSheet::confirm);
  confirmButton_ = button;
  outer->addWidget(button);
  setMinimumHeight(360);
  // Has to come last: rebuild writes to list_ and confirmButton_, which must exist by now. Without
  // a source the groups are empty and the opening line stays selected.
  applyUser(source_.user ? source_.user->value() : std::nullopt);
}

ChangeDidSheet* ChangeDidSheet::open(DidModel line, std::function<void(DidModel)> choose, DidSelectorMode mode,
                                     DidSelectorSource source) {
  auto* sheet = new ChangeDidSheet(std::move(line), std::move(choose), mode, std::move(source));
  // Without a main overlay handle_ stays empty, and confirm then disposes of the sheet itself.
  if (Overlay* overlay = Overlay::main()) sheet->handle_ = overlay->showSheet(sheet);
  sheet->refreshLines();
  return sheet;
}

void ChangeDidSheet::applyUser(const std::optional<UserModel>& user) {
  groups_ = DidLineGroups::of(user, mode_.offerFaxOnlyLines);
  // Candidates follow the display order, so when the marked line has gone the mark falls on the
  // topmost tile. That also makes selected_ differ from opened_, and the replacement can be
  // confirmed without a click.
  selected_ = keepAvailableLine(selected_, groups_.candidates(mode_.faxScreen));
  rebuild();
}

QCoro::Task<> ChangeDidSheet::refreshLines() {
  // The sheet can be closed and destroyed while the request is pending, so members may be touched
  // after the await only once this guard has been checked.
  QPointer<ChangeDidSheet> self(this);
  refreshing_ = true;
  spinner_->show();
  try {
    if (source_.refreshUser) co_await source_.refreshUser(self.data());
    // The user is read again here because the refresh replaces the record in the source and
    // returns nothing. If it throws, this step is skipped and the tiles already shown remain.
    if (self) applyUser(source_.user ? source_.user->value() : std::nullopt);
  } catch (const std::exception& error) {
    logWarning(QStringLiteral("[ChangeDidSheet] Failed to refresh lines from /auth/me: ") + error.what(),
               {.showStack = false});
  }
  // Reached after success and failure alike, so the spinner stops in both cases.
  if (!self) co_return;
  refreshing_ = false;
  spinner_->hide();
}

void ChangeDidSheet::rebuild() {
  while (QLayoutItem* item = list_->takeAt(0)) {
    // Deletion is deferred because a rebuild can be started by a click on one of these very tiles,
    // whose signal is still being delivered. The layout item is ours after takeAt and is deleted
    // at once; the closing stretch has no widget.
    if (item->widget()) item->widget()->deleteLater();
    delete item;
  }
  tiles_.clear();
  titles_.clear();
  if (mode_.faxScreen) addGroup(translate(QStringLiteral("faxLines")), groups_.faxOnly, {}, false);
  addGroup(translate(QStringLiteral("Assigned Lines")), groups_.assigned, {}, false);
  QList<DidModel> queueLines;
  QList<std::optional<QString>> queueNames;
  // The two lists grow in step, so index i in queueNames belongs to line i.
  for (const QueueLine& entry : groups_.queue) queueLines << entry.line, queueNames << entry.queueName;
  addGroup(translate(QStringLiteral("Queue Lines")), queueLines, queueNames, false);
  addGroup(translate(QStringLiteral("Direct Lines")), groups_.direct, {}, false);
  // Off the fax screen the same fax lines close the list and carry the calls-only text, matching
  // the order of candidates().
  if (!mode_.faxScreen) addGroup(translate(QStringLiteral("Fax Line (outgoing calls only)")), groups_.faxOnly, {}, true);
  list_->addStretch();
  // Compares whole records, as confirm does, so the button looks muted exactly when confirm would
  // do nothing.
  const bool changed = !(selected_ == opened_);
  confirmButton_->setStyleSheet(QStringLiteral("QPushButton{color:%1;border:1px solid %2;border-radius:10px;background:transparent;}")
                                    .arg((changed ? palette::white() : palette::muted()).name(),
                                         palette::withOpacity(palette::white(), 0.3).name(QColor::HexArgb)));
}

void ChangeDidSheet::addGroup(const QString& title, const QList<DidModel>& lines,
                              const QList<std::optional<QString>>& queueNames, bool callsOnly) {
  // An empty group leaves no heading and no entry in titles_.
  if (lines.isEmpty()) return;
  titles_ << title;
  auto* heading = new QLabel(title);
  heading->setStyleSheet(QStringLiteral("color:%1;font-size:12px;font-weight:600;padding-top:8px;").arg(palette::muted().name()));
  list_->addWidget(heading);
  for (int i = 0; i < lines.size(); ++i) {
    const DidModel& line = lines[i];
    // Groups other than the queue one pass an empty name list, which gives every tile there no
    // queue name.
    const QString label = lineTileLabel(line, i < queueNames.size() ? queueNames[i] : std::nullopt, callsOnly);
    // Decided per tile, so a line that is both assigned and in a queue is marked in both groups.
    const bool selected = isSameLine(line, selected_);
    tiles_ << std::pair{label, selected};
    const bool blocked = mode_.faxScreen && line.isFaxOutboundDisabled();
    // The line is captured by value because the lists it comes from may be replaced or go out of
    // scope before the click.
    list_->addWidget(lineTile(label, selected, blocked, [this, line] { selectTile(line); }));
  }
}

QStringList ChangeDidSheet::groupTitles() const { return titles_; }

QList<std::pair<QString, bool>> ChangeDidSheet::tiles() const { return tiles_; }

void ChangeDidSheet::selectTile(const DidModel& line) {
  selected_ = line;
  rebuild();
}

void ChangeDidSheet::confirm() {
  if (selected_ == opened_) return;
  // The choice and the action are copied to locals first, since closing may destroy the sheet and
  // its members before the action runs.
  const DidModel chosen = selected_;
  auto choose = choose_;
  if (handle_) handle_.close();
  else deleteLater();
  if (choose) choose(chosen);
}

}  // namespace tolvane
