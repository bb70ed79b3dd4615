/*
 * Builds a scrolling page with two cards, one for the profile and one for the password, and ties
 * their fields to the controller. Typed text flows into the controller's strings through
 * textChanged, while the controller's flags flow back through watch() to the buttons' loading
 * state and the hiding of passwords. Sending validates the fields of one form, then starts the
 * controller's coroutine with the verdict. The time zone is not typed: an event filter on its
 * input opens the sheet, and the choice is written to both field and controller. Code that resumes
 * after a wait checks a QPointer first, since the page may have closed.
 */
#include "presentation/screens/profile/edit_profile_screen.h"

#include "core/locales/translate.h"
#include "core/utils/validation_utils.h"
#include "presentation/screens/profile/edit_profile_controller.h"
#include "presentation/screens/profile/password_strength_widget.h"
#include "presentation/screens/profile/profile_page_frame.h"
#include "presentation/screens/profile/timezone_selector.h"
#include "presentation/theme/field_decoration.h"
#include "presentation/theme/icons.h"
#include "presentation/theme/palette.h"
#include "presentation/widgets/app_text_field.h"
#include "presentation/widgets/primary_button.h"
#include "presentation/widgets/visibility_toggle_button.h"

#include <QEvent>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tolvane {
namespace {

QWidget* card(QWidget* parent, const QString& name) {
  auto* box = new QWidget(parent);
  box->setObjectName(name);
  box->setAttribute(Qt::WA_StyledBackground);
  // The selector on the object name keeps the border and radius on the box itself; a bare
  // declaration would also reach the widgets inside it. HexArgb keeps the 0.3 opacity in the
  // border colour, which the default name() format would drop.
  box->setStyleSheet(QStringLiteral("#%1 { background: %2; border: 1px solid %3; border-radius: 16px; }")
                         .arg(name, palette::seed().name(), palette::withOpacity(palette::muted(), 0.3).name(QColor::HexArgb)));
  return box;
}

AppTextField* field(const QString& labelKey, const QString& text, bool enabled, QWidget* parent) {
  auto* f = new AppTextField(darkFilledInput(translate(labelKey), {}, enabled), parent);
  // Built from the untranslated key, so the object name is the same in every language, for example
  // "Field-Email Address".
  f->setObjectName(QStringLiteral("Field-") + labelKey);
  f->setText(text);
  f->setEnabled(enabled);
  return f;
}

// The field shows its message from the first edit on.
void validateOnEdit(AppTextField* f) {
  // textEdited fires for the user's typing but not for a programmatic setText(), so filling or
  // emptying the line edit from code does not trigger this check.
  QObject::connect(f->input(), &QLineEdit::textEdited, f, [f] { f->validate(); });
}

}  // namespace

EditProfileScreen::EditProfileScreen(EditProfileController& controller, QWidget* parent)
    : QWidget(parent), controller_(&controller) {
  setObjectName(QStringLiteral("EditProfileScreen"));
  // The controller outlives the page: what an earlier opening typed into the password fields goes with it.
  controller.currentPassword.clear();
  controller.newPassword.clear();
  controller.confirmPassword.clear();
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(12, 8, 12, 0);
  column->addLayout(profilePageHeader(translate(QStringLiteral("Edit Profile")), nullptr, this));
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  auto* body = new QWidget(scroll);
  body->setStyleSheet(QStringLiteral("background: transparent;"));
  auto* forms = new QVBoxLayout(body);
  forms->setContentsMargins(4, 8, 4, 16);
  forms->setSpacing(16);
  forms->addWidget(profileForm());
  forms->addWidget(passwordForm());
  // Takes up the spare height, so the cards stay at the top when the page is taller than both of
  // them.
  forms->addStretch(1);
  scroll->setWidget(body);
  column->addWidget(scroll, 1);
  leaveOnBackKeys(this, false);

  // The watchers come after both forms are built because their callbacks use update_, change_ and
  // the password fields.
  watch(&controller.isUpdatingProfile, this, [this] { update_->setLoading(controller_->isUpdatingProfile()); }, true);
  watch(&controller.isChangingPassword, this, [this] { change_->setLoading(controller_->isChangingPassword()); }, true);
  watch(&controller.showCurrentPassword, this, [this] { showPasswords(); });
  watch(&controller.showNewPasswords, this, [this] { showPasswords(); });
  // The show flags live in the controller, which outlives the page, so an earlier opening may have
  // left them on; this brings the new fields in line with them.
  showPasswords();
}

