/*
 * Builds and runs the bottom sheets that edit the voicemail lists, and the dialog that asks before
 * a greeting is removed. A show function copies the saved list out of the controller into a new
 * sheet, then openSheet puts it on the main overlay and waits for its handle to close. Edits
 * change the sheet's own list and rebuild its rows. Saving raises saving_, which blocks further
 * edits; finishSheetSave lowers it again and calls closeSheet once the controller's save has gone
 * through. A sheet can be deleted during a wait, so the coroutines check a QPointer before
 * touching it again.
 */
#include "presentation/screens/preferences/preferences_sheets.h"

#include "core/exception/data_exception.h"
#include "core/exception/describe_exception.h"
#include "core/locales/translate.h"
#include "presentation/navigation/overlay.h"
#include "presentation/widgets/sheet_frame.h"
#include "presentation/screens/preferences/preferences_controller.h"
#include "presentation/theme/field_decoration.h"
#include "presentation/theme/icons.h"
#include "presentation/theme/palette.h"
#include "presentation/widgets/loading_indicator.h"
#include "presentation/widgets/primary_button.h"
#include "presentation/widgets/tap_row.h"
#include "presentation/widgets/toast.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tolvane {
namespace {

constexpr char32_t kUncheckedGlyph = 0xE836;

QLabel* sheetTitle(const QString& key, QWidget* parent) {
  auto* title = new QLabel(translate(key), parent);
  title->setFont(themeFont(18, 700));
  title->setStyleSheet(QStringLiteral("color: white;"));
  return title;
}

QLabel* mutedText(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setWordWrap(true);
  label->setStyleSheet(QStringLiteral("color: %1;").arg(palette::muted().name()));
  return label;
}

// takeAt hands over the layout item but not the widget inside it, so the two are disposed of
// separately; a stretch has no widget and only its item is deleted.
void clearLayout(QVBoxLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    // Hidden at once: out of the layout it would stay drawn over the new rows until its deletion comes round.
    if (QWidget* w = item->widget()) {
      w->hide();
      // Deferred because a rebuild can start from a click on one of these very rows: toggle and
      // removeAt run inside the row's own click handling, and the sender must outlive it.
      w->deleteLater();
    }
    delete item;
  }
}

// QScrollArea measures its content once, when it is set: a list that fills in after its loader would keep the
// loader's height, and the sheet around it with it. This one asks again whenever the content's layout changes.
class FittingScrollArea : public QScrollArea {
 public:
  using QScrollArea::QScrollArea;
  // Asks the content for its present size at every call and adds the frame on both sides: content
  // of 300 by 420 with a frame of 1 gives 302 by 422. Nothing is capped here; openSheet's maximum
  // height is what makes a long list scroll.
  QSize sizeHint() const override {
    const int frame = 2 * frameWidth();
    const QSize content = widget() ? widget()->sizeHint() : QSize();
    return QSize(content.width() + frame, content.height() + frame);
  }

 protected:
  // QScrollArea installs itself as event filter on its content widget, so the content's layout
  // requests arrive here. updateGeometry makes the surrounding layout ask sizeHint again; the
  // event still goes on to the base class, which has its own work to do with it.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == widget() && event->type() == QEvent::LayoutRequest) updateGeometry();
    return QScrollArea::eventFilter(watched, event);
  }
};

// A scrolling column inside a sheet, so a long list stays within the sheet's height.
QVBoxLayout* scrollingColumn(QVBoxLayout* into, QWidget* sheet) {
  auto* scroll = new FittingScrollArea(sheet);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  auto* body = new QWidget(scroll);
  body->setStyleSheet(QStringLiteral("background: transparent;"));
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  scroll->setWidget(body);
  // The stretch gives the list the spare height, so the Save button added after it stays below.
  into->addWidget(scroll, 1);
  return column;
}

// The column of a preferences sheet: its handle and title first.
QVBoxLayout* sheetColumn(QWidget* sheet, const QString& titleKey) {
  auto* column = new QVBoxLayout(sheet);
  column->setContentsMargins(20, 10, 20, 20);
  column->setSpacing(12);
  addDragHandle(column, sheet);
  column->addWidget(sheetTitle(titleKey, sheet));
  return column;
}

// Waits for a sheet's save, which the sheet shows running: a save that went through closes the sheet, a failed
// one (the controller has shown its toast) leaves it open with the user's choice.
QCoro::Task<> finishSheetSave(QPointer<QWidget> sheet, QCoro::Task<> saving, std::function<void(bool)> showSaving,
                              std::function<void()> close) {
  // The callbacks hold the sheet's bare pointer, so they may run only after the QPointer shows
  // that the sheet still exists. If it was closed and deleted while the save was on its way, only
  // the display steps are skipped.
  try {
    co_await std::move(saving);
  } catch (const std::exception&) {
    if (sheet) showSaving(false);
    co_return;
  }
  if (!sheet) co_return;
  showSaving(false);
  close();
}

