#include "presentation/screens/fax/fax_screen.h"

#include "core/clock.h"
#include "core/extensions/on_datetime.h"
#include "core/locales/translate.h"
#include "core/navigation/navigator.h"
#include "models/fax_status.h"
#include "presentation/screens/fax/fax_compose_sheet.h"
#include "presentation/screens/fax/fax_controller.h"
#include "presentation/theme/app_theme.h"
#include "presentation/theme/field_decoration.h"
#include "presentation/theme/icons.h"
#include "presentation/theme/palette.h"
#include "presentation/widgets/app_action_button.h"
#include "presentation/widgets/did_selector/did_selector_field.h"
#include "presentation/widgets/empty_content.h"
#include "presentation/widgets/hover_list_card.h"
#include "presentation/widgets/name_avatar.h"
#include "presentation/widgets/shimmering_loader.h"
#include "services/account_session_service.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>

namespace tolvane {
namespace {

// Not `tr`: inside a QObject that name is Qt's own, which knows none of these keys.
QString textOf(const char* key) { return translate(QString::fromLatin1(key)); }

QLabel* text(const QString& value, int size, int weight, QColor color, QWidget* parent) {
  auto* label = new QLabel(value, parent);
  label->setFont(themeFont(size, weight));
  label->setStyleSheet(QStringLiteral("color: %1;").arg(color.name(QColor::HexArgb)));
  return label;
}

QWidget* blockedBanner(QWidget* parent) {
  auto* box = new QWidget(parent);
  box->setObjectName(QStringLiteral("FaxBlockedBanner"));
  box->setAttribute(Qt::WA_StyledBackground);
  const QColor red = palette::argb(0xFFFF5D5D);
  box->setStyleSheet(QStringLiteral("#FaxBlockedBanner { background: %1; border: 1px solid %2; border-radius: 12px; }")
                         .arg(palette::withOpacity(red, 0.10).name(QColor::HexArgb),
                              palette::withOpacity(red, 0.45).name(QColor::HexArgb)));
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(12, 10, 12, 10);
  auto* icon = new QLabel(box);
  icon->setPixmap(icons::pixmap(icons::fax, 22, red, box->devicePixelRatioF()));
  row->addWidget(icon);
  auto* lines = new QVBoxLayout;
  lines->addWidget(text(textOf("faxBlocked"), 14, 700, palette::white(), box));
  lines->addWidget(text(textOf("faxOutboundDisabled"), 12, 400, palette::muted(), box));
  row->addLayout(lines, 1);
  return box;
}

}  // namespace

QString faxRowTitle(const FaxConversation& conversation) {
  const QString name = conversation.contactName();
  return name.isEmpty() ? conversation.contactPhone() : name;
}

QString faxRowCaption(const FaxConversation& conversation) {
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
  scroll->setStyleSheet(QStringLiteral("background: transparent;"));
  auto* content = new QWidget(scroll);
  rows_ = new QVBoxLayout(content);
  rows_->setContentsMargins(0, 0, 0, 88);  // the last row scrolls clear of the floating button
  rows_->setSpacing(0);
  scroll->setWidget(content);
  column->addWidget(scroll, 1);
  // Further pages come as the list is scrolled to its end.
  connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this, scroll](int value) {
    if (value >= scroll->verticalScrollBar()->maximum() - 40) [[maybe_unused]] auto more = controller_.loadMore();
  });

  newFax_ = new AppActionButton(textOf("newFax"), icons::add, 56, this);
  newFax_->setObjectName(QStringLiteral("NewFaxButton"));
  newFax_->setToolTip(textOf("newFax"));
  connect(static_cast<AppActionButton*>(newFax_), &QAbstractButton::clicked, this, [this] { compose(); });

  watch(&controller_.selectedLine, this, [this] { renderLine(); }, true);
  watch(&controller_.items, this, [this] { renderList(); }, true);
  watch(&controller_.error, this, [this] { renderList(); });
  watch(&controller_.loadingPage, this, [this] { renderList(); });
  QPointer<FaxScreen> self(this);
  if (Navigator* nav = Navigator::main()) {
    nav->afterNextFrame([self] {
      if (self) self->controller_.onPageVisible();
    });
  }
  if (!controller_.items.value() && !controller_.loadingPage.value()) [[maybe_unused]] auto first = controller_.refresh();
}