QWidget* EditProfileScreen::profileForm() {
  EditProfileController& c = *controller_;
  QWidget* box = card(this, QStringLiteral("ProfileForm"));
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(10);
  name_ = field(QStringLiteral("Name"), c.name, true, box);
  name_->setValidator([](const QString& text) { return ValidationUtils::checkEmptyField(text); });
  validateOnEdit(name_);
  // textChanged also reports changes made by code, so the controller's name follows the field
  // whichever way the text changes.
  connect(name_->input(), &QLineEdit::textChanged, this, [this](const QString& text) {
    if (controller_) controller_->name = text;
  });
  connect(name_->input(), &QLineEdit::returnPressed, this, [this] { timezone_->input()->setFocus(); });
  column->addWidget(name_);

  timezone_ = field(QStringLiteral("Timezone"), c.timezone, true, box);
  // Typing is blocked so that a new zone comes only from the sheet. As textEdited then never
  // fires, this field has no edit check, and openTimezoneSheet() validates it instead.
  timezone_->input()->setReadOnly(true);
  timezone_->input()->setCursor(Qt::PointingHandCursor);
  timezone_->input()->installEventFilter(this);
  timezone_->setValidator([](const QString& text) { return ValidationUtils::checkEmptyField(text); });
  auto* arrow = new QLabel;
  arrow->setPixmap(icons::pixmap(icons::arrowDropDown, 22, palette::muted(), devicePixelRatioF()));
  // Lets a click on the arrow pass through to what lies beneath instead of ending at the label.
  arrow->setAttribute(Qt::WA_TransparentForMouseEvents);
  timezone_->setSuffix(arrow);
  column->addWidget(timezone_);

  column->addWidget(field(QStringLiteral("Email Address"), c.email, false, box));
  auto* pair = new QHBoxLayout;
  pair->setSpacing(10);
  pair->addWidget(field(QStringLiteral("Extension"), c.extension, false, box), 1);
  pair->addWidget(field(QStringLiteral("Role"), c.role, false, box), 1);
  column->addLayout(pair);

  update_ = new PrimaryButton(QStringLiteral("Update Profile"), box);
  update_->setObjectName(QStringLiteral("UpdateProfile"));
  connect(update_, &QAbstractButton::clicked, this, [this] { submitProfile(); });
  column->addWidget(update_);
  return box;
}

// Returns the field empty and without a parent; passwordForm() must adopt it. The suffix button
// gets the same flag that showPasswords() reads, so fields given one flag are shown and hidden
// together, as the new password and its confirmation are.
AppTextField* EditProfileScreen::passwordField(const QString& labelKey, Observable<bool>* visible) {
  AppTextField* f = field(labelKey, {}, true, nullptr);
  f->setSuffix(new VisibilityToggleButton(visible, palette::muted()));
  validateOnEdit(f);
  return f;
}

