/*
 * Shows one fax conversation and offers its actions, with all state kept in the thread controller
 * found under the given tag. The title, the cards and the composer each have a render method that
 * empties its layout and builds it anew from the observables, so no widget has to be updated in
 * place. Some observables feed two parts: the number appears in the title and in every card, and
 * the line decides both the composer and Retry. Clicks call the controller, and what they change
 * comes back through the same observables.
 */
#include "presentation/screens/fax/fax_thread_screen.h"

#include "core/locales/translate.h"
#include "core/registry.h"
#include "models/contact_phone_utils.h"
#include "models/role_permissions.h"
#include "presentation/extensions/translated_text.h"
#include "presentation/screens/fax/fax_app_bar.h"
#include "presentation/screens/fax/fax_icons.h"
#include "presentation/screens/fax/fax_message_card.h"
#include "presentation/screens/fax/fax_thread_controller.h"
#include "presentation/theme/app_theme.h"
#include "presentation/theme/field_decoration.h"
#include "presentation/theme/icons.h"
#include "presentation/theme/palette.h"
#include "presentation/widgets/active_call_banner_host.h"
#include "presentation/widgets/elided_label.h"
#include "presentation/widgets/empty_content.h"
#include "presentation/widgets/loading_indicator.h"
#include "presentation/widgets/open_conversation_scope.h"
#include "services/account_session_service.h"
#include "services/fax/fax_lines.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

namespace tolvane {
namespace {

constexpr int kChipsPerRow = 3;

// A nested layout is an item with no widget of its own, so the recursion is what reaches the
// widgets inside it. For a stretch both are null, and only the item itself is deleted.
void clearDeep(QLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (item->layout()) clearDeep(item->layout());
    delete item->widget();
    delete item;
  }
}

QLabel* mutedText(const QString& value, int size, QWidget* parent) {
  auto* label = new QLabel(value, parent);
  label->setFont(themeFont(size, 400));
  label->setStyleSheet(QStringLiteral("color: %1;").arg(palette::muted().name()));
  return label;
}

QWidget* fileChip(const QString& label, bool removable, std::function<void()> remove, QWidget* parent) {
  auto* chip = new QWidget(parent);
  chip->setObjectName(QStringLiteral("FaxFileChip"));
  chip->setAttribute(Qt::WA_StyledBackground);
  chip->setStyleSheet(QStringLiteral("#FaxFileChip { background: %1; border-radius: 14px; }")
                          .arg(palette::argb(0xFF233548).name()));
  auto* row = new QHBoxLayout(chip);
  row->setContentsMargins(10, 2, 2, 2);
  auto* text = new ElidedLabel(label, 1, chip);
  text->setColor(palette::white());
  text->setMaximumWidth(220);
  row->addWidget(text);
  auto* close = new QToolButton(chip);
  close->setObjectName(QStringLiteral("FaxChipRemove"));
  close->setIcon(icons::icon(icons::close, palette::muted(), 16));
  close->setAutoRaise(true);
  // While a fax is being sent the cross stays visible but dead, in line with the controller, which
  // ignores removals then.
  close->setEnabled(removable);
  QObject::connect(close, &QToolButton::clicked, chip, [remove] { remove(); });
  row->addWidget(close);
  return chip;
}

}  // namespace

// "Front desk" with "200" gives both, name first. "Front desk" alone gives one line. A name that
// is itself the number, such as "200" with "200", fails the match test and shows the number once.
// With both blank the title is the translated word for fax.
FaxThreadTitle faxThreadTitle(const QString& contactName, const QString& contactPhone) {
  const QString name = contactName.trimmed();
  const QString number = contactPhone.trimmed();
  if (!name.isEmpty() && !number.isEmpty() && !phoneNumberMatches(name, number)) return {name, number};
  if (!name.isEmpty() && number.isEmpty()) return {name, std::nullopt};
  return {number.isEmpty() ? textOf("fax") : number, std::nullopt};
}