// Opens `sheet` as a modal bottom sheet at most `heightShare` of the window high; completes when it closes.
template <typename Sheet>
QCoro::Task<> openSheet(Sheet* sheet, double heightShare) {
  Overlay* overlay = Overlay::main();
  if (!overlay) {
    // Nothing has taken the sheet over at this point, so it is deleted here and the caller's wait
    // ends at once.
    delete sheet;
    co_return;
  }
  OverlayHandle handle = overlay->showSheet(sheet);
  sheet->closeSheet = [handle] { handle.close(); };
  if (QWidget* host = sheet->parentWidget()) {
    // The host is known only once the sheet is shown, so the limit is set afterwards and the
    // overlay laid out again: with a host 900 high, a share of 0.8 allows 720.
    sheet->setMaximumHeight(int(host->height() * heightShare));
    overlay->relayout();
  }
  co_await handle.closed();
}

}  // namespace

// Copies the saved ids in their order and drops repeats, so the count compared with kMaxColleagues
// is one of distinct colleagues: 7, 9, 7 becomes 7, 9. The limit is not applied here, only when
// toggle adds.
DistributionSheet::DistributionSheet(PreferencesController& controller, QList<qint64> initialIds, QWidget* parent)
    : SheetFrame(QStringLiteral("DistributionSheet"), {}, parent), controller_(&controller) {
  for (qint64 id : initialIds)
    if (!selected_.contains(id)) selected_ << id;
  auto* column = sheetColumn(this, QStringLiteral("distributionLists"));
  list_ = scrollingColumn(column, this);
  save_ = new PrimaryButton(translate(QStringLiteral("Save")), this);
  save_->setObjectName(QStringLiteral("DistributionSave"));
  connect(save_, &QAbstractButton::clicked, this, [this] { save(); });
  column->addWidget(save_);
  // Drawn before the request starts, so the sheet opens with the loader; loadCandidates draws
  // again when the answer arrives.
  renderCandidates();
  loadCandidates();
}

// Collects the result in locals, because the sheet may be gone when the request returns and
// members may be touched only after the self check. A failure becomes text for the list instead of
// an exception, and the ticks held in selected_ are kept.
QCoro::Task<> DistributionSheet::loadCandidates() {
  QPointer<DistributionSheet> self(this);
  QList<VoicemailColleague> found;
  QString failure;
  try {
    found = co_await controller_->loadColleagues();
  } catch (const std::exception& e) {
    failure = dataMessageOr(e, translate(QStringLiteral("couldNotLoadPreferences")));
  }
  if (!self) co_return;
  if (failure.isEmpty()) candidates_ = found;
  else candidateError_ = failure;
  renderCandidates();
}

// Rebuilds the whole list from candidates_ and candidateError_. No value and no error means still
// loading, and an empty list gets its own message; the loop adds rows only once a list has
// arrived.
void DistributionSheet::renderCandidates() {
  clearLayout(list_);
  if (!candidates_ && candidateError_.isEmpty()) {
    list_->addWidget(new Loader(28, palette::accent(), this), 0, Qt::AlignHCenter);
  } else if (!candidateError_.isEmpty()) {
    list_->addWidget(mutedText(candidateError_, this));
  } else if (candidates_->isEmpty()) {
    list_->addWidget(mutedText(translate(QStringLiteral("noColleagues")), this));
  }
  for (const VoicemailColleague& colleague : candidates_.value_or(QList<VoicemailColleague>())) {
    // Copied by value, since the tap callback runs long after the loop's reference has ended.
    const qint64 id = colleague.id;
    auto* row = new TapRow([this, id] { toggle(id); }, Qt::transparent,
                           palette::withOpacity(palette::white(), 0.05), 12, this);
    row->setObjectName(QStringLiteral("Colleague-%1").arg(id));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(8, 8, 8, 8);
    const bool ticked = selected_.contains(id);
    auto* mark = new QLabel(row);
    mark->setPixmap(icons::pixmap(ticked ? icons::checkCircle : kUncheckedGlyph, 22,
                                  ticked ? palette::accent() : palette::muted(), devicePixelRatioF()));
    line->addWidget(mark);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* name = new QLabel(colleague.name.isEmpty() ? colleague.email : colleague.name, row);
    name->setFont(themeFont(14, 700));
    name->setStyleSheet(QStringLiteral("color: white;"));
    texts->addWidget(name);
    QStringList details;
    if (!colleague.extensionRoute.isEmpty()) details << colleague.extensionRoute;
    if (!colleague.email.isEmpty()) details << colleague.email;
    if (!details.isEmpty()) texts->addWidget(mutedText(details.join(QStringLiteral(" · ")), row));
    line->addLayout(texts, 1);
    list_->addWidget(row);
  }
  list_->addStretch(1);
}