QWidget* EditProfileScreen::passwordForm() {
  EditProfileController& c = *controller_;
  QWidget* box = card(this, QStringLiteral("PasswordForm"));
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(10);
  current_ = passwordField(QStringLiteral("Current Password"), &c.showCurrentPassword);
  current_->setValidator([](const QString& text) { return ValidationUtils::checkEmptyField(text); });
  new_ = passwordField(QStringLiteral("New Password"), &c.showNewPasswords);
  new_->setValidator([](const QString& text) { return ValidationUtils::checkStrongPassword(text); });
  confirm_ = passwordField(QStringLiteral("Confirm Password"), &c.showNewPasswords);
  // Reads new_ when the check runs, not when it is set up, so the confirmation is compared with
  // the new password as it stands at that moment.
  confirm_->setValidator([this](const QString& text) { return ValidationUtils::confirmPassword(text, new_->text()); });
  // Pairs each field with the controller string it fills, so one loop can bind all three. The
  // lambda copies the member pointer because this array is gone once the form is built.
  const std::pair<AppTextField*, QString EditProfileController::*> bound[] = {
      {current_, &EditProfileController::currentPassword},
      {new_, &EditProfileController::newPassword},
      {confirm_, &EditProfileController::confirmPassword}};
  for (const auto& [f, member] : bound) {
    f->setParent(box);
    connect(f->input(), &QLineEdit::textChanged, this, [this, member](const QString& text) {
      if (controller_) (*controller_).*member = text;
    });
    column->addWidget(f);
  }
  connect(current_->input(), &QLineEdit::returnPressed, this, [this] { new_->input()->setFocus(); });
  connect(new_->input(), &QLineEdit::returnPressed, this, [this] { confirm_->input()->setFocus(); });
  connect(confirm_->input(), &QLineEdit::returnPressed, this, [this] { submitPassword(); });
  // Needs the inputs of new_ and confirm_, so it is made after both fields.
  strength_ = new PasswordStrengthWidget(new_->input(), confirm_->input(), box);
  column->addWidget(strength_);
  change_ = new PrimaryButton(translate(QStringLiteral("Change Password")), box);
  change_->setObjectName(QStringLiteral("ChangePassword"));
  connect(change_, &QAbstractButton::clicked, this, [this] { submitPassword(); });
  column->addWidget(change_);
  return box;
}

void EditProfileScreen::showPasswords() {
  if (!controller_) return;
  current_->setSecret(!controller_->showCurrentPassword());
  new_->setSecret(!controller_->showNewPasswords());
  confirm_->setSecret(!controller_->showNewPasswords());
}

void EditProfileScreen::submitProfile() {
  if (!controller_) return;
  // Both checks run before they are combined. Written as one && expression, an empty name would
  // skip the time zone's check and its message would not appear.
  const bool nameOk = name_->validate();
  const bool zoneOk = timezone_->validate();
  controller_->updateProfile(nameOk && zoneOk);
}

void EditProfileScreen::submitPassword() {
  // Enter in the confirmation field comes here without passing through the button, so a running
  // change is checked for here too, before any field is validated again.
  if (!controller_ || controller_->isChangingPassword()) return;
  const bool currentOk = current_->validate();
  const bool newOk = new_->validate();
  const bool confirmOk = confirm_->validate();
  // The lambda captures nothing and takes its values as parameters: parameters are kept in the
  // coroutine's frame, while captures would die with the temporary lambda at the end of this
  // statement, before the wait is over.
  [](QPointer<EditProfileScreen> self, QCoro::Task<bool> change) -> QCoro::Task<> {
    const bool done = co_await std::move(change);
    // After a failed or refused change the typed passwords stay in place for another try.
    if (!done || !self) co_return;
    for (AppTextField* f : {self->current_, self->new_, self->confirm_}) {
      // Emptying a field also empties the controller's string through the textChanged binding;
      // clearError() then leaves the blank field without a message.
      f->setText({});
      f->clearError();
    }
  }(this, controller_->changePassword(currentOk && newOk && confirmOk));
}

void EditProfileScreen::openTimezoneSheet() {
  [](QPointer<EditProfileScreen> self) -> QCoro::Task<> {
    const std::optional<QString> chosen = co_await chooseTimezone();
    // No value means that nothing was chosen, so the earlier zone stays in both the field and the
    // controller.
    if (!chosen || !self) co_return;
    self->timezone_->setText(*chosen);
    // Written by hand because the time zone field, unlike the name field, has no textChanged
    // binding to the controller.
    if (self->controller_) self->controller_->timezone = *chosen;
    self->timezone_->validate();
  }(this);
}

bool EditProfileScreen::eventFilter(QObject* watched, QEvent* event) {
  // The filter is meant for the time zone input alone; events of other objects take the base
  // class's path.
  if (watched != timezone_->input()) return QWidget::eventFilter(watched, event);
  if (event->type() == QEvent::MouseButtonRelease) {
    openTimezoneSheet();
    return true;
  }
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    // Key_Return is the main key and Key_Enter the one on the keypad. Other keys, such as Tab,
    // fall through to the base class, so keyboard focus can still move on.
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
      openTimezoneSheet();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace tolvane
