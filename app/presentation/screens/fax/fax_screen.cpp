/*
 * Builds the fax list page as a view over the fax controller, whose observables hold the state; a
 * change to a watched one rebuilds a part of the page from scratch. The selected line drives the
 * line selector, the blocked banner and the new fax button together, while the items, the error,
 * the loading flag and the contact directory's revision all lead to one rebuild of the list. User
 * actions go the other way, as calls on the controller or a new selected line, and their results
 * come back through the observables.
 */
#include "presentation/screens/fax/fax_screen.h"

#include "core/clock.h"
#include "core/extensions/on_datetime.h"
#include "core/locales/translate.h"
#include "presentation/extensions/translated_text.h"
#include "presentation/navigation/navigator.h"
#include "models/fax_status.h"
#include "presentation/screens/fax/fax_compose_sheet.h"
#include "presentation/screens/fax/fax_controller.h"
#include "presentation/screens/fax/fax_labels.h"
#include "presentation/theme/app_theme.h"
#include "presentation/theme/field_decoration.h"
#include "presentation/theme/icons.h"
#include "presentation/theme/palette.h"
#include "presentation/widgets/app_action_button.h"
#include "presentation/widgets/did_selector/did_selector_field.h"
#include "presentation/widgets/empty_content.h"
#include "presentation/widgets/message_tile.h"
#include "presentation/widgets/hover_list_card.h"
#include "presentation/widgets/name_avatar.h"
#include "presentation/widgets/shimmering_loader.h"
#include "services/account_session_service.h"
#include "services/contacts/contacts_service.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>

namespace tolvane {
namespace {

QWidget* blockedBanner(QWidget* parent) {
  auto* box = new QWidget(parent);
  box->setObjectName(QStringLiteral("FaxBlockedBanner"));
  box->setAttribute(Qt::WA_StyledBackground);
  const QColor red = palette::argb(0xFFFF5D5D);
  // The selector uses the object name, so border and fill do not cascade into the icon and labels
  // inside. HexArgb keeps the alpha channel in the colour text; the default form of name() drops
  // it, and the 10 percent fill would turn solid red.
  box->setStyleSheet(QStringLiteral("#FaxBlockedBanner { background: %1; border: 1px solid %2; border-radius: 12px; }")
                         .arg(palette::withOpacity(red, 0.10).name(QColor::HexArgb),
                              palette::withOpacity(red, 0.45).name(QColor::HexArgb)));
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(12, 10, 12, 10);
  auto* icon = new QLabel(box);
  icon->setPixmap(icons::pixmap(icons::fax, 22, red, box->devicePixelRatioF()));
  row->addWidget(icon);
  auto* lines = new QVBoxLayout;
  lines->addWidget(faxLabel(textOf("faxBlocked"), 14, 700, palette::white(), box));
  lines->addWidget(faxLabel(textOf("faxOutboundDisabled"), 12, 400, palette::muted(), box));
  row->addLayout(lines, 1);
  return box;
}

// Long press and right click on a row ask to delete its conversation; a long press does not also tap.
class RowDeleteGestures : public QObject {
 public:
  // The filter is a child of the row it watches, so it needs no other owner and is deleted with
  // the row.
  RowDeleteGestures(QWidget* row, std::function<void()> onDelete) : QObject(row), onDelete_(std::move(onDelete)) {
    row->installEventFilter(this);
  }

 protected:
  // Returning true keeps an event from the row, false lets it through. Released after 300 ms, the
  // timer is stopped with held_ still false and the row gets a normal tap; released after 700 ms,
  // held_ was set at 500 ms, the delete question was already asked, and the release is swallowed.
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
        // Clears a flag left over from a hold whose release never reached the row.
        held_ = false;
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) hold_.start(kLongPressMs, [this] {
          // Set before the callback, so a release that arrives while onDelete_ is still running is
          // swallowed too.
          held_ = true;
          onDelete_();
        });
        return false;
      case QEvent::MouseButtonRelease: {
        hold_.stop();
        const bool swallow = held_;
        held_ = false;
        return swallow;
      }
      case QEvent::ContextMenu:
        onDelete_();
        return true;
      default:
        return false;
    }
  }

 private:
  static constexpr int kLongPressMs = 500;
  std::function<void()> onDelete_;
  ClockTimer hold_;
  bool held_ = false;
};

}  // namespace