// The limit is checked only when adding: with 50 selected, a tap on a ticked colleague still
// removes it, while a tap on another shows the toast and changes nothing. Ignored during a save,
// so the list on screen stays the one being sent.
void DistributionSheet::toggle(qint64 id) {
  if (saving_) return;
  if (selected_.contains(id)) {
    selected_.removeAll(id);
  } else if (selected_.size() >= kMaxColleagues) {
    Toast::info(translate(QStringLiteral("colleagueLimitReached")));
    return;
  } else {
    selected_ << id;
  }
  renderCandidates();
}

void DistributionSheet::setSaving(bool saving) {
  saving_ = saving;
  save_->setLoading(saving);
}

// A second press during a save does nothing. controller_ is a QPointer and reads null once the
// controller has been destroyed, in which case nothing is sent.
QCoro::Task<> DistributionSheet::save() {
  if (saving_ || !controller_) co_return;
  setSaving(true);
  QCoro::Task<> finishing = finishSheetSave(this, controller_->saveDistributionLists(selected_),
                                            [this](bool saving) { setSaving(saving); }, [this] {
                                              // Empty unless openSheet has set it, and calling an
                                              // empty std::function throws.
                                              if (closeSheet) closeSheet();
                                            });
  co_await std::move(finishing);
}

// Brings the saved addresses to the trimmed lower-case form that add also uses, because
// emails_.contains compares exactly. Entries that are blank after trimming are left out.
SharedEmailSheet::SharedEmailSheet(PreferencesController& controller, const QStringList& initialAddresses,
                                   QWidget* parent)
    : SheetFrame(QStringLiteral("SharedEmailSheet"), {}, parent), controller_(&controller) {
  for (const QString& address : initialAddresses) {
    const QString clean = address.trimmed().toLower();
    if (!clean.isEmpty()) emails_ << clean;
  }
  auto* column = sheetColumn(this, QStringLiteral("sharedVoicemail"));
  auto* input = new QHBoxLayout;
  field_ = new QLineEdit(this);
  field_->setObjectName(QStringLiteral("SharedEmailField"));
  field_->setPlaceholderText(translate(QStringLiteral("addEmail")));
  field_->setInputMethodHints(Qt::ImhEmailCharactersOnly);
  field_->setMinimumHeight(44);
  field_->setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: white; border-radius: 12px; padding: 0 12px; }")
                            .arg(palette::seed().name()));
  connect(field_, &QLineEdit::returnPressed, this, &SharedEmailSheet::add);
  input->addWidget(field_, 1);
  auto* addButton = new QPushButton(this);
  addButton->setObjectName(QStringLiteral("SharedEmailAdd"));
  addButton->setFixedSize(44, 44);
  addButton->setIcon(icons::icon(icons::add, palette::white(), 22));
  addButton->setCursor(Qt::PointingHandCursor);
  addButton->setStyleSheet(QStringLiteral("QPushButton { background: %1; border-radius: 22px; }").arg(palette::accent().name()));
  connect(addButton, &QPushButton::clicked, this, &SharedEmailSheet::add);
  addButton_ = addButton;
  input->addWidget(addButton);
  column->addLayout(input);
  list_ = scrollingColumn(column, this);
  save_ = new PrimaryButton(translate(QStringLiteral("Save")), this);
  save_->setObjectName(QStringLiteral("SharedEmailSave"));
  connect(save_, &QAbstractButton::clicked, this, [this] { save(); });
  column->addWidget(save_);
  renderList();
}

