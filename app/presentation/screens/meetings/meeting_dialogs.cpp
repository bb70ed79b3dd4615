/*
 * Shows small modal cards in the main overlay and lets coroutines wait for the answer. Each prompt
 * builds its own body widget and passes it to ask, which wraps it with dialogCard, shows it and
 * turns the closing value into yes or no. Typed text is kept in shared state outside the widgets,
 * so the prompts read it after the card has closed. A refused or dismissed card, or a missing
 * overlay, gives false or no value.
 */
#include "presentation/screens/meetings/meeting_dialogs.h"

#include "core/locales/translate.h"
#include "presentation/extensions/translated_text.h"
#include "presentation/navigation/overlay.h"
#include "presentation/theme/field_decoration.h"
#include "presentation/theme/palette.h"
#include "presentation/widgets/toast.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <functional>
#include <memory>

namespace tolvane {
namespace {

// The closing value that means yes. An invalid QVariant converts to 0, so a card closed without a
// value reads as no.
constexpr int kAnswered = 1;

QLineEdit* dialogField(const QString& hint, bool obscured, QWidget* parent) {
  auto* field = new QLineEdit(parent);
  field->setPlaceholderText(hint);
  field->setMinimumWidth(300);
  // The password echo mode only masks what is displayed; text() and textChanged still deliver the
  // real characters.
  if (obscured) field->setEchoMode(QLineEdit::Password);
  field->setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: white; border: none; border-radius: 10px;"
                                      " padding: 10px 12px; }")
                           .arg(palette::raisedSurface().name()));
  return field;
}

// A dark card: a heading, `body`, and Cancel beside the confirming button. `confirm` decides whether the
// confirming button closes it (it may refuse, with its own toast).
QWidget* dialogCard(const QString& title, QWidget* body, const QString& confirmLabel, OverlayHandle* handle,
                    std::function<bool()> confirm, QPushButton** confirmOut = nullptr, const QString& cancelLabel = {}) {
  auto* card = new QWidget;
  // The style rule below selects by this name, so the background and rounded corners go to the
  // card alone and not to the widgets inside it.
  card->setObjectName(QStringLiteral("MeetingDialog"));
  card->setAttribute(Qt::WA_StyledBackground);
  card->setStyleSheet(QStringLiteral("#MeetingDialog { background: %1; border-radius: 16px; } QLabel { color: white; }")
                          .arg(palette::surface().name()));
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(20, 18, 20, 14);
  column->setSpacing(12);
  auto* heading = new QLabel(title, card);
  heading->setFont(themeFont(17, 700));
  column->addWidget(heading);
  // The card takes ownership of the body here, so callers hand it over without a parent and must
  // not delete it afterwards.
  body->setParent(card);
  column->addWidget(body);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* cancel = new QPushButton(cancelLabel.isEmpty() ? textOf("Cancel") : cancelLabel, card);
  cancel->setObjectName(QStringLiteral("MeetingDialogCancel"));
  auto* yes = new QPushButton(confirmLabel, card);
  yes->setObjectName(QStringLiteral("MeetingDialogConfirm"));
  for (QPushButton* b : {cancel, yes}) {
    b->setCursor(Qt::PointingHandCursor);
    b->setFlat(true);
    b->setStyleSheet(QStringLiteral("QPushButton { color: %1; font-weight: 600; padding: 6px 12px; border: none; }")
                         .arg(palette::accent().name()));
    buttons->addWidget(b);
  }
  column->addLayout(buttons);
  // The buttons hold the bare handle pointer; ask owns the handle and keeps it until the card has
  // closed.
  QObject::connect(cancel, &QPushButton::clicked, card, [handle] { handle->close(); });
  // Without a confirm function the button closes the card straight away. With one, a false result
  // leaves the card open and the typed input in place.
  QObject::connect(yes, &QPushButton::clicked, card, [handle, confirm] {
    if (!confirm || confirm()) handle->close(kAnswered);
  });
  if (confirmOut) *confirmOut = yes;
  return card;
}

// The parameters are taken by value because the coroutine suspends while the card is open and its
// caller's temporaries may be gone by then. It takes over `body` in every case, and `wire`
// receives the confirming button so that a prompt can connect its fields to it.
QCoro::Task<bool> ask(QString title, QWidget* body, QString confirmLabel, std::function<bool()> confirm = {},
                      std::function<void(QPushButton*)> wire = {}, QString cancelLabel = {}) {
  Overlay* overlay = Overlay::main();
  if (!overlay) {
    // No card has adopted the body yet, so it would leak if it were not deleted here.
    delete body;
    co_return false;
  }
  // Created before the card because the button handlers need its address; the real handle from
  // showDialog is assigned into the same object afterwards, so those handlers see it.
  auto handle = std::make_shared<OverlayHandle>();
  QPushButton* yes = nullptr;
  QWidget* card = dialogCard(title, body, confirmLabel, handle.get(), std::move(confirm), &yes, cancelLabel);
  *handle = overlay->showDialog(card, true);
  // Wired once shown: the focus it gives a field is lost on a card that is not on screen yet.
  if (wire) wire(yes);
  const QVariant answer = co_await handle->closed();
  co_return answer.toInt() == kAnswered;
}

}  // namespace