FaxThreadScreen::FaxThreadScreen(QString controllerTag, QWidget* parent)
    : QWidget(parent), tag_(std::move(controllerTag)), controller_(Registry::instance().get<FaxThreadController>(tag_)) {
  setObjectName(QStringLiteral("FaxThreadScreen"));
  // A QWidget subclass paints a style sheet background only with this attribute set.
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral("#FaxThreadScreen { background: %1; }").arg(palette::argb(0xFF112336).name()));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  titleBox_ = new QWidget;
  titleBox_->setObjectName(QStringLiteral("FaxThreadTitle"));
  new QVBoxLayout(titleBox_);
  titleBox_->layout()->setContentsMargins(0, 0, 0, 0);
  titleBox_->layout()->setSpacing(0);
  // Stays null without the delete permission, and the bar is then given no action button. This is
  // decided once, when the page is built, unlike the cards' delete right, which is read at each
  // render.
  QToolButton* remove = nullptr;
  if (userHasPermission(QStringLiteral("fax.delete"))) {
    remove = faxBarButton(QStringLiteral("FaxDeleteConversation"), fax_icons::bin, textOf("delete"), nullptr);
    connect(remove, &QToolButton::clicked, this, [this] { [[maybe_unused]] auto t = controller_.confirmDeleteConversation(); });
  }
  column->addWidget(faxAppBar(titleBox_, remove, this));

  scroll_ = new QScrollArea(this);
  scroll_->setObjectName(QStringLiteral("FaxThreadMessages"));
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setStyleSheet(QStringLiteral("background: transparent;"));
  auto* content = new QWidget(scroll_);
  cards_ = new QVBoxLayout(content);
  cards_->setContentsMargins(16, 12, 16, 12);
  cards_->setSpacing(10);
  scroll_->setWidget(content);
  column->addWidget(scroll_, 1);
  // The newest fax is at the bottom, and the list keeps it in view as it grows.
  connect(scroll_->verticalScrollBar(), &QScrollBar::rangeChanged, this,
          [this](int, int max) { scroll_->verticalScrollBar()->setValue(max); });

  auto* composerBox = new QWidget(this);
  composer_ = new QVBoxLayout(composerBox);
  composer_->setContentsMargins(0, 0, 0, 0);
  column->addWidget(composerBox);

  watch(&controller_.contactName, this, [this] { renderTitle(); }, true);
  // The cards get the number as their peer, so a number learned later has to rebuild them along
  // with the title.
  watch(&controller_.contactPhone, this, [this] {
    renderTitle();
    renderMessages();
  });
  watch(&controller_.messages, this, [this] { renderMessages(); }, true);
  watch(&controller_.loading, this, [this] { renderMessages(); });
  watch(&controller_.error, this, [this] { renderMessages(); });
  watch(&controller_.files, this, [this] { renderComposer(); }, true);
  watch(&controller_.sending, this, [this] { renderComposer(); });
  // A progress change rebuilds the whole composer. The bar is a new widget each time and takes its
  // value from the observable, never from the bar before it.
  watch(&controller_.progress, this, [this] { renderComposer(); });
  // A line learned from the loaded conversation may be blocked: the composer and Retry follow it.
  watch(&controller_.lineId, this, [this] {
    renderComposer();
    renderMessages();
  });
}

void FaxThreadScreen::renderTitle() {
  clearDeep(titleBox_->layout());
  const FaxThreadTitle title = faxThreadTitle(controller_.contactName.value(), controller_.contactPhone.value());
  auto* primary = new ElidedLabel(title.primary, 1, titleBox_);
  primary->setObjectName(QStringLiteral("FaxThreadTitlePrimary"));
  primary->setColor(palette::white());
  primary->setFont(themeFont(16, 700));
  titleBox_->layout()->addWidget(primary);
  titleBox_->layout()->setAlignment(primary, Qt::AlignHCenter);
  if (title.secondary) {
    auto* secondary = new ElidedLabel(*title.secondary, 1, titleBox_);
    secondary->setObjectName(QStringLiteral("FaxThreadTitleSecondary"));
    secondary->setColor(palette::muted());
    secondary->setFont(themeFont(12, 400));
    titleBox_->layout()->addWidget(secondary);
    titleBox_->layout()->setAlignment(secondary, Qt::AlignHCenter);
  }
}

void FaxThreadScreen::renderMessages() {
  clearDeep(cards_);
  const QList<FaxMessage>& messages = controller_.messages.value();
  // Spinner, failure and empty notice all need an empty list, so a reload or an error never takes
  // away cards already shown. Loading is tested first, so that a thread still waiting for its
  // first answer does not claim to have no faxes.
  if (controller_.loading.value() && messages.isEmpty()) {
    cards_->addStretch(1);
    cards_->addWidget(new Loader(40, palette::accent()), 0, Qt::AlignCenter);
    cards_->addStretch(1);
    return;
  }
  if (controller_.error.value() && messages.isEmpty()) {
    cards_->addWidget(new EmptyContent({.title = textOf("couldNotLoadFaxes"),
                                        .onRefresh = [this] { [[maybe_unused]] auto t = controller_.load(); },
                                        .icon = icons::fax}));
    return;
  }
  if (messages.isEmpty()) {
    cards_->addWidget(new EmptyContent({.title = textOf("noFaxesYet"), .icon = icons::fax}));
    return;
  }
  windowWidth_ = window() ? window()->width() : width();
  // The same two conditions as showComposer(), so Retry and the composer come and go together.
  // They are worked out once per render, since they are equal for all cards.
  const bool mayRetry = userHasPermission(QStringLiteral("fax.send")) && !faxLineBlocked(controller_.didId());
  const bool mayDelete = userHasPermission(QStringLiteral("fax.delete"));
  // The stretch stands before the cards and pushes a short conversation down to the composer. The
  // cards then follow the list's order, oldest at the top.
  cards_->addStretch(1);
  for (const FaxMessage& message : messages) {
    cards_->addWidget(new FaxMessageCard({.message = message,
                                          .peer = controller_.contactPhone.value(),
                                          .mayRetry = mayRetry,
                                          .mayDelete = mayDelete,
                                          .controllerTag = tag_,
                                          .windowWidth = windowWidth_}));
  }
}