bool SharedEmailSheet::isValidAddress(const QString& address) {
  static const QRegularExpression pattern(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
  return pattern.match(address).hasMatch();
}

// Serves both the Enter key and the button. Blank input is dropped silently; a malformed address,
// a repeat or one beyond the limit gets a toast, and the text stays in the field for correction.
void SharedEmailSheet::add() {
  if (saving_) return;
  const QString address = field_->text().trimmed().toLower();
  if (address.isEmpty()) return;
  if (!isValidAddress(address)) {
    Toast::info(translate(QStringLiteral("invalidEmail")));
    return;
  }
  if (emails_.contains(address)) {
    Toast::info(translate(QStringLiteral("emailAlreadyAdded")));
    return;
  }
  if (emails_.size() >= kMaxAddresses) {
    Toast::info(translate(QStringLiteral("emailLimitReached")));
    return;
  }
  emails_ << address;
  field_->clear();
  renderList();
}

void SharedEmailSheet::removeAt(int index) {
  if (saving_ || index < 0 || index >= emails_.size()) return;
  emails_.removeAt(index);
  renderList();
}

// The remove buttons carry the position of their row, which shifts on removal: after removing 1
// from three rows, the old 2 becomes 1. Rebuilding the list after a change keeps the captured
// positions right.
void SharedEmailSheet::renderList() {
  clearLayout(list_);
  if (emails_.isEmpty()) list_->addWidget(mutedText(translate(QStringLiteral("notSet")), this));
  for (int i = 0; i < emails_.size(); ++i) {
    auto* row = new QWidget(this);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(8, 6, 8, 6);
    auto* mail = new QLabel(row);
    mail->setPixmap(icons::pixmap(icons::mail, 20, palette::muted(), devicePixelRatioF()));
    line->addWidget(mail);
    auto* text = new QLabel(emails_[i], row);
    text->setStyleSheet(QStringLiteral("color: white;"));
    line->addWidget(text, 1);
    auto* remove = new QPushButton(row);
    remove->setObjectName(QStringLiteral("RemoveAddress-%1").arg(i));
    remove->setIcon(icons::icon(icons::close, palette::muted(), 20));
    remove->setFlat(true);
    remove->setEnabled(!saving_);
    connect(remove, &QPushButton::clicked, this, [this, i] { removeAt(i); });
    line->addWidget(remove);
    list_->addWidget(row);
  }
  list_->addStretch(1);
}

// Redraws the rows as well, because the remove buttons take their enabled state from saving_ when
// they are built.
void SharedEmailSheet::setSaving(bool saving) {
  saving_ = saving;
  save_->setLoading(saving);
  addButton_->setEnabled(!saving);
  renderList();
}

// Sends the list as it stands; text still waiting in the field has not passed add and is not
// included.
QCoro::Task<> SharedEmailSheet::save() {
  if (saving_ || !controller_) co_return;
  setSaving(true);
  QCoro::Task<> finishing = finishSheetSave(this, controller_->saveSharedEmails(emails_),
                                            [this](bool saving) { setSaving(saving); }, [this] {
                                              if (closeSheet) closeSheet();
                                            });
  co_await std::move(finishing);
}

QCoro::Task<> showDistributionListSheet(PreferencesController& controller) {
  const auto& saved = controller.savedPreferences();
  // Built before the await: a temporary list inside the awaited expression is destroyed twice by this compiler.
  auto* sheet = new DistributionSheet(controller, saved ? saved->voicemailDistributionLists : QList<qint64>());
  co_await openSheet(sheet, 0.8);
}

QCoro::Task<> showSharedEmailSheet(PreferencesController& controller) {
  const auto& saved = controller.savedPreferences();
  auto* sheet = new SharedEmailSheet(controller, saved ? saved->voicemailShared : QStringList());
  co_await openSheet(sheet, 0.75);
}

// Answers false when there is no overlay to ask on, so a missing question never counts as consent.
QCoro::Task<bool> confirmRemoveGreeting() {
  Overlay* overlay = Overlay::main();
  if (!overlay) co_return false;
  auto* box = new QWidget;
  box->setObjectName(QStringLiteral("RemoveGreetingDialog"));
  box->setAttribute(Qt::WA_StyledBackground);
  box->setStyleSheet(QStringLiteral("#RemoveGreetingDialog { background: %1; border-radius: 16px; }")
                         .arg(palette::raisedSurface().name()));
  box->setMinimumWidth(320);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(20, 20, 20, 16);
  column->addWidget(sheetTitle(QStringLiteral("removeGreetingTitle"), box));
  column->addWidget(mutedText(translate(QStringLiteral("removeGreetingBody")), box));
  auto* actions = new QHBoxLayout;
  actions->addStretch(1);
  auto* cancel = new QPushButton(translate(QStringLiteral("Cancel")), box);
  cancel->setObjectName(QStringLiteral("RemoveGreetingCancel"));
  cancel->setFlat(true);
  cancel->setStyleSheet(QStringLiteral("color: white;"));
  auto* remove = new QPushButton(translate(QStringLiteral("remove")), box);
  remove->setObjectName(QStringLiteral("RemoveGreetingConfirm"));
  remove->setFlat(true);
  remove->setStyleSheet(QStringLiteral("color: %1; font-weight: 600;").arg(palette::error().name()));
  actions->addWidget(cancel);
  actions->addWidget(remove);
  column->addLayout(actions);
  OverlayHandle handle = overlay->showDialog(box, true);
  QObject::connect(cancel, &QPushButton::clicked, box, [handle] { handle.close(false); });
  QObject::connect(remove, &QPushButton::clicked, box, [handle] { handle.close(true); });
  const QVariant answer = co_await handle.closed();
  // An answer without a value converts to false, so only the remove button's close(true) counts.
  co_return answer.toBool();
}

}  // namespace tolvane