QString faxRowName(const FaxConversation& conversation) {
  // An empty stored name goes to the directory as nullopt, not as a blank fallback, and an empty
  // answer counts as no answer.
  const QString fallback = conversation.contactName();
  const std::optional<QString> resolved = ContactsService::instance().resolveDisplayName(
      conversation.contactPhone(), fallback.isEmpty() ? std::nullopt : std::optional<QString>(fallback));
  return resolved && !resolved->isEmpty() ? *resolved : fallback;
}

QString faxRowTitle(const FaxConversation& conversation) {
  const QString name = faxRowName(conversation);
  return name.isEmpty() ? conversation.contactPhone() : name;
}

QString faxRowCaption(const FaxConversation& conversation) {
  // Without a DID number the caption is empty even when isFaxDid is set, since the tag only ever
  // follows the number's text.
  if (conversation.didNumber.isEmpty()) return {};
  QString caption = translate(QStringLiteral("faxVia"), {{QStringLiteral("number"), conversation.didNumber}});
  if (conversation.isFaxDid) caption += QStringLiteral(" · ") + textOf("faxLineTag");
  return caption;
}

FaxScreen::FaxScreen(FaxController& controller, QWidget* parent) : QWidget(parent), controller_(controller) {
  setObjectName(QStringLiteral("FaxScreen"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 12, 16, 0);
  column->setSpacing(10);
  lineArea_ = new QWidget(this);
  new QVBoxLayout(lineArea_);
  lineArea_->layout()->setContentsMargins(0, 0, 0, 0);
  column->addWidget(lineArea_);
  banner_ = blockedBanner(this);
  column->addWidget(banner_);
  auto* scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("FaxList"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);  // rows elide their texts to the width
  scroll->setStyleSheet(QStringLiteral("background: transparent;"));
  auto* content = new QWidget(scroll);
  rows_ = new QVBoxLayout(content);
  rows_->setContentsMargins(0, 0, 0, 88);  // the last row scrolls clear of the floating button
  rows_->setSpacing(0);
  scroll->setWidget(content);
  column->addWidget(scroll, 1);
  // Further pages come as the list is scrolled to its end.
  connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this, scroll](int value) {
    // With a maximum of 1000 this starts at 960. It holds for every scroll step inside those last
    // 40 pixels, so loadMore() can be called several times in a row.
    if (value >= scroll->verticalScrollBar()->maximum() - 40) [[maybe_unused]] auto more = controller_.loadMore();
  });

  newFax_ = new AppActionButton(textOf("newFax"), icons::add, 56, this);
  newFax_->setObjectName(QStringLiteral("NewFaxButton"));
  newFax_->setToolTip(textOf("newFax"));
  // newFax_ is stored as a plain QWidget, so the cast is needed to reach the clicked signal and
  // must match the type created above.
  connect(static_cast<AppActionButton*>(newFax_), &QAbstractButton::clicked, this, [this] { compose(); });

  // renderLine() uses lineArea_, banner_ and newFax_, and renderList() uses rows_, so watching
  // starts only after all four are set.
  watch(&controller_.selectedLine, this, [this] { renderLine(); }, true);
  watch(&controller_.items, this, [this] { renderList(); }, true);
  // Names come from the contact directory: a reloaded directory renames the rows.
  watch(&ContactsService::instance().revision, this, [this] { renderList(); });
  // The error and the loading flag change what an unchanged item list shows, so they need a
  // rebuild of their own.
  watch(&controller_.error, this, [this] { renderList(); });
  watch(&controller_.loadingPage, this, [this] { renderList(); });
  // The frame callback can run after the page is gone, hence the guarded pointer.
  QPointer<FaxScreen> self(this);
  if (Navigator* nav = Navigator::main()) {
    nav->afterNextFrame([self] {
      if (self) self->controller_.onPageVisible();
    });
  }
  // The controller can already hold items, or be fetching them, when the page is built; then no
  // second refresh is started.
  if (!controller_.items.value() && !controller_.loadingPage.value()) [[maybe_unused]] auto first = controller_.refresh();
}

