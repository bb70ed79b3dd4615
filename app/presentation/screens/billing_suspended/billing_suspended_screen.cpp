/*
 * Shows the details of the current suspension and offers three ways on: asking again, adding
 * another account and signing out. The texts are read once, when the screen is built. Each button
 * starts a coroutine that works through the account services and, when it succeeds, may replace
 * the routes and with them this screen. For that reason the coroutines copy the service references
 * into locals first and use those after each wait. Refresh and logout close their loading overlay
 * before they navigate or show an error.
 */
#include "presentation/screens/billing_suspended/billing_suspended_screen.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/exception/describe_exception.h"
#include "core/locales/translate.h"
#include "presentation/navigation/navigator.h"
#include "presentation/navigation/routes.h"
#include "presentation/bindings/account_services.h"
#include "presentation/bindings/neighbour_services.h"
#include "presentation/screens/auth_page/auth_card_page.h"
#include "presentation/theme/field_decoration.h"
#include "presentation/theme/icons.h"
#include "presentation/theme/palette.h"
#include "presentation/widgets/loading_indicator.h"
#include "presentation/widgets/toast.h"

namespace tolvane {
namespace {

// A fixed 64 pixel circle in a faint error tint, with the card symbol drawn over it as a character
// of the icon font.
class SuspendedBadge : public QWidget {
 public:
  explicit SuspendedBadge(QWidget* parent) : QWidget(parent) { setFixedSize(64, 64); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(palette::withOpacity(palette::error(), 0.12));
    p.drawEllipse(rect());
    p.setFont(icons::font(32));
    p.setPen(palette::error());
    p.drawText(rect(), Qt::AlignCenter, icons::glyph(icons::creditCardOff));
  }
};

// An icon of 0 means no icon. The icon's colour follows the style text: a style containing exactly
// "color: white" gets a white icon, any other gets the seed colour. The refresh style has
// "background: white", which does not match, so its icon takes the seed colour; a style spelled
// without the space would not match either.
QPushButton* actionButton(const QString& text, char32_t icon, const QString& style, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setCursor(Qt::PointingHandCursor);
  button->setMinimumHeight(44);
  button->setFont(themeFont(14, 600));
  if (icon)
    button->setIcon(
        icons::icon(icon, style.contains(QStringLiteral("color: white")) ? Qt::white : palette::seed(), 20));
  button->setStyleSheet(style);
  return button;
}

}  // namespace

BillingSuspendedScreen::BillingSuspendedScreen(AccountServices& accounts, NeighbourServices& neighbours,
                                               QWidget* parent)
    : QWidget(parent), accounts_(accounts), neighbours_(neighbours) {
  setObjectName(QStringLiteral("BillingSuspendedScreen"));
  const std::optional<SuspensionInfo> held = accounts.currentSuspension();
  // Without a current suspension both texts are empty, and their labels are then not created at
  // all.
  const QString message = held ? held->message : QString();
  const QString reason = held ? held->reason : QString();

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* page = new AuthCardPage({.logoHeight = 28, .cardWidth = 420, .darkPage = true}, this);
  layout->addWidget(page);
  page->setTitle(QString());
  // The heading goes inside the card on this screen, so the page's own title label is hidden; the
  // empty subtitle hides itself.
  page->titleLabel()->hide();
  page->setSubtitle(QString());
  QVBoxLayout* card = page->cardLayout();
  card->setSpacing(14);
  card->addWidget(new SuspendedBadge(page->card()), 0, Qt::AlignHCenter);
  auto* title = new QLabel(translate(QStringLiteral("accountSuspended")), page->card());
  title->setObjectName(QStringLiteral("SuspendedTitle"));
  title->setTextFormat(Qt::PlainText);
  title->setAlignment(Qt::AlignCenter);
  title->setFont(themeFont(22, 700));
  title->setStyleSheet(QStringLiteral("color: %1;").arg(palette::cardText().name()));
  card->addWidget(title);
  if (!message.isEmpty()) {
    auto* text = new QLabel(message, page->card());
    text->setObjectName(QStringLiteral("SuspendedMessage"));
    // Plain text here and for the reason below shows the words exactly as received, with no markup
    // interpreted.
    text->setTextFormat(Qt::PlainText);
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    text->setFont(themeFont(14));
    text->setStyleSheet(QStringLiteral("color: #4A5568;"));
    card->addWidget(text);
  }
  if (!reason.isEmpty()) {
    auto* box = new QLabel(reason, page->card());
    box->setObjectName(QStringLiteral("SuspendedReason"));
    box->setTextFormat(Qt::PlainText);
    box->setAlignment(Qt::AlignCenter);
    box->setWordWrap(true);
    box->setFont(themeFont(14, 700));
    box->setStyleSheet(QStringLiteral("color: %1; background: #EEF1F5; border-radius: 10px; padding: 10px;")
                           .arg(palette::cardText().name()));
    card->addWidget(box);
  }
  card->addSpacing(4);
  auto* refreshButton = actionButton(
      translate(QStringLiteral("Refresh")), icons::refresh,
      QStringLiteral("QPushButton { color: %1; background: white; border: 1.5px solid %1; border-radius: 12px; }"
                     "QPushButton:hover { background: #F3F5F8; }")
          .arg(palette::seed().name()),
      page->card());
  refreshButton->setObjectName(QStringLiteral("RefreshButton"));
  card->addWidget(refreshButton);
  auto* addButton =
      actionButton(translate(QStringLiteral("addAccount")), icons::personAdd,
                   QStringLiteral("QPushButton { color: white; background: %1; border: none; border-radius: 12px; }"
                                  "QPushButton:hover { background: %2; }")
                       .arg(palette::seed().name(), palette::seed().lighter(130).name()),
                   page->card());
  addButton->setObjectName(QStringLiteral("AddAccountButton"));
  card->addWidget(addButton);
  auto* logoutButton = actionButton(translate(QStringLiteral("logout")), 0,
                                    QStringLiteral("QPushButton { color: %1; background: transparent; border: none; }"
                                                   "QPushButton:hover { text-decoration: underline; }")
                                        .arg(palette::warning().name()),
                                    page->card());
  logoutButton->setObjectName(QStringLiteral("LogoutButton"));
  card->addWidget(logoutButton);

  // The returned tasks are dropped in these three handlers. A QCoro task starts running at once
  // and continues without its handle.
  connect(refreshButton, &QPushButton::clicked, this, [this] { refresh(); });
  connect(addButton, &QPushButton::clicked, this, [this] { addAccount(); });
  connect(logoutButton, &QPushButton::clicked, this, [this] { logout(); });
}

// The profile request serves as the test: if it succeeds, the hold is cleared and the main screen
// opens; if it throws, the user stays here and sees a message.
QCoro::Task<> BillingSuspendedScreen::refresh() {
  // The screen may be destroyed during the wait, so no member is used after this line.
  AccountServices& accounts = accounts_;
  // Noted before the request, so the suspension cleared afterwards is that of the account active
  // at the start, even if another has become active since.
  const std::optional<qint64> noted = accounts.activeAccountId();
  OverlayHandle loading = LoadingIndicator::show();
  try {
    co_await accounts.getMyProfile();
    accounts.clearSuspensionFor(noted);
    loading.close();
    offAllTo(Routes::nav);
    co_return;
  } catch (const std::exception&) {
  }
  // Reached only when the request or a step after it threw, since success returns inside the try
  // block.
  loading.close();
  const std::optional<SuspensionInfo> held = accounts.currentSuspension();
  // The suspension must belong to the noted account. With 7 noted, a hold on 7 gives the suspended
  // message; a hold on 9, or none, gives the general one.
  const bool stillSuspended = noted && held && held->accountUserId == *noted;
  Toast::error(translate(stillSuspended ? QStringLiteral("accountSuspended") : QStringLiteral("Something went wrong")));
}

QCoro::Task<> BillingSuspendedScreen::addAccount() {
  AccountServices& accounts = accounts_;
  const QVariantMap arguments{{QStringLiteral("addAccount"), true}};
  co_await goTo(Routes::login, arguments);
  // Looked at only after the awaited navigation is over. If no account is active, or the active
  // one is itself suspended, nothing more happens here.
  if (accounts.activeAccountId() && !accounts.activeAccountSuspended()) offAllTo(Routes::nav);
}

// Releases the calls, signs the account out, clears its suspension and moves to the next screen,
// in that order. Without an active account the sign-out and the disposal are skipped, but the rest
// still runs.
QCoro::Task<> BillingSuspendedScreen::logout() {
  AccountServices& accounts = accounts_;
  NeighbourServices& neighbours = neighbours_;
  const std::optional<qint64> noted = accounts.activeAccountId();
  // Begun before the first request and lifted on both ways out: at the end of the try block on
  // success, after the handler on failure.
  accounts.beginUnauthorizedRedirectSuppression();
  OverlayHandle loading = LoadingIndicator::show();
  // Stays unset on success; otherwise it carries the error text out of the handler.
  std::optional<QString> failure;
  try {
    // Calls are released while the account is still signed in.
    co_await neighbours.releaseCallsForLogout(std::nullopt);
    if (noted) {
      // The flag carries the failure out of the handler, because C++ does not allow co_await
      // inside a catch block.
      bool signedOutAtBackend = true;
      try {
        co_await accounts.logoutAccount(*noted, true);
      } catch (const std::exception&) {
        signedOutAtBackend = false;
      }
      // The backend could not be told: the account is still signed out here.
      if (!signedOutAtBackend) co_await accounts.logoutAccount(*noted, false);
    }
    accounts.clearSuspensionFor(noted);
    loading.close();
    // Asked after the sign-out: with no account left the login screen opens, otherwise the user
    // chooses among those remaining.
    offAllTo(accounts.accounts().isEmpty() ? Routes::login : Routes::chooseAccount);
    // Runs after the route change and through the local reference, since this screen may already
    // be on its way out.
    if (noted) accounts.disposeAccountScopedControllers();
    accounts.endUnauthorizedRedirectSuppression();
  } catch (const std::exception& e) {
    failure = describeException(e);
  }
  if (!failure) co_return;
  // An exception skips the end call above, so the suppression is lifted here before the error is
  // shown.
  accounts.clearUnauthorizedRedirectSuppression();
  loading.close();
  Toast::error(translate(QStringLiteral("Something went wrong")), *failure);
}

}  // namespace tolvane
