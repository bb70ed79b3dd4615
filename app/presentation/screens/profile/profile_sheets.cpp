/*
 * Asks the user things in overlays and hands the answers back through coroutines. The agent state
 * picker only returns a choice; applying it is left to the caller. Deletion takes two steps: a yes
 * or no question, then a dialog that wants a phrase typed before it starts the controller's
 * deletion. From there the controller's deleting flag drives the dialog's look, and the controller
 * closes it on the way out. The controller can vanish during a wait, so it is held by guarded
 * pointers and tested after each one.
 */
#include "presentation/screens/profile/profile_sheets.h"

#include "core/locales/translate.h"
#include "presentation/navigation/overlay.h"
#include "presentation/widgets/sheet_frame.h"
#include "presentation/screens/profile/profile_controller.h"
#include "presentation/theme/field_decoration.h"
#include "presentation/theme/icons.h"
#include "presentation/theme/palette.h"
#include "presentation/widgets/loading_indicator.h"
#include "presentation/widgets/tap_row.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace tolvane {
namespace {

QLabel* sheetLabel(const QString& text, QWidget* parent, int size = 14, int weight = 400,
                   QColor color = palette::white()) {
  auto* l = new QLabel(text, parent);
  l->setFont(themeFont(size, weight));
  l->setWordWrap(true);
  l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color.name()));
  return l;
}

QLabel* dot(const QColor& color, QWidget* parent) {
  auto* d = new QLabel(parent);
  d->setFixedSize(12, 12);
  d->setStyleSheet(QStringLiteral("background: %1; border-radius: 6px;").arg(color.name()));
  return d;
}

QWidget* dialogBox(const QString& name) {
  auto* box = new QWidget;
  box->setObjectName(name);
  box->setAttribute(Qt::WA_StyledBackground);
  // The id selector limits the background to the box, leaving its labels and buttons alone.
  box->setStyleSheet(QStringLiteral("#%1 { background: %2; border-radius: 16px; }").arg(name, palette::raisedSurface().name()));
  box->setMinimumWidth(360);
  box->setMaximumWidth(480);
  return box;
}

QPushButton* flatButton(const QString& text, const QString& name, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(name);
  b->setFlat(true);
  b->setCursor(Qt::PointingHandCursor);
  return b;
}

// Gives true only for an explicit yes. With no overlay to ask in it gives false, so the deletion
// goes no further.
QCoro::Task<bool> confirmFirst() {
  Overlay* overlay = Overlay::main();
  if (!overlay) co_return false;
  QWidget* box = dialogBox(QStringLiteral("DeleteAccountConfirm"));
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(20, 20, 20, 16);
  column->addWidget(sheetLabel(translate(QStringLiteral("deleteAccountConfirmTitle")), box, 18, 700));
  column->addWidget(sheetLabel(translate(QStringLiteral("deleteAccountConfirmBody")), box, 14, 400, palette::muted()));
  auto* actions = new QHBoxLayout;
  actions->addStretch(1);
  auto* no = flatButton(translate(QStringLiteral("Close")), QStringLiteral("DeleteAccountConfirmClose"), box);
  no->setStyleSheet(QStringLiteral("color: white;"));
  auto* yes = flatButton(translate(QStringLiteral("deleteAccountYes")), QStringLiteral("DeleteAccountConfirmYes"), box);
  yes->setStyleSheet(QStringLiteral("color: %1; font-weight: 600;").arg(palette::error().name()));
  actions->addWidget(no);
  actions->addWidget(yes);
  column->addLayout(actions);
  OverlayHandle handle = overlay->showDialog(box, true);
  QObject::connect(no, &QPushButton::clicked, box, [handle] { handle.close(false); });
  QObject::connect(yes, &QPushButton::clicked, box, [handle] { handle.close(true); });
  // Closing without a value yields an empty QVariant, which converts to false and so counts as a
  // no.
  const QVariant answer = co_await handle.closed();
  co_return answer.toBool();
}

}  // namespace