void FaxScreen::renderLine() {
  QLayout* area = lineArea_->layout();
  while (QLayoutItem* item = area->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  const auto& line = controller_.selectedLine.value();
  if (!line) {
    auto* none = text(textOf("noFaxLines"), 14, 400, palette::muted(), lineArea_);
    none->setObjectName(QStringLiteral("NoFaxLines"));
    area->addWidget(none);
  } else {
    area->addWidget(new DidSelectorField(
        *line, [this](DidModel chosen) { controller_.selectedLine.set(chosen); },
        DidSelectorMode{.faxScreen = true, .offerFaxOnlyLines = true}, DidSelectorSource::fromAuth(), lineArea_));
  }
  banner_->setVisible(controller_.selectedLineBlocked());
  newFax_->setVisible(controller_.showComposer());
}

void FaxScreen::renderList() {
  while (QLayoutItem* item = rows_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  const auto& items = controller_.items.value();
  const auto refresh = [this] { [[maybe_unused]] auto t = controller_.refresh(); };
  if (!items && controller_.error.value()) {
    rows_->addWidget(new EmptyContent({.title = textOf("couldNotLoadFaxes"), .onRefresh = refresh, .icon = icons::fax}));
  } else if (!items) {
    rows_->addWidget(new ShimmeringLoader(0, 12));
  } else if (items->isEmpty()) {
    rows_->addWidget(new EmptyContent({.title = textOf("noFaxesYet"), .onRefresh = refresh, .icon = icons::fax}));
  } else {
    for (int i = 0; i < items->size(); ++i) rows_->addWidget(row((*items)[i], i, static_cast<int>(items->size())));
    if (controller_.loadingPage.value())
      rows_->addWidget(text(QStringLiteral("…"), 14, 400, palette::muted(), nullptr), 0,
                       Qt::AlignHCenter);
  }
  rows_->addStretch(1);
}

QWidget* FaxScreen::row(const FaxConversation& conversation, int index, int count) {
  auto* body = new QWidget;
  auto* line = new QHBoxLayout(body);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(12);
  const QString title = faxRowTitle(conversation);
  line->addWidget(new NameAvatar(title, {}, body));
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  texts->addWidget(text(title, 15, 600, palette::white(), body));
  if (conversation.lastMessage)
    texts->addWidget(text(faxListPreview(*conversation.lastMessage), 13, 400, palette::muted(), body));
  if (const QString caption = faxRowCaption(conversation); !caption.isEmpty())
    texts->addWidget(text(caption, 11, 400, palette::muted(), body));
  line->addLayout(texts, 1);
  auto* side = new QVBoxLayout;
  if (conversation.lastMessageAt)
    side->addWidget(text(OnDateTime::toDisplayDateTimeCompact(conversation.lastMessageAt->toQDateTime().toLocalTime(),
                                                              Clock::current().now().toLocalTime()), 12, 400,
                         palette::muted(), body),
                    0, Qt::AlignRight);
  const qint64 unread = conversation.unreadCount(AccountSessionService::instance().activeUserIdValue());
  if (unread > 0) {
    auto* badge = text(QString::number(unread), 11, 700, palette::white(), body);
    badge->setObjectName(QStringLiteral("FaxUnreadBadge"));
    badge->setAlignment(Qt::AlignCenter);
    badge->setMinimumSize(20, 20);
    // Margins, not style-sheet padding: the label's size hint counts them, so two digits keep their room.
    badge->setContentsMargins(6, 0, 6, 0);
    badge->setStyleSheet(QStringLiteral("color: white; background: %1; border-radius: 10px;")
                             .arg(palette::accent().name()));
    side->addWidget(badge, 0, Qt::AlignRight);
  }
  line->addLayout(side);
  FaxThreadArgs args{.chatId = conversation.id,
                     .name = title == conversation.contactPhone() ? conversation.contactName() : title,
                     .phone = conversation.contactPhone(),
                     .didId = conversation.didId};
  auto* card = new HoverListCard(body, [this, args] { controller_.openThread(args); }, QMargins(12, 10, 8, 10),
                                 cardPositionOf(index, count));
  card->setObjectName(QStringLiteral("FaxRow"));
  return card;
}

void FaxScreen::compose() { FaxComposeSheet::show(controller_); }

}  // namespace tolvane
