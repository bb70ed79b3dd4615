/*
 * Draws the profile page from a controller that it does not own and holds through a guarded
 * pointer. The constructor sets up the lasting parts: backdrop, header and scroll area. What
 * scrolls is one body widget, which render() discards and builds again when the user or the
 * updating flag changes. Handlers in the body do not touch its labels; what they cause shows up
 * when one of those two observables moves. The backdrop's zoom runs apart from this, started by
 * the show event.
 */
#include "presentation/screens/profile/profile_screen.h"

#include "core/locales/translate.h"
#include "presentation/navigation/routes.h"
#include "presentation/screens/nav/drawer_page_shell.h"
#include "presentation/screens/profile/profile_controller.h"
#include "presentation/screens/profile/profile_page_frame.h"
#include "presentation/screens/profile/profile_sheets.h"
#include "presentation/theme/field_decoration.h"
#include "presentation/theme/icons.h"
#include "presentation/theme/palette.h"
#include "presentation/navigation/motion.h"
#include "presentation/widgets/active_call_banner_host.h"
#include "presentation/widgets/image_widget.h"
#include "presentation/widgets/loading_indicator.h"
#include "presentation/widgets/name_avatar.h"
#include "presentation/widgets/registration_status_widget.h"
#include "presentation/widgets/shimmering_loader.h"
#include "presentation/widgets/tap_row.h"
#include "presentation/widgets/toast.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace tolvane {
namespace {

// Names, addresses and numbers pass through here as plain text, so a name such as "<b>Ann</b>"
// appears with its brackets instead of being read as markup.
QLabel* plainText(const QString& value, QWidget* parent, int size = 14, int weight = 400,
                  QColor color = palette::white()) {
  auto* label = new QLabel(value, parent);
  label->setFont(themeFont(size, weight));
  label->setWordWrap(true);
  label->setTextFormat(Qt::PlainText);
  label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color.name()));
  return label;
}

QLabel* glyph(char32_t code, int size, const QColor& color, QWidget* parent) {
  auto* label = new QLabel(parent);
  // Drawn at the parent's pixel ratio, so the icon stays sharp on a high-density screen.
  label->setPixmap(icons::pixmap(code, size, color, parent->devicePixelRatioF()));
  label->setStyleSheet(QStringLiteral("background: transparent;"));
  return label;
}

QWidget* numberTile(const QString& number, QWidget* parent) {
  // The number is captured by value: the row outlives the list entry it was built from.
  auto* row = new TapRow([number] {
    QApplication::clipboard()->setText(number);
    Toast::info(QStringLiteral("Text copied to clipboard"), number);
  }, Qt::transparent, palette::withOpacity(palette::white(), 0.06), 10, parent);
  row->setObjectName(QStringLiteral("Line-") + number);
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(10, 8, 10, 8);
  line->addWidget(plainText(number, row, 14, 500), 1);
  line->addWidget(glyph(0xE14D, 18, palette::muted(), row));  // content copy
  return row;
}

}  // namespace

// The picture is created first and belongs to no layout, so its stacking and its size are both
// managed by hand.
ProfileScreen::ProfileScreen(ProfileController& controller, QWidget* parent)
    : QWidget(parent),
      controller_(&controller),
      backdrop_(new ImageWidget(QStringLiteral("assets/images/splash_bg.png"), 0, 0, ImageFit::Cover, this)),
      zoom_(new QVariantAnimation(this)) {
  setObjectName(QStringLiteral("ProfileScreen"));
  // Behind everything, the page's picture, which grows to twice its size over ten seconds once the page is up.
  backdrop_->setObjectName(QStringLiteral("ProfileBackdrop"));
  backdrop_->setAttribute(Qt::WA_TransparentForMouseEvents);
  // setGeometry() keeps within a widget's size limits, so they are opened fully to let the picture
  // follow the page.
  backdrop_->setMinimumSize(0, 0);
  backdrop_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  backdrop_->lower();
  zoom_->setStartValue(1.0);
  zoom_->setEndValue(2.0);
  zoom_->setDuration(10000);
  // The curve does most of its work early: after five of the ten seconds it has covered 1 - 0.5^4
  // = 0.9375 of the way, a scale of about 1.94, and the rest is a slow drift.
  zoom_->setEasingCurve(QEasingCurve::OutQuart);
  connect(zoom_, &QVariantAnimation::valueChanged, backdrop_, [this](const QVariant& v) { backdrop_->setScale(v.toDouble()); });
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(12, 8, 12, 0);
  auto* edit = new QToolButton(this);
  edit->setObjectName(QStringLiteral("EditProfileButton"));
  edit->setAutoRaise(true);
  edit->setCursor(Qt::PointingHandCursor);
  edit->setIcon(icons::icon(icons::edit, palette::white(), 22));
  edit->setIconSize(QSize(22, 22));
  edit->setToolTip(translate(QStringLiteral("Edit Profile")));
  edit->setAccessibleName(translate(QStringLiteral("Edit Profile")));
  connect(edit, &QToolButton::clicked, this, [] { goTo(Routes::editProfile); });
  column->addLayout(profilePageHeader(translate(QStringLiteral("profile")), edit, this));
  auto* scroll = new QScrollArea(this);
  // Lets the holder take the width of the viewport, so long text wraps instead of running out
  // sideways.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  auto* holder = new QWidget(scroll);
  holder->setStyleSheet(QStringLiteral("background: transparent;"));
  content_ = new QVBoxLayout(holder);
  content_->setContentsMargins(0, 0, 0, 0);
  scroll->setWidget(holder);
  column->addWidget(scroll, 1);
  // Both watches lead to the same full rebuild. The direct call after them draws the first state
  // without waiting for a change.
  watch(&controller.user(), this, [this] { render(); });
  watch(&controller.isUpdatingStatus, this, [this] { render(); });
  render();
}

void ProfileScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  backdrop_->setGeometry(rect());
}

void ProfileScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Showing the page again neither restarts a running zoom nor replays a finished one, whose scale
  // has reached 2.0. With motion switched off the picture keeps its scale.
  if (zoom_->state() == QAbstractAnimation::Stopped && motion::enabled() && backdrop_->scale() < 2.0) zoom_->start();
}

// The page comes back without a parent, so the caller has to place it. The keys are tied to the
// outermost widget, and Backspace may leave too because the profile screen builds no text field.
QWidget* ProfileScreen::buildPage(ProfileController& controller) {
  auto* screen = new ProfileScreen(controller);
  auto* page = new DrawerPageShell(new ActiveCallBannerHost(screen));
  page->setObjectName(QStringLiteral("ProfilePage"));
  leaveOnBackKeys(page, true);
  return page;
}

// Replaces the whole body in one of two forms: a shimmering placeholder while there is no user, or
// the full page. Pointers to widgets in the body must not be kept across a call.
void ProfileScreen::render() {
  if (body_) {
    content_->removeWidget(body_);
    // Deletion waits for the event loop, so an old widget that is still handling an event is not
    // destroyed beneath it. Clearing the pointer matters because the next line may return.
    body_->deleteLater();
    body_ = nullptr;
  }
  if (!controller_) return;
  // The first call fetches the observable, the second reads the optional user it holds.
  if (!controller_->user()()) {
    body_ = new ShimmeringLoader(0, 12, QColor(), content_->parentWidget());
    body_->setMinimumHeight(400);
    content_->addWidget(body_);
    return;
  }
  // Must be set before identity() and linesCard() run, as both use body_ as the parent of what
  // they build.
  body_ = new QWidget(content_->parentWidget());
  body_->setObjectName(QStringLiteral("ProfileBody"));
  auto* column = new QVBoxLayout(body_);
  column->setContentsMargins(8, 8, 8, 16);
  column->setSpacing(14);
  column->addWidget(identity());
  column->addWidget(linesCard());
  auto* remove = new QPushButton(translate(QStringLiteral("deleteAccount")), body_);
  remove->setObjectName(QStringLiteral("DeleteAccountButton"));
  remove->setCursor(Qt::PointingHandCursor);
  remove->setMinimumHeight(44);
  remove->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 12px;"
                                       " font-weight: 600; }")
                            .arg(palette::error().name()));
  connect(remove, &QPushButton::clicked, this, [this] { startDeletion(); });
  column->addWidget(remove);
  column->addStretch(1);
  content_->addWidget(body_);
}

QWidget* ProfileScreen::identity() {
  // Dereferenced without a check, so this may run only after render() has found a user. The copy
  // keeps the fields steady while the widgets are built.
  const UserModel user = *controller_->user()();
  auto* box = new QWidget(body_);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  column->addWidget(new NameAvatar(user.name, {.diameter = 72, .showPresence = true, .agentState = user.agentState}, box),
                    0, Qt::AlignHCenter);
  QLabel* name = plainText(user.name, box, 22, 700);
  name->setObjectName(QStringLiteral("ProfileName"));
  name->setAlignment(Qt::AlignHCenter);
  column->addWidget(name);
  QLabel* email = plainText(user.email, box, 14, 400, palette::blueGrey100());
  email->setAlignment(Qt::AlignHCenter);
  column->addWidget(email);
  QLabel* extension = plainText(translate(QStringLiteral("Ext")) + QStringLiteral(": ") + user.extensionRoute, box, 14,
                                600, palette::accent());
  extension->setObjectName(QStringLiteral("ProfileExtension"));
  extension->setAlignment(Qt::AlignHCenter);
  column->addWidget(extension);

  auto* row = new QHBoxLayout;
  row->setSpacing(10);
  row->addStretch(1);
  // Without an organization the registration status stands alone, centred by the stretches on
  // either side.
  if (user.organization) {
    row->addWidget(glyph(icons::business, 20, palette::blueGrey100(), box));
    auto* lines = new QVBoxLayout;
    lines->setSpacing(0);
    QLabel* organization = plainText(user.organization->name, box, 14, 600);
    organization->setObjectName(QStringLiteral("ProfileOrganization"));
    lines->addWidget(organization);
    lines->addWidget(plainText(user.organization->code, box, 12, 400, palette::muted()));
    row->addLayout(lines);
    row->addSpacing(16);
  }
  row->addWidget(new RegistrationStatusWidget(controller_->registrationStatus(), box));
  row->addStretch(1);
  column->addLayout(row);
  return box;
}