QCoro::Task<std::optional<AgentState>> pickAgentState(AgentState current) {
  Overlay* overlay = Overlay::main();
  if (!overlay) co_return std::nullopt;
  auto* sheet = new QWidget;
  styleAsBottomSheet(sheet, QStringLiteral("AgentStateSheet"));
  auto* column = new QVBoxLayout(sheet);
  column->setContentsMargins(20, 10, 20, 20);
  column->setSpacing(4);
  addDragHandle(column, sheet);
  // Shared between the rows and this coroutine, so the choice can still be read after the sheet is
  // gone. It stays empty if the sheet closes without a tap.
  auto chosen = std::make_shared<std::optional<AgentState>>();
  // The rows are built before the sheet is shown, when no handle exists yet. They share this empty
  // one, which is filled in once showSheet() returns.
  auto handle = std::make_shared<OverlayHandle>();
  const QColor hover = palette::withOpacity(palette::white(), 0.06);
  for (const AgentStateOption& option : agentStateOptions()) {
    const AgentState state = option.state;
    auto* row = new TapRow([chosen, handle, state] {
      *chosen = state;
      handle->close();
    }, Qt::transparent, hover, 10, sheet);
    row->setObjectName(QStringLiteral("AgentState-") + option.apiValue);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(12, 12, 12, 12);
    line->setSpacing(12);
    line->addWidget(dot(option.color, row));
    line->addWidget(sheetLabel(option.label, row, 15, 500), 1);
    // The current state is only marked, not blocked. Picking it returns it like the others, and
    // setAgentState() then finds nothing to change.
    if (state == current) {
      auto* mark = new QLabel(row);
      mark->setPixmap(icons::pixmap(icons::check, 20, palette::accent(), sheet->devicePixelRatioF()));
      line->addWidget(mark);
    }
    column->addWidget(row);
  }
  *handle = overlay->showSheet(sheet);
  const OverlayHandle open = *handle;
  co_await open.closed();
  co_return *chosen;
}

DeleteAccountConsequencesDialog::DeleteAccountConsequencesDialog(ProfileController& controller, QWidget* parent)
    : QWidget(parent), controller_(&controller) {
  setObjectName(QStringLiteral("DeleteAccountDialog"));
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral("#DeleteAccountDialog { background: %1; border-radius: 16px; }").arg(palette::raisedSurface().name()));
  setMinimumWidth(380);
  setMaximumWidth(480);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 20, 20, 16);
  column->setSpacing(12);
  column->addWidget(sheetLabel(translate(QStringLiteral("deleteAccount")), this, 18, 700));
  column->addWidget(
      sheetLabel(translate(QStringLiteral("deleteAccountConsequences")), this, 14, 400, palette::muted()));
  auto* prompt = new QLabel(this);
  prompt->setTextFormat(Qt::RichText);
  prompt->setStyleSheet(QStringLiteral("color: white;"));
  // The label reads rich text, so the translated pieces are escaped and the underline is the only
  // markup. A phrase containing "<" is shown as it must be typed.
  prompt->setText(translate(QStringLiteral("deleteAccountTypePromptPrefix")).toHtmlEscaped() + QStringLiteral("<u>") +
                  translate(QStringLiteral("deleteAccountPhrase")).toHtmlEscaped() + QStringLiteral("</u>") +
                  translate(QStringLiteral("deleteAccountTypePromptSuffix")).toHtmlEscaped());
  column->addWidget(prompt);
  field_ = new QLineEdit(this);
  field_->setObjectName(QStringLiteral("DeleteAccountPhrase"));
  field_->setPlaceholderText(translate(QStringLiteral("deleteAccountPhrase")));
  field_->setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: white; border-radius: 10px; padding: 8px 12px; }")
                            .arg(palette::seed().name()));
  connect(field_, &QLineEdit::textChanged, this, [this] { refresh(); });
  // Enter follows the button's state, so it does nothing while the phrase is wrong or a deletion
  // is running.
  connect(field_, &QLineEdit::returnPressed, this, [this] {
    if (delete_->isEnabled()) submit();
  });
  column->addWidget(field_);
  auto* actions = new QHBoxLayout;
  actions->addStretch(1);
  close_ = flatButton(translate(QStringLiteral("Close")), QStringLiteral("DeleteAccountClose"), this);
  close_->setStyleSheet(QStringLiteral("color: white;"));
  connect(close_, &QPushButton::clicked, this, [this] {
    if (closeDialog) closeDialog();
  });
  spinner_ = new Loader(18, palette::error(), this);
  spinner_->hide();
  delete_ = flatButton(translate(QStringLiteral("deleteAccount")), QStringLiteral("DeleteAccountSubmit"), this);
  connect(delete_, &QPushButton::clicked, this, [this] { submit(); });
  actions->addWidget(close_);
  actions->addWidget(spinner_);
  actions->addWidget(delete_);
  column->addLayout(actions);
  // refresh() touches the field, both buttons and the spinner, so this watch and the first call
  // come after all of them exist.
  watch(&controller.isDeleting, this, [this] { refresh(); });
  refresh();
  field_->setFocus();
}