void FaxScreen::renderLine() {
  QLayout* area = lineArea_->layout();
  // takeAt() hands over the layout item, and the item does not own its widget, so both are deleted
  // here.
  while (QLayoutItem* item = area->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  const auto& line = controller_.selectedLine.value();
  if (!line) {
    auto* none = faxLabel(textOf("noFaxLines"), 14, 400, palette::muted(), lineArea_);
    none->setObjectName(QStringLiteral("NoFaxLines"));
    area->addWidget(none);
  } else {
    area->addWidget(new DidSelectorField(
        *line, [this](DidModel chosen) { controller_.selectedLine.set(chosen); },
        DidSelectorMode{.faxScreen = true, .offerFaxOnlyLines = true}, DidSelectorSource::fromAuth(), lineArea_));
  }
  // Set on every pass, with or without a line, so neither widget keeps the state of the line
  // chosen before.
  banner_->setVisible(controller_.selectedLineBlocked());
  newFax_->setVisible(controller_.showComposer());
}

void FaxScreen::renderList() {
  // Later, not now: a tap on a row reads it (its unread count goes to 0) and so renders the list anew from
  // inside that row's own click.
  while (QLayoutItem* item = rows_->takeAt(0)) {
    if (QWidget* row = item->widget()) {
      // Hidden at once, because deletion waits for the event loop and the old row would stay
      // visible among the new ones until then.
      row->hide();
      row->deleteLater();
    }
    delete item;
  }
  const auto& items = controller_.items.value();
  const auto refresh = [this] { [[maybe_unused]] auto t = controller_.refresh(); };
  // A null list means nothing is loaded yet, an empty one that there are no faxes. The error
  // counts only while the list is null, so rows stay on screen when a later refresh fails. This
  // test must come before the next, which would show the shimmer for a failed first load.
  if (!items && controller_.error.value()) {
    rows_->addWidget(new EmptyContent({.title = textOf("couldNotLoadFaxes"), .onRefresh = refresh, .icon = icons::fax}));
  } else if (!items) {
    rows_->addWidget(new ShimmeringLoader(0, 12));
  } else if (items->isEmpty()) {
    rows_->addWidget(new EmptyContent({.title = textOf("noFaxesYet"), .onRefresh = refresh, .icon = icons::fax}));
  } else {
    for (int i = 0; i < items->size(); ++i) rows_->addWidget(row((*items)[i], i, static_cast<int>(items->size())));
    if (controller_.loadingPage.value())
      rows_->addWidget(faxLabel(QStringLiteral("…"), 14, 400, palette::muted(), nullptr), 0, Qt::AlignHCenter);
  }
  // Takes up the free height, so a short list stays at the top.
  rows_->addStretch(1);
}

QWidget* FaxScreen::row(const FaxConversation& conversation, int index, int count) {
  const QString title = faxRowTitle(conversation);
  const std::optional<qint64> userId = AccountSessionService::instance().activeUserIdValue();
  MessageTile::Content content{
      .title = title,
      .subtitle = conversation.lastMessage ? faxListPreview(*conversation.lastMessage) : QString(),
      .time = conversation.lastMessageAt
                  ? OnDateTime::toDisplayDateTimeCompact(conversation.lastMessageAt->toQDateTime().toLocalTime(),
                                                         Clock::current().now().toLocalTime())
                  : QString(),
      .unreadCount = static_cast<int>(conversation.unreadCount(userId)),
      .isGroup = false,
      .caption = faxRowCaption(conversation),
      .position = cardPositionOf(index, count),
  };
  // The name is passed as it is, even when empty, and not replaced by the title. The thread fills
  // in a blank name from the loaded conversation; the number standing in for it would count as a
  // name and block that.
  FaxThreadArgs args{.chatId = conversation.id,
                     .name = faxRowName(conversation),
                     .phone = conversation.contactPhone(),
                     .didId = conversation.didId};
  auto* tile = new MessageTile(std::move(content), [this, args] {
    const FaxThreadArgs opened = args;  // the row, with this copy of its arguments, may go meanwhile
    controller_.openThread(opened);
  });
  tile->setObjectName(QStringLiteral("FaxRow"));
  // The conversation is captured by value, because the controller's list can be replaced while
  // this row is still alive.
  new RowDeleteGestures(tile, [this, conversation] {
    [[maybe_unused]] auto t = controller_.confirmDeleteConversation(conversation);
  });
  return tile;
}

void FaxScreen::compose() { FaxComposeSheet::show(controller_); }

}  // namespace tolvane