QCoro::Task<bool> confirmMeetingAction(QString title, QString text, QString confirmLabel, QString cancelLabel) {
  auto* message = new QLabel(text);
  message->setObjectName(QStringLiteral("MeetingDialogText"));
  // Plain text keeps any markup in the message, such as a meeting title containing tags, from
  // being rendered as rich text.
  message->setTextFormat(Qt::PlainText);
  message->setWordWrap(true);
  const bool yes = co_await ask(title, message, confirmLabel, {}, {}, cancelLabel);
  co_return yes;
}

// No value means the user did not confirm, while an empty string means they joined without typing
// a passcode; callers must keep the two apart.
QCoro::Task<std::optional<QString>> promptMeetingPasscode() {
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  QLineEdit* field = dialogField(textOf("passcodeOptional"), true, body);
  field->setObjectName(QStringLiteral("MeetingPasscodeField"));
  column->addWidget(field);
  // Follows the field on each change, so the result can be read after the dialog without touching
  // a widget that may no longer exist.
  auto typed = std::make_shared<QString>();
  QObject::connect(field, &QLineEdit::textChanged, field, [typed](const QString& t) { *typed = t; });
  const std::function<void(QPushButton*)> wire = [field](QPushButton* yes) {
    // Enter clicks the confirming button instead of closing the card itself, so both ways take the
    // same path.
    QObject::connect(field, &QLineEdit::returnPressed, yes, &QPushButton::click);
    field->setFocus();
  };
  const bool joined = co_await ask(textOf("passcodeOptional"), body, textOf("join"), {}, wire);
  if (!joined) co_return std::nullopt;
  co_return typed->trimmed();
}

// Builds the name field and, if asked for, a passcode field. `passcodeRequired` has an effect only
// together with `showPasscode`, since without the field there is nothing to check.
QCoro::Task<std::optional<JoinDetails>> promptJoinDetails(QString initialName, bool passcodeRequired, bool showPasscode) {
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  QLineEdit* name = dialogField(textOf("yourName"), false, body);
  name->setObjectName(QStringLiteral("JoinDetailsName"));
  name->setText(initialName);
  column->addWidget(name);
  QLineEdit* passcode = nullptr;
  if (showPasscode) {
    passcode = dialogField(textOf(passcodeRequired ? "passcode" : "passcodeOptional"), true, body);
    passcode->setObjectName(QStringLiteral("JoinDetailsPasscode"));
    column->addWidget(passcode);
  }
  auto answer = std::make_shared<JoinDetails>();
  // Runs on each confirming click and rewrites the whole answer, so a refused attempt leaves
  // nothing stale behind. Both values are trimmed before the checks: a name of three spaces
  // becomes empty and is refused.
  const std::function<bool()> submit = [name, passcode, passcodeRequired, answer] {
    answer->name = name->text().trimmed();
    answer->passcode = passcode ? passcode->text().trimmed() : QString();
    if (answer->name.isEmpty()) {
      Toast::error(textOf("nameRequired"));
      return false;
    }
    if (passcode && passcodeRequired && answer->passcode.isEmpty()) {
      Toast::error(textOf("passcodeRequired"));
      return false;
    }
    return true;
  };
  const std::function<void(QPushButton*)> wire = [name, passcode, initialName](QPushButton* yes) {
    if (passcode) {
      // Enter steps from the name to the passcode and only then confirms; with no passcode field
      // the name confirms directly.
      QObject::connect(name, &QLineEdit::returnPressed, passcode, [passcode] { passcode->setFocus(); });
      QObject::connect(passcode, &QLineEdit::returnPressed, yes, &QPushButton::click);
    } else {
      QObject::connect(name, &QLineEdit::returnPressed, yes, &QPushButton::click);
    }
    // The cursor goes to the first thing left to fill in: a known name with a passcode field
    // starts at the passcode, any other combination at the name.
    if (initialName.isEmpty() || !passcode)
      name->setFocus();
    else
      passcode->setFocus();
  };
  const bool joined = co_await ask(textOf("joinMeetingDetails"), body, textOf("join"), submit, wire);
  if (!joined) co_return std::nullopt;
  co_return *answer;
}

}  // namespace tolvane