void FaxThreadScreen::renderComposer() {
  clearDeep(composer_);
  // There are three outcomes: without the send permission the area stays empty, with the
  // permission but a blocked line it shows a notice, and otherwise the full composer is built.
  if (!controller_.showComposer()) {
    if (userHasPermission(QStringLiteral("fax.send"))) {
      auto* notice = mutedText(textOf("faxOutboundDisabled"), 13, nullptr);
      notice->setObjectName(QStringLiteral("FaxThreadBlocked"));
      notice->setContentsMargins(16, 10, 16, 14);
      composer_->addWidget(notice);
    }
    return;
  }
  const bool sending = controller_.sending.value();
  auto* bar = new QWidget;
  bar->setObjectName(QStringLiteral("FaxThreadComposer"));
  bar->setAttribute(Qt::WA_StyledBackground);
  bar->setStyleSheet(QStringLiteral("#FaxThreadComposer { background: %1; }").arg(palette::argb(0xFF1B2D40).name()));
  auto* column = new QVBoxLayout(bar);
  column->setContentsMargins(12, 8, 12, 10);
  column->setSpacing(6);
  const QList<FaxLocalFile>& files = controller_.files.value();
  QHBoxLayout* chips = nullptr;
  for (int i = 0; i < files.size(); ++i) {
    // Index 0 always passes this test, so chips is set before its first use. With five files, rows
    // start at 0 and 3, and the stretch below is added at 2, where the row is full, and at 4, the
    // last file; it keeps the chips at the left.
    if (i % kChipsPerRow == 0) {
      chips = new QHBoxLayout;
      chips->setSpacing(6);
      column->addLayout(chips);
    }
    chips->addWidget(fileChip(files[i].name + QStringLiteral(" · ") + formatFaxFileSize(files[i].size), !sending,
                              [this, i] { controller_.removeFile(i); }, bar));
    if (i % kChipsPerRow == kChipsPerRow - 1 || i == files.size() - 1) chips->addStretch(1);
  }
  if (sending) {
    auto* progress = new QProgressBar(bar);
    progress->setObjectName(QStringLiteral("FaxThreadProgress"));
    progress->setTextVisible(false);
    progress->setFixedHeight(4);
    const double fraction = controller_.progress.value();
    // Indeterminate until the first bytes are reported.
    progress->setRange(0, fraction > 0 ? 1000 : 0);
    // The bar works in whole thousandths: 0.25 becomes 250 of 1000. QProgressBar takes integers
    // only, so the fraction itself would be cut to 0 until the end.
    progress->setValue(static_cast<int>(fraction * 1000));
    column->addWidget(progress);
    column->addWidget(mutedText(textOf("faxSending"), 11, bar));
  }
  auto* row = new QHBoxLayout;
  auto* attach = faxBarButton(QStringLiteral("FaxThreadAttach"), icons::attachFile, textOf("attachFiles"), bar);
  // Matches pickFiles(), which returns at once during a send.
  attach->setEnabled(!sending);
  connect(attach, &QToolButton::clicked, this, [this] { controller_.pickFiles(); });
  row->addWidget(attach);
  auto* rules = mutedText(textOf("faxFileRules"), 11, bar);
  rules->setWordWrap(true);
  row->addWidget(rules, 1);
  auto* send = faxBarButton(QStringLiteral("FaxThreadSend"), fax_icons::send, textOf(sending ? "faxSending" : "sendFax"), bar);
  // Needs at least one file and no send or retry under way. The controller checks again, because
  // the button reflects only the last render.
  send->setEnabled(!sending && !files.isEmpty());
  connect(send, &QToolButton::clicked, this, [this] { [[maybe_unused]] auto t = controller_.send(); });
  if (sending) row->addWidget(new Loader(18, palette::white(), bar));
  row->addWidget(send);
  column->addLayout(row);
  composer_->addWidget(bar);
}

QWidget* buildFaxThreadPage(const QString& controllerTag) {
  // The screen comes first, because the scope reads the chat id from the screen's controller. The
  // account id is the one active at this moment and is not updated later. The outermost widget is
  // returned without a parent, so the caller takes it over.
  auto* screen = new FaxThreadScreen(controllerTag);
  auto* scope = new OpenConversationScope(
      {.accountUserId = AccountSessionService::instance().activeUserIdValue(),
       .chatId = screen->controller().args().chatId,
       .conversationType = QStringLiteral("fax")},
      screen);
  return new ActiveCallBannerHost(scope);
}

}  // namespace tolvane