// Case and outer spaces are ignored, inner ones are not: for a phrase "delete me", " Delete Me "
// passes and "delete  me" with two spaces fails.
bool DeleteAccountConsequencesDialog::phraseMatches(const QString& typed) {
  return typed.trimmed().toLower() == translate(QStringLiteral("deleteAccountPhrase")).trimmed().toLower();
}

void DeleteAccountConsequencesDialog::submit() {
  if (!controller_ || controller_->isDeleting() || !phraseMatches(field_->text())) return;
  // The result is not awaited. On success the controller closes the dialog through its
  // closeDialog; on failure it shows a toast and lowers isDeleting, which brings the form back
  // with the phrase still in place for another try.
  controller_->deleteAccount();
}

// Derives the whole form from two facts, the typed phrase and the deleting flag. During a deletion
// the field and Close are disabled and the spinner stands in for the delete button. A vanished
// controller counts as not deleting.
void DeleteAccountConsequencesDialog::refresh() {
  const bool deleting = controller_ && controller_->isDeleting();
  const bool enabled = phraseMatches(field_->text()) && !deleting;
  field_->setEnabled(!deleting);
  close_->setEnabled(!deleting);
  delete_->setEnabled(enabled);
  delete_->setVisible(!deleting);
  spinner_->setVisible(deleting);
  delete_->setStyleSheet(QStringLiteral("color: %1; font-weight: 600;")
                             .arg(enabled ? palette::error().name() : palette::muted().name()));
}

QCoro::Task<> confirmDeleteAccount(QPointer<ProfileController> controller) {
  const bool yes = co_await confirmFirst();
  // Fetched and tested after the wait, as the controller or the overlay may have gone while the
  // question was open.
  Overlay* overlay = Overlay::main();
  if (!yes || !controller || !overlay) co_return;
  auto* dialog = new DeleteAccountConsequencesDialog(*controller);
  OverlayHandle handle = overlay->showDialog(dialog, false);
  // Two owners get the same handle: the dialog for its Close button, the controller for the end of
  // a deletion.
  dialog->closeDialog = [handle] { handle.close(); };
  controller->closeDialog = [handle] { handle.close(); };
  // A controller that goes with its account takes its dialog along.
  QObject::connect(controller.data(), &QObject::destroyed, dialog, [handle] { handle.close(); });
  // The constructor asked for focus before the dialog was on screen; this asks again now that it
  // is shown.
  dialog->field()->setFocus();
  co_await handle.closed();
  // Drops the handle of the closed dialog, so that the controller does not keep a callback to it.
  if (controller) controller->closeDialog = nullptr;
}

}  // namespace tolvane
