/*
 * Lays out the sign-in form and connects it to the controller: text flows both ways, while the
 * loading and password visibility states flow from the controller to the widgets. Submitting
 * passes validateForm() to the controller, which decides whether to go on. Focus in the e-mail
 * field opens the suggestion list in the overlay, and losing focus, hiding the page or destroying
 * it closes the list. Deferred and overlay callbacks hold a QPointer to the page because they may
 * run after it is gone.
 */
#include "presentation/screens/login/login_screen.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/clock.h"
#include "core/locales/translate.h"
#include "presentation/navigation/navigator.h"
#include "core/utils/validation_utils.h"
#include "presentation/bindings/neighbour_services.h"
#include "presentation/screens/auth_page/auth_card_page.h"
#include "presentation/screens/login/account_suggestions_overlay.h"
#include "presentation/screens/login/login_controller.h"
#include "presentation/theme/palette.h"
#include "presentation/widgets/app_text_field.h"
#include "presentation/widgets/primary_button.h"
#include "presentation/widgets/text_button.h"
#include "presentation/widgets/visibility_toggle_button.h"

namespace tolvane {
namespace {

// Reads the arguments this page was opened with, not the navigator's current ones. Anything but a
// map holding a real bool true means plain sign-in.
bool isAddAccountArgument(const QVariant& arguments) {
  if (arguments.typeId() != QMetaType::QVariantMap) return false;
  const QVariant flag = arguments.toMap().value(QStringLiteral("addAccount"));
  return flag.typeId() == QMetaType::Bool && flag.toBool();
}

// Keeps a field and an observable text in step both ways.
void bindText(AppTextField* field, Observable<QString>* text, QObject* context) {
  watch(
      text, context,
      [field, text] {
        // Breaks the circle between the two directions: typing sets the observable, which notifies
        // this watcher, and without the comparison the text would be written back into the field
        // being edited.
        if (field->text() != text->value()) field->setText(text->value());
      },
      true);
  QObject::connect(field->input(), &QLineEdit::textChanged, context,
                   [text](const QString& value) { text->set(value); });
}

}  // namespace

// The controller must not be null here, as the bindings below take the addresses of its
// observables. Later callbacks check controller_ because it may be destroyed before the page.
LoginScreen::LoginScreen(LoginController* controller, const QVariant& arguments, QWidget* parent)
    : QWidget(parent), controller_(controller) {
  setObjectName(QStringLiteral("LoginScreen"));
  const bool adding = isAddAccountArgument(arguments);
  // Adding an account leaves the calendar reminders alone; only plain sign-in clears them.
  if (!adding) NeighbourServices::current().clearCalendarReminders();

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* page = new AuthCardPage({.logoHeight = 38}, this);
  layout->addWidget(page);
  page->setTitle(translate(adding ? QStringLiteral("addAccount") : QStringLiteral("signInToYourAccount")));
  page->setSubtitle(translate(QStringLiteral("enterEmailAndPassword")));
  if (adding) {
    page->setBackButton(translate(QStringLiteral("Cancel")), [this] {
      if (controller_) controller_->cancelAddAccount();
    });
  }

  email_ = new AppTextField(
      [] {
        FieldDecoration d = inputDecorationTheme();
        d.labelText = translate(QStringLiteral("Email Address"));
        return d;
      }(),
      page->card());
  email_->setObjectName(QStringLiteral("EmailField"));
  email_->input()->setValidator(trimEdges());
  email_->input()->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
  email_->setValidator([](const QString& text) { return ValidationUtils::checkEmail(text); });
  page->cardLayout()->addWidget(email_);

  password_ = new AppTextField(
      [] {
        FieldDecoration d = inputDecorationTheme();
        d.labelText = translate(QStringLiteral("Password"));
        return d;
      }(),
      page->card());
  password_->setObjectName(QStringLiteral("PasswordField"));
  password_->setValidator([](const QString& text) { return ValidationUtils::checkEmptyField(text); });
  password_->setSuffix(new VisibilityToggleButton(&controller->isPasswordVisible, palette::muted()));
  page->cardLayout()->addWidget(password_);

  auto* forgot = makeTextButton(translate(QStringLiteral("forgotPassword")), palette::accent(), page->card(), 13);
  forgot->setObjectName(QStringLiteral("ForgotPasswordLink"));
  auto* forgotRow = new QHBoxLayout();
  forgotRow->addStretch(1);
  forgotRow->addWidget(forgot);
  page->cardLayout()->addLayout(forgotRow);

  submit_ = new PrimaryButton(translate(QStringLiteral("logIn")), page->card());
  submit_->setObjectName(QStringLiteral("LoginButton"));
  page->cardLayout()->addWidget(submit_);

  bindText(email_, &controller->email, this);
  bindText(password_, &controller->password, this);
  watch(
      &controller->isPasswordVisible, this,
      [this] {
        // The two flags are opposites: a visible password is one that is not secret.
        if (controller_) password_->setSecret(!controller_->isPasswordVisible());
      },
      true);
  watch(
      &controller->isLoading, this,
      [this] {
        if (controller_) submit_->setLoading(controller_->isLoading());
      },
      true);

  connect(email_, &AppTextField::submitted, this, [this] { password_->input()->setFocus(); });
  auto submit = [this] {
    // The controller calls this callback before its first suspension, while the page is still
    // there, so a plain this is enough.
    if (controller_) controller_->submit([this] { return validateForm(); });
  };
  connect(password_, &AppTextField::submitted, this, submit);
  connect(submit_, &PrimaryButton::clicked, this, submit);
  connect(forgot, &QPushButton::clicked, this, [this] {
    if (controller_) controller_->openForgotPassword();
  });
  connect(email_, &AppTextField::focusChanged, this, &LoginScreen::onEmailFocus);
}

// The list sits in the overlay, not among this page's children, so it has to be closed explicitly.
LoginScreen::~LoginScreen() { hideOverlay(); }

void LoginScreen::hideEvent(QHideEvent* event) {
  // A page that leaves the stack (or goes under another) takes its suggestion list with it.
  hideOverlay();
  QWidget::hideEvent(event);
}

std::optional<bool> LoginScreen::validateForm() {
  // Both validators run before the results are combined. Joining the calls with && would skip the
  // password's check, and its message, whenever the e-mail is wrong.
  const bool emailOk = email_->validate();
  const bool passwordOk = password_->validate();
  return emailOk && passwordOk;
}

// Opening waits for the next frame and closing waits 150 ms, and both look at the focus again
// before acting, so a quick change of focus does not act on an outdated state.
void LoginScreen::onEmailFocus(bool focused) {
  QPointer<LoginScreen> self(this);
  if (focused) {
    if (Navigator* nav = Navigator::main()) {
      nav->afterNextFrame([self] {
        // By the next frame the page may be gone or hidden, or the focus may have moved on.
        if (self && self->isVisible() && self->email_->input()->hasFocus()) self->showOverlay();
      });
    }
    return;
  }
  // The delay gives a click on a suggestion time to arrive before the list goes. If the field has
  // its focus back by then, the list stays.
  singleShot(150, this, [self] {
    if (self && !self->email_->input()->hasFocus()) self->hideOverlay();
  });
}

// Opens a fresh list, closing an earlier one first so that two are not open together. Nothing
// opens without saved accounts, without an overlay or while the field has no width yet.
void LoginScreen::showOverlay() {
  if (!controller_ || controller_->savedAccounts.isEmpty()) return;
  hideOverlay();
  if (email_->width() <= 0 || !Overlay::main()) return;
  QPointer<LoginScreen> self(this);
  auto* list = new AccountSuggestionsOverlay(
      controller_,
      [self](const SavedAccount& account) {
        if (!self || !self->controller_) return;
        // Filling the fields changes the e-mail, to which the open list responds by rebuilding its
        // rows; it is closed right after.
        self->controller_->fillAccount(account.email, account.password);
        self->hideOverlay();
      },
      [self](const QString& email) {
        // The list stays open after a removal and follows savedAccounts; it asks to be dismissed
        // when the last account goes.
        if (self && self->controller_) self->controller_->removeAccount(email);
      },
      [self] {
        if (self) self->hideOverlay();
      });
  suggestions_ = Overlay::main()->insert(
      list,
      {.placement = OverlayPlacement::Anchored, .anchor = email_, .anchorOffset = QPoint(0, 6), .onOutsideTap = [self] {
         if (self) self->hideOverlay();
       }});
}

// Called whether or not a list is open. The member is cleared before closing, so if closing leads
// back here the second call finds an empty handle.
void LoginScreen::hideOverlay() {
  OverlayHandle open = suggestions_;
  suggestions_ = {};
  open.close();
}

}  // namespace tolvane