QWidget* ProfileScreen::statusRow() {
  // The reference stays valid because the options live in a static list. A state not found there
  // falls back to the last entry, Offline.
  const AgentStateOption& state = agentStateOption(controller_->currentAgentState());
  const bool busy = controller_->isUpdatingStatus();
  // While a change is running the row gets an empty callback, and a loader replaces the chevron
  // further down. The flag's change back to false triggers the render that makes the row live
  // again. Spelling out the std::function type gives both branches a common type.
  auto* row = new TapRow(busy ? std::function<void()>() : [this] { openStatusPicker(); }, Qt::transparent,
                         palette::withOpacity(palette::white(), 0.06), 10, body_);
  row->setObjectName(QStringLiteral("AgentStateRow"));
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(10, 10, 10, 10);
  line->setSpacing(10);
  line->addWidget(plainText(QStringLiteral("Status"), row, 14, 600), 1);
  auto* dot = new QLabel(row);
  dot->setFixedSize(10, 10);
  dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 5px;").arg(state.color.name()));
  line->addWidget(dot);
  QLabel* label = plainText(state.label, row, 14, 500);
  label->setObjectName(QStringLiteral("AgentStateLabel"));
  // Undoes the wrapping that plainText() turns on, so "Do Not Disturb" stays on one line.
  label->setWordWrap(false);
  line->addWidget(label);
  if (busy) {
    line->addWidget(new Loader(16, palette::accent(), row));
  } else {
    line->addWidget(glyph(icons::chevronRight, 18, palette::muted(), row));
  }
  return row;
}

// An empty list adds nothing, not even its heading. `column` must already be the layout of a
// widget, since that widget becomes the parent of the tiles.
void ProfileScreen::addLines(QVBoxLayout* column, const QString& titleKey, const QList<DidModel>& lines) {
  if (lines.isEmpty()) return;
  QWidget* parent = column->parentWidget();
  column->addWidget(plainText(translate(titleKey), parent, 13, 700, palette::muted()));
  for (const DidModel& did : lines) column->addWidget(numberTile(did.number, parent));
}

QWidget* ProfileScreen::linesCard() {
  auto* card = new QWidget(body_);
  card->setObjectName(QStringLiteral("ProfileCard"));
  // A plain QWidget needs this to paint its style sheet background. The rule names the card by its
  // id so that the colour does not spread to the children.
  card->setAttribute(Qt::WA_StyledBackground);
  card->setStyleSheet(QStringLiteral("#ProfileCard { background: %1; border-radius: 16px; }").arg(palette::seed().name()));
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(12, 12, 12, 12);
  column->setSpacing(6);
  column->addWidget(statusRow());
  addLines(column, QStringLiteral("Assigned Lines"), controller_->assignedLines);
  addLines(column, QStringLiteral("Queue Lines"), controller_->queueLines);
  addLines(column, QStringLiteral("Direct Lines"), controller_->directLines);
  return card;
}

void ProfileScreen::openStatusPicker() {
  // Checked again although the row has no callback while busy, because this method is public and
  // can be called without the row.
  if (!controller_ || controller_->isUpdatingStatus()) return;
  // The controller is passed as an argument, not captured: arguments are copied into the
  // coroutine's frame, while captures would die with this temporary lambda at the first
  // suspension. The page is not used inside, so it may go while the picker is open.
  [](QPointer<ProfileController> controller) -> QCoro::Task<> {
    const std::optional<AgentState> chosen = co_await pickAgentState(controller ? controller->currentAgentState()
                                                                                : AgentState::Offline);
    // Covers both a sheet closed without a choice and a controller destroyed while it was open.
    if (!chosen || !controller) co_return;
    try {
      co_await controller->setAgentState(*chosen);
    } catch (const std::exception&) {
      // Logged and shown by the controller.
    }
  }(controller_);
}

void ProfileScreen::startDeletion() {
  // The guarded pointer itself is handed on, because the dialogs can outlast the controller.
  if (controller_) confirmDeleteAccount(controller_);
}

}  // namespace tolvane
